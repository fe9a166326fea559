// Reading file lists and reports: regular files or standard input, never more than a bound.
#include "cli/text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "imaging/io/file_io.h"

namespace hazewright {
namespace {

// Reads fd to its end, failing once more than limit bytes have come.
std::string ReadBounded(int fd, const std::string& path, std::size_t limit) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return text;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw TextInputError(SystemReason(errno));
    }
    if (text.size() + static_cast<std::size_t>(got) > limit) {
      throw TextInputError(path + " is larger than " + MegabytesText(limit));
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::string MegabytesText(std::size_t bytes) {
  return std::to_string(bytes >> 20) + " MB";
}

std::optional<std::string> ReadTextInput(const std::string& path, std::size_t limit,
                                         bool allowStandardInput, bool allowMissing) {
  if (allowStandardInput && path == "-") return ReadBounded(STDIN_FILENO, "standard input", limit);
  // O_NONBLOCK: opening a FIFO with no writer must not wait; it is refused below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT && allowMissing) return std::nullopt;
    throw TextInputError(SystemReason(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw TextInputError(SystemReason(errno));
  if (S_ISDIR(info.st_mode)) throw TextInputError(SystemReason(EISDIR));
  if (!S_ISREG(info.st_mode)) throw TextInputError(path + " is not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    throw TextInputError(path + " is larger than " + MegabytesText(limit));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return ReadBounded(fd, path, limit);
}

}  // namespace hazewright
