// End-to-end tests of the internal engine's per-image pipeline on real files.
#include "imaging/engines/blur_image.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <jpeglib.h>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "imaging/io/file_io.h"
#include "imaging/kernels/blur_pass.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

namespace fs = std::filesystem;

// Compares width, height and the width * 3 pixel bytes of each row; bytes past the end of a row
// are not compared.
bool SamePixels(const Raster24& a, const Raster24& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (!std::equal(a.Row(y), a.Row(y) + a.Width() * 3, b.Row(y))) return false;
  return true;
}

class BlurImageTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    // If the fixture failed, root_ cannot be relied on, so no data folder is made.
    if (HasFatalFailure()) return;
    // The trailing slash is needed because the data folder path is joined directly to a file name,
    // as the "gone/temp.bmp" error shows.
    data_ = root_ + "/data/";
    fs::create_directory(data_);
  }
  // Runs BlurImage and returns its ImageError text, or "(no error)" when it succeeds.
  std::string ErrorOf(const std::string& input, const std::string& output, int intensity = 3) {
    try {
      BlurImage(input, output, intensity, data_);
    } catch (const ImageError& e) {
      return e.what();
    }
    return "(no error)";
  }

  std::string data_;
};

TEST_F(BlurImageTest, BmpOutputHoldsExactlyTheLiteralPasses) {
  const Raster24 source = NoiseRaster(37, 23, 7);
  const std::string input = In("noise.bmp", EncodeBmp24(source));
  // Intensity 0 must leave the pixels unchanged, and 100 repeats the pass a hundred times.
  for (int intensity : {0, 1, 5, 100}) {
    SCOPED_TRACE(intensity);
    const std::string output = out_ + "noise" + std::to_string(intensity) + ".bmp";
    BlurImage(input, output, intensity, data_);

    Raster24 expected(source.Width(), source.Height());
    for (int y = 0; y < source.Height(); ++y)
      std::copy(source.Row(y), source.Row(y) + source.Width() * 3, expected.Row(y));
    // The expected raster applies InternalBlurPass intensity times to an exact copy of the source.
    for (int i = 0; i < intensity; ++i) InternalBlurPass(expected);

    // Flattening on white makes the decoded BMP comparable with the 24-bit expected raster.
    Raster24 written = FlattenOnWhite(DecodeBmp(ReadFileBytes(output)));
    EXPECT_TRUE(SamePixels(written, expected));
    // The frame keeps the input's pixels at any intensity.
    for (int y : {0, source.Height() - 1})
      EXPECT_TRUE(std::equal(source.Row(y), source.Row(y) + source.Width() * 3, written.Row(y)));
    // The first and last columns must also equal the input at every intensity.
    for (int y = 0; y < source.Height(); ++y) {
      EXPECT_TRUE(std::equal(source.Row(y), source.Row(y) + 3, written.Row(y)));
      const int last = (source.Width() - 1) * 3;
      EXPECT_TRUE(
          std::equal(source.Row(y) + last, source.Row(y) + last + 3, written.Row(y) + last));
    }
  }
  // No working file may remain in the data folder once a run has finished.
  EXPECT_TRUE(Names(data_).empty());
}

// Describes one format case: the input and output names, an encoder that makes the input, a
// decoder for the output, and the bytes the output must start with.
struct FormatCase {
  const char* inputName;
  const char* outputName;
  Bytes (*encode)(const Raster24&);
  RgbaImage (*decode)(ByteSpan);
  std::vector<std::uint8_t> magic;
};

Bytes Jpeg90(const Raster24& r) {
  return EncodeJpeg(r, JpegOptions{});
}
Bytes Png(const Raster24& r) {
  return EncodePngRgb(r);
}
Bytes Tiff(const Raster24& r) {
  return EncodeTiff(r);
}

