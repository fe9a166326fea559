// Portable row and column passes of the box-cascade blur; the reference for the SIMD code.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/gauss_blur_kernels.h"

namespace hazewright::gauss {
namespace {

// Tap distances of the sparse difference signal, in samples.
struct Taps {
  explicit Taps(const BoxPass& pass)
      : w(pass.window),
        wp(pass.window + (pass.even ? 1 : 0)),
        w2(2 * w),
        wwp(w + wp),
        last(w2 + wp) {}
  int w, wp, w2, wwp, last;
};

// x0 .. e are x[i], x[i-w], x[i-w'], x[i-2w], x[i-w-w'], x[i-2w-w'].
inline std::uint32_t Difference(std::uint32_t x0, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                std::uint32_t d, std::uint32_t e) {
  return x0 - e + (c - b) + 2 * (d - a);
}

struct Sums {
  std::uint32_t s1 = 0, s2 = 0, s3 = 0;
  void Push(std::uint32_t t) {
    s1 += t;
    s2 += s1;
    s3 += s2;
  }
};

}  // namespace

void FilterRowsPortable(const BoxPass& pass, const std::uint8_t* src, std::uint8_t* dst, int width,
                        std::size_t stride, int rowBegin, int rowEnd) {
  const Taps taps(pass);
  // Zeros before and after the row stand for the transparent outside, so the loop needs no
  // bounds checks.
  std::vector<std::uint32_t> line(static_cast<std::size_t>(pass.lead + width + pass.border) * 4);
  std::uint32_t* x = line.data() + static_cast<std::size_t>(pass.lead) * 4;
  const int steps = width + pass.border;
  for (int y = rowBegin; y < rowEnd; ++y) {
    const std::uint8_t* in = src + stride * static_cast<std::size_t>(y);
    std::uint8_t* out = dst + stride * static_cast<std::size_t>(y);
    std::copy(in, in + static_cast<std::size_t>(width) * 4, x);
    Sums sums[4];
    for (int i = 0; i < steps; ++i) {
      const std::uint32_t* p = x + static_cast<std::ptrdiff_t>(i) * 4;
      for (int ch = 0; ch < 4; ++ch) {
        sums[ch].Push(Difference(p[ch], p[ch - 4 * taps.w], p[ch - 4 * taps.wp],
                                 p[ch - 4 * taps.w2], p[ch - 4 * taps.wwp], p[ch - 4 * taps.last]));
      }
      if (i >= pass.border) {
        std::uint8_t* o = out + static_cast<std::ptrdiff_t>(i - pass.border) * 4;
        for (int ch = 0; ch < 4; ++ch) o[ch] = Scale(sums[ch].s3, pass);
      }
    }
  }
}

void FilterColumnsPortable(const BoxPass& pass, std::uint8_t* image, int height, std::size_t stride,
                           int colBegin, int colEnd) {
  constexpr int kLanes = kStripPixels * 4;
  const Taps taps(pass);
  // The pass runs in place, so the rows still needed by the taps are kept in a ring; slots not
  // yet written are zero, which is the outside above the image.
  const int ringRows = taps.last + 1;
  std::vector<std::uint8_t> ring(static_cast<std::size_t>(ringRows) * kLanes);
  auto slotBack = [ringRows](int slot, int back) {
    return slot >= back ? slot - back : slot - back + ringRows;
  };
  for (int x0 = colBegin; x0 < colEnd; x0 += kStripPixels) {
    const int lanes = std::min(kStripPixels, colEnd - x0) * 4;
    std::uint8_t* base = image + static_cast<std::size_t>(x0) * 4;
    std::fill(ring.begin(), ring.end(), 0);
    Sums sums[kLanes];
    int slot = 0;
    for (int i = 0; i < height + pass.border; ++i) {
      std::uint8_t* r0 = ring.data() + static_cast<std::size_t>(slot) * kLanes;
      if (i < height) {
        std::memcpy(r0, base + stride * static_cast<std::size_t>(i), lanes);
      } else {
        std::memset(r0, 0, lanes);
      }
      auto row = [&](int back) {
        return ring.data() + static_cast<std::size_t>(slotBack(slot, back)) * kLanes;
      };
      const std::uint8_t* ra = row(taps.w);
      const std::uint8_t* rb = row(taps.wp);
      const std::uint8_t* rc = row(taps.w2);
      const std::uint8_t* rd = row(taps.wwp);
      const std::uint8_t* re = row(taps.last);
      for (int c = 0; c < lanes; ++c)
        sums[c].Push(Difference(r0[c], ra[c], rb[c], rc[c], rd[c], re[c]));
      if (i >= pass.border) {
        std::uint8_t* out = base + stride * static_cast<std::size_t>(i - pass.border);
        for (int c = 0; c < lanes; ++c) out[c] = Scale(sums[c].s3, pass);
      }
      slot = slot + 1 == ringRows ? 0 : slot + 1;
    }
  }
}

}  // namespace hazewright::gauss
