// The desktop services the program asks for (message boxes, busy cursor, shell calls), kept in
// one replaceable table so tests can record what was asked instead of opening real windows.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace hazewright {

enum class MessageIcon { Information, Warning, Error };

struct ShellServices {
  // A modal box with caption, text, one icon and a single OK button.
  std::function<void(const QString& caption, const QString& text, MessageIcon icon)> showMessage;
  // The same box, but the other windows stay usable: returns at once and calls closed on the
  // user-interface thread once the box has gone.
  std::function<void(const QString& caption, const QString& text, MessageIcon icon,
                     std::function<void()> closed)>
      showModelessMessage;
  // The program-wide busy cursor; setting it twice and restoring once leaves the normal cursor.
  std::function<void()> setBusyCursor;
  std::function<void()> restoreCursor;
  // Opens a file with its associated application, or a URL ("scheme://...") in the browser.
  std::function<void(const QString& target)> openDocument;
  // Opens an address that has been parsed and checked already, exactly as it is.
  std::function<void(const QUrl& url)> openUrl;
  // Starts a program detached from ours, with its arguments exactly as these bytes.
  std::function<void(const QByteArray& program, const QList<QByteArray>& arguments)> startProgram;
  // Shows the file manager with the file at path (the system's bytes) selected in its folder.
  std::function<void(const QByteArray& path)> showInFileManager;
  // The system's default beep.
  std::function<void()> beep;
  // A modal open dialog for several existing files under a Qt filter: their paths as the
  // system's bytes, empty when cancelled.
  std::function<QList<QByteArray>(const QString& filter)> chooseOpenFiles;
  // A modal chooser of one existing folder, starting in startFolder; empty when cancelled.
  std::function<QString(const QString& title, const QString& okLabel, const QString& startFolder)>
      chooseFolder;
};

// What openDocument hands to the desktop: an absolute path or a scheme-less text as a local file,
// anything with a scheme of two or more letters as that URL.
QUrl ShellTargetUrl(const QString& target);

// The implementations backed by Qt and the desktop.
ShellServices DefaultShellServices();

// The table in force (the defaults until replaced).
const ShellServices& CurrentShellServices();

// Installs services and returns the table that was in force. Members left empty do nothing.
ShellServices SetShellServices(ShellServices services);

// Replaces the table for the life of the object, then puts the previous one back.
class ScopedShellServices {
 public:
  explicit ScopedShellServices(ShellServices services)
      : previous_(SetShellServices(std::move(services))) {}
  ~ScopedShellServices() { SetShellServices(std::move(previous_)); }
  ScopedShellServices(const ScopedShellServices&) = delete;
  ScopedShellServices& operator=(const ScopedShellServices&) = delete;

 private:
  ShellServices previous_;
};

// Calls through the table in force. Results are never reported back: the program does not
// examine whether a started program or opened document succeeded.
// Every message box goes through these two, which hand on the caption and the text cut to the
// lengths of platform/message_box.h; the boxes show them as plain text.
void ShowMessage(const QString& caption, const QString& text, MessageIcon icon);
// Left empty, showModelessMessage falls back to showMessage and then reports the box closed.
void ShowModelessMessage(const QString& caption, const QString& text, MessageIcon icon,
                         std::function<void()> closed);
void SetBusyCursor();
void RestoreCursor();
void OpenDocument(const QString& target);
// An empty or invalid url opens nothing.
void OpenUrl(const QUrl& url);
void StartProgram(const QByteArray& program, const QList<QByteArray>& arguments);
void ShowInFileManager(const QByteArray& path);
void Beep();
// Opens the file at path (the system's bytes) with its associated application, through openUrl
// with a file URL made from those bytes.
void OpenFile(const QByteArray& path);
// Prints path on the default printer with the CUPS command "lp". The path travels as one
// argument after "--" to a program started without a shell, so no file name can add options.
void PrintFile(const QByteArray& path);
// The dialogs answer empty (cancelled) when their member is left empty.
QList<QByteArray> ChooseOpenFiles(const QString& filter);
QString ChooseFolder(const QString& title, const QString& okLabel, const QString& startFolder);

}  // namespace hazewright
