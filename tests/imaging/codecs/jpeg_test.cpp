// JPEG codec: written files are read back with libjpeg; the decoder is fed gray, CMYK and
// EXIF-rotated files made here with libjpeg, and damaged data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "tests/imaging/codecs/libjpeg_encode.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

// ---- helpers ---------------------------------------------------------------------------------

// Header fields of a JPEG as libjpeg reads them.
struct Header {
  bool progressive = false;
  bool arithmetic = false;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  int components = 0;
  int samplingH[3] = {};
  int samplingV[3] = {};
  std::vector<int> lumaQuant;    // natural order
  std::vector<int> chromaQuant;  // natural order
  std::vector<int> dcLumaBits;   // counts of codes of length 1 to 16
  std::vector<int> acLumaBits;
};

Header ReadHeader(const Bytes& file) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  Header h;
  h.progressive = cinfo.progressive_mode;
  h.arithmetic = cinfo.arith_code;
  h.space = cinfo.jpeg_color_space;
  h.components = cinfo.num_components;
  for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
    h.samplingH[c] = cinfo.comp_info[c].h_samp_factor;
    h.samplingV[c] = cinfo.comp_info[c].v_samp_factor;
  }
  for (int i = 0; i < DCTSIZE2; ++i) {
    h.lumaQuant.push_back(cinfo.quant_tbl_ptrs[0]->quantval[i]);
    h.chromaQuant.push_back(cinfo.quant_tbl_ptrs[1]->quantval[i]);
  }
  // A progressive file defines its Huffman tables scan by scan, after the header.
  for (int i = 1; i <= 16 && !h.progressive; ++i) {
    h.dcLumaBits.push_back(cinfo.dc_huff_tbl_ptrs[0]->bits[i]);
    h.acLumaBits.push_back(cinfo.ac_huff_tbl_ptrs[0]->bits[i]);
  }
  jpeg_destroy_decompress(&cinfo);
  return h;
}

// The frame markers (FFC0 to FFCF but DHT, JPG and DAC) met before the first scan.
std::vector<int> FrameMarkers(const Bytes& file) {
  std::vector<int> frames;
  std::size_t pos = 2;
  while (pos + 4 <= file.size() && file[pos] == 0xFF) {
    const int marker = file[pos + 1];
    if (marker == 0xDA) break;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      frames.push_back(marker);
    pos += 2 + (file[pos + 2] << 8 | file[pos + 3]);
  }
  return frames;
}

