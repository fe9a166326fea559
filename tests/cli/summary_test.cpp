// Summing up reports: the last outcome of each input over several reports and restarts.
#include "cli/summary.h"

#include <gtest/gtest.h>

#include <string>

namespace hazewright {
namespace {

std::string Line(const std::string& input, const std::string& status,
                 const std::string& output = {}, const std::string& error = {}) {
  const std::string kind = status == "failed" ? "damaged" : "";
  return FormatReportLine(
      {input, output, status, error, 5, "skia", 3, std::nullopt, kind, "0/2", "4:x"});
}

TEST(CliSummary, TheLastOutcomeOfEachInputWinsAcrossReportsAndRestarts) {
  // Shard 0 ran twice: b failed, then was fixed; c was never started the first time and failed
  // the second. Shard 1 wrote d and could not read a folder entry e.
  const std::string shard0 = Line("a", "naming", "o/a") + Line("a", "written", "o/a") +
                             Line("b", "failed", {}, "JPEG error #117") + Line("c", "not-started") +
                             Line("a", "skipped", "o/a") + Line("b", "written", "o/b") +
                             Line("c", "failed", {}, "Bitmap image is not valid");
  const std::string shard1 = Line("d", "written", "o/d") +
                             Line("e", "unreadable", {}, "Permission denied") + "{\"cut short";
  const ReportSummary summary = SummarizeReports({shard0, shard1});
  EXPECT_EQ(SummaryListing(summary),
            "written      a -> o/a\n"
            "written      b -> o/b\n"
            "failed       c: damaged: Bitmap image is not valid\n"
            "written      d -> o/d\n"
            "unreadable   e: Permission denied\n"
            "3 written, 1 failed, 0 not started, 1 unreadable\n");
  EXPECT_EQ(summary.badLines, 1);
  EXPECT_EQ(NotWrittenList(summary, '\0'), std::string("c\0e\0", 4));
  // A run cut short leaves its not-started inputs to retry as well.
  const ReportSummary stopped =
      SummarizeReports({Line("x", "written", "o/x") + Line("y", "not-started")});
  EXPECT_EQ(NotWrittenList(stopped, '\n'), "y\n");
  EXPECT_EQ(SummaryTotals(stopped), "1 written, 0 failed, 1 not started, 0 unreadable");
}

}  // namespace
}  // namespace hazewright
