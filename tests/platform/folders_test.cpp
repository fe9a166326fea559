// Special folders and the writable-folder probe, on real temporary folders.
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>

namespace hazewright {
namespace {

// Sets or clears an environment variable for one test and puts the old value back.
class EnvOverride {
 public:
  EnvOverride(const char* name, std::optional<QByteArray> value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    if (value) {
      qputenv(name, *value);
    } else {
      qunsetenv(name);
    }
  }
  ~EnvOverride() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                QDir::NoDotAndDotDot);
}

TEST(IsFolderWritableTest, WritableFolderAnswersTrueAndLeavesNothingBehind) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const QString& form : {dir.path(), dir.path() + "/"}) {
    SCOPED_TRACE(form.toStdString());
    EXPECT_TRUE(IsFolderWritable(form));
    EXPECT_TRUE(Entries(dir.path()).isEmpty());
  }
}

TEST(IsFolderWritableTest, ExistingProbeFileAnswersFalseAndIsLeftUntouched) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString probe = dir.filePath("chk.tmp");
  QFile file(probe);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("left by an earlier run");
  file.close();
  ASSERT_TRUE(file.setPermissions(QFile::ReadOwner));
  const QDateTime modified = QFileInfo(probe).lastModified();

  EXPECT_FALSE(IsFolderWritable(dir.path()));

  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("left by an earlier run"));
  EXPECT_EQ(QFileInfo(probe).lastModified(), modified);
  EXPECT_EQ(QFileInfo(probe).permissions() & QFile::WriteOwner, QFile::Permissions());
}

TEST(IsFolderWritableTest, ProbeNameThatIsASymlinkIsNotFollowed) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString target = dir.filePath("elsewhere");
  ASSERT_TRUE(QFile::link(target, dir.filePath("chk.tmp")));  // dangling link

  EXPECT_FALSE(IsFolderWritable(dir.path()));
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_TRUE(QFileInfo(dir.filePath("chk.tmp")).isSymLink());
}

TEST(IsFolderWritableTest, FoldersThatCannotTakeAFileAnswerFalse) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile plain(dir.filePath("plain.txt"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();

  // /proc refuses new files even for root, so it stands in for read-only media.
  for (const QString& folder :
       {dir.filePath("missing"), dir.filePath("plain.txt"), QString("/proc")}) {
    SCOPED_TRACE(folder.toStdString());
    EXPECT_FALSE(IsFolderWritable(folder));
  }
  EXPECT_EQ(Entries(dir.path()), QStringList{"plain.txt"});
}

TEST(UserDataFolderTest, FollowsXdgDataHomeOnlyWhenAbsolute) {
  struct Case {
    std::optional<QByteArray> xdg;
    QString expected;
  };
  const Case cases[] = {
      {QByteArray("/srv/data"), "/srv/data"},
      {QByteArray("/srv/data/"), "/srv/data"},
      {QByteArray("relative/data"), "/home/tester/.local/share"},
      {QByteArray(""), "/home/tester/.local/share"},
      {std::nullopt, "/home/tester/.local/share"},
  };
  EnvOverride home("HOME", QByteArray("/home/tester"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg->toStdString() : std::string("(unset)"));
    EnvOverride xdg("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(UserDataFolder(), c.expected);
  }
}

TEST(DesktopFolderTest, NamesTheConfiguredDesktopWithoutTrailingSlash) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ASSERT_TRUE(QDir(home.path()).mkpath("config"));
  EnvOverride homeVar("HOME", home.path().toLocal8Bit());
  EnvOverride configVar("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());

  EXPECT_EQ(DesktopFolder(), home.path() + "/Desktop");

  QFile dirs(home.filePath("config/user-dirs.dirs"));
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch/\"\n");
  dirs.close();
  EXPECT_EQ(DesktopFolder(), home.path() + "/Schreibtisch");
}

TEST(PicturesFolderTest, NamesTheConfiguredPicturesBesideTheDesktopAndHome) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ASSERT_TRUE(QDir(home.path()).mkpath("config"));
  EnvOverride homeVar("HOME", home.path().toLocal8Bit());
  EnvOverride configVar("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());

  EXPECT_EQ(PicturesFolder(), home.path() + "/Pictures");
  EXPECT_EQ(HomeFolder(), home.path());

  QFile dirs(home.filePath("config/user-dirs.dirs"));
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_PICTURES_DIR=\"$HOME/Bilder/\"\n");
  dirs.close();
  EXPECT_EQ(PicturesFolder(), home.path() + "/Bilder");
  EXPECT_EQ(DesktopFolder(), home.path() + "/Schreibtisch");
}

}  // namespace
}  // namespace hazewright