// Annex K tables in natural order and libjpeg's quality scaling, worked out here on their own.
constexpr int kLumaBase[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                               58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                               22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                               77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                               103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr int kChromaBase[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                 24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
const std::vector<int> kStdDcLumaBits = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const std::vector<int> kStdAcLumaBits = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};

std::vector<int> ScaledTable(const int* base, int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  std::vector<int> table;
  for (int i = 0; i < 64; ++i) {
    int q = (base[i] * scale + 50) / 100;
    table.push_back(q < 1 ? 1 : q > 255 ? 255 : q);
  }
  return table;
}

// A smooth BGR picture with some detail, so every coding path is used.
Raster24 TestRaster(int width, int height) {
  Raster24 r(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = r.Row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      p[2] = static_cast<std::uint8_t>((x * y) % 256);
    }
  return r;
}

std::string JpegError(int code) {
  return "JPEG error #" + std::to_string(code);
}

std::string DecodeError(const Bytes& data) {
  return DecodeErrorOf([&] { DecodeJpeg(data); });
}

// ---- encoder ---------------------------------------------------------------------------------

TEST(JpegEncode, InternalEngineSettingsGiveBaselineQuality90WithStandardTables) {
  const Bytes file = EncodeJpeg(TestRaster(40, 24), JpegOptions{90, false});
  EXPECT_EQ(FrameMarkers(file), std::vector<int>{0xC0});
  const Header h = ReadHeader(file);
  EXPECT_FALSE(h.progressive);
  EXPECT_FALSE(h.arithmetic);
  EXPECT_EQ(h.space, JCS_YCbCr);
  ASSERT_EQ(h.components, 3);
  EXPECT_EQ(h.samplingH[0], 2);  // 4:2:0
  EXPECT_EQ(h.samplingV[0], 2);
  EXPECT_EQ(h.samplingH[1], 1);
  EXPECT_EQ(h.samplingV[1], 1);
  EXPECT_EQ(h.lumaQuant, ScaledTable(kLumaBase, 90));
  EXPECT_EQ(h.chromaQuant, ScaledTable(kChromaBase, 90));
  EXPECT_EQ(h.dcLumaBits, kStdDcLumaBits);
  EXPECT_EQ(h.acLumaBits, kStdAcLumaBits);
}

TEST(JpegEncode, GaussianEngineSettingsGiveQuality100WithOptimisedTables) {
  const Bytes file = EncodeJpeg(TestRaster(40, 24), JpegOptions{100, true});
  EXPECT_EQ(FrameMarkers(file), std::vector<int>{0xC0});
  const Header h = ReadHeader(file);
  EXPECT_FALSE(h.progressive);
  EXPECT_EQ(h.lumaQuant, std::vector<int>(64, 1));
  // Optimised tables hold only the symbols the picture uses, far fewer than the standard 162.
  int acCodes = 0;
  for (int n : h.acLumaBits) acCodes += n;
  EXPECT_LT(acCodes, 162);
}

TEST(JpegEncode, ColoursSurviveTheRoundTripInTheirChannels) {
  // Quadrants of pure blue, green, red and white: a BGR/RGB mix-up swaps blue and red.
  Raster24 raster(32, 32);
  const std::uint8_t bgr[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int q = (y / 16) * 2 + x / 16;
      for (int c = 0; c < 3; ++c) raster.Row(y)[3 * x + c] = bgr[q][c];
    }
  const RgbaImage image = DecodeJpeg(EncodeJpeg(raster, JpegOptions{}));
  ASSERT_EQ(image.width, 32);
  ASSERT_EQ(image.height, 32);
  for (int q = 0; q < 4; ++q) {
    const std::uint8_t* p = image.Row((q / 2) * 16 + 8) + 4 * ((q % 2) * 16 + 8);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], bgr[q][2 - c], 12) << "quadrant " << q;
    EXPECT_EQ(p[3], 255);
  }
}

TEST(JpegEncode, EmptyRasterIsAJpegError) {
  EXPECT_THROW(EncodeJpeg(Raster24(0, 0), JpegOptions{}), ImageError);
}

TEST(JpegEncode, EmptyRasterWithOptimalTablesIsAJpegError) {
  EXPECT_THROW(EncodeJpeg(Raster24(0, 0), JpegOptions{100, true}), ImageError);
}

// ---- encoder: optimal tables -------------------------------------------------------------------
// Where the build has it, our one-pass coder codes the scan when the tables are to be optimal;
// elsewhere (and when asked) libjpeg's optimize_coding does, through our memory manager. Either
// way the file must be the one libjpeg writes with optimize_coding on its own, byte for byte,
// whatever the picture.

enum class Picture { kNoise, kFlat, kGradient, kCheckerboard, kSparse };

Bytes PicturePixels(Picture picture, int width, int height, int components) {
  Bytes pixels(std::size_t(width) * height * components);
  std::mt19937 random(width * 1000 + height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) {
        int v = 0;
        switch (picture) {
          case Picture::kNoise:
            v = static_cast<int>(random() & 255);
            break;
          case Picture::kFlat:
            v = 90 + 40 * c;
            break;
          case Picture::kGradient:
            v = (x * 7 + y * 3 + c * 50) & 255;
            break;
          // Only the highest frequency in each block: long zero runs and no end of block.
          case Picture::kCheckerboard:
            v = (x + y) % 2 ? 255 : 0;
            break;
          // A lone bright dot per block or so: runs of zeros longer than 16.
          case Picture::kSparse:
            v = (x * 13 + y * 5) % 37 == 0 ? 250 : 20;
            break;
        }
        pixels[(std::size_t(y) * width + x) * components + c] = static_cast<std::uint8_t>(v);
      }
  return pixels;
}

