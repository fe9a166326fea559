// The window program as users start it, with a user who presses "Blur Images" once the window
// shows and, a moment into the run, closes the window (HW_PROBE_ACTION=close) or picks File >
// "Exit" (=exit), at the strongest intensity; or leaves the ending to a signal (=signal); or
// only tells what the list holds (=list). The run-interrupt test starts it as a process and
// watches it end.
#include <QAction>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/mainform.h"
#include "app/program.h"

int main(int argc, char** argv) {
  const char* action = std::getenv("HW_PROBE_ACTION");
  const std::string act = action != nullptr ? action : "close";
  return hazewright::RunProgram(argc, argv, [act](hazewright::TAppForm& form) {
    if (act == "list") {
      // Tells what the list holds, one "entry <hex bytes>" line a row, and closes the window.
      const auto* list = form.findChild<QTreeWidget*>(QStringLiteral("ListView1"));
      for (int row = 0; row < list->topLevelItemCount(); ++row)
        std::printf("entry %s\n", form.EntryPath(row).toHex().constData());
      std::fflush(stdout);
      QTimer::singleShot(0, &form, [&form] { form.close(); });
      return;
    }
    QTimer::singleShot(0, &form, [&form, act] {
      // The strongest blur: each image lasts well beyond the moment the user acts.
      form.findChild<QSlider*>(QStringLiteral("TrackBar1"))->setValue(100);
      // Queued now, handled where the run next lets the window's events through: while the
      // first image is in progress, as a click on the close box would be. With "signal" the
      // test sends SIGTERM itself once told the run starts.
      if (act != "signal") {
        QTimer::singleShot(150, &form, [&form, act] {
          if (act == "exit") {
            form.findChild<QAction*>(QStringLiteral("Exit1"))->trigger();
          } else {
            form.close();
          }
        });
      }
      std::puts("running");
      std::fflush(stdout);
      form.findChild<QPushButton*>(QStringLiteral("BitBtn2"))->click();
    });
  });
}
