// The file operations whose best form differs between systems, behind one contract. Each build
// holds one implementation, chosen by the CMake option HAZEWRIGHT_OS_LAYER: linux_files.cpp
// (unnamed working files, an atomic rename that never replaces, vectored reads at an offset) or
// posix_files.cpp (what every POSIX system offers). Handles are the system's open-file numbers;
// failures return the system's error number, as the callers turn them into the user's reason.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <string>

namespace hazewright::os {

// "linux" or "posix": which implementation this build holds.
const char* FilesLayerName();

// A new file without a name in folder ("" for the current folder), open for reading and writing,
// with permission bits mode; it vanishes with its last handle, so nothing of it outlives the
// process however that ends. Returns its handle, or -1 with errno set; LacksUnnamedFiles(errno)
// then tells that the system or the folder's file system has no such files, and the caller
// makes a named one instead.
int OpenUnnamedFile(const std::string& folder, unsigned mode);
bool LacksUnnamedFiles(int err);

// Gives the unnamed file open as handle the name to, never replacing whatever holds that name (a
// dangling link included). Returns 0 or the error number: EEXIST when the name is taken, ENOENT
// with UnnamedFilesCanBeNamed() false when this process cannot name such files after all.
int NameUnnamedFile(int handle, const std::string& to);
bool UnnamedFilesCanBeNamed();

// Moves the file from to the name to, unless something holds that name: the move and the check
// are one step, so two processes can never both take one name. Returns 0 or the error number
// (EEXIST when the name is taken); on failure from is left as it was.
int MoveWithoutReplacing(const std::string& from, const std::string& to);

// Reads from byte offset of the file open as handle into the count pieces, in order, as much as
// one read of the system gives, without moving the handle's position: the number of bytes read,
// 0 at the end of the file, -1 with errno set. count is at least 1 and at most IOV_MAX.
long ReadSomeAt(int handle, std::uint64_t offset, const iovec* pieces, int count);

}  // namespace hazewright::os
