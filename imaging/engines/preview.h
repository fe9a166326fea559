// The blurred copy of one image as a run would write it, worked out in memory on a thread of its
// own, so a window can show it while the user moves the intensity or switches engines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/base/raster.h"
#include "imaging/run/batch.h"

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
  // Returns at once: the picture in progress stops at its next row or band, nothing is
  // delivered afterwards (a delivery under way is waited for), and the worker then releases its
  // decoded pictures and empties the buffer pool's cache before it ends.
  ~PreviewRenderer();
  PreviewRenderer(const PreviewRenderer&) = delete;
  PreviewRenderer& operator=(const PreviewRenderer&) = delete;

  // Replaces any request not started yet and returns its number. The picture in progress stops
  // at its next step; its decoding goes on when the new request reads the same input with the
  // same engine, so moving the slider never throws away a decode only to start it again.
  std::uint64_t Request(PreviewRequest request);

  // Waits until the workers of destroyed renderers have ended (the end of the process, tests).
  static void WaitForRetired();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace hazewright
