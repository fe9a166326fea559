// The replaceable desktop services, the busy cursor and the single-instance marker.
#include "platform/services.h"
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <vector>

namespace hazewright {
namespace {

ShellServices Recorder(std::vector<QString>& log, const QString& tag) {
  ShellServices services;
  services.showMessage = [&log, tag](const QString& caption, const QString& text, MessageIcon) {
    log.push_back(tag + ": " + caption + " / " + text);
  };
  services.startProgram = [&log, tag](const QString& program, const QStringList& arguments) {
    log.push_back(tag + ": " + program + " " + arguments.join('|'));
  };
  return services;
}

TEST(ShellServicesTest, ScopedReplacementsNestAndRestore) {
  std::vector<QString> log;
  {
    ScopedShellServices outer(Recorder(log, "outer"));
    ShowMessage("Caption", "first", MessageIcon::Information);
    {
      ScopedShellServices inner(Recorder(log, "inner"));
      StartProgram("paint", {"/pt", "a b.png"});
    }
    ShowMessage("Caption", "second", MessageIcon::Warning);
    OpenDocument("/tmp/x.png");  // left empty in the recorder: a no-op, not a crash
  }
  const std::vector<QString> expected = {"outer: Caption / first", "inner: paint /pt|a b.png",
                                         "outer: Caption / second"};
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(static_cast<bool>(CurrentShellServices().showMessage));
}

TEST(ShellServicesTest, SetterHandsBackThePreviousTable) {
  std::vector<QString> log;
  ShellServices previous = SetShellServices(Recorder(log, "mine"));
  ShellServices mine = SetShellServices(std::move(previous));
  ASSERT_TRUE(static_cast<bool>(mine.showMessage));
  mine.showMessage("c", "t", MessageIcon::Error);
  EXPECT_EQ(log, std::vector<QString>{"mine: c / t"});
}

TEST(ShellServicesTest, DefaultBusyCursorIsOneStateNotAStack) {
  ScopedShellServices defaults(DefaultShellServices());
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  SetBusyCursor();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  SetBusyCursor();
  RestoreCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  RestoreCursor();  // restoring the normal cursor again is harmless
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ShellServicesTest, TargetsAreFilesUnlessTheyCarryAScheme) {
  struct Case {
    QString target;
    QUrl expected;
  };
  const Case cases[] = {
      {"https://www.quorvel.com/help/hazewright/",
       QUrl("https://www.quorvel.com/help/hazewright/")},
      {"mailto:someone@example.com", QUrl("mailto:someone@example.com")},
      {"/home/u/My Pictures/a b.png", QUrl::fromLocalFile("/home/u/My Pictures/a b.png")},
      {"/home/u/img:1.png", QUrl::fromLocalFile("/home/u/img:1.png")},
      {"C:/photos/x.png", QUrl::fromLocalFile("C:/photos/x.png")},
      {"pictures/x.png", QUrl::fromLocalFile("pictures/x.png")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.toStdString());
    EXPECT_EQ(ShellTargetUrl(c.target), c.expected);
  }
}

TEST(SingleInstanceMarkerTest, HoldsItsNameSoASecondCopyCannotTakeIt) {
  const QByteArray name = "hazewright-test-" + QByteArray::number(::getpid());
  const int first = HoldSingleInstanceMarker(name);
  ASSERT_GE(first, 0);
  EXPECT_EQ(HoldSingleInstanceMarker(name), -1);  // taken, and the caller carries on
  ::close(first);
  const int again = HoldSingleInstanceMarker(name);  // released with its holder
  EXPECT_GE(again, 0);
  if (again >= 0) ::close(again);
}

}  // namespace
}  // namespace hazewright
