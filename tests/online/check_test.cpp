// The start-up update check end to end against the loopback server, and its reply rules.
#include "online/check.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/message_box.h"
#include "platform/services.h"
#include "tests/online/online_fixture.h"
#include "tests/support/test_server.h"

namespace hazewright {
namespace {

using testing::ScriptedReply;
using testing::TestServer;
using namespace std::chrono_literals;

// Section used by Stored and Preset for every key they touch.
const QString kSettings = QStringLiteral("Settings");
// Fixed day handed to the checker through Inputs().Today, so the daily count never depends on the
// real clock; the day-rollover test moves the middle field from 14 to 15.
const QString kToday = QStringLiteral("12/14/26");

// Builds a CRLF reply whose lines are version, url, a blank line and result, then optionally a
// blank line and the notice as the sixth line; for example, Reply("2.2", "u") ends right after
// "<result>1</result>\r\n".
std::string Reply(const char* version, const char* url, const char* result = "1",
                  const char* notice = nullptr) {
  std::string text = std::string("<version>") + version + "</version>\r\n<url>" + url +
                     "</url>\r\n\r\n<result>" + result + "</result>\r\n";
  if (notice) text += std::string("\r\n<important>") + notice + "</important>\r\n";
  return text;
}

// One recorded showMessage call; doneWhenShown is CheckerDone at that moment, so false proves the
// notice came before the check handed over.
struct Notice {
  QString caption;
  QString text;
  MessageIcon icon;
  bool doneWhenShown;
};

class UpdateCheckTest : public ::testing::Test {
 protected:
  // ca_ makes TLS to the loopback server's self-signed certificate accepted, and services_
  // installs the recorder that fills notices_.
  UpdateCheckTest()
      : ca_("HAZEWRIGHT_CA_FILE", QByteArray::fromStdString(TestServer::CertificateFile())),
        services_(Recording()) {}

  // The real inputs, pointed at the given host, a fresh settings file and a fixed day.
  TCheckerInputs Inputs(const std::string& host) {
    TCheckerInputs inputs = TCheckerInputs::ForThisProgram("QUORVEL - Hazewright", "2.1");
    inputs.Host = QString::fromStdString(host);
    inputs.SettingsFile = config_.SettingsFile();
    // A fixed id, so the guid form field can be compared exactly.
    inputs.MachineGuid = [] { return QStringLiteral("4c12a158-11bb-4bb2-b58f-72c93f8703bb"); };
    // The lambda captures this, so changing today_ between runs moves the checker to another day.
    inputs.Today = [this] { return today_; };
    inputs.TimeoutMs = 5000;
    return inputs;
  }

  // Runs the check on a thread of its own while this thread serves the notice box, as the main
  // window's event loop would.
  void Run(TCheckerInputs inputs) {
    // Cleared first, or the wait loop below would see the previous run's true and stop at once.
    check_.CheckerDone = false;
    TChecker checker(check_, std::move(inputs));
    // The thread holds checker by reference, so it must be joined before checker leaves scope.
    std::thread thread([&checker] { checker.Execute(); });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Pumping events every 10 ms delivers the notice calls to this thread; the 60 s cap keeps a
    // stuck check from hanging the suite, and the assertion below then fails.
    while (!check_.CheckerDone.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    thread.join();
    ASSERT_TRUE(check_.CheckerDone.load());
  }

  SettingsStore Store() const { return SettingsStore(config_.SettingsFile()); }
  QString Stored(const char* name) const {
    return Store().ReadString(kSettings, QString::fromLatin1(name), QStringLiteral("<none>"));
  }
  void Preset(const char* name, const QString& value) {
    Store().WriteString(kSettings, QString::fromLatin1(name), value);
  }

  ScopedConfigHome config_;
  ScopedEnv ca_;
  TUpdateCheck check_;
  QString today_ = kToday;
  std::vector<Notice> notices_;

 private:
  ShellServices Recording() {
    ShellServices services;
    services.showMessage = [this](const QString& caption, const QString& text, MessageIcon icon) {
      notices_.push_back({caption, text, icon, check_.CheckerDone.load()});
    };
    return services;
  }
  // Declared last, so it is built after notices_ and check_, which its recorder writes, and is
  // destroyed before them.
  ScopedShellServices services_;
};

TEST_F(UpdateCheckTest, FirstStartSendsTheRequestStoresTheReplyAndOffersTheUpdate) {
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text(Reply("2.2", "https://dl.example/hw-2.2.deb")));

