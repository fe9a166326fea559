// Reading inputs, working files and no-replace publishing of outputs (POSIX; what differs between
// systems is behind os_files.h).
#include "imaging/io/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/io/os_files.h"
#include "imaging/io/unique_name.h"

namespace hazewright {

// What a run remembers of its outputs; shared by the run's threads.
struct ScopedPublishRun::State {
  // The " (n)" to try first for an output path: one past the last taken there in this run.
  int NextTry(const std::string& path) {
    const std::lock_guard lock(mutex);
    const auto found = next.find(path);
    return found == next.end() ? 1 : found->second;
  }
  void Took(const std::string& path, int n) {
    const std::lock_guard lock(mutex);
    int& slot = next[path];
    slot = std::max(slot, n + 1);
  }
  void SweepOnce(const std::string& folder) {
    {
      const std::lock_guard lock(mutex);
      if (!swept.insert(folder).second) return;
    }
    RemoveStalePartFiles(folder);
  }

  std::mutex mutex;
  std::unordered_map<std::string, int> next;
  std::unordered_set<std::string> swept;
};

namespace {

// The errors themselves, kind included: `throw ImageError(CannotOpen(...))` copies them whole.
ImageError CannotOpen(const std::string& path, int err) {
  return ImageError("Cannot open file \"" + path + "\". " + SystemReason(err),
                    ErrorKind::kUnreadable);
}

ImageError CannotCreate(const std::string& path, int err) {
  return ImageError("Cannot create file \"" + path + "\". " + SystemReason(err),
                    ErrorKind::kCannotWrite);
}

// Reads are cut into steps of this size so a cancel request is seen within one of them.
constexpr std::size_t kReadStep = std::size_t{8} << 20;
std::atomic<bool> unnamedFilesEnabled{true};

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

// Writes the pieces, in order, with as few calls as the system allows.
bool WriteAllPieces(int fd, std::span<const ByteSpan> pieces) {
  std::vector<iovec> list;
  list.reserve(pieces.size());
  for (ByteSpan piece : pieces)
    list.push_back({const_cast<std::uint8_t*>(piece.data()), piece.size()});
  return TransferAll(std::move(list), [fd](const iovec* v, int n) { return ::writev(fd, v, n); });
}

// Reads from fd's current position to its end, straight into out's memory: sized by fstat, so
// a file is read without a bounce buffer, and grown should the file grow meanwhile. This
// thread's cancel flag is checked between reads of at most kReadStep bytes.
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
    if (ReadCancelRequested()) throw CancelledError();
    if (done == out.size()) out.resize(out.size() + std::max<std::size_t>(out.size(), 1 << 16));
    ssize_t n = ::read(fd, out.data() + done, std::min(out.size() - done, kReadStep));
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

// An unnamed file in folder, or -1 with errno (one that os::LacksUnnamedFiles accepts when
// unnamed files are turned off).
int OpenUnnamed(const std::string& folder, mode_t mode) {
  if (!unnamedFilesEnabled.load()) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return os::OpenUnnamedFile(folder, mode);
}

thread_local PublishObserver* currentObserver = nullptr;
std::atomic<ScopedPublishRun::State*> currentRun{nullptr};

// A folder with this many copies of one name is not worth searching further.
constexpr int kMaxNumber = 1000000;

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Walks the names of path (or the " (n)" names after it with kNextFree), calling place(name)
// until it returns something other than EEXIST; returns the name and place's last result.
// file is the descriptor of what is being named, for the observer.
template <typename Place>
std::pair<std::string, int> ClaimName(const std::string& path, NameClash clash, int file,
                                      const Place& place) {
  FileIdentity identity;
  struct stat st {};
  if (currentObserver != nullptr && ::fstat(file, &st) == 0) identity = {st.st_dev, st.st_ino};
  const SplitName name = SplitFileName(path);
  ScopedPublishRun::State* const run = currentRun.load();
  std::string target = path;
  int err = 0;
  int n = clash == NameClash::kNextFree ? FirstFreeNumber(name, run ? run->NextTry(path) : 1) : 1;
  for (;; ++n) {
    target = NumberedPath(name, n);
    // A caller keeping a record of its outputs hears of the name before and after it is taken;
    // should the record fail, the name is not taken.
    if (currentObserver != nullptr) currentObserver->NotifyNaming(target, identity);
    err = place(target);
    if (err == 0 && currentObserver != nullptr) currentObserver->NotifyPublished(target);
    if (err != EEXIST || clash != NameClash::kNextFree || n >= kMaxNumber) break;
  }
  if (run != nullptr && clash == NameClash::kNextFree) run->Took(path, n);
  return {target, err};
}

// The fallback: a hidden named file moved into place.
std::string PublishNamed(const std::string& path, std::span<const ByteSpan> pieces,
                         NameClash clash) {
  std::string temp;
  int fd = CreateUnique(FolderOf(path) + ".hazewright-", ".part", 0666, temp);
  if (fd < 0) throw ImageError(CannotCreate(path, errno));
  bool written = WriteAllPieces(fd, pieces);
  int err = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    err = errno;
  }
  if (!written) {
    ::unlink(temp.c_str());
    throw ImageError(CannotCreate(path, err));
  }
  // Reopened only to tell the observer which file this is; renaming keeps the identity.
  const int probe = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  std::pair<std::string, int> claimed;
  try {
    claimed = ClaimName(path, clash, probe,
                        [&](const std::string& to) { return os::MoveWithoutReplacing(temp, to); });
  } catch (...) {
    if (probe >= 0) ::close(probe);
    ::unlink(temp.c_str());
    throw;
  }
  if (probe >= 0) ::close(probe);
  const auto& [target, result] = claimed;
  if (result == 0) return target;
  ::unlink(temp.c_str());
  throw ImageError(CannotCreate(target, result));
}

// Removes folder's regular files named prefix + 8 of RandomTag's characters + suffix, last
// changed more than a day ago; the shape our own working files take, so nothing of anyone
// else's is touched. Entries are examined and removed relative to the open folder, without
// following links.
int RemoveStaleTagged(const std::string& folder, const std::string& prefix,
                      const std::string& suffix) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::time_t kDay = 24 * 60 * 60;
  const int dirFd =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return 0;
  }
  const std::size_t length = prefix.size() + 8 + suffix.size();
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != length || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(prefix.size() + 8, suffix.size(), suffix) != 0 ||
        name.find_first_not_of(kChars, prefix.size()) != prefix.size() + 8)
      continue;
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        now - st.st_mtime <= kDay)
      continue;
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

