// The feedback dialog through its widgets: choice, validation, the request and the outcome.
#include "dialogs/feedback.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <deque>
#include <stdexcept>
#include <variant>

#include "tests/dialogs/dialogs_fixture.h"
#include "text/translate.h"

namespace hazewright {
namespace {

struct Post {
  QString url;
  QStringList lines;
  int timeoutMs;
};

// What the poster does on one call: answer a reply text or fail.
using Outcome = std::variant<QString, std::runtime_error>;

class FeedbackTest : public ::testing::Test {
 protected:
  // The dialog may already be gone, either closed or deleted by a test; form_ is a QPointer, so
  // data() is null then and the delete does nothing. The translation globals are cleared so one
  // test's language cannot reach the next.
  void TearDown() override {
    delete form_.data();
    TranslationLanguage.clear();
    TranslationLines.clear();
  }

  // Each call of the poster logs "post" with the part of the url before its first '/', such as
  // "https:". It then records the call and takes the next scripted outcome. An empty script
  // throws, so an unplanned extra post shows up as a failure instead of a reply.
  TFeedbackForm& Open() {
    TFeedbackSettings settings;
    settings.product = "Hazewright";
    settings.appName = "QUORVEL - Hazewright";
    settings.version = "2.1";
    settings.host = "127.0.0.1:9";
    settings.post = [this](const QString& url, const QStringList& lines, int timeoutMs) {
      services_.events << "post " + url.section('/', 0, 0);
      posts_.push_back({url, lines, timeoutMs});
      if (outcomes_.empty()) throw std::runtime_error("no reply scripted");
      Outcome next = outcomes_.front();
      outcomes_.pop_front();
      // A scripted error is thrown to the dialog, and a scripted text is returned as the reply.
      if (auto* error = std::get_if<std::runtime_error>(&next)) throw *error;
      return std::get<QString>(next);
    };
    // The poster captures this, so the fixture must outlive the form; TearDown deletes the form
    // first.
    form_ = new TFeedbackForm(std::move(settings));
    form_->show();
    // Making it the active window lets QApplication::focusWidget report the dialog's controls in
    // the focus checks.
    QApplication::setActiveWindow(form_);
    return *form_;
  }

  // Finds a control by its object name anywhere under the form and reports a missing one with its
  // name.
  template <typename T>
  T& Child(const char* name) {
    T* child = form_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return *child;
  }

  // Sets the text box and the address field directly, as pasted text would arrive; the default
  // empty address means no e-mail is given.
  void Type(const QString& memo, const QString& address = {}) {
    Child<QPlainTextEdit>("Memo1").setPlainText(memo);
    Child<QLineEdit>("Edit1").setText(address);
  }

