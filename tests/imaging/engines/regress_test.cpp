// Every input that ever crashed, hung or took too much memory (tests/data/regress/, from fuzzing
// and from reports) goes through both engines: each fails with an ImageError or yields a file,
// within a memory ceiling.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/run/batch.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

namespace fs = std::filesystem;

// Pictures beyond this are refused from their headers, as --max-megapixels does; what remains
// must stay far below the ceiling through either engine.
constexpr std::int64_t kReplayPixels = 4'000'000;
constexpr std::size_t kTouchCeiling = std::size_t{256} << 20;

class RegressTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    SetMaxPixels(kReplayPixels);
  }
  void TearDown() override {
    SetMaxPixels(kMaxPixels);
    ScratchFolderTest::TearDown();
  }
};

std::vector<fs::path> RegressFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(HW_SOURCE_DIR) / "tests/data/regress"))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(RegressTest, EveryStoredInputFailsCleanlyOrSucceedsWithinTheCeiling) {
  const std::vector<fs::path> files = RegressFiles();
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    for (const Engine engine : {Engine::kInternal, Engine::kSkia}) {
      SCOPED_TRACE(file.filename().string() +
                   (engine == Engine::kInternal ? " (internal)" : " (skia)"));
      const ImageJob job{file.string(), out_, engine, 1};
      std::string outcome = "written";
      ExpectTouchedMemoryBelow(
          [&] {
            try {
              BlurOneImage(job, root_ + "/");
            } catch (const ImageError& e) {
              outcome = e.what();
              throw;
            }
          },
          kTouchCeiling);
      // An error must be one of ours, with text for the user.
      EXPECT_FALSE(outcome.empty());
    }
  }
  // Nothing but finished outputs in either folder.
  for (const std::string& name : Names(out_)) EXPECT_NE(name[0], '.') << name;
  EXPECT_EQ(Names(root_), std::vector<std::string>{"out"});
}

}  // namespace
}  // namespace hazewright
