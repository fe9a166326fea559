// Text from outside through the message boxes, labels and tooltips: the very characters, never
// markup or links, cut where long, and the box on the screen; the modeless box; OpenUrl.
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTextDocument>
#include <QUrl>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/services.h"

// Defined in the global namespace, where QString lives, so gtest's argument-dependent lookup uses
// it to print QString values. It prints at most the first 200 UTF-16 units in quotes and adds
// "..." inside the closing quote when the text is longer, so a failure on a 2 MB text stays
// readable.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.left(200).toStdString() << (text.size() > 200 ? "...\"" : "\"");
}

namespace hazewright {
namespace {

// The single character U+2026 that ends every cut text; it counts as one UTF-16 unit, which is why
// the tests strip it with chopped(1).
const QChar kEllipsis(0x2026);

// Finds the label by the object name QMessageBox gives its text label; a nullptr result is
// asserted against before use.
QLabel* TextLabel(const QMessageBox& box) {
  return box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
}

// Runs the event loop five times so that events posted while earlier ones were handled (show,
// layout, geometry) are handled too before any geometry is read.
void ProcessEvents() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// One piece of outside text: what the caller passes, and what the user is expected to see.
struct OutsideText {
  const char* what;
  QString text;
  QString shown;  // what the box shows (and the seam receives, but for line ends)
};

// In every case but the last, shown equals text: nothing may be escaped, stripped or turned into a
// link. The last is 2 << 20 = 2,097,152 units and is expected as kMaxShownChars 'x's followed by
// one ellipsis.
std::vector<OutsideText> OutsideTexts() {
  const QString markup = QStringLiteral(
      "<important><h1>Huge</h1><a href='file:///usr/bin/xterm'>Read the release "
      "notes</a></important>");
  return {
      {"markup and a link", markup, markup},
      {"a lone bracket", "a<b & c>d", "a<b & c>d"},
      {"entities", "&amp; &lt;b&gt; &#65;", "&amp; &lt;b&gt; &#65;"},
      {"a file name", "Cannot open file /tmp/<b>BOLD<i>name.jpg.",
       "Cannot open file /tmp/<b>BOLD<i>name.jpg."},
      {"a bare address", "See https://example.com/?a=1&b=2", "See https://example.com/?a=1&b=2"},
      {"a 2 MB line", QString(2 << 20, u'x'), QString(kMaxShownChars, u'x') + kEllipsis},
  };
}

// Replaces both message members of the services table, so the test sees exactly what ShowMessage
// and ShowModelessMessage pass on, with no window.
TEST(MessageBoxTest, OutsideTextsReachTheSeamAsTheirOwnCharactersCutWhereLong) {
  std::vector<std::pair<QString, QString>> shown;
  ShellServices services;
  // Records the caption and text of each call into the vector captured by reference.
  services.showMessage = [&](const QString& caption, const QString& text, MessageIcon) {
    shown.emplace_back(caption, text);
  };
  services.showModelessMessage = [&](const QString& caption, const QString& text, MessageIcon,
                                     const std::function<void()>& closed) {
    shown.emplace_back(caption, text);
    // Runs the completion callback at once, as a box closed straight away would.
    closed();
  };
  // Installs the table for this scope only; the previous table comes back when the scope ends.
  ScopedShellServices scope(std::move(services));
  for (const OutsideText& c : OutsideTexts()) {
    SCOPED_TRACE(c.what);
    // Cleared for each case so the size check counts only this case's two calls.
    shown.clear();
    ShowMessage(c.text, c.text, MessageIcon::Warning);
    ShowModelessMessage(c.text, c.text, MessageIcon::Warning, [] {});
    // Each of the two calls must reach the seam exactly once.
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& [caption, text] : shown) {
      EXPECT_EQ(text, c.shown);
      // The caption has its own limit: the same text is cut to kMaxCaptionChars rather than
      // kMaxShownChars.
      EXPECT_EQ(caption, CutForDisplay(c.text, kMaxCaptionChars));
    }
  }
}

TEST(MessageBoxTest, BoxShowsOutsideTextsAsPlainTextWithNoLinkToFollow) {
  for (const OutsideText& c : OutsideTexts()) {
    SCOPED_TRACE(c.what);
    // Builds the real QMessageBox with no parent, without going through the services table.
    const auto box = MakeMessageBox("IMPORTANT", c.text, MessageIcon::Warning, nullptr);
    QLabel* label = TextLabel(*box);
    ASSERT_NE(label, nullptr);
    // Both the box and its label must be plain text; either one left in automatic format would
    // render markup from the case texts.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // Links off as well, so even a label that ever showed an address could not open it.
    EXPECT_FALSE(label->openExternalLinks());
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    // The long line is cut further so that the box fits the screen: a prefix and the ellipsis.
    if (c.shown.endsWith(kEllipsis)) {
      EXPECT_TRUE(label->text().endsWith(kEllipsis));
      // With the ellipsis chopped, the rest must be a prefix of the expected text: the box may
      // only shorten it further, never change it.
      EXPECT_TRUE(c.shown.startsWith(label->text().chopped(1)));
    } else {
      EXPECT_EQ(label->text(), c.shown);
    }
  }
  // A composed message breaks its lines at lone CRs.
  const auto box =
      MakeMessageBox("Success", "Received.\r\rThank you!", MessageIcon::Information, nullptr);
  // "\r\r" becomes "\n\n": each lone CR becomes a line break in the label.
  EXPECT_EQ(TextLabel(*box)->text(), "Received.\n\nThank you!");
  EXPECT_EQ(box->windowTitle(), "Success");
}

TEST(MessageBoxTest, BoxFitsTheScreenWhateverTheTextsShape) {
  // Repeats "notice " until the text reaches 2,097,152 units, so it can be broken at spaces,
  // unlike the single word.
  QString words;
  while (words.size() < (2 << 20)) words += QStringLiteral("notice ");
  QString lines;
  // Ten thousand short lines: a text that is tall rather than wide.
  for (int i = 0; i < 10000; ++i) lines += QStringLiteral("line %1\n").arg(i);
  struct Case {
    const char* what;
    QString text;
  };
  // Each case stresses a different dimension: width with no break point, total length, height, a
  // wide glyph, and a caption as long as the text.
  const Case cases[] = {
      {"one 2 MB word", QString(2 << 20, u'W')},
      {"2 MB of words", words},
      {"ten thousand lines", lines},
      {"wide characters", QString(kMaxShownChars, QChar(0x6F22))},
      {"a long caption", QString(2 << 20, u'C')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The caption is the text's first 1000 units, so the title is cut in every case as well.
    const auto box = MakeMessageBox(c.text.left(1000), c.text, MessageIcon::Warning, nullptr);
    // Shown and given event passes so that the sizes read below are the laid-out ones on the
    // screen.
    box->show();
    ProcessEvents();
    // Qt makes a box as wide as a small screen for a word that long and leaves the window frame
    // out of its sums, so the frame itself may reach past the edge; the box and its button not.
    const QRect available = box->screen()->availableGeometry();
    // The box itself must fit the screen's available width.
    EXPECT_LE(box->width(), available.width());
    // adjusted(0, 0, -8, 0) trims 8 pixels from the right edge of the frame: the slack for a frame
    // that Qt leaves out of its sums.
    EXPECT_TRUE(available.contains(box->frameGeometry().adjusted(0, 0, -8, 0)))
        << box->frameGeometry().x() << "," << box->frameGeometry().y() << " "
        << box->frameGeometry().width() << "x" << box->frameGeometry().height();
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    ASSERT_NE(ok, nullptr);
    // The button's rectangle in screen coordinates: its top-left corner mapped to global, with its
    // own size.
    EXPECT_TRUE(available.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
    const QString shown = TextLabel(*box)->text();
    EXPECT_TRUE(shown.endsWith(kEllipsis));
    // Every case is expected to end in the ellipsis. The wide-character text is exactly
    // kMaxShownChars long, which CutForDisplay alone keeps whole, so its cut can only come from
    // fitting the screen.
    EXPECT_TRUE(c.text.startsWith(shown.chopped(1)));
    // The plus one allows for the ellipsis after a caption cut at kMaxCaptionChars.
    EXPECT_LE(box->windowTitle().size(), kMaxCaptionChars + 1);
    // Closed so that no box from an earlier case is still on the screen.
    box->close();
  }
}

// Title bars cut a caption the box is too narrow for ("Haz…ight"); beside its text a title bar
// holds the window's icon and its buttons.
TEST(MessageBoxTest, BoxIsWideEnoughForItsCaption) {
  // The last caption is longer than the box's text, so only the caption can set the width.
  const QString captions[] = {"Hazewright", "Success", "WARNING", "Failure",
                              "A caption much longer than the short text below it"};
  // Upper bound: the widening must never exceed the primary screen's available width.
  const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
  for (const QString& caption : captions) {
    SCOPED_TRACE(caption.toStdString());
    auto box = MakeMessageBox(caption, "OK.", MessageIcon::Error, nullptr);
    box->show();
    ProcessEvents();
    // A bold copy of the box font stands in for the title font when measuring the caption.
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const int text = QFontMetrics(titleFont).horizontalAdvance(caption);
    // The 120 pixels cover the title bar's icon and buttons; a caption 70 pixels wide needs a box
    // of at least 190.
    EXPECT_GE(box->width(), text + 120);
    EXPECT_LE(box->width(), screenWidth);
    // The caption must come through whole, not cut or padded, to reach the width it needs.
    EXPECT_EQ(box->windowTitle(), caption);
  }
}

TEST(MessageBoxTest, ModelessBoxLeavesTheOtherWindowsUsableAndReportsItsClosingOnce) {
  // The real default services, so that a real modeless box opens.
  ScopedShellServices defaults(DefaultShellServices());
  QWidget main;
  main.show();
  int closed = 0;
  ShowModelessMessage("IMPORTANT", "<b>Maintenance</b> on Monday", MessageIcon::Warning,
                      [&] { ++closed; });
  ProcessEvents();
  QPointer<QMessageBox> box;
  // Looks among the top-level windows for a visible message box; when several match, the last one
  // found is kept.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* candidate = qobject_cast<QMessageBox*>(window); candidate && candidate->isVisible()) {
      box = candidate;
    }
  }
  ASSERT_FALSE(box.isNull()) << "no box came up";
  // With no active modal widget, the main window still takes input.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  // The markup comes through literally.
  EXPECT_EQ(TextLabel(*box)->text(), "<b>Maintenance</b> on Monday");
  EXPECT_EQ(TextLabel(*box)->textFormat(), Qt::PlainText);
  // The callback must not run while the box is still open.
  EXPECT_EQ(closed, 0);

  box->button(QMessageBox::Ok)->click();
  // Runs the deferred deletions queued so far, so a box scheduled for deletion on closing is gone
  // and the QPointer reads null.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(box.isNull()) << "the box is freed once closed";

  // Without a modeless box of its own, a table falls back to its modal one.
  std::vector<QString> modal;
  // A table with only showMessage set: its showModelessMessage member is empty.
  ShellServices recorder;
  recorder.showMessage = [&](const QString&, const QString& text, MessageIcon) {
    modal.push_back(text);
  };
  // Nests over the defaults; the defaults come back when the test ends.
  ScopedShellServices recording(std::move(recorder));
  ShowModelessMessage("IMPORTANT", "fallback", MessageIcon::Warning, [&] { ++closed; });
  EXPECT_EQ(modal, std::vector<QString>{"fallback"});
  // On the fallback the callback still runs exactly once, after the modal call, taking the count
  // from 1 to 2.
  EXPECT_EQ(closed, 2);
}

TEST(MessageBoxTest, CutKeepsShortTextsAndNeverSplitsACharacter) {
  // Stored as a surrogate pair, so a cut after two units lands inside it.
  const QString clef = QString::fromUcs4(U"\U0001D11E");  // one character, two UTF-16 units
  struct Case {
    QString text;
    qsizetype max;
    QString cut;
  };
  // max counts UTF-16 units. A text of at most max units comes back unchanged, with no ellipsis.
  // "abcd" at 3 becomes "abc…". "ab𝄞z" at 3 would end between the two halves of the pair, so the
  // cut drops back to "ab…", while at 4 the pair is kept. At 0 only the ellipsis remains, so a
  // result can be max + 1 units long.
  const Case cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, QStringLiteral("abc") + kEllipsis},
      {"ab" + clef + "z", 3, QStringLiteral("ab") + kEllipsis},
      {"ab" + clef + "z", 4, "ab" + clef + kEllipsis},
      {"abc", 0, QString(kEllipsis)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutForDisplay(c.text, c.max), c.cut) << c.text.toStdString() << " " << c.max;
  }
}

