// Shared helpers of the dialog tests.
#include "tests/dialogs/dialogs_fixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include "text/translate.h"

namespace hazewright {

// The recording set is handed to scope_ for this object's lifetime; its lambdas hold this, so they
// record into this object.
RecordedServices::RecordedServices() : scope_(Recording()) {}

// Each service appends its name to events, which gives the order across services, and also fills
// its own list or count.
ShellServices RecordedServices::Recording() {
  ShellServices services;
  services.showMessage = [this](const QString& caption, const QString& text, MessageIcon icon) {
    events << QStringLiteral("message");
    shown.push_back({caption, text, icon});
  };
  services.setBusyCursor = [this] { events << QStringLiteral("busy"); };
  services.restoreCursor = [this] { events << QStringLiteral("restore"); };
  services.beep = [this] {
    events << QStringLiteral("beep");
    ++beeps;
  };
  services.openDocument = [this](const QString& target) {
    events << QStringLiteral("open");
    opened << target;
  };
  return services;
}

void DeleteClosedWidgets() {
  // A null receiver takes posted DeferredDelete events of all objects, deleting widgets closed
  // with deleteLater without running the event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Writes the lines, each ending in a newline, to a temporary file, names it in the variable only
// while loading, then unsets it so later loads see nothing. The final check shows the lines came
// back unchanged.
void LoadTranslationLines(const QStringList& lines) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFile file(folder.filePath("xx.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(lines.join('\n').toUtf8() + '\n');
  file.close();
  qputenv("HAZEWRIGHT_TRANSLATION", QFile::encodeName(file.fileName()));
  LoadTranslationFromEnvironment();
  qunsetenv("HAZEWRIGHT_TRANSLATION");
  ASSERT_EQ(TranslationLines, lines);
}

void ExpectOnlyPlainLabels(const QWidget& window) {
  const QList<QLabel*> labels = window.findChildren<QLabel*>();
  // An empty list fails, so a window without labels cannot pass unchecked.
  EXPECT_FALSE(labels.isEmpty());
  for (const QLabel* label : labels) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_FALSE(label->openExternalLinks()) << label->objectName().toStdString();
  }
}

}  // namespace hazewright
