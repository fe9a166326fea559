// PNG encoding with libpng into memory: the 24-bit file of the internal engine and the RGBA file
// of the Gaussian engine, each with an iCCP chunk when given a profile.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include <png.h>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"

namespace hazewright {
namespace {

struct ErrorText {
  char text[256];
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::strncpy(error->text, message != nullptr ? message : "", sizeof error->text - 1);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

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

class PngWriter {
 public:
  PngWriter() {
    std::memset(&error, 0, sizeof error);
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
    if (png != nullptr) info = png_create_info_struct(png);
    if (png == nullptr || info == nullptr) {
      png_destroy_write_struct(png != nullptr ? &png : nullptr, nullptr);
      throw ImageError("Insufficient memory", ErrorKind::kNoMemory);
    }
  }
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  png_structp png = nullptr;
  png_infop info = nullptr;
  ErrorText error;
};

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

// setjmp frame with trivially destructible locals only; the PngWriter's owner cleans up.
bool Write(PngWriter* w, const Layout* layout, Bytes* out) {
  png_structp png = w->png;
  png_infop info = w->info;
  if (setjmp(png_jmpbuf(png)) != 0) return false;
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
  return true;
}

Bytes Encode(const Layout& layout) {
  Bytes out;
  PngWriter w;
  if (!Write(&w, &layout, &out)) {
    const bool memory = std::strcmp(w.error.text, "Insufficient memory") == 0 ||
                        std::strstr(w.error.text, "Out of memory") != nullptr;
    throw ImageError(w.error.text, memory ? ErrorKind::kNoMemory : ErrorKind::kCannotWrite);
  }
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
