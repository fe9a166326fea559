// The internal blur pass on hand-computed rasters, and the multi-pass routine against it.
#include "imaging/kernels/blur_pass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/kernels/blur_fast.h"

namespace hazewright {
namespace {

// Every byte, padding included, is random; with extremes only 0 and 255 occur (largest sums).
Raster24 RandomRaster(int width, int height, std::uint32_t seed, bool extremes = false) {
  Raster24 raster(width, height);
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < raster.SizeBytes(); ++i) {
    const auto value = static_cast<std::uint8_t>(random());
    raster.Data()[i] = extremes ? (value & 1 ? 255 : 0) : value;
  }
  return raster;
}

Raster24 Copy(const Raster24& source) {
  Raster24 copy(source.Width(), source.Height());
  std::memcpy(copy.Data(), source.Data(), source.SizeBytes());
  return copy;
}

// "" when all bytes (padding included) agree, else where and how the first one differs.
std::string FirstDifference(const Raster24& got, const Raster24& want) {
  for (int y = 0; y < want.Height(); ++y) {
    for (std::size_t i = 0; i < want.Stride(); ++i) {
      if (got.Row(y)[i] != want.Row(y)[i]) {
        std::ostringstream out;
        out << "row " << y << " byte " << i << " (pixel " << i / 3 << " channel " << i % 3
            << "): got " << int{got.Row(y)[i]} << ", want " << int{want.Row(y)[i]};
        return out.str();
      }
    }
  }
  return "";
}

const char* KernelName(BlurKernel kernel) {
  switch (kernel) {
    case BlurKernel::kAvx2:
      return "avx2";
    case BlurKernel::kAvx512:
      return "avx512";
    default:
      return "portable";
  }
}

std::vector<BlurKernel> SupportedKernels() {
  std::vector<BlurKernel> kernels;
  for (BlurKernel kernel : {BlurKernel::kPortable, BlurKernel::kAvx2, BlurKernel::kAvx512}) {
    if (BlurKernelSupported(kernel)) kernels.push_back(kernel);
  }
  return kernels;
}

// Wraps a raster and counts row fetches; rows may also be kept bottom-up in memory, which the
// pass must not notice since it only ever asks for rows by number.
class AccessorRaster {
 public:
  AccessorRaster(Raster24& raster, bool bottomUp) : raster_(raster), bottomUp_(bottomUp) {}
  int Width() const { return raster_.Width(); }
  int Height() const { return raster_.Height(); }
  std::uint8_t* Row(int y) {
    ++rowFetches_;
    return raster_.Row(bottomUp_ ? raster_.Height() - 1 - y : y);
  }
  int RowFetches() const { return rowFetches_; }

 private:
  Raster24& raster_;
  bool bottomUp_;
  int rowFetches_ = 0;
};

// One channel of a small raster as rows of numbers; the other channels are 0.
using Grid = std::vector<std::vector<int>>;

Raster24 FromGrid(const Grid& grid, int channel) {
  const int height = static_cast<int>(grid.size());
  const int width = static_cast<int>(grid[0].size());
  Raster24 raster(width, height, std::uint8_t{0});
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) raster.Row(y)[3 * x + channel] = grid[y][x];
  }
  return raster;
}

