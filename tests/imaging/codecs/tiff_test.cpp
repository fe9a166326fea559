// TIFF reader and writer: photometric variants, first page of many, alpha, damaged data kept
// off stderr, size limits; written files checked with libtiff itself.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// ---- files written and read with libtiff ----------------------------------------------------
class ScratchFile {
 public:
  // The process id and the name keep files from parallel test processes and from different cases
  // apart inside the shared temp directory.
  explicit ScratchFile(const std::string& name)
      : path_(testing::TempDir() + "hw_tiff_" + std::to_string(getpid()) + "_" + name + ".tif") {}
  // Deletes the file when the object goes out of scope; a failure to remove it is ignored.
  ~ScratchFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }
  // Reads the whole file as it currently is on disk; a missing file yields empty bytes.
  Bytes Read() const {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Opening without append truncates, so this replaces any earlier contents.
  void Write(const Bytes& bytes) const {
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::string path_;
};

// One TIFF directory for WritePage to produce. By default it is 8-bit contiguous RGB,
// uncompressed, in strips of 2 rows; the default colormap and extra sample are left unset.
struct Page {
  int width = 0, height = 0;
  int samples = 3, bits = 8;
  int photometric = PHOTOMETRIC_RGB;
  int planar = PLANARCONFIG_CONTIG;
  int compression = COMPRESSION_NONE;
  int extra = -1;                         // EXTRASAMPLE_* for a fourth sample
  std::vector<std::uint16_t> colormap{};  // red, green, blue runs for palette pages
  // Sample s of pixel (x, y), in the file's bit depth.
  std::function<unsigned(int x, int y, int s)> sample{};
  std::uint32_t rowsPerStrip = 2;
  std::uint32_t tileSide = 0;  // square tiles of this side (8-bit samples only), else strips
  int orientation = 0;         // the tag, when set
};

// Every tag is set before any pixel data is written, because libtiff fixes the strip or tile
// layout when the first data is written.
void WritePage(TIFF* tif, const Page& p) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
  if (p.orientation != 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, p.orientation);
  if (p.tileSide != 0) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tileSide);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tileSide);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
  }
  if (p.extra >= 0) {
    const std::uint16_t extra = static_cast<std::uint16_t>(p.extra);
    // EXTRASAMPLES takes a count followed by a pointer to that many values.
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (!p.colormap.empty()) {
    // The colormap holds three equal runs (red, then green, then blue), so n is the number of
    // entries per channel; a 4-bit palette needs 16 each, 48 in all.
    const std::size_t n = p.colormap.size() / 3;
    TIFFSetField(tif, TIFFTAG_COLORMAP, p.colormap.data(), p.colormap.data() + n,
                 p.colormap.data() + 2 * n);
  }
  // With separate planes, each plane carries one sample per pixel. With contiguous data there is
  // one plane holding all samples. Indexing plane + s covers both layouts.
  const int planes = p.planar == PLANARCONFIG_SEPARATE ? p.samples : 1;
  const int perPixel = p.planar == PLANARCONFIG_SEPARATE ? 1 : p.samples;
  if (p.tileSide != 0) {
    const int side = static_cast<int>(p.tileSide);
    for (int plane = 0; plane < planes; ++plane)
      for (int top = 0; top < p.height; top += side)
        for (int left = 0; left < p.width; left += side) {
          // Tiles are always full size. At the right and bottom edges only the part inside the
          // image is filled and the rest stays zero; for example, width 37 with side 16 fills just
          // 5 columns of the third tile.
          std::vector<std::uint8_t> tile(std::size_t(side) * side * perPixel);
          for (int y = top; y < std::min(p.height, top + side); ++y)
            for (int x = left; x < std::min(p.width, left + side); ++x)
              for (int s = 0; s < perPixel; ++s)
                tile[((y - top) * side + (x - left)) * perPixel + s] =
                    static_cast<std::uint8_t>(p.sample(x, y, plane + s));
          // An ASSERT here can only return from WritePage, so writing stops and the failure is
          // recorded.
          ASSERT_GE(TIFFWriteTile(tif, tile.data(), left, top, 0, plane), 0);
        }
    return;
  }
  for (int plane = 0; plane < planes; ++plane)
    for (int y = 0; y < p.height; ++y) {
      // The byte count is rounded up. For example, 5 pixels of one 4-bit sample take (20 + 7) / 8
      // = 3 bytes.
      std::vector<std::uint8_t> line((p.width * perPixel * p.bits + 7) / 8);
      for (int x = 0; x < p.width; ++x)
        for (int s = 0; s < perPixel; ++s) {
          const unsigned v = p.sample(x, y, plane + s);
          const int index = x * perPixel + s;
          if (p.bits == 16) {
            std::uint16_t v16 = static_cast<std::uint16_t>(v);
            // The 16-bit value is copied in host byte order, which is the order libtiff takes for
            // sample buffers.
            std::memcpy(&line[2 * index], &v16, 2);
          } else if (p.bits == 8) {
            line[index] = static_cast<std::uint8_t>(v);
          } else {  // 4 bits, high nibble first
            // Even indices go to the high nibble and odd ones to the low nibble. OR works because
            // the line starts zeroed, and it needs v below 16.
            line[index / 2] |= static_cast<std::uint8_t>(v << (index % 2 == 0 ? 4 : 0));
          }
        }
      ASSERT_GE(TIFFWriteScanline(tif, line.data(), y, plane), 0);
    }
}

