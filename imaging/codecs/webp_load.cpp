// WebP decoding with libwebp into straight RGBA; an animation yields its first frame. An extended
// file's EXIF orientation turns the picture upright, as the Gaussian engine's model library does,
// and its ICCP profile is kept when sound.
//
// The first frame, the EXIF and the ICCP chunk are cut out of the RIFF container here rather
// than with libwebpdemux: the container is a flat list of chunks, and one frame wrapped as a
// still file decodes with the same libwebp calls as any other, without another library to link.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include <webp/decode.h>

#include "imaging/base/cancel.h"
#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "imaging/codecs/icc_profile.h"
#include "imaging/codecs/orientation.h"

namespace hazewright {
namespace {

constexpr char kInvalid[] = "WebP image is not valid";
// How a file is cut for the incremental decoder: about this many pieces, none smaller than that.
constexpr std::size_t kPieces = 64;
constexpr std::size_t kMinPieceBytes = 512;

[[noreturn]] void ThrowInvalid() {
  throw ImageError(kInvalid);
}

// A failure libwebp reported, with its status name (as its own tools print it) as the reason.
[[noreturn]] void ThrowInvalid(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      throw ImageError(kInvalid, ErrorKind::kNoMemory, "out of memory");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      throw ImageError(kInvalid, ErrorKind::kUnsupported, "unsupported feature");
    case VP8_STATUS_NOT_ENOUGH_DATA:
      throw ImageError(kInvalid, ErrorKind::kDamaged, "not enough data");
    case VP8_STATUS_INVALID_PARAM:
      throw ImageError(kInvalid, ErrorKind::kDamaged, "invalid parameter");
    default:
      throw ImageError(kInvalid, ErrorKind::kDamaged, "bitstream error");
  }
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

// What a decode in one call refuses as "not enough data" before it starts, and a decoder fed in
// pieces cannot know: a RIFF container, or the image chunk in it, claiming more bytes than the
// file holds. The pieces would decode a file cut after its last needed byte.
bool ClaimsMoreThanItHolds(ByteSpan data) {
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0) return false;
  if (std::uint64_t{Le(data, 4, 4)} + 8 > data.size()) return true;
  for (std::size_t pos = 12; data.size() - pos >= 8;) {
    const std::string_view id(reinterpret_cast<const char*>(data.data() + pos), 4);
    const std::uint64_t size = Le(data, pos + 4, 4);
    if (id == "VP8 " || id == "VP8L") return size > data.size() - pos - 8;
    if (size + (size & 1) > data.size() - pos - 8) return false;  // the library says what is wrong
    pos += 8 + size + (size & 1);
  }
  return false;
}

struct IncrementalDecoderDelete {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// The file is handed to libwebp's incremental decoder a piece at a time, so that work nobody
// waits for stops between pieces; it makes the same pixels as WebPDecode in one call. A piece
// yields the rows its bytes hold: small pieces for a small file, so that one unpacking into a
// huge picture is cut up too. A file that ends before its picture does is "not enough data", as
// in one call.
VP8StatusCode DecodeInPieces(ByteSpan data, WebPDecoderConfig& config) {
  if (ClaimsMoreThanItHolds(data)) return VP8_STATUS_NOT_ENOUGH_DATA;
  const std::unique_ptr<WebPIDecoder, IncrementalDecoderDelete> decoder(
      WebPIDecode(nullptr, 0, &config));
  if (!decoder) return VP8_STATUS_OUT_OF_MEMORY;
  const std::size_t piece = std::max(kMinPieceBytes, data.size() / kPieces);
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  for (std::size_t fed = 0; status == VP8_STATUS_SUSPENDED && fed < data.size();) {
    CheckCancel();
    fed += std::min(piece, data.size() - fed);
    status = WebPIUpdate(decoder.get(), data.data(), fed);
  }
  return status == VP8_STATUS_SUSPENDED ? VP8_STATUS_NOT_ENOUGH_DATA : status;
}

RgbaImage DecodeStill(ByteSpan data) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw ImageError("WebP library version mismatch");
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &config.input);
  if (status != VP8_STATUS_OK) ThrowInvalid(status);
  if (config.input.has_animation) ThrowInvalid();
  CheckRasterSize(config.input.width, config.input.height, kInvalid);
  RgbaImage image;
  image.width = config.input.width;
  image.height = config.input.height;
  image.rgba.resize(std::size_t(image.width) * image.height * 4);  // written whole or failed
  // libwebp's default options, as WebPDecodeRGBAInto uses them, but with the status kept.
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.rgba.data();
  config.output.u.RGBA.stride = image.width * 4;
  config.output.u.RGBA.size = image.rgba.size();
  const VP8StatusCode decoded = DecodeInPieces(data, config);
  if (decoded != VP8_STATUS_OK) ThrowInvalid(decoded);
  return image;
}

// What an extended file says beside its pixels: the orientation of its EXIF chunk (1 without
// one) and its ICCP chunk. As for libwebp's demuxer, each counts only where the VP8X flags
// announce it; a simple file (VP8 or VP8L first) has neither.
struct Extras {
  int orientation = 1;
  ByteSpan icc;
};

constexpr std::uint8_t kIccFlag = 0x20;
constexpr std::uint8_t kExifFlag = 0x08;

Extras ExtrasOf(ByteSpan data) {
  Extras extras;
  std::size_t pos = 12;
  Chunk chunk;
  if (!NextChunk(data, pos, chunk) || chunk.id != "VP8X" || chunk.payload.empty()) return extras;
  const std::uint8_t flags = chunk.payload[0];
  while (NextChunk(data, pos, chunk)) {
    if (chunk.id == "EXIF" && (flags & kExifFlag) != 0)
      extras.orientation = ExifBlockOrientation(chunk.payload);
    if (chunk.id == "ICCP" && (flags & kIccFlag) != 0) extras.icc = chunk.payload;
  }
  return extras;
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
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
  if (status != VP8_STATUS_OK) ThrowInvalid(status);
  CheckRasterSize(features.width, features.height, kInvalid);
  RgbaImage image = features.has_animation ? DecodeFirstFrame(data, features.width, features.height)
                                           : DecodeStill(data);
  const Extras extras = ExtrasOf(data);
  image.icc = SoundIccProfile(extras.icc);
  return ApplyOrientation(std::move(image), extras.orientation);
}

}  // namespace hazewright
