// The box-cascade passes compiled once per vector target, each with the few primitives that
// plain vector arithmetic does not lower well, and the table that picks a target's passes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/kernels/gauss_blur_kernels.h"
#include "imaging/kernels/simd.h"

#if defined(__x86_64__)
// GCC 12 takes the AVX-512 intrinsics' deliberately undefined pass-through registers for
// uninitialised variables once they are inlined at -O3; the warning must be off where the header
// is read.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace hazewright::gauss {

// Plain C++ for any CPU: the primitives' definitions, which the other targets only speed up.
// Written the way GCC 12 lowers best for the baseline (SSE2 on x86-64): the lane loop of MulHigh
// becomes two widening multiplies, the truncations of Narrow byte packs.
namespace portable {
struct Ops {
  typedef std::uint32_t U32 __attribute__((vector_size(16)));
  typedef std::uint8_t Bytes __attribute__((vector_size(4)));
  static U32 Widen(Bytes b) { return __builtin_convertvector(b, U32); }
  static U32 MulHigh(U32 a, U32 b) {
    U32 high;
    for (int i = 0; i < 4; ++i)
      high[i] = static_cast<std::uint32_t>((std::uint64_t{a[i]} * b[i]) >> 32);
    return high;
  }
  // Each lane's low byte, a vector at a time.
  static void Narrow(U32 a, U32 b, U32 c, U32 d, std::uint8_t* out) {
    const Bytes bytes[4] = {__builtin_convertvector(a, Bytes), __builtin_convertvector(b, Bytes),
                            __builtin_convertvector(c, Bytes), __builtin_convertvector(d, Bytes)};
    std::memcpy(out, bytes, sizeof bytes);
  }
  // The row pass's one pixel without packing three copies of it: a fifth faster here.
  static void NarrowPixel(U32 a, std::uint8_t* out) {
    const Bytes bytes = __builtin_convertvector(a, Bytes);
    std::memcpy(out, &bytes, sizeof bytes);
  }
};
#include "imaging/kernels/gauss_blur_passes.inc"
}  // namespace portable

#if defined(__x86_64__)

#pragma GCC push_options
#pragma GCC target("sse4.1")
namespace sse4 {
struct Ops {
  typedef std::uint32_t U32 __attribute__((vector_size(16)));
  typedef std::uint8_t Bytes __attribute__((vector_size(4)));
  static U32 Widen(Bytes b) {
    int bits;
    std::memcpy(&bits, &b, sizeof bits);
    return (U32)_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bits));
  }
  // The even lanes' products, then the odd lanes' moved down; each keeps its high half.
  static U32 MulHigh(U32 a, U32 b) {
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32((__m128i)a, (__m128i)b), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64((__m128i)a, 32), (__m128i)b);
    return (U32)_mm_blend_epi16(even, odd, 0xCC);
  }
  static void Narrow(U32 a, U32 b, U32 c, U32 d, std::uint8_t* out) {
    const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32((__m128i)a, (__m128i)b),
                                           _mm_packus_epi32((__m128i)c, (__m128i)d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  }
};
#include "imaging/kernels/gauss_blur_passes.inc"
}  // namespace sse4
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
struct Ops {
  typedef std::uint32_t U32 __attribute__((vector_size(32)));
  typedef std::uint8_t Bytes __attribute__((vector_size(8)));
  static U32 Widen(Bytes b) {
    long long bits;
    std::memcpy(&bits, &b, sizeof bits);
    return (U32)_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(bits));
  }
  static U32 MulHigh(U32 a, U32 b) {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32((__m256i)a, (__m256i)b), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64((__m256i)a, 32), (__m256i)b);
    return (U32)_mm256_blend_epi32(even, odd, 0xAA);
  }
  // The packs work within 16-byte halves; the permutation puts the 4-byte groups in order.
  static void Narrow(U32 a, U32 b, U32 c, U32 d, std::uint8_t* out) {
    const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32((__m256i)a, (__m256i)b),
                                               _mm256_packus_epi32((__m256i)c, (__m256i)d));
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
  }
};
#include "imaging/kernels/gauss_blur_passes.inc"
}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
namespace avx512 {
struct Ops {
  typedef std::uint32_t U32 __attribute__((vector_size(64)));
  typedef std::uint8_t Bytes __attribute__((vector_size(16)));
  static U32 Widen(Bytes b) { return (U32)_mm512_cvtepu8_epi32((__m128i)b); }
  static U32 MulHigh(U32 a, U32 b) {
    const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32((__m512i)a, (__m512i)b), 32);
    const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64((__m512i)a, 32), (__m512i)b);
    return (U32)_mm512_mask_blend_epi32(0xAAAA, even, odd);
  }
  static void Narrow(U32 a, U32 b, U32 c, U32 d, std::uint8_t* out) {
    const __m512i packed = _mm512_packus_epi16(_mm512_packus_epi32((__m512i)a, (__m512i)b),
                                               _mm512_packus_epi32((__m512i)c, (__m512i)d));
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    _mm512_storeu_si512(out, _mm512_permutexvar_epi32(order, packed));
  }
};
#include "imaging/kernels/gauss_blur_passes.inc"
}  // namespace avx512
#pragma GCC pop_options

