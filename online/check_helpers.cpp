// The check log and the scrambler.
#include "online/check_helpers.h"

#include <QByteArray>

namespace hazewright {
namespace {

// The key stream's step, k = (k + c) * kMultiplier + kIncrement (mod 65536), fixed because stored
// addresses must stay readable.
constexpr std::uint16_t kMultiplier = 0xA3C5;
constexpr std::uint16_t kIncrement = 0x3F1B;

// The key advances with the scrambled byte rather than the plain one, so ScrambleText and
// UnscrambleText pass NextKey the same value and their key streams stay in step; the cast wraps
// the arithmetic modulo 65536.
std::uint16_t NextKey(std::uint16_t key, std::uint8_t scrambled) {
  return static_cast<std::uint16_t>((key + scrambled) * kMultiplier + kIncrement);
}

// Blanks and control characters: every code up to the space.
QString TrimControls(const QString& text) {
  // Each end is trimmed separately; an all-blank text leaves begin equal to end and gives the
  // empty text, which AddCheckLog then ignores.
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= 32) ++begin;
  while (end > begin && text[end - 1].unicode() <= 32) --end;
  return text.mid(begin, end - begin);
}

// Only upper-case hexadecimal digits are recognised; UnscrambleText upper-cases its input first,
// and that is how it accepts lower-case pairs.
int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

void AddCheckLog(TCheckLog& log, const QString& text) {
  if (TrimControls(text).isEmpty()) return;
  log.CheckFailed = true;
  if (log.CheckLog.isEmpty()) {
    log.CheckLog = text;
  } else {
    log.CheckLog += QStringLiteral("\r\r") + text;
  }
}

void ClearCheckLog(TCheckLog& log) {
  log.CheckLog.clear();
  log.CheckFailed = false;
}

QString ScrambleText(const QString& text, std::uint16_t seed) {
  QByteArray bytes = text.toUtf8();
  std::uint16_t key = seed;
  for (char& byte : bytes) {
    // Only the key's high byte is mixed into each byte.
    const auto scrambled = static_cast<std::uint8_t>(static_cast<std::uint8_t>(byte) ^ (key >> 8));
    byte = static_cast<char>(scrambled);
    key = NextKey(key, scrambled);
  }
  // Two hex digits per UTF-8 byte: "é", two bytes in UTF-8, becomes four characters.
  return QString::fromLatin1(bytes.toHex().toUpper());
}

QString UnscrambleText(const QString& text, std::uint16_t seed) {
  const QString upper = text.toUpper();
  // Integer division drops a last odd character, so five characters decode to two bytes.
  const qsizetype count = upper.size() / 2;
  QByteArray bytes(count, '\0');
  for (qsizetype i = 0; i < count; ++i) {
    const int high = HexDigit(upper[2 * i]);
    const int low = HexDigit(upper[2 * i + 1]);
    if (high < 0 || low < 0) return {};
    bytes[i] = static_cast<char>(high * 16 + low);
  }
  std::uint16_t key = seed;
  for (char& byte : bytes) {
    const auto scrambled = static_cast<std::uint8_t>(byte);
    byte = static_cast<char>(scrambled ^ (key >> 8));
    key = NextKey(key, scrambled);
  }
  return QString::fromUtf8(bytes);
}

}  // namespace hazewright
