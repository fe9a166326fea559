// The 24-bit raster (blue, green, red; row 0 = top; rows padded to 4 bytes) and the RGBA image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/base/buffers.h"

namespace hazewright {

// Move-only, 64-byte aligned so SIMD kernels may use aligned loads at row 0. Rows are stored
// top-down with a stride that is a multiple of 4, the layout of an uncompressed BMP row. The
// memory comes from the buffer pool.
class Raster24 {
 public:
  Raster24() = default;
  // All bytes (padding included) start at fill; 255 gives white.
  Raster24(int width, int height, std::uint8_t fill = 255);
  // Pixels uninitialised, for a caller that writes every one of them; the row padding is zero.
  static Raster24 ForOverwrite(int width, int height);
  Raster24(Raster24&&) noexcept = default;
  Raster24& operator=(Raster24&&) noexcept = default;
  Raster24(const Raster24&) = delete;
  Raster24& operator=(const Raster24&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::size_t Stride() const { return stride_; }
  std::uint8_t* Row(int y) { return pixels_.Data() + stride_ * static_cast<std::size_t>(y); }
  const std::uint8_t* Row(int y) const {
    return pixels_.Data() + stride_ * static_cast<std::size_t>(y);
  }
  std::uint8_t* Data() { return pixels_.Data(); }
  const std::uint8_t* Data() const { return pixels_.Data(); }
  std::size_t SizeBytes() const { return stride_ * static_cast<std::size_t>(height_); }

  static std::size_t StrideFor(int width) {
    return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  }

 private:
  struct Unfilled {};
  Raster24(int width, int height, Unfilled);
  int width_ = 0;
  int height_ = 0;
  std::size_t stride_ = 0;
  Buffer pixels_;
};

// A decoded picture: straight (not premultiplied) RGBA, 4 bytes per pixel, rows top-down, no
// padding. Decoders of both engines deliver this.
struct RgbaImage {
  int width = 0;
  int height = 0;
  Bytes rgba;
  // The ICC colour profile the file carried, kept so a copy can carry it on (pixels are never
  // converted); empty when there was none or it could not be trusted (SoundIccProfile).
  Bytes icc{};

  std::uint8_t* Row(int y) { return rgba.data() + static_cast<std::size_t>(y) * width * 4; }
  const std::uint8_t* Row(int y) const {
    return rgba.data() + static_cast<std::size_t>(y) * width * 4;
  }
};

// Draws image over a white raster of the same size (alpha blended, rounded): what a picture
// with transparency looks like once it is flattened to 24 bits.
Raster24 FlattenOnWhite(const RgbaImage& image);

}  // namespace hazewright
