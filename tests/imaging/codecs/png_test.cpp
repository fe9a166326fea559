// PNG codec: files written are checked chunk by chunk and row by row with zlib; the decoder is
// fed files of every colour type made here with libpng.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

// The first byte is widened to 32 bits before the shift by 24, because a byte promoted to int and
// shifted that far could leave int's range; the other three shifts fit in an int.
std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
// Appends the most significant byte first, as PNG stores every length and size; 211 becomes 00 00
// 00 D3.
void PutBe32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// type holds the four type characters; data holds only the payload, without the length field or
// the CRC.
struct PngChunk {
  std::string type;
  Bytes data;
};

// Splits a PNG file into its chunks, checking the signature and every CRC on the way.
std::vector<PngChunk> Chunks(const Bytes& file) {
  static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<PngChunk> chunks;
  EXPECT_TRUE(file.size() >= 8 && std::memcmp(file.data(), kSig, 8) == 0);
  std::size_t pos = 8;
  // A chunk takes at least 12 bytes (length, type, CRC), so a shorter tail ends the loop and is
  // then caught by the check after it.
  while (pos + 12 <= file.size()) {
    const std::uint32_t length = Be32(&file[pos]);
    // A length that runs past the end also stops the split, leaving pos short of the file size.
    if (pos + 12 + length > file.size()) break;
    const std::uint8_t* typeAndData = &file[pos + 4];
    // The CRC covers the type and the data but not the length field.
    EXPECT_EQ(crc32(0, typeAndData, 4 + length), Be32(typeAndData + 4 + length));
    chunks.push_back({std::string(reinterpret_cast<const char*>(typeAndData), 4),
                      Bytes(typeAndData + 4, typeAndData + 4 + length)});
    pos += 12 + length;
  }
  // Fails on trailing bytes and on a chunk cut short, since either leaves pos short of the end.
  EXPECT_EQ(pos, file.size());
  return chunks;
}

// Builds a chunk in the layout Chunks reads back (length, type, data, CRC over type and data), so
// WithSize can forge headers that pass the CRC check.
Bytes ChunkBytes(const std::string& type, const Bytes& data) {
  Bytes out;
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  Bytes typeAndData(type.begin(), type.end());
  typeAndData.insert(typeAndData.end(), data.begin(), data.end());
  out.insert(out.end(), typeAndData.begin(), typeAndData.end());
  PutBe32(out, crc32(0, typeAndData.data(), static_cast<uInt>(typeAndData.size())));
  return out;
}

Bytes Inflate(const Bytes& compressed, std::size_t expectedSize) {
  // One byte more than expected, so a stream that inflates larger cannot pass as the right size:
  // it either errors or leaves a size the caller's check rejects.
  Bytes out(expectedSize + 1);
  uLongf size = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &size, compressed.data(), compressed.size()), Z_OK);
  out.resize(size);
  return out;
}

TEST(PngEncodeRgb, WritesOnlyTruecolourChunksWithSubFilterAndSmallIdats) {
  // Noise does not compress, so the data must be spread over several IDAT chunks. Width 211
  // leaves padding in every raster row, which must not reach the file.
  const Raster24 raster = NoiseRaster(211, 150, 7);
  const std::vector<PngChunk> chunks = Chunks(EncodePngRgb(raster));
  // The minimum is IHDR, two IDATs and IEND.
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  Bytes idat;
  // Every chunk between the first and the last must be IDAT, so the encoder may write no other
  // chunk types.
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].type, "IDAT") << "chunk " << i;
    // Each IDAT may hold at most 65535 bytes.
    EXPECT_LE(chunks[i].data.size(), 65535u);
    idat.insert(idat.end(), chunks[i].data.begin(), chunks[i].data.end());
  }
  EXPECT_GT(chunks.size() - 2, 1u) << "expected the data to need more than one IDAT";

  // IHDR is width, height, bit depth, colour type, compression, filter and interlace, so byte 12
  // is the interlace method.
  const Bytes& ihdr = chunks.front().data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(Be32(&ihdr[0]), 211u);
  EXPECT_EQ(Be32(&ihdr[4]), 150u);
  EXPECT_EQ(ihdr[8], 8);   // bit depth
  EXPECT_EQ(ihdr[9], 2);   // truecolour
  EXPECT_EQ(ihdr[12], 0);  // not interlaced

  // zlib records levels 7 to 9 as FLEVEL 3 (6 would be 2).
  ASSERT_GE(idat.size(), 2u);
  // The second zlib header byte is FLG, whose top two bits are FLEVEL.
  EXPECT_EQ(idat[1] >> 6, 3);

  // One filter byte plus three bytes per pixel, 1 + 633 = 634, and no padding, so any padding that
  // reached the file would shift every later row.
  const std::size_t rowBytes = 1 + 211 * 3;
  const Bytes rows = Inflate(idat, rowBytes * 150);
  ASSERT_EQ(rows.size(), rowBytes * 150);
  for (int y = 0; y < 150; ++y) {
    const std::uint8_t* row = &rows[rowBytes * y];
    // Filter type 1 is Sub.
    ASSERT_EQ(row[0], 1) << "filter byte of row " << y;
    // Undo Sub: each byte is stored minus the byte one pixel to its left.
    std::vector<std::uint8_t> rgb(row + 1, row + rowBytes);
    // Starts at the second pixel, because the first has nothing to its left and is stored as it
    // is.
    for (std::size_t i = 3; i < rgb.size(); ++i)
      rgb[i] = static_cast<std::uint8_t>(rgb[i] + rgb[i - 3]);
    // The raster holds BGR, so file byte 0 (red) is compared with raster byte 2.
    const std::uint8_t* bgr = raster.Row(y);
    for (int x = 0; x < 211; ++x) {
      ASSERT_EQ(rgb[3 * x], bgr[3 * x + 2]) << x << "," << y;
      ASSERT_EQ(rgb[3 * x + 1], bgr[3 * x + 1]) << x << "," << y;
      ASSERT_EQ(rgb[3 * x + 2], bgr[3 * x]) << x << "," << y;
    }
  }
}

