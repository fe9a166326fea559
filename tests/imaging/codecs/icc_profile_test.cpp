// ICC profiles go from input to output unchanged in every format that holds one, through both
// engines; damaged ones are dropped; pixels are never converted. Outputs are read back with the
// format libraries themselves.
#include "imaging/codecs/icc_profile.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <webp/mux.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/codecs/codecs.h"
#include "imaging/engines/blur_image.h"
#include "imaging/engines/skia_engine.h"
#include "imaging/io/file_io.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

// ---- a real profile, made byte by byte -------------------------------------------------------

void PutBe(Bytes& out, std::uint32_t value, int bytes = 4) {
  // Writes the low `bytes` bytes of value, most significant first, so 0x0233 with bytes = 2
  // appends 0x02 then 0x33; any higher bytes are dropped.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
// Copies exactly four characters with no terminator, so every signature passed in must have at
// least four characters; "XYZ " and "RGB " keep their trailing space.
void PutSig(Bytes& out, const char* sig) {
  out.insert(out.end(), sig, sig + 4);
}
// Overwrites four bytes big-endian in place rather than appending, so out must already reach at +
// 3; the header and tag table are sized before their fields are patched with this.
void SetBe(Bytes& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
}
// Scales to 16.16 fixed point and rounds by adding 0.5 before truncation: 1.0 gives 0x00010000 and
// 0.5 gives 0x00008000. Every value passed in this file is positive.
std::uint32_t S15Fixed16(double v) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536.0 + 0.5));
}

Bytes XyzTag(double x, double y, double z) {
  Bytes tag;
  PutSig(tag, "XYZ ");
  PutBe(tag, 0);
  for (double v : {x, y, z}) PutBe(tag, S15Fixed16(v));
  return tag;
}

// multiLocalizedUnicodeType with one English record.
Bytes TextTag(const std::string& text) {
  // The string starts after the 16-byte header (signature, reserved, record count, record size)
  // and the one 12-byte record, hence the offset 28 written below.
  Bytes tag;
  PutSig(tag, "mluc");
  PutBe(tag, 0);
  PutBe(tag, 1);   // records
  PutBe(tag, 12);  // record size
  PutSig(tag, "enUS");
  // The length is in bytes of two-byte code units, so "abc" records 6.
  PutBe(tag, static_cast<std::uint32_t>(text.size() * 2));
  PutBe(tag, 28);  // offset of the string from the tag's start
  // Each char is zero-extended into one big-endian two-byte unit.
  for (char c : text) PutBe(tag, static_cast<unsigned char>(c), 2);
  return tag;
}

