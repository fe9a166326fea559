// The error report: what an exception leaving a handler shows, recorded through the message seam.
#include "app/error_report.h"

#include <gtest/gtest.h>

#include <QAction>
#include <stdexcept>
#include <vector>

#include "platform/services.h"

namespace hazewright {
namespace {

// One call to the message seam, kept so a test can check caption, text and icon together.
struct Shown {
  QString caption;
  QString text;
  MessageIcon icon;
};

class ErrorReportTest : public ::testing::Test {
 protected:
  // ScopedShellServices installs the recorder for the fixture's whole lifetime, so every message a
  // test provokes lands in shown_.
  ErrorReportTest() : services_(Recording()) {}

  ShellServices Recording() {
    ShellServices services;
    // The lambda captures this, so the fixture must outlive the installed services. services_ is
    // declared after shown_, so it is destroyed first.
    services.showMessage = [this](const QString& caption, const QString& text, MessageIcon icon) {
      shown_.push_back({caption, text, icon});
    };
    return services;
  }

  std::vector<Shown> shown_;
  ScopedShellServices services_;
};

TEST_F(ErrorReportTest, AppendsAFullStopOnlyAfterCharactersAboveTheFullStop) {
  struct Case {
    const char* message;
    QString expected;
  };
  // The comparison is by character code: "!" (0x21), ")" (0x29) and "," (0x2C) lie below ".",
  // while "/" (0x2F), digits, letters and anything beyond ASCII lie above it.
  const Case cases[] = {
      {"Invalid extension", "Invalid extension."},
      {"Cannot open file.", "Cannot open file."},
      {"Write failed (code 28)", "Write failed (code 28)"},
      {"Stop!", "Stop!"},
      {"a, b,", "a, b,"},
      {"ends in a space ", "ends in a space "},
      {"System Error.  Code: 2.\rNo such file", "System Error.  Code: 2.\rNo such file."},
      {"folder /tmp/", "folder /tmp/."},
      {"count 7", "count 7."},
      {"Größe", "Größe."},
      {"", ""},
  };
  // Each message is thrown through RunGuarded and must give exactly one Error message with caption
  // "Hazewright". For example, "count 7" ends in '7' (0x37, above '.'), so a full stop is added,
  // while the empty message stays empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    shown_.clear();
    RunGuarded([&] { throw std::runtime_error(c.message); });
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, c.expected);
    EXPECT_EQ(shown_[0].caption, "Hazewright");
    EXPECT_EQ(shown_[0].icon, MessageIcon::Error);
  }
}

// The second increment after the throw never runs. The later plain handler adds a step but no
// message, so shown_ still holds one entry.
TEST_F(ErrorReportTest, AbandonsTheRestOfTheHandlerAndShowsNothingWithoutAnError) {
  int stepsDone = 0;
  RunGuarded([&] {
    ++stepsDone;
    throw std::invalid_argument("Bad input");
    ++stepsDone;
  });
  EXPECT_EQ(stepsDone, 1);

  RunGuarded([&] { ++stepsDone; });
  EXPECT_EQ(stepsDone, 2);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, "Bad input.");
}

// A thrown int carries no text, so the report falls back to "Unknown error.".
TEST_F(ErrorReportTest, ExceptionsOfOtherTypesAreReportedToo) {
  RunGuarded([] { throw 42; });
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, "Unknown error.");
  EXPECT_EQ(shown_[0].icon, MessageIcon::Error);
}

// Triggering twice shows that Guarded keeps the exception inside the slot: the signal returns and
// the action still reports on its second run.
TEST_F(ErrorReportTest, GuardedSlotReportsAndLetsTheSignalReturn) {
  QAction action;
  bool afterThrow = false;
  QObject::connect(&action, &QAction::triggered, &action, Guarded([&] {
    throw std::runtime_error("Handler failed");
    afterThrow = true;
  }));
  action.trigger();
  action.trigger();
  EXPECT_FALSE(afterThrow);
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[1].text, "Handler failed.");
}

}  // namespace
}  // namespace hazewright
