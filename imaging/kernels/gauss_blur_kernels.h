// Row and column passes of the box-cascade blur: their state, and one set of passes per vector
// target.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/kernels/simd.h"

namespace hazewright::gauss {

// The cascade box(w) * box(w) * box(w') (w' = w or w + 1) is evaluated as three running sums of
// a sparse signal: (1 - z)^3 K(z) = (1 - z^w)^2 (1 - z^w'), so
//   T[i] = x[i] - 2 x[i-w] + x[i-2w] - x[i-w'] + 2 x[i-w-w'] - x[i-2w-w'],
// and summing T three times gives S[i] = sum_k K[k] x[i-k] exactly. The sums wrap modulo 2^32,
// which is harmless because S + half itself fits in 32 bits (see kMaxBoxWindow). The cost per
// pixel does not depend on w.
struct BoxPass {
  int window = 2;     // w
  bool even = false;  // w' = w + 1 when w is even
  int border = 0;     // output d is S[d + border]
  int lead = 0;       // largest tap distance 2w + w': zeros needed before the first pixel
  std::uint32_t half = 0;
  std::uint32_t factor = 0;  // below 2^32 whenever the window is 2 or more
};

// Distances of the taps of T, in samples.
struct TapDistances {
  explicit TapDistances(const BoxPass& pass)
      : w(pass.window),
        wp(pass.window + (pass.even ? 1 : 0)),
        w2(2 * w),
        wwp(w + wp),
        last(w2 + wp) {}
  int w, wp, w2, wwp, last;
};

// Pixels per column strip: one 64-byte cache line of BGRA.
inline constexpr int kStripPixels = 16;

inline std::uint8_t Scale(std::uint32_t sum, const BoxPass& pass) {
  return static_cast<std::uint8_t>(((std::uint64_t{sum} + pass.half) * pass.factor) >> 32);
}

// Where the column pass of one strip stands, so it can resume when more rows have arrived.
struct StripState {
  std::vector<std::uint8_t> ring;  // the last lead + 1 input rows of the strip
  std::array<std::uint32_t, 3 * kStripPixels * 4> sums{};  // the three running sums per lane
  int slot = 0;                                            // ring slot of the next input row
  int next = 0;  // next input row; rows from height on are the zeros below

  // A fresh strip: zeros above the image in the ring, sums at zero.
  void Reset(const BoxPass& pass) {
    ring.assign(static_cast<std::size_t>(pass.lead + 1) * kStripPixels * 4, 0);
    sums.fill(0);
    slot = 0;
    next = 0;
  }
};

// Where the column pass finds image rows: row r at base + stride * (r mod rows), so the image
// may be a ring of its last rows rather than whole. Walks input row i and output row i - border
// together, one row at a time, without a division per row.
class ImageRing {
 public:
  ImageRing(std::uint8_t* base, std::size_t stride, int rows, int first, int border)
      : base_(base), stride_(stride), rows_(rows), in_(Slot(first)), out_(Slot(first - border)) {}
  std::uint8_t* Input() const { return base_ + stride_ * static_cast<std::size_t>(in_); }
  std::uint8_t* Output() const { return base_ + stride_ * static_cast<std::size_t>(out_); }
  // Input row i + distance; distance < rows.
  const std::uint8_t* Ahead(int distance) const {
    const int slot = in_ + distance >= rows_ ? in_ + distance - rows_ : in_ + distance;
    return base_ + stride_ * static_cast<std::size_t>(slot);
  }
  void Advance() {
    in_ = in_ + 1 == rows_ ? 0 : in_ + 1;
    out_ = out_ + 1 == rows_ ? 0 : out_ + 1;
  }

 private:
  int Slot(int row) const { return (row % rows_ + rows_) % rows_; }
  std::uint8_t* base_;
  std::size_t stride_;
  int rows_;
  int in_;
  int out_;
};

// A row pass's working line for one thread: `values` per pixel over lead + width + border
// pixels, the lead and border parts zero. Kept from call to call, since the streaming blur runs
// the row pass once per handful of rows and a fresh line each time (wide enough to be mapped
// and unmapped by malloc) would cost more than the filtering.
inline std::uint32_t* ZeroFramedLine(const BoxPass& pass, int width, int values) {
  thread_local std::vector<std::uint32_t> line;
  const std::size_t before = static_cast<std::size_t>(pass.lead) * values;
  const std::size_t middle = static_cast<std::size_t>(width) * values;
  const std::size_t after = static_cast<std::size_t>(pass.border) * values;
  if (line.size() < before + middle + after) line.resize(before + middle + after);
  std::fill_n(line.begin(), before, 0u);
  std::fill_n(line.begin() + static_cast<std::ptrdiff_t>(before + middle), after, 0u);
  return line.data() + before;
}

// The passes as compiled for one vector target.
struct Kernels {
  // Filters rows [rowBegin, rowEnd) of src into dst; src may equal dst.
  void (*filterRows)(const BoxPass& pass, const std::uint8_t* src, std::uint8_t* dst, int width,
                     std::size_t stride, int rowBegin, int rowEnd);
  // Advances the column pass of one strip (lanes bytes from base) through input rows
  // [state.next, end), end <= height + border; output row i - border is written in place as
  // input row i goes by, so rows below end - border are final. The image holds imageRows rows as
  // a ring (see ImageRing; height for a whole image).
  void (*advanceStrip)(const BoxPass& pass, StripState& state, std::uint8_t* base, int lanes,
                       int height, std::size_t stride, int end, int imageRows);
  // Rows the row pass filters side by side in one vector; a share of rows that is a multiple of
  // it leaves no lane idle.
  int rowsPerVector;
};

// The passes of target, which must be supported (SimdTargetSupported).
const Kernels& KernelsFor(SimdTarget target);

// Filters columns [colBegin, colEnd) of image in place, all height rows, a strip at a time.
void FilterColumns(const Kernels& kernels, const BoxPass& pass, std::uint8_t* image, int height,
                   std::size_t stride, int colBegin, int colEnd);

}  // namespace hazewright::gauss
