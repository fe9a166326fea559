// Bitmap reader and writer: header, depth and compression variants, damaged files, size limits.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

// Every rejected file that is not a size failure must carry exactly this text.
constexpr char kInvalid[] = "Bitmap image is not valid";
using Rgba = std::array<std::uint8_t, 4>;
// Transparent black: the colour expected where an RLE stream never writes a pixel.
constexpr Rgba kClear = {0, 0, 0, 0};

// ---- a small builder of bitmap files ---------------------------------------------------------
void Put16(Bytes& b, std::uint32_t v) {
  // Writes little-endian, low byte first. Put32 is two Put16 calls, low half first.
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Overwrites 4 bytes in place starting at at, low byte first. at + 3 must lie inside b.
void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Header fields for MakeBmp. The defaults give a 40-byte info header at 24 bits with no
// compression and no palette.
struct BmpFields {
  std::uint32_t headerSize = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: top-down
  int bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  std::vector<std::uint32_t> masks;  // inside V2+ headers, after a 40-byte one
  std::vector<Rgba> palette;
  Bytes pixels;
};

// Lays out a 14-byte file header, the info header, the palette, then the pixels. The pixel offset
// is 14 + info.size(), so pixels follow the palette with no gap.
Bytes MakeBmp(const BmpFields& s) {
  Bytes info;
  // The 12-byte core header stores width and height in 16 bits each and has no compression, size
  // or colour-count fields.
  if (s.headerSize == 12) {
    Put32(info, 12);
    Put16(info, static_cast<std::uint32_t>(s.width));
    Put16(info, static_cast<std::uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, s.bits);
  } else {
    Put32(info, s.headerSize);
    Put32(info, static_cast<std::uint32_t>(s.width));
    Put32(info, static_cast<std::uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, s.bits);
    Put32(info, s.compression);
    // The image-size field records exactly the number of pixel bytes supplied.
    Put32(info, static_cast<std::uint32_t>(s.pixels.size()));
    Put32(info, 2835);
    Put32(info, 2835);
    Put32(info, s.colorsUsed);
    Put32(info, 0);
    for (std::uint32_t m : s.masks) Put32(info, m);
    while (info.size() < s.headerSize) info.push_back(0);
  }
  // Palette entries are written blue, green, red. They take 4 bytes with a zero fourth byte after
  // a 40-byte or larger header, and 3 bytes after the core header.
  for (const Rgba& c : s.palette) {
    info.insert(info.end(), {c[2], c[1], c[0]});
    if (s.headerSize != 12) info.push_back(0);
  }
  Bytes file = {'B', 'M'};
  Put32(file, static_cast<std::uint32_t>(14 + info.size() + s.pixels.size()));
  Put32(file, 0);
  // Pixel-data offset: for a 40-byte header with no palette this is 14 + 40 = 54.
  Put32(file, static_cast<std::uint32_t>(14 + info.size()));
  file.insert(file.end(), info.begin(), info.end());
  file.insert(file.end(), s.pixels.begin(), s.pixels.end());
  return file;
}

// Rows in file order (bottom-up unless topDown), each padded to 4 bytes; pack(x, y, row)
// appends pixel (x, y) for byte-sized pixels.
Bytes PackRows(int width, int height, int bits, bool topDown,
               const std::function<void(int, int, Bytes&)>& pack) {
  // Bits per row rounded up to a multiple of 32, in bytes. For width 9: 24 bits gives 216 bits, so
  // 28 bytes, and 4 bits gives 36 bits, so 8 bytes.
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  Bytes out;
  for (int r = 0; r < height; ++r) {
    // The file stores rows bottom-up unless topDown is set, so for height 3 the first stored row
    // is picture row 2.
    const int y = topDown ? r : height - 1 - r;
    Bytes row;
    pack(0, y, row);  // pack(0, ...) may append the whole row for sub-byte depths
    // Below 8 bits only pack(0, y, row) is called, and it must write the whole row itself.
    for (int x = 1; bits >= 8 && x < width; ++x) pack(x, y, row);
    // Pads each row with zeros to the stride. A row that pack wrote longer than the stride would
    // be cut to it.
    row.resize(stride, 0);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// Distinct opaque colours. Index 0 is {5, 255, 0, 255} and index 1 is {25, 235, 37, 255}.
std::vector<Rgba> TestPalette(int count) {
  std::vector<Rgba> p;
  for (int i = 0; i < count; ++i)
    p.push_back({static_cast<std::uint8_t>(i * 20 + 5), static_cast<std::uint8_t>(255 - i * 20),
                 static_cast<std::uint8_t>(i * 37 % 256), 255});
  return p;
}

// ---- expected pictures -----------------------------------------------------------------------
RgbaImage Picture(int width, int height, const std::function<Rgba(int, int)>& pixel) {
  // Builds the expected RGBA picture from pixel(x, y), four bytes per pixel in red, green, blue,
  // alpha order.
  RgbaImage img{width, height, Bytes(static_cast<std::size_t>(width) * height * 4, 0)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgba c = pixel(x, y);
      std::copy(c.begin(), c.end(), img.Row(y) + 4 * x);
    }
  return img;
}

// Checks the size first, then every pixel. The first mismatch stops the check and prints its
// coordinates with both values.
void ExpectSameImage(const RgbaImage& actual, const RgbaImage& expected) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  ASSERT_EQ(actual.rgba.size(), expected.rgba.size());
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x) {
      const std::uint8_t* a = actual.Row(y) + 4 * x;
      const std::uint8_t* e = expected.Row(y) + 4 * x;
      ASSERT_TRUE(std::equal(a, a + 4, e))
          << "pixel (" << x << ", " << y << "): got " << +a[0] << "," << +a[1] << "," << +a[2]
          << "," << +a[3] << " want " << +e[0] << "," << +e[1] << "," << +e[2] << "," << +e[3];
    }
}

// Maps v in 0..max onto 0..255, rounded to nearest. For example 16 of 31 gives 16 * 255 / 31 =
// 131.6, so 132.
std::uint8_t Scale(std::uint32_t v, std::uint32_t max) {
  return static_cast<std::uint8_t>(std::lround(v * 255.0 / max));
}

// ---- the table of decodable files ------------------------------------------------------------
struct DecodeCase {
  std::string name;
  Bytes file;
  RgbaImage expected;
};

// 9 x 3 pixels: every depth then needs row padding, and sub-byte depths cross byte borders.
constexpr int kW = 9;
constexpr int kH = 3;

// Palette index (x + 3y) % paletteSize makes neighbouring pixels and rows differ. With fewer
// colours than the depth allows, indices stay inside the palette.
DecodeCase Indexed(const std::string& name, int bits, int paletteSize, bool topDown,
                   std::uint32_t headerSize = 40) {
  const std::vector<Rgba> palette = TestPalette(paletteSize);
  auto index = [&](int x, int y) { return (x + 3 * y) % paletteSize; };
  BmpFields s;
  s.headerSize = headerSize;
  s.width = kW;
  s.height = topDown ? -kH : kH;
  s.bits = bits;
  // The core header has no colour-count field, so the palette size there follows from the depth.
  s.colorsUsed = headerSize == 12 ? 0 : static_cast<std::uint32_t>(paletteSize);
  s.palette = palette;
  s.pixels = PackRows(kW, kH, bits, topDown, [&](int x, int y, Bytes& row) {
    if (bits == 8) {
      row.push_back(static_cast<std::uint8_t>(index(x, y)));
      return;
    }
    // Sub-byte depths pack the row themselves: (9 * bits + 7) / 8 bytes, which is 2 bytes at 1
    // bit, 3 at 2 bits and 5 at 4 bits.
    row.assign((kW * bits + 7) / 8, 0);
    for (int px = 0; px < kW; ++px) {
      const int bit = px * bits;
      // Pixels are packed from the most significant bit. At 4 bits, pixel 1 starts at bit 4, so it
      // is shifted by 8 - 4 - 4 = 0 into the low nibble of byte 0.
      row[bit / 8] |= static_cast<std::uint8_t>(index(px, y) << (8 - bits - bit % 8));
    }
  });
  return {name, MakeBmp(s), Picture(kW, kH, [&](int x, int y) { return palette[index(x, y)]; })};
}

// Red 28x (0 to 224 for x < 9), green 100y + 10 (10, 110, 210), blue 255 - 28x, always opaque.
Rgba Reference(int x, int y) {
  return {static_cast<std::uint8_t>(28 * x), static_cast<std::uint8_t>(100 * y + 10),
          static_cast<std::uint8_t>(255 - 28 * x), 255};
}

DecodeCase Direct24(const std::string& name, bool topDown, std::uint32_t headerSize) {
  BmpFields s;
  s.headerSize = headerSize;
  s.width = kW;
  s.height = topDown ? -kH : kH;
  s.pixels = PackRows(kW, kH, 24, topDown, [](int x, int y, Bytes& row) {
    const Rgba c = Reference(x, y);
    // 24-bit pixels are stored blue, green, red.
    row.insert(row.end(), {c[2], c[1], c[0]});
  });
  return {name, MakeBmp(s), Picture(kW, kH, Reference)};
}

// 32 bits with no compression, where the fourth byte is x * 17 and not zero. The expected picture
// is opaque, so that byte must not be read as alpha.
DecodeCase Rgb32Padding() {
  BmpFields s;
  s.width = kW;
  s.height = kH;
  s.bits = 32;
  s.pixels = PackRows(kW, kH, 32, false, [](int x, int y, Bytes& row) {
    const Rgba c = Reference(x, y);
    row.insert(row.end(), {c[2], c[1], c[0], static_cast<std::uint8_t>(x * 17)});
  });
  return {"Rgb32FourthByteIgnored", MakeBmp(s), Picture(kW, kH, Reference)};
}

// 16-bit pixels from 5- or 6-bit channel values, expected at full 0..255 range.
DecodeCase Direct16(const std::string& name, std::uint32_t headerSize, std::uint32_t compression,
                    bool green6) {
  const int gBits = green6 ? 6 : 5;
  // Red x * 4 % 32 and blue 31 - 3x (31 down to 7) stay within 5 bits. Green 31y (0, 31, 62) fits
  // 6 bits and 15y (0, 15, 30) fits 5.
  auto channels = [&](int x, int y) {
    return std::array<std::uint32_t, 3>{static_cast<std::uint32_t>(x * 4 % 32),
                                        static_cast<std::uint32_t>(y * (green6 ? 31 : 15)),
                                        static_cast<std::uint32_t>(31 - x * 3)};
  };
  BmpFields s;
  s.headerSize = headerSize;
  s.width = kW;
  s.height = kH;
  s.bits = 16;
  s.compression = compression;
  // Only bitfield compression carries masks. With compression 0 the decoder must assume 5-5-5 on
  // its own.
  if (compression == 3)
    s.masks = green6 ? std::vector<std::uint32_t>{0xF800, 0x07E0, 0x001F}
                     : std::vector<std::uint32_t>{0x7C00, 0x03E0, 0x001F};
  s.pixels = PackRows(kW, kH, 16, false, [&](int x, int y, Bytes& row) {
    const auto c = channels(x, y);
    // Red sits above green above blue, so red is shifted by 10 for 5-5-5 and by 11 for 5-6-5.
    Put16(row, c[0] << (5 + gBits) | c[1] << 5 | c[2]);
  });
  return {name, MakeBmp(s), Picture(kW, kH, [&](int x, int y) {
            const auto c = channels(x, y);
            // Each channel is scaled by its own width. Green 31 in 6 bits gives 31 * 255 / 63 =
            // 125.5, which rounds to 125, while red 31 in 5 bits gives 255.
            return Rgba{Scale(c[0], 31), Scale(c[1], (1u << gBits) - 1), Scale(c[2], 31), 255};
          })};
}

// 32-bit bitfields: 8-8-8-8 with alpha in a V5 header, or 10-10-10 after a 40-byte header.
DecodeCase Bitfields32(const std::string& name, bool tenBit, bool zeroAlpha = false) {
  BmpFields s;
  // The 124-byte header holds four masks including alpha. The ten-bit case puts three masks right
  // after a 40-byte header.
  s.headerSize = tenBit ? 40 : 124;
  s.width = kW;
  s.height = kH;
  s.bits = 32;
  s.compression = 3;
  s.masks = tenBit ? std::vector<std::uint32_t>{0x3FF00000, 0x000FFC00, 0x000003FF}
                   : std::vector<std::uint32_t>{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  // Alpha is 30x (0 to 240). With zeroAlpha every pixel's alpha is 0.
  auto alpha = [&](int x) { return zeroAlpha ? 0u : static_cast<std::uint32_t>(30 * x); };
  s.pixels = PackRows(kW, kH, 32, false, [&](int x, int y, Bytes& row) {
    if (tenBit) {
      // Ten-bit channels: red 100x (0 to 800), green 500y (0, 500, 1000), blue 1023 - 100x.
      Put32(row, static_cast<std::uint32_t>(x * 100) << 20 |
                     static_cast<std::uint32_t>(y * 500) << 10 |
                     static_cast<std::uint32_t>(1023 - x * 100));
    } else {
      const Rgba c = Reference(x, y);
      Put32(row, alpha(x) << 24 | c[0] << 16 | c[1] << 8 | c[2]);
    }
  });
  return {
      name, MakeBmp(s), Picture(kW, kH, [&](int x, int y) {
        if (tenBit)
          return Rgba{Scale(x * 100, 1023), Scale(y * 500, 1023), Scale(1023 - x * 100, 1023), 255};
        Rgba c = Reference(x, y);
        // An alpha channel that is 0 everywhere reads as opaque, not transparent. Otherwise alpha
        // passes through unchanged.
        c[3] = zeroAlpha ? 255 : static_cast<std::uint8_t>(alpha(x));
        return c;
      })};
}

// Indices 0..3 are in the palette; 9 and 15 are not and show as opaque black.
DecodeCase OutOfRangeIndex() {
  const std::vector<Rgba> palette = TestPalette(4);
  BmpFields s;
  s.width = 4;
  s.height = 1;
  s.bits = 4;
  s.colorsUsed = 4;
  s.palette = palette;
  // 4-bit indices, high nibble first: 0x19 holds 1 and 9, 0x3F holds 3 and 15. The two zero bytes
  // pad the row to 4 bytes.
  s.pixels = {0x19, 0x3F, 0, 0};
  return {"IndexPastPaletteIsBlack", MakeBmp(s), Picture(4, 1, [&](int x, int) {
            // Pixel 0 is index 1 and pixel 2 is index 3. Pixels 1 and 3 hold 9 and 15, past the
            // four-entry palette, so they are opaque black.
            return x == 0 ? palette[1] : x == 2 ? palette[3] : Rgba{0, 0, 0, 255};
          })};
}

// Rows listed top to bottom; -1 marks a pixel the stream never writes.
RgbaImage RlePicture(const std::vector<std::vector<int>>& rows, const std::vector<Rgba>& palette) {
  // The width comes from the first row, so every row given must have that length.
  const int w = static_cast<int>(rows[0].size());
  return Picture(w, static_cast<int>(rows.size()), [&](int x, int y) {
    const int i = rows[y][x];
    return i < 0 ? kClear : palette[i];
  });
}

// Stream trace: 3,1 writes three of index 1; 0,3,2,3,4,0 is an absolute run of 2,3,4 plus a pad
// byte; 0,0 ends the line; 2,5 writes two of 5; 0,2,2,1 moves right 2 and up 1 to x = 4; 2,6
// writes two of 6; 0,0; 6,7 fills the top row; 0,1 ends the bitmap.
DecodeCase Rle8() {
  const std::vector<Rgba> palette = TestPalette(8);
  BmpFields s;
  s.width = 6;
  s.height = 4;
  s.bits = 8;
  s.compression = 1;
  s.palette = palette;
  // bottom row: run, odd absolute run (padded), end of line; next: run, delta (+2, +1) into the
  // row above, run; end of line; top row: full run; end of bitmap.
  s.pixels = {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 2, 5, 0, 2, 2, 1, 2, 6, 0, 0, 6, 7, 0, 1};
  return {
      "Rle8DeltaAndEndOfLine", MakeBmp(s),
      RlePicture(
          {{7, 7, 7, 7, 7, 7}, {-1, -1, -1, -1, 6, 6}, {5, 5, -1, -1, -1, -1}, {1, 1, 1, 2, 3, 4}},
          palette)};
}

// Stream trace: 5,0x12 writes 1,2,1,2,1; 0,0 ends the line; 0,3,0x34,0x50 is an absolute run of 3,
// 4, 5; 0,2,1,0 moves right 1 to x = 4; 1,0x60 writes a 6; 0,0; 2,0x77 writes two 7s; 0,1 ends the
// bitmap with three top-row pixels unwritten.
DecodeCase Rle4() {
  const std::vector<Rgba> palette = TestPalette(8);
  BmpFields s;
  s.width = 5;
  s.height = 3;
  s.bits = 4;
  s.compression = 2;
  s.palette = palette;
  // bottom: alternating run of 5; middle: absolute 3 nibbles, delta (+1, 0), run of 1; top: run
  // of 2 then end of bitmap, leaving the rest unwritten.
  s.pixels = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 2, 1, 0, 1, 0x60, 0, 0, 2, 0x77, 0, 1};
  return {"Rle4DeltaAndEndOfBitmap", MakeBmp(s),
          RlePicture({{7, 7, -1, -1, -1}, {3, 4, 5, -1, 6}, {1, 2, 1, 2, 1}}, palette)};
}

// Writers often let a row's last run cover the padding up to an even width; the extra pixels
// are clipped at the row's end.
DecodeCase Rle8PaddedRuns() {
  const std::vector<Rgba> palette = TestPalette(8);
  BmpFields s;
  s.width = 5;
  s.height = 2;
  s.bits = 8;
  s.compression = 1;
  s.palette = palette;
  // bottom: run of 6, end of line; top: absolute run of 6, end of bitmap.
  s.pixels = {6, 1, 0, 0, 0, 6, 2, 3, 4, 5, 6, 7, 0, 1};
  return {"Rle8RunsIntoPaddingAreClipped", MakeBmp(s),
          RlePicture({{2, 3, 4, 5, 6}, {1, 1, 1, 1, 1}}, palette)};
}

// In a row of 3, the run 1,2,1,2 keeps 1,2,1, and the absolute nibbles 3,4,5,6 keep 3,4,5.
DecodeCase Rle4PaddedRuns() {
  const std::vector<Rgba> palette = TestPalette(8);
  BmpFields s;
  s.width = 3;
  s.height = 2;
  s.bits = 4;
  s.compression = 2;
  s.palette = palette;
  // bottom: run of 4 alternating 1, 2, end of line; top: absolute run of 4 nibbles, end of bitmap.
  s.pixels = {4, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 1};
  return {"Rle4RunsIntoPaddingAreClipped", MakeBmp(s), RlePicture({{3, 4, 5}, {1, 2, 1}}, palette)};
}

// Each case's name becomes its test name, so names must be unique and valid identifiers.
std::vector<DecodeCase> DecodeCases() {
  return {
      Indexed("Indexed1", 1, 2, false),
      Indexed("Indexed2", 2, 4, false),
      Indexed("Indexed4FewerColours", 4, 6, false),
      Indexed("Indexed8", 8, 10, false),
      Indexed("Indexed8TopDown", 8, 10, true),
      Indexed("Indexed4V5Header", 4, 16, false, 124),
      Indexed("CoreHeaderIndexed8", 8, 10, false, 12),
      Direct24("Rgb24", false, 40),
      Direct24("Rgb24TopDown", true, 40),
      Direct24("Rgb24V4Header", false, 108),
      Direct24("CoreHeaderRgb24", false, 12),
      Rgb32Padding(),
      Direct16("Rgb16Is555", 40, 0, false),
      Direct16("Bitfields565", 40, 3, true),
      Direct16("Bitfields555InV4Header", 108, 3, false),
      Bitfields32("Bitfields32AlphaV5", false),
      Bitfields32("Bitfields32TenBitChannels", true),
      Bitfields32("Bitfields32UnusedAlphaIsOpaque", false, true),
      OutOfRangeIndex(),
      Rle8(),
      Rle4(),
      Rle8PaddedRuns(),
      Rle4PaddedRuns(),
  };
}

// Failures name the case instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class BmpDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(BmpDecodeTest, DeliversThePixels) {
  ExpectSameImage(DecodeBmp(GetParam().file), GetParam().expected);
}

