// libFuzzer target: the run report's reader, which --resume and --summary apply to whatever file
// they are given. Every line it accepts must survive being written again and read back.
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/report.h"
#include "cli/summary.h"

namespace {

bool Same(const hazewright::ReportLine& a, const hazewright::ReportLine& b) {
  return a.input == b.input && a.output == b.output && a.status == b.status && a.error == b.error &&
         a.milliseconds == b.milliseconds && a.engine == b.engine && a.intensity == b.intensity &&
         a.file == b.file && a.kind == b.kind && a.shard == b.shard && a.inputs == b.inputs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int bad = 0;
  hazewright::ReadResumeRecords(text, &bad);
  hazewright::ForEachReportLine(text, [](const hazewright::ReportLine& line) {
    const std::string again = hazewright::FormatReportLine(line);
    const auto back =
        hazewright::ParseReportLine(std::string_view(again).substr(0, again.size() - 1));
    if (!back || !Same(*back, line)) std::abort();
  });
  const hazewright::ReportSummary summary = hazewright::SummarizeReports({text});
  hazewright::SummaryListing(summary);
  hazewright::NotWrittenList(summary, '\0');
  return 0;
}
