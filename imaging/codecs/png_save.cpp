// PNG encoding with libpng into memory: the 24-bit file of the internal engine and the RGBA file
// of the Gaussian engine, each with an iCCP chunk when given a profile.
#include <cstddef>
#include <cstdint>
#include <new>

#include <png.h>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "imaging/codecs/png_errors.h"

namespace hazewright {
namespace {

// Appending may throw; the exception is caught here so that the error can be reported through
// png_error, which must not be called from inside a catch block (its longjmp would skip the
// handler's end).
bool Append(Bytes* out, const png_bytep data, png_size_t length) noexcept {
  try {
    out->insert(out->end(), data, data + length);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void WriteToMemory(png_structp png, png_bytep data, png_size_t length) {
  if (!Append(static_cast<Bytes*>(png_get_io_ptr(png)), data, length))
    png_error(png, "Insufficient memory");
}

void Flush(png_structp) {}

struct Layout {
  int width;
  int height;
  const std::uint8_t* pixels;
  std::size_t stride;
  int colorType;
  bool bgr;        // rows hold blue, green, red
  int level;       // zlib level
  bool subFilter;  // filter Sub on every row, else libpng's adaptive choice
  bool smallIdat;  // IDAT chunks of at most 65535 bytes
  ByteSpan icc;    // the iCCP chunk's profile; none when empty
};

// The profile's name in the chunk; readers go by the profile itself.
constexpr char kIccName[] = "ICC profile";

// Steps of CallPng: trivially destructible locals only; the PngStructs' owner cleans up.
bool Write(PngStructs* w, const Layout* layout, Bytes* out) {
  return CallPng(*w, [=] {
    png_structp png = w->png;
    png_infop info = w->info;
    png_set_write_fn(png, out, WriteToMemory, Flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout->width),
                 static_cast<png_uint_32>(layout->height), 8, layout->colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout->icc.empty()) {
      // The profile goes in as it is: libpng would otherwise add sRGB, gAMA and cHRM chunks
      // beside a profile it knows as sRGB's, and a profile it refuses is dropped, not fatal.
      png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
      png_set_benign_errors(png, 1);
      png_set_iCCP(png, info, kIccName, PNG_COMPRESSION_TYPE_BASE, layout->icc.data(),
                   static_cast<png_uint_32>(layout->icc.size()));
    }
    png_set_compression_level(png, layout->level);
    if (layout->subFilter) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    // libpng emits one IDAT each time its compression buffer fills.
    if (layout->smallIdat) png_set_compression_buffer_size(png, 65535);
    png_write_info(png, info);
    if (layout->bgr) png_set_bgr(png);
    for (int y = 0; y < layout->height; ++y)
      png_write_row(png, layout->pixels + layout->stride * static_cast<std::size_t>(y));
    png_write_end(png, nullptr);
  });
}

Bytes Encode(const Layout& layout) {
  Bytes out;
  PngStructs w(PngStructs::Role::kWrite);
  if (!Write(&w, &layout, &out)) w.Throw(ErrorKind::kCannotWrite);
  return out;
}

}  // namespace

Bytes EncodePngRgb(const Raster24& raster, ByteSpan icc) {
  return Encode(Layout{raster.Width(), raster.Height(), raster.Data(), raster.Stride(),
                       PNG_COLOR_TYPE_RGB, true, 7, true, true, icc});
}

Bytes EncodePngRgba(const RgbaImage& image, ByteSpan icc) {
  return Encode(Layout{image.width, image.height, image.rgba.data(),
                       static_cast<std::size_t>(image.width) * 4, PNG_COLOR_TYPE_RGB_ALPHA, false,
                       6, false, false, icc});
}

}  // namespace hazewright
