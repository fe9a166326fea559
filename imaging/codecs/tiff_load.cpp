// TIFF reader over libtiff: the first page of any photometric libtiff's RGBA interface reads.
// libtiff reports through callbacks; they keep the first error text (nothing reaches stderr)
// and the decoder throws it once the failing call returns.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/codecs/codecs.h"
#include "imaging/error.h"

namespace hazewright {
namespace {

constexpr char kInvalid[] = "TIFF image is not valid";
// libtiff's own allocations (strip and tile buffers) stay below this.
constexpr tmsize_t kMaxLibraryAllocation = tmsize_t{1} << 30;

constexpr char kHandleName[] = "image";

struct MemorySource {
  ByteSpan data;
  std::uint64_t position = 0;
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* source = static_cast<MemorySource*>(handle);
  if (size <= 0 || source->position >= source->data.size()) return 0;
  const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                                      source->data.size() - source->position);
  std::memcpy(buffer, source->data.data() + source->position, count);
  source->position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
  return 0;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<MemorySource*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = source->position;
  if (whence == SEEK_END) base = source->data.size();
  source->position = base + offset;
  return source->position;
}

int CloseProc(thandle_t) {
  return 0;
}
toff_t SizeProc(thandle_t handle) {
  return static_cast<MemorySource*>(handle)->data.size();
}
int MapProc(thandle_t, void**, toff_t*) {
  return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// A fixed buffer: the handler is called from C and must not throw.
struct ErrorText {
  char text[512] = {};
};

// Some messages start with the handle's name, which means nothing to the user; it is dropped.
int KeepFirstError(TIFF*, void* userData, const char*, const char* format, va_list args) {
  auto* error = static_cast<ErrorText*>(userData);
  if (error->text[0] != '\0') return 1;
  std::vsnprintf(error->text, sizeof error->text, format, args);
  const std::size_t name = std::strlen(kHandleName);
  if (std::strncmp(error->text, kHandleName, name) == 0 &&
      std::strncmp(error->text + name, ": ", 2) == 0) {
    char* rest = error->text + name + 2;
    std::memmove(error->text, rest, std::strlen(rest) + 1);
  }
  return 1;  // handled: the library-wide handlers (stderr) are not called
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

[[noreturn]] void ThrowTiffError(const ErrorText& error) {
  throw ImageError(error.text[0] != '\0' ? error.text : kInvalid);
}

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffClose {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// libtiff hands back premultiplied colour for both kinds of alpha; RgbaImage is straight.
void UnpremultiplyInPlace(RgbaImage& image) {
  std::uint8_t* p = image.rgba.data();
  const std::size_t count = image.rgba.size() / 4;
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    std::uint32_t abgr;
    std::memcpy(&abgr, p, 4);
    const std::uint32_t a = TIFFGetA(abgr);
    std::uint32_t rgb[3] = {TIFFGetR(abgr), TIFFGetG(abgr), TIFFGetB(abgr)};
    if (a == 0) {
      rgb[0] = rgb[1] = rgb[2] = 0;
    } else if (a < 255) {
      for (std::uint32_t& c : rgb) c = std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
    }
    p[0] = static_cast<std::uint8_t>(rgb[0]);
    p[1] = static_cast<std::uint8_t>(rgb[1]);
    p[2] = static_cast<std::uint8_t>(rgb[2]);
    p[3] = static_cast<std::uint8_t>(a);
  }
}

}  // namespace

RgbaImage DecodeTiff(ByteSpan data) {
  MemorySource source{data};
  ErrorText error;
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibraryAllocation);

  std::unique_ptr<TIFF, TiffClose> tif(TIFFClientOpenExt(kHandleName, "r", &source, ReadProc,
                                                         WriteProc, SeekProc, CloseProc, SizeProc,
                                                         MapProc, UnmapProc, options.get()));
  if (!tif) ThrowTiffError(error);
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  CheckRasterSize(width, height, kInvalid);

  RgbaImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  // operator new's alignment suits the 32-bit pixels libtiff writes.
  auto* pixels = reinterpret_cast<std::uint32_t*>(image.rgba.data());
  if (TIFFReadRGBAImageOriented(tif.get(), width, height, pixels, ORIENTATION_TOPLEFT, 1) == 0)
    ThrowTiffError(error);
  UnpremultiplyInPlace(image);
  return image;
}

}  // namespace hazewright
