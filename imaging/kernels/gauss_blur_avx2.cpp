// AVX2 row and column passes of the box-cascade blur, chosen at run time on processors with AVX2.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/kernels/gauss_blur_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
// The target attribute lets GCC and Clang emit AVX2 instructions in these functions without
// compiling the whole file for AVX2, so none of them may run before CpuHasAvx2 has returned true.
#define HW_AVX2 __attribute__((target("avx2")))
#define HW_HAVE_AVX2_CODE 1
#endif

namespace hazewright::gauss {

#ifdef HW_HAVE_AVX2_CODE
namespace {

// Three running sums per lane: s1 integrates the difference signal, s2 integrates s1 and s3
// integrates s2, so s3 ends up as the triple box sum of the input.
struct Cascade {
  __m256i s1, s2, s3;
};

// The order matters: each level adds the value its lower level has just reached in this step.
// Lanes wrap modulo 2^32, which leaves s3 exact because the true weighted sum stays below 2^32 for
// any window up to kMaxBoxWindow.
HW_AVX2 inline void Push(Cascade& c, __m256i t) {
  c.s1 = _mm256_add_epi32(c.s1, t);
  c.s2 = _mm256_add_epi32(c.s2, c.s1);
  c.s3 = _mm256_add_epi32(c.s3, c.s2);
}

// T = x0 - 2a + c - b + 2d - e with a..e at distances w, w', 2w, w + w', 2w + w' (see BoxPass).
// For odd w, b == a and d == c, which leaves x0 - e + 3 (c - a).
template <bool kEven>
HW_AVX2 inline __m256i Difference(__m256i x0, __m256i a, __m256i b, __m256i c, __m256i d,
                                  __m256i e) {
  // Every variant starts from x0 - e; only the middle terms differ between even and odd windows.
  __m256i t = _mm256_sub_epi32(x0, e);
  if constexpr (kEven) {
    __m256i da = _mm256_sub_epi32(d, a);
    t = _mm256_add_epi32(t, _mm256_sub_epi32(c, b));
    return _mm256_add_epi32(t, _mm256_add_epi32(da, da));
  } else {
    (void)b;
    (void)d;
    // 3 (c - a) is formed as three additions of c - a, since AVX2 has no cheap 32-bit multiply by
    // a constant.
    __m256i ca = _mm256_sub_epi32(c, a);
    return _mm256_add_epi32(t, _mm256_add_epi32(ca, _mm256_add_epi32(ca, ca)));
  }
}

// ((s + half) * factor) >> 32 in each 32-bit lane, via two 32x32->64 multiplies.
HW_AVX2 inline __m256i ScaleLanes(__m256i s, __m256i half, __m256i factor) {
  // t cannot overflow, as S + half fits in 32 bits. _mm256_mul_epu32 multiplies only the low 32
  // bits of each 64-bit lane, so even lanes keep the product's high word after a shift down, and
  // odd lanes are shifted into place first so their high word lands back in the odd position; the
  // 0xAA blend takes odd lanes from the second result. Example, w = 3: divisor 27, half 14, factor
  // 159072862, S = 6885 gives (6899 * 159072862) >> 32 = 255.
  __m256i t = _mm256_add_epi32(s, half);
  __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(t, factor), 32);
  __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(t, 32), factor);
  return _mm256_blend_epi32(even, odd, 0xAA);
}

