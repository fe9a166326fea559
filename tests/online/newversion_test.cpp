// The update popup's widgets on the offscreen platform.
#include "online/newversion.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "online/download_link.h"
#include "platform/services.h"
#include "tests/online/online_fixture.h"
#include "text/translate.h"

namespace hazewright {
namespace {

void Wait(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition() && clock.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return condition();
}

class NewVerTest : public ::testing::Test {
 protected:
  NewVerTest() : noHost_("HAZEWRIGHT_HOST", "updates.example"), services_(Recording()) {
    main_.resize(400, 300);
    main_.show();
  }

  // A popup that has run its opening tick and animation.
  std::unique_ptr<TNewVer> Open(const QString& url = QStringLiteral("https://dl.example/2.2")) {
    auto popup = std::make_unique<TNewVer>("Hazewright", "2.2", url, &main_);
    EXPECT_FALSE(popup->isVisible()) << "hidden until the first tick";
    EXPECT_TRUE(WaitFor([&] { return popup->isVisible() && popup->size() == QSize(320, 68); }));
    Wait(150);  // the grow animation ends on the full rectangle
    return popup;
  }

  template <typename T>
  static T* Find(const QWidget& popup, const char* name) {
    return popup.findChild<T*>(QString::fromLatin1(name));
  }

  static void Mouse(QWidget* target, QEvent::Type type, Qt::MouseButton button,
                    const QPoint& global) {
    const QPoint local = target->mapFromGlobal(global);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }

  QWidget main_;
  ScopedEnv noHost_;
  std::vector<QUrl> opened_;

 private:
  ShellServices Recording() {
    ShellServices services;
    services.openUrl = [this](const QUrl& url) { opened_.push_back(url); };
    return services;
  }
  ScopedShellServices services_;
};

TEST_F(NewVerTest, OpensAtTheTopRightWithItsTexts) {
  EXPECT_EQ(TNewVer::PopupPosition(QRect(0, 0, 1920, 1080)), QPoint(1595, 5));
  EXPECT_EQ(TNewVer::PopupPosition(QRect(1920, 0, 1280, 1024)), QPoint(1920 + 955, 5));

  auto popup = Open();
  EXPECT_EQ(popup->objectName(), "NewVer");
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(popup->geometry(), QRect(screen.right() + 1 - 325, 5, 320, 68));
  EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(Find<QLabel>(*popup, "Label1")->text(), "UPDATE AVAILABLE");
  EXPECT_TRUE(Find<QLabel>(*popup, "Label1")->font().bold());
  EXPECT_EQ(Find<QLabel>(*popup, "Label2")->text(), "Click to download Hazewright 2.2");
  EXPECT_TRUE(Find<QLabel>(*popup, "Label2")->font().underline());
  EXPECT_FALSE(Find<QPushButton>(*popup, "Button1")->icon().isNull());
}

TEST_F(NewVerTest, TranslationsAndTheOfferShowAsTheirOwnCharacters) {
  TranslationLanguage = "xx";
  TranslationLines = {"{UPDATE AVAILABLE}<h1>NEU</h1>",
                      "{Click to download}<a href='file:///usr/bin/xterm'>Laden</a> &amp;"};
  auto popup = std::make_unique<TNewVer>("<b>Haze</b>", "2.2", "https://dl.example/", &main_);
  TranslationLanguage.clear();
  TranslationLines.clear();
  const QList<QLabel*> labels = popup->findChildren<QLabel*>();
  ASSERT_FALSE(labels.isEmpty());
  for (const QLabel* label : labels) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_FALSE(label->openExternalLinks()) << label->objectName().toStdString();
  }
  EXPECT_EQ(Find<QLabel>(*popup, "Label1")->text(), "<h1>NEU</h1>");
  EXPECT_EQ(Find<QLabel>(*popup, "Label2")->text(),
            "<a href='file:///usr/bin/xterm'>Laden</a> &amp; <b>Haze</b> 2.2");
}

TEST_F(NewVerTest, CountdownClosesOnTheEleventhTick) {
  auto popup = Open();
  EXPECT_TRUE(Find<QTimer>(*popup, "TimerClose")->isActive());
  EXPECT_EQ(Find<QTimer>(*popup, "TimerClose")->interval(), 1000);
  // The test gives the ticks itself: on a loaded machine the real one-second tick could add an
  // eleventh before the check. The timer stays running, only too slow to matter.
  Find<QTimer>(*popup, "TimerClose")->start(3600 * 1000);
  for (int tick = 1; tick <= 10; ++tick) popup->TimerCloseTimer();
  Wait(300);
  EXPECT_TRUE(popup->isVisible()) << "still open after ten ticks";
  popup->TimerCloseTimer();
  EXPECT_TRUE(WaitFor([&] { return !popup->isVisible(); }, 2000)) << "closed by the eleventh";
  EXPECT_FALSE(Find<QTimer>(*popup, "TimerClose")->isActive());
}

TEST_F(NewVerTest, CloseButtonClosesAtOnceAndTheCountdownDoesNotReopen) {
  auto popup = Open();
  Find<QPushButton>(*popup, "Button1")->click();
  EXPECT_FALSE(popup->isVisible());
  for (int tick = 1; tick <= 11; ++tick) popup->TimerCloseTimer();
  Wait(300);
  EXPECT_FALSE(popup->isVisible());
}

TEST_F(NewVerTest, DragsWithLeftAndMiddleButtonButNotRightNorFromTheLink) {
  auto popup = Open();
  const char* handles[] = {"Panel1", "Image1", "Label1", "Panel3"};
  for (const char* handle : handles) {
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
      auto* part = Find<QWidget>(*popup, handle);
      ASSERT_NE(part, nullptr) << handle;
      const QPoint start = popup->pos();
      const QPoint grip = part->mapToGlobal(QPoint(2, 2));
      Mouse(part, QEvent::MouseButtonPress, button, grip);
      Mouse(part, QEvent::MouseMove, button, grip + QPoint(-30, 40));
      Mouse(part, QEvent::MouseMove, button, grip + QPoint(-50, 45));
      Mouse(part, QEvent::MouseButtonRelease, button, grip + QPoint(-50, 45));
      const QPoint expected = button == Qt::RightButton ? start : start + QPoint(-50, 45);
      EXPECT_EQ(popup->pos(), expected) << handle << " button " << button;
      EXPECT_FALSE(popup->dragging);
      // Released: moving no longer drags.
      Mouse(part, QEvent::MouseMove, Qt::NoButton, grip + QPoint(10, 10));
      EXPECT_EQ(popup->pos(), expected);
    }
  }
  for (const char* still : {"Label2", "Panel2"}) {
    auto* part = Find<QWidget>(*popup, still);
    const QPoint grip = part->mapToGlobal(QPoint(5, 5));
    Mouse(part, QEvent::MouseButtonPress, Qt::LeftButton, grip);
    EXPECT_FALSE(popup->dragging) << still;
  }
}

