// The update check's thread body, the reply rules and the popup decision.
#include "online/check.h"

#include <cxxabi.h>

#include <QCoreApplication>
#include <QDate>
#include <QEventLoop>
#include <QLocale>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include "online/host.h"
#include "online/http_form.h"
#include "platform/services.h"
#include "platform/system_info.h"
#include "text/translate.h"

namespace hazewright {
namespace {

// Converted once from Latin-1 and used as the settings section for every read and write here.
const QString kSection = QString::fromLatin1(kSettingsSection);

// The check thread holds this lock whenever it touches anything but its own objects (settings,
// translations, the application object) and lets go only while it waits for the server or the
// user. When the application object goes away the user-interface thread takes it for good, so a
// thread still waiting then never touches what the ending process tears down.
std::mutex& ExitLock() {
  // Allocated and never deleted, so the mutex survives static destruction at exit and a detached
  // check thread can still reach it.
  static auto* lock = new std::mutex;
  return *lock;
}

void HoldExitLockForever() {
  // Locks and never unlocks; a check thread coming back from a wait then blocks in Unlocked's
  // destructor for good.
  ExitLock().lock();
}

// Lets go of the check's lock for a wait and takes it back afterwards, also on an exception.
class Unlocked {
 public:
  explicit Unlocked(std::unique_lock<std::mutex>& lock) : lock_(lock) { lock_.unlock(); }
  // Relocks also during stack unwinding, so callers' catch blocks always run with the lock held.
  ~Unlocked() { lock_.lock(); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  std::unique_lock<std::mutex>& lock_;
};

QString ClassName(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  // On success status is 0 and the name is a malloc'd buffer; on failure the mangled name is used,
  // and free(nullptr) does nothing.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
  std::free(demangled);
  return name;
}

QString Message(const std::exception& error) {
  return QString::fromUtf8(error.what());
}

// Blanks and control characters: every code up to the space.
bool IsBlank(const QString& text) {
  for (const QChar c : text) {
    // Example: "\t \r\n" and the empty string are blank; any character above code 32 is not.
    if (c.unicode() > 32) return false;
  }
  return true;
}

const QString& Line(const QStringList& lines, qsizetype index) {
  if (index >= lines.size())
    throw std::out_of_range("The reply has no line " + std::to_string(index + 1));
  return lines[index];
}

// Optional blanks and sign, then decimal digits, or hexadecimal ones after "$", "x" or "0x".
bool ParsesAsInteger(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int base = 10;
  if (i < text.size() && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == u'0' &&
             (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  // Nothing left after the sign or prefix fails, e.g. "", "-" or "0x".
  if (i >= text.size()) return false;
  qint64 value = 0;
  // Hexadecimal accepts up to 32 unsigned bits; decimal stays within int32, the negative side one
  // larger: "-2147483648" passes, "2147483648" fails.
  const qint64 limit = base == 16 ? 0xFFFFFFFFLL : (negative ? 2147483648LL : 2147483647LL);
  for (; i < text.size(); ++i) {
    const char16_t u = text[i].unicode();
    int d = -1;
    if (u >= '0' && u <= '9') {
      d = u - '0';
    } else if (base == 16 && u >= 'a' && u <= 'f') {
      d = u - 'a' + 10;
    } else if (base == 16 && u >= 'A' && u <= 'F') {
      d = u - 'A' + 10;
    }
    if (d < 0) return false;
    value = value * base + d;
    // Checked after each digit, so value never exceeds limit * 16 + 15 and cannot overflow qint64.
    if (value > limit) return false;
  }
  return true;
}

}  // namespace

TUpdateCheck& ProcessUpdateCheck() {
  // Never deleted, like the lock, so a detached checker can still write its results during exit.
  static auto* check = new TUpdateCheck;
  return *check;
}

QStringList SplitReplyLines(const QString& reply) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < reply.size(); ++i) {
    if (reply[i] != u'\r' && reply[i] != u'\n') continue;
    lines.append(reply.mid(start, i - start));
    // CR LF ends one line; a lone CR or LF each end one. Example: "a\r\nb\n\nc" gives "a", "b",
    // "", "c".
    if (reply[i] == u'\r' && i + 1 < reply.size() && reply[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // A reply that ends with a break adds no empty last line.
  if (start < reply.size()) lines.append(reply.mid(start));
  return lines;
}

bool ShouldOfferUpdate(const QString& offeredVersion, const QString& appVersion, int showUpdate,
                       const QString& lastCheck, const QString& today, int count) {
  // Offers only when the version differs, its digits with the dots removed parse as an integer,
  // ShowUpdate is exactly 1, and the day's count is below 5 unless the last check was another day.
  if (offeredVersion == appVersion) return false;
  if (!ParsesAsInteger(QString(offeredVersion).remove(u'.'))) return false;
  if (showUpdate != 1) return false;
  return lastCheck != today || count < 5;
}

TCheckerInputs TCheckerInputs::ForThisProgram(QString appCaption, QString appVersion) {
  TCheckerInputs inputs;
  inputs.AppCaption = std::move(appCaption);
  inputs.AppVersion = std::move(appVersion);
  inputs.Host = MakerHost();
  inputs.SettingsFile = DefaultSettingsFilePath();
  inputs.MachineGuid = [] { return GetMachineGuid(); };
  inputs.LocaleCode = [] { return GetLocaleCode(); };
  inputs.OsLine = [] { return GetOsLine(); };
  // Today is the system locale's short date, compared as text with the stored one, so a change of
  // locale makes the two differ.
  inputs.Today = [] {
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
  };
  inputs.ShowNotice = [](const QString& caption, const QString& text,
                         std::function<void()> closed) {
    ShowModelessMessage(caption, text, MessageIcon::Warning, std::move(closed));
  };
  return inputs;
}

TChecker::TChecker(TUpdateCheck& check, TCheckerInputs inputs)
    : check_(check), inputs_(std::move(inputs)) {}

void TChecker::Start(TUpdateCheck& check, TCheckerInputs inputs) {
  static std::once_flag registered;
  // The post routine is registered once per process, however many checks start.
  std::call_once(registered, [] { qAddPostRoutine(&HoldExitLockForever); });
  auto checker = std::make_unique<TChecker>(check, std::move(inputs));
  // The thread owns the checker, which dies when Execute returns; nothing joins the thread.
  std::thread([checker = std::move(checker)] { checker->Execute(); }).detach();
}

void TChecker::Execute() {
  // Held through Execute except during waits; lock_ lets Send and ShowNoticeAndWait release it
  // through Unlocked.
  std::unique_lock lock(ExitLock());
  lock_ = &lock;
  // The release store at the end publishes everything the check wrote before it.
  check_.CheckerDone.store(false, std::memory_order_relaxed);
  ClearCheckLog(check_.Log);

  QString guid;
  try {
    // A failure leaves guid empty; the request is still sent with it.
    guid = inputs_.MachineGuid();
  } catch (const std::exception&) {
    AddCheckLog(check_.Log, QStringLiteral("Error: GUID generate problem!"));
  }
  try {
    // A failure is logged and the check goes on; ReadSettings falls back to defaults when Store is
    // null.
    check_.Store = std::make_unique<SettingsStore>(inputs_.SettingsFile);
    check_.Store->Open();
  } catch (const std::exception&) {
    AddCheckLog(check_.Log, QStringLiteral("Error: Registry open problem!"));
  }

  QString lastCheck;
  int lastCount = 0;
  ReadSettings(lastCheck, lastCount);
  // No request goes out when ShowUpdate is 0 or five checks were already counted today.
  if (check_.ShowUpdateValue != 0 && !(lastCheck == inputs_.Today() && lastCount >= 5)) {
    try {
      const QStringList reply = SplitReplyLines(Send(RequestLines(guid)));
      if (!reply.isEmpty() && reply[0].startsWith(QStringLiteral("ERROR"))) {
        AddCheckLog(check_.Log, QStringLiteral("INVALIDSERVERRESPONSE"));
      }
      if (!check_.Log.CheckFailed) {
        // The fourth line must carry result 0 or 1; value() gives an empty string on a shorter
        // reply, which fails the test.
        const QString result = ExtractTagValue(reply.value(3), QStringLiteral("result"));
        if (result != u'0' && result != u'1') {
          AddCheckLog(check_.Log, QStringLiteral("INVALIDSERVERRESPONSE"));
        }
      }
      if (!check_.Log.CheckFailed) Accept(reply, lastCheck, lastCount);
    } catch (const std::exception& error) {
      AddCheckLog(check_.Log, ClassName(error) + QStringLiteral(" Error:\r") + Message(error));
    }
  }
  // Cleared before the lock it points to goes out of scope.
  lock_ = nullptr;
  check_.CheckerDone.store(true, std::memory_order_release);
}

void TChecker::ReadSettings(QString& lastCheck, int& lastCount) {
  SettingsStore* store = check_.Store.get();
  // Returns read()'s value or the fallback of the same type when the read throws.
  const auto guarded = [](auto read, auto fallback) {
    try {
      return read();
    } catch (const std::exception&) {
      return fallback;
    }
  };
  lastCheck =
      store ? guarded([&] { return store->ReadString(kSection, "LastUpdateCheck", {}); }, QString())
            : QString();
  lastCount =
      store ? guarded([&] { return store->ReadInteger(kSection, "LastUpdateCheckCount", 0); }, 0)
            : 0;
  check_.DownloadURL =
      store ? guarded([&] { return store->ReadString(kSection, "CurrentURL", {}); }, QString())
            : QString();
  if (!check_.DownloadURL.isEmpty()) {
    check_.DownloadURL = UnscrambleText(check_.DownloadURL, kUrlScrambleSeed);
  }
  // A missing or unreadable ShowUpdate counts as 1, so the check runs by default.
  check_.ShowUpdateValue =
      store ? guarded([&] { return store->ReadInteger(kSection, "ShowUpdate", 1); }, 1) : 1;
}

QStringList TChecker::RequestLines(const QString& guid) {
  QStringList lines = {QStringLiteral("cmd=check"), QStringLiteral("appname=") + inputs_.AppCaption,
                       QStringLiteral("version=") + inputs_.AppVersion,
                       QStringLiteral("os=") + inputs_.OsLine()};
  try {
    // A locale failure leaves this line out; the guid line is still added.
    lines.append(QStringLiteral("local=") + inputs_.LocaleCode());
  } catch (const std::exception&) {
    AddCheckLog(check_.Log, QStringLiteral("Error: LocaleName2 problem!"));
  }
  lines.append(QStringLiteral("guid=") + guid);
  return lines;
}

QString TChecker::Send(const QStringList& lines) {
  const QString address = inputs_.Host + QStringLiteral("/php/check2.php");
  const int timeout = inputs_.TimeoutMs;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(inputs_.DeadlineMs, 1));
  const auto remainingMs = [deadline] {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                deadline - std::chrono::steady_clock::now())
                                .count());
  };
  try {
    // The lock is released only for the network wait and retaken before the catch runs.
    Unlocked waiting(*lock_);
    return PostForm(QStringLiteral("https://") + address, lines, timeout,
                    std::max(remainingMs(), 1));
  } catch (const std::exception& error) {
    AddCheckLog(check_.Log, QStringLiteral("HTTPS Response:\r") + Message(error));
  }
  try {
    const int left = remainingMs();
    // When the HTTPS attempt used up the deadline, this throws so the log says why HTTP was not
    // tried.
    if (left <= 0) {
      throw HttpError("Not tried: the check's " + std::to_string(inputs_.DeadlineMs) +
                      " milliseconds were spent on the secure attempt");
    }
    QString reply;
    {
      Unlocked waiting(*lock_);
      reply = PostForm(QStringLiteral("http://") + address, lines, timeout, left);
    }
    // A plain reply stands on its own: earlier trouble no longer spoils it.
    ClearCheckLog(check_.Log);
    return reply;
  } catch (const std::exception& error) {
    AddCheckLog(check_.Log, QStringLiteral("HTTP Response:\r") + Message(error));
  }
  // Both attempts failed: the empty reply then fails Execute's result-line test unless the log
  // already stopped it.
  return {};
}

void TChecker::Accept(const QStringList& reply, const QString& lastCheck, int lastCount) {
  SettingsStore* store = check_.Store.get();
  const QString today = inputs_.Today();
  // Example: a last check today with count 2 gives 3; a last check on another day gives 1.
  const int count = lastCheck == today ? lastCount + 1 : 1;
  try {
    // The count is written before the reply's fields are read; a failed write is ignored.
    if (store) {
      store->WriteString(kSection, QStringLiteral("LastUpdateCheck"), today);
      store->WriteInteger(kSection, QStringLiteral("LastUpdateCheckCount"), count);
    }
  } catch (const std::exception&) {
    // Not counted on disk this time; the reply is still good.
  }
  try {
    // Each field sits in its own try, so a short reply still yields the lines it has.
    check_.OfferedVersion = ExtractTagValue(Line(reply, 0), QStringLiteral("version"));
    if (store)
      store->WriteString(kSection, QStringLiteral("CurrentVersion"), check_.OfferedVersion);
  } catch (const std::exception&) {
  }
  try {
    // If the reply has no second line, DownloadURL keeps the value ReadSettings read.
    check_.DownloadURL = ExtractTagValue(Line(reply, 1), QStringLiteral("url"));
    if (store) {
      // Stored scrambled, matching the unscramble in ReadSettings.
      store->WriteString(kSection, QStringLiteral("CurrentURL"),
                         ScrambleText(check_.DownloadURL, kUrlScrambleSeed));
    }
  } catch (const std::exception&) {
  }
  QString notice;
  try {
    notice = ExtractTagValue(Line(reply, 5), QStringLiteral("important"));
  } catch (const std::exception&) {
  }
  // Blocks this thread until the notice is closed.
  if (!IsBlank(notice)) ShowNoticeAndWait(TranslateText(QStringLiteral("IMPORTANT")), notice);
  // Uses the count computed here: with checks earlier today, the fifth of the day (count 5) offers
  // nothing.
  check_.UpdateAvailable =
      ShouldOfferUpdate(check_.OfferedVersion, inputs_.AppVersion, check_.ShowUpdateValue,
                        lastCheck, inputs_.Today(), count);
}

void TChecker::ShowNoticeAndWait(const QString& caption, const QString& text) {
  QCoreApplication* application = QCoreApplication::instance();
  // Without an application object the notice is dropped.
  if (!application) return;  // no window to show it in
  // Widgets live on the user-interface thread: the box is shown there while this thread waits
  // for it to close. That thread goes on serving the main window meanwhile.
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> gone = closed->get_future();
  // The once_flag lets the closed callback run more than once without setting the promise twice.
  const auto show = [show = inputs_.ShowNotice, caption, text, closed] {
    auto once = std::make_shared<std::once_flag>();
    show(caption, text, [closed, once] { std::call_once(*once, [&] { closed->set_value(); }); });
  };
  if (QThread::currentThread() == application->thread()) {
    show();
    // Run here by a test or a caller of our own: the box needs this thread's events to close.
    while (gone.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      // Polls the future between event rounds of at most 50 ms.
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return;
  }
  // Queued to the user-interface thread; the lock is released while waiting so that thread can
  // take it at exit.
  QMetaObject::invokeMethod(application, show, Qt::QueuedConnection);
  Unlocked waiting(*lock_);
  gone.wait();
}

void StoreShowUpdate(int value) {
  TUpdateCheck& check = ProcessUpdateCheck();
  // Without a store from a check, a default-constructed one is made for the write.
  if (!check.Store) check.Store = std::make_unique<SettingsStore>();
  check.Store->WriteInteger(kSection, QStringLiteral("ShowUpdate"), value);
}

}  // namespace hazewright
