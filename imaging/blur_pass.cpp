// The single blur pass on the project's raster, and the multi-pass entry point the pipeline uses.
#include "imaging/blur_pass.h"

#include "imaging/blur_fast.h"

namespace hazewright {

void InternalBlurPass(Raster24& raster) {
  InternalBlurPassOn(raster);
}

void InternalBlurPasses(Raster24& raster, int passes) {
  // A single pass is cheaper done literally than as a sweep of any vector kernel.
  if (passes == 1) {
    InternalBlurPass(raster);
    return;
  }
  InternalBlurPassesWith(raster, passes, ChooseBlurPassesOptions(raster, passes));
}

}  // namespace hazewright
