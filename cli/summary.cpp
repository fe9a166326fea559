// Each input's last outcome over several run reports, as a listing or a list to retry.
#include "cli/summary.h"

#include <unordered_map>

namespace hazewright {

// position maps each input to its index in summary.inputs. The first line of an input fixes its
// place, and later lines, in the same report or a later one, replace its outcome there. Totals are
// counted after all reports, once per input, by its last status.
ReportSummary SummarizeReports(const std::vector<std::string>& reportTexts) {
  ReportSummary summary;
  std::unordered_map<std::string, std::size_t> position;
  for (const std::string& text : reportTexts) {
    summary.badLines += ForEachReportLine(text, [&](const ReportLine& line) {
      // kind is copied whatever the status; SummaryListing shows it only for failures.
      InputOutcome outcome{line.input, line.status, {}, {}, line.kind};
      if (line.status == "written" || line.status == "skipped") {
        outcome.status = "written";
        outcome.output = line.output;
      } else if (line.status == "failed" || line.status == "unreadable") {
        outcome.error = line.error;
      } else if (line.status != "not-started") {
        return;  // "naming", or a status of a later version
      }
      const auto [at, added] = position.try_emplace(line.input, summary.inputs.size());
      if (added) {
        summary.inputs.push_back(std::move(outcome));
      } else {
        summary.inputs[at->second] = std::move(outcome);
      }
    });
  }
  for (const InputOutcome& outcome : summary.inputs) {
    if (outcome.status == "written") ++summary.written;
    if (outcome.status == "failed") ++summary.failed;
    if (outcome.status == "not-started") ++summary.notStarted;
    if (outcome.status == "unreadable") ++summary.unreadable;
  }
  return summary;
}

std::string SummaryTotals(const ReportSummary& summary) {
  return std::to_string(summary.written) + " written, " + std::to_string(summary.failed) +
         " failed, " + std::to_string(summary.notStarted) + " not started, " +
         std::to_string(summary.unreadable) + " unreadable";
}

std::string SummaryListing(const ReportSummary& summary) {
  std::string text;
  for (const InputOutcome& outcome : summary.inputs) {
    std::string status = outcome.status;
    // Pads the status to 13 columns, so "not-started", the longest at 11 characters, still gets
    // two spaces before the input.
    status.resize(13, ' ');
    text += status + outcome.input;
    if (!outcome.output.empty()) text += " -> " + outcome.output;
    if (!outcome.kind.empty() && outcome.status == "failed") text += ": " + outcome.kind;
    if (!outcome.error.empty()) text += ": " + outcome.error;
    text += '\n';
  }
  return text + SummaryTotals(summary) + "\n";
}

std::string NotWrittenList(const ReportSummary& summary, char separator) {
  std::string list;
  for (const InputOutcome& outcome : summary.inputs) {
    // Failed, not-started and unreadable inputs are all listed. Every entry, the last one
    // included, ends in separator, and the list is empty when every input was written.
    if (outcome.status != "written") list += outcome.input + separator;
  }
  return list;
}

}  // namespace hazewright
