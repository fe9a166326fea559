// PostForm over libcurl (one easy handle per call) and the tag reader of reply lines.
#include "online/http_form.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <zlib.h>

#include <QFile>
#include <QStringDecoder>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "online/host.h"

namespace hazewright {
namespace {

// Replies are a few lines of text; anything near this size is not our server talking.
constexpr std::size_t kMaxReplyBytes = 16u << 20;

using Clock = std::chrono::steady_clock;

// State shared by PostForm and its three callbacks through libcurl's user pointer; it lives on
// PostForm's stack, and the callbacks run only inside curl_easy_perform.
struct Transfer {
  CURL* handle = nullptr;
  bool secure = false;
  std::string body;
  std::string statusLine;       // of the last response, e.g. "HTTP/1.1 404 Not Found"
  std::string contentEncoding;  // of the last response
  bool tooLarge = false;
  // Waiting for the reply: the time since the last byte moved either way.
  long long timeoutMs = 0;
  curl_off_t lastDown = -1;
  curl_off_t lastUp = -1;
  Clock::time_point lastMove = Clock::now();
  bool timedOut = false;
};

// Returning fewer bytes than offered makes libcurl abort with a write error; tooLarge lets
// PostForm report the size instead. With 16 MiB minus 10 bytes already stored, a 20-byte chunk is
// refused.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer.body.size() + bytes > kMaxReplyBytes) {
    transfer.tooLarge = true;
    return 0;
  }
  transfer.body.append(data, bytes);
  return bytes;
}

std::string TrimmedLine(const char* data, std::size_t bytes) {
  std::string line(data, bytes);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
    line.pop_back();
  }
  return line;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const std::size_t length = std::char_traits<char>::length(prefix);
  if (text.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Each header line is acknowledged with its full size, since anything less would abort the
// transfer.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  const std::string line = TrimmedLine(data, bytes);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after a 100 Continue, say) starts afresh.
    transfer.statusLine = line;
    transfer.contentEncoding.clear();
  } else if (StartsWithNoCase(line, "content-encoding:")) {
    // 17 is the length of "content-encoding:"; blanks and tabs in front of the value are then
    // removed.
    std::string value = line.substr(17);
    value.erase(0, value.find_first_not_of(" \t"));
    transfer.contentEncoding = value;
  }
  return bytes;
}

// libcurl bounds the connection and the whole request, but has no clock for a reply that stalls;
// the wait for the reply's next byte is bounded here, from the last byte that moved.
int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& transfer = *static_cast<Transfer*>(user);
  const Clock::time_point now = Clock::now();
  curl_off_t connectedAt = 0;
  curl_easy_getinfo(transfer.handle,
                    transfer.secure ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T,
                    &connectedAt);
  // A zero connect time means the connection, or for https the TLS handshake, is not finished, so
  // the idle clock keeps restarting and CURLOPT_CONNECTTIMEOUT_MS bounds that phase instead.
  if (connectedAt == 0) {
    transfer.lastMove = now;  // still connecting: that clock is libcurl's
    return 0;
  }
  // A change in either counter counts as movement. With timeoutMs 10000 and bytes last moved at 3
  // s, any call at 13 s or later aborts.
  if (downloaded != transfer.lastDown || uploaded != transfer.lastUp) {
    transfer.lastDown = downloaded;
    transfer.lastUp = uploaded;
    transfer.lastMove = now;
    return 0;
  }
  const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer.lastMove);
  if (idle.count() >= transfer.timeoutMs) {
    transfer.timedOut = true;
    // A non-zero return aborts the transfer; timedOut lets PostForm tell this abort from libcurl's
    // own errors.
    return 1;
  }
  return 0;
}

// call_once runs the global set-up once per process, even when several threads post at the same
// moment, and before any easy handle is created.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The update check's thread may still wait in a TLS read when the program exits; OpenSSL's
    // own exit-time clean-up would free what that thread is using.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The system's CA bundle followed by the extra PEM file, so the extra certificates are trusted
// in addition to, not instead of, the system's.
std::string TrustedCertificates(const QString& extraFile) {
  QByteArray pem;
  // Without a built-in bundle path, or when that file cannot be read, only the extra file's
  // certificates reach the blob. The added newline keeps the bundle's last certificate apart from
  // the extra file's first.
  if (const char* bundle = curl_version_info(CURLVERSION_NOW)->cainfo) {
    QFile system(QString::fromLocal8Bit(bundle));
    if (system.open(QIODevice::ReadOnly)) pem = system.readAll() + '\n';
  }
  QFile extra(extraFile);
  // An unreadable extra file fails the whole request with an HttpError.
  if (!extra.open(QIODevice::ReadOnly)) {
    throw HttpError("Cannot read the certificate file " + extraFile.toStdString() + ": " +
                    extra.errorString().toStdString());
  }
  pem += extra.readAll();
  return pem.toStdString();
}

