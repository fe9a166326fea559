// Wireless bitmap (WBMP type 0) decoding: 1 bit per pixel, 1 = white. Our own parser, as none
// of the linked libraries reads the format and it is only a few header bytes and a bit plane.
#include <cstddef>
#include <cstdint>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"

namespace hazewright {
namespace {

constexpr char kInvalid[] = "WBMP image is not valid";

[[noreturn]] void ThrowInvalid() {
  throw ImageError(kInvalid);
}

// A multi-byte integer: 7 bits a byte, high bit set on every byte but the last. Values beyond
// 32 bits are refused so a run of 0xFF bytes cannot overflow.
std::int64_t ReadMultiByte(ByteSpan data, std::size_t& pos) {
  std::int64_t value = 0;
  for (int i = 0; i < 5; ++i) {
    if (pos >= data.size()) ThrowInvalid();
    const std::uint8_t byte = data[pos++];
    value = value << 7 | (byte & 0x7F);
    if ((byte & 0x80) == 0) return value;
  }
  ThrowInvalid();
}

}  // namespace

RgbaImage DecodeWbmp(ByteSpan data) {
  std::size_t pos = 0;
  if (ReadMultiByte(data, pos) != 0) ThrowInvalid();           // type 0: no other type is in use
  if (pos >= data.size() || data[pos++] != 0) ThrowInvalid();  // fixed header, no extensions
  const std::int64_t width = ReadMultiByte(data, pos);
  const std::int64_t height = ReadMultiByte(data, pos);
  CheckRasterSize(width, height, kInvalid);
  const std::size_t stride = static_cast<std::size_t>((width + 7) / 8);
  if (data.size() - pos < stride * static_cast<std::size_t>(height)) ThrowInvalid();

  RgbaImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgba.resize(static_cast<std::size_t>(width * height) * 4);  // every pixel is written
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* bits = data.data() + pos + stride * static_cast<std::size_t>(y);
    std::uint8_t* out = image.Row(y);
    for (int x = 0; x < image.width; ++x, out += 4) {
      const std::uint8_t v = (bits[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
      out[0] = out[1] = out[2] = v;
      out[3] = 255;
    }
  }
  return image;
}

}  // namespace hazewright
