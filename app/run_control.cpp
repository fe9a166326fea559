// Stop and exit requests that reach a running blur between two images.
#include "app/run_control.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace hazewright {

RunControl::RunControl(QWidget* window)
    : QObject(window), exitProcess([] { QCoreApplication::exit(0); }), window_(window) {}

RunControl::~RunControl() {
  if (depth_ > 0) qApp->removeEventFilter(this);
}

RunControl::Scope::Scope(RunControl& control) : control_(control) {
  control_.Begin();
}

RunControl::Scope::~Scope() {
  control_.End();
}

void RunControl::Begin() {
  // Escape is watched only while a run needs it, so it keeps its usual meaning elsewhere.
  if (depth_++ == 0) qApp->installEventFilter(this);
}

void RunControl::End() {
  if (--depth_ > 0) return;
  qApp->removeEventFilter(this);
  stopRequested_ = false;
  if (exitRequested_ && !exitCalled_) {
    exitCalled_ = true;
    if (exitProcess) exitProcess();
  }
}

void RunControl::RequestStop() {
  if (depth_ > 0) stopRequested_ = true;
}

void RunControl::RequestExit() {
  if (depth_ > 0) exitRequested_ = true;
}

bool RunControl::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && widget->window() == window_) {
      RequestStop();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace hazewright