  Run(Inputs(server.HostPort()));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/php/check2.php");
  // QUrlQuery does not read '+' as a space, so form spaces are restored first; queryItems then
  // lists the fields in the order they were sent.
  const QUrlQuery form(QString::fromStdString(requests[0].body).replace(u'+', u' '));
  const QStringList names = {"cmd", "appname", "version", "os", "local", "guid"};
  QStringList sent;
  for (const auto& item : form.queryItems()) sent << item.first;
  EXPECT_EQ(sent, names);
  EXPECT_EQ(form.queryItemValue("cmd", QUrl::FullyDecoded), "check");
  EXPECT_EQ(form.queryItemValue("appname", QUrl::FullyDecoded), "QUORVEL - Hazewright");
  EXPECT_EQ(form.queryItemValue("version", QUrl::FullyDecoded), "2.1");
  // The os value depends on the machine, so only its version marker is checked.
  EXPECT_TRUE(form.queryItemValue("os", QUrl::FullyDecoded).contains("(Version "));
  EXPECT_FALSE(form.queryItemValue("local", QUrl::FullyDecoded).isEmpty());
  EXPECT_EQ(form.queryItemValue("guid", QUrl::FullyDecoded),
            "4c12a158-11bb-4bb2-b58f-72c93f8703bb");

  // An empty log is how the check reports success.
  EXPECT_EQ(check_.Log.CheckLog, "");
  EXPECT_TRUE(check_.UpdateAvailable);
  // No ShowUpdate key was preset, so this is the default of 1.
  EXPECT_EQ(check_.ShowUpdateValue, 1);
  EXPECT_EQ(check_.OfferedVersion, "2.2");
  EXPECT_EQ(check_.DownloadURL, "https://dl.example/hw-2.2.deb");
  EXPECT_EQ(Stored("LastUpdateCheck"), kToday);
  EXPECT_EQ(Stored("LastUpdateCheckCount"), "1");
  EXPECT_EQ(Stored("CurrentVersion"), "2.2");
  // The address is stored scrambled with kUrlScrambleSeed and unscrambles back exactly.
  EXPECT_NE(Stored("CurrentURL"), "https://dl.example/hw-2.2.deb") << "stored scrambled";
  EXPECT_EQ(UnscrambleText(Stored("CurrentURL"), kUrlScrambleSeed),
            "https://dl.example/hw-2.2.deb");
  // The reply has no notice line, so no box is shown.
  EXPECT_TRUE(notices_.empty());
}

// With the day already counted to 4, this start's accepted reply brings the count to 5, the last
// reply of the day, and that reply offers no update; the count starts again when the stored day
// differs from today.
TEST_F(UpdateCheckTest, FiveAcceptedRepliesADay) {
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text(Reply("2.2", "https://dl.example/x")));
  Preset("LastUpdateCheck", kToday);
  Preset("LastUpdateCheckCount", "4");

  Run(Inputs(server.HostPort()));
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(Stored("LastUpdateCheckCount"), "5");
  EXPECT_FALSE(check_.UpdateAvailable) << "the fifth reply of a day offers nothing";

  // A sixth start that day asks nothing.
  Run(Inputs(server.HostPort()));
  // Still one request: at a count of 5 for today, the server is not asked again.
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_FALSE(check_.UpdateAvailable);
  EXPECT_EQ(Stored("LastUpdateCheckCount"), "5");

