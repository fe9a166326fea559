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
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/inputs.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/summary.h"
#include "imaging/base/buffers.h"
#include "imaging/base/error.h"
#include "imaging/base/threads.h"
#include "imaging/io/file_io.h"
#include "imaging/io/folders.h"
#include "imaging/run/batch.h"

namespace hazewright {
namespace {

namespace fs = std::filesystem;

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

// This process's part of the inputs: named files and lists, folders walked, then its shard.
struct ChosenInputs {
  std::vector<std::string> mine;                  // in order; unreadable entries among them
  std::map<std::string, std::string> unreadable;  // walk entries that could not be read: reason
  std::string commonRoot;
  std::string identity;  // of the complete input set, before sharding
};

ChosenInputs ChooseInputs(const CliOptions& options, const std::string& saveFolder) {
  std::vector<std::string> named = options.files;
  for (const std::string& list : options.fileLists) {
    for (std::string& path : SplitFileList(ReadFileList(list), options.nullSeparated)) {
      named.push_back(std::move(path));
    }
  }
  // The output folder is never walked, so a tree blurred into itself is not blurred again.
  const GatherRules rules{options.recursive, options.engine, saveFolder};
  ChosenInputs chosen;
  GatheredInputs gathered =
      GatherInputs(named, rules, [&](const std::string& path, const std::string& reason) {
        chosen.unreadable[path] = reason;
      });
  chosen.commonRoot = gathered.commonRoot;
  // An unreadable entry holds a place in the complete list like any input, so exactly one shard
  // accounts for it.
  std::vector<std::string> all = std::move(gathered.paths);
  for (const auto& [path, reason] : chosen.unreadable) all.push_back(path);
  chosen.identity = InputSetIdentity(all);
  chosen.mine = options.shard ? TakeShard(std::move(all), *options.shard) : std::move(all);
  return chosen;
}

std::string ShardText(const CliOptions& options) {
  const Shard shard = options.shard.value_or(Shard{});
  return std::to_string(shard.index) + "/" + std::to_string(shard.count);
}

// What the report to resume records, by input. A report written under another --shard is
// refused: its inputs are another shard's, and resuming would redo or skip the wrong ones.
std::map<std::string, ResumeRecord> ResumeRecords(const CliOptions& options) {
  if (!options.resume) return {};
  int badLines = 0;
  std::set<std::string> shards;
  std::string text;
  try {
    text = ReadReport(*options.reportFile);
  } catch (const std::exception& e) {
    throw SetupError(e.what());
  }
  std::map<std::string, ResumeRecord> records = ReadResumeRecords(text, &badLines, &shards);
  const std::string mine = ShardText(options);
  for (const std::string& shard : shards) {
    if (shard != mine) {
      throw UsageError("report '" + *options.reportFile + "' was written by --shard " + shard +
                       ", not --shard " + mine);
    }
  }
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
    const std::map<std::string, std::string>& unreadable,
    const std::function<void(const std::string& input, const std::string& output,
                             bool wasRecorded)>& skipped) {
  std::vector<ImageJob> jobs;
  for (const std::string& input : inputs) {
    if (unreadable.contains(input)) continue;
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

// How the run's progress is shown, from the options and where standard error goes.
std::optional<ProgressDisplay> MakeProgress(const CliOptions& options, int total) {
  if (options.quiet) return std::nullopt;
  ProgressStyle style = StandardErrorStyle();
  if (!style.terminal) style.interval = options.progressInterval.value_or(kDefaultProgressInterval);
  return StandardErrorProgress(total, style);
}

// Opens the report to append to; one that cannot be opened is a set-up error.
std::optional<ReportWriter> OpenReport(const CliOptions& options) {
  if (!options.reportFile) return std::nullopt;
  try {
    return std::optional<ReportWriter>(std::in_place, *options.reportFile);
  } catch (const std::exception& e) {
    throw SetupError(e.what());
  }
}

int Run(const CliOptions& options, const std::string& saveFolder) {
  const std::string dataFolder =
      ChooseDataFolder(ProgramFolder(), UserDataFolderPath(), HW_COMPANY, HW_PRODUCT);
  // Working files of runs killed on a file system without unnamed files.
  RemoveStaleWorkingFiles(dataFolder);
  if (options.maxMegapixels > 0) SetMaxPixels(std::int64_t{options.maxMegapixels} * 1000000);

  ChosenInputs inputs = ChooseInputs(options, saveFolder);
  if (options.mirrorRoot)
    inputs.commonRoot = fs::absolute(*options.mirrorRoot).lexically_normal().string();
  const std::map<std::string, ResumeRecord> records = ResumeRecords(options);
  std::optional<ReportWriter> report = OpenReport(options);
  const std::string shard = ShardText(options);
  auto reportLine = [&](const std::string& input, const std::string& output,
                        const std::string& status, const std::string& error, long long ms,
                        std::optional<FileIdentity> file = std::nullopt,
                        const std::string& kind = {}) {
    if (!report) return;
    report->Append(FormatReportLine({input, output, status, error, ms, EngineName(options.engine),
                                     options.intensity, file, kind, shard, inputs.identity}));
  };

  // Walk entries that could not be read are this shard's to report, in their places.
  for (const std::string& input : inputs.mine) {
    const auto problem = inputs.unreadable.find(input);
    if (problem == inputs.unreadable.end()) continue;
    PrintError(input + ": " + problem->second);
    reportLine(input, {}, "unreadable", problem->second, 0, std::nullopt, "unreadable");
  }
  const int unreadable = static_cast<int>(
      std::count_if(inputs.mine.begin(), inputs.mine.end(),
                    [&](const std::string& input) { return inputs.unreadable.contains(input); }));

  int skipped = 0;
  const std::vector<ImageJob> jobs =
      PlanJobs(options, inputs.mine, saveFolder, inputs.commonRoot, records, inputs.unreadable,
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
  // Returns the report's error, once there is one.
  auto record = [&](const std::string& input, const std::string& output, const std::string& status,
                    const std::string& error, long long ms,
                    std::optional<FileIdentity> file = std::nullopt,
                    const std::string& kind = {}) -> std::optional<std::string> {
    const std::lock_guard lock(reportLock);
    if (reportError) return reportError;
    try {
      reportLine(input, output, status, error, ms, file, kind);
    } catch (const std::exception& e) {
      // Without its record an image would be done again on resume: start no more.
      reportError = e.what();
      PrintError(*reportError);
      interrupted.store(true);
    }
    return reportError;
  };
  std::vector<char> ended(jobs.size(), 0);
  int failed = 0;
  // The name an output is about to take is recorded first, with the file's identity, so a run
  // killed right after the naming can tell on resume that the file there is this output. Without
  // that record the output must not take the name: its image fails instead.
  if (report) {
    batch.naming = [&](const ImageOutcome& outcome, FileIdentity file) {
      if (auto failure = record(jobs[outcome.index].input, outcome.output, "naming", {},
                                outcome.milliseconds, file)) {
        throw ImageError(*failure);
      }
    };
    // A written image is recorded the moment its output takes its name.
    batch.published = [&](const ImageOutcome& outcome) {
      record(jobs[outcome.index].input, outcome.output, "written", {}, outcome.milliseconds);
    };
  }
  batch.finished = [&](const ImageOutcome& outcome) {
    ended[static_cast<std::size_t>(outcome.index)] = 1;
    if (outcome.error.empty()) return;
    ++failed;
    record(jobs[outcome.index].input, {}, "failed", outcome.error, outcome.milliseconds,
           std::nullopt, outcome.kind);
  };
  std::optional<ProgressDisplay> progress = MakeProgress(options, total);
  if (progress) {
    progress->Begin();
    batch.progress = [&](int done, int) { progress->Finished(done, failed); };
  }

  CatchInterrupts(progress && progress->OnTerminal());
  const BatchReport result = RunBatchParallel(jobs, dataFolder, batch);
  if (progress) progress->End();

  // Every input this run did not finish is accounted for, so a report tells the whole story.
  int notStarted = 0;
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    if (ended[index]) continue;
    ++notStarted;
    record(jobs[index].input, {}, "not-started", {}, 0);
  }
  for (const BatchFailure& failure : result.failures) {
    PrintError(failure.input + ": " + failure.message);
  }
  if (notStarted > 0) PrintError(std::to_string(notStarted) + " image(s) not started");
  // The count goes out after failures too: it tells a script how many outputs exist.
  if (!options.quiet) std::printf("%s\n", SummaryText(result.written).c_str());
  if (result.cancelled && interruptSignal.load() != 0) return -interruptSignal.load();
  if (reportError) return 1;
  return result.failures.empty() && unreadable == 0 && notStarted == 0 ? 0 : 1;
}

// --summary: each input's last outcome over the reports named, or the list of those not written.
int Summarize(const CliOptions& options) {
  std::vector<std::string> texts;
  for (const std::string& path : options.files) {
    try {
      if (!fs::exists(path))
        throw std::runtime_error("cannot read report '" + path + "': " + SystemReason(ENOENT));
      texts.push_back(ReadReport(path));
    } catch (const std::exception& e) {
      throw SetupError(e.what());
    }
  }
  const ReportSummary summary = SummarizeReports(texts);
  if (summary.badLines > 0) {
    PrintError(std::to_string(summary.badLines) +
               " line(s) that are not report lines were ignored");
  }
  const std::string text = options.failedOnly
                               ? NotWrittenList(summary, options.nullSeparated ? '\0' : '\n')
                               : SummaryListing(summary);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return summary.written == static_cast<int>(summary.inputs.size()) ? 0 : 1;
}

// Standard output must have taken everything: a summary lost to a full disk is an error.
int CheckStandardOutput(int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  PrintError("write error on standard output: " + SystemReason(errno == 0 ? EIO : errno));
  return status == 0 ? 1 : status;
}

// Ends the process by the signal that interrupted it, after everything was cleaned up and said:
// a shell loop or a scheduler around the tool then sees a signal death, not an ordinary exit.
[[noreturn]] void DieBySignal(int signalNumber) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::signal(signalNumber, SIG_DFL);
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signalNumber);
  std::_Exit(128 + signalNumber);  // should the signal be ignored by a parent's mask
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
      return CheckStandardOutput(0);
    }
    if (options.version) {
      std::fputs(VersionText(HW_VERSION).c_str(), stdout);
      return CheckStandardOutput(0);
    }
    if (options.summary) return CheckStandardOutput(Summarize(options));
    const std::string saveFolder = options.outputFolder.value_or(DefaultSaveFolderPath());
    // A missing desktop is as much a usage problem as a missing -o folder: say so up front.
    if (!options.outputFolder) CheckOutputFolder(saveFolder);
    const int status = Run(options, saveFolder);
    if (status < 0) {
      PrintError("Interrupted");
      DieBySignal(-status);
    }
    return CheckStandardOutput(status);
  } catch (const UsageError& error) {
    return UsageFailure(error);
  } catch (const SetupError& error) {
    PrintError(error.what());
    return 2;
  } catch (const std::exception& error) {
    PrintError(error.what());
    return 1;
  }
}