  // A left click as the user makes it, on any control of the dialog.
  static void Click(QWidget& target) {
    // The press is sent with the left button held and the release with none held, both at the
    // centre, so widgets that act on release see a whole click.
    const QPointF at(target.width() / 2.0, target.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, target.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target.mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
    QApplication::sendEvent(&target, &release);
  }

  // Clicks the button instead of calling the dialog, so the dialog's own validation path runs.
  void Send() { Click(Child<QPushButton>("BitBtn1")); }

  // form_ only turns null once the widget is destroyed, so pending deletions of closed widgets are
  // handled first.
  bool Closed() {
    DeleteClosedWidgets();
    return form_.isNull();
  }

  // Beeps, busy cursor changes, posts and message boxes are logged here as events in order; the
  // shown boxes are also kept with caption, text and icon.
  RecordedServices services_;
  std::vector<Post> posts_;
  // Replies are used front first, one for each post.
  std::deque<Outcome> outcomes_;
  QPointer<TFeedbackForm> form_;
};

// The reply boxes use bare carriage returns as line breaks.
const QString kSuccessText = "Your feedback is received.\r\rThank you!";
const QString kFailureText =
    "Something went wrong. Your feedback could not be delivered.\r\rPlease try again later.";

TEST_F(FeedbackTest, StartsWithItsTextsAndNoChoice) {
  TFeedbackForm& form = Open();
  EXPECT_EQ(form.windowTitle(), "Hazewright feedback");
  EXPECT_EQ(form.size(), QSize(525, 326));
  EXPECT_EQ(Child<QLabel>("Label1").text(), "We would really appreciate your feedback.");
  EXPECT_EQ(Child<QLabel>("Label2").text(), "What did you like or dislike?");
  EXPECT_EQ(Child<QLabel>("Label3").text(), "Include my e-mail:");
  EXPECT_EQ(Child<QPushButton>("BitBtn1").text(), "&Send");  // Alt+S
  EXPECT_EQ(Child<TChoicePanel>("Panel4").Caption(), "I like it!");
  EXPECT_EQ(Child<TChoicePanel>("Panel5").Caption(), "I dislike it!");
  EXPECT_FALSE(Child<TChoicePanel>("Panel4").IsChosen());
  EXPECT_FALSE(Child<TChoicePanel>("Panel5").IsChosen());
  EXPECT_EQ(Child<QLineEdit>("Edit1").maxLength(), 100);
  // Delete on close is what lets Closed see closing, because the QPointer goes null.
  EXPECT_TRUE(form.testAttribute(Qt::WA_DeleteOnClose));

  // The text box holds at most 10000 characters, pasted or typed.
  Child<QPlainTextEdit>("Memo1").setPlainText(QString(10005, u'x'));
  // 10005 characters are cut to 10000, so the limit binds setPlainText as well as typing.
  EXPECT_EQ(Child<QPlainTextEdit>("Memo1").toPlainText().size(), 10000);
}

// The translations hold HTML and an ampersand. Labels must show them literally, not as rich text.
TEST_F(FeedbackTest, TranslatedTextsShowAsTheirOwnCharacters) {
  const QString notice = "<h1>Merci</h1> & <a href='file:///usr/bin/xterm'>plus</a>";
  LoadTranslationLines({"{We would really appreciate your feedback.}" + notice,
                        "{I like it!}<b>J'aime</b>", "{Send}Envoyer & fermer"});
  Open();
  ExpectOnlyPlainLabels(*form_);
  EXPECT_EQ(Child<QLabel>("Label1").text(), notice);
  EXPECT_EQ(Child<TChoicePanel>("Panel4").Caption(), "<b>J'aime</b>");
  // The '&' of the translation becomes "&&", so it is drawn and does not make an Alt shortcut.
  EXPECT_EQ(Child<QPushButton>("BitBtn1").text(), "Envoyer && fermer");
}

TEST_F(FeedbackTest, OneChoiceAtATimeDrawnInTheHighlightColours) {
  Open();
  auto& like = Child<TChoicePanel>("Panel4");
  auto& dislike = Child<TChoicePanel>("Panel5");
  const QPalette standard = QApplication::palette();
  // Checks one panel's chosen state, its palette colours and its drawn bevel. The bevel is judged
  // by the lightness of the leftmost and rightmost pixel at mid height.
  auto expectLook = [&](TChoicePanel& panel, bool chosen) {
    SCOPED_TRACE(panel.objectName().toStdString());
    EXPECT_EQ(panel.IsChosen(), chosen);
    EXPECT_EQ(panel.palette().color(QPalette::Window),
              standard.color(chosen ? QPalette::Highlight : QPalette::Button));
    EXPECT_EQ(panel.palette().color(QPalette::WindowText),
              standard.color(chosen ? QPalette::HighlightedText : QPalette::WindowText));
    // The bevel: a lowered panel's left edge is darker than its right edge, a raised one's
    // lighter.
    const QImage drawn = panel.grab().toImage();
    const int left = drawn.pixelColor(0, drawn.height() / 2).lightness();
    const int right = drawn.pixelColor(drawn.width() - 1, drawn.height() / 2).lightness();
    EXPECT_EQ(left < right, chosen) << left << " " << right;
  };

  Click(*like.Image());  // the picture chooses as the panel does
  expectLook(like, true);
  expectLook(dislike, false);
  Click(dislike);
  expectLook(like, false);
  expectLook(dislike, true);
  Click(*dislike.Image());  // a chosen panel stays chosen: there is no way back to none
  expectLook(dislike, true);
  expectLook(like, false);
}

TEST_F(FeedbackTest, KeyboardReachesAndSetsTheChoice) {
  Open();
  auto& like = Child<TChoicePanel>("Panel4");
  auto& dislike = Child<TChoicePanel>("Panel5");
  auto& memo = Child<QPlainTextEdit>("Memo1");
  auto focused = [] { return QApplication::focusWidget(); };
  // The text box has focus when the dialog opens.
  ASSERT_EQ(focused(), &memo);

  // Back from the text, Tab reaches the choices above it, as one group; reaching it chooses
  // nothing.
  QTest::keyClick(&memo, Qt::Key_Backtab);
  // With nothing chosen, tabbing backward enters the group at its last panel.
  EXPECT_EQ(focused(), &dislike);
  EXPECT_FALSE(like.IsChosen() || dislike.IsChosen());

  // Each key press with what must follow it: where focus sits and which panel is chosen. Exactly
  // one panel is chosen after every step.
  struct Step {
    Qt::Key key;
    TChoicePanel* focusAfter;
    bool likeChosen;
  };
  const Step steps[] = {
      {Qt::Key_Space, &dislike, false},  // Space chooses the focused one
      {Qt::Key_Space, &dislike, false},  // and again keeps it: no way back to none
      {Qt::Key_Left, &like, true},       // an arrow moves to the other and chooses it
      {Qt::Key_Down, &dislike, false},  {Qt::Key_Up, &like, true}, {Qt::Key_Right, &dislike, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key);
    // Keys go to whatever has focus, so each step starts where the one before left off.
    QTest::keyClick(focused(), step.key);
    EXPECT_EQ(focused(), step.focusAfter);
    EXPECT_EQ(like.IsChosen(), step.likeChosen);
    EXPECT_EQ(dislike.IsChosen(), !step.likeChosen);
  }

  // Tab leaves the group for the text and comes back to the chosen one.
  QTest::keyClick(&dislike, Qt::Key_Tab);
  EXPECT_EQ(focused(), &memo);
  QTest::keyClick(&memo, Qt::Key_Backtab);
  EXPECT_EQ(focused(), &dislike);

  // The choice made by keys is the one sent.
  Type("Nice");
  // The chosen phrase comes first, split from the text by a bare carriage return.
  EXPECT_EQ(form_->FeedbackText(), "I dislike it!\rNice");
}

TEST_F(FeedbackTest, WithoutTextItBeepsAndSendsNothing) {
  // An empty text, whitespace alone (CR and LF included) and control characters alone all count as
  // no text.
  const QString memos[] = {"", "  \n\t\r\n  ", QString(3, QChar(1))};
  for (const QString& memo : memos) {
    SCOPED_TRACE(memo.toStdString());
    // A fresh dialog each round, deleted at the end of the round, so the event list covers only
    // this attempt.
    Open();
    Click(*Child<TChoicePanel>("Panel4").Image());
    Type(memo, "not an address");  // the address is not even looked at
    // Focus is put on the address first, to show that the dialog moves it back to the text box.
    Child<QLineEdit>("Edit1").setFocus();
    Send();
    // Only a beep: no busy cursor, no post and no message box.
    EXPECT_EQ(services_.events, QStringList{"beep"});
    EXPECT_TRUE(posts_.empty());
    EXPECT_TRUE(services_.shown.empty());
    EXPECT_EQ(QApplication::focusWidget(), &Child<QPlainTextEdit>("Memo1"));
    EXPECT_FALSE(Closed());
    services_.events.clear();
    delete form_.data();
  }
}

TEST_F(FeedbackTest, InvalidAddressIsRefusedBeforeSending) {
  Open();
  Type("Nice tool", "  user@localhost  ");
  Send();
  // The refusal comes as one error box, and focus moves to the address field so it can be
  // corrected; nothing is posted.
  ASSERT_EQ(services_.shown.size(), 1u);
  EXPECT_EQ(services_.shown[0].caption, "Failure");
  EXPECT_EQ(services_.shown[0].text, "Invalid e-mail address!");
  EXPECT_EQ(services_.shown[0].icon, MessageIcon::Error);
  EXPECT_TRUE(posts_.empty());
  EXPECT_EQ(QApplication::focusWidget(), &Child<QLineEdit>("Edit1"));
  EXPECT_FALSE(Closed());
}

TEST_F(FeedbackTest, SendsTheFormLinesInOrder) {
  // kLikeThenDislike clicks both panels in turn, to show that only the last click is sent.
  enum Choice { kNone, kLike, kDislike, kLikeThenDislike };
  struct Case {
    const char* name;
    Choice choice;
    QString memo;
    QString address;
    QString feedback;
    QString email;  // empty: no "email=" line at all
  };
  // feedback is the expected value after trimming. Blank lines and spaces around the text are
  // dropped, inner breaks become CR LF and inner indents stay: " \n first\n  second \n\n" gives
  // "first\r\n  second".
  const Case cases[] = {
      {"text alone", kNone, "Works well.", "", "Works well.", ""},
      {"trimmed lines", kNone, " \n first\n  second \n\n", "", "first\r\n  second", ""},
      {"like", kLike, "Fast", "", "I like it!\rFast", ""},
      {"dislike", kDislike, "  Too slow  ", "", "I dislike it!\rToo slow", ""},
      {"last choice wins", kLikeThenDislike, "x", "", "I dislike it!\rx", ""},
      {"trimmed address", kNone, "Hi", " \tme.too+x@mail.example.org \n", "Hi",
       "me.too+x@mail.example.org"},
      {"non-ASCII text", kLike, QString::fromUtf8("Sch\xC3\xB6n & gut = 100%"), "a@b.c",
       QString::fromUtf8("I like it!\rSch\xC3\xB6n & gut = 100%"), "a@b.c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts_.clear();
    // One OK reply per case, so a second post would find the script empty and throw.
    outcomes_ = {QString("OK")};
    Open();
    if (c.choice == kLike || c.choice == kLikeThenDislike) Click(Child<TChoicePanel>("Panel4"));
    if (c.choice == kDislike || c.choice == kLikeThenDislike) Click(Child<TChoicePanel>("Panel5"));
    Type(c.memo, c.address);
    Send();
    ASSERT_EQ(posts_.size(), 1u);
    // The url is built from the host setting, with https first.
    EXPECT_EQ(posts_[0].url, "https://127.0.0.1:9/php/feedback.php");
    EXPECT_EQ(posts_[0].timeoutMs, 3000);
    // The form lines come in a fixed order; the email line is added only when an address was
    // given.
    QStringList expected = {"cmd=feedback", "appname=QUORVEL - Hazewright", "version=2.1",
                            "feedback=" + c.feedback};
    if (!c.email.isEmpty()) expected << "email=" + c.email;
    EXPECT_EQ(posts_[0].lines, expected);
    // A delivered message closes the dialog.
    EXPECT_TRUE(Closed());
  }
}

// A translated choice is sent as the English phrase with its translation in parentheses.
TEST_F(FeedbackTest, TranslatedChoicesStillSendTheEnglishPhrase) {
  TranslationLanguage = "de";
  TranslationLines = {QString::fromUtf8("{I like it!}Gef\xC3\xA4llt mir!"),
                      QString::fromUtf8("{I dislike it!}Gef\xC3\xA4llt mir nicht!")};
  outcomes_ = {QString("OK")};
  Open();
  Click(Child<TChoicePanel>("Panel5"));
  Type("Zu langsam");
  Send();
  ASSERT_EQ(posts_.size(), 1u);
  // Index 3 is the feedback entry, after cmd, appname and version.
  EXPECT_EQ(posts_[0].lines.value(3),
            QString::fromUtf8("feedback=I dislike it! (Gef\xC3\xA4llt mir nicht!)\rZu langsam"));
}

// The reply is trimmed of surrounding whitespace and must then equal OK exactly, case included.
TEST_F(FeedbackTest, OnlyAnExactOkReplyCountsAsDelivered) {
  struct Case {
    QString reply;
    bool delivered;
  };
  const Case cases[] = {
      {"OK", true},   {"OK\r\n", true}, {"  OK\n", true}, {"ok", false},
      {"OK.", false}, {"", false},      {"OK OK", false}, {"Error: OK", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.toStdString());
    services_.shown.clear();
    services_.events.clear();
    posts_.clear();
    outcomes_ = {c.reply};
    Open();
    Click(Child<TChoicePanel>("Panel4"));
    Type("Some words", "a@b.c");
    Send();
    EXPECT_EQ(posts_.size(), 1u);  // an https reply is final, whatever it says
    // The busy cursor is back before the box comes up.
    EXPECT_EQ(services_.events, (QStringList{"busy", "post https:", "restore", "message"}));
    ASSERT_EQ(services_.shown.size(), 1u);
    if (c.delivered) {
      EXPECT_EQ(services_.shown[0].caption, "Success");
      EXPECT_EQ(services_.shown[0].text, kSuccessText);
      EXPECT_EQ(services_.shown[0].icon, MessageIcon::Information);
      EXPECT_TRUE(Closed());
    } else {
      EXPECT_EQ(services_.shown[0].caption, "Failure");
      EXPECT_EQ(services_.shown[0].text, kFailureText);
      EXPECT_EQ(services_.shown[0].icon, MessageIcon::Error);
      // ASSERT here keeps the Child calls below from running on a dialog that has closed.
      ASSERT_FALSE(Closed());
      // Everything entered stays for another try.
      EXPECT_EQ(Child<QPlainTextEdit>("Memo1").toPlainText(), "Some words");
      EXPECT_EQ(Child<QLineEdit>("Edit1").text(), "a@b.c");
      EXPECT_TRUE(Child<TChoicePanel>("Panel4").IsChosen());
      // A failed send leaves the dialog open; it is deleted here so the next case starts fresh.
      delete form_.data();
    }
  }
}

// http is tried only after the https call throws; a reply over https is final, whatever its text.
TEST_F(FeedbackTest, PlainHttpIsTriedOnlyWhenHttpsFails) {
  struct Case {
    const char* name;
    std::deque<Outcome> outcomes;
    QStringList urls;
    QString caption;
  };
  const QString https = "https://127.0.0.1:9/php/feedback.php";
  const QString http = "http://127.0.0.1:9/php/feedback.php";
  const Case cases[] = {
      {"https refused, http OK",
       {std::runtime_error("Connection refused"), QString("OK")},
       {https, http},
       "Success"},
      {"both refused",
       {std::runtime_error("refused"), std::runtime_error("refused")},
       {https, http},
       "Failure"},
      {"https refused, http not OK",
       {std::runtime_error("refused"), QString("Bad request")},
       {https, http},
       "Failure"},
      {"https answers not OK", {QString("Service unavailable")}, {https}, "Failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services_.shown.clear();
    posts_.clear();
    outcomes_ = c.outcomes;
    Open();
    Type("Text");
    Send();
    QStringList urls;
    for (const Post& post : posts_) {
      urls << post.url;
      EXPECT_EQ(post.timeoutMs, 3000);
      // Every attempt carries the same form lines as the first.
      EXPECT_EQ(post.lines, posts_[0].lines);  // the same form both times
    }
    EXPECT_EQ(urls, c.urls);
    ASSERT_EQ(services_.shown.size(), 1u);
    EXPECT_EQ(services_.shown[0].caption, c.caption);
    delete form_.data();
  }
}

// Escape must close the dialog from the text box, the address field and the button alike, and
// never send.
TEST_F(FeedbackTest, EscapeInEachControlClosesWithoutSending) {
  for (const char* name : {"Memo1", "Edit1", "BitBtn1"}) {
    SCOPED_TRACE(name);
    outcomes_ = {QString("OK")};
    Open();
    Type("Unsent words", "a@b.c");
    QWidget& control = Child<QWidget>(name);
    control.setFocus();
    // The key is sent straight to the control, so it starts there and reaches the dialog only if
    // it is passed on.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&control, &escape);
    EXPECT_TRUE(Closed());
    EXPECT_TRUE(posts_.empty());
    EXPECT_TRUE(services_.shown.empty());
  }
}

}  // namespace
}  // namespace hazewright
