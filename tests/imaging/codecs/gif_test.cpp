// GIF reader and writer: first-frame composition, transparency, interlacing, damage, size
// limits; written files checked with giflib itself; the palette builder and dithering mapper.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "imaging/codecs/gif_quantize.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// ---- writing test files with giflib ----------------------------------------------------------
struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<GifColorType> localMap;  // power-of-two size, or empty for the global map
  std::vector<std::uint8_t> indices;   // width x height, rows top-down
  int transparent = -1;                // with a graphics control block when >= 0
};

// Output callback for EGifOpen: giflib hands back the Bytes pointer given as UserData, and
// returning the full length tells it that every byte was written.
int AppendOutput(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// Deleter that lets a unique_ptr free a giflib colour map.
struct MapFree {
  void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using MapPtr = std::unique_ptr<ColorMapObject, MapFree>;

// An empty colour list gives a null map, so the screen or frame is written without a table of its
// own; a frame with an empty localMap then relies on the global one.
MapPtr MakeMap(const std::vector<GifColorType>& colors) {
  return MapPtr(colors.empty() ? nullptr
                               : GifMakeMapObject(static_cast<int>(colors.size()), colors.data()));
}

// Gives the order in which a frame's rows are stored: top to bottom, or the four interlace passes.
// Example for height 10: 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
std::vector<int> StoredRowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  for (auto [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
    for (int y = start; y < height; y += step) rows.push_back(y);
  return rows;
}

// Builds a GIF in memory through giflib's encoder, so decoder tests read files made by an
// independent writer. Each frame is preceded by a graphics control block when it has a transparent
// index or the file is animated, and its rows are written in stored order.
Bytes MakeGif(int screenWidth, int screenHeight, const std::vector<GifColorType>& globalMap,
              const std::vector<Frame>& frames) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendOutput, &error);
  EXPECT_NE(gif, nullptr);
  // Asks for a GIF89a file, the version that graphics control extensions belong to.
  EGifSetGifVersion(gif, true);
  const MapPtr global = MakeMap(globalMap);
  // Colour resolution 8 and background index 0; a null global map writes a screen with no global
  // table.
  EXPECT_EQ(EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, global.get()), GIF_OK);
  for (const Frame& f : frames) {
    if (f.transparent >= 0 || frames.size() > 1) {
      // No disposal, no user input, delay 10, and the frame's transparent index, where -1 means
      // none.
      GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, 10, f.transparent};
      GifByteType ext[4];
      const std::size_t length = EGifGCBToExtension(&gcb, ext);
      EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), ext),
                GIF_OK);
    }
    const MapPtr local = MakeMap(f.localMap);
    EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local.get()),
              GIF_OK);
    // Each stored row is copied out of the top-down index buffer, so interlaced frames are fed in
    // pass order.
    for (int y : StoredRowOrder(f.height, f.interlaced)) {
      std::vector<GifPixelType> line(f.indices.begin() + y * f.width,
                                     f.indices.begin() + (y + 1) * f.width);
      EXPECT_EQ(EGifPutLine(gif, line.data(), f.width), GIF_OK);
    }
  }
  // Closing writes the trailer and frees the handle; the output is complete only after this.
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  return out;
}

// ---- reading written files with giflib -------------------------------------------------------
struct Source {
  // Read cursor over bytes the caller keeps alive.
  const Bytes* data;
  std::size_t position = 0;
};

// Input callback for DGifOpen: copies at most what remains, e.g. 10 bytes left and 16 asked gives
// 10, and past the end returns 0, a short read that giflib reports as a failure.
int ReadInput(GifFileType* gif, GifByteType* buffer, int length) {
  auto* s = static_cast<Source*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(length, s->data->size() - s->position);
  if (n > 0) std::memcpy(buffer, s->data->data() + s->position, n);
  s->position += n;
  return static_cast<int>(n);
}