// The name lambda labels each instantiation with its case name instead of an index.
INSTANTIATE_TEST_SUITE_P(Variants, BmpDecodeTest, testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return info.param.name; });

// ---- damaged and mislabelled data ------------------------------------------------------------
void ExpectInvalid(const Bytes& data, const std::string& what) {
  SCOPED_TRACE(what);
  try {
    DecodeBmp(data);
    ADD_FAILURE() << "decoded without error";
  } catch (const RasterTooLargeError& e) {
    ADD_FAILURE() << "size error instead: " << e.what();
  } catch (const ImageError& e) {
    EXPECT_STREQ(e.what(), kInvalid);
  }
}

// An 8-bit RLE file, 6 x 4 by default, with an 8-colour palette and the given stream as its
// pixels.
Bytes Rle8File(Bytes stream, int width = 6, int height = 4) {
  BmpFields s;
  s.width = width;
  s.height = height;
  s.bits = 8;
  s.compression = 1;
  s.palette = TestPalette(8);
  s.pixels = std::move(stream);
  return MakeBmp(s);
}

TEST(BmpDecodeErrors, TruncatedFilesAreInvalid) {
  const DecodeCase rgb24 = Direct24("Rgb24", false, 40);  // 9 x 3: rows of 27 bytes + 1 padding
  const Bytes& whole = rgb24.file;
  // 54 = 14-byte file header + 40-byte info header with no palette, plus 3 rows of 28 bytes each.
  ASSERT_EQ(whole.size(), 54u + 3 * 28);
  // Cuts fall inside the file header (0, 1, 2, 13), inside the info header (17, 30, 53), exactly
  // at its end (54), mid-pixels (100), and two bytes short. The last cut loses one pixel byte as
  // well as the final padding byte.
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{13}, std::size_t{17},
        std::size_t{30}, std::size_t{53}, std::size_t{54}, std::size_t{100}, whole.size() - 2}) {
    ExpectInvalid(Bytes(whole.begin(), whole.begin() + cut), "cut at " + std::to_string(cut));
  }
  // Only the final row's padding missing is tolerated: its pixels are all there.
  const Bytes noFinalPadding(whole.begin(), whole.end() - 1);
  // One byte short loses only the padding of the last stored row, which is picture row 0 in
  // bottom-up order. That row's 27 pixel bytes are intact.
  ExpectSameImage(DecodeBmp(noFinalPadding), rgb24.expected);
}

