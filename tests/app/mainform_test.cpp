// The main window: start-up values, both data-folder choices, controls, layout and Exit.
#include "app/mainform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/globals.h"
#include "app/icons.h"
#include "dialogs/versioninfo.h"
#include "platform/services.h"
#include "tests/app/app_fixture.h"

namespace hazewright {
namespace {

// Lists every entry in a folder, hidden and system ones included but without "." and "..", so a
// test can see any file that start-up left behind. QDir's default name sort gives the order the
// expected lists use, e.g. "chk.tmp" before "hazewright".
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                QDir::NoDotAndDotDot);
}

using AppFormTest = AppFormFixture;

// With no leftover file in the program folder, start-up must show no message and fill the caption
// and version globals. DataFolder must be the program folder, and neither the program folder nor
// the user-data folder may gain an entry.
TEST_F(AppFormTest, WritableProgramFolderHoldsTheWorkingFiles) {
  auto form = Create();

  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(AppCompany, "QUORVEL");
  EXPECT_EQ(AppProduct, "Hazewright");
  EXPECT_EQ(AppCaption, "QUORVEL - Hazewright");
  EXPECT_EQ(form->windowTitle(), "QUORVEL - Hazewright");
  EXPECT_EQ(AppVersion, "2.1");
  // DataFolder keeps a trailing "/" here, as it does in the user-folder case below.
  EXPECT_EQ(DataFolder, ProgramFolder() + "/");
  EXPECT_EQ(Entries(ProgramFolder()), QStringList{"hazewright"});  // the probe is gone
  EXPECT_TRUE(Entries(UserData()).isEmpty());                      // nothing made there
  EXPECT_TRUE(form->acceptDrops());

  // The save location is on show before the window is.
  EXPECT_FALSE(form->isVisible());
  // SaveFolder and Edit1 are filled during construction, so they can be read before the form is
  // ever shown.
  EXPECT_EQ(SaveFolder, Desktop());
  EXPECT_EQ(Find<QLineEdit>(*form, "Edit1")->text(), Desktop());
}

