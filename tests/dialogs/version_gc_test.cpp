// The version block survives a link that drops every section nothing refers to.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/versioninfo.h"

namespace hazewright {
namespace {

TEST(VersionGcTest, BlockSurvivesGarbageCollectedSections) {
  // Built with -ffunction-sections -fdata-sections -Wl,--gc-sections; nothing names the block.
  const std::string exe = HW_BIN_DIR "/../tests/bin/version_gc_probe";
  TEXEVersionData data;
  GetEXEVersionData(exe, data);
  EXPECT_EQ(data.CompanyName, u"QUORVEL");
  EXPECT_EQ(data.ProductName, u"Hazewright");
  EXPECT_EQ(data.OriginalFileName, u"version_gc_probe");
  EXPECT_EQ(GetEXEFileVersionMS(exe), 0x00020001u);
}

}  // namespace
}  // namespace hazewright
