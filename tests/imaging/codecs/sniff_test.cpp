// Recognising formats by content: real files of each format, and look-alikes that must not pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/codecs/codecs.h"

namespace hazewright {
namespace {

// Copies the string's characters byte for byte, with no terminator, so signatures can be written
// as text.
Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Takes `a` by value, so the caller's vector is never changed and the joined result can be
// returned directly.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Icon directory with count entries, each 16 bytes, followed by `extra` bytes of data.
Bytes IcoHeader(std::uint16_t count, std::size_t entriesPresent, std::size_t extra = 8) {
  // Reserved word 0, then type 1 and the entry count, both little-endian; the "cursor" case below
  // uses type 2 instead and must be rejected.
  Bytes b = {0, 0, 1, 0, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
  // Directory entries and trailing data are all zero. Passing fewer entriesPresent than count, as
  // in IcoHeader(2, 1, 0), leaves the directory shorter than the header claims.
  b.resize(b.size() + 16 * entriesPresent + extra, 0);
  return b;
}

// Type 0, fixed header 0, then the given size bytes and bitmap length.
Bytes Wbmp(const Bytes& sizes, std::size_t bitmapBytes) {
  // The sizes are WBMP multi-byte integers, width then height. Each row takes ceil(width / 8)
  // bytes, so bitmapBytes must equal that times the height for the file to be accepted.
  Bytes b = Concat({0, 0}, sizes);
  b.resize(b.size() + bitmapBytes, 0);
  return b;
}

struct SniffCase {
  std::string name;
  Bytes data;
  SniffedFormat expected;
};

TEST(SniffFormat, RecognisesEachFormatByItsBytesAlone) {
  // 2 x 2 RGBA pixels, all channels 200, giving 16 bytes.
  const RgbaImage tiny{2, 2, Bytes(16, 200)};
  // Worked sizes. For 10 x 3, each row needs 2 bytes, so the data is 6 bytes. The width 0x81 0x48
  // is 128 + 72 = 200 bits, which is 25 bytes a row, or 50 for 2 rows. The width 0x84 0xA2 0x70 is
  // 4·16384 + 34·128 + 112 = 70000 bits, which is 8750 bytes for its single row.
  const std::vector<SniffCase> cases = {
      {"png file", EncodePngRgba(tiny), SniffedFormat::kPng},
      {"jpeg file", EncodeJpeg(Raster24(8, 8), JpegOptions{}), SniffedFormat::kJpeg},
      {"webp file", EncodeWebp(tiny), SniffedFormat::kWebp},
      {"gif87a", Concat(Text("GIF87a"), Bytes(7, 0)), SniffedFormat::kGif},
      {"gif89a", Concat(Text("GIF89a"), Bytes(7, 0)), SniffedFormat::kGif},
      {"bmp", Concat(Text("BM"), Bytes(52, 0)), SniffedFormat::kBmp},
      {"ico", IcoHeader(1, 1), SniffedFormat::kIco},
      {"ico with three entries", IcoHeader(3, 3, 0), SniffedFormat::kIco},
      // 10 x 3: two bytes a row; 200 x 2 has a two-byte width (0x81 0x48).
      {"wbmp", Wbmp({10, 3}, 6), SniffedFormat::kWbmp},
      {"wbmp wide", Wbmp({0x81, 0x48, 2}, 50), SniffedFormat::kWbmp},

      {"empty", {}, SniffedFormat::kUnknown},
      {"png signature cut", Bytes{0x89, 'P', 'N', 'G', '\r', '\n'}, SniffedFormat::kUnknown},
      {"jpeg soi only", Bytes{0xFF, 0xD8}, SniffedFormat::kUnknown},
      {"riff wave", Concat(Text("RIFF"), Concat(Bytes(4, 0), Text("WAVEfmt "))),
       SniffedFormat::kUnknown},
      {"riff cut before its kind", Bytes{'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'W', 'E'},
       SniffedFormat::kUnknown},
      {"gif88a", Concat(Text("GIF88a"), Bytes(7, 0)), SniffedFormat::kUnknown},
      {"plain text", Text("hello, world\n"), SniffedFormat::kUnknown},
      {"ico without entries", IcoHeader(0, 0), SniffedFormat::kUnknown},
      {"ico directory cut", IcoHeader(2, 1, 0), SniffedFormat::kUnknown},
      {"cursor", Bytes{0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       SniffedFormat::kUnknown},
      {"wbmp one byte long", Wbmp({10, 3}, 7), SniffedFormat::kUnknown},
      {"wbmp one byte short", Wbmp({10, 3}, 5), SniffedFormat::kUnknown},
      {"wbmp zero width", Wbmp({0, 3}, 0), SniffedFormat::kUnknown},
      {"wbmp of another type", Concat({1, 0, 10, 3}, Bytes(6, 0)), SniffedFormat::kUnknown},
      {"wbmp with extension headers", Concat({0, 0x80, 10, 3}, Bytes(6, 0)),
       SniffedFormat::kUnknown},
      {"wbmp wider than any raster", Wbmp({0x84, 0xA2, 0x70, 1}, 8750), SniffedFormat::kUnknown},
      {"zeros", Bytes(64, 0), SniffedFormat::kUnknown},
  };
  // The enums are compared as ints so a mismatch prints numbers. The streamed name tells which
  // case failed.
  for (const SniffCase& c : cases)
    EXPECT_EQ(static_cast<int>(SniffFormat(c.data)), static_cast<int>(c.expected)) << c.name;
}

}  // namespace
}  // namespace hazewright
