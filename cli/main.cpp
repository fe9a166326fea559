// Entry of hazewright-cli: parse the command line, choose the folders, run the batch, report.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/progress.h"
#include "imaging/batch.h"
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

extern "C" void OnInterrupt(int signalNumber) {
  if (interrupted.exchange(true)) {
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
  }
}

void CatchInterrupts() {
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

int Run(const CliOptions& options, const std::string& saveFolder) {
  const std::string dataFolder =
      ChooseDataFolder(ProgramFolder(), UserDataFolderPath(), HW_COMPANY, HW_PRODUCT);
  // Working files of runs killed on a file system without unnamed files.
  RemoveStaleWorkingFiles(dataFolder);
  if (options.maxMegapixels > 0) SetMaxPixels(std::int64_t{options.maxMegapixels} * 1000000);

  std::vector<ImageJob> jobs;
  for (const std::string& file : options.files) {
    jobs.push_back({file, saveFolder, options.engine, options.intensity});
  }
  const int total = static_cast<int>(jobs.size());

  ParallelBatchOptions batch;
  batch.parallel = std::min(options.jobs > 0 ? options.jobs : ProcessorCount(), total);
  batch.keepGoing = options.keepGoing;
  batch.cancel = &interrupted;
  std::optional<ProgressDisplay> progress;
  if (!options.quiet) {
    progress.emplace(StandardErrorProgress(total));
    progress->Begin();
    batch.progress = [&progress](int done, int) { progress->Finished(done); };
  }

  CatchInterrupts();
  const BatchReport report = RunBatchParallel(jobs, dataFolder, batch);

  if (progress) progress->End();
  for (const BatchFailure& failure : report.failures) PrintError(failure.message);
  // The count goes out after failures too: it tells a script how many outputs exist.
  if (!options.quiet) std::printf("%s\n", SummaryText(report.written).c_str());
  if (report.cancelled) {
    PrintError("Interrupted");
    return 128 + SIGINT;
  }
  return report.failures.empty() ? 0 : 1;
}

}  // namespace
}  // namespace hazewright

int main(int argc, char** argv) {
  using namespace hazewright;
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
    const std::string saveFolder = options.outputFolder.value_or(DesktopFolderPath());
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
