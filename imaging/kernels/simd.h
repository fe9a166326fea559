// The vector instruction sets the kernels are compiled for, and the one this process runs.
#pragma once

#include <vector>

namespace hazewright {

// A kernel is written once and compiled for each target of the build's architecture; the
// process runs the best one its CPU supports, picked the first time it is asked for.
enum class SimdTarget {
  kPortable,  // plain C++: the architecture's baseline, scalar code on a CPU without vectors
  kSse4,      // x86-64: 16-byte vectors with SSE4.1
  kAvx2,      // x86-64: 32-byte vectors
  kAvx512,    // x86-64: 64-byte vectors, AVX-512 F and BW
  kNeon,      // arm64: 16-byte vectors
};

// Whether target is compiled into this build and runs on this CPU; kPortable always does.
bool SimdTargetSupported(SimdTarget target);
// Every supported target, kPortable first, then by increasing width.
std::vector<SimdTarget> SupportedSimdTargets();
// The widest supported target, found once per process.
SimdTarget BestSimdTarget();
// "portable", "sse4", "avx2", "avx512", "neon".
const char* SimdTargetName(SimdTarget target);

}  // namespace hazewright
