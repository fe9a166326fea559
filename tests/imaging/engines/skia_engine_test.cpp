// End-to-end tests of the Gaussian engine: decoding by content, premultiplication, encodings.
#include "imaging/engines/skia_engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "imaging/io/file_io.h"
#include "imaging/kernels/gauss_blur.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

namespace fs = std::filesystem;

// Every byte comes from an mt19937 seeded with seed, so one seed always gives the same picture;
// with opaque set, each fourth byte (alpha, index 3 modulo 4) is forced to 255 while the colour
// bytes stay random.
RgbaImage NoiseImage(int width, int height, unsigned seed, bool opaque) {
  RgbaImage image{width, height, Bytes(std::size_t(width) * height * 4, 0)};
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < image.rgba.size(); ++i)
    image.rgba[i] = (opaque && i % 4 == 3) ? 255 : static_cast<std::uint8_t>(rng());
  return image;
}

// ErrorOf catches only ImageError, so any other exception escapes and fails the test; a call that
// returns normally yields "(no error)", a text that cases below compare against directly.
class SkiaEngineTest : public ScratchFolderTest {
 protected:
  bool OutputEmpty() const { return fs::is_empty(out_); }
  static std::string ErrorOf(const std::string& input, const std::string& output, int sigma = 2) {
    try {
      SkiaBlurImage(input, output, sigma);
    } catch (const ImageError& e) {
      return e.what();
    }
    return "(no error)";
  }
};

// The PNG written holds the blurred premultiplied surface, unpremultiplied with rounding.
TEST_F(SkiaEngineTest, PngOutputIsTheUnpremultipliedBlur) {
  // A 23 x 17 picture has odd sizes in both directions, and seed 5 with opaque false gives random
  // alpha, so premultiplication and its rounding matter at nearly every pixel.
  const RgbaImage source = NoiseImage(23, 17, 5, false);
  const std::string output = out_ + "n.png";
  SkiaBlurImage(In("n.png", EncodePngRgba(source)), output, 3);

  // The reference surface is BGRA and premultiplied: surface channel c takes source channel 2 - c,
  // swapping red and blue, then scales by alpha with rounding, e.g. 200 at alpha 128 gives (25600
  // + 127) / 255 = 100.
  std::vector<std::uint8_t> surface(source.rgba.size());
  for (std::size_t i = 0; i < surface.size(); i += 4) {
    const unsigned a = source.rgba[i + 3];
    for (int c = 0; c < 3; ++c)
      surface[i + c] = static_cast<std::uint8_t>((source.rgba[i + 2 - c] * a + 127) / 255);
    surface[i + 3] = static_cast<std::uint8_t>(a);
  }
  // The reference is blurred in place with the same sigma, 3, and a stride of 23 * 4 bytes, since
  // the rows have no padding.
  GaussianBlurBgra(surface.data(), surface.data(), 23, 17, 23 * 4, 3.0);

  const RgbaImage written = DecodePng(ReadFileBytes(output));
  ASSERT_EQ(written.width, 23);
  ASSERT_EQ(written.height, 17);
  // Each pixel is unpremultiplied with half-alpha rounding and swapped back to RGBA: 100 at alpha
  // 128 gives (25500 + 64) / 128 = 199, so a source 200 legitimately comes back as 199.
  for (std::size_t i = 0; i < surface.size(); i += 4) {
    const unsigned a = surface[i + 3];
    ASSERT_EQ(written.rgba[i + 3], a) << i;
    for (int c = 0; c < 3; ++c) {
      // Zero alpha maps to colour 0; the min caps the result at 255 for any pixel whose colour
      // byte exceeds its alpha.
      const unsigned expected =
          a == 0 ? 0 : std::min(255u, (surface[i + 2 - c] * 255u + a / 2) / a);
      ASSERT_EQ(written.rgba[i + c], expected) << i << " channel " << c;
    }
  }
}

