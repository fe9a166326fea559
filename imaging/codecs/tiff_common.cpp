// libtiff plumbing shared by the TIFF reader and writer: error capture and no-op callbacks.
#include "imaging/codecs/tiff_common.h"

#include <cstdio>
#include <cstring>

#include "imaging/base/error.h"

namespace hazewright {

int TiffCloseProc(thandle_t) {
  return 0;
}
int TiffMapProc(thandle_t, void**, toff_t*) {
  return 0;
}
void TiffUnmapProc(thandle_t, void*, toff_t) {}

// Some messages start with the handle's name, which means nothing to the user; it is dropped.
int TiffKeepFirstError(TIFF*, void* userData, const char*, const char* format, va_list args) {
  auto* error = static_cast<TiffErrorText*>(userData);
  if (error->text[0] != '\0') return 1;
  std::vsnprintf(error->text, sizeof error->text, format, args);
  const std::size_t name = std::strlen(kTiffHandleName);
  if (std::strncmp(error->text, kTiffHandleName, name) == 0 &&
      std::strncmp(error->text + name, ": ", 2) == 0) {
    char* rest = error->text + name + 2;
    std::memmove(error->text, rest, std::strlen(rest) + 1);
  }
  return 1;  // handled: the library-wide handlers (stderr) are not called
}

int TiffIgnoreWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

void ThrowTiffError(const TiffErrorText& error, const char* fallback, ErrorKind kind) {
  throw ImageError(error.text[0] != '\0' ? error.text : fallback, kind);
}

}  // namespace hazewright
