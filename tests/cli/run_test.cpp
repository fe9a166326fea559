// The built hazewright-cli end to end: exit codes and messages, output naming under several
// jobs and several processes, keep-going, progress lines.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/run_fixture.h"

namespace hazewright {
namespace {

const std::string kHint = "Try 'hazewright-cli --help' for more information.\n";

TEST_F(CliRunTest, UsageErrorsExitTwoWithReasonAndHint) {
  const std::string input = Png("in/a.png", 8);
  const std::string missing = (root_ / "nowhere").string();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no input files"},
      {{"-o", out_.string(), "--bogus", input}, "unrecognized option '--bogus'"},
      {{"-o", out_.string(), "-i", "101", input},
       "invalid intensity '101': expected a whole number from 1 to 100"},
      {{"-o", missing, input}, "output folder \"" + missing + "\" does not exist"},
      // Without -o the desktop is the output folder, and the scratch home has none.
      {{input}, "output folder \"" + (root_ / "home/Desktop").string() + "\" does not exist"},
      // A folder needs -r, also when it comes from a list.
      {{"-o", out_.string(), input, (root_ / "in").string()},
       "'" + (root_ / "in").string() + "' is a folder; use -r to blur the images below it"},
      {{"-o", out_.string(), "--files-from", (root_ / "missing.txt").string()},
       "cannot read file list '" + (root_ / "missing.txt").string() +
           "': No such file or directory"},
  };
  for (const auto& [args, reason] : cases) {
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exitCode, 2) << reason;
    EXPECT_EQ(outcome.err, "hazewright-cli: " + reason + "\n" + kHint);
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_TRUE(Names(out_).empty());
}

TEST_F(CliRunTest, VersionAndHelpExitZero) {
  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "Hazewright 2.1\n");
  EXPECT_EQ(version.err, "");

  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: hazewright-cli [options] FILE|FOLDER...\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
}

TEST_F(CliRunTest, WritesEachImageWithPlainProgressAndSummary) {
  const std::string a = Png("in/Photo.PNG", 9);
  const std::string b = Png("in/b.png", 10);
  WriteAll(root_ / "in/c.bmp", AsString(EncodeBmp24(Picture(11, 7))));
  const Outcome outcome =
      Run({"-o", out_.string(), "-i", "3", a, b, (root_ / "in/c.bmp").string()});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.err, "Processing 1 / 3\nProcessing 2 / 3\nProcessing 3 / 3\n");
  EXPECT_EQ(outcome.out, "Operation complete for 3 image(s).\n");
  EXPECT_EQ(Names(out_), (std::set<std::string>{"Photo.png", "b.png", "c.bmp"}));
}

TEST_F(CliRunTest, DefaultOutputIsTheDesktopAndQuietPrintsNothing) {
  const fs::path desktop = root_ / "home/Desktop";
  fs::create_directories(desktop);
  const Outcome outcome = Run({"-q", Png("in/a.png", 8)});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(Names(desktop), std::set<std::string>{"a.png"});
}

TEST_F(CliRunTest, FirstFailureStopsTheRunWithExitOne) {
  const std::string missing = (root_ / "in/missing.png").string();
  const Outcome outcome =
      Run({"-j", "1", "-o", out_.string(), Png("in/a.png", 8), missing, Png("in/c.png", 9)});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "Processing 1 / 3\nProcessing 2 / 3\nhazewright-cli: " + missing +
                             ": Cannot open file \"" + missing + "\". No such file or directory\n");
  EXPECT_EQ(outcome.out, "Operation complete for 1 image(s).\n");
  EXPECT_EQ(Names(out_), std::set<std::string>{"a.png"});
}

TEST_F(CliRunTest, SkiaEngineRefusesAnExtensionItCannotWrite) {
  WriteAll(root_ / "in/b.bmp", AsString(EncodeBmp24(Picture(8, 8))));
  const Outcome outcome = Run({"-q", "-e", "skia", "-j", "1", "-o", out_.string(),
                               Png("in/a.png", 8), (root_ / "in/b.bmp").string()});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err,
            "hazewright-cli: " + (root_ / "in/b.bmp").string() + ": Invalid extension\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(Names(out_), std::set<std::string>{"a.png"});
}