// Each page becomes its own directory. The bytes are read back after TIFFClose and before the
// ScratchFile destructor deletes the file; if the open fails, empty bytes come back.
Bytes WriteTiff(const std::string& name, const std::vector<Page>& pages) {
  ScratchFile file(name);
  TIFF* tif = TIFFOpen(file.Path().c_str(), "w");
  EXPECT_NE(tif, nullptr);
  if (tif == nullptr) return {};
  for (const Page& p : pages) {
    WritePage(tif, p);
    // TIFFWriteDirectory returns 1 on success; it finishes this page so the next one starts a new
    // directory.
    EXPECT_EQ(TIFFWriteDirectory(tif), 1);
  }
  TIFFClose(tif);
  return file.Read();
}

// ---- decoding --------------------------------------------------------------------------------
unsigned Channel(int x, int y, int s) {
  // A coordinate-dependent pattern that wraps at 256. For example, (4, 2, 1) gives 160 + 140 + 90
  // = 390, which becomes 134.
  return static_cast<unsigned>(40 * x + 70 * y + 90 * s) % 256;
}
Rgba RgbOf(int x, int y) {
  return {static_cast<std::uint8_t>(Channel(x, y, 0)), static_cast<std::uint8_t>(Channel(x, y, 1)),
          static_cast<std::uint8_t>(Channel(x, y, 2)), 255};
}

// The expected function gives each pixel's RGBA, and tolerance is handed on to ExpectPixels.
struct DecodeCase {
  std::string name;
  Page page;
  std::function<Rgba(int, int)> expected;
  int tolerance = 0;
};

std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases;
  // Unnamed fields keep the Page defaults: 3 samples of 8 bits, contiguous RGB, uncompressed.
  Page rgb{.width = 5, .height = 3, .sample = Channel};
  cases.push_back({"Rgb8", rgb, RgbOf});

  Page lzwPlanar = rgb;
  lzwPlanar.planar = PLANARCONFIG_SEPARATE;
  lzwPlanar.compression = COMPRESSION_LZW;
  cases.push_back({"Rgb8LzwSeparatePlanes", lzwPlanar, RgbOf});

  Page rgb16 = rgb;
  rgb16.bits = 16;
  // Multiplying by 257 repeats the byte in both halves (134 becomes 0x8686), so reducing to 8 bits
  // must give back RgbOf exactly.
  rgb16.sample = [](int x, int y, int s) { return Channel(x, y, s) * 257; };
  cases.push_back({"Rgb16", rgb16, RgbOf});

  Page gray{.width = 4,
            .height = 3,
            .samples = 1,
            .photometric = PHOTOMETRIC_MINISBLACK,
            .compression = COMPRESSION_ADOBE_DEFLATE,
            .sample = [](int x, int y, int) { return static_cast<unsigned>(20 * x + 80 * y); }};
  cases.push_back({"Gray8Deflate", gray, [](int x, int y) {
                     const auto v = static_cast<std::uint8_t>(20 * x + 80 * y);
                     return Rgba{v, v, v, 255};
                   }});

  Page palette{.width = 5,
               .height = 2,
               .samples = 1,
               .bits = 4,
               .photometric = PHOTOMETRIC_PALETTE,
               .sample = [](int x, int y, int) { return static_cast<unsigned>(x + 5 * y); }};
  // Entry i of channel c is ((i·16 + c·50) mod 256)·257. The pixel indices x + 5y run from 0 to 9,
  // all within the 16 entries; for example, i = 9 gives 144, 194 and 244.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 16; ++i)
      palette.colormap.push_back(static_cast<std::uint16_t>((i * 16 + c * 50) % 256 * 257));
  cases.push_back({"Palette4", palette, [](int x, int y) {
                     const int i = x + 5 * y;
                     return Rgba{static_cast<std::uint8_t>(i * 16 % 256),
                                 static_cast<std::uint8_t>((i * 16 + 50) % 256),
                                 static_cast<std::uint8_t>((i * 16 + 100) % 256), 255};
                   }});

  // Straight alpha comes back straight: libtiff premultiplies on the way, so allow rounding.
  Page rgba = rgb;
  rgba.samples = 4;
  rgba.extra = EXTRASAMPLE_UNASSALPHA;
  // Column 0 is fully transparent; elsewhere the alpha is 60x + y, so (4, 2) gives 242.
  auto alpha = [](int x, int y) { return static_cast<unsigned>(x == 0 ? 0 : 60 * x + y); };
  rgba.sample = [alpha](int x, int y, int s) {
    if (s == 3) return alpha(x, y);
    return s == 0 ? 200u : s == 1 ? 100u : 50u;
  };
  cases.push_back({"RgbaUnassociated", rgba,
                   [alpha](int x, int y) {
                     const auto a = static_cast<std::uint8_t>(alpha(x, y));
                     // At zero alpha the expectation is all zeros, since the colour does not
                     // survive premultiplying by zero.
                     return a == 0 ? Rgba{0, 0, 0, 0} : Rgba{200, 100, 50, a};
                   },
                   2});
  return cases;
}

