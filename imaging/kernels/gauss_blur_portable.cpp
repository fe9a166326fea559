// Portable row and column passes of the box-cascade blur, for processors without AVX2.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/kernels/gauss_blur_kernels.h"

namespace hazewright::gauss {
namespace {

// x0 .. e are x[i], x[i-w], x[i-w'], x[i-2w], x[i-w-w'], x[i-2w-w'].
inline std::uint32_t Difference(std::uint32_t x0, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                std::uint32_t d, std::uint32_t e) {
  return x0 - e + (c - b) + 2 * (d - a);
}

}  // namespace

void FilterRowsPortable(const BoxPass& pass, const std::uint8_t* src, std::uint8_t* dst, int width,
                        std::size_t stride, int rowBegin, int rowEnd) {
  const TapDistances taps(pass);
  // Zeros before and after the row stand for the transparent outside, so the loop needs no
  // bounds checks.
  std::uint32_t* x = ZeroFramedLine(pass, width, 4);
  const int steps = width + pass.border;
  for (int y = rowBegin; y < rowEnd; ++y) {
    const std::uint8_t* in = src + stride * static_cast<std::size_t>(y);
    std::uint8_t* out = dst + stride * static_cast<std::size_t>(y);
    std::copy(in, in + static_cast<std::size_t>(width) * 4, x);
    std::uint32_t s1[4] = {}, s2[4] = {}, s3[4] = {};
    for (int i = 0; i < steps; ++i) {
      const std::uint32_t* p = x + static_cast<std::ptrdiff_t>(i) * 4;
      for (int ch = 0; ch < 4; ++ch) {
        s1[ch] += Difference(p[ch], p[ch - 4 * taps.w], p[ch - 4 * taps.wp], p[ch - 4 * taps.w2],
                             p[ch - 4 * taps.wwp], p[ch - 4 * taps.last]);
        s2[ch] += s1[ch];
        s3[ch] += s2[ch];
      }
      if (i >= pass.border) {
        std::uint8_t* o = out + static_cast<std::ptrdiff_t>(i - pass.border) * 4;
        for (int ch = 0; ch < 4; ++ch) o[ch] = Scale(s3[ch], pass);
      }
    }
  }
}

void AdvanceStripPortable(const BoxPass& pass, StripState& state, std::uint8_t* base, int lanes,
                          int height, std::size_t stride, int end, int imageRows) {
  ImageRing image(base, stride, imageRows, state.next, pass.border);
  constexpr int kLanes = kStripPixels * 4;
  const TapDistances taps(pass);
  // The pass runs in place, so the rows still needed by the taps are kept in a ring; slots not
  // yet written are zero, which is the outside above the image.
  const int ringRows = taps.last + 1;
  std::uint8_t* ring = state.ring.data();
  auto slotBack = [ringRows](int slot, int back) {
    return slot >= back ? slot - back : slot - back + ringRows;
  };
  // Separate arrays and a fixed lane count let the compiler vectorise the lane loops; a narrow
  // last strip computes its unused lanes from zeros and drops them.
  std::uint32_t s1[kLanes], s2[kLanes], s3[kLanes];
  std::copy_n(state.sums.data(), kLanes, s1);
  std::copy_n(state.sums.data() + kLanes, kLanes, s2);
  std::copy_n(state.sums.data() + 2 * kLanes, kLanes, s3);
  std::uint8_t out[kLanes];
  int slot = state.slot;
  for (int i = state.next; i < end; ++i) {
    std::uint8_t* r0 = ring + static_cast<std::size_t>(slot) * kLanes;
    if (i < height) {
      const std::uint8_t* in = image.Input();
      // Rows of a strip lie a whole stride apart, too far for hardware prefetchers.
      if (i + 16 < height) __builtin_prefetch(image.Ahead(16));
      if (lanes == kLanes) {
        std::memcpy(r0, in, kLanes);
      } else {
        std::memcpy(r0, in, lanes);
      }
    } else {
      std::fill_n(r0, lanes, 0);
    }
    auto row = [&](int back) {
      return ring + static_cast<std::size_t>(slotBack(slot, back)) * kLanes;
    };
    const std::uint8_t* ra = row(taps.w);
    const std::uint8_t* rb = row(taps.wp);
    const std::uint8_t* rc = row(taps.w2);
    const std::uint8_t* rd = row(taps.wwp);
    const std::uint8_t* re = row(taps.last);
    for (int c = 0; c < kLanes; ++c) {
      s1[c] += Difference(r0[c], ra[c], rb[c], rc[c], rd[c], re[c]);
      s2[c] += s1[c];
      s3[c] += s2[c];
    }
    if (i >= pass.border) {
      for (int c = 0; c < kLanes; ++c) out[c] = Scale(s3[c], pass);
      std::uint8_t* to = image.Output();
      if (lanes == kLanes) {
        std::memcpy(to, out, kLanes);
      } else {
        std::memcpy(to, out, lanes);
      }
    }
    image.Advance();
    slot = slot + 1 == ringRows ? 0 : slot + 1;
  }
  std::copy_n(s1, kLanes, state.sums.data());
  std::copy_n(s2, kLanes, state.sums.data() + kLanes);
  std::copy_n(s3, kLanes, state.sums.data() + 2 * kLanes);
  state.slot = slot;
  state.next = std::max(state.next, end);
}

void FilterColumnsPortable(const BoxPass& pass, std::uint8_t* image, int height, std::size_t stride,
                           int colBegin, int colEnd) {
  StripState state;
  for (int x0 = colBegin; x0 < colEnd; x0 += kStripPixels) {
    const int lanes = std::min(kStripPixels, colEnd - x0) * 4;
    state.Reset(pass);
    AdvanceStripPortable(pass, state, image + static_cast<std::size_t>(x0) * 4, lanes, height,
                         stride, height + pass.border, height);
  }
}

}  // namespace hazewright::gauss
