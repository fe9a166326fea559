// TIFF reader over libtiff: the first page of any photometric libtiff's RGBA interface reads,
// turned upright by its orientation tag, with its ICC profile when sound. libtiff reports through
// callbacks; they keep the first error text (nothing reaches stderr) and the decoder throws it
// once the failing call returns.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "imaging/base/cancel.h"
#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "imaging/codecs/icc_profile.h"
#include "imaging/codecs/orientation.h"
#include "imaging/codecs/tiff_common.h"

namespace hazewright {
namespace {

constexpr char kInvalid[] = "TIFF image is not valid";
// libtiff's own allocations (strip and tile buffers) stay below this.
constexpr tmsize_t kMaxLibraryAllocation = tmsize_t{1} << 30;

struct MemorySource {
  ByteSpan bytes;
  std::uint64_t position = 0;
};

tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
  return 0;
}

// The file is in memory already, so libtiff takes strips and tiles where they lie (checking each
// one's extent against the size) instead of copying them. Read through a buffer, an uncompressed
// tile would fail libtiff's own size check, which compares the buffer's rounded-up capacity.
int MapMemory(thandle_t handle, void** base, toff_t* size) {
  const auto* source = static_cast<const MemorySource*>(handle);
  *base = const_cast<std::uint8_t*>(source->bytes.data());
  *size = source->bytes.size();
  return 1;
}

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

// libtiff's fax decoders only warn when a strip's data runs out and fill the missing rows with
// white, so a truncated fax page would come out as a whole page; those warnings are failures.
int KeepLostDataWarning(TIFF*, void* userData, const char*, const char* format, va_list args) {
  auto* warning = static_cast<TiffErrorText*>(userData);
  if (warning->text[0] != '\0') return 1;
  char text[sizeof warning->text];
  std::vsnprintf(text, sizeof text, format, args);
  if (std::strncmp(text, "Premature EO", 12) == 0 ||
      std::strstr(text, "length mismatch") != nullptr)
    std::memcpy(warning->text, text, sizeof text);
  return 1;
}

// Every CCITT row costs at least one bit, however plain; fewer bytes than that cannot hold the
// page, which is refused before its pixel memory exists.
void CheckFaxDataCoversRows(TIFF* tif, std::uint32_t height) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_CCITTRLE && compression != COMPRESSION_CCITTFAX3 &&
      compression != COMPRESSION_CCITTFAX4 && compression != COMPRESSION_CCITTRLEW)
    return;
  std::uint64_t bytes = 0;
  const std::uint32_t strips = TIFFNumberOfStrips(tif);
  for (std::uint32_t s = 0; s < strips; ++s) bytes += TIFFGetStrileByteCount(tif, s);
  if (bytes * 8 < height) throw ImageError(kInvalid);
}

// The orientation tag (1 to 8), 1 when absent.
int OrientationOf(TIFF* tif) {
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  return orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT
             ? orientation
             : ORIENTATION_TOPLEFT;
}

Bytes IccProfileOf(TIFF* tif) {
  std::uint32_t length = 0;
  void* profile = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &profile) == 0 || profile == nullptr)
    return {};
  return SoundIccProfile(ByteSpan(static_cast<const std::uint8_t*>(profile), length));
}

// libtiff's words for what its RGBA interface cannot read, rather than what is broken.
ErrorKind KindOf(const char* text) {
  return std::strncmp(text, "Sorry", 5) == 0 || std::strstr(text, "not implemented") != nullptr ||
                 std::strstr(text, "not configured") != nullptr
             ? ErrorKind::kUnsupported
             : ErrorKind::kDamaged;
}

// libtiff's RGBA reader, released however the read ends.
struct RgbaReader {
  TIFFRGBAImage image{};
  bool begun = false;
  ~RgbaReader() {
    if (begun) TIFFRGBAImageEnd(&image);
  }
};

// Rows in one call of the RGBA reader: whole strips or tile rows, so that none is decoded twice,
// and at least a few dozen rows, so that the calls cost nothing beside the decoding.
std::uint32_t RowsPerBand(TIFF* tif, std::uint32_t height) {
  std::uint32_t unit = height;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  }
  unit = std::clamp<std::uint32_t>(unit, 1, height);
  constexpr std::uint32_t kMinRows = 64;
  return unit >= kMinRows ? unit : (kMinRows + unit - 1) / unit * unit;
}

// What TIFFReadRGBAImageOriented does, in bands of rows so that work nobody waits for stops
// between them. With the file's own orientation libtiff flips nothing, so each band's rows land
// where the whole image's would. A strip taller than the picture is decoded in one call.
bool ReadRgbaRows(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint32_t* pixels,
                  int orientation) {
  char message[1024] = "";
  RgbaReader reader;
  if (TIFFRGBAImageOK(tif, message) == 0 ||
      TIFFRGBAImageBegin(&reader.image, tif, 1, message) == 0) {
    TIFFErrorExtR(tif, TIFFFileName(tif), "%s", message);
    return false;
  }
  reader.begun = true;
  reader.image.req_orientation = static_cast<std::uint16_t>(orientation);
  const std::uint32_t band = RowsPerBand(tif, height);
  for (std::uint32_t top = 0; top < height; top += band) {
    CheckCancel();
    reader.image.row_offset = static_cast<int>(top);
    const std::uint32_t rows = std::min(band, height - top);
    if (TIFFRGBAImageGet(&reader.image, pixels + std::size_t{top} * width, width, rows) == 0)
      return false;
  }
  return true;
}

}  // namespace

RgbaImage DecodeTiff(ByteSpan data) {
  MemorySource source{data};
  TiffErrorText error;
  std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffKeepFirstError, &error);
  TiffErrorText lostData;
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), KeepLostDataWarning, &lostData);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibraryAllocation);

  std::unique_ptr<TIFF, TiffClose> tif(
      TIFFClientOpenExt(kTiffHandleName, "r", &source, TiffReadProc<MemorySource>, WriteProc,
                        TiffSeekProc<MemorySource>, TiffCloseProc, TiffSizeProc<MemorySource>,
                        MapMemory, TiffUnmapProc, options.get()));
  if (!tif) ThrowTiffError(error, kInvalid);
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  CheckRasterSize(width, height, kInvalid);
  CheckFaxDataCoversRows(tif.get(), height);

  RgbaImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);  // written whole or failed
  // operator new's alignment suits the 32-bit pixels libtiff writes.
  auto* pixels = reinterpret_cast<std::uint32_t*>(image.rgba.data());
  // Asking for the file's own orientation gives the rows as stored, unflipped: libtiff can only
  // flip, not swap the axes that 5 to 8 need, so the turn is left to ApplyOrientation.
  const int orientation = OrientationOf(tif.get());
  if (!ReadRgbaRows(tif.get(), width, height, pixels, orientation))
    throw ImageError(error.text[0] != '\0' ? error.text : kInvalid, KindOf(error.text));
  if (lostData.text[0] != '\0') throw ImageError(lostData.text);
  UnpremultiplyInPlace(image);
  image.icc = IccProfileOf(tif.get());
  return ApplyOrientation(std::move(image), orientation);
}

}  // namespace hazewright