TEST(BmpDecodeErrors, MislabelledAndCorruptHeadersAreInvalid) {
  // A PNG signature followed by the start of an IHDR chunk, so the first two bytes are not BM.
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                     0,    0,   0,   1,   0,    0,    0,    1,    8, 2, 0, 0,  0,   0,   0};
  ExpectInvalid(png, "PNG bytes");
  const Bytes good = Direct24("Rgb24", false, 40).file;

  struct Patch {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  };
  // Patch offsets: 10 is the pixel offset, 14 the header size, 18 the width, 22 the height, 28 the
  // bit count, 30 the compression. 0xFFFFFFF7 is -9 as a signed width. An offset of 40 points
  // inside the 54-byte headers.
  for (const Patch& p : {Patch{"unknown header size", 14, 20}, Patch{"7 bits", 28, 7},
                         Patch{"RLE8 at 24 bits", 30, 1}, Patch{"embedded JPEG", 30, 4},
                         Patch{"bitfields at 24 bits", 30, 3}, Patch{"offset past end", 10, 5000},
                         Patch{"offset inside header", 10, 40}, Patch{"zero width", 18, 0},
                         Patch{"zero height", 22, 0}, Patch{"negative width", 18, 0xFFFFFFF7}}) {
    Bytes bad = good;
    // The bit count is a 16-bit field, so only its low byte is written. Set32 at 28 would also
    // overwrite the compression field's first two bytes at 30.
    if (p.at == 28)
      bad[28] = static_cast<std::uint8_t>(p.value);
    else
      Set32(bad, p.at, p.value);
    ExpectInvalid(bad, p.what);
  }
  Bytes wrongMagic = good;
  // The signature becomes BA instead of BM.
  wrongMagic[1] = 'A';
  ExpectInvalid(wrongMagic, "magic BA");

  BmpFields noPalette;  // 8 bits with the pixels starting right after the header
  noPalette.width = 4;
  noPalette.height = 1;
  noPalette.bits = 8;
  noPalette.pixels = {0, 1, 2, 3};
  // An 8-bit file must have a palette, but here the pixel offset is 54, leaving no bytes for one.
  ExpectInvalid(MakeBmp(noPalette), "no room for a palette");
}

