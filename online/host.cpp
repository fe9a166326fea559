// The maker's host from the environment, the settings file or the built-in default.
#include "online/host.h"

#include "online/settings_store.h"

namespace hazewright {

QString MakerHost() {
  const QString fromEnvironment = qEnvironmentVariable("HAZEWRIGHT_HOST").trimmed();
  if (!fromEnvironment.isEmpty()) return fromEnvironment;
  try {
    const QString fromSettings =
        SettingsStore()
            .ReadString(QStringLiteral("Network"), QStringLiteral("Host"), QString())
            .trimmed();
    if (!fromSettings.isEmpty()) return fromSettings;
  } catch (const SettingsError&) {
    // A damaged entry falls back like a missing one: the host is never worth an error box.
  }
  return QString::fromLatin1(kDefaultMakerHost);
}

QString MakerHomePage() {
  return QStringLiteral("https://") + MakerHost() + u'/';
}

QString ExtraCaFile() {
  return qEnvironmentVariable("HAZEWRIGHT_CA_FILE");
}

}  // namespace hazewright
