// Raster allocation and flattening of RGBA pictures onto white.
#include "imaging/raster.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace hazewright {

// The pixel block comes from std::aligned_alloc, so it is released with std::free and not with
// delete.
void Raster24::AlignedFree::operator()(std::uint8_t* p) const {
  std::free(p);
}

Raster24::Raster24(int width, int height, std::uint8_t fill)
    : width_(width), height_(height), stride_(StrideFor(width)) {
  std::size_t bytes = stride_ * static_cast<std::size_t>(height);
  // Rounds the byte count up to a multiple of 64, the alignment, as aligned_alloc expects; e.g.
  // 100 bytes become 128.
  std::size_t rounded = (bytes + 63) & ~std::size_t{63};
  // An empty raster (zero width or height) still gets one 64-byte block, so pixels_ is never null.
  if (rounded == 0) rounded = 64;
  auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(64, rounded));
  if (p == nullptr) throw std::bad_alloc();
  // The whole rounded block is filled, padding past the last row included.
  std::memset(p, fill, rounded);
  pixels_.reset(p);
}

Raster24 FlattenOnWhite(const RgbaImage& image) {
  Raster24 out(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.Row(y);
    std::uint8_t* dst = out.Row(y);
    for (int x = 0; x < image.width; ++x, src += 4, dst += 3) {
      unsigned a = src[3];
      if (a == 255) {
        // Opaque pixels are copied with R and B swapped, from RGBA into BGR order.
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      } else {
        // c*a + 255*(255-a), divided by 255 with rounding.
        for (int c = 0; c < 3; ++c) {
          // Example: c = 200, a = 128 gives 25600 + 32385 = 57985, and (57985 + 127) / 255 = 227;
          // the largest v, 65025, fits easily in unsigned.
          unsigned v = src[2 - c] * a + 255u * (255u - a);
          dst[c] = static_cast<std::uint8_t>((v + 127) / 255);
        }
      }
    }
  }
  return out;
}

}  // namespace hazewright