struct OptimalCase {
  const char* name;
  Picture picture;
  int width;
  int height;
  int components;  // 3: BGR, 4: BGRX
  int quality;
};

class JpegOptimalTables : public ::testing::TestWithParam<OptimalCase> {};

TEST_P(JpegOptimalTables, FileIsLibjpegsOwnByteForByte) {
  const OptimalCase& c = GetParam();
  const Bytes pixels = PicturePixels(c.picture, c.width, c.height, c.components);
  const Bytes expected = MakeJpeg(c.width, c.height, c.components == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR,
                                  c.components, pixels, [&](j_compress_ptr cinfo) {
                                    jpeg_set_quality(cinfo, c.quality, TRUE);
                                    cinfo->optimize_coding = TRUE;
                                  });
  const std::size_t stride = std::size_t(c.width) * c.components;
  for (const bool libjpegOptimizer : {false, true}) {
    SCOPED_TRACE(libjpegOptimizer ? "libjpeg's optimizer" : "the build's own coder");
    const JpegOptions options{
        .quality = c.quality, .optimizeHuffman = true, .libjpegOptimizer = libjpegOptimizer};
    const Bytes actual = c.components == 4
                             ? EncodeJpegBgrx(pixels.data(), c.width, c.height, stride, options)
                             : EncodeJpegBgr(pixels.data(), c.width, c.height, stride, options);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, JpegOptimalTables,
    ::testing::Values(OptimalCase{"OnePixel", Picture::kNoise, 1, 1, 3, 100},
                      OptimalCase{"NoiseOddSize", Picture::kNoise, 37, 29, 3, 100},
                      OptimalCase{"NoiseBgrx", Picture::kNoise, 64, 48, 4, 100},
                      OptimalCase{"NoiseQuality75", Picture::kNoise, 50, 50, 3, 75},
                      OptimalCase{"FlatOnlyDc", Picture::kFlat, 33, 17, 3, 100},
                      OptimalCase{"Gradient", Picture::kGradient, 301, 203, 4, 100},
                      OptimalCase{"GradientQuality1", Picture::kGradient, 120, 90, 3, 1},
                      OptimalCase{"Checkerboard", Picture::kCheckerboard, 40, 24, 3, 100},
                      OptimalCase{"Sparse", Picture::kSparse, 96, 80, 4, 90},
                      // More tokens than one chunk of the coder's store holds: the scan is
                      // coded in two halves, which meet inside a byte in the first and last
                      // case and on a byte boundary in the second.
                      OptimalCase{"LargeNoise", Picture::kNoise, 1100, 900, 4, 100},
                      OptimalCase{"LargeNoiseOddSize", Picture::kNoise, 1001, 777, 3, 100},
                      OptimalCase{"LargeNoiseQuality95", Picture::kNoise, 1203, 1111, 3, 95}),
    [](const ::testing::TestParamInfo<OptimalCase>& info) { return info.param.name; });

// ---- decoder: colour spaces --------------------------------------------------------------------

TEST(JpegDecode, GrayscaleBecomesOpaqueGrayRgba) {
  Bytes gray(24 * 16);
  for (int i = 0; i < 24 * 16; ++i) gray[i] = static_cast<std::uint8_t>((i % 24) * 10);
  const RgbaImage image = DecodeJpeg(MakeJpeg(24, 16, JCS_GRAYSCALE, 1, gray));
  ASSERT_EQ(image.width, 24);
  ASSERT_EQ(image.height, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const std::uint8_t* p = image.Row(y) + 4 * x;
      EXPECT_NEAR(p[0], gray[y * 24 + x], 2);
      EXPECT_EQ(p[1], p[0]);
      EXPECT_EQ(p[2], p[0]);
      EXPECT_EQ(p[3], 255);
    }
}

struct CmykCase {
  const char* name;
  J_COLOR_SPACE stored;  // JCS_CMYK or JCS_YCCK in the file
  bool adobe;            // APP14 marker: values are stored inverted
  std::uint8_t cmyk[4];
};

// Adobe files store 255 - ink, so a channel comes out as stored C times stored K / 255; without
// the marker the bytes are ink amounts and a channel is (255 - C) * (255 - K) / 255.
std::uint8_t ExpectedChannel(const CmykCase& c, int channel) {
  const int v = c.adobe ? c.cmyk[channel] : 255 - c.cmyk[channel];
  const int k = c.adobe ? c.cmyk[3] : 255 - c.cmyk[3];
  return static_cast<std::uint8_t>((v * k + 127) / 255);
}

class JpegCmyk : public ::testing::TestWithParam<CmykCase> {};

TEST_P(JpegCmyk, ConvertsToRgb) {
  const CmykCase& c = GetParam();
  Bytes pixels;
  for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), c.cmyk, c.cmyk + 4);
  const Bytes file = MakeJpeg(16, 16, JCS_CMYK, 4, pixels, [&](j_compress_ptr cinfo) {
    jpeg_set_colorspace(cinfo, c.stored);
    cinfo->write_Adobe_marker = c.adobe;
  });
  const RgbaImage image = DecodeJpeg(file);
  ASSERT_EQ(image.width, 16);
  const std::uint8_t* p = image.Row(8) + 4 * 8;
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[ch], ExpectedChannel(c, ch), 3) << "channel " << ch;
  EXPECT_EQ(p[3], 255);
}

