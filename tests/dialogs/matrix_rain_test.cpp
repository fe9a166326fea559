// The falling characters: drops per column, the random draws, movement, the tail eraser and the
// colours read back from the drawn image.
#include "dialogs/matrix_rain.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "platform/random.h"

namespace hazewright {
namespace {

constexpr int kW = TMatrixRain::kCharWidth;
constexpr int kH = TMatrixRain::kCharHeight;

// The colours found in one cell of the image.
std::set<std::tuple<int, int, int>> CellColours(const QImage& image, int column, int row) {
  std::set<std::tuple<int, int, int>> colours;
  for (int y = row * kH; y < (row + 1) * kH; ++y) {
    for (int x = column * kW; x < (column + 1) * kW; ++x) {
      const QColor c = image.pixelColor(x, y);
      colours.insert({c.red(), c.green(), c.blue()});
    }
  }
  return colours;
}

using Colours = std::set<std::tuple<int, int, int>>;

TEST(MatrixRainTest, TwoDropsPerColumnUpToTheTableSize) {
  struct Case {
    int columns;
    int drops;
  };
  for (const Case c : {Case{57, 114}, Case{3000, 5000}, Case{1, 2}, Case{0, 0}}) {
    SCOPED_TRACE(c.columns);
    auto rain = std::make_unique<TMatrixRain>();
    rain->Start(c.columns * kW + kW - 1, 30 * kH + 5);  // partial cells do not count
    EXPECT_EQ(rain->MatrixWidth(), c.columns);
    EXPECT_EQ(rain->MatrixHeight(), 30);
    ASSERT_EQ(rain->DropCount(), c.drops);
    std::map<int, int> perColumn;
    for (int i = 0; i < rain->DropCount(); ++i) {
      EXPECT_EQ(rain->Drop(i).Column, i % c.columns);
      ++perColumn[rain->Drop(i).Column];
    }
    for (const auto& [column, count] : perColumn) {
      // 5000 drops over 3000 columns: a second drop only in columns 0 to 1999.
      const int expected = c.drops == 5000 && column >= 2000 ? 1 : 2;
      ASSERT_EQ(count, expected) << "column " << column;
    }
    rain->AddDrop();  // the table never grows past its size
    EXPECT_EQ(rain->DropCount(), c.drops == 5000 ? 5000 : c.drops + (c.columns > 0 ? 1 : 0));
  }
}

TEST(MatrixRainTest, EachDropDrawsRowThenSpeedThenBrightness) {
  SeedRandom(1234);
  struct Drawn {
    int row, speed, brightness;
  };
  std::vector<Drawn> expected;
  for (int i = 0; i < 2 * 7; ++i) {
    const int row = Random(20);
    const int speed = Random(3) + 1;
    expected.push_back({row, speed, Random(100)});
  }
  SeedRandom(1234);
  TMatrixRain rain;
  rain.Start(7 * kW, 20 * kH);
  ASSERT_EQ(rain.DropCount(), 14);
  for (int i = 0; i < 14; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rain.Drop(i).Row, expected[i].row);
    EXPECT_EQ(rain.Drop(i).Speed, expected[i].speed);
    EXPECT_EQ(rain.Drop(i).Brightness, expected[i].brightness);
  }
}

TEST(MatrixRainTest, DropsMoveOnStepsThatAreMultiplesOfTheirSpeed) {
  TMatrixRain rain;
  rain.Start(kW, 40 * kH);  // one column, two drops
  QImage image(kW, 40 * kH, QImage::Format_RGB32);
  QPainter painter(&image);
  rain.Drop(0) = {0, 5, 3, 50};
  rain.Drop(1) = {0, 5, 1, 50};
  std::vector<int> slow, fast;
  for (int step = 0; step < 7; ++step) {
    ASSERT_EQ(rain.StepCounter(), step);
    rain.StepMatrix(painter);
    slow.push_back(rain.Drop(0).Row);
    fast.push_back(rain.Drop(1).Row);
  }
  EXPECT_EQ(slow, (std::vector<int>{6, 6, 6, 7, 7, 7, 8}));  // steps 0, 3 and 6
  EXPECT_EQ(fast, (std::vector<int>{6, 7, 8, 9, 10, 11, 12}));
}

TEST(MatrixRainTest, ADropPastTheBottomRestartsAtTheTopWithNewSpeedAndBrightness) {
  TMatrixRain rain;
  rain.Start(2 * kW, 10 * kH);
  QImage image(2 * kW, 12 * kH, QImage::Format_RGB32);
  QPainter painter(&image);
  rain.Drop(1) = {1, 11, 1, 7};  // row matrixHeight + 1: the next move wraps
  rain.Drop(0) = {0, 3, 2, 7};
  for (int i = 2; i < rain.DropCount(); ++i) rain.Drop(i) = {i % 2, 0, 2, 0};

  // Each drop draws its character first; only the wrapping one draws speed and brightness.
  SeedRandom(99);
  Random(3);  // drop 0's character
  Random(3);  // drop 1's character
  const int speed = Random(3) + 1;
  const int brightness = Random(100);
  SeedRandom(99);
  rain.StepMatrix(painter);

  EXPECT_EQ(rain.Drop(1).Column, 1);
  EXPECT_EQ(rain.Drop(1).Row, 0);
  EXPECT_EQ(rain.Drop(1).Speed, speed);
  EXPECT_EQ(rain.Drop(1).Brightness, brightness);
  EXPECT_EQ(rain.Drop(0).Row, 4);  // not at the bottom: just one row down
  EXPECT_EQ(rain.Drop(0).Brightness, 7);
}

TEST(MatrixRainTest, TheTailEraserRunsFortyRowsBehindCyclically) {
  // 33 rows: the column counts 34 rows for the eraser, so it lies 6 above the head, or 28
  // below it while the head is in rows 0 to 5.
  struct Case {
    int head;
    int erased;
  };
  for (const Case c : {Case{10, 4}, Case{6, 0}, Case{33, 27}, Case{34, 28}, Case{5, 33},
                       Case{2, 30}, Case{0, 28}}) {
    SCOPED_TRACE(c.head);
    TMatrixRain rain;
    rain.Start(2 * kW, 33 * kH);
    QImage image(2 * kW, 36 * kH, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    rain.DrawDropChar(painter, {1, c.head, 1, 0}, u'q');  // brightness 0: black on black
    painter.end();
    const Colours black = {{0, 0, 0}}, white = {{255, 255, 255}};
    for (int row = 0; row < 36; ++row) {
      const bool drawn = row == c.erased || row == c.head || (c.head > 0 && row == c.head - 1);
      ASSERT_EQ(CellColours(image, 1, row), drawn ? black : white) << "row " << row;
      ASSERT_EQ(CellColours(image, 0, row), white) << "row " << row;
    }
  }
}

TEST(MatrixRainTest, HeadAndTrailColoursScaleWithBrightness) {
  struct Case {
    int brightness;
    std::tuple<int, int, int> head, trail;
  };
  const Case cases[] = {
      {99, {148, 252, 98}, {49, 84, 32}},
      {50, {74, 127, 49}, {24, 42, 16}},
      {1, {1, 2, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brightness);
    TMatrixRain rain;
    rain.Start(3 * kW, 20 * kH);
    QImage image(3 * kW, 20 * kH, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    rain.DrawDropChar(painter, {2, 7, 1, c.brightness}, u'q');
    painter.end();
    EXPECT_EQ(CellColours(image, 2, 7), (Colours{{0, 0, 0}, c.head}));
    const Colours trail =
        std::get<1>(c.trail) == 0 ? Colours{{0, 0, 0}} : Colours{{0, 0, 0}, c.trail};
    EXPECT_EQ(CellColours(image, 2, 6), trail);
    EXPECT_EQ(CellColours(image, 2, 5), (Colours{{0, 0, 0}}));
  }
}

TEST(MatrixRainTest, ReportsTheCellsItDrew) {
  TMatrixRain rain;
  rain.Start(4 * kW, 50 * kH);
  QImage image(4 * kW, 50 * kH, QImage::Format_RGB32);
  QPainter painter(&image);
  rain.TakeChanged();
  rain.DrawDropChar(painter, {3, 45, 1, 60}, u'u');
  const QRegion changed = rain.TakeChanged();
  EXPECT_EQ(changed, QRegion(3 * kW, 5 * kH, kW, kH) + QRegion(3 * kW, 44 * kH, kW, 2 * kH));
  EXPECT_TRUE(rain.TakeChanged().isEmpty());
}

}  // namespace
}  // namespace hazewright
