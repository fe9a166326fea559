// Windows bitmap reader: core, info, V2-V5 and OS/2 headers, indexed, direct and RLE data.
// Our own reader because no library on the platform covers RLE, bitfields and core headers well.
//
// Decisions a bitmap file leaves open:
// - Palette indices beyond the colours the file supplies show as opaque black.
// - Pixels an RLE stream skips (delta, end of line, end of bitmap) stay transparent, so they
//   show white once flattened.
// - RLE runs that go past the end of a row are clipped there: common writers let the last run
//   of a row cover the row's padding. Pixels below the last row are damage.
// - A 32-bit BI_RGB fourth byte is padding. An alpha mask whose channel is zero everywhere is
//   treated as absent: writers that fill the header's mask but not the pixels are common, and
//   honouring it would erase the picture.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

#include "imaging/base/cancel.h"
#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"

namespace hazewright {
namespace {

constexpr char kInvalid[] = "Bitmap image is not valid";

[[noreturn]] void Invalid() {
  throw ImageError(kInvalid);
}

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;
constexpr std::size_t kFileHeaderSize = 14;

// Little-endian fields, every read bounds-checked against the file.
class Reader {
 public:
  explicit Reader(ByteSpan data) : data_(data) {}
  std::size_t Size() const { return data_.size(); }
  bool Has(std::uint64_t at, std::uint64_t count) const {
    return at <= data_.size() && count <= data_.size() - at;
  }
  const std::uint8_t* Bytes(std::uint64_t at, std::uint64_t count) const {
    if (!Has(at, count)) Invalid();
    return data_.data() + at;
  }
  std::uint32_t U16(std::uint64_t at) const {
    const std::uint8_t* p = Bytes(at, 2);
    return p[0] | p[1] << 8;
  }
  std::uint32_t U32(std::uint64_t at) const {
    const std::uint8_t* p = Bytes(at, 4);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }

