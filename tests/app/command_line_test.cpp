// The window program's command line: options, and files put into the list by the drop rule.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTreeWidget>

#include "tests/app/app_fixture.h"

namespace hazewright {
namespace {

// Each case passes a list of argument bytes to ParseStartArguments and checks all four results.
// For example, {"a.jpg","-h"} sets help and still keeps a.jpg as a file, and the error names only
// the first unknown option, '--bogus' and not '-q', while b.jpg after it is still collected.
TEST(StartArgumentsTest, OptionsFilesAndMistakes) {
  struct Case {
    QList<QByteArray> arguments;
    bool help;
    bool version;
    QList<QByteArray> files;
    QString error;
  };
  const Case cases[] = {
      {{}, false, false, {}, {}},
      {{"a.jpg", "b c.png"}, false, false, {"a.jpg", "b c.png"}, {}},
      {{"--help"}, true, false, {}, {}},
      {{"a.jpg", "-h"}, true, false, {"a.jpg"}, {}},
      {{"--version"}, false, true, {}, {}},
      // After "--" names that look like options are files.
      {{"--", "--help", "-x.jpg"}, false, false, {"--help", "-x.jpg"}, {}},
      {{"-"}, false, false, {"-"}, {}},
      // Bytes that are not UTF-8 stay as they are.
      {{"good\xff.bmp", "--", "-stylesheet=evil.bmp"},
       false,
       false,
       {"good\xff.bmp", "-stylesheet=evil.bmp"},
       {}},
      {{"a.jpg", "--bogus", "-q", "b.jpg"},
       false,
       false,
       {"a.jpg", "b.jpg"},
       "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    const TStartArguments parsed = ParseStartArguments(c.arguments);
    // The arguments joined with spaces label any failed expectation, so the failing case can be
    // told apart.
    const std::string line = c.arguments.join(' ').toStdString();
    EXPECT_EQ(parsed.help, c.help) << line;
    EXPECT_EQ(parsed.version, c.version) << line;
    EXPECT_EQ(parsed.files, c.files) << line;
    EXPECT_EQ(parsed.error, c.error) << line;
  }
}

// QtArgumentCount gives how many leading argv entries Qt may read, counting the program name. For
// {"hazewright","-platform","offscreen","--","--","-reverse"} it gives 3, stopping at the first
// "--", so the words after it, even a second "--", are never counted.
TEST(StartArgumentsTest, QtSeesOnlyTheWordsBeforeTheFirstDoubleDash) {
  struct Case {
    std::vector<const char*> argv;
    int qtCount;
  };
  const Case cases[] = {
      {{"hazewright"}, 1},
      {{"hazewright", "-style", "fusion", "a.jpg"}, 4},
      {{"hazewright", "--", "-stylesheet=evil.bmp"}, 1},
      {{"hazewright", "-platform", "offscreen", "--", "--", "-reverse"}, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QtArgumentCount(static_cast<int>(c.argv.size()), c.argv.data()), c.qtCount)
        << c.argv.size();
}

// Adds helpers that make empty files under the fixture's temporary root and read back the list's
// captions.
class StartFilesTest : public AppFormFixture {
 protected:
  // The parent folders are made first because names like "sub/B.TIFF" need them, and opening for
  // writing leaves an empty file.
  void MakeFile(const QString& name) {
    ASSERT_TRUE(QDir(root_.path()).mkpath(QFileInfo(root_.filePath(name)).path()));
    QFile file(root_.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }

  QStringList Captions(const TAppForm& form) {
    const auto* list = Find<QTreeWidget>(form, "ListView1");
    QStringList captions;
    // A missing list yields no captions, so the expectation fails on content instead of crashing.
    if (list == nullptr) return captions;
    for (int i = 0; i < list->topLevelItemCount(); ++i) captions << list->topLevelItem(i)->text(0);
    return captions;
  }
};

// OpenStartFiles follows the drop rule, so only image names that are files get listed; notes.txt,
// noext and the folder album.jpg are skipped.
TEST_F(StartFilesTest, ImagesAreListedAsIfDroppedOthersAndFoldersAreNot) {
  for (const char* name : {"a.jpg", "sub/B.TIFF", "notes.txt", "c.png", "noext"}) MakeFile(name);
  ASSERT_TRUE(QDir(root_.path()).mkpath("album.jpg"));  // a folder with an image's name
  std::unique_ptr<TAppForm> form = Create();

  // The current folder is switched to sub so that "B.TIFF" and "./../sub//../c.png" resolve
  // against it. It is restored afterwards so that later tests see the old folder.
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(root_.filePath("sub")));
  const auto native = [this](const char* name) { return QFile::encodeName(root_.filePath(name)); };
  OpenStartFiles(*form, {native("a.jpg"), "B.TIFF", native("notes.txt"), native("album.jpg"),
                         "./../sub//../c.png", native("noext"), native("a.jpg")});
  QDir::setCurrent(previous);

  // Relative names become full paths; the second a.jpg is the same entry.
  EXPECT_EQ(Captions(*form), (QStringList{root_.filePath("a.jpg"), root_.filePath("sub/B.TIFF"),
                                          root_.filePath("c.png")}));
}

}  // namespace
}  // namespace hazewright
