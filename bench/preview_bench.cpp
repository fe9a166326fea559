// The preview's update time on a 12-megapixel photo: from a new intensity or engine to the new
// picture being ready, for both engines; the run's own time for the same image is the baseline.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

#include "imaging/batch.h"
#include "imaging/codecs/codecs.h"
#include "imaging/preview.h"

namespace {

namespace fs = std::filesystem;
using namespace hazewright;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

const std::string& Folder() {
  static const std::string folder = [] {
    const std::string dir = fs::temp_directory_path() / ("hw-preview-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
  }();
  return folder;
}

// A photo-like picture (smooth gradients plus grain), so the JPEG has realistic entropy.
const std::string& InputJpeg() {
  static const std::string path = [] {
    Raster24 r(kWidth, kHeight);
    std::mt19937 rng(1);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* p = r.Row(y) + x * 3;
        const int grain = static_cast<int>(rng() % 24) - 12;
        p[0] = static_cast<std::uint8_t>(
            std::clamp(128 + int(100 * std::sin(x * 0.003)) + grain, 0, 255));
        p[1] = static_cast<std::uint8_t>(
            std::clamp(128 + int(100 * std::cos(y * 0.004)) + grain, 0, 255));
        p[2] = static_cast<std::uint8_t>(std::clamp((x + y) / 28 + grain, 0, 255));
      }
    const Bytes jpeg = EncodeJpeg(r, JpegOptions{});
    const std::string file = Folder() + "/photo.jpg";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()),
               static_cast<std::streamsize>(jpeg.size()));
    return file;
  }();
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
