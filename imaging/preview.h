// The blurred copy of one image as a run would write it, worked out in memory on a thread of its
// own, so a window can show it while the user moves the intensity or switches engines.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "imaging/batch.h"
#include "imaging/raster.h"

namespace hazewright {

// The pixels a reader of the file BlurOneImage would write for input gets (straight RGBA): the
// same decoder, engine and encoder; lossy outputs (JPEG, GIF, WebP) are encoded and decoded
// again so their loss shows. Errors as the run's for the same image.
RgbaImage InternalBlurToPixels(const Raster24& picture, const std::string& input, int intensity);

struct PreviewRequest {
  std::string input;
  Engine engine = Engine::kInternal;
  int intensity = 1;
};

struct PreviewResult {
  std::uint64_t id = 0;  // the request's number, counting from 1
  PreviewRequest request;
  // The input as the engine decoded it; shared between results for the same input and engine.
  std::shared_ptr<const RgbaImage> original;
  std::shared_ptr<const RgbaImage> blurred;  // null when error is set
  std::string error;                         // the run's error text for this image
};

class PreviewRenderer {
 public:
  // deliver runs on the renderer's thread with each result that is still the latest request.
  // beforeRender, when given, runs there just before a request's work starts.
  using Deliver = std::function<void(PreviewResult result)>;
  explicit PreviewRenderer(Deliver deliver,
                           std::function<void(const PreviewRequest&)> beforeRender = {});
  // Waits for the picture in progress; nothing is delivered afterwards.
  ~PreviewRenderer();
  PreviewRenderer(const PreviewRenderer&) = delete;
  PreviewRenderer& operator=(const PreviewRenderer&) = delete;

  // Replaces any request not started yet and returns its number. A result whose request has been
  // overtaken by the time it is ready is dropped.
  std::uint64_t Request(PreviewRequest request);

 private:
  struct Decoded;
  void Work(const std::stop_token& stop);
  PreviewResult Render(const PreviewRequest& request);

  Deliver deliver_;
  std::function<void(const PreviewRequest&)> beforeRender_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::optional<PreviewRequest> pending_;
  std::uint64_t latest_ = 0;
  // Decoded inputs of the last image, one per engine (only the worker touches them).
  std::shared_ptr<Decoded> decoded_;
  std::jthread worker_;  // last: started once everything above exists
};

}  // namespace hazewright
