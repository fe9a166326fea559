// The file operations of os_files.h on Linux: unnamed working files that get their name in one
// atomic step, renames that never replace, vectored reads at an offset.
#include <fcntl.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "imaging/io/os_files.h"

namespace hazewright::os {

const char* FilesLayerName() {
  return "linux";
}

int OpenUnnamedFile(const std::string& folder, unsigned mode) {
  const std::string where = folder.empty() ? "." : folder;
  return ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
}

// The errors with which a kernel or a file system says it has no O_TMPFILE.
bool LacksUnnamedFiles(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

// Through /proc, as naming by descriptor alone (AT_EMPTY_PATH) needs a privilege.
int NameUnnamedFile(int handle, const std::string& to) {
  const std::string self = "/proc/self/fd/" + std::to_string(handle);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

bool UnnamedFilesCanBeNamed() {
  return ::access("/proc/self/fd", X_OK) == 0;
}

int MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
  // File systems without RENAME_NOREPLACE: a hard link fails just as surely on a taken name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

long ReadSomeAt(int handle, std::uint64_t offset, const iovec* pieces, int count) {
  return ::preadv(handle, pieces, count, static_cast<off_t>(offset));
}

}  // namespace hazewright::os
