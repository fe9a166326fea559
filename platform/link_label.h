// A label that works as a web link for mouse, keyboard and assistive tools alike.
#pragma once

#include <QLabel>

namespace hazewright {

// Shows its text as plain characters; a left click, Enter or Space on it, or an assistive tool's
// press, emits activated(). Tab reaches it unless its focus policy is changed. Assistive tools
// see a link with a press action. Its colour is the caller's: the palette's link colour by
// default.
class TLinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TLinkLabel(QWidget* parent = nullptr, const QString& text = {});

  // What a click does; assistive tools call it for their press action.
  void Activate();

 signals:
  void activated();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace hazewright
