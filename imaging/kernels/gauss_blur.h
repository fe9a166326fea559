// Gaussian blur of premultiplied BGRA images by a cascade of three integer box filters.
// Our own code rather than a graphics library's: the results must match one integer algorithm
// bit for bit, and its cost must not grow with sigma.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/kernels/simd.h"

namespace hazewright {

// The widest box for which the largest rounded sum, 255 * divisor + half, fits in 32 bits.
inline constexpr int kMaxBoxWindow = 255;

// One-dimensional description of the blur for one sigma. kernel is box(w) * box(w) * box(w)
// for odd w and box(w) * box(w) * box(w + 1) for even w; it sums to divisor and its centre tap
// is kernel[border]. A filtered value is ((S + half) * factor) >> 32 with S the weighted sum.
struct BoxBlurPlan {
  int window = 1;
  std::vector<std::uint32_t> kernel;
  std::uint32_t divisor = 1;
  int border = 0;
  std::uint64_t factor = 0;
  std::uint32_t half = 0;
};

// Throws ImageError for a negative or non-finite sigma, or one whose window exceeds
// kMaxBoxWindow (sigma above about 135.9).
BoxBlurPlan PlanFor(double sigma);

struct BlurOptions {
  // The vector target whose passes run; none: the one this process picked (BestSimdTarget). A
  // target this CPU cannot run gives way to kPortable; every target gives the same bytes.
  std::optional<SimdTarget> simd;
  // 0 picks up to two threads by image size; otherwise rows and columns are shared among this
  // many threads.
  int threads = 0;
};

// Blurs a premultiplied BGRA8888 image (4 bytes per pixel, rows of stride bytes) into dst, which
// may be src itself but must not otherwise overlap it; bytes past width * 4 in a row are left
// alone. Edges are Decal: everything outside the image is transparent black. First every row is
// filtered and stored as 8-bit values, then every column of that result; channels, alpha
// included, are independent. A one-pixel window (sigma below about 0.8) copies the image.
void GaussianBlurBgra(const std::uint8_t* src, std::uint8_t* dst, int width, int height,
                      std::size_t stride, double sigma, const BlurOptions& options = {});

// Blurs exactly like GaussianBlurBgra while the image's rows are still arriving, so a decoder in
// front and an encoder behind can overlap with the blur. One producer thread calls
// FilterArrivedRows as rows come in, top to bottom; one consumer thread calls FinishRows with a
// row count the producer has completed (handed over with release / acquire ordering) and may then
// read every row above the count it returns. Both passes run on those two threads.
//
// The image need not be whole: with imageRows below height it is a ring in which row r lives at
// image + stride * (r mod imageRows). The caller then keeps at most imageRows rows in flight:
// it writes row r only once rows up to r - imageRows are finished and no longer needed, and
// leaves room for LagRows(sigma) rows plus its own batches between arrived and finished rows.
class StreamingGaussianBlur {
 public:
  // image must stay alive and in place; errors as GaussianBlurBgra. imageRows 0 means height.
  StreamingGaussianBlur(std::uint8_t* image, int width, int height, std::size_t stride,
                        double sigma, int imageRows = 0);
  ~StreamingGaussianBlur();
  StreamingGaussianBlur(const StreamingGaussianBlur&) = delete;
  StreamingGaussianBlur& operator=(const StreamingGaussianBlur&) = delete;

  // The column pass keeps a ring of rows per 16-pixel strip: this many bytes in all.
  static std::size_t WorkingBytes(int width, double sigma);
  // How many rows the finished rows trail the arrived ones (until the last row arrives).
  static int LagRows(double sigma);

  // Rows [0, rows) now hold premultiplied source pixels: filters the new ones along the rows.
  void FilterArrivedRows(int rows);
  // Runs the column pass over the rows [0, filteredRows) that FilterArrivedRows has finished;
  // returns how many rows from the top are final.
  int FinishRows(int filteredRows);
  // Both stop with CancelledError between runs of rows or column strips once the calling
  // thread's work-cancel flag (ScopedWorkCancel) reads true; the blur is of no use after that.

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hazewright
