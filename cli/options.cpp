// Command-line parsing of hazewright-cli.
// Own parser rather than getopt_long: getopt keeps global state and prints its own messages,
// while here every mistake becomes a UsageError with our text and tests parse many lists.
#include "cli/options.h"

#include <sys/stat.h>

#include <optional>
#include <string_view>

#include "imaging/base/error.h"

namespace hazewright {
namespace {

// Names each option once; Apply switches on it. Every enumerator has its own case there, so a new
// option needs a value here, a row in kOptions and a case in Apply.
enum class OptionId {
  kEngine,
  kIntensity,
  kOutput,
  kJobs,
  kKeepGoing,
  kQuiet,
  kFilesFrom,
  kNull,
  kRecursive,
  kShard,
  kMirror,
  kReport,
  kResume,
  kMaxMegapixels,
  kMirrorRoot,
  kProgressInterval,
  kSummary,
  kFailed,
  kHelp,
  kVersion
};

// One row of the option table. The parser looks options up only through this table, so a row
// decides both how an option is spelled and whether it takes a value.
struct KnownOption {
  OptionId id;
  char shortName;  // '\0': long form only
  std::string_view longName;
  bool takesValue;
};

// Lookups scan this table in order and stop at the first match. The order of rows does not matter
// as long as no two rows share a short or a long name.
constexpr KnownOption kOptions[] = {
    {OptionId::kEngine, 'e', "engine", true},
    {OptionId::kIntensity, 'i', "intensity", true},
    {OptionId::kOutput, 'o', "output", true},
    {OptionId::kJobs, 'j', "jobs", true},
    {OptionId::kKeepGoing, 'k', "keep-going", false},
    {OptionId::kQuiet, 'q', "quiet", false},
    {OptionId::kFilesFrom, '\0', "files-from", true},
    {OptionId::kNull, '0', "null", false},
    {OptionId::kRecursive, 'r', "recursive", false},
    {OptionId::kShard, '\0', "shard", true},
    {OptionId::kMirror, '\0', "mirror", false},
    {OptionId::kReport, '\0', "report", true},
    {OptionId::kResume, '\0', "resume", true},
    {OptionId::kMirrorRoot, '\0', "mirror-root", true},
    {OptionId::kProgressInterval, '\0', "progress-interval", true},
    {OptionId::kSummary, '\0', "summary", false},
    {OptionId::kFailed, '\0', "failed", false},
    {OptionId::kHelp, 'h', "help", false},
    {OptionId::kVersion, '\0', "version", false},
    {OptionId::kMaxMegapixels, '\0', "max-megapixels", true},
};

// Returns a pointer into the static table, or null for a character no row uses.
const KnownOption* FindShort(char name) {
  for (const KnownOption& known : kOptions) {
    if (known.shortName == name) return &known;
  }
  return nullptr;
}

// Matches only the whole name. Unlike getopt_long, no prefix is accepted, so "--out" is an
// unrecognized option rather than "--output".
const KnownOption* FindLong(std::string_view name) {
  for (const KnownOption& known : kOptions) {
    if (known.longName == name) return &known;
  }
  return nullptr;
}

// Plain decimal digits only: no sign, no blanks, no suffix. Nine digits at most keep it in int.
std::optional<int> ParseCount(const std::string& text) {
  // At most 9 digits means the largest value is 999999999, well below INT_MAX, so the loop below
  // cannot overflow. Leading zeros pass: "007" gives 7.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Accumulates digit by digit. For "42": 0*10+4 = 4, then 4*10+2 = 42.
    value = value * 10 + (c - '0');
  }
  return value;
}

// "K/N" with 0 <= K < N.
Shard ParseShard(const std::string& value) {
  // Splits at the first slash. In "1/2/3" the count part is "2/3", which ParseCount refuses
  // because of its '/'.
  const std::size_t slash = value.find('/');
  const std::optional<int> index =
      slash == std::string::npos ? std::nullopt : ParseCount(value.substr(0, slash));
  const std::optional<int> count =
      slash == std::string::npos ? std::nullopt : ParseCount(value.substr(slash + 1));
  // This also refuses a count of 0, since K >= 0 always. For example, "2/4" passes, while "4/4"
  // and "0/0" are refused.
  if (!index || !count || *index >= *count) {
    throw UsageError("invalid shard '" + value + "': expected K/N with 0 <= K < N");
  }
  return {*index, *count};
}

// --report and --resume name one file: a resumed run appends to the report it reads.
void SetReportFile(const std::string& value, CliOptions& options) {
  // An empty name is refused whether it comes from --report or from --resume.
  if (value.empty()) throw UsageError("the report file name is empty");
  // Giving the same name twice, as in "--report a --resume a", is accepted. Only two different
  // names are an error, in either order.
  if (options.reportFile && *options.reportFile != value) {
    throw UsageError("--report and --resume name different files ('" + *options.reportFile +
                     "' and '" + value + "')");
  }
  options.reportFile = value;
}

// Applies one option; returns false when parsing should stop (--help, --version).
bool Apply(const KnownOption& known, const std::string& value, CliOptions& options) {
  // Options that take no value are called with an empty string, which their cases ignore.
  switch (known.id) {
    case OptionId::kEngine:
      if (value == "internal") {
        options.engine = Engine::kInternal;
      } else if (value == "skia") {
        options.engine = Engine::kSkia;
      } else {
        throw UsageError("invalid engine '" + value + "': expected 'internal' or 'skia'");
      }
      return true;
    case OptionId::kIntensity: {
      const std::optional<int> n = ParseCount(value);
      // ParseCount already refuses signs and other characters, so this only adds the range: "0"
      // and "101" are refused.
      if (!n || *n < 1 || *n > 100) {
        throw UsageError("invalid intensity '" + value +
                         "': expected a whole number from 1 to 100");
      }
      options.intensity = *n;
      return true;
    }
    case OptionId::kOutput:
      // The folder is not checked here. ParseArguments checks it once at the end, so an empty
      // "--output=" fails there as a folder that does not exist.
      options.outputFolder = value;
      return true;
    case OptionId::kJobs: {
      const std::optional<int> n = ParseCount(value);
      // The bound comes from kMaxJobs in the header. When -j is not given, jobs keeps its default
      // of 0.
      if (!n || *n < 1 || *n > kMaxJobs) {
        throw UsageError("invalid number of jobs '" + value +
                         "': expected a whole number from 1 to " + std::to_string(kMaxJobs));
      }
      options.jobs = *n;
      return true;
    }
    case OptionId::kKeepGoing:
      options.keepGoing = true;
      return true;
    case OptionId::kMaxMegapixels: {
      // Above the built-in bound the pictures would not fit the raster's limits anyway.
      const int most = static_cast<int>(kMaxPixels / 1000000);
      const std::optional<int> n = ParseCount(value);
      if (!n || *n < 1 || *n > most) {
        throw UsageError("invalid number of megapixels '" + value +
                         "': expected a whole number from 1 to " + std::to_string(most));
      }
      options.maxMegapixels = *n;
      return true;
    }
    case OptionId::kQuiet:
      options.quiet = true;
      return true;
    case OptionId::kFilesFrom:
      // Each --files-from adds to the list and order is kept. "-" is stored as given and is not
      // refused here.
      options.fileLists.push_back(value);
      return true;
    case OptionId::kNull:
      options.nullSeparated = true;
      return true;
    case OptionId::kRecursive:
      options.recursive = true;
      return true;
    case OptionId::kShard:
      // A later --shard replaces an earlier one.
      options.shard = ParseShard(value);
      return true;
    case OptionId::kMirror:
      options.mirror = true;
      return true;
    case OptionId::kReport:
      SetReportFile(value, options);
      return true;
    case OptionId::kResume:
      // The name is checked against any --report before the resume flag is set, so a mismatch
      // throws with resume still unset.
      SetReportFile(value, options);
      options.resume = true;
      return true;
    case OptionId::kMirrorRoot:
      if (value.empty()) throw UsageError("the --mirror-root folder name is empty");
      options.mirrorRoot = value;
      return true;
    case OptionId::kProgressInterval: {
      const std::optional<int> n = ParseCount(value);
      // Zero is allowed here, unlike for the other counts: it means one line per image. 86400
      // seconds is one day.
      if (!n || *n > 86400) {
        throw UsageError("invalid progress interval '" + value +
                         "': expected a whole number of seconds from 0 to 86400");
      }
      options.progressInterval = *n;
      return true;
    }
    case OptionId::kSummary:
      options.summary = true;
      return true;
    case OptionId::kFailed:
      options.failedOnly = true;
      return true;
    case OptionId::kHelp:
      options.help = true;
      // Returning false makes ParseArguments return at once, skipping every later argument and
      // every final check. So "--help --bogus" succeeds, while "--bogus --help" throws.
      return false;
    case OptionId::kVersion:
      options.version = true;
      return false;
  }
  // Every enumerator has a case above, so this is reached only with a value outside the enum.
  return true;
}

// "--name" or "--name=value" at args[index]; may take the value from the next argument.
bool ParseLong(const std::vector<std::string>& args, std::size_t& index, CliOptions& options) {
  const std::string& arg = args[index];
  // The first '=' splits name from value: "--report=a=b.json" gives name "report" and value
  // "a=b.json".
  const std::size_t equals = arg.find('=');
  // For "--jobs=4" equals is 6, so the name is substr(2, 4), "jobs". For "--=x" the name is empty
  // and is reported as unrecognized.
  const std::string name =
      arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  const KnownOption* known = FindLong(name);
  if (known == nullptr) throw UsageError("unrecognized option '--" + name + "'");
  // A flag refuses any "=", even an empty "--quiet=".
  if (!known->takesValue) {
    if (equals != std::string::npos) {
      throw UsageError("option '--" + name + "' doesn't allow an argument");
    }
    return Apply(*known, {}, options);
  }
  if (equals != std::string::npos) return Apply(*known, arg.substr(equals + 1), options);
  // The next argument is taken as the value whatever it looks like, so "--output --quiet" makes
  // "--quiet" the output folder.
  if (index + 1 >= args.size()) throw UsageError("option '--" + name + "' requires an argument");
  // Advancing the caller's index makes ParseArguments skip the value on its next turn.
  return Apply(*known, args[++index], options);
}

// A cluster of short options at args[index] ("-k", "-kq", "-i5", "-kj 2").
bool ParseShort(const std::vector<std::string>& args, std::size_t& index, CliOptions& options) {
  const std::string& arg = args[index];
  // Walks the characters after the leading '-'. A value-taking option ends the cluster.
  for (std::size_t at = 1; at < arg.size(); ++at) {
    const KnownOption* known = FindShort(arg[at]);
    if (known == nullptr) throw UsageError(std::string("invalid option -- '") + arg[at] + "'");
    if (!known->takesValue) {
      // A flag may be followed by more letters of the cluster. -h inside "-kh" still stops parsing
      // at once.
      if (!Apply(*known, {}, options)) return false;
      continue;
    }
    // The rest of the cluster is the value: in "-ki50", -k is applied and then -i gets "50".
    if (at + 1 < arg.size()) return Apply(*known, arg.substr(at + 1), options);
    // Only the last letter of a cluster, as j in "-kj 2", takes its value from the next argument.
    if (index + 1 >= args.size()) {
      throw UsageError(std::string("option requires an argument -- '") + arg[at] + "'");
    }
    return Apply(*known, args[++index], options);
  }
  return true;
}

}  // namespace