TEST_F(AppFormTest, LeftoverProbeSendsWorkingFilesToTheUserFolder) {
  // A chk.tmp already in the program folder moves DataFolder to the company and product subfolders
  // under UserData().
  QFile leftover(root_.filePath("program/chk.tmp"));
  ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
  leftover.write("leftover");
  leftover.close();
  // The expected path ends in "/" like the program-folder case, so both choices give the same form
  // of DataFolder.
  const QString expected = UserData() + "/QUORVEL/Hazewright/";

  // The first start makes both levels; a later start finds them and goes on the same way.
  for (int start = 1; start <= 2; ++start) {
    // Tags each failure with its start number, so a fault on the second start, where both folders
    // already exist, is told apart from one on the first.
    SCOPED_TRACE(start);
    auto form = Create();
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(DataFolder, expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(Entries(UserData()), QStringList{"QUORVEL"});
    EXPECT_EQ(Entries(UserData() + "/QUORVEL/Hazewright"), QStringList());
    EXPECT_EQ(Find<QLineEdit>(*form, "Edit1")->text(), Desktop());
  }
  // The leftover file is never touched: its bytes are unchanged after both starts, and the program
  // folder holds only it and the program.
  ASSERT_TRUE(leftover.open(QIODevice::ReadOnly));
  EXPECT_EQ(leftover.readAll(), QByteArray("leftover"));
  EXPECT_EQ(Entries(ProgramFolder()), (QStringList{"chk.tmp", "hazewright"}));
}

// The version shown is built from ms alone: its high 16 bits give the major and its low 16 bits
// the minor, while ls is ignored. For example, 2<<16|1 gives "2.1", and 0xFFFF<<16|0xFFFE gives
// "65535.65534", so both halves are read unsigned.
TEST_F(AppFormTest, VersionShowsMajorAndMinorOnly) {
  struct Case {
    std::uint32_t ms, ls;
    QString expected;
  };
  const Case cases[] = {
      {2u << 16 | 1u, 0, "2.1"},
      {2u << 16 | 1u, 3u << 16 | 4u, "2.1"},
      {10u << 16, 0xFFFFFFFFu, "10.0"},
      {0xFFFFu << 16 | 0xFFFEu, 0, "65535.65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    // The program file is rewritten with the case's two words before each Create, so each form
    // reads that case's version.
    WriteProgramFile(ProgramPath(), c.ms, c.ls);
    auto form = Create();
    EXPECT_EQ(AppVersion, c.expected);
  }
}

// The program file holds no version block. The test first calls GetEXEVersionData directly to
// capture the reader's own exception text. It then expects the form to report that text as an
// error, leave every global empty, and still accept drops and open.
TEST_F(AppFormTest, UnreadableVersionIsReportedAndTheWindowStillOpens) {
  QFile program(ProgramPath());
  ASSERT_TRUE(program.open(QIODevice::WriteOnly | QIODevice::Truncate));
  program.write("no version block in here");
  program.close();
  QString readerMessage;
  try {
    TEXEVersionData unused;
    GetEXEVersionData(ProgramPath().toStdString(), unused);
  } catch (const std::exception& error) {
    readerMessage = QString::fromUtf8(error.what());
  }
  // Stops here if the reader did not throw, because the text check below would mean nothing
  // without its message.
  ASSERT_FALSE(readerMessage.isEmpty());

  auto form = Create();

  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, "Hazewright");
  EXPECT_EQ(shown_[0].icon, MessageIcon::Error);
  // Only the start is compared, so the shown text may carry more after the reader's message.
  EXPECT_TRUE(shown_[0].text.startsWith(readerMessage));
  EXPECT_TRUE(form->acceptDrops());
  EXPECT_TRUE(form->windowTitle().isEmpty());
  // The addresses let one loop check all six globals, including DataFolder, so on this path no
  // data folder was chosen.
  for (const QString* value :
       {&AppCompany, &AppProduct, &AppCaption, &AppVersion, &DataFolder, &SaveFolder}) {
    EXPECT_TRUE(value->isEmpty());
  }
  EXPECT_TRUE(Find<QLineEdit>(*form, "Edit1")->text().isEmpty());
  // No probe file is left in the program folder when reading the version fails.
  EXPECT_EQ(Entries(ProgramFolder()), QStringList{"hazewright"});
  form->show();
  EXPECT_TRUE(form->isVisible());
}

TEST_F(AppFormTest, ControlsCarryTheirNamesAndCaptions) {
  auto form = Create();
  struct Case {
    const char* name;
    QString caption;
  };
  const Case buttons[] = {{"BitBtn1", "Add Image Files..."},
                          {"BitBtn2", "Blur Images"},
                          {"Button3", "Browse..."},
                          {"Button1", "Send Feedback..."},
                          {"Button2", "About..."}};
  for (const Case& c : buttons) {
    SCOPED_TRACE(c.name);
    // ASSERT_NE ends this case before a missing button could be dereferenced for its text.
    const auto* button = Find<QPushButton>(*form, c.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), c.caption);
  }
  const Case labels[] = {{"Label1", "Blur Intensity:"}, {"Label3", "Save Location:"}};
  for (const Case& c : labels) {
    SCOPED_TRACE(c.name);
    const auto* label = Find<QLabel>(*form, c.name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), c.caption);
  }
  // The panels are only checked to exist, as QWidget children of any kind.
  for (const char* panel : {"Panel1", "Panel3", "Panel4", "Panel2"}) {
    EXPECT_NE(Find<QWidget>(*form, panel), nullptr) << panel;
  }

  // TrackBar1 must run from 1 to 100, start at 1, and show ticks every 5 steps.
  const auto* track = Find<QSlider>(*form, "TrackBar1");
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->minimum(), 1);
  EXPECT_EQ(track->maximum(), 100);
  EXPECT_EQ(track->value(), 1);
  EXPECT_EQ(track->tickInterval(), 5);
  EXPECT_NE(track->tickPosition(), QSlider::NoTicks);

  const auto* edit = Find<QLineEdit>(*form, "Edit1");
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isReadOnly());

  const auto* list = Find<QTreeWidget>(*form, "ListView1");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->columnCount(), 1);
  EXPECT_EQ(list->headerItem()->text(0), "Image Files");
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(list->contextMenuPolicy(), Qt::CustomContextMenu);

  const auto* status = Find<QStatusBar>(*form, "StatusBar1");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(form->statusBar(), status);
  form->SetStatusText("Processing 1 / 3");
  EXPECT_EQ(form->StatusText(), "Processing 1 / 3");
  const auto* panel = Find<QLabel>(*status, "StatusBar1Panel0");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->text(), "Processing 1 / 3");

  // TimerChecker must repeat every 1000 ms, not fire once.
  const auto* timer = Find<QTimer>(*form, "TimerChecker");
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->isActive(), kUpdateCheckBuilt);  // a build without the check never starts it
  EXPECT_EQ(timer->interval(), 1000);
  EXPECT_FALSE(timer->isSingleShot());
}

