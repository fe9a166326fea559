// The settings store through its real INI file.
#include "online/settings_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "tests/online/online_fixture.h"

namespace hazewright {
namespace {

const QString kSettings = QStringLiteral("Settings");

void WriteRaw(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

QByteArray ReadRaw(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SettingsStoreTest, LivesUnderTheXdgConfigFolder) {
  ScopedConfigHome config;
  EXPECT_EQ(DefaultSettingsFilePath(), config.SettingsFile());
  ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(DefaultSettingsFilePath(), QDir::homePath() + "/.config/QUORVEL/Hazewright.ini");
}

TEST(SettingsStoreTest, FirstStartReadsTheDefaults) {
  ScopedConfigHome config;
  const SettingsStore store;
  EXPECT_NO_THROW(store.Open());
  EXPECT_EQ(store.ReadInteger(kSettings, "ShowUpdate", 1), 1);
  EXPECT_EQ(store.ReadString(kSettings, "LastUpdateCheck", ""), "");
  EXPECT_EQ(store.ReadInteger(kSettings, "LastUpdateCheckCount", 0), 0);
  EXPECT_EQ(store.ReadString(kSettings, "CurrentURL", "fallback"), "fallback");
  EXPECT_FALSE(QFile::exists(config.SettingsFile())) << "reading creates nothing";
}

TEST(SettingsStoreTest, WritesEveryValueAsTextAndReadsItBack) {
  ScopedConfigHome config;
  SettingsStore store;
  store.WriteInteger(kSettings, "LastUpdateCheckCount", 5);
  store.WriteString(kSettings, "LastUpdateCheck", "14.12.2026");
  store.WriteString(kSettings, "CurrentVersion", QString::fromUtf8("2.2 ünïcode, with comma"));
  store.WriteInteger(kSettings, "ShowUpdate", -7);

  const QByteArray raw = ReadRaw(config.SettingsFile());
  EXPECT_TRUE(raw.contains("[Settings]")) << raw.toStdString();
  EXPECT_TRUE(raw.contains("LastUpdateCheckCount=5\n")) << raw.toStdString();
  EXPECT_TRUE(raw.contains("ShowUpdate=-7\n")) << raw.toStdString();

  const SettingsStore reader;  // a second store object sees the same file
  EXPECT_EQ(reader.ReadInteger(kSettings, "LastUpdateCheckCount", 0), 5);
  EXPECT_EQ(reader.ReadString(kSettings, "LastUpdateCheck", ""), "14.12.2026");
  EXPECT_EQ(reader.ReadString(kSettings, "CurrentVersion", ""),
            QString::fromUtf8("2.2 ünïcode, with comma"));
  EXPECT_EQ(reader.ReadInteger(kSettings, "ShowUpdate", 1), -7);
}

TEST(SettingsStoreTest, EntriesOfAnotherTypeRaiseAndNonNumbersReadAsDefault) {
  ScopedConfigHome config;
  WriteRaw(config.SettingsFile(),
           "[Settings]\n"
           "ShowUpdate=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n"
           "CurrentURL=@ByteArray(abc)\n"
           "CurrentVersion=a, b\n"
           "LastUpdateCheckCount=abc\n"
           "LastUpdateCheck=\n"
           "Big=99999999999\n");
  const SettingsStore store;
  struct Case {
    const char* name;
    const char* message;
  };
  for (const Case& c : {Case{"ShowUpdate", "Invalid data type for 'ShowUpdate'"},
                        Case{"CurrentURL", "Invalid data type for 'CurrentURL'"},
                        Case{"CurrentVersion", "Invalid data type for 'CurrentVersion'"}}) {
    try {
      store.ReadString(kSettings, c.name, "");
      ADD_FAILURE() << c.name << " did not raise";
    } catch (const SettingsError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  EXPECT_THROW(store.ReadInteger(kSettings, "ShowUpdate", 1), SettingsError);
  EXPECT_EQ(store.ReadInteger(kSettings, "LastUpdateCheckCount", 0), 0);
  EXPECT_EQ(store.ReadInteger(kSettings, "LastUpdateCheck", 4), 4) << "empty text";
  EXPECT_EQ(store.ReadInteger(kSettings, "Big", 1), 1) << "beyond 32 bits";
  EXPECT_EQ(store.ReadString(kSettings, "LastUpdateCheck", "dflt"), "");
}

TEST(SettingsStoreTest, FailedWriteRaisesNamingTheEntry) {
  ScopedConfigHome config;
  // A folder where the file should be: nothing can be saved there, even by root.
  ASSERT_TRUE(QDir().mkpath(config.SettingsFile()));
  SettingsStore store;
  try {
    store.WriteInteger(kSettings, "ShowUpdate", 0);
    ADD_FAILURE() << "the write did not raise";
  } catch (const SettingsError& error) {
    EXPECT_STREQ(error.what(), "Failed to set data for 'ShowUpdate'");
  }
}

}  // namespace
}  // namespace hazewright
