// Inputs of a run: splitting file lists, walking folders, shards and mirrored output folders.
#include "cli/inputs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace hazewright {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// Each case holds the text, whether the list is NUL-separated, and the expected names. For
// example, "a.png\n\n\nb.png" gives the two names with the empty pieces dropped.
TEST(CliSplitFileList, SplitsOnTheSeparatorOnly) {
  // Built with the length constructor, since a "\0" inside a literal would end the string there.
  const std::string nul(1, '\0');
  const std::vector<std::tuple<std::string, bool, Paths>> cases = {
      {"", false, {}},
      {"a.png\nb c.png\n", false, {"a.png", "b c.png"}},
      {"a.png\n\n\nb.png", false, {"a.png", "b.png"}},  // blank lines dropped, no last '\n'
      {" lead and trail \n-dash.png\n", false, {" lead and trail ", "-dash.png"}},
      {"crlf.png\r\n", false, {"crlf.png\r"}},  // a name may end in '\r'; nothing is trimmed
      {"new\nline.png" + nul + "b.png" + nul, true, {"new\nline.png", "b.png"}},
      {nul + nul + "a" + nul + "b", true, {"a", "b"}},
  };
  for (const auto& [text, nullSeparated, expected] : cases) {
    EXPECT_EQ(SplitFileList(text, nullSeparated), expected) << ::testing::PrintToString(text);
  }
}

TEST(CliTakeShard, ShardsSplitTheSortedListExactly) {
  Paths all;
  // Since 41 is prime and 37 is not a multiple of it, i * 37 % 41 reaches each value 0 to 40
  // exactly once in a scrambled order (i=1 gives 37, i=2 gives 33), so there are 41 distinct
  // names.
  for (int i = 0; i < 41; ++i) all.push_back("in/" + std::to_string(i * 37 % 41) + ".png");
  Paths reversed(all.rbegin(), all.rend());
  // Both 41 and 50 are counted: 41 gives one file per shard, and with 50 shards there are more
  // shards than files, so some shards are empty.
  for (const int count : {1, 4, 7, 41, 50}) {
    std::multiset<std::string> seen;
    for (int index = 0; index < count; ++index) {
      const Paths mine = TakeShard(all, {index, count});
      // Every worker picks the same part whatever order its list came in.
      EXPECT_EQ(TakeShard(reversed, {index, count}), mine);
      // Shards are balanced to within one: with 4 shards each holds 10 or 11 of the 41, and with
      // 50 each holds 0 or 1.
      EXPECT_LE(mine.size(), all.size() / count + 1);
      EXPECT_GE(mine.size(), all.size() / count);
      seen.insert(mine.begin(), mine.end());
    }
    // The union of all shards, duplicates included, must equal the input, so no file is lost or
    // taken twice.
    EXPECT_EQ(seen, std::multiset<std::string>(all.begin(), all.end())) << count << " shards";
  }
  // Positions in the sorted list: 0/4 takes the 1st, 5th, 9th ...
  EXPECT_EQ(TakeShard({"e", "a", "d", "c", "b", "f"}, {1, 4}), (Paths{"b", "f"}));
}

// The input's folders below the root reappear below /out, with dot segments resolved by name
// alone; a root of "/" keeps the input's whole folder path.
TEST(CliMirroredFolder, KeepsTheFoldersBelowTheRoot) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"/pics", "/pics/a.jpg", "/out"},
      {"/pics", "/pics/2024/may/a.jpg", "/out/2024/may"},
      {"/pics/", "/pics/./2024/../2025/a.jpg", "/out/2025"},
      {"/", "/pics/a.jpg", "/out/pics"},
  };
  for (const auto& [root, input, expected] : cases) {
    EXPECT_EQ(MirroredFolder("/out", fs::path(root).lexically_normal().string(), input), expected)
        << input;
  }
}

class CliGatherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/hw-gather-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates the parent folders and a one-byte file; the contents are not an image, so any choice
  // among these files can rest only on names.
  std::string File(const std::string& relative) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << "x";
    return (root_ / relative).string();
  }
  std::string At(const std::string& relative) const { return (root_ / relative).string(); }

  GatheredInputs Gather(const Paths& named, Engine engine = Engine::kInternal,
                        const std::string& skip = {}) {
    problems_.clear();
    return GatherInputs(named, {true, engine, skip},
                        [this](const std::string& path, const std::string& reason) {
                          problems_.push_back(path + ": " + reason);
                        });
  }

  fs::path root_;
  Paths problems_;
};

