// What may interrupt a blur run that walks the list on the window's thread: Escape stops it, and
// closing the window or Exit ends the process once the image in progress is published.
#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "imaging/run/batch.h"

class QWidget;

namespace hazewright {

class RunControl : public QObject {
 public:
  // window: the main window whose Escape key stops a run.
  explicit RunControl(QWidget* window);
  ~RunControl() override;

  // A run in progress; a second press of "Blur Images" nests a complete run inside the first.
  class Scope {
   public:
    explicit Scope(RunControl& control);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    RunControl& control_;
  };

  bool Active() const { return depth_ > 0; }
  // True once Escape, a close or Exit asked for no further image; every nested run stops.
  bool StopRequested() const { return stopRequested_ || exitRequested_; }
  bool ExitRequested() const { return exitRequested_; }
  // Escape during a run.
  void RequestStop();
  // A close or Exit during a run: when the outermost run has stopped, exitProcess runs once.
  void RequestExit();

  // The way out of the process; the default leaves the event loop so main returns.
  std::function<void()> exitProcess;
  // The engine call for one image; BlurOneImage when empty.
  std::function<std::string(const ImageJob& job)> engine;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Begin();
  void End();

  QWidget* window_;
  int depth_ = 0;
  bool stopRequested_ = false;
  bool exitRequested_ = false;
  bool exitCalled_ = false;
};

}  // namespace hazewright