TEST_F(NewVerTest, LinkColourFollowsTheMouse) {
  auto popup = Open();
  auto* link = Find<QLabel>(*popup, "Label2");
  const QColor highlight = QApplication::palette().color(QPalette::Highlight);
  const QColor text = QApplication::palette().color(QPalette::WindowText);
  ASSERT_NE(highlight, text);
  QCursor::setPos(link->mapToGlobal(link->rect().center()));
  EXPECT_TRUE(
      WaitFor([&] { return link->palette().color(QPalette::WindowText) == highlight; }, 1000));
  QCursor::setPos(popup->mapToGlobal(QPoint(2, 2)));
  EXPECT_TRUE(WaitFor([&] { return link->palette().color(QPalette::WindowText) == text; }, 1000));
}

TEST_F(NewVerTest, LinkOpensTheOfferedHttpsAddressAsParsedElseTheHomePage) {
  const char* home = "https://updates.example/";
  struct Case {
    QString offered;
    const char* opened;  // fully encoded, as the browser gets it
  };
  const Case cases[] = {
      {"https://dl.example/x", "https://dl.example/x"},
      {"HTTPS://DL.example/x", "https://dl.example/x"},
      // Characters a browser encodes in a typed address are encoded, not taken for a file name.
      {"https://ok.example/a b/c", "https://ok.example/a%20b/c"},
      {"https://ok.example/dl?x=1&y=\"q\"", "https://ok.example/dl?x=1&y=%22q%22"},
      {"https://ok.example/a|b", "https://ok.example/a%7Cb"},
      {"https://ok.example/a%20b", "https://ok.example/a%20b"},  // not encoded twice
      {QString::fromUtf8("https://ok.example/caf\xC3\xA9"), "https://ok.example/caf%C3%A9"},
      {"https://ok.example/#notes", "https://ok.example/#notes"},
      // No host name holds a blank.
      {"https://a b/c", home},
      {"", home},
      {"/tmp/setup.sh", home},
      {"C:\\setup.exe", home},
      {"file:///usr/bin/xterm", home},
      {"file:https://a%20b/c", home},
      {"javascript:alert(1)", home},
      {"ftp://dl.example/x", home},
      {"http://dl.example/x", home},
      {"https://user:secret@dl.example/x", home},
      {"https://updates.example@evil.example/x", home},
      {"https:///x", home},
      {"https:x", home},
      {"https://dl.example:99999/x", home},
      {"https://dl.example/x\ty", home},
      {" https://dl.example/x", home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered.toStdString());
    EXPECT_EQ(DownloadLinkTarget(c.offered, home).toString(QUrl::FullyEncoded), c.opened);
    // The popup hands the shell that parsed address itself.
    opened_.clear();
    TNewVer popup("Hazewright", "2.2", c.offered, &main_);
    popup.Label2Click();
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].toString(QUrl::FullyEncoded), c.opened);
    EXPECT_TRUE(opened_[0].isValid());
  }

  // A home page that is no address either opens nothing.
  EXPECT_TRUE(DownloadLinkTarget("file:///x", "https://bad host/").isEmpty());
  ScopedEnv badHost("HAZEWRIGHT_HOST", "bad host");
  opened_.clear();
  TNewVer popup("Hazewright", "2.2", "http://dl.example/2.2", &main_);
  popup.Label2Click();
  EXPECT_TRUE(opened_.empty());
}

TEST_F(NewVerTest, ClickOnTheLinkOpensItAndClosesThePopup) {
  auto popup = Open(QStringLiteral("https://dl.example/2.2 final"));
  auto* link = Find<QLabel>(*popup, "Label2");
  const QPoint centre = link->mapToGlobal(link->rect().center());
  Mouse(link, QEvent::MouseButtonPress, Qt::LeftButton, centre);
  Mouse(link, QEvent::MouseButtonRelease, Qt::LeftButton, centre);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].toString(QUrl::FullyEncoded), "https://dl.example/2.2%20final");
  EXPECT_FALSE(popup->isVisible());
}

}  // namespace
}  // namespace hazewright