// A version 4 RGB display profile with Adobe RGB's primaries (adapted to D50) and a gamma of
// 563/256 on every channel, as an editor embeds it. padBytes adds a private data tag of that
// size, for profiles larger than one JPEG segment holds.
Bytes TestProfile(std::size_t padBytes = 0) {
  struct Tag {
    const char* sig;
    Bytes data;
  };
  // The curve is 14 bytes: signature, reserved word, an entry count of 1 and one u8Fixed8 value.
  // Since 14 is not a multiple of four, the tag after each copy starts after two zero bytes of
  // padding.
  Bytes curve;
  PutSig(curve, "curv");
  PutBe(curve, 0);
  PutBe(curve, 1);          // one entry: a gamma
  PutBe(curve, 0x0233, 2);  // u8Fixed8 2.19921875
  // This order is the order of both the tag table and the tag data. Each of the three curve tags
  // gets its own copy of curve.
  std::vector<Tag> tags = {
      {"desc", TextTag("Hazewright test RGB")},
      {"cprt", TextTag("No copyright, use freely")},
      {"wtpt", XyzTag(0.9642, 1.0, 0.8249)},
      {"rXYZ", XyzTag(0.60974, 0.31111, 0.01947)},
      {"gXYZ", XyzTag(0.20528, 0.62567, 0.06087)},
      {"bXYZ", XyzTag(0.14919, 0.06322, 0.74457)},
      {"rTRC", curve},
      {"gTRC", curve},
      {"bTRC", curve},
  };
  // The pad tag's data is a 12-byte header (signature, reserved, flag) plus padBytes bytes of i *
  // 7 cut to a byte, so its size is padBytes + 12.
  if (padBytes > 0) {
    Bytes pad;
    PutSig(pad, "data");
    PutBe(pad, 0);
    PutBe(pad, 1);  // binary
    for (std::size_t i = 0; i < padBytes; ++i) pad.push_back(static_cast<std::uint8_t>(i * 7));
    tags.push_back({"zpad", pad});
  }

  // The 128-byte header is built field by field in order. Its size field is patched at the end,
  // once every tag and all padding are in.
  Bytes p;
  PutBe(p, 0);  // size, set at the end
  PutBe(p, 0);  // preferred CMM
  PutBe(p, 0x04300000);
  // Device class lands at byte 12, colour space at 16 and connection space at 20, the offsets the
  // damage cases below overwrite.
  PutSig(p, "mntr");
  PutSig(p, "RGB ");
  PutSig(p, "XYZ ");
  for (std::uint32_t v : {2024u, 5u, 1u, 12u, 0u, 0u}) PutBe(p, v, 2);
  // 24 bytes of fields plus the twelve two-byte values just written put this signature at byte 36.
  PutSig(p, "acsp");
  // Zero-fills up to 64, so the rendering intent written next sits at byte 64 and the illuminant
  // follows at 68.
  p.resize(64, 0);  // platform, flags, manufacturer, model, attributes
  PutBe(p, 0);      // perceptual
  for (double v : {0.9642, 1.0, 0.8249}) PutBe(p, S15Fixed16(v));
  p.resize(128, 0);  // creator, profile ID, reserved

  // The tag count is at byte 128 and the table starts at 132, with 12 bytes per entry: signature,
  // offset, size. The table is zero-filled first so each entry can be patched once its tag's
  // offset is known.
  PutBe(p, static_cast<std::uint32_t>(tags.size()));
  const std::size_t table = p.size();
  p.resize(table + 12 * tags.size(), 0);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    while (p.size() % 4 != 0) p.push_back(0);
    const std::size_t entry = table + 12 * i;
    std::memcpy(&p[entry], tags[i].sig, 4);
    SetBe(p, entry + 4, static_cast<std::uint32_t>(p.size()));
    SetBe(p, entry + 8, static_cast<std::uint32_t>(tags[i].data.size()));
    p.insert(p.end(), tags[i].data.begin(), tags[i].data.end());
  }
  while (p.size() % 4 != 0) p.push_back(0);
  SetBe(p, 0, static_cast<std::uint32_t>(p.size()));
  return p;
}

// ---- the profile as the format libraries read it ---------------------------------------------

struct JpegReader {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // The target of the error_exit longjmp below; r->jump is set before any libjpeg call that can
  // fail.
  std::jmp_buf jump;
  // Set by jpeg_read_icc_profile to a buffer the caller releases with free; it stays null when
  // there is no profile.
  JOCTET* icc = nullptr;
  unsigned length = 0;
};

// The setjmp frame holds nothing to clean up; the caller frees what it got.
bool ReadJpegProfile(JpegReader* r, const Bytes* file) {
  // The error manager is hooked up before jpeg_create_decompress so that an error during creation
  // already reaches the handler.
  r->cinfo.err = jpeg_std_error(&r->err);
  r->cinfo.client_data = r;
  // Replaces libjpeg's default error_exit, which ends the process, with a jump back to the setjmp
  // below, so a bad file yields false. The lambda captures nothing, so it converts to the plain
  // function pointer libjpeg stores.
  r->err.error_exit = [](j_common_ptr c) {
    std::longjmp(static_cast<JpegReader*>(c->client_data)->jump, 1);
  };
  // Warnings are silenced so that only fatal errors change the outcome.
  r->err.emit_message = [](j_common_ptr, int) {};
  if (setjmp(r->jump) != 0) return false;
  jpeg_create_decompress(&r->cinfo);
  r->cinfo.client_data = r;
  jpeg_mem_src(&r->cinfo, file->data(), file->size());
  // APP2 segments are kept only if requested before jpeg_read_header. The 0xFFFF limit keeps each
  // segment whole so jpeg_read_icc_profile can join them in sequence order.
  jpeg_save_markers(&r->cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&r->cinfo, TRUE);
  // The return value is not checked: with no profile, icc and length keep nullptr and 0, and the
  // caller then builds an empty Bytes.
  jpeg_read_icc_profile(&r->cinfo, &r->icc, &r->length);
  return true;
}