// Every byte is random, alpha included, so any change the encoder made to colours by alpha would
// break the exact comparison.
RgbaImage NoiseRgba(int width, int height, unsigned seed) {
  RgbaImage image{width, height, Bytes(std::size_t(width) * height * 4)};
  std::mt19937 rng(seed);
  for (auto& b : image.rgba) b = static_cast<std::uint8_t>(rng());
  return image;
}

TEST(PngEncodeRgba, IsAnExactEightBitRgbaFileAtLevelSix) {
  const RgbaImage image = NoiseRgba(37, 23, 3);
  const Bytes file = EncodePngRgba(image);
  const std::vector<PngChunk> chunks = Chunks(file);
  ASSERT_GE(chunks.size(), 3u);
  const Bytes& ihdr = chunks.front().data;
  EXPECT_EQ(ihdr[8], 8);
  // Colour type 6 is RGBA.
  EXPECT_EQ(ihdr[9], 6);
  EXPECT_EQ(ihdr[12], 0);
  Bytes idat;
  for (const auto& c : chunks)
    if (c.type == "IDAT") idat.insert(idat.end(), c.data.begin(), c.data.end());
  ASSERT_GE(idat.size(), 2u);
  EXPECT_EQ(idat[1] >> 6, 2);  // zlib's default level 6

  // Read back with libpng's own simplified reader, independent of our decoder.
  png_image read;
  // The simplified reader needs the png_image zeroed before use.
  std::memset(&read, 0, sizeof read);
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&read, file.data(), file.size()));
  // The format is set after begin_read, asking libpng to convert whatever it read to RGBA.
  read.format = PNG_FORMAT_RGBA;
  Bytes pixels(PNG_IMAGE_SIZE(read));
  // A row stride of 0 lets libpng use the minimal stride, which is how image.rgba is laid out;
  // there is no background and no colour map.
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(read.width, 37u);
  EXPECT_EQ(read.height, 23u);
  EXPECT_EQ(pixels, image.rgba);

  // Our own decoder must give back the same bytes as libpng.
  const RgbaImage decoded = DecodePng(file);
  EXPECT_EQ(decoded.width, 37);
  EXPECT_EQ(decoded.height, 23);
  EXPECT_EQ(decoded.rgba, image.rgba);
}

TEST(PngEncode, EmptyImageIsAnError) {
  // Both encoders must refuse an image with no pixels.
  EXPECT_THROW(EncodePngRgba(RgbaImage{}), ImageError);
  EXPECT_THROW(EncodePngRgb(Raster24(0, 0)), ImageError);
}

// ---- decoder ---------------------------------------------------------------------------------

struct Case {
  // name is used only as the test's name.
  const char* name;
  int colorType;
  int depth;
  bool interlaced;
  bool trns;
};

// 13 is not a multiple of 8, so sub-byte depths end rows on a partial byte; at depth 1 a row is 13
// bits, two bytes with three padding bits.
constexpr int kW = 13;
// Taller than the decoder's band of rows, so every pass is read in several bands.
constexpr int kH = 41;

