// The main window's start-up, show and exit handlers.
#include "app/mainform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <cstdint>
#include <string>

#include "app/error_report.h"
#include "app/globals.h"
#include "app/icons.h"
#include "app/run_control.h"
#include "dialogs/versioninfo.h"
#include "dialogs/window_style.h"
#include "imaging/io/file_io.h"
#include "imaging/io/folders.h"
#include "online/check.h"
#include "online/newversion.h"
#include "platform/folders.h"

namespace hazewright {
namespace {

// Paths and folder names travel to the imaging core in the file system's own encoding.
std::string ToNative(const QString& text) {
  return QFile::encodeName(text).toStdString();
}

}  // namespace

TAppForm::TStartupPaths TAppForm::TStartupPaths::FromSystem() {
  return {QCoreApplication::applicationFilePath(), UserDataFolder(), DesktopFolder(),
          PicturesFolder(), HomeFolder()};
}

TAppForm::TAppForm(QWidget* parent) : TAppForm(TStartupPaths::FromSystem(), parent) {}

TAppForm::TAppForm(TStartupPaths paths, QWidget* parent)
    : QMainWindow(parent),
      paths_(std::move(paths)),
      updateCheck_(kUpdateCheckBuilt && paths_.updateCheck) {
  setObjectName(QStringLiteral("AppForm"));
  CreateControls();
  CreateMainMenu();
  CreatePopupMenu();
  ConnectHandlers();
  run_ = new RunControl(this);
  ConnectPreview();
  ConnectFileList();
  // 573 x 370 is the area below the menu bar, which Qt counts as part of the window.
  resize(573, 370 + MainMenu1_->sizeHint().height());
  if (updateCheck_) {
    TimerChecker_->start();
  } else {
    // Nothing will ever be asked: notifications show as off, and the item stays disabled.
    UpdateNotifications1_->setChecked(false);
  }
  RunGuarded([this] { FormCreate(); });
}

void TAppForm::SetStatusText(const QString& text) {
  StatusPanel_->setText(text);
}

QString TAppForm::StatusText() const {
  return StatusPanel_->text();
}

void TAppForm::FormCreate() {
  // Drops come first so the window takes files even when the version block cannot be read.
  setAcceptDrops(true);

  const std::string executable = ToNative(paths_.executablePath);
  TEXEVersionData version;
  GetEXEVersionData(executable, version);
  AppCompany = QString::fromStdU16String(version.CompanyName);
  AppProduct = QString::fromStdU16String(version.ProductName);

  const std::uint32_t fileVersionMS = GetEXEFileVersionMS(executable);
  AppVersion = QStringLiteral("%1.%2").arg(fileVersionMS >> 16).arg(fileVersionMS & 0xFFFFu);

  AppCaption = AppCompany + QStringLiteral(" - ") + AppProduct;
  setWindowTitle(AppCaption);

  DataFolder = QFile::decodeName(QByteArray::fromStdString(ChooseDataFolder(
      ToNative(QFileInfo(paths_.executablePath).absolutePath()), ToNative(paths_.userDataFolder),
      ToNative(AppCompany), ToNative(AppProduct))));
  // Working files that killed runs left where the file system has no unnamed files.
  RemoveStaleWorkingFiles(ToNative(DataFolder));

  // Many accounts have no desktop folder; a run must not fail there before it writes anything.
  SaveFolder = ChooseSaveFolder(paths_.desktopFolder, paths_.picturesFolder, paths_.homeFolder);
  Edit1_->setText(SaveFolder);
}

void TAppForm::FormShow() {
  // QMainWindow always lays StatusBar1 out as the lowest strip, below Panel2, so unlike a plain
  // form nothing needs moving here.
  if (centred_) return;
  centred_ = true;
  CentreOnScreen(*this);
}

void TAppForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  RunGuarded([this] { FormShow(); });
}

void TAppForm::Exit1Click() {
  // A run in progress notices at its next pause and ends the process itself, so the image being
  // written is finished and no new one starts.
  if (run_->Active()) {
    run_->RequestExit();
    return;
  }
  QCoreApplication::quit();
}

void TAppForm::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (!event->isAccepted()) return;
  run_->RequestExit();  // only takes effect during a run
  ClosePreview();
}

void TAppForm::TimerCheckerTimer() {
  // A build without the check has none of it compiled in.
  if constexpr (kUpdateCheckBuilt) {
    if (!updateCheck_) return;
    TUpdateCheck& check = ProcessUpdateCheck();
    if (!check.CheckerStarted) {
      check.CheckerStarted = true;
      TChecker::Start(check, TCheckerInputs::ForThisProgram(AppCaption, AppVersion));
      return;
    }
    if (!check.CheckerDone.load(std::memory_order_acquire)) return;
    TimerChecker_->stop();
    UpdateNotifications1_->setEnabled(true);
    if (check.ShowUpdateValue == 0) UpdateNotifications1_->setChecked(false);
    if (check.UpdateAvailable && !NewVer_) {
      NewVer_ = new TNewVer(AppProduct, check.OfferedVersion, check.DownloadURL, this,
                            AppIcon(QStringLiteral("close")));
    }
  }
}

void TAppForm::UpdateNotifications1Click() {
  if constexpr (kUpdateCheckBuilt) {
    if (!updateCheck_) return;
    // Takes effect at the next start: this run's check is over by now.
    if (UpdateNotifications1_->isChecked()) {
      UpdateNotifications1_->setChecked(false);
      StoreShowUpdate(0);
    } else {
      UpdateNotifications1_->setChecked(true);
      StoreShowUpdate(1);
    }
  }
}

}  // namespace hazewright
