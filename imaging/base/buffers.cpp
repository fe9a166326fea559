// The buffer pool: 2 MiB blocks with transparent huge pages, reused best-fit, bounded by use.
#include "imaging/base/buffers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#if defined(_WIN32)
#include <malloc.h>
#else
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace hazewright {
namespace {

constexpr std::size_t kBlockUnit = std::size_t{2} << 20;  // one transparent huge page
constexpr std::size_t kSmallAlignment = 64;

std::size_t RoundUp(std::size_t bytes, std::size_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

// A fresh block of size bytes (a multiple of kBlockUnit), kBlockUnit aligned, or null.
void* MapBlock(std::size_t size) {
#if defined(_WIN32)
  return _aligned_malloc(size, kBlockUnit);
#else
  // Over-map by one unit and cut the ends off, so the block starts on a huge-page boundary and
  // every one of its units can be a huge page.
  const std::size_t span = size + kBlockUnit;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = RoundUp(start, kBlockUnit);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::size_t tail = span - (aligned - start) - size;
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
  // Where the system leaves huge pages to the program's choice, this asks for them; the buffer
  // works the same without.
  ::madvise(block, size, MADV_HUGEPAGE);
#endif
  return block;
#endif
}

void UnmapBlock(void* block, std::size_t size) {
#if defined(_WIN32)
  (void)size;
  _aligned_free(block);
#else
  ::munmap(block, size);
#endif
}

// Hands the pages of a range inside a block back to the system; they read as zeros (or, on
// Windows, keep their contents) when touched again.
void ReleasePages(void* start, std::size_t size) {
#if defined(_WIN32)
  (void)start;
  (void)size;
#else
  ::madvise(start, size, MADV_DONTNEED);
#endif
}

struct Block {
  void* data;
  std::size_t size;
};

class Pool {
 public:
  void* Take(std::size_t bytes) {
    const std::size_t size = RoundUp(bytes, kBlockUnit);
    std::vector<Block> evicted;
    void* data = nullptr;
    std::size_t spare = 0;
    {
      const std::lock_guard lock(mutex_);
      stats_.largestRequest = std::max(stats_.largestRequest, bytes);
      // Best fit: the smallest cached block that holds the request.
      auto fit = cached_.end();
      for (auto it = cached_.begin(); it != cached_.end(); ++it) {
        if (it->size >= size && (fit == cached_.end() || it->size < fit->size)) fit = it;
      }
      if (fit != cached_.end()) {
        const Block block = *fit;
        cached_.erase(fit);
        bytesCached_ -= block.size;
        Lend(block);
        ++stats_.blocksReused;
        data = block.data;
        spare = block.size - size;
      }
    }
    if (data != nullptr) {
      // A larger block than asked for: the part beyond the request goes back to the system, so a
      // small picture in a big block holds only its own pages.
      if (spare > 0) ReleasePages(static_cast<std::uint8_t*>(data) + size, spare);
      return data;
    }
    {
      const std::lock_guard lock(mutex_);
      // No cached block is large enough. Keep the pool within the most memory ever in use at
      // once: the smallest cached blocks go first, they are the least likely to fit again.
      const std::size_t limit = std::max(highWater_, bytesInUse_ + size);
      std::sort(cached_.begin(), cached_.end(),
                [](const Block& a, const Block& b) { return a.size > b.size; });
      while (!cached_.empty() && bytesInUse_ + bytesCached_ + size > limit) {
        evicted.push_back(cached_.back());
        bytesCached_ -= cached_.back().size;
        cached_.pop_back();
      }
    }
    for (const Block& block : evicted) UnmapBlock(block.data, block.size);
    data = MapBlock(size);
    if (data == nullptr) {
      // Memory is short: give back what the pool holds and try once more.
      Trim();
      data = MapBlock(size);
      if (data == nullptr) throw std::bad_alloc();
    }
    const std::lock_guard lock(mutex_);
    Lend({data, size});
    ++stats_.blocksMapped;
    return data;
  }

  void Give(void* data) noexcept {
    const std::lock_guard lock(mutex_);
    auto it = lent_.find(data);
    if (it == lent_.end()) return;  // not ours: a caller's bug, and nothing safe to do with it
    const Block block{data, it->second};
    lent_.erase(it);
    bytesInUse_ -= block.size;
    try {
      cached_.push_back(block);
      bytesCached_ += block.size;
    } catch (...) {
      UnmapBlock(block.data, block.size);
    }
  }

  void Trim() noexcept {
    std::vector<Block> all;
    {
      const std::lock_guard lock(mutex_);
      all.swap(cached_);
      bytesCached_ = 0;
    }
    for (const Block& block : all) UnmapBlock(block.data, block.size);
  }

  void ResetLargest() noexcept {
    const std::lock_guard lock(mutex_);
    stats_.largestRequest = 0;
  }

  BufferPoolStats Stats() noexcept {
    const std::lock_guard lock(mutex_);
    BufferPoolStats stats = stats_;
    stats.bytesInUse = bytesInUse_;
    stats.bytesCached = bytesCached_;
    return stats;
  }

 private:
  void Lend(const Block& block) {
    lent_.emplace(block.data, block.size);
    bytesInUse_ += block.size;
    highWater_ = std::max(highWater_, bytesInUse_);
  }

  std::mutex mutex_;
  std::vector<Block> cached_;
  std::unordered_map<void*, std::size_t> lent_;
  std::size_t bytesInUse_ = 0;
  std::size_t bytesCached_ = 0;
  std::size_t highWater_ = 0;
  BufferPoolStats stats_;
};

// Never destroyed: buffers held by other static objects may be released during exit.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

}  // namespace

void* AllocateBuffer(std::size_t bytes) {
  if (bytes >= kPooledBufferMinBytes) return ThePool().Take(bytes);
  const std::size_t size = RoundUp(std::max<std::size_t>(bytes, 1), kSmallAlignment);
#if defined(_WIN32)
  void* p = _aligned_malloc(size, kSmallAlignment);
#else
  void* p = std::aligned_alloc(kSmallAlignment, size);
#endif
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void ReleaseBuffer(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes >= kPooledBufferMinBytes) {
    ThePool().Give(p);
    return;
  }
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}

void TrimBufferPool() noexcept {
  ThePool().Trim();
}

void SetUpProcessMemory() noexcept {
#if defined(__GLIBC__)
  // A fixed threshold also turns off glibc's raising of it.
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

BufferPoolStats GetBufferPoolStats() noexcept {
  return ThePool().Stats();
}

void ResetLargestBufferRequest() noexcept {
  ThePool().ResetLargest();
}

}  // namespace hazewright