  // The next day counts from 1 again.
  today_ = QStringLiteral("12/15/26");
  Run(Inputs(server.HostPort()));
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(Stored("LastUpdateCheckCount"), "1");
  EXPECT_EQ(Stored("LastUpdateCheck"), "12/15/26");
  EXPECT_TRUE(check_.UpdateAvailable);
}

// Any numeric difference from the running 2.1 offers the update, the older 2.0 included; an equal
// version, one with trailing letters or an empty one does not, yet every accepted reply stores its
// version.
TEST_F(UpdateCheckTest, OfferedVersionDecidesThePopup) {
  struct Case {
    const char* version;
    bool offered;
  };
  for (const Case& c : {Case{"2.1", false}, Case{"2.0", true}, Case{"3.0.1", true},
                        Case{"2.2beta", false}, Case{"", false}}) {
    TestServer server(TestServer::Scheme::kHttps);
    server.SetDefaultReply(ScriptedReply::Text(Reply(c.version, "https://dl.example/x")));
    // Reset for each case, so a false result cannot be left over from the previous case.
    check_.UpdateAvailable = false;
    Run(Inputs(server.HostPort()));
    EXPECT_EQ(check_.UpdateAvailable, c.offered) << c.version;
    EXPECT_EQ(Stored("CurrentVersion"), c.version) << "accepted and stored either way";
  }
}

// The failed TLS attempt leaves no log entry once the plain attempt succeeds, and the day's count
// still goes up.
TEST_F(UpdateCheckTest, PlainHttpIsTriedOnlyWhenTheSecureAttemptFails) {
  // Only plain HTTP listens: the TLS attempt fails, the plain one answers and is used.
  TestServer plain(TestServer::Scheme::kHttp);
  plain.SetDefaultReply(ScriptedReply::Text(Reply("2.2", "https://dl.example/x")));
  Run(Inputs(plain.HostPort()));
  EXPECT_EQ(plain.Requests().size(), 1u) << "the TLS hello is not an HTTP request";
  EXPECT_TRUE(check_.UpdateAvailable);
  EXPECT_EQ(check_.Log.CheckLog, "");
  EXPECT_EQ(Stored("LastUpdateCheckCount"), "1");
}

// A TLS reply, even a 500 page, ends the check: the page becomes the body, fails the reply rules
// and is logged as INVALIDSERVERRESPONSE, and nothing is stored.
TEST_F(UpdateCheckTest, SecureErrorPageIsFinalAndRefused) {
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text("<h1>Internal Server Error</h1>").Status(500));
  Run(Inputs(server.HostPort()));
  EXPECT_EQ(server.Requests().size(), 1u) << "no plain attempt after a secure reply";
  EXPECT_EQ(check_.Log.CheckLog, "INVALIDSERVERRESPONSE");
  EXPECT_FALSE(check_.UpdateAvailable);
  EXPECT_EQ(Stored("LastUpdateCheck"), "<none>");
  EXPECT_EQ(Stored("CurrentVersion"), "<none>");
}

TEST_F(UpdateCheckTest, MalformedRepliesAreRefused) {
  // In turn: an extra first line before the tags, no result line, a result of 2, a result with a
  // leading space (the tag value must match exactly), and an empty body.
  const std::string replies[] = {
      "ERROR: database down\r\n" + Reply("2.2", "https://x/"),
      "<version>2.2</version>\r\n<url>https://x/</url>\r\n\r\n",
      Reply("2.2", "https://x/", "2"),
      Reply("2.2", "https://x/", " 1"),
      "",
  };
  for (const std::string& reply : replies) {
    TestServer server(TestServer::Scheme::kHttps);
    server.SetDefaultReply(ScriptedReply::Text(reply));
    Run(Inputs(server.HostPort()));
    EXPECT_EQ(check_.Log.CheckLog, "INVALIDSERVERRESPONSE") << reply;
    EXPECT_FALSE(check_.UpdateAvailable) << reply;
    EXPECT_EQ(Stored("LastUpdateCheck"), "<none>") << reply;
  }
}

// Enqueued replies answer successive requests in order: a notice, a whitespace-only notice, then
// none; only the first shows a box, with the caption IMPORTANT and a warning icon.
TEST_F(UpdateCheckTest, NoticeIsShownOnceBeforeTheHandOver) {
  TestServer server(TestServer::Scheme::kHttps);
  server.Enqueue(ScriptedReply::Text(Reply("2.2", "https://x/", "0", "Servers move on Monday")));
  server.Enqueue(ScriptedReply::Text(Reply("2.2", "https://x/", "0", " \t ")));
  server.Enqueue(ScriptedReply::Text(Reply("2.2", "https://x/", "0")));

  Run(Inputs(server.HostPort()));
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].caption, "IMPORTANT");
  EXPECT_EQ(notices_[0].text, "Servers move on Monday");
  EXPECT_EQ(notices_[0].icon, MessageIcon::Warning);
  EXPECT_FALSE(notices_[0].doneWhenShown);
  // A result of 0 is still an accepted reply, and the update is offered.
  EXPECT_TRUE(check_.UpdateAvailable);

  Run(Inputs(server.HostPort()));  // blank notice
  Run(Inputs(server.HostPort()));  // no sixth line
  EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(UpdateCheckTest, NoticeIsShownAsSentAndCutWhenLong) {
  const std::string markup =
      "<h1>Huge</h1><a href='file:///usr/bin/xterm'>Read the release notes</a> a<b & c>d &amp;";
  // 2 << 20 is 2,097,152 characters, far past kMaxShownChars.
  const std::string huge(2 << 20, 'N');
  struct Case {
    std::string notice;
    QString shown;
  };
  // Markup is shown as sent, neither rendered nor stripped; a long notice keeps its first
  // kMaxShownChars characters and gains one ellipsis, U+2026.
  const Case cases[] = {
      {markup, QString::fromStdString(markup)},
      {huge, QString(kMaxShownChars, u'N') + QChar(0x2026)},
  };
  for (const Case& c : cases) {
    TestServer server(TestServer::Scheme::kHttps);
    // Version 2.1 equals the running one, so only the notice can produce a box.
    server.SetDefaultReply(ScriptedReply::Text(Reply("2.1", "https://x/", "0", c.notice.c_str())));
    notices_.clear();
    Run(Inputs(server.HostPort()));
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].text, c.shown);
  }
}

