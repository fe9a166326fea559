// Speed of the box-cascade Gaussian blur on a 12-megapixel image, against a direct convolution.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/kernels/gauss_blur.h"
#include "imaging/kernels/simd.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
// Four bytes per pixel with rows packed end to end: 16,000 bytes per row.
constexpr std::size_t kStride = kWidth * 4;

// Built once with seed 12 and shared by every case, so all of them blur the same pixels.
const std::vector<std::uint8_t>& Photo() {
  static const std::vector<std::uint8_t> image = [] {
    std::vector<std::uint8_t> pixels(kStride * kHeight);
    std::mt19937 rng(12);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      // Alpha runs from 128 to 255, and each colour byte from 0 to that pixel's alpha, so no
      // colour byte exceeds its alpha.
      const unsigned alpha = 128 + rng() % 128;
      for (int ch = 0; ch < 3; ++ch)
        pixels[i + ch] = static_cast<std::uint8_t>(rng() % (alpha + 1));
      pixels[i + 3] = static_cast<std::uint8_t>(alpha);
    }
    return pixels;
  }();
  return image;
}

void Blur(benchmark::State& state, hazewright::BlurOptions options) {
  // range(0) is the sigma: 1, 10 or 100 as registered below.
  const double sigma = static_cast<double>(state.range(0));
  const auto& image = Photo();
  std::vector<std::uint8_t> out(image.size());
  for (auto _ : state) {
    // Input and output are separate buffers, so each iteration blurs the unchanged photo.
    hazewright::GaussianBlurBgra(image.data(), out.data(), kWidth, kHeight, kStride, sigma,
                                 options);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Items are pixels, so the report shows pixels per second.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_GaussBlur(benchmark::State& state) {
  Blur(state, {});
}

// Each vector target on one thread; range(1) is the target.
void BM_GaussBlurOneThread(benchmark::State& state) {
  const auto target = static_cast<hazewright::SimdTarget>(state.range(1));
  if (!hazewright::SimdTargetSupported(target)) {
    state.SkipWithError("target not supported on this CPU");
    return;
  }
  state.SetLabel(hazewright::SimdTargetName(target));
  Blur(state, {target, 1});
}

// The same integer kernel and rounding applied tap by tap, one thread: the cost that the
// running sums avoid. Rows first, then columns accumulated a whole row at a time.
void DirectSeparable(const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst,
                     const hazewright::BoxBlurPlan& plan) {
  const int taps = static_cast<int>(plan.kernel.size());
  auto scale = [&](std::uint64_t sum) {
    // Scales a tap sum to a byte: half is added, the sum multiplied by factor, and the top 32 bits
    // of the 64-bit product kept.
    return static_cast<std::uint8_t>((sum + plan.half) * plan.factor >> 32);
  };
  std::vector<std::uint8_t> rows(src.size());
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* in = &src[y * kStride];
    std::uint8_t* out = &rows[y * kStride];
    for (int d = 0; d < kWidth; ++d) {
      std::uint32_t sum[4] = {};
      // first and last keep only taps whose source column d + border - k lies within 0..kWidth-1;
      // taps past an edge are left out of the sum.
      const int first = std::max(0, d + plan.border - (kWidth - 1));
      const int last = std::min(taps - 1, d + plan.border);
      for (int k = first; k <= last; ++k) {
        const std::uint8_t* p = in + (d + plan.border - k) * 4;
        for (int ch = 0; ch < 4; ++ch) sum[ch] += plan.kernel[k] * p[ch];
      }
      for (int ch = 0; ch < 4; ++ch) out[d * 4 + ch] = scale(sum[ch]);
    }
  }
  // One output row of sums for all channels at once, so each contributing source row is read front
  // to back.
  std::vector<std::uint32_t> sums(kStride);
  for (int d = 0; d < kHeight; ++d) {
    std::fill(sums.begin(), sums.end(), 0);
    const int first = std::max(0, d + plan.border - (kHeight - 1));
    const int last = std::min(taps - 1, d + plan.border);
    for (int k = first; k <= last; ++k) {
      // The source row for tap k follows the same d + border - k rule as the columns, clipped by
      // first and last above.
      const std::uint8_t* in = &rows[(d + plan.border - k) * kStride];
      for (std::size_t i = 0; i < kStride; ++i) sums[i] += plan.kernel[k] * in[i];
    }
    for (std::size_t i = 0; i < kStride; ++i) dst[d * kStride + i] = scale(sums[i]);
  }
}

void BM_DirectSeparableOneThread(benchmark::State& state) {
  // The plan is built once, outside the timed loop, from the sigma in range(0).
  const hazewright::BoxBlurPlan plan = hazewright::PlanFor(static_cast<double>(state.range(0)));
  const auto& image = Photo();
  std::vector<std::uint8_t> out(image.size());
  for (auto _ : state) {
    DirectSeparable(image, out, plan);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

}  // namespace

// Default options, timed by wall clock; the cases below report CPU time, the library's default.
BENCHMARK(BM_GaussBlur)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
// Three sigmas times five targets make fifteen cases; targets this CPU lacks report an error.
BENCHMARK(BM_GaussBlurOneThread)
    ->ArgsProduct({{1, 10, 100},
                   {static_cast<int>(hazewright::SimdTarget::kPortable),
                    static_cast<int>(hazewright::SimdTarget::kSse4),
                    static_cast<int>(hazewright::SimdTarget::kAvx2),
                    static_cast<int>(hazewright::SimdTarget::kAvx512),
                    static_cast<int>(hazewright::SimdTarget::kNeon)}})
    ->Unit(benchmark::kMillisecond);
// Only sigmas 1 and 10: the direct cost grows with the kernel's length.
BENCHMARK(BM_DirectSeparableOneThread)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Supplies main, which runs the registered benchmarks with the library's usual command-line
// options.
BENCHMARK_MAIN();
