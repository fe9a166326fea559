// The check log and the scrambler of the stored download address.
#include "online/check_helpers.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

#include "tests/online/online_fixture.h"

namespace hazewright {
namespace {

// Blank means whitespace-only or null: such entries leave the log empty and CheckFailed false,
// while any other entry sets CheckFailed and is joined to the earlier ones with "\r\r".
TEST(CheckLogTest, BlankEntriesAreIgnoredOthersJoinWithTwoCarriageReturns) {
  TCheckLog log;
  AddCheckLog(log, QStringLiteral(" \t\r\n"));
  AddCheckLog(log, QString());
  EXPECT_EQ(log.CheckLog, "");
  EXPECT_FALSE(log.CheckFailed);

  // The entry is kept with its spaces: trimming only decides whether it is blank, and the stored
  // text is unchanged.
  AddCheckLog(log, QStringLiteral(" first "));
  EXPECT_TRUE(log.CheckFailed);
  AddCheckLog(log, QStringLiteral("HTTPS Response:\rrefused"));
  EXPECT_EQ(log.CheckLog, " first \r\rHTTPS Response:\rrefused");

  ClearCheckLog(log);
  EXPECT_EQ(log.CheckLog, "");
  EXPECT_FALSE(log.CheckFailed);
}

TEST(ScramblerTest, KnownVectors) {
  // Computed independently from the key-stream rule.
  EXPECT_EQ(ScrambleText(QString::fromUtf8("https://a.b/é"), kUrlScrambleSeed),
            "324037CC10834A2DCC2D700090BB");
  EXPECT_EQ(ScrambleText("Hi", 0), "4827");
  EXPECT_EQ(ScrambleText("", 1234), "");
  EXPECT_EQ(UnscrambleText("324037CC10834A2DCC2D700090BB", kUrlScrambleSeed),
            QString::fromUtf8("https://a.b/é"));
}

TEST(ScramblerTest, RoundTripsRandomTextsAsUpperCaseHex) {
  // A fixed generator seed makes any failing round reproducible.
  QRandomGenerator random(20261214);
  static const QRegularExpression kUpperHex(QStringLiteral("^[0-9A-F]*$"));
  for (int round = 0; round < 300; ++round) {
    QString text;
    const int length = random.bounded(0, 40);
    for (int i = 0; i < length; ++i) {
      // ASCII, Latin, CJK and astral code points, never lone surrogates.
      const char32_t ranges[][2] = {
          {0x20, 0x7E}, {0xA0, 0x17F}, {0x4E00, 0x9FFF}, {0x1F300, 0x1F64F}};
      const auto& range = ranges[random.bounded(4)];
      // bounded(n) returns 0 to n-1, so adding one to the span makes both ends of the range
      // reachable.
      const char32_t code = range[0] + random.bounded(range[1] - range[0] + 1);
      text += QString::fromUcs4(&code, 1);
    }
    const auto seed = static_cast<std::uint16_t>(random.bounded(65536));
    const QString scrambled = ScrambleText(text, seed);
    EXPECT_TRUE(kUpperHex.match(scrambled).hasMatch()) << scrambled.toStdString();
    // Two digits per UTF-8 byte: a CJK character takes 3 bytes and 6 digits, and an astral one
    // takes 4 bytes and 8.
    EXPECT_EQ(scrambled.size(), 2 * text.toUtf8().size());
    EXPECT_EQ(UnscrambleText(scrambled, seed), text);
    EXPECT_EQ(UnscrambleText(scrambled.toLower(), seed), text) << "lower-case digits";
    EXPECT_EQ(UnscrambleText(scrambled + u'7', seed), text) << "a last odd character";
  }
}

// One bad pair anywhere voids the whole text, rather than returning whatever decoded before it.
TEST(ScramblerTest, AnyBadPairGivesTheEmptyText) {
  const QString good = ScrambleText("abcdef", 99);
  EXPECT_EQ(UnscrambleText(good.left(6) + "G1" + good.mid(8), 99), "");
  EXPECT_EQ(UnscrambleText(good + "Z1", 99), "") << "earlier pairs were fine";
  EXPECT_EQ(UnscrambleText(" 1" + good, 99), "");
  EXPECT_EQ(UnscrambleText("7", 99), "");
}

}  // namespace
}  // namespace hazewright
