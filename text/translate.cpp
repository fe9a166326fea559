// The UI text lookup: replaces an English text by its translation when one is active.
#include "text/translate.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include "platform/message_box.h"

namespace hazewright {

QString TranslationLanguage;
QStringList TranslationLines;

QString TranslateText(const QString& english) {
  if (TranslationLanguage.isEmpty()) return english;
  const QString key = QLatin1Char('{') + english + QLatin1Char('}');
  for (const QString& line : TranslationLines) {
    if (!line.startsWith(key, Qt::CaseSensitive)) continue;
    // The first line with the key decides, even when it holds no translation.
    const QString translation = line.mid(key.size());
    return translation.isEmpty() ? english : translation;
  }
  return english;
}

void LoadTranslationFromEnvironment() {
  const QString path = qEnvironmentVariable("HAZEWRIGHT_TRANSLATION");
  if (path.isEmpty()) return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return;
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);

  QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
  // A final line break ends the last line rather than starting an empty one.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (QString& line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  }
  TranslationLines = lines;
  TranslationLanguage = QFileInfo(path).completeBaseName();
}

}  // namespace hazewright

namespace hazewright {

QString MnemonicCaption(const QString& english, QChar key) {
  const QString shown = TranslateText(english);
  QString caption = PlainCaption(shown);
  if (shown != english) return caption;
  const qsizetype at = caption.indexOf(key);
  if (at >= 0) caption.insert(at, u'&');
  return caption;
}

}  // namespace hazewright