// Deleter that closes a giflib reader and frees what it slurped.
struct SlurpClose {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using Slurped = std::unique_ptr<GifFileType, SlurpClose>;

// The caller owns source because ReadInput reaches it through UserData; it must outlive the
// returned handle. DGifSlurp reads every frame into SavedImages.
Slurped Slurp(const Bytes& file, Source& source) {
  source = Source{&file};
  int error = 0;
  Slurped gif(DGifOpen(&source, ReadInput, &error));
  EXPECT_NE(gif, nullptr) << GifErrorString(error);
  if (gif) {
    EXPECT_EQ(DGifSlurp(gif.get()), GIF_OK) << GifErrorString(gif->Error);
  }
  return gif;
}

// What our writer promises: one frame covering the screen, a global map of a power of two
// entries no larger than 256, and no graphics control block (so no transparent colour).
void ExpectSingleOpaqueFrame(const GifFileType* gif, int width, int height) {
  // Asserted first because the checks below index SavedImages[0].
  ASSERT_EQ(gif->ImageCount, 1);
  EXPECT_EQ(gif->SWidth, width);
  EXPECT_EQ(gif->SHeight, height);
  ASSERT_NE(gif->SColorMap, nullptr);
  const int count = gif->SColorMap->ColorCount;
  EXPECT_LE(count, 256);
  // A power of two has one bit set, so count & (count - 1) is zero: 8 & 7 = 0, but 6 & 5 = 4.
  EXPECT_EQ(count & (count - 1), 0) << count;
  const SavedImage& image = gif->SavedImages[0];
  EXPECT_EQ(image.ImageDesc.Width, width);
  EXPECT_EQ(image.ImageDesc.Height, height);
  // Neither the frame's extensions nor those stored at file level may be a graphics control block.
  for (int i = 0; i < image.ExtensionBlockCount; ++i)
    EXPECT_NE(image.ExtensionBlocks[i].Function, GRAPHICS_EXT_FUNC_CODE);
  for (int i = 0; i < gif->ExtensionBlockCount; ++i)
    EXPECT_NE(gif->ExtensionBlocks[i].Function, GRAPHICS_EXT_FUNC_CODE);
}

// Looks up the first frame's index at (x, y) in the global map; valid only for a frame that covers
// the screen and has no local map.
GifColorType PixelOf(const GifFileType* gif, int x, int y) {
  const SavedImage& image = gif->SavedImages[0];
  return gif->SColorMap->Colors[image.RasterBits[y * image.ImageDesc.Width + x]];
}

// ---- shared helpers --------------------------------------------------------------------------
const std::vector<GifColorType> kMap4 = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {250, 250, 10}};

Rgba Opaque(const GifColorType& c) {
  return {c.Red, c.Green, c.Blue, 255};
}
// What the decoder gives where no frame covers the screen or the index is transparent.
constexpr Rgba kClear = {0, 0, 0, 0};

// Fills a frame at (0, 0) with the callback's indices in row-major order, cut to 8 bits.
Frame FullFrame(int width, int height, const std::function<int(int, int)>& index) {
  Frame f;
  f.width = width;
  f.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) f.indices.push_back(static_cast<std::uint8_t>(index(x, y)));
  return f;
}

// ---- decoding --------------------------------------------------------------------------------
TEST(GifDecode, GlobalAndLocalColourMaps) {
  // Diagonal stripes use all four map entries.
  auto index = [](int x, int y) { return (x + y) % 4; };
  ExpectPixels(DecodeGif(MakeGif(7, 5, kMap4, {FullFrame(7, 5, index)})), 7, 5,
               [&](int x, int y) { return Opaque(kMap4[index(x, y)]); });

  Frame local = FullFrame(7, 5, index);
  // Colours unlike kMap4's, so the pixels show which map the decoder used.
  local.localMap = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  ExpectPixels(DecodeGif(MakeGif(7, 5, kMap4, {local})), 7, 5,
               [&](int x, int y) { return Opaque(local.localMap[index(x, y)]); });
}

