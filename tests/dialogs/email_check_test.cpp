// The reply-address check: which whole texts count as one e-mail address.
#include "dialogs/email_check.h"

#include <gtest/gtest.h>

namespace hazewright {
namespace {

TEST(EMailCheckTest, AcceptsOnlyWholePlainAddresses) {
  struct Case {
    QString address;
    bool valid;
  };
  const Case cases[] = {
      {"first.last+news@mail.example.org", true},  // dots and plus before "@", three labels
      {"a@b.c", true},                             // single letters around the dot
      {"under_score-dash@host-name.co", true},
      {"x@d.9", true},
      {"a@b..c", true},  // the pattern lets dots repeat after the first one
      {"a@bc", false},   // no dot in the domain
      {"a@b.c.", false},
      {"a@b.", false},
      {"a b@c.d", false},
      {"ab@c.d ", false},  // the check itself trims nothing
      {"a@b.c\n", false},  // "$" must not stop before a final line break
      {"\na@b.c", false},
      {QString::fromUtf8("j\xC3\xB6rg@b.de"), false},  // a letter outside ASCII
      {QString::fromUtf8("a@b\xC3\xA9.de"), false},
      {"@b.c", false},
      {"a@.c", false},
      {"a@@b.c", false},
      {"a@b.c@d.e", false},
      {"", false},
      {QString("a@b.c") + QChar(0) + "x", false},  // an embedded NUL ends nothing early
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    EXPECT_EQ(IsValidEMailAddress(c.address), c.valid);
  }
}

}  // namespace
}  // namespace hazewright
