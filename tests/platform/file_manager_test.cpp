// "Show in folder" over a private session bus: the file manager gets the file's URI whole, and
// without a file manager on the bus the containing folder is opened instead.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "platform/services.h"

namespace hazewright {
namespace {

// Stands in for a file manager on the bus.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  QStringList shown;

 public slots:
  void ShowItems(const QStringList& uris, const QString& startupId) {
    (void)startupId;
    shown << uris;
  }
};

// Takes the URLs the desktop would have opened.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  void Open(const QUrl& url) { opened << url; }
};

// A bus daemon of our own with no activatable services, made the session bus of this process
// before anything connects to one.
class FileManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) return;
    folder_ = new QTemporaryDir;
    QFile config(folder_->filePath("bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) return;
    // A session bus as Debian configures one, minus every service that could be activated.
    config.write(
        "<busconfig><type>session</type><keep_umask/><listen>unix:dir=" + folder_->path().toUtf8() +
        "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
        "<allow own=\"*\"/></policy>"
        "<limit name=\"max_incoming_bytes\">1000000000</limit>"
        "<limit name=\"max_incoming_unix_fds\">250000000</limit>"
        "<limit name=\"max_outgoing_bytes\">1000000000</limit>"
        "<limit name=\"max_outgoing_unix_fds\">250000000</limit>"
        "<limit name=\"max_message_size\">1000000000</limit>"
        "<limit name=\"auth_timeout\">240000</limit>"
        "<limit name=\"pending_fd_timeout\">150000</limit>"
        "<limit name=\"max_completed_connections\">100000</limit>"
        "<limit name=\"max_incomplete_connections\">10000</limit></busconfig>");
    config.close();
    bus_ = new QProcess;
    bus_->start(daemon, {"--config-file=" + config.fileName(), "--nofork", "--print-address"});
    if (!bus_->waitForStarted(10000) || !bus_->waitForReadyRead(10000)) return;
    address_ = QString::fromUtf8(bus_->readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
  }

  static void TearDownTestSuite() {
    if (bus_) {
      bus_->kill();
      bus_->waitForFinished(5000);
    }
    delete bus_;
    delete folder_;
  }

  void SetUp() override {
    if (address_.isEmpty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    QDesktopServices::setUrlHandler("file", &catcher_, "Open");
  }

  void TearDown() override { QDesktopServices::unsetUrlHandler("file"); }

  template <typename Done>
  static bool WaitFor(Done done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
  }

  static inline QTemporaryDir* folder_ = nullptr;
  static inline QProcess* bus_ = nullptr;
  static inline QString address_;
  UrlCatcher catcher_;
  ScopedShellServices defaults_{DefaultShellServices()};
};

const QString kAwkward = "/home/u/My Pictures/-n \"quoted\" 'it's; #1 100%.png";
// A folder and a file whose names are not UTF-8.
const QByteArray kOddBytes = "/home/u/odd\377/good\376.png";

QByteArray PathBytes(const QUrl& url) {
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

TEST_F(FileManagerTest, WithoutAFileManagerTheFolderOpens) {
  ShowInFileManager(QFile::encodeName(kAwkward));
  ASSERT_TRUE(WaitFor([&] { return !catcher_.opened.isEmpty(); }));
  EXPECT_EQ(catcher_.opened, QList<QUrl>{QUrl::fromLocalFile("/home/u/My Pictures")});

  catcher_.opened.clear();
  ShowInFileManager(kOddBytes);
  ASSERT_TRUE(WaitFor([&] { return !catcher_.opened.isEmpty(); }));
  ASSERT_EQ(catcher_.opened.size(), 1);
  EXPECT_TRUE(catcher_.opened[0].isLocalFile());
  EXPECT_EQ(PathBytes(catcher_.opened[0]), "/home/u/odd\377");
}

TEST_F(FileManagerTest, TheFileManagerGetsTheFilesUriWhole) {
  QDBusConnection fake = QDBusConnection::connectToBus(address_, "fake-file-manager");
  ASSERT_TRUE(fake.isConnected());
  FakeFileManager manager;
  ASSERT_TRUE(fake.registerObject("/org/freedesktop/FileManager1", &manager,
                                  QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(fake.registerService("org.freedesktop.FileManager1"));

  ShowInFileManager(QFile::encodeName(kAwkward));
  ShowInFileManager(kOddBytes);
  ASSERT_TRUE(WaitFor([&] { return manager.shown.size() == 2; }));
  EXPECT_EQ(manager.shown[0],
            "file:///home/u/My%20Pictures/-n%20%22quoted%22%20'it's;%20%231%20100%25.png");
  EXPECT_EQ(QUrl(manager.shown[0]).toLocalFile(), kAwkward);
  EXPECT_EQ(manager.shown[1], "file:///home/u/odd%FF/good%FE.png");
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
  EXPECT_TRUE(catcher_.opened.isEmpty());  // answered: no folder as well

  fake.unregisterService("org.freedesktop.FileManager1");
  QDBusConnection::disconnectFromBus("fake-file-manager");
}

}  // namespace
}  // namespace hazewright

#include "file_manager_test.moc"