Bytes JpegProfile(const Bytes& file) {
  JpegReader r;
  // The decompressor is destroyed whether or not reading failed partway. The copy from a null
  // range is empty, and free of a null pointer does nothing.
  EXPECT_TRUE(ReadJpegProfile(&r, &file)) << "libjpeg cannot read the file";
  jpeg_destroy_decompress(&r.cinfo);
  Bytes profile(r.icc, r.icc + r.length);
  std::free(r.icc);
  return profile;
}

struct PngReader {
  const Bytes* file;
  std::size_t at = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep icc = nullptr;  // libpng's, valid while the structs live
  png_uint_32 length = 0;
};

bool ReadPngProfile(PngReader* r) {
  // Every png_error, including the short read in the callback below, jumps back here and turns
  // into false.
  if (setjmp(png_jmpbuf(r->png)) != 0) return false;
  png_set_read_fn(r->png, r, [](png_structp png, png_bytep out, png_size_t n) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    // Comparing against the bytes left, rather than computing at + n, cannot overflow. A read past
    // the end raises png_error.
    if (reader->file->size() - reader->at < n) png_error(png, "short");
    std::memcpy(out, reader->file->data() + reader->at, n);
    reader->at += n;
  });
  png_read_info(r->png, r->info);
  png_charp name = nullptr;
  int compression = 0;
  // When there is no iCCP chunk, icc and length keep their initial null and 0, so the caller
  // copies an empty profile.
  png_get_iCCP(r->png, r->info, &name, &compression, &r->icc, &r->length);
  return true;
}

Bytes PngProfile(const Bytes& file) {
  PngReader r{&file};
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  r.info = png_create_info_struct(r.png);
  EXPECT_TRUE(ReadPngProfile(&r)) << "libpng cannot read the file";
  // The profile is copied before the structs are destroyed, because r.icc points into libpng's
  // memory.
  Bytes profile(r.icc, r.icc + r.length);
  png_destroy_read_struct(&r.png, &r.info, nullptr);
  return profile;
}

// libtiff reads from a file; the scratch folder's.
Bytes TiffProfile(const std::string& path) {
  // TIFFOpen takes a path, so this reader works on the written file itself, unlike the other
  // readers.
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) {
    ADD_FAILURE() << "libtiff cannot read " << path;
    return {};
  }
  std::uint32_t length = 0;
  void* data = nullptr;
  Bytes profile;
  // The ICC field yields a count and a pointer owned by tif, so the bytes are copied before
  // TIFFClose.
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &data) != 0)
    profile.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
  TIFFClose(tif);
  return profile;
}

Bytes WebpProfile(const Bytes& file) {
  const WebPData data{file.data(), file.size()};
  // With copy_data 0 the mux refers to file's bytes, and chunk then points into them too, so the
  // profile is copied before WebPMuxDelete.
  WebPMux* mux = WebPMuxCreate(&data, 0);
  if (mux == nullptr) {
    ADD_FAILURE() << "libwebpmux cannot read the file";
    return {};
  }
  WebPData chunk;
  Bytes profile;
  if (WebPMuxGetChunk(mux, "ICCP", &chunk) == WEBP_MUX_OK)
    profile.assign(chunk.bytes, chunk.bytes + chunk.size);
  std::uint32_t flags = 0;
  // A profile chunk also needs the ICC flag in the file's feature flags; a chunk present but
  // unannounced fails the test.
  WebPMuxGetFeatures(mux, &flags);
  if (!profile.empty()) {
    EXPECT_NE(flags & ICCP_FLAG, 0u) << "the header announces the profile";
  }
  WebPMuxDelete(mux);
  return profile;
}

