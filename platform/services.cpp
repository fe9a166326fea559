// Qt-backed defaults of the desktop services and the table that tests replace.
#include "platform/services.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>
#include <memory>

#include "platform/message_box.h"

namespace hazewright {
namespace {

void DefaultShowMessage(const QString& caption, const QString& text, MessageIcon icon) {
  MakeMessageBox(caption, text, icon, QApplication::activeWindow())->exec();
}

void DefaultShowModelessMessage(const QString& caption, const QString& text, MessageIcon icon,
                                std::function<void()> closed) {
  QMessageBox* box = MakeMessageBox(caption, text, icon, QApplication::activeWindow()).release();
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // A box left open does not keep the program running once its main window has closed.
  box->setAttribute(Qt::WA_QuitOnClose, false);
  // Reported once: when the user closes it, or when it goes with its parent window.
  auto report = std::make_shared<std::function<void()>>(std::move(closed));
  const auto once = [report] {
    if (!*report) return;
    const std::function<void()> call = std::move(*report);
    *report = nullptr;
    call();
  };
  QObject::connect(box, &QMessageBox::finished, box, [box, once] {
    once();
    box->deleteLater();
  });
  QObject::connect(box, &QObject::destroyed, once);
  box->show();
}

void DefaultSetBusyCursor() {
  // One busy state rather than Qt's stack of override cursors.
  if (QApplication::overrideCursor()) {
    QApplication::changeOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
}

void DefaultRestoreCursor() {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void DefaultOpenDocument(const QString& target) {
  QDesktopServices::openUrl(ShellTargetUrl(target));
}

void DefaultOpenUrl(const QUrl& url) {
  QDesktopServices::openUrl(url);
}

void DefaultStartProgram(const QString& program, const QStringList& arguments) {
  QProcess::startDetached(program, arguments);
}

void OpenContainingFolder(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void DefaultShowInFileManager(const QString& path) {
  // The freedesktop file-manager interface opens the folder with the file selected. The call is
  // asynchronous so a slow or absent file manager never holds up the window; when nobody
  // answers on the session bus, the containing folder is opened instead.
  const QString uri =
      QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    OpenContainingFolder(path);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{uri} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* w) {
    if (w->isError()) OpenContainingFolder(path);
    w->deleteLater();
  });
}

void DefaultBeep() {
  QApplication::beep();
}

QStringList DefaultChooseOpenFiles(const QString& filter) {
  // No title of our own: the platform's caption for an open dialog is shown.
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Qt cannot pick several files and also take a typed name that does not exist.
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setSizeGripEnabled(true);
  dialog.setDefaultSuffix(QStringLiteral("bmp"));
  // Qt takes each entry's patterns from its last parenthesised group, so a description that
  // carries its own "(*.a;*.b)" keeps it; hiding the details shows only that description.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilter(filter);  // selects the first entry
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QString DefaultChooseFolder(const QString& title, const QString& okLabel,
                            const QString& startFolder) {
  QFileDialog dialog(QApplication::activeWindow(), title);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);  // Qt's accept refuses a folder that does not exist
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setLabelText(QFileDialog::Accept, okLabel);
  // Opened inside startFolder with no name typed, an immediate "Select" answers startFolder
  // itself; Qt's selectFile on a folder would move the view up to its parent instead.
  dialog.setDirectory(startFolder);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

ShellServices& Table() {
  static ShellServices table = DefaultShellServices();
  return table;
}

}  // namespace

QUrl ShellTargetUrl(const QString& target) {
  if (QDir::isAbsolutePath(target)) return QUrl::fromLocalFile(target);
  // A one-letter scheme would be a drive letter, not a URL.
  const QUrl url(target, QUrl::StrictMode);
  if (url.isValid() && url.scheme().size() > 1) return url;
  return QUrl::fromLocalFile(target);
}

ShellServices DefaultShellServices() {
  ShellServices services;
  services.showMessage = DefaultShowMessage;
  services.showModelessMessage = DefaultShowModelessMessage;
  services.setBusyCursor = DefaultSetBusyCursor;
  services.restoreCursor = DefaultRestoreCursor;
  services.openDocument = DefaultOpenDocument;
  services.openUrl = DefaultOpenUrl;
  services.startProgram = DefaultStartProgram;
  services.showInFileManager = DefaultShowInFileManager;
  services.beep = DefaultBeep;
  services.chooseOpenFiles = DefaultChooseOpenFiles;
  services.chooseFolder = DefaultChooseFolder;
  return services;
}

const ShellServices& CurrentShellServices() {
  return Table();
}

ShellServices SetShellServices(ShellServices services) {
  ShellServices previous = std::move(Table());
  Table() = std::move(services);
  return previous;
}

// Each call copies its handler, so a handler may replace the table while it runs.
void ShowMessage(const QString& caption, const QString& text, MessageIcon icon) {
  if (const auto f = Table().showMessage) {
    f(CutForDisplay(caption, kMaxCaptionChars), CutForDisplay(text), icon);
  }
}

void ShowModelessMessage(const QString& caption, const QString& text, MessageIcon icon,
                         std::function<void()> closed) {
  if (const auto f = Table().showModelessMessage) {
    f(CutForDisplay(caption, kMaxCaptionChars), CutForDisplay(text), icon, std::move(closed));
    return;
  }
  ShowMessage(caption, text, icon);
  if (closed) closed();
}

void SetBusyCursor() {
  if (const auto f = Table().setBusyCursor) f();
}

void RestoreCursor() {
  if (const auto f = Table().restoreCursor) f();
}

void OpenDocument(const QString& target) {
  if (const auto f = Table().openDocument) f(target);
}

void OpenUrl(const QUrl& url) {
  if (!url.isValid() || url.isEmpty()) return;
  if (const auto f = Table().openUrl) f(url);
}

void StartProgram(const QString& program, const QStringList& arguments) {
  if (const auto f = Table().startProgram) f(program, arguments);
}

void ShowInFileManager(const QString& path) {
  if (const auto f = Table().showInFileManager) f(path);
}

void Beep() {
  if (const auto f = Table().beep) f();
}

void PrintFile(const QString& path) {
  StartProgram(QStringLiteral("lp"), {QStringLiteral("--"), path});
}

QStringList ChooseOpenFiles(const QString& filter) {
  if (const auto f = Table().chooseOpenFiles) return f(filter);
  return {};
}

QString ChooseFolder(const QString& title, const QString& okLabel, const QString& startFolder) {
  if (const auto f = Table().chooseFolder) return f(title, okLabel, startFolder);
  return {};
}

}  // namespace hazewright
