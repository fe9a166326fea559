// Progress display: the bar's layout, the time-left estimate and what reaches standard error.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace hazewright {
namespace {

// Values round up to whole seconds and clamp at zero: 0.2 gives 0:01, 59.5 gives 60 s and so 1:00,
// and 3599.2 gives 3600 s, the first value shown with hours. Minutes are padded to two digits only
// when hours are shown.
TEST(CliFormatDuration, RoundsUpToWholeSeconds) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0:00"},    {-2, "0:00"},        {0.2, "0:01"},     {7, "0:07"},         {59.5, "1:00"},
      {754, "12:34"}, {3599.2, "1:00:00"}, {3723, "1:02:03"}, {36000, "10:00:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatDuration(seconds), text) << seconds;
}

// The 20-cell bar fills done × 20 / total, rounded down: 12 of 50 gives 4 marks and 49 of 50 gives
// 19, so only a finished run fills it. The done count is padded to the width of total, and a
// missing estimate prints "--:--".
TEST(CliBarLine, FillsInProportionAndAlignsTheCount) {
  const std::vector<std::tuple<int, int, std::optional<double>, std::string>> cases = {
      {0, 50, std::nullopt, "[....................]  0 / 50  ETA --:--"},
      {12, 50, 31.0, "[####................] 12 / 50  ETA 0:31"},
      {1, 3, 4.0, "[######..............] 1 / 3  ETA 0:04"},
      {49, 50, 0.4, "[###################.] 49 / 50  ETA 0:01"},
      {50, 50, 0.0, "[####################] 50 / 50  ETA 0:00"},
      {7, 1000, 5000.0, "[....................]    7 / 1000  ETA 1:23:20"},
  };
  for (const auto& [done, total, left, line] : cases) {
    EXPECT_EQ(BarLine(done, total, left), line) << done << " / " << total;
  }
}

// A display writing into out_, with a clock the test moves by hand.
class CliProgressDisplayTest : public ::testing::Test {
 protected:
  // The display writes through a sink that appends to out_ and reads its time from now_, so each
  // check sees exactly what one call wrote at a time the test set.
  ProgressDisplay Make(bool terminal, int total) {
    return ProgressDisplay([this](const std::string& text) { out_ += text; }, terminal, total,
                           [this] { return now_; });
  }
  std::string out_;
  double now_ = 1000;
};

TEST_F(CliProgressDisplayTest, PlainLinesCountFinishedImages) {
  ProgressDisplay display = Make(false, 3);
  display.Begin();
  EXPECT_EQ(out_, "");
  for (int done = 1; done <= 3; ++done) display.Finished(done);
  display.End();
  EXPECT_EQ(out_, "Processing 1 / 3\nProcessing 2 / 3\nProcessing 3 / 3\n");
}

// The estimate is the mean time per finished image times the images left: 10 s / 1 × 3 = 30 s,
// then 15 s / 2 × 2 = 15 s.
TEST_F(CliProgressDisplayTest, TerminalBarIsRedrawnInPlaceWithTheMeanTimeLeftThenCleared) {
  ProgressDisplay display = Make(true, 4);
  display.Begin();
  const std::string first = "[....................] 0 / 4  ETA --:--";
  EXPECT_EQ(out_, "\r" + first);
  out_.clear();

  // Later lines are one character shorter than the first ("0:30" against "--:--"): a blank
  // covers the rest.
  now_ += 10;  // 10 s per image so far, 3 to go
  display.Finished(1);
  EXPECT_EQ(out_, "\r[#####...............] 1 / 4  ETA 0:30 ");
  out_.clear();

  now_ += 5;  // 7.5 s per image, 2 to go
  display.Finished(2);
  EXPECT_EQ(out_, "\r[##########..........] 2 / 4  ETA 0:15 ");
  out_.clear();

  display.End();
  // End blanks the widest line drawn so far, here the 40-character first one, and then returns the
  // cursor.
  EXPECT_EQ(out_, "\r" + std::string(first.size(), ' ') + "\r");
}

TEST_F(CliProgressDisplayTest, ShorterRedrawCoversTheLongerLineBefore) {
  ProgressDisplay display = Make(true, 2);
  display.Begin();
  now_ += 4000;  // the first image took over an hour: "1:06:40" left
  display.Finished(1);
  const std::string longLine = "[##########..........] 1 / 2  ETA 1:06:40";
  ASSERT_NE(out_.find(longLine), std::string::npos) << out_;
  out_.clear();

  now_ += 1;
  display.Finished(2);
  const std::string shortLine = "[####################] 2 / 2  ETA 0:00";
  // The finished line is two characters shorter than the one before it, so two blanks erase that
  // line's tail.
  EXPECT_EQ(out_, "\r" + shortLine + std::string(longLine.size() - shortLine.size(), ' '));
  out_.clear();
  display.End();
  EXPECT_EQ(out_, "\r" + std::string(longLine.size(), ' ') + "\r");
}

// The full line is 40 characters. At 30 columns the bar shrinks to 9 cells with 4 of them marked,
// for 28 characters. At 24 only the 17-character count and estimate remain.
TEST(CliBarLine, NarrowsAndThenDropsTheBarToFitTheTerminal) {
  const std::vector<std::tuple<int, std::string>> cases = {
      {80, "[##########..........]  5 / 10  ETA 0:05"},
      {41, "[##########..........]  5 / 10  ETA 0:05"},
      {30, "[####.....]  5 / 10  ETA 0:05"},
      {24, " 5 / 10  ETA 0:05"},
  };
  for (const auto& [columns, line] : cases) {
    const std::string drawn = BarLine(5, 10, 5.0, columns);
    EXPECT_EQ(drawn, line) << columns;
    // A drawn line must stay strictly shorter than the column count.
    EXPECT_LT(drawn.size(), static_cast<std::size_t>(columns)) << columns;
  }
}

// Log lines come only after enough time has passed. The rate is images per minute of now_: 120 in
// 180 s is 40.0.
TEST_F(CliProgressDisplayTest, LogLinesComeAtIntervalsWithTimeCountsAndRateAndOneAtTheEnd) {
  std::time_t wall = 1797271205;  // 2026-12-14T18:00:05Z
  ProgressDisplay display([this](const std::string& text) { out_ += text; },
                          ProgressStyle{false, 0, 10}, 300, [this] { return now_; },
                          [&wall] { return wall; });
  display.Begin();
  now_ += 4;
  display.Finished(1, 0);
  EXPECT_EQ(out_, "");  // not yet ten seconds
  now_ += 176;
  wall += 180;
  display.Finished(120, 2);
  EXPECT_EQ(out_, "2026-12-14T18:03:05Z 120/300 images, 2 failed, 40.0 images/min\n");
  out_.clear();
  now_ += 1;
  display.Finished(121, 2);
  // One second later is too soon for a log line, so End writes the last one: 121 in 181 s is 40.1
  // per minute, under the unchanged wall time.
  display.End();
  EXPECT_EQ(out_, "2026-12-14T18:03:05Z 121/300 images, 2 failed, 40.1 images/min\n");
  out_.clear();
  display.End();  // nothing new since the last line
  EXPECT_EQ(out_, "");
}

}  // namespace
}  // namespace hazewright
