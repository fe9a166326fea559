// Size limits shared by every decoder, checked before any pixel memory is allocated.
#include "imaging/error.h"

#include <atomic>
#include <cstdio>

namespace hazewright {
namespace {

// Shared by every thread and read relaxed, so a change made by SetMaxPixels applies to later size
// checks on any thread.
std::atomic<std::int64_t> maxPixels{kMaxPixels};
// Per thread, so one thread's ScopedOutputSideLimit never limits another thread's decode; kMaxSide
// while no scope is active.
thread_local std::int64_t outputSideLimit = kMaxSide;
thread_local const char* outputSideText = nullptr;

std::string SizeText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Millions of pixels with at most one decimal: "50", "268.4".
std::string Megapixels(std::int64_t pixels) {
  char text[32];
  // For example, 268435456 pixels print as "268.4", and 50000000 print as "50.0", which is trimmed
  // to "50".
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(pixels) / 1e6);
  std::string result = text;
  if (result.ends_with(".0")) result.resize(result.size() - 2);
  return result;
}

}  // namespace

RasterTooLargeError::RasterTooLargeError(std::int64_t width, std::int64_t height)
    : ImageError("Image is too large (" + SizeText(width, height) + ")."),
      width_(width),
      height_(height) {}

std::int64_t MaxPixels() {
  return maxPixels.load(std::memory_order_relaxed);
}

void SetMaxPixels(std::int64_t pixels) {
  // Zero, negative or oversized requests all fall back to kMaxPixels.
  maxPixels.store(pixels >= 1 && pixels <= kMaxPixels ? pixels : kMaxPixels);
}

void CheckRasterSize(std::int64_t width, std::int64_t height, const char* invalidText) {
  if (width <= 0 || height <= 0) throw ImageError(invalidText);
  if (width > kMaxSide || height > kMaxSide || width * height > MaxPixels())
    throw RasterTooLargeError(width, height);
  // Checked after the decoder's limits, so a picture too large for any decoder reports its own
  // size rather than the output's limit.
  if (width > outputSideLimit || height > outputSideLimit) throw OutputLimitError(outputSideText);
}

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
  const std::string size =
      w > kMaxSide || h > kMaxSide
          ? SizeText(w, h) + "; at most " + std::to_string(kMaxSide) + " pixels a side"
          : SizeText(w, h) + " = " + Megapixels(w * h) + " megapixels; at most " +
                Megapixels(MaxPixels()) + " megapixels";
  throw ImageError("Image \"" + path + "\" is too large (" + size + ").");
}

}  // namespace hazewright
