// The error report: every exception that leaves an event handler ends up in a message box here.
//
// Handlers are wrapped (RunGuarded / Guarded) rather than catching in QApplication::notify, since
// Qt does not promise to unwind its own frames safely. Connect slots as
// connect(sender, &Sender::signal, this, Guarded([this] { Handler(); })) and wrap the bodies of
// overridden event functions in RunGuarded.
#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace hazewright {

// The message as shown: a full stop is appended when the last character's code is above that of
// "." (so "Disk full" gains one, "Stopped!" and "(code 5)" do not).
QString ErrorReportText(const QString& message);

// Shows the exception's message in an error box captioned with the application's title.
void ReportException(const std::exception& error);

// Runs handler; an exception leaving it is reported and the rest of its work is abandoned.
void RunGuarded(const std::function<void()>& handler);

// A slot that runs handler under RunGuarded.
template <typename Handler>
auto Guarded(Handler handler) {
  return [handler = std::move(handler)]() { RunGuarded(handler); };
}

}  // namespace hazewright
