// Window planning, instruction-set dispatch and thread sharing of the box-cascade blur.
#include "imaging/kernels/gauss_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "imaging/base/cancel.h"
#include "imaging/base/error.h"
#include "imaging/base/thread_pool.h"
#include "imaging/base/threads.h"
#include "imaging/kernels/gauss_blur_kernels.h"

namespace hazewright {
namespace {

// Below this many pixels a second thread costs more than it saves.
constexpr long long kParallelMinPixels = 1 << 16;
// Grains a part of the work does between two looks at the cancel flag.
constexpr int kCancelStepUnits = 64;

std::vector<std::uint32_t> Convolve(const std::vector<std::uint32_t>& a, int box) {
  std::vector<std::uint32_t> out(a.size() + box - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int j = 0; j < box; ++j) out[i + j] += a[i];
  }
  return out;
}

int ThreadCount(const BlurOptions& options, int width, int height) {
  if (options.threads > 0) return options.threads;
  if (static_cast<long long>(width) * height < kParallelMinPixels) return 1;
  return LimitKernelThreads(std::min(2, ProcessorCount()));
}

// Splits [0, count) into `threads` contiguous parts whose inner bounds are multiples of grain
// and runs body(begin, end) on each, on the process's pool with the caller taking its share. An
// exception in any part is rethrown here once every part has finished.
template <typename Body>
void ShareOut(int threads, int count, int grain, const Body& body) {
  const int units = (count + grain - 1) / grain;
  threads = std::max(1, std::min(threads, units));
  // Each part goes in steps, between which it looks whether anyone still waits for the result.
  const int step = grain * kCancelStepUnits;
  ThreadPool::Process().ParallelFor(threads, threads, [&](int k) {
    const int begin = std::min(count, units * k / threads * grain);
    const int end = std::min(count, units * (k + 1) / threads * grain);
    for (int from = begin; from < end; from += step) {
      CheckCancel();
      body(from, std::min(end, from + step));
    }
  });
}

// Everything but the kernel taps, which the running sums never need.
BoxBlurPlan PlanWithoutKernel(double sigma) {
  if (!std::isfinite(sigma) || sigma < 0)
    throw ImageError("Invalid blur strength.", ErrorKind::kUnsupported);
  const double window = std::floor(sigma * 3 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5);
  if (window > kMaxBoxWindow)
    throw ImageError("Blur strength is too large.", ErrorKind::kUnsupported);
  BoxBlurPlan plan;
  const int w = std::max(1, static_cast<int>(window));
  const bool even = w % 2 == 0;
  plan.window = w;
  plan.divisor = static_cast<std::uint32_t>(w) * w * (even ? w + 1 : w);
  plan.border = even ? 3 * (w / 2) - 1 : 3 * ((w - 1) / 2);
  plan.half = (plan.divisor + 1) >> 1;
  plan.factor = static_cast<std::uint64_t>(std::llround(4294967296.0 / plan.divisor));
  return plan;
}

// The passes of the target this process runs, looked up once.
const gauss::Kernels& ChosenKernels() {
  static const gauss::Kernels& chosen = gauss::KernelsFor(BestSimdTarget());
  return chosen;
}

const gauss::Kernels& KernelsOf(const BlurOptions& options) {
  if (!options.simd) return ChosenKernels();
  return gauss::KernelsFor(SimdTargetSupported(*options.simd) ? *options.simd
                                                              : SimdTarget::kPortable);
}

gauss::BoxPass PassFor(const BoxBlurPlan& plan) {
  gauss::BoxPass pass;
  pass.window = plan.window;
  pass.even = plan.window % 2 == 0;
  pass.border = plan.border;
  pass.half = plan.half;
  pass.factor = static_cast<std::uint32_t>(plan.factor);
  pass.lead = gauss::TapDistances(pass).last;
  return pass;
}

}  // namespace

BoxBlurPlan PlanFor(double sigma) {
  BoxBlurPlan plan = PlanWithoutKernel(sigma);
  const int w = plan.window;
  plan.kernel = Convolve(Convolve(std::vector<std::uint32_t>(w, 1), w), w % 2 == 0 ? w + 1 : w);
  return plan;
}

