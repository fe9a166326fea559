// Shared helpers of the dialog tests: desktop services that record what was asked, and a way
// to act on a modal dialog while it runs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <ostream>
#include <vector>

#include "platform/services.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace hazewright {

struct ShownBox {
  QString caption;
  QString text;
  MessageIcon icon;
};

// Records the desktop services the dialogs use; "events" keeps their order.
class RecordedServices {
 public:
  RecordedServices();

  std::vector<ShownBox> shown;
  QStringList opened;  // documents and web pages
  int beeps = 0;
  QStringList events;  // "busy", "restore", "message", "beep", "open"

 private:
  ScopedShellServices scope_;
  ShellServices Recording();
};

// Runs interact on the first modal widget of type T that opens while open() runs; interact must
// close it. Fails the test when none opened.
template <typename T>
void WithModal(const std::function<void()>& open, const std::function<void(T&)>& interact) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!modal || seen) return;
    seen = true;
    interact(*modal);
  });
  poll.start();
  open();
  EXPECT_TRUE(seen);
}

// Lets widgets closed with deleteLater() go.
void DeleteClosedWidgets();

// Loads lines as the translation, through a file named by HAZEWRIGHT_TRANSLATION as the program
// does; the test clears TranslationLanguage and TranslationLines afterwards.
void LoadTranslationLines(const QStringList& lines);

// Every label of window shows its text as plain characters and follows no link.
void ExpectOnlyPlainLabels(const QWidget& window);

}  // namespace hazewright
