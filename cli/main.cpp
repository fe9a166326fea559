// Entry of hazewright-cli: parse the command line, choose the folders, run the batch, report.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/inputs.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "imaging/batch.h"
#include "imaging/buffers.h"
#include "imaging/error.h"
#include "imaging/file_io.h"
#include "imaging/folders.h"
#include "imaging/threads.h"

namespace hazewright {
namespace {

void PrintError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
}

int UsageFailure(const UsageError& error) {
  PrintError(error.what());
  std::fprintf(stderr, "%s\n", HelpHint().c_str());
  return 2;
}

// Set by the first Ctrl-C (or SIGTERM): no new image starts, those in flight finish and publish
// or clean up after themselves, so nothing half-written is left behind. A second signal ends the
// process at once.
std::atomic<bool> interrupted{false};
std::atomic<int> interruptSignal{0};

// Said at the first signal; written from the handler, so it is made up front. It starts on a line
// of its own, also when a progress bar holds the current one.
char finishingNotice[160];
std::size_t finishingNoticeLength = 0;

extern "C" void OnInterrupt(int signalNumber) {
  if (interrupted.exchange(true)) {
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
    return;
  }
  interruptSignal.store(signalNumber);
  const int savedErrno = errno;
  [[maybe_unused]] const ssize_t ignored =
      ::write(STDERR_FILENO, finishingNotice, finishingNoticeLength);
  errno = savedErrno;
}

void CatchInterrupts(bool barOnTerminal) {
  const std::string notice = std::string(barOnTerminal ? "\n" : "") + kProgramName +
                             ": finishing the images in progress; interrupt again to stop "
                             "at once\n";
  finishingNoticeLength = std::min(notice.size(), sizeof finishingNotice);
  std::memcpy(finishingNotice, notice.data(), finishingNoticeLength);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// The folder holding this executable, like the window's program folder.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // /proc/self never takes new files, so ChooseDataFolder falls back to the per-user folder.
  if (length <= 0) return "/proc/self";
  const std::string exe(path, static_cast<std::size_t>(length));
  return exe.substr(0, exe.rfind('/') + 1);
}

const char* EngineName(Engine engine) {
  return engine == Engine::kInternal ? "internal" : "skia";
}

// This process's inputs: named files and lists, folders walked, then its shard. Entries a walk
// cannot read are shown as they are met and counted in unreadable.
std::vector<std::string> ChooseInputs(const CliOptions& options, const std::string& saveFolder,
                                      std::string& commonRoot, int& unreadable) {
  std::vector<std::string> named = options.files;
  for (const std::string& list : options.fileLists) {
    for (std::string& path : SplitFileList(ReadFileList(list), options.nullSeparated)) {
      named.push_back(std::move(path));
    }
  }
  // The output folder is never walked, so a tree blurred into itself is not blurred again.
  const GatherRules rules{options.recursive, options.engine, saveFolder};
  GatheredInputs gathered =
      GatherInputs(named, rules, [&](const std::string& path, const std::string& reason) {
        PrintError(path + ": " + reason);
        ++unreadable;
      });
  commonRoot = gathered.commonRoot;
  if (!options.shard) return std::move(gathered.paths);
  return TakeShard(std::move(gathered.paths), *options.shard);
}

// What the report to resume records, by input.
std::map<std::string, ResumeRecord> ResumeRecords(const CliOptions& options) {
  if (!options.resume) return {};
  int badLines = 0;
  std::map<std::string, ResumeRecord> records =
      ReadResumeRecords(ReadReport(*options.reportFile), &badLines);
  if (badLines > 0) {
    PrintError(*options.reportFile + ": " + std::to_string(badLines) +
               " line(s) that are not report lines were ignored");
  }
  return records;
}

// One job per input, but none for an input whose output is already in place: skipped hears of
// those, and whether the report said so already.
std::vector<ImageJob> PlanJobs(
    const CliOptions& options, const std::vector<std::string>& inputs,
    const std::string& saveFolder, const std::string& commonRoot,
    const std::map<std::string, ResumeRecord>& records,
    const std::function<void(const std::string& input, const std::string& output,
                             bool wasRecorded)>& skipped) {
  std::vector<ImageJob> jobs;
  for (const std::string& input : inputs) {
    const auto record = records.find(input);
    bool wasRecorded = false;
    const std::string output =
        record == records.end() ? std::string() : OutputInPlace(record->second, &wasRecorded);
    if (!output.empty()) {
      skipped(input, output, wasRecorded);
      continue;
    }
    ImageJob job{input, saveFolder, options.engine, options.intensity};
    if (options.mirror) {
      job.saveFolder = MirroredFolder(saveFolder, commonRoot, input);
      job.makeSaveFolder = true;
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

int Run(const CliOptions& options, const std::string& saveFolder) {
  const std::string dataFolder =
      ChooseDataFolder(ProgramFolder(), UserDataFolderPath(), HW_COMPANY, HW_PRODUCT);
  // Working files of runs killed on a file system without unnamed files.
  RemoveStaleWorkingFiles(dataFolder);
  if (options.maxMegapixels > 0) SetMaxPixels(std::int64_t{options.maxMegapixels} * 1000000);

  std::string commonRoot;
  int unreadable = 0;
  const std::vector<std::string> inputs = ChooseInputs(options, saveFolder, commonRoot, unreadable);

  const std::map<std::string, ResumeRecord> records = ResumeRecords(options);
  std::optional<ReportWriter> report;
  if (options.reportFile) report.emplace(*options.reportFile);
  auto reportLine = [&](const std::string& input, const std::string& output,
                        const std::string& status, const std::string& error, long long ms,
                        std::optional<FileIdentity> file = std::nullopt,
                        const std::string& kind = {}) {
    report->Append(FormatReportLine({input, output, status, error, ms, EngineName(options.engine),
                                     options.intensity, file, kind}));
  };

  int skipped = 0;
  const std::vector<ImageJob> jobs =
      PlanJobs(options, inputs, saveFolder, commonRoot, records,
               [&](const std::string& input, const std::string& output, bool wasRecorded) {
                 // An output that took its name just before a kill gets the record it missed.
                 reportLine(input, output, wasRecorded ? "skipped" : "written", {}, 0);
                 ++skipped;
               });
  const int total = static_cast<int>(jobs.size());
  if (skipped > 0 && !options.quiet) {
    std::fprintf(stderr, "Resuming: %d of %d image(s) already written\n", skipped, skipped + total);
  }

  ParallelBatchOptions batch;
  batch.parallel = std::min(options.jobs > 0 ? options.jobs : ProcessorCount(), total);
  batch.keepGoing = options.keepGoing;
  batch.cancel = &interrupted;
  std::optional<std::string> reportError;
  std::mutex reportLock;
  // Records are written by whichever thread ends an image; the lock guards the first error.
  auto record = [&](int index, const std::string& output, const std::string& status,
                    const std::string& error, long long ms,
                    std::optional<FileIdentity> file = std::nullopt, const std::string& kind = {}) {
    const std::lock_guard lock(reportLock);
    if (reportError) return;
    try {
      reportLine(jobs[index].input, output, status, error, ms, file, kind);
    } catch (const std::exception& e) {
      // Without its record an image would be done again on resume: start no more.
      reportError = e.what();
      PrintError(*reportError);
      interrupted.store(true);
    }
  };
  if (report) {
    // The name an output is about to take is recorded first, with the file's identity, so a
    // run killed right after the naming can tell on resume that the file there is this output.
    batch.naming = [&](const ImageOutcome& outcome, FileIdentity file) {
      record(outcome.index, outcome.output, "naming", {}, outcome.milliseconds, file);
    };
    // A written image is recorded the moment its output takes its name, a failure when it ends.
    batch.published = [&](const ImageOutcome& outcome) {
      record(outcome.index, outcome.output, "written", {}, outcome.milliseconds);
    };
    batch.finished = [&](const ImageOutcome& outcome) {
      if (!outcome.error.empty()) {
        record(outcome.index, {}, "failed", outcome.error, outcome.milliseconds, std::nullopt,
               outcome.kind);
      }
    };
  }
  std::optional<ProgressDisplay> progress;
  if (!options.quiet) {
    progress.emplace(StandardErrorProgress(total));
    progress->Begin();
    batch.progress = [&progress](int done, int) { progress->Finished(done); };
  }

  CatchInterrupts(progress && ::isatty(STDERR_FILENO) == 1);
  const BatchReport result = RunBatchParallel(jobs, dataFolder, batch);

  if (progress) progress->End();
  for (const BatchFailure& failure : result.failures) {
    PrintError(failure.input + ": " + failure.message);
  }
  // The count goes out after failures too: it tells a script how many outputs exist.
  if (!options.quiet) std::printf("%s\n", SummaryText(result.written).c_str());
  if (reportError) return 1;
  if (result.cancelled) {
    PrintError("Interrupted");
    return 128 + interruptSignal.load();
  }
  return result.failures.empty() && unreadable == 0 ? 0 : 1;
}

}  // namespace
}  // namespace hazewright

int main(int argc, char** argv) {
  using namespace hazewright;
  SetUpProcessMemory();
  try {
    const CliOptions options = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    }
    if (options.version) {
      std::puts(HW_VERSION_TEXT);
      return 0;
    }
    const std::string saveFolder = options.outputFolder.value_or(DefaultSaveFolderPath());
    // A missing desktop is as much a usage problem as a missing -o folder: say so up front.
    if (!options.outputFolder) CheckOutputFolder(saveFolder);
    return Run(options, saveFolder);
  } catch (const UsageError& error) {
    return UsageFailure(error);
  } catch (const std::exception& error) {
    PrintError(error.what());
    return 1;
  }
}
