// Look shared by the program's windows: their font and where they open.
#include "dialogs/window_style.h"

#include <QRect>
#include <QScreen>
#include <QWidget>

namespace hazewright {

QFont TahomaFont(int pixelHeight, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

void CentreOnScreen(QWidget& window) {
  if (const QScreen* where = window.screen()) {
    QRect frame = window.frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    window.move(frame.topLeft());
  }
}

}  // namespace hazewright
