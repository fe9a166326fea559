// The "Skia" engine's per-image pipeline around the Gaussian kernel.
#include "imaging/engines/skia_engine.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/base/thread_pool.h"
#include "imaging/codecs/codecs.h"
#include "imaging/engines/blur_image.h"
#include "imaging/engines/jpeg_round_trip.h"
#include "imaging/io/file_io.h"
#include "imaging/kernels/gauss_blur.h"

namespace hazewright {
namespace {

enum class Encoding { kJpeg, kPng, kWebp };

// Runs a decoding step; its errors name the file, and a header beyond the size limits says how
// large it claims to be.
template <typename Step>
auto Decoding(const std::string& input, const Step& step) -> decltype(step()) {
  try {
    return step();
  } catch (const RasterTooLargeError& e) {
    ThrowTooLargeFor(input, e);
  } catch (const OutputLimitError&) {
    throw;  // the output's fault, said as the encoder says it
  } catch (const CancelledError&) {
    throw;  // nobody waits for the picture: no failure of the file
  } catch (const ImageError& e) {
    throw ImageError("Cannot decode image \"" + input + "\". " + e.what(), e.Kind(), e.Reason());
  }
}

RgbaImage DecodeByContent(const std::string& input, const Bytes& bytes) {
  return Decoding(input, [&]() -> RgbaImage {
    switch (SniffFormat(bytes)) {
      case SniffedFormat::kPng:
        return DecodePng(bytes);
      case SniffedFormat::kJpeg:
        return DecodeJpeg(bytes);
      case SniffedFormat::kWebp:
        return DecodeWebp(bytes);
      case SniffedFormat::kGif:
        return DecodeGif(bytes);
      case SniffedFormat::kBmp:
        return DecodeBmp(bytes);
      case SniffedFormat::kIco:
        return DecodeIco(bytes);
      case SniffedFormat::kWbmp:
        return DecodeWbmp(bytes);
      case SniffedFormat::kUnknown:
        break;
    }
    throw ImageError("The format of its data is not one we read.", ErrorKind::kUnsupported);
  });
}

ImageError InvalidExtension() {
  return ImageError("Invalid extension", ErrorKind::kUnsupported);
}

// The encoding the output's extension selects, if any.
std::optional<Encoding> EncodingOf(const std::string& output) {
  const std::string ext = LowerExtension(output);
  if (ext == ".jpg" || ext == ".jpeg") return Encoding::kJpeg;
  if (ext == ".png") return Encoding::kPng;
  if (ext == ".webp") return Encoding::kWebp;
  return std::nullopt;
}

// Turns straight RGBA into the surface's premultiplied BGRA (c * a / 255 rounded), in place.
void PremultiplyToBgra(std::uint8_t* pixels, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; i += 4) {
    std::uint8_t* p = pixels + i;
    const unsigned a = p[3];
    std::swap(p[0], p[2]);
    if (a == 255) continue;  // opaque pixels, all of a JPEG, need only the swap
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
  }
}

// Turns premultiplied BGRA back into straight RGBA, what PNG and WebP store: c * 255 / a
// rounded, 0 where a = 0; in place.
void UnpremultiplyToRgba(Bytes& pixels) {
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    std::uint8_t* p = pixels.data() + i;
    const unsigned a = p[3];
    std::swap(p[0], p[2]);
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      p[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
  }
}

// Larger column-pass rings than this (very wide images at large sigma) take the plain path.
constexpr std::size_t kMaxStreamingBytes = std::size_t{64} << 20;

// Room in the image ring beyond the blur's lag: the decoder reports rows and the encoder asks
// for them in batches of 16, and a row being decoded must not wait for rows not yet reported.
constexpr int kRingSlackRows = 64;

// Signals between the streaming threads: the decoder failed; the encoder is gone.
constexpr int kFailed = -1;
constexpr int kAbandoned = 1 << 30;

// JPEG to JPEG, the common case, streams: one thread decodes (straight into the surface's byte
// order) and blurs rows while this one feeds finished rows to the encoder, so decoding and
// encoding overlap. Only the rows in flight are held, in a ring, never the
// whole picture: the decoder writes a row only once the encoder is done with the row that used its
// place. The bytes are those of the plain path. Returns the path written, or nothing when the
// picture must be turned upright first, is too wide for the column rings or no thread can be
// had for the decoder; nothing has been written then.
std::optional<std::string> BlurJpegToJpegStreaming(const std::string& input, const Bytes& bytes,
                                                   const std::string& output, double sigma,
                                                   NameClash clash) {
  const auto decoder = Decoding(input, [&] { return std::make_unique<JpegRowDecoder>(bytes); });
  const int width = decoder->Width();
  const int height = decoder->Height();
  if (decoder->Orientation() != 1 ||
      StreamingGaussianBlur::WorkingBytes(width, sigma) > kMaxStreamingBytes)
    return std::nullopt;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const int ringRows = std::min(height, StreamingGaussianBlur::LagRows(sigma) + kRingSlackRows);
  // Every row is decoded before the blur or the encoder reads it, so it needs no zeroing.
  Buffer ring(stride * static_cast<std::size_t>(ringRows));
  std::uint8_t* const pixels = ring.Data();
  auto rowAt = [&](int y) { return pixels + stride * static_cast<std::size_t>(y % ringRows); };
  StreamingGaussianBlur blur(pixels, width, height, stride, sigma, ringRows);

  std::atomic<int> finished{0};  // rows final and ready for the encoder
  std::atomic<int> consumed{0};  // rows the encoder has read and will not read again
  std::exception_ptr failure;
  // Both blur passes run here, beside the decoder: the encoder's thread has the heavier share
  // (colour conversion, DCT and the entropy coder's tokens) and the scan's coding after the last
  // row. Without a thread for it the plain path does the work on this one.
  PoolThread producer(ThreadPool::Process(), [&] {
    try {
      decoder->DecodeRowsInto(
          [&](int y) {
            for (int done = consumed.load(std::memory_order_acquire); y >= done + ringRows;
                 done = consumed.load(std::memory_order_acquire)) {
              consumed.wait(done, std::memory_order_acquire);
            }
            return rowAt(y);
          },
          [&](int rows) {
            blur.FilterArrivedRows(rows);
            finished.store(blur.FinishRows(rows), std::memory_order_release);
            finished.notify_one();
          },
          // A JPEG is opaque, so its pixels in blue-green-red order already are the
          // premultiplied surface: the decoder writes them so, with nothing to convert.
          true);
    } catch (...) {
      failure = std::current_exception();
      finished.store(kFailed, std::memory_order_release);
      finished.notify_one();
    }
  });
  if (!producer.Started()) return std::nullopt;
  // Should the encoder fail, the decoder must not wait for room forever.
  struct Release {
    std::atomic<int>& consumed;
    ~Release() {
      consumed.store(kAbandoned, std::memory_order_release);
      consumed.notify_one();
    }
  } release{consumed};

  int seen = 0;
  int asked = 0;
  auto waitForRows = [&](int needed) {
    // The encoder has read every row it asked for before.
    consumed.store(asked, std::memory_order_release);
    consumed.notify_one();
    asked = needed;
    while (seen < needed) {
      finished.wait(seen, std::memory_order_acquire);
      seen = finished.load(std::memory_order_acquire);
      if (seen == kFailed) Decoding(input, [&] { std::rethrow_exception(failure); });
    }
  };
  // The premultiplied colour bytes as they are: JPEG has no alpha (and a JPEG input is opaque).
  const Bytes encoded =
      EncodeJpegBgrx(pixels, width, height, stride, JpegOptions{100, true, decoder->IccProfile()},
                     waitForRows, ringRows);
  producer.Join();
  return PublishFile(output, encoded, clash);
}

}  // namespace

