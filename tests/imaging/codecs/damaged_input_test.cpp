// Damaged files whose headers claim huge pictures: they fail having touched little memory, and a
// lowered pixel limit refuses a huge but valid picture from its header alone.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

constexpr std::size_t kTouchCeiling = std::size_t{32} << 20;

void PutLe(Bytes& b, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void SetBe(Bytes& b, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    b[at + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// An 8-bit run-length bitmap of width x height whose stream stops after one run.
Bytes RleBmpEndingAtOnce(std::uint32_t width, std::uint32_t height) {
  Bytes b = {'B', 'M'};
  PutLe(b, 14 + 40 + 8 + 2, 4);
  PutLe(b, 0, 4);
  PutLe(b, 14 + 40 + 8, 4);
  PutLe(b, 40, 4);
  PutLe(b, width, 4);
  PutLe(b, height, 4);
  PutLe(b, 1, 2);
  PutLe(b, 8, 2);
  PutLe(b, 1, 4);  // BI_RLE8
  PutLe(b, 2, 4);
  PutLe(b, 0, 4);
  PutLe(b, 0, 4);
  PutLe(b, 2, 4);
  PutLe(b, 0, 4);
  PutLe(b, 0x000000FF, 4);
  PutLe(b, 0x00FFFFFF, 4);
  b.insert(b.end(), {4, 1});
  return b;
}

// A GIF of a width x height screen with one frame at (0, 0) of frameWidth x frameHeight whose
// LZW data is lzw (sub-blocks and terminator included), then the trailer.
Bytes Gif(std::uint16_t width, std::uint16_t height, std::uint16_t frameWidth,
          std::uint16_t frameHeight, const Bytes& lzw) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  PutLe(b, width, 2);
  PutLe(b, height, 2);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  b.push_back(0x2C);
  PutLe(b, 0, 4);
  PutLe(b, frameWidth, 2);
  PutLe(b, frameHeight, 2);
  b.push_back(0);
  b.push_back(2);  // LZW minimum code size
  b.insert(b.end(), lzw.begin(), lzw.end());
  b.push_back(0x3B);
  return b;
}

// Codes clear, 0, end: one pixel.
const Bytes kOnePixelLzw = {2, 0x44, 0x01, 0};

// The JPEG with its frame header's sides replaced; its scan data is that of a small picture.
Bytes JpegClaiming(std::uint16_t width, std::uint16_t height) {
  Bytes b = EncodeJpeg(NoiseRaster(64, 64, 3), JpegOptions{});
  for (std::size_t i = 2; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      SetBe(b, i + 5, height, 2);
      SetBe(b, i + 7, width, 2);
      return b;
    }
  }
  ADD_FAILURE() << "no frame header";
  return b;
}

// The PNG with IHDR's sides replaced and its CRC made right again.
Bytes PngClaiming(std::uint32_t width, std::uint32_t height, const Bytes& png) {
  Bytes b = png;
  SetBe(b, 16, width, 4);
  SetBe(b, 20, height, 4);
  SetBe(b, 29, static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17)), 4);
  return b;
}

