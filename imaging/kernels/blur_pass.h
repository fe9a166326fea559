// The internal engine's in-place smoothing pass, and the routine that runs many passes at once.
#pragma once

#include <cstdint>

#include "imaging/base/raster.h"

namespace hazewright {

// One pass over a raster of 24-bit pixels (blue, green, red), in place: every pixel of rows
// 1..H-2 and columns 1..W-2 becomes, per channel,
//   (2*left + 2*right + centre + aboveLeft + above + aboveRight) >> 3
// where left and the row above already hold this pass's results. That feedback is what gives the
// blur its look, so rows go strictly top to bottom and columns left to right; the one-pixel frame
// never changes. R is any type with Width(), Height() and Row(y) (row 0 = top): both rows are
// fetched again for every row, so a raster that relocates rows between calls still works.
template <class R>
void InternalBlurPassOn(R& raster) {
  const int height = raster.Height();
  if (height - 2 <= 0) return;
  for (int y = 1; y <= height - 2; ++y) {
    const std::uint8_t* above = raster.Row(y - 1);
    std::uint8_t* row = raster.Row(y);
    const int width = raster.Width();
    if (width - 2 <= 0) continue;
    for (int i = 3; i < 3 * (width - 1); ++i) {
      // i is the byte of channel i % 3 of pixel i / 3; its neighbours are 3 bytes away.
      const unsigned sum =
          2u * row[i - 3] + 2u * row[i + 3] + above[i - 3] + above[i] + above[i + 3] + row[i];
      row[i] = static_cast<std::uint8_t>(sum >> 3);
    }
  }
}

// One pass over raster.
void InternalBlurPass(Raster24& raster);

// The same bytes as `passes` calls of InternalBlurPass (none for passes <= 0), many times faster:
// it vectorises across passes and may use a second thread.
void InternalBlurPasses(Raster24& raster, int passes);

}  // namespace hazewright
