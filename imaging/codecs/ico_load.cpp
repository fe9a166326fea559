// Windows icon (.ico) decoding: the largest image of the icon, from a PNG or a BMP entry.
// Our own parser, as none of the linked libraries reads icons; BMP entries are headerless DIBs
// with an AND mask, a different enough shape from a .bmp file to decode here directly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"

namespace hazewright {
namespace {

constexpr char kInvalid[] = "Icon image is not valid";

[[noreturn]] void ThrowInvalid() {
  throw ImageError(kInvalid);
}

std::uint32_t Le16(ByteSpan d, std::size_t at) {
  return d[at] | d[at + 1] << 8;
}
std::uint32_t Le32(ByteSpan d, std::size_t at) {
  return Le16(d, at) | Le16(d, at + 2) << 16;
}
std::uint32_t Be32(ByteSpan d, std::size_t at) {
  return std::uint32_t{d[at]} << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
}

bool IsPng(ByteSpan d) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return d.size() >= sizeof kSignature && std::memcmp(d.data(), kSignature, 8) == 0;
}

struct Entry {
  ByteSpan data;
  std::int64_t width;
  std::int64_t height;
  int bits;
};

// Size and depth from the entry's own header: directory fields are bytes (0 meaning 256) and
// often left zero for PNG entries.
std::optional<Entry> Describe(ByteSpan d) {
  if (IsPng(d)) {
    if (d.size() < 26) return std::nullopt;
    static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int colorType = d[25];
    const int channels = colorType <= 6 ? kChannels[colorType] : 0;
    return Entry{d, Be32(d, 16), Be32(d, 20), d[24] * (colorType == 3 ? 1 : channels)};
  }
  if (d.size() < 40 || Le32(d, 0) < 40) return std::nullopt;
  const auto width = static_cast<std::int32_t>(Le32(d, 4));
  const auto doubleHeight = static_cast<std::int32_t>(Le32(d, 8));
  return Entry{d, width, doubleHeight / 2, static_cast<int>(Le16(d, 14))};
}

// The entry with the most pixels, then the most bits per pixel; the first one wins a tie.
Entry ChooseLargest(ByteSpan data) {
  if (data.size() < 6 || Le16(data, 0) != 0 || Le16(data, 2) != 1) ThrowInvalid();
  const std::size_t count = Le16(data, 4);
  if (count == 0 || data.size() < 6 + 16 * count) ThrowInvalid();
  std::optional<Entry> best;
  std::optional<Entry> oversized;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * i;
    const std::uint64_t size = Le32(data, at + 8);
    const std::uint64_t offset = Le32(data, at + 12);
    if (offset + size > data.size()) continue;
    std::optional<Entry> entry = Describe(data.subspan(offset, size));
    if (!entry) continue;
    // Sides out of range cannot be decoded, and their area could overflow the comparison.
    if (entry->width < 1 || entry->height < 1 || entry->width > kMaxSide ||
        entry->height > kMaxSide) {
      if (entry->width > 0 && entry->height > 0 && !oversized) oversized = entry;
      continue;
    }
    const std::int64_t area = entry->width * entry->height;
    if (!best || area > best->width * best->height ||
        (area == best->width * best->height && entry->bits > best->bits))
      best = entry;
  }
  if (!best && oversized) throw RasterTooLargeError(oversized->width, oversized->height);
  if (!best) ThrowInvalid();
  return *best;
}

struct Dib {
  ByteSpan d;
  int width;
  int height;
  int bits;
  std::size_t palette;  // offset of the colour table
  std::size_t colours;  // entries in the colour table
  std::size_t xor_;     // offset of the colour bitmap (bottom-up)
  std::size_t xorStride;
  std::size_t and_;  // offset of the 1-bit transparency mask (bottom-up)
  std::size_t andStride;
};

