// Tests of the UI text lookup and of loading translation lines from the environment.
#include "text/translate.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace hazewright {
namespace {

// TranslationLanguage and TranslationLines are process-wide, so the fixture clears them and the
// variable around every test; otherwise one test's table would leak into the next.
class TranslateTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  static void Reset() {
    TranslationLanguage.clear();
    TranslationLines.clear();
    qunsetenv("HAZEWRIGHT_TRANSLATION");
  }

  // The file is written into the fixture's temporary directory and closed when it goes out of
  // scope, so it is flushed before the returned path is used. A failed open is only a non-fatal
  // failure, and the path is still returned.
  QString WriteFile(const QString& name, const QByteArray& contents) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    return path;
  }

  QTemporaryDir dir_;
};

TEST_F(TranslateTest, LooksUpTheFirstLineWithTheWholeKey) {
  struct Case {
    const char* name;
    QString language;
    QStringList lines;
    QString english;
    QString expected;
  };
  // In "empty first match stops the walk", "{Send}" starts with key "{Send}" and leaves an empty
  // rest, so "Send" comes back without reaching the second line. In "closing brace is part of the
  // key", "{Send feedback}…" does not start with "{Send}", so the second line wins.
  const Case cases[] = {
      {"no language, matching line", "", {"{Send}Senden"}, "Send", "Send"},
      {"translated", "de", {"{Send}Senden"}, "Send", "Senden"},
      {"case matters", "de", {"{Send}Senden"}, "send", "send"},
      {"empty first match stops the walk", "de", {"{Send}", "{Send}Senden"}, "Send", "Send"},
      {"first of two matches", "de", {"{Send}Senden", "{Send}Abschicken"}, "Send", "Senden"},
      {"placeholder kept", "de", {"{About %s}Über %s"}, "About %s", "Über %s"},
      {"leading spaces kept", "de", {"{OK}  Gut"}, "OK", "  Gut"},
      {"no line", "de", {"{Send}Senden"}, "Info", "Info"},
      {"no lines at all", "de", {}, "Info", "Info"},
      {"closing brace is part of the key",
       "de",
       {"{Send feedback}Rückmeldung", "{Send}Senden"},
       "Send",
       "Senden"},
      {"key only at the line's start", "de", {" {Send}Senden", "x{Send}Senden"}, "Send", "Send"},
      {"text not trimmed", "de", {"{Send}Senden"}, "Send ", "Send "},
      {"braces inside the text", "de", {"{{a}}b"}, "{a}", "b"},
      {"empty text", "de", {"{}leer"}, "", "leer"},
      {"empty text without a line", "de", {"{Send}Senden"}, "", ""},
      {"translation containing the key", "de", {"{Send}{Send}"}, "Send", "{Send}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TranslationLanguage = c.language;
    TranslationLines = c.lines;
    EXPECT_EQ(TranslateText(c.english), c.expected);
  }
}

// The lookup takes the text with its placeholder, and the caller fills it in afterwards, so the
// translation decides where %s goes.
TEST_F(TranslateTest, PlaceholderIsFilledAfterTheLookup) {
  TranslationLanguage = "fr";
  TranslationLines = {"{About %s}À propos de %s"};
  EXPECT_EQ(TranslateText("About %s").replace("%s", "Hazewright"), "À propos de Hazewright");
}

TEST_F(TranslateTest, LoadsLinesAndLanguageFromTheEnvironment) {
  struct Case {
    const char* name;
    QString fileName;
    QByteArray contents;
    QString language;
    QStringList lines;
  };
  // completeBaseName drops only the last suffix, so "pt_BR.v2.txt" gives "pt_BR.v2". An empty file
  // splits into one empty line, which is removed as a final break, leaving no lines while the
  // language is still set.
  const Case cases[] = {
      {"CRLF with BOM",
       "fr.txt",
       "\xEF\xBB\xBF{Send}Envoyer\r\n{About %s}\xC3\x80 propos de %s\r\n",
       "fr",
       {"{Send}Envoyer", "{About %s}À propos de %s"}},
      {"LF without a final break",
       "de.lang",
       "{Send}Senden\n{OK}Gut",
       "de",
       {"{Send}Senden", "{OK}Gut"}},
      {"inner empty line and trailing spaces kept",
       "pt_BR.v2.txt",
       "{OK}Ok  \r\n\r\n{Send}Enviar\n",
       "pt_BR.v2",
       {"{OK}Ok  ", "", "{Send}Enviar"}},
      {"empty file", "xx.txt", "", "xx", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty table, so a value left by an earlier case cannot make a later
    // expectation pass.
    Reset();
    qputenv("HAZEWRIGHT_TRANSLATION", WriteFile(c.fileName, c.contents).toLocal8Bit());
    LoadTranslationFromEnvironment();
    EXPECT_EQ(TranslationLanguage, c.language);
    EXPECT_EQ(TranslationLines, c.lines);
  }
  // The loaded table is the one the lookup uses.
  qputenv("HAZEWRIGHT_TRANSLATION", WriteFile("fr.txt", "{Send}Envoyer\r\n").toLocal8Bit());
  // fr.txt is rewritten with new contents, so this checks that the lookup sees the freshly loaded
  // table.
  LoadTranslationFromEnvironment();
  EXPECT_EQ(TranslateText("Send"), "Envoyer");
}

TEST_F(TranslateTest, WithoutAReadableFileNothingChanges) {
  const QStringList lines = {"{Send}Senden"};
  // The three values are an unset variable, a path to a missing file and the directory itself.
  // Each must leave the preset German table as it was.
  for (const QByteArray& value :
       {QByteArray(), dir_.filePath("missing.txt").toLocal8Bit(), dir_.path().toLocal8Bit()}) {
    SCOPED_TRACE(value.toStdString());
    TranslationLanguage = "de";
    TranslationLines = lines;
    // The empty QByteArray marks the case where the variable is unset rather than set to nothing.
    if (value.isEmpty()) {
      qunsetenv("HAZEWRIGHT_TRANSLATION");
    } else {
      qputenv("HAZEWRIGHT_TRANSLATION", value);
    }
    LoadTranslationFromEnvironment();
    EXPECT_EQ(TranslationLanguage, "de");
    EXPECT_EQ(TranslationLines, lines);
  }
}

}  // namespace
}  // namespace hazewright
