// The batch run shared by the window and the command-line tool: walk the inputs, name each
// output, call the chosen engine, report progress.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace hazewright {

enum class Engine { kInternal, kSkia };

// One image's work, read just before it starts.
struct ImageJob {
  std::string input;       // full path of the input file
  std::string saveFolder;  // with or without a trailing '/'
  Engine engine = Engine::kInternal;
  int intensity = 1;
};

// Blurs job.input into job.saveFolder under OutputPathFor's name made unique. The name is
// claimed when the file is published, atomically: a name taken meanwhile (by another job or
// another program) moves the output on to the next free " (n)" name. Returns the path written.
// dataFolder (ending in '/') receives the internal engine's working file.
std::string BlurOneImage(const ImageJob& job, const std::string& dataFolder);

// The window's run. Every member is read afresh at each step, so changes made while the run
// pumps events take effect from the next image on.
struct BatchSource {
  std::function<int()> count;                             // entries in the list now
  std::function<ImageJob(int index)> job;                 // entry index with current settings
  std::function<void(int position, int count)> progress;  // before each image, 1-based
  std::function<void()> pump;                             // lets the caller handle its events
};

// Walks the list from the top, one image at a time on this thread: progress, pump, stop if the
// list became shorter than the position, then BlurOneImage. Returns the number of positions
// walked. The first error ends the run and propagates.
int RunBatch(const BatchSource& source, const std::string& dataFolder);

// "Processing 3 / 12".
std::string ProgressText(int position, int count);
// "Operation complete for 3 image(s)."
std::string SummaryText(int count);

// The command-line tool's run: a fixed list, up to `parallel` images at once.
struct BatchFailure {
  std::string input;
  std::string message;  // the error's text as raised
};

struct BatchReport {
  int written = 0;                     // images whose output was published
  std::vector<std::string> outputs;    // per job: the path written, empty if none
  std::vector<BatchFailure> failures;  // in input order
  bool cancelled = false;  // the cancel flag kept images from starting or stopped a read
};

struct ParallelBatchOptions {
  int parallel = 1;        // images in flight at once (>= 1)
  bool keepGoing = false;  // false: no new image starts after the first failure
  // Called after each image ends (written or failed), serialised: done of total.
  std::function<void(int done, int total)> progress;
  // Once this reads true no new image starts; those in flight finish, but one still reading its
  // input stops there.
  const std::atomic<bool>* cancel = nullptr;
};

BatchReport RunBatchParallel(const std::vector<ImageJob>& jobs, const std::string& dataFolder,
                             const ParallelBatchOptions& options);

}  // namespace hazewright