// JPEG to JPEG streams rows between two threads; it must write the very bytes of decoding the
// whole picture, blurring it at once and encoding the result.
TEST_F(SkiaEngineTest, JpegToJpegWritesTheBytesOfTheWholePicturePath) {
  const struct {
    int width, height, sigma;
  } cases[] = {{1, 1, 1}, {7, 3, 2}, {17, 40, 5}, {64, 48, 1}, {333, 177, 10}, {120, 90, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " sigma " << c.sigma);
    // Seeding with width plus sigma gives each case different noise.
    const Bytes jpeg = EncodeJpeg(NoiseRaster(c.width, c.height, c.width + c.sigma), JpegOptions{});
    const std::string output =
        out_ + "s" + std::to_string(c.sigma) + "_" + std::to_string(c.width) + ".jpg";
    SkiaBlurImage(In("in.jpg", jpeg), output, c.sigma);

    // The reference decodes the same JPEG bytes, swaps R and B into the BGRA order
    // GaussianBlurBgra takes, blurs in place, and encodes with JpegOptions{100, true}; byte
    // equality means the streamed output must match this encoding exactly.
    RgbaImage image = DecodeJpeg(jpeg);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4)
      std::swap(image.rgba[i], image.rgba[i + 2]);
    const std::size_t stride = static_cast<std::size_t>(c.width) * 4;
    GaussianBlurBgra(image.rgba.data(), image.rgba.data(), c.width, c.height, stride, c.sigma);
    EXPECT_EQ(ReadFileBytes(output),
              EncodeJpegBgrx(image.rgba.data(), c.width, c.height, stride, JpegOptions{100, true}));
  }
}

// A picture nobody waits for any more stops with CancelledError, not as a damaged file, on the
// streaming JPEG path (its decoder and blur on a pool thread) and on the whole-picture path.
TEST_F(SkiaEngineTest, ARenderWithTheCancelFlagRaisedStopsAndWritesNothing) {
  // The cases struct holds a reference to these buffers, so they are declared first and outlive
  // it.
  const Bytes jpeg = EncodeJpeg(NoiseRaster(333, 177, 4), JpegOptions{});
  const Bytes png = EncodePngRgba(NoiseImage(90, 70, 4, false));
  const struct {
    const char *input, *output;
    const Bytes& bytes;
  } cases[] = {
      {"in.jpg", "out.jpg", jpeg}, {"in.png", "out.png", png}, {"in.jpg", "out.webp", jpeg}};
  // The flag is raised before any work starts and installed for the whole loop by
  // ScopedWorkCancel.
  std::atomic<bool> cancel{true};
  const ScopedWorkCancel scoped(&cancel);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_THROW(SkiaBlurImage(In(c.input, c.bytes), out_ + c.output, 10), CancelledError);
    // The preview's render of a picture already decoded.
    EXPECT_THROW(SkiaBlurToPixels(NoiseImage(300, 260, 1, false), c.output, 10), CancelledError);
  }
  // No case, streaming or whole-picture, left even a partial file in out_.
  EXPECT_TRUE(OutputEmpty());
}

