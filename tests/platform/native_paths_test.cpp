// File URLs made from a name's bytes, and names a text-only dialog gave traced back to the files.
#include "platform/native_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <system_error>

namespace hazewright {
namespace {

using namespace Qt::StringLiterals;

QByteArray PathBytes(const QUrl& url) {
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

TEST(LocalFileUrlTest, NamesInUtf8AreSpelledAsQtSpellsThem) {
  for (const QString& path :
       {u"/home/u/My Pictures/-n \"quoted\" 'it's; #1 100%.png"_s, u"/tmp/\u00e9t\u00e9 [1]?.jpg"_s,
        u"/a/b~c/d+e=f&g@h:i.bmp"_s, u"/"_s}) {
    SCOPED_TRACE(path.toStdString());
    const QUrl url = LocalFileUrl(QFile::encodeName(path));
    EXPECT_EQ(url, QUrl::fromLocalFile(path));
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    EXPECT_EQ(url.toLocalFile(), path);
  }
}

TEST(LocalFileUrlTest, BytesThatAreNotUtf8TravelAsEscapes) {
  const QByteArray path = "/pictures/odd\377 folder/good\376\200.bmp";
  const QUrl url = LocalFileUrl(path);
  ASSERT_TRUE(url.isValid());
  EXPECT_TRUE(url.isLocalFile());
  EXPECT_EQ(url.toEncoded(), "file:///pictures/odd%FF%20folder/good%FE%80.bmp");
  EXPECT_EQ(PathBytes(url), path);
}

TEST(LocalFileUrlTest, ARelativePathIsTakenFromTheCurrentFolder) {
  EXPECT_EQ(PathBytes(LocalFileUrl("pics/a\377.png")),
            QFile::encodeName(QDir::currentPath()) + "/pics/a\377.png");
}

class NativePathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    root_ = QFile::encodeName(folder_.path());
    ASSERT_EQ(::mkdir((root_ + "/odd\377dir").constData(), 0755), 0);
    for (const char* name : {"/plain.png", "/good\377.bmp", "/twin\376.png", "/twin\375.png",
                             "/real\357\277\275.gif", "/odd\377dir/inner\377.jpg"}) {
      const int fd = ::open((root_ + name).constData(), O_CREAT | O_WRONLY, 0644);
      ASSERT_GE(fd, 0) << name;
      ::close(fd);
    }
  }

  // QTemporaryDir removes only the names it can spell.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(root_.toStdString()), ignored);
  }

  // What Qt shows for a path: its bytes as text, an odd byte as a replacement character.
  QString Shown(const char* name) const { return QFile::decodeName(root_ + name); }

  QTemporaryDir folder_;
  QByteArray root_;
};

TEST_F(NativePathsTest, ShownNamesComeBackAsTheFilesBytes) {
  struct Case {
    const char* name;
    const char* shownAs;  // the file whose name the dialog showed
    QByteArray expected;  // what comes back, below the folder
  };
  const Case cases[] = {
      {"plain name", "/plain.png", "/plain.png"},
      {"odd byte", "/good\377.bmp", "/good\377.bmp"},
      {"odd folder and file", "/odd\377dir/inner\377.jpg", "/odd\377dir/inner\377.jpg"},
      // A name whose bytes are the replacement character itself is found as it reads.
      {"replacement character", "/real\357\277\275.gif", "/real\357\277\275.gif"},
      // Two files read the same: nothing tells which one was meant, so the text stays.
      {"twins", "/twin\376.png", "/twin\357\277\275.png"},
      {"missing plain", "/missing.png", "/missing.png"},
      {"missing odd", "/gone\377.png", "/gone\357\277\275.png"},
  };
  QStringList shown;
  for (const Case& c : cases) shown << Shown(c.shownAs);
  const QList<QByteArray> paths = NativePathsOf(shown);
  ASSERT_EQ(paths.size(), qsizetype{std::size(cases)});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(paths[static_cast<qsizetype>(i)], root_ + cases[i].expected);
  }
}

}  // namespace
}  // namespace hazewright
