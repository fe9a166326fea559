// Choosing the working-file folder: the program's own when it takes files, else a per-user one.
#include "imaging/io/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

namespace fs = std::filesystem;

class ChooseDataFolderTest : public ScratchFolderTest {};

TEST_F(ChooseDataFolderTest, WritableProgramFolderIsUsedWithATrailingSlash) {
  for (const std::string& folder : {root_, root_ + "/"}) {
    EXPECT_EQ(ChooseDataFolder(folder, root_ + "/unused", "QUORVEL", "Hazewright"), root_ + "/");
  }
  EXPECT_FALSE(fs::exists(root_ + "/unused"));
  EXPECT_FALSE(fs::exists(root_ + "/chk.tmp"));
}

TEST_F(ChooseDataFolderTest, OtherwiseMakesThePerUserFolderWithMissingParents) {
  // /proc never takes new files; a fresh account may lack ~/.local/share altogether.
  const std::string userData = root_ + "/home/.local/share";
  EXPECT_EQ(ChooseDataFolder("/proc", userData, "QUORVEL", "Hazewright"),
            userData + "/QUORVEL/Hazewright/");
  EXPECT_TRUE(fs::is_directory(userData + "/QUORVEL/Hazewright"));
  // Existing folders are fine the second time.
  EXPECT_EQ(ChooseDataFolder("/proc", userData + "/", "QUORVEL", "Hazewright"),
            userData + "/QUORVEL/Hazewright/");
}

TEST_F(ChooseDataFolderTest, InstalledProgramFolderIsATableOfPathRules) {
  // A prefix with a build tree inside it, whose executables' folder holds the marker, and links.
  const std::string prefix = root_ + "/home";
  const std::string build = prefix + "/src/build";
  const std::string marker = ".build-marker";
  fs::create_directories(prefix + "/bin");
  fs::create_directories(build + "/bin");
  std::ofstream(build + "/bin/" + marker) << "\n";
  fs::create_directories(root_ + "/homework/bin");
  fs::create_directory_symlink(prefix + "/bin", root_ + "/link");
  fs::create_directory_symlink(build + "/bin", root_ + "/build-link");
  const ProgramLayout layout{prefix, marker};
  struct Case {
    std::string folder;
    ProgramLayout layout;
    bool installed;
  };
  const Case cases[] = {
      {prefix + "/bin", layout, true},
      {prefix + "/bin/", layout, true},
      {prefix, layout, true},
      {prefix + "/bin/../bin", layout, true},
      {prefix + "/lib/hazewright", layout, true},  // need not exist yet
      {root_ + "/link", layout, true},             // links are resolved first
      {root_ + "/homework/bin", layout, false},    // a longer name is not inside the prefix
      {build + "/bin", layout, false},             // the build's executables lie by the marker
      {build + "/bin/", layout, false},
      {root_ + "/build-link", layout, false},
      {build, layout, true},  // only the marker tells, not the path
      {root_, layout, false},
      {prefix + "/bin", {prefix + "/", marker}, true},
      {prefix + "/bin", {"", marker}, false},  // no prefix known
      {build + "/bin", {prefix, ""}, true},    // no marker known: the prefix alone decides
      {"", layout, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInstalledProgramFolder(c.folder, c.layout), c.installed)
        << c.folder << " in " << c.layout.installPrefix << " marked by " << c.layout.buildMarker;
  }
}

TEST_F(ChooseDataFolderTest, InstalledProgramUsesThePerUserFolderEvenWhenItCouldWrite) {
  // Root may write into /usr/bin; the rule must not depend on that probe.
  const std::string programFolder = root_ + "/usr/bin";
  const std::string userData = root_ + "/home/.local/share";
  const ProgramLayout layout{root_ + "/usr", ".build-marker"};
  fs::create_directories(programFolder);
  ASSERT_TRUE(IsFolderWritable(programFolder));
  EXPECT_EQ(ChooseDataFolder(programFolder, userData, "QUORVEL", "Hazewright", layout),
            userData + "/QUORVEL/Hazewright/");
  EXPECT_TRUE(fs::is_directory(userData + "/QUORVEL/Hazewright"));
  EXPECT_TRUE(fs::is_empty(programFolder));
  // The same folder holding a build's marker keeps its own folder.
  std::ofstream(programFolder + "/.build-marker") << "\n";
  EXPECT_EQ(ChooseDataFolder(programFolder, userData, "QUORVEL", "Hazewright", layout),
            programFolder + "/");
}

TEST(BuiltProgramLayoutTest, TheBuildMarksTheFolderOfItsExecutables) {
  const ProgramLayout layout = BuiltProgramLayout();
  EXPECT_FALSE(layout.installPrefix.empty());
  ASSERT_FALSE(layout.buildMarker.empty());
  EXPECT_TRUE(fs::is_regular_file(fs::path(HW_BIN_DIR) / layout.buildMarker));
  // Even a prefix that holds the whole build tree does not make the build's programs installed.
  const std::string buildTree = fs::path(HW_BIN_DIR).parent_path().string();
  EXPECT_FALSE(IsInstalledProgramFolder(HW_BIN_DIR, {buildTree, layout.buildMarker}));
}

}  // namespace
}  // namespace hazewright
