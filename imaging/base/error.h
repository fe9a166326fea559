// Exceptions of the imaging core; the message is the text shown to the user.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace hazewright {

// What went wrong, in a word a script can group failures by.
enum class ErrorKind {
  kUnreadable,   // the input file cannot be opened or read
  kDamaged,      // the input's data is broken or not what its format promises
  kUnsupported,  // a format, extension or feature the program does not handle
  kTooLarge,     // the picture exceeds the size limits or what the output format can hold
  kNoMemory,     // memory ran out
  kCannotWrite,  // an output or working file cannot be made or encoded
};

// "unreadable", "damaged", "unsupported", "too-large", "no-memory", "cannot-write".
const char* ErrorKindName(ErrorKind kind);

// The message is what the window shows. A decoder's complaint about the data (kDamaged) unless
// a kind is given. reason: the library's own words for the failure where the message gives only
// a code or a general text, shown beside the message by the command-line tool.
class ImageError : public std::runtime_error {
 public:
  explicit ImageError(const std::string& message, ErrorKind kind = ErrorKind::kDamaged,
                      std::string reason = {});
  ErrorKind Kind() const { return kind_; }
  const std::string& Reason() const { return reason_; }
  // "message (reason)", or the message alone when there is no reason.
  std::string DetailedMessage() const;

 private:
  ErrorKind kind_;
  std::string reason_;
};

// Raised when the cancel flag stops work on an image; not a failure of the image.
class CancelledError : public ImageError {
 public:
  CancelledError() : ImageError("Interrupted") {}
};

// Raised by decoders whose header claims a raster beyond MaxPixels() or kMaxSide; the pipelines
// turn it into a message naming the file, since decoders only see bytes.
class RasterTooLargeError : public ImageError {
 public:
  RasterTooLargeError(std::int64_t width, std::int64_t height);
  std::int64_t Width() const { return width_; }
  std::int64_t Height() const { return height_; }

 private:
  std::int64_t width_;
  std::int64_t height_;
};

// Raised from a decoder's header when the output's format cannot hold a picture of that size
// (ScopedOutputSideLimit); its text is the encoder's own, not a decoding error's.
class OutputLimitError : public ImageError {
 public:
  using ImageError::ImageError;
};

inline constexpr std::int64_t kMaxSide = 65535;
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;

// The most pixels a picture may have: kMaxPixels unless lowered for the whole process (the
// command-line tool's --max-megapixels). Values outside 1..kMaxPixels restore kMaxPixels.
std::int64_t MaxPixels();
void SetMaxPixels(std::int64_t pixels);

// Throws RasterTooLargeError unless 1 <= width, height <= kMaxSide and width * height <=
// MaxPixels(). A zero or negative side throws ImageError(invalidText) so each codec keeps its
// own wording.
void CheckRasterSize(std::int64_t width, std::int64_t height, const char* invalidText);

// While alive, CheckRasterSize on this thread also refuses a side longer than side with
// OutputLimitError(text): a picture the output's format cannot hold fails from its header, not
// after it has been decoded and blurred.
class ScopedOutputSideLimit {
 public:
  ScopedOutputSideLimit(std::int64_t side, const char* text);
  ~ScopedOutputSideLimit();
  ScopedOutputSideLimit(const ScopedOutputSideLimit&) = delete;
  ScopedOutputSideLimit& operator=(const ScopedOutputSideLimit&) = delete;

 private:
  std::int64_t previousSide_;
  const char* previousText_;
};

// "Image "<path>" is too large (W x H pixels; at most ...)." for a RasterTooLargeError raised
// while reading path; the limit is the side or the pixel count, whichever was exceeded.
[[noreturn]] void ThrowTooLargeFor(const std::string& path, const RasterTooLargeError& e);

}  // namespace hazewright
