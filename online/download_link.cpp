// The check of the download address that the server offers.
#include "online/download_link.h"

namespace hazewright {
namespace {

bool HasControlCharacter(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
  }
  return false;
}

}  // namespace

QUrl ParseDownloadAddress(const QString& text) {
  if (text.isEmpty() || HasControlCharacter(text)) return {};
  // Parsed once, here: strict parsing would refuse a blank or a quote that a browser encodes, and
  // the tolerant parser only encodes such characters; what it cannot read stays invalid. The
  // checks below run on the parsed address, and this very object is what the shell is handed, so
  // nothing reads the text a second time in another way (as a file name, say).
  QUrl url(text, QUrl::TolerantMode);
  // A reply read over plain HTTP can be forged by anyone on the way, and another scheme could be
  // a local file or program: only an https address may choose what the browser opens. A user name
  // in front of the host only serves to make another host look like the maker's.
  if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty()) {
    return {};
  }
  return url;
}

QUrl DownloadLinkTarget(const QString& offered, const QString& homePage) {
  const QUrl download = ParseDownloadAddress(offered);
  if (!download.isEmpty()) return download;
  return ParseDownloadAddress(homePage);
}

}  // namespace hazewright
