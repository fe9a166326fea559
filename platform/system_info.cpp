// Machine id by the systemd rule for application-specific ids, locale code and OS line.
#include "platform/system_info.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSysInfo>

namespace hazewright {
namespace {

// This application's id: the key under which the machine id is hashed. Changing it changes
// every machine's identifier as the server sees it.
constexpr unsigned char kApplicationId[16] = {0x3b, 0x5e, 0x91, 0xc4, 0x0d, 0x72, 0x4a, 0xa8,
                                              0x86, 0x1f, 0xe3, 0x57, 0x29, 0xbd, 0x60, 0x14};

}  // namespace

QString GetMachineGuid(const QString& machineIdFile) {
  QFile file(machineIdFile);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray text = file.read(256).trimmed();
  static const QRegularExpression kHex128(QStringLiteral("^[0-9a-fA-F]{32}$"));
  if (!kHex128.match(QString::fromLatin1(text)).hasMatch()) {
    throw SystemInfoError("Invalid data type for 'MachineGuid'");
  }
  // HMAC-SHA256 keyed by the machine id over the application id, cut to 128 bits and marked as a
  // version 4, variant 1 UUID: the same rule systemd applies to application-specific ids.
  QByteArray id = QMessageAuthenticationCode::hash(
                      QByteArray(reinterpret_cast<const char*>(kApplicationId), 16),
                      QByteArray::fromHex(text), QCryptographicHash::Sha256)
                      .left(16);
  id[6] = static_cast<char>((id[6] & 0x0F) | 0x40);
  id[8] = static_cast<char>((id[8] & 0x3F) | 0x80);
  const QString hex = QString::fromLatin1(id.toHex());
  return hex.left(8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' +
         hex.mid(20);
}

QString LocaleCode(const QLocale& locale) {
  if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
    return QStringLiteral("xx");
  }
  const QString language = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
  const QString country = QLocale::territoryToCode(locale.territory());
  if (language.isEmpty() || country.isEmpty() || locale.territory() == QLocale::AnyTerritory) {
    return QStringLiteral("xx");
  }
  return language + u'-' + country;
}

QString GetLocaleCode() {
  return LocaleCode(QLocale::system());
}

QString OsLine(const QString& prettyName, const QString& kernelVersion, bool is64Bit) {
  // "6.1.0-18-amd64" gives 6, 1 and 0; missing parts count as 0.
  static const QRegularExpression kNumbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
  const QRegularExpressionMatch match = kNumbers.match(kernelVersion);
  const auto part = [&match](int index) { return QString::number(match.captured(index).toInt()); };
  // One multi-argument arg(): a "%2" inside the distribution's name stays as it is.
  return QStringLiteral("%1 (Version %2.%3, Build %4, %5)")
      .arg(prettyName, part(1), part(2), part(3),
           is64Bit ? QStringLiteral("64-bit Edition") : QStringLiteral("32-bit Edition"));
}

QString GetOsLine() {
  const QString architecture = QSysInfo::currentCpuArchitecture();
  const bool is64Bit =
      architecture.contains(QStringLiteral("64")) || architecture == QStringLiteral("s390x");
  return OsLine(QSysInfo::prettyProductName(), QSysInfo::kernelVersion(), is64Bit);
}

}  // namespace hazewright
