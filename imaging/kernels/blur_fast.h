// Choice of vector kernel and thread count for running many blur passes at once.
#pragma once

#include "imaging/base/raster.h"

namespace hazewright {

// Vector widths the multi-pass routine is built for; each carries one pass per 16-bit lane but one.
enum class BlurKernel { kPortable, kAvx2, kAvx512 };

struct BlurPassesOptions {
  BlurKernel kernel = BlurKernel::kPortable;
  int threads = 1;  // at most this many threads work on the raster, the caller's included
};

// Whether kernel can run on this CPU (the portable one always can).
bool BlurKernelSupported(BlurKernel kernel);

// Passes one group of the given kernel carries through the raster in a single sweep.
int BlurKernelPassesPerSweep(BlurKernel kernel);

// The widest supported kernel, and a second thread when the work is large enough to pay for it.
BlurPassesOptions ChooseBlurPassesOptions(const Raster24& raster, int passes);

// InternalBlurPasses with an explicit kernel and thread limit; a kernel this CPU cannot run is
// replaced by the portable one.
void InternalBlurPassesWith(Raster24& raster, int passes, const BlurPassesOptions& options);

}  // namespace hazewright