INSTANTIATE_TEST_SUITE_P(
    StoredForms, JpegCmyk,
    ::testing::Values(CmykCase{"AdobeCmykNoBlack", JCS_CMYK, true, {200, 100, 50, 255}},
                      CmykCase{"AdobeCmykHalfBlack", JCS_CMYK, true, {255, 255, 255, 128}},
                      CmykCase{"AdobeCmykMixed", JCS_CMYK, true, {100, 200, 150, 200}},
                      CmykCase{"AdobeYcck", JCS_YCCK, true, {200, 100, 50, 255}},
                      CmykCase{"AdobeYcckMixed", JCS_YCCK, true, {100, 200, 150, 200}},
                      CmykCase{"PlainCmykRed", JCS_CMYK, false, {0, 255, 255, 0}},
                      CmykCase{"PlainCmykGray", JCS_CMYK, false, {0, 0, 0, 128}}),
    [](const ::testing::TestParamInfo<CmykCase>& info) { return std::string(info.param.name); });

// Rows asked for in blue-green-red order are the RGBA rows with red and blue exchanged, for
// colour, gray and CMYK files alike.
TEST(JpegRowDecoderTest, BgraRowsAreTheRgbaRowsWithRedAndBlueExchanged) {
  const Raster24 noise = NoiseRaster(37, 21, 5);
  Bytes gray(37 * 21), cmyk;
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<std::uint8_t>(i * 7);
  for (int i = 0; i < 37 * 21; ++i)
    cmyk.insert(cmyk.end(), {std::uint8_t(i), std::uint8_t(i * 3), std::uint8_t(200), 90});
  const std::vector<std::pair<const char*, Bytes>> files = {
      {"colour", EncodeJpeg(noise, JpegOptions{})},
      {"gray", MakeJpeg(37, 21, JCS_GRAYSCALE, 1, gray)},
      {"adobe cmyk", MakeJpeg(37, 21, JCS_CMYK, 4, cmyk,
                              [](j_compress_ptr cinfo) { cinfo->write_Adobe_marker = TRUE; })},
  };
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    const auto decode = [&](bool bgra) {
      JpegRowDecoder decoder(file);
      const std::size_t stride = static_cast<std::size_t>(decoder.Width()) * 4;
      Bytes rows(stride * static_cast<std::size_t>(decoder.Height()));
      decoder.DecodeRowsInto([&](int y) { return rows.data() + stride * y; }, {}, bgra);
      return rows;
    };
    Bytes expected = decode(false);
    for (std::size_t i = 0; i < expected.size(); i += 4) std::swap(expected[i], expected[i + 2]);
    EXPECT_TRUE(decode(true) == expected);
  }
}

