// Runs the built hazewright-cli in a scratch tree of its own: spawning, outcomes, input pictures
// and output listings shared by the command-line tests.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "imaging/base/raster.h"
#include "imaging/codecs/codecs.h"

extern char** environ;

namespace hazewright {

namespace fs = std::filesystem;

struct Outcome {
  int exitCode = -1;  // -1 when killed by a signal
  int signal = 0;     // the signal that killed it
  std::string out, err;
};

inline std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string AsString(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A smooth picture whose width tells the inputs apart once they are blurred.
inline Raster24 Picture(int width, int height) {
  Raster24 raster(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 3; ++x) raster.Row(y)[x] = static_cast<std::uint8_t>(x * 5 + y * 9);
  }
  return raster;
}

struct SpawnOptions {
  std::string standardInput = "/dev/null";
  bool asNobody = false;         // run with the rights of user nobody (for tests that need denials)
  bool ownProcessGroup = false;  // lead a process group, as a shell's foreground job does
};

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

  // Starts argv (argv[0] the program's path) with its output in files named after tag.
  pid_t Spawn(std::vector<std::string> argv, const std::string& tag,
              const SpawnOptions& options = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0 &&
          entry.rfind("SHELL=", 0) != 0) {
        env.push_back(entry);
      }
    }
    env.push_back("HOME=" + (root_ / "home").string());
    env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
    env.push_back("SHELL=/bin/sh");

    std::vector<char*> argvPointers, envPointers;
    for (std::string& a : argv) argvPointers.push_back(a.data());
    for (std::string& e : env) envPointers.push_back(e.data());
    argvPointers.push_back(nullptr);
    envPointers.push_back(nullptr);
    const std::string outPath = (root_ / (tag + ".stdout")).string();
    const std::string errPath = (root_ / (tag + ".stderr")).string();

    if (options.asNobody) {
      // Only async-signal-safe calls between fork and exec.
      const pid_t pid = ::fork();
      if (pid == 0) {
        const int in = ::open(options.standardInput.c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 ||
            ::setuid(kNobody) != 0) {
          ::_exit(126);
        }
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
      }
      EXPECT_GT(pid, 0) << "cannot fork";
      return pid;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, options.standardInput.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.ownProcessGroup) {
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, argvPointers[0], &actions, &attributes,
                                     argvPointers.data(), envPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failed, 0) << "cannot start " << argv[0];
    return failed == 0 ? pid : -1;
  }

  pid_t Start(const std::vector<std::string>& args, const std::string& tag,
              const SpawnOptions& options = {}) {
    std::vector<std::string> argv = {program_};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(argv, tag, options);
  }

  // Runs a shell script; its positional parameters $1... are args, and $HW names the program.
  Outcome Shell(const std::string& script, const std::vector<std::string>& args) {
    return Finish(StartShell("/bin/sh", script, args), "shell");
  }
  // Starts a shell script as Shell does, with the shell given, under the tag "shell".
  pid_t StartShell(const std::string& shell, const std::string& script,
                   const std::vector<std::string>& args, const SpawnOptions& options = {}) {
    std::vector<std::string> argv = {shell, "-c", "HW='" + std::string(kProgram) + "'\n" + script,
                                     "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(argv, "shell", options);
  }

  Outcome Finish(pid_t pid, const std::string& tag) {
    Outcome outcome;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
      if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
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
  static constexpr gid_t kNobody = 65534;
  std::string program_ = kProgram;
  fs::path root_, out_;
};

}  // namespace hazewright