// With the default 6 x 4 size: a delta of 7 to the right passes the 6-wide row, and a delta of 5
// rows up passes 4 rows. Five end-of-lines go beyond row 3, and after four a pixel lands past the
// last row. The last three streams end early: no end-of-bitmap, an absolute run of 5 with only 2
// bytes, and a delta missing its second byte.
TEST(BmpDecodeErrors, RleStreamsLeavingTheBitmapAreInvalid) {
  ExpectInvalid(Rle8File({0, 2, 7, 0, 0, 1}), "delta right of the image");
  ExpectInvalid(Rle8File({0, 2, 0, 5, 0, 1}), "delta above the image");
  ExpectInvalid(Rle8File({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), "end of line past the last row");
  ExpectInvalid(Rle8File({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1}), "pixel after the last row");
  ExpectInvalid(Rle8File({6, 1, 0, 0}), "no end of bitmap");
  ExpectInvalid(Rle8File({0, 5, 1, 2}), "absolute run cut short");
  ExpectInvalid(Rle8File({0, 2, 1}), "delta cut short");
}

// ---- size limits -----------------------------------------------------------------------------
TEST(BmpDecodeErrors, OversizedHeadersFailBeforeAllocating) {
  // reportedHeight is the height the error must report, which is positive even for a top-down
  // height such as -70000.
  struct Size {
    std::uint32_t headerSize;
    std::int32_t width, height;
    std::int64_t reportedHeight;
  };
  // Cases: a 70000-wide row, 20000 x 20000 = 400 million pixels, a top-down height of 70000, and
  // the largest core-header size of 65535 x 65535.
  for (const Size& size : {Size{40, 70000, 10, 10}, Size{40, 20000, 20000, 20000},
                           Size{40, 10, -70000, 70000}, Size{12, 65535, 65535, 65535}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    BmpFields s;
    s.headerSize = size.headerSize;
    s.width = size.width;
    s.height = size.height;
    // Only four pixel bytes, far fewer than any of these sizes need.
    s.pixels = {1, 2, 3, 4};
    const Bytes file = MakeBmp(s);
    auto decode = [&] {
      try {
        DecodeBmp(file);
        ADD_FAILURE() << "decoded without error";
      } catch (const RasterTooLargeError& e) {
        EXPECT_EQ(e.Width(), size.width);
        EXPECT_EQ(e.Height(), size.reportedHeight);
      }
    };
    // The decode must throw RasterTooLargeError with these dimensions while
    // ExpectLargestAllocationBelow watches for any allocation of 64 KiB or more.
    ExpectLargestAllocationBelow(decode, 64u * 1024);
  }
}

// ---- writer ----------------------------------------------------------------------------------
std::uint32_t Get16(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8;
}
std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}

TEST(BmpEncode, WritesA24BitBottomUpFileWithZeroPadding) {
  // Widths 1 to 5 cover every padding amount: 3 bytes pad to 4, 6 to 8, 9 to 12, 12 needs none, 15
  // pads to 16.
  for (int width : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE("width " + std::to_string(width));
    const int height = 3;
    const Raster24 raster = NoiseRaster(width, height, 7u + width);
    const Bytes file = EncodeBmp24(raster);
    const std::size_t stride = (width * 3 + 3) / 4 * 4;

    ASSERT_EQ(file.size(), 54 + stride * height);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // The file-size field equals the file's actual length.
    EXPECT_EQ(Get32(file, 2), file.size());
    EXPECT_EQ(Get32(file, 10), 54u);
    EXPECT_EQ(Get32(file, 14), 40u);
    EXPECT_EQ(Get32(file, 18), static_cast<std::uint32_t>(width));
    EXPECT_EQ(Get32(file, 22), static_cast<std::uint32_t>(height));  // positive: bottom-up
    EXPECT_EQ(Get16(file, 26), 1u);
    EXPECT_EQ(Get16(file, 28), 24u);
    EXPECT_EQ(Get32(file, 30), 0u);  // BI_RGB
    EXPECT_EQ(Get32(file, 34), stride * height);
    EXPECT_EQ(Get32(file, 46), 0u);  // no palette
    for (int y = 0; y < height; ++y) {
      // Picture row y is stored at file row height - 1 - y, because the file is bottom-up.
      const std::uint8_t* stored = file.data() + 54 + stride * (height - 1 - y);
      EXPECT_TRUE(std::equal(stored, stored + width * 3, raster.Row(y))) << "row " << y;
      // Every padding byte after a row's pixels must be zero.
      for (std::size_t i = width * 3; i < stride; ++i) EXPECT_EQ(stored[i], 0) << "row " << y;
    }
  }
}

TEST(BmpEncode, OurReaderGetsTheRasterBackExactly) {
  const Raster24 raster = NoiseRaster(37, 11, 99);
  const RgbaImage back = DecodeBmp(EncodeBmp24(raster));
  ExpectSameImage(back, Picture(37, 11, [&](int x, int y) {
                    const std::uint8_t* p = raster.Row(y) + 3 * x;
                    return Rgba{p[2], p[1], p[0], 255};
                  }));
}

}  // namespace
}  // namespace hazewright
