// The e-mail check over PCRE2: one pattern, compiled once, matched against the whole text.
#include "dialogs/email_check.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QByteArray>
#include <memory>

namespace hazewright {
namespace {

constexpr char kEMailPattern[] = "^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$";

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};

// Compiled on first use; the pattern is fixed, so a failure here is a programming error and
// every address is then refused rather than let through.
const pcre2_code* EMailCode() {
  static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // UTF mode stays off: the text is matched as bytes, so any non-ASCII letter (two or more
    // bytes above 0x7F in UTF-8) falls outside every class and is refused.
    return std::unique_ptr<pcre2_code, CodeDeleter>(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kEMailPattern), PCRE2_ZERO_TERMINATED, 0, &error,
                      &offset, nullptr));
  }();
  return code.get();
}

}  // namespace

bool IsValidEMailAddress(const QString& address) {
  const pcre2_code* code = EMailCode();
  if (!code) return false;
  const QByteArray bytes = address.toUtf8();
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
  if (!match) return false;
  // "$" alone would also accept a final line break; the end anchor makes the match reach the
  // last byte of the text itself.
  const int result = pcre2_match(
      code, reinterpret_cast<PCRE2_SPTR>(bytes.constData()), static_cast<PCRE2_SIZE>(bytes.size()),
      0, PCRE2_ANCHORED | PCRE2_ENDANCHORED | PCRE2_NOTEMPTY, match.get(), nullptr);
  return result > 0;
}

}  // namespace hazewright
