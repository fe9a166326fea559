// PostForm against the real loopback server over both transports, and ExtractTagValue.
#include "online/http_form.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <string>

#include "online/host.h"
#include "tests/online/online_fixture.h"
#include "tests/support/test_server.h"

namespace hazewright {
namespace {

using testing::ScriptedReply;
using testing::TestServer;
using namespace std::chrono_literals;

// Full URL of path on the given server, in that server's own scheme.
QString Url(const TestServer& server, const char* path) {
  return QString::fromStdString(server.Url(path));
}

// Trusts the process's self-signed loopback certificate.
class HttpFormTest : public ::testing::Test {
 protected:
  // Lives as long as each test, so every PostForm call here trusts the loopback certificate.
  ScopedEnv ca_{"HAZEWRIGHT_CA_FILE", QByteArray::fromStdString(TestServer::CertificateFile())};
};

// On this secure path, items without "=" or with an empty name are dropped, each name and value is
// encoded separately, spaces become '+', and only the first '=' separates them, so "x=a=b" sends
// a%3Db.
TEST_F(HttpFormTest, SecurePostSendsTheFormWithOnlyItsOwnHeaders) {
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text("<version>2.2</version>\r\nok"));

  const QString reply = PostForm(Url(server, "/php/check2.php"),
                                 {"cmd=check", "appname=QUORVEL - Hazewright", "os=Linux & more",
                                  "local=ü€", "noequals", "=novalue", "x=a=b"},
                                 10000);

  EXPECT_EQ(reply, "<version>2.2</version>\r\nok");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/php/check2.php");
  EXPECT_EQ(
      request.body,
      "cmd=check&appname=QUORVEL+-+Hazewright&os=Linux+%26+more&local=%C3%BC%E2%82%AC&x=a%3Db");
  EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_EQ(request.Header("Connection"), "close");
  EXPECT_FALSE(request.HasHeader("Expect"));
  EXPECT_FALSE(request.HasHeader("Accept-Encoding"));
  EXPECT_FALSE(request.HasHeader("User-Agent"));
}

// The plain path encodes each line as one string: "a b=c+d" becomes a+b=c%2Bd with its '=' kept,
// and "bare" is sent rather than dropped.
TEST_F(HttpFormTest, PlainPostEncodesLinesWholeAndStatesNoCharset) {
  TestServer server(TestServer::Scheme::kHttp);
  server.SetDefaultReply(ScriptedReply::Text("OK"));
  // A body past 1 KiB is where libcurl would otherwise ask for "100-continue" (and under the
  // test server's 8 KiB limit for forms).
  const QString longValue(1000, u'é');

  // 1000 'é' characters are 2000 UTF-8 bytes, each é sent as %C3%A9.
  EXPECT_EQ(
      PostForm(Url(server, "/php/feedback.php"), {"a b=c+d", "bare", "long=" + longValue}, 3000),
      "OK");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  std::string expected = "a+b=c%2Bd&bare&long=";
  for (int i = 0; i < 1000; ++i) expected += "%C3%A9";
  EXPECT_EQ(requests[0].body, expected);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(requests[0].HasHeader("Expect"));
  // Connection may be absent here, but if present it is not close.
  EXPECT_FALSE(requests[0].HasHeader("Connection") && requests[0].Header("Connection") == "close");
}

// An empty item list still posts, with Content-Length 0.
TEST_F(HttpFormTest, EmptyFormSendsEmptyBody) {
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text("fine"));
  EXPECT_EQ(PostForm(Url(server, "/"), {}, 5000), "fine");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].body, "");
  EXPECT_EQ(server.Requests()[0].Header("Content-Length"), "0");
}

// TLS hands back the body of an error status, while plain HTTP raises HttpError carrying the
// status line; the 302 is not followed, so the server sees two requests, not three.
TEST_F(HttpFormTest, StatusHandlingDiffersByTransport) {
  TestServer secure(TestServer::Scheme::kHttps);
  secure.SetDefaultReply(ScriptedReply::Text("<h1>Internal error</h1>").Status(500));
  EXPECT_EQ(PostForm(Url(secure, "/x"), {"a=1"}, 5000), "<h1>Internal error</h1>");

  TestServer plain(TestServer::Scheme::kHttp);
  plain.Enqueue(ScriptedReply::Text("missing").Status(404));
  plain.Enqueue(ScriptedReply::Text("moved").Status(302).Header("Location", "/elsewhere"));
  try {
    PostForm(Url(plain, "/x"), {"a=1"}, 5000);
    ADD_FAILURE() << "404 did not raise";
  } catch (const HttpError& error) {
    EXPECT_STREQ(error.what(), "HTTP/1.1 404 Not Found");
  }
  try {
    PostForm(Url(plain, "/x"), {"a=1"}, 5000);
    ADD_FAILURE() << "302 did not raise";
  } catch (const HttpError& error) {
    EXPECT_STREQ(error.what(), "HTTP/1.1 302 Found");
  }
  EXPECT_EQ(plain.Requests().size(), 2u) << "the redirection must not be followed";
}

