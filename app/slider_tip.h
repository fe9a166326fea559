// A tooltip that shows a slider's value beside its handle while the user moves it.
#pragma once

class QSlider;

namespace hazewright {

// From now on, dragging slider or moving it by keys shows its position next to the handle; the
// tip follows the handle and fades on its own a moment after the last move.
void AttachValueTip(QSlider* slider);

}  // namespace hazewright