// ---- decoder: EXIF orientation -----------------------------------------------------------------

// A stored 64 x 32 picture: mid gray with a red block at the top-left corner and a green block
// at the top-right corner, 16 x 16 each (whole chroma blocks, so the colours stay clean).
Bytes MarkedPicture() {
  Bytes rgb(64 * 32 * 3, 128);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      std::uint8_t* red = &rgb[(y * 64 + x) * 3];
      red[0] = 255, red[1] = 0, red[2] = 0;
      std::uint8_t* green = &rgb[(y * 64 + 48 + x) * 3];
      green[0] = 0, green[1] = 255, green[2] = 0;
    }
  return rgb;
}

void Put16(Bytes& out, unsigned v, bool bigEndian) {
  if (bigEndian)
    out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
  else
    out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}
void Put32(Bytes& out, std::uint32_t v, bool bigEndian) {
  Put16(out, bigEndian ? v >> 16 : v & 0xFFFF, bigEndian);
  Put16(out, bigEndian ? v & 0xFFFF : v >> 16, bigEndian);
}

// "Exif\0\0" and a TIFF block whose IFD0 holds a Make entry and then the orientation entry.
Bytes ExifBlock(bool bigEndian, unsigned orientation, unsigned type = 3,
                std::uint32_t ifdOffset = 8) {
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  b.insert(b.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'}
                              : std::initializer_list<std::uint8_t>{'I', 'I'});
  Put16(b, 42, bigEndian);
  Put32(b, ifdOffset, bigEndian);
  Put16(b, 2, bigEndian);
  Put16(b, 0x010F, bigEndian);  // Make, ASCII, "ABC" stored in the value field
  Put16(b, 2, bigEndian);
  Put32(b, 4, bigEndian);
  b.insert(b.end(), {'A', 'B', 'C', 0});
  Put16(b, 0x0112, bigEndian);
  Put16(b, type, bigEndian);
  Put32(b, 1, bigEndian);
  Put16(b, orientation, bigEndian);
  Put16(b, 0, bigEndian);
  Put32(b, 0, bigEndian);  // no next IFD
  return b;
}

Bytes MarkedJpeg(const Bytes& app1) {
  return MakeJpeg(64, 32, JCS_RGB, 3, MarkedPicture(), {}, [&](j_compress_ptr cinfo) {
    // An XMP block first: only the Exif block may be taken for orientation.
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x/>";
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(xmp.data()),
                      static_cast<unsigned>(xmp.size()));
    if (!app1.empty())
      jpeg_write_marker(cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  });
}

enum Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

// The colour at the centre of the 16 x 16 block in a corner of the decoded picture.
const std::uint8_t* CornerPixel(const RgbaImage& image, Corner corner) {
  const int x = corner == kTopLeft || corner == kBottomLeft ? 8 : image.width - 9;
  const int y = corner == kTopLeft || corner == kTopRight ? 8 : image.height - 9;
  return image.Row(y) + 4 * x;
}

bool IsRed(const std::uint8_t* p) {
  return p[0] > 200 && p[1] < 60 && p[2] < 60;
}
bool IsGreen(const std::uint8_t* p) {
  return p[0] < 60 && p[1] > 200 && p[2] < 60;
}

struct OrientationCase {
  unsigned orientation;
  int width;
  int height;
  Corner red;    // where the stored top-left corner ends up
  Corner green;  // where the stored top-right corner ends up
};

class JpegOrientation : public ::testing::TestWithParam<std::tuple<OrientationCase, bool>> {};

TEST_P(JpegOrientation, PictureComesOutUpright) {
  const auto& [c, bigEndian] = GetParam();
  const RgbaImage image = DecodeJpeg(MarkedJpeg(ExifBlock(bigEndian, c.orientation)));
  ASSERT_EQ(image.width, c.width);
  ASSERT_EQ(image.height, c.height);
  EXPECT_TRUE(IsRed(CornerPixel(image, c.red)));
  EXPECT_TRUE(IsGreen(CornerPixel(image, c.green)));
}