// The ISO-8859-1 reply sends é as one byte, the unlabelled reply sends it as two UTF-8 bytes, and
// the gzipped reply is inflated first; an unknown charset does not make the call fail.
TEST_F(HttpFormTest, RepliesAreDecodedByTheirCharsetAndEncoding) {
  TestServer server(TestServer::Scheme::kHttps);
  server.Enqueue(ScriptedReply::Text("caf\xe9").ContentType("text/plain; charset=ISO-8859-1"));
  server.Enqueue(ScriptedReply::Text("caf\xc3\xa9").ContentType("text/plain"));
  server.Enqueue(
      ScriptedReply::Text("zipped caf\xc3\xa9 reply").ContentType("text/plain").Gzipped());
  server.Enqueue(ScriptedReply::Text("odd").ContentType("text/plain; charset=no-such-set"));

  EXPECT_EQ(PostForm(Url(server, "/"), {}, 5000), QString::fromUtf8("café"));
  EXPECT_EQ(PostForm(Url(server, "/"), {}, 5000), QString::fromUtf8("café"));
  EXPECT_EQ(PostForm(Url(server, "/"), {}, 5000), QString::fromUtf8("zipped café reply"));
  EXPECT_EQ(PostForm(Url(server, "/"), {}, 5000), "odd");
}

TEST_F(HttpFormTest, FailuresRaise) {
  TestServer secure(TestServer::Scheme::kHttps);
  // A dropped connection gives no reply and raises.
  secure.SetDefaultReply(ScriptedReply().Dropped());
  EXPECT_THROW(PostForm(Url(secure, "/"), {"a=1"}, 5000), HttpError);

  TestServer plain(TestServer::Scheme::kHttp);
  // Capitals are not the secure prefix, and plain HTTP will not speak TLS.
  EXPECT_THROW(PostForm("HTTPS://" + QString::fromStdString(plain.HostPort()) + "/", {}, 5000),
               HttpError);
  // A plain client at a TLS port, and a TLS client at a plain port, get no usable reply.
  EXPECT_THROW(PostForm("http://" + QString::fromStdString(secure.HostPort()) + "/", {}, 5000),
               HttpError);
  EXPECT_THROW(PostForm("https://" + QString::fromStdString(plain.HostPort()) + "/", {}, 5000),
               HttpError);
  // Nothing is expected to listen on loopback port 9.
  EXPECT_THROW(PostForm("http://127.0.0.1:9/", {}, 5000), HttpError);
  // Only HTTP: the plain branch does not wander into other schemes.
  EXPECT_THROW(PostForm("file:///etc/hostname", {}, 5000), HttpError);
}

// Without the variable, or with it naming a missing file, the handshake fails before any request
// reaches the server.
TEST(HttpFormTrustTest, SelfSignedServerIsRefusedWithoutTheExtraCertificate) {
  ScopedEnv noCa("HAZEWRIGHT_CA_FILE", std::nullopt);
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text("secret"));
  EXPECT_THROW(PostForm(Url(server, "/"), {}, 5000), HttpError);

  ScopedEnv missing("HAZEWRIGHT_CA_FILE", "/nonexistent/ca.pem");
  EXPECT_THROW(PostForm(Url(server, "/"), {}, 5000), HttpError);
  EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpFormTrustTest, HostNameMustMatchTheCertificate) {
  ScopedEnv ca("HAZEWRIGHT_CA_FILE", QByteArray::fromStdString(TestServer::CertificateFile()));
  TestServer server(TestServer::Scheme::kHttps);
  server.SetDefaultReply(ScriptedReply::Text("hello"));
  const QString port = QString::number(server.Port());
  // localhost is a name the test certificate carries, so the same server is accepted under it.
  EXPECT_EQ(PostForm("https://localhost:" + port + "/", {}, 5000), "hello");
  // 127.0.0.2 reaches the same loopback server but is not a name the certificate carries.
  EXPECT_THROW(PostForm("https://127.0.0.2:" + port + "/", {}, 5000), HttpError);
}

