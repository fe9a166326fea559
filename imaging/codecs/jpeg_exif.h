// EXIF orientation of JPEG files, read by the JPEG decoder.
#pragma once

#include "imaging/codecs/codecs.h"

namespace hazewright {

// Tag 0x0112 of an APP1 "Exif" segment (1 to 8); 1 when absent or unreadable.
int ExifOrientation(ByteSpan app1);

// The picture turned upright for an EXIF orientation.
RgbaImage ApplyExifOrientation(RgbaImage image, int orientation);

}  // namespace hazewright
