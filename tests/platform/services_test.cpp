// The replaceable desktop services, the busy cursor and the single-instance marker.
#include "platform/services.h"
#include "platform/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <vector>

namespace hazewright {
namespace {

using namespace Qt::StringLiterals;

// Returns a table with only showMessage and startProgram set; each appends a line prefixed with
// the tag. log is captured by reference, so it must outlive the table.
ShellServices Recorder(std::vector<QString>& log, const QString& tag) {
  ShellServices services;
  services.showMessage = [&log, tag](const QString& caption, const QString& text, MessageIcon) {
    log.push_back(tag + ": " + caption + " / " + text);
  };
  services.startProgram = [&log, tag](const QByteArray& program,
                                      const QList<QByteArray>& arguments) {
    // The arguments are joined with '|' so their boundaries stay visible: {"/pt", "a b.png"} logs
    // as "/pt|a b.png", with the space kept inside one argument.
    log.push_back(tag + ": " + QString::fromUtf8(program + " " + arguments.join('|')));
  };
  return services;
}

// Each ScopedShellServices covers only its scope and restores the table it found when the scope
// ends.
TEST(ShellServicesTest, ScopedReplacementsNestAndRestore) {
  std::vector<QString> log;
  {
    ScopedShellServices outer(Recorder(log, "outer"));
    ShowMessage("Caption", "first", MessageIcon::Information);
    {
      // While inner is alive, calls go to it; once it ends, the following ShowMessage is logged by
      // outer again.
      ScopedShellServices inner(Recorder(log, "inner"));
      StartProgram("paint", {"/pt", "a b.png"});
    }
    ShowMessage("Caption", "second", MessageIcon::Warning);
    OpenDocument("/tmp/x.png");  // left empty in the recorder: a no-op, not a crash
  }
  const std::vector<QString> expected = {"outer: Caption / first", "inner: paint /pt|a b.png",
                                         "outer: Caption / second"};
  EXPECT_EQ(log, expected);
  // After both scopes end, the table active before the test is back, and its showMessage is set.
  EXPECT_TRUE(static_cast<bool>(CurrentShellServices().showMessage));
}

TEST(ShellServicesTest, SetterHandsBackThePreviousTable) {
  std::vector<QString> log;
  // Installs mine and keeps the table it replaced.
  ShellServices previous = SetShellServices(Recorder(log, "mine"));
  // Reinstalling the previous table hands mine back, so the round trip leaves the original table
  // in place.
  ShellServices mine = SetShellServices(std::move(previous));
  ASSERT_TRUE(static_cast<bool>(mine.showMessage));
  mine.showMessage("c", "t", MessageIcon::Error);
  EXPECT_EQ(log, std::vector<QString>{"mine: c / t"});
}

// QApplication's override cursor is a stack: two setOverrideCursor calls need two restores. The
// default services keep a single busy state instead.
TEST(ShellServicesTest, DefaultBusyCursorIsOneStateNotAStack) {
  ScopedShellServices defaults(DefaultShellServices());
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  SetBusyCursor();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // A second busy call must not stack: one RestoreCursor afterwards clears the override entirely.
  SetBusyCursor();
  RestoreCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  RestoreCursor();  // restoring the normal cursor again is harmless
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Only a real scheme keeps a target as a URL. A colon inside a path, or a drive letter like "C:",
// which QUrl would otherwise parse as a scheme, still yields a file URL, and so does a relative
// path.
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

// Runs interact on the first file dialog that opens modally while open() runs; interact must
// close it. The dialogs are the real Qt ones, on the offscreen platform.
template <typename Open>
auto WithFileDialog(Open open, const std::function<void(QFileDialog&)>& interact) {
  // Set once the first dialog has been handled, so a later poll neither runs interact on it again
  // nor on any dialog after it.
  bool seen = false;
  // A 5 ms timer whose ticks run inside the modal loop of the dialog that open() starts.
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // Ticks before the dialog is up, or after it was handled, do nothing.
    if (!dialog || seen) return;
    seen = true;
    interact(*dialog);
  });
  poll.start();
  auto result = open();
  // Fails when open() returned without any file dialog coming up modally.
  EXPECT_TRUE(seen);
  return result;
}

// Creates an empty file. The QFile closes on leaving the function; a failed open stops the calling
// test through the ASSERT.
void Touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(ShellServicesTest, OpenFilesDialogAppliesThePatternsBehindDescriptionsInParentheses) {
  ScopedShellServices defaults(DefaultShellServices());
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const char* name : {"a.jpg", "b.png", "c.txt"}) Touch(folder.filePath(name));
  // Three entries; the second and third have parentheses of their own in the description, before
  // the pattern group.
  const QString filter =
      "Image Files (*.jpg *.png);;JPEG Files (*.jpg;*.jpeg) (*.jpg *.jpeg);;PNG Files (*.png) "
      "(*.png)";

