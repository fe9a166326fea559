// The main window's side of the start-up check: start, hand-over, popup and the menu item.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <optional>

#include "online/check.h"
#include "online/newversion.h"
#include "tests/app/app_fixture.h"
#include "tests/support/test_server.h"

namespace hazewright {
namespace {

using testing::ScriptedReply;
using testing::TestServer;
using namespace std::chrono_literals;

// Sets an environment variable for the object's lifetime, then restores the earlier state: the old
// value if the variable was set, otherwise it is removed again. Only the name pointer is kept, so
// the name must outlive the object; string literals are passed here.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
    // previous_ is filled only when the variable exists, so a variable that was set but empty is
    // restored as empty rather than removed.
    if (qEnvironmentVariableIsSet(name)) previous_ = qgetenv(name);
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (previous_) {
      qputenv(name_, *previous_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<QByteArray> previous_;
};

// Pumps the event loop in slices of up to 20 ms until the condition holds or ms milliseconds pass.
// It returns a fresh evaluation, so a condition that turns true during the last slice still
// counts. With a condition that is always false it serves as a delay that keeps timers and network
// replies running.
bool WaitFor(const std::function<bool()>& condition, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return condition();
}

// Null until the window has created its popup, so callers test for null before asking whether it
// is visible.
TNewVer* FindPopup(const TAppForm& form) {
  return form.findChild<TNewVer*>(QStringLiteral("NewVer"));
}

// Members are built in declaration order: config_ must come before configHome_, which reads its
// path. Destruction runs in reverse, so the variables are restored before the folder is removed.
class UpdateCheckWindowTest : public AppFormFixture {
 protected:
  QTemporaryDir config_;
  ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path().toLocal8Bit()};
  // Points HAZEWRIGHT_CA_FILE at the test server's certificate file, which the HTTPS requests to
  // the scripted server rely on.
  ScopedEnv ca_{"HAZEWRIGHT_CA_FILE", QByteArray::fromStdString(TestServer::CertificateFile())};

  // Reads the ini file that the settings write under the redirected config home; if the file is
  // absent it returns an empty array, which the last test uses to show nothing was written.
  QByteArray SettingsText() const {
    QFile file(config_.path() + "/QUORVEL/Hazewright.ini");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
};

TEST_F(UpdateCheckWindowTest, CheckRunsAfterStartAndOffersThePopupThenTheMenuToggles) {
  if (!kUpdateCheckBuilt) GTEST_SKIP() << "this build has no start-up check";
  // ProcessUpdateCheck() is state shared by the whole process; once CheckerStarted is set, a new
  // window does not provide a fresh check to observe.
  if (ProcessUpdateCheck().CheckerStarted) GTEST_SKIP() << "the process's one check already ran";
  TestServer server(TestServer::Scheme::kHttps);
  // The reply offers version 2.2, above the 2.1 the request reports, so an update is available and
  // the popup should open.
  server.SetDefaultReply(ScriptedReply::Text(
      "<version>2.2</version>\r\n<url>https://dl.example/2.2</url>\r\n\r\n<result>1</result>\r\n"));
  ScopedEnv host("HAZEWRIGHT_HOST", QByteArray::fromStdString(server.HostPort()));

  auto form = Create();
  form->show();
  auto* item = Find<QAction>(*form, "UpdateNotifications1");
  // The menu item stays disabled until the check's results are handed to the window.
  EXPECT_FALSE(item->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return FindPopup(*form) && FindPopup(*form)->isVisible(); }, 60000));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The body is form-encoded, where '+' means a space, and QUrlQuery does not decode '+'; it is
  // replaced first so "QUORVEL - Hazewright" compares whole.
  const QUrlQuery form_body(QString::fromStdString(requests[0].body).replace(u'+', u' '));
  EXPECT_EQ(form_body.queryItemValue("appname", QUrl::FullyDecoded), "QUORVEL - Hazewright");
  EXPECT_EQ(form_body.queryItemValue("version", QUrl::FullyDecoded), "2.1");