int Channels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      // A palette pixel is one index sample.
      return 1;  // palette index
  }
}

// Sample values spread over the whole range of the depth.
unsigned Sample(const Case& c, int x, int y, int ch) {
  // The largest sample of the depth, 15 at depth 4.
  const unsigned max = (1u << c.depth) - 1;
  // Indices cycle through every palette entry, 0 to 3 at depth 2.
  if (c.colorType == PNG_COLOR_TYPE_PALETTE) return (x + 3 * y) % (max + 1);
  // Masking keeps the value within the depth; for Gray8 at (2, 3) it is 74 + 273 + 42 = 389,
  // masked to 133.
  const unsigned v = c.depth == 16 ? x * 4099u + y * 7919u + ch * 30011u + x * y * 13u
                                   : x * 37u + y * 91u + ch * 53u + x * y * 7u;
  return v & max;
}

// The byte casts wrap, so entry 10 is red 405 -> 149, green 85, blue 970 -> 202.
png_color PaletteColour(unsigned i) {
  return png_color{static_cast<png_byte>(i * 40 + 5), static_cast<png_byte>(255 - i * 17),
                   static_cast<png_byte>(i * 97)};
}
// Only the first entries get a tRNS value, as in real files; the rest stay opaque.
std::vector<png_byte> PaletteAlpha(int depth) {
  // Depth 1 has only two entries, so it gets a single alpha value; entries past the list are
  // opaque by the PNG rules, as Expected assumes.
  return depth == 1 ? std::vector<png_byte>{0} : std::vector<png_byte>{0, 128, 200};
}

// The gray value or colour made transparent by tRNS: one that occurs at (2, 3).
png_color_16 TransparentColour(const Case& c) {
  // All fields are filled: libpng takes gray for gray types and red, green and blue for
  // truecolour. Taking the sample at (2, 3) makes sure the colour occurs, which the decode test
  // asserts.
  png_color_16 t{};
  t.gray = static_cast<png_uint_16>(Sample(c, 2, 3, 0));
  t.red = static_cast<png_uint_16>(Sample(c, 2, 3, 0));
  t.green = static_cast<png_uint_16>(Sample(c, 2, 3, 1));
  t.blue = static_cast<png_uint_16>(Sample(c, 2, 3, 2));
  return t;
}

// libpng's write callback: appends each block to the Bytes that png_set_write_fn registered.
void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Output goes to memory, so there is nothing to flush.
void NoFlush(png_structp) {}

Bytes MakePng(const Case& c) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, WriteToVector, NoFlush);
  png_set_IHDR(png, info, kW, kH, c.depth, c.colorType,
               c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  std::vector<png_byte> alpha = PaletteAlpha(c.depth);
  png_color_16 transparent = TransparentColour(c);
  if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
    // A full palette of 2^depth entries, so every index Sample can give has a colour.
    for (unsigned i = 0; i < (1u << c.depth); ++i) palette.push_back(PaletteColour(i));
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // The palette form of tRNS: one alpha per leading entry.
    if (c.trns) png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
  } else if (c.trns) {
    // The colour form of tRNS, for gray and truecolour without an alpha channel.
    png_set_tRNS(png, info, nullptr, 0, &transparent);
  }
  png_write_info(png, info);

  const int channels = Channels(c.colorType);
  // Bits rounded up to bytes: Gray1 gives (13 + 7) / 8 = 2, Rgb16 gives 78.
  const std::size_t rowBytes = (std::size_t(kW) * channels * c.depth + 7) / 8;
  std::vector<Bytes> rows(kH, Bytes(rowBytes, 0));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      for (int ch = 0; ch < channels; ++ch) {
        const unsigned v = Sample(c, x, y, ch);
        // The sample's bit offset within its row.
        const std::size_t bit = (std::size_t(x) * channels + ch) * c.depth;
        if (c.depth == 16) {
          // 16-bit samples are stored big-endian.
          rows[y][bit / 8] = static_cast<std::uint8_t>(v >> 8);
          rows[y][bit / 8 + 1] = static_cast<std::uint8_t>(v);
        } else {
          // Sub-byte samples are packed from the most significant bit: at depth 2 the sample at
          // bit 2 is shifted left by 8 - 2 - 2 = 4. The rows start zeroed, so OR builds each byte.
          rows[y][bit / 8] |= static_cast<std::uint8_t>(v << (8 - c.depth - bit % 8));
        }
      }
    }
    pointers.push_back(rows[y].data());
  }
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// What a pixel must decode to, from the PNG rules: samples scaled to 8 bits (16-bit samples
// rounded to the nearest 8-bit value), gray copied to R, G and B, palette looked up, tRNS alpha.
std::uint8_t To8(unsigned v, int depth) {
  // 16-bit samples round to the nearest 8-bit value: 128 gives 0, 129 gives 1, 65535 gives 255.
  if (depth == 16) return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
  // Lower depths scale exactly onto 0 to 255: at depth 2, 1 gives 85; at depth 4, 7 gives 119.
  return static_cast<std::uint8_t>(v * 255u / ((1u << depth) - 1));
}

