// What a reader of a JPEG gets for some pixels, worked out in horizontal bands on several cores:
// for a preview that must show the encoder's loss without waiting for one core to code 12 MP.
#pragma once

#include <functional>

#include "imaging/codecs/codecs.h"

namespace hazewright {

// DecodeJpeg of the whole image's JPEG, as straight RGBA, computed band by band: encodeRows(top,
// rows) must return the JPEG of rows [top, top + rows) at full width with the whole image's
// settings (4:2:0 sampling; the Huffman tables may differ, they change no pixel). Exact, because
// each band is coded with one 16-row MCU row of its neighbours on either side and that margin is
// dropped: an MCU row's samples depend on its own pixels only, and the decoder's smooth chroma
// upsampling reads one chroma row beyond the rows it makes. bands <= 0: one per core.
RgbaImage JpegRoundTripInBands(int width, int height,
                               const std::function<Bytes(int top, int rows)>& encodeRows,
                               int bands = 0);

}  // namespace hazewright
