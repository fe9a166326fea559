// The program's own icons, drawn as SVG and compiled into the executable.
#pragma once

#include <QIcon>
#include <QString>

namespace hazewright {

// The icon called name ("add48", "exit", "help", "feedback", "about", "folder48", "close",
// "arrow"); a null icon for an unknown name.
QIcon AppIcon(const QString& name);

// The resource path of that icon's SVG file.
QString AppIconPath(const QString& name);

}  // namespace hazewright
