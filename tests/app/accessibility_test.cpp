// What assistive tools and keyboard users get from the window and its dialogs: names and roles,
// the link's press action, menu shortcuts, the list's menu from the keyboard, exact titles, and
// colours taken from a dark palette.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>

#include "dialogs/about_box.h"
#include "dialogs/feedback.h"
#include "online/host.h"
#include "tests/app/app_fixture.h"

namespace hazewright {
namespace {

// One row of the expectation tables: the child is looked up by its object name, and its accessible
// interface must then report exactly this role and this Name text.
struct Expected {
  const char* name;  // object name
  QAccessible::Role role;
  const char* accessibleName;
};

// SCOPED_TRACE puts the row's object name on every failure, so a miss inside the callers' loops
// shows which control it was. An ASSERT here returns only from this helper, so the caller's loop
// still goes on to the next row.
void ExpectAccessible(const QWidget& window, const Expected& c) {
  SCOPED_TRACE(c.name);
  auto* widget = window.findChild<QWidget*>(QString::fromLatin1(c.name));
  ASSERT_NE(widget, nullptr);
  // The widget is only the lookup key; role and Name both come from the interface Qt's
  // accessibility layer builds for it.
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), c.role);
  EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(c.accessibleName));
}

// Adds builders for the two dialogs to the main-window fixture. Each dialog is made without a
// parent and with WA_DeleteOnClose turned off, so closing one never deletes it while the
// unique_ptr still holds it.
class AccessibilityTest : public AppFormFixture {
 protected:
  // The product given here is what the title test later expects to find in this dialog's window
  // title.
  std::unique_ptr<TFeedbackForm> Feedback() {
    TFeedbackSettings settings;
    settings.product = "Hazewright";
    settings.host = "127.0.0.1:9";
    auto form = std::make_unique<TFeedbackForm>(std::move(settings));
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    return form;
  }

  // The host given here is the text the about box's Label5 link is expected to show in the table
  // below.
  std::unique_ptr<TAboutBox> About() {
    TAboutSettings settings;
    settings.product = "Hazewright";
    settings.version = "2.1";
    settings.host = "127.0.0.1:9";
    auto box = std::make_unique<TAboutBox>(std::move(settings));
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    return box;
  }
};

// The main window is checked first, then each dialog on its own. Names such as BitBtn1 and Edit1
// recur in different windows, so each table is looked up only inside its own window.
TEST_F(AccessibilityTest, EveryReachableControlHasANameAndItsRole) {
  auto form = Create();
  const Expected main[] = {
      {"BitBtn1", QAccessible::Button, "Add Image Files..."},
      {"BitBtn2", QAccessible::Button, "Blur Images"},
      {"TrackBar1", QAccessible::Slider, "Blur Intensity"},
      {"Edit1", QAccessible::EditableText, "Save Location"},
      {"Button3", QAccessible::Button, "Browse..."},
      {"ListView1", QAccessible::Tree, "Image Files"},
      {"Button1", QAccessible::Button, "Send Feedback..."},
      {"Button2", QAccessible::Button, "About..."},
      {"Label2", QAccessible::Link, "quorvel.com"},
  };
  for (const Expected& c : main) ExpectAccessible(*form, c);

  auto feedback = Feedback();
  const Expected dialog[] = {
      {"Panel4", QAccessible::RadioButton, "I like it!"},
      {"Panel5", QAccessible::RadioButton, "I dislike it!"},
      {"Memo1", QAccessible::EditableText, "What did you like or dislike?"},
      {"Edit1", QAccessible::EditableText, "Include my e-mail"},
      {"BitBtn1", QAccessible::Button, "Send"},
  };
  for (const Expected& c : dialog) ExpectAccessible(*feedback, c);

  auto about = About();
  const Expected box[] = {
      {"BitBtn1", QAccessible::Button, "OK"},
      {"BitBtn2", QAccessible::Button, "Info"},
      {"Label5", QAccessible::Link, "127.0.0.1:9"},
  };
  for (const Expected& c : box) ExpectAccessible(*about, c);
}

// The slider is set through the widget and read through the value interface, then the other way
// round, so both directions are covered.
TEST_F(AccessibilityTest, SliderTellsItsValueAndTheListItsRows) {
  auto form = Create();
  auto* slider = Find<QSlider>(*form, "TrackBar1");
  slider->setValue(37);
  QAccessibleValueInterface* value =
      QAccessible::queryAccessibleInterface(slider)->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->currentValue().toInt(), 37);
  // The interface must report the slider's own range, 1 to 100, not a default one.
  EXPECT_EQ(value->minimumValue().toInt(), 1);
  EXPECT_EQ(value->maximumValue().toInt(), 100);
  value->setCurrentValue(5);  // as a screen reader sets it
  // Writing through the interface must move the widget itself, not only the value the interface
  // reports.
  EXPECT_EQ(slider->value(), 5);

  form->Ekle("/pics/a.jpg", "File");
  form->Ekle("/pics/b.png", "File");
  form->show();  // the tree lays its rows out when shown
  // Lets the show and the row layout finish before the table interface is asked for its rows.
  QApplication::processEvents();
  QAccessibleInterface* list =
      QAccessible::queryAccessibleInterface(Find<QWidget>(*form, "ListView1"));
  ASSERT_NE(list->tableInterface(), nullptr);
  // Two Ekle calls make two rows; a count of 0 here would mean the rows were not laid out yet.
  EXPECT_EQ(list->tableInterface()->rowCount(), 2);
  // Row 1, column 0 is the second entry's first column, so its Name is the path given to the
  // second Ekle call.
  QAccessibleInterface* cell = list->tableInterface()->cellAt(1, 0);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->text(QAccessible::Name), "/pics/b.png");
}

