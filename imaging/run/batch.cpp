// The batch run: one image at a time for the window, several at once for the command line.
#include "imaging/run/batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>

#include "imaging/base/buffers.h"
#include "imaging/base/error.h"
#include "imaging/base/thread_pool.h"
#include "imaging/base/threads.h"
#include "imaging/engines/blur_image.h"
#include "imaging/engines/skia_engine.h"
#include "imaging/io/file_io.h"
#include "imaging/io/unique_name.h"
#include "imaging/run/batch_order.h"

namespace hazewright {
namespace {

// The text and kind the command-line tool shows for a failed image.
struct Failure {
  std::string message;
  std::string kind;
};

Failure FailureOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ImageError& e) {
    return {e.DetailedMessage(), ErrorKindName(e.Kind())};
  } catch (const std::bad_alloc& e) {
    return {e.what(), ErrorKindName(ErrorKind::kNoMemory)};
  } catch (const std::exception& e) {
    return {e.what(), kOtherErrorKind};
  } catch (...) {
    return {"Unknown error", kOtherErrorKind};
  }
}

// Images of a run reuse each other's buffers; once the run is over their memory goes back.
struct ReleasePooledMemoryAtEnd {
  ReleasePooledMemoryAtEnd() = default;
  ReleasePooledMemoryAtEnd(const ReleasePooledMemoryAtEnd&) = delete;
  ReleasePooledMemoryAtEnd& operator=(const ReleasePooledMemoryAtEnd&) = delete;
  ~ReleasePooledMemoryAtEnd() { TrimBufferPool(); }
};
long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

void MakeFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Another process making the same folder at once is no failure; anything but a folder is.
  if (!error && std::filesystem::is_directory(folder, error)) return;
  throw ImageError(
      "Cannot create folder \"" + folder + "\". " + SystemReason(error ? error.value() : ENOTDIR),
      ErrorKind::kCannotWrite);
}

}  // namespace

bool EngineWritesExtension(Engine engine, const std::string& lowerExtension) {
  if (engine == Engine::kInternal) return FormatCodeForExtension(lowerExtension) >= 0;
  return SkiaWritesExtension(lowerExtension);
}

std::string BlurOneImage(const ImageJob& job, const std::string& dataFolder) {
  if (job.makeSaveFolder) MakeFolder(job.saveFolder);
  const std::string output = OutputPathFor(job.saveFolder, job.input);
  try {
    if (job.engine == Engine::kInternal)
      return BlurImage(job.input, output, job.intensity, dataFolder, NameClash::kNextFree);
    return SkiaBlurImage(job.input, output, job.intensity, NameClash::kNextFree);
  } catch (const std::bad_alloc&) {
    // The library's "std::bad_alloc" tells the user nothing; the picture was too big for memory.
    throw ImageError("Not enough memory to process \"" + job.input + "\"", ErrorKind::kNoMemory);
  }
}

int RunBatch(const BatchSource& source, const std::string& dataFolder) {
  const ReleasePooledMemoryAtEnd release;
  const ScopedPublishRun run;
  int i = 0;
  while (i < source.count()) {
    source.progress(i + 1, source.count());
    source.pump();
    if (i >= source.count()) break;  // entries were removed while events ran
    if (source.stopped && source.stopped()) break;
    if (source.blur)
      source.blur(source.job(i));
    else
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
  const ReleasePooledMemoryAtEnd release;
  const ScopedPublishRun run;
  const int total = static_cast<int>(jobs.size());
  std::vector<std::string> outputs(jobs.size());
  std::vector<std::exception_ptr> errors(jobs.size());
  const int threads = std::clamp(options.parallel, 1, std::max(1, total));
  // One image at a time goes down the list; several go by size (see BatchOrder).
  std::vector<std::uintmax_t> sizes(jobs.size());
  if (threads > 1) {
    std::vector<std::string> inputs;
    inputs.reserve(jobs.size());
    for (const ImageJob& job : jobs) inputs.push_back(job.input);
    sizes = BatchOrder::FileSizes(inputs);
  }
  BatchOrder order(sizes);
  std::atomic<bool> stop{false};
  std::atomic<bool> cancelledInFlight{false};
  std::mutex reporting;
  int done = 0;

  auto worker = [&](int number) {
    const ScopedReadCancel readCancel(options.cancel);
    for (;;) {
      if (stop.load() || (options.cancel && options.cancel->load())) return;
      const int index = order.Next(BatchOrder::TakesLargest(number));
      if (index < 0) return;
      const auto start = std::chrono::steady_clock::now();
      try {
        std::optional<PublishObserver> observer;
        if (options.naming || options.published) {
          observer.emplace(
              [&](const std::string& path, FileIdentity file) {
                if (options.naming)
                  options.naming({index, path, {}, MillisecondsSince(start)}, file);
              },
              [&](const std::string& path) {
                if (options.published)
                  options.published({index, path, {}, MillisecondsSince(start)});
              });
        }
        outputs[index] = BlurOneImage(jobs[index], dataFolder);
      } catch (const CancelledError&) {
        // Stopped by the user: not a failure of the image, and nothing was written.
        cancelledInFlight.store(true);
        return;
      } catch (...) {
        errors[index] = std::current_exception();
        if (!options.keepGoing) stop.store(true);
      }
      const long long milliseconds = MillisecondsSince(start);
      const std::lock_guard lock(reporting);
      ++done;
      if (options.finished) {
        const Failure failure = errors[index] ? FailureOf(errors[index]) : Failure{};
        options.finished({index, outputs[index], failure.message, milliseconds, failure.kind});
      }
      if (options.progress) options.progress(done, total);
    }
  };

  {
    // Images in flight share the cores: each image's kernels get their part of them.
    const int share = std::max(1, ProcessorCount() / threads);
    // (Measured on 2 cores, 50 photos at -j 2: the internal engine 14% faster, Skia unchanged.)
    const ScopedKernelThreadLimit limit(share);
    // Workers on the process's pool, each beside the others; one that gets no thread leaves its
    // images to the rest, this thread's included.
    std::vector<PoolThread> helpers;
    for (int t = 1; t < threads; ++t)
      helpers.emplace_back(ThreadPool::Process(), [&, t] { worker(t); });
    worker(0);
  }

  BatchReport report;
  report.cancelled =
      options.cancel && options.cancel->load() && (order.Left() > 0 || cancelledInFlight);
  report.outputs = std::move(outputs);
  for (int index = 0; index < total; ++index) {
    if (errors[index]) {
      Failure failure = FailureOf(errors[index]);
      report.failures.push_back(
          {jobs[index].input, std::move(failure.message), std::move(failure.kind)});
    }
    if (!report.outputs[index].empty()) ++report.written;
  }
  return report;
}

}  // namespace hazewright
