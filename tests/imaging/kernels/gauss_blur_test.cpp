// Tests of the box-cascade Gaussian blur against a direct convolution with the same integer kernel.
#include "imaging/kernels/gauss_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/kernels/simd.h"

namespace hazewright {
namespace {

using Kernel = std::vector<std::uint32_t>;

Kernel ConvolveWithBox(const Kernel& a, int width) {
  Kernel out(a.size() + width - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int j = 0; j < width; ++j) out[i + j] += a[i];
  }
  return out;
}

// The blur written out the slow way: literal kernel, one multiply per tap.
struct Reference {
  explicit Reference(double sigma) {
    window = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5));
    const int w = window;
    const bool even = w % 2 == 0;
    kernel = ConvolveWithBox(ConvolveWithBox(ConvolveWithBox({1}, w), w), even ? w + 1 : w);
    divisor = even ? w * w * w + w * w : w * w * w;
    border = even ? 3 * (w / 2) - 1 : 3 * ((w - 1) / 2);
    half = (divisor + 1) >> 1;
    factor = static_cast<std::uint64_t>(std::llround(4294967296.0 / divisor));
  }

  // Filters n samples spaced step bytes apart; outside the line everything is 0.
  void Line(const std::uint8_t* in, std::uint8_t* out, int n, std::size_t step) const {
    for (int d = 0; d < n; ++d) {
      std::uint64_t sum = 0;
      for (int k = FirstTap(d, n); k <= LastTap(d); ++k) {
        sum += std::uint64_t{kernel[k]} * in[(d + border - k) * step];
      }
      out[d * step] = static_cast<std::uint8_t>((sum + half) * factor >> 32);
    }
  }

  // Taps k whose sample d + border - k lies inside a line of n samples.
  int FirstTap(int d, int n) const { return std::max(0, d + border - (n - 1)); }
  int LastTap(int d) const { return std::min(static_cast<int>(kernel.size()) - 1, d + border); }

  std::vector<std::uint8_t> Blur(const std::vector<std::uint8_t>& image, int width, int height,
                                 std::size_t stride) const {
    std::vector<std::uint8_t> rows = image;
    for (int y = 0; y < height; ++y) {
      for (int ch = 0; ch < 4; ++ch) {
        Line(&image[y * stride + ch], &rows[y * stride + ch], width, 4);
      }
    }
    std::vector<std::uint8_t> out = rows;
    for (int x = 0; x < width * 4; ++x) Line(&rows[x], &out[x], height, stride);
    return out;
  }

  int window;
  Kernel kernel;
  std::uint32_t divisor;
  int border;
  std::uint32_t half;
  std::uint64_t factor;
};

constexpr std::uint8_t kPadding = 0xA5;