// The modeless box takes a closed callback; the check may only finish after that callback runs,
// while this thread keeps serving events.
TEST_F(UpdateCheckTest, HandOverWaitsUntilTheNoticeIsClosedWhileTheWindowGoesOn) {
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text(Reply("2.2", "https://x/", "0", "Maintenance")));
  // A box that the user leaves open until the test closes it, or closes a little later.
  std::function<void()> close;
  bool closesItself = false;
  ShellServices services;
  services.showModelessMessage = [&](const QString&, const QString& text, MessageIcon,
                                     std::function<void()> closed) {
    EXPECT_EQ(text, "Maintenance");
    close = closed;
    if (closesItself) QTimer::singleShot(std::chrono::milliseconds(100), closed);
  };
  // Holds these services for the rest of the test body.
  ScopedShellServices open(std::move(services));

  TChecker checker(check_, Inputs(server.HostPort()));
  std::thread thread([&checker] { checker.Execute(); });
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Waits until the box has handed over its closed callback.
  while (!close && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ASSERT_TRUE(close) << "the notice never came";
  // This thread, the window's, keeps serving events while the box is up; the check waits.
  const auto shown = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - shown < 300ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // 300 ms after the box appeared, the check is still waiting for it.
  EXPECT_FALSE(check_.CheckerDone.load());
  close();
  thread.join();
  EXPECT_TRUE(check_.CheckerDone.load());
  EXPECT_TRUE(check_.UpdateAvailable);

  // Run on the window's own thread, the check serves that thread's events until the box closes.
  close = nullptr;
  closesItself = true;
  check_.CheckerDone = false;
  // A temporary checker run to completion on this thread; the 100 ms timer set in the callback
  // must fire for Execute to return.
  TChecker(check_, Inputs(server.HostPort())).Execute();
  EXPECT_TRUE(close) << "the notice came";
  EXPECT_TRUE(check_.CheckerDone.load());
}

TEST_F(UpdateCheckTest, TricklingServerIsCutByTheChecksDeadline) {
  // Far more than the deadline lets through, one byte each 200 ms: well within the idle time-out.
  const std::string trickled = Reply("2.2", "https://x/") + "\r\n" + std::string(9000, 'x');

  // The secure attempt takes the whole time, and the plain one is not even made.
  TestServer secure(TestServer::Scheme::kHttps);
  // At one byte per 200 ms, the 9000 extra bytes alone would take 1800 s, so only the 3000 ms
  // deadline can end the read.
  secure.SetDefaultReply(ScriptedReply::Text(trickled).Trickled(200ms));
  TCheckerInputs inputs = Inputs(secure.HostPort());
  inputs.DeadlineMs = 3000;
  auto start = std::chrono::steady_clock::now();
  Run(std::move(inputs));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  // The secure entry is logged first, and the plain entry records that no attempt was made because
  // the deadline was already spent.
  EXPECT_TRUE(check_.Log.CheckLog.startsWith("HTTPS Response:\r"))
      << check_.Log.CheckLog.toStdString();
  EXPECT_TRUE(check_.Log.CheckLog.contains("\r\rHTTP Response:\rNot tried"))
      << check_.Log.CheckLog.toStdString();
  EXPECT_EQ(secure.Requests().size(), 1u);
  EXPECT_FALSE(check_.UpdateAvailable);
  EXPECT_EQ(Stored("LastUpdateCheck"), "<none>");

  // A plain server, reached after the secure attempt failed at once, gets what is left.
  TestServer plain(TestServer::Scheme::kHttp);
  plain.SetDefaultReply(ScriptedReply::Text(trickled).Trickled(200ms));
  inputs = Inputs(plain.HostPort());
  inputs.DeadlineMs = 3000;
  start = std::chrono::steady_clock::now();
  Run(std::move(inputs));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  // The part after the first "\r\r" is the plain attempt's entry, which must show a time-out.
  const QString plainEntry = check_.Log.CheckLog.section(QStringLiteral("\r\r"), 1);
  EXPECT_TRUE(plainEntry.startsWith("HTTP Response:\r")) << check_.Log.CheckLog.toStdString();
  EXPECT_TRUE(plainEntry.contains("timed out", Qt::CaseInsensitive))
      << check_.Log.CheckLog.toStdString();
  EXPECT_FALSE(check_.UpdateAvailable);
  EXPECT_EQ(Stored("LastUpdateCheck"), "<none>");
}

