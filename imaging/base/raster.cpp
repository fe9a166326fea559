// Raster allocation and flattening of RGBA pictures onto white.
#include "imaging/base/raster.h"

#include <algorithm>
#include <cstring>

namespace hazewright {

// The block is rounded up to whole 64-byte lines so vector loads at the last row stay inside it.
Raster24::Raster24(int width, int height, Unfilled)
    : width_(width),
      height_(height),
      stride_(StrideFor(width)),
      pixels_(std::max<std::size_t>(
          64, (stride_ * static_cast<std::size_t>(height) + 63) & ~std::size_t{63})) {}

Raster24::Raster24(int width, int height, std::uint8_t fill) : Raster24(width, height, Unfilled{}) {
  std::memset(pixels_.Data(), fill, pixels_.Size());
}

Raster24 Raster24::ForOverwrite(int width, int height) {
  Raster24 raster(width, height, Unfilled{});
  // Padding and the tail of the last line are never pixels; zero them so that nothing another
  // image left in reused memory can reach a file written row by row with its padding.
  const std::size_t used = static_cast<std::size_t>(width) * 3;
  if (raster.stride_ > used) {
    for (int y = 0; y < height; ++y) std::memset(raster.Row(y) + used, 0, raster.stride_ - used);
  }
  const std::size_t end = raster.SizeBytes();
  std::memset(raster.pixels_.Data() + end, 0, raster.pixels_.Size() - end);
  return raster;
}

Raster24 FlattenOnWhite(const RgbaImage& image) {
  Raster24 out = Raster24::ForOverwrite(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.Row(y);
    std::uint8_t* dst = out.Row(y);
    for (int x = 0; x < image.width; ++x, src += 4, dst += 3) {
      unsigned a = src[3];
      if (a == 255) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      } else {
        // c*a + 255*(255-a), divided by 255 with rounding.
        for (int c = 0; c < 3; ++c) {
          unsigned v = src[2 - c] * a + 255u * (255u - a);
          dst[c] = static_cast<std::uint8_t>((v + 127) / 255);
        }
      }
    }
  }
  return out;
}

}  // namespace hazewright
