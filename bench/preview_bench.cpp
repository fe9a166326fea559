// The preview's update time on a 12-megapixel photo: from a new intensity or engine to the new
// picture being ready, for both engines; the run's own time for the same image is the baseline.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "bench/bench_photo.h"
#include "imaging/codecs/codecs.h"
#include "imaging/engines/preview.h"
#include "imaging/run/batch.h"

namespace {

namespace fs = std::filesystem;
using namespace hazewright;

const std::string& Folder() {
  static const std::string folder = [] {
    const std::string dir = fs::temp_directory_path() / ("hw-preview-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
  }();
  return folder;
}

// The shared test photo, written once.
const std::string& InputJpeg() {
  static const std::string path = WriteBenchPhoto(Folder());
  return path;
}

// Waits for the renderer's next delivery.
class Deliveries {
 public:
  void Deliver(const PreviewResult& result) {
    const std::lock_guard lock(mutex_);
    last_ = result.id;
    failed_ = !result.error.empty();
    arrived_.notify_all();
  }
  bool WaitFor(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return last_ >= id; });
    return !failed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::uint64_t last_ = 0;
  bool failed_ = false;
};

// A changed intensity (engine fixed): the decoded photo is kept, so this is the time a user
// waits after moving the slider.
void BM_PreviewUpdate(benchmark::State& state) {
  const Engine engine = state.range(0) == 0 ? Engine::kInternal : Engine::kSkia;
  const int intensity = static_cast<int>(state.range(1));
  Deliveries deliveries;
  PreviewRenderer renderer([&](PreviewResult result) { deliveries.Deliver(result); });
  // The window opens at some other setting; its decode is not part of an update.
  if (!deliveries.WaitFor(renderer.Request({InputJpeg(), engine, intensity == 1 ? 2 : 1}))) {
    state.SkipWithError("preview failed");
    return;
  }
  for (auto _ : state) {
    if (!deliveries.WaitFor(renderer.Request({InputJpeg(), engine, intensity})))
      state.SkipWithError("preview failed");
  }
  state.SetLabel(engine == Engine::kInternal ? "Internal" : "Skia");
}
BENCHMARK(BM_PreviewUpdate)
    ->ArgsProduct({{0, 1}, {1, 30, 100}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Switching engines: the other engine decodes the photo once, then blurs it.
void BM_PreviewEngineSwitch(benchmark::State& state) {
  Deliveries deliveries;
  for (auto _ : state) {
    state.PauseTiming();
    PreviewRenderer renderer([&](PreviewResult result) { deliveries.Deliver(result); });
    deliveries.WaitFor(renderer.Request({InputJpeg(), Engine::kInternal, 30}));
    state.ResumeTiming();
    deliveries.WaitFor(renderer.Request({InputJpeg(), Engine::kSkia, 30}));
  }
}
BENCHMARK(BM_PreviewEngineSwitch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The baseline: what a run spends on the same photo, file to file.
void BM_RunOneImage(benchmark::State& state) {
  ImageJob job;
  job.input = InputJpeg();
  job.saveFolder = Folder() + "/out";
  job.engine = state.range(0) == 0 ? Engine::kInternal : Engine::kSkia;
  job.intensity = static_cast<int>(state.range(1));
  fs::create_directories(job.saveFolder);
  for (auto _ : state) {
    const std::string written = BlurOneImage(job, Folder() + "/");
    state.PauseTiming();
    fs::remove(written);
    state.ResumeTiming();
  }
  state.SetLabel(job.engine == Engine::kInternal ? "Internal" : "Skia");
}
BENCHMARK(BM_RunOneImage)
    ->ArgsProduct({{0, 1}, {1, 30, 100}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(Folder());
  return 0;
}
