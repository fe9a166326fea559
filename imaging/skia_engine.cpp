// The "Skia" engine's per-image pipeline around the Gaussian kernel.
#include "imaging/skia_engine.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "imaging/blur_image.h"
#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
#include "imaging/file_io.h"
#include "imaging/gauss_blur.h"

namespace hazewright {
namespace {

enum class Encoding { kJpeg, kPng, kWebp };

RgbaImage DecodeByContent(const std::string& input) {
  Bytes bytes = ReadFileBytes(input);
  const std::string cannot = "Cannot decode image \"" + input + "\".";
  try {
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
  } catch (const RasterTooLargeError& e) {
    ThrowTooLargeFor(input, e);
  } catch (const ImageError& e) {
    throw ImageError(cannot + " " + e.what());
  }
  throw ImageError(cannot);
}

Encoding EncodingFor(const std::string& output) {
  const std::string ext = LowerExtension(output);
  if (ext == ".jpg" || ext == ".jpeg") return Encoding::kJpeg;
  if (ext == ".png") return Encoding::kPng;
  if (ext == ".webp") return Encoding::kWebp;
  throw ImageError("Invalid extension");
}

// Turns straight RGBA into the surface's premultiplied BGRA (c * a / 255 rounded), in place.
void PremultiplyToBgra(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    std::uint8_t* p = pixels.data() + i;
    const unsigned a = p[3];
    std::swap(p[0], p[2]);
    if (a == 255) continue;  // opaque pixels, all of a JPEG, need only the swap
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
  }
}

// Turns premultiplied BGRA back into straight RGBA, what PNG and WebP store: c * 255 / a
// rounded, 0 where a = 0; in place.
void UnpremultiplyToRgba(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    std::uint8_t* p = pixels.data() + i;
    const unsigned a = p[3];
    std::swap(p[0], p[2]);
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      p[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
  }
}

}  // namespace

void SkiaBlurImage(const std::string& input, const std::string& output, int intensity) {
  RgbaImage image = DecodeByContent(input);
  const Encoding encoding = EncodingFor(output);  // before the blur: no work wasted
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;

  // One buffer throughout: decoded RGBA becomes the premultiplied surface, is blurred in place,
  // and goes to the encoder (straight again for PNG and WebP).
  PremultiplyToBgra(image.rgba);
  GaussianBlurBgra(image.rgba.data(), image.rgba.data(), image.width, image.height, stride,
                   std::max(0, intensity));

  Bytes bytes;
  if (encoding == Encoding::kJpeg) {
    // The premultiplied colour bytes as they are: JPEG has no alpha, so transparent edges darken.
    bytes = EncodeJpegBgrx(image.rgba.data(), image.width, image.height, stride,
                           JpegOptions{100, true});
  } else {
    UnpremultiplyToRgba(image.rgba);
    bytes = encoding == Encoding::kPng ? EncodePngRgba(image) : EncodeWebp(image);
  }
  PublishFile(output, bytes);
}

}  // namespace hazewright