 private:
  ByteSpan data_;
};

struct Header {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool topDown = false;
  int bits = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t colorsUsed = 0;
  std::uint64_t pixelOffset = 0;
  std::uint64_t paletteOffset = 0;
  int paletteEntrySize = 4;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
};

bool IsInfoHeaderSize(std::uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

void ReadMasks(const Reader& in, Header& h, std::uint32_t headerSize) {
  const std::uint64_t at = kFileHeaderSize + 40;
  if (headerSize == 40) {
    // Masks follow a plain info header, before the palette.
    const int count = h.compression == kBiAlphaBitfields ? 4 : 3;
    for (int i = 0; i < count; ++i) h.masks[i] = in.U32(at + 4 * i);
    h.paletteOffset += 4 * count;
  } else if (headerSize >= 52 && headerSize != 64) {
    for (int i = 0; i < 3; ++i) h.masks[i] = in.U32(at + 4 * i);
    if (headerSize >= 56) h.masks[3] = in.U32(at + 12);
  } else {
    Invalid();
  }
}

bool BitsFitCompression(int bits, std::uint32_t compression) {
  switch (compression) {
    case kBiRgb:
      return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
             bits == 32;
    case kBiRle8:
      return bits == 8;
    case kBiRle4:
      return bits == 4;
    case kBiBitfields:
    case kBiAlphaBitfields:
      return bits == 16 || bits == 32;
    default:
      return false;
  }
}

Header ReadHeader(const Reader& in) {
  if (!in.Has(0, kFileHeaderSize + 4) || in.Bytes(0, 2)[0] != 'B' || in.Bytes(0, 2)[1] != 'M')
    Invalid();
  Header h;
  h.pixelOffset = in.U32(10);
  const std::uint32_t headerSize = in.U32(kFileHeaderSize);
  h.paletteOffset = kFileHeaderSize + headerSize;
  if (headerSize == 12) {
    h.width = in.U16(18);
    h.height = in.U16(20);
    h.bits = static_cast<int>(in.U16(24));
    h.paletteEntrySize = 3;
  } else if (IsInfoHeaderSize(headerSize)) {
    h.width = static_cast<std::int32_t>(in.U32(18));
    const std::int32_t height = static_cast<std::int32_t>(in.U32(22));
    h.topDown = height < 0;
    h.height = h.topDown ? -static_cast<std::int64_t>(height) : height;
    h.bits = static_cast<int>(in.U16(28));
    h.compression = in.U32(30);
    h.colorsUsed = in.U32(46);
    // OS/2 2.x reuses codes 3 and 4 for Huffman and RLE24, which nothing writes any more.
    if (headerSize == 64 && h.compression > kBiRle4) Invalid();
    if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields)
      ReadMasks(in, h, headerSize);
  } else {
    Invalid();
  }
  if (!BitsFitCompression(h.bits, h.compression)) Invalid();
  CheckRasterSize(h.width, h.height, kInvalid);
  if (h.pixelOffset < h.paletteOffset || h.pixelOffset > in.Size()) Invalid();
  return h;
}

using Rgba = std::array<std::uint8_t, 4>;
using Palette = std::array<Rgba, 256>;

Palette ReadPalette(const Reader& in, const Header& h) {
  Palette palette;
  palette.fill(Rgba{0, 0, 0, 255});
  const std::uint64_t capacity = std::uint64_t{1} << h.bits;
  std::uint64_t count =
      h.colorsUsed != 0 ? std::min<std::uint64_t>(h.colorsUsed, capacity) : capacity;
  count = std::min<std::uint64_t>(count, (h.pixelOffset - h.paletteOffset) / h.paletteEntrySize);
  if (count == 0) Invalid();
  const std::uint8_t* p = in.Bytes(h.paletteOffset, count * h.paletteEntrySize);
  for (std::uint64_t i = 0; i < count; ++i, p += h.paletteEntrySize)
    palette[i] = Rgba{p[2], p[1], p[0], 255};
  return palette;
}

// A bitfield mask as shift and maximum, so values of any width scale to 0..255.
class Channel {
 public:
  explicit Channel(std::uint32_t mask)
      : mask_(mask), shift_(mask == 0 ? 0 : std::countr_zero(mask)), max_(mask >> shift_) {}
  bool Present() const { return mask_ != 0; }
  std::uint8_t operator()(std::uint32_t value) const {
    if (max_ == 0) return 0;
    const std::uint64_t v = (value & mask_) >> shift_;
    return static_cast<std::uint8_t>((v * 255 + max_ / 2) / max_);
  }

 private:
  std::uint32_t mask_;
  int shift_;
  std::uint32_t max_;
};

class ImageWriter {
 public:
  ImageWriter(RgbaImage& image, bool topDown) : image_(image), topDown_(topDown) {}
  // Row as stored in the file (0 = first stored row) to its place in the picture.
  std::uint8_t* FileRow(std::int64_t row) {
    return image_.Row(static_cast<int>(topDown_ ? row : image_.height - 1 - row));
  }