  const QList<QByteArray> chosen =
      WithFileDialog([&] { return ChooseOpenFiles(filter); },
                     [&](QFileDialog& dialog) {
                       EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
                       EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
                       // Also checks the extension the dialog adds to a typed name, and that the
                       // dialog has its size grip.
                       EXPECT_EQ(dialog.defaultSuffix(), "bmp");
                       EXPECT_TRUE(dialog.isSizeGripEnabled());
                       ASSERT_EQ(dialog.nameFilters().size(), 3);
                       // Shown: each description as written, the first one selected. The model
                       // behind the view holds the patterns Qt took from the entry.
                       const auto* model = dialog.findChild<QFileSystemModel*>();
                       ASSERT_NE(model, nullptr);
                       struct Shown {
                         QString description;
                         QStringList patterns;
                       };
                       // Only the last parenthesized group gives the patterns. The first entry's
                       // description drops its group, while the inner "(*.jpg;*.jpeg)" stays as
                       // part of the second's description and adds no patterns.
                       const Shown entries[] = {{"Image Files", {"*.jpg", "*.png"}},
                                                {"JPEG Files (*.jpg;*.jpeg)", {"*.jpg", "*.jpeg"}},
                                                {"PNG Files (*.png)", {"*.png"}}};
                       for (int i = 0; i < 3; ++i) {
                         SCOPED_TRACE(i);
                         // The first entry is selected on opening; the others are selected through
                         // their filter strings.
                         if (i > 0) dialog.selectNameFilter(dialog.nameFilters().value(i));
                         EXPECT_EQ(dialog.selectedNameFilter(), entries[i].description);
                         EXPECT_EQ(model->nameFilters(), entries[i].patterns);
                       }

                       dialog.setDirectory(folder.path());
                       auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
                       ASSERT_NE(name, nullptr);
                       // Two quoted names select both files; the result keeps the order typed,
                       // b.png before a.jpg.
                       name->setText("\"b.png\" \"a.jpg\"");
                       static_cast<QDialog&>(dialog).accept();  // Qt's own check of the choice runs
                     });
  EXPECT_EQ(chosen, (QList<QByteArray>{QFile::encodeName(folder.filePath("b.png")),
                                       QFile::encodeName(folder.filePath("a.jpg"))}));

  const QList<QByteArray> cancelled =
      WithFileDialog([&] { return ChooseOpenFiles(filter); }, [](QFileDialog& d) { d.reject(); });
  EXPECT_TRUE(cancelled.isEmpty());
}

// A dialog answers in text, where a name that is not UTF-8 reads with a replacement character;
// Qt's own dialog would then refuse the name as missing. Typed here as such an answer reads, it
// comes back as the file's bytes.
TEST(ShellServicesTest, OpenFilesDialogGivesTheBytesOfNamesThatAreNotUtf8) {
  ScopedShellServices defaults(DefaultShellServices());
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QByteArray where = QFile::encodeName(folder.path());
  const QByteArray odd = where + "/good\377.bmp";
  // close(-1) fails, so comparing close's result to 0 also checks that open created the file.
  ASSERT_EQ(::close(::open(odd.constData(), O_CREAT | O_WRONLY, 0644)), 0);
  const QList<QByteArray> chosen =
      WithFileDialog([] { return ChooseOpenFiles("Bitmaps (*.bmp)"); },
                     [&](QFileDialog& dialog) {
                       dialog.setDirectory(folder.path());
                       // Typed as the dialog shows the name: the byte \377 as U+FFFD.
                       dialog.findChild<QLineEdit*>("fileNameEdit")->setText(u"good\uFFFD.bmp"_s);
                       static_cast<QDialog&>(dialog).accept();
                     });
  // What comes back is the raw byte path, not its text form.
  EXPECT_EQ(chosen, QList<QByteArray>{odd});
  ::unlink(odd.constData());  // QTemporaryDir removes only names it can spell
}

