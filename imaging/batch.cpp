// The batch run: one image at a time for the window, several at once for the command line.
#include "imaging/batch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "imaging/blur_image.h"
#include "imaging/error.h"
#include "imaging/file_io.h"
#include "imaging/skia_engine.h"
#include "imaging/threads.h"
#include "imaging/unique_name.h"

namespace hazewright {
namespace {

std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace

std::string BlurOneImage(const ImageJob& job, const std::string& dataFolder) {
  const std::string output = OutputPathFor(job.saveFolder, job.input);
  try {
    if (job.engine == Engine::kInternal)
      return BlurImage(job.input, output, job.intensity, dataFolder, NameClash::kNextFree);
    return SkiaBlurImage(job.input, output, job.intensity, NameClash::kNextFree);
  } catch (const std::bad_alloc&) {
    // The library's "std::bad_alloc" tells the user nothing; the picture was too big for memory.
    throw ImageError("Not enough memory to process \"" + job.input + "\"");
  }
}

int RunBatch(const BatchSource& source, const std::string& dataFolder) {
  int i = 0;
  while (i < source.count()) {
    source.progress(i + 1, source.count());
    source.pump();
    if (i >= source.count()) break;  // entries were removed while events ran
    BlurOneImage(source.job(i), dataFolder);
    ++i;
  }
  return i;
}

std::string ProgressText(int position, int count) {
  return "Processing " + std::to_string(position) + " / " + std::to_string(count);
}

std::string SummaryText(int count) {
  return "Operation complete for " + std::to_string(count) + " image(s).";
}

BatchReport RunBatchParallel(const std::vector<ImageJob>& jobs, const std::string& dataFolder,
                             const ParallelBatchOptions& options) {
  const int total = static_cast<int>(jobs.size());
  std::vector<std::string> outputs(jobs.size());
  std::vector<std::exception_ptr> errors(jobs.size());
  std::atomic<int> next{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> cancelledInFlight{false};
  std::mutex reporting;
  int done = 0;

  auto worker = [&] {
    const ScopedReadCancel readCancel(options.cancel);
    for (;;) {
      if (stop.load() || (options.cancel && options.cancel->load())) return;
      const int index = next.fetch_add(1);
      if (index >= total) return;
      try {
        outputs[index] = BlurOneImage(jobs[index], dataFolder);
      } catch (const CancelledError&) {
        // Stopped by the user: not a failure of the image, and nothing was written.
        cancelledInFlight.store(true);
        return;
      } catch (...) {
        errors[index] = std::current_exception();
        if (!options.keepGoing) stop.store(true);
      }
      const std::lock_guard lock(reporting);
      ++done;
      if (options.progress) options.progress(done, total);
    }
  };

  const int threads = std::clamp(options.parallel, 1, std::max(1, total));
  {
    // Images in flight share the cores: each image's kernels get their part of them.
    const int share = std::max(1, ProcessorCount() / threads);
    // (Measured on 2 cores, 50 photos at -j 2: the internal engine 14% faster, Skia unchanged.)
    const ScopedKernelThreadLimit limit(share);
    std::vector<std::jthread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(worker);
    worker();
  }

  BatchReport report;
  report.cancelled =
      options.cancel && options.cancel->load() && (next.load() < total || cancelledInFlight);
  report.outputs = std::move(outputs);
  for (int index = 0; index < total; ++index) {
    if (errors[index]) report.failures.push_back({jobs[index].input, MessageOf(errors[index])});
    if (!report.outputs[index].empty()) ++report.written;
  }
  return report;
}

}  // namespace hazewright
