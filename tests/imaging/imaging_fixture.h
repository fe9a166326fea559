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

#include "imaging/codecs/codecs.h"
#include "imaging/raster.h"

namespace hazewright {

#if defined(__SANITIZE_ADDRESS__)
// The largest single allocation made while call runs; needs the AddressSanitizer runtime's hooks.
std::size_t LargestAllocationDuring(const std::function<void()>& call);
#endif

// Runs call; where allocations can be watched, also expects none of them to reach limit bytes.
void ExpectLargestAllocationBelow(const std::function<void()>& call, std::size_t limit);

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