// Every label on the form, named or not, must use plain text with links off. Markup in status text
// then shows as characters.
TEST_F(AppFormTest, EveryLabelShowsItsTextAsPlainCharacters) {
  auto form = Create();
  const QList<QLabel*> labels = form->findChildren<QLabel*>();
  ASSERT_FALSE(labels.isEmpty());
  for (const QLabel* label : labels) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_FALSE(label->openExternalLinks()) << label->objectName().toStdString();
  }
  // The "<b>" tags come back unchanged from StatusText.
  form->SetStatusText("Processing <b>1</b> / 2");
  EXPECT_EQ(form->StatusText(), "Processing <b>1</b> / 2");
}

TEST_F(AppFormTest, MenuItemsCarryTheirNamesCaptionsAndStates) {
  auto form = Create();
  // Each flag is one bit, so a case ORs several together and each bit is tested on its own. For
  // example, kCheckable | kChecked | kDisabled is 4 + 8 + 16 = 28.
  enum Flags {
    kPlain = 0,
    kSeparator = 1,
    kIcon = 2,
    kCheckable = 4,
    kChecked = 8,
    kDisabled = 16
  };
  struct Case {
    const char* name;
    QString caption;
    int flags;
  };
  // Captions with their Alt shortcut marks; the menus show them without the "&".
  const Case cases[] = {
      {"AddImageFiles1", "&Add Image Files...", kIcon},
      {"BlurImages1", "&Blur Images", kPlain},
      {"N1", "", kSeparator},
      {"Exit1", "E&xit", kIcon},
      {"Engine1", "&Engine", kPlain},
      {"Internal1", "&Internal", kCheckable | kChecked},
      {"Skia1", "&Skia", kCheckable},
      {"Help2", "Online &Help", kIcon},
      {"N2", "", kSeparator},
      // Checked until the check has run; a build without it shows notifications off.
      {"UpdateNotifications1", "&Update Notifications",
       kCheckable | (kUpdateCheckBuilt ? kChecked : kPlain) | kDisabled},
      {"UpdateNotificationsBar", "", kSeparator},
      {"SendFeedback1", "Send &Feedback...", kIcon},
      {"About1", "&About...", kIcon},
      {"Openwithdefaultapplication1", "&Open with default application", kPlain},
      {"Print1", "&Print", kPlain},
      {"ShowinExplorer1", "Show in &Explorer", kPlain},
      {"Preview1", "Pre&view...", kDisabled},  // until exactly one row is selected
      {"N3", "", kSeparator},
      {"Delete1", "&Remove from list", kPlain},
      {"Selectall1", "Select &all", kPlain},
  };
  // Each case is checked on separator, icon, checkable, checked and enabled state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* action = Find<QAction>(*form, c.name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->isSeparator(), (c.flags & kSeparator) != 0);
    // Separators have no caption in the table, so their text is not compared.
    if (!(c.flags & kSeparator)) {
      EXPECT_EQ(action->text(), c.caption);
    }
    EXPECT_EQ(!action->icon().isNull(), (c.flags & kIcon) != 0);
    EXPECT_EQ(action->isCheckable(), (c.flags & kCheckable) != 0);
    EXPECT_EQ(action->isChecked(), (c.flags & kChecked) != 0);
    // An item counts as enabled exactly when its kDisabled bit is clear.
    EXPECT_EQ(action->isEnabled(), (c.flags & kDisabled) == 0);
  }
  EXPECT_EQ(Find<QAction>(*form, "Help2")->shortcut(), QKeySequence(Qt::Key_F1));

  const auto* bar = Find<QMenuBar>(*form, "MainMenu1");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(form->menuBar(), bar);
  QStringList menus;
  // text() keeps the "&" marks, so the top-level captions are compared with them.
  for (const QAction* top : bar->actions()) menus << top->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Settings", "&Help"}));

  const auto* popup = Find<QMenu>(*form, "PopupMenu1");
  ASSERT_NE(popup, nullptr);
  // ASSERT_EQ here keeps the bold check below from dereferencing a missing default action.
  ASSERT_EQ(popup->defaultAction(), Find<QAction>(*form, "Openwithdefaultapplication1"));
  EXPECT_TRUE(popup->defaultAction()->font().bold());
  QStringList order;
  for (const QAction* item : popup->actions()) order << item->objectName();
  EXPECT_EQ(order, (QStringList{"Openwithdefaultapplication1", "Print1", "ShowinExplorer1",
                                "Preview1", "N3", "Delete1", "Selectall1"}));
}

