// The slider's value tooltip, placed just above the handle.
#include "app/slider_tip.h"

#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

namespace hazewright {
namespace {

constexpr int kTipMilliseconds = 1500;

void ShowValueTip(QSlider* slider) {
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->sliderPosition();
  option.sliderValue = slider->sliderPosition();
  option.upsideDown = slider->invertedAppearance();
  option.tickPosition = slider->tickPosition();
  option.tickInterval = slider->tickInterval();
  const QRect handle =
      slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
  // Above the handle, so the pointer or the finger on it does not hide the number.
  const QPoint at = slider->mapToGlobal(QPoint(handle.center().x(), handle.top() - 24));
  QToolTip::showText(at, QString::number(slider->sliderPosition()), slider, {}, kTipMilliseconds);
}

}  // namespace

void AttachValueTip(QSlider* slider) {
  // actionTriggered comes from the user only (drag, keys, clicks, wheel), with sliderPosition
  // already at the new place; a value set by the program shows nothing.
  QObject::connect(slider, &QAbstractSlider::actionTriggered, slider,
                   [slider](int) { ShowValueTip(slider); });
}

}  // namespace hazewright
