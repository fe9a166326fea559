// Which address the update popup's link opens: the offered download address when it is a proper
// https address, else the maker's home page.
#pragma once

#include <QString>
#include <QUrl>

namespace hazewright {

// text as an https address, or an empty QUrl when it is not one. Characters that a browser would
// percent-encode in a typed address (blanks, quotes, "|", letters beyond ASCII) are encoded;
// then the address must be valid with the scheme https, a host and no user name or password.
// Control characters, and a blank in the host (no host name has one), make it no address.
QUrl ParseDownloadAddress(const QString& text);

// What the link opens: ParseDownloadAddress(offered) when that is an address, else homePage
// parsed the same way; empty when neither is one, and then nothing is opened.
QUrl DownloadLinkTarget(const QString& offered, const QString& homePage);

}  // namespace hazewright
