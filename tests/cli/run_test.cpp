// The built hazewright-cli end to end: exit codes and messages, output naming under several
// jobs and several processes, keep-going, progress lines.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/run_fixture.h"

namespace hazewright {
namespace {

// Usage errors and file-list errors end with this hint. Report read errors further down exit 2
// without it.
const std::string kHint = "Try 'hazewright-cli --help' for more information.\n";

// Each usage error exits 2 with one reason line and the hint on standard error. Standard output
// stays empty, and no file appears in the output folder.
TEST_F(CliRunTest, UsageErrorsExitTwoWithReasonAndHint) {
  const std::string input = Png("in/a.png", 8);
  const std::string missing = (root_ / "nowhere").string();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no input files"},
      {{"-o", out_.string(), "--bogus", input}, "unrecognized option '--bogus'"},
      {{"-o", out_.string(), "-i", "101", input},
       "invalid intensity '101': expected a whole number from 1 to 100"},
      {{"-o", missing, input}, "output folder \"" + missing + "\" does not exist"},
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
  // The version text goes to standard output alone, with exit 0.
  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out,
            "hazewright-cli 2.1.0\nCopyright (C) 2026 QUORVEL\n"
            "License MIT: <https://opensource.org/licenses/MIT>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
  EXPECT_EQ(version.err, "");

  for (const char* option : {"--help", "-h"}) {
    // Help wins over the invalid intensity 500 that follows it: the run still exits 0 with an
    // empty standard error.
    const Outcome help = Run({option, "-i", "500"});
    EXPECT_EQ(help.exitCode, 0) << option;
    EXPECT_EQ(help.out.rfind("Usage: hazewright-cli [options] [--] FILE|FOLDER...\n", 0), 0u)
        << help.out;
    EXPECT_EQ(help.err, "");
  }
}

// With --progress-interval 0 and no terminal, each image gives one "Processing" line. Outputs keep
// their input names with the extension lowercased ("Photo.PNG" becomes "Photo.png"), and a BMP
// stays a BMP.
TEST_F(CliRunTest, WritesEachImageWithPlainProgressAndSummary) {
  const std::string a = Png("in/Photo.PNG", 9);
  const std::string b = Png("in/b.png", 10);
  WriteAll(root_ / "in/c.bmp", AsString(EncodeBmp24(Picture(11, 7))));
  const Outcome outcome = Run({"-o", out_.string(), "-i", "3", "--progress-interval", "0", a, b,
                               (root_ / "in/c.bmp").string()});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.err, "Processing 1 / 3\nProcessing 2 / 3\nProcessing 3 / 3\n");
  EXPECT_EQ(outcome.out, "Operation complete for 3 image(s).\n");
  EXPECT_EQ(Names(out_), (std::set<std::string>{"Photo.png", "b.png", "c.bmp"}));

  // By default a log gets timestamped lines at intervals, and one where the run ends.
  const Outcome logged = Run({"-o", out_.string(), a, b});
  EXPECT_EQ(logged.exitCode, 0);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, end = 0;
  double perMinute = 0;
  // Seven conversions, with %n landing at the very end, mean the whole standard error is a single
  // timestamped line written when the run ended.
  EXPECT_EQ(std::sscanf(logged.err.c_str(),
                        "%4d-%2d-%2dT%2d:%2d:%2dZ 2/2 images, 0 failed, %lf images/min\n%n", &year,
                        &month, &day, &hour, &minute, &second, &perMinute, &end),
            7)
      << logged.err;
  EXPECT_EQ(static_cast<std::size_t>(end), logged.err.size()) << logged.err;
  EXPECT_GE(year, 2026);
  EXPECT_GT(perMinute, 0);
}

TEST_F(CliRunTest, DefaultOutputIsTheDesktopElsePicturesElseHomeAndQuietPrintsNothing) {
  const std::string input = Png("in/a.png", 8);
  const fs::path home = root_ / "home";
  // Folders made before each run, and where its output lands.
  const std::vector<std::pair<std::vector<std::string>, fs::path>> cases = {
      {{}, home},
      {{"Pictures"}, home / "Pictures"},
      {{"Pictures", "Desktop"}, home / "Desktop"},
  };
  // The cases run in order and made folders persist, so the third run sees both Pictures and
  // Desktop. Each output is removed after its check. -q silences both streams.
  for (const auto& [made, expected] : cases) {
    SCOPED_TRACE(expected.string());
    for (const std::string& folder : made) fs::create_directories(home / folder);
    const Outcome outcome = Run({"-q", input});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(fs::is_regular_file(expected / "a.png"));
    fs::remove(expected / "a.png");
  }
}

// With one job and no -k, the first failure ends the run. The failed image still gets its progress
// line, the third image is reported as not started, and standard output counts only the one image
// written.
TEST_F(CliRunTest, FirstFailureStopsTheRunWithExitOne) {
  const std::string missing = (root_ / "in/missing.png").string();
  const Outcome outcome = Run({"-j", "1", "--progress-interval", "0", "-o", out_.string(),
                               Png("in/a.png", 8), missing, Png("in/c.png", 9)});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err,
            "Processing 1 / 3\nProcessing 2 / 3\nhazewright-cli: " + missing +
                ": Cannot open file \"" + missing +
                "\". No such file or directory\nhazewright-cli: 1 image(s) not started\n");
  EXPECT_EQ(outcome.out, "Operation complete for 1 image(s).\n");
  EXPECT_EQ(Names(out_), std::set<std::string>{"a.png"});
}