TEST(GifDecode, InterlacedRowsLandInPlace) {
  // Ten rows use all four passes; each row has its own colour.
  std::vector<GifColorType> map16;
  // Every index has its own colour; with row y using index y, a row put in the wrong place shows
  // the wrong colour.
  for (int i = 0; i < 16; ++i)
    map16.push_back({static_cast<GifByteType>(i * 16), static_cast<GifByteType>(255 - i * 16), 7});
  Frame f = FullFrame(3, 10, [](int, int y) { return y; });
  f.interlaced = true;
  ExpectPixels(DecodeGif(MakeGif(3, 10, map16, {f})), 3, 10,
               [&](int, int y) { return Opaque(map16[y]); });
}

TEST(GifDecode, FrameIsPlacedAtItsOffsetAndClippedToTheScreen) {
  // A 3 x 2 frame at (2, 1) covers columns 2 to 4 and rows 1 to 2; everything else stays clear.
  Frame inside = FullFrame(3, 2, [](int x, int) { return x; });
  inside.left = 2;
  inside.top = 1;
  ExpectPixels(DecodeGif(MakeGif(6, 4, kMap4, {inside})), 6, 4, [&](int x, int y) {
    const bool covered = x >= 2 && x < 5 && y >= 1 && y < 3;
    return covered ? Opaque(kMap4[x - 2]) : kClear;
  });

  // A 4 x 4 frame at (3, 2) on a 5 x 4 screen: only columns 3 to 4 and rows 2 to 3 show. At (4, 3)
  // the index is (1 + 2) % 4 = 3.
  Frame overhanging = FullFrame(4, 4, [](int x, int y) { return (x + 2 * y) % 4; });
  overhanging.left = 3;
  overhanging.top = 2;
  ExpectPixels(DecodeGif(MakeGif(5, 4, kMap4, {overhanging})), 5, 4, [&](int x, int y) {
    return x >= 3 && y >= 2 ? Opaque(kMap4[(x - 3 + 2 * (y - 2)) % 4]) : kClear;
  });
}

TEST(GifDecode, TransparentIndexGivesAlphaZeroAndWhiteWhenFlattened) {
  Frame f = FullFrame(4, 3, [](int x, int y) { return (x + y) % 4; });
  f.transparent = 2;
  const RgbaImage image = DecodeGif(MakeGif(4, 3, kMap4, {f}));
  ExpectPixels(image, 4, 3, [&](int x, int y) {
    return (x + y) % 4 == 2 ? kClear : Opaque(kMap4[(x + y) % 4]);
  });
  // Transparent pixels must come out pure white once flattened.
  const Raster24 flat = FlattenOnWhite(image);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      if ((x + y) % 4 != 2) continue;
      const std::uint8_t* p = flat.Row(y) + 3 * x;
      EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x << ", " << y;
    }
}

TEST(GifDecode, AnimationGivesItsFirstFrameOnly) {
  const Frame first = FullFrame(5, 4, [](int x, int) { return x % 2; });
  // An all-index-3 second frame would make every pixel yellow if it were composited.
  const Frame second = FullFrame(5, 4, [](int, int) { return 3; });
  ExpectPixels(DecodeGif(MakeGif(5, 4, kMap4, {first, second})), 5, 4,
               [&](int x, int) { return Opaque(kMap4[x % 2]); });
}

