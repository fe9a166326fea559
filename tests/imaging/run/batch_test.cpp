// The batch run: step order, settings read afresh, naming across a run, errors, parallel runs.
#include "imaging/run/batch.h"
#include "imaging/run/batch_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/base/threads.h"
#include "imaging/codecs/codecs.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

namespace fs = std::filesystem;

// Builds on the scratch-folder fixture's root_ and out_ folders; data_ is one more folder handed
// to every batch run, and several tests check that it is empty again once the run ends.
class BatchTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    // The trailing slash lets later paths be joined by plain concatenation; the folder must exist
    // before any run uses it.
    data_ = root_ + "/data/";
    fs::create_directory(data_);
  }

  // A small valid BMP at root_/<name> (sub-folders created as needed).
  std::string Image(const std::string& name, unsigned seed = 1) {
    // Parent folders are made first, so x/img.png and y/img.png can give the same file name from
    // two folders; the seed makes the pixels differ.
    fs::create_directories(fs::path(root_ + "/" + name).parent_path());
    return In(name, EncodeBmp24(NoiseRaster(6, 5, seed)));
  }

  // Only input and saveFolder are set; every other ImageJob field keeps its default.
  ImageJob Job(const std::string& input) const {
    ImageJob job;
    job.input = input;
    job.saveFolder = out_;
    return job;
  }

  // Text instead of bitmap bytes, so decoding fails with "Bitmap image is not valid", as the error
  // tests expect.
  std::string Broken(const std::string& name) {
    const std::string text = "not a bitmap";
    return In(name, Bytes(text.begin(), text.end()));
  }

  // A list the test can change from inside the pump, like the window's list.
  struct Run {
    Run(std::vector<std::string> list, std::string folder)
        : inputs(std::move(list)), saveFolder(std::move(folder)) {}
    std::vector<std::string> inputs;
    std::string saveFolder;
    // Engine and intensity are copied into each job when it is built, so a test can change them
    // between images.
    Engine engine = Engine::kInternal;
    int intensity = 1;
    // Every callback appends here in call order, which lets tests compare the exact interleaving
    // of progress, pump and job.
    std::vector<std::string> events;
    // Receives the 1-based position last reported by progress, so a test can act just before a
    // chosen image.
    std::function<void(int position)> onPump;
  };

  // Every callback reads the Run fields at the moment it is called, not at start, so edits made
  // inside onPump reach the count and the jobs that follow; the result is the number of images
  // written (3, 4 or 1 in these tests).
  int Start(Run& run) {
    int position = 0;
    BatchSource source;
    // Re-read on each step: growing or shrinking inputs changes where the run stops.
    source.count = [&] { return static_cast<int>(run.inputs.size()); };
    source.job = [&](int index) {
      run.events.push_back("job " + std::to_string(index));
      ImageJob job = Job(run.inputs.at(index));
      job.saveFolder = run.saveFolder;
      job.engine = run.engine;
      job.intensity = run.intensity;
      return job;
    };
    // i counts from 1, giving "Processing 1 / 3" for index 0.
    source.progress = [&](int i, int n) {
      position = i;
      run.events.push_back(ProgressText(i, n));
    };
    source.pump = [&] {
      run.events.push_back("pump");
      if (run.onPump) run.onPump(position);
    };
    return RunBatch(source, data_);
  }

  std::string data_;
};

