// Program-wide values settled once at start-up and read everywhere afterwards.
#pragma once

#include <QString>

namespace hazewright {

// The application's title: message-box captions of the error report and the display name.
inline constexpr char kApplicationTitle[] = "Hazewright";

// The maker's web host, shown by the main window's link label.
inline constexpr char kMakerWebHost[] = "www.quorvel.com";

// Written by TAppForm::FormCreate before any other thread exists; only read afterwards, except
// SaveFolder, which follows the save location the user picks.
extern QString AppCompany;
extern QString AppProduct;
extern QString AppCaption;
extern QString AppVersion;
extern QString DataFolder;  // always ends in "/"
extern QString SaveFolder;

}  // namespace hazewright