// Unaligned load of eight 32-bit lanes, which is one line position.
HW_AVX2 inline __m256i Load(const std::uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool kEven>
HW_AVX2 inline __m256i LineDifference(const std::uint32_t* p, const TapDistances& t) {
  return Difference<kEven>(Load(p), Load(p - 8 * t.w), Load(p - 8 * t.wp), Load(p - 8 * t.w2),
                           Load(p - 8 * t.wwp), Load(p - 8 * t.last));
}

// Two rows at once: each position of the line holds one pixel of row a and one of row b as
// eight 32-bit lanes, since the running sums make a single row strictly sequential.
template <bool kEven>
HW_AVX2 void FilterRowPair(const BoxPass& pass, const std::uint32_t* x, int width,
                           std::uint8_t* outA, std::uint8_t* outB) {
  const TapDistances t(pass);
  const __m256i half = _mm256_set1_epi32(static_cast<int>(pass.half));
  const __m256i factor = _mm256_set1_epi64x(pass.factor);
  Cascade sums{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  // The first border positions only prime the cascade; from then on the sum after position i is
  // the output for pixel i - border, and positions past width read the trailing zeros.
  for (int i = 0; i < pass.border; ++i) Push(sums, LineDifference<kEven>(x + 8 * i, t));
  for (int i = pass.border; i < width + pass.border; ++i) {
    Push(sums, LineDifference<kEven>(x + 8 * i, t));
    __m256i r = ScaleLanes(sums.s3, half, factor);
    // Saturating packs from 32 to 16 to 8 bits work within each 128-bit half, so row a's four
    // bytes end up in dword 0 and row b's in dword 4.
    r = _mm256_packus_epi32(r, r);
    r = _mm256_packus_epi16(r, r);
    const std::uint32_t a = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(r));
    const std::uint32_t b = static_cast<std::uint32_t>(_mm256_extract_epi32(r, 4));
    std::memcpy(outA + 4 * static_cast<std::ptrdiff_t>(i - pass.border), &a, 4);
    std::memcpy(outB + 4 * static_cast<std::ptrdiff_t>(i - pass.border), &b, 4);
  }
}

// Puts pixel i of row a in the low four bytes and row b's in the next four; widening those eight
// bytes gives lanes 0..3 for a and 4..7 for b.
HW_AVX2 void InterleaveRows(const std::uint8_t* a, const std::uint8_t* b, int width,
                            std::uint32_t* x) {
  for (int i = 0; i < width; ++i) {
    std::uint32_t pa, pb;
    std::memcpy(&pa, a + 4 * static_cast<std::ptrdiff_t>(i), 4);
    std::memcpy(&pb, b + 4 * static_cast<std::ptrdiff_t>(i), 4);
    const __m128i both = _mm_cvtsi64_si128(static_cast<long long>(pa | std::uint64_t{pb} << 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(x + 8 * static_cast<std::ptrdiff_t>(i)),
                        _mm256_cvtepu8_epi32(both));
  }
}

template <bool kEven>
HW_AVX2 void FilterRows(const BoxPass& pass, const std::uint8_t* src, std::uint8_t* dst, int width,
                        std::size_t stride, int rowBegin, int rowEnd) {
  // Zeros before and after the pixels stand for the transparent outside.
  std::uint32_t* x = ZeroFramedLine(pass, width, 8);
  // A lone last row is paired with a blank one whose result is dropped.
  thread_local std::vector<std::uint8_t> blank, dropped;
  // The thread-local buffers only grow, so a narrower call reuses them; blank stays all zeros
  // because only dropped is written.
  if (blank.size() < static_cast<std::size_t>(width) * 4) {
    blank.assign(static_cast<std::size_t>(width) * 4, 0);
    dropped.resize(blank.size());
  }
  // In-place filtering (src == dst) works because both input rows are copied into the line before
  // either output row is written.
  for (int y = rowBegin; y < rowEnd; y += 2) {
    const std::uint8_t* inA = src + stride * static_cast<std::size_t>(y);
    std::uint8_t* outA = dst + stride * static_cast<std::size_t>(y);
    const bool pair = y + 1 < rowEnd;
    const std::uint8_t* inB = pair ? inA + stride : blank.data();
    std::uint8_t* outB = pair ? outA + stride : dropped.data();
    InterleaveRows(inA, inB, width, x);
    FilterRowPair<kEven>(pass, x, width, outA, outB);
  }
}

// Bytes of one strip row (four channels per pixel), and the 256-bit vectors of 32-bit lanes they
// widen into; Narrow consumes vectors four at a time, so kVectors must be a multiple of 4.
constexpr int kLanes = kStripPixels * 4;
constexpr int kVectors = kLanes / 8;

// Loads eight bytes and zero-extends each into its own 32-bit lane.
HW_AVX2 inline __m256i Widen(const std::uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Packs 32 lanes holding values 0..255 into 32 bytes in lane order.
HW_AVX2 inline __m256i Narrow(__m256i r0, __m256i r1, __m256i r2, __m256i r3) {
  const __m256i bytes =
      _mm256_packus_epi16(_mm256_packus_epi32(r0, r1), _mm256_packus_epi32(r2, r3));
  // After the per-half packs the dwords hold r0[0..3], r1[0..3], r2[0..3], r3[0..3], r0[4..7],
  // r1[4..7], r2[4..7], r3[4..7]; the 0,4,1,5,2,6,3,7 permutation restores lane order.
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Whole strips move as two vectors; only the strip at the right edge is narrower.
HW_AVX2 inline void CopyStrip(std::uint8_t* to, const std::uint8_t* from, int lanes) {
  // The memcpy path never touches bytes past lanes, so the right-edge strip stays inside the row.
  if (lanes == kLanes) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), hi);
  } else {
    std::memcpy(to, from, lanes);
  }
}

// Rows of a strip lie a whole stride apart, too far for the hardware prefetcher to follow.
constexpr int kPrefetchRows = 16;

// Resumable: each call pushes rows [state.next, end) and saves the sums, ring slot and next row in
// state. The ring keeps copies of the last t.last + 1 strip rows, because the output written back
// into the image can overwrite rows that later taps still need.
template <bool kEven>
HW_AVX2 void FilterStrip(const BoxPass& pass, StripState& state, std::uint8_t* base, int lanes,
                         int height, std::size_t stride, int end, int imageRows) {
  const TapDistances t(pass);
  ImageRing image(base, stride, imageRows, state.next, pass.border);
  const int ringRows = t.last + 1;
  const __m256i half = _mm256_set1_epi32(static_cast<int>(pass.half));
  const __m256i factor = _mm256_set1_epi64x(pass.factor);
  std::uint8_t* ring = state.ring.data();
  Cascade sums[kVectors];
  for (int v = 0; v < kVectors; ++v) {
    // Each vector's saved sums take 24 words: s1, s2 and s3 with eight lanes each.
    const std::uint32_t* saved = state.sums.data() + 24 * v;
    sums[v] = {Load(saved), Load(saved + 8), Load(saved + 16)};
  }
  // Distances never exceed t.last, which is below ringRows, so a single wrap replaces a modulo.
  auto back = [ringRows](int slot, int distance) {
    return slot >= distance ? slot - distance : slot - distance + ringRows;
  };
  int slot = state.slot;
  alignas(32) std::uint8_t packed[kLanes];
  for (int i = state.next; i < end; ++i) {
    std::uint8_t* r0 = ring + static_cast<std::size_t>(slot) * kLanes;
    if (i < height) {
      // Prefetches the first and last byte of the strip row kPrefetchRows ahead, but only while
      // that row still lies inside the image.
      if (i + kPrefetchRows < height) {
        const char* ahead = reinterpret_cast<const char*>(image.Ahead(kPrefetchRows));
        _mm_prefetch(ahead, _MM_HINT_T0);
        _mm_prefetch(ahead + lanes - 1, _MM_HINT_T0);
      }
      CopyStrip(r0, image.Input(), lanes);
    } else {
      // Rows below the image are transparent black under the Decal edge rule.
      std::memset(r0, 0, lanes);
    }
    const std::uint8_t* rows[5];
    const int distances[5] = {t.w, t.wp, t.w2, t.wwp, t.last};
    for (int k = 0; k < 5; ++k)
      rows[k] = ring + static_cast<std::size_t>(back(slot, distances[k])) * kLanes;
    for (int v = 0; v < kVectors; ++v) {
      const int o = 8 * v;
      Push(sums[v], Difference<kEven>(Widen(r0 + o), Widen(rows[0] + o), Widen(rows[1] + o),
                                      Widen(rows[2] + o), Widen(rows[3] + o), Widen(rows[4] + o)));
    }
    // Output starts only after border rows have been pushed, matching the border-row lag that
    // FinishRows subtracts.
    if (i >= pass.border) {
      for (int v = 0; v < kVectors; v += 4) {
        const __m256i bytes = Narrow(
            ScaleLanes(sums[v].s3, half, factor), ScaleLanes(sums[v + 1].s3, half, factor),
            ScaleLanes(sums[v + 2].s3, half, factor), ScaleLanes(sums[v + 3].s3, half, factor));
        // Each group of four vectors packs into 32 bytes at packed + 32 * (v / 4), which keeps the
        // aligned store aligned.
        _mm256_store_si256(reinterpret_cast<__m256i*>(packed + 8 * v), bytes);
      }
      CopyStrip(image.Output(), packed, lanes);
    }
    image.Advance();
    slot = slot + 1 == ringRows ? 0 : slot + 1;
  }
  for (int v = 0; v < kVectors; ++v) {
    std::uint32_t* saved = state.sums.data() + 24 * v;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(saved), sums[v].s1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(saved + 8), sums[v].s2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(saved + 16), sums[v].s3);
  }
  state.slot = slot;
  // When end does not exceed state.next the loop is skipped and next stays where it was.
  state.next = std::max(state.next, end);
}

}  // namespace

