// The preview renderer: one worker thread, the newest request only, results of the run's code,
// work nobody waits for stopped at its next step.
#include "imaging/engines/preview.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/base/buffers.h"
#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "imaging/engines/blur_image.h"
#include "imaging/engines/jpeg_round_trip.h"
#include "imaging/engines/skia_engine.h"
#include "imaging/io/file_io.h"
#include "imaging/io/unique_name.h"
#include "imaging/kernels/blur_pass.h"

namespace hazewright {
namespace {

RgbaImage ToRgba(const Raster24& raster) {
  RgbaImage image;
  image.width = raster.Width();
  image.height = raster.Height();
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    CheckCancel();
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

Raster24 Copy(const Raster24& raster) {
  Raster24 copy(raster.Width(), raster.Height());
  std::memcpy(copy.Data(), raster.Data(), raster.SizeBytes());
  return copy;
}

}  // namespace

RgbaImage InternalBlurToPixels(const Raster24& picture, const std::string& input, int intensity) {
  const int code = FormatCodeForExtension(LowerExtension(input));
  Raster24 blur = Copy(picture);
  InternalBlurPasses(blur, intensity);
  switch (code) {
    case kFormatJpeg:
      // The encoder's settings of EncodeGraphic, coded in bands on every core.
      return JpegRoundTripInBands(blur.Width(), blur.Height(), [&](int top, int rows) {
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

namespace {

// Decoded input of the image on screen, for the engine last asked for only: a huge picture is
// held once, never once per engine.
struct Decoded {
  std::string input;
  Engine engine = Engine::kInternal;
  std::shared_ptr<const Raster24> internal;
  std::shared_ptr<const RgbaImage> internalOriginal;
  std::shared_ptr<const RgbaImage> skia;
};

}  // namespace

struct PreviewRenderer::Shared {
  PreviewRenderer::Deliver deliver;  // emptied when the renderer goes
  std::function<void(const PreviewRequest&)> beforeRender;
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<PreviewRequest> pending;
  std::uint64_t latest = 0;
  bool stopping = false;
  std::optional<PreviewRequest> running;  // the request being worked on
  // Set for the work in progress: cancelDecode when its decoded input is no longer wanted,
  // cancelRender when its result is not.
  std::atomic<bool> cancelDecode{false};
  std::atomic<bool> cancelRender{false};
  std::atomic<bool> finished{false};
  std::unique_ptr<Decoded> decoded;  // only the worker touches it
};

namespace {

using Shared = PreviewRenderer::Shared;

struct Retired {
  std::mutex mutex;
  std::vector<std::pair<std::thread, std::shared_ptr<Shared>>> workers;
};

// Never destroyed: a worker still finishing at exit is no reason to abort the process.
Retired& RetiredWorkers() {
  static auto* retired = new Retired;
  return *retired;
}

// The decoded input for request, from the cache or read now (stopping when cancelDecode is set).
const Decoded& DecodedFor(Shared& shared, const PreviewRequest& request) {
  std::unique_ptr<Decoded>& decoded = shared.decoded;
  if (!decoded || decoded->input != request.input || decoded->engine != request.engine) {
    const bool held = decoded != nullptr;
    decoded.reset();
    // The pictures just let go return their memory now, not at the next batch run.
    if (held) TrimBufferPool();
    auto fresh = std::make_unique<Decoded>();
    fresh->input = request.input;
    fresh->engine = request.engine;
    const ScopedWorkCancel cancel(&shared.cancelDecode);
    if (request.engine == Engine::kInternal) {
      auto picture = std::make_shared<Raster24>(LoadPictureForBlur(request.input));
      fresh->internalOriginal = std::make_shared<RgbaImage>(ToRgba(*picture));
      fresh->internal = std::move(picture);
    } else {
      fresh->skia = std::make_shared<RgbaImage>(SkiaDecodeInput(request.input));
    }
    decoded = std::move(fresh);
  }
  return *decoded;
}

// The result for request; false when it was cancelled (nothing to show).
bool Render(Shared& shared, const PreviewRequest& request, PreviewResult& result) {
  result.request = request;
  try {
    const Decoded& decoded = DecodedFor(shared, request);
    const ScopedWorkCancel cancel(&shared.cancelRender);
    if (request.engine == Engine::kInternal) {
      result.original = decoded.internalOriginal;
      result.blurred = std::make_shared<RgbaImage>(
          InternalBlurToPixels(*decoded.internal, request.input, request.intensity));
    } else {
      result.original = decoded.skia;
      // The run's output name decides the encoding; its folder does not matter here.
      result.blurred = std::make_shared<RgbaImage>(
          SkiaBlurToPixels(*decoded.skia, OutputPathFor("/", request.input), request.intensity));
    }
  } catch (const CancelledError&) {
    return false;
  } catch (const std::exception& e) {
    result.original.reset();
    result.blurred.reset();
    result.error = e.what();
    if (shared.decoded && shared.decoded->input == request.input) {
      // A failed decode keeps nothing; a failed blur keeps the decoded input on screen.
      if (shared.decoded->internalOriginal) result.original = shared.decoded->internalOriginal;
      if (shared.decoded->skia) result.original = shared.decoded->skia;
    }
  }
  return true;
}

void Work(const std::shared_ptr<Shared>& shared) {
  for (;;) {
    PreviewRequest request;
    std::uint64_t id = 0;
    {
      std::unique_lock lock(shared->mutex);
      shared->running.reset();
      shared->wake.wait(lock, [&] { return shared->pending.has_value() || shared->stopping; });
      if (shared->stopping) break;
      request = *std::move(shared->pending);
      shared->pending.reset();
      id = shared->latest;
      shared->running = request;
      shared->cancelDecode = false;
      shared->cancelRender = false;
    }
    if (shared->beforeRender) shared->beforeRender(request);
    PreviewResult result;
    result.id = id;
    const bool rendered = Render(*shared, request, result);
    // Delivered under the lock, so a renderer being destroyed waits for the hand-over in
    // progress and none starts afterwards.
    const std::lock_guard lock(shared->mutex);
    if (!rendered || shared->stopping || id != shared->latest || !shared->deliver) continue;
    shared->deliver(std::move(result));
  }
  shared->decoded.reset();
  TrimBufferPool();
  shared->finished = true;
}

}  // namespace

PreviewRenderer::PreviewRenderer(Deliver deliver,
                                 std::function<void(const PreviewRequest&)> beforeRender)
    : shared_(std::make_shared<Shared>()) {
  shared_->deliver = std::move(deliver);
  shared_->beforeRender = std::move(beforeRender);
  std::thread worker([shared = shared_] { Work(shared); });
  Retired& retired = RetiredWorkers();
  const std::lock_guard lock(retired.mutex);
  retired.workers.emplace_back(std::move(worker), shared_);
}

PreviewRenderer::~PreviewRenderer() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->deliver = nullptr;
    shared_->cancelDecode = true;
    shared_->cancelRender = true;
  }
  shared_->wake.notify_all();
  // Workers that have ended are joined here (at once); the others when they end, by a later
  // renderer or WaitForRetired.
  std::vector<std::thread> ended;
  {
    Retired& retired = RetiredWorkers();
    const std::lock_guard lock(retired.mutex);
    auto& workers = retired.workers;
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->second->finished) {
        ended.push_back(std::move(it->first));
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::thread& worker : ended) worker.join();
}

void PreviewRenderer::WaitForRetired() {
  std::vector<std::pair<std::thread, std::shared_ptr<Shared>>> waiting;
  {
    Retired& retired = RetiredWorkers();
    const std::lock_guard lock(retired.mutex);
    for (auto it = retired.workers.begin(); it != retired.workers.end();) {
      bool stopping = false;
      {
        const std::lock_guard stateLock(it->second->mutex);
        stopping = it->second->stopping;
      }
      if (stopping || it->second->finished) {
        waiting.push_back(std::move(*it));
        it = retired.workers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& worker : waiting) worker.first.join();
}

std::uint64_t PreviewRenderer::Request(PreviewRequest request) {
  std::uint64_t id = 0;
  {
    const std::lock_guard lock(shared_->mutex);
    const std::optional<PreviewRequest>& running = shared_->running;
    if (running && (running->input != request.input || running->engine != request.engine))
      shared_->cancelDecode = true;
    shared_->cancelRender = true;
    shared_->pending = std::move(request);
    id = ++shared_->latest;
  }
  shared_->wake.notify_all();
  return id;
}

}  // namespace hazewright