// The flag raised while the streaming path is at work, at whatever point: the render either
// finished first or stops with CancelledError; it never passes for a damaged file.
TEST_F(SkiaEngineTest, ACancelArrivingMidwayIsNeverADecodingError) {
  // A 1200 x 900 picture makes the render last long enough for the later delays to land while it
  // is still running.
  const std::string input = In("big.jpg", EncodeJpeg(NoiseRaster(1200, 900, 6), JpegOptions{}));
  // Delays from 0 to 30 ms move the raise across decoding, blurring and encoding; a render that
  // completes before the raise is accepted too.
  for (int micros : {0, 300, 1000, 3000, 10000, 30000}) {
    SCOPED_TRACE(micros);
    std::atomic<bool> cancel{false};
    // The jthread joins when the iteration ends; cancel is declared before it, so the flag
    // outlives the thread that writes it.
    std::jthread raiser([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(micros));
      cancel = true;
    });
    const ScopedWorkCancel scoped(&cancel);
    try {
      // NameClash::kNextFree lets a render that finishes write beside earlier finished outputs
      // instead of failing on an existing big.jpg.
      SkiaBlurImage(input, out_ + "big.jpg", 5, NameClash::kNextFree);
    } catch (const CancelledError&) {
    } catch (const ImageError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// With sigma 1, border pixels mix with the transparent area outside the picture, so their alpha
// drops below 255 even though every input pixel is opaque.
TEST_F(SkiaEngineTest, OpaqueInputGetsTransparentEdges) {
  const std::string output = out_ + "o.png";
  SkiaBlurImage(In("o.png", EncodePngRgba(NoiseImage(30, 20, 9, true))), output, 1);
  const RgbaImage written = DecodePng(ReadFileBytes(output));
  for (int x = 0; x < 30; ++x) {
    EXPECT_LT(written.Row(0)[x * 4 + 3], 255);
    EXPECT_LT(written.Row(19)[x * 4 + 3], 255);
  }
  for (int y = 0; y < 20; ++y) {
    EXPECT_LT(written.Row(y)[3], 255);
    EXPECT_LT(written.Row(y)[29 * 4 + 3], 255);
  }
  // The centre pixel (15, 10) lies far enough from every edge at sigma 1 that its alpha stays at
  // 255.
  EXPECT_EQ(written.Row(10)[15 * 4 + 3], 255);
}

// The output's format follows its extension, compared without regard to case ("a.PNG"), while the
// input is decoded by its content, so a PNG named .jpg still works.
TEST_F(SkiaEngineTest, EncodingFollowsTheOutputsExtensionAndDecodingTheContent) {
  const Bytes jpeg = EncodeJpeg(NoiseRaster(40, 30, 1), JpegOptions{});
  const Bytes png = EncodePngRgba(NoiseImage(40, 30, 2, true));
  struct Case {
    std::string input, output;
    SniffedFormat written;
  } cases[] = {
      {In("Photo.JPG", jpeg), out_ + "Photo.jpg", SniffedFormat::kJpeg},
      {In("png-inside.jpg", png), out_ + "png-inside.jpg", SniffedFormat::kJpeg},
      {In("a.png", png), out_ + "a.PNG", SniffedFormat::kPng},
      {In("b.png", png), out_ + "b.webp", SniffedFormat::kWebp},
      {In("c.jpeg", jpeg), out_ + "c.jpeg", SniffedFormat::kJpeg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    SkiaBlurImage(c.input, c.output, 2);
    const Bytes bytes = ReadFileBytes(c.output);
    ASSERT_EQ(SniffFormat(bytes), c.written);
    // The decoder is picked from the sniffed format, so each output is checked as the format it
    // actually holds.
    const RgbaImage decoded = c.written == SniffedFormat::kJpeg  ? DecodeJpeg(bytes)
                              : c.written == SniffedFormat::kPng ? DecodePng(bytes)
                                                                 : DecodeWebp(bytes);
    EXPECT_EQ(decoded.width, 40);
    EXPECT_EQ(decoded.height, 30);
  }
}

// JPEG keeps the premultiplied colour bytes and drops alpha: transparency turns black.
TEST_F(SkiaEngineTest, JpegWritesPremultipliedColourWithoutAlpha) {
  // A 16 x 16 white picture: (i / 4) % 16 is the column, so columns 0 to 7 get alpha 0 and columns
  // 8 to 15 get 128.
  RgbaImage half{16, 16, Bytes(16 * 16 * 4, 0)};
  for (std::size_t i = 0; i < half.rgba.size(); i += 4) {
    half.rgba[i + 0] = 255;  // white at alpha 0 on the left, 128 on the right
    half.rgba[i + 1] = 255;
    half.rgba[i + 2] = 255;
    half.rgba[i + 3] = (i / 4) % 16 < 8 ? 0 : 128;
  }
  const std::string output = out_ + "half.jpg";
  SkiaBlurImage(In("half.png", EncodePngRgba(half)), output, 1);
  const RgbaImage written = DecodeJpeg(ReadFileBytes(output));
  // Column 1 and column 13 of row 8 lie well inside each half, where a sigma of 1 barely mixes in
  // the other side.
  const std::uint8_t* left = written.Row(8) + 1 * 4;
  const std::uint8_t* right = written.Row(8) + 13 * 4;
  // Premultiplied white at alpha 0 is 0, so the left side comes out near black; the tolerance
  // absorbs JPEG loss.
  EXPECT_LE(left[0], 8);
  // Premultiplied white at alpha 128 is 255 * 128 / 255 = 128 in each colour channel.
  EXPECT_NEAR(right[0], 128, 8);
  EXPECT_NEAR(right[1], 128, 8);
  // DecodeJpeg reports full alpha, since the JPEG carries none.
  EXPECT_EQ(right[3], 255);
}

TEST_F(SkiaEngineTest, SigmaOneAndHundredKeepTheSize) {
  const std::string input = In("s.png", EncodePngRgba(NoiseImage(50, 9, 4, true)));
  for (int sigma : {1, 100}) {
    const std::string output = out_ + "s" + std::to_string(sigma) + ".png";
    SkiaBlurImage(input, output, sigma);
    const RgbaImage written = DecodePng(ReadFileBytes(output));
    EXPECT_EQ(written.width, 50);
    EXPECT_EQ(written.height, 9);
  }
  // At sigma 100 a 50 x 9 image is spread far beyond itself: little alpha remains anywhere.
  const RgbaImage wide = DecodePng(ReadFileBytes(out_ + "s100.png"));
  // Row 4 is the middle of the nine rows, the place where most alpha would survive.
  for (int x = 0; x < 50; ++x) EXPECT_LT(wide.Row(4)[x * 4 + 3], 16);
}

TEST_F(SkiaEngineTest, FailuresWriteNothing) {
  const Bytes png = EncodePngRgba(NoiseImage(8, 8, 3, true));
  // The truncated PNG keeps only its first half and the cut JPEG its first two thirds, so decoding
  // starts but cannot finish.
  const Bytes truncated(png.begin(), png.begin() + png.size() / 2);
  const Bytes jpeg = EncodeJpeg(NoiseRaster(64, 64, 9), JpegOptions{});
  const Bytes cutJpeg(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3);
  // This path is never created, to exercise the open failure.
  const std::string missing = root_ + "/missing.png";
  const std::string taken = out_ + "taken.png";
  struct Case {
    std::string input, output, expectedPrefix;
  } cases[] = {
      {In("a.gif", png), out_ + "a.gif", "Invalid extension"},
      {In("a.bmp", png), out_ + "a.BMP", "Invalid extension"},
      {In("a.png", png), out_ + "a", "Invalid extension"},
      {missing, out_ + "m.png", "Cannot open file \"" + missing + "\". No such file or directory"},
      {In("empty.png", {}), out_ + "e.png", "Cannot decode image \"" + root_ + "/empty.png\"."},
      {In("text.png", Bytes{'h', 'e', 'l', 'l', 'o'}), out_ + "t.png",
       "Cannot decode image \"" + root_ + "/text.png\"."},
      {In("cut.png", truncated), out_ + "c.png", "Cannot decode image \"" + root_ + "/cut.png\"."},
      {In("cut.jpg", cutJpeg), out_ + "c.jpg",
       "Cannot decode image \"" + root_ + "/cut.jpg\". JPEG error #"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string error = ErrorOf(c.input, c.output);
    // Only the prefix is compared, so the text after it is left unchecked.
    EXPECT_EQ(error.substr(0, c.expectedPrefix.size()), c.expectedPrefix) << error;
  }
  // Every failure above happened before anything reached out_.
  EXPECT_TRUE(OutputEmpty());

  // The file exists before the render, so publishing must refuse to replace it.
  std::ofstream(taken) << "mine";
  EXPECT_EQ(ErrorOf(In("b.png", png), taken), "Cannot create file \"" + taken + "\". File exists");
  const std::string nowhere = root_ + "/no/b.png";
  EXPECT_EQ(ErrorOf(In("b.png", png), nowhere),
            "Cannot create file \"" + nowhere + "\". No such file or directory");
  // The refused render left the file's text, mine, untouched.
  std::ifstream in(taken);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "mine");
  // The folder holds one entry, taken.png, so neither failed create left a partial file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 1);
}

// A GIF89a whose logical screen is width x height around one 1 x 1 frame.
Bytes GifScreenAroundOnePixel(std::uint16_t width, std::uint16_t height) {
  // Width and height are written low byte first, as the two bytes after the six-byte signature.
  return {'G',
          'I',
          'F',
          '8',
          '9',
          'a',
          static_cast<std::uint8_t>(width),
          static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(height),
          static_cast<std::uint8_t>(height >> 8),
          0x80,
          0,
          0,
          0,
          0,
          0,
          255,
          255,
          255,
          0x2C,
          0,
          0,
          0,
          0,
          1,
          0,
          1,
          0,
          0,
          2,
          2,
          0x44,
          0x01,
          0,
          0x3B};
}

TEST_F(SkiaEngineTest, APictureWebpCannotHoldFailsFromItsHeader) {
  // A 16384 x 16384 logical screen around a one-pixel frame makes the header promise a picture far
  // larger than its data.
  const std::string gif = In("screen.gif", GifScreenAroundOnePixel(16384, 16384));
  // The whole screen would be 1 GB of pixels; it is refused before any of it exists.
  ExpectLargestAllocationBelow(
      [&] {
        // Under a 1 MiB (1u << 20) allocation limit, the WebP size refusal must come from the
        // header before any full-screen buffer is made.
        EXPECT_EQ(ErrorOf(gif, out_ + "screen.webp"), "WebP cannot hold an image of this size");
      },
      1u << 20);
  struct Case {
    int width;
    const char* output;
    const char* error;
  } cases[] = {
      {16384, "wide.webp", "WebP cannot hold an image of this size"},
      {16383, "widest.webp", "(no error)"},
      {16384, "wide.png", "(no error)"},  // only WebP has the smaller bound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    // Each case is a one-row RGB PNG, so only the width tests the WebP bound: 16383 passes and
    // 16384 is refused.
    const std::string input = In("in.png", EncodePngRgb(NoiseRaster(c.width, 1, 4)));
    EXPECT_EQ(ErrorOf(input, out_ + c.output), c.error);
    // An output file exists exactly when no error was reported.
    EXPECT_EQ(fs::exists(out_ + c.output), std::string(c.error) == "(no error)");
  }
  // The widest accepted WebP decodes back to its full width of 16383.
  EXPECT_EQ(DecodeWebp(ReadFileBytes(out_ + "widest.webp")).width, 16383);
}

}  // namespace
}  // namespace hazewright