// stat follows symbolic links, so a link to a folder passes. Any stat failure, including a denied
// permission, is reported as a folder that does not exist.
void CheckOutputFolder(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    throw UsageError("output folder \"" + folder + "\" does not exist");
  }
  if (!S_ISDIR(info.st_mode)) throw UsageError("output \"" + folder + "\" is not a folder");
}

CliOptions ParseArguments(const std::vector<std::string>& args) {
  CliOptions options;
  // Once "--" is seen, every argument is a file, including "-x" and a second "--".
  bool optionsEnded = false;
  for (std::size_t index = 0; index < args.size(); ++index) {
    const std::string& arg = args[index];
    // An argument with no leading dash, an empty one, or a lone "-" is a file.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.files.push_back(arg);  // "-" alone is refused below
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A second dash selects the long form. "---x" is looked up as the long name "-x" and refused.
    const bool more =
        arg[1] == '-' ? ParseLong(args, index, options) : ParseShort(args, index, options);
    // Here --help or --version was met. The options gathered so far are returned unchecked.
    if (!more) return options;
  }
  // In summary mode the files are reports, and the checks below are skipped: "-0" needs no
  // --files-from, "-" is not refused and -o is not checked.
  if (options.summary) {
    if (options.files.empty()) throw UsageError("--summary needs the reports to read");
    return options;
  }
  if (options.failedOnly) throw UsageError("--failed applies to --summary");
  // Inputs may come from arguments, from --files-from lists, or from both.
  if (options.files.empty() && options.fileLists.empty()) throw UsageError("no input files");
  for (const std::string& file : options.files) {
    // A lone "-" is refused only as a file argument. As a --files-from list it means standard
    // input.
    if (file == "-") {
      throw UsageError("'-': images cannot be read from standard input; name the files");
    }
  }
  if (options.nullSeparated && options.fileLists.empty()) {
    throw UsageError("-0/--null applies to --files-from lists, and none is given");
  }
  // --mirror-root is accepted only together with --mirror, whatever their order.
  if (options.mirrorRoot && !options.mirror) throw UsageError("--mirror-root applies to --mirror");
  // The filesystem is touched only after every other usage check has passed.
  if (options.outputFolder) CheckOutputFolder(*options.outputFolder);
  return options;
}