std::string SkiaBlurImage(const std::string& input, const std::string& output, int intensity,
                          NameClash clash) {
  const Bytes source = ReadFileBytes(input);
  const double sigma = std::max(0, intensity);
  const std::optional<Encoding> encoding = EncodingOf(output);
  if (encoding == Encoding::kJpeg && SniffFormat(source) == SniffedFormat::kJpeg) {
    if (auto written = BlurJpegToJpegStreaming(input, source, output, sigma, clash))
      return *std::move(written);
  }

  std::optional<ScopedOutputSideLimit> sideLimit;
  if (encoding == Encoding::kWebp) sideLimit.emplace(kMaxWebpSide, kWebpCannotHold);
  RgbaImage image = DecodeByContent(input, source);
  sideLimit.reset();
  if (!encoding) throw InvalidExtension();  // before the blur: no work wasted
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;

  // One buffer throughout: decoded RGBA becomes the premultiplied surface, is blurred in place,
  // and goes to the encoder (straight again for PNG and WebP).
  PremultiplyToBgra(image.rgba.data(), image.rgba.size());
  GaussianBlurBgra(image.rgba.data(), image.rgba.data(), image.width, image.height, stride, sigma);

  Bytes bytes;
  if (encoding == Encoding::kJpeg) {
    // The premultiplied colour bytes as they are: JPEG has no alpha, so transparent edges darken.
    bytes = EncodeJpegBgrx(image.rgba.data(), image.width, image.height, stride,
                           JpegOptions{100, true, image.icc});
  } else {
    UnpremultiplyToRgba(image.rgba);
    bytes =
        encoding == Encoding::kPng ? EncodePngRgba(image, image.icc) : EncodeWebp(image, image.icc);
  }
  return PublishFile(output, bytes, clash);
}

RgbaImage SkiaDecodeInput(const std::string& input) {
  return DecodeByContent(input, ReadFileBytes(input));
}

RgbaImage SkiaBlurToPixels(RgbaImage image, const std::string& output, int intensity) {
  const std::optional<Encoding> encoding = EncodingOf(output);
  if (!encoding) throw InvalidExtension();
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  PremultiplyToBgra(image.rgba.data(), image.rgba.size());
  GaussianBlurBgra(image.rgba.data(), image.rgba.data(), image.width, image.height, stride,
                   std::max(0, intensity));
  if (encoding == Encoding::kJpeg) {
    // The run's encoder settings but for its optimised Huffman tables, which change no pixel and
    // cost the keeping and coding of every symbol; in bands on every core.
    return JpegRoundTripInBands(image.width, image.height, [&](int top, int rows) {
      return EncodeJpegBgrx(image.rgba.data() + stride * static_cast<std::size_t>(top), image.width,
                            rows, stride, JpegOptions{100, false});
    });
  }
  UnpremultiplyToRgba(image.rgba);
  if (encoding == Encoding::kWebp) return DecodeWebp(EncodeWebp(image));
  return image;  // the PNG encoder stores these bytes as they are
}

bool SkiaWritesExtension(const std::string& extension) {
  return EncodingOf(extension).has_value();
}

}  // namespace hazewright