// The save location at start is the first of desktop, pictures and home that exists.
TEST_F(AppFormTest, SaveFolderFallsBackToPicturesThenHome) {
  // Each case sets whether Desktop() and Pictures() exist, then names which of the three folders
  // SaveFolder must become.
  struct Case {
    const char* name;
    bool desktop;
    bool pictures;
    int expected;  // 0 desktop, 1 pictures, 2 home
  };
  const Case cases[] = {
      {"desktop present", true, true, 0},
      {"desktop missing, pictures present", false, true, 1},
      {"neither", false, false, 2},
  };
  // The indices in Case::expected point into this array: 0 for desktop, 1 for pictures, 2 for
  // home.
  const QString folders[] = {Desktop(), Pictures(), Home()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // QDir::removeRecursively also returns true for a folder that is already gone, so a case can
    // remove what an earlier case removed.
    ASSERT_TRUE(c.desktop ? QDir().mkpath(Desktop()) : QDir(Desktop()).removeRecursively());
    ASSERT_TRUE(c.pictures ? QDir().mkpath(Pictures()) : QDir(Pictures()).removeRecursively());
    // Clearing SaveFolder first stops a value from the previous case from passing the check.
    SaveFolder.clear();
    auto form = Create();
    const QString& expected = folders[c.expected];
    EXPECT_EQ(SaveFolder, expected);
    EXPECT_EQ(Find<QLineEdit>(*form, "Edit1")->text(), expected);

    // The chooser opens there too.
    Find<QPushButton>(*form, "Button3")->click();
    ASSERT_FALSE(folderRequests_.empty());
    EXPECT_EQ(folderRequests_.back().startFolder, expected);
  }
}

