// Error kinds and texts, and the size limits every decoder checks before allocating pixels.
#include "imaging/base/error.h"

#include <atomic>
#include <cstdio>
#include <utility>

namespace hazewright {
namespace {

// Atomic because SetMaxPixels may run while decoders on other threads call MaxPixels; a lone
// value, so relaxed loads are enough.
std::atomic<std::int64_t> maxPixels{kMaxPixels};
// Per-thread and set only by ScopedOutputSideLimit. At the default kMaxSide the output check never
// fires, since any longer side has already thrown RasterTooLargeError.
thread_local std::int64_t outputSideLimit = kMaxSide;
thread_local const char* outputSideText = nullptr;

std::string SizeText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Millions of pixels with at most one decimal: "50", "268.4".
std::string Megapixels(std::int64_t pixels) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(pixels) / 1e6);
  std::string result = text;
  // 50,000,000 pixels prints "50.0", trimmed to "50"; 268,435,456 stays "268.4".
  if (result.ends_with(".0")) result.resize(result.size() - 2);
  return result;
}

}  // namespace

const char* ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kUnreadable:
      return "unreadable";
    case ErrorKind::kDamaged:
      return "damaged";
    case ErrorKind::kUnsupported:
      return "unsupported";
    case ErrorKind::kTooLarge:
      return "too-large";
    case ErrorKind::kNoMemory:
      return "no-memory";
    case ErrorKind::kCannotWrite:
      return "cannot-write";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to ErrorKind.
  return "damaged";
}

ImageError::ImageError(const std::string& message, ErrorKind kind, std::string reason)
    : std::runtime_error(message), kind_(kind), reason_(std::move(reason)) {}

std::string ImageError::DetailedMessage() const {
  if (reason_.empty()) return what();
  return std::string(what()) + " (" + reason_ + ")";
}

RasterTooLargeError::RasterTooLargeError(std::int64_t width, std::int64_t height)
    : ImageError("Image is too large (" + SizeText(width, height) + ").", ErrorKind::kTooLarge),
      width_(width),
      height_(height) {}

std::int64_t MaxPixels() {
  return maxPixels.load(std::memory_order_relaxed);
}

void SetMaxPixels(std::int64_t pixels) {
  // SetMaxPixels(0) or a negative count restores kMaxPixels rather than refusing every picture.
  maxPixels.store(pixels >= 1 && pixels <= kMaxPixels ? pixels : kMaxPixels);
}

void CheckRasterSize(std::int64_t width, std::int64_t height, const char* invalidText) {
  if (width <= 0 || height <= 0) throw ImageError(invalidText);
  // The sides are checked first, so width * height multiplies two values of at most 65535 and
  // cannot overflow int64.
  if (width > kMaxSide || height > kMaxSide || width * height > MaxPixels())
    throw RasterTooLargeError(width, height);
  // Checked after the size limits, so a picture breaking both is reported as RasterTooLargeError.
  if (width > outputSideLimit || height > outputSideLimit)
    throw OutputLimitError(outputSideText, ErrorKind::kTooLarge);
}

// Saving the previous values lets nested scopes restore the outer limit; destroy them in reverse
// order on the same thread.
ScopedOutputSideLimit::ScopedOutputSideLimit(std::int64_t side, const char* text)
    : previousSide_(outputSideLimit), previousText_(outputSideText) {
  outputSideLimit = side;
  outputSideText = text;
}

ScopedOutputSideLimit::~ScopedOutputSideLimit() {
  outputSideLimit = previousSide_;
  outputSideText = previousText_;
}

void ThrowTooLargeFor(const std::string& path, const RasterTooLargeError& e) {
  const std::int64_t w = e.Width();
  const std::int64_t h = e.Height();
  // 70000 x 10 gives the per-side text; 20000 x 20000 gives "400 megapixels; at most 268.4
  // megapixels".
  const std::string size =
      w > kMaxSide || h > kMaxSide
          ? SizeText(w, h) + "; at most " + std::to_string(kMaxSide) + " pixels a side"
          : SizeText(w, h) + " = " + Megapixels(w * h) + " megapixels; at most " +
                Megapixels(MaxPixels()) + " megapixels";
  throw ImageError("Image \"" + path + "\" is too large (" + size + ").", ErrorKind::kTooLarge);
}

}  // namespace hazewright
