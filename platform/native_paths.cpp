// File names as the system's bytes: file URLs made from them, and dialog answers traced back.
#include "platform/native_paths.h"

#include <sys/stat.h>

#include <QFile>
#include <QHash>
#include <filesystem>
#include <string>
#include <system_error>

namespace hazewright {
namespace {

// The names of one folder's entries as text, each with the entries that read so.
using FolderNames = QHash<QString, QList<QByteArray>>;

FolderNames ReadFolderNames(const QByteArray& folder) {
  FolderNames names;
  std::error_code error;
  const std::filesystem::path where(folder.isEmpty() ? std::string("/") : folder.toStdString());
  for (std::filesystem::directory_iterator it(where, error), end; !error && it != end;
       it.increment(error)) {
    const QByteArray name = QByteArray::fromStdString(it->path().filename().native());
    names[QFile::decodeName(name)] << name;
  }
  return names;
}

bool Exists(const QByteArray& path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0;
}

// The folders listed while one answer is traced, so a thousand odd names of one folder cost one
// listing.
class Tracer {
 public:
  QByteArray NativePathOf(const QString& shown) {
    const QByteArray asText = QFile::encodeName(shown);
    if (!shown.contains(QChar::ReplacementCharacter) || Exists(asText)) return asText;
    QByteArray traced = shown.startsWith(QLatin1Char('/')) ? QByteArray() : QByteArray(".");
    for (const QString& part : shown.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
      // Text without a replacement character comes back to its bytes exactly.
      if (!part.contains(QChar::ReplacementCharacter)) {
        traced += '/' + QFile::encodeName(part);
        continue;
      }
      const QList<QByteArray> entries = Names(traced).value(part);
      if (entries.size() != 1) return asText;  // not there, or two entries read the same
      traced += '/' + entries.front();
    }
    return traced;
  }

 private:
  const FolderNames& Names(const QByteArray& folder) {
    auto at = folders_.find(folder);
    if (at == folders_.end()) at = folders_.insert(folder, ReadFolderNames(folder));
    return *at;
  }

  QHash<QByteArray, FolderNames> folders_;
};

}  // namespace

QUrl LocalFileUrl(const QByteArray& path) {
  std::error_code error;
  const std::filesystem::path absolute =
      std::filesystem::absolute(std::filesystem::path(path.toStdString()), error);
  const QByteArray bytes = error ? path : QByteArray::fromStdString(absolute.native());
  // A name whose bytes are text is spelled as Qt spells it; the others are escaped byte by byte
  // (the characters a path may hold as they are), and QUrl keeps escapes that are not UTF-8.
  const QString text = QFile::decodeName(bytes);
  if (QFile::encodeName(text) == bytes) return QUrl::fromLocalFile(text);
  static const QByteArray kKept = "/!$&'()*+,;=:@";
  return QUrl::fromEncoded("file://" + bytes.toPercentEncoding(kKept));
}

QList<QByteArray> NativePathsOf(const QStringList& shown) {
  Tracer tracer;
  QList<QByteArray> paths;
  paths.reserve(shown.size());
  for (const QString& path : shown) paths << tracer.NativePathOf(path);
  return paths;
}

}  // namespace hazewright