#elif defined(__aarch64__)

namespace neon {
struct Ops {
  typedef std::uint32_t U32 __attribute__((vector_size(16)));
  typedef std::uint8_t Bytes __attribute__((vector_size(4)));
  static U32 Widen(Bytes b) {
    std::uint32_t bits;
    std::memcpy(&bits, &b, sizeof bits);
    const uint16x8_t wide = vmovl_u8(vreinterpret_u8_u32(vdup_n_u32(bits)));
    return (U32)vmovl_u16(vget_low_u16(wide));
  }
  static U32 MulHigh(U32 a, U32 b) {
    const uint32x4_t x = (uint32x4_t)a, y = (uint32x4_t)b;
    const uint64x2_t low = vmull_u32(vget_low_u32(x), vget_low_u32(y));
    const uint64x2_t high = vmull_high_u32(x, y);
    return (U32)vuzp2q_u32(vreinterpretq_u32_u64(low), vreinterpretq_u32_u64(high));
  }
  static void Narrow(U32 a, U32 b, U32 c, U32 d, std::uint8_t* out) {
    const uint16x8_t ab = vcombine_u16(vmovn_u32((uint32x4_t)a), vmovn_u32((uint32x4_t)b));
    const uint16x8_t cd = vcombine_u16(vmovn_u32((uint32x4_t)c), vmovn_u32((uint32x4_t)d));
    vst1q_u8(out, vcombine_u8(vmovn_u16(ab), vmovn_u16(cd)));
  }
};
#include "imaging/kernels/gauss_blur_passes.inc"
}  // namespace neon

#endif

const Kernels& KernelsFor(SimdTarget target) {
  switch (target) {
#if defined(__x86_64__)
    case SimdTarget::kSse4:
      return sse4::kKernels;
    case SimdTarget::kAvx2:
      return avx2::kKernels;
    case SimdTarget::kAvx512:
      return avx512::kKernels;
#elif defined(__aarch64__)
    case SimdTarget::kNeon:
      return neon::kKernels;
#endif
    default:
      return portable::kKernels;
  }
}

void FilterColumns(const Kernels& kernels, const BoxPass& pass, std::uint8_t* image, int height,
                   std::size_t stride, int colBegin, int colEnd) {
  StripState state;
  for (int x0 = colBegin; x0 < colEnd; x0 += kStripPixels) {
    const int lanes = std::min(kStripPixels, colEnd - x0) * 4;
    state.Reset(pass);
    kernels.advanceStrip(pass, state, image + static_cast<std::size_t>(x0) * 4, lanes, height,
                         stride, height + pass.border, height);
  }
}

}  // namespace hazewright::gauss