TEST_F(UpdateCheckTest, ShowUpdateSetting) {
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text(Reply("2.2", "https://x/", "1", "Note")));

  // 0 turns notifications off before any request is made; 2 still asks the server and shows the
  // notice but never offers the update.
  Preset("ShowUpdate", "0");
  Run(Inputs(server.HostPort()));
  EXPECT_TRUE(server.Requests().empty()) << "notifications off: the server is not asked";
  EXPECT_EQ(check_.ShowUpdateValue, 0);
  EXPECT_FALSE(check_.UpdateAvailable);

  Preset("ShowUpdate", "2");
  Run(Inputs(server.HostPort()));
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(notices_.size(), 1u) << "the notice still comes";
  EXPECT_EQ(check_.ShowUpdateValue, 2);
  EXPECT_FALSE(check_.UpdateAvailable);

  // Not a number, or not text at all: the default 1.
  for (const char* raw : {"ShowUpdate=yes\n", "ShowUpdate=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\0)\n"}) {
    // Written directly and replacing the whole file, so the earlier day and count are gone and the
    // reply is accepted as a first check.
    QFile file(config_.SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("[Settings]\n") + raw);
    file.close();
    Run(Inputs(server.HostPort()));
    EXPECT_EQ(check_.ShowUpdateValue, 1) << raw;
    EXPECT_TRUE(check_.UpdateAvailable) << raw;
  }
}

TEST_F(UpdateCheckTest, FailingMachineIdSpoilsTheSecureReply) {
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text(Reply("2.2", "https://x/")));
  TCheckerInputs inputs = Inputs(server.HostPort());
  // A throwing id source still lets the request go out with an empty guid field, but the reply is
  // then discarded: only the GUID error is logged, and nothing is stored.
  inputs.MachineGuid = []() -> QString { throw std::runtime_error("unreadable"); };
  Run(std::move(inputs));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].body.find("&guid="), std::string::npos) << "sent empty";
  EXPECT_EQ(check_.Log.CheckLog, "Error: GUID generate problem!");
  EXPECT_FALSE(check_.UpdateAvailable);
  EXPECT_EQ(Stored("LastUpdateCheck"), "<none>");
}

TEST_F(UpdateCheckTest, UnreachableAndSilentServersChangeNothing) {
  // A stored address that the failed check leaves in place and reads back into DownloadURL.
  Preset("CurrentURL", ScrambleText("https://old.example/", kUrlScrambleSeed));
  // Port 9 on loopback is expected to refuse connections, so both the TLS and the plain attempt
  // are logged.
  Run(Inputs("127.0.0.1:9"));
  EXPECT_TRUE(check_.Log.CheckLog.startsWith("HTTPS Response:\r"));
  EXPECT_TRUE(check_.Log.CheckLog.contains("\r\rHTTP Response:\r"));
  EXPECT_FALSE(check_.UpdateAvailable);
  EXPECT_EQ(check_.DownloadURL, "https://old.example/") << "read back from the store";
  EXPECT_EQ(Stored("LastUpdateCheck"), "<none>");

  TestServer silent(TestServer::Scheme::kHttps);
  silent.SetDefaultReply(ScriptedReply::Text(Reply("2.2", "https://x/")).Delayed(120s));
  TCheckerInputs inputs = Inputs(silent.HostPort());
  // Long enough for a TLS handshake on a loaded machine; either that or the reply is cut.
  inputs.TimeoutMs = 3000;
  const auto start = std::chrono::steady_clock::now();
  Run(std::move(inputs));
  // The reply is held for 120 s, so finishing well under 40 s shows that the 3000 ms time-out
  // ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 40s);
  // Only the first "\r\r" section, the secure attempt's entry, is checked for a time-out.
  const QString secure = check_.Log.CheckLog.section(QStringLiteral("\r\r"), 0, 0);
  EXPECT_TRUE(secure.startsWith("HTTPS Response:\r")) << check_.Log.CheckLog.toStdString();
  EXPECT_TRUE(secure.contains("time", Qt::CaseInsensitive)) << check_.Log.CheckLog.toStdString();
  EXPECT_FALSE(check_.UpdateAvailable);
  EXPECT_EQ(Stored("LastUpdateCheck"), "<none>");
}

