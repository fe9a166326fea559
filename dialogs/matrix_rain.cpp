// Steps and draws the falling characters of the About box.
#include "dialogs/matrix_rain.h"

#include <QPainter>

#include "platform/random.h"

namespace hazewright {

TMatrixRain::TMatrixRain() {
  font_.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
  font_.setStyleHint(QFont::TypeWriter);
  font_.setFixedPitch(true);
  font_.setPixelSize(kCharHeight);
  // Every drawn pixel carries exactly the drop's colour: no blending into the black.
  font_.setStyleStrategy(QFont::NoAntialias);
}

void TMatrixRain::Start(int bitmapWidth, int bitmapHeight) {
  StepCounter_ = 0;
  bitmapWidth_ = bitmapWidth;
  bitmapHeight_ = bitmapHeight;
  SetupMatrix();
}

void TMatrixRain::SetupMatrix() {
  matrixWidth_ = bitmapWidth_ / kCharWidth;
  matrixHeight_ = bitmapHeight_ / kCharHeight;
  CreateDrops();
}

void TMatrixRain::CreateDrops() {
  DropCount_ = 0;
  for (int i = 0; i < 2 * matrixWidth_; ++i) AddDrop();
}

void TMatrixRain::AddDrop() {
  if (DropCount_ == kMaxDrops || matrixWidth_ <= 0) return;
  TMatrixDrop& drop = Drop(DropCount_);
  drop.Column = DropCount_ % matrixWidth_;
  // The order of the draws is part of the pattern: row, then speed, then brightness.
  drop.Row = Random(matrixHeight_);
  drop.Speed = Random(3) + 1;
  drop.Brightness = Random(100);
  ++DropCount_;
}

void TMatrixRain::StepMatrix(QPainter& canvas) {
  for (int i = 0; i < DropCount_; ++i) {
    TMatrixDrop& drop = Drop(i);
    const QChar character =
        MatrixChars_.isEmpty() ? QChar(u' ') : MatrixChars_[Random(int(MatrixChars_.size()))];
    DrawDropChar(canvas, drop, character);
    if (StepCounter_ % drop.Speed != 0) continue;
    ++drop.Row;
    if (drop.Row > matrixHeight_ + 1) {
      drop.Row = 0;
      drop.Speed = Random(3) + 1;
      drop.Brightness = Random(100);
    }
  }
  ++StepCounter_;
}

void TMatrixRain::DrawDropChar(QPainter& canvas, const TMatrixDrop& drop, QChar character) {
  // The tail eraser runs 40 rows behind the head, cyclically over a column of
  // matrixHeight + 1 rows, so short grids wrap it round below the head.
  int erased = drop.Row - 40;
  if (matrixHeight_ >= 0) {
    while (erased < 0) erased += matrixHeight_ + 1;
  }
  const QRect tail = Cell(drop.Column, erased);
  canvas.fillRect(tail, Qt::black);
  changed_ += tail;
  if (drop.Row > 0) {
    DrawChar(canvas, Cell(drop.Column, drop.Row - 1), character, TrailColour(drop.Brightness));
  }
  DrawChar(canvas, Cell(drop.Column, drop.Row), character, HeadColour(drop.Brightness));
}

QRegion TMatrixRain::TakeChanged() {
  QRegion changed;
  changed.swap(changed_);
  return changed;
}

QColor TMatrixRain::HeadColour(int brightness) {
  const int b = brightness * 255 / 100;
  return QColor(b * 150 / 255, b, b * 100 / 255);
}

QColor TMatrixRain::TrailColour(int brightness) {
  const int d = brightness * 255 / 100 / 3;
  return QColor(d * 150 / 255, d, d * 100 / 255);
}

QRect TMatrixRain::Cell(int column, int row) const {
  return QRect(column * kCharWidth, row * kCharHeight, kCharWidth, kCharHeight);
}

void TMatrixRain::DrawChar(QPainter& canvas, QRect cell, QChar character, QColor colour) {
  // An opaque black cell behind each character, clipped to it so no glyph spills over.
  canvas.save();
  canvas.setClipRect(cell);
  canvas.fillRect(cell, Qt::black);
  canvas.setFont(font_);
  canvas.setPen(colour);
  canvas.drawText(cell, Qt::AlignLeft | Qt::AlignTop, QString(character));
  canvas.restore();
  changed_ += cell;
}

}  // namespace hazewright
