// One HTTP POST of a small URL-encoded form, and the reader of a tag-delimited reply line.
#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace hazewright {

// A request that could not be completed; the message is the transport's explanation.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// POSTs lines ("name=value" each) as an application/x-www-form-urlencoded body to url and
// returns the reply body as text. timeoutMs bounds the connection and, separately, each wait for
// the reply's next bytes. deadlineMs bounds the whole request (name resolution, connection, TLS
// and the complete reply), so a server that trickles its reply cannot hold the caller; 0 or less
// allows the two waits above in full, twice timeoutMs. A URL beginning with "https://" (exact
// case) is sent over TLS with the certificate and host name checked; an error status there still
// returns its body. Any other URL goes as plain HTTP, where a status outside 2xx raises. Raises
// HttpError when no reply could be had. Keeps no state between calls, so any thread may call it.
QString PostForm(const QString& url, const QStringList& lines, int timeoutMs, int deadlineMs = 0);

// The body PostForm sends for lines: fields joined by "&", names and values percent-encoded from
// UTF-8 with a space as "+". Over TLS a line without "=", or with "=" first, is left out; over
// plain HTTP such a line is encoded whole.
QByteArray EncodeForm(const QStringList& lines, bool secure);

// The text between "<tag>" and "</tag>" (tag lowered) when line begins and ends with exactly
// those; otherwise, or for an empty line or tag, the empty text. Nothing is trimmed or decoded.
QString ExtractTagValue(const QString& line, const QString& tag);

}  // namespace hazewright