// Internal1 and Skia1 act as a radio pair: choosing one clears the other, and choosing the checked
// one again leaves it checked.
TEST_F(AppFormTest, EngineItemsAreExclusive) {
  auto form = Create();
  auto* internal = Find<QAction>(*form, "Internal1");
  auto* skia = Find<QAction>(*form, "Skia1");
  skia->trigger();
  EXPECT_TRUE(skia->isChecked());
  EXPECT_FALSE(internal->isChecked());
  skia->trigger();  // a radio item stays checked when chosen again
  EXPECT_TRUE(skia->isChecked());
  internal->trigger();
  EXPECT_TRUE(internal->isChecked());
  EXPECT_FALSE(skia->isChecked());
}

TEST_F(AppFormTest, LayoutStacksTheRowsInAClientAreaOf573By370) {
  auto form = Create();
  form->show();
  // Lets the layout settle after show, so the sizes and positions read below are final.
  QApplication::processEvents();

  const QWidget* client = form->centralWidget();
  const QStatusBar* status = form->statusBar();
  EXPECT_EQ(client->width(), 573);
  // The 370 pixels include the status bar, so the central widget gets the rest.
  EXPECT_EQ(client->height() + status->height(), 370);

  struct Row {
    const char* name;
    int height;  // 0: takes the rest
  };
  const Row rows[] = {
      {"Panel1", 41}, {"Panel3", 41}, {"Panel4", 35}, {"ListView1", 0}, {"Panel2", 41}};
  // Each row must start one pixel below the previous row's bottom, since QRect::bottom() is top +
  // height - 1. For example, Panel1 at 0 with height 41 ends at 40, so Panel3 must start at 41.
  // ListView1's height is not fixed; it takes what is left.
  int top = client->geometry().top();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QWidget* widget = Find<QWidget>(*form, row.name);
    // mapTo gives each widget's top-left corner in form coordinates, the same frame as the client
    // geometry used to seed top.
    const QRect at(widget->mapTo(form.get(), QPoint(0, 0)), widget->size());
    EXPECT_EQ(at.top(), top);
    if (row.height > 0) {
      EXPECT_EQ(at.height(), row.height);
    }
    top = at.bottom() + 1;
  }
  EXPECT_EQ(status->height(), 19);
  // The status bar must start right after Panel2 and end on the form's last pixel row.
  EXPECT_EQ(status->geometry().top(), top);  // the status bar is the lowest strip
  EXPECT_EQ(status->geometry().bottom(), form->height() - 1);

  struct Size {
    const char* name;
    int width, height;  // 0: not fixed
  };
  const Size sizes[] = {{"BitBtn1", 200, 35}, {"BitBtn2", 200, 35}, {"TrackBar1", 298, 0},
                        {"Edit1", 290, 0},    {"Button3", 122, 29}, {"Button1", 200, 35},
                        {"Button2", 200, 35}};
  // Every listed width is checked, and a height only where it is not 0.
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.name);
    const QWidget* widget = Find<QWidget>(*form, s.name);
    EXPECT_EQ(widget->width(), s.width);
    if (s.height > 0) {
      EXPECT_EQ(widget->height(), s.height);
    }
  }
  // Labels keep their Tahoma widths at least, and show their whole text in any fallback font.
  const Size labels[] = {{"Label1", 102, 0}, {"Label3", 110, 0}, {"Label2", 0, 0}};
  // Label2's minimum width of 0 checks nothing about width, only that its text fits.
  for (const Size& s : labels) {
    SCOPED_TRACE(s.name);
    const auto* label = Find<QLabel>(*form, s.name);
    EXPECT_GE(label->width(), s.width);
    // The text's advance in the label's own font must fit its contents rect, so no part of the
    // caption is clipped.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
  }

  // The frame must be centred on the screen's available area within one pixel, which allows for
  // rounding on odd sizes.
  const QRect screen = form->screen()->availableGeometry();
  EXPECT_LE(std::abs(form->frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(form->frameGeometry().center().y() - screen.center().y()), 1);
}

