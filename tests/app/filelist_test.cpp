// The file list (dialog, drops, removal, selection) and the save location chooser, driven
// through the window's own controls and events.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>
#include <iterator>

#include "app/command_line.h"

#include "app/globals.h"
#include "tests/app/app_fixture.h"

namespace hazewright {
namespace {

using namespace Qt::StringLiterals;

class FileListTest : public AppFormFixture {
 protected:
  void SetUp() override {
    AppFormFixture::SetUp();
    if (HasFatalFailure()) return;
    form_ = Create();
    list_ = Find<QTreeWidget>(*form_, "ListView1");
    ASSERT_NE(list_, nullptr);
  }

  QString Path(const QString& name) const { return root_.filePath(name); }
  QByteArray PathBytes(const QString& name) const { return QFile::encodeName(Path(name)); }

  void MakeFile(const QString& name) {
    ASSERT_TRUE(QDir(root_.path()).mkpath(QFileInfo(Path(name)).path()));
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }

  // Drops the URLs on the window as the desktop would; answers whether the drop was taken.
  bool Drop(const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    // Qt hands a drop only to a widget that took the drag when it entered.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &drop);
    return drop.isAccepted();
  }

  bool DropFiles(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    return Drop(urls);
  }

  QStringList Captions() const {
    QStringList captions;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
      captions << list_->topLevelItem(i)->text(0);
    return captions;
  }

  void Select(std::initializer_list<int> rows) {
    list_->clearSelection();
    for (int row : rows) list_->topLevelItem(row)->setSelected(true);
  }

  void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(list_, &press);
  }

  std::unique_ptr<TAppForm> form_;
  QTreeWidget* list_ = nullptr;
};

TEST_F(FileListTest, DropListsNamesByTheirExtensionOnly) {
  struct Case {
    const char* name;
    bool listed;
  };
  const Case cases[] = {
      {"PHOTO.JPG", true},     {"scan.TIFF", true},
      {"a.jpeg", true},        {"b.Png", true},
      {"c.bmp", true},         {"d.GIF", true},
      {"e.tif", true},         {".png", true},
      {"notes.txt", false},    {"archive.jpg.zip", false},
      {"no extension", false}, {"trailing.", false},
      {"x.jpgx", false},       {"dotted.jpg/plain", false},
  };
  QStringList dropped, expected;
  for (const Case& c : cases) {
    MakeFile(QString::fromUtf8(c.name));
    dropped << Path(QString::fromUtf8(c.name));
    if (c.listed) expected << dropped.back();
  }

  EXPECT_TRUE(DropFiles(dropped));

  EXPECT_EQ(Captions(), expected);
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    EXPECT_EQ(list_->topLevelItem(i)->data(0, Qt::UserRole).toString(), "File");
  }
  EXPECT_TRUE(shown_.empty());  // skipped names go unmentioned
}

TEST_F(FileListTest, DroppedFoldersAreSkippedNotSearched) {
  MakeFile("album/inside.jpg");
  MakeFile("pictures.png/inside.png");  // a folder that looks like an image by name
  ASSERT_TRUE(QFile::link(Path("pictures.png"), Path("link.jpg")));
  MakeFile("after.gif");

  DropFiles({Path("album"), Path("pictures.png"), Path("link.jpg"), Path("after.gif")});

  EXPECT_EQ(Captions(), QStringList{Path("after.gif")});
}

