// WebP decoding with libwebp into straight RGBA; an animation yields its first frame.
//
// The first frame is cut out of the RIFF container here rather than with libwebpdemux: the
// container is a flat list of chunks, and one frame wrapped as a still file decodes with the
// same libwebp calls as any other, without another library to link.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <webp/decode.h>

#include "imaging/codecs/codecs.h"
#include "imaging/error.h"

namespace hazewright {
namespace {

constexpr char kInvalid[] = "WebP image is not valid";

[[noreturn]] void ThrowInvalid() {
  throw ImageError(kInvalid);
}

std::uint32_t Le(ByteSpan data, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | data[at + i];
  return value;
}

struct Chunk {
  std::string_view id;
  ByteSpan payload;
  ByteSpan whole;  // header and payload, without the padding byte
};

// Steps over one chunk starting at pos; false at the end of data or on a chunk overrunning it.
bool NextChunk(ByteSpan data, std::size_t& pos, Chunk& chunk) {
  if (pos >= data.size() || data.size() - pos < 8) return false;
  std::size_t size = Le(data, pos + 4, 4);
  if (size > data.size() - pos - 8) return false;
  chunk.id = std::string_view(reinterpret_cast<const char*>(data.data() + pos), 4);
  chunk.payload = data.subspan(pos + 8, size);
  chunk.whole = data.subspan(pos, size + 8);
  pos += 8 + size + (size & 1);
  return true;
}

void PutLe(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutChunk(Bytes& out, ByteSpan whole) {
  out.insert(out.end(), whole.begin(), whole.end());
  if (whole.size() & 1) out.push_back(0);
}

// A still WebP file holding one frame's bitstream; lossy frames keep their separate alpha chunk,
// which needs the extended header to be read.
Bytes WrapFrame(ByteSpan alpha, ByteSpan image, std::uint32_t width, std::uint32_t height) {
  static constexpr std::uint8_t kRiff[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  Bytes out(kRiff, kRiff + sizeof kRiff);
  if (!alpha.empty()) {
    static constexpr std::uint8_t kVp8x[8] = {'V', 'P', '8', 'X', 10, 0, 0, 0};
    out.insert(out.end(), kVp8x, kVp8x + sizeof kVp8x);
    PutLe(out, 0x10, 4);  // flags: alpha; then three reserved bytes
    PutLe(out, width - 1, 3);
    PutLe(out, height - 1, 3);
    PutChunk(out, alpha);
  }
  PutChunk(out, image);
  const std::uint32_t riffSize = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
  return out;
}

RgbaImage DecodeStill(ByteSpan data) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK ||
      features.has_animation)
    ThrowInvalid();
  CheckRasterSize(features.width, features.height, kInvalid);
  RgbaImage image;
  image.width = features.width;
  image.height = features.height;
  image.rgba.resize(std::size_t(image.width) * image.height * 4);  // written whole or failed
  if (WebPDecodeRGBAInto(data.data(), data.size(), image.rgba.data(), image.rgba.size(),
                         image.width * 4) == nullptr)
    ThrowInvalid();
  return image;
}

// The first ANMF frame placed on a transparent canvas, as it shows before any later frame.
RgbaImage DecodeFirstFrame(ByteSpan data, int canvasWidth, int canvasHeight) {
  std::size_t pos = 12;
  Chunk chunk;
  while (NextChunk(data, pos, chunk) && chunk.id != "ANMF") {
  }
  if (chunk.id != "ANMF" || chunk.payload.size() < 16) ThrowInvalid();
  const ByteSpan frame = chunk.payload;
  const std::uint32_t left = 2 * Le(frame, 0, 3);
  const std::uint32_t top = 2 * Le(frame, 3, 3);
  const std::uint32_t width = Le(frame, 6, 3) + 1;
  const std::uint32_t height = Le(frame, 9, 3) + 1;
  if (left + width > static_cast<std::uint32_t>(canvasWidth) ||
      top + height > static_cast<std::uint32_t>(canvasHeight))
    ThrowInvalid();

  ByteSpan alpha;
  ByteSpan image;
  pos = 16;
  while (image.empty() && NextChunk(frame, pos, chunk)) {
    if (chunk.id == "ALPH") alpha = chunk.whole;
    if (chunk.id == "VP8 ") image = chunk.whole;
    if (chunk.id == "VP8L") image = chunk.whole, alpha = {};  // lossless carries its own alpha
  }
  if (image.empty()) ThrowInvalid();
  const RgbaImage pixels = DecodeStill(WrapFrame(alpha, image, width, height));
  if (pixels.width != static_cast<int>(width) || pixels.height != static_cast<int>(height))
    ThrowInvalid();

  RgbaImage canvas;
  canvas.width = canvasWidth;
  canvas.height = canvasHeight;
  canvas.rgba.assign(std::size_t(canvasWidth) * canvasHeight * 4, 0);
  for (std::uint32_t y = 0; y < height; ++y)
    std::memcpy(canvas.Row(static_cast<int>(top + y)) + std::size_t{left} * 4,
                pixels.Row(static_cast<int>(y)), std::size_t{width} * 4);
  return canvas;
}

}  // namespace

RgbaImage DecodeWebp(ByteSpan data) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK) ThrowInvalid();
  CheckRasterSize(features.width, features.height, kInvalid);
  if (features.has_animation) return DecodeFirstFrame(data, features.width, features.height);
  return DecodeStill(data);
}

}  // namespace hazewright
