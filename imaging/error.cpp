// Size limits shared by every decoder, checked before any pixel memory is allocated.
#include "imaging/error.h"

namespace hazewright {

RasterTooLargeError::RasterTooLargeError(std::int64_t width, std::int64_t height)
    : ImageError("Image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels)."),
      width_(width),
      height_(height) {}

void CheckRasterSize(std::int64_t width, std::int64_t height, const char* invalidText) {
  if (width <= 0 || height <= 0) throw ImageError(invalidText);
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    throw RasterTooLargeError(width, height);
}

void ThrowTooLargeFor(const std::string& path, const RasterTooLargeError& e) {
  throw ImageError("Image \"" + path + "\" is too large (" + std::to_string(e.Width()) + " x " +
                   std::to_string(e.Height()) + " pixels).");
}

}  // namespace hazewright
