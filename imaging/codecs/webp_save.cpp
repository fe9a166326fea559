// Lossy WebP encoding with libwebp (quality 100, method 3) that keeps the alpha channel; an ICC
// profile is added with libwebpmux, which makes the file the extended format that can hold it.
#include <cstdint>
#include <memory>
#include <string>

#include <webp/encode.h>
#include <webp/mux.h>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"

namespace hazewright {
namespace {

ImageError VersionMismatch() {
  return ImageError("WebP library version mismatch", ErrorKind::kCannotWrite);
}

// Frees what libwebp allocated for the picture and the output on every path.
class Encoding {
 public:
  Encoding() {
    if (!WebPPictureInit(&picture)) throw VersionMismatch();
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
  if (code == VP8_ENC_ERROR_BAD_DIMENSION) throw ImageError(kWebpCannotHold, ErrorKind::kTooLarge);
  throw ImageError(
      "WebP encoding failed (error " + std::to_string(static_cast<int>(code)) + ")",
      code == VP8_ENC_ERROR_OUT_OF_MEMORY ? ErrorKind::kNoMemory : ErrorKind::kCannotWrite);
}

struct MuxDelete {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

[[noreturn]] void ThrowMuxError(WebPMuxError code) {
  throw ImageError(
      "WebP profile could not be written (error " + std::to_string(static_cast<int>(code)) + ")",
      code == WEBP_MUX_MEMORY_ERROR ? ErrorKind::kNoMemory : ErrorKind::kCannotWrite);
}

// The encoded file with the profile in an ICCP chunk; libwebpmux writes the VP8X header and its
// flag.
Bytes WithProfile(const Bytes& file, ByteSpan icc) {
  const WebPData image{file.data(), file.size()};
  std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxCreate(&image, 0));  // 0: no copy of the data
  if (!mux) ThrowMuxError(WEBP_MUX_BAD_DATA);
  const WebPData profile{icc.data(), icc.size()};
  if (const WebPMuxError e = WebPMuxSetChunk(mux.get(), "ICCP", &profile, 0); e != WEBP_MUX_OK)
    ThrowMuxError(e);
  WebPData assembled;
  WebPDataInit(&assembled);
  if (const WebPMuxError e = WebPMuxAssemble(mux.get(), &assembled); e != WEBP_MUX_OK)
    ThrowMuxError(e);
  const std::unique_ptr<WebPData, void (*)(WebPData*)> owner(&assembled, WebPDataClear);
  return Bytes(assembled.bytes, assembled.bytes + assembled.size);
}

}  // namespace

Bytes EncodeWebp(const RgbaImage& image, ByteSpan icc) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw VersionMismatch();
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
  Bytes file(e.writer.mem, e.writer.mem + e.writer.size);
  return icc.empty() ? file : WithProfile(file, icc);
}

}  // namespace hazewright
