// The About box through its widgets: texts, links, the "Info" menu, dragging, the licence and
// the animation running on its own surface.
#include "dialogs/about_box.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include "tests/dialogs/dialogs_fixture.h"
#include "text/translate.h"

namespace hazewright {
namespace {

// Each test builds its box through Open() or by hand into box_. Being a QPointer, box_ reads null
// once the box is deleted, whether by a test's own delete or by a close that is then flushed
// through Closed(). TearDown therefore deletes only a box that is still alive.
class AboutBoxTest : public ::testing::Test {
 protected:
  // The box's program folder is this temporary folder, and the licence test writes license.txt
  // into it, so a folder that failed to be made would spoil those checks.
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
  void TearDown() override {
    delete box_.data();
    // The translation language and lines are process-wide; a test that sets French or loads lines
    // would otherwise change the captions every later test expects.
    TranslationLanguage.clear();
    TranslationLines.clear();
  }

  TAboutBox& Open() {
    TAboutSettings settings;
    settings.product = "Hazewright";
    settings.version = "2.1";
    settings.host = "127.0.0.1:9";
    settings.programFolder = folder_.path();
    box_ = new TAboutBox(std::move(settings));
    return *box_;
  }

  // Looks a descendant up by object name and type; a missing one is reported with its name.
  template <typename T>
  T& Child(const char* name) {
    T* child = box_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return *child;
  }

  // A closed box with WA_DeleteOnClose is only queued for deletion; flushing the deferred deletes
  // first makes box_ turn null at once instead of after the next event loop run.
  bool Closed() {
    DeleteClosedWidgets();
    return box_.isNull();
  }

  QTemporaryDir folder_;
  // Constructed before any box, so every message, beep or opened link the box asks for lands in
  // these lists.
  RecordedServices services_;
  QPointer<TAboutBox> box_;
};

TEST_F(AboutBoxTest, ShowsProductVersionAndItsCaptions) {
  TAboutBox& box = Open();
  EXPECT_EQ(box.windowTitle(), "About Hazewright");
  // This size sets the animation's grid checked in the animation test.
  EXPECT_EQ(box.size(), QSize(446, 374));
  EXPECT_EQ(Child<QLabel>("Label2").text(), "Hazewright 2.1");
  EXPECT_EQ(Child<QPushButton>("BitBtn1").text(), "OK");
  // The English captions carry Alt shortcuts; a translated one would carry none.
  EXPECT_EQ(Child<QPushButton>("BitBtn2").text(), "&Info");
  EXPECT_EQ(Child<QAction>("Credits1").text(), "&Acknowledgements...");
  EXPECT_EQ(Child<QAction>("Howtouninstall1").text(), "How to &uninstall...");
  EXPECT_EQ(Child<QAction>("LicensePrivacyPolicy1").text(), "&License...");
  EXPECT_EQ(Child<QLabel>("Label5").toolTip(), "http://127.0.0.1:9/");
  EXPECT_FALSE(Child<QLabel>("Image2").pixmap().isNull());  // the logo
  EXPECT_EQ(Child<QLabel>("Image2").pixmap().deviceIndependentSize(), QSizeF(344, 105));
  EXPECT_TRUE(box.testAttribute(Qt::WA_DeleteOnClose));
}

TEST_F(AboutBoxTest, CaptionComesThroughTheLookup) {
  TranslationLanguage = "fr";
  // Each line pairs the English text in braces with its translation; "%s" stays in place for the
  // product name.
  TranslationLines = {QString::fromUtf8("{About %s}\xC3\x80 propos de %s"), "{Info}Infos"};
  Open();
  EXPECT_EQ(box_->windowTitle(), QString::fromUtf8("\xC3\x80 propos de Hazewright"));
  EXPECT_EQ(Child<QPushButton>("BitBtn2").text(), "Infos");
}

TEST_F(AboutBoxTest, OutsideTextsShowAsTheirOwnCharacters) {
  // The translation file, the names from the program file and the host all come from outside.
  LoadTranslationLines({"{About %s}<h1>About</h1> %s", "{Info}<b>Infos</b> & more",
                        "{Acknowledgements...}<a href='file:///usr/bin/xterm'>Thanks</a>"});
  // Built by hand rather than through Open(), because the product and host themselves carry markup
  // here.
  TAboutSettings settings;
  settings.product = "<i>Haze</i>";
  settings.version = "2.1";
  settings.host = "<u>h</u>:9";
  settings.programFolder = folder_.path();
  box_ = new TAboutBox(std::move(settings));

  ExpectOnlyPlainLabels(*box_);
  EXPECT_EQ(box_->windowTitle(), "<h1>About</h1> <i>Haze</i>");
  EXPECT_EQ(Child<QLabel>("Label2").text(), "<i>Haze</i> 2.1");
  EXPECT_EQ(Child<QLabel>("Label5").text(), "<u>h</u>:9");
  // A button or menu item shows a single "&" only when it is doubled.
  EXPECT_EQ(Child<QPushButton>("BitBtn2").text(), "<b>Infos</b> && more");
  EXPECT_EQ(Child<QAction>("Credits1").text(), "<a href='file:///usr/bin/xterm'>Thanks</a>");
  // Qt takes this tooltip for markup: the markup it is given shows the host's characters.
  const QString tip = Child<QLabel>("Label5").toolTip();
  ASSERT_TRUE(Qt::mightBeRichText(tip));
  // Parsing the tooltip as HTML gives what the user would see; getting back "<u>h</u>" as
  // characters shows the host's angle brackets came through escaped rather than taken as tags.
  QTextDocument shown;
  shown.setHtml(tip);
  EXPECT_EQ(shown.toPlainText(), "http://<u>h</u>:9/");
}

// The grid comes from the box size with cells 8 wide and 12 high: 446 / 8 = 55 columns, 374 / 12 =
// 31 rows and 2 × 55 = 110 drops. The timer already runs at 50 ms right after construction, before
// any show().
TEST_F(AboutBoxTest, AnimationStartsAtOnceAndDrawsOnItsOwnSurface) {
  TAboutBox& box = Open();
  auto& timer = Child<QTimer>("tmTimer");
  EXPECT_TRUE(timer.isActive());
  EXPECT_EQ(timer.interval(), 50);
  EXPECT_EQ(box.Matrix().MatrixWidth(), 446 / 8);
  EXPECT_EQ(box.Matrix().MatrixHeight(), 374 / 12);
  EXPECT_EQ(box.Matrix().DropCount(), 2 * (446 / 8));
  EXPECT_EQ(box.Matrix().StepCounter(), 0);

  // Drive the timer's handler: bright heads appear on the surface and stay there.
  for (int i = 0; i < 5; ++i) box.tmTimerTimer();
  // Each direct call to the handler advances the counter by exactly one.
  EXPECT_EQ(box.Matrix().StepCounter(), 5);
  const QImage& canvas = box.Canvas();
  int greenest = 0;
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      const QColor c = canvas.pixelColor(x, y);
      // Every pixel is checked, so a single red-tinted pixel fails; greenest above zero shows
      // something was drawn at all.
      EXPECT_GE(c.green(), c.red());  // only shades of green
      greenest = std::max(greenest, c.green());
    }
  }
  EXPECT_GT(greenest, 0);