TEST(GifDecode, IndexPastTheColourMapIsOpaqueBlack) {
  // Written with four colours, then the table is cut to two: indices 2 and 3 point past it.
  Bytes file = MakeGif(4, 1, kMap4, {FullFrame(4, 1, [](int x, int) { return x; })});
  // Byte 10 is the screen's packed field: 0x80 flags a global table, and the low three bits n give
  // 2^(n + 1) entries; masking with 0x87 drops the colour-resolution bits.
  ASSERT_EQ(file[10] & 0x87, 0x81);  // global table present, 2^(1+1) entries
  file[10] = static_cast<std::uint8_t>((file[10] & ~0x07) | 0x00);
  // The global table starts at byte 13 at three bytes an entry, so entries 2 and 3 occupy bytes 19
  // to 24; removing them keeps the rest of the file in step with the new size.
  file.erase(file.begin() + 13 + 6, file.begin() + 13 + 12);
  ExpectPixels(DecodeGif(file), 4, 1, [&](int x, int) {
    return x < 2 ? Opaque(kMap4[x]) : Rgba{0, 0, 0, 255};
  });
}

// ---- damaged data ----------------------------------------------------------------------------
std::string DecodeError(const Bytes& data) {
  // Returns the decoder's message, or kDecoded when decoding succeeds.
  return DecodeErrorOf([&] { DecodeGif(data); });
}

// Header, logical screen descriptor with a two-colour global table, then the given blocks.
Bytes HandMadeGif(bool globalTable, const Bytes& blocks) {
  // Six-byte signature, a 1 x 1 screen in little-endian, the packed field, background index and
  // aspect byte: 13 bytes. The packed field's size bits are zero, so a table has two entries.
  Bytes gif = {'G',
               'I',
               'F',
               '8',
               '9',
               'a',
               1,
               0,
               1,
               0,
               static_cast<std::uint8_t>(globalTable ? 0x80 : 0x00),
               0,
               0};
  // Entry 0 black, entry 1 white.
  if (globalTable) gif.insert(gif.end(), {0, 0, 0, 255, 255, 255});
  gif.insert(gif.end(), blocks.begin(), blocks.end());
  return gif;
}

// One 1 x 1 image: descriptor, LZW minimum code size 2, codes clear-0-end, terminator.
const Bytes kOnePixelImage = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};

TEST(GifDecodeErrors, GiflibMessagesPassThrough) {
  // Empty input fails at the first read.
  EXPECT_EQ(DecodeError({}), GifErrorString(D_GIF_ERR_READ_FAILED));
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // A PNG signature is refused as not a GIF.
  EXPECT_EQ(DecodeError(png), GifErrorString(D_GIF_ERR_NOT_GIF_FILE));
  Bytes wrongRecord = HandMadeGif(true, kOnePixelImage);
  // 13 header bytes plus the 6-byte table put the first block at byte 19.
  wrongRecord[19] = 0x99;  // where the image separator should be
  EXPECT_EQ(DecodeError(wrongRecord), GifErrorString(D_GIF_ERR_WRONG_RECORD));
}

TEST(GifDecodeErrors, HandMadeFilesDecodeOrFailWithOurMessages) {
  // The fixture itself is sound: with a global table it is one black pixel.
  ExpectPixels(DecodeGif(HandMadeGif(true, kOnePixelImage)), 1, 1, [](int, int) {
    return Rgba{0, 0, 0, 255};
  });
  // Without a global table the frame has no map at all, since kOnePixelImage carries no local one.
  EXPECT_EQ(DecodeError(HandMadeGif(false, kOnePixelImage)), "GIF image has no color map");
  // Only the trailer follows the header.
  EXPECT_EQ(DecodeError(HandMadeGif(true, {0x3B})), "GIF file contains no image");
  // A comment extension before the trailer is skipped, and there is still no image.
  EXPECT_EQ(DecodeError(HandMadeGif(true, {0x21, 0xFE, 2, 'h', 'i', 0, 0x3B})),
            "GIF file contains no image");
}