// Sets a one-value tag of a little-endian TIFF's first IFD; returns its old value.
std::uint32_t PatchTiffTag(Bytes& b, std::uint32_t tag, std::uint32_t value) {
  auto le = [&](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
  };
  EXPECT_EQ(b[0], 'I');
  const std::size_t ifd = le(4, 4);
  for (std::uint32_t e = 0; e < le(ifd, 2); ++e) {
    const std::size_t at = ifd + 2 + 12 * e;
    if (le(at, 2) != tag) continue;
    const int bytes = le(at + 2, 2) == 3 ? 2 : 4;
    const std::uint32_t old = le(at + 8, bytes);
    for (int i = 0; i < bytes; ++i) b[at + 8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return old;
  }
  ADD_FAILURE() << "no tag " << tag;
  return 0;
}

// The TIFF with its ImageWidth and ImageLength replaced.
Bytes TiffClaiming(std::uint32_t width, std::uint32_t height) {
  Bytes b = EncodeTiff(NoiseRaster(32, 32, 5));
  PatchTiffTag(b, TIFFTAG_IMAGEWIDTH, width);
  PatchTiffTag(b, TIFFTAG_IMAGELENGTH, height);
  return b;
}

// A Group 4 fax page of 1728 x rows in one strip, with a black dot every few rows so the rows
// are not all alike.
Bytes FaxPage(std::uint32_t rows) {
  char path[] = "/tmp/hw-fax-XXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  ::close(fd);
  TIFF* tif = TIFFOpen(path, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1728);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
  std::vector<std::uint8_t> line(1728 / 8);
  for (std::uint32_t y = 0; y < rows; ++y) {
    std::fill(line.begin(), line.end(), 0);
    if (y % 5 == 0) line[(y * 7) % line.size()] = 0x80;
    TIFFWriteScanline(tif, line.data(), y, 0);
  }
  TIFFClose(tif);
  std::ifstream file(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ::unlink(path);
  return bytes;
}

struct DamagedCase {
  const char* what;
  RgbaImage (*decode)(ByteSpan);
  Bytes file;
};

TEST(DamagedInput, TheProbeSeesMemoryTouchedInPoolBuffers) {
  // Guards the ceilings below against passing on a blind probe.
  const std::int64_t growth = PeakResidentGrowthDuring([] {
    Bytes big(std::size_t{96} << 20);
    std::fill(big.begin(), big.end(), std::uint8_t{1});
  });
  if (growth < 0) GTEST_SKIP() << "peak resident memory cannot be reset here";
  EXPECT_GT(growth, std::int64_t{80} << 20);
}

TEST(DamagedInput, FailsHavingTouchedLittleMemory) {
  const Bytes png = EncodePngRgb(NoiseRaster(40, 40, 7));
  const Bytes cutPng(png.begin(), png.begin() + png.size() / 2);
  const std::vector<DamagedCase> cases = {
      {"RLE8 bitmap of 16384 x 16384 that ends at once", DecodeBmp,
       RleBmpEndingAtOnce(16384, 16384)},
      {"JPEG claiming 16384 x 16384", DecodeJpeg, JpegClaiming(16384, 16384)},
      {"PNG claiming 16384 x 16384", DecodePng, PngClaiming(16384, 16384, png)},
      {"PNG cut short claiming 16384 x 16384", DecodePng, PngClaiming(16384, 16384, cutPng)},
      {"TIFF claiming 16384 x 16384", DecodeTiff, TiffClaiming(16384, 16384)},
      {"GIF frame of 16384 x 16384 with one pixel of data", DecodeGif,
       Gif(16384, 16384, 16384, 16384, kOnePixelLzw)},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(c.decode(c.file), ImageError);
    ExpectTouchedMemoryBelow([&] { c.decode(c.file); }, kTouchCeiling);
  }
}

TEST(DamagedInput, DataThatCannotCoverTheClaimedPictureIsRefusedBeforeAllocating) {
  const Bytes png = PngClaiming(16384, 16384, EncodePngRgb(NoiseRaster(40, 40, 7)));
  EXPECT_EQ(DecodeErrorOf([&] { DecodePng(png); }), "Not enough image data");
  const Bytes bmp = RleBmpEndingAtOnce(16384, 16384);
  EXPECT_EQ(DecodeErrorOf([&] { DecodeBmp(bmp); }), "Bitmap image is not valid");
  ExpectLargestAllocationBelow([&] { DecodeErrorOf([&] { DecodePng(png); }); }, 64u * 1024);
  ExpectLargestAllocationBelow([&] { DecodeErrorOf([&] { DecodeBmp(bmp); }); }, 64u * 1024);
}

TEST(DamagedInput, FaxPagesWhoseDataRunsOutFailInsteadOfComingOutBlank) {
  const Bytes whole = FaxPage(3000);
  EXPECT_EQ(DecodeErrorOf([&] { DecodeTiff(whole); }), kDecoded);
  // Fewer bits than rows: refused before the page's memory exists.
  Bytes tiny = whole;
  const std::uint32_t stripBytes = PatchTiffTag(tiny, TIFFTAG_STRIPBYTECOUNTS, 200);
  EXPECT_EQ(DecodeErrorOf([&] { DecodeTiff(tiny); }), "TIFF image is not valid");
  ExpectLargestAllocationBelow([&] { DecodeErrorOf([&] { DecodeTiff(tiny); }); }, 1u << 20);
  // Enough bytes for a bit a row, but the data stops part way down the page.
  Bytes cut = whole;
  PatchTiffTag(cut, TIFFTAG_STRIPBYTECOUNTS, stripBytes / 2);
  // libtiff's own text: "Premature EOL at line 1500 of strip 0 (...)" or "Premature EOF ...".
  const std::string error = DecodeErrorOf([&] { DecodeTiff(cut); });
  EXPECT_EQ(error.rfind("Premature EO", 0), 0u) << error;
}

TEST(DamagedInput, LoweredPixelLimitRefusesAHugeScreenFromItsHeader) {
  // Valid: a 16384 x 16384 screen around one pixel.
  const Bytes gif = Gif(16384, 16384, 1, 1, kOnePixelLzw);
  SetMaxPixels(50'000'000);
  auto decode = [&] {
    try {
      DecodeGif(gif);
      ADD_FAILURE() << "decoded";
    } catch (const RasterTooLargeError& e) {
      EXPECT_EQ(e.Width(), 16384);
      EXPECT_EQ(e.Height(), 16384);
      std::string named;
      try {
        ThrowTooLargeFor("/in/screen.gif", e);
      } catch (const ImageError& error) {
        named = error.what();
      }
      EXPECT_EQ(named,
                "Image \"/in/screen.gif\" is too large (16384 x 16384 pixels = 268.4 "
                "megapixels; at most 50 megapixels).");
    }
  };
  ExpectLargestAllocationBelow(decode, 64u * 1024);
  SetMaxPixels(kMaxPixels);
  EXPECT_EQ(MaxPixels(), kMaxPixels);
  // Back at the built-in bound a smaller screen decodes, white where no frame covers it.
  const RgbaImage image = DecodeGif(Gif(300, 200, 1, 1, kOnePixelLzw));
  ASSERT_EQ(image.width, 300);
  EXPECT_EQ(image.Row(0)[3], 255);
  EXPECT_EQ(image.Row(199)[299 * 4 + 3], 0);
}

}  // namespace
}  // namespace hazewright