  // The real timer steps as well.
  QElapsedTimer waited;
  waited.start();
  // Pumps events in slices of at most 50 ms, for up to 10 s, until the real timer has fired once
  // more.
  while (box.Matrix().StepCounter() == 5 && waited.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_GT(box.Matrix().StepCounter(), 5);
}

TEST_F(AboutBoxTest, LinksOpenTheMakersPages) {
  Open();
  // The expected list follows trigger order: acknowledgements go over https, the uninstall page
  // and the host link over http.
  Child<QAction>("Credits1").trigger();
  Child<QAction>("Howtouninstall1").trigger();
  auto& link = Child<QLabel>("Label5");
  // A press and release at the label's centre stand for a click on the host link.
  const QPointF at(link.width() / 2.0, link.height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, link.mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, link.mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&link, &press);
  QApplication::sendEvent(&link, &release);
  EXPECT_EQ(services_.opened,
            (QStringList{"https://127.0.0.1:9/blog/credits-and-acknowledgements/",
                         "http://127.0.0.1:9/blog/how-to-uninstall-quorvel-software/",
                         "http://127.0.0.1:9/"}));
  EXPECT_FALSE(Closed());
}

TEST_F(AboutBoxTest, LicenseOpensBesideTheProgramOrSaysItIsMissing) {
  Open();
  Child<QAction>("LicensePrivacyPolicy1").trigger();
  ASSERT_EQ(services_.shown.size(), 1u);
  EXPECT_EQ(services_.shown[0].caption, "License");
  // Without license.txt an error box appears and nothing is opened.
  EXPECT_EQ(services_.shown[0].text, "File not found!");
  EXPECT_EQ(services_.shown[0].icon, MessageIcon::Error);
  EXPECT_TRUE(services_.opened.isEmpty());
  EXPECT_FALSE(Closed());  // the box stays open

  // An empty file is enough: the licence only has to exist to be opened.
  QFile license(folder_.filePath("license.txt"));
  ASSERT_TRUE(license.open(QIODevice::WriteOnly));
  license.close();
  Child<QAction>("LicensePrivacyPolicy1").trigger();
  EXPECT_EQ(services_.opened, QStringList{folder_.filePath("license.txt")});
  // Still one box shown, so the second trigger raised no new message.
  EXPECT_EQ(services_.shown.size(), 1u);
  EXPECT_EQ(FindLicenseFile(folder_.path()), folder_.filePath("license.txt"));
}

TEST_F(AboutBoxTest, OkAndEscapeOnEitherButtonClose) {
  Open();
  // Each Open() makes a fresh box; Closed() flushes the closed one before the next is opened.
  Child<QPushButton>("BitBtn1").click();
  EXPECT_TRUE(Closed());
  for (const char* name : {"BitBtn1", "BitBtn2"}) {
    SCOPED_TRACE(name);
    Open();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&Child<QPushButton>(name), &escape);
    EXPECT_TRUE(Closed());
  }
}

