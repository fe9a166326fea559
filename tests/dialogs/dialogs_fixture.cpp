// Shared helpers of the dialog tests.
#include "tests/dialogs/dialogs_fixture.h"

#include <QCoreApplication>
#include <QEvent>

namespace hazewright {

RecordedServices::RecordedServices() : scope_(Recording()) {}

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
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace hazewright
