// Every orientation a TIFF tag or a WebP EXIF chunk records comes out upright: in the decoders,
// through both engines where they read the format, and in what the preview decodes.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>

#include "imaging/codecs/codecs.h"
#include "imaging/engines/blur_image.h"
#include "imaging/engines/skia_engine.h"
#include "imaging/io/file_io.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// The stored picture: 48 x 32 in four quadrants of clearly different colours, so both where each
// corner went and whether the axes were swapped show.
constexpr int kStoredWidth = 48;
constexpr int kStoredHeight = 32;
enum Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };
constexpr Rgba kQuadrant[4] = {
    {220, 30, 30, 255}, {30, 200, 40, 255}, {40, 50, 210, 255}, {230, 220, 40, 255}};

Corner CornerOf(int x, int y, int width, int height) {
  const bool right = x >= width / 2;
  const bool bottom = y >= height / 2;
  return bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
}

RgbaImage StoredPicture() {
  RgbaImage image{kStoredWidth, kStoredHeight, Bytes(kStoredWidth * kStoredHeight * 4)};
  for (int y = 0; y < kStoredHeight; ++y)
    for (int x = 0; x < kStoredWidth; ++x) {
      const Rgba& c = kQuadrant[CornerOf(x, y, kStoredWidth, kStoredHeight)];
      std::copy(c.begin(), c.end(), image.Row(y) + 4 * x);
    }
  return image;
}

// Where each stored corner is to be seen, by the TIFF and EXIF definitions: orientation 6, for
// instance, says stored row 0 is the right-hand side and stored column 0 the top.
struct Case {
  int orientation;
  int width, height;   // upright
  Corner storedAt[4];  // where the stored top left, top right, bottom left, bottom right go
};
const Case kCases[] = {
    {1, 48, 32, {kTopLeft, kTopRight, kBottomLeft, kBottomRight}},
    {2, 48, 32, {kTopRight, kTopLeft, kBottomRight, kBottomLeft}},
    {3, 48, 32, {kBottomRight, kBottomLeft, kTopRight, kTopLeft}},
    {4, 48, 32, {kBottomLeft, kBottomRight, kTopLeft, kTopRight}},
    {5, 32, 48, {kTopLeft, kBottomLeft, kTopRight, kBottomRight}},
    {6, 32, 48, {kTopRight, kBottomRight, kTopLeft, kBottomLeft}},
    {7, 32, 48, {kBottomRight, kTopRight, kBottomLeft, kTopLeft}},
    {8, 32, 48, {kBottomLeft, kTopLeft, kBottomRight, kTopRight}},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "orientation " << c.orientation;
}

// The colour expected in corner `at` of the upright picture.
Rgba ExpectedAt(const Case& c, Corner at) {
  for (int stored = 0; stored < 4; ++stored)
    if (c.storedAt[stored] == at) return kQuadrant[stored];
  return {};
}

Rgba PixelAt(const RgbaImage& image, int x, int y) {
  const std::uint8_t* p = image.Row(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

// The corner pixels themselves, for outputs that keep them exactly.
void ExpectUprightCorners(const RgbaImage& image, const Case& c) {
  ASSERT_EQ(image.width, c.width);
  ASSERT_EQ(image.height, c.height);
  const int right = c.width - 1, bottom = c.height - 1;
  EXPECT_EQ(PixelAt(image, 0, 0), ExpectedAt(c, kTopLeft));
  EXPECT_EQ(PixelAt(image, right, 0), ExpectedAt(c, kTopRight));
  EXPECT_EQ(PixelAt(image, 0, bottom), ExpectedAt(c, kBottomLeft));
  EXPECT_EQ(PixelAt(image, right, bottom), ExpectedAt(c, kBottomRight));
}

// The middle of each quadrant, within tolerance, for blurred and lossy outputs.
void ExpectUprightQuadrants(const RgbaImage& image, const Case& c, int tolerance) {
  ASSERT_EQ(image.width, c.width);
  ASSERT_EQ(image.height, c.height);
  for (int q = 0; q < 4; ++q) {
    const int x = (q % 2 == 0 ? 1 : 3) * c.width / 4;
    const int y = (q < 2 ? 1 : 3) * c.height / 4;
    const Rgba expected = ExpectedAt(c, CornerOf(x, y, c.width, c.height));
    const Rgba got = PixelAt(image, x, y);
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_LE(std::abs(got[ch] - expected[ch]), tolerance)
          << "quadrant " << q << " channel " << ch;
  }
}

RgbaImage FromRaster(const Raster24& raster) {
  RgbaImage image{raster.Width(), raster.Height(), Bytes(raster.Width() * raster.Height() * 4)};
  for (int y = 0; y < raster.Height(); ++y)
    for (int x = 0; x < raster.Width(); ++x) {
      const std::uint8_t* bgr = raster.Row(y) + 3 * x;
      std::uint8_t* p = image.Row(y) + 4 * x;
      p[0] = bgr[2], p[1] = bgr[1], p[2] = bgr[0], p[3] = 255;
    }
  return image;
}

// ---- TIFF ------------------------------------------------------------------------------------

// The stored picture as libtiff writes it, with the orientation tag.
void WriteTiff(const std::string& path, int orientation) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kStoredWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kStoredHeight);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
  const RgbaImage stored = StoredPicture();
  std::uint8_t line[kStoredWidth * 3];
  for (int y = 0; y < kStoredHeight; ++y) {
    for (int x = 0; x < kStoredWidth; ++x)
      for (int ch = 0; ch < 3; ++ch) line[3 * x + ch] = stored.Row(y)[4 * x + ch];
    ASSERT_GE(TIFFWriteScanline(tif, line, static_cast<std::uint32_t>(y), 0), 0);
  }
  TIFFClose(tif);
}

