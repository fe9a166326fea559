// Special folders and the writable-folder probe.
#include "platform/folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace hazewright {
namespace {

QString WithoutTrailingSlash(QString path) {
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  return path;
}

}  // namespace

QString DesktopFolder() {
  return WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

QString UserDataFolder() {
  const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return WithoutTrailingSlash(xdg);
  QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty()) home = QDir::homePath();
  return WithoutTrailingSlash(home) + QStringLiteral("/.local/share");
}

bool IsFolderWritable(const QString& folder) {
  QString path = folder;
  if (!path.endsWith(u'/')) path += u'/';
  path += QStringLiteral("chk.tmp");
  const QByteArray native = QFile::encodeName(path);
  // O_EXCL with O_NOFOLLOW: an existing file or a symlink planted under that name answers false
  // and is never opened, followed or removed.
  const int fd =
      ::open(native.constData(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(native.constData());
  return true;
}

}  // namespace hazewright