TEST_F(FileListTest, DragsAreTakenOnlyWithLocalFiles) {
  struct Case {
    QList<QUrl> urls;
    bool accepted;
  };
  const Case cases[] = {
      {{QUrl::fromLocalFile("/tmp/a.jpg")}, true},
      {{QUrl("https://example.com/a.jpg"), QUrl::fromLocalFile("/tmp/b.png")}, true},
      {{QUrl("https://example.com/a.jpg")}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.urls.size());
    QMimeData mime;
    mime.setUrls(c.urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(form_.get(), &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted);
  }

  // Only the local file of a mixed drop is listed.
  Drop({QUrl("https://example.com/c.jpg"), QUrl::fromLocalFile("/tmp/d.png")});
  EXPECT_EQ(Captions(), QStringList{"/tmp/d.png"});
}

TEST_F(FileListTest, EntriesAreUniqueByExactPathAndType) {
  DropFiles({Path("a.jpg")});
  // A repeat inside one drop and a name already listed are skipped; the rest still come in.
  DropFiles({Path("b.jpg"), Path("a.jpg"), Path("c.png"), Path("b.jpg")});
  EXPECT_EQ(Captions(), (QStringList{Path("a.jpg"), Path("b.jpg"), Path("c.png")}));

  // Letter case makes a different path.
  DropFiles({Path("Pics/a.jpg"), Path("pics/A.jpg")});
  EXPECT_EQ(Captions().mid(3), (QStringList{Path("Pics/a.jpg"), Path("pics/A.jpg")}));

  // The same path under another type is another entry; under the same type it is not.
  form_->Ekle(Path("a.jpg"), "Other");
  form_->Ekle(Path("a.jpg"), "Other");
  form_->Ekle(Path("a.jpg"), "File");
  ASSERT_EQ(list_->topLevelItemCount(), 6);
  EXPECT_EQ(list_->topLevelItem(5)->text(0), Path("a.jpg"));
  EXPECT_EQ(list_->topLevelItem(5)->data(0, Qt::UserRole).toString(), "Other");
}

TEST_F(FileListTest, OpenDialogAppendsTheChosenFilesInItsOrder) {
  DropFiles({Path("listed.jpg")});
  // Whatever the dialog returns is taken, extension or not.
  openFilesAnswers_ = {{PathBytes("e.png"), PathBytes("d.jpg"), PathBytes("listed.jpg"),
                        PathBytes("c.tiff"), PathBytes("b.bmp"), PathBytes("a")},
                       {},
                       {PathBytes("z.gif")}};

  Find<QPushButton>(*form_, "BitBtn1")->click();
  EXPECT_EQ(Captions(), (QStringList{Path("listed.jpg"), Path("e.png"), Path("d.jpg"),
                                     Path("c.tiff"), Path("b.bmp"), Path("a")}));

  Find<QPushButton>(*form_, "BitBtn1")->click();  // cancelled
  EXPECT_EQ(list_->topLevelItemCount(), 6);

  Find<QAction>(*form_, "AddImageFiles1")->trigger();  // the menu opens the same dialog
  EXPECT_EQ(Captions().value(6), Path("z.gif"));

  const QString filter =
      "Image Files (*.jpg *.jpeg *.tif *.tiff *.png *.gif *.bmp);;"
      "JPEG Files (*.jpg;*.jpeg) (*.jpg *.jpeg);;TIFF Files (*.tif;*.tiff) (*.tif *.tiff);;"
      "PNG Files (*.png) (*.png);;GIF Files (*.gif) (*.gif);;Bitmaps (*.bmp) (*.bmp)";
  EXPECT_EQ(openFilesFilters_, (QStringList{filter, filter, filter}));
  EXPECT_TRUE(shown_.empty());
}

TEST_F(FileListTest, DeleteKeyRemovesExactlyTheSelectedEntries) {
  const QStringList five = {Path("0.jpg"), Path("1.jpg"), Path("2.jpg"), Path("3.jpg"),
                            Path("4.jpg")};
  for (Qt::KeyboardModifiers modifiers :
       {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
        Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier)}) {
    SCOPED_TRACE(modifiers.toInt());
    list_->clear();
    DropFiles(five);
    Select({0, 2, 4});
    PressKey(Qt::Key_Delete, modifiers);
    EXPECT_EQ(Captions(), (QStringList{Path("1.jpg"), Path("3.jpg")}));
  }

  list_->clearSelection();
  PressKey(Qt::Key_Delete, Qt::NoModifier);
  EXPECT_EQ(list_->topLevelItemCount(), 2);

  // Other keys keep the list's own handling: Ctrl+A selects every row.
  PressKey(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(list_->selectedItems().size(), 2);
}

TEST_F(FileListTest, PopupRemovesTheSelectionAndSelectsAll) {
  auto* remove = Find<QAction>(*form_, "Delete1");
  auto* selectAll = Find<QAction>(*form_, "Selectall1");

  selectAll->trigger();  // an empty list: nothing to select, nothing happens
  EXPECT_EQ(list_->topLevelItemCount(), 0);
  EXPECT_TRUE(list_->selectedItems().isEmpty());

  DropFiles({Path("a.jpg"), Path("b.jpg"), Path("c.jpg")});
  remove->trigger();  // nothing selected
  EXPECT_EQ(list_->topLevelItemCount(), 3);

  Select({1});
  remove->trigger();
  EXPECT_EQ(Captions(), (QStringList{Path("a.jpg"), Path("c.jpg")}));

  selectAll->trigger();
  EXPECT_EQ(list_->selectedItems().size(), 2);
  remove->trigger();
  EXPECT_EQ(list_->topLevelItemCount(), 0);
}

TEST_F(FileListTest, TenThousandEntriesKeepOrderAndUniquenessThroughBatchAddAndRemove) {
  QStringList names;
  for (int i = 0; i < 10000; ++i) names << Path(QStringLiteral("p%1.jpg").arg(i));
  // Repeats inside one drop and of rows already listed are both skipped.
  form_->WMDropFiles(names.mid(0, 10) + names + names.mid(9990));
  ASSERT_EQ(list_->topLevelItemCount(), 10000);
  EXPECT_EQ(Captions(), names);

  // Every other row goes with one Delete; the rest keep their order.
  QItemSelection even;
  for (int row = 0; row < 10000; row += 2) {
    const QModelIndex at = list_->model()->index(row, 0);
    even.select(at, at);
  }
  list_->selectionModel()->select(even, QItemSelectionModel::ClearAndSelect);
  PressKey(Qt::Key_Delete, Qt::NoModifier);
  QStringList odd;
  for (int i = 1; i < 10000; i += 2) odd << names[i];
  EXPECT_EQ(Captions(), odd);

  // The removed names may come back (at the end); the kept ones are still refused.
  form_->WMDropFiles(names);
  ASSERT_EQ(list_->topLevelItemCount(), 10000);
  EXPECT_EQ(list_->topLevelItem(5000)->text(0), names[0]);
  EXPECT_EQ(list_->topLevelItem(9999)->text(0), names[9998]);

  Find<QAction>(*form_, "Selectall1")->trigger();
  Find<QAction>(*form_, "Delete1")->trigger();
  EXPECT_EQ(list_->topLevelItemCount(), 0);
  // A row deleted on its own (as a run's pump may see) frees its name too.
  form_->Ekle(names[0], "File");
  delete list_->topLevelItem(0);
  form_->Ekle(names[0], "File");
  EXPECT_EQ(Captions(), QStringList{names[0]});
}

TEST_F(FileListTest, RowsShowControlCharactersCutInTheMiddleWithTheWholeNameInTheTooltip) {
  struct Case {
    QByteArray name;
    QString caption;
  };
  const QByteArray folder = QFile::encodeName(root_.path()) + '/';
  const QString shownFolder = root_.path() + '/';
  const Case cases[] = {
      {"new\nline.jpg", u"new\u23CEline.jpg"_s},
      {"new\nlime.jpg", u"new\u23CElime.jpg"_s},  // differs only after the newline
      {"car\rriage\t.png", u"car\u240Driage\u2409.png"_s},
      {"del\x7f.gif", u"del\u2421.gif"_s},
      {"<b>bold</b>.bmp", u"<b>bold</b>.bmp"_s},
  };
  QList<QByteArray> paths;
  for (const Case& c : cases) paths << folder + c.name;
  form_->AddEntries(paths, "File");
  ASSERT_EQ(list_->topLevelItemCount(), static_cast<int>(std::size(cases)));
  EXPECT_EQ(list_->textElideMode(), Qt::ElideMiddle);  // the extension stays in view
  for (int row = 0; row < list_->topLevelItemCount(); ++row) {
    const Case& c = cases[row];
    SCOPED_TRACE(c.name.toStdString());
    const QTreeWidgetItem* entry = list_->topLevelItem(row);
    EXPECT_EQ(entry->text(0), shownFolder + c.caption);
    EXPECT_EQ(form_->EntryPath(row), folder + c.name);
    // Markup in a name is shown as its characters, never as formatting.
    const QString tip = entry->toolTip(0);
    QTextDocument document;
    if (Qt::mightBeRichText(tip))
      document.setHtml(tip);
    else
      document.setPlainText(tip);
    EXPECT_EQ(document.toPlainText(), shownFolder + c.caption);
  }
}

TEST_F(FileListTest, NamesThatAreNotUtf8KeepTheirBytesFromDropsArgumentsAndTheDialog) {
  const QByteArray folder = QFile::encodeName(root_.path());
  ASSERT_TRUE(
      Drop({QUrl::fromEncoded(QUrl::fromLocalFile(root_.path()).toEncoded() + "/good%FF.bmp")}));
  OpenStartFiles(*form_, {folder + "/other\xfe.png"});
  openFilesAnswers_ = {{folder + "/third\x80\xc3.gif", folder + "/other\xfe.png"}};
  Find<QPushButton>(*form_, "BitBtn1")->click();
  ASSERT_EQ(list_->topLevelItemCount(), 3);  // the dialog's second name was listed already
  EXPECT_EQ(form_->EntryPath(0), folder + "/good\xff.bmp");
  EXPECT_EQ(form_->EntryPath(1), folder + "/other\xfe.png");
  EXPECT_EQ(form_->EntryPath(2), folder + "/third\x80\xc3.gif");
  // On screen the odd byte is a replacement character; the row still holds the byte.
  EXPECT_EQ(list_->topLevelItem(0)->text(0), root_.path() + u"/good\uFFFD.bmp"_s);
}

TEST_F(FileListTest, BrowseStartsInTheSaveFolderAndKeepsTheChoice) {
  auto* browse = Find<QPushButton>(*form_, "Button3");
  auto* edit = Find<QLineEdit>(*form_, "Edit1");
  const QString chosen = Path("out");
  folderAnswers_ = {chosen, QString(), "/", QString()};

  browse->click();  // confirmed
  EXPECT_EQ(edit->text(), chosen);
  EXPECT_EQ(SaveFolder, chosen);
  browse->click();  // cancelled
  EXPECT_EQ(edit->text(), chosen);
  EXPECT_EQ(SaveFolder, chosen);
  browse->click();  // the root keeps its slash
  EXPECT_EQ(edit->text(), "/");
  browse->click();  // cancelled

  ASSERT_EQ(folderRequests_.size(), 4u);
  const QString starts[] = {Desktop(), chosen, chosen, "/"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(folderRequests_[i].title, "Select folder:");
    EXPECT_EQ(folderRequests_[i].okLabel, "Select");
    EXPECT_EQ(folderRequests_[i].startFolder, starts[i]);
  }
  EXPECT_EQ(edit->text(), "/");
  EXPECT_TRUE(shown_.empty());
}

}  // namespace
}  // namespace hazewright