TEST_F(CliRunTest, SkiaEngineRefusesAnExtensionItCannotWrite) {
  WriteAll(root_ / "in/b.bmp", AsString(EncodeBmp24(Picture(8, 8))));
  // The skia engine refuses the BMP by its extension, yet the PNG before it is still written; with
  // -q only the failure line remains.
  const Outcome outcome = Run({"-q", "-e", "skia", "-j", "1", "-o", out_.string(),
                               Png("in/a.png", 8), (root_ / "in/b.bmp").string()});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err,
            "hazewright-cli: " + (root_ / "in/b.bmp").string() + ": Invalid extension\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(Names(out_), std::set<std::string>{"a.png"});
}

// With -k the run goes on past failures. For every job count, all progress lines come first, and
// the failures follow in input order.
TEST_F(CliRunTest, KeepGoingListsEveryFailureInInputOrder) {
  for (const std::string jobs : {"1", "2", "4"}) {
    SCOPED_TRACE("-j " + jobs);
    fs::remove_all(out_);
    fs::create_directories(out_);
    const std::string first = (root_ / "in/missing-1.png").string();
    const std::string second = (root_ / "in/missing-2.png").string();
    const Outcome outcome =
        Run({"-k", "-j", jobs, "--progress-interval", "0", "-o", out_.string(), Png("in/a.png", 8),
             first, Png("in/b.png", 9), second, Png("in/c.png", 10)});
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

// Twelve inputs share two names, and a sentinel file already holds "img (3).png". The sentinel
// survives and the numbering skips it: the eight get img, img (2), and img (4) to img (9). The
// four get Pic and Pic (2) to Pic (4), with the extension lowercased. Each width appearing exactly
// once shows that every input got exactly one output.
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

// Two runs of the same twelve inputs into one folder yield 16 img names and 8 Pic names, with each
// width twice. So neither process overwrote the other's output or took its name.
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

// Large pictures at intensity 100 keep the run busy long enough to be interrupted. The codes 130
// and 143 (128 plus the signal) only label the trace; the process is expected to end by the signal
// itself.
TEST_F(CliRunTest, InterruptFinishesTheImagesInFlightAndStartsNoMore) {
  constexpr int kInputs = 40;
  std::vector<std::string> inputs;
  for (int i = 0; i < kInputs; ++i)
    inputs.push_back(Png("in/p" + std::to_string(i) + ".png", 300, 200));
  for (const auto& [signalNumber, exitCode] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(exitCode);
    fs::remove_all(out_);
    fs::create_directories(out_);
    std::vector<std::string> args = {"-i",
                                     "100",
                                     "-j",
                                     "2",
                                     "--progress-interval",
                                     "0",
                                     "--report",
                                     (root_ / "r.jsonl").string(),
                                     "-o",
                                     out_.string()};
    fs::remove(root_ / "r.jsonl");
    args.insert(args.end(), inputs.begin(), inputs.end());
    const pid_t pid = Start(args, "run");
    // Interrupt once the first image is done, so the run is surely under way.
    for (int wait = 0; wait < 6000; ++wait) {
      // Polls at most 6000 × 5 ms, that is 30 s, for the first progress line.
      if (ReadAll(root_ / "run.stderr").find("Processing 1 /") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(::kill(pid, signalNumber), 0);
    const Outcome outcome = Finish(pid, "run");

    // The tool dies of the signal, so a shell or a scheduler sees it was stopped.
    EXPECT_EQ(outcome.exitCode, -1);
    EXPECT_EQ(outcome.signal, signalNumber);
    EXPECT_NE(outcome.err.find(" image(s) not started\n"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("hazewright-cli: finishing the images in progress; interrupt "
                               "again to stop at once\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with("hazewright-cli: Interrupted\n")) << outcome.err;
    const std::set<std::string> names = Names(out_);
    EXPECT_GE(names.size(), 1u);
    EXPECT_LT(names.size(), static_cast<std::size_t>(kInputs));
    // The printed count matches the files left in the folder.
    EXPECT_EQ(outcome.out,
              "Operation complete for " + std::to_string(names.size()) + " image(s).\n");
    for (const std::string& name : names) {
      // Only finished outputs: no temporary file of an image cut short.
      EXPECT_TRUE(name.starts_with("p") && name.ends_with(".png")) << name;
    }
    // Every output is whole: each one decodes at the input's full 300 width.
    EXPECT_EQ(Widths(out_), (std::map<int, int>{{300, static_cast<int>(names.size())}}));
    // Every input is in the report: written, or not started.
    const std::string report = ReadAll(root_ / "r.jsonl");
    std::size_t written = 0, notStarted = 0;
    // 10 is the length of "status":", so the status value starts at that offset. Advancing at past
    // each match finds the next one.
    for (std::size_t at = 0; (at = report.find("\"status\":\"", at)) != std::string::npos; ++at) {
      written += report.compare(at + 10, 8, "written\"") == 0;
      notStarted += report.compare(at + 10, 12, "not-started\"") == 0;
    }
    EXPECT_EQ(written, names.size());
    // Written plus not-started accounts for all 40 inputs.
    EXPECT_EQ(written + notStarted, static_cast<std::size_t>(kInputs));
  }
}

// A private copy of the program makes its folder, where working files go, observable. After
// SIGKILL at each of the five delays, that folder holds only the program. The output folder has no
// dot-named file, and every published output decodes at the full 320 width. Outputs accumulate
// over the five runs.
TEST_F(CliRunTest, KilledRunsLeaveNoWorkingFileAndNoHiddenOutput) {
  const fs::path bin = CopyOfProgram();
  std::vector<std::string> args = {"-q", "-i", "60", "-j", "2", "-o", out_.string()};
  for (int i = 0; i < 6; ++i) args.push_back(Png("in/k" + std::to_string(i) + ".png", 320, 240));
  // Killed at moments spread over reading, blurring and writing.
  for (const int afterMs : {30, 120, 300, 700, 1500}) {
    SCOPED_TRACE("killed after " + std::to_string(afterMs) + " ms");
    const pid_t pid = Start(args, "kill");
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(Names(bin), std::set<std::string>{"hazewright-cli"});
    for (const std::string& name : Names(out_)) EXPECT_NE(name[0], '.') << name;
    // Whatever was published is whole.
    for (const auto& [width, count] : Widths(out_)) EXPECT_EQ(width, 320) << count;
  }
  // Finish is not called here, so the capture files are removed by hand.
  fs::remove(root_ / "kill.stdout");
  fs::remove(root_ / "kill.stderr");
}

// A working file aged 30 hours in the program's folder is removed at start-up, while a
// just-written one is kept.
TEST_F(CliRunTest, StartUpRemovesStaleWorkingFilesOfKilledRuns) {
  const fs::path bin = CopyOfProgram();
  const fs::path stale = bin / "tempq1w2e3r4.bmp";
  const fs::path fresh = bin / "tempa1s2d3f4.bmp";
  WriteAll(stale, "old");
  WriteAll(fresh, "new");
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(30));
  const Outcome outcome = Run({"-q", "-o", out_.string(), Png("in/a.png", 8)});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(Names(bin), (std::set<std::string>{"hazewright-cli", "tempa1s2d3f4.bmp"}));
}

TEST_F(CliRunTest, MaxMegapixelsRefusesAHugeScreenByNameAndBothSizes) {
  // A valid GIF: a 16384 x 16384 screen around one pixel.
  const std::string gif = {'G', 'I', 'F', '8', '9',    'a',    0,      0x40, 0,    0x40, '\x80', 0,
                           0,   0,   0,   0,   '\xff', '\xff', '\xff', 0x2C, 0,    0,    0,      0,
                           1,   0,   1,   0,   0,      2,      2,      0x44, 0x01, 0,    0x3B};
  const fs::path input = root_ / "in/screen.gif";
  WriteAll(input, gif);
  const Outcome outcome =
      Run({"-q", "--max-megapixels", "50", "-o", out_.string(), input.string()});
  // The screen's 16384 × 16384 = 268,435,456 pixels, shown as 268.4 megapixels, exceed the limit
  // of 50, so the run exits 1 and nothing is written.
  EXPECT_EQ(outcome.exitCode, 1);
  // Every failure line names its input first, then the error's own text.
  EXPECT_EQ(outcome.err, "hazewright-cli: " + input.string() + ": Image \"" + input.string() +
                             "\" is too large (16384 x 16384 pixels = 268.4 megapixels; at most 50 "
                             "megapixels).\n");
  EXPECT_TRUE(Names(out_).empty());
}

TEST_F(CliRunTest, InputsThatAreNotRegularFilesAreRefusedByName) {
  const fs::path fifo = root_ / "in/pipe.png";
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path device = root_ / "in/zero.png";
  fs::create_symlink("/dev/zero", device);
  // A FIFO and a symlink to /dev/zero, both named .png, are refused by both engines as not regular
  // files. -k lets both failures show, and nothing is written.
  for (const char* engine : {"internal", "skia"}) {
    const Outcome outcome = Run(
        {"-q", "-k", "-j", "1", "-e", engine, "-o", out_.string(), fifo.string(), device.string()});
    EXPECT_EQ(outcome.exitCode, 1) << engine;
    EXPECT_EQ(outcome.err, "hazewright-cli: " + fifo.string() + ": " + fifo.string() +
                               " is not a regular file\nhazewright-cli: " + device.string() + ": " +
                               device.string() + " is not a regular file\n")
        << engine;
  }
  EXPECT_TRUE(Names(out_).empty());
}

TEST_F(CliRunTest, ListsAndReportsMustBeRegularFilesOfBoundedSize) {
  const fs::path fifo = root_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Sparse: longer than either bound without taking the disk space.
  const fs::path huge = root_ / "huge";
  WriteAll(huge, "");
  // 2^30 + 1 bytes is one byte over 1024 MB and far over 256 MB, so this one sparse file trips
  // both size limits.
  fs::resize_file(huge, (std::uintmax_t{1} << 30) + 1);
  const std::string input = Png("in/a.png", 8);
  const std::string o = out_.string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string error;
  } cases[] = {
      {{"-o", o, "--files-from", "/dev/zero"},
       2,
       "cannot read file list '/dev/zero': /dev/zero is not a regular file\n" + kHint},
      {{"-o", o, "--files-from", fifo.string()},
       2,
       "cannot read file list '" + fifo.string() + "': " + fifo.string() +
           " is not a regular file\n" + kHint},
      {{"-o", o, "--files-from", huge.string()},
       2,
       "cannot read file list '" + huge.string() + "': " + huge.string() +
           " is larger than 256 MB\n" + kHint},
      {{"-o", o, "--resume", "/dev/zero", input},
       2,
       "cannot read report '/dev/zero': /dev/zero is not a regular file\n"},
      {{"-o", o, "--resume", fifo.string(), input},
       2,
       "cannot read report '" + fifo.string() + "': " + fifo.string() + " is not a regular file\n"},
      {{"-o", o, "--resume", huge.string(), input},
       2,
       "cannot read report '" + huge.string() + "': " + huge.string() +
           " is larger than 1024 MB\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.error;
    EXPECT_EQ(outcome.err, "hazewright-cli: " + c.error);
  }
  EXPECT_TRUE(Names(out_).empty());
}

// With every report write failing, no output is published, since none could be recorded. -k lets
// all four inputs run, and the run exits 1 with the write error named.
TEST_F(CliRunTest, AReportThatCannotBeWrittenLetsNoOutputTakeAName) {
  // /dev/full takes the report open but fails every write, as a full file system does.
  std::vector<std::string> args = {"-q", "-k",          "-j",       "2",
                                   "-o", out_.string(), "--report", "/dev/full"};
  for (int i = 0; i < 4; ++i) args.push_back(Png("in/p" + std::to_string(i) + ".png", 8 + i));
  const Outcome outcome = Run(args);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_NE(outcome.err.find("hazewright-cli: cannot write report '/dev/full': No space left on "
                             "device\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_TRUE(Names(out_).empty()) << "published without a record";
}

}  // namespace
}  // namespace hazewright