TEST_F(AccessibilityTest, TheLinkIsReachedByTabAndFollowedByKeysAndByThePressAction) {
  QStringList opened;
  // Starts from the current services and replaces only openDocument, so every target the window
  // asks to open is appended to opened while the rest behave as before.
  ShellServices services = CurrentShellServices();
  services.openDocument = [&](const QString& target) { opened << target; };
  ScopedShellServices recording(std::move(services));
  auto form = Create();
  form->show();
  // Key clicks reach the focus widget only in the active window, so the form is activated before
  // any keys are sent.
  QApplication::setActiveWindow(form.get());
  auto* link = Find<QLabel>(*form, "Label2");
  // Button2 comes just before the link in the tab order, so one Tab from it must land on the link.
  auto* before = Find<QWidget>(*form, "Button2");
  before->setFocus();
  QTest::keyClick(before, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), link);

  const std::function<void()> ways[] = {
      [&] { QTest::keyClick(link, Qt::Key_Return); },
      [&] { QTest::keyClick(link, Qt::Key_Space); },
      [&] {
        QAccessibleActionInterface* actions =
            QAccessible::queryAccessibleInterface(link)->actionInterface();
        ASSERT_NE(actions, nullptr);
        // The press action must be listed before it is invoked, so a label that lacks it fails
        // here instead of silently doing nothing.
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
      },
  };
  for (const auto& follow : ways) {
    // Cleared before each way, so each is judged on its own and must open exactly one target.
    opened.clear();
    follow();
    // One way that opened nothing, or opened twice, leaves a list that differs from this
    // one-element list.
    EXPECT_EQ(opened, QStringList{"http://" + MakerHost() + "/"});
  }
}

TEST_F(AccessibilityTest, EveryMenuItemHasItsOwnShortcutLetterWithinItsMenu) {
  auto form = Create();
  // A std::function so the lambda can call itself on submenus. Each call has its own keys list, so
  // a letter only has to be unique among the items of one menu, not across menus.
  std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
    QStringList keys;
    int items = 0;
    for (QAction* action : actions) {
      // Separators carry no text and are not counted as items.
      if (action->isSeparator()) continue;
      ++items;
      // Yields the Alt+letter sequence of the text's & marker, or an empty sequence when the text
      // has none.
      const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
      EXPECT_FALSE(mnemonic.isEmpty()) << action->text().toStdString();
      keys << mnemonic.toString();
      if (action->menu()) walk(action->menu()->actions());
    }
    // Duplicates collapse here: items "&Open" and "&Options" both give Alt+O, so keys shrinks to 1
    // while items stays 2 and the check below fails, printing the keys it found.
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), items) << keys.join(' ').toStdString();
  };
  // The menu bar and the list's popup menu are walked separately, each from its top level.
  walk(Find<QMenuBar>(*form, "MainMenu1")->actions());
  walk(Find<QMenu>(*form, "PopupMenu1")->actions());
}

TEST_F(AccessibilityTest, MenuKeyAndShiftF10OpenTheListMenuAtTheCurrentRow) {
  auto form = Create();
  form->show();
  QApplication::setActiveWindow(form.get());
  // Three rows, so the current row, 2, sits below the top and a menu opened at the list's corner
  // would not pass.
  for (const char* name : {"/pics/a.jpg", "/pics/b.jpg", "/pics/c.jpg"}) form->Ekle(name, "File");
  auto* list = Find<QAbstractItemView>(*form, "ListView1");
  auto* menu = Find<QMenu>(*form, "PopupMenu1");
  list->setFocus();
  list->setCurrentIndex(list->model()->index(2, 0));
  // The row's rectangle in viewport coordinates, taken before any menu opens.
  const QRect row = list->visualRect(list->currentIndex());

  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Menu, Qt::NoModifier},
                                                            {Qt::Key_F10, Qt::ShiftModifier}};
  for (const auto& [pressed, modifiers] : keys) {
    SCOPED_TRACE(pressed);
    QTest::keyClick(list, pressed, modifiers);
    ASSERT_TRUE(menu->isVisible());
    // The menu's position is global; it is mapped into the viewport so it can be compared with the
    // row rectangle.
    const QPoint at = list->viewport()->mapFromGlobal(menu->pos());
    EXPECT_GE(at.y(), row.top());
    // QRect::bottom() is top plus height minus 1, so bottom() + 1 also lets the menu start on the
    // pixel just below the row.
    EXPECT_LE(at.y(), row.bottom() + 1);
    // Closed before the next key, so the next visibility check proves that key opened the menu
    // again.
    menu->close();
  }
  QTest::keyClick(list, Qt::Key_F10);  // F10 alone is not the menu's key
  EXPECT_FALSE(menu->isVisible());
}