 private:
  RgbaImage& image_;
  bool topDown_;
};

void DecodeIndexedRow(const std::uint8_t* src, int width, int bits, const Palette& palette,
                      std::uint8_t* dst) {
  const unsigned mask = (1u << bits) - 1;
  for (int x = 0; x < width; ++x, dst += 4) {
    const std::size_t bit = static_cast<std::size_t>(x) * bits;
    const unsigned index = (src[bit / 8] >> (8 - bits - bit % 8)) & mask;
    std::copy_n(palette[index].data(), 4, dst);
  }
}

// Returns the OR of every alpha value written, so the caller can tell an unused alpha mask.
std::uint8_t DecodeDirectRow(const std::uint8_t* src, int width, int bits,
                             const std::array<Channel, 4>& channels, std::uint8_t* dst) {
  std::uint8_t alphaSeen = 0;
  for (int x = 0; x < width; ++x, dst += 4) {
    if (bits == 24) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = 255;
      src += 3;
      continue;
    }
    std::uint32_t v = src[0] | src[1] << 8;
    if (bits == 32)
      v |= static_cast<std::uint32_t>(src[2]) << 16 | static_cast<std::uint32_t>(src[3]) << 24;
    src += bits / 8;
    dst[0] = channels[0](v);
    dst[1] = channels[1](v);
    dst[2] = channels[2](v);
    dst[3] = channels[3].Present() ? channels[3](v) : 255;
    alphaSeen |= dst[3];
  }
  return alphaSeen;
}

std::array<Channel, 4> ChannelsFor(const Header& h) {
  if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields)
    return {Channel(h.masks[0]), Channel(h.masks[1]), Channel(h.masks[2]), Channel(h.masks[3])};
  if (h.bits == 16) return {Channel(0x7C00), Channel(0x03E0), Channel(0x001F), Channel(0)};
  return {Channel(0x00FF0000), Channel(0x0000FF00), Channel(0x000000FF), Channel(0)};
}

std::uint64_t StrideOf(const Header& h) {
  return (static_cast<std::uint64_t>(h.width) * h.bits + 31) / 32 * 4;
}

// The stored rows, checked to lie inside the file; the last row's padding may be missing.
const std::uint8_t* UncompressedRows(const Reader& in, const Header& h) {
  const std::uint64_t usedBytes = (static_cast<std::uint64_t>(h.width) * h.bits + 7) / 8;
  return in.Bytes(h.pixelOffset, StrideOf(h) * (h.height - 1) + usedBytes);
}

void DecodeUncompressed(const std::uint8_t* pixels, const Header& h, const Palette& palette,
                        RgbaImage& image) {
  const std::uint64_t stride = StrideOf(h);
  ImageWriter writer(image, h.topDown);
  const int width = static_cast<int>(h.width);
  if (h.bits <= 8) {
    for (std::int64_t row = 0; row < h.height; ++row) {
      CheckCancel();
      DecodeIndexedRow(pixels + row * stride, width, h.bits, palette, writer.FileRow(row));
    }
    return;
  }
  const std::array<Channel, 4> channels = ChannelsFor(h);
  std::uint8_t alphaSeen = 0;
  for (std::int64_t row = 0; row < h.height; ++row) {
    CheckCancel();
    alphaSeen |=
        DecodeDirectRow(pixels + row * stride, width, h.bits, channels, writer.FileRow(row));
  }
  if (channels[3].Present() && alphaSeen == 0)
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
}

// Run-length data: pairs (count, value) with escapes 0/0 end of line, 0/1 end of bitmap,
// 0/2 delta and 0/n absolute runs padded to 16 bits. Without an image it only checks the
// stream, so a damaged one fails before the picture's memory exists.
class RleDecoder {
 public:
  RleDecoder(const Reader& in, const Header& h, const Palette& palette, RgbaImage* image)
      : in_(in), h_(h), palette_(palette), image_(image), pos_(h.pixelOffset) {}

  void Run() {
    const bool four = h_.compression == kBiRle4;
    for (;;) {
      const std::uint8_t* pair = in_.Bytes(pos_, 2);
      pos_ += 2;
      if (pair[0] > 0) {
        for (int i = 0; i < pair[0]; ++i)
          Put(four ? (i % 2 == 0 ? pair[1] >> 4 : pair[1] & 15) : pair[1]);
      } else if (pair[1] == 0) {
        x_ = 0;
        if (++row_ > h_.height) Invalid();
        CheckCancel();
      } else if (pair[1] == 1) {
        return;
      } else if (pair[1] == 2) {
        const std::uint8_t* delta = in_.Bytes(pos_, 2);
        pos_ += 2;
        x_ += delta[0];
        row_ += delta[1];
        if (x_ > h_.width || row_ > h_.height) Invalid();
      } else {
        Absolute(pair[1], four);
      }
    }
  }