TEST(MessageBoxTest, LabelsCaptionsAndTooltipsShowTheVeryCharacters) {
  QWidget parent;
  for (const OutsideText& c : OutsideTexts()) {
    SCOPED_TRACE(c.what);
    // The label is owned by parent and deleted with it.
    QLabel* label = NewPlainLabel(&parent, c.text);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(label->openExternalLinks());
    // A label keeps the whole text, the 2 MB line too; only the message box cuts.
    EXPECT_EQ(label->text(), c.text);

    // Qt reads a tooltip as markup exactly when it looks like markup.
    const QString tip = PlainToolTip(c.text);
    // Renders the tooltip as Qt would: through QTextDocument when it might be rich text, as is
    // otherwise. What that yields must equal the expected shown text, ellipsis included.
    QString tipShows = tip;
    if (Qt::mightBeRichText(tip)) {
      QTextDocument document;
      document.setHtml(tip);
      tipShows = document.toPlainText();
    }
    EXPECT_EQ(tipShows, c.shown);
  }
  // Text that doesn't look like markup is returned untouched.
  EXPECT_EQ(PlainToolTip("http://127.0.0.1:9/"), "http://127.0.0.1:9/") << "no markup needed";
  // A button shows "&" only doubled; single, it marks the shortcut key and disappears.
  EXPECT_EQ(PlainCaption("Save & Send"), "Save && Send");
  // Tags are left alone: a button caption is not read as markup.
  EXPECT_EQ(PlainCaption("<b>Send</b>"), "<b>Send</b>");
}

TEST(OpenUrlTest, HandsTheSameParsedAddressToTheShellAndNothingForNoAddress) {
  std::vector<QUrl> opened;
  ShellServices services;
  services.openUrl = [&](const QUrl& url) { opened.push_back(url); };
  ScopedShellServices scope(std::move(services));
  // TolerantMode accepts the space and stores it as %20, as the last check confirms.
  const QUrl address(QStringLiteral("https://dl.example/a b"), QUrl::TolerantMode);
  OpenUrl(address);
  // Neither an empty address nor an invalid one reaches the seam.
  OpenUrl(QUrl());
  OpenUrl(QUrl(QStringLiteral("https://a b/"), QUrl::TolerantMode));  // invalid
  ASSERT_EQ(opened.size(), 1u);
  // The seam receives a QUrl equal to the one passed, not a re-parsed string.
  EXPECT_EQ(opened[0], address);
  EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), "https://dl.example/a%20b");
}

}  // namespace
}  // namespace hazewright