// The probe runs as a separate process with its own config home and CA file; once its request
// reaches the server, the check is waiting on a reply held for 120 s.
TEST(UpdateCheckExitTest, QuittingWhileTheCheckWaitsEndsAtOnceAndCleanly) {
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text(Reply("2.2", "https://x/")).Delayed(120s));
  QTemporaryDir config;
  QProcess probe;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HAZEWRIGHT_CA_FILE", QString::fromStdString(TestServer::CertificateFile()));
  environment.insert("XDG_CONFIG_HOME", config.path());
  probe.setProcessEnvironment(environment);
  // The probe binary is expected beside this test binary.
  probe.start(QCoreApplication::applicationDirPath() + "/check_exit_probe",
              {QString::fromStdString(server.HostPort())});
  ASSERT_TRUE(probe.waitForStarted(30000));
  ASSERT_TRUE(server.WaitForRequests(1, 60s)) << "the check never reached the server";

  const auto start = std::chrono::steady_clock::now();
  // Any line on the probe's standard input makes it quit, and closing the channel also sends end
  // of input.
  probe.write("quit\n");
  probe.closeWriteChannel();
  ASSERT_TRUE(probe.waitForFinished(60000)) << "the program hung on its waiting check";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(probe.exitCode(), 0);
  const QString errors = QString::fromLocal8Bit(probe.readAllStandardError());
  // Sanitizer reports would appear on standard error if the build uses them.
  EXPECT_FALSE(errors.contains("Sanitizer")) << errors.toStdString();
  EXPECT_FALSE(errors.contains("runtime error")) << errors.toStdString();
  // No settings file means the interrupted check stored nothing.
  EXPECT_FALSE(QFile::exists(config.path() + "/QUORVEL/Hazewright.ini")) << "nothing stored";
}

// "\r\n" is one line end and a lone "\r" or "\n" is one each, so "\n\r" makes an empty line; a
// final line end adds no empty last line, and empty input has no lines.
TEST(ReplyRulesTest, LinesSplitAtEveryKindOfLineEnd) {
  const std::pair<const char*, QStringList> cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"", {}},
      {"\r\n", {""}},
  };
  for (const auto& [reply, lines] : cases) {
    EXPECT_EQ(SplitReplyLines(QString::fromLatin1(reply)), lines) << reply;
  }
}

// The arguments are the offered version, the running 2.1, ShowUpdate, the last check day, today
// and the day's count; hex forms and a leading space or sign are offered, trailing characters,
// empty text and 99999999999 are not, any ShowUpdate other than 1 blocks the offer, and a count of
// 5 blocks it only when the last check was today.
TEST(ReplyRulesTest, PopupDecision) {
  struct Case {
    const char* offered;
    int showUpdate;
    const char* lastCheck;
    int count;
    bool expected;
  };
  const Case cases[] = {
      {"2.2", 1, "", 1, true},          {"2.1", 1, "", 1, false},
      {"2.0", 1, "", 1, true},          {"$1F", 1, "", 1, true},
      {"0x1F", 1, "", 1, true},         {"x1f", 1, "", 1, true},
      {" -2.2", 1, "", 1, true},        {"2.2 ", 1, "", 1, false},
      {"2.2a", 1, "", 1, false},        {"", 1, "", 1, false},
      {"99999999999", 1, "", 1, false}, {"2.2", 0, "", 1, false},
      {"2.2", 2, "", 1, false},         {"2.2", 1, "12/14/26", 4, true},
      {"2.2", 1, "12/14/26", 5, false}, {"2.2", 1, "12/13/26", 5, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShouldOfferUpdate(QString::fromLatin1(c.offered), "2.1", c.showUpdate,
                                QString::fromLatin1(c.lastCheck), kToday, c.count),
              c.expected)
        << c.offered << " " << c.showUpdate << " " << c.lastCheck << " " << c.count;
  }
}

}  // namespace
}  // namespace hazewright