TEST(GifDecodeErrors, TruncatedFilesFail) {
  const Bytes whole =
      MakeGif(16, 16, kMap4, {FullFrame(16, 16, [](int x, int y) { return (x * 3 + y * 5) % 4; })});
  // The early cuts fall in the signature, the screen descriptor, just after it, inside the 12-byte
  // global table (bytes 13 to 24) and inside the image descriptor (bytes 25 to 34); the rest fall
  // in the image data.
  for (std::size_t cut : {std::size_t{3}, std::size_t{10}, std::size_t{13}, std::size_t{20},
                          std::size_t{30}, whole.size() / 2, whole.size() - 3, whole.size() - 2}) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
    const std::string error = DecodeError(Bytes(whole.begin(), whole.begin() + cut));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error, kDecoded);
    // A cut file must not be reported as too large.
    EXPECT_EQ(error.rfind(kTooLargePrefix, 0), std::string::npos);
  }
  // Only the trailer missing: the first frame is complete, and nothing after it is read.
  EXPECT_NO_THROW(DecodeGif(Bytes(whole.begin(), whole.end() - 1)));
}

TEST(GifDecodeErrors, OversizedScreenOrFrameFailsBeforeAllocating) {
  // 20000 x 20000 screen; and a zero screen whose only frame claims 20000 x 20000.
  Bytes bigScreen = HandMadeGif(true, kOnePixelImage);
  // Screen width and height sit little-endian at bytes 6 to 9; 20000 is 0x4E20.
  bigScreen[6] = bigScreen[8] = 20000 & 0xFF;
  bigScreen[7] = bigScreen[9] = 20000 >> 8;
  Bytes bigFrame = HandMadeGif(true, kOnePixelImage);
  bigFrame[6] = bigFrame[7] = bigFrame[8] = bigFrame[9] = 0;
  // The image descriptor starts at 19, so the frame's width is at 24 to 25 and its height at 26 to
  // 27.
  bigFrame[24] = bigFrame[26] = 20000 & 0xFF;
  bigFrame[25] = bigFrame[27] = 20000 >> 8;
  for (const Bytes* file : {&bigScreen, &bigFrame}) {
    auto decode = [&] {
      try {
        DecodeGif(*file);
        ADD_FAILURE() << "decoded without error";
      } catch (const RasterTooLargeError& e) {
        EXPECT_EQ(e.Width(), 20000);
        EXPECT_EQ(e.Height(), 20000);
      }
    };
    // A 20000 x 20000 RGBA picture would take 1.6 GB; staying under 64 KiB shows the size is
    // refused from the headers.
    ExpectLargestAllocationBelow(decode, 64u * 1024);
  }
}

// ---- encoding, checked with giflib -----------------------------------------------------------
Raster24 RasterOf(int width, int height, const std::function<Rgba(int, int)>& rgb) {
  // Raster24 pixels are written in blue, green, red byte order.
  Raster24 r(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgba c = rgb(x, y);
      std::uint8_t* p = r.Row(y) + 3 * x;
      p[0] = c[2];
      p[1] = c[1];
      p[2] = c[0];
    }
  return r;
}

TEST(GifEncode, FewColoursSurviveExactlyInASingleOpaqueFrame) {
  const std::array<Rgba, 5> colours = {Rgba{255, 255, 255, 255}, Rgba{0, 0, 0, 255},
                                       Rgba{200, 30, 40, 255}, Rgba{1, 2, 3, 255},
                                       Rgba{90, 180, 250, 255}};
  // The colour changes every 3 columns and every 2 rows, cycling through all five.
  auto colour = [&](int x, int y) { return colours[(x / 3 + y / 2) % 5]; };
  const Bytes file = EncodeGif(RasterOf(21, 9, colour));
  Source source;
  const Slurped gif = Slurp(file, source);
  ASSERT_TRUE(gif);
  ExpectSingleOpaqueFrame(gif.get(), 21, 9);
  EXPECT_EQ(gif->SColorMap->ColorCount, 8);  // five colours, rounded up to a power of two
  std::set<std::array<int, 3>> unused;
  // Entries 5 to 7 are padding and must all be black.
  for (int i = 5; i < 8; ++i) {
    const GifColorType& c = gif->SColorMap->Colors[i];
    unused.insert({c.Red, c.Green, c.Blue});
  }
  EXPECT_EQ(unused, (std::set<std::array<int, 3>>{{0, 0, 0}}));
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 21; ++x) {
      const GifColorType c = PixelOf(gif.get(), x, y);
      ASSERT_EQ(Opaque(c), colour(x, y)) << x << ", " << y;
    }
}

