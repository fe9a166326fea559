// The blur run over the file list, and the engine and intensity controls that steer it.
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <string>

#include "app/globals.h"
#include "app/mainform.h"
#include "app/run_control.h"
#include "imaging/run/batch.h"
#include "platform/services.h"
#include "text/translate.h"

namespace hazewright {
namespace {

// Paths travel to the imaging core in the file system's own encoding.
std::string ToNative(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// "Stopped after 10 of 20 image(s).": each word group is looked up on its own and the numbers
// are put between them, as the other composed messages are.
QString StoppedText(int done, int total) {
  return TranslateText(QStringLiteral("Stopped after")) + u' ' + QString::number(done) + u' ' +
         TranslateText(QStringLiteral("of")) + u' ' + QString::number(total) + u' ' +
         TranslateText(QStringLiteral("image(s)."));
}

}  // namespace

void TAppForm::BitBtn2Click() {
  if (ListView1_->topLevelItemCount() == 0) {
    ShowMessage(TranslateText(QStringLiteral("WARNING")),
                TranslateText(QStringLiteral("No files added!")), MessageIcon::Warning);
    return;
  }
  SetBusyCursor();

  // Every member reads the window as it is now: whatever the user changes while the run lets
  // events through applies from the next image on.
  BatchSource source;
  source.count = [this] { return ListView1_->topLevelItemCount(); };
  source.job = [this](int index) {
    ImageJob job;
    job.input = EntryPath(index).toStdString();  // the bytes the system gave
    job.saveFolder = ToNative(Edit1_->text());
    job.engine = Internal1_->isChecked() ? Engine::kInternal : Engine::kSkia;
    job.intensity = TrackBar1_->value();
    return job;
  };
  source.progress = [this](int position, int count) {
    SetStatusText(QString::fromStdString(ProgressText(position, count)));
  };
  source.pump = [] { QCoreApplication::processEvents(); };
  // Escape, a close or Exit seen by the pump: the image just published was the last one.
  source.stopped = [this] { return run_->StopRequested(); };
  source.blur = run_->engine;

  int walked = 0;
  int total = 0;
  bool exiting = false;
  bool stopped = false;
  {
    const RunControl::Scope running(*run_);
    try {
      walked = RunBatch(source, ToNative(DataFolder));
    } catch (...) {
      // The window is back to normal before the error report shows the failure.
      SetStatusText({});
      RestoreCursor();
      throw;
    }
    SetStatusText({});
    RestoreCursor();
    exiting = run_->ExitRequested();
    // Escape during the last image leaves nothing undone: that run is complete.
    total = source.count();
    stopped = run_->StopRequested() && walked < total;
  }  // the outermost run leaves the process here when a close or Exit came in
  if (exiting) return;
  if (stopped) {
    ShowMessage(TranslateText(QStringLiteral("Stopped")), StoppedText(walked, total),
                MessageIcon::Information);
    return;
  }
  ShowMessage(QStringLiteral("Success"), QString::fromStdString(SummaryText(walked)),
              MessageIcon::Information);
}

void TAppForm::BlurImages1Click() {
  BitBtn2_->click();
}

void TAppForm::Internal1Click() {
  Internal1_->setChecked(true);  // the engine group unchecks Skia1
}

void TAppForm::Skia1Click() {
  Skia1_->setChecked(true);
}

void TAppForm::TrackBar1Change() {
  TrackBar1_->setToolTip(QString::number(TrackBar1_->value()));
}

}  // namespace hazewright