// Failures name the case instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class TiffDecodeTest : public testing::TestWithParam<DecodeCase> {};

// Each case is written with libtiff and decoded by DecodeTiff, with no other handling in between.
TEST_P(TiffDecodeTest, DeliversThePixels) {
  const DecodeCase& c = GetParam();
  ExpectPixels(DecodeTiff(WriteTiff(c.name, {c.page})), c.page.width, c.page.height, c.expected,
               c.tolerance);
}

// The last argument names each instance after its case, so the names must be unique and valid test
// identifiers.
INSTANTIATE_TEST_SUITE_P(Variants, TiffDecodeTest, testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return info.param.name; });

TEST(TiffDecode, ReadsOnlyTheFirstPage) {
  // flat returns a sample function that gives one constant colour, ignoring position.
  auto flat = [](unsigned r, unsigned g, unsigned b) {
    return [=](int, int, int s) { return s == 0 ? r : s == 1 ? g : b; };
  };
  // The three pages differ in size and colour, so getting the 3 x 2 size and colour back shows
  // that only the first directory was used.
  const Bytes file = WriteTiff("pages", {Page{.width = 3, .height = 2, .sample = flat(10, 20, 30)},
                                         Page{.width = 7, .height = 5, .sample = flat(200, 0, 0)},
                                         Page{.width = 2, .height = 9, .sample = flat(0, 0, 200)}});
  ExpectPixels(DecodeTiff(file), 3, 2, [](int, int) { return Rgba{10, 20, 30, 255}; });
}