// A smooth picture with far more than 256 colours, and a pure white left third.
Rgba Photo(int x, int y) {
  // Beyond x = 40, red runs x * 2, green y * 3 + 10 and blue 230 - x, giving thousands of colours.
  if (x < 40) return {255, 255, 255, 255};
  return {static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 3 + 10),
          static_cast<std::uint8_t>(230 - x), 255};
}

TEST(GifEncode, ManyColoursGetA256ColourPaletteAndKeepLocalAverages) {
  constexpr int kW = 120, kH = 64;
  const Bytes file = EncodeGif(RasterOf(kW, kH, Photo));
  Source source;
  const Slurped gif = Slurp(file, source);
  ASSERT_TRUE(gif);
  ExpectSingleOpaqueFrame(gif.get(), kW, kH);
  EXPECT_EQ(gif->SColorMap->ColorCount, 256);

  // Dithering keeps every 8 x 8 block's average colour close to the original's.
  for (int by = 0; by < kH; by += 8)
    for (int bx = 40; bx < kW; bx += 8) {
      double sum[3] = {}, want[3] = {};
      for (int y = by; y < by + 8; ++y)
        for (int x = bx; x < bx + 8; ++x) {
          const GifColorType c = PixelOf(gif.get(), x, y);
          const Rgba o = Photo(x, y);
          sum[0] += c.Red, sum[1] += c.Green, sum[2] += c.Blue;
          want[0] += o[0], want[1] += o[1], want[2] += o[2];
        }
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(sum[c] / 64, want[c] / 64, 3.0) << "block " << bx << ", " << by;
    }
  // White is kept exactly (a 5-bit quantiser would give 248) away from the dithered edge.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < 30; ++x)
      ASSERT_EQ(Opaque(PixelOf(gif.get(), x, y)), (Rgba{255, 255, 255, 255})) << x << ", " << y;
  // Our own reader agrees with giflib's.
  const RgbaImage ours = DecodeGif(file);
  ExpectPixels(ours, kW, kH, [&](int x, int y) { return Opaque(PixelOf(gif.get(), x, y)); });
}

TEST(GifEncode, AnimatedTransparentInputBecomesOneOpaqueFrame) {
  Frame first = FullFrame(6, 4, [](int x, int y) { return (x + y) % 4; });
  // Index 0 (red) is transparent, so flattening turns those pixels white; the second frame is
  // ignored.
  first.transparent = 0;
  const Frame second = FullFrame(6, 4, [](int, int) { return 1; });
  const Bytes input = MakeGif(6, 4, kMap4, {first, second});

  const Bytes output = EncodeGif(FlattenOnWhite(DecodeGif(input)));
  Source source;
  const Slurped gif = Slurp(output, source);
  ASSERT_TRUE(gif);
  ExpectSingleOpaqueFrame(gif.get(), 6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const int i = (x + y) % 4;
      const Rgba want = i == 0 ? Rgba{255, 255, 255, 255} : Opaque(kMap4[i]);
      EXPECT_EQ(Opaque(PixelOf(gif.get(), x, y)), want) << x << ", " << y;
    }
}

