// Shared set-up of the main-window tests: a stand-in program file, temporary folders and desktop
// services that record what the window asked for and answer the dialogs from a script.
#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "app/mainform.h"
#include "platform/services.h"

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace hazewright {

// A stand-in program file: just a version block, which the reader finds in any non-ELF file.
void WriteProgramFile(const QString& path, std::uint32_t versionMS, std::uint32_t versionLS);

struct ShownMessage {
  QString caption;
  QString text;
  MessageIcon icon;
  QString statusText;  // the window's status line when the box came up
};

struct FolderRequest {
  QString title;
  QString okLabel;
  QString startFolder;
};

class AppFormFixture : public ::testing::Test {
 protected:
  AppFormFixture();
  void SetUp() override;

  // A main window started with the temporary folders below; the latest one is watched. Without
  // updateCheck it is the window of a build without the start-up check.
  std::unique_ptr<TAppForm> Create(bool updateCheck = true);
  // The same, ready for runs: an "in" folder for inputs and no start-up check while they go.
  std::unique_ptr<TAppForm> CreateForRuns();

  QString ProgramFolder() const { return root_.filePath("program"); }
  QString ProgramPath() const { return root_.filePath("program/hazewright"); }
  QString UserData() const { return root_.filePath("data"); }
  QString Desktop() const { return root_.filePath("Desktop"); }
  QString Pictures() const { return root_.filePath("Pictures"); }  // not made by SetUp
  QString Home() const { return root_.filePath("home"); }

  template <typename T>
  static T* Find(const QObject& form, const char* name) {
    return form.findChild<T*>(QString::fromLatin1(name));
  }

  QTemporaryDir root_;
  std::vector<ShownMessage> shown_;
  std::vector<QString> calls_;  // "busy", "restore" and "message" in the order made
  // The open dialog pops one scripted answer per opening (none left: cancelled): the chosen
  // paths as the system's bytes.
  std::deque<QList<QByteArray>> openFilesAnswers_;
  QStringList openFilesFilters_;
  // The folder chooser likewise.
  std::deque<QString> folderAnswers_;
  std::vector<FolderRequest> folderRequests_;

 private:
  ShellServices Recording();

  QPointer<TAppForm> form_;
  ScopedShellServices services_;
};

}  // namespace hazewright
