// Loads and renders the dialogs' SVG pictures from the compiled-in resources.
#include "dialogs/dialog_pictures.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Resources in a static library are only linked in when something names their initialiser, and
// Q_INIT_RESOURCE must be used outside any namespace.
static void InitDialogPictures() {
  Q_INIT_RESOURCE(pictures);
}

namespace hazewright {
namespace {

QString PicturePath(const QString& name) {
  static const bool initialised = (InitDialogPictures(), true);
  (void)initialised;
  return QStringLiteral(":/dialogs/") + name + QStringLiteral(".svg");
}

}  // namespace

QIcon DialogPicture(const QString& name) {
  const QString path = PicturePath(name);
  if (!QFile::exists(path)) return {};
  return QIcon(path);
}

QPixmap RenderDialogPicture(const QString& name, QSize size, qreal devicePixelRatio) {
  QSvgRenderer renderer(PicturePath(name));
  if (!renderer.isValid() || size.isEmpty()) return {};
  QPixmap picture(size * devicePixelRatio);
  picture.setDevicePixelRatio(devicePixelRatio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return picture;
}

}  // namespace hazewright
