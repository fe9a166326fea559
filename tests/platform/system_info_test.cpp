// Machine id by keyed hash, locale code and the OS line.
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace hazewright {
namespace {

// Writes content to a file in dir and returns its path. EXPECT rather than ASSERT because the
// function returns a value; the QFile closes at the end of the function, so the content is on disk
// before the path is used.
QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& content) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
  return path;
}

TEST(MachineGuidTest, IsAKeyedHashOfTheMachineIdNeverTheIdItself) {
  QTemporaryDir dir;
  // 32 hex digits and a trailing newline; the newline is accepted.
  const QString path = WriteFile(dir, "machine-id", "0123456789abcdef0123456789abcdef\n");
  const QString guid = GetMachineGuid(path);
  // HMAC-SHA256(key = machine id, message = application id), computed independently.
  EXPECT_EQ(guid.toStdString(), "4c12a158-11bb-4bb2-b58f-72c93f8703bb");
  EXPECT_EQ(GetMachineGuid(path), guid) << "stable across calls";
  // With the dashes removed, the id's digits cannot hide across group boundaries either.
  EXPECT_FALSE(QString(guid).remove(u'-').contains(QStringLiteral("0123456789abcdef")));

  // Uppercase hex, no newline, last digit changed. The result must have the version-4 UUID form:
  // the third group starts with 4, the fourth with 8, 9, a or b.
  const QString other = WriteFile(dir, "other-id", "0123456789ABCDEF0123456789ABCDEE");
  const QString otherGuid = GetMachineGuid(other);
  EXPECT_TRUE(
      QRegularExpression(
          QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
          .match(otherGuid)
          .hasMatch())
      << otherGuid.toStdString();
  // Changing one digit of the id changes the result.
  EXPECT_NE(otherGuid, GetMachineGuid(path));
}

TEST(MachineGuidTest, MissingFileIsEmptyAndMalformedFileRaises) {
  QTemporaryDir dir;
  EXPECT_EQ(GetMachineGuid(dir.filePath("absent")), QString());
  // A folder at the path is treated like a missing file and yields an empty string, not an error.
  EXPECT_EQ(GetMachineGuid(dir.path()), QString()) << "a folder cannot be read as the id";
  // Malformed content throws: empty, 4 digits, a non-hex 'g', and 34 digits, one pair too many.
  for (const QByteArray& content :
       {QByteArray(""), QByteArray("0123"), QByteArray("0123456789abcdef0123456789abcdeg"),
        QByteArray("0123456789abcdef0123456789abcdef00")}) {
    const QString path = WriteFile(dir, "bad-id", content);
    EXPECT_THROW(GetMachineGuid(path), SystemInfoError) << content.toStdString();
  }
}

TEST(LocaleCodeTest, LanguageAndCountryOrXx) {
  // The C and POSIX locales name no language and country and give "xx".
  const std::pair<QLocale, const char*> cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), "en-US"},
      {QLocale(QLocale::German, QLocale::Germany), "de-DE"},
      {QLocale(QLocale::Portuguese, QLocale::Brazil), "pt-BR"},
      {QLocale(QLocale::Turkish, QLocale::Turkey), "tr-TR"},
      {QLocale::c(), "xx"},
      {QLocale(QStringLiteral("POSIX")), "xx"},
  };
  for (const auto& [locale, expected] : cases) {
    EXPECT_EQ(LocaleCode(locale).toStdString(), expected) << locale.name().toStdString();
  }
  // The system's own locale must give either "xx" or a language-COUNTRY code.
  const QString system = GetLocaleCode();
  EXPECT_TRUE(system == QStringLiteral("xx") ||
              QRegularExpression(QStringLiteral("^[a-z]{2,3}-[A-Z]{2}$")).match(system).hasMatch())
      << system.toStdString();
}

TEST(OsLineTest, FillsThePatternFromNameAndKernelVersion) {
  struct Case {
    const char* name;
    const char* kernel;
    bool is64;
    const char* expected;
  };
  // The version comes from the kernel string's first two numbers and the build from its third.
  // "6.1.0-18-amd64" gives 6.1 and build 0, "6.7.12" build 12; "5" fills in 5.0 and build 0, and
  // "" gives 0.0 and build 0. "%2" in a name must come through as written.
  const Case cases[] = {
      {"Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", true,
       "Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)"},
      {"Fedora Linux 39", "6.7.12", false,
       "Fedora Linux 39 (Version 6.7, Build 12, 32-bit Edition)"},
      {"Odd %2 name", "5", true, "Odd %2 name (Version 5.0, Build 0, 64-bit Edition)"},
      {"Unknown", "", true, "Unknown (Version 0.0, Build 0, 64-bit Edition)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OsLine(QString::fromUtf8(c.name), QString::fromUtf8(c.kernel), c.is64).toStdString(),
              c.expected);
  }
  // Only the shape is checked for the real machine, whose values vary.
  EXPECT_TRUE(GetOsLine().contains(QStringLiteral("(Version ")));
}

}  // namespace
}  // namespace hazewright