  EXPECT_EQ(FindPopup(*form)->findChild<QLabel*>("Label2")->text(),
            "Click to download Hazewright 2.2");
  // The hand-over timer must stop once the results are taken, or later ticks would hand them over
  // again.
  EXPECT_FALSE(Find<QTimer>(*form, "TimerChecker")->isActive()) << "hand-over done for good";
  EXPECT_TRUE(item->isEnabled());
  EXPECT_TRUE(item->isChecked());
  EXPECT_TRUE(SettingsText().contains("LastUpdateCheckCount=1"));

  item->trigger();
  EXPECT_FALSE(item->isChecked());
  // The trailing "\n" keeps a longer value such as ShowUpdate=01 from matching; each trigger
  // writes the new state at once.
  EXPECT_TRUE(SettingsText().contains("ShowUpdate=0\n")) << SettingsText().toStdString();
  item->trigger();
  EXPECT_TRUE(item->isChecked());
  EXPECT_TRUE(SettingsText().contains("ShowUpdate=1\n")) << SettingsText().toStdString();
  EXPECT_TRUE(shown_.empty()) << "no notice, no error";
}

TEST_F(UpdateCheckWindowTest, HandOverWithNotificationsOffUnchecksTheItemAndOpensNothing) {
  if (!kUpdateCheckBuilt) GTEST_SKIP() << "this build has no start-up check";
  // Whatever check this process ran (against the closed port unless the test above ran) is
  // waited for; its results are then set as a check with notifications off would leave them.
  auto first = Create();
  ASSERT_TRUE(WaitFor([] { return ProcessUpdateCheck().CheckerDone.load(); }, 60000));
  TUpdateCheck& check = ProcessUpdateCheck();
  // Overwrites the shared results after the check is done, so nothing running can change them
  // before the hand-over below.
  check.ShowUpdateValue = 0;
  check.UpdateAvailable = false;

  auto form = Create();
  // Calls the timer slot directly instead of waiting for a tick, so the hand-over happens at a
  // known point.
  form->TimerCheckerTimer();
  auto* item = Find<QAction>(*form, "UpdateNotifications1");
  EXPECT_TRUE(item->isEnabled());
  EXPECT_FALSE(item->isChecked());
  EXPECT_EQ(FindPopup(*form), nullptr);
  EXPECT_FALSE(Find<QTimer>(*form, "TimerChecker")->isActive());
  EXPECT_TRUE(shown_.empty());
}

// What a distribution's build without the check does, in this build through the same switch.
TEST_F(UpdateCheckWindowTest, WithoutTheCheckNothingIsAskedAndTheItemStaysOffAndDisabled) {
  // A server that would answer, had anything asked.
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text(
      "<version>2.2</version>\r\n<url>https://dl.example/2.2</url>\r\n\r\n<result>1</result>\r\n"));
  ScopedEnv host("HAZEWRIGHT_HOST", QByteArray::fromStdString(server.HostPort()));
  const bool startedBefore = ProcessUpdateCheck().CheckerStarted;

  // updateCheck=false builds the window as if the check were absent, while the same server and
  // host variable stay in place to catch any request.
  auto form = Create(/*updateCheck=*/false);
  form->show();
  auto* item = Find<QAction>(*form, "UpdateNotifications1");
  EXPECT_FALSE(Find<QTimer>(*form, "TimerChecker")->isActive());
  // Well past the timer's first tick, which starts the check in a build that has it.
  WaitFor([] { return false; }, 2500);
  // A stray tick and the menu command, however reached, do nothing either.
  form->TimerCheckerTimer();
  // The slot is called directly and through the action, so neither route may act when the check is
  // off.
  form->UpdateNotifications1Click();
  item->trigger();

  EXPECT_TRUE(server.Requests().empty());
  // Compared with the value read before the window was made, since an earlier test may already
  // have started the process's one check.
  EXPECT_EQ(ProcessUpdateCheck().CheckerStarted, startedBefore);
  EXPECT_FALSE(item->isEnabled());
  EXPECT_FALSE(item->isChecked());
  EXPECT_EQ(FindPopup(*form), nullptr);
  // An empty result means the settings file was never written, not even a ShowUpdate value from
  // the menu command.
  EXPECT_TRUE(SettingsText().isEmpty()) << SettingsText().toStdString();
  EXPECT_TRUE(shown_.empty());
}

}  // namespace
}  // namespace hazewright
