// PNG decoding with libpng into straight 8-bit RGBA: every colour type and bit depth, interlaced
// too, with the iCCP profile when it is sound. Failures carry libpng's own message; warnings are
// dropped (libpng drops an iCCP chunk it finds faulty with only a warning).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <png.h>

#include "imaging/base/cancel.h"
#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "imaging/codecs/icc_profile.h"
#include "imaging/codecs/png_errors.h"

namespace hazewright {
namespace {

// Rows decoded between two looks at the cancel flag.
constexpr int kRowsPerBand = 16;

struct MemorySource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
};

// libpng asks for its bytes chunk by chunk; a request past the end means the file is cut short.
// The text is libpng's own for a failed read, as the window has always shown it.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (source->size - source->position < length) {
    if (source->size == 0) png_error(png, "PNG file is empty");
    PngErrorsOf(png)->reason = "Premature end of PNG file";
    png_error(png, "Read Error");
  }
  std::memcpy(out, source->data + source->position, length);
  source->position += length;
}

struct PngReader {
  PngStructs structs{PngStructs::Role::kRead};
  MemorySource source{};

  [[noreturn]] void Throw() const { structs.Throw(ErrorKind::kDamaged); }

  // The iCCP chunk's profile when it is sound; empty otherwise.
  Bytes IccProfile() const {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(structs.png, structs.info, &name, &compression, &profile, &length) == 0)
      return {};
    return SoundIccProfile(ByteSpan(profile, length));
  }
  int passes = 1;  // seven for an interlaced file
};

// The width and height as IHDR states them, read before libpng starts, so an oversized raster
// is refused with RasterTooLargeError before any work; libpng validates the rest of IHDR.
void CheckHeaderSize(ByteSpan data) {
  static constexpr std::uint8_t kIhdrStart[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                                  0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  if (data.size() < 24 || std::memcmp(data.data(), kIhdrStart, sizeof kIhdrStart) != 0) return;
  auto be32 = [&](std::size_t at) {
    return std::int64_t{data[at]} << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
  };
  std::int64_t width = be32(16);
  std::int64_t height = be32(20);
  if (width <= 0 || height <= 0) return;
  CheckRasterSize(width, height, "Invalid IHDR data");
  // Deflate expands at most 1032 times (a 258-byte match in two bits), so a file far smaller
  // than its claimed rows cannot hold them: refused before any row memory exists.
  static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const int colorType = data[25];
  const int channels = colorType <= 6 ? kChannels[colorType] : 0;
  const std::int64_t rowBytes = (width * data[24] * channels + 7) / 8;
  if (height * (1 + rowBytes) / 1032 > static_cast<std::int64_t>(data.size()))
    throw ImageError("Not enough image data");
}

// Steps of CallPng: only trivially destructible locals, so libpng's longjmp skips nothing; the
// PngReader's owner cleans up.
bool ReadInfo(PngReader* r) {
  return CallPng(r->structs, [r] {
    png_structp png = r->structs.png;
    png_infop info = r->structs.info;
    png_set_user_limits(png, static_cast<png_uint_32>(kMaxSide),
                        static_cast<png_uint_32>(kMaxSide));
    png_set_read_fn(png, &r->source, ReadFromMemory);
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    png_set_expand(png);  // palette to RGB, gray below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS))
      png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    r->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{png_get_image_width(png, info)} * 4)
      png_error(png, "Unexpected row size after transformations");
  });
}

// Rows [first, last) of one pass, in the order png_read_image takes them.
bool ReadRows(PngReader* r, png_bytepp rows, int first, int last) {
  return CallPng(r->structs, [=] {
    for (int y = first; y < last; ++y) png_read_row(r->structs.png, rows[y], nullptr);
  });
}

}  // namespace

RgbaImage DecodePng(ByteSpan data) {
  CheckHeaderSize(data);
  PngReader r;
  r.source = MemorySource{data.data(), data.size(), 0};
  if (!ReadInfo(&r)) r.Throw();

  RgbaImage image;
  image.width = static_cast<int>(png_get_image_width(r.structs.png, r.structs.info));
  image.height = static_cast<int>(png_get_image_height(r.structs.png, r.structs.info));
  CheckRasterSize(image.width, image.height, "Invalid IHDR data");
  // Not zeroed: the passes write every pixel or fail, and pages they never reach stay
  // untouched, so a damaged file's claimed size costs no memory.
  image.rgba.resize(std::size_t(image.width) * image.height * 4);
  std::vector<png_bytep> rows(image.height);
  for (int y = 0; y < image.height; ++y) rows[y] = image.Row(y);
  // What png_read_image does, in bands of rows so that work nobody waits for stops between them.
  // Stops after the last row: chunks after the image data cannot change the pixels, so a file
  // that lost only its IEND still decodes.
  for (int pass = 0; pass < r.passes; ++pass) {
    for (int first = 0; first < image.height; first += kRowsPerBand) {
      CheckCancel();
      if (!ReadRows(&r, rows.data(), first, std::min(image.height, first + kRowsPerBand)))
        r.Throw();
    }
  }
  image.icc = r.IccProfile();
  return image;
}

}  // namespace hazewright
