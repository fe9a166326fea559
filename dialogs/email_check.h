// The check of the optional reply address in the feedback dialog.
#pragma once

#include <QString>

namespace hazewright {

// True when the whole of address is one plain ASCII e-mail address: local part of letters,
// digits and "_.+-", "@", then a domain with at least one dot that ends in a letter or digit.
bool IsValidEMailAddress(const QString& address);

}  // namespace hazewright