void GaussianBlurBgra(const std::uint8_t* src, std::uint8_t* dst, int width, int height,
                      std::size_t stride, double sigma, const BlurOptions& options) {
  const BoxBlurPlan plan = PlanWithoutKernel(sigma);
  if (width <= 0 || height <= 0) return;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  if (stride < rowBytes) throw ImageError("Invalid image row length.");
  if (plan.window == 1) {
    // The kernel is a single tap of weight 1: the image is its own blur.
    if (src != dst) {
      for (int y = 0; y < height; ++y) {
        std::memcpy(dst + stride * y, src + stride * y, rowBytes);
      }
    }
    return;
  }
  const gauss::BoxPass pass = PassFor(plan);

  const gauss::Kernels& kernels = KernelsOf(options);
  const int threads = ThreadCount(options, width, height);
  // Rows go out in whole vectors' worth, so no share leaves lanes of the row pass idle.
  ShareOut(threads, height, kernels.rowsPerVector, [&](int begin, int end) {
    kernels.filterRows(pass, src, dst, width, stride, begin, end);
  });
  ShareOut(threads, width, gauss::kStripPixels, [&](int begin, int end) {
    gauss::FilterColumns(kernels, pass, dst, height, stride, begin, end);
  });
}

struct StreamingGaussianBlur::State {
  gauss::BoxPass pass;
  bool identity = false;
  const gauss::Kernels* kernels = nullptr;
  std::uint8_t* image = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  int imageRows = 0;
  int filtered = 0;
  std::vector<gauss::StripState> strips;
};

StreamingGaussianBlur::StreamingGaussianBlur(std::uint8_t* image, int width, int height,
                                             std::size_t stride, double sigma, int imageRows)
    : state_(std::make_unique<State>()) {
  const BoxBlurPlan plan = PlanWithoutKernel(sigma);
  if (width > 0 && stride < static_cast<std::size_t>(width) * 4)
    throw ImageError("Invalid image row length.");
  State& s = *state_;
  s.pass = PassFor(plan);
  s.identity = plan.window == 1 || width <= 0 || height <= 0;
  s.kernels = &ChosenKernels();
  s.image = image;
  s.width = width;
  s.height = height;
  s.stride = stride;
  s.imageRows = imageRows > 0 ? std::min(imageRows, std::max(height, 1)) : std::max(height, 1);
  if (s.identity) return;
  s.strips.resize((width + gauss::kStripPixels - 1) / gauss::kStripPixels);
  for (gauss::StripState& strip : s.strips) strip.Reset(s.pass);
}

StreamingGaussianBlur::~StreamingGaussianBlur() = default;

std::size_t StreamingGaussianBlur::WorkingBytes(int width, double sigma) {
  const gauss::BoxPass pass = PassFor(PlanWithoutKernel(sigma));
  const std::size_t strips = (std::max(width, 0) + gauss::kStripPixels - 1) / gauss::kStripPixels;
  return strips * (sizeof(gauss::StripState) +
                   static_cast<std::size_t>(pass.lead + 1) * gauss::kStripPixels * 4);
}

int StreamingGaussianBlur::LagRows(double sigma) {
  return PassFor(PlanWithoutKernel(sigma)).border;
}

void StreamingGaussianBlur::FilterArrivedRows(int rows) {
  State& s = *state_;
  rows = std::min(rows, s.height);
  if (s.identity || rows <= s.filtered) return;
  // Rows are filtered in runs that do not cross the end of the ring.
  for (int y = s.filtered; y < rows;) {
    CheckCancel();
    const int slot = y % s.imageRows;
    const int count = std::min(rows - y, s.imageRows - slot);
    std::uint8_t* first = s.image + s.stride * static_cast<std::size_t>(slot);
    s.kernels->filterRows(s.pass, first, first, s.width, s.stride, 0, count);
    y += count;
  }
  s.filtered = rows;
}

int StreamingGaussianBlur::FinishRows(int filteredRows) {
  State& s = *state_;
  filteredRows = std::min(filteredRows, s.height);
  if (s.identity) return filteredRows;
  // Below the last row the column pass runs on through the zeros under the image.
  const int end = filteredRows == s.height ? s.height + s.pass.border : filteredRows;
  for (std::size_t k = 0; k < s.strips.size(); ++k) {
    CheckCancel();
    const int x0 = static_cast<int>(k) * gauss::kStripPixels;
    const int lanes = std::min(gauss::kStripPixels, s.width - x0) * 4;
    std::uint8_t* base = s.image + static_cast<std::size_t>(x0) * 4;
    s.kernels->advanceStrip(s.pass, s.strips[k], base, lanes, s.height, s.stride, end, s.imageRows);
  }
  return std::clamp(end - s.pass.border, 0, s.height);
}

}  // namespace hazewright