// Has no trailing newline, unlike UsageText and VersionText.
std::string HelpHint() {
  return std::string("Try '") + kProgramName + " --help' for more information.";
}

// The numbers in this text, such as 1024 and 268, are written out literally rather than taken from
// kMaxJobs or kMaxPixels. Changing those constants leaves this text as it is.
std::string UsageText() {
  return R"text(Usage: hazewright-cli [options] [--] FILE|FOLDER...
       hazewright-cli --summary [--failed [-0]] REPORT...
Blurs every FILE into the output folder under its own base name and its extension in lower
case; where that name is taken, " (2)", " (3)", ... is added, so no file is ever replaced.

  -e, --engine internal|skia  internal (default): N passes of a small smoothing kernel, written
                              in the format the input's extension names (bmp, jpg, jpeg, tif,
                              tiff, png, gif); skia: a Gaussian blur of N pixels standard
                              deviation, written as jpg, jpeg, png or webp
  -i, --intensity N           blur intensity N from 1 to 100 (default 1)
  -o, --output DIR            existing output folder (default: the desktop folder, else the
                              pictures folder, else the home folder)
  -j, --jobs N                images processed at once, 1 to 1024 (default: one per processor
                              this process may use, within its CPU affinity and quota)
  -k, --keep-going            go on after a failed image and list every failure at the end;
                              otherwise no new image starts after the first failure
  -q, --quiet                 show neither progress nor summary (errors are still shown)
      --progress-interval S   when standard error is not a terminal, a timestamped progress
                              line every S seconds (default 10); 0: a line per image
      --max-megapixels N      refuse pictures of more than N million pixels, judged from the
                              file's header before decoding; N is at most 268 (without it,
                              the bound is 2^28 pixels, 268.4 million)

