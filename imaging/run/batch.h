// The batch run shared by the window and the command-line tool: walk the inputs, name each
// output, call the chosen engine, report progress.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "imaging/io/file_io.h"

namespace hazewright {

enum class Engine { kInternal, kSkia };

// One image's work, read just before it starts.
struct ImageJob {
  std::string input;       // full path of the input file
  std::string saveFolder;  // with or without a trailing '/'
  Engine engine = Engine::kInternal;
  int intensity = 1;
  bool makeSaveFolder = false;  // create saveFolder and its parents first when missing
};

// Whether engine turns an input with this extension (dot included, lower case) into an output.
bool EngineWritesExtension(Engine engine, const std::string& lowerExtension);

// Blurs job.input into job.saveFolder under OutputPathFor's name made unique. The name is
// claimed when the file is published, atomically: a name taken meanwhile (by another job or
// another program) moves the output on to the next free " (n)" name. Returns the path written.
// dataFolder (ending in '/') receives the internal engine's working file. With makeSaveFolder a
// folder that cannot be made raises "Cannot create folder "<folder>". <reason>".
std::string BlurOneImage(const ImageJob& job, const std::string& dataFolder);

// The window's run. Every member is read afresh at each step, so changes made while the run
// pumps events take effect from the next image on.
struct BatchSource {
  std::function<int()> count;                             // entries in the list now
  std::function<ImageJob(int index)> job;                 // entry index with current settings
  std::function<void(int position, int count)> progress;  // before each image, 1-based
  std::function<void()> pump;                             // lets the caller handle its events
  // Optional: true once the caller wants no further image started (read after each pump).
  std::function<bool()> stopped;
  // Optional: the engine call for one image; BlurOneImage when empty.
  std::function<std::string(const ImageJob& job)> blur;
};

// Walks the list from the top, one image at a time on this thread: progress, pump, stop if the
// list became shorter than the position or the caller asked to stop, then the engine. Returns
// the number of positions walked. The first error ends the run and propagates.
int RunBatch(const BatchSource& source, const std::string& dataFolder);

// "Processing 3 / 12".
std::string ProgressText(int position, int count);
// "Operation complete for 3 image(s)."
std::string SummaryText(int count);

// The command-line tool's run: a fixed list, up to `parallel` images at once. Its failures read
// as the error's text with the library's reason in brackets where there is one
// (ImageError::DetailedMessage), and carry the error's kind (ErrorKindName, or kOtherErrorKind
// for an error that is no ImageError).
inline constexpr char kOtherErrorKind[] = "other";

struct BatchFailure {
  std::string input;
  std::string message;  // the error's text, with its reason
  std::string kind{};   // "damaged", "unreadable", ...
};

struct BatchReport {
  int written = 0;                     // images whose output was published
  std::vector<std::string> outputs;    // per job: the path written, empty if none
  std::vector<BatchFailure> failures;  // in input order
  bool cancelled = false;  // the cancel flag kept images from starting or stopped a read
};

// How one image of a parallel run ended.
struct ImageOutcome {
  int index = 0;               // position in the job list
  std::string output;          // the path written; empty on failure
  std::string error;           // the error's text with its reason; empty when written
  long long milliseconds = 0;  // wall time of the image
  std::string kind{};          // the error's kind; empty when written
};

struct ParallelBatchOptions {
  int parallel = 1;        // images in flight at once (>= 1)
  bool keepGoing = false;  // false: no new image starts after the first failure
  // Called on the worker's thread just before an image's output tries a name, with the identity
  // the file will have under it (output holds the name); several images may call it at once.
  // An exception thrown here fails the image before the name is taken.
  std::function<void(const ImageOutcome&, FileIdentity file)> naming;
  // Called on the worker's thread the moment an image's output takes its name, before the image's
  // clean-up; several images may call it at once. Must not throw. A record written at `naming`
  // and here leaves a killed run no output that its records cannot account for.
  std::function<void(const ImageOutcome&)> published;
  // Called as each image ends (written or failed), before progress, serialised.
  std::function<void(const ImageOutcome&)> finished;
  // Called after each image ends (written or failed), serialised: done of total.
  std::function<void(int done, int total)> progress;
  // Once this reads true no new image starts; those in flight finish, but one still reading its
  // input stops there.
  const std::atomic<bool>* cancel = nullptr;
};

BatchReport RunBatchParallel(const std::vector<ImageJob>& jobs, const std::string& dataFolder,
                             const ParallelBatchOptions& options);

}  // namespace hazewright
