// The run report: one JSON object a line per image, appended as each image ends, and read back
// to resume a run that was cut short.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hazewright {

struct ReportLine {
  std::string input;
  std::string output;  // empty when nothing was written
  std::string status;  // "written", "failed" or "skipped"
  std::string error;   // empty unless failed
  long long milliseconds = 0;
  std::string engine;  // "internal" or "skia"
  int intensity = 0;
};

// A JSON string literal of bytes. Valid UTF-8 stays as it is; a byte that is not part of valid
// UTF-8 becomes a lone surrogate escape "\udcXX" (the convention Python's surrogateescape uses),
// so any file name survives the trip through the report.
std::string JsonString(std::string_view bytes);

// The line for one image, ending in '\n'.
std::string FormatReportLine(const ReportLine& line);

// Reads one line written by FormatReportLine (without its '\n'); nullopt if it is not one.
// Unknown members are ignored.
std::optional<ReportLine> ParseReportLine(std::string_view text);

// The inputs a report's text records as written, with the output recorded last for each. A last
// line without its '\n' (a write cut short by a full disk) and lines that are not report lines
// are left out; badLines counts them.
std::map<std::string, std::string> WrittenInputs(std::string_view reportText, int* badLines);

// Appends lines to a report file, each with one write to a file opened for appending: concurrent
// writers never interleave within a line, and a killed process leaves whole lines only.
class ReportWriter {
 public:
  // Opens (creating it when missing, mode 0644 less the umask) for appending. If the file ends
  // in a partial line, a '\n' is appended first so the next line starts whole.
  // Error (std::runtime_error): "cannot open report 'path': <reason>".
  explicit ReportWriter(const std::string& path);
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Error (std::runtime_error): "cannot write report 'path': <reason>".
  void Append(const std::string& line);

 private:
  std::string path_;
  int fd_ = -1;
};

// The whole report at path; empty when there is no such file.
// Error (std::runtime_error): "cannot read report 'path': <reason>".
std::string ReadReport(const std::string& path);

}  // namespace hazewright