Many inputs:
      --files-from LIST       read input paths from the file LIST, one a line ('-': standard
                              input); may be given more than once and mixed with FILE arguments
  -0, --null                  the --files-from lists are separated by NUL characters, as
                              written by 'find -print0'
  -r, --recursive             walk FOLDER inputs: every file below them with an extension the
                              engine writes, in sorted order; linked folders are not followed,
                              and unreadable entries are reported and skipped (exit status 1)
      --shard K/N             take only the inputs at positions K, K+N, K+2N, ... (0 <= K < N)
                              of the complete input list sorted by name, so N processes given
                              the same inputs split them with no other coordination
      --mirror                recreate the inputs' folders below the output folder, relative to
                              the deepest folder common to all inputs (a FOLDER input counts as
                              itself); the folders are made as needed
      --mirror-root DIR       with --mirror: keep the folders relative to DIR instead, so a
                              retried list of files lands where the full run put its siblings
      --report FILE           append one JSON line per input to FILE: input, output, status
                              ("written", "failed", "skipped", "not-started", "unreadable"),
                              error, kind (of a failure: "unreadable", "damaged",
                              "unsupported", "too-large", "no-memory", "cannot-write" or
                              "other"), milliseconds, engine, intensity, shard, inputs; lines
                              are whole even if the process is killed
      --resume FILE           read the report FILE and skip the inputs it records as written
                              whose outputs still exist, then append to it like --report; a
                              missing FILE starts a fresh report; a report of another --shard
                              is refused

Reports:
      --summary               read the REPORTs and show each input's last outcome, then the
                              totals; exit status 0 when every input was written, else 1
      --failed                with --summary: list only the inputs not written, one a line
                              (NUL-separated with -0), ready for --files-from

  -h, --help                  show this help and exit
      --version               show the version and exit

Without -r a FOLDER input is a usage error; so is "-" (images are not read from standard input).
Progress goes to standard error: on a terminal a bar with the count and the time left, otherwise
timestamped lines. Each failure is shown as "hazewright-cli: INPUT: error text". The summary
"Operation complete for N image(s)." goes to standard output, also after failures; N counts the
images written by this run.

Ctrl-C (or SIGTERM) lets the images in flight finish and starts no more; a second one stops at
once. Either way the inputs not done get a "not-started" report line, and the tool then ends by
that signal.

Exit status: 0 when every image was written, 1 when any image failed or was not started or an
entry could not be read (or standard output could not be written), 2 for a usage error or a
set-up error (an output folder or report that cannot be used); killed by SIGINT or SIGTERM
(130 or 143 in a shell) when interrupted.
)text";
}

// The first line is the program name, a space and the version as given. Every line of the result
// ends in a newline.
std::string VersionText(const std::string& version) {
  return std::string(kProgramName) + " " + version +
         "\nCopyright (C) 2026 QUORVEL\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace hazewright
