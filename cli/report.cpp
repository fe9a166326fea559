// The run report's JSON lines: writing, reading back, appending.
// Own small encoder and reader rather than a JSON library: the lines are flat objects this
// program writes itself, and file names that are not UTF-8 must round-trip through "\udcXX"
// escapes, which general JSON libraries refuse.
#include "cli/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "cli/text_input.h"
#include "imaging/io/file_io.h"

namespace hazewright {
namespace {

// Length of the valid UTF-8 sequence starting at text[at], or 0 if none starts there.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  // Checks the sequence against the well-formed UTF-8 ranges, so overlong forms, surrogates and
  // code points past U+10FFFF all give 0, and JsonString then escapes them byte by byte.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // Bytes below 0x80 are ASCII, a sequence of one, and need none of the checks below.
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // range of the second byte; later ones are 80-BF
  // C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 followed by 80-9F would encode a code point below U+0800 in three bytes, and ED followed
    // by A0-BF would encode U+D800-DFFF; narrowing the second byte's range rules out both.
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // Likewise F0 followed by 80-8F would be an overlong four-byte form, and F4 followed by 90 or
    // more would pass U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, so its bytes are escaped one at a time.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// Encodes one code point as UTF-8; callers pass at most U+10FFFF and never a lone surrogate. For
// U+00E9 the two-byte branch gives 0xC0|(0xE9>>6) = C3 and 0x80|(0xE9&0x3F) = A9.
void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Gives four lowercase hex digits of value's low 16 bits, most significant first: 0xDCE9 gives
// "dce9".
std::string Hex4(unsigned value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[value >> shift & 0xF];
  return text;
}

// A cursor over one line of JSON; every Read* returns false on anything unexpected.
class Reader {
 public:
  // Keeps only a view, so the text must outlive the Reader; at_ only moves forward, except where
  // SkipValue rewinds it.
  explicit Reader(std::string_view text) : text_(text) {}

  // Newlines are not blanks here, because ForEachReportLine has already split the text at them.
  void SkipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r'))
      ++at_;
  }
  // Consumes c after any blanks; on a mismatch the cursor stays on the first non-blank character.
  bool Take(char c) {
    SkipBlanks();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Is true only when nothing but blanks remains, which lets ParseReportLine refuse text after the
  // closing brace.
  bool AtEnd() {
    SkipBlanks();
    return at_ == text_.size();
  }
  bool Peek(char c) {
    SkipBlanks();
    return at_ < text_.size() && text_[at_] == c;
  }

  // Decodes one string literal into out. Raw bytes of 0x80 and above are copied unchecked, so
  // bytes JsonString left as they were come back as they were; raw control bytes below 0x20 are
  // refused, as JSON requires.
  bool ReadString(std::string& out) {
    if (!Take('"')) return false;
    out.clear();
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character of the line has no escape to read.
      if (at_ >= text_.size()) return false;
      const char escape = text_[at_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (!ReadUnicodeEscape(out)) return false;
          break;
        default:
          return false;
      }
    }
    // The line ended before a closing quote.
    return false;
  }

  // Accepts an optional minus and decimal digits only, with no plus sign, fraction or exponent.
  // For "1.5" it stops at the '.', and the caller's next Take then fails.
  bool ReadInteger(long long& out) {
    SkipBlanks();
    const bool negative = at_ < text_.size() && text_[at_] == '-';
    if (negative) ++at_;
    const std::size_t start = at_;
    long long value = 0;
    // At most 18 digits keeps value below 10^18, inside long long. A 19th digit is caught just
    // after this loop and refuses the number instead of overflowing.
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && at_ - start < 18) {
      value = value * 10 + (text_[at_++] - '0');
    }
    // No digits at all, as in an empty value or a lone '-', also fails.
    if (at_ == start || (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'))
      return false;
    out = negative ? -value : value;
    return true;
  }

  // Skips a value of a member we do not know: a string, a number, true, false or null.
  bool SkipValue() {
    std::string ignored;
    if (Peek('"')) return ReadString(ignored);
    SkipBlanks();
    // Anything else is taken as a word ending at ',', '}' or a space. A nested object or array is
    // neither a literal nor an integer, so a line holding one is refused.
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ' ') ++at_;
    const std::string_view word = text_.substr(start, at_ - start);
    if (word == "true" || word == "false" || word == "null") return true;
    // The word is not a literal, so the cursor rewinds and ReadInteger sees the word from its
    // start.
    at_ = start;
    long long number = 0;
    return ReadInteger(number);
  }