std::vector<std::uint8_t> Expected(const Case& c, int x, int y) {
  if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
    const unsigned i = Sample(c, x, y, 0);
    const png_color p = PaletteColour(i);
    const std::vector<png_byte> alpha = PaletteAlpha(c.depth);
    // Indices past the tRNS list are opaque.
    const std::uint8_t a = c.trns && i < alpha.size() ? alpha[i] : 255;
    return {p.red, p.green, p.blue, a};
  }
  const bool color = (c.colorType & PNG_COLOR_MASK_COLOR) != 0;
  const bool hasAlpha = (c.colorType & PNG_COLOR_MASK_ALPHA) != 0;
  unsigned raw[3];
  // For gray, channel 0 is read three times, which copies it to R, G and B.
  for (int ch = 0; ch < 3; ++ch) raw[ch] = Sample(c, x, y, color ? ch : 0);
  std::uint8_t alpha = 255;
  // The alpha sample is channel 3 for RGBA and channel 1 for gray with alpha.
  if (hasAlpha) alpha = To8(Sample(c, x, y, color ? 3 : 1), c.depth);
  // tRNS is matched against the raw samples at full depth, before any scaling, and makes a pixel
  // either fully transparent or opaque.
  if (c.trns) {
    const png_color_16 t = TransparentColour(c);
    const bool match =
        color ? raw[0] == t.red && raw[1] == t.green && raw[2] == t.blue : raw[0] == t.gray;
    alpha = match ? 0 : 255;
  }
  return {To8(raw[0], c.depth), To8(raw[1], c.depth), To8(raw[2], c.depth), alpha};
}

class PngDecode : public ::testing::TestWithParam<Case> {};

TEST_P(PngDecode, GivesStraightEightBitRgba) {
  const Case& c = GetParam();
  const RgbaImage image = DecodePng(MakePng(c));
  ASSERT_EQ(image.width, kW);
  ASSERT_EQ(image.height, kH);
  ASSERT_EQ(image.rgba.size(), std::size_t(kW) * kH * 4);
  int transparent = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const std::uint8_t* p = image.Row(y) + 4 * x;
      ASSERT_EQ(std::vector<std::uint8_t>(p, p + 4), Expected(c, x, y))
          << "pixel " << x << "," << y;
      // Counts fully transparent pixels, to show the tRNS colour was actually exercised.
      transparent += p[3] == 0;
    }
  }
  if (c.trns) {
    EXPECT_GT(transparent, 0) << "the tRNS colour should occur";
  }
}

