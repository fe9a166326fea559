// The link label: activation by mouse and keys, its focus frame, and its accessible face.
#include "platform/link_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "platform/message_box.h"

namespace hazewright {
namespace {

// Screen readers announce it as a link and offer "press"; a plain label is only static text.
class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(TLinkLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

  QString text(QAccessible::Text t) const override {
    const auto* label = static_cast<const TLinkLabel*>(widget());
    if (t == QAccessible::Name && label->accessibleName().isEmpty()) return label->text();
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.linked = true;
    return s;
  }

  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action == pressAction()) {
      static_cast<TLinkLabel*>(widget())->Activate();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

QAccessibleInterface* LinkFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("hazewright::TLinkLabel") && object && object->isWidgetType()) {
    return new LinkAccessible(static_cast<TLinkLabel*>(object));
  }
  return nullptr;
}

}  // namespace

TLinkLabel::TLinkLabel(QWidget* parent, const QString& text) : QLabel(parent) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(LinkFactory);
    return true;
  }();
  (void)factoryInstalled;
  MakePlain(*this);
  setText(text);
  setForegroundRole(QPalette::Link);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

void TLinkLabel::Activate() {
  emit activated();
}

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
  // Taken here, so a press on the link never starts a drag of the window below it.
  if (event->button() == Qt::LeftButton) {
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    event->accept();
    Activate();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        Activate();
        return;
      }
      break;
    default:
      break;
  }
  QLabel::keyPressEvent(event);
}

void TLinkLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  // The frame goes around the text, which the alignment may put anywhere in the label.
  const QRect textArea = style()->itemTextRect(fontMetrics(), contentsRect(),
                                               static_cast<int>(alignment()), isEnabled(), text());
  QStyleOptionFocusRect frame;
  frame.initFrom(this);
  frame.rect = textArea.adjusted(-2, 0, 2, 0).intersected(rect());
  frame.backgroundColor = palette().color(backgroundRole());
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
}

}  // namespace hazewright
