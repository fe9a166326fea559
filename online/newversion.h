// The "UPDATE AVAILABLE" popup: a small borderless window at the top right of the screen that
// links to the download address and closes itself after about eleven seconds.
#pragma once

#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;

namespace hazewright {

class TLinkLabel;

class TNewVer : public QWidget {
  Q_OBJECT

 public:
  // Created hidden; TimerStart's first tick shows it. mainWindow gets the focus back after the
  // popup has opened and owns it (closing only hides it). closeIcon is Button1's picture.
  TNewVer(QString appProduct, QString offeredVersion, QString downloadURL, QWidget* mainWindow,
          QIcon closeIcon = {});

  static constexpr int kClientWidth = 320;
  static constexpr int kClientHeight = 68;

  // Top left of the popup on a screen: 5 pixels from its top and right edges.
  static QPoint PopupPosition(const QRect& screen);

  // Drag state: a button other than the right one is held on a draggable part.
  bool dragging = false;
  int dx = 0;
  int dy = 0;

  // Event handlers.
  void FormCreate();
  void FormMouseDown(Qt::MouseButton button, const QPoint& screenPos);
  void FormMouseMove(const QPoint& screenPos);
  void FormMouseUp();
  void Label2Click();
  void Button1Click();
  void TimerStartTimer();
  void TimerCloseTimer();
  void TimerLinkTimer();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls(const QIcon& closeIcon);
  void Animate(const QRect& from, const QRect& to, bool hideAtEnd);
  QRect CentrePoint() const;

  QString appProduct_;
  QString offeredVersion_;
  QString downloadURL_;
  QWidget* mainWindow_;
  int countdown_ = 11;

  QWidget* Panel1_ = nullptr;
  QLabel* Image1_ = nullptr;
  QWidget* Panel2_ = nullptr;
  QLabel* Label1_ = nullptr;
  TLinkLabel* Label2_ = nullptr;
  QWidget* Panel3_ = nullptr;
  QPushButton* Button1_ = nullptr;
  QTimer* TimerStart_ = nullptr;
  QTimer* TimerClose_ = nullptr;
  QTimer* TimerLink_ = nullptr;
  QPropertyAnimation* animation_ = nullptr;
};

}  // namespace hazewright
