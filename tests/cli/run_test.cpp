// The built hazewright-cli end to end: exit codes and messages, output naming under several
// jobs and several processes, keep-going, progress lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "imaging/codecs/codecs.h"
#include "imaging/raster.h"

extern char** environ;

namespace hazewright {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string AsString(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A smooth picture whose width tells the inputs apart once they are blurred.
Raster24 Picture(int width, int height) {
  Raster24 raster(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 3; ++x) raster.Row(y)[x] = static_cast<std::uint8_t>(x * 5 + y * 9);
  }
  return raster;
}

// A scratch tree with its own home, data and output folders; the program runs with HOME and the
// XDG folders pointed inside it, so the real user's folders are never touched.
class CliRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hw-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    out_ = root_ / "out";
    fs::create_directories(out_);
    fs::create_directories(root_ / "home");
    // Like a real ~/.local/share: the per-user data folder is only made below an existing one.
    fs::create_directories(root_ / "data");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes a PNG of the given width under root_/relative; returns its path.
  std::string Png(const std::string& relative, int width, int height = 12) {
    WriteAll(root_ / relative, AsString(EncodePngRgb(Picture(width, height))));
    return (root_ / relative).string();
  }

  // Twelve inputs in folders of their own: eight named "img.png", four "Pic.PNG". Their widths
  // firstWidth, firstWidth + 1, ... tell the outputs apart.
  std::vector<std::string> SameNamedInputs(int firstWidth, int height) {
    std::vector<std::string> inputs;
    for (int i = 0; i < 12; ++i) {
      const std::string name = i < 8 ? "img.png" : "Pic.PNG";
      inputs.push_back(Png("in/d" + std::to_string(i) + "/" + name, firstWidth + i, height));
    }
    return inputs;
  }

  pid_t Start(const std::vector<std::string>& args, const std::string& tag) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0) env.push_back(entry);
    }
    env.push_back("HOME=" + (root_ / "home").string());
    env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());

    std::vector<std::string> argv = {program_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPointers, envPointers;
    for (std::string& a : argv) argvPointers.push_back(a.data());
    for (std::string& e : env) envPointers.push_back(e.data());
    argvPointers.push_back(nullptr);
    envPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string outPath = (root_ / (tag + ".stdout")).string();
    const std::string errPath = (root_ / (tag + ".stderr")).string();
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, argvPointers.data(),
                                     envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failed, 0) << "cannot start " << program_;
    return failed == 0 ? pid : -1;
  }

  Outcome Finish(pid_t pid, const std::string& tag) {
    Outcome outcome;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      outcome.exitCode = WEXITSTATUS(status);
    }
    outcome.out = ReadAll(root_ / (tag + ".stdout"));
    outcome.err = ReadAll(root_ / (tag + ".stderr"));
    fs::remove(root_ / (tag + ".stdout"));
    fs::remove(root_ / (tag + ".stderr"));
    return outcome;
  }

  Outcome Run(const std::vector<std::string>& args) { return Finish(Start(args, "run"), "run"); }

  // Names of the entries in folder.
  static std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Width of every PNG in folder, counted.
  static std::map<int, int> Widths(const fs::path& folder) {
    std::map<int, int> widths;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string bytes = ReadAll(entry.path());
      const ByteSpan span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++widths[DecodePng(span).width];
    }
    return widths;
  }

  // A copy of the program in a folder of its own: the program's folder is its data folder when
  // it takes new files, so the copy's folder is where working files would show.
  fs::path CopyOfProgram() {
    const fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    fs::copy_file(kProgram, bin / "hazewright-cli");
    program_ = (bin / "hazewright-cli").string();
    return bin;
  }

  static constexpr char kProgram[] = HW_BIN_DIR "/hazewright-cli";
  std::string program_ = kProgram;
  fs::path root_, out_;
};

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
  EXPECT_EQ(help.out.rfind("Usage: hazewright-cli [options] FILE...\n", 0), 0u) << help.out;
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
  EXPECT_EQ(outcome.err, "Processing 1 / 3\nProcessing 2 / 3\nhazewright-cli: Cannot open file \"" +
                             missing + "\". No such file or directory\n");
  EXPECT_EQ(outcome.out, "Operation complete for 1 image(s).\n");
  EXPECT_EQ(Names(out_), std::set<std::string>{"a.png"});
}

TEST_F(CliRunTest, SkiaEngineRefusesAnExtensionItCannotWrite) {
  WriteAll(root_ / "in/b.bmp", AsString(EncodeBmp24(Picture(8, 8))));
  const Outcome outcome = Run({"-q", "-e", "skia", "-j", "1", "-o", out_.string(),
                               Png("in/a.png", 8), (root_ / "in/b.bmp").string()});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "hazewright-cli: Invalid extension\n");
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
      expected += "hazewright-cli: Cannot open file \"" + path + "\". No such file or directory\n";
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
  std::vector<std::string> args = {"-i", "100", "-j", "2", "-o", out_.string()};
  for (int i = 0; i < kInputs; ++i)
    args.push_back(Png("in/p" + std::to_string(i) + ".png", 300, 200));
  const pid_t pid = Start(args, "run");
  // Interrupt once the first image is done, so the run is surely under way.
  for (int wait = 0; wait < 6000; ++wait) {
    if (ReadAll(root_ / "run.stderr").find("Processing 1 /") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  const Outcome outcome = Finish(pid, "run");

  EXPECT_EQ(outcome.exitCode, 130);
  EXPECT_TRUE(outcome.err.ends_with("hazewright-cli: Interrupted\n")) << outcome.err;
  const std::set<std::string> names = Names(out_);
  EXPECT_GE(names.size(), 1u);
  EXPECT_LT(names.size(), static_cast<std::size_t>(kInputs));
  EXPECT_EQ(outcome.out, "Operation complete for " + std::to_string(names.size()) + " image(s).\n");
  for (const std::string& name : names) {
    // Only finished outputs: no temporary file of an image cut short.
    EXPECT_TRUE(name.starts_with("p") && name.ends_with(".png")) << name;
  }
  EXPECT_EQ(Widths(out_), (std::map<int, int>{{300, static_cast<int>(names.size())}}));
}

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
  fs::remove(root_ / "kill.stdout");
  fs::remove(root_ / "kill.stderr");
}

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
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "hazewright-cli: Image \"" + input.string() +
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
  for (const char* engine : {"internal", "skia"}) {
    const Outcome outcome = Run(
        {"-q", "-k", "-j", "1", "-e", engine, "-o", out_.string(), fifo.string(), device.string()});
    EXPECT_EQ(outcome.exitCode, 1) << engine;
    EXPECT_EQ(outcome.err, "hazewright-cli: " + fifo.string() +
                               " is not a regular file\nhazewright-cli: " + device.string() +
                               " is not a regular file\n")
        << engine;
  }
  EXPECT_TRUE(Names(out_).empty());
}

}  // namespace
}  // namespace hazewright