// Loopback addresses are never worth sending through a proxy, which could not reach them anyway.
std::string NoProxyList() {
  std::string list = "localhost,127.0.0.1,::1";
  // Only the first of the two variables that is not empty is appended.
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const QByteArray value = qgetenv(name);
    if (!value.isEmpty()) return list + "," + value.toStdString();
  }
  return list;
}

std::string Inflate(const std::string& compressed) {
  z_stream stream{};
  // Adding 16 to MAX_WBITS makes zlib expect a gzip header and trailer.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw HttpError("Cannot start gzip decoding");
  std::string out;
  char buffer[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(buffer, sizeof buffer - stream.avail_out);
    // Decompressed output is capped like the raw body, so a small gzip body cannot expand without
    // bound.
    if (out.size() > kMaxReplyBytes) {
      status = Z_MEM_ERROR;
      break;
    }
    // Z_OK with all input consumed and output room to spare means zlib is waiting for more data
    // that will never come, which is treated as a truncated stream.
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      status = Z_DATA_ERROR;  // input ended inside the stream
      break;
    }
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) throw HttpError("The reply's gzip data is damaged");
  return out;
}

QString DecodeBody(const std::string& body, const char* contentType) {
  QByteArray charset;
  if (contentType) {
    const QByteArray type(contentType);
    // The search runs on a lowered copy, so "Charset=" also matches, but the value is cut from the
    // original: "text/plain; charset=\"ISO-8859-1\"; x=y" gives ISO-8859-1. A missing or unknown
    // charset falls back to UTF-8.
    const qsizetype at = type.toLower().indexOf("charset=");
    if (at >= 0) {
      charset = type.mid(at + 8);
      const qsizetype end = charset.indexOf(';');
      if (end >= 0) charset.truncate(end);
      charset = charset.trimmed();
      if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
        charset = charset.mid(1, charset.size() - 2);
      }
    }
  }
  const QByteArray bytes = QByteArray::fromStdString(body);
  if (!charset.isEmpty()) {
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid()) return decoder.decode(bytes);
  }
  return QString::fromUtf8(bytes);
}

// Every option failure throws, so a request never runs with an option silently missing.
void Set(CURL* handle, CURLoption option, auto value) {
  const CURLcode code = curl_easy_setopt(handle, option, value);
  if (code != CURLE_OK) throw HttpError(curl_easy_strerror(code));
}

// The space and "*" are kept out of percent-encoding and "~" is added to it, then spaces become
// "+": "a b~" gives "a+b%7E".
void AppendEncoded(QByteArray& out, const QString& text) {
  out += text.toUtf8()
             .toPercentEncoding(QByteArrayLiteral(" *"), QByteArrayLiteral("~"))
             .replace(' ', '+');
}

}  // namespace

// Each line is split at its first "=": {"a=1=2", "x"} gives "a=1%3D2&x" over plain http, and
// "a=1%3D2" when secure, because secure forms drop lines with no name before an "=".
QByteArray EncodeForm(const QStringList& lines, bool secure) {
  QByteArray body;
  for (const QString& line : lines) {
    const qsizetype equals = line.indexOf(u'=');
    if (secure && equals <= 0) continue;
    if (!body.isEmpty()) body += '&';
    if (equals < 0) {
      AppendEncoded(body, line);
      continue;
    }
    AppendEncoded(body, line.left(equals));
    body += '=';
    AppendEncoded(body, line.mid(equals + 1));
  }
  return body;
}

