// Painting and the shared pan and zoom of the preview's two halves.
#include "app/preview_pane.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace hazewright {
namespace {

// Every zoom change is clamped into this range, so the view runs from 1/64 of the picture's size
// up to 32 screen pixels per picture pixel.
constexpr double kMinZoom = 1.0 / 64;
constexpr double kMaxZoom = 32;
// Used by the wheel and by ZoomIn and ZoomOut: one standard notch multiplies the zoom by 1.25, so
// two notches give 1.5625.
constexpr double kWheelStep = 1.25;  // per notch of a mouse wheel
// The gap comes off the width before halving: a 1004-pixel pane gives two 500-pixel halves, and
// the right one starts at 504.
constexpr int kGap = 4;              // between the halves
constexpr double kPanStep = 0.1;     // of a half's size, per arrow key

// White text on a dark backdrop of its own reads on any picture, white ones included.
void DrawCaption(QPainter& painter, const QRect& area, const QString& text) {
  // The backdrop is measured with the same flags drawText uses, so it sits behind the text, padded
  // 4 pixels at the sides and 2 above and below.
  const QRect bounds = painter.fontMetrics().boundingRect(area, Qt::AlignLeft | Qt::AlignTop, text);
  painter.fillRect(bounds.adjusted(-4, -2, 4, 2), QColor(0, 0, 0, 170));
  painter.setPen(Qt::white);
  painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, text);
}

}  // namespace

TPreviewPane::TPreviewPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PreviewPane"));
  // paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  setCursor(Qt::OpenHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

void TPreviewPane::SetPictures(const QImage& original, const QImage& blurred) {
  // Only a non-null original of a new size resets the view; a same-sized picture, or a null one,
  // keeps the current pan and zoom.
  const bool newSize = original.size() != original_.size() && !original.isNull();
  original_ = original;
  blurred_ = blurred;
  if (newSize) ActualSize();
  update();
}

void TPreviewPane::SetRightText(const QString& text) {
  rightText_ = text;
  update();
}

QSize TPreviewPane::PictureSize() const {
  return !original_.isNull() ? original_.size() : blurred_.size();
}

void TPreviewPane::ActualSize() {
  zoom_ = 1.0;
  // centre_ is in picture coordinates: it is the picture point drawn at the centre of each half,
  // and both halves share it and zoom_.
  centre_ = QPointF(PictureSize().width() / 2.0, PictureSize().height() / 2.0);
  update();
}

void TPreviewPane::FitToWindow() {
  const QSize picture = PictureSize();
  if (picture.isEmpty()) return;
  const QRect half = LeftHalf();
  // Example: a 4000×3000 picture in a 500×600 half gives min(0.125, 0.2) = 0.125, so the whole
  // picture fits.
  zoom_ = std::clamp(
      std::min(double(half.width()) / picture.width(), double(half.height()) / picture.height()),
      kMinZoom, kMaxZoom);
  centre_ = QPointF(picture.width() / 2.0, picture.height() / 2.0);
  update();
}

QRect TPreviewPane::LeftHalf() const {
  // Integer division gives any odd pixel to the right half.
  return {0, 0, (width() - kGap) / 2, height()};
}

QRect TPreviewPane::RightHalf() const {
  const int left = (width() - kGap) / 2 + kGap;
  return {left, 0, width() - left, height()};
}

QPointF TPreviewPane::ToPicture(QPointF widgetPos) const {
  // The gap counts as part of the left half.
  const QRect half = widgetPos.x() >= RightHalf().left() ? RightHalf() : LeftHalf();
  // This inverts DrawHalf's placement, where a widget point equals the half's centre plus (picture
  // point − centre_) × zoom.
  return centre_ + (widgetPos - QRectF(half).center()) / zoom_;
}

void TPreviewPane::DrawHalf(QPainter& painter, const QRect& half, const QImage& image,
                            const QString& label) {
  painter.save();
  // The clip keeps picture and caption inside their half; restore() undoes it along with the pen
  // and render hint.
  painter.setClipRect(half);
  painter.fillRect(half, QColor(0x40, 0x40, 0x40));
  if (!image.isNull()) {
    // Only the visible part of the picture is scaled: a 12-megapixel photo stays cheap to paint.
    const QRectF target(QRectF(half).center() - centre_ * zoom_, QSizeF(image.size()) * zoom_);
    const QRectF visible = target.intersected(QRectF(half));
    if (!visible.isEmpty()) {
      // This is the same region in image pixels: at zoom 2, a visible area starting 100 pixels
      // right of the target's left edge reads from image x 50.
      const QRectF source((visible.topLeft() - target.topLeft()) / zoom_, visible.size() / zoom_);
      // Below 100% smoothing keeps detail honest; above it each pixel is shown as a square.
      painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 1.0);
      painter.drawImage(visible, image, source);
    }
  }
  DrawCaption(painter, half.adjusted(8, 6, -8, -6), label);
  painter.restore();
}

void TPreviewPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  // The percentage is rounded to a whole number, so a zoom of 1.5625 shows as "(156%)".
  const QString zoomText = QStringLiteral(" (%1%)").arg(std::lround(zoom_ * 100));
  DrawHalf(painter, LeftHalf(), original_, QStringLiteral("Original") + zoomText);
  // While a right-hand text is set, it replaces the blurred picture and is drawn centred and
  // wrapped, 16 pixels in from the edges.
  DrawHalf(painter, RightHalf(), rightText_.isEmpty() ? blurred_ : QImage(),
           QStringLiteral("Blurred") + zoomText);
  if (!rightText_.isEmpty()) {
    painter.setPen(Qt::white);
    painter.drawText(RightHalf().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                     rightText_);
  }
}

void TPreviewPane::wheelEvent(QWheelEvent* event) {
  // A standard notch is 120 units, so finer wheels give fractional notches; purely horizontal
  // scrolling gives 0 and the event is not accepted.
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0 || PictureSize().isEmpty()) return;
  // The picture point under the pointer stays under it.
  const QPointF pointer = event->position();
  const QPointF fixed = ToPicture(pointer);
  zoom_ = std::clamp(zoom_ * std::pow(kWheelStep, notches), kMinZoom, kMaxZoom);
  const QRect half = pointer.x() >= RightHalf().left() ? RightHalf() : LeftHalf();
  // This solves ToPicture for the centre, so the point under the pointer stays fixed.
  centre_ = fixed - (pointer - QRectF(half).center()) / zoom_;
  update();
  event->accept();
}

void TPreviewPane::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragging_ = true;
  dragFrom_ = event->position();
  setCursor(Qt::ClosedHandCursor);
}

void TPreviewPane::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  // Widget motion is divided by the zoom, so at 200% a 10-pixel drag moves the centre 5 picture
  // pixels. The subtraction makes the picture follow the hand.
  centre_ -= (event->position() - dragFrom_) / zoom_;
  dragFrom_ = event->position();
  update();
}

void TPreviewPane::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  dragging_ = false;
  setCursor(Qt::OpenHandCursor);
}

// Unlike the wheel, this keeps the centre, not the pointer's point.
void TPreviewPane::ZoomBy(double factor) {
  if (PictureSize().isEmpty()) return;
  zoom_ = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);  // the centre stays where it is
  update();
}

void TPreviewPane::ZoomIn() {
  ZoomBy(kWheelStep);
}

void TPreviewPane::ZoomOut() {
  ZoomBy(1 / kWheelStep);
}

void TPreviewPane::Pan(double columns, double rows) {
  if (PictureSize().isEmpty()) return;
  const QRect half = LeftHalf();
  // The left half's size is used for both halves, which are the same width give or take one pixel.
  centre_ += QPointF(columns * half.width(), rows * half.height()) / zoom_;
  update();
}

void TPreviewPane::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // Ctrl+Plus without Shift on most layouts
      // Without Ctrl, the key goes on to QWidget's handler.
      if (!ctrl) break;
      ZoomIn();
      return;
    case Qt::Key_Minus:
      if (!ctrl) break;
      ZoomOut();
      return;
    case Qt::Key_0:
      if (!ctrl) break;
      ActualSize();
      return;
    case Qt::Key_Left:
      Pan(-kPanStep, 0);
      return;
    case Qt::Key_Right:
      Pan(kPanStep, 0);
      return;
    case Qt::Key_Up:
      Pan(0, -kPanStep);
      return;
    case Qt::Key_Down:
      Pan(0, kPanStep);
      return;
    default:
      break;
  }
  // Keys not handled here are passed on so that the parent widgets can still act on them.
  QWidget::keyPressEvent(event);
}

// Only an exact zoom of 1.0 switches to fit. A fit that itself works out to 1.0 therefore fits
// again on the next double click.
void TPreviewPane::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Double click switches between the whole picture and pixel for pixel.
  if (zoom_ == 1.0)
    FitToWindow();
  else
    ActualSize();
}

}  // namespace hazewright