TEST_F(AccessibilityTest, TitlesAreExactlyTheWindowsOwnTexts) {
  auto form = Create();
  EXPECT_EQ(form->windowTitle(), "QUORVEL - Hazewright");
  EXPECT_EQ(Feedback()->windowTitle(), "Hazewright feedback");
  EXPECT_EQ(About()->windowTitle(), "About Hazewright");
  // Nothing sets a display name, which Qt would append to titles that do not end with it.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
}

// What a window manager reads to offer a close button only: a dialog window belonging to the main
// window, with a title and a close button and no other, that cannot change its size.
TEST_F(AccessibilityTest, AboutBoxHasACloseButtonOnly) {
  // Shown first, so the main window has a native window for the box to belong to.
  auto form = Create();
  form->show();
  TAboutSettings settings;
  settings.product = "Hazewright";
  settings.version = "2.1";
  settings.host = "127.0.0.1:9";
  TAboutBox* box = new TAboutBox(std::move(settings), form.get());  // the form owns it
  // With delete-on-close off, box->close() only hides the box and the form still deletes it.
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  box->show();
  // Waits until the box is on screen, so its native window handle exists before the transient
  // parent is compared.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box));

  const Qt::WindowFlags flags = box->windowFlags();
  EXPECT_EQ(box->windowType(), Qt::Dialog);
  EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
  EXPECT_FALSE(flags & Qt::WindowFullscreenButtonHint);
  // With the minimum and maximum sizes both 446 x 374, the box cannot be resized.
  EXPECT_EQ(box->minimumSize(), QSize(446, 374));
  EXPECT_EQ(box->maximumSize(), QSize(446, 374));
  ASSERT_NE(box->windowHandle(), nullptr);
  // The box's native window must belong to the main window's native window.
  EXPECT_EQ(box->windowHandle()->transientParent(), form->windowHandle());
  box->close();
}

// Light and dark palettes alike: the link and the grid lines follow the palette, so neither the
// fixed blue link nor bright grid boxes show on a dark window.
TEST_F(AccessibilityTest, LinkAndGridLinesTakeTheirColoursFromADarkPalette) {
  // Only the roles set here change; every other role keeps QPalette's defaults.
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
  dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  dark.setColor(QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
  dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
  auto form = Create();
  // Set before the row is added and before the window is shown, so the first paint already uses
  // the dark palette.
  form->setPalette(dark);
  form->Ekle("/pics/a.jpg", "File");
  // A fixed size gives the list room to lay out its first row for the pixel checks below.
  form->resize(573, 400);
  form->show();

  // The link's underline is drawn solid in the palette's link colour.
  auto* link = Find<QLabel>(*form, "Label2");
  // grab() renders the label into a pixmap, so the pixels checked are what the label paints
  // itself.
  const QImage linkPicture = link->grab().toImage();
  int linkPixels = 0;
  for (int y = 0; y < linkPicture.height(); ++y) {
    for (int x = 0; x < linkPicture.width(); ++x) {
      const QColor pixel = linkPicture.pixelColor(x, y);
      // Only exact matches of the palette's link colour count; antialiased edge pixels do not.
      if (pixel == dark.color(QPalette::Link)) ++linkPixels;
      EXPECT_NE(pixel, QColor(0, 0, 255));
    }
  }
  // More than 10 exact pixels means the text or underline really is painted in the link colour,
  // not merely tinted near it.
  EXPECT_GT(linkPixels, 10);

  // The line under the row: faint on the dark background, far from the old bright grey.
  auto* list = Find<QAbstractItemView>(*form, "ListView1");
  const QRect row = list->visualRect(list->model()->index(0, 0));
  const QImage listPicture = list->viewport()->grab().toImage();
  // Samples the row's bottom pixel line at its horizontal centre, where the line under the row is
  // drawn.
  const QColor line = listPicture.pixelColor(row.center().x(), row.bottom());
  const QColor base = dark.color(QPalette::Base);
  EXPECT_NE(line, base);
  EXPECT_LT(line.lightness(), 100);
  // Together: the line differs from the background, is brighter than it, yet stays below a
  // lightness of 100 out of 255.
  EXPECT_GT(line.lightness(), base.lightness());
}

}  // namespace
}  // namespace hazewright
