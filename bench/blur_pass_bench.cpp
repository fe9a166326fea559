// 100 blur passes on a 4000 x 3000 raster: the literal pass against the multi-pass routine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "imaging/kernels/blur_fast.h"
#include "imaging/kernels/blur_pass.h"

namespace {

using namespace hazewright;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kPasses = 100;

// Built once, on the first call, from random bytes with seed 1, so every case and the byte check
// start from identical pixels.
const Raster24& Source() {
  static const Raster24 source = [] {
    Raster24 raster(kWidth, kHeight);
    std::mt19937 random(1);
    for (std::size_t i = 0; i < raster.SizeBytes(); ++i) {
      raster.Data()[i] = static_cast<std::uint8_t>(random());
    }
    return raster;
  }();
  return source;
}

// The copy length is the target's own size, so the target must be kWidth x kHeight like the
// source.
void Restore(Raster24& raster) {
  std::memcpy(raster.Data(), Source().Data(), raster.SizeBytes());
}

void BM_LiteralPasses(benchmark::State& state) {
  Raster24 raster(kWidth, kHeight);
  for (auto _ : state) {
    // The copy back to the source pixels is left out of the time; only the blur passes are
    // measured.
    state.PauseTiming();
    Restore(raster);
    state.ResumeTiming();
    // The reference: 100 separate calls of the single pass, each working on the previous pass's
    // output.
    for (int pass = 0; pass < kPasses; ++pass) InternalBlurPass(raster);
    // Keeps the blurred raster observable, so the passes cannot be dropped as unused work.
    benchmark::DoNotOptimize(raster.Data());
  }
}
// The machine is shared, so each case is repeated and the ratio uses the fastest repetition.
BENCHMARK(BM_LiteralPasses)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

void BM_FastPasses(benchmark::State& state) {
  Raster24 raster(kWidth, kHeight);
  for (auto _ : state) {
    state.PauseTiming();
    Restore(raster);
    state.ResumeTiming();
    InternalBlurPasses(raster, kPasses);
    benchmark::DoNotOptimize(raster.Data());
  }
}
// More iterations and repetitions than the literal case; the reporter keeps the fastest iteration
// of all of them.
BENCHMARK(BM_FastPasses)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(5);

// Each kernel on one and two threads, to show where the speed comes from.
void BM_FastPassesWith(benchmark::State& state) {
  // range(0) is the kernel's enum value and range(1) the thread count, as ArgNames labels them.
  const auto kernel = static_cast<BlurKernel>(state.range(0));
  // An error run is also left out of the reporter's fastest times.
  if (!BlurKernelSupported(kernel)) {
    state.SkipWithError("kernel not supported on this CPU");
    return;
  }
  Raster24 raster(kWidth, kHeight);
  for (auto _ : state) {
    state.PauseTiming();
    Restore(raster);
    state.ResumeTiming();
    InternalBlurPassesWith(raster, kPasses, {kernel, static_cast<int>(state.range(1))});
    benchmark::DoNotOptimize(raster.Data());
  }
}
// Three kernels times two thread counts make six cases.
BENCHMARK(BM_FastPassesWith)
    ->ArgNames({"kernel", "threads"})
    ->ArgsProduct({{static_cast<int>(BlurKernel::kPortable), static_cast<int>(BlurKernel::kAvx2),
                    static_cast<int>(BlurKernel::kAvx512)},
                   {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(3);

// Remembers each benchmark's fastest repetition (wall time per iteration) for the ratio.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Only per-iteration rows count; errored runs and any aggregate rows are skipped.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // The adjusted real time is per iteration in the case's unit, milliseconds here, so dividing
      // by 1e3 gives seconds.
      const double seconds = run.GetAdjustedRealTime() / 1e3;
      // Keyed by function name, so all argument combinations of one benchmark share a single
      // fastest time.
      auto [entry, added] = fastest_.emplace(run.run_name.function_name, seconds);
      if (!added) entry->second = std::min(entry->second, seconds);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Fastest(const std::string& name) const {
    auto found = fastest_.find(name);
    // 0 stands for a benchmark that never reported, which main takes as no ratio.
    return found == fastest_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> fastest_;
};

// The speed-up means nothing unless both give the same bytes; checked once before timing.
bool SameBytes() {
  Raster24 literal(kWidth, kHeight);
  Raster24 fast(kWidth, kHeight);
  Restore(literal);
  Restore(fast);
  for (int pass = 0; pass < kPasses; ++pass) InternalBlurPass(literal);
  InternalBlurPasses(fast, kPasses);
  return std::memcmp(literal.Data(), fast.Data(), literal.SizeBytes()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The check runs before any timing; a mismatch ends the program with exit code 1 and no
  // benchmarks.
  if (!SameBytes()) {
    std::fprintf(stderr, "InternalBlurPasses differs from %d literal passes\n", kPasses);
    return 1;
  }
  std::printf("InternalBlurPasses matches %d literal passes byte for byte on %d x %d\n", kPasses,
              kWidth, kHeight);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double literal = reporter.Fastest("BM_LiteralPasses");
  const double fast = reporter.Fastest("BM_FastPasses");
  // A filter that leaves one case out gives it 0, so no ratio is printed; otherwise, for example,
  // 12.0 s against 1.5 s prints 8.0x.
  if (literal > 0 && fast > 0) {
    std::printf("speed-up of InternalBlurPasses over %d literal passes: %.1fx (%.3f s vs %.3f s)\n",
                kPasses, literal / fast, literal, fast);
  }
  benchmark::Shutdown();
  return 0;
}
