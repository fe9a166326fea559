// Command-line options of hazewright-cli: what the user asked for, or the one-line usage error.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/run/batch.h"

namespace hazewright {

inline constexpr char kProgramName[] = "hazewright-cli";

// A mistake in the command line; the message is the one-line reason, without the program name.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Something the run needs cannot be used: the output folder, the report. Exit status 2, as for a
// usage error, so a scheduler can tell it from images that failed.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// This process's part of a job split over several: the inputs at positions index, index + count,
// index + 2 * count, ... of the sorted complete list.
struct Shard {
  int index = 0;
  int count = 1;
};

// The most images in flight at once: each has a thread, and more than this many would only
// contend for memory.
inline constexpr int kMaxJobs = 1024;

struct CliOptions {
  Engine engine = Engine::kInternal;
  int intensity = 1;
  std::optional<std::string> outputFolder;  // none: the desktop folder
  int jobs = 0;                             // 0: one per processor
  bool keepGoing = false;
  int maxMegapixels = 0;  // 0: the built-in bound
  bool quiet = false;
  bool help = false;     // --help was given; nothing else was checked
  bool version = false;  // --version was given; nothing else was checked
  std::vector<std::string> files;
  std::vector<std::string> fileLists;  // --files-from, in order; "-" is standard input
  bool nullSeparated = false;          // the lists are NUL-separated rather than one a line
  bool recursive = false;
  std::optional<Shard> shard;
  bool mirror = false;
  std::optional<std::string> mirrorRoot;  // --mirror keeps paths relative to this folder
  std::optional<std::string> reportFile;  // appended to, one JSON line per image
  bool resume = false;                    // skip what reportFile records as written
  // Not on a terminal: seconds between progress lines; 0 a line per image. None: the default.
  std::optional<int> progressInterval;
  // --summary: files are reports to sum up; with failed, only the inputs not written are listed.
  bool summary = false;
  bool failedOnly = false;
};

// Parses the arguments after the program name. Options and files may be mixed; "--" ends the
// options. --help (-h) and --version win as soon as they are met. Checks that -o names an
// existing folder, that inputs are named (files or --files-from) and that none is "-" (images
// are not read from standard input). Throws UsageError.
CliOptions ParseArguments(const std::vector<std::string>& args);

// Throws UsageError unless folder exists and is a folder.
void CheckOutputFolder(const std::string& folder);

// "Try 'hazewright-cli --help' for more information."
std::string HelpHint();

// The --help text, ending in a newline.
std::string UsageText();

// The --version text: "hazewright-cli <version>", the copyright and licence lines.
std::string VersionText(const std::string& version);

}  // namespace hazewright
