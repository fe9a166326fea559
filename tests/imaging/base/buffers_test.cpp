// The buffer pool: reuse, best fit, bounded retention, alignment, and use from several threads.
#include "imaging/base/buffers.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "imaging/codecs/codecs.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

class BufferPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { TrimBufferPool(); }
  void TearDown() override { TrimBufferPool(); }
};

TEST_F(BufferPoolTest, ReleasedBlockServesTheNextRequestThatFits) {
  const BufferPoolStats before = GetBufferPoolStats();
  void* first = AllocateBuffer(5 * kMiB);
  std::memset(first, 0xAB, 5 * kMiB);
  ReleaseBuffer(first, 5 * kMiB);
  void* second = AllocateBuffer(3 * kMiB);
  EXPECT_EQ(second, first);
  const BufferPoolStats after = GetBufferPoolStats();
  EXPECT_EQ(after.blocksMapped - before.blocksMapped, 1u);
  EXPECT_EQ(after.blocksReused - before.blocksReused, 1u);
  ReleaseBuffer(second, 3 * kMiB);
}

TEST_F(BufferPoolTest, TakesTheSmallestCachedBlockThatHoldsTheRequest) {
  void* big = AllocateBuffer(9 * kMiB);
  void* small = AllocateBuffer(3 * kMiB);
  ReleaseBuffer(big, 9 * kMiB);
  ReleaseBuffer(small, 3 * kMiB);
  void* fit = AllocateBuffer(4 * kMiB - 1);  // rounds up to the 4 MiB block
  EXPECT_EQ(fit, small);
  void* large = AllocateBuffer(8 * kMiB);
  EXPECT_EQ(large, big);
  ReleaseBuffer(fit, 4 * kMiB - 1);
  ReleaseBuffer(large, 8 * kMiB);
}

// Resident pages of [p, p + bytes), counted by the kernel.
std::size_t ResidentPages(void* p, std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> flags((bytes + page - 1) / page);
  EXPECT_EQ(::mincore(p, bytes, flags.data()), 0);
  std::size_t resident = 0;
  for (unsigned char flag : flags) resident += flag & 1;
  return resident;
}

TEST_F(BufferPoolTest, ASmallRequestInABigBlockHoldsOnlyItsOwnPages) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* big = AllocateBuffer(16 * kMiB);
  std::memset(big, 0xCD, 16 * kMiB);
  ReleaseBuffer(big, 16 * kMiB);
  void* small = AllocateBuffer(3 * kMiB);
  ASSERT_EQ(small, big);
  std::memset(small, 0x11, 3 * kMiB);
  // The 4 MiB the request rounds to may stay; the other 12 MiB went back to the system.
  EXPECT_LE(ResidentPages(small, 16 * kMiB), 4 * kMiB / page);
  ReleaseBuffer(small, 3 * kMiB);
  // Taken whole again, the block is usable throughout.
  void* again = AllocateBuffer(16 * kMiB);
  ASSERT_EQ(again, big);
  std::memset(again, 0x22, 16 * kMiB);
  ReleaseBuffer(again, 16 * kMiB);
}

TEST_F(BufferPoolTest, JpegEncodersOfABatchReuseTheirCoefficientMemory) {
  // Optimised Huffman tables keep every coefficient (3 MiB for this picture): our coder's tokens
  // where the build has it, libjpeg's whole-image arrays when libjpeg makes the tables.
  const Raster24 picture = NoiseRaster(1024, 1024, 7);
  const auto pooledBlocks = [](const BufferPoolStats& a, const BufferPoolStats& b) {
    return (b.blocksMapped + b.blocksReused) - (a.blocksMapped + a.blocksReused);
  };
  for (const bool libjpegOptimizer : {false, true}) {
    SCOPED_TRACE(libjpegOptimizer ? "libjpeg's optimizer" : "the build's own coder");
    TrimBufferPool();
    const JpegOptions optimal{
        .quality = 90, .optimizeHuffman = true, .libjpegOptimizer = libjpegOptimizer};
    const BufferPoolStats start = GetBufferPoolStats();
    const Bytes plain = EncodeJpeg(picture, JpegOptions{90, false});
    const BufferPoolStats afterPlain = GetBufferPoolStats();
    Bytes first = EncodeJpeg(picture, optimal);
    const BufferPoolStats afterFirst = GetBufferPoolStats();
    EXPECT_GT(pooledBlocks(afterPlain, afterFirst), pooledBlocks(start, afterPlain));
    // The next image of the batch, once the first one's file is written and let go, finds all
    // its memory in the pool and maps none.
    const std::vector<std::uint8_t> firstFile(first.begin(), first.end());
    Bytes().swap(first);
    const Bytes second = EncodeJpeg(picture, optimal);
    const BufferPoolStats afterSecond = GetBufferPoolStats();
    EXPECT_EQ(afterSecond.blocksMapped, afterFirst.blocksMapped);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), firstFile.begin(), firstFile.end()));
    // Its pixels are those of the plain encoding: the tables change no coefficient.
    EXPECT_TRUE(DecodeJpeg(second).rgba == DecodeJpeg(plain).rgba);
  }
}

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
  std::size_t peakInUse = GetBufferPoolStats().bytesInUse;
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
        EXPECT_LE(now.bytesInUse + now.bytesCached, peakInUse);
      }
      for (std::size_t i = 0; i < held.size(); ++i) ReleaseBuffer(held[i], sizes[i]);
    }
  }
  const BufferPoolStats end = GetBufferPoolStats();
  EXPECT_LE(end.bytesCached, peakInUse);
  TrimBufferPool();
  EXPECT_EQ(GetBufferPoolStats().bytesCached, 0u);
}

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

TEST_F(BufferPoolTest, ThreadsShareThePoolSafely) {
  auto work = [](int seed) {
    for (int i = 0; i < 200; ++i) {
      const std::size_t bytes = (1 + (i * 7 + seed) % 5) * kMiB;
      Buffer buffer(bytes);
      buffer.Data()[0] = static_cast<std::uint8_t>(i);
      buffer.Data()[bytes - 1] = static_cast<std::uint8_t>(i);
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
