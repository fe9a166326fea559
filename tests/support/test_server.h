// A real loopback HTTP or HTTPS server for tests: records every request and answers from a
// script (status, body, headers, delay, gzip, dropped connection).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace hazewright::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string body;
  // Header names as sent; Header() looks them up without regard to case.
  std::vector<std::pair<std::string, std::string>> headers;

  bool HasHeader(const std::string& name) const;
  std::string Header(const std::string& name) const;  // the first value, or ""
};

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string contentType = "text/html; charset=UTF-8";
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent gzip-compressed with "Content-Encoding: gzip".
  bool gzip = false;
  // Waited before answering; cut short when the server stops.
  std::chrono::milliseconds delay{0};
  // The connection is closed after the headers, before any of the body.
  bool drop = false;
  // The body goes one byte at a time, each after this pause; cut short when the server stops or
  // the client hangs up.
  std::chrono::milliseconds trickle{0};

  // Chained set-up: ScriptedReply::Text("OK").Status(500).Gzipped().
  static ScriptedReply Text(std::string body) {
    ScriptedReply reply;
    reply.body = std::move(body);
    return reply;
  }
  ScriptedReply& Status(int code) { return status = code, *this; }
  ScriptedReply& ContentType(std::string type) { return contentType = std::move(type), *this; }
  ScriptedReply& Header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  ScriptedReply& Gzipped() { return gzip = true, *this; }
  ScriptedReply& Delayed(std::chrono::milliseconds wait) { return delay = wait, *this; }
  ScriptedReply& Dropped() { return drop = true, *this; }
  ScriptedReply& Trickled(std::chrono::milliseconds pause) { return trickle = pause, *this; }
};

class TestServer {
 public:
  enum class Scheme { kHttp, kHttps };

  // Listens on 127.0.0.1 at a free port and answers every method and path.
  explicit TestServer(Scheme scheme);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int Port() const { return port_; }
  std::string HostPort() const;                    // "127.0.0.1:<port>"
  std::string Url(const std::string& path) const;  // scheme, host, port and path

  // Replies are used in order; after the last one, the default reply answers.
  void Enqueue(ScriptedReply reply);
  void SetDefaultReply(ScriptedReply reply);

  std::vector<RecordedRequest> Requests() const;
  // Waits until at least count requests have arrived; false after timeout.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

  // The PEM file of the self-signed certificate every HTTPS server of the process uses (made on
  // first use, for 127.0.0.1 and localhost); point HAZEWRIGHT_CA_FILE at it.
  static const std::string& CertificateFile();

 private:
  struct State;
  Scheme scheme_;
  int port_ = 0;
  std::shared_ptr<State> state_;
  struct Runner;
  std::unique_ptr<Runner> runner_;
};

// gzip-compresses data (used by scripted replies; handy for checking a client's decoding).
std::string Gzip(const std::string& data);

}  // namespace hazewright::testing