// A started program gets its arguments as the very bytes given, a name that is not UTF-8 too.
TEST(ShellServicesTest, StartedProgramsGetTheirArgumentsAsBytes) {
  ScopedShellServices defaults(DefaultShellServices());
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QByteArray made = QFile::encodeName(folder.path()) + "/made \377 -n.png";
  // "--" ends touch's options, and the space and " -n" must stay inside the one argument rather
  // than split it.
  StartProgram("touch", {"--", made});
  struct stat st {};
  // The program runs on its own, so this waits up to 1000 × 10 ms = 10 s for the file to appear.
  for (int waited = 0; ::stat(made.constData(), &st) != 0 && waited < 1000; ++waited)
    ::usleep(10'000);
  EXPECT_EQ(::stat(made.constData(), &st), 0);
  ::unlink(made.constData());  // QTemporaryDir removes only names it can spell
}

TEST(ShellServicesTest, FolderDialogStartsInTheGivenFolderAndReturnsItAsGiven) {
  ScopedShellServices defaults(DefaultShellServices());
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  ASSERT_TRUE(QDir(root.path()).mkpath("start/inner"));
  const QString start = root.filePath("start");

  // Also the root folder, whose path already ends in a slash.
  for (const QString& folder : {start, QString("/")}) {
    SCOPED_TRACE(folder.toStdString());
    const QString chosen = WithFileDialog(
        [&] { return ChooseFolder("Select folder:", "Select", folder); },
        [&](QFileDialog& dialog) {
          EXPECT_EQ(dialog.windowTitle(), "Select folder:");
          EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Select");
          EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
          EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
          // It opens inside the folder, and confirming at once answers that folder.
          EXPECT_EQ(dialog.directory().path(), folder);
          EXPECT_EQ(dialog.selectedFiles(), QStringList{folder});
          static_cast<QDialog&>(dialog).accept();  // Qt's own check of the choice runs
        });
    EXPECT_EQ(chosen, folder);
  }

  const QString other =
      WithFileDialog([&] { return ChooseFolder("Select folder:", "Select", start); },
                     [&](QFileDialog& dialog) {
                       // Selecting a subfolder before confirming returns that subfolder instead.
                       dialog.selectFile(root.filePath("start/inner"));
                       static_cast<QDialog&>(dialog).accept();  // Qt's own check of the choice runs
                     });
  EXPECT_EQ(other, root.filePath("start/inner"));

  const QString cancelled =
      WithFileDialog([&] { return ChooseFolder("Select folder:", "Select", start); },
                     [](QFileDialog& d) { d.reject(); });
  // A cancelled folder dialog answers with an empty string.
  EXPECT_TRUE(cancelled.isEmpty());
}

TEST(ShellServicesTest, EmptyDialogMembersAnswerCancelled) {
  // A table with every member empty: each dialog call must answer as cancelled, with no dialog and
  // no crash.
  ScopedShellServices none{ShellServices{}};
  EXPECT_TRUE(ChooseOpenFiles("Bitmaps (*.bmp)").isEmpty());
  EXPECT_TRUE(ChooseFolder("Select folder:", "Select", "/").isEmpty());
}

TEST(SingleInstanceMarkerTest, HoldsItsNameSoASecondCopyCannotTakeIt) {
  // The process id in the name keeps test runs started at the same time apart.
  const QByteArray name = "hazewright-test-" + QByteArray::number(::getpid());
  const int first = HoldSingleInstanceMarker(name);
  ASSERT_GE(first, 0);
  // A second hold of the same name, even from this process, gets -1.
  EXPECT_EQ(HoldSingleInstanceMarker(name), -1);  // taken, and the caller carries on
  ::close(first);
  // Closing the descriptor releases the name, so it can be taken again.
  const int again = HoldSingleInstanceMarker(name);  // released with its holder
  EXPECT_GE(again, 0);
  if (again >= 0) ::close(again);
}

}  // namespace
}  // namespace hazewright