// The mixed-case input extensions check that the extension is matched without regard to case.
TEST_F(BlurImageTest, EveryFormatKeepsItsFormatAndSize) {
  const FormatCase cases[] = {
      {"a.bmp", "a.bmp", EncodeBmp24, DecodeBmp, {'B', 'M'}},
      {"Photo.JPG", "Photo.jpg", Jpeg90, DecodeJpeg, {0xFF, 0xD8, 0xFF}},
      {"b.jpeg", "b.jpeg", Jpeg90, DecodeJpeg, {0xFF, 0xD8, 0xFF}},
      {"c.PNG", "c.png", Png, DecodePng, {0x89, 'P', 'N', 'G'}},
      {"d.gif", "d.gif", EncodeGif, DecodeGif, {'G', 'I', 'F', '8'}},
      {"e.TIF", "e.tif", Tiff, DecodeTiff, {'I', 'I', 42, 0}},
      {"f.tiff", "f.tiff", Tiff, DecodeTiff, {'I', 'I', 42, 0}},
  };
  const Raster24 source = NoiseRaster(41, 29, 11);
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.inputName);
    const std::string output = out_ + c.outputName;
    // Intensity 4 is used for every format, so each output has gone through the blur before it is
    // written.
    BlurImage(In(c.inputName, c.encode(source)), output, 4, data_);
    Bytes written = ReadFileBytes(output);
    ASSERT_GE(written.size(), c.magic.size());
    if (c.magic[0] == 'I' && written[0] == 'M') continue;  // big-endian TIFF is fine too
    EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), written.begin()));
    // The output must decode in its own format at the 41 x 29 size of the source.
    RgbaImage decoded = c.decode(written);
    EXPECT_EQ(decoded.width, 41);
    EXPECT_EQ(decoded.height, 29);
  }
  EXPECT_TRUE(Names(data_).empty());
}