// Colour of pixel x in stored row r of the colour bitmap, as RGBA with the stored alpha byte.
void ReadPixel(const Dib& dib, int r, int x, std::uint8_t* out) {
  const std::uint8_t* row = dib.d.data() + dib.xor_ + dib.xorStride * r;
  if (dib.bits <= 8) {
    const int bitPos = x * dib.bits;
    const unsigned index =
        (row[bitPos / 8] >> (8 - dib.bits - bitPos % 8)) & ((1u << dib.bits) - 1);
    if (index >= dib.colours) ThrowInvalid();
    const std::uint8_t* c = dib.d.data() + dib.palette + 4 * index;
    out[0] = c[2], out[1] = c[1], out[2] = c[0], out[3] = 255;
  } else if (dib.bits == 16) {
    const unsigned v = row[2 * x] | row[2 * x + 1] << 8;  // x1r5g5b5
    for (int c = 0; c < 3; ++c) {
      const unsigned five = (v >> (10 - 5 * c)) & 31;
      out[c] = static_cast<std::uint8_t>(five << 3 | five >> 2);
    }
    out[3] = 255;
  } else {
    const std::uint8_t* p = row + static_cast<std::size_t>(x) * (dib.bits / 8);
    out[0] = p[2], out[1] = p[1], out[2] = p[0];
    out[3] = dib.bits == 32 ? p[3] : 255;
  }
}

RgbaImage DecodeDib(ByteSpan d) {
  const std::uint32_t headerSize = Le32(d, 0);
  Dib dib{d,
          static_cast<std::int32_t>(Le32(d, 4)),
          static_cast<std::int32_t>(Le32(d, 8)) / 2,
          static_cast<int>(Le16(d, 14)),
          headerSize,
          0,
          0,
          0,
          0,
          0};
  CheckRasterSize(dib.width, dib.height, kInvalid);
  const std::uint32_t compression = Le32(d, 16);
  const std::uint32_t used = Le32(d, 32);
  if (compression != 0 || !(dib.bits == 1 || dib.bits == 4 || dib.bits == 8 || dib.bits == 16 ||
                            dib.bits == 24 || dib.bits == 32))
    ThrowInvalid();
  if (dib.bits <= 8) {
    dib.colours = used != 0 ? used : 1u << dib.bits;
    if (dib.colours > (1u << dib.bits)) ThrowInvalid();
  }
  dib.xorStride = (static_cast<std::size_t>(dib.width) * dib.bits + 31) / 32 * 4;
  dib.andStride = (static_cast<std::size_t>(dib.width) + 31) / 32 * 4;
  dib.xor_ = std::size_t{headerSize} + 4 * dib.colours;
  dib.and_ = dib.xor_ + dib.xorStride * dib.height;
  if (dib.and_ > d.size()) ThrowInvalid();
  const bool hasMask = dib.and_ + dib.andStride * dib.height <= d.size();

  RgbaImage image;
  image.width = dib.width;
  image.height = dib.height;
  image.rgba.resize(std::size_t(dib.width) * dib.height * 4);  // every pixel is written
  bool anyAlpha = false;
  for (int y = 0; y < dib.height; ++y) {
    std::uint8_t* out = image.Row(y);
    for (int x = 0; x < dib.width; ++x, out += 4) {
      ReadPixel(dib, dib.height - 1 - y, x, out);
      anyAlpha = anyAlpha || out[3] != 0;
    }
  }
  // 32-bit entries carry their own alpha; old ones leave it all zero and rely on the mask.
  if (dib.bits == 32 && anyAlpha) return image;
  if (!hasMask) ThrowInvalid();
  for (int y = 0; y < dib.height; ++y) {
    const std::uint8_t* mask = d.data() + dib.and_ + dib.andStride * (dib.height - 1 - y);
    std::uint8_t* out = image.Row(y);
    for (int x = 0; x < dib.width; ++x) out[4 * x + 3] = (mask[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
  }
  return image;
}

}  // namespace

RgbaImage DecodeIco(ByteSpan data) {
  const Entry entry = ChooseLargest(data);
  if (!IsPng(entry.data)) return DecodeDib(entry.data);
  try {
    return DecodePng(entry.data);
  } catch (const RasterTooLargeError&) {
    throw;
  } catch (const ImageError&) {
    ThrowInvalid();
  }
}

}  // namespace hazewright
