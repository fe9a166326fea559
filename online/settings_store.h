// The per-user settings file: an INI file whose entries are always stored as text.
#pragma once

#include <QString>
#include <stdexcept>

namespace hazewright {

// A read of an entry that is not plain text, or a write that did not reach the disk; the message
// names the entry.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char kSettingsSection[] = "Settings";

// $XDG_CONFIG_HOME/QUORVEL/Hazewright.ini, or ~/.config/QUORVEL/Hazewright.ini when the variable
// is unset; worked out afresh on every call.
QString DefaultSettingsFilePath();

// Sections and entries of one INI file. Each operation opens the file anew, so a store may be
// used by one thread after another, and QSettings' lock file and atomic save keep the file whole
// when two programs write at once.
class SettingsStore {
 public:
  explicit SettingsStore(QString filePath = DefaultSettingsFilePath());

  const QString& FilePath() const { return filePath_; }

  // The entry's text; defaultValue when the section or the entry is missing. An entry that does
  // not read back as plain text (a list, "@Variant(...)", "@ByteArray(...)") raises
  // "Invalid data type for '<name>'".
  QString ReadString(const QString& section, const QString& name,
                     const QString& defaultValue) const;
  // The entry read as above and converted from decimal text; defaultValue when missing, empty or
  // not a 32-bit integer.
  int ReadInteger(const QString& section, const QString& name, int defaultValue) const;

  // Writes the entry as text and flushes it to disk; raises "Failed to set data for '<name>'"
  // when that fails.
  void WriteString(const QString& section, const QString& name, const QString& value);
  void WriteInteger(const QString& section, const QString& name, int value);

 private:
  QString filePath_;
};

}  // namespace hazewright
