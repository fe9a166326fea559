// The buffer pool: reuse, best fit, bounded retention, alignment, and use from several threads.
#include "imaging/buffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace hazewright {
namespace {

// One mebibyte, 1 << 20 = 1048576 bytes.
constexpr std::size_t kMiB = std::size_t{1} << 20;

// The pool is shared by the whole process. Trimming around each test empties its cache, so blocks
// left by one test cannot change another's reuse counts or addresses.
class BufferPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { TrimBufferPool(); }
  void TearDown() override { TrimBufferPool(); }
};

// A block handed back to the pool comes back for a later, smaller request instead of a new block
// being mapped.
TEST_F(BufferPoolTest, ReleasedBlockServesTheNextRequestThatFits) {
  const BufferPoolStats before = GetBufferPoolStats();
  void* first = AllocateBuffer(5 * kMiB);
  // Writes the whole 5 MiB request before releasing it, which checks that every byte of the block
  // is usable.
  std::memset(first, 0xAB, 5 * kMiB);
  ReleaseBuffer(first, 5 * kMiB);
  void* second = AllocateBuffer(3 * kMiB);
  EXPECT_EQ(second, first);
  const BufferPoolStats after = GetBufferPoolStats();
  // Across the two allocations exactly one block is mapped (the first) and one is reused (the
  // second).
  EXPECT_EQ(after.blocksMapped - before.blocksMapped, 1u);
  EXPECT_EQ(after.blocksReused - before.blocksReused, 1u);
  ReleaseBuffer(second, 3 * kMiB);
}

// Best fit among cached blocks: fit receives the block from the 3 MiB request, not the 9 MiB one,
// and the later 8 MiB request then takes the 9 MiB block.
TEST_F(BufferPoolTest, TakesTheSmallestCachedBlockThatHoldsTheRequest) {
  void* big = AllocateBuffer(9 * kMiB);
  void* small = AllocateBuffer(3 * kMiB);
  ReleaseBuffer(big, 9 * kMiB);
  ReleaseBuffer(small, 3 * kMiB);
  void* fit = AllocateBuffer(4 * kMiB - 1);  // rounds up to the 4 MiB block
  EXPECT_EQ(fit, small);
  void* large = AllocateBuffer(8 * kMiB);
  EXPECT_EQ(large, big);
  // Each release passes the same byte count its allocation asked for, not the size of the block
  // that served it.
  ReleaseBuffer(fit, 4 * kMiB - 1);
  ReleaseBuffer(large, 8 * kMiB);
}

// Requests of kPooledBufferMinBytes or more must be 2 MiB aligned, smaller ones 64-byte aligned.
// The sizes tried fall on both sides of that bound.
TEST_F(BufferPoolTest, AlignsBlocksToHugePagesAndSmallBuffersToCacheLines) {
  for (std::size_t bytes : {std::size_t{1}, std::size_t{100}, kMiB - 1, kMiB, 7 * kMiB + 3}) {
    void* p = AllocateBuffer(bytes);
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const std::size_t alignment = bytes >= kPooledBufferMinBytes ? 2 * kMiB : 64;
    EXPECT_EQ(address % alignment, 0u) << bytes;
    std::memset(p, 1, bytes);  // the whole request is usable
    ReleaseBuffer(p, bytes);
  }
}

// A batch whose images grow, shrink and grow again must not keep piling up blocks: what the pool
// holds plus what is lent stays within the most that was ever lent at once.
TEST_F(BufferPoolTest, RetentionStaysWithinThePeakInUse) {
  // The running maximum of bytes lent out, starting from whatever is lent before the loop.
  std::size_t peakInUse = GetBufferPoolStats().bytesInUse;
  // Six images, each holding three buffers at once. Peaks rise and fall, for example 4 + 12 + 9 =
  // 25 MiB, then 12 MiB, then 5 + 16 + 12 = 33 MiB.
  const std::vector<std::vector<std::size_t>> images = {
      {4 * kMiB, 12 * kMiB, 9 * kMiB},  {2 * kMiB, 6 * kMiB, 4 * kMiB},
      {5 * kMiB, 16 * kMiB, 12 * kMiB}, {3 * kMiB, 8 * kMiB, 6 * kMiB},
      {5 * kMiB, 16 * kMiB, 12 * kMiB}, {2 * kMiB, 6 * kMiB, 4 * kMiB}};
  for (int round = 0; round < 3; ++round) {
    for (const std::vector<std::size_t>& sizes : images) {
      std::vector<void*> held;
      for (std::size_t bytes : sizes) {
        held.push_back(AllocateBuffer(bytes));
        const BufferPoolStats now = GetBufferPoolStats();
        peakInUse = std::max(peakInUse, now.bytesInUse);
        // After every allocation, the bytes lent plus the bytes cached must fit within the largest
        // amount lent so far. A pool that kept every freed block would break this when small
        // images follow large ones.
        EXPECT_LE(now.bytesInUse + now.bytesCached, peakInUse);
      }
      // Each buffer is released with the size it was allocated with, matched by position in sizes.
      for (std::size_t i = 0; i < held.size(); ++i) ReleaseBuffer(held[i], sizes[i]);
    }
  }
  const BufferPoolStats end = GetBufferPoolStats();
  EXPECT_LE(end.bytesCached, peakInUse);
  // Trimming drops every cached block, leaving nothing cached.
  TrimBufferPool();
  EXPECT_EQ(GetBufferPoolStats().bytesCached, 0u);
}

// Bytes behaves like a vector. resize with a value fills the new bytes, insert appends, and a copy
// equals the original while having its own storage.
TEST_F(BufferPoolTest, BytesResizeFillsOnlyWhenAskedAndCopiesLikeAVector) {
  Bytes bytes;
  bytes.resize(3 * kMiB, 7);
  EXPECT_EQ(bytes.front(), 7);
  EXPECT_EQ(bytes.back(), 7);
  bytes.insert(bytes.end(), {1, 2, 3});
  Bytes copy = bytes;
  EXPECT_EQ(copy, bytes);
  EXPECT_NE(copy.data(), bytes.data());
  EXPECT_EQ(copy.size(), 3 * kMiB + 3);
}

// Two threads each make 200 Buffers of 1 to 5 MiB from the shared pool. Once both have joined,
// nothing may still be counted as in use.
TEST_F(BufferPoolTest, ThreadsShareThePoolSafely) {
  auto work = [](int seed) {
    for (int i = 0; i < 200; ++i) {
      // Size in MiB is 1 + (7i + seed) % 5. With seed 1, i = 0 gives 2 MiB and i = 1 gives 4 MiB,
      // so the two threads ask for differing sizes at the same time.
      const std::size_t bytes = (1 + (i * 7 + seed) % 5) * kMiB;
      Buffer buffer(bytes);
      buffer.Data()[0] = static_cast<std::uint8_t>(i);
      buffer.Data()[bytes - 1] = static_cast<std::uint8_t>(i);
      // An ASSERT inside the lambda only returns from that thread's lambda. It does not stop the
      // other thread.
      ASSERT_EQ(buffer.Data()[0], buffer.Data()[bytes - 1]);
    }
  };
  std::thread a(work, 1);
  std::thread b(work, 2);
  a.join();
  b.join();
  EXPECT_EQ(GetBufferPoolStats().bytesInUse, 0u);
}

}  // namespace
}  // namespace hazewright
