// The run report: one JSON object a line per image, appended as each image ends, and read back
// to resume a run that was cut short.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/io/file_io.h"

namespace hazewright {

struct ReportLine {
  std::string input;
  std::string output;  // empty when nothing was written
  // "written", "failed" or "skipped"; "not-started" for an input a run stopped before;
  // "unreadable" for an entry a walk could not read; "naming" just before an output takes its
  // name.
  std::string status;
  std::string error;  // empty unless failed; the library's reason in brackets where known
  long long milliseconds = 0;
  std::string engine;  // "internal" or "skia"
  int intensity = 0;
  // On "naming" lines: the file that is taking the name, as "file":"<device>:<inode>".
  std::optional<FileIdentity> file;
  // Empty unless failed: "unreadable", "damaged", "unsupported", "too-large", "no-memory",
  // "cannot-write" or "other", for scripts that group failures without reading the texts.
  std::string kind{};
  std::string shard;   // "K/N" of the run that wrote the line ("0/1": all inputs); may be empty
  std::string inputs;  // the run's complete input set as InputSetIdentity gives it; may be empty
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

// What a report's text says of one input, for resuming.
struct ResumeRecord {
  std::string written;                     // the output of its last "written" line, if any
  std::string naming;                      // the output of its last "naming" line, if any
  std::optional<FileIdentity> namingFile;  // the file that was taking that name
};

// The records of a report's text by input. A last line without its '\n' (a write cut short by a
// full disk) and lines that are not report lines are left out; badLines counts them. shards, when
// given, receives every "shard" the lines name.
std::map<std::string, ResumeRecord> ReadResumeRecords(std::string_view reportText, int* badLines,
                                                      std::set<std::string>* shards = nullptr);

// Calls line for each report line of text, in order; returns the number of lines that are not
// report lines (a last line without its '\n' among them).
int ForEachReportLine(std::string_view text, const std::function<void(const ReportLine&)>& line);

// "<count>:<16 hex digits>": the identity of a complete input list (in any order), so reports of
// runs over the same inputs can be told from others.
std::string InputSetIdentity(std::vector<std::string> inputs);

// The output of input already in place according to its record, or empty when the image must be
// done (again). wasRecorded tells whether a "written" line says so; a file that took its name
// just before a kill has only its "naming" line, and counts when the file under that name is
// still the very file that took it.
std::string OutputInPlace(const ResumeRecord& record, bool* wasRecorded);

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

// The largest report read back: a few million lines.
inline constexpr std::size_t kMaxReportBytes = std::size_t{1} << 30;

// The whole report at path, a regular file of at most kMaxReportBytes; empty when there is no
// such file. Error (std::runtime_error): "cannot read report 'path': <reason>", the reason being
// "<path> is not a regular file", "<path> is larger than 1024 MB" or the system's.
std::string ReadReport(const std::string& path);

}  // namespace hazewright
