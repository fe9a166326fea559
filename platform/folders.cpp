// Special folders and the writable-folder probe, in Qt's strings over the core's POSIX rules (the
// command-line tool uses the same rules without Qt).
#include "platform/folders.h"

#include <QFile>

#include "imaging/folders.h"

namespace hazewright {

QString DesktopFolder() {
  return QFile::decodeName(QByteArray::fromStdString(DesktopFolderPath()));
}

QString UserDataFolder() {
  return QFile::decodeName(QByteArray::fromStdString(UserDataFolderPath()));
}

bool IsFolderWritable(const QString& folder) {
  return IsFolderWritable(QFile::encodeName(folder).toStdString());
}

}  // namespace hazewright
