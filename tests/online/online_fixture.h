// Shared helpers of the online tests: environment overrides and readable QString failures.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace hazewright {

// Sets (or, with nullopt, removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<QByteArray> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<QByteArray> previous_;
};

// A fresh XDG_CONFIG_HOME, so the settings file of each test starts missing.
class ScopedConfigHome {
 public:
  ScopedConfigHome();
  QString Path() const { return dir_.path(); }
  QString SettingsFile() const { return dir_.path() + QStringLiteral("/QUORVEL/Hazewright.ini"); }

 private:
  QTemporaryDir dir_;
  ScopedEnv env_;
};

}  // namespace hazewright
