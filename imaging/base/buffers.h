// Working memory for pictures and file bytes: uninitialised, huge-page backed, reused.
//
// A 12-megapixel image passes through several buffers of tens of megabytes. Fresh pages cost
// far more than the arithmetic done on them (each 4 KiB page is faulted in and zeroed by the
// kernel, microseconds apiece on a virtual machine), so large buffers come from here: blocks of
// whole 2 MiB units, 2 MiB aligned and marked for transparent huge pages, never zero-filled by
// us, and kept in a process-wide pool when released so the next buffer of the same image or of
// the next image in a batch finds its pages already faulted in. Small requests go to malloc.
//
// The pool never holds more than the largest amount of block memory that was in use at once,
// so a batch's peak does not grow with the number of images. TrimBufferPool gives it all back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace hazewright {

// Requests of at least this many bytes are served in 2 MiB blocks from the pool.
inline constexpr std::size_t kPooledBufferMinBytes = std::size_t{1} << 20;

// bytes of uninitialised memory, 64-byte aligned (2 MiB aligned from kPooledBufferMinBytes on).
// Throws std::bad_alloc. Contents are whatever the memory last held, possibly another image.
void* AllocateBuffer(std::size_t bytes);
// Returns memory from AllocateBuffer; bytes is the size it was asked for. p may be null.
void ReleaseBuffer(void* p, std::size_t bytes) noexcept;

// Unmaps every block the pool holds unused (the end of a batch, a test's clean start).
void TrimBufferPool() noexcept;

// Settles the C library's allocator for a program that handles pictures; call first in main.
// Blocks of a quarter megabyte and more are then mapped and unmapped on their own. Left alone,
// glibc raises that limit each time such a block is freed, later ones come from its heaps, and
// the heaps of the threads that handle images keep what is freed in pieces: a parallel batch of
// 200 photos grew by some 50 MB that way, and more the longer the batch.
void SetUpProcessMemory() noexcept;

struct BufferPoolStats {
  std::size_t blocksMapped = 0;    // blocks taken from the system since the start
  std::size_t blocksReused = 0;    // requests served from the pool since the start
  std::size_t bytesInUse = 0;      // block bytes handed out now
  std::size_t bytesCached = 0;     // block bytes kept for reuse now
  std::size_t largestRequest = 0;  // largest pooled request since ResetLargestBufferRequest
};
BufferPoolStats GetBufferPoolStats() noexcept;
// Starts a new watch of the largest request (tests of allocation limits use it).
void ResetLargestBufferRequest() noexcept;

// A standard allocator over AllocateBuffer whose default construction leaves values
// uninitialised: `resize(n)` and `Bytes(n)` do not zero anything, `resize(n, 0)` does. Code that
// needs zeros must ask for them.
template <class T>
class BufferAllocator {
 public:
  using value_type = T;

  BufferAllocator() noexcept = default;
  template <class U>
  BufferAllocator(const BufferAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateBuffer(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { ReleaseBuffer(p, n * sizeof(T)); }

  template <class U>
  void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U)) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const BufferAllocator&, const BufferAllocator&) noexcept { return true; }
};

// File contents, encoder output and decoded pixels. See BufferAllocator: Bytes(n) is NOT zeroed.
using Bytes = std::vector<std::uint8_t, BufferAllocator<std::uint8_t>>;
using ByteSpan = std::span<const std::uint8_t>;

// An owned block of AllocateBuffer memory of a fixed size, for callers that need no vector.
class Buffer {
 public:
  Buffer() = default;
  // Uninitialised.
  explicit Buffer(std::size_t bytes)
      : data_(static_cast<std::uint8_t*>(AllocateBuffer(bytes))), size_(bytes) {}
  Buffer(Buffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Buffer& operator=(Buffer&& other) noexcept {
    if (this != &other) {
      ReleaseBuffer(data_, size_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { ReleaseBuffer(data_, size_); }

  std::uint8_t* Data() { return data_; }
  const std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace hazewright