// Closes a descriptor when the scope ends, however it ends.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

ScopedPublishRun::ScopedPublishRun()
    : state_(std::make_unique<State>()), previous_(currentRun.exchange(state_.get())) {}

ScopedPublishRun::~ScopedPublishRun() {
  currentRun.store(previous_);
}

std::string SystemReason(int err) {
  return std::strerror(err);
}

Bytes ReadFileBytes(const std::string& path) {
  // O_NONBLOCK so that opening a FIFO with no writer does not wait; it is refused below anyway.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw ImageError(CannotOpen(path, errno));
  const FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw ImageError(CannotOpen(path, errno));
  if (S_ISDIR(st.st_mode)) throw ImageError(CannotOpen(path, EISDIR));
  if (!S_ISREG(st.st_mode))
    throw ImageError(path + " is not a regular file", ErrorKind::kUnreadable);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Bytes bytes;
  if (!ReadAll(fd, bytes)) throw ImageError(CannotOpen(path, errno));
  return bytes;
}

std::string PublishFile(const std::string& path, ByteSpan bytes, NameClash clash) {
  const ByteSpan pieces[] = {bytes};
  return PublishFile(path, std::span<const ByteSpan>(pieces), clash);
}

std::string PublishFile(const std::string& path, std::span<const ByteSpan> pieces,
                        NameClash clash) {
  if (ScopedPublishRun::State* run = currentRun.load()) run->SweepOnce(FolderOf(path));
  const int fd = OpenUnnamed(FolderOf(path), 0666);
  if (fd < 0 && os::LacksUnnamedFiles(errno)) return PublishNamed(path, pieces, clash);
  if (fd < 0) throw ImageError(CannotCreate(path, errno));
  const FdCloser closer{fd};
  if (!WriteAllPieces(fd, pieces)) throw ImageError(CannotCreate(path, errno));
  const auto [target, result] = ClaimName(
      path, clash, fd, [&](const std::string& to) { return os::NameUnnamedFile(fd, to); });
  if (result == 0) return target;
  // Where the unnamed file cannot be named after all, the named way still works.
  if (result == ENOENT && !os::UnnamedFilesCanBeNamed()) return PublishNamed(path, pieces, clash);
  throw ImageError(CannotCreate(target, result));
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

PublishObserver::PublishObserver(Naming naming, Published published)
    : naming_(std::move(naming)), published_(std::move(published)), previous_(currentObserver) {
  currentObserver = this;
}

PublishObserver::~PublishObserver() {
  currentObserver = previous_;
}

void PublishObserver::NotifyNaming(const std::string& path, FileIdentity file) {
  if (naming_) naming_(path, file);
}

void PublishObserver::NotifyPublished(const std::string& path) {
  if (published_) published_(path);
}

TempFile::TempFile(const std::string& folder, const std::string& prefix, const std::string& suffix)
    : displayName_(folder + prefix + suffix) {
  handle_ = OpenUnnamed(folder, 0600);
  if (handle_ < 0 && os::LacksUnnamedFiles(errno))
    handle_ = CreateUnique(folder + prefix, suffix, 0600, path_);
  if (handle_ < 0) throw ImageError(CannotCreate(displayName_, errno));
}

TempFile::~TempFile() {
  if (handle_ >= 0) ::close(handle_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool InputFile::Open(const std::string& path) {
  handle_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle_ < 0) return false;
  struct stat st {};
  if (::fstat(handle_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool InputFile::ReadAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces) {
  std::uint64_t position = offset;
  // In groups of about kReadStep bytes, so a cancel is seen between them.
  for (std::size_t first = 0; first < pieces.size();) {
    if (ReadCancelRequested()) throw CancelledError();
    std::vector<iovec> list;
    std::size_t bytes = 0;
    for (; first < pieces.size() && (list.empty() || bytes < kReadStep); ++first) {
      list.push_back({pieces[first].data(), pieces[first].size()});
      bytes += pieces[first].size();
    }
    const bool read = TransferAll(std::move(list), [&](const iovec* v, int n) {
      const long got = os::ReadSomeAt(handle_, position, v, n);
      if (got > 0) position += static_cast<std::uint64_t>(got);
      return got;
    });
    if (!read) return false;
  }
  return true;
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(handle_);
}

void TempFile::Write(ByteSpan bytes) {
  const std::string& name = path_.empty() ? displayName_ : path_;
  if (::ftruncate(handle_, 0) != 0 || ::lseek(handle_, 0, SEEK_SET) != 0 ||
      !WriteAll(handle_, bytes))
    throw ImageError(CannotCreate(name, errno));
}

void TempFile::Write(std::span<const ByteSpan> pieces) {
  const std::string& name = path_.empty() ? displayName_ : path_;
  if (::ftruncate(handle_, 0) != 0 || ::lseek(handle_, 0, SEEK_SET) != 0 ||
      !WriteAllPieces(handle_, pieces))
    throw ImageError(CannotCreate(name, errno));
}

bool TempFile::ReadExactly(std::span<const std::span<std::uint8_t>> pieces) const {
  const std::string& name = path_.empty() ? displayName_ : path_;
  std::vector<iovec> list;
  list.reserve(pieces.size());
  for (std::span<std::uint8_t> piece : pieces) list.push_back({piece.data(), piece.size()});
  if (::lseek(handle_, 0, SEEK_SET) != 0) throw ImageError(CannotOpen(name, errno));
  if (!TransferAll(std::move(list),
                   [this](const iovec* v, int n) { return ::readv(handle_, v, n); })) {
    if (errno == 0) return false;
    throw ImageError(CannotOpen(name, errno));
  }
  // One byte more would mean the file is longer than the pieces.
  std::uint8_t extra;
  for (;;) {
    const ssize_t n = ::read(handle_, &extra, 1);
    if (n >= 0) return n == 0;
    if (errno != EINTR) throw ImageError(CannotOpen(name, errno));
  }
}

Bytes TempFile::Read() const {
  const std::string& name = path_.empty() ? displayName_ : path_;
  Bytes bytes;
  if (::lseek(handle_, 0, SEEK_SET) != 0 || !ReadAll(handle_, bytes))
    throw ImageError(CannotOpen(name, errno));
  return bytes;
}

int RemoveStaleWorkingFiles(const std::string& dataFolder) {
  return RemoveStaleTagged(dataFolder, "temp", ".bmp");
}

int RemoveStalePartFiles(const std::string& folder) {
  return RemoveStaleTagged(folder, ".hazewright-", ".part");
}

void SetUnnamedFilesEnabled(bool enabled) {
  unnamedFilesEnabled.store(enabled);
}

}  // namespace hazewright
