// The INI settings store over QSettings, with text-only values and checked writes.
#include "online/settings_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace hazewright {
namespace {

// QSettings takes "section/name" as entry name inside INI group section; Key("Settings", "Width")
// gives "Settings/Width".
QString Key(const QString& section, const QString& name) {
  return section + u'/' + name;
}

// pattern must contain "%1", which is replaced by name; the result becomes the exception's
// message.
std::string EntryMessage(const char* pattern, const QString& name) {
  return QString::fromUtf8(pattern).arg(name).toStdString();
}

}  // namespace

QString DefaultSettingsFilePath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // An empty or relative XDG_CONFIG_HOME falls back just as an unset one does.
  if (base.isEmpty() || QDir::isRelativePath(base)) {
    base = QDir::homePath() + QStringLiteral("/.config");
  }
  return base + QStringLiteral("/QUORVEL/Hazewright.ini");
}

SettingsStore::SettingsStore(QString filePath) : filePath_(std::move(filePath)) {}

QString SettingsStore::ReadString(const QString& section, const QString& name,
                                  const QString& defaultValue) const {
  // The file is opened anew, so each read sees what is on disk at that moment.
  const QSettings settings(filePath_, QSettings::IniFormat);
  const QString key = Key(section, name);
  if (!settings.contains(key)) return defaultValue;
  const QVariant value = settings.value(key);
  // QSettings turns "a, b" into a list and "@Variant(...)" into whatever it encodes; neither is
  // something this program wrote.
  if (value.typeId() != QMetaType::QString) {
    throw SettingsError(EntryMessage("Invalid data type for '%1'", name));
  }
  return value.toString();
}

int SettingsStore::ReadInteger(const QString& section, const QString& name,
                               int defaultValue) const {
  // A missing entry comes back as empty text, which toInt rejects, so the default is returned. A
  // non-text entry still raises.
  const QString text = ReadString(section, name, QString());
  bool ok = false;
  // Text outside the int range, or not in decimal, leaves ok false.
  const int value = text.toInt(&ok, 10);
  return ok ? value : defaultValue;
}

void SettingsStore::WriteString(const QString& section, const QString& name, const QString& value) {
  // The result of mkpath is not checked; a folder that could not be made shows up as a failed
  // status after sync.
  QDir().mkpath(QFileInfo(filePath_).absolutePath());
  QSettings settings(filePath_, QSettings::IniFormat);
  settings.setValue(Key(section, name), value);
  // Syncing here makes status() report this write, not the later save when settings is destroyed.
  settings.sync();
  if (settings.status() != QSettings::NoError) {
    throw SettingsError(EntryMessage("Failed to set data for '%1'", name));
  }
}

void SettingsStore::WriteInteger(const QString& section, const QString& name, int value) {
  WriteString(section, name, QString::number(value));
}

}  // namespace hazewright