QString PostForm(const QString& url, const QStringList& lines, int timeoutMs, int deadlineMs) {
  GlobalInit();
  const bool secure = url.startsWith(QStringLiteral("https://"), Qt::CaseSensitive);
  const std::unique_ptr<CURL, EasyDeleter> owner(curl_easy_init());
  if (!owner) throw HttpError("Cannot create an HTTP client");
  CURL* const handle = owner.get();

  const std::string target = url.toStdString();
  const QByteArray body = EncodeForm(lines, secure);
  Transfer transfer;
  transfer.handle = handle;
  transfer.secure = secure;
  // A timeout of zero or less becomes 1 ms. Without a positive deadline the whole request gets
  // twice the idle timeout, so 10000 gives 20000.
  transfer.timeoutMs = std::max(timeoutMs, 1);
  const long long wholeMs = deadlineMs > 0 ? deadlineMs : 2 * transfer.timeoutMs;
  char error[CURL_ERROR_SIZE] = {};

  // Only our own headers: no "Expect: 100-continue", and the charset only where it is promised.
  std::unique_ptr<curl_slist, ListDeleter> headers;
  // curl_slist_append returns the same head when it extends an existing list, so the old pointer
  // is released before reset; freeing it would free the new list too. On failure the old list
  // stays owned.
  const auto addHeader = [&headers](const char* header) {
    curl_slist* list = curl_slist_append(headers.get(), header);
    if (!list) throw HttpError("Out of memory");
    (void)headers.release();
    headers.reset(list);
  };
  addHeader(secure ? "Content-Type: application/x-www-form-urlencoded; charset=utf-8"
                   : "Content-Type: application/x-www-form-urlencoded");
  if (secure) addHeader("Connection: close");
  // An empty "Expect:" removes the header that libcurl would otherwise add by itself.
  addHeader("Expect:");

  std::string trusted;
  Set(handle, CURLOPT_URL, target.c_str());
  Set(handle, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http");
  Set(handle, CURLOPT_FOLLOWLOCATION, 0L);
  Set(handle, CURLOPT_NOSIGNAL, 1L);
  Set(handle, CURLOPT_POST, 1L);
  // POSTFIELDS is not copied by libcurl, so body, a local of this function, must outlive
  // curl_easy_perform.
  Set(handle, CURLOPT_POSTFIELDS, body.constData());
  Set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  Set(handle, CURLOPT_HTTPHEADER, headers.get());
  Set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transfer.timeoutMs));
  // The idle clock below restarts with every byte; this one does not.
  Set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(wholeMs));
  Set(handle, CURLOPT_NOPROGRESS, 0L);
  Set(handle, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  Set(handle, CURLOPT_XFERINFODATA, &transfer);
  Set(handle, CURLOPT_WRITEFUNCTION, &OnBody);
  Set(handle, CURLOPT_WRITEDATA, &transfer);
  Set(handle, CURLOPT_HEADERFUNCTION, &OnHeader);
  Set(handle, CURLOPT_HEADERDATA, &transfer);
  Set(handle, CURLOPT_ERRORBUFFER, error);
  const std::string noProxy = NoProxyList();
  Set(handle, CURLOPT_NOPROXY, noProxy.c_str());
  if (secure) {
    Set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    Set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const QString extra = ExtraCaFile();
    if (!extra.isEmpty()) {
      trusted = TrustedCertificates(extra);
      // With CURL_BLOB_NOCOPY libcurl reads trusted's bytes in place, which is why trusted is
      // declared before the options and lives until PostForm returns.
      curl_blob blob{trusted.data(), trusted.size(), CURL_BLOB_NOCOPY};
      Set(handle, CURLOPT_CAINFO_BLOB, &blob);
    }
  }

  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) {
    if (transfer.timedOut) {
      throw HttpError("Operation timed out after " + std::to_string(transfer.timeoutMs) +
                      " milliseconds with no reply from " + target);
    }
    if (transfer.tooLarge) throw HttpError("The reply from " + target + " is too large");
    // The message libcurl wrote into the error buffer is preferred, and the generic text for the
    // code is used only when that buffer is empty.
    throw HttpError(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
  }

  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // Outside 2xx a plain-http request fails with the server's status line, such as "HTTP/1.1 404
  // Not Found", or with the bare code when no status line was seen.
  if (!secure && (status < 200 || status > 299)) {
    throw HttpError(transfer.statusLine.empty() ? "HTTP status " + std::to_string(status)
                                                : transfer.statusLine);
  }

  std::string raw = std::move(transfer.body);
  const std::string encoding =
      QByteArray::fromStdString(transfer.contentEncoding).trimmed().toLower().toStdString();
  // "Content-Encoding: GZIP " is trimmed and lowered to "gzip" and inflated; other encodings are
  // passed on as received.
  if (encoding == "gzip" || encoding == "x-gzip") raw = Inflate(raw);
  const char* contentType = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
  return DecodeBody(raw, contentType);
}

// The tag is lowered but the line is compared case-sensitively: tag "Version" finds "1.2" in
// "<version>1.2</version>" and nothing in "<Version>1.2</Version>".
QString ExtractTagValue(const QString& line, const QString& tag) {
  if (line.isEmpty() || tag.isEmpty()) return {};
  const QString lowered = tag.toLower();
  const QString open = u'<' + lowered + u'>';
  const QString close = QStringLiteral("</") + lowered + u'>';
  // The length check keeps the opening and closing tags from overlapping; "<a></a>" passes and
  // yields an empty value.
  if (line.size() < open.size() + close.size()) return {};
  if (!line.startsWith(open, Qt::CaseSensitive) || !line.endsWith(close, Qt::CaseSensitive)) {
    return {};
  }
  return line.mid(open.size(), line.size() - open.size() - close.size());
}

}  // namespace hazewright