// Random premultiplied pixels (colour <= alpha); bytes past the row are kPadding.
std::vector<std::uint8_t> RandomImage(int width, int height, std::size_t stride, unsigned seed) {
  std::vector<std::uint8_t> image(stride * height, kPadding);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &image[y * stride + x * 4];
      const unsigned alpha = rng() % 256;
      for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<std::uint8_t>(rng() % (alpha + 1));
      p[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return image;
}

struct Variant {
  SimdTarget target;
  int threads;
  bool inPlace;
};

// Every vector target this CPU runs: on one thread into another buffer, and in place
// (src == dst) on three threads, which split the rows and the strips at odd places.
std::vector<Variant> Variants() {
  std::vector<Variant> variants;
  for (SimdTarget target : SupportedSimdTargets()) {
    variants.push_back({target, 1, false});
    variants.push_back({target, 3, true});
  }
  return variants;
}

std::string NameOf(const Variant& v) {
  return std::string(SimdTargetName(v.target)) + ", " + std::to_string(v.threads) + " thread(s)" +
         (v.inPlace ? ", in place" : "");
}

std::vector<std::uint8_t> RunBlur(const Variant& v, const std::vector<std::uint8_t>& image,
                                  int width, int height, std::size_t stride, double sigma) {
  std::vector<std::uint8_t> out = image;
  if (!v.inPlace) std::fill(out.begin(), out.end(), kPadding);
  GaussianBlurBgra(v.inPlace ? out.data() : image.data(), out.data(), width, height, stride, sigma,
                   {v.target, v.threads});
  return out;
}

// Reports the first differing byte, so a failing sweep names the case instead of flooding.
::testing::AssertionResult SameImage(const std::vector<std::uint8_t>& expected,
                                     const std::vector<std::uint8_t>& actual, std::size_t stride) {
  const auto diff = std::mismatch(expected.begin(), expected.end(), actual.begin());
  if (diff.first == expected.end()) return ::testing::AssertionSuccess();
  const std::size_t at = diff.first - expected.begin();
  return ::testing::AssertionFailure()
         << "first difference at x " << at % stride / 4 << ", y " << at / stride << ", byte "
         << at % 4 << ": expected " << int{*diff.first} << ", got " << int{*diff.second};
}

// Checks every variant against the reference on one random image with padded rows.
void ExpectExact(int width, int height, double sigma, const Reference& ref) {
  const std::size_t stride = width * 4 + 8;
  const auto image = RandomImage(width, height, stride, width * 7919u + height * 104729u);
  const auto expected = ref.Blur(image, width, height, stride);
  for (const Variant& v : Variants()) {
    EXPECT_TRUE(SameImage(expected, RunBlur(v, image, width, height, stride, sigma), stride))
        << NameOf(v) << ", " << width << " x " << height << ", sigma " << sigma;
  }
}

TEST(GaussBlurPlanTest, WindowGrowsWithSigmaAsTabulated) {
  const std::pair<double, int> table[] = {{1, 2},   {2, 4},   {3, 6},    {5, 9},
                                          {10, 19}, {50, 94}, {100, 188}};
  for (const auto& [sigma, window] : table) EXPECT_EQ(PlanFor(sigma).window, window) << sigma;
}

TEST(GaussBlurPlanTest, KernelIsTheBoxCascadeForEverySigma) {
  for (int sigma = 1; sigma <= 100; ++sigma) {
    SCOPED_TRACE(sigma);
    const Reference ref(sigma);
    const BoxBlurPlan plan = PlanFor(sigma);
    const int w = plan.window;
    ASSERT_EQ(w, ref.window);
    EXPECT_EQ(plan.kernel, ref.kernel);
    EXPECT_EQ(plan.kernel.size(), w % 2 ? 3u * w - 2 : 3u * w - 1);
    std::uint64_t sum = 0;
    for (std::uint32_t k : plan.kernel) sum += k;
    EXPECT_EQ(sum, plan.divisor);
    EXPECT_EQ(plan.divisor, ref.divisor);
    EXPECT_EQ(plan.border, ref.border);
    // The border is the centre of a symmetric kernel, so the blur does not shift the image.
    EXPECT_EQ(2 * plan.border + 1, static_cast<int>(plan.kernel.size()));
    EXPECT_TRUE(std::equal(plan.kernel.begin(), plan.kernel.end(), plan.kernel.rbegin()));
    EXPECT_EQ(plan.half, ref.half);
    EXPECT_EQ(plan.factor, ref.factor);
  }
}

TEST(GaussBlurPlanTest, RejectsSigmasItCannotHandle) {
  for (double sigma : {-1.0, std::nan(""), HUGE_VAL, 136.0, 1e9}) {
    EXPECT_THROW(PlanFor(sigma), ImageError) << sigma;
  }
  EXPECT_EQ(PlanFor(135.5).window, kMaxBoxWindow);
}

TEST(GaussBlurTest, RejectsBadArgumentsAndIgnoresEmptyImages) {
  std::vector<std::uint8_t> image(64, 7);
  EXPECT_THROW(GaussianBlurBgra(image.data(), image.data(), 4, 4, 15, 3), ImageError);
  EXPECT_THROW(GaussianBlurBgra(image.data(), image.data(), 2, 2, 8, -2), ImageError);
  GaussianBlurBgra(image.data(), image.data(), 0, 4, 16, 3);
  GaussianBlurBgra(image.data(), image.data(), 4, 0, 16, 3);
  EXPECT_EQ(image, std::vector<std::uint8_t>(64, 7));
}

TEST(GaussBlurTest, OnePixelWindowCopiesTheImage) {
  const auto image = RandomImage(9, 5, 40, 3);
  std::vector<std::uint8_t> out(image.size(), kPadding);
  GaussianBlurBgra(image.data(), out.data(), 9, 5, 40, 0.5);
  EXPECT_TRUE(SameImage(image, out, 40));
}

// Every sigma on lines whose length sits at the window's landmarks (w, border, kernel length),
// so an off-by-one in the alignment or in a ring buffer changes some output at that sigma.
// Three rows leave the two-row pairing a lone row; three columns make a partial column strip.
TEST(GaussBlurTest, MatchesDirectConvolutionAtEverySigma) {
  for (int sigma = 1; sigma <= 100; ++sigma) {
    const Reference ref(sigma);
    const int w = ref.window, b = ref.border, len = static_cast<int>(ref.kernel.size());
    std::set<int> lengths = {w - 1, w, w + 1, b, b + 1, len - 1, len, len + 1};
    for (int n = 1; n <= 40; ++n) lengths.insert(n);
    for (int n : lengths) {
      if (n < 1) continue;
      ExpectExact(n, 3, sigma, ref);
      ExpectExact(3, n, sigma, ref);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(GaussBlurTest, MatchesDirectConvolutionOnAllSmallSizes) {
  for (double sigma : {1.0, 3.0, 5.0, 100.0}) {
    const Reference ref(sigma);
    for (int height = 1; height <= 40; ++height) {
      for (int width = 1; width <= 40; ++width) ExpectExact(width, height, sigma, ref);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// The reference row pass evaluated only where the sampled outputs need it.
class SampledReference {
 public:
  SampledReference(const Reference& ref, const std::vector<std::uint8_t>& image, int width,
                   int height)
      : ref_(ref), image_(image), width_(width), height_(height), rows_(image.size(), -1) {}

  std::uint8_t Output(int x, int y, int ch) {
    std::uint64_t sum = 0;
    for (int k = ref_.FirstTap(y, height_); k <= ref_.LastTap(y); ++k) {
      sum += std::uint64_t{ref_.kernel[k]} * RowPassed(x, y + ref_.border - k, ch);
    }
    return static_cast<std::uint8_t>((sum + ref_.half) * ref_.factor >> 32);
  }

 private:
  std::uint8_t RowPassed(int x, int y, int ch) {
    int& cached = rows_[(y * width_ + x) * 4 + ch];
    if (cached < 0) {
      std::uint64_t sum = 0;
      for (int k = ref_.FirstTap(x, width_); k <= ref_.LastTap(x); ++k) {
        sum += std::uint64_t{ref_.kernel[k]} * image_[(y * width_ + x + ref_.border - k) * 4 + ch];
      }
      cached = static_cast<std::uint8_t>((sum + ref_.half) * ref_.factor >> 32);
    }
    return static_cast<std::uint8_t>(cached);
  }

  const Reference& ref_;
  const std::vector<std::uint8_t>& image_;
  int width_, height_;
  std::vector<int> rows_;
};

TEST(GaussBlurTest, LargeImagesMatchOnSampledRowsAndColumns) {
  const int width = 1001, height = 701;
  const std::size_t stride = width * 4;
  const auto image = RandomImage(width, height, stride, 2024);
  for (double sigma : {1.0, 10.0, 100.0}) {
    SCOPED_TRACE(sigma);
    // Default options: both cores on an image this size.
    std::vector<std::uint8_t> blurred(image.size());
    GaussianBlurBgra(image.data(), blurred.data(), width, height, stride, sigma);
    for (const Variant& v : Variants()) {
      EXPECT_TRUE(SameImage(blurred, RunBlur(v, image, width, height, stride, sigma), stride))
          << NameOf(v);
    }
    const Reference plain(sigma);
    SampledReference ref(plain, image, width, height);
    std::mt19937 rng(static_cast<unsigned>(sigma));
    std::vector<int> columns = {0, 1, 2, 15, 16, 17, width / 2, width - 2, width - 1};
    for (int i = 0; i < 3; ++i) columns.push_back(static_cast<int>(rng() % width));
    for (int x : columns) {
      for (int y = 0; y < height; ++y) {
        for (int ch = 0; ch < 4; ++ch) {
          ASSERT_EQ(blurred[y * stride + x * 4 + ch], ref.Output(x, y, ch)) << x << ", " << y;
        }
      }
    }
    std::vector<int> spread;
    for (int x = 0; x < width - 1; x += 13) spread.push_back(x);
    spread.push_back(width - 1);
    for (int y : {0, 1, height / 2, height - 2, height - 1, static_cast<int>(rng() % height)}) {
      for (int x : spread) {
        for (int ch = 0; ch < 4; ++ch) {
          ASSERT_EQ(blurred[y * stride + x * 4 + ch], ref.Output(x, y, ch)) << x << ", " << y;
        }
      }
    }
  }
}

// An opaque uniform image keeps its value wherever the whole window lies inside, and loses
// alpha all around its edge, most at the corners. The widest window has the largest sums.
TEST(GaussBlurTest, OpaqueUniformImageFadesOnlyAtTheEdges) {
  const std::uint8_t pixel[4] = {0, 1, 128, 255};
  for (double sigma : {1.0, 10.0, 100.0, 135.5}) {
    SCOPED_TRACE(sigma);
    const int border = PlanFor(sigma).border;
    const int width = 2 * border + 7, height = 2 * border + 4;
    const std::size_t stride = width * 4;
    std::vector<std::uint8_t> image(stride * height);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = pixel[i % 4];
    std::vector<std::uint8_t> out(image.size());
    GaussianBlurBgra(image.data(), out.data(), width, height, stride, sigma);
    auto at = [&](int x, int y, int ch) { return out[y * stride + x * 4 + ch]; };
    for (int y = border; y < height - border; ++y) {
      for (int x = border; x < width - border; ++x) {
        for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(at(x, y, ch), pixel[ch]) << x << ", " << y;
      }
    }
    for (int x = 0; x < width; ++x) {
      EXPECT_LT(at(x, 0, 3), 255);
      EXPECT_LT(at(x, height - 1, 3), 255);
    }
    for (int y = 0; y < height; ++y) {
      EXPECT_LT(at(0, y, 3), 255);
      EXPECT_LT(at(width - 1, y, 3), 255);
    }
    EXPECT_LT(at(0, 0, 3), at(width / 2, 0, 3));
    EXPECT_LT(at(0, 0, 3), at(0, height / 2, 3));
  }
}

}  // namespace
}  // namespace hazewright