TEST_F(AboutBoxTest, LeftAndMiddleButtonsDragTheBoxButNotTheRight) {
  struct Case {
    Qt::MouseButton button;
    bool moves;
  };
  // An empty name drags the box itself; 5 targets by 3 buttons make 15 cases.
  for (const char* target : {"", "Panel1", "Image1", "Image2", "Label2"}) {
    for (const Case c :
         {Case{Qt::LeftButton, true}, Case{Qt::MiddleButton, true}, Case{Qt::RightButton, false}}) {
      SCOPED_TRACE(std::string(target) + " button " + std::to_string(c.button));
      TAboutBox& box = Open();
      box.show();
      box.move(100, 100);
      ASSERT_EQ(box.pos(), QPoint(100, 100));
      // Picks the box when the target name is empty, and the named child otherwise.
      QWidget& on = target[0] != '\0' ? Child<QWidget>(target) : static_cast<QWidget&>(box);
      const QPointF local(5, 5);
      const QPointF global = on.mapToGlobal(local);
      // Qt's events of one device share their point, so each is made just before it is sent.
      auto send = [&](QEvent::Type type, QPointF offset, Qt::MouseButton button,
                      Qt::MouseButtons held) {
        QMouseEvent event(type, local + offset, global + offset, button, held, Qt::NoModifier);
        QApplication::sendEvent(&on, &event);
      };
      send(QEvent::MouseButtonPress, {}, c.button, c.button);
      send(QEvent::MouseMove, {30, 20}, Qt::NoButton, c.button);
      send(QEvent::MouseButtonRelease, {30, 20}, c.button, Qt::NoButton);
      // A move of (30, 20) while held takes the box from (100, 100) to (130, 120).
      EXPECT_EQ(box.pos(), c.moves ? QPoint(130, 120) : QPoint(100, 100));
      send(QEvent::MouseMove, {60, 40}, Qt::NoButton, Qt::NoButton);  // released: no dragging
      EXPECT_EQ(box.pos(), c.moves ? QPoint(130, 120) : QPoint(100, 100));
      // Deleted at the end of each case so shown boxes do not pile up across the 15 runs.
      delete box_.data();
    }
  }
}

// The lambda counts each showing and queues a close, so each time ShowButtonMenu shows the menu,
// shown rises by one.
TEST(ShowButtonMenuTest, AClickThatClosedTheMenuDoesNotReopenIt) {
  QWidget window;
  auto* button = new QPushButton("Info", &window);
  auto* menu = new QMenu(&window);
  menu->addAction("Item");
  int shown = 0;
  // Each showing closes at once, as a click outside the menu would.
  QObject::connect(menu, &QMenu::aboutToShow, [&] {
    ++shown;
    QTimer::singleShot(0, menu, &QMenu::close);
  });

  ShowButtonMenu(button, menu);
  EXPECT_EQ(shown, 1);
  QElapsedTimer sinceClosed;
  sinceClosed.start();
  // Checking 80 ms leaves margin under the 100 ms window the skip message names.
  if (sinceClosed.elapsed() >= 80) GTEST_SKIP() << "too slow to click within 100 ms";
  ShowButtonMenu(button, menu);  // the click that closed it
  EXPECT_EQ(shown, 1);
  ShowButtonMenu(button, menu);  // the next click opens it again
  EXPECT_EQ(shown, 2);

  // Long after it closed, one click opens it.
  QThread::msleep(150);
  // 150 ms is past that window, so the click counts as a fresh one.
  ShowButtonMenu(button, menu);
  EXPECT_EQ(shown, 3);

  // Another menu on the same button is not held back by the first one.
  auto* other = new QMenu(&window);
  other->addAction("Other");
  int otherShown = 0;
  QObject::connect(other, &QMenu::aboutToShow, [&] {
    ++otherShown;
    QTimer::singleShot(0, other, &QMenu::close);
  });
  // The first menu closed just before, yet this one shows, so the hold-back applies only to the
  // menu that closed.
  ShowButtonMenu(button, other);
  EXPECT_EQ(otherShown, 1);
}

}  // namespace
}  // namespace hazewright
