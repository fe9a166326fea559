// The preview renderer: one worker thread, the newest request only, results of the run's code.
#include "imaging/preview.h"

#include <cstring>
#include <exception>

#include "imaging/blur_image.h"
#include "imaging/blur_pass.h"
#include "imaging/codecs/codecs.h"
#include "imaging/jpeg_round_trip.h"
#include "imaging/skia_engine.h"
#include "imaging/unique_name.h"

namespace hazewright {
namespace {

// Swaps the first and third byte of each pixel, since the raster is stored as BGR (its JPEG path
// uses EncodeJpegBgr), and adds an opaque alpha. It reads each row through Row(y), so the raster's
// stride may exceed width * 3, while the result is packed at width * 4 bytes per row.
RgbaImage ToRgba(const Raster24& raster) {
  RgbaImage image;
  image.width = raster.Width();
  image.height = raster.Height();
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* in = raster.Row(y);
    std::uint8_t* out = image.Row(y);
    for (int x = 0; x < image.width; ++x, in += 3, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = 255;
    }
  }
  return image;
}

// The blur passes work in place on their raster, so a copy keeps the cached decoded picture
// unchanged for the next request.
Raster24 Copy(const Raster24& raster) {
  Raster24 copy(raster.Width(), raster.Height());
  std::memcpy(copy.Data(), raster.Data(), raster.SizeBytes());
  return copy;
}

}  // namespace

// Shows what the run would save: a copy is blurred, then put through the output format's losses.
// JPEG and GIF are encoded and decoded again, while BMP, TIFF and PNG are only converted to RGBA.
RgbaImage InternalBlurToPixels(const Raster24& picture, const std::string& input, int intensity) {
  const int code = FormatCodeForExtension(LowerExtension(input));
  Raster24 blur = Copy(picture);
  InternalBlurPasses(blur, intensity);
  switch (code) {
    case kFormatJpeg:
      // The encoder's settings of EncodeGraphic, coded in bands on every core.
      return JpegRoundTripInBands(blur.Width(), blur.Height(), [&](int top, int rows) {
        // Each band encodes rows [top, top + rows) straight from the blurred raster, using its
        // stride.
        return EncodeJpegBgr(blur.Row(top), blur.Width(), rows, blur.Stride(), JpegOptions{});
      });
    case kFormatGif:  // the palette loses colours
      return DecodeGif(EncodeGraphic(blur, code));
    case kFormatBmp:
    case kFormatTiff:
    case kFormatPng:
      return ToRgba(blur);  // stored exactly as 24-bit pixels
    default:                // no format: the encoder raises the run's error
      EncodeGraphic(blur, code);
      return {};
  }
}

// Decodes cached for one input path; each engine's copy is filled the first time that engine is
// asked for. A request for another path starts a fresh, empty entry.
struct PreviewRenderer::Decoded {
  std::string input;
  std::shared_ptr<const Raster24> internal;
  std::shared_ptr<const RgbaImage> internalOriginal;
  std::shared_ptr<const RgbaImage> skia;
};

PreviewRenderer::PreviewRenderer(Deliver deliver,
                                 std::function<void(const PreviewRequest&)> beforeRender)
    : deliver_(std::move(deliver)),
      beforeRender_(std::move(beforeRender)),
      worker_([this](const std::stop_token& stop) { Work(stop); }) {}

// Stop is requested before the wake, so a worker waiting for work returns rather than taking
// another request.
PreviewRenderer::~PreviewRenderer() {
  worker_.request_stop();
  wake_.notify_all();
  // The jthread joins here, before the members it uses go away.
  worker_ = std::jthread();
}

// An unclaimed request is overwritten, not queued. For example, three calls before the worker
// wakes get ids 1, 2 and 3, and only 3 is rendered.
std::uint64_t PreviewRenderer::Request(PreviewRequest request) {
  std::uint64_t id = 0;
  {
    const std::lock_guard lock(mutex_);
    pending_ = std::move(request);
    id = ++latest_;
  }
  wake_.notify_all();
  return id;
}

void PreviewRenderer::Work(const std::stop_token& stop) {
  for (;;) {
    PreviewRequest request;
    std::uint64_t id = 0;
    {
      std::unique_lock lock(mutex_);
      // The wait ends on a pending request or a stop request, and the stop check comes first, so a
      // pending request is dropped at shutdown.
      wake_.wait(lock, stop, [this] { return pending_.has_value(); });
      if (stop.stop_requested()) return;
      request = *std::move(pending_);
      pending_.reset();
      id = latest_;
    }
    // Rendering runs outside the lock, so Request never waits for a render.
    if (beforeRender_) beforeRender_(request);
    PreviewResult result = Render(request);
    result.id = id;
    {
      // Overtaken meanwhile: the newer request is already waiting, so this one is not shown.
      const std::lock_guard lock(mutex_);
      if (id != latest_ || stop.stop_requested()) continue;
    }
    // The mutex is not held here, so the callback may call Request again.
    deliver_(std::move(result));
  }
}

PreviewResult PreviewRenderer::Render(const PreviewRequest& request) {
  PreviewResult result;
  result.request = request;
  // Only the worker thread touches decoded_, so it needs no lock.
  if (!decoded_ || decoded_->input != request.input) {
    decoded_ = std::make_shared<Decoded>();
    decoded_->input = request.input;
  }
  try {
    if (request.engine == Engine::kInternal) {
      if (!decoded_->internal) {
        auto picture = std::make_shared<Raster24>(LoadPictureForBlur(request.input));
        // internal is set last, so if the conversion throws, the next request loads the picture
        // again.
        decoded_->internalOriginal = std::make_shared<RgbaImage>(ToRgba(*picture));
        decoded_->internal = std::move(picture);
      }
      result.original = decoded_->internalOriginal;
      result.blurred = std::make_shared<RgbaImage>(
          InternalBlurToPixels(*decoded_->internal, request.input, request.intensity));
    } else {
      if (!decoded_->skia)
        decoded_->skia = std::make_shared<RgbaImage>(SkiaDecodeInput(request.input));
      result.original = decoded_->skia;
      // The run's output name decides the encoding; its folder does not matter here.
      result.blurred = std::make_shared<RgbaImage>(
          SkiaBlurToPixels(*decoded_->skia, OutputPathFor("/", request.input), request.intensity));
    }
  } catch (const std::exception& e) {
    // A failure leaves no blurred image but keeps original when the decode itself succeeded.
    result.blurred.reset();
    result.error = e.what();
  }
  return result;
}

}  // namespace hazewright
