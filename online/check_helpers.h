// Small helpers of the update check: its in-memory failure log and the reversible scrambler in
// which the offered download address is stored.
#pragma once

#include <QString>
#include <cstdint>

namespace hazewright {

// The check's log; non-empty entries since the last clear make the current reply unusable.
struct TCheckLog {
  QString CheckLog;
  bool CheckFailed = false;
};

// Ignores a text that is blank once blanks and control characters are trimmed; otherwise sets
// CheckFailed and appends the untrimmed text, after a CR CR when the log already holds some.
void AddCheckLog(TCheckLog& log, const QString& text);
void ClearCheckLog(TCheckLog& log);

// The seed under which CurrentURL is stored.
inline constexpr std::uint16_t kUrlScrambleSeed = 0x5A17;

// The UTF-8 bytes of text, each XORed with a key stream that depends on the seed and the bytes
// before it, as two upper-case hexadecimal digits per byte.
QString ScrambleText(const QString& text, std::uint16_t seed);

// The inverse of ScrambleText. Accepts lower-case digits and ignores a last odd character; gives
// the empty text as soon as one pair is not hexadecimal.
QString UnscrambleText(const QString& text, std::uint16_t seed);

}  // namespace hazewright
