// The loopback test server over cpp-httplib, with a self-signed certificate made by OpenSSL.
#include "tests/support/test_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>
#include <zlib.h>

#include <strings.h>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace hazewright::testing {
namespace {

// httplib files the peer's and its own address among the request headers; no client sent them.
bool IsServerNote(const std::string& name) {
  // Compared without regard to case, against the four names httplib adds.
  for (const char* note : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
    if (strcasecmp(name.c_str(), note) == 0) return true;
  }
  return false;
}

// Throws on failure, naming the failed step after the "test certificate:" prefix.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// One key and certificate for the whole process: generating them is slow under the sanitizers.
struct Credentials {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  std::string pemFile;

  // Makes a P-256 key and a self-signed version 3 certificate (the stored value 2) whose serial is
  // the process id.
  Credentials() {
    key = EVP_EC_gen("P-256");
    Check(key != nullptr, "key");
    certificate = X509_new();
    Check(certificate != nullptr, "certificate");
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), static_cast<long>(getpid()));
    // Valid from an hour back to seven days ahead, so a clock a little behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 7L * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name: the certificate signs itself.
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject in the extension context.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const std::pair<int, const char*> extensions[] = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_key_usage, "critical,digitalSignature,keyCertSign"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
    };
    for (const auto& [nid, value] : extensions) {
      X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
      Check(extension != nullptr, "extension");
      // X509_add_ext stores a copy, so the extension made here is freed right away.
      X509_add_ext(certificate, extension, -1);
      X509_EXTENSION_free(extension);
    }
    Check(X509_sign(certificate, key, EVP_sha256()) > 0, "signature");

    const auto folder =
        std::filesystem::temp_directory_path() / ("hazewright-test-ca-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    pemFile = (folder / "loopback.pem").string();
    FILE* out = std::fopen(pemFile.c_str(), "w");
    Check(out != nullptr, "file");
    // The result is kept before fclose, so the file is closed even when writing failed.
    const bool written = PEM_write_X509(out, certificate) == 1;
    std::fclose(out);
    Check(written, "file");
  }

  // Runs when the process's statics are destroyed: removes the per-process folder along with the
  // PEM file, then frees the certificate and key.
  ~Credentials() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(pemFile).parent_path(), ignored);
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

// Built on first use, once per process even when several threads reach this first.
Credentials& SharedCredentials() {
  static Credentials credentials;
  return credentials;
}

}  // namespace

// Case-insensitive, as HTTP header names are.
bool RecordedRequest::HasHeader(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

// Returns the first match; a missing header gives an empty string, like an empty value, which
// HasHeader tells apart.
std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

std::string Gzip(const std::string& data) {
  z_stream stream{};
  // 16 + MAX_WBITS asks zlib for the gzip wrapper rather than zlib's own.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("gzip: init");
  }
  // deflateBound plus 32 spare bytes leaves room for the whole output, so one Z_FINISH call can
  // finish the stream.
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  // Trimmed to what was written.
  out.resize(stream.total_out);
  // The stream is freed before any throw below.
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("gzip: deflate");
  return out;
}

