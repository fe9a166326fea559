// libtiff plumbing shared by the TIFF reader and writer: memory handle callbacks, error capture.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "imaging/base/error.h"

namespace hazewright {

// The name libtiff is given for the in-memory handle; it prefixes some of its messages.
inline constexpr char kTiffHandleName[] = "image";

// Both the reader's source and the writer's sink keep bytes and a position; the callbacks that
// only look at those two are shared. Holder needs `bytes` (data(), size()) and `position`.
template <typename Holder>
tmsize_t TiffReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* holder = static_cast<Holder*>(handle);
  if (size <= 0 || holder->position >= holder->bytes.size()) return 0;
  const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                                      holder->bytes.size() - holder->position);
  std::memcpy(buffer, holder->bytes.data() + holder->position, count);
  holder->position += count;
  return static_cast<tmsize_t>(count);
}

template <typename Holder>
toff_t TiffSeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* holder = static_cast<Holder*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = holder->position;
  if (whence == SEEK_END) base = holder->bytes.size();
  // Past the end is fine for the writer: the next write fills the gap.
  holder->position = base + offset;
  return holder->position;
}

template <typename Holder>
toff_t TiffSizeProc(thandle_t handle) {
  return static_cast<Holder*>(handle)->bytes.size();
}

int TiffCloseProc(thandle_t);
int TiffMapProc(thandle_t, void**, toff_t*);
void TiffUnmapProc(thandle_t, void*, toff_t);

// A fixed buffer: the handler is called from C and must not throw.
struct TiffErrorText {
  char text[512] = {};
};

// Keeps the first error message in the TiffErrorText passed as user data.
int TiffKeepFirstError(TIFF*, void* userData, const char*, const char* format, va_list args);
int TiffIgnoreWarning(TIFF*, void*, const char*, const char*, va_list);

// Throws ImageError with the kept message, or with fallback when libtiff gave none.
[[noreturn]] void ThrowTiffError(const TiffErrorText& error, const char* fallback,
                                 ErrorKind kind = ErrorKind::kDamaged);

struct TiffOptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffClose {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

}  // namespace hazewright
