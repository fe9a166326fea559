// WebP codec: written files are inspected and decoded with libwebp; the decoder is fed still
// files made with libwebp and animations assembled here chunk by chunk.
#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

// Every damaged or foreign input in the decoder error tests must fail with exactly this text from
// DecodeWebp.
constexpr char kInvalid[] = "WebP image is not valid";

// ---- helpers ---------------------------------------------------------------------------------

RgbaImage Picture(int width, int height, bool withAlpha) {
  // The pixel buffer is sized in std::size_t so that width * height * 4 is not computed in int.
  RgbaImage image{width, height, Bytes(std::size_t(width) * height * 4)};
  // A fixed seed gives the same picture on every run, so encoded sizes and error totals are
  // repeatable.
  std::mt19937 rng(1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image.Row(y) + 4 * x;
      // Red rises from left to right and green from top to bottom; for example, at width 48, x =
      // 47 gives 47 * 255 / 48 = 249.
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      // Blue varies between 128 and 191, which gives the encoders noise to work on.
      p[2] = static_cast<std::uint8_t>(128 + rng() % 64);  // some texture
      // With alpha, the left half fades from transparent at the top to nearly opaque at the
      // bottom, and the right half stays opaque.
      p[3] = withAlpha && x < width / 2 ? static_cast<std::uint8_t>(y * 255 / height) : 255;
    }
  return image;
}

// Copies a buffer that libwebp allocated into Bytes, then returns it to libwebp with WebPFree.
Bytes Own(std::uint8_t* data, std::size_t size) {
  Bytes out(data, data + size);
  WebPFree(data);
  return out;
}

// Encodes with libwebp's one-call lossless encoder, with rows packed at width * 4 bytes.
Bytes Lossless(const RgbaImage& image) {
  std::uint8_t* out = nullptr;
  const std::size_t size =
      WebPEncodeLosslessRGBA(image.rgba.data(), image.width, image.height, image.width * 4, &out);
  return Own(out, size);
}

Bytes Lossy(const RgbaImage& image, float quality) {
  std::uint8_t* out = nullptr;
  const std::size_t size =
      WebPEncodeRGBA(image.rgba.data(), image.width, image.height, image.width * 4, quality, &out);
  return Own(out, size);
}

// Reference decode by libwebp in one call; when it fails, the returned image has no pixels.
RgbaImage LibDecode(const Bytes& file) {
  RgbaImage image;
  std::uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &image.width, &image.height);
  if (rgba == nullptr) return image;
  // libwebp returns tightly packed RGBA, so the copy takes exactly width * height * 4 bytes.
  image.rgba.assign(rgba, rgba + std::size_t(image.width) * image.height * 4);
  WebPFree(rgba);
  return image;
}

// One chunk of a RIFF file: its four-character id and its payload, without the pad byte.
struct RiffChunk {
  std::string id;
  Bytes payload;
};

std::vector<RiffChunk> RiffChunks(const Bytes& file) {
  std::vector<RiffChunk> chunks;
  // Skips the file header, which is "RIFF", a four-byte size and "WEBP".
  std::size_t pos = 12;
  while (pos + 8 <= file.size()) {
    // The size is little-endian; the last byte is widened before its shift, because a byte of 128
    // or more shifted left by 24 as an int would pass INT_MAX.
    const std::size_t size =
        file[pos + 4] | file[pos + 5] << 8 | file[pos + 6] << 16 | std::size_t{file[pos + 7]} << 24;
    // A chunk that claims more bytes than remain ends the walk, so a truncated file yields only
    // its whole chunks.
    if (pos + 8 + size > file.size()) break;
    chunks.push_back({std::string(file.begin() + pos, file.begin() + pos + 4),
                      Bytes(file.begin() + pos + 8, file.begin() + pos + 8 + size)});
    // Odd payloads are followed by one pad byte; a 5-byte chunk moves pos by 8 + 5 + 1 = 14.
    pos += 8 + size + (size & 1);
  }
  return chunks;
}

