// Summing up run reports: each input's last outcome over any number of reports and restarts.
#pragma once

#include <string>
#include <vector>

#include "cli/report.h"

namespace hazewright {

struct InputOutcome {
  std::string input;
  std::string status;  // "written", "failed", "not-started" or "unreadable"
  std::string output;  // when written
  std::string error;   // when failed or unreadable
  std::string kind;    // when failed: "damaged", "unsupported", ... (empty in older reports)
};

struct ReportSummary {
  std::vector<InputOutcome> inputs;  // in the order each input first appears
  int written = 0, failed = 0, notStarted = 0, unreadable = 0;
  int badLines = 0;  // lines that are not report lines
};

// The reports' texts, read in order: an input's later line overrides its earlier ones. "skipped"
// counts as written (its output was in place); "naming" lines say nothing of an outcome.
ReportSummary SummarizeReports(const std::vector<std::string>& reportTexts);

// One line per input: "written      INPUT -> OUTPUT", "failed       INPUT: kind: error",
// "not-started  INPUT", "unreadable   INPUT: reason"; then the totals line.
std::string SummaryListing(const ReportSummary& summary);

// "3 written, 1 failed, 0 not started, 0 unreadable".
std::string SummaryTotals(const ReportSummary& summary);

// The inputs not written, each followed by separator: a list --files-from reads back.
std::string NotWrittenList(const ReportSummary& summary, char separator);

}  // namespace hazewright
