// End-to-end benchmarks of both engines on a 12-megapixel JPEG, with `vips gaussblur` as the peer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_photo.h"
#include "imaging/codecs/codecs.h"
#include "imaging/engines/blur_image.h"
#include "imaging/engines/skia_engine.h"

namespace {

namespace fs = std::filesystem;
using namespace hazewright;

// The shared test photo, written once into a folder of this process.
const std::string& InputJpeg() {
  // Built on first use only, since a function-local static is initialized once. The folder name
  // carries the process id, so two benchmark processes running side by side do not write over each
  // other's photo.
  static const std::string path = [] {
    const std::string dir = fs::temp_directory_path() / ("hw-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return WriteBenchPhoto(dir);
  }();
  return path;
}

// Outputs go beside the input in the same per-process folder, so the final remove_all in main
// clears them as well.
std::string OutputPath(const char* name) {
  return fs::path(InputJpeg()).parent_path() / name;
}

// range(0) is the intensity passed to BlurImage. Deleting the output runs with timing paused, so
// only the BlurImage call is measured.
void BM_InternalEndToEnd(benchmark::State& state) {
  const std::string input = InputJpeg();
  const std::string data = fs::path(input).parent_path().string() + "/";
  const std::string output = OutputPath("internal.jpg");
  for (auto _ : state) {
    BlurImage(input, output, static_cast<int>(state.range(0)), data);
    state.PauseTiming();
    fs::remove(output);
    state.ResumeTiming();
  }
}
// UseRealTime reports wall-clock time rather than the main thread's CPU time, so work done on
// other threads is counted too.
BENCHMARK(BM_InternalEndToEnd)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GaussEndToEnd(benchmark::State& state) {
  const std::string input = InputJpeg();
  const std::string output = OutputPath("gauss.jpg");
  for (auto _ : state) {
    SkiaBlurImage(input, output, static_cast<int>(state.range(0)));
    state.PauseTiming();
    fs::remove(output);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GaussEndToEnd)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer: libvips' command-line Gaussian blur, JPEG to JPEG at quality 100.
void BM_VipsGaussblur(benchmark::State& state) {
  const std::string input = InputJpeg();
  const std::string output = OutputPath("vips.jpg");
  // Both paths are wrapped in single quotes for the shell. The command's own output is thrown away
  // so it does not mix with the benchmark table.
  const std::string command = "vips gaussblur '" + input + "' '" + output + "[Q=100]' " +
                              std::to_string(state.range(0)) + " >/dev/null 2>&1";
  // `command -v` exits non-zero when the shell finds no vips on the PATH.
  if (std::system("command -v vips >/dev/null 2>&1") != 0) {
    state.SkipWithError("vips is not installed (scripts/bench installs libvips-tools)");
    return;
  }
  for (auto _ : state) {
    // A non-zero exit status from the shell marks this benchmark as failed instead of reporting a
    // time.
    if (std::system(command.c_str()) != 0) state.SkipWithError("vips failed");
    state.PauseTiming();
    fs::remove(output);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_VipsGaussblur)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // InputJpeg here yields the same folder the benchmarks used. If no benchmark ran, it writes the
  // photo first, and remove_all then deletes it.
  fs::remove_all(fs::path(InputJpeg()).parent_path());
  return 0;
}
