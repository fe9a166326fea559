// The single blur pass on the project's raster, and the multi-pass entry point the pipeline uses.
#include "imaging/kernels/blur_pass.h"

#include <algorithm>

#include "imaging/base/cancel.h"
#include "imaging/kernels/blur_fast.h"

namespace hazewright {
namespace {

// Rows of a raster from top on, as a raster of their own: a pass over it is the pass over those
// rows, its first and last row serving as the frame.
struct RowBand {
  Raster24& raster;
  int top;
  int rows;
  int Width() const { return raster.Width(); }
  int Height() const { return rows; }
  std::uint8_t* Row(int y) { return raster.Row(top + y); }
};

// Between bands the pass looks whether anyone still waits for it.
constexpr int kBandRows = 64;

}  // namespace

void InternalBlurPass(Raster24& raster) {
  // Band by band gives the same bytes: each band's top row is the last row the band before it
  // finished, and its bottom row is done first thing by the next band.
  for (int top = 0; top < raster.Height() - 2; top += kBandRows) {
    CheckCancel();
    RowBand band{raster, top, std::min(kBandRows, raster.Height() - 2 - top) + 2};
    InternalBlurPassOn(band);
  }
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
