// The dialogs' own pictures (the maker's logo, like and dislike), drawn as SVG and compiled into
// the program.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace hazewright {

// The picture called name ("logo", "like", "dislike"); null for an unknown name.
QIcon DialogPicture(const QString& name);

// The picture rendered afresh from its SVG source to fill size (in device-independent pixels) at
// devicePixelRatio, so it stays sharp on dense screens; null for an unknown name.
QPixmap RenderDialogPicture(const QString& name, QSize size, qreal devicePixelRatio);

}  // namespace hazewright
