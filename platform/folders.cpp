// Special folders and the writable-folder probe, in Qt's strings over the core's POSIX rules (the
// command-line tool uses the same rules without Qt).
#include "platform/folders.h"

#include <QFile>

#include "imaging/io/folders.h"

namespace hazewright {

QString DesktopFolder() {
  return QFile::decodeName(QByteArray::fromStdString(DesktopFolderPath()));
}

QString UserDataFolder() {
  return QFile::decodeName(QByteArray::fromStdString(UserDataFolderPath()));
}

QString PicturesFolder() {
  return QFile::decodeName(QByteArray::fromStdString(PicturesFolderPath()));
}

QString HomeFolder() {
  return QFile::decodeName(QByteArray::fromStdString(HomeFolderPath()));
}

QString ChooseSaveFolder(const QString& desktop, const QString& pictures, const QString& home) {
  const auto path = [](const QString& folder) { return QFile::encodeName(folder).toStdString(); };
  return QFile::decodeName(
      QByteArray::fromStdString(ChooseSaveFolderPath(path(desktop), path(pictures), path(home))));
}

bool IsFolderWritable(const QString& folder) {
  return IsFolderWritable(QFile::encodeName(folder).toStdString());
}

}  // namespace hazewright