// ---- palette builder and mapper --------------------------------------------------------------
TEST(GifPalette, KeepsUpTo256ExactColoursAndSplitsClustersBeyond) {
  // 256 distinct colours: exactly those.
  const Raster24 exact = RasterOf(16, 16, [](int x, int y) {
    // Red x * 16 and green y * 16 give 256 distinct colours on a 16 x 16 grid.
    return Rgba{static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16), 77, 255};
  });
  const std::vector<gif::PaletteColor> palette = gif::BuildPalette(exact);
  ASSERT_EQ(palette.size(), 256u);
  std::set<std::array<int, 3>> colours;
  for (const auto& c : palette) colours.insert({c.r, c.g, c.b});
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_TRUE(colours.count({x * 16, y * 16, 77})) << x << "," << y;

  // Two clusters of 150 shades each, cut to two colours: each cluster's mean.
  const Raster24 clusters = RasterOf(150, 2, [](int x, int y) {
    // Row 0 has red 180 to 229 with green 0 to 2; row 1 swaps red and blue. Each row holds 150
    // distinct shades.
    return y == 0 ? Rgba{static_cast<std::uint8_t>(180 + x % 50), static_cast<std::uint8_t>(x / 50),
                         10, 255}
                  : Rgba{10, static_cast<std::uint8_t>(x / 50),
                         static_cast<std::uint8_t>(180 + x % 50), 255};
  });
  // The second argument caps the palette at two colours.
  const std::vector<gif::PaletteColor> two = gif::BuildPalette(clusters, 2);
  ASSERT_EQ(two.size(), 2u);
  std::set<std::array<int, 3>> means;
  for (const auto& c : two) means.insert({c.r, c.g, c.b});
  // Means: 180 + 24.5 rounds to 205 (204.5 up), green (0 + 1 + 2) / 3 = 1.
  EXPECT_EQ(means, (std::set<std::array<int, 3>>{{205, 1, 10}, {10, 1, 205}}));
}

TEST(GifPalette, NearestMatchesABruteForceSearch) {
  // A fixed seed keeps the random palette and queries the same on every run.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<gif::PaletteColor> palette(256);
  for (auto& c : palette)
    c = {static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
         static_cast<std::uint8_t>(byte(random))};
  gif::PaletteMapper mapper(palette, 1);
  auto distance = [&](int i, int r, int g, int b) {
    const int dr = r - palette[i].r, dg = g - palette[i].g, db = b - palette[i].b;
    return dr * dr + dg * dg + db * db;
  };
  for (int n = 0; n < 20000; ++n) {
    const int r = byte(random), g = byte(random), b = byte(random);
    int best = 0;
    // The brute force keeps the first minimum; distances are compared, not indices, since ties may
    // pick a different entry.
    for (int i = 1; i < 256; ++i)
      if (distance(i, r, g, b) < distance(best, r, g, b)) best = i;
    ASSERT_EQ(distance(mapper.Nearest(r, g, b), r, g, b), distance(best, r, g, b))
        << r << "," << g << "," << b;
  }
}

TEST(GifPalette, ErrorDiffusionDithersMidGreyBetweenBlackAndWhite) {
  constexpr int kSize = 64;
  const Raster24 grey = RasterOf(kSize, kSize, [](int, int) { return Rgba{128, 128, 128, 255}; });
  // Index 0 is black and index 1 white.
  gif::PaletteMapper mapper({{0, 0, 0}, {255, 255, 255}}, kSize);
  std::vector<std::uint8_t> rows(kSize * kSize);
  // Every row of the grey picture is mapped into its own slice of the output.
  for (int y = 0; y < kSize; ++y) mapper.MapRow(grey.Row(y), rows.data() + y * kSize);
  // Plain nearest-colour mapping would make everything white; diffusion keeps each 8 x 8
  // block near half white.
  for (int by = 0; by < kSize; by += 8)
    for (int bx = 0; bx < kSize; bx += 8) {
      int white = 0;
      for (int y = by; y < by + 8; ++y)
        for (int x = bx; x < bx + 8; ++x) white += rows[y * kSize + x];
      // Half of the block's 64 pixels is 32, with 4 either way allowed.
      EXPECT_NEAR(white, 32, 4) << "block " << bx << ", " << by;
    }
}

}  // namespace
}  // namespace hazewright