 private:
  void Absolute(int count, bool four) {
    const std::uint64_t bytes = four ? (count + 1) / 2 : count;
    const std::uint8_t* src = in_.Bytes(pos_, (bytes + 1) & ~std::uint64_t{1});
    pos_ += (bytes + 1) & ~std::uint64_t{1};
    for (int i = 0; i < count; ++i)
      Put(four ? (i % 2 == 0 ? src[i / 2] >> 4 : src[i / 2] & 15) : src[i]);
  }

  void Put(unsigned index) {
    if (row_ >= h_.height) Invalid();
    if (x_ >= h_.width) return;
    if (image_ != nullptr)
      std::copy_n(palette_[index].data(), 4,
                  ImageWriter(*image_, h_.topDown).FileRow(row_) + x_ * 4);
    ++x_;
  }

  const Reader& in_;
  const Header& h_;
  const Palette& palette_;
  RgbaImage* image_;
  std::uint64_t pos_;
  std::int64_t x_ = 0;
  std::int64_t row_ = 0;
};

}  // namespace

RgbaImage DecodeBmp(ByteSpan data) {
  const Reader in(data);
  const Header h = ReadHeader(in);
  const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
  // Everything that can be checked cheaply is checked before the pixel memory exists.
  const Palette palette = h.bits <= 8 ? ReadPalette(in, h) : Palette{};
  const std::uint8_t* rows = rle ? nullptr : UncompressedRows(in, h);
  if (rle) RleDecoder(in, h, palette, nullptr).Run();
  RgbaImage image;
  image.width = static_cast<int>(h.width);
  image.height = static_cast<int>(h.height);
  const std::size_t bytes = static_cast<std::size_t>(h.width) * h.height * 4;
  if (rle) {
    image.rgba.resize(bytes, 0);  // pixels the stream skips stay transparent
    RleDecoder(in, h, palette, &image).Run();
  } else {
    image.rgba.resize(bytes);  // every pixel is written
    DecodeUncompressed(rows, h, palette, image);
  }
  return image;
}

std::optional<Bmp24Layout> PlainBmp24Layout(ByteSpan header) {
  if (header.size() < kBmp24HeaderBytes) return std::nullopt;
  const Reader in(header);
  if (header[0] != 'B' || header[1] != 'M' || in.U32(10) != kBmp24HeaderBytes ||
      in.U32(kFileHeaderSize) != 40 || in.U16(28) != 24 || in.U32(30) != kBiRgb)
    return std::nullopt;
  const auto width = static_cast<std::int32_t>(in.U32(18));
  const auto height = static_cast<std::int32_t>(in.U32(22));  // negative: stored top down
  const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
  if (width <= 0 || rows <= 0) return std::nullopt;
  try {
    CheckRasterSize(width, rows, kInvalid);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return Bmp24Layout{width, static_cast<int>(rows), height < 0};
}

Raster24 DecodeBmpOnWhite(ByteSpan data) {
  const Reader in(data);
  const Header h = ReadHeader(in);
  if (h.bits != 24 || h.compression != kBiRgb) return FlattenOnWhite(DecodeBmp(data));
  // 24-bit rows are already the raster's pixels: one copy per row, no RGBA picture between.
  const std::uint8_t* rows = UncompressedRows(in, h);
  const std::uint64_t stride = StrideOf(h);
  Raster24 raster = Raster24::ForOverwrite(static_cast<int>(h.width), static_cast<int>(h.height));
  const std::size_t rowBytes = static_cast<std::size_t>(h.width) * 3;
  for (std::int64_t row = 0; row < h.height; ++row) {
    CheckCancel();
    const int y = static_cast<int>(h.topDown ? row : h.height - 1 - row);
    std::copy_n(rows + row * stride, rowBytes, raster.Row(y));
  }
  return raster;
}

}  // namespace hazewright
