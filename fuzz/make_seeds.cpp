// Writes the fuzz targets' seed corpora: a few small valid files of each format, made with the
// program's own encoders and a few lines of hand-laid headers, so the fuzzer starts deep inside
// every decoder. Usage: make_seeds FOLDER (one sub-folder per target is created).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "imaging/codecs/codecs.h"

namespace hazewright {
namespace {

// Every byte in a row's first width * 3 bytes gets x * 37 + y * 11 cut to 8 bits, so neighbouring
// bytes differ and the encoders see varied data; for example, x = 7 and y = 1 give 270, stored as
// 14.
Raster24 Pattern(int width, int height) {
  Raster24 raster(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x)
      raster.Row(y)[x] = static_cast<std::uint8_t>(x * 37 + y * 11);
  return raster;
}

// Byte i is i * 13 cut to 8 bits, plus 128 on each fourth (alpha) byte; for example, i = 3 gives
// 39 + 128 = 167.
RgbaImage PatternRgba(int width, int height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < image.rgba.size(); ++i)
    image.rgba[i] = static_cast<std::uint8_t>(i * 13 + (i % 4 == 3 ? 128 : 0));
  return image;
}

// Writes the lowest `bytes` bytes, least significant first; for example, 0x0112 with bytes = 2
// appends 0x12, 0x01.
void PutLe(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An 8-bit or 4-bit run-length bitmap of 4 x 2 pixels with a two-colour palette.
Bytes RleBmp(bool four) {
  // Both encodings give two rows of four pixels, ended by 0,1. The 4-bit data is four pixels
  // alternating indexes 0 and 1 (4,0x01), end of line (0,0), then four pixels alternating 1 and 0
  // (4,0x10). The 8-bit data is four pixels of index 1, end of line, then two of index 0 and two
  // of index 1.
  const Bytes data =
      four ? Bytes{4, 0x01, 0, 0, 4, 0x10, 0, 1} : Bytes{4, 1, 0, 0, 2, 0, 2, 1, 0, 1};
  Bytes out = {'B', 'M'};
  const std::uint32_t offset = 14 + 40 + 8;
  PutLe(out, offset + static_cast<std::uint32_t>(data.size()), 4);
  PutLe(out, 0, 4);
  PutLe(out, offset, 4);
  PutLe(out, 40, 4);
  // Positive height, so rows are stored bottom-up.
  PutLe(out, 4, 4);
  PutLe(out, 2, 4);
  PutLe(out, 1, 2);
  PutLe(out, four ? 4 : 8, 2);
  // Compression 2 is 4-bit run-length and 1 is 8-bit run-length, matching the bit count above.
  PutLe(out, four ? 2 : 1, 4);
  PutLe(out, static_cast<std::uint32_t>(data.size()), 4);
  for (int i = 0; i < 4; ++i) PutLe(out, 0, 4);
  PutLe(out, 2, 4);  // colours used
  PutLe(out, 0, 4);
  PutLe(out, 0x00FF0000, 4);
  PutLe(out, 0x000000FF, 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// An icon with one PNG entry and one 32-bit DIB entry with its mask.
Bytes Icon() {
  // The PNG entry is 4 x 4 and the DIB entry 2 x 2; the directory entries below are written in the
  // same order as the images are appended.
  const Bytes png = EncodePngRgba(PatternRgba(4, 4));
  Bytes dib;
  PutLe(dib, 40, 4);
  PutLe(dib, 2, 4);
  PutLe(dib, 4, 4);  // twice the height: colour bitmap and mask
  PutLe(dib, 1, 2);
  PutLe(dib, 32, 2);
  for (int i = 0; i < 6; ++i) PutLe(dib, 0, 4);
  // Four 32-bit pixels for the 2 x 2 colour bitmap, each with alpha 0x80.
  for (int i = 0; i < 2 * 2; ++i) PutLe(dib, 0x80102030u + i, 4);
  for (int i = 0; i < 2; ++i) PutLe(dib, 0x40000000u, 4);
  Bytes out;
  // Icon directory: reserved 0, type 1, two entries.
  PutLe(out, 0, 2);
  PutLe(out, 1, 2);
  PutLe(out, 2, 2);
  // Six bytes of directory plus 16 per entry, so the first image starts at byte 38.
  std::uint32_t offset = 6 + 2 * 16;
  for (const Bytes* entry : std::initializer_list<const Bytes*>{&png, &dib}) {
    const int side = entry == &png ? 4 : 2;
    out.push_back(static_cast<std::uint8_t>(side));
    out.push_back(static_cast<std::uint8_t>(side));
    // Colour count 0 and reserved byte 0, then 1 plane and 32 bits per pixel.
    PutLe(out, 0, 2);
    PutLe(out, 1, 2);
    PutLe(out, 32, 2);
    PutLe(out, static_cast<std::uint32_t>(entry->size()), 4);
    PutLe(out, offset, 4);
    // Each image starts where the previous one ends.
    offset += static_cast<std::uint32_t>(entry->size());
  }
  out.insert(out.end(), png.begin(), png.end());
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

// A 10 x 3 wireless bitmap.
Bytes Wbmp() {
  // Type 0 and fixed header 0, then width 10 and height 3 as one-byte values. Each 10-pixel row
  // takes two bytes, padded with zero bits, so three rows take six bytes.
  return Bytes{0, 0, 10, 3, 0xA5, 0x40, 0x5A, 0x80, 0xFF, 0xC0};
}

// The payload of an APP1 "Exif" segment holding only an orientation tag.
Bytes ExifPayload(int orientation, bool bigEndian) {
  Bytes out = {'E', 'x', 'i', 'f', 0, 0};
  // Writes 16 bits in the chosen byte order; put32 builds on it, so both halves follow that order
  // too.
  auto put16 = [&](std::uint32_t v) {
    if (bigEndian)
      out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else
      out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  };
  auto put32 = [&](std::uint32_t v) {
    if (bigEndian)
      put16(v >> 16), put16(v & 0xFFFF);
    else
      put16(v & 0xFFFF), put16(v >> 16);
  };
  // The TIFF byte-order mark, "II" or "MM", which decides how every later field is read.
  out.push_back(bigEndian ? 'M' : 'I');
  out.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  // The first IFD starts 8 bytes after the byte-order mark, right after this header.
  put32(8);
  put16(1);
  // One IFD entry: tag 0x0112 (orientation), type 3 (16-bit), count 1.
  put16(0x0112);
  put16(3);
  put32(1);
  // The value sits in the first two bytes of the entry's four-byte value field, and the padding
  // fills the rest. The next-IFD offset of 0 ends the chain.
  put16(static_cast<std::uint32_t>(orientation));
  put16(0);
  put32(0);
  return out;
}

// A JPEG with the orientation segment right after its start marker.
Bytes JpegWithOrientation(int orientation) {
  const Bytes jpeg = EncodeJpeg(Pattern(5, 3), JpegOptions{});
  const Bytes payload = ExifPayload(orientation, false);
  // Keeps only the FF D8 start marker, so the APP1 segment comes before every other segment.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  // The segment length counts its own two bytes. The payload is 32 bytes, so the length is 34.
  const std::size_t length = payload.size() + 2;
  out.insert(out.end(), {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length)});
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// mkdir's result is not checked, so an existing folder is reused. A failed open or a short write
// prints the path with the system's reason and ends the program with status 1.
void Write(const std::string& folder, const std::string& name, const Bytes& bytes) {
  ::mkdir(folder.c_str(), 0777);
  const std::string path = folder + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fclose(file);
}

// A report as runs write it: every status, a naming line with its file, odd bytes escaped.
constexpr char kReportSeed[] =
    R"({"input":"/in/a.jpg","output":"/out/a.jpg","status":"naming","error":"","milliseconds":3,"engine":"skia","intensity":10,"shard":"0/2","inputs":"3:00ff00ff00ff00ff","file":"2049:1234"}
{"input":"/in/a.jpg","output":"/out/a.jpg","status":"written","error":"","milliseconds":5,"engine":"skia","intensity":10,"shard":"0/2","inputs":"3:00ff00ff00ff00ff"}
{"input":"/in/b\udcff.jpg","output":"","status":"failed","error":"JPEG error #117","milliseconds":1,"engine":"skia","intensity":10,"shard":"0/2"}
{"input":"/in/c.jpg","output":"","status":"not-started","error":"","milliseconds":0,"engine":"skia","intensity":10}
{"input":"/in/d","output":"","status":"unreadable","error":"Permission denied","milliseconds":0,"engine":"skia","intensity":10}
{"input":"/in/a.jpg","output":"/out/a.jpg","status":"skipped","error":"","milliseconds":0,"engine":"skia","intensity":10}
)";

// Copies up to the first NUL, so the terminator of kReportSeed is not included.
Bytes TextBytes(const char* text) {
  return Bytes(text, text + std::strlen(text));
}

}  // namespace
}  // namespace hazewright

int main(int argc, char** argv) {
  using namespace hazewright;
  // Exactly one argument; otherwise prints usage and exits with status 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  // The root is created before the loop below, because mkdir creates only one level and each
  // target folder sits inside the root.
  const std::string root = argv[1];
  ::mkdir(root.c_str(), 0777);
  struct Seed {
    const char* target;
    const char* name;
    Bytes bytes;
  };
  const std::vector<Seed> seeds = {
      {"bmp", "rgb24.bmp", EncodeBmp24(Pattern(7, 5))},
      {"bmp", "rle8.bmp", RleBmp(false)},
      {"bmp", "rle4.bmp", RleBmp(true)},
      {"bmp_direct", "padded.bmp", EncodeBmp24(Pattern(7, 5))},
      {"bmp_direct", "unpadded.bmp", EncodeBmp24(Pattern(8, 3))},
      {"jpeg", "plain.jpg", EncodeJpeg(Pattern(17, 9), JpegOptions{})},
      {"jpeg", "optimized.jpg", EncodeJpeg(Pattern(8, 8), JpegOptions{75, true})},
      {"jpeg", "turned.jpg", JpegWithOrientation(6)},
      {"png", "rgb.png", EncodePngRgb(Pattern(9, 4))},
      {"png", "rgba.png", EncodePngRgba(PatternRgba(5, 6))},
      {"gif", "plain.gif", EncodeGif(Pattern(11, 7))},
      {"tiff", "plain.tif", EncodeTiff(Pattern(6, 5))},
      {"webp", "plain.webp", EncodeWebp(PatternRgba(8, 6))},
      {"ico", "two.ico", Icon()},
      {"wbmp", "plain.wbmp", Wbmp()},
      {"exif", "intel.bin", ExifPayload(6, false)},
      {"exif", "motorola.bin", ExifPayload(3, true)},
      {"report", "lines.jsonl", TextBytes(kReportSeed)},
  };
  for (const Seed& seed : seeds) {
    Write(root + "/" + seed.target, seed.name, seed.bytes);
    const std::string target = seed.target;
    // Seeds of the exif, bmp_direct and report targets go only to their own folders; every other
    // seed is also copied into the shared sniff folder.
    if (target != "exif" && target != "bmp_direct" && target != "report")
      Write(root + "/sniff", seed.name, seed.bytes);
  }
  return 0;
}
