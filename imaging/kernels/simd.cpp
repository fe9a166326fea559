// Which vector targets this build holds and this CPU runs.
#include "imaging/kernels/simd.h"

namespace hazewright {
namespace {

constexpr SimdTarget kAllTargets[] = {SimdTarget::kPortable, SimdTarget::kNeon, SimdTarget::kSse4,
                                      SimdTarget::kAvx2, SimdTarget::kAvx512};

bool CpuRuns(SimdTarget target) {
  switch (target) {
    case SimdTarget::kPortable:
      return true;
#if defined(__x86_64__)
    // The compiler's run-time checks include the operating system's support for the wider
    // registers (XGETBV), not just the CPU's.
    case SimdTarget::kSse4:
      return __builtin_cpu_supports("sse4.1");
    case SimdTarget::kAvx2:
      return __builtin_cpu_supports("avx2");
    case SimdTarget::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#elif defined(__aarch64__)
    case SimdTarget::kNeon:
      return true;  // part of every arm64 CPU
#endif
    default:
      return false;
  }
}

}  // namespace

bool SimdTargetSupported(SimdTarget target) {
  static const unsigned supported = [] {
    unsigned bits = 0;
    for (SimdTarget t : kAllTargets) {
      if (CpuRuns(t)) bits |= 1u << static_cast<int>(t);
    }
    return bits;
  }();
  return (supported >> static_cast<int>(target)) & 1u;
}

std::vector<SimdTarget> SupportedSimdTargets() {
  std::vector<SimdTarget> targets;
  for (SimdTarget t : kAllTargets) {
    if (SimdTargetSupported(t)) targets.push_back(t);
  }
  return targets;
}

SimdTarget BestSimdTarget() {
  static const SimdTarget best = SupportedSimdTargets().back();
  return best;
}

const char* SimdTargetName(SimdTarget target) {
  switch (target) {
    case SimdTarget::kPortable:
      return "portable";
    case SimdTarget::kSse4:
      return "sse4";
    case SimdTarget::kAvx2:
      return "avx2";
    case SimdTarget::kAvx512:
      return "avx512";
    case SimdTarget::kNeon:
      return "neon";
  }
  return "unknown";
}

}  // namespace hazewright