INSTANTIATE_TEST_SUITE_P(
    AllEight, JpegOrientation,
    ::testing::Combine(::testing::Values(OrientationCase{1, 64, 32, kTopLeft, kTopRight},
                                         OrientationCase{2, 64, 32, kTopRight, kTopLeft},
                                         OrientationCase{3, 64, 32, kBottomRight, kBottomLeft},
                                         OrientationCase{4, 64, 32, kBottomLeft, kBottomRight},
                                         OrientationCase{5, 32, 64, kTopLeft, kBottomLeft},
                                         OrientationCase{6, 32, 64, kTopRight, kBottomRight},
                                         OrientationCase{7, 32, 64, kBottomRight, kTopRight},
                                         OrientationCase{8, 32, 64, kBottomLeft, kTopLeft}),
                       ::testing::Bool()),
    [](const auto& info) {
      return "Orientation" + std::to_string(std::get<0>(info.param).orientation) +
             (std::get<1>(info.param) ? "Motorola" : "Intel");
    });

TEST(JpegOrientation, MalformedExifLeavesPictureAsStored) {
  const Bytes full = ExifBlock(false, 6);
  const Bytes truncatedIfd(full.begin(), full.end() - 14);  // the orientation entry is cut off
  Bytes shortTiff = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"no exif", {}},
      {"ifd offset beyond block", ExifBlock(false, 6, 3, 5000)},
      {"ifd offset near 4 GiB", ExifBlock(true, 6, 3, 0xFFFFFFF0u)},
      {"orientation 9", ExifBlock(false, 9)},
      {"orientation 0", ExifBlock(true, 0)},
      {"orientation of type LONG", ExifBlock(false, 6, 4)},
      {"entry cut off", truncatedIfd},
      {"tiff header cut off", shortTiff},
  };
  for (const auto& [name, app1] : cases) {
    const RgbaImage image = DecodeJpeg(MarkedJpeg(app1));
    EXPECT_EQ(image.width, 64) << name;
    EXPECT_EQ(image.height, 32) << name;
    EXPECT_TRUE(IsRed(CornerPixel(image, kTopLeft))) << name;
  }
}

// ---- decoder: damaged input --------------------------------------------------------------------

Bytes SmallJpeg() {
  return EncodeJpeg(TestRaster(48, 32), JpegOptions{});
}

std::size_t ScanStart(const Bytes& file) {
  for (std::size_t i = 2; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA) return i + 2 + (file[i + 2] << 8 | file[i + 3]);
  return 0;
}

TEST(JpegDecodeErrors, EmptyAndMislabelledInputGiveLibjpegsCode) {
  EXPECT_EQ(DecodeError(Bytes{}), JpegError(JERR_INPUT_EMPTY));
  EXPECT_EQ(DecodeError(EncodePngRgba(RgbaImage{2, 2, Bytes(16, 9)})), JpegError(JERR_NO_SOI));
}

TEST(JpegDecodeErrors, TruncatedFileFailsInsteadOfComingOutHalfGray) {
  const Bytes good = SmallJpeg();
  const std::size_t scan = ScanStart(good);
  ASSERT_GT(scan, 0u);
  // In the header: whatever libjpeg trips over first, but a JPEG error.
  for (std::size_t cut : {std::size_t{2}, std::size_t{30}, scan - 3}) {
    const std::string error = DecodeError(Bytes(good.begin(), good.begin() + cut));
    EXPECT_EQ(error.rfind("JPEG error #", 0), 0u) << "cut at " << cut << ": " << error;
  }
  // In the scan data: the decoder runs out of bits where the file ends.
  for (std::size_t cut : {scan + 4, (scan + good.size()) / 2, good.size() - 8}) {
    EXPECT_EQ(DecodeError(Bytes(good.begin(), good.begin() + cut)), JpegError(JWRN_HIT_MARKER))
        << "cut at " << cut << " of " << good.size();
  }
}

