// The error report shared by all event handlers.
#include "app/error_report.h"

#include "app/globals.h"
#include "platform/services.h"

namespace hazewright {
namespace {

void ReportText(const QString& message) {
  ShowMessage(QString::fromUtf8(kApplicationTitle), ErrorReportText(message), MessageIcon::Error);
}

}  // namespace

QString ErrorReportText(const QString& message) {
  // Only the last UTF-16 code unit is compared, so a trailing space or "!" leaves the text as it
  // is, and an empty message stays empty.
  if (!message.isEmpty() && message.back() > u'.') return message + u'.';
  return message;
}

void ReportException(const std::exception& error) {
  ReportText(QString::fromUtf8(error.what()));
}

// std::exception is caught first so that its what() text is shown; any other thrown value gets a
// fixed text.
void RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ReportException(error);
  } catch (...) {
    ReportText(QStringLiteral("Unknown error"));
  }
}

}  // namespace hazewright