TEST_F(AppFormTest, FontsAndTabOrderFollowTheLayout) {
  auto form = Create();
  struct Case {
    const char* name;
    int pixels;
    bool bold;
  };
  const Case cases[] = {{"BitBtn1", 16, false},   {"BitBtn2", 16, false}, {"Label1", 13, true},
                        {"Label3", 13, true},     {"Edit1", 16, false},   {"Button3", 13, false},
                        {"ListView1", 19, false}, {"Button1", 13, false}, {"Button2", 13, false},
                        {"Label2", 19, false}};
  // The form's own font is 11 px; each listed child overrides it.
  EXPECT_EQ(form->font().pixelSize(), 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QFont font = Find<QWidget>(*form, c.name)->font();
    EXPECT_EQ(font.pixelSize(), c.pixels);
    EXPECT_EQ(font.bold(), c.bold);
    // value(0) yields an empty string rather than failing when a font has no family.
    EXPECT_EQ(font.families().value(0), "Tahoma");
  }
  const auto* link = Find<QLabel>(*form, "Label2");
  EXPECT_TRUE(link->font().underline());
  // The palette's link colour, blue in a light theme, readable in a dark one.
  EXPECT_EQ(link->foregroundRole(), QPalette::Link);
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  // The link label must underline, use the palette's Link role, show a pointing hand and sit
  // right-aligned.
  EXPECT_TRUE(link->alignment() & Qt::AlignRight);

  // Tab walks the rows top to bottom: Panel1, Panel3, Panel4, ListView1, Panel2.
  const QStringList expected = {"BitBtn1",   "BitBtn2", "TrackBar1", "Edit1", "Button3",
                                "ListView1", "Button1", "Button2",   "Label2"};
  QStringList order;
  QWidget* first = Find<QWidget>(*form, "BitBtn1");
  QWidget* widget = first;
  // Walks the whole focus chain once from BitBtn1 until it comes back round. Only tab-focusable
  // widgets inside the form whose names are expected are recorded, so inner widgets such as
  // viewports and other windows' widgets are skipped.
  do {
    if (widget->focusPolicy() & Qt::TabFocus && form->isAncestorOf(widget) &&
        expected.contains(widget->objectName())) {
      order << widget->objectName();
    }
    widget = widget->nextInFocusChain();
  } while (widget != first);
  EXPECT_EQ(order, expected);
}

// Each named icon must parse as SVG and render to a 16x16 pixmap, while an unknown name gives a
// null icon.
TEST_F(AppFormTest, IconsAreValidDrawings) {
  for (const char* name :
       {"add48", "exit", "help", "feedback", "about", "folder48", "close", "arrow"}) {
    SCOPED_TRACE(name);
    QSvgRenderer renderer(AppIconPath(name));
    EXPECT_TRUE(renderer.isValid());
    EXPECT_FALSE(AppIcon(name).pixmap(16, 16).isNull());
  }
  EXPECT_TRUE(AppIcon("no-such-icon").isNull());

  auto form = Create();
  // The three plain buttons must carry icons too.
  for (const char* button : {"Button1", "Button2", "Button3"}) {
    EXPECT_FALSE(Find<QPushButton>(*form, button)->icon().isNull()) << button;
  }
}

TEST_F(AppFormTest, ExitEndsTheEventLoop) {
  auto form = Create();
  form->show();
  bool timedOut = false;
  // Exit is triggered from a zero-delay timer, so it runs inside the event loop started below.
  QTimer::singleShot(0, form.get(), [&] { Find<QAction>(*form, "Exit1")->trigger(); });
  // If Exit fails to end the loop, this 10-second guard exits with code 1 so the test fails rather
  // than hangs. Both timers are children of the form.
  QTimer::singleShot(10000, form.get(), [&] {
    timedOut = true;
    QApplication::exit(1);
  });
  // A return of 0 with the guard unfired means Exit ended the loop, and no message was shown on
  // the way out.
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(shown_.empty());
}

}  // namespace
}  // namespace hazewright