enum class Format { kJpeg, kPng, kTiff, kWebp };

// TIFF is read back by path; the other formats are read from the file's bytes.
Bytes ProfileIn(const std::string& path, Format format) {
  switch (format) {
    case Format::kJpeg:
      return JpegProfile(ReadFileBytes(path));
    case Format::kPng:
      return PngProfile(ReadFileBytes(path));
    case Format::kTiff:
      return TiffProfile(path);
    case Format::kWebp:
      return WebpProfile(ReadFileBytes(path));
  }
  return {};
}

// ---- inputs ----------------------------------------------------------------------------------

RgbaImage OpaqueNoise(int width, int height, unsigned seed) {
  // Builds a four-channel copy of NoiseRaster, swapping the first and third byte of each
  // three-byte pixel and setting alpha to 255. This gives the WebP encoder the same picture the
  // other encoders get from the same size and seed.
  const Raster24 raster = NoiseRaster(width, height, seed);
  // The buffer size is computed in size_t: 40 × 24 × 4 = 3840 bytes for the inputs here.
  RgbaImage image{width, height, Bytes(std::size_t(width) * height * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* bgr = raster.Row(y) + 3 * x;
      std::uint8_t* p = image.Row(y) + 4 * x;
      p[0] = bgr[2], p[1] = bgr[1], p[2] = bgr[0], p[3] = 255;
    }
  return image;
}

// An input file in format with profile (none when empty), written by our encoders, whose output
// the library readers above check.
Bytes Input(Format format, ByteSpan profile) {
  // Each format uses the same 40 by 24 picture with seed 3, so files made with and without a
  // profile differ only by the profile.
  const Raster24 raster = NoiseRaster(40, 24, 3);
  switch (format) {
    case Format::kJpeg:
      return EncodeJpeg(raster, JpegOptions{.icc = profile});
    case Format::kPng:
      return EncodePngRgb(raster, profile);
    case Format::kTiff:
      return EncodeTiff(raster, profile);
    case Format::kWebp:
      return EncodeWebp(OpaqueNoise(40, 24, 3), profile);
  }
  return {};
}

const char* Extension(Format format) {
  switch (format) {
    case Format::kJpeg:
      return ".jpg";
    case Format::kPng:
      return ".png";
    case Format::kTiff:
      return ".tif";
    case Format::kWebp:
      return ".webp";
  }
  return "";
}

// ---- tests -----------------------------------------------------------------------------------

TEST(SoundIccProfile, KeepsAWholeRgbProfileAndDropsDamagedOrForeignOnes) {
  const Bytes good = TestProfile();
  // The rejection cases below are one intact profile away from this accepted one, so each isolates
  // a single rule.
  EXPECT_EQ(SoundIccProfile(good), good);
  // A profile of the largest size kept, and one four bytes over it. The padding tag costs its
  // table entry and its type's header, 12 bytes each, beside its data.
  const std::size_t padForLargest = kMaxIccProfileBytes - good.size() - 24;
  const Bytes largest = TestProfile(padForLargest);
  ASSERT_EQ(largest.size(), kMaxIccProfileBytes);
  EXPECT_EQ(SoundIccProfile(largest), largest);
  // Four bytes over rather than one, so the extra bytes survive the final alignment to four.
  EXPECT_TRUE(SoundIccProfile(TestProfile(padForLargest + 4)).empty());

  // Each case copies good and alters one field, at the header offsets TestProfile lays out: 12
  // class, 16 colour space, 20 connection space, 36 signature, 64 intent, 128 tag count, and 132
  // the first table entry.
  const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> damages = {
      {"declared size one short", [](Bytes& p) { SetBe(p, 0, p.size() - 1); }},
      {"declared size beyond", [](Bytes& p) { SetBe(p, 0, p.size() + 4); }},
      {"cut short", [](Bytes& p) { p.resize(p.size() - 4); }},
      {"only the header",
       [](Bytes& p) {
         // Keeps only the header and declares 128 bytes, so even the tag count is gone.
         p.resize(128);
         SetBe(p, 0, 128);
       }},
      {"no acsp", [](Bytes& p) { p[36] = 'x'; }},
      {"grey samples", [](Bytes& p) { std::memcpy(&p[16], "GRAY", 4); }},
      {"CMYK samples", [](Bytes& p) { std::memcpy(&p[16], "CMYK", 4); }},
      {"device link", [](Bytes& p) { std::memcpy(&p[12], "link", 4); }},
      {"abstract", [](Bytes& p) { std::memcpy(&p[12], "abst", 4); }},
      {"odd connection space", [](Bytes& p) { std::memcpy(&p[20], "RGB ", 4); }},
      {"unknown intent", [](Bytes& p) { SetBe(p, 64, 7); }},
      {"tag count past the end", [](Bytes& p) { SetBe(p, 128, 0x10000000); }},
      {"tag beyond the end",
       [](Bytes& p) { SetBe(p, 132 + 4, static_cast<std::uint32_t>(p.size())); }},
      {"tag longer than the rest", [](Bytes& p) { SetBe(p, 132 + 8, 0xFFFFFFF0u); }},
  };
  for (const auto& [name, damage] : damages) {
    Bytes profile = good;
    damage(profile);
    EXPECT_TRUE(SoundIccProfile(profile).empty()) << name;
  }
}

// One image through an engine: the input named with output's extension, since both engines name
// the output after the input.
struct Route {
  const char* name;
  bool gaussian;
  // input is the format the image is encoded in, output the format asked of the engine through the
  // file extension.
  Format input, output;
};

// gtest prints a parameter with this overload in failure messages.
void PrintTo(const Route& r, std::ostream* os) {
  *os << r.name;
}

class IccThroughEngines : public ScratchFolderTest, public ::testing::WithParamInterface<Route> {
 protected:
  std::string Blur(const Bytes& input, const std::string& name) {
    const Route& r = GetParam();
    // The input is stored under the output's extension, and the engine's output path is returned.
    // gaussian selects the Skia engine; BlurImage takes the scratch root with a trailing slash.
    const std::string in = In(name + Extension(r.output), input);
    const std::string out = out_ + name + Extension(r.output);
    return r.gaussian ? SkiaBlurImage(in, out, 2) : BlurImage(in, out, 2, root_ + "/");
  }
};

TEST_P(IccThroughEngines, OutputCarriesTheInputsProfileAndTheSamePixels) {
  const Route& r = GetParam();
  const Bytes profile = TestProfile();
  const std::string with = Blur(Input(r.input, profile), "with");
  // The output's profile must match the input's byte for byte.
  EXPECT_EQ(ProfileIn(with, r.output), profile);

  // Without a profile the output has none, and the profile changed no pixel: the numbers are
  // blurred as stored either way.
  const std::string without = Blur(Input(r.input, {}), "without");
  EXPECT_TRUE(ProfileIn(without, r.output).empty());
  // TIFF outputs are decoded with DecodeTiff; the others are decoded with SkiaDecodeInput.
  const auto pixels = [&](const std::string& path) {
    return r.output == Format::kTiff ? DecodeTiff(ReadFileBytes(path)).rgba
                                     : SkiaDecodeInput(path).rgba;
  };
  EXPECT_EQ(pixels(with), pixels(without));
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormatThatHoldsOne, IccThroughEngines,
    ::testing::Values(Route{"InternalJpeg", false, Format::kJpeg, Format::kJpeg},
                      Route{"InternalPng", false, Format::kPng, Format::kPng},
                      Route{"InternalTiff", false, Format::kTiff, Format::kTiff},
                      Route{"GaussianJpegToJpeg", true, Format::kJpeg, Format::kJpeg},
                      Route{"GaussianJpegToPng", true, Format::kJpeg, Format::kPng},
                      Route{"GaussianJpegToWebp", true, Format::kJpeg, Format::kWebp},
                      Route{"GaussianPngToJpeg", true, Format::kPng, Format::kJpeg},
                      Route{"GaussianPngToPng", true, Format::kPng, Format::kPng},
                      Route{"GaussianPngToWebp", true, Format::kPng, Format::kWebp},
                      Route{"GaussianWebpToJpeg", true, Format::kWebp, Format::kJpeg},
                      Route{"GaussianWebpToPng", true, Format::kWebp, Format::kPng},
                      Route{"GaussianWebpToWebp", true, Format::kWebp, Format::kWebp}),
    [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

// The chunks of a PNG file by name, in order.
std::vector<std::string> PngChunks(const Bytes& file) {
  std::vector<std::string> names;
  // Walks the chunks after the 8-byte signature. Each chunk takes 12 bytes (length, type, CRC)
  // plus its data, and the loop stops once fewer than 8 bytes remain.
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const std::size_t length =
        std::size_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    const std::string name(file.begin() + at + 4, file.begin() + at + 8);
    // Runs of IDAT fold into one name, so the result does not depend on how the encoder splits the
    // image data; other repeated names are all kept.
    if (names.empty() || names.back() != name || name != "IDAT") names.push_back(name);
    at += 12 + length;
  }
  return names;
}

TEST(IccInPng, OneChunkBeforeTheImageDataAndNothingElseAdded) {
  const Raster24 raster = NoiseRaster(300, 300, 9);  // several IDAT chunks
  using Names = std::vector<std::string>;
  EXPECT_EQ(PngChunks(EncodePngRgb(raster)), (Names{"IHDR", "IDAT", "IEND"}));
  EXPECT_EQ(PngChunks(EncodePngRgb(raster, TestProfile())),
            (Names{"IHDR", "iCCP", "IDAT", "IEND"}));
  EXPECT_EQ(PngChunks(EncodePngRgba(OpaqueNoise(30, 20, 1), TestProfile())),
            (Names{"IHDR", "iCCP", "IDAT", "IEND"}));
}

// The APP2 segments of a JPEG file: their sequence numbers, counts and payloads.
struct IccSegment {
  int sequence, count;
  Bytes payload;
};
// Walks marker segments from just after SOI until SOS or a byte that is not 0xFF. The big-endian
// length counts itself but not the two marker bytes, hence the step of 2 + length.
std::vector<IccSegment> IccSegments(const Bytes& file) {
  static constexpr char kId[] = "ICC_PROFILE";  // with its NUL: 12 bytes
  std::vector<IccSegment> segments;
  for (std::size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0xDA;) {
    const std::size_t length = std::size_t{file[at + 2]} << 8 | file[at + 3];
    // An ICC segment is APP2 with the 12-byte identifier; length >= 16 keeps the payload range
    // from running backward.
    if (file[at + 1] == 0xE2 && length >= 16 && std::memcmp(&file[at + 4], kId, 12) == 0) {
      // Sequence and count are the two bytes after the identifier, and the payload is the
      // remaining length − 16 bytes.
      segments.push_back({file[at + 16], file[at + 17],
                          Bytes(file.begin() + at + 18, file.begin() + at + 2 + length)});
    }
    at += 2 + length;
  }
  return segments;
}

TEST(IccInJpeg, ProfileOverOneSegmentIsSplitIntoNumberedSegments) {
  // The profile is over 150000 bytes: more than two segments' 131038 but within three segments'
  // 196557, so exactly three are expected.
  const Bytes profile = TestProfile(150000);
  for (bool optimize : {false, true}) {
    SCOPED_TRACE(optimize ? "optimal tables" : "standard tables");
    const Bytes file = EncodeJpeg(NoiseRaster(33, 17, 4), JpegOptions{90, optimize, profile});
    const std::vector<IccSegment> segments = IccSegments(file);
    ASSERT_EQ(segments.size(), 3u);
    Bytes joined;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      EXPECT_EQ(segments[i].sequence, static_cast<int>(i) + 1);
      EXPECT_EQ(segments[i].count, 3);
      // A marker segment holds at most 65533 bytes after its length, 14 of them the header.
      EXPECT_LE(segments[i].payload.size(), 65519u);
      joined.insert(joined.end(), segments[i].payload.begin(), segments[i].payload.end());
    }
    // The split segments, libjpeg's reassembly and the decoder's own result must all agree with
    // the original profile.
    EXPECT_EQ(joined, profile);
    EXPECT_EQ(JpegProfile(file), profile);
    EXPECT_EQ(DecodeJpeg(file).icc, profile);
  }
}

// A JPEG stored turned (EXIF orientation 6) takes the decoders' other road: the profile goes along.
TEST_F(ScratchFolderTest, TurnedJpegKeepsItsProfileThroughBothEngines) {
  const Bytes profile = TestProfile();
  Bytes jpeg = EncodeJpeg(NoiseRaster(40, 24, 3), JpegOptions{.icc = profile});
  const std::uint8_t exif[] = {0xFF, 0xE1, 0, 36, 'E', 'x', 'i', 'f',  0,    0, 'I', 'I', 42,
                               0,    8,    0, 0,  0,   1,   0,   0x12, 0x01, 3, 0,   1,   0,
                               0,    0,    6, 0,  0,   0,   0,   0,    0,    0, 0,   0};
  // The APP1 segment goes right after the two SOI bytes.
  jpeg.insert(jpeg.begin() + 2, std::begin(exif), std::end(exif));
  const RgbaImage decoded = DecodeJpeg(jpeg);
  // The decoded width equals the stored height, 24, showing the turn was applied on this decoding
  // path.
  EXPECT_EQ(decoded.width, 24);
  EXPECT_EQ(decoded.icc, profile);
  const std::string input = In("turned.jpg", jpeg);
  EXPECT_EQ(JpegProfile(ReadFileBytes(BlurImage(input, out_ + "internal.jpg", 2, root_ + "/"))),
            profile);
  EXPECT_EQ(JpegProfile(ReadFileBytes(SkiaBlurImage(input, out_ + "gaussian.jpg", 2))), profile);
}

// A profile that is not to be trusted is dropped: the output is the very file an input without
// one gives.
class DamagedProfileInput : public ScratchFolderTest,
                            public ::testing::WithParamInterface<Route> {};

TEST_P(DamagedProfileInput, IsDroppedAndTheOutputIsAsWithoutOne) {
  const Route& r = GetParam();
  Bytes damaged = TestProfile();
  // Declaring 100 bytes more than the profile holds makes it fail SoundIccProfile, like the
  // "declared size beyond" case above.
  SetBe(damaged, 0, static_cast<std::uint32_t>(damaged.size() + 100));
  const std::string ext = Extension(r.output);
  const auto blur = [&](const Bytes& input, const std::string& name) {
    const std::string in = In(name + ext, input);
    return ReadFileBytes(r.gaussian ? SkiaBlurImage(in, out_ + name + ext, 3)
                                    : BlurImage(in, out_ + name + ext, 3, root_ + "/"));
  };
  // Whole output files are compared, so any trace of the damaged profile, or any pixel difference,
  // fails the test.
  EXPECT_EQ(blur(Input(r.input, damaged), "damaged"), blur(Input(r.input, {}), "plain"));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DamagedProfileInput,
    ::testing::Values(Route{"InternalJpeg", false, Format::kJpeg, Format::kJpeg},
                      Route{"InternalTiff", false, Format::kTiff, Format::kTiff},
                      Route{"GaussianJpeg", true, Format::kJpeg, Format::kJpeg},
                      Route{"GaussianWebp", true, Format::kWebp, Format::kWebp}),
    [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hazewright
