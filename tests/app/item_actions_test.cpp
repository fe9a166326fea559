// The main window's item actions, links, F1 and the two dialogs it opens.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include "app/globals.h"
#include "dialogs/about_box.h"
#include "dialogs/feedback.h"
#include "online/host.h"
#include "tests/app/app_fixture.h"

namespace hazewright {
namespace {

// Adds recorders for opening, printing and showing files to the base fixture's own, logging each
// call as one line in shell_.
class ItemActionsTest : public AppFormFixture {
 protected:
  void SetUp() override {
    AppFormFixture::SetUp();
    // Starting from the current services keeps the base fixture's message and dialog recorders
    // working beside these.
    ShellServices services = CurrentShellServices();  // the fixture's recorders, plus ours
    services.openDocument = [this](const QString& target) { shell_ << "open " + target; };
    // Files travel as bytes; each byte is recorded as one character, so comparisons are exact.
    services.openUrl = [this](const QUrl& url) {
      // URLs that are not local files, such as help pages, are logged whole. A local file URL is
      // logged as its decoded path bytes.
      if (url.scheme() != "file" || !url.host().isEmpty()) {
        shell_ << "open url " + url.toString();
        return;
      }
      // The path is taken fully encoded and then percent-decoded to bytes, so a byte like 0xFF in
      // a name stays a byte and is not turned into a replacement character.
      shell_ << "open " +
                    Raw(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    };
    // Arguments are joined with "][" inside brackets, so {"--","/a b.png"} logs as "[--][/a
    // b.png]" and a space inside one argument cannot look like a split.
    services.startProgram = [this](const QByteArray& program, const QList<QByteArray>& arguments) {
      shell_ << "start " + Raw(program) + " [" + Raw(arguments.join("][")) + "]";
    };
    services.showInFileManager = [this](const QByteArray& path) { shell_ << "show " + Raw(path); };
    ours_ = std::make_unique<ScopedShellServices>(std::move(services));
    form_ = Create();
    list_ = Find<QTreeWidget>(*form_, "ListView1");
  }

  // ours_ is reset before the form, so the services installed before it come back first.
  void TearDown() override {
    ours_.reset();
    form_.reset();
  }

  // Latin-1 maps each byte to the character with the same code, so raw name bytes compare exactly.
  static QString Raw(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

  // Adds each path as a row of type "File" through Ekle directly, not through a drop.
  void List(const QStringList& paths) {
    for (const QString& path : paths) form_->Ekle(path, "File");
  }

  // Adds rows to any existing selection in the given order; the actions must follow list order
  // regardless.
  void Select(std::initializer_list<int> rows) {
    for (int row : rows) list_->topLevelItem(row)->setSelected(true);
  }

  void Trigger(const char* action) { Find<QAction>(*form_, action)->trigger(); }

  QString Host() const { return MakerHost(); }

  QStringList shell_;
  std::unique_ptr<ScopedShellServices> ours_;
  std::unique_ptr<TAppForm> form_;
  QTreeWidget* list_ = nullptr;
};

// With rows listed but none selected, none of the three actions reaches the shell or shows a
// message.
TEST_F(ItemActionsTest, NothingSelectedDoesNothing) {
  List({"/pictures/a.png", "/pictures/b.png"});
  for (const char* action : {"Openwithdefaultapplication1", "Print1", "ShowinExplorer1"}) {
    Trigger(action);
  }
  EXPECT_TRUE(shell_.isEmpty());
  EXPECT_TRUE(shown_.empty());
}

TEST_F(ItemActionsTest, EachSelectedFileInListOrderSkippingTheOthers) {
  // Spaces, quotes, a semicolon and a leading "-n" check that each name is passed as one argument
  // and is never split or read as an option.
  const QString awkward = "/home/u/My Pictures/-n 2 \"quoted\" 'it's; rm -rf ~.png";
  List({"/pictures/a.png", "/pictures/skipped.png", awkward, "/pictures/d e.jpg"});
  Select({3, 0, 2});  // the order of selecting does not matter: the list's order does

  Trigger("Openwithdefaultapplication1");
  Trigger("Print1");
  Trigger("ShowinExplorer1");

  // Each path reaches the program whole, as one argument after "--".
  const QStringList expected = {
      "open /pictures/a.png",           "open " + awkward,
      "open /pictures/d e.jpg",         "start lp [--][/pictures/a.png]",
      "start lp [--][" + awkward + "]", "start lp [--][/pictures/d e.jpg]",
      "show /pictures/a.png",           "show " + awkward,
      "show /pictures/d e.jpg",
  };
  // Each action handles every selected row before the next action starts: three opens, then three
  // lp jobs, then three file-manager requests.
  EXPECT_EQ(shell_, expected);
  EXPECT_TRUE(shown_.empty());
}

// A name that is not UTF-8, chosen in the open dialog, reaches each program as its bytes.
TEST_F(ItemActionsTest, ANameThatIsNotUtf8ReachesTheProgramsAsItsBytes) {
  // \377 is octal for the byte 0xFF, which is not valid UTF-8 on its own.
  const QByteArray odd = "/pictures/good\377.bmp";
  // The recorded open dialog returns these bytes unchanged when BitBtn1 opens it.
  openFilesAnswers_ = {{"/pictures/a.png", odd}};
  Find<QPushButton>(*form_, "BitBtn1")->click();
  ASSERT_EQ(list_->topLevelItemCount(), 2);
  Select({1});

  Trigger("Openwithdefaultapplication1");
  Trigger("Print1");
  Trigger("ShowinExplorer1");

  EXPECT_EQ(shell_, (QStringList{"open " + Raw(odd), "start lp [--][" + Raw(odd) + "]",
                                 "show " + Raw(odd)}));
}

// Enter on a row does what a double click does, and neither runs an action: the menu's default
// item is only drawn bold.
TEST_F(ItemActionsTest, ADoubleClickOrEnterOnARowRunsNoAction) {
  // The window is shown and exposed so that mouse and key events reach a laid-out list.
  List({"/pictures/a.png", "/pictures/b.png"});
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  int activated = 0;
  QObject::connect(list_, &QTreeWidget::itemActivated, [&] { ++activated; });
  const QWidgetList windowsBefore = QApplication::topLevelWidgets();
  const QPoint at = list_->visualItemRect(list_->topLevelItem(0)).center();
  QTest::mouseClick(list_->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(list_->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  list_->setFocus();
  QTest::keyClick(list_, Qt::Key_Return);
  QTest::keyClick(list_, Qt::Key_Enter);
  // The double click, Return and Enter each emit itemActivated, giving 3; the single click before
  // them does not.
  EXPECT_EQ(activated, 3);  // the row was activated each time
  EXPECT_TRUE(shell_.isEmpty());
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(list_->topLevelItemCount(), 2);
  // An unchanged count of top-level widgets shows that no dialog or preview window opened.
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore.size());  // no dialog, no preview
}

// The help link ends in a slug built from the product name. Each space becomes one hyphen and
// ASCII letters are lower-cased, while letters such as "Ä" keep their case; for example, "A  B"
// gives "a--b".
TEST_F(ItemActionsTest, HelpPageIsNamedAfterTheProduct) {
  struct Case {
    QString product;
    QString slug;
  };
  const Case cases[] = {
      {"Hazewright", "hazewright"},
      {"Quick Blur", "quick-blur"},
      {QString::fromUtf8("\xC3\x84rger Blur \xC3\x96l"),
       QString::fromUtf8("\xC3\x84rger-blur-\xC3\x96l")},
      {"A  B", "a--b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product.toStdString());
    shell_.clear();
    // AppProduct is a global read when the action runs, so each case sets it before triggering.
    AppProduct = c.product;
    Trigger("Help2");
    EXPECT_EQ(shell_, QStringList{"open http://" + Host() + "/help/" + c.slug + "/"});
  }
}

TEST_F(ItemActionsTest, F1AnywhereInTheWindowOpensHelp) {
  form_->show();
  // The window is made active so that F1 can act from whichever of its controls has focus.
  QApplication::setActiveWindow(form_.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  List({"/pictures/a.png"});
  const QString help = "open http://" + Host() + "/help/hazewright/";
  // F1 is pressed from five different controls, and each must open the same help page.
  for (const char* control : {"ListView1", "TrackBar1", "Edit1", "Button1", "BitBtn2"}) {
    SCOPED_TRACE(control);
    shell_.clear();
    QWidget* target = Find<QWidget>(*form_, control);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_F1);
    EXPECT_EQ(shell_, QStringList{help});
  }
}

TEST_F(ItemActionsTest, TheLinkLabelOpensTheMakersSite) {
  auto* link = Find<QLabel>(*form_, "Label2");
  form_->show();
  // A right click must open nothing; only the left click after it opens the site's root.
  QTest::mouseClick(link, Qt::RightButton);  // only the left button follows a link
  EXPECT_TRUE(shell_.isEmpty());
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(shell_, QStringList{"open http://" + Host() + "/"});
}

// Runs interact on the dialog of type T that the command opens modally; interact closes it.
template <typename T>
QPointer<T> WithDialog(const std::function<void()>& open, const std::function<void(T&)>& interact) {
  QPointer<T> seen;
  bool opened = false;
  // A 5 ms timer polls for the active modal widget because open() blocks inside the dialog's event
  // loop until interact closes it. The opened flag makes interact run only once.
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!modal || opened) return;
    opened = true;
    seen = modal;
    interact(*modal);
  });
  poll.start();
  open();
  EXPECT_TRUE(opened);
  // Deferred deletes are flushed so that a dialog freed with deleteLater is gone and the returned
  // QPointer reads null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return seen;
}

// The button and the menu item must each open a new, empty, parentless feedback dialog. Typing
// text and then pressing Escape closes it without sending anything.
TEST_F(ItemActionsTest, FeedbackOpensFreshFromTheButtonAndTheMenu) {
  auto typeAndEscape = [](TFeedbackForm& dialog) {
    auto* memo = dialog.findChild<QPlainTextEdit*>("Memo1");
    EXPECT_TRUE(memo->toPlainText().isEmpty());  // nothing left from an earlier opening
    EXPECT_EQ(dialog.windowTitle(), "Hazewright feedback");
    EXPECT_EQ(dialog.parent(), nullptr);
    memo->setPlainText("half a thought");
    QTest::keyClick(memo, Qt::Key_Escape);
  };
  const QPointer<TFeedbackForm> first = WithDialog<TFeedbackForm>(
      [&] { Find<QPushButton>(*form_, "Button1")->click(); }, typeAndEscape);
  // The dialog is freed once it closes, so the guarded pointer is already null.
  EXPECT_TRUE(first.isNull());  // freed when it closed
  const QPointer<TFeedbackForm> second =
      WithDialog<TFeedbackForm>([&] { Trigger("SendFeedback1"); }, typeAndEscape);
  EXPECT_TRUE(second.isNull());
  EXPECT_TRUE(shown_.empty());  // closed without sending
}

// Each opening must give a new about box owned by the form, with its animation at step zero.
TEST_F(ItemActionsTest, AboutOpensFreshFromTheButtonAndTheMenu) {
  for (const char* how : {"button", "menu"}) {
    SCOPED_TRACE(how);
    const QPointer<TAboutBox> box = WithDialog<TAboutBox>(
        [&] {
          if (how[0] == 'b') {
            Find<QPushButton>(*form_, "Button2")->click();
          } else {
            Trigger("About1");
          }
        },
        [&](TAboutBox& about) {
          EXPECT_EQ(about.parent(), form_.get());
          EXPECT_EQ(about.windowTitle(), "About Hazewright");
          EXPECT_EQ(about.Matrix().StepCounter(), 0);  // a new animation each time
          // The licence is looked for beside the program, where the test left none.
          about.LicensePrivacyPolicy1Click();
          about.findChild<QPushButton*>("BitBtn1")->click();
        });
    EXPECT_TRUE(box.isNull());
  }
  // There are two messages, one from the licence lookup in each of the two openings.
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0].caption, "License");
  EXPECT_EQ(shown_[0].text, "File not found!");
}

}  // namespace
}  // namespace hazewright
