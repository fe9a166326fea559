// What the update check tells the server about this machine: an anonymous machine id, the locale
// code and a one-line description of the operating system.
#pragma once

#include <QLocale>
#include <QString>
#include <stdexcept>

namespace hazewright {

class SystemInfoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stable identifier of this machine for this application, formatted like a GUID
// ("8c1f...-....-4...-....-............", lower case): a keyed hash of the machine id in
// machineIdFile, so the confidential id itself never leaves the machine. Empty when the file is
// missing or unreadable; raises SystemInfoError when it does not hold a 128-bit hexadecimal id.
QString GetMachineGuid(const QString& machineIdFile = QStringLiteral("/etc/machine-id"));

// "ll-CC" (ISO 639 language, ISO 3166 country) of the system locale, "xx" for the C/POSIX locale
// or when either part is unknown. Never raises.
QString GetLocaleCode();
QString LocaleCode(const QLocale& locale);

// "<name> (Version <major>.<minor>, Build <patch>, 64-bit Edition)" from the distribution's
// pretty name and the kernel version; "32-bit Edition" on a 32-bit system.
QString GetOsLine();
QString OsLine(const QString& prettyName, const QString& kernelVersion, bool is64Bit);

}  // namespace hazewright
