// The window program as a process: closing the window, Exit or SIGTERM during a run of large
// images ends the process once the image in progress is published, leaving whole outputs only.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstring>

namespace hazewright {
namespace {

// A 12 MP photo-like picture: at intensity 100 each takes the internal engine far longer than
// the 150 ms after which the probe's user acts.
QImage LargePicture(int seed) {
  QImage image(4000, 3000, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      row[x] = qRgb((x * 7 + seed * 50) & 255, (y * 3 + x) & 255, ((x ^ y) + seed) & 255);
  }
  return image;
}

TEST(RunProcessTest, CloseExitAndSigtermMidRunEndTheProcessAfterTheImageInProgress) {
  // The same inputs for every case; each case runs in a home of its own.
  QTemporaryDir photos;
  ASSERT_TRUE(photos.isValid());
  QStringList inputs;
  for (int i = 0; i < 3; ++i) {
    inputs << QDir(photos.path()).filePath(QStringLiteral("photo%1.jpg").arg(i));
    ASSERT_TRUE(LargePicture(i).save(inputs.back(), "JPEG", 90));
  }
  // "signal": the session ends (SIGTERM) while the first image is in progress.
  for (const char* action : {"close", "exit", "signal"}) {
    SCOPED_TRACE(action);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    for (const char* folder : {"home/Desktop", "config", "data"}) dir.mkpath(folder);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HW_PROBE_ACTION", action);
    environment.insert("HOME", dir.filePath("home"));
    environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    environment.insert("XDG_DATA_HOME", dir.filePath("data"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HAZEWRIGHT_HOST", "127.0.0.1:9");  // a closed port: no update check leaves
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(HW_BIN_DIR "/../tests/bin/close_run_probe"), inputs);
    ASSERT_TRUE(program.waitForStarted(10000));
    // The probe says "running" as it presses the button; the run then starts its first image.
    while (!program.readAllStandardOutput().contains("running"))
      ASSERT_TRUE(program.waitForReadyRead(60000)) << "the probe never started its run";
    if (std::strcmp(action, "signal") == 0) {
      QThread::msleep(150);
      ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    }
    ASSERT_TRUE(program.waitForFinished(300000)) << "the process went on after the close";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    std::printf("%s: process ended %lld ms after it started\n", action,
                static_cast<long long>(clock.elapsed()));

    // The image in progress was published whole; the others were never started; no working
    // file is left, hidden or not.
    const QDir desktop(dir.filePath("home/Desktop"));
    EXPECT_EQ(desktop.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"photo0.jpg"});
    EXPECT_EQ(QImage(desktop.filePath("photo0.jpg")).size(), QSize(4000, 3000));
  }
}

TEST(RunProcessTest, WordsAfterTheDoubleDashAreFilesNeverQtOptions) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HW_PROBE_ACTION", "list");
  environment.insert("HOME", root.path());
  environment.insert("XDG_CONFIG_HOME", root.path());
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("HAZEWRIGHT_HOST", "127.0.0.1:9");  // a closed port: no update check leaves
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.setWorkingDirectory(root.path());
  // Before "--" Qt takes its own option (-reverse); after it, even Qt's -stylesheet= is a file.
  program.start(QStringLiteral(HW_BIN_DIR "/../tests/bin/close_run_probe"),
                {"-reverse", "a.png", "--", "-stylesheet=evil.bmp", "--", "-reverse.jpg"});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitCode(), 0);
  QStringList entries;
  for (const QByteArray& line : program.readAllStandardOutput().split('\n')) {
    if (line.startsWith("entry ")) entries << QString::fromUtf8(QByteArray::fromHex(line.mid(6)));
  }
  const QString folder = QDir(root.path()).canonicalPath() + "/";
  EXPECT_EQ(entries, (QStringList{folder + "a.png", folder + "-stylesheet=evil.bmp",
                                  folder + "-reverse.jpg"}));
}

}  // namespace
}  // namespace hazewright
