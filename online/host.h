// Where the maker's web server lives, and which extra certificate the client trusts.
#pragma once

#include <QString>

namespace hazewright {

inline constexpr char kDefaultMakerHost[] = "www.quorvel.com";

// The maker's web host, "name" or "name:port": HAZEWRIGHT_HOST when set and not blank, else the
// entry Host of section Network in the settings file when not blank, else www.quorvel.com.
QString MakerHost();

// The maker's home page: "https://" + MakerHost() + "/".
QString MakerHomePage();

// HAZEWRIGHT_CA_FILE: a PEM file whose certificates are trusted besides the system's; empty when
// unset.
QString ExtraCaFile();

}  // namespace hazewright
