// Output naming: splitting, the " (n)" search, and publishing that claims a free name atomically.
#include "imaging/io/unique_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/io/file_io.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

namespace fs = std::filesystem;

// Creates or truncates the file and writes content, so a test can occupy a name with a plain file
// whose bytes can be checked later.
void Touch(const std::string& path, const std::string& content = "x") {
  std::ofstream(path) << content;
}

std::string Content(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Copies each character of text into a Bytes payload for PublishFile.
Bytes BytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The folder keeps its trailing slash and the extension keeps its dot, so ".hidden" is all
// extension with an empty base. Number 1 means the unnumbered name, which is why each case
// rebuilds its own path.
TEST(SplitFileNameTest, SplitsAtTheLastSlashAndTheNamesLastDot) {
  struct Case {
    std::string path, folder, base, extension;
  };
  const Case cases[] = {
      {"/x/photo.jpg", "/x/", "photo", ".jpg"},
      {"/x/archive.jpg.zip", "/x/", "archive.jpg", ".zip"},
      {"/x.d/noext", "/x.d/", "noext", ""},
      {"/x/.hidden", "/x/", "", ".hidden"},
      {"/x/trailing.", "/x/", "trailing", "."},
      {"plain.PNG", "", "plain", ".PNG"},
      {"/x/", "/x/", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const SplitName name = SplitFileName(c.path);
    EXPECT_EQ(name.folder, c.folder);
    EXPECT_EQ(name.base, c.base);
    EXPECT_EQ(name.extension, c.extension);
    EXPECT_EQ(NumberedPath(name, 1), c.path);
  }
  // The split is at the name's last dot, so "a.b.png" numbered 2 becomes "a.b" + " (2)" + ".png".
  EXPECT_EQ(NumberedPath(SplitFileName("/x/a.b.png"), 2), "/x/a.b (2).png");
  EXPECT_EQ(NumberedPath(SplitFileName("/x/noext"), 12), "/x/noext (12)");
}

// The folder gets a slash only when it lacks one, the base is kept as it is, and only the
// extension's A-Z letters are lowered.
TEST(OutputPathForTest, JoinsFolderBaseAndLoweredExtension) {
  struct Case {
    std::string folder, input, expected;
  };
  const Case cases[] = {
      {"/out", "/in/a.PNG", "/out/a.png"},
      {"/out/", "/in/a.PNG", "/out/a.png"},
      {"/", "/in/Photo.JpEg", "/Photo.jpeg"},
      {"/out", "/in/Ünï.TÏF", "/out/Ünï.tÏf"},  // only A-Z are lowered
      {"/out", "/in.d/noext", "/out/noext"},
      {"/out", "/in/MIXED.Name.GIF", "/out/MIXED.Name.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(OutputPathFor(c.folder, c.input), c.expected);
  }
}

class UniqueNameTest : public ScratchFolderTest {};

// A free path comes back unchanged. With a.png and a (2).png taken, the count starts at 2, finds
// that name taken too, and stops at 3.
TEST_F(UniqueNameTest, CountsFromTwoOverFilesOnlyWithLinksFollowed) {
  EXPECT_EQ(MakeUniqueFileName(out_ + "a.png"), out_ + "a.png");
  Touch(out_ + "a.png");
  Touch(out_ + "a (2).png");
  EXPECT_EQ(MakeUniqueFileName(out_ + "a.png"), out_ + "a (3).png");

  // A folder, or a link to a folder or to nothing, is not a file; a link to a file is.
  fs::create_directory(out_ + "b.png");
  EXPECT_EQ(MakeUniqueFileName(out_ + "b.png"), out_ + "b.png");
  fs::create_symlink(out_ + "a.png", out_ + "c.png");
  fs::create_symlink(out_ + "missing", out_ + "c (2).png");
  // c.png is taken because it links to a file. The dangling link at c (2).png does not count as a
  // file, so that name is returned.
  EXPECT_EQ(MakeUniqueFileName(out_ + "c.png"), out_ + "c (2).png");

  // Candidates come from the first path's parts, never from a numbered one.
  Touch(out_ + "d (2).jpg");
  // The base here is "d (2)" itself, so the first numbered candidate is "d (2) (2).jpg". The count
  // is not continued from the 2 already in the name.
  EXPECT_EQ(MakeUniqueFileName(out_ + "d (2).jpg"), out_ + "d (2) (2).jpg");
  EXPECT_EQ(MakeUniqueFileName(out_ + "d.jpg"), out_ + "d.jpg");
}

// Unlike MakeUniqueFileName, publishing also skips a folder and a dangling link, because the name
// must be free to create. Numbers 2 and 3 are held that way, so the output lands on 4.
TEST_F(UniqueNameTest, PublishingWalksPastAnythingThatHoldsTheName) {
  Touch(out_ + "a.png", "old");
  fs::create_directory(out_ + "a (2).png");
  fs::create_symlink(out_ + "nowhere", out_ + "a (3).png");

  EXPECT_EQ(PublishFile(out_ + "a.png", BytesOf("new"), NameClash::kNextFree), out_ + "a (4).png");
  EXPECT_EQ(Content(out_ + "a (4).png"), "new");
  EXPECT_EQ(Content(out_ + "a.png"), "old");
  EXPECT_FALSE(fs::exists(out_ + "nowhere"));  // the dangling link was not written through
  EXPECT_EQ(Names(out_),
            (std::vector<std::string>{"a (2).png", "a (3).png", "a (4).png", "a.png"}));

  // Without a NameClash argument a taken name raises ImageError. Its text ends with the system's
  // reason, "File exists".
  try {
    PublishFile(out_ + "a.png", BytesOf("exact"));
    FAIL() << "a taken name must not be replaced";
  } catch (const ImageError& e) {
    EXPECT_STREQ(e.what(), ("Cannot create file \"" + out_ + "a.png\". File exists").c_str());
  }
  EXPECT_EQ(Content(out_ + "a.png"), "old");
  EXPECT_EQ(Names(out_).size(), 4u);  // no temporary file stays
}

TEST_F(UniqueNameTest, ConcurrentPublishersEachGetTheirOwnName) {
  constexpr int kWriters = 8;
  constexpr int kEach = 6;
  // Writer t publishes kEach outputs all called img.gif, each holding "t/k".
  const auto write = [&](int t) {
    std::vector<std::string> written;
    for (int k = 0; k < kEach; ++k) {
      const std::string text = std::to_string(t) + "/" + std::to_string(k);
      written.push_back(PublishFile(out_ + "img.gif", BytesOf(text), NameClash::kNextFree));
    }
    return written;
  };
  std::set<std::string> expectedNames, expectedTexts;
  for (int n = 1; n <= kWriters * kEach; ++n)
    expectedNames.insert(NumberedPath(SplitFileName("img.gif"), n));
  for (int t = 0; t < kWriters; ++t)
    for (int k = 0; k < kEach; ++k)
      expectedTexts.insert(std::to_string(t) + "/" + std::to_string(k));

  for (const bool unnamed : {true, false}) {
    for (const bool processes : {false, true}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed files, " : "named fallback, ") +
                   (processes ? "processes" : "threads"));
      SetUnnamedFilesEnabled(unnamed);
      // Each combination starts in an empty folder, so numbering restarts at 1 and the 48 names
      // must fill 1 to 48 with no gaps.
      fs::remove_all(out_);
      fs::create_directory(out_);
      std::vector<std::vector<std::string>> written(kWriters);
      if (processes) {
        std::vector<pid_t> children;
        for (int t = 0; t < kWriters; ++t) {
          const pid_t child = ::fork();
          ASSERT_GE(child, 0);
          // The child reports a failure only through its exit code. _exit ends it without running
          // atexit handlers or static destructors inherited from the test process.
          if (child == 0) {
            try {
              write(t);
            } catch (...) {
              ::_exit(1);
            }
            ::_exit(0);
          }
          children.push_back(child);
        }
        for (const pid_t child : children) {
          int status = 0;
          ASSERT_EQ(::waitpid(child, &status, 0), child);
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
      } else {
        // Each jthread joins when the vector is destroyed at the end of this block, so every
        // writer has finished before the folder is listed.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kWriters; ++t) threads.emplace_back([&, t] { written[t] = write(t); });
      }
      const std::vector<std::string> names = Names(out_);
      EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expectedNames);
      // Every output under a name of its own: no name holds another writer's file.
      std::set<std::string> texts;
      for (const std::string& name : names) texts.insert(Content(out_ + name));
      EXPECT_EQ(texts, expectedTexts);
      // Only threads fill written. A forked child's return value never reaches the parent, so this
      // check is skipped for processes.
      for (int t = 0; t < kWriters && !processes; ++t)
        for (int k = 0; k < kEach; ++k)
          EXPECT_EQ(Content(written[t][k]), std::to_string(t) + "/" + std::to_string(k));
    }
  }
  SetUnnamedFilesEnabled(true);
}

TEST_F(UniqueNameTest, ARunNamesManySameNamedOutputsWithLooksInProportionToTheirNumber) {
  constexpr int kOutputs = 400;
  // Another program's file in the middle of the numbers, and one taken after the run began.
  Touch(out_ + "same (150).png", "theirs");
  const ScopedPublishRun run;
  // The counter difference measures only this run's lookups. The bound allows three looks per
  // output, 1,200 in all.
  const std::uint64_t before = NameLooksMade();
  for (int i = 0; i < kOutputs; ++i) {
    if (i == 300) Touch(out_ + "same (302).png", "theirs too");
    // Outputs skip 150 from i = 149 on, and 302 from i = 300 on. For example, i = 149 gives 151,
    // and i = 300 gives 303 because 302 was taken just before that publish.
    const std::string expected =
        NumberedPath(SplitFileName(out_ + "same.png"), i + 1 + (i >= 149) + (i >= 300));
    ASSERT_EQ(PublishFile(out_ + "same.png", BytesOf(std::to_string(i)), NameClash::kNextFree),
              expected);
  }
  // A walk from 1 for each output would look about kOutputs^2 / 2 = 80,000 times.
  EXPECT_LE(NameLooksMade() - before, 3u * kOutputs);
  EXPECT_EQ(Content(out_ + "same (150).png"), "theirs");
  EXPECT_EQ(Content(out_ + "same (302).png"), "theirs too");
  EXPECT_EQ(Content(out_ + "same (402).png"), "399");
  EXPECT_EQ(Names(out_).size(), static_cast<std::size_t>(kOutputs + 2));
}

// The first run takes a.png, a (2).png and a (3).png. After a (2) is removed, a new run searches
// from the start again and reuses it, then passes the taken a (3) to reach a (4).
TEST_F(UniqueNameTest, EachRunLooksAgainFromTheFirstFreeName) {
  {
    const ScopedPublishRun run;
    for (int i = 0; i < 3; ++i) PublishFile(out_ + "a.png", BytesOf("x"), NameClash::kNextFree);
  }
  // Removed between runs: the next run takes the freed name again.
  fs::remove(out_ + "a (2).png");
  const ScopedPublishRun run;
  EXPECT_EQ(PublishFile(out_ + "a.png", BytesOf("y"), NameClash::kNextFree), out_ + "a (2).png");
  EXPECT_EQ(PublishFile(out_ + "a.png", BytesOf("z"), NameClash::kNextFree), out_ + "a (4).png");
}

// A missing folder cannot be passed by trying the next number, so kNextFree still fails with the
// system's reason, "No such file or directory".
TEST_F(UniqueNameTest, MissingFolderFailsWithItsReason) {
  try {
    PublishFile(out_ + "missing/a.png", BytesOf("x"), NameClash::kNextFree);
    FAIL();
  } catch (const ImageError& e) {
    EXPECT_STREQ(
        e.what(),
        ("Cannot create file \"" + out_ + "missing/a.png\". No such file or directory").c_str());
  }
}

}  // namespace
}  // namespace hazewright