// Shared between the server thread's handlers and the test thread: every field is touched only
// under mutex, and changed wakes waiters when a request arrives or on stopping.
struct TestServer::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::deque<ScriptedReply> queue;
  ScriptedReply fallback;
  std::vector<RecordedRequest> requests;

  // Records the request, takes the next queued reply or else a copy of the fallback, and builds
  // the response from it.
  void Answer(const httplib::Request& request, httplib::Response& response) {
    ScriptedReply reply;
    {
      std::unique_lock lock(mutex);
      RecordedRequest recorded{request.method, request.path, request.body, {}};
      for (const auto& [name, value] : request.headers) {
        if (!IsServerNote(name)) recorded.headers.emplace_back(name, value);
      }
      requests.push_back(std::move(recorded));
      if (queue.empty()) {
        reply = fallback;
      } else {
        reply = std::move(queue.front());
        queue.pop_front();
      }
      // Wakes any WaitForRequests caller that is waiting for this request.
      changed.notify_all();
      if (reply.delay.count() > 0) {
        // The wait releases the lock, so the test thread can still enqueue or read meanwhile; it
        // ends early once the destructor sets stopping.
        changed.wait_for(lock, reply.delay, [this] { return stopping; });
      }
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    if (reply.drop) {
      // The provider returns false at once, so no body is written after the status and headers.
      response.set_chunked_content_provider(reply.contentType,
                                            [](std::size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (reply.trickle.count() > 0) {
      // Sends the body one byte per call, each after a pause of trickle; stopping during a pause
      // ends the response with false.
      response.set_chunked_content_provider(
          reply.contentType, [this, body = std::move(reply.body), pause = reply.trickle](
                                 std::size_t offset, httplib::DataSink& sink) {
            {
              std::unique_lock lock(mutex);
              if (changed.wait_for(lock, pause, [this] { return stopping; })) return false;
            }
            // Past the last byte the response is finished.
            if (offset >= body.size()) {
              sink.done();
              return true;
            }
            return sink.write(body.data() + offset, 1);
          });
      return;
    }
    if (reply.gzip) {
      response.set_header("Content-Encoding", "gzip");
      response.set_content(Gzip(reply.body), reply.contentType.c_str());
    } else {
      response.set_content(reply.body, reply.contentType.c_str());
    }
  }
};

struct TestServer::Runner {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::atomic<bool> finished{false};
};

TestServer::TestServer(Scheme scheme)
    : scheme_(scheme), state_(std::make_shared<State>()), runner_(std::make_unique<Runner>()) {
  if (scheme == Scheme::kHttps) {
    Credentials& credentials = SharedCredentials();
    runner_->server =
        std::make_unique<httplib::SSLServer>(credentials.certificate, credentials.key);
  } else {
    runner_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *runner_->server;
  if (!server.is_valid()) throw std::runtime_error("test server: invalid set-up");
  const auto answer = [state = state_](const httplib::Request& request,
                                       httplib::Response& response) {
    state->Answer(request, response);
  };
  const std::string any = ".*";
  server.Get(any, answer).Post(any, answer).Put(any, answer).Patch(any, answer);
  server.Delete(any, answer).Options(any, answer);
  // A count of 1 allows one request per connection, so every request arrives on a new one.
  server.set_keep_alive_max_count(1);
  // Binds any free port on the loopback address; a value of zero or below means the bind failed.
  port_ = server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind to 127.0.0.1");
  // Captures the raw Runner pointer; runner_ outlives the thread because the destructor joins it.
  // finished is set only once listening has returned.
  runner_->thread = std::thread([runner = runner_.get()] {
    runner->server->listen_after_bind();
    runner->finished = true;
  });
}

// Sets stopping first, so delayed and trickling handlers wake and end instead of holding the
// server up.
TestServer::~TestServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  // stop() does nothing until the listening loop has started, so ask until it has ended.
  while (!runner_->finished) {
    runner_->server->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  runner_->thread.join();
}

std::string TestServer::HostPort() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string TestServer::Url(const std::string& path) const {
  return (scheme_ == Scheme::kHttps ? "https://" : "http://") + HostPort() + path;
}

// Replies are used once each, in the order enqueued; once the queue is empty, the fallback
// answers.
void TestServer::Enqueue(ScriptedReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(reply));
}

// The fallback is copied for every request that finds the queue empty.
void TestServer::SetDefaultReply(ScriptedReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(reply);
}

// Returns a copy, so the caller can read it while more requests arrive.
std::vector<RecordedRequest> TestServer::Requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

// True once at least count requests have been recorded, false when timeout passes first.
bool TestServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->requests.size() >= count; });
}

// Creates the shared credentials if no server has yet, so the file exists before a client loads
// it.
const std::string& TestServer::CertificateFile() {
  return SharedCredentials().pemFile;
}

}  // namespace hazewright::testing