TEST(InternalBlurPass, HandComputedRasters) {
  struct Case {
    const char* what;
    Grid before;
    Grid after;
  };
  const Case cases[] = {
      {"centre 255 becomes 255 / 8 rounded down; the frame stays",
       {{0, 0, 0}, {0, 255, 0}, {0, 0, 0}},
       {{0, 0, 0}, {0, 31, 0}, {0, 0, 0}}},
      {"second pixel uses its already blurred left neighbour",
       {{0, 0, 0, 0}, {0, 80, 80, 0}, {0, 0, 0, 0}},
       {{0, 0, 0, 0}, {0, 30, 17, 0}, {0, 0, 0, 0}}},
      {"right neighbour weighs 2, then feeds the next pixel as its left",
       {{0, 0, 0, 0}, {0, 0, 80, 0}, {0, 0, 0, 0}},
       {{0, 0, 0, 0}, {0, 20, 15, 0}, {0, 0, 0, 0}}},
      {"left frame pixel weighs 2",
       {{0, 0, 0}, {100, 0, 0}, {0, 0, 0}},
       {{0, 0, 0}, {100, 25, 0}, {0, 0, 0}}},
      {"the three pixels above weigh 1 each",
       {{10, 20, 41}, {0, 0, 0}, {0, 0, 0}},
       {{10, 20, 41}, {0, 8, 0}, {0, 0, 0}}},
      {"the row below has no weight",
       {{0, 0, 0}, {0, 0, 0}, {200, 200, 200}, {0, 0, 0}},
       {{0, 0, 0}, {0, 0, 0}, {200, 125, 200}, {0, 0, 0}}},
      {"a row reads the row above as this pass left it",
       {{0, 0, 0}, {0, 255, 0}, {0, 0, 0}, {0, 0, 0}},
       {{0, 0, 0}, {0, 31, 0}, {0, 3, 0}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    for (int channel = 0; channel < 3; ++channel) {
      Raster24 raster = FromGrid(c.before, channel);
      InternalBlurPass(raster);
      EXPECT_EQ(FirstDifference(raster, FromGrid(c.after, channel)), "")
          << c.what << ", channel " << channel;
    }
  }
}

TEST(InternalBlurPass, UniformColourNeverChanges) {
  const std::uint8_t colours[][3] = {{0, 0, 0}, {255, 255, 255}, {12, 200, 77}};
  for (const auto& bgr : colours) {
    Raster24 raster(9, 7);
    for (int y = 0; y < raster.Height(); ++y) {
      for (int x = 0; x < raster.Width(); ++x) std::memcpy(raster.Row(y) + 3 * x, bgr, 3);
    }
    const Raster24 before = Copy(raster);
    for (int pass = 0; pass < 100; ++pass) InternalBlurPass(raster);
    EXPECT_EQ(FirstDifference(raster, before), "")
        << int{bgr[0]} << "," << int{bgr[1]} << "," << int{bgr[2]};
  }
}

TEST(InternalBlurPass, RastersUnderThreeRowsFetchNoRowAndStayTheSame) {
  const int sizes[][2] = {{1, 1}, {7, 1}, {1, 2}, {2, 2}, {64, 2}};
  for (const auto& size : sizes) {
    Raster24 raster = RandomRaster(size[0], size[1], 1);
    const Raster24 before = Copy(raster);
    AccessorRaster counted(raster, false);
    InternalBlurPassOn(counted);
    EXPECT_EQ(counted.RowFetches(), 0) << size[0] << " x " << size[1];
    EXPECT_EQ(FirstDifference(raster, before), "") << size[0] << " x " << size[1];
  }
}

// Their rows are still fetched, two per processed row, like those of any other raster.
TEST(InternalBlurPass, RastersUnderThreeColumnsStayTheSame) {
  for (int width : {1, 2}) {
    for (int height : {3, 4, 9}) {
      Raster24 raster = RandomRaster(width, height, 2);
      const Raster24 before = Copy(raster);
      AccessorRaster counted(raster, false);
      for (int pass = 0; pass < 3; ++pass) InternalBlurPassOn(counted);
      EXPECT_EQ(FirstDifference(raster, before), "") << width << " x " << height;
      EXPECT_EQ(counted.RowFetches(), 3 * 2 * (height - 2)) << width << " x " << height;
    }
  }
}

// Two fetches per processed row, every pass; and a raster kept bottom-up in memory blurs exactly
// like the same picture kept top-down.
TEST(InternalBlurPass, ReachesRowsOnlyThroughTheAccessor) {
  const Raster24 picture = RandomRaster(11, 8, 3);
  Raster24 topDown = Copy(picture);
  Raster24 bottomUp(11, 8);
  for (int y = 0; y < 8; ++y) std::memcpy(bottomUp.Row(7 - y), picture.Row(y), bottomUp.Stride());
  AccessorRaster flipped(bottomUp, true);
  for (int pass = 0; pass < 3; ++pass) {
    InternalBlurPass(topDown);
    InternalBlurPassOn(flipped);
  }
  EXPECT_EQ(flipped.RowFetches(), 3 * 2 * (8 - 2));
  Raster24 unflipped(11, 8);
  for (int y = 0; y < 8; ++y)
    std::memcpy(unflipped.Row(y), bottomUp.Row(7 - y), unflipped.Stride());
  EXPECT_EQ(FirstDifference(unflipped, topDown), "");
}

// The frame and the row padding come out exactly as they went in, after the passes changed the
// inside; checked for the single pass and for every multi-pass kernel.
TEST(InternalBlurPass, FrameAndPaddingSurviveAHundredPasses) {
  for (int width : {5, 6, 17}) {  // 1, 2 and 1 padding bytes per row
    const Raster24 before = RandomRaster(width, 13, 4);
    std::vector<Raster24> results;
    results.push_back(Copy(before));
    for (int pass = 0; pass < 100; ++pass) InternalBlurPass(results.back());
    for (BlurKernel kernel : SupportedKernels()) {
      results.push_back(Copy(before));
      InternalBlurPassesWith(results.back(), 100, {kernel, 2});
    }
    for (const Raster24& after : results) {
      const int last = 3 * (width - 1);
      for (int y = 0; y < 13; ++y) {
        const bool frameRow = y == 0 || y == 12;
        for (std::size_t i = 0; i < before.Stride(); ++i) {
          const bool inside = !frameRow && i >= 3 && i < static_cast<std::size_t>(last);
          if (inside) continue;
          ASSERT_EQ(after.Row(y)[i], before.Row(y)[i])
              << "width " << width << " row " << y << " byte " << i;
        }
      }
      EXPECT_NE(std::memcmp(after.Row(6) + 3, before.Row(6) + 3, last - 3), 0);
    }
  }
}

// Literal passes applied one by one, with a copy kept after each count asked for.
std::vector<Raster24> LiteralCheckpoints(const Raster24& start, const std::vector<int>& counts) {
  std::vector<Raster24> out;
  Raster24 raster = Copy(start);
  int done = 0;
  for (int count : counts) {
    for (; done < count; ++done) InternalBlurPass(raster);
    out.push_back(Copy(raster));
  }
  return out;
}

struct Config {
  BlurKernel kernel;
  int threads;
};

std::vector<Config> Configs(std::initializer_list<int> threads) {
  std::vector<Config> configs;
  for (BlurKernel kernel : SupportedKernels()) {
    for (int t : threads) configs.push_back({kernel, t});
  }
  return configs;
}

// Per kernel: one pass, a full group (7, 15 or 31 passes), one more (two groups), and 40 (two to
// six groups). Two threads only where there is more than one group for them to share.
TEST(InternalBlurPasses, MatchesLiteralPassesOnEverySizeUpTo64) {
  const std::vector<int> counts = {1, 7, 8, 15, 16, 31, 32, 40};
  for (int height = 1; height <= 64; ++height) {
    for (int width = 1; width <= 64; ++width) {
      const Raster24 start = RandomRaster(width, height, width * 100 + height);
      const std::vector<Raster24> want = LiteralCheckpoints(start, counts);
      for (const Config& config : Configs({1, 2})) {
        const int perSweep = BlurKernelPassesPerSweep(config.kernel);
        for (std::size_t n = 0; n < counts.size(); ++n) {
          const bool wanted = counts[n] == 40 || counts[n] == perSweep + 1 ||
                              (config.threads == 1 && (counts[n] == 1 || counts[n] == perSweep));
          if (!wanted) continue;
          Raster24 got = Copy(start);
          InternalBlurPassesWith(got, counts[n], {config.kernel, config.threads});
          ASSERT_EQ(FirstDifference(got, want[n]), "")
              << width << " x " << height << ", " << counts[n] << " passes, "
              << KernelName(config.kernel) << ", " << config.threads << " threads";
        }
      }
    }
  }
}

TEST(InternalBlurPasses, MatchesLiteralPassesForEveryCountUpTo100) {
  struct Size {
    int width, height;
    bool extremes;
  };
  const Size sizes[] = {
      {3, 3, false}, {37, 29, false}, {64, 5, true}, {5, 64, false}, {4, 70, true}};
  std::vector<int> counts;
  for (int n = 0; n <= 100; ++n) counts.push_back(n);
  for (const Size& size : sizes) {
    const Raster24 start = RandomRaster(size.width, size.height, 7, size.extremes);
    const std::vector<Raster24> want = LiteralCheckpoints(start, counts);
    for (const Config& config : Configs({1, 2, 3})) {
      for (int n : counts) {
        Raster24 got = Copy(start);
        InternalBlurPassesWith(got, n, {config.kernel, config.threads});
        ASSERT_EQ(FirstDifference(got, want[n]), "")
            << size.width << " x " << size.height << ", " << n << " passes, "
            << KernelName(config.kernel) << ", " << config.threads << " threads";
      }
    }
  }
}

TEST(InternalBlurPasses, ZeroOrNegativeCountsLeaveTheRasterAlone) {
  const Raster24 start = RandomRaster(300, 300, 8);
  for (int passes : {0, -1, -100}) {
    Raster24 got = Copy(start);
    InternalBlurPasses(got, passes);
    EXPECT_EQ(FirstDifference(got, start), "") << passes;
  }
}

// Large enough that the default choice takes two threads for most counts, with many rows handed
// between them; the counts cover each kernel the default may pick (and one literal pass).
TEST(InternalBlurPasses, MatchesLiteralPassesOnLargeRasters) {
  struct Case {
    int width, height, passes;
    bool extremes;
  };
  const Case cases[] = {{1000, 700, 1, false},
                        {1000, 700, 7, false},
                        {1000, 700, 20, false},
                        {1000, 700, 100, false},
                        {4001, 37, 100, true}};
  for (const Case& c : cases) {
    const Raster24 start = RandomRaster(c.width, c.height, 9, c.extremes);
    const Raster24 want = std::move(LiteralCheckpoints(start, {c.passes}).front());
    const BlurPassesOptions chosen = ChooseBlurPassesOptions(start, c.passes);
    EXPECT_TRUE(BlurKernelSupported(chosen.kernel));
    Raster24 got = Copy(start);
    InternalBlurPasses(got, c.passes);
    EXPECT_EQ(FirstDifference(got, want), "") << c.width << " x " << c.height << ", default";
    for (const Config& config : Configs({1, 2})) {
      got = Copy(start);
      InternalBlurPassesWith(got, c.passes, {config.kernel, config.threads});
      EXPECT_EQ(FirstDifference(got, want), "")
          << c.width << " x " << c.height << ", " << c.passes << " passes, "
          << KernelName(config.kernel) << ", " << config.threads << " threads";
    }
  }
}

}  // namespace
}  // namespace hazewright
