// The "Skia" engine's per-image pipeline around the Gaussian kernel.
#include "imaging/skia_engine.h"

#include <algorithm>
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
      case SniffedFormat::kPng: return DecodePng(bytes);
      case SniffedFormat::kJpeg: return DecodeJpeg(bytes);
      case SniffedFormat::kWebp: return DecodeWebp(bytes);
      case SniffedFormat::kGif: return DecodeGif(bytes);
      case SniffedFormat::kBmp: return DecodeBmp(bytes);
      case SniffedFormat::kIco: return DecodeIco(bytes);
      case SniffedFormat::kWbmp: return DecodeWbmp(bytes);
      case SniffedFormat::kUnknown: break;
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

// Premultiplied BGRA with c * a / 255 rounded, as the surface holds it.
std::vector<std::uint8_t> PremultipliedBgra(const RgbaImage& image) {
  std::vector<std::uint8_t> bgra(image.rgba.size());
  const std::uint8_t* s = image.rgba.data();
  std::uint8_t* d = bgra.data();
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    unsigned a = s[i + 3];
    d[i + 0] = static_cast<std::uint8_t>((s[i + 2] * a + 127) / 255);
    d[i + 1] = static_cast<std::uint8_t>((s[i + 1] * a + 127) / 255);
    d[i + 2] = static_cast<std::uint8_t>((s[i + 0] * a + 127) / 255);
    d[i + 3] = static_cast<std::uint8_t>(a);
  }
  return bgra;
}

// Straight RGBA with c * 255 / a rounded (0 where a = 0), what PNG and WebP store.
RgbaImage Unpremultiplied(const std::vector<std::uint8_t>& bgra, int width, int height) {
  RgbaImage image{width, height, std::vector<std::uint8_t>(bgra.size())};
  std::uint8_t* d = image.rgba.data();
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    unsigned a = bgra[i + 3];
    for (int c = 0; c < 3; ++c) {
      unsigned v = bgra[i + 2 - c];
      d[i + c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (v * 255 + a / 2) / a));
    }
    d[i + 3] = static_cast<std::uint8_t>(a);
  }
  return image;
}

// The premultiplied colour bytes as they are: JPEG has no alpha, so transparent edges darken.
Raster24 ColourBytes(const std::vector<std::uint8_t>& bgra, int width, int height) {
  Raster24 raster(width, height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* s = bgra.data() + static_cast<std::size_t>(y) * width * 4;
    std::uint8_t* d = raster.Row(y);
    for (int x = 0; x < width; ++x, s += 4, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  return raster;
}

}  // namespace

void SkiaBlurImage(const std::string& input, const std::string& output, int intensity) {
  RgbaImage source = DecodeByContent(input);
  const Encoding encoding = EncodingFor(output);  // before the blur: no work wasted
  const int width = source.width;
  const int height = source.height;

  std::vector<std::uint8_t> surface = PremultipliedBgra(source);
  source = RgbaImage();
  GaussianBlurBgra(surface.data(), surface.data(), width, height,
                   static_cast<std::size_t>(width) * 4, std::max(0, intensity));

  Bytes bytes;
  switch (encoding) {
    case Encoding::kJpeg:
      bytes = EncodeJpeg(ColourBytes(surface, width, height), JpegOptions{100, true});
      break;
    case Encoding::kPng: bytes = EncodePngRgba(Unpremultiplied(surface, width, height)); break;
    case Encoding::kWebp: bytes = EncodeWebp(Unpremultiplied(surface, width, height)); break;
  }
  PublishFile(output, bytes);
}

}  // namespace hazewright