// The luminance table libjpeg derives for quality 90 from the standard table.
TEST_F(BlurImageTest, JpegIsBaselineAtQuality90) {
  static const unsigned kStdLuminance[64] = {
      16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
      14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
      18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
      49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  const std::string output = out_ + "p.jpg";
  // The input extension is in upper case, and the output is still written as JPEG.
  BlurImage(In("p.JPG", Jpeg90(NoiseRaster(16, 16, 3))), output, 2, data_);
  Bytes bytes = ReadFileBytes(output);

  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
  // The output must be baseline: a single scan and no progressive mode.
  EXPECT_FALSE(jpeg_has_multiple_scans(&cinfo));
  EXPECT_FALSE(cinfo.progressive_mode);
  ASSERT_NE(cinfo.quant_tbl_ptrs[0], nullptr);
  for (int i = 0; i < 64; ++i) {
    unsigned q = (kStdLuminance[i] * 20 + 50) / 100;  // scale factor 200 - 2 * 90
    // An entry of 10 gives (10 * 20 + 50) / 100 = 2; no entry may go below 1.
    EXPECT_EQ(cinfo.quant_tbl_ptrs[0]->quantval[i], std::max(1u, q)) << i;
  }
  jpeg_destroy_decompress(&cinfo);
}

TEST_F(BlurImageTest, TransparentPngComesOutWhiteWithoutAlpha) {
  // Fully transparent, with colour bytes that must not show through.
  RgbaImage clear{12, 9, Bytes(12 * 9 * 4, 0)};
  // Only the red byte is set, to 200, so a leak of colour from transparent pixels would show as
  // red.
  for (std::size_t i = 0; i < clear.rgba.size(); i += 4) clear.rgba[i] = 200;
  const std::string output = out_ + "clear.png";
  BlurImage(In("clear.png", EncodePngRgba(clear)), output, 10, data_);
  Bytes bytes = ReadFileBytes(output);
  ASSERT_GT(bytes.size(), 26u);
  // Byte 25 is the colour type in IHDR: 8 signature bytes, 4 length bytes, "IHDR", 4 width bytes,
  // 4 height bytes and 1 bit-depth byte come before it.
  EXPECT_EQ(bytes[25], 2) << "colour type: truecolour without alpha";
  RgbaImage decoded = DecodePng(bytes);
  // Every channel of every pixel must be 255: opaque white, with no trace of the red.
  for (std::uint8_t v : decoded.rgba) ASSERT_EQ(v, 255);
}

// Writes a GIF of several 4 x 3 frames; frame k is filled with colour index k, and index 1 is
// transparent in the first frame when transparentFirst is set.
Bytes MakeGif(int frames, bool transparentFirst) {
  // giflib writes to a file name, so the GIF goes to a scratch file named with the process id,
  // which is read back and deleted.
  const std::string path = std::string("/tmp/hw-gif-") + std::to_string(getpid()) + ".gif";
  int err = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  // The screen is 4 x 3 with colour resolution 2 and background index 0, and it uses the shared
  // four-colour map.
  EGifPutScreenDesc(gif, 4, 3, 2, 0, map);
  for (int f = 0; f < frames; ++f) {
    if (f == 0 && transparentFirst) {
      // The fields are disposal 0, no user input, delay 0 and transparent index 1.
      GraphicsControlBlock gcb{0, false, 0, 1};
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      // The extension is written before the image descriptor, so it applies to the first frame
      // only.
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    EGifPutImageDesc(gif, 0, 0, 4, 3, false, nullptr);
    for (int y = 0; y < 3; ++y) {
      // Columns 0 and 2 take the frame's own index (0 red, 1 green, 2 blue); columns 1 and 3
      // always take index 1.
      GifPixelType row[4] = {static_cast<GifPixelType>(f), 1, static_cast<GifPixelType>(f), 1};
      EGifPutLine(gif, row, 4);
    }
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  Bytes bytes = ReadFileBytes(path);
  unlink(path.c_str());
  return bytes;
}

// Facts read back from a GIF; all of them stay zero or false when the file cannot be read.
struct GifFacts {
  int frames = 0;
  int colours = 0;
  bool transparent = false;
};

GifFacts ReadGifFacts(const std::string& path) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  GifFacts facts;
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) return facts;
  facts.frames = gif->ImageCount;
  // The global colour map is used when there is one, and the first image's local map otherwise.
  const ColorMapObject* map =
      gif->SColorMap ? gif->SColorMap : gif->SavedImages[0].ImageDesc.ColorMap;
  facts.colours = map ? map->ColorCount : 0;
  // The GIF counts as transparent if any frame's control block names a transparent index.
  for (int i = 0; i < gif->ImageCount; ++i) {
    GraphicsControlBlock gcb;
    if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK &&
        gcb.TransparentColor != NO_TRANSPARENT_COLOR)
      facts.transparent = true;
  }
  DGifCloseFile(gif, &err);
  return facts;
}

TEST_F(BlurImageTest, GifOutputsAreOneOpaqueFrame) {
  const std::string animated = out_ + "anim.gif";
  // Three frames go in; the checks below expect a single frame out, taken from frame 0.
  BlurImage(In("anim.gif", MakeGif(3, false)), animated, 1, data_);
  GifFacts facts = ReadGifFacts(animated);
  EXPECT_EQ(facts.frames, 1);
  EXPECT_GE(facts.colours, 2);
  EXPECT_LE(facts.colours, 256);
  EXPECT_FALSE(facts.transparent);
  // Frame 0 is red and transparent-free: its red columns survive, frame 2's blue does not.
  RgbaImage first = DecodeGif(ReadFileBytes(animated));
  // Pixel (0, 0) is index 0 of frame 0, which is red; a strong red with little blue shows that
  // frame 2's blue was not used.
  EXPECT_GT(first.Row(0)[0], 200);
  EXPECT_LT(first.Row(0)[2], 60);

  const std::string clear = out_ + "clear.gif";
  // Intensity 0 keeps blurring from mixing the white that replaces the transparent pixels with
  // their neighbours.
  BlurImage(In("clear.gif", MakeGif(1, true)), clear, 0, data_);
  facts = ReadGifFacts(clear);
  EXPECT_EQ(facts.frames, 1);
  EXPECT_FALSE(facts.transparent);
  RgbaImage white = DecodeGif(ReadFileBytes(clear));
  const std::uint8_t* px = white.Row(1) + 4;  // a transparent pixel of the input
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[2], 255);
  EXPECT_EQ(px[3], 255);
}

