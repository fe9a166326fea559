// Loads the program's SVG icons from the compiled-in resources.
#include "app/icons.h"

#include <QFile>

// Resources in a static library are only linked in when something names their initialiser, and
// Q_INIT_RESOURCE must be used outside any namespace.
static void InitIconResources() {
  Q_INIT_RESOURCE(icons);
}

namespace hazewright {

QString AppIconPath(const QString& name) {
  static const bool initialised = (InitIconResources(), true);
  (void)initialised;
  return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

QIcon AppIcon(const QString& name) {
  const QString path = AppIconPath(name);
  if (!QFile::exists(path)) return {};
  return QIcon(path);
}

}  // namespace hazewright