TEST(JpegDecodeErrors, ProgressiveFileDecodesWholeAndFailsTruncated) {
  Bytes rgb(48 * 32 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const Bytes good = MakeJpeg(48, 32, JCS_RGB, 3, rgb,
                              [](j_compress_ptr cinfo) { jpeg_simple_progression(cinfo); });
  ASSERT_TRUE(ReadHeader(good).progressive);
  const RgbaImage whole = DecodeJpeg(good);
  EXPECT_EQ(whole.width, 48);
  EXPECT_EQ(whole.height, 32);
  const std::string error = DecodeError(Bytes(good.begin(), good.begin() + good.size() * 2 / 3));
  EXPECT_EQ(error.rfind("JPEG error #", 0), 0u) << error;
}

TEST(JpegDecodeErrors, DataAfterTheLastRowDoesNotMatter) {
  const Bytes good = SmallJpeg();
  const Bytes noEoi(good.begin(), good.end() - 2);
  EXPECT_EQ(DecodeJpeg(noEoi).width, 48);
  Bytes trailing = good;
  trailing.insert(trailing.end(), {0x12, 0x34, 0xFF, 0x00, 0x56});
  EXPECT_EQ(DecodeJpeg(trailing).width, 48);
}

TEST(JpegDecodeErrors, HarmlessExtraneousBytesBetweenMarkersAreAccepted) {
  Bytes file = SmallJpeg();
  // Right after the APP0 segment, before the next marker.
  const std::size_t afterApp0 = 4 + (file[4] << 8 | file[5]);
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(afterApp0), {0x00, 0x11, 0x22});
  const RgbaImage image = DecodeJpeg(file);
  EXPECT_EQ(image.width, 48);
  EXPECT_EQ(image.height, 32);
}

TEST(JpegDecodeErrors, CorruptHeaderAndScanDataAreErrors) {
  const Bytes good = SmallJpeg();
  std::size_t sof = 0;
  for (std::size_t i = 2; i + 1 < good.size() && sof == 0; ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xC0) sof = i;
  ASSERT_GT(sof, 0u);

  Bytes precision = good;
  precision[sof + 4] = 12;
  EXPECT_EQ(DecodeError(precision), JpegError(JERR_BAD_PRECISION));

  Bytes zeroHeight = good;
  zeroHeight[sof + 5] = zeroHeight[sof + 6] = 0;
  EXPECT_EQ(DecodeError(zeroHeight), JpegError(JERR_EMPTY_IMAGE));

  // A marker in the middle of the entropy-coded data cuts the scan short.
  Bytes marker = good;
  const std::size_t middle = (ScanStart(good) + good.size()) / 2;
  marker[middle] = 0xFF;
  marker[middle + 1] = 0xD9;
  EXPECT_EQ(DecodeError(marker), JpegError(JWRN_HIT_MARKER));
}

TEST(JpegDecodeErrors, OversizedHeaderIsRefusedBeforeDecoding) {
  Bytes file = SmallJpeg();
  for (std::size_t i = 2; i + 8 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {
      file[i + 5] = 60000 >> 8, file[i + 6] = 60000 & 0xFF;  // height
      file[i + 7] = 60000 >> 8, file[i + 8] = 60000 & 0xFF;  // width
      break;
    }
  }
  EXPECT_THROW(DecodeJpeg(file), RasterTooLargeError);
}

TEST(JpegDecodeErrors, RandomDamageNeverCrashes) {
  const Bytes good = EncodeJpeg(TestRaster(32, 24), JpegOptions{});
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    const Bytes damaged = Damaged(good, rng);
    try {
      const RgbaImage image = DecodeJpeg(damaged);
      EXPECT_EQ(image.rgba.size(), std::size_t(image.width) * image.height * 4);
    } catch (const RasterTooLargeError&) {
    } catch (const ImageError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("JPEG error #", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace hazewright