// Pages of many strips or tiles are read a band of rows at a time: every layout comes out whole,
// with no band missing, doubled or misplaced.
TEST(TiffDecode, TallPagesOfEveryLayoutComeOutWhole) {
  // The odd sizes leave partial pieces: 203 rows with 100 rows per strip leave a 3-row strip, and
  // 16-pixel tiles leave an 11-row and a 5-column remainder.
  constexpr int kWidth = 37;
  constexpr int kHeight = 203;
  struct Layout {
    const char* name;
    std::uint32_t rowsPerStrip;
    std::uint32_t tileSide;
    int planar;
    int compression;
    int orientation;
  };
  const Layout layouts[] = {
      {"a row per strip", 1, 0, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 0},
      {"7 rows per strip", 7, 0, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 0},
      {"100 rows per strip, separate planes", 100, 0, PLANARCONFIG_SEPARATE,
       COMPRESSION_ADOBE_DEFLATE, 0},
      {"one strip", kHeight, 0, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 0},
      {"16 x 16 tiles", 0, 16, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 0},
      {"80 x 80 tiles, separate planes", 0, 80, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 0},
      {"bottom-left origin", 5, 0, PLANARCONFIG_CONTIG, COMPRESSION_NONE, ORIENTATION_BOTLEFT},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const Page page{.width = kWidth,
                    .height = kHeight,
                    .planar = l.planar,
                    .compression = l.compression,
                    .sample = Channel,
                    .rowsPerStrip = l.rowsPerStrip,
                    .tileSide = l.tileSide,
                    .orientation = l.orientation};
    // With a bottom-left origin the first stored row is the bottom one, so display row y comes
    // from written row kHeight - 1 - y.
    const bool flipped = l.orientation == ORIENTATION_BOTLEFT;
    // Catching here reports a decode failure for this layout and lets the remaining layouts still
    // run.
    try {
      ExpectPixels(DecodeTiff(WriteTiff("tall", {page})), kWidth, kHeight,
                   [&](int x, int y) { return RgbOf(x, flipped ? kHeight - 1 - y : y); });
    } catch (const ImageError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// ---- damaged data ----------------------------------------------------------------------------
// Decodes with stderr captured; returns the error text, and checks libtiff printed nothing.
std::string DecodeError(const Bytes& data) {
  // Stderr is captured around the decode only, so any libtiff warning or error printing fails the
  // EXPECT below.
  testing::internal::CaptureStderr();
  const std::string error = DecodeErrorOf([&] { DecodeTiff(data); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  return error;
}

// The error must be a real decode failure carrying a message: not empty, not the success marker,
// not a size-limit error, and not starting with the internal handle name. rfind(prefix, 0) only
// matches at the start.
void ExpectLibraryError(const Bytes& data, const std::string& what) {
  SCOPED_TRACE(what);
  const std::string error = DecodeError(data);
  EXPECT_FALSE(error.empty());
  EXPECT_NE(error, kDecoded);
  EXPECT_EQ(error.rfind(kTooLargePrefix, 0), std::string::npos) << error;
  EXPECT_EQ(error.rfind("image: ", 0), std::string::npos)
      << "internal handle name shown: " << error;
}

// A little-endian file with one directory of (tag, type, value) entries, then data bytes.
Bytes HandMadeTiff(const std::vector<std::array<std::uint32_t, 3>>& entries, const Bytes& data) {
  // Little-endian byte order, magic 42, and the first directory at offset 8, straight after this
  // header.
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(static_cast<std::uint32_t>(entries.size()), 2);
  // The data begins after the 8-byte header, the 2-byte count, 12 bytes per entry and the 4-byte
  // next-directory offset; nine entries give 8 + 2 + 108 + 4 = 122.
  const std::uint32_t dataOffset = static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4);
  for (const auto& [tag, type, value] : entries) {
    put(tag, 2);
    put(type, 2);
    // Each entry holds a single value. A SHORT value sits in the first two bytes of the
    // little-endian value field.
    put(1, 4);
    put(value == 0xFFFFFFFF ? dataOffset : value, 4);  // 0xFFFFFFFF: "where the data starts"
  }
  // A next-directory offset of 0 ends the chain, so the file has one page.
  put(0, 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// The TIFF field type codes for SHORT and LONG.
constexpr std::uint32_t kShort = 3, kLong = 4;

Bytes GrayTiffClaiming(std::uint32_t width, std::uint32_t height) {
  // The entries are width, length, 8 bits, no compression, min-is-black, strip offset, 1 sample,
  // rows per strip equal to the height, and a byte count fixed at 4. Only 2 x 2 therefore matches
  // the data exactly.
  return HandMadeTiff({{256, kLong, width},
                       {257, kLong, height},
                       {258, kShort, 8},
                       {259, kShort, 1},
                       {262, kShort, 1},
                       {273, kLong, 0xFFFFFFFF},
                       {277, kShort, 1},
                       {278, kLong, height},
                       {279, kLong, 4}},
                      {1, 2, 3, 4});
}

TEST(TiffDecodeErrors, LibraryMessagesComeBackAndStderrStaysQuiet) {
  ExpectLibraryError({}, "empty");
  ExpectLibraryError({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'},
                     "PNG bytes");
  ExpectLibraryError({'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0}, "directory offset past the end");

  // The hand-made file is sound: 2 x 2 grey pixels.
  ExpectPixels(DecodeTiff(GrayTiffClaiming(2, 2)), 2, 2, [](int x, int y) {
    const auto v = static_cast<std::uint8_t>(1 + x + 2 * y);
    return Rgba{v, v, v, 255};
  });
  Bytes unknownCompression = GrayTiffClaiming(2, 2);
  // Entry 3 (compression) starts at 10 + 36. Its value field is 8 bytes further on, after tag,
  // type and count. 12345 is 0x3039, stored low byte first.
  unknownCompression[10 + 3 * 12 + 8] = 0x39;  // compression 12345
  unknownCompression[10 + 3 * 12 + 9] = 0x30;
  ExpectLibraryError(unknownCompression, "unknown compression");
}

TEST(TiffDecodeErrors, TruncatedFilesFail) {
  const Page noisy{
      .width = 40, .height = 30, .compression = COMPRESSION_LZW, .sample = [](int x, int y, int s) {
        return (x * 37 + y * 101 + s * 53) * 7 % 256u;
      }};
  const Bytes whole = WriteTiff("truncated", {noisy});
  // libtiff writes the directory last, so most cuts lose it; the early ones lose the header.
  for (std::size_t cut : {std::size_t{4}, std::size_t{8}, whole.size() / 3, whole.size() / 2,
                          whole.size() - 20, whole.size() - 1}) {
    ExpectLibraryError(Bytes(whole.begin(), whole.begin() + cut),
                       "cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
  }
  // Strip data cut short while the directory survives: the hand-made file's pixels come last.
  const Bytes hand = GrayTiffClaiming(2, 2);
  // Two of the four strip bytes are dropped, so the strip is shorter than its byte count claims.
  ExpectLibraryError(Bytes(hand.begin(), hand.end() - 2), "strip cut short");
}

TEST(TiffDecodeErrors, OversizedHeadersFailBeforeAllocating) {
  // Both sizes are only claimed; the file carries 4 data bytes. The decode must throw
  // RasterTooLargeError with the claimed size while allocating less than 1 MiB.
  for (auto [width, height] : {std::pair{70000u, 10u}, std::pair{20000u, 20000u}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const Bytes file = GrayTiffClaiming(width, height);
    auto decode = [&] {
      try {
        DecodeTiff(file);
        // This line is reached only when no exception is thrown; any other exception type passes
        // through the lambda.
        ADD_FAILURE() << "decoded without error";
      } catch (const RasterTooLargeError& e) {
        EXPECT_EQ(e.Width(), width);
        EXPECT_EQ(e.Height(), height);
      }
    };
    ExpectLargestAllocationBelow(decode, 1u << 20);
  }
}

// ---- encoding, checked with libtiff ----------------------------------------------------------
TEST(TiffEncode, WritesOneLosslessRgbPageThatLibtiffReads) {
  const Raster24 raster = NoiseRaster(37, 29, 3);
  ScratchFile file("encoded");
  file.Write(EncodeTiff(raster));
  TIFF* tif = TIFFOpen(file.Path().c_str(), "r");
  ASSERT_NE(tif, nullptr);
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 0, bits = 0, photometric = 0, planar = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
  EXPECT_EQ(TIFFNumberOfDirectories(tif), 1u);
  EXPECT_EQ(width, 37u);
  EXPECT_EQ(height, 29u);
  EXPECT_EQ(samples, 3);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
  EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
  std::vector<std::uint8_t> line(TIFFScanlineSize(tif));
  // One row is 37 pixels of 3 contiguous 8-bit samples, 111 bytes.
  ASSERT_EQ(line.size(), 37u * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    ASSERT_EQ(TIFFReadScanline(tif, line.data(), y, 0), 1);
    // The raster stores rows in BGR order, so the file's R must equal bgr[2] and its B must equal
    // bgr[0].
    const std::uint8_t* bgr = raster.Row(static_cast<int>(y));
    for (std::size_t x = 0; x < width; ++x)
      ASSERT_TRUE(line[3 * x] == bgr[3 * x + 2] && line[3 * x + 1] == bgr[3 * x + 1] &&
                  line[3 * x + 2] == bgr[3 * x])
          << x << ", " << y;
  }
  TIFFClose(tif);
}

TEST(TiffEncode, MultiPageInputComesOutAsItsFirstPageOnly) {
  // Sample s at column x is (v + 10x + s) mod 256. For v = 100 the largest is 100 + 50 + 2 = 152,
  // so the expectation below needs no wrap.
  auto flat = [](unsigned v) { return [=](int x, int, int s) { return (v + 10 * x + s) % 256; }; };
  const Bytes input = WriteTiff("multi", {Page{.width = 6, .height = 4, .sample = flat(100)},
                                          Page{.width = 9, .height = 9, .sample = flat(7)}});
  ScratchFile output("single");
  // The first page goes through DecodeTiff, FlattenOnWhite and EncodeTiff, so the output must hold
  // one 6 x 4 directory with the first page's colours.
  output.Write(EncodeTiff(FlattenOnWhite(DecodeTiff(input))));
  TIFF* tif = TIFFOpen(output.Path().c_str(), "r");
  ASSERT_NE(tif, nullptr);
  EXPECT_EQ(TIFFNumberOfDirectories(tif), 1u);
  TIFFClose(tif);
  ExpectPixels(DecodeTiff(output.Read()), 6, 4, [](int x, int) {
    return Rgba{static_cast<std::uint8_t>(100 + 10 * x), static_cast<std::uint8_t>(101 + 10 * x),
                static_cast<std::uint8_t>(102 + 10 * x), 255};
  });
}

}  // namespace
}  // namespace hazewright