// tRNS appears only with gray, truecolour and palette, since PNG does not allow it with an alpha
// channel; the interlaced cases cover Adam7 at sub-byte, palette, 8-bit and 16-bit depths.
INSTANTIATE_TEST_SUITE_P(
    AllColourTypes, PngDecode,
    ::testing::Values(Case{"Gray1", PNG_COLOR_TYPE_GRAY, 1, false, false},
                      Case{"Gray2", PNG_COLOR_TYPE_GRAY, 2, false, false},
                      Case{"Gray4", PNG_COLOR_TYPE_GRAY, 4, false, false},
                      Case{"Gray8", PNG_COLOR_TYPE_GRAY, 8, false, false},
                      Case{"Gray16", PNG_COLOR_TYPE_GRAY, 16, false, false},
                      Case{"Gray8Trns", PNG_COLOR_TYPE_GRAY, 8, false, true},
                      Case{"Gray16Trns", PNG_COLOR_TYPE_GRAY, 16, false, true},
                      Case{"GrayAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
                      Case{"GrayAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
                      Case{"Palette1Trns", PNG_COLOR_TYPE_PALETTE, 1, false, true},
                      Case{"Palette2Trns", PNG_COLOR_TYPE_PALETTE, 2, false, true},
                      Case{"Palette4Trns", PNG_COLOR_TYPE_PALETTE, 4, false, true},
                      Case{"Palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
                      Case{"Palette8Trns", PNG_COLOR_TYPE_PALETTE, 8, false, true},
                      Case{"Rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
                      Case{"Rgb8Trns", PNG_COLOR_TYPE_RGB, 8, false, true},
                      Case{"Rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
                      Case{"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
                      Case{"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
                      Case{"Gray1Interlaced", PNG_COLOR_TYPE_GRAY, 1, true, false},
                      Case{"Palette4Interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, true},
                      Case{"Rgb8Interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
                      Case{"Rgba16Interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

std::string DecodeError(const Bytes& data) {
  return DecodeErrorOf([&] { DecodePng(data); });
}

TEST(PngDecodeErrors, DamagedInputGivesLibpngsMessage) {
  const Bytes good = MakePng({"Rgb8", PNG_COLOR_TYPE_RGB, 8, false, false});
  EXPECT_EQ(DecodeError(Bytes{}), "PNG file is empty");
  // The start of a JPEG file.
  EXPECT_EQ(DecodeError(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}),
            "Not a PNG file");

  Bytes badCrc = good;
  // 8 signature bytes, 8 for IHDR's length and type and 13 for its data reach the CRC; the +2
  // flips its third byte.
  badCrc[8 + 8 + 13 + 2] ^= 0x55;  // inside the IHDR CRC
  EXPECT_EQ(DecodeError(badCrc), "IHDR: CRC error");

  // Cut inside the signature, inside IHDR, right after it, and inside the image data.
  for (std::size_t cut :
       {std::size_t{5}, std::size_t{20}, std::size_t{33}, good.size() / 2, good.size() - 20}) {
    const std::string error = DecodeError(Bytes(good.begin(), good.begin() + cut));
    EXPECT_NE(error, "decoded") << "cut at " << cut;
    EXPECT_FALSE(error.empty()) << "cut at " << cut;
    // A truncated file must not be reported as one that is too large.
    EXPECT_EQ(error.find("too large"), std::string::npos) << error;
  }
}

TEST(PngDecodeErrors, MissingIendStillDecodesCompleteImage) {
  const Case c{"Rgb8", PNG_COLOR_TYPE_RGB, 8, false, false};
  const Bytes good = MakePng(c);
  // IEND is 12 bytes (zero length, type, CRC), so this cuts exactly that chunk.
  const RgbaImage image = DecodePng(Bytes(good.begin(), good.end() - 12));
  ASSERT_EQ(image.width, kW);
  // The last pixel is checked, so the whole image must have been decoded.
  EXPECT_EQ(std::vector<std::uint8_t>(image.Row(kH - 1) + 4 * (kW - 1), image.Row(kH - 1) + 4 * kW),
            Expected(c, kW - 1, kH - 1));
}

// A minimal file with IHDR and IEND but no image data, so a decoder can only pass by refusing the
// size from the header alone.
Bytes WithSize(std::uint32_t width, std::uint32_t height) {
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  PutBe32(ihdr, width);
  PutBe32(ihdr, height);
  // Bit depth 8, colour type 2 (truecolour), then compression, filter and interlace, all 0.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  const Bytes chunk = ChunkBytes("IHDR", ihdr);
  file.insert(file.end(), chunk.begin(), chunk.end());
  const Bytes end = ChunkBytes("IEND", {});
  file.insert(file.end(), end.begin(), end.end());
  return file;
}

TEST(PngDecodeErrors, OversizedHeaderIsRefusedBeforeDecoding) {
  EXPECT_THROW(DecodePng(WithSize(70000, 10)), RasterTooLargeError);
  EXPECT_THROW(DecodePng(WithSize(10, 70000)), RasterTooLargeError);
  EXPECT_THROW(DecodePng(WithSize(20000, 20000)), RasterTooLargeError);  // too many pixels
  // A zero width is invalid PNG, but it must give some other error than too large.
  const std::string zero = DecodeError(WithSize(0, 10));
  EXPECT_NE(zero, "decoded");
  EXPECT_EQ(zero.find("too large"), std::string::npos);
}

TEST(PngDecodeErrors, RandomDamageNeverCrashes) {
  // Interlaced RGBA, so the damage also lands on the Adam7 path.
  const Bytes good = MakePng({"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false});
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const Bytes damaged = Damaged(good, rng);
    try {
      const RgbaImage image = DecodePng(damaged);
      // Whatever decodes must have a buffer matching its size; an ImageError is an accepted
      // outcome, and anything else fails the test.
      EXPECT_EQ(image.rgba.size(), std::size_t(image.width) * image.height * 4);
    } catch (const ImageError&) {
    }
  }
}

}  // namespace
}  // namespace hazewright
