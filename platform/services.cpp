// Qt-backed defaults of the desktop services and the table that tests replace.
#include "platform/services.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/message_box.h"
#include "platform/native_paths.h"

extern char** environ;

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

// QProcess takes its arguments as text, which cannot carry every file name's bytes: the program
// gets them exactly, in a session of its own with no signal blocked or ignored (whatever this
// process does with its own), and a thread waits for its end so that it leaves no zombie behind.
void DefaultStartProgram(const QByteArray& program, const QList<QByteArray>& arguments) {
  std::vector<QByteArray> words{program};
  words.insert(words.end(), arguments.cbegin(), arguments.cend());
  std::vector<char*> argv;
  for (QByteArray& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return;  // not examined, as nothing a started program does is
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void OpenContainingFolder(const QByteArray& path) {
  std::error_code error;
  const std::filesystem::path file =
      std::filesystem::absolute(std::filesystem::path(path.toStdString()), error);
  if (error) return;
  QDesktopServices::openUrl(LocalFileUrl(QByteArray::fromStdString(file.parent_path().native())));
}

void DefaultShowInFileManager(const QByteArray& path) {
  // The freedesktop file-manager interface opens the folder with the file selected. The call is
  // asynchronous so a slow or absent file manager never holds up the window; when nobody
  // answers on the session bus, the containing folder is opened instead.
  const QString uri = LocalFileUrl(path).toString(QUrl::FullyEncoded);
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

bool IsExistingFile(const QByteArray& path) {
  std::error_code error;
  const std::filesystem::path file(path.toStdString());
  return std::filesystem::exists(file, error) && !std::filesystem::is_directory(file, error);
}

// Qt's dialogs answer in text, where a name that is not UTF-8 has lost bytes, and its own dialog
// refuses such a name as missing. Names that had to be traced back to their files are taken
// once every one of them is an existing file; everything else is Qt's to check, to refuse with
// its own message or, for a folder, to open.
class OpenFilesDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  QList<QByteArray> Chosen() const { return NativePathsOf(selectedFiles()); }

 protected:
  void accept() override {
    const QStringList shown = selectedFiles();
    const QList<QByteArray> paths = NativePathsOf(shown);
    bool traced = false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
      if (!IsExistingFile(paths[i])) return QFileDialog::accept();
      traced = traced || paths[i] != QFile::encodeName(shown[i]);
    }
    if (!traced) return QFileDialog::accept();
    QDialog::accept();
  }
};

QList<QByteArray> DefaultChooseOpenFiles(const QString& filter) {
  // No title of our own: the platform's caption for an open dialog is shown.
  OpenFilesDialog dialog(QApplication::activeWindow());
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
  return dialog.Chosen();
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

void StartProgram(const QByteArray& program, const QList<QByteArray>& arguments) {
  if (const auto f = Table().startProgram) f(program, arguments);
}

void ShowInFileManager(const QByteArray& path) {
  if (const auto f = Table().showInFileManager) f(path);
}

void Beep() {
  if (const auto f = Table().beep) f();
}

void OpenFile(const QByteArray& path) {
  OpenUrl(LocalFileUrl(path));
}

void PrintFile(const QByteArray& path) {
  StartProgram("lp", {"--", path});
}

QList<QByteArray> ChooseOpenFiles(const QString& filter) {
  if (const auto f = Table().chooseOpenFiles) return f(filter);
  return {};
}

QString ChooseFolder(const QString& title, const QString& okLabel, const QString& startFolder) {
  if (const auto f = Table().chooseFolder) return f(title, okLabel, startFolder);
  return {};
}

}  // namespace hazewright
