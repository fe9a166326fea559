// Orientation of stored pictures: reading it from EXIF data, and the one step that turns decoded
// pixels upright, shared by every decoder whose format records an orientation.
#pragma once

#include "imaging/codecs/codecs.h"

namespace hazewright {

// Tag 0x0112 of a JPEG APP1 "Exif" segment (1 to 8); 1 when absent or unreadable.
int ExifOrientation(ByteSpan app1);

// The same from an EXIF block that may lack the "Exif\0\0" start, as WebP's EXIF chunk
// usually does.
int ExifBlockOrientation(ByteSpan exif);

// The picture, decoded as stored, turned upright for orientation n (TIFF and EXIF number them
// alike); 5 to 8 swap width and height. Any value outside 2..8 leaves the picture as it is.
RgbaImage ApplyOrientation(RgbaImage image, int orientation);

}  // namespace hazewright