TEST_F(BlurImageTest, MultiPageTiffComesOutAsItsFirstPage) {
  const std::string input = root_ + "/pages.tif";
  TIFF* tif = TIFFOpen(input.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (int page = 0; page < 2; ++page) {
    // Page 0 is 9 x 7 and black, page 1 is 20 x 3 with every sample 200; only page 0's size may
    // reach the output.
    const int w = page == 0 ? 9 : 20, h = page == 0 ? 7 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holds the whole page.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<std::uint8_t> row(w * 3, static_cast<std::uint8_t>(page * 200));
    for (int y = 0; y < h; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
    // Closing the directory finishes the page, so the next fields start a second page.
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);

  const std::string output = out_ + "pages.tif";
  BlurImage(input, output, 3, data_);
  TIFF* out = TIFFOpen(output.c_str(), "r");
  ASSERT_NE(out, nullptr);
  // The output must hold a single page with the first page's size.
  EXPECT_EQ(TIFFNumberOfDirectories(out), 1);
  std::uint32_t w = 0, h = 0;
  TIFFGetField(out, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(out, TIFFTAG_IMAGELENGTH, &h);
  EXPECT_EQ(w, 9u);
  EXPECT_EQ(h, 7u);
  TIFFClose(out);
}

TEST_F(BlurImageTest, WorkingFileNeverTouchesAnExistingTempBmpOrLink) {
  // A planted link must not redirect the write, and another copy's file must survive.
  const std::string victim = root_ + "/victim.txt";
  std::ofstream(victim) << "keep";
  // A symlink named temp.bmp in the data folder points at a file outside it.
  fs::create_symlink(victim, data_ + "temp.bmp");
  BlurImage(In("a.bmp", EncodeBmp24(NoiseRaster(5, 5, 1))), out_ + "a.bmp", 2, data_);
  std::ifstream in(victim);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  // The planted link is still the only entry in the data folder: the engine neither removed nor
  // replaced it, and left no working file of its own.
  EXPECT_EQ(Names(data_), std::vector<std::string>{"temp.bmp"});
}

TEST_F(BlurImageTest, FailuresReportTheirTextAndLeaveNothingBehind) {
  const Bytes bmp = EncodeBmp24(NoiseRaster(6, 6, 2));
  const Bytes png = EncodePngRgb(NoiseRaster(6, 6, 2));
  const std::string missing = root_ + "/missing.bmp";
  Bytes tooLarge = bmp;
  tooLarge[18] = 0x70;  // width 70000 (0x11170)
  tooLarge[19] = 0x11;
  tooLarge[20] = 0x01;
  // An existing output file must be refused, not overwritten.
  const std::string taken = out_ + "taken.bmp";
  std::ofstream(taken) << "mine";

  struct Case {
    std::string input, output, expected;
  } cases[] = {
      {missing, out_ + "m.bmp", "Cannot open file \"" + missing + "\". No such file or directory"},
      {In("x.webp", bmp), out_ + "x.webp", "Unknown picture file extension (.webp)"},
      {In("x.ICO", bmp), out_ + "x.ico", "Unknown picture file extension (.ICO)"},
      {In("noext", bmp), out_ + "noext", "Unknown picture file extension (.)"},
      {In("empty.bmp", {}), out_ + "empty.bmp", "Bitmap image is not valid"},
      {In("png.bmp", png), out_ + "png.bmp", "Bitmap image is not valid"},
      {In("huge.bmp", tooLarge), out_ + "huge.bmp",
       "Image \"" + root_ +
           "/huge.bmp\" is too large (70000 x 6 pixels; at most 65535 pixels a side)."},
      {In("t.bmp", bmp), taken, "Cannot create file \"" + taken + "\". File exists"},
      {In("u.bmp", bmp), root_ + "/no/such/u.bmp",
       "Cannot create file \"" + root_ + "/no/such/u.bmp\". No such file or directory"},
  };
  // Each failure is checked by its exact message, which must name the file and the system's reason
  // where there is one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ErrorOf(c.input, c.output), c.expected);
  }
  // After all the failures the output folder holds only the file that was already there, and its
  // content is unchanged.
  EXPECT_EQ(Names(out_), std::vector<std::string>{"taken.bmp"});
  EXPECT_TRUE(Names(data_).empty());
  std::ifstream in(taken);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "mine");
}

// Plain 24-bit bitmaps are read straight into the work raster; every one, and every odd one
// that goes to the general decoder instead, must load as that decoder reads the same bytes.
TEST_F(BlurImageTest, BitmapsLoadAsTheDecoderReadsThem) {
  const Raster24 picture = NoiseRaster(5, 4, 9);  // rows of 15 bytes, padded to 16
  const Bytes plain = EncodeBmp24(picture);
  Bytes topDown = plain;
  // A negative height marks a top-down bitmap; offset 22 is the height field.
  const std::int32_t negative = -picture.Height();
  std::memcpy(&topDown[22], &negative, 4);
  // Pixel rows start at offset 54 and take 16 bytes each; they are copied in reverse, so the
  // top-down file shows the same picture.
  for (int row = 0; row < picture.Height(); ++row)
    std::copy_n(&plain[54 + 16 * (picture.Height() - 1 - row)], 16, &topDown[54 + 16 * row]);
  Bytes longer = plain;
  longer.insert(longer.end(), {1, 2, 3, 4, 5});
  // Drops only the last row's final pad byte, so every pixel byte is still present.
  const Bytes noLastPadding(plain.begin(), plain.end() - 1);
  // Removing 20 bytes takes away more than one 16-byte row.
  const Bytes shortRows(plain.begin(), plain.end() - 20);
  Bytes gap = plain;  // pixels further on than the header's end
  // Offset 10 holds where the pixels start; moving it from 54 to 58 and inserting 4 bytes at 54
  // leaves a gap between the header and the pixels.
  gap[10] = 58;
  gap.insert(gap.begin() + 54, {0, 0, 0, 0});

  struct Case {
    const char* name;
    const Bytes& bytes;
  } cases[] = {{"plain", plain},          {"top down", topDown},
               {"longer", longer},        {"no last padding", noLastPadding},
               {"short rows", shortRows}, {"gap", gap}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = In(std::string(c.name) + ".bmp", c.bytes);
    std::string expectedError, actualError;
    // For each file, LoadPictureForBlur must give the same error text and the same pixels as
    // DecodeBmpOnWhite reading the same bytes.
    Raster24 expected, actual;
    try {
      expected = DecodeBmpOnWhite(c.bytes);
    } catch (const ImageError& e) {
      expectedError = e.what();
    }
    try {
      actual = LoadPictureForBlur(path);
    } catch (const ImageError& e) {
      actualError = e.what();
    }
    EXPECT_EQ(actualError, expectedError);
    EXPECT_TRUE(SamePixels(actual, expected));
    // Files that decode are also checked against the original picture, except "gap", which is
    // compared only with the decoder.
    if (expectedError.empty() && std::string(c.name) != "gap") {
      EXPECT_TRUE(SamePixels(actual, picture));
    }
  }
}

// A loader that sized its buffer from the header would need, for 16383 x 16384 rows of 49152 bytes
// each, 805306368 bytes; the file holds only a few dozen.
TEST_F(BlurImageTest, DamagedPlainBitmapHeadersAreRefusedBeforeAnyPixelMemory) {
  // A plain 24-bit header claiming a huge picture, followed by a few bytes or by one whole row
  // too few: padded (16383 * 3 = 49149 bytes a row) and unpadded (16384 * 3) widths, bottom up
  // and top down.
  const auto header = [](std::int32_t width, std::int32_t height) {
    // A header for a 1 x 1 picture is used as a template, and its width at offset 18 and height at
    // offset 22 are then overwritten.
    const Raster24 one(1, 1);
    auto bytes = Bmp24Header(one);
    std::memcpy(&bytes[18], &width, 4);
    std::memcpy(&bytes[22], &height, 4);
    return Bytes(bytes.begin(), bytes.end());
  };
  // Each case gives the claimed width and height and how many filler bytes follow the header.
  struct Case {
    const char* name;
    std::int32_t width, height;
    // "One row short" holds 299 of 300 rows of 12000 bytes; "padded, last row cut" holds 299 rows
    // of 12004 bytes and then 11999 bytes, less than the 12003 pixel bytes of the last row.
    std::size_t extra;  // bytes after the header
  } cases[] = {
      {"padded width, 16 bytes", 16383, 16384, 16},
      {"unpadded width, 16 bytes", 16384, 16383, 16},
      {"top down, 16 bytes", 16383, -16384, 16},
      {"one row short", 4000, 300, std::size_t{12000} * 299},
      {"padded, last row cut", 4001, 300, std::size_t{12004} * 299 + 11999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = header(c.width, c.height);
    // The filler bytes are 0x80, so the file has the length the case calls for.
    file.resize(file.size() + c.extra, 0x80);
    const std::string path = In("damaged.bmp", file);
    std::string error;
    // The load runs once under each memory check, and each run must end in the same bitmap error.
    const auto load = [&] {
      try {
        LoadPictureForBlur(path);
      } catch (const ImageError& e) {
        error = e.what();
      }
    };
    // Only what the file itself holds may be read into memory.
    ExpectLargestAllocationBelow(load, file.size() + (std::size_t{1} << 20));
    EXPECT_EQ(error, "Bitmap image is not valid");
    // Memory touched overall, not only the largest block, must stay within 16 MiB over the file
    // size.
    ExpectTouchedMemoryBelow(load, file.size() + (std::size_t{16} << 20));
  }
}

// The decoder is chosen by extension, so PNG bytes named .jpg reach the JPEG decoder and fail
// there.
TEST_F(BlurImageTest, PngDataNamedJpgFailsWithAJpegError) {
  const std::string error =
      ErrorOf(In("fake.jpg", EncodePngRgb(NoiseRaster(8, 8, 4))), out_ + "fake.jpg");
  const std::string prefix = "JPEG error #";
  ASSERT_GT(error.size(), prefix.size()) << error;
  EXPECT_EQ(error.substr(0, prefix.size()), prefix);
  // After the prefix the message holds only digits, the error number.
  EXPECT_TRUE(std::all_of(error.begin() + prefix.size(), error.end(), ::isdigit)) << error;
  EXPECT_TRUE(Names(out_).empty());
  EXPECT_TRUE(Names(data_).empty());
}

TEST_F(BlurImageTest, UnwritableDataFolderFailsBeforeAnyOutput) {
  const std::string input = In("a.bmp", EncodeBmp24(NoiseRaster(5, 5, 1)));
  const std::string gone = root_ + "/gone/";
  try {
    // The data folder does not exist, so creating the working file fails before anything is read
    // or written.
    BlurImage(input, out_ + "a.bmp", 1, gone);
    FAIL() << "no error";
  } catch (const ImageError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + gone + "temp.bmp\". No such file or directory");
  }
  // No output file may exist after the failure.
  EXPECT_TRUE(Names(out_).empty());
}

TEST(LowerExtensionTest, LowersOnlyTheFileNamesExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/Photo.JPG", ".jpg"},  {"/a.b/noext", ""}, {"x.TiFf", ".tiff"},
      {"/a/.hidden", ".hidden"}, {"/a/b.", "."},     {"name", ""},
  };
  // Only the last path component counts: the dot in "/a.b" is ignored, a leading-dot name is all
  // extension, and a trailing dot gives ".".
  for (const auto& [path, ext] : cases) EXPECT_EQ(LowerExtension(path), ext) << path;
  // FormatCodeForExtension returns -1 for an extension it does not handle, as with ".webp".
  EXPECT_EQ(FormatCodeForExtension(".jpeg"), kFormatJpeg);
  EXPECT_EQ(FormatCodeForExtension(".webp"), -1);
}

}  // namespace
}  // namespace hazewright