// Per image the order is progress text, then pump, then building and running that job.
TEST_F(BatchTest, EachImageShowsProgressPumpsThenRuns) {
  Run run{{Image("a.bmp"), Image("b.bmp"), Image("c.bmp")}, out_};
  EXPECT_EQ(Start(run), 3);
  EXPECT_EQ(run.events,
            (std::vector<std::string>{"Processing 1 / 3", "pump", "job 0", "Processing 2 / 3",
                                      "pump", "job 1", "Processing 3 / 3", "pump", "job 2"}));
  EXPECT_EQ(Names(out_), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
  EXPECT_TRUE(fs::is_empty(data_));
  EXPECT_EQ(SummaryText(3), "Operation complete for 3 image(s).");
}

TEST_F(BatchTest, ChangesMadeDuringThePumpApplyFromThatImageOn) {
  const std::string other = root_ + "/other/";
  fs::create_directory(other);
  Run run{{Image("a.bmp"), Image("b.bmp"), Image("c.bmp")}, out_};
  // At position 2 the pump runs before b, so a goes to out_ and b onward go to other; at position
  // 3 d is appended and the count becomes 4.
  run.onPump = [&](int position) {
    if (position == 2) run.saveFolder = other.substr(0, other.size() - 1);  // no trailing '/'
    if (position == 3) run.inputs.push_back(Image("d.bmp"));                // added mid-run
  };
  EXPECT_EQ(Start(run), 4);
  EXPECT_EQ(Names(out_), (std::vector<std::string>{"a.bmp"}));
  EXPECT_EQ(Names(other), (std::vector<std::string>{"b.bmp", "c.bmp", "d.bmp"}));
}

TEST_F(BatchTest, ListShortenedDuringThePumpEndsTheRun) {
  Run run{{Image("a.bmp"), Image("b.bmp"), Image("c.bmp")}, out_};
  run.onPump = [&](int position) {
    // At position 2 the count drops to 1, so the run stops after that pump without asking for job
    // 1 and reports 1.
    if (position == 2) run.inputs.resize(1);
  };
  EXPECT_EQ(Start(run), 1);
  EXPECT_EQ(run.events.back(), "pump");
  EXPECT_EQ(Names(out_), (std::vector<std::string>{"a.bmp"}));
}

TEST_F(BatchTest, SameNamesFromTwoFoldersAndExistingFilesAreNumbered) {
  // a.png and a (2).png already exist, so the input a.PNG must be saved as a (3).png; the second
  // img.png becomes img (2).png.
  fs::copy_file(Image("seed.bmp"), out_ + "a.png");
  fs::copy_file(root_ + "/seed.bmp", out_ + "a (2).png");
  fs::remove(root_ + "/seed.bmp");
  // The Skia engine reads by content, so BMP data under ".png" names is fine; it writes PNG.
  Run run{{Image("x/img.png"), Image("y/img.png"), Image("a.PNG")}, out_};
  run.engine = Engine::kSkia;
  EXPECT_EQ(Start(run), 3);
  EXPECT_EQ(Names(out_), (std::vector<std::string>{"a (2).png", "a (3).png", "a.png", "img (2).png",
                                                   "img.png"}));
}

// The decode error leaves RunBatch as an ImageError; the last event is "job 1", a's copy stays and
// data_ is left empty.
TEST_F(BatchTest, FirstErrorEndsTheRunAndKeepsEarlierCopies) {
  Run run{{Image("a.bmp"), Broken("b.bmp"), Image("c.bmp")}, out_};
  try {
    Start(run);
    FAIL() << "the damaged entry must end the run";
  } catch (const ImageError& e) {
    EXPECT_STREQ(e.what(), "Bitmap image is not valid");
  }
  EXPECT_EQ(run.events.back(), "job 1");
  EXPECT_EQ(Names(out_), (std::vector<std::string>{"a.bmp"}));
  EXPECT_TRUE(fs::is_empty(data_));
}

TEST_F(BatchTest, SkiaRefusesAnUnknownOutputExtensionMidRun) {
  // The first input's .png output name is accepted by Skia; the second image's .bmp name is
  // refused, ending the run with only a.png written.
  fs::rename(Image("a.bmp"), root_ + "/a.png");
  Run run{{root_ + "/a.png", Image("b.bmp")}, out_};
  run.engine = Engine::kSkia;
  try {
    Start(run);
    FAIL();
  } catch (const ImageError& e) {
    EXPECT_STREQ(e.what(), "Invalid extension");
  }
  EXPECT_EQ(Names(out_), (std::vector<std::string>{"a.png"}));
}

TEST_F(BatchTest, ParallelRunGivesEveryInputItsOwnName) {
  std::vector<ImageJob> jobs;
  // Twelve files all named img.bmp in three folders, each with its own seed, so all twelve must
  // get distinct names from img.bmp through img (12).bmp.
  for (int k = 0; k < 12; ++k)
    jobs.push_back(Job(Image("f" + std::to_string(k % 3) + "/img.bmp", k)));
  for (int parallel : {1, 3, 5}) {
    SCOPED_TRACE(parallel);
    // Emptied per parallel count so numbering starts again from img.bmp.
    fs::remove_all(out_);
    fs::create_directory(out_);
    std::vector<int> seen;
    ParallelBatchOptions options;
    options.parallel = parallel;
    options.progress = [&](int done, int total) {
      EXPECT_EQ(total, 12);
      // Images in flight share the cores rather than each taking all of them.
      EXPECT_EQ(KernelThreadLimit(), std::max(1, ProcessorCount() / parallel));
      seen.push_back(done);
    };
    const BatchReport report = RunBatchParallel(jobs, data_, options);
    EXPECT_EQ(KernelThreadLimit(), 0);  // the window's runs afterwards use every core again
    EXPECT_EQ(report.written, 12);
    EXPECT_TRUE(report.failures.empty());
    // Completion counts reach progress one by one and in increasing order even with several images
    // in flight.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    const std::set<std::string> outputs(report.outputs.begin(), report.outputs.end());
    EXPECT_EQ(outputs.size(), 12u);
    std::set<std::string> expected;
    for (const auto& name : Names(out_)) expected.insert(out_ + name);
    EXPECT_EQ(outputs, expected);
    EXPECT_TRUE(expected.count(out_ + "img.bmp") && expected.count(out_ + "img (12).bmp"));
  }
}

// Sizes 30,10,50,10,40,20: largest end gives 2 (50), smallest gives 3 then 1 (the two 10s),
// largest 4 (40), smallest 5 (20), largest 0 (30), then -1 from either end.
TEST(BatchOrderTest, HandsOutTheLargestAtOneEndTheSmallestAtTheOtherEachOnce) {
  BatchOrder order({30, 10, 50, 10, 40, 20});
  EXPECT_EQ(order.Next(true), 2);
  EXPECT_EQ(order.Next(false), 3);  // of equal sizes, the later one is the smaller end's
  EXPECT_EQ(order.Next(false), 1);
  EXPECT_EQ(order.Next(true), 4);
  EXPECT_EQ(order.Left(), 2u);
  EXPECT_EQ(order.Next(false), 5);
  EXPECT_EQ(order.Next(true), 0);
  EXPECT_EQ(order.Next(true), -1);
  EXPECT_EQ(order.Next(false), -1);
  EXPECT_EQ(order.Left(), 0u);

  // Sizes all equal (or unknown): the list's own order.
  BatchOrder same(std::vector<std::uintmax_t>(4, 0));
  // With ties throughout, the largest end hands out the earliest index first.
  for (int index = 0; index < 4; ++index) EXPECT_EQ(same.Next(true), index);
}

TEST_F(BatchTest, BatchOrderSizesFilesAndCountsUnreadableOnesAsEmpty) {
  const std::string small = Image("small.bmp");
  const std::string large = In("large.bmp", EncodeBmp24(NoiseRaster(64, 48, 2)));
  // Sizes come back in the input order, with 0 for the file that cannot be read.
  EXPECT_EQ(BatchOrder::FileSizes({large, root_ + "/missing.bmp", small}),
            (std::vector<std::uintmax_t>{fs::file_size(large), 0, fs::file_size(small)}));
}

TEST_F(BatchTest, ParallelRunKeepsGoingOrStopsAtTheFirstFailure) {
  const std::vector<ImageJob> jobs = {Job(Image("a.bmp")), Job(Broken("b.bmp")),
                                      Job(Image("c.bmp")), Job(root_ + "/missing.bmp"),
                                      Job(Image("e.bmp"))};
  ParallelBatchOptions options;
  options.parallel = 2;
  options.keepGoing = true;
  // With keepGoing all five are attempted; failures are listed in input order, b before the
  // missing file.
  BatchReport report = RunBatchParallel(jobs, data_, options);
  EXPECT_EQ(report.written, 3);
  ASSERT_EQ(report.failures.size(), 2u);
  EXPECT_EQ(report.failures[0].input, root_ + "/b.bmp");
  EXPECT_EQ(report.failures[0].message, "Bitmap image is not valid");
  EXPECT_EQ(report.failures[1].message,
            "Cannot open file \"" + root_ + "/missing.bmp\". No such file or directory");
  EXPECT_EQ(Names(out_), (std::vector<std::string>{"a.bmp", "c.bmp", "e.bmp"}));

  // One at a time without keep-going: nothing starts after the failure.
  fs::remove_all(out_);
  fs::create_directory(out_);
  options.parallel = 1;
  options.keepGoing = false;
  report = RunBatchParallel(jobs, data_, options);
  EXPECT_EQ(report.written, 1);
  ASSERT_EQ(report.failures.size(), 1u);
  // Jobs that never ran or failed leave an empty string at their index in outputs.
  EXPECT_EQ(report.outputs, (std::vector<std::string>{out_ + "a.bmp", "", "", "", ""}));
  EXPECT_EQ(Names(out_), (std::vector<std::string>{"a.bmp"}));
  EXPECT_TRUE(fs::is_empty(data_));
}

TEST_F(BatchTest, CancelledParallelRunStartsNoMoreImages) {
  std::vector<ImageJob> jobs;
  for (int k = 0; k < 6; ++k) jobs.push_back(Job(Image("p" + std::to_string(k) + ".bmp", k)));
  std::atomic<bool> cancel{false};
  ParallelBatchOptions options;
  options.cancel = &cancel;
  // The flag becomes true once two images are done; the test expects that no third image starts.
  options.progress = [&](int done, int) { cancel.store(done == 2); };
  BatchReport report = RunBatchParallel(jobs, data_, options);
  EXPECT_TRUE(report.cancelled);
  EXPECT_EQ(report.written, 2);
  EXPECT_EQ(Names(out_), (std::vector<std::string>{"p0.bmp", "p1.bmp"}));

  // A flag raised only after the last image started cancels nothing.
  fs::remove_all(out_);
  fs::create_directory(out_);
  cancel.store(false);
  // Raised only when all six are done, after every image started, so report.cancelled stays false.
  options.progress = [&](int done, int) { cancel.store(done == 6); };
  report = RunBatchParallel(jobs, data_, options);
  EXPECT_FALSE(report.cancelled);
  EXPECT_EQ(report.written, 6);
}

}  // namespace
TEST_F(BatchTest, ParallelRunTellsEachOutputAsItIsPublishedAndEachEnd) {
  std::vector<ImageJob> jobs = {Job(Image("a.bmp")), Job(Broken("b.bmp")), Job(Image("c.bmp"))};
  // A missing save folder is made (with its parents) only when the job asks for it.
  jobs[2].saveFolder = out_ + "deep/er";
  // With makeSaveFolder the missing out_/deep/er is created, parents included, before c is written
  // there.
  jobs[2].makeSaveFolder = true;
  std::mutex lock;
  std::map<int, std::string> published;
  std::vector<ImageOutcome> finished;
  ParallelBatchOptions options;
  options.parallel = 2;
  options.keepGoing = true;
  // The hooks may run on worker threads, hence the mutex; each index may be published at most
  // once.
  options.published = [&](const ImageOutcome& outcome) {
    // The file already has its name when the hook runs.
    EXPECT_TRUE(fs::is_regular_file(outcome.output)) << outcome.output;
    const std::lock_guard guard(lock);
    EXPECT_TRUE(published.emplace(outcome.index, outcome.output).second);
  };
  // Runs for every job, failed ones included; a successful outcome must carry the same output path
  // that was published for its index.
  options.finished = [&](const ImageOutcome& outcome) {
    const std::lock_guard guard(lock);
    if (outcome.error.empty()) {
      EXPECT_EQ(published.at(outcome.index), outcome.output);
    }
    EXPECT_GE(outcome.milliseconds, 0);
    finished.push_back(outcome);
  };
  const BatchReport report = RunBatchParallel(jobs, data_, options);
  EXPECT_EQ(published,
            (std::map<int, std::string>{{0, out_ + "a.bmp"}, {2, out_ + "deep/er/c.bmp"}}));
  ASSERT_EQ(finished.size(), 3u);
  for (const ImageOutcome& outcome : finished) {
    EXPECT_EQ(outcome.output, report.outputs[outcome.index]);
    EXPECT_EQ(outcome.error, outcome.index == 1 ? "Bitmap image is not valid" : "");
  }

  // Without the request a missing folder fails as before; a file in the way always does.
  Image("file");
  // A regular file named file now sits in out_, so out_/file/sub cannot be made even with
  // makeSaveFolder.
  fs::rename(root_ + "/file", out_ + "file");
  const std::vector<ImageJob> blocked = {[&] {
    ImageJob job = Job(Image("d.bmp"));
    job.saveFolder = out_ + "file/sub";
    job.makeSaveFolder = true;
    return job;
  }()};
  // Default options, so this run uses whatever ParallelBatchOptions sets by default.
  const BatchReport failed = RunBatchParallel(blocked, data_, {});
  ASSERT_EQ(failed.failures.size(), 1u);
  EXPECT_EQ(failed.failures[0].message,
            "Cannot create folder \"" + out_ + "file/sub\". Not a directory");
}

}  // namespace hazewright
