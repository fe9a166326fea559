// End-to-end benchmarks of both engines on a 12-megapixel JPEG, with `vips gaussblur` as the peer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "imaging/blur_image.h"
#include "imaging/codecs/codecs.h"
#include "imaging/skia_engine.h"

namespace {

namespace fs = std::filesystem;
using namespace hazewright;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photo-like picture (smooth gradients plus grain), so the JPEG has realistic entropy.
const std::string& InputJpeg() {
  static const std::string path = [] {
    std::string dir = fs::temp_directory_path() / ("hw-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    Raster24 r(kWidth, kHeight);
    std::mt19937 rng(1);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* p = r.Row(y) + x * 3;
        int grain = static_cast<int>(rng() % 24) - 12;
        p[0] = static_cast<std::uint8_t>(
            std::clamp(128 + int(100 * std::sin(x * 0.003)) + grain, 0, 255));
        p[1] = static_cast<std::uint8_t>(
            std::clamp(128 + int(100 * std::cos(y * 0.004)) + grain, 0, 255));
        p[2] = static_cast<std::uint8_t>(std::clamp((x + y) / 28 + grain, 0, 255));
      }
    Bytes jpeg = EncodeJpeg(r, JpegOptions{});
    std::string file = dir + "/photo.jpg";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    return file;
  }();
  return path;
}

std::string OutputPath(const char* name) {
  return fs::path(InputJpeg()).parent_path() / name;
}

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
  const std::string command = "vips gaussblur '" + input + "' '" + output + "[Q=100]' " +
                              std::to_string(state.range(0)) + " >/dev/null 2>&1";
  if (std::system("command -v vips >/dev/null 2>&1") != 0) {
    state.SkipWithError("vips is not installed (scripts/bench installs libvips-tools)");
    return;
  }
  for (auto _ : state) {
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
  fs::remove_all(fs::path(InputJpeg()).parent_path());
  return 0;
}