// Writes the low bytes of v least significant first, so PutLe(out, 19, 3) appends 19, 0, 0.
void PutLe(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutChunk(Bytes& out, const std::string& id, const Bytes& payload) {
  out.insert(out.end(), id.begin(), id.end());
  PutLe(out, static_cast<std::uint32_t>(payload.size()), 4);
  out.insert(out.end(), payload.begin(), payload.end());
  // Keeps every chunk on an even offset, as RiffChunks expects when it skips the pad.
  if (payload.size() & 1) out.push_back(0);
}

Bytes Riff(const Bytes& body) {
  Bytes out = {'R', 'I', 'F', 'F'};
  // The RIFF size counts the "WEBP" tag as well as the body.
  PutLe(out, static_cast<std::uint32_t>(body.size() + 4), 4);
  out.insert(out.end(), {'W', 'E', 'B', 'P'});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Builds a VP8X chunk: one flags byte, three zero bytes, then the canvas width and height less
// one, three bytes each; a 20 x 12 canvas stores 19 and 11.
Bytes Vp8x(std::uint8_t flags, std::uint32_t width, std::uint32_t height) {
  Bytes payload = {flags, 0, 0, 0};
  PutLe(payload, width - 1, 3);
  PutLe(payload, height - 1, 3);
  Bytes out;
  PutChunk(out, "VP8X", payload);
  return out;
}

struct Frame {
  std::uint32_t left, top;  // even, as the format stores half the offset
  RgbaImage image;
  Bytes still;  // the frame encoded as a still file, whose image chunks are reused
};

// An animation of the given frames on a canvas, built from the frames' own still encodings.
Bytes Animation(std::uint32_t width, std::uint32_t height, const std::vector<Frame>& frames) {
  // An animated file begins with VP8X, then ANIM, then one ANMF chunk for each frame.
  Bytes body = Vp8x(0x02 | 0x10, width, height);
  PutChunk(body, "ANIM", Bytes{255, 255, 255, 255, 0, 0});  // white background, loop forever
  for (const Frame& f : frames) {
    Bytes anmf;
    // Frame offsets are stored halved, so an odd left or top would be rounded down.
    PutLe(anmf, f.left / 2, 3);
    PutLe(anmf, f.top / 2, 3);
    PutLe(anmf, f.image.width - 1, 3);
    PutLe(anmf, f.image.height - 1, 3);
    PutLe(anmf, 100, 3);  // duration
    // The last header byte of the frame has all of its bits clear.
    anmf.push_back(0);
    // Each chunk of the frame's still file is copied into the frame except VP8X, so a lossy frame
    // with alpha brings its ALPH chunk along with its VP8 chunk.
    for (const RiffChunk& c : RiffChunks(f.still))
      if (c.id != "VP8X") PutChunk(anmf, c.id, c.payload);
    PutChunk(body, "ANMF", anmf);
  }
  return Riff(body);
}

// Returns the message that DecodeWebp throws, as DecodeErrorOf reports it.
std::string DecodeError(const Bytes& data) {
  return DecodeErrorOf([&] { DecodeWebp(data); });
}

long TotalError(const RgbaImage& a, const RgbaImage& b) {
  long sum = 0;
  // The bytes are promoted to int before they are subtracted, so a difference such as 3 - 10 gives
  // 7 and does not wrap.
  for (std::size_t i = 0; i < a.rgba.size(); ++i) sum += std::abs(a.rgba[i] - b.rgba[i]);
  return sum;
}

// ---- encoder ---------------------------------------------------------------------------------

TEST(WebpEncode, WritesLossyFileThatKeepsAlpha) {
  const RgbaImage image = Picture(48, 40, true);
  const Bytes file = EncodeWebp(image);
  WebPBitstreamFeatures features;
  ASSERT_EQ(WebPGetFeatures(file.data(), file.size(), &features), VP8_STATUS_OK);
  EXPECT_EQ(features.width, 48);
  EXPECT_EQ(features.height, 40);
  EXPECT_EQ(features.format, 1);  // lossy
  EXPECT_TRUE(features.has_alpha);
  EXPECT_FALSE(features.has_animation);

  const RgbaImage decoded = LibDecode(file);
  ASSERT_EQ(decoded.rgba.size(), image.rgba.size());
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 48; ++x) {
      const std::uint8_t* want = image.Row(y) + 4 * x;
      const std::uint8_t* got = decoded.Row(y) + 4 * x;
      // Alpha is compared everywhere; colour is compared only where the source is fully opaque.
      ASSERT_NEAR(got[3], want[3], 2) << x << "," << y;
      if (want[3] == 255) {
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[c], want[c], 40) << x << "," << y;
      }
    }
}

