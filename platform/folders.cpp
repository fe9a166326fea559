// Special folders and the writable-folder probe, in Qt's strings over the core's POSIX rules (the
// command-line tool uses the same rules without Qt).
#include "platform/folders.h"

#include <QFile>
#include <QFileInfo>

#include "imaging/folders.h"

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
  for (const QString& folder : {desktop, pictures, home}) {
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  }
  return desktop;
}

bool IsFolderWritable(const QString& folder) {
  return IsFolderWritable(QFile::encodeName(folder).toStdString());
}

}  // namespace hazewright
