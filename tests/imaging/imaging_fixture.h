// Helpers shared by the imaging tests: allocation probe, noise rasters, damage, scratch folders.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/base/raster.h"
#include "imaging/codecs/codecs.h"

namespace hazewright {

#if defined(__SANITIZE_ADDRESS__)
// The largest single allocation made while call runs; needs the AddressSanitizer runtime's hooks.
// A block taken from the buffer pool counts as kPooledBufferMinBytes at least, since the pool's
// memory is mapped directly and the hooks never see it.
std::size_t LargestAllocationDuring(const std::function<void()>& call);
#endif

// Runs call; where allocations can be watched, also expects none of them to reach limit bytes.
void ExpectLargestAllocationBelow(const std::function<void()>& call, std::size_t limit);

// How far the process's peak resident memory rose above its resident memory while call ran:
// the memory actually touched, whichever allocator it came from. -1 where the peak cannot be
// reset (no writable /proc/self/clear_refs). Exceptions from call propagate.
std::int64_t PeakResidentGrowthDuring(const std::function<void()>& call);

// Runs call, catching ImageError; where the peak can be measured, expects it to touch less than
// limit bytes.
void ExpectTouchedMemoryBelow(const std::function<void()>& call, std::size_t limit);

// What a decode reports: the ImageError text, kTooLargePrefix plus the text for a
// RasterTooLargeError, or kDecoded when nothing was thrown.
inline constexpr char kDecoded[] = "decoded";
inline constexpr char kTooLargePrefix[] = "too large: ";
std::string DecodeErrorOf(const std::function<void()>& decode);

// Checks the image's size, then each RGBA pixel against expected(x, y) within tolerance per
// channel; stops at the first wrong pixel.
void ExpectPixels(const RgbaImage& image, int width, int height,
                  const std::function<std::array<std::uint8_t, 4>(int, int)>& expected,
                  int tolerance = 0);

// Every raster byte drawn from a seeded generator, so runs repeat exactly.
Raster24 NoiseRaster(int width, int height, unsigned seed);

// A copy of good with one to four bytes overwritten at random places.
Bytes Damaged(const Bytes& good, std::mt19937& rng);

// The names of folder's entries, sorted.
std::vector<std::string> Names(const std::string& folder);

// A fresh folder under /tmp with an empty "out/" inside, removed after each test.
class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes bytes to root_/name and returns that path.
  std::string In(const std::string& name, ByteSpan bytes) const;

  std::string root_, out_;
};

}  // namespace hazewright
