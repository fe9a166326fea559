// Two pictures side by side that pan and zoom together: the input on the left, its blurred copy
// on the right.
#pragma once

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

namespace hazewright {

class TPreviewPane : public QWidget {
 public:
  explicit TPreviewPane(QWidget* parent = nullptr);

  // A null image leaves its half empty; text, when set, is shown in the right half instead of
  // the blurred picture (an error, or a note while work is under way).
  void SetPictures(const QImage& original, const QImage& blurred);
  void SetRightText(const QString& text);

  double Zoom() const { return zoom_; }
  // Pixel for pixel, centred on the picture's middle.
  void ActualSize();
  // The whole picture in each half.
  void FitToWindow();
  // One step closer or farther, around the middle of each half (Ctrl+Plus, Ctrl+Minus).
  void ZoomIn();
  void ZoomOut();
  // Moves the view by a fraction of a half's width and height (the arrow keys).
  void Pan(double columns, double rows);
  QPointF Centre() const { return centre_; }

  QSize sizeHint() const override { return {900, 560}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRect LeftHalf() const;
  QRect RightHalf() const;
  QSize PictureSize() const;
  // The half under a widget position; picture coordinates are the same in both.
  QPointF ToPicture(QPointF widgetPos) const;
  void DrawHalf(QPainter& painter, const QRect& half, const QImage& image, const QString& label);
  void ZoomBy(double factor);

  QImage original_;
  QImage blurred_;
  QString rightText_;
  double zoom_ = 1.0;
  QPointF centre_;  // the picture point shown at the centre of each half
  bool dragging_ = false;
  QPointF dragFrom_;
};

}  // namespace hazewright
