// The single blur pass on the project's raster, and the multi-pass entry point the pipeline uses.
#include "imaging/blur_pass.h"

#include "imaging/blur_fast.h"

namespace hazewright {

void InternalBlurPass(Raster24& raster) {
  InternalBlurPassOn(raster);
}

void InternalBlurPasses(Raster24& raster, int passes) {
  InternalBlurPassesWith(raster, passes, ChooseBlurPassesOptions(raster, passes));
}

}  // namespace hazewright
