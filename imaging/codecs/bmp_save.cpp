// Uncompressed 24-bit Windows bitmap writer (file header + BITMAPINFOHEADER, bottom-up).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"

namespace hazewright {
namespace {

constexpr std::size_t kHeadersSize = kBmp24HeaderBytes;  // 14 + 40
constexpr std::uint32_t kPixelsPerMetre = 2835;          // 72 dpi

void Put16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t v) {
  Put16(at, v & 0xFFFF);
  Put16(at + 2, v >> 16);
}

}  // namespace

std::array<std::uint8_t, kBmp24HeaderBytes> Bmp24Header(const Raster24& raster) {
  const int width = raster.Width();
  const int height = raster.Height();
  const std::size_t imageBytes = raster.Stride() * static_cast<std::size_t>(height);
  if (kHeadersSize + imageBytes > 0xFFFFFFFFu) throw RasterTooLargeError(width, height);
  // Reserved fields, colours used and colours important stay zero.
  std::array<std::uint8_t, kBmp24HeaderBytes> header{};
  std::uint8_t* h = header.data();
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, static_cast<std::uint32_t>(kHeadersSize + imageBytes));
  Put32(h + 10, kHeadersSize);
  Put32(h + 14, 40);
  Put32(h + 18, static_cast<std::uint32_t>(width));
  Put32(h + 22, static_cast<std::uint32_t>(height));  // positive: bottom-up
  Put16(h + 26, 1);                                   // planes
  Put16(h + 28, 24);                                  // bits per pixel
  Put32(h + 30, 0);                                   // BI_RGB
  Put32(h + 34, static_cast<std::uint32_t>(imageBytes));
  Put32(h + 38, kPixelsPerMetre);
  Put32(h + 42, kPixelsPerMetre);
  return header;
}

Bytes EncodeBmp24(const Raster24& raster) {
  const int width = raster.Width();
  const int height = raster.Height();
  // The raster's rows already have the bitmap's stride, so each row is one copy.
  const std::size_t stride = raster.Stride();
  const auto header = Bmp24Header(raster);
  Bytes file(kHeadersSize + stride * static_cast<std::size_t>(height));  // all written below
  std::copy(header.begin(), header.end(), file.begin());

  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  std::uint8_t* pixels = file.data() + kHeadersSize;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* to = pixels + stride * static_cast<std::size_t>(height - 1 - y);
    std::memcpy(to, raster.Row(y), rowBytes);
    std::memset(to + rowBytes, 0, stride - rowBytes);
  }
  return file;
}

}  // namespace hazewright
