// The About box's falling characters: a table of drops on a grid of 8 x 12 cells, stepped and
// drawn into an image. No widget: the box owns the image and repaints the cells reported back.
#pragma once

#include <QColor>
#include <QFont>
#include <QRegion>
#include <QString>
#include <array>

class QPainter;

namespace hazewright {

// One falling column of characters.
struct TMatrixDrop {
  int Column = 0;
  int Row = 0;         // the head's grid row, 0 to matrixHeight + 1
  int Speed = 1;       // 1 to 3: moves on steps whose counter is a multiple of it
  int Brightness = 0;  // 0 to 99
};

class TMatrixRain {
 public:
  static constexpr int kMaxDrops = 5000;
  static constexpr int kCharWidth = 8;
  static constexpr int kCharHeight = 12;

  TMatrixRain();

  // Restarts the step counter and lays the grid over a surface of the given size.
  void Start(int bitmapWidth, int bitmapHeight);
  // Recreates the drops on the grid taken at Start; the step counter goes on.
  void SetupMatrix();
  // Two drops per column, drawn afresh from the random generator.
  void CreateDrops();
  void AddDrop();
  // One step: every drop draws a random character of the set and moves when its speed says so.
  void StepMatrix(QPainter& canvas);
  void DrawDropChar(QPainter& canvas, const TMatrixDrop& drop, QChar character);

  // Cells drawn since the last call, in the surface's coordinates.
  QRegion TakeChanged();

  void SetChars(const QString& chars) { MatrixChars_ = chars; }
  int MatrixWidth() const { return matrixWidth_; }
  int MatrixHeight() const { return matrixHeight_; }
  int DropCount() const { return DropCount_; }
  int StepCounter() const { return StepCounter_; }
  TMatrixDrop& Drop(int index) { return drops_[static_cast<std::size_t>(index)]; }
  const QFont& Font() const { return font_; }

  static QColor HeadColour(int brightness);
  static QColor TrailColour(int brightness);

 private:
  QRect Cell(int column, int row) const;
  void DrawChar(QPainter& canvas, QRect cell, QChar character, QColor colour);

  // Allocated once with the box; only the first DropCount_ records are in use.
  std::array<TMatrixDrop, kMaxDrops> drops_{};
  int DropCount_ = 0;
  int StepCounter_ = 0;
  int bitmapWidth_ = 0;
  int bitmapHeight_ = 0;
  int matrixWidth_ = 0;
  int matrixHeight_ = 0;
  QString MatrixChars_ = QStringLiteral("quq");
  QFont font_;
  QRegion changed_;
};

}  // namespace hazewright
