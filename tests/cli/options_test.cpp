// Command-line parsing: accepted argument lists and the exact reason for each rejected one.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace hazewright {
namespace {

using Args = std::vector<std::string>;

// One accepted argument list, with a function that edits default options into the expected result.
struct GoodCase {
  Args args;
  std::function<void(CliOptions&)> expect;  // turns the defaults into the expected options
};

// Compares field by field, so a failure names the field that differs, with the arguments in the
// trace. The shard is compared by presence first, then by index and count only when both are
// present.
void ExpectSame(const CliOptions& actual, const CliOptions& expected, const Args& args) {
  SCOPED_TRACE(::testing::PrintToString(args));
  EXPECT_EQ(actual.engine, expected.engine);
  EXPECT_EQ(actual.intensity, expected.intensity);
  EXPECT_EQ(actual.outputFolder, expected.outputFolder);
  EXPECT_EQ(actual.jobs, expected.jobs);
  EXPECT_EQ(actual.keepGoing, expected.keepGoing);
  EXPECT_EQ(actual.maxMegapixels, expected.maxMegapixels);
  EXPECT_EQ(actual.quiet, expected.quiet);
  EXPECT_EQ(actual.help, expected.help);
  EXPECT_EQ(actual.version, expected.version);
  EXPECT_EQ(actual.files, expected.files);
  EXPECT_EQ(actual.fileLists, expected.fileLists);
  EXPECT_EQ(actual.nullSeparated, expected.nullSeparated);
  EXPECT_EQ(actual.recursive, expected.recursive);
  EXPECT_EQ(actual.shard.has_value(), expected.shard.has_value());
  if (actual.shard && expected.shard) {
    EXPECT_EQ(actual.shard->index, expected.shard->index);
    EXPECT_EQ(actual.shard->count, expected.shard->count);
  }
  EXPECT_EQ(actual.mirror, expected.mirror);
  EXPECT_EQ(actual.reportFile, expected.reportFile);
  EXPECT_EQ(actual.resume, expected.resume);
  EXPECT_EQ(actual.mirrorRoot, expected.mirrorRoot);
  EXPECT_EQ(actual.progressInterval, expected.progressInterval);
  EXPECT_EQ(actual.summary, expected.summary);
  EXPECT_EQ(actual.failedOnly, expected.failedOnly);
}

TEST(CliParseArguments, AcceptsEveryFormOfEachOption) {
  // The source folder is used because -o must name a folder that exists; the rejected cases show
  // the checks for missing folders and plain files.
  const std::string folder = HW_SOURCE_DIR;
  // "-i 007" reads as 7. Option clusters such as -kqj2 and -kj 3 set each flag, with a number
  // taken from the rest of the word or from the next word. In the last case, the intensity before
  // --version still applies, while the unknown option and "-i 0" after it are ignored.
  const std::vector<GoodCase> cases = {
      {{"a.png"}, [](CliOptions& o) { o.files = {"a.png"}; }},
      {{"-e", "skia", "-i", "5", "a.png"},
       [](CliOptions& o) { o.engine = Engine::kSkia, o.intensity = 5, o.files = {"a.png"}; }},
      {{"-i5", "a"}, [](CliOptions& o) { o.intensity = 5, o.files = {"a"}; }},
      {{"--intensity", "100", "a"}, [](CliOptions& o) { o.intensity = 100, o.files = {"a"}; }},
      {{"--intensity=7", "a"}, [](CliOptions& o) { o.intensity = 7, o.files = {"a"}; }},
      {{"-i", "007", "a"}, [](CliOptions& o) { o.intensity = 7, o.files = {"a"}; }},
      {{"--engine=internal", "--jobs=12", "--keep-going", "--quiet", "a"},
       [](CliOptions& o) { o.jobs = 12, o.keepGoing = o.quiet = true, o.files = {"a"}; }},
      {{"-kqj2", "a"},
       [](CliOptions& o) { o.jobs = 2, o.keepGoing = o.quiet = true, o.files = {"a"}; }},
      {{"-kj", "3", "a"}, [](CliOptions& o) { o.jobs = 3, o.keepGoing = true, o.files = {"a"}; }},
      {{"-o", folder, "a"}, [&](CliOptions& o) { o.outputFolder = folder, o.files = {"a"}; }},
      {{"--max-megapixels", "50", "a"},
       [](CliOptions& o) { o.maxMegapixels = 50, o.files = {"a"}; }},
      {{"--max-megapixels=268", "a"},
       [](CliOptions& o) { o.maxMegapixels = 268, o.files = {"a"}; }},
      {{"--output=" + folder, "a"},
       [&](CliOptions& o) { o.outputFolder = folder, o.files = {"a"}; }},
      // Files and options mix; "--" makes the rest files.
      {{"a", "-i", "9", "b"},
       [](CliOptions& o) {
         // Options after a file are still parsed, so the files on both sides are collected in
         // order.
         o.intensity = 9, o.files = {"a", "b"};
       }},
      {{"--", "-i", "--help"},
       [](CliOptions& o) {
         // After "--", words that look like options are files, so help stays false.
         o.files = {"-i", "--help"};
       }},
      // A list alone names the inputs; lists add up; -0 clusters with other short options.
      {{"--files-from", "-"}, [](CliOptions& o) { o.fileLists = {"-"}; }},
      {{"-0r", "--files-from=l1", "a", "--files-from", "l2"},
       [](CliOptions& o) {
         o.nullSeparated = o.recursive = true, o.fileLists = {"l1", "l2"}, o.files = {"a"};
       }},
      {{"--shard", "0/1", "--recursive", "d"},
       [](CliOptions& o) {
         // A shard of 0/1 is valid and takes the whole list.
         o.shard = Shard{0, 1}, o.recursive = true, o.files = {"d"};
       }},
      {{"--shard=13/200", "--null", "--files-from", "-"},
       [](CliOptions& o) {
         o.shard = Shard{13, 200}, o.nullSeparated = true, o.fileLists = {"-"};
       }},
      {{"--mirror", "--report", "r.jsonl", "a"},
       [](CliOptions& o) { o.mirror = true, o.reportFile = "r.jsonl", o.files = {"a"}; }},
      // --resume appends to the report it reads, so naming it twice is fine.
      {{"--resume=r.jsonl", "--report", "r.jsonl", "a"},
       [](CliOptions& o) { o.resume = true, o.reportFile = "r.jsonl", o.files = {"a"}; }},
      // --help and --version win where they are met: no files needed, later mistakes ignored.
      {{"--help"}, [](CliOptions& o) { o.help = true; }},
      {{"-h", "-i", "0"}, [](CliOptions& o) { o.help = true; }},
      {{"--mirror", "--mirror-root", "/data/photos", "--progress-interval=0", "a"},
       [](CliOptions& o) {
         // An interval of 0 is accepted; the rejected cases put the range at 0 to 86400.
         o.mirror = true, o.mirrorRoot = "/data/photos", o.progressInterval = 0, o.files = {"a"};
       }},
      // --summary reads reports: its files need no -o, and -0 shapes its list.
      {{"--summary", "--failed", "-0", "r1.jsonl", "r2.jsonl"},
       [](CliOptions& o) {
         o.summary = o.failedOnly = o.nullSeparated = true, o.files = {"r1.jsonl", "r2.jsonl"};
       }},
      {{"-i", "3", "--version", "--bogus", "-i", "0"},
       [](CliOptions& o) { o.intensity = 3, o.version = true; }},
  };
  // Each case starts from default options. A UsageError is caught and recorded, so one rejected
  // case does not stop the others.
  for (const GoodCase& c : cases) {
    CliOptions expected;
    c.expect(expected);
    try {
      ExpectSame(ParseArguments(c.args), expected, c.args);
    } catch (const UsageError& e) {
      ADD_FAILURE() << ::testing::PrintToString(c.args) << " rejected: " << e.what();
    }
  }
}

TEST(CliParseArguments, RejectsMistakesWithTheirReason) {
  // A file known to exist and not a folder, used to reach the "is not a folder" message.
  const std::string aFile = std::string(HW_SOURCE_DIR) + "/CMakeLists.txt";
  // Each hint starts at the closing quote, so an expected message is the prefix, the value and the
  // hint; "-i 101" gives "invalid intensity '101': expected a whole number from 1 to 100".
  const std::string intensityHint = "': expected a whole number from 1 to 100";
  const std::string jobsHint = "': expected a whole number from 1 to 1024";
  const std::string megapixelsHint = "': expected a whole number from 1 to 268";
  // Values far beyond the range, such as 4294967301 or 99999999999, get the same message as 0 or
  // 101. Signs, spaces, empty values and decimals are also rejected.
  const std::vector<std::pair<Args, std::string>> cases = {
      {{}, "no input files"},
      {{"-i", "5", "-k"}, "no input files"},
      {{"-i", "0", "a"}, "invalid intensity '0" + intensityHint},
      {{"-i", "101", "a"}, "invalid intensity '101" + intensityHint},
      {{"-i", "5x", "a"}, "invalid intensity '5x" + intensityHint},
      {{"-i", "", "a"}, "invalid intensity '" + intensityHint},
      {{"--intensity=", "a"}, "invalid intensity '" + intensityHint},
      {{"-i", "-3", "a"}, "invalid intensity '-3" + intensityHint},
      {{"-i", "+3", "a"}, "invalid intensity '+3" + intensityHint},
      {{"-i", " 5", "a"}, "invalid intensity ' 5" + intensityHint},
      {{"-i", "4294967301", "a"}, "invalid intensity '4294967301" + intensityHint},
      {{"-j", "0", "a"}, "invalid number of jobs '0" + jobsHint},
      {{"-j", "two", "a"}, "invalid number of jobs 'two" + jobsHint},
      {{"--jobs=99999999999", "a"}, "invalid number of jobs '99999999999" + jobsHint},
      {{"-j", "1025", "a"}, "invalid number of jobs '1025" + jobsHint},
      {{"-j", "1000000000", "a"}, "invalid number of jobs '1000000000" + jobsHint},
      {{"--max-megapixels=0", "a"}, "invalid number of megapixels '0" + megapixelsHint},
      {{"--max-megapixels", "269", "a"}, "invalid number of megapixels '269" + megapixelsHint},
      {{"--max-megapixels", "1.5", "a"}, "invalid number of megapixels '1.5" + megapixelsHint},
      {{"-e", "gpu", "a"}, "invalid engine 'gpu': expected 'internal' or 'skia'"},
      {{"-e", "Skia", "a"}, "invalid engine 'Skia': expected 'internal' or 'skia'"},
      {{"--intensity"}, "option '--intensity' requires an argument"},
      {{"a", "-i"}, "option requires an argument -- 'i'"},
      {{"-x", "a"}, "invalid option -- 'x'"},
      {{"-kx", "a"}, "invalid option -- 'x'"},
      {{"--bogus", "a"}, "unrecognized option '--bogus'"},
      {{"--int=5", "a"}, "unrecognized option '--int'"},
      {{"--quiet=yes", "a"}, "option '--quiet' doesn't allow an argument"},
      {{"-o", "/nonexistent/hazewright", "a"},
       "output folder \"/nonexistent/hazewright\" does not exist"},
      {{"-o", "", "a"}, "output folder \"\" does not exist"},
      {{"-o", aFile, "a"}, "output \"" + aFile + "\" is not a folder"},
      {{"-0", "a"}, "-0/--null applies to --files-from lists, and none is given"},
      {{"--files-from"}, "option '--files-from' requires an argument"},
      {{"--shard", "4/4", "a"}, "invalid shard '4/4': expected K/N with 0 <= K < N"},
      {{"--shard", "0/0", "a"}, "invalid shard '0/0': expected K/N with 0 <= K < N"},
      {{"--shard", "-1/4", "a"}, "invalid shard '-1/4': expected K/N with 0 <= K < N"},
      {{"--shard", "1", "a"}, "invalid shard '1': expected K/N with 0 <= K < N"},
      {{"--shard", "1/", "a"}, "invalid shard '1/': expected K/N with 0 <= K < N"},
      {{"--shard", "1/4/8", "a"}, "invalid shard '1/4/8': expected K/N with 0 <= K < N"},
      {{"--report", "", "a"}, "the report file name is empty"},
      {{"--report", "a.jsonl", "--resume", "b.jsonl", "a"},
       "--report and --resume name different files ('a.jsonl' and 'b.jsonl')"},
      {{"a", "-"}, "'-': images cannot be read from standard input; name the files"},
      {{"--failed", "a"}, "--failed applies to --summary"},
      {{"--summary"}, "--summary needs the reports to read"},
      {{"--mirror-root", "/x", "a"}, "--mirror-root applies to --mirror"},
      {{"--progress-interval", "-1", "a"},
       "invalid progress interval '-1': expected a whole number of seconds from 0 to 86400"},
      {{"--progress-interval", "86401", "a"},
       "invalid progress interval '86401': expected a whole number of seconds from 0 to 86400"},
      // The first mistake is the one reported.
      {{"-i", "0", "--help"}, "invalid intensity '0" + intensityHint},
  };
  // Accepting a list is a failure; otherwise the message must match the expected reason exactly.
  for (const auto& [args, reason] : cases) {
    try {
      ParseArguments(args);
      ADD_FAILURE() << ::testing::PrintToString(args) << " accepted";
    } catch (const UsageError& e) {
      // The last case gives the intensity error, because the parser stops at the first mistake,
      // before --help is met; "-h -i 0" is accepted because help comes first.
      EXPECT_EQ(e.what(), reason) << ::testing::PrintToString(args);
    }
  }
}

TEST(CliParseArguments, HintNamesHelp) {
  // The hint names the program's --help option in a fixed sentence.
  EXPECT_EQ(HelpHint(), "Try 'hazewright-cli --help' for more information.");
}

}  // namespace
}  // namespace hazewright
