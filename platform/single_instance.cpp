// Single-instance marker on an abstract Unix socket: the kernel drops it when the process ends.
#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace hazewright {

int HoldSingleInstanceMarker(const QByteArray& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Abstract names start with a zero byte and are not NUL-terminated.
  if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path)) {
    return -1;
  }
  std::memcpy(address.sun_path + 1, name.constData(), static_cast<std::size_t>(name.size()));
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                             static_cast<std::size_t>(name.size()));

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;  // deliberately never closed: the marker lives as long as the process
}

}  // namespace hazewright
