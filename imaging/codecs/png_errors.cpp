// libpng's set-up for the PNG reader and writer: its structs, and failures kept as text.
#include "imaging/codecs/png_errors.h"

#include <cstring>

namespace hazewright {
namespace {

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  std::strncpy(PngErrorsOf(png)->text, message != nullptr ? message : "",
               sizeof PngErrors::text - 1);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

}  // namespace

PngErrors* PngErrorsOf(png_structp png) {
  return static_cast<PngErrors*>(png_get_error_ptr(png));
}

PngStructs::PngStructs(Role role) : role_(role) {
  if (role == Role::kRead) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, OnError, OnWarning);
  } else {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, OnError, OnWarning);
  }
  if (png != nullptr) info = png_create_info_struct(png);
  if (png == nullptr || info == nullptr) {
    Release();
    throw ImageError("Insufficient memory", ErrorKind::kNoMemory);
  }
}

PngStructs::~PngStructs() {
  Release();
}

// libpng frees what exists and sets both pointers to null; nothing happens without a png struct.
void PngStructs::Release() noexcept {
  if (role_ == Role::kRead) {
    png_destroy_read_struct(&png, &info, nullptr);
  } else {
    png_destroy_write_struct(&png, &info);
  }
}

void PngStructs::Throw(ErrorKind otherKind) const {
  // libpng's own allocation failures say "Out of memory" (some with a chunk name before); ours
  // say "Insufficient memory".
  const bool memory = std::strstr(errors.text, "Out of memory") != nullptr ||
                      std::strstr(errors.text, "Insufficient memory") != nullptr;
  throw ImageError(errors.text, memory ? ErrorKind::kNoMemory : otherKind,
                   errors.reason != nullptr ? errors.reason : "");
}

}  // namespace hazewright