bool CpuHasAvx2() {
  return __builtin_cpu_supports("avx2");
}

// Branching here chooses the template once per call, so the even/odd choice costs nothing inside
// the pixel loops.
void FilterRowsAvx2(const BoxPass& pass, const std::uint8_t* src, std::uint8_t* dst, int width,
                    std::size_t stride, int rowBegin, int rowEnd) {
  if (pass.even) {
    FilterRows<true>(pass, src, dst, width, stride, rowBegin, rowEnd);
  } else {
    FilterRows<false>(pass, src, dst, width, stride, rowBegin, rowEnd);
  }
}

void AdvanceStripAvx2(const BoxPass& pass, StripState& state, std::uint8_t* base, int lanes,
                      int height, std::size_t stride, int end, int imageRows) {
  if (pass.even) {
    FilterStrip<true>(pass, state, base, lanes, height, stride, end, imageRows);
  } else {
    FilterStrip<false>(pass, state, base, lanes, height, stride, end, imageRows);
  }
}

// One StripState is reset for each strip, so no sums or ring rows carry over from the strip to its
// left; end = height + border runs each cascade through the zeros below so every row gets its
// output, and imageRows = height means the image never wraps.
void FilterColumnsAvx2(const BoxPass& pass, std::uint8_t* image, int height, std::size_t stride,
                       int colBegin, int colEnd) {
  StripState state;
  for (int x0 = colBegin; x0 < colEnd; x0 += kStripPixels) {
    const int lanes = std::min(kStripPixels, colEnd - x0) * 4;
    state.Reset(pass);
    AdvanceStripAvx2(pass, state, image + static_cast<std::size_t>(x0) * 4, lanes, height, stride,
                     height + pass.border, height);
  }
}

#else  // Not x86-64: the dispatcher never selects these.

// These fallbacks forward to the portable passes so the symbols exist on every platform.
bool CpuHasAvx2() {
  return false;
}
void FilterRowsAvx2(const BoxPass& pass, const std::uint8_t* src, std::uint8_t* dst, int width,
                    std::size_t stride, int rowBegin, int rowEnd) {
  FilterRowsPortable(pass, src, dst, width, stride, rowBegin, rowEnd);
}
void FilterColumnsAvx2(const BoxPass& pass, std::uint8_t* image, int height, std::size_t stride,
                       int colBegin, int colEnd) {
  FilterColumnsPortable(pass, image, height, stride, colBegin, colEnd);
}
void AdvanceStripAvx2(const BoxPass& pass, StripState& state, std::uint8_t* base, int lanes,
                      int height, std::size_t stride, int end, int imageRows) {
  AdvanceStripPortable(pass, state, base, lanes, height, stride, end, imageRows);
}

#endif

}  // namespace hazewright::gauss
