// Lossy WebP encoding with libwebp (quality 100, method 3) that keeps the alpha channel.
#include <cstdint>
#include <string>

#include <webp/encode.h>

#include "imaging/codecs/codecs.h"
#include "imaging/error.h"

namespace hazewright {
namespace {

// Frees what libwebp allocated for the picture and the output on every path.
class Encoding {
 public:
  Encoding() {
    if (!WebPPictureInit(&picture)) throw ImageError("WebP library version mismatch");
    WebPMemoryWriterInit(&writer);
  }
  ~Encoding() {
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
  }
  Encoding(const Encoding&) = delete;
  Encoding& operator=(const Encoding&) = delete;

  WebPPicture picture;
  WebPMemoryWriter writer;
};

static_assert(kMaxWebpSide == WEBP_MAX_DIMENSION);

[[noreturn]] void ThrowEncodeError(WebPEncodingError code) {
  if (code == VP8_ENC_ERROR_BAD_DIMENSION) throw ImageError(kWebpCannotHold);
  throw ImageError("WebP encoding failed (error " + std::to_string(static_cast<int>(code)) + ")");
}

}  // namespace

Bytes EncodeWebp(const RgbaImage& image) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw ImageError("WebP library version mismatch");
  config.lossless = 0;
  config.quality = 100;
  config.method = 3;
  if (!WebPValidateConfig(&config)) ThrowEncodeError(VP8_ENC_ERROR_INVALID_CONFIGURATION);

  Encoding e;
  e.picture.use_argb = 1;
  e.picture.width = image.width;
  e.picture.height = image.height;
  if (image.width <= 0 || image.height <= 0 || image.width > WEBP_MAX_DIMENSION ||
      image.height > WEBP_MAX_DIMENSION)
    ThrowEncodeError(VP8_ENC_ERROR_BAD_DIMENSION);
  if (!WebPPictureImportRGBA(&e.picture, image.rgba.data(), image.width * 4))
    ThrowEncodeError(e.picture.error_code);
  e.picture.writer = WebPMemoryWrite;
  e.picture.custom_ptr = &e.writer;
  if (!WebPEncode(&config, &e.picture)) ThrowEncodeError(e.picture.error_code);
  return Bytes(e.writer.mem, e.writer.mem + e.writer.size);
}

}  // namespace hazewright
