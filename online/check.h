// The start-up update check: a background thread asks the maker's server which version is
// current, stores what it learned, and leaves its results for the main window.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "online/check_helpers.h"
#include "online/settings_store.h"

namespace hazewright {

// What one check reads and publishes. The main window reads the results only after it has seen
// CheckerDone (acquire); the thread sets CheckerDone last (release).
struct TUpdateCheck {
  bool CheckerStarted = false;  // main window only
  std::atomic<bool> CheckerDone{false};
  bool UpdateAvailable = false;
  int ShowUpdateValue = 0;
  QString OfferedVersion;
  QString DownloadURL;
  TCheckLog Log;
  // Created by the check and kept for the menu command afterwards.
  std::unique_ptr<SettingsStore> Store;
};

// The process's check. It is never destroyed: a thread still waiting for the server when the
// program ends must not find it gone.
TUpdateCheck& ProcessUpdateCheck();

// Everything the check takes from outside, replaceable by tests.
struct TCheckerInputs {
  QString AppCaption;
  QString AppVersion;
  QString Host;           // the maker's host, "name" or "name:port"
  QString SettingsFile;   // the settings store's file
  int TimeoutMs = 10000;  // the connection, and each wait for the reply's next bytes
  // The whole exchange with the server, both attempts together: however a server answers, the
  // check's thread is done with it by then.
  int DeadlineMs = 30000;
  std::function<QString()> MachineGuid;
  std::function<QString()> LocaleCode;
  std::function<QString()> OsLine;
  std::function<QString()> Today;  // the date as the locale's short date text
  // Shows the server's notice in a warning box on the user-interface thread and returns at once,
  // leaving the main window usable; calls closed once the box has gone.
  std::function<void(const QString& caption, const QString& text, std::function<void()> closed)>
      ShowNotice;

  // The real sources: this machine, MakerHost(), the default settings file, the system locale,
  // and the box shown on the user-interface thread through the message-box seam.
  static TCheckerInputs ForThisProgram(QString appCaption, QString appVersion);
};

// The check's thread body; the thread itself is started by Start().
class TChecker {
 public:
  TChecker(TUpdateCheck& check, TCheckerInputs inputs);

  // The whole check, ending with CheckerDone set. Failures only reach the check's log.
  void Execute();

  // Runs Execute on a thread of its own that nobody waits for, and makes sure that, once the
  // application object goes away, the thread touches nothing shared again.
  static void Start(TUpdateCheck& check, TCheckerInputs inputs);

 private:
  void ReadSettings(QString& lastCheck, int& lastCount);
  QStringList RequestLines(const QString& guid);
  QString Send(const QStringList& lines);
  void Accept(const QStringList& reply, const QString& lastCheck, int lastCount);
  void ShowNoticeAndWait(const QString& caption, const QString& text);

  TUpdateCheck& check_;
  TCheckerInputs inputs_;
  std::unique_lock<std::mutex>* lock_ = nullptr;  // held by Execute except while waiting
};

// The popup decision: another version than the running one, numeric once its points are
// removed, notifications exactly 1, and fewer than five accepted replies today.
bool ShouldOfferUpdate(const QString& offeredVersion, const QString& appVersion, int showUpdate,
                       const QString& lastCheck, const QString& today, int count);

// Reply lines: split at CR, LF or CR LF; a final line end adds no empty line.
QStringList SplitReplyLines(const QString& reply);

// Writes ShowUpdate (0 or 1) through the process check's store; raises SettingsError.
void StoreShowUpdate(int value);

}  // namespace hazewright
