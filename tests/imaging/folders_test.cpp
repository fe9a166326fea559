// Choosing the working-file folder: the program's own when it takes files, else a per-user one.
#include "imaging/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "imaging_fixture.h"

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
  // A prefix with a build tree inside it, and a link into the prefix.
  const std::string prefix = root_ + "/home";
  const std::string build = prefix + "/src/build";
  fs::create_directories(prefix + "/bin");
  fs::create_directories(build + "/bin");
  fs::create_directories(root_ + "/homework/bin");
  fs::create_directory_symlink(prefix + "/bin", root_ + "/link");
  const ProgramLayout layout{prefix, build};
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
      {build + "/bin", layout, false},             // the build tree is never an installation
      {build, layout, false},
      {root_, layout, false},
      {prefix + "/bin", {prefix + "/", build + "/"}, true},
      {prefix + "/bin", {"", build}, false},  // no prefix known
      {prefix + "/bin", {prefix, ""}, true},
      {"", layout, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInstalledProgramFolder(c.folder, c.layout), c.installed)
        << c.folder << " in " << c.layout.installPrefix << " built in " << c.layout.buildFolder;
  }
}

TEST_F(ChooseDataFolderTest, InstalledProgramUsesThePerUserFolderEvenWhenItCouldWrite) {
  // Root may write into /usr/bin; the rule must not depend on that probe.
  const std::string programFolder = root_ + "/usr/bin";
  const std::string userData = root_ + "/home/.local/share";
  fs::create_directories(programFolder);
  ASSERT_TRUE(IsFolderWritable(programFolder));
  EXPECT_EQ(ChooseDataFolder(programFolder, userData, "QUORVEL", "Hazewright",
                             {root_ + "/usr", root_ + "/build"}),
            userData + "/QUORVEL/Hazewright/");
  EXPECT_TRUE(fs::is_directory(userData + "/QUORVEL/Hazewright"));
  EXPECT_TRUE(fs::is_empty(programFolder));
  // The same folder run from a build tree under the prefix keeps its own folder.
  EXPECT_EQ(
      ChooseDataFolder(programFolder, userData, "QUORVEL", "Hazewright", {root_, root_ + "/usr"}),
      programFolder + "/");
}

TEST(BuiltProgramLayoutTest, TheTestProgramsRunInsideTheBuildTree) {
  const ProgramLayout layout = BuiltProgramLayout();
  EXPECT_FALSE(layout.installPrefix.empty());
  EXPECT_FALSE(layout.buildFolder.empty());
  EXPECT_FALSE(IsInstalledProgramFolder(HW_BIN_DIR, layout));
}

}  // namespace
}  // namespace hazewright
