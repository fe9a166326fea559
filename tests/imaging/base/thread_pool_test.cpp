// The thread pool: every part of a loop runs once, errors and cancel flags travel, nested loops
// finish, and work completes on the caller alone when no thread can be started.
#include "imaging/base/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "imaging/base/cancel.h"
#include "imaging/base/error.h"
#include "imaging/base/threads.h"
#include "imaging/codecs/codecs.h"
#include "imaging/engines/jpeg_round_trip.h"
#include "imaging/io/file_io.h"
#include "imaging/kernels/blur_fast.h"
#include "imaging/kernels/gauss_blur.h"
#include "imaging/run/batch.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

namespace fs = std::filesystem;

// Starts threads while the budget lasts, then fails as a process at its thread limit does.
ThreadPool::ThreadStarter StarterWithBudget(int budget) {
  auto left = std::make_shared<std::atomic<int>>(budget);
  return [left](std::function<void()> run) {
    if (left->fetch_sub(1) <= 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(run));
  };
}

// Runs a loop and records how often each part ran and on which threads.
struct Tally {
  explicit Tally(int parts) : runs(static_cast<std::size_t>(parts)) {}
  void Ran(int part) {
    ++runs[static_cast<std::size_t>(part)];
    const std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  }
  bool EachOnce() const {
    for (const std::atomic<int>& n : runs) {
      if (n != 1) return false;
    }
    return true;
  }
  std::vector<std::atomic<int>> runs;
  std::mutex mutex;
  std::set<std::thread::id> threads;
};

TEST(ThreadPoolTest, EveryPartRunsOnceOnAtMostTheThreadsAskedFor) {
  ThreadPool pool(3);
  const struct {
    int parts, threads;
  } cases[] = {{0, 4}, {1, 4}, {5, 1}, {2, 2}, {7, 3}, {3, 16}, {64, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parts << " parts, " << c.threads << " threads");
    Tally tally(c.parts);
    pool.ParallelFor(c.parts, c.threads, [&](int part) {
      // Slow enough parts that helpers get a share of them.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      tally.Ran(part);
    });
    EXPECT_TRUE(tally.EachOnce());
    EXPECT_LE(tally.threads.size(), static_cast<std::size_t>(std::max(1, c.threads)));
    if (c.threads == 1 && c.parts > 0) {
      EXPECT_EQ(tally.threads, std::set{std::this_thread::get_id()});
    }
  }
}

TEST(ThreadPoolTest, AFailingPartFailsTheLoopAfterTheOthersHaveRun) {
  ThreadPool pool(2);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    std::atomic<int> ran{0};
    try {
      pool.ParallelFor(6, threads, [&](int part) {
        ++ran;
        if (part == 2) throw std::runtime_error("part 2");
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "part 2");
    }
    EXPECT_EQ(ran, 6);
  }
}

TEST(ThreadPoolTest, HelpersAndPoolThreadsWorkUnderTheCallersCancelFlag) {
  ThreadPool pool(3);
  std::atomic<bool> flag{false};
  const ScopedWorkCancel scoped(&flag);
  std::atomic<int> seen{0};
  pool.ParallelFor(8, 4, [&](int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (ThisThreadCancelFlag() == &flag) ++seen;
  });
  EXPECT_EQ(seen, 8);
  bool sawFlag = false;
  {
    PoolThread beside(pool, [&] { sawFlag = ThisThreadCancelFlag() == &flag; });
    EXPECT_TRUE(beside.Started());
  }
  EXPECT_TRUE(sawFlag);
}

// However few threads can be started, loops complete, on the caller alone if need be, and a
// task that needs a thread of its own is told it has none.
TEST(ThreadPoolTest, WorkCompletesWhenThreadsCannotBeStarted) {
  for (int budget : {0, 1}) {
    SCOPED_TRACE(testing::Message() << budget << " thread(s) can start");
    ThreadPool pool(4, StarterWithBudget(budget));
    for (int round = 0; round < 3; ++round) {
      Tally tally(12);
      pool.ParallelFor(12, 4, [&](int part) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        tally.Ran(part);
      });
      EXPECT_TRUE(tally.EachOnce());
      EXPECT_LE(tally.threads.size(), static_cast<std::size_t>(budget + 1));
    }
    // A task runs exactly when it gets a thread; with none to be had it does not run at all.
    bool ran = false;
    PoolThread beside(pool, [&] { ran = true; });
    beside.Join();
    EXPECT_EQ(ran, beside.Started());
    if (budget == 0) {
      EXPECT_FALSE(ran);
    }
    // The only thread there can be is busy with the first task: the second gets none.
    std::atomic<bool> release{false};
    PoolThread holding(pool, [&] { release.wait(false); });
    PoolThread another(pool, [] {});
    EXPECT_FALSE(holding.Started() && another.Started());
    release = true;
    release.notify_all();
  }
}