// Only names with an extension the engine handles are kept. Case is ignored (b.PNG), and the order
// is by byte, so A.bmp comes before a.jpg. Folder links inside the walk are not followed, so
// x.tiff appears once; file links are kept.
TEST_F(CliGatherTest, WalkKeepsWhatTheEngineWritesInSortedOrder) {
  for (const char* name : {"t/b.PNG", "t/a.jpg", "t/c.txt", "t/sub/z.gif", "t/sub/y.webp",
                           "t/sub2/x.tiff", "t/A.bmp", "t/noext"}) {
    File(name);
  }
  fs::create_directories(root_ / "t/empty");
  fs::create_symlink(root_ / "t", root_ / "t/sub/loop");            // a loop, not followed
  fs::create_symlink(root_ / "t/sub2", root_ / "t/linked");         // a linked folder
  fs::create_symlink(root_ / "t/a.jpg", root_ / "t/sub/link.jpg");  // a linked file is kept
  fs::create_symlink(root_ / "nowhere.png", root_ / "t/broken.png");

  const GatheredInputs internal = Gather({At("t")});
  EXPECT_EQ(internal.paths, (Paths{At("t/A.bmp"), At("t/a.jpg"), At("t/b.PNG"),
                                   At("t/sub/link.jpg"), At("t/sub/z.gif"), At("t/sub2/x.tiff")}));
  // A broken link is the only problem reported, with the system's error text as the reason.
  EXPECT_EQ(problems_, Paths{At("t/broken.png") + ": No such file or directory"});
  EXPECT_EQ(internal.commonRoot, At("t"));

  // Skia keeps webp but drops the bmp, gif and tiff files that the internal engine takes.
  const GatheredInputs skia = Gather({At("t") + "/"}, Engine::kSkia);
  EXPECT_EQ(skia.paths, (Paths{At("t/") + "a.jpg", At("t/") + "b.PNG", At("t/") + "sub/link.jpg",
                               At("t/") + "sub/y.webp"}));
}

// Named files keep the order given, and the common root is the deepest folder holding them all,
// here p for p/x and p/y/deep.
TEST_F(CliGatherTest, NamedInputsKeepTheirOrderAndSetTheCommonRoot) {
  const std::string a = File("p/x/a.png"), b = File("p/y/deep/b.png"), c = File("p/x/c.png");
  const GatheredInputs files = Gather({c, a, b});
  EXPECT_EQ(files.paths, (Paths{c, a, b}));
  EXPECT_EQ(files.commonRoot, At("p"));

  // A walked folder counts as itself; a named link to a folder is walked.
  fs::create_symlink(root_ / "p/y", root_ / "ylink");
  // A folder link named directly is walked, and its paths keep the link's name rather than the
  // target's.
  const GatheredInputs walked = Gather({At("ylink")});
  EXPECT_EQ(walked.paths, Paths{At("ylink/deep/b.png")});
  EXPECT_EQ(walked.commonRoot, At("ylink"));

  // Names that cannot be examined stay inputs: their images fail with the reason later.
  EXPECT_EQ(Gather({At("p/missing.png")}).paths, Paths{At("p/missing.png")});
  EXPECT_TRUE(problems_.empty());
}

TEST_F(CliGatherTest, SkipsTheOutputFolderAndRefusesFoldersWithoutRecursion) {
  File("t/a.png");
  File("t/out/a.png");
  // The skip folder lies inside the walked folder, and nothing below it is gathered.
  EXPECT_EQ(Gather({At("t")}, Engine::kInternal, At("t/out")).paths, Paths{At("t/a.png")});

  try {
    // Default options do not allow folders, so naming one throws UsageError even after a valid
    // file.
    GatherInputs({At("t/a.png"), At("t")}, {}, [](const std::string&, const std::string&) {});
    ADD_FAILURE() << "a folder without -r was accepted";
  } catch (const UsageError& e) {
    EXPECT_EQ(std::string(e.what()),
              "'" + At("t") + "' is a folder; use -r to blur the images below it");
  }
}

}  // namespace
}  // namespace hazewright
