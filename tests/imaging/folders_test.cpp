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

}  // namespace
}  // namespace hazewright