 private:
  // Needs four characters left and takes hex digits in either case, most significant first.
  bool ReadHex4(unsigned& value) {
    if (at_ + 4 > text_.size()) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool ReadUnicodeEscape(std::string& out) {
    unsigned code = 0;
    if (!ReadHex4(code)) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {  // a high surrogate needs its low half
      unsigned low = 0;
      if (text_.substr(at_, 2) != "\\u") return false;
      at_ += 2;
      if (!ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      AppendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
      return true;
    }
    if (code >= 0xDC80 && code <= 0xDCFF) {  // an escaped raw byte
      out += static_cast<char>(code - 0xDC00);
      return true;
    }
    // Other lone low surrogates (DC00-DC7F and DD00-DFFF) stand for no byte and refuse the line.
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    AppendUtf8(out, code);
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// stat follows symbolic links, so a link to a regular file counts; a missing path or a folder does
// not.
bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// "<device>:<inode>" as written on "naming" lines.
std::optional<FileIdentity> ParseFileIdentity(const std::string& text) {
  FileIdentity identity;
  const char* end = text.data() + text.size();
  // Each number must use all of its side of the colon. "2049:131075" gives device 2049 and inode
  // 131075, while "2049:", ":5" and "1:2:3" (the inode stops at the second colon) all give
  // nullopt.
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto device = std::from_chars(text.data(), text.data() + colon, identity.device);
  const auto inode = std::from_chars(text.data() + colon + 1, end, identity.inode);
  if (device.ec != std::errc() || device.ptr != text.data() + colon || inode.ec != std::errc() ||
      inode.ptr != end || colon == 0 || colon + 1 == text.size()) {
    return std::nullopt;
  }
  return identity;
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t at = 0; at < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = Utf8Length(bytes, at);
    if (length == 0) {
      out += "\\u" + Hex4(0xDC00 + c);
      ++at;
      continue;
    }
    if (length > 1) {
      out.append(bytes.substr(at, length));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      out += "\\u" + Hex4(c);
    } else {
      out += static_cast<char>(c);
    }
    at += length;
  }
  return out + "\"";
}

// Members come in a fixed order, although ParseReportLine accepts any order. shard, inputs and
// file are left out when empty, and the file identity needs no escaping since it is two decimal
// numbers and a colon.
std::string FormatReportLine(const ReportLine& line) {
  return "{\"input\":" + JsonString(line.input) + ",\"output\":" + JsonString(line.output) +
         ",\"status\":" + JsonString(line.status) + ",\"error\":" + JsonString(line.error) +
         ",\"kind\":" + JsonString(line.kind) +
         ",\"milliseconds\":" + std::to_string(line.milliseconds) +
         ",\"engine\":" + JsonString(line.engine) +
         ",\"intensity\":" + std::to_string(line.intensity) +
         (line.shard.empty() ? std::string() : ",\"shard\":" + JsonString(line.shard)) +
         (line.inputs.empty() ? std::string() : ",\"inputs\":" + JsonString(line.inputs)) +
         (line.file ? ",\"file\":\"" + std::to_string(line.file->device) + ":" +
                          std::to_string(line.file->inode) + "\""
                    : std::string()) +
         "}\n";
}

std::optional<ReportLine> ParseReportLine(std::string_view text) {
  // Every member except input and status is optional. A member given twice keeps its last value,
  // since ReadString clears its target first.
  Reader reader(text);
  ReportLine line;
  bool hasInput = false, hasStatus = false;
  if (!reader.Take('{')) return std::nullopt;
  // An empty object passes this test but is refused below for lacking input and status.
  if (!reader.Take('}')) {
    do {
      std::string key;
      if (!reader.ReadString(key) || !reader.Take(':')) return std::nullopt;
      bool ok = true;
      if (key == "input") {
        ok = reader.ReadString(line.input);
        hasInput = true;
      } else if (key == "output") {
        ok = reader.ReadString(line.output);
      } else if (key == "status") {
        ok = reader.ReadString(line.status);
        hasStatus = true;
      } else if (key == "error") {
        ok = reader.ReadString(line.error);
      } else if (key == "kind") {
        ok = reader.ReadString(line.kind);
      } else if (key == "engine") {
        ok = reader.ReadString(line.engine);
      } else if (key == "shard") {
        ok = reader.ReadString(line.shard);
      } else if (key == "inputs") {
        ok = reader.ReadString(line.inputs);
      } else if (key == "milliseconds") {
        ok = reader.ReadInteger(line.milliseconds);
      } else if (key == "intensity") {
        long long intensity = 0;
        // An intensity outside 0..1000 refuses the whole line, not just this member.
        ok = reader.ReadInteger(intensity) && intensity >= 0 && intensity <= 1000;
        line.intensity = static_cast<int>(intensity);
      } else if (key == "file") {
        std::string file;
        // The value must be a string that ParseFileIdentity accepts; otherwise the line is
        // refused.
        ok = reader.ReadString(file) && (line.file = ParseFileIdentity(file)).has_value();
      } else {
        ok = reader.SkipValue();
      }
      if (!ok) return std::nullopt;
    } while (reader.Take(','));
    if (!reader.Take('}')) return std::nullopt;
  }
  // Any text after the closing brace, even a second object, refuses the line.
  if (!reader.AtEnd() || !hasInput || !hasStatus) return std::nullopt;
  return line;
}

// Splits the text at '\n' and parses each piece; the callback sees only valid lines, in file
// order.
int ForEachReportLine(std::string_view text, const std::function<void(const ReportLine&)>& line) {
  int bad = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      ++bad;  // cut short: its image is done again
      break;
    }
    const std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    // Empty lines are neither passed on nor counted, so blank lines, like the '\n' ReportWriter
    // adds after a partial line, cost nothing.
    if (piece.empty()) continue;
    const std::optional<ReportLine> parsed = ParseReportLine(piece);
    if (parsed) {
      line(*parsed);
    } else {
      ++bad;
    }
  }
  return bad;
}

// Later lines replace earlier ones for each input, and the written and naming fields are kept
// apart: an input with a "naming" line followed by a "written" line keeps both. Lines of other
// statuses create no record.
std::map<std::string, ResumeRecord> ReadResumeRecords(std::string_view reportText, int* badLines,
                                                      std::set<std::string>* shards) {
  std::map<std::string, ResumeRecord> records;
  const int bad = ForEachReportLine(reportText, [&](const ReportLine& line) {
    // Shards come from every parsed line, whatever its status.
    if (shards != nullptr && !line.shard.empty()) shards->insert(line.shard);
    if (line.status == "written" && !line.output.empty()) {
      records[line.input].written = line.output;
    } else if (line.status == "naming" && !line.output.empty() && line.file) {
      ResumeRecord& record = records[line.input];
      record.naming = line.output;
      record.namingFile = line.file;
    }
  });
  if (badLines != nullptr) *badLines = bad;
  return records;
}

// The list is taken by value, so sorting it leaves the caller's copy alone. Duplicates are kept,
// so they change both the count and the hash.
std::string InputSetIdentity(std::vector<std::string> inputs) {
  std::sort(inputs.begin(), inputs.end());
  // FNV-1a over the sorted names, each ended by a NUL (which no name holds): a name, not a
  // secret, so a plain well-spread hash will do.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const std::string& input : inputs) {
    for (const char c : input) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    // Multiplying alone is the step for a NUL byte (x XOR 0 = x), which separates the names:
    // ["ab"] and ["a","b"] hash differently.
    hash *= 0x100000001b3ull;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(16, '0');
  // Fills from the last digit with the low nibble, so the hex reads most significant first; three
  // inputs give "3:" followed by 16 digits.
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[static_cast<std::size_t>(i)] = kDigits[hash & 0xF];
  return std::to_string(inputs.size()) + ":" + hex;
}

std::string OutputInPlace(const ResumeRecord& record, bool* wasRecorded) {
  *wasRecorded = false;
  // A "written" record counts only while a regular file is there. A deleted output falls through
  // to the naming check and then to doing the image again.
  if (!record.written.empty() && IsFile(record.written)) {
    *wasRecorded = true;
    return record.written;
  }
  // The identity rules out a file some other program or worker put under that name meanwhile.
  if (!record.naming.empty() && record.namingFile && IsFile(record.naming) &&
      IdentityOf(record.naming) == record.namingFile) {
    return record.naming;
  }
  // Neither record leads to a file still in place, so the image is done again.
  return {};
}

// The file stays open for the writer's whole life, and O_APPEND makes each write land at the end,
// whatever other writers have added meanwhile.
ReportWriter::ReportWriter(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    throw std::runtime_error("cannot open report '" + path + "': " + SystemReason(errno));
  }
  struct stat info {};
  // last starts as '\n', so an empty file, or a failed fstat or pread, adds nothing; pread reads
  // at its own offset regardless of O_APPEND. A file ending in "...}\n{\"inp" ends in 'p', so a
  // '\n' closes that piece off as a bad line of its own.
  char last = '\n';
  if (::fstat(fd_, &info) == 0 && info.st_size > 0 &&
      ::pread(fd_, &last, 1, info.st_size - 1) == 1 && last != '\n') {
    Append("\n");
  }
}

// Copying is deleted, so no second object closes the same descriptor.
ReportWriter::~ReportWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void ReportWriter::Append(const std::string& line) {
  // One write call: with O_APPEND the kernel places it whole at the end of the file. A short
  // write (a full disk) is an error rather than a line finished by a second, separate write.
  const ssize_t written = ::write(fd_, line.data(), line.size());
  if (written == static_cast<ssize_t>(line.size())) return;
  // A short write that reported a byte count sets no errno, so it is reported as a full disk.
  const int error = written < 0 ? errno : ENOSPC;
  throw std::runtime_error("cannot write report '" + path_ + "': " + SystemReason(error));
}

// Reads with standard input refused and a missing file allowed, so a report that does not exist
// yet reads as empty text and gives no records. TextInputError carries only the reason, and the
// path is added here.
std::string ReadReport(const std::string& path) {
  try {
    return ReadTextInput(path, kMaxReportBytes, false, true).value_or(std::string());
  } catch (const TextInputError& e) {
    throw std::runtime_error("cannot read report '" + path + "': " + e.what());
  }
}

}  // namespace hazewright
