// The feedback dialog sending through the real form client to a loopback server: the exact
// request on the wire and the https-then-http order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <chrono>

#include "dialogs/feedback.h"
#include "online/http_form.h"
#include "tests/dialogs/dialogs_fixture.h"
#include "tests/support/test_server.h"

namespace hazewright {
namespace {

using testing::ScriptedReply;
using testing::TestServer;

class FeedbackServerTest : public ::testing::Test {
 protected:
  FeedbackServerTest() {
    // The loopback server's self-signed certificate is trusted for these tests only.
    qputenv("HAZEWRIGHT_CA_FILE", QByteArray::fromStdString(TestServer::CertificateFile()));
  }
  ~FeedbackServerTest() override {
    delete form_.data();
    qunsetenv("HAZEWRIGHT_CA_FILE");
  }

  // Opens the dialog for server, fills it and presses "Send".
  void SendTo(const TestServer& server, const QString& memo, const QString& address, bool dislike,
              bool realTimeOut = false) {
    TFeedbackSettings settings;
    settings.product = "Hazewright";
    settings.appName = "QUORVEL - Hazewright";
    settings.version = "2.1";
    settings.host = QString::fromStdString(server.HostPort());
    settings.post = [](const QString& url, const QStringList& lines, int timeoutMs) {
      return PostForm(url, lines, timeoutMs);
    };
    if (!realTimeOut) {
      // A loaded machine running sanitizers can take seconds over a TLS handshake; what these
      // tests check is the request on the wire, so the loopback gets a generous time-out.
      settings.post = [](const QString& url, const QStringList& lines, int timeoutMs) {
        EXPECT_EQ(timeoutMs, 3000);
        return PostForm(url, lines, 30000);
      };
    }
    form_ = new TFeedbackForm(std::move(settings));
    form_->show();
    if (dislike) form_->Image2Click();
    form_->findChild<QPlainTextEdit*>("Memo1")->setPlainText(memo);
    form_->findChild<QLineEdit*>("Edit1")->setText(address);
    form_->findChild<QPushButton*>("BitBtn1")->click();
    DeleteClosedWidgets();
  }

  RecordedServices services_;
  QPointer<TFeedbackForm> form_;
};

TEST_F(FeedbackServerTest, PostsTheEncodedFormOverHttps) {
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text("OK\r\n"));

  SendTo(server, "  Too slow\nfor 2 GB & more  ", " me.too+x@mail.example.org ", true);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/php/feedback.php");
  EXPECT_EQ(requests[0].body,
            "cmd=feedback&appname=QUORVEL+-+Hazewright&version=2.1"
            "&feedback=I+dislike+it%21%0DToo+slow%0D%0Afor+2+GB+%26+more"
            "&email=me.too%2Bx%40mail.example.org");
  ASSERT_EQ(services_.shown.size(), 1u);
  EXPECT_EQ(services_.shown[0].caption, "Success");
  EXPECT_TRUE(form_.isNull());
}

TEST_F(FeedbackServerTest, WithoutAnAddressFourFieldsAreSent) {
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text("OK"));

  SendTo(server, "Fine", "   ", false);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body,
            "cmd=feedback&appname=QUORVEL+-+Hazewright&version=2.1&feedback=Fine");
}

TEST_F(FeedbackServerTest, PlainHttpAnswersWhenTheSecureAttemptFails) {
  // A plain server on the port: the TLS handshake fails, then the same form goes over http.
  TestServer server(TestServer::Scheme::kHttp);
  server.SetDefaultReply(ScriptedReply::Text("OK"));

  SendTo(server, "Fine", "", false);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);  // the failed handshake never became a request
  EXPECT_EQ(requests[0].path, "/php/feedback.php");
  EXPECT_EQ(requests[0].body,
            "cmd=feedback&appname=QUORVEL+-+Hazewright&version=2.1&feedback=Fine");
  ASSERT_EQ(services_.shown.size(), 1u);
  EXPECT_EQ(services_.shown[0].caption, "Success");
}

TEST_F(FeedbackServerTest, AnHttpsErrorPageIsFinal) {
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text("OK").Status(500));  // the body alone decides

  SendTo(server, "Fine", "", false);
  EXPECT_EQ(server.Requests().size(), 1u);
  ASSERT_EQ(services_.shown.size(), 1u);
  EXPECT_EQ(services_.shown[0].caption, "Success");

  services_.shown.clear();
  delete form_.data();
  server.SetDefaultReply(ScriptedReply::Text("Maintenance").Status(503));
  SendTo(server, "Fine", "", false);
  EXPECT_EQ(server.Requests().size(), 2u);  // no plain-http retry after a reply
  ASSERT_EQ(services_.shown.size(), 1u);
  EXPECT_EQ(services_.shown[0].caption, "Failure");
  EXPECT_FALSE(form_.isNull());
}

TEST_F(FeedbackServerTest, ASilentServerIsCutAfterTheTimeOutOfEachAttempt) {
  TestServer server(TestServer::Scheme::kHttp);
  server.SetDefaultReply(ScriptedReply::Text("OK").Delayed(std::chrono::seconds(20)));
  const auto start = std::chrono::steady_clock::now();

  SendTo(server, "Fine", "", false, true);

  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(15));  // two attempts of 3 s at most, with margin
  ASSERT_EQ(services_.shown.size(), 1u);
  EXPECT_EQ(services_.shown[0].caption, "Failure");
}

TEST_F(FeedbackServerTest, ATricklingServerIsCutWithinTwiceTheTimeOut) {
  // Each byte comes well within the time-out; the whole "OK" would take half an hour.
  std::string late(9000, ' ');
  late += "OK";
  TestServer server(TestServer::Scheme::kHttp);
  server.SetDefaultReply(ScriptedReply::Text(late).Trickled(std::chrono::milliseconds(200)));
  const auto start = std::chrono::steady_clock::now();

  SendTo(server, "Fine", "", false, true);

  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_EQ(server.Requests().size(), 1u);
  ASSERT_EQ(services_.shown.size(), 1u);
  EXPECT_EQ(services_.shown[0].caption, "Failure");
}

}  // namespace
}  // namespace hazewright
