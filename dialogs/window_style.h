// Look shared by the program's windows: their font and where they open.
#pragma once

#include <QFont>

class QWidget;

namespace hazewright {

// Tahoma where installed, else the system's sans-serif; sizes are character heights in pixels at
// 96 DPI, which Qt scales on denser screens.
QFont TahomaFont(int pixelHeight, bool bold = false);

// Moves a shown window so its frame sits in the middle of its screen's free area.
void CentreOnScreen(QWidget& window);

}  // namespace hazewright
