// The file operations of os_files.h with what every POSIX system offers: no unnamed files, so
// outputs are hidden files until published; a hard link claims the final name, since link, unlike
// rename, never replaces what holds it.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "imaging/io/os_files.h"

namespace hazewright::os {

const char* FilesLayerName() {
  return "posix";
}

int OpenUnnamedFile(const std::string&, unsigned) {
  errno = EOPNOTSUPP;
  return -1;
}

bool LacksUnnamedFiles(int err) {
  return err == EOPNOTSUPP;
}

int NameUnnamedFile(int, const std::string&) {
  return EOPNOTSUPP;
}

bool UnnamedFilesCanBeNamed() {
  return false;
}

int MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  // The output now holds its name; should the hidden name outlive a kill here, a later run's
  // sweep of stale part files removes it, the output keeping its own link.
  ::unlink(from.c_str());
  return 0;
}

// One piece per read: the vectored read at an offset is not in every system's C library.
long ReadSomeAt(int handle, std::uint64_t offset, const iovec* pieces, int) {
  return static_cast<long>(
      ::pread(handle, pieces[0].iov_base, pieces[0].iov_len, static_cast<off_t>(offset)));
}

}  // namespace hazewright::os