// Compares the byte error of EncodeWebp's output with that of libwebp at quality 90 on the same
// opaque picture.
TEST(WebpEncode, IsMoreFaithfulThanTheLibraryAtQuality90) {
  const RgbaImage image = Picture(64, 64, false);
  const long ours = TotalError(image, LibDecode(EncodeWebp(image)));
  const long at90 = TotalError(image, LibDecode(Lossy(image, 90)));
  EXPECT_LT(ours, at90);
}

TEST(WebpEncode, EmptyOrOversizedImageIsAnError) {
  EXPECT_THROW(EncodeWebp(RgbaImage{}), ImageError);
  // A picture 20000 pixels wide is larger than the 16383 pixels a WebP side can store.
  EXPECT_THROW(EncodeWebp(RgbaImage{20000, 1, Bytes(20000 * 4, 0)}), ImageError);
}

// ---- decoder ---------------------------------------------------------------------------------

TEST(WebpDecode, LosslessStillIsExact) {
  RgbaImage image = Picture(21, 13, true);
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] |= 1;  // keep RGB defined
  const RgbaImage decoded = DecodeWebp(Lossless(image));
  EXPECT_EQ(decoded.width, 21);
  EXPECT_EQ(decoded.height, 13);
  EXPECT_EQ(decoded.rgba, image.rgba);
}

TEST(WebpDecode, LossyStillMatchesTheLibrary) {
  // The lossy output of libwebp is the reference, so the decoder must match libwebp's own decode
  // byte for byte.
  const Bytes file = Lossy(Picture(30, 20, false), 80);
  const RgbaImage decoded = DecodeWebp(file);
  EXPECT_EQ(decoded.width, 30);
  EXPECT_EQ(decoded.rgba, LibDecode(file).rgba);
}

// Files of many pieces, as the decoder hands them to libwebp, come out as one call decodes them:
// lossless, lossy, and lossy with its alpha in a chunk of its own.
TEST(WebpDecode, LargeFilesMatchTheLibrarysOneCallDecoding) {
  struct Case {
    const char* name;
    Bytes file;
  };
  // The pictures are big enough that each encoded file goes over 64 KiB.
  const RgbaImage opaque = Picture(1600, 1000, false);
  const RgbaImage translucent = Picture(1600, 1000, true);
  const Case cases[] = {
      {"lossless", Lossless(Picture(1100, 800, true))},
      {"lossy", Lossy(opaque, 90)},
      {"lossy with alpha", Lossy(translucent, 90)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.file.size(), std::size_t{64} << 10);  // many pieces
    const RgbaImage expected = LibDecode(c.file);
    ASSERT_FALSE(expected.rgba.empty());
    const RgbaImage decoded = DecodeWebp(c.file);
    EXPECT_EQ(decoded.width, expected.width);
    EXPECT_EQ(decoded.height, expected.height);
    EXPECT_TRUE(decoded.rgba == expected.rgba);
  }
}

RgbaImage Solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbaImage image{width, height, {}};
  for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
  return image;
}

// The first frame, 10 x 6 at (4, 2), covers x 4 to 13 and y 2 to 7; the second frame is
// full-canvas blue and must not appear.
TEST(WebpDecode, AnimationGivesFirstFrameOnTransparentCanvas) {
  RgbaImage first = Picture(10, 6, true);
  for (std::size_t i = 3; i < first.rgba.size(); i += 4) first.rgba[i] |= 1;
  const RgbaImage second = Solid(20, 12, 0, 0, 255);
  const Bytes file =
      Animation(20, 12, {{4, 2, first, Lossless(first)}, {0, 0, second, Lossless(second)}});

  const RgbaImage decoded = DecodeWebp(file);
  ASSERT_EQ(decoded.width, 20);
  ASSERT_EQ(decoded.height, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      const std::uint8_t* got = decoded.Row(y) + 4 * x;
      const bool inside = x >= 4 && x < 14 && y >= 2 && y < 8;
      if (inside) {
        const std::uint8_t* want = first.Row(y - 2) + 4 * (x - 4);
        ASSERT_EQ(Bytes(got, got + 4), Bytes(want, want + 4)) << x << "," << y;
      } else {
        // Outside the first frame the canvas must be transparent, even though ANIM names a white
        // background.
        ASSERT_EQ(got[3], 0) << x << "," << y;
      }
    }
}

