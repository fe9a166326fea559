// Icon and wireless bitmap decoders, fed files assembled here byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

// Writes the low `bytes` bytes of v, least significant first: v = 0x1234 with bytes = 2 appends
// 0x34 then 0x12.
void PutLe(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// ---- icon fixtures -----------------------------------------------------------------------------

struct DibCase {
  // Also becomes the generated test's name through the INSTANTIATE_TEST_SUITE_P name callback.
  const char* name;
  // Depths of 8 or less get a colour table and packed indices; 16, 24 and 32 store colours
  // directly.
  int bits;
  std::uint32_t coloursUsed;  // 0: the full table for the depth
  bool ownAlpha;              // 32-bit entry carrying alpha rather than relying on the mask
};

struct Dib {
  // The bytes are the DIB alone, with no icon directory; MakeIco wraps them.
  Bytes bytes;
  RgbaImage expected;
};

// Marks the pixels that should come out fully transparent, for example (0,0), (1,2) and (2,1).
bool Masked(int x, int y) {
  return (x + y) % 3 == 0;
}

// A headerless icon DIB (double height, colour bitmap then AND mask, both bottom-up) and the
// picture it must decode to.
Dib MakeDib(const DibCase& c, int width, int height, std::uint8_t seed = 0) {
  Dib dib;
  // The expected picture is top-down with four bytes per pixel, while the file rows are stored
  // bottom-up.
  dib.expected = RgbaImage{width, height, Bytes(std::size_t(width) * height * 4)};
  // Number of table entries written: 4 bits with coloursUsed 0 gives 16, coloursUsed 3 gives 3,
  // and more than 8 bits gives none.
  const std::uint32_t tableSize = c.bits <= 8 ? (c.coloursUsed ? c.coloursUsed : 1u << c.bits) : 0;
  Bytes& b = dib.bytes;
  // A 40-byte info header comes first, and its own width and height are what the decoder must
  // trust.
  PutLe(b, 40, 4);
  PutLe(b, width, 4);
  // The height is doubled because the colour bitmap and the AND mask are stacked in one image.
  PutLe(b, height * 2, 4);
  PutLe(b, 1, 2);
  PutLe(b, c.bits, 2);
  PutLe(b, 0, 4);  // BI_RGB
  // The image size and the two resolution fields are left zero.
  PutLe(b, 0, 4);
  PutLe(b, 0, 4);
  PutLe(b, 0, 4);
  PutLe(b, c.coloursUsed, 4);
  PutLe(b, 0, 4);
  // Table colours depend only on index and seed, so the expected pixel can be recomputed from an
  // index alone.
  auto tableColour = [&](std::uint32_t i) {
    return std::vector<std::uint8_t>{std::uint8_t(i * 37 + seed), std::uint8_t(255 - i * 11),
                                     std::uint8_t(i * 73)};
  };
  for (std::uint32_t i = 0; i < tableSize; ++i) {
    const auto rgb = tableColour(i);
    // Entries are stored blue, green, red plus a zero byte, the reverse of tableColour's order.
    b.insert(b.end(), {rgb[2], rgb[1], rgb[0], 0});
  }
  // Rows are padded to whole 32-bit words. At width 5, 4 bits need 20 bits and so take 4 bytes, 24
  // bits need 120 bits and take 16 bytes, and the mask takes 4 bytes.
  const std::size_t xorStride = (std::size_t(width) * c.bits + 31) / 32 * 4;
  const std::size_t andStride = (std::size_t(width) + 31) / 32 * 4;
  Bytes colour(xorStride * height, 0);
  Bytes mask(andStride * height, 0);
  for (int y = 0; y < height; ++y) {
    // Picture row y is stored at row height-1-y, so the first stored row is the bottom of the
    // picture.
    std::uint8_t* row = &colour[xorStride * (height - 1 - y)];
    for (int x = 0; x < width; ++x) {
      std::uint8_t* want = dib.expected.Row(y) + 4 * x;
      std::uint8_t alpha = Masked(x, y) ? 0 : 255;
      if (c.bits <= 8) {
        // Taken modulo tableSize, so a short table of 3 only ever gets indices 0 to 2.
        const std::uint32_t index = (x + 2 * y + seed) % tableSize;
        const std::size_t bit = std::size_t(x) * c.bits;
        // Indices are packed most significant first. At 4 bits, x=0 shifts by 4 into the high
        // nibble and x=1 shifts by 0 into the low nibble of the same byte.
        row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - c.bits - bit % 8));
        const auto rgb = tableColour(index);
        want[0] = rgb[0], want[1] = rgb[1], want[2] = rgb[2];
      } else if (c.bits == 16) {
        // 5-bit channels scale to 0..255 rounded; these levels avoid the few where rounding and
        // bit replication, both fine ways to widen, differ by one.
        static constexpr unsigned kLevels[6] = {0, 1, 9, 16, 22, 31};
        const unsigned r = kLevels[(x + y) % 6], g = kLevels[(2 * x + seed) % 6],
                       bl = kLevels[(3 * y + 1) % 6];
        // Packs 5-5-5 with red in bits 10 to 14 and the top bit clear.
        const unsigned v = r << 10 | g << 5 | bl;
        row[2 * x] = static_cast<std::uint8_t>(v),
                row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        // Rounded widening: level 16 gives (4080+15)/31 = 132, the same value bit replication
        // gives.
        want[0] = static_cast<std::uint8_t>((r * 255 + 15) / 31);
        want[1] = static_cast<std::uint8_t>((g * 255 + 15) / 31);
        want[2] = static_cast<std::uint8_t>((bl * 255 + 15) / 31);
      } else {
        // Stored order is blue, green, red. For 32 bits without ownAlpha the fourth byte stays
        // zero, so transparency comes from the mask alone.
        std::uint8_t* p = row + x * (c.bits / 8);
        want[0] = static_cast<std::uint8_t>(x * 40 + seed);
        want[1] = static_cast<std::uint8_t>(y * 60);
        want[2] = static_cast<std::uint8_t>((x + y) * 20);
        p[0] = want[2], p[1] = want[1], p[2] = want[0];
        if (c.bits == 32 && c.ownAlpha) {
          // Over the 5 x 4 picture this spans 20 to 143, never 0 or 255, so it cannot be confused
          // with mask results.
          alpha = static_cast<std::uint8_t>(20 + x * 30 + y);
          p[3] = alpha;
        }
      }
      want[3] = alpha;
      // The mask says the opposite of the own alpha where there is one, to show it is ignored.
      const bool maskBit = c.ownAlpha ? !Masked(x, y) : Masked(x, y);
      // A set AND bit means transparent when the DIB has no alpha of its own. Bits run most
      // significant first within each padded row.
      if (maskBit)
        mask[andStride * (height - 1 - y) + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  // The final layout is header, colour table, colour bitmap, then mask.
  b.insert(b.end(), colour.begin(), colour.end());
  b.insert(b.end(), mask.begin(), mask.end());
  return dib;
}

// One image in the icon file, with directory fields that may disagree with its data.
struct IcoEntry {
  Bytes data;
  std::uint8_t dirWidth = 0;  // directory hints, 0 meaning 256
  std::uint8_t dirHeight = 0;
  // Bit count written into the directory entry; 0 leaves it unstated.
  std::uint16_t dirBits = 0;
};

// Builds an icon file: reserved 0, type 1 and the entry count, then 16-byte directory entries,
// then each entry's data in order.
Bytes MakeIco(const std::vector<IcoEntry>& entries) {
  Bytes out;
  PutLe(out, 0, 2);
  PutLe(out, 1, 2);
  PutLe(out, static_cast<std::uint32_t>(entries.size()), 2);
  // Data starts after the 6-byte header and all directory entries; with one entry that is 22, the
  // `entry` offset used by the error test.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const IcoEntry& e : entries) {
    // Width and height hints, then a zero colour count and a zero reserved byte.
    out.insert(out.end(), {e.dirWidth, e.dirHeight, 0, 0});
    PutLe(out, 1, 2);
    PutLe(out, e.dirBits, 2);
    PutLe(out, static_cast<std::uint32_t>(e.data.size()), 4);
    PutLe(out, offset, 4);
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  for (const IcoEntry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

// Fills every byte, alpha included, with i*13 wrapped to a byte, so no channel is constant.
RgbaImage Gradient(int width, int height) {
  RgbaImage image{width, height, Bytes(std::size_t(width) * height * 4)};
  for (std::size_t i = 0; i < image.rgba.size(); ++i)
    image.rgba[i] = static_cast<std::uint8_t>(i * 13);
  return image;
}

// ---- icons
// ---------------------------------------------------------------------------------------

class IcoDib : public ::testing::TestWithParam<DibCase> {};

TEST_P(IcoDib, DecodesColoursAndTransparency) {
  const Dib dib = MakeDib(GetParam(), 5, 4);
  // Directory hints of 5 x 4 with no bit count.
  const RgbaImage image = DecodeIco(MakeIco({{dib.bytes, 5, 4, 0}}));
  ASSERT_EQ(image.width, 5);
  ASSERT_EQ(image.height, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const std::uint8_t* got = image.Row(y) + 4 * x;
      const std::uint8_t* want = dib.expected.Row(y) + 4 * x;
      ASSERT_EQ(Bytes(got, got + 4), Bytes(want, want + 4)) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllDepths, IcoDib,
    ::testing::Values(DibCase{"Bits1", 1, 0, false}, DibCase{"Bits4", 4, 0, false},
                      DibCase{"Bits4ShortTable", 4, 3, false}, DibCase{"Bits8", 8, 0, false},
                      DibCase{"Bits8ShortTable", 8, 20, false}, DibCase{"Bits16", 16, 0, false},
                      DibCase{"Bits24", 24, 0, false}, DibCase{"Bits32OwnAlpha", 32, 0, true},
                      DibCase{"Bits32MaskOnly", 32, 0, false}),
    [](const ::testing::TestParamInfo<DibCase>& info) { return std::string(info.param.name); });

TEST(IcoLargest, MostPixelsWinsThenMostBits) {
  // All directory hints are zero here, so sizes and depths must come from each entry's own data.
  const Dib small = MakeDib({"", 8, 0, false}, 16, 16);
  const Dib fourBit = MakeDib({"", 4, 0, false}, 32, 32);
  // Same size as fourBit, so the tie is broken by its 32 bits per pixel.
  const Dib trueColour = MakeDib({"", 32, 0, true}, 32, 32, 9);
  const Bytes png = EncodePngRgba(Gradient(24, 24));
  const RgbaImage image =
      DecodeIco(MakeIco({{small.bytes}, {fourBit.bytes}, {trueColour.bytes}, {png}}));
  ASSERT_EQ(image.width, 32);
  ASSERT_EQ(image.height, 32);
  EXPECT_EQ(image.rgba, trueColour.expected.rgba);
}

// A directory claim of 255 x 255 must lose to the 48 x 48 PNG, whose real size is larger than the
// DIB's 16 x 16.
TEST(IcoLargest, PngEntryIsDecodedAndDirectorySizesAreNotTrusted) {
  const RgbaImage big = Gradient(48, 48);
  // The first entry's directory claims 255 x 255; its own header says 16 x 16.
  const Dib small = MakeDib({"", 24, 0, false}, 16, 16);
  const Dib medium = MakeDib({"", 8, 0, false}, 32, 32);
  const RgbaImage image = DecodeIco(MakeIco(
      {{small.bytes, 255, 255, 32}, {EncodePngRgba(big), 0, 0, 0}, {medium.bytes, 32, 32, 8}}));
  ASSERT_EQ(image.width, 48);
  EXPECT_EQ(image.rgba, big.rgba);
}

std::string IcoError(const Bytes& data) {
  return DecodeErrorOf([&] { DecodeIco(data); });
}

// Overwrites `bytes` bytes at `at`, least significant first, in a copy of b.
Bytes Patched(Bytes b, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return b;
}

TEST(IcoErrors, DamagedIconsAreRefused) {
  const Bytes dib24 = MakeDib({"", 24, 0, false}, 5, 4).bytes;
  const Bytes dib4 = MakeDib({"", 4, 2, false}, 5, 4).bytes;
  const Bytes good = MakeIco({{dib24}});
  const std::size_t entry = 6 + 16;  // where the only entry's data starts
  Bytes badPng = EncodePngRgba(Gradient(4, 4));
  badPng[30] ^= 0xFF;  // inside IHDR: its CRC no longer matches
  Bytes badIndex = MakeIco({{dib4}});
  // Offset 40+8 is past the header and the 2-entry table, so this sets the first pixel's high
  // nibble to 3.
  badIndex[entry + 40 + 8] = 0x30;  // colour index 3 in a table of 2

  // Offsets used: 6+8 and 6+12 are the entry's size and offset fields, entry+14 is bits, entry+16
  // is compression and entry+32 is colours used. Cutting 16 bytes drops the 4 x 4 mask, and 20
  // more bytes reach into the 64-byte colour bitmap.
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"empty", {}},
      {"directory only", Bytes(good.begin(), good.begin() + 6)},
      {"reserved field set", Patched(good, 0, 1, 2)},
      {"cursor type", Patched(good, 2, 2, 2)},
      {"no entries", Patched(good, 4, 0, 2)},
      {"more entries than the file holds", Patched(good, 4, 100, 2)},
      {"entry beyond the end", Patched(good, 6 + 12, 5000, 4)},
      {"entry longer than the file",
       Patched(good, 6 + 8, static_cast<std::uint32_t>(good.size()), 4)},
      {"run-length compression", Patched(good, entry + 16, 1, 4)},
      {"7 bits per pixel", Patched(good, entry + 14, 7, 2)},
      {"colour table larger than the depth", Patched(MakeIco({{dib4}}), entry + 32, 17, 4)},
      {"colour index outside the table", badIndex},
      {"colour bitmap cut short", MakeIco({{Bytes(dib24.begin(), dib24.end() - 16 - 20)}})},
      {"mask missing", MakeIco({{Bytes(dib24.begin(), dib24.end() - 16)}})},
      {"damaged png entry", MakeIco({{badPng}})},
  };
  // Every kind of damage must produce this one message.
  for (const auto& [name, data] : cases)
    EXPECT_EQ(IcoError(data), "Icon image is not valid") << name;
  // Truncates at every 7th length from 1, covering header, directory and data.
  for (std::size_t cut = 1; cut < good.size(); cut += 7)
    EXPECT_EQ(IcoError(Bytes(good.begin(), good.begin() + cut)), "Icon image is not valid") << cut;
}

TEST(IcoErrors, OversizedEntryIsRefusedBeforeDecoding) {
  Bytes dib = MakeDib({"", 24, 0, false}, 5, 4).bytes;
  // The width becomes 70000 and the doubled height 20, meaning 10 rows, with no pixel data to
  // match.
  dib = Patched(dib, 4, 70000, 4);
  dib = Patched(dib, 8, 20, 4);
  EXPECT_THROW(DecodeIco(MakeIco({{dib}})), RasterTooLargeError);
}

// The start of a PNG whose header claims the given sides; nothing after IHDR's fields.
Bytes PngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
  // PNG signature followed by IHDR's big-endian length 13 and type.
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t side : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8)
      b.push_back(static_cast<std::uint8_t>(side >> shift));
  // Depth 8, colour type 6 and zero method fields, then four zero bytes where IHDR's checksum
  // would sit.
  b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
  return b;
}

TEST(IcoErrors, EntriesWithSidesOutOfRangeAreSkippedWithoutOverflow) {
  // Two areas near 2^64 once compared overflowed; such entries are now passed over.
  const Dib dib = MakeDib({"", 24, 0, false}, 5, 4);
  const RgbaImage image = DecodeIco(MakeIco({{PngHeaderClaiming(0xFFFFFFF0u, 0xFFFFFFF0u)},
                                             {PngHeaderClaiming(0xFFFFFFFFu, 0xFFFFFFFFu)},
                                             {dib.bytes}}));
  ASSERT_EQ(image.width, 5);
  EXPECT_EQ(image.rgba, dib.expected.rgba);
  // With nothing decodable left, the oversized entry is what the error names.
  EXPECT_THROW(DecodeIco(MakeIco({{PngHeaderClaiming(0x80000000u, 3)}, {PngHeaderClaiming(0, 0)}})),
               RasterTooLargeError);
  // A zero side is plain invalid, not too large.
  EXPECT_EQ(IcoError(MakeIco({{PngHeaderClaiming(0, 7)}})), "Icon image is not valid");
}

TEST(IcoErrors, RandomDamageNeverCrashes) {
  const Bytes good = MakeIco({{MakeDib({"", 4, 0, false}, 9, 7).bytes},
                              {MakeDib({"", 32, 0, true}, 8, 8).bytes},
                              {EncodePngRgba(Gradient(6, 6))}});
  // A fixed seed makes every run use the same damage.
  std::mt19937 rng(3);
  for (int round = 0; round < 400; ++round) {
    const Bytes damaged = Damaged(good, rng);
    try {
      const RgbaImage image = DecodeIco(damaged);
      // Any ImageError is acceptable; a decode that succeeds must have a buffer matching its
      // stated size.
      EXPECT_EQ(image.rgba.size(), std::size_t(image.width) * image.height * 4);
    } catch (const ImageError&) {
    }
  }
}

// ---- wireless bitmaps --------------------------------------------------------------------------

void PutMultiByte(Bytes& out, std::uint32_t v) {
  Bytes groups;
  do {
    groups.insert(groups.begin(), static_cast<std::uint8_t>(v & 0x7F));
    v >>= 7;
  } while (v != 0);
  for (std::size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
  out.insert(out.end(), groups.begin(), groups.end());
}

bool White(int x, int y) {
  return (x * y + x) % 3 == 0;
}

Bytes MakeWbmp(std::uint32_t width, std::uint32_t height) {
  // Type 0 followed by a fixed header byte of 0.
  Bytes out = {0, 0};
  PutMultiByte(out, width);
  PutMultiByte(out, height);
  // One bit per pixel, each row padded to a byte: width 10 takes 2 bytes.
  const std::size_t stride = (width + 7) / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    Bytes row(stride, 0);
    for (std::uint32_t x = 0; x < width; ++x)
      if (White(static_cast<int>(x), static_cast<int>(y)))
        row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    // A set bit is a white pixel.
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

TEST(Wbmp, DecodesBitsAsWhiteAndBlack) {
  // 10 leaves padding bits in every row; 200 needs a two-byte width.
  for (const auto& [width, height] : {std::pair{10, 3}, std::pair{200, 2}}) {
    const RgbaImage image = DecodeWbmp(MakeWbmp(width, height));
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t v = White(x, y) ? 255 : 0;
        const std::uint8_t* p = image.Row(y) + 4 * x;
        ASSERT_EQ(Bytes(p, p + 4), (Bytes{v, v, v, 255})) << x << "," << y;
      }
  }
}

TEST(Wbmp, DamagedFilesAreRefused) {
  const Bytes good = MakeWbmp(10, 3);
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"empty", {}},
      {"type only", {0}},
      {"type 1", Patched(good, 0, 1, 1)},
      {"extension headers", Patched(good, 1, 0x80, 1)},
      {"zero width", MakeWbmp(0, 3)},
      {"zero height", MakeWbmp(10, 0)},
      {"bitmap one byte short", Bytes(good.begin(), good.end() - 1)},
      {"height missing", Bytes(good.begin(), good.begin() + 3)},
      {"endless width", Bytes{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01}},
  };
  // Each case must fail with the invalid-file message; a too-large error counts as a failure here.
  for (const auto& [name, data] : cases) {
    try {
      DecodeWbmp(data);
      ADD_FAILURE() << name << " decoded";
    } catch (const RasterTooLargeError& e) {
      ADD_FAILURE() << name << ": " << e.what();
    } catch (const ImageError& e) {
      EXPECT_STREQ(e.what(), "WBMP image is not valid") << name;
    }
  }
}

TEST(Wbmp, OversizedHeaderIsRefusedBeforeDecoding) {
  Bytes header = {0, 0};
  // 70000 needs three 7-bit groups. No bitmap follows, so the size must be refused before the
  // bitmap length is checked.
  PutMultiByte(header, 70000);
  PutMultiByte(header, 10);
  EXPECT_THROW(DecodeWbmp(header), RasterTooLargeError);
}

}  // namespace
}  // namespace hazewright