TEST_F(HttpFormTest, SilentServerIsCutByTheTimeOut) {
  // Both schemes run against a reply held for 60 s, with a 2000 ms time-out.
  for (const auto scheme : {TestServer::Scheme::kHttps, TestServer::Scheme::kHttp}) {
    TestServer server(scheme);
    server.SetDefaultReply(ScriptedReply::Text("late").Delayed(60s));
    const auto start = std::chrono::steady_clock::now();
    try {
      PostForm(Url(server, "/"), {"a=1"}, 2000);
      ADD_FAILURE() << "a silent server gave a reply";
    } catch (const HttpError& error) {
      // The reply's clock, or libcurl's connect clock when a loaded machine stalls the handshake.
      EXPECT_TRUE(QString::fromUtf8(error.what()).contains("time", Qt::CaseInsensitive))
          << error.what();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // At least 1900 ms: the wait is not cut early, with 100 ms of slack for reading the clock.
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 30s);
  }
}

TEST_F(HttpFormTest, TricklingReplyIsCutByTheWholeRequestsDeadline) {
  struct Case {
    TestServer::Scheme scheme;
    int timeoutMs;
    int deadlineMs;  // 0: twice the time-out
  };
  // Every byte comes well within the idle time-out, so only the deadline can end the wait; the
  // whole body would take half an hour.
  // The deadlines leave a loaded machine time for the TLS handshake, so the reply is what is cut.
  const Case cases[] = {{TestServer::Scheme::kHttps, 2000, 3000},
                        {TestServer::Scheme::kHttp, 2000, 3000},
                        {TestServer::Scheme::kHttps, 1500, 0}};
  // The third case's deadline is 0, so it becomes twice 1500 ms, 3000 ms, like the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deadlineMs);
    TestServer server(c.scheme);
    server.SetDefaultReply(ScriptedReply::Text(std::string(9000, 'x')).Trickled(200ms));
    const auto start = std::chrono::steady_clock::now();
    try {
      PostForm(Url(server, "/"), {"a=1"}, c.timeoutMs, c.deadlineMs);
      ADD_FAILURE() << "a trickling server gave a whole reply";
    } catch (const HttpError& error) {
      const QString message = QString::fromUtf8(error.what());
      EXPECT_TRUE(message.contains("timed out", Qt::CaseInsensitive)) << error.what();
      EXPECT_FALSE(message.contains("no reply")) << "the idle clock cannot have fired";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // One request only: the deadline ends the call without a retry.
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

// The line must be exactly open tag, value, close tag, with the tag in lower case; the case of the
// tag argument does not matter, an empty or unclosed match gives "", and inner markup and spaces
// are kept.
TEST(ExtractTagValueTest, TakesTheTextBetweenExactTags) {
  struct Case {
    const char* line;
    const char* tag;
    const char* expected;
  };
  const Case cases[] = {
      {"<version>2.2</version>", "version", "2.2"},
      {"<version>2.2</version>", "VERSION", "2.2"},
      {"<VERSION>2.2</VERSION>", "version", ""},
      {"<url></url>", "url", ""},
      {" <url>https://x/</url>", "url", ""},
      {"<url>https://x/</url> ", "url", ""},
      {"<important> a <b>c</b> </important>", "important", " a <b>c</b> "},
      {"<result>1</result>", "version", ""},
      {"", "version", ""},
      {"<version>2.2</version>", "", ""},
      {"<a></a", "a", ""},
      {"<a>", "a", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractTagValue(QString::fromUtf8(c.line), QString::fromUtf8(c.tag)),
              QString::fromUtf8(c.expected))
        << c.line << " / " << c.tag;
  }
}

TEST(MakerHostTest, EnvironmentOverridesTheSettingsFileWhichOverridesTheDefault) {
  ScopedConfigHome config;
  // The variable is removed, so the default is seen first.
  ScopedEnv noHost("HAZEWRIGHT_HOST", std::nullopt);
  EXPECT_EQ(MakerHost(), "www.quorvel.com");
  EXPECT_EQ(MakerHomePage(), "https://www.quorvel.com/");

  // Creates the QUORVEL directory under the config home first, so the settings file can be
  // written.
  QDir().mkpath(config.Path() + "/QUORVEL");
  QFile file(config.SettingsFile());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Network]\nHost=mirror.example:8443\n");
  file.close();
  EXPECT_EQ(MakerHost(), "mirror.example:8443");

  // Whitespace-only counts as unset, so the file's host still wins.
  ScopedEnv blank("HAZEWRIGHT_HOST", "  ");
  EXPECT_EQ(MakerHost(), "mirror.example:8443");
  ScopedEnv host("HAZEWRIGHT_HOST", "127.0.0.1:9");
  EXPECT_EQ(MakerHost(), "127.0.0.1:9");
  EXPECT_EQ(MakerHomePage(), "https://127.0.0.1:9/");
}

}  // namespace
}  // namespace hazewright