TEST(WebpDecode, AnimationFrameWithSeparateAlphaChunkKeepsItsAlpha) {
  // A lossy frame stores its alpha in an ALPH chunk beside the VP8 data.
  RgbaImage frame = Solid(8, 8, 200, 40, 40);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) frame.Row(y)[4 * x + 3] = 0;
  // At quality 90 libwebp stores this translucent picture as VP8 data plus an ALPH chunk, and the
  // next lines check for it.
  const Bytes still = Lossy(frame, 90);
  bool hasAlph = false;
  for (const RiffChunk& c : RiffChunks(still)) hasAlph = hasAlph || c.id == "ALPH";
  ASSERT_TRUE(hasAlph);

  // The 8 x 8 frame at (6, 4) covers x 6 to 13 and y 4 to 11; x 7 is frame column 1, which is
  // transparent, and x 12 is column 6, which is opaque.
  const RgbaImage decoded = DecodeWebp(Animation(16, 12, {{6, 4, frame, still}}));
  ASSERT_EQ(decoded.width, 16);
  ASSERT_EQ(decoded.height, 12);
  EXPECT_EQ(decoded.Row(8)[4 * 7 + 3], 0);     // transparent half of the frame
  EXPECT_EQ(decoded.Row(8)[4 * 12 + 3], 255);  // opaque half
  EXPECT_NEAR(decoded.Row(8)[4 * 12], 200, 8);
  EXPECT_EQ(decoded.Row(1)[4 * 1 + 3], 0);  // canvas outside the frame
}

TEST(WebpDecodeErrors, DamagedInputGivesOurMessage) {
  const Bytes good = Lossy(Picture(40, 30, true), 80);
  const RgbaImage frameImage = Solid(4, 4, 1, 2, 3);
  // A small valid frame, used whole for the out-of-bounds case and cut for the truncated one.
  const Frame frame{0, 0, frameImage, Lossless(frameImage)};

  // "frame beyond the canvas" puts a 4-wide frame at x 6 on an 8-wide canvas, so it reaches x 10;
  // Riff({}) has no chunks, so that frame carries no image data.
  std::vector<std::pair<std::string, Bytes>> cases = {
      {"empty", {}},
      {"png data", EncodePngRgba(RgbaImage{2, 2, Bytes(16, 9)})},
      {"riff of another kind", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"animation without frames", Riff(Vp8x(0x02, 8, 8))},
      {"frame beyond the canvas", Animation(8, 8, {{6, 0, frameImage, frame.still}})},
      {"frame without image data", Animation(8, 8, {{0, 0, frameImage, Riff({})}})},
  };
  // Cutting at 11 stops inside the 12-byte file header, and the other cuts stop inside the chunks,
  // down to the last byte.
  for (std::size_t cut :
       {std::size_t{11}, std::size_t{20}, std::size_t{40}, good.size() / 2, good.size() - 1})
    cases.push_back({"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut)});
  const Bytes animation = Animation(8, 8, {frame});
  // Dropping 5 bytes leaves the single ANMF chunk short of its declared size.
  cases.push_back({"animation cut in its frame", Bytes(animation.begin(), animation.end() - 5)});

  for (const auto& [name, data] : cases) EXPECT_EQ(DecodeError(data), kInvalid) << name;
}

TEST(WebpDecodeErrors, OversizedCanvasIsRefusedBeforeDecoding) {
  // These files hold only a VP8X header and no image chunk, so the size error must come from the
  // canvas header before any decoding.
  EXPECT_THROW(DecodeWebp(Riff(Vp8x(0x02, 70000, 10))), RasterTooLargeError);
  EXPECT_THROW(DecodeWebp(Riff(Vp8x(0x02, 20000, 20000))), RasterTooLargeError);
}

TEST(WebpDecodeErrors, RandomDamageNeverCrashes) {
  RgbaImage first = Picture(12, 10, true);
  const Bytes inputs[] = {Lossy(Picture(24, 16, true), 80),
                          Animation(16, 12, {{2, 2, first, Lossy(first, 70)}})};
  // The seed is fixed so that the 200 damaged copies of each input are the same on every run.
  std::mt19937 rng(9);
  for (const Bytes& good : inputs) {
    for (int round = 0; round < 200; ++round) {
      const Bytes damaged = Damaged(good, rng);
      try {
        const RgbaImage image = DecodeWebp(damaged);
        // Any image that does decode must have a buffer that agrees with its stated size;
        // ImageError is the only failure allowed.
        EXPECT_EQ(image.rgba.size(), std::size_t(image.width) * image.height * 4);
      } catch (const ImageError&) {
      }
    }
  }
}

}  // namespace
}  // namespace hazewright