// Loops inside loops on a pool too small for all of them: a part waiting for its own loop's
// helpers queued behind it would never finish, so callers do their own share.
TEST(ThreadPoolTest, NestedLoopsFinishOnASmallPool) {
  for (int size : {1, 2}) {
    SCOPED_TRACE(size);
    ThreadPool pool(size);
    Tally inner(4 * 6 * 3);
    pool.ParallelFor(4, 4, [&](int outer) {
      pool.ParallelFor(6, 3, [&](int middle) {
        pool.ParallelFor(3, 3, [&](int last) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          inner.Ran((outer * 6 + middle) * 3 + last);
        });
      });
    });
    EXPECT_TRUE(inner.EachOnce());
  }
}

// Premultiplied noise for the Gaussian.
std::vector<std::uint8_t> Surface(int width, int height, unsigned seed) {
  const Raster24 noise = NoiseRaster(width, height, seed);
  std::vector<std::uint8_t> surface(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = surface.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      p[3] = noise.Row(y)[3 * x];
      p[0] = static_cast<std::uint8_t>(noise.Row(y)[3 * x + 1] % (p[3] + 1));
      p[1] = static_cast<std::uint8_t>(noise.Row(y)[3 * x + 2] % (p[3] + 1));
      p[2] = p[0];
    }
  }
  return surface;
}

// Batch-like workers beside each other, more than the pool has threads, each running kernels
// that split their work again: every result is the one-thread result.
TEST(ThreadPoolTest, WorkersRunningParallelKernelsGiveTheOneThreadResults) {
  ThreadPool pool(1);
  const ScopedProcessPool scoped(pool);
  const int width = 301, height = 257;
  const auto source = Surface(width, height, 4);
  std::vector<std::uint8_t> gaussExpected = source;
  GaussianBlurBgra(source.data(), gaussExpected.data(), width, height, width * 4, 6.0,
                   {std::nullopt, 1});
  Raster24 passesExpected = NoiseRaster(width, height, 5);
  InternalBlurPassesWith(passesExpected, 40, {BlurKernel::kPortable, 1});

  constexpr int kWorkers = 4;
  std::atomic<int> good{0};
  auto work = [&] {
    for (int round = 0; round < 2; ++round) {
      std::vector<std::uint8_t> blurred(source.size());
      GaussianBlurBgra(source.data(), blurred.data(), width, height, width * 4, 6.0,
                       {std::nullopt, 3});
      Raster24 passes = NoiseRaster(width, height, 5);
      InternalBlurPassesWith(passes, 40, {BlurKernel::kPortable, 3});
      const bool same = std::equal(passes.Data(), passes.Data() + passes.Stride() * height,
                                   passesExpected.Data());
      if (blurred == gaussExpected && same) ++good;
    }
  };
  {
    std::vector<PoolThread> workers;
    for (int w = 1; w < kWorkers; ++w) workers.emplace_back(pool, work);
    work();
  }
  EXPECT_EQ(good, 2 * kWorkers);
}

// The process's work on a pool that cannot start a single thread: kernels, the JPEG bands, the
// streaming engine and a parallel batch all finish on their callers, with the usual bytes.
class NoThreadsTest : public ScratchFolderTest {};

TEST_F(NoThreadsTest, EnginesAndBatchesFinishOnTheirCallers) {
  const int width = 400, height = 300;
  const Bytes jpeg = EncodeJpeg(NoiseRaster(width, height, 7), JpegOptions{});
  const Bytes bmp = EncodeBmp24(NoiseRaster(width, height, 8));
  std::vector<ImageJob> jobs;
  for (int k = 0; k < 4; ++k) {
    ImageJob job;
    job.input = In("p" + std::to_string(k) + (k % 2 ? ".bmp" : ".jpg"), k % 2 ? bmp : jpeg);
    job.engine = k % 2 ? Engine::kInternal : Engine::kSkia;
    job.intensity = 20;
    jobs.push_back(job);
  }
  const std::string data = root_ + "/data/";
  fs::create_directory(data);
  auto runAll = [&](const std::string& folder) {
    fs::create_directory(folder);
    for (ImageJob& job : jobs) job.saveFolder = folder;
    ParallelBatchOptions options;
    options.parallel = 3;
    const BatchReport report = RunBatchParallel(jobs, data, options);
    EXPECT_EQ(report.written, 4);
    const RgbaImage banded = JpegRoundTripInBands(width, height, [&](int top, int rows) {
      return EncodeJpegBgrx(DecodeJpeg(jpeg).rgba.data() + top * width * 4, width, rows, width * 4,
                            JpegOptions{100, false});
    });
    return banded.rgba;
  };
  const auto expectedBands = runAll(root_ + "/usual/");

  ThreadPool none(4, StarterWithBudget(0));
  const ScopedProcessPool scoped(none);
  EXPECT_EQ(runAll(root_ + "/alone/"), expectedBands);
  for (const ImageJob& job : jobs) {
    const std::string name = fs::path(job.input).filename();
    EXPECT_EQ(ReadFileBytes(root_ + "/alone/" + name), ReadFileBytes(root_ + "/usual/" + name))
        << name;
  }
}

}  // namespace
}  // namespace hazewright