class TiffOrientation : public ScratchFolderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TiffOrientation, DecoderInternalEngineAndPreviewShowTheUprightPicture) {
  const Case& c = GetParam();
  const std::string input = root_ + "/turned.tif";
  WriteTiff(input, c.orientation);
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("decoder");
    ExpectUprightCorners(DecodeTiff(ReadFileBytes(input)), c);
  }
  {
    SCOPED_TRACE("preview");
    ExpectUprightCorners(FromRaster(LoadPictureForBlur(input)), c);
  }
  {
    // The passes keep the outermost pixels, so the corners come out exactly.
    SCOPED_TRACE("internal engine");
    const std::string written = BlurImage(input, out_ + "turned.tif", 2, root_ + "/");
    ExpectUprightCorners(DecodeTiff(ReadFileBytes(written)), c);
  }
}

INSTANTIATE_TEST_SUITE_P(AllEight, TiffOrientation, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "Orientation" + std::to_string(info.param.orientation);
                         });

// ---- WebP ------------------------------------------------------------------------------------

// An EXIF block holding IFD0 with only the orientation entry: a little-endian TIFF structure,
// optionally behind the "Exif\0\0" that JPEG's APP1 segment has.
Bytes ExifBlock(int orientation, bool withExifId) {
  Bytes block;
  if (withExifId) block = {'E', 'x', 'i', 'f', 0, 0};
  const std::uint8_t tiff[] = {'I',
                               'I',
                               42,
                               0,
                               8,
                               0,
                               0,
                               0,  // header
                               1,
                               0,  // 1 entry
                               0x12,
                               0x01,
                               3,
                               0,
                               1,
                               0,
                               0,
                               0,  // tag, SHORT, 1
                               static_cast<std::uint8_t>(orientation),
                               0,
                               0,
                               0,  // value
                               0,
                               0,
                               0,
                               0};  // no IFD1
  block.insert(block.end(), std::begin(tiff), std::end(tiff));
  return block;
}

// The stored picture as a lossless (exact) WebP with an EXIF chunk, made by libwebp's muxer,
// which sets the extended header's EXIF flag.
Bytes WebpWithExif(const Bytes& exif) {
  const RgbaImage stored = StoredPicture();
  std::uint8_t* encoded = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(stored.rgba.data(), kStoredWidth, kStoredHeight,
                                                  kStoredWidth * 4, &encoded);
  const WebPData image{encoded, size};
  WebPMux* mux = WebPMuxCreate(&image, 1);
  WebPFree(encoded);
  const WebPData chunk{exif.data(), exif.size()};
  EXPECT_EQ(WebPMuxSetChunk(mux, "EXIF", &chunk, 1), WEBP_MUX_OK);
  WebPData assembled;
  WebPDataInit(&assembled);
  EXPECT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
  WebPMuxDelete(mux);
  Bytes file(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return file;
}

RgbaImage LibwebpDecode(const Bytes& file) {
  RgbaImage image;
  std::uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &image.width, &image.height);
  if (rgba == nullptr) return image;
  image.rgba.assign(rgba, rgba + std::size_t(image.width) * image.height * 4);
  WebPFree(rgba);
  return image;
}

class WebpOrientation : public ScratchFolderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(WebpOrientation, DecoderGaussianEngineAndPreviewShowTheUprightPicture) {
  const Case& c = GetParam();
  const std::string input = In("turned.webp", WebpWithExif(ExifBlock(c.orientation, false)));
  {
    SCOPED_TRACE("decoder");
    ExpectUprightCorners(DecodeWebp(ReadFileBytes(input)), c);
  }
  {
    SCOPED_TRACE("preview");
    ExpectUprightCorners(SkiaDecodeInput(input), c);
  }
  {
    // Away from the quadrants' edges a blur of sigma 1 changes nothing; the rest is the lossy
    // encoder's.
    SCOPED_TRACE("Gaussian engine");
    const std::string written = SkiaBlurImage(input, out_ + "turned.webp", 1);
    ExpectUprightQuadrants(LibwebpDecode(ReadFileBytes(written)), c, 8);
  }
}

INSTANTIATE_TEST_SUITE_P(AllEight, WebpOrientation, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "Orientation" + std::to_string(info.param.orientation);
                         });

TEST(WebpExifChunk, ReadWithOrWithoutExifIdAndOnlyWhereTheHeaderAnnouncesIt) {
  const Case& turned = kCases[5];  // orientation 6
  ExpectUprightCorners(DecodeWebp(WebpWithExif(ExifBlock(6, true))), turned);

  // The same file with the extended header's EXIF flag cleared: libwebp's demuxer, and so the
  // library the Gaussian engine follows, ignores the chunk then.
  Bytes unannounced = WebpWithExif(ExifBlock(6, false));
  ASSERT_EQ(std::string(unannounced.begin() + 12, unannounced.begin() + 16), "VP8X");
  unannounced[20] &= static_cast<std::uint8_t>(~0x08);
  ExpectUprightCorners(DecodeWebp(unannounced), kCases[0]);

  // An orientation outside 1 to 8 leaves the picture as stored.
  ExpectUprightCorners(DecodeWebp(WebpWithExif(ExifBlock(9, false))), kCases[0]);
}

}  // namespace
}  // namespace hazewright
