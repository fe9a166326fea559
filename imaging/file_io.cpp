// Reading inputs, exclusive working files and no-replace publishing of outputs (POSIX).
#include "imaging/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/error.h"
#include "imaging/unique_name.h"

namespace hazewright {
namespace {

std::string CannotOpen(const std::string& path, int err) {
  return "Cannot open file \"" + path + "\". " + SystemReason(err);
}

std::string CannotCreate(const std::string& path, int err) {
  return "Cannot create file \"" + path + "\". " + SystemReason(err);
}

bool WriteAll(int fd, ByteSpan bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Moves a gather or scatter list on by done bytes: drops the pieces done and shortens the next.
void Advance(std::vector<iovec>& list, std::size_t& first, std::size_t done) {
  while (done > 0 && first < list.size()) {
    iovec& piece = list[first];
    const std::size_t step = std::min(done, piece.iov_len);
    piece.iov_base = static_cast<char*>(piece.iov_base) + step;
    piece.iov_len -= step;
    done -= step;
    if (piece.iov_len == 0) ++first;
  }
  while (first < list.size() && list[first].iov_len == 0) ++first;
}

// writev or readv over the whole list, IOV_MAX pieces at a time. For reads, returns false at an
// early end of file; errno is 0 then.
template <typename Call>
bool TransferAll(std::vector<iovec> list, const Call& call) {
  std::size_t first = 0;
  Advance(list, first, 0);
  while (first < list.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(list.size() - first, IOV_MAX));
    const ssize_t n = call(list.data() + first, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = 0;
      return false;
    }
    Advance(list, first, static_cast<std::size_t>(n));
  }
  return true;
}

// Reads from fd's current position to its end, straight into out's memory: sized by fstat, so
// a file is read without a bounce buffer, and grown should the file grow meanwhile.
bool ReadAll(int fd, Bytes& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  std::size_t expected = 0;
  if (S_ISREG(st.st_mode) && st.st_size > 0 && at >= 0 && at < st.st_size)
    expected = static_cast<std::size_t>(st.st_size - at);
  out.resize(expected + 1);  // one byte more, so the end of the file is seen in one read
  std::size_t done = 0;
  for (;;) {
    if (done == out.size()) out.resize(out.size() + std::max<std::size_t>(out.size(), 1 << 16));
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return true;
}

std::string RandomTag() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag(8, '0');
  for (char& c : tag) c = kChars[engine() % (sizeof kChars - 1)];
  return tag;
}

// Creates a new file that did not exist, never through a symbolic link; returns its fd and path.
int CreateUnique(const std::string& stem, const std::string& suffix, mode_t mode,
                 std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = stem + RandomTag() + suffix;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Renames from to to unless to exists (as anything); returns 0 or the errno.
int MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
  // File systems without RENAME_NOREPLACE: a hard link fails just as surely on a taken name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

thread_local PublishObserver* currentObserver = nullptr;

// A folder with this many copies of one name is not worth searching further.
constexpr int kMaxNumber = 1000000;

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string SystemReason(int err) {
  return std::strerror(err);
}

Bytes ReadFileBytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ImageError(CannotOpen(path, errno));
  Bytes bytes;
  bool ok = ReadAll(fd, bytes);
  int err = errno;
  ::close(fd);
  if (!ok) throw ImageError(CannotOpen(path, err));
  return bytes;
}

std::string PublishFile(const std::string& path, ByteSpan bytes, NameClash clash) {
  std::string temp;
  int fd = CreateUnique(FolderOf(path) + ".hazewright-", ".part", 0666, temp);
  if (fd < 0) throw ImageError(CannotCreate(path, errno));
  bool written = WriteAll(fd, bytes);
  int err = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    err = errno;
  }
  if (!written) {
    ::unlink(temp.c_str());
    throw ImageError(CannotCreate(path, err));
  }
  const SplitName name = SplitFileName(path);
  std::string target = path;
  for (int n = clash == NameClash::kNextFree ? FirstFreeNumber(name) : 1;; ++n) {
    target = NumberedPath(name, n);
    err = MoveWithoutReplacing(temp, target);
    if (err == 0) {
      if (currentObserver != nullptr) currentObserver->Notify(target);
      return target;
    }
    if (err != EEXIST || clash != NameClash::kNextFree || n >= kMaxNumber) break;
  }
  ::unlink(temp.c_str());
  throw ImageError(CannotCreate(target, err));
}

PublishObserver::PublishObserver(std::function<void(const std::string& path)> observer)
    : observer_(std::move(observer)), previous_(currentObserver) {
  currentObserver = this;
}

PublishObserver::~PublishObserver() {
  currentObserver = previous_;
}

void PublishObserver::Notify(const std::string& path) {
  if (observer_) observer_(path);
}

TempFile::TempFile(const std::string& folder, const std::string& prefix,
                   const std::string& suffix) {
  fd_ = CreateUnique(folder + prefix, suffix, 0600, path_);
  if (fd_ < 0) throw ImageError(CannotCreate(folder + prefix + suffix, errno));
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  ::unlink(path_.c_str());
}

void TempFile::Write(ByteSpan bytes) {
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0 || !WriteAll(fd_, bytes))
    throw ImageError(CannotCreate(path_, errno));
}

void TempFile::Write(std::span<const ByteSpan> pieces) {
  std::vector<iovec> list;
  list.reserve(pieces.size());
  for (ByteSpan piece : pieces)
    list.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0 ||
      !TransferAll(std::move(list), [this](const iovec* v, int n) { return ::writev(fd_, v, n); }))
    throw ImageError(CannotCreate(path_, errno));
}

bool TempFile::ReadExactly(std::span<const std::span<std::uint8_t>> pieces) const {
  std::vector<iovec> list;
  list.reserve(pieces.size());
  for (std::span<std::uint8_t> piece : pieces) list.push_back({piece.data(), piece.size()});
  if (::lseek(fd_, 0, SEEK_SET) != 0) throw ImageError(CannotOpen(path_, errno));
  if (!TransferAll(std::move(list), [this](const iovec* v, int n) { return ::readv(fd_, v, n); })) {
    if (errno == 0) return false;
    throw ImageError(CannotOpen(path_, errno));
  }
  // One byte more would mean the file is longer than the pieces.
  std::uint8_t extra;
  for (;;) {
    const ssize_t n = ::read(fd_, &extra, 1);
    if (n >= 0) return n == 0;
    if (errno != EINTR) throw ImageError(CannotOpen(path_, errno));
  }
}

Bytes TempFile::Read() const {
  Bytes bytes;
  if (::lseek(fd_, 0, SEEK_SET) != 0 || !ReadAll(fd_, bytes))
    throw ImageError(CannotOpen(path_, errno));
  return bytes;
}

}  // namespace hazewright