TEST_F(CliRunTest, KeepGoingListsEveryFailureInInputOrder) {
  for (const std::string jobs : {"1", "2", "4"}) {
    SCOPED_TRACE("-j " + jobs);
    fs::remove_all(out_);
    fs::create_directories(out_);
    const std::string first = (root_ / "in/missing-1.png").string();
    const std::string second = (root_ / "in/missing-2.png").string();
    const Outcome outcome = Run({"-k", "-j", jobs, "-o", out_.string(), Png("in/a.png", 8), first,
                                 Png("in/b.png", 9), second, Png("in/c.png", 10)});
    EXPECT_EQ(outcome.exitCode, 1);
    std::string expected;
    for (int i = 1; i <= 5; ++i) expected += "Processing " + std::to_string(i) + " / 5\n";
    for (const std::string& path : {first, second}) {
      expected += "hazewright-cli: " + path + ": Cannot open file \"" + path +
                  "\". No such file or directory\n";
    }
    EXPECT_EQ(outcome.err, expected);
    EXPECT_EQ(outcome.out, "Operation complete for 3 image(s).\n");
    EXPECT_EQ(Names(out_), (std::set<std::string>{"a.png", "b.png", "c.png"}));
  }
}

TEST_F(CliRunTest, SeveralJobsGiveOneOutputPerInputUnderDistinctNames) {
  const std::string sentinel = "not an image, must survive";
  for (const std::string jobs : {"2", "4"}) {
    SCOPED_TRACE("-j " + jobs);
    fs::remove_all(out_);
    WriteAll(out_ / "img (3).png", sentinel);
    std::vector<std::string> args = {"-q", "-i", "5", "-j", jobs, "-o", out_.string()};
    for (const std::string& input : SameNamedInputs(20, 12)) args.push_back(input);
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(ReadAll(out_ / "img (3).png"), sentinel);
    fs::remove(out_ / "img (3).png");

    std::set<std::string> expected = {"img.png", "img (2).png", "Pic.png"};
    for (int n = 4; n <= 9; ++n) expected.insert("img (" + std::to_string(n) + ").png");
    for (int n = 2; n <= 4; ++n) expected.insert("Pic (" + std::to_string(n) + ").png");
    EXPECT_EQ(Names(out_), expected);  // nothing else: no working files left behind
    std::map<int, int> widths;
    for (int i = 0; i < 12; ++i) widths[20 + i] = 1;
    EXPECT_EQ(Widths(out_), widths);
  }
}

TEST_F(CliRunTest, TwoProcessesIntoOneFolderNeverCollide) {
  std::vector<std::string> args = {"-q", "-i", "50", "-j", "2", "-o", out_.string()};
  for (const std::string& input : SameNamedInputs(200, 150)) args.push_back(input);
  const pid_t first = Start(args, "first");
  const pid_t second = Start(args, "second");
  const Outcome a = Finish(first, "first");
  const Outcome b = Finish(second, "second");
  EXPECT_EQ(a.exitCode, 0) << a.err;
  EXPECT_EQ(b.exitCode, 0) << b.err;

  std::set<std::string> expected = {"img.png", "Pic.png"};
  for (int n = 2; n <= 16; ++n) expected.insert("img (" + std::to_string(n) + ").png");
  for (int n = 2; n <= 8; ++n) expected.insert("Pic (" + std::to_string(n) + ").png");
  EXPECT_EQ(Names(out_), expected);
  std::map<int, int> widths;
  for (int i = 0; i < 12; ++i) widths[200 + i] = 2;
  EXPECT_EQ(Widths(out_), widths);
}

TEST_F(CliRunTest, InterruptFinishesTheImagesInFlightAndStartsNoMore) {
  constexpr int kInputs = 40;
  std::vector<std::string> inputs;
  for (int i = 0; i < kInputs; ++i)
    inputs.push_back(Png("in/p" + std::to_string(i) + ".png", 300, 200));
  for (const auto& [signalNumber, exitCode] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(exitCode);
    fs::remove_all(out_);
    fs::create_directories(out_);
    std::vector<std::string> args = {"-i", "100", "-j", "2", "-o", out_.string()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const pid_t pid = Start(args, "run");
    // Interrupt once the first image is done, so the run is surely under way.
    for (int wait = 0; wait < 6000; ++wait) {
      if (ReadAll(root_ / "run.stderr").find("Processing 1 /") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(::kill(pid, signalNumber), 0);
    const Outcome outcome = Finish(pid, "run");

    EXPECT_EQ(outcome.exitCode, exitCode);
    EXPECT_NE(outcome.err.find("hazewright-cli: finishing the images in progress; interrupt "
                               "again to stop at once\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("hazewright-cli: Interrupted\n")) << outcome.err;
    const std::set<std::string> names = Names(out_);
    EXPECT_GE(names.size(), 1u);
    EXPECT_LT(names.size(), static_cast<std::size_t>(kInputs));
    EXPECT_EQ(outcome.out,
              "Operation complete for " + std::to_string(names.size()) + " image(s).\n");
    for (const std::string& name : names) {
      // Only finished outputs: no temporary file of an image cut short.
      EXPECT_TRUE(name.starts_with("p") && name.ends_with(".png")) << name;
    }
    EXPECT_EQ(Widths(out_), (std::map<int, int>{{300, static_cast<int>(names.size())}}));
  }
}

}  // namespace
}  // namespace hazewright
