// The update popup's controls, opening and closing animation, countdown, link and dragging.
#include "online/newversion.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "online/download_link.h"
#include "online/host.h"
#include "platform/link_label.h"
#include "platform/message_box.h"
#include "platform/services.h"
#include "text/translate.h"

namespace hazewright {
namespace {

// Both the opening growth and the closing shrink last this long.
constexpr int kAnimationMs = 100;

// Sizes are in pixels so the text fits panels whose geometry is also given in pixels.
QFont PixelFont(int pixels, bool bold, bool underline) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setUnderline(underline);
  return font;
}

}  // namespace

// CreateControls must run before FormCreate and before the timers start, since both use the
// widgets and timers it creates. TimerStart's 1 ms interval makes the popup appear on the event
// loop's first pass after construction.
TNewVer::TNewVer(QString appProduct, QString offeredVersion, QString downloadURL,
                 QWidget* mainWindow, QIcon closeIcon)
    : QWidget(mainWindow,
              Qt::Window | Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      appProduct_(std::move(appProduct)),
      offeredVersion_(std::move(offeredVersion)),
      downloadURL_(std::move(downloadURL)),
      mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("NewVer"));
  // The popup never takes the keyboard from the window the user works in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFont(PixelFont(11, false, false));
  setCursor(Qt::ArrowCursor);
  resize(kClientWidth, kClientHeight);
  CreateControls(closeIcon);
  FormCreate();
  TimerStart_->start();
  TimerClose_->start();
  TimerLink_->start();
}

// The layout fills the 320 pixel width: Image1 on the left, Panel2 from 68 to 298, and Panel3 as a
// 22 pixel column from 298 to 320 holding the close button.
void TNewVer::CreateControls(const QIcon& closeIcon) {
  auto* frame = new QFrame(this);
  frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
  frame->setAutoFillBackground(true);
  Panel1_ = frame;
  Panel1_->setObjectName(QStringLiteral("Panel1"));
  Panel1_->setGeometry(0, 0, kClientWidth, kClientHeight);

  Image1_ = NewPlainLabel(Panel1_);
  Image1_->setObjectName(QStringLiteral("Image1"));
  Image1_->setGeometry(4, 4, 60, 60);
  Image1_->setAlignment(Qt::AlignCenter);

  Panel2_ = new QWidget(Panel1_);
  Panel2_->setObjectName(QStringLiteral("Panel2"));
  Panel2_->setGeometry(68, 0, 230, kClientHeight);
  // Presses on the link must not fall through to Panel1 and start a drag.
  Panel2_->setAttribute(Qt::WA_NoMousePropagation);

  // The texts come from the translation and the server: shown as plain text, like every label.
  Label1_ = NewPlainLabel(Panel2_);
  Label1_->setObjectName(QStringLiteral("Label1"));
  Label1_->setGeometry(3, 3, 224, 16);
  Label1_->setAlignment(Qt::AlignCenter);
  Label1_->setFont(PixelFont(13, true, false));

  // A link for assistive tools too; the popup never takes the keyboard, so Tab does not reach it.
  Label2_ = new TLinkLabel(Panel2_);
  Label2_->setObjectName(QStringLiteral("Label2"));
  Label2_->setFocusPolicy(Qt::NoFocus);
  Label2_->setForegroundRole(QPalette::WindowText);  // its hover colour is set by TimerLink
  Label2_->setGeometry(0, 19, 230, kClientHeight - 19);
  Label2_->setAlignment(Qt::AlignCenter);
  Label2_->setWordWrap(true);
  Label2_->setFont(PixelFont(13, false, true));
  connect(Label2_, &TLinkLabel::activated, this, [this] { Label2Click(); });

  Panel3_ = new QWidget(Panel1_);
  Panel3_->setObjectName(QStringLiteral("Panel3"));
  Panel3_->setGeometry(kClientWidth - 22, 0, 22, kClientHeight);

  Button1_ = new QPushButton(Panel3_);
  Button1_->setObjectName(QStringLiteral("Button1"));
  Button1_->setGeometry(0, 0, 22, 22);
  Button1_->setCursor(Qt::PointingHandCursor);
  Button1_->setFocusPolicy(Qt::NoFocus);
  Button1_->setAccessibleName(TranslateText(QStringLiteral("Close")));
  Button1_->setIcon(closeIcon.isNull() ? style()->standardIcon(QStyle::SP_TitleBarCloseButton)
                                       : closeIcon);
  connect(Button1_, &QPushButton::clicked, this, [this] { Button1Click(); });

  // Mouse presses on these parts start a drag through eventFilter. Panel2, Label2 and Button1 are
  // left out, so clicking the link or the button never moves the window.
  for (QObject* draggable :
       std::initializer_list<QObject*>{this, Panel1_, Image1_, Label1_, Panel3_}) {
    draggable->installEventFilter(this);
  }

  // TimerStart stops itself on its first tick. TimerClose ticks once a second against countdown_.
  // TimerLink polls the cursor every 100 ms to recolour the link.
  TimerStart_ = new QTimer(this);
  TimerStart_->setObjectName(QStringLiteral("TimerStart"));
  TimerStart_->setInterval(1);
  connect(TimerStart_, &QTimer::timeout, this, [this] { TimerStartTimer(); });
  TimerClose_ = new QTimer(this);
  TimerClose_->setObjectName(QStringLiteral("TimerClose"));
  TimerClose_->setInterval(1000);
  connect(TimerClose_, &QTimer::timeout, this, [this] { TimerCloseTimer(); });
  TimerLink_ = new QTimer(this);
  TimerLink_->setObjectName(QStringLiteral("TimerLink"));
  TimerLink_->setInterval(100);
  connect(TimerLink_, &QTimer::timeout, this, [this] { TimerLinkTimer(); });

  animation_ = new QPropertyAnimation(this, "geometry", this);
  animation_->setDuration(kAnimationMs);
}

// For a 1920-pixel-wide screen at the origin this gives x = 1920 - 320 - 5 = 1595 and y = 5.
QPoint TNewVer::PopupPosition(const QRect& screen) {
  return {screen.x() + screen.width() - kClientWidth - 5, screen.y() + 5};
}

void TNewVer::FormCreate() {
  // Without an application icon the style's information sign keeps the picture from gaping.
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
  Image1_->setPixmap(icon.pixmap(48, 48));
  // Without a primary screen the popup keeps the position Qt gives it.
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    move(PopupPosition(primary->geometry()));
  }
  Label1_->setText(TranslateText(QStringLiteral("UPDATE AVAILABLE")));
  // The popup has no title bar; assistive tools name the window by its heading.
  setAccessibleName(Label1_->text());
  Label2_->setText(TranslateText(QStringLiteral("Click to download")) + u' ' + appProduct_ + u' ' +
                   offeredVersion_);
}

// This is a 1 by 1 rectangle at the window's centre, used as the point the popup grows from and
// shrinks to. At (1595, 5) with size 320 by 68, the centre is (1754, 38).
QRect TNewVer::CentrePoint() const {
  const QRect full = geometry();
  return {full.center(), QSize(1, 1)};
}

// Each call drops the previous finished handler; otherwise an earlier handler would also run, for
// example hiding the window after it has opened. When the window hides at the end, its geometry is
// put back to the full rectangle `from`, so the hidden window keeps its real size. Otherwise the
// geometry settles exactly on `to`.
void TNewVer::Animate(const QRect& from, const QRect& to, bool hideAtEnd) {
  animation_->stop();
  animation_->disconnect(this);
  animation_->setStartValue(from);
  animation_->setEndValue(to);
  const QRect restored = hideAtEnd ? from : to;
  connect(animation_, &QPropertyAnimation::finished, this, [this, hideAtEnd, restored] {
    if (hideAtEnd) hide();
    setGeometry(restored);
  });
  animation_->start();
}

// The full geometry is saved before shrinking to the centre point, so the first frame shown is a
// dot that then grows to full size.
void TNewVer::TimerStartTimer() {
  TimerStart_->stop();
  const QRect full = geometry();
  setGeometry(CentrePoint());
  show();
  Animate(geometry(), full, false);
  if (mainWindow_) mainWindow_->activateWindow();
}

void TNewVer::TimerCloseTimer() {
  // countdown_ starts at 11, so the first ten ticks return here and the eleventh closes the popup.
  if (--countdown_ > 0) return;
  TimerClose_->stop();
  if (!isVisible()) return;  // closed already; it never comes back
  animation_->stop();
  Animate(geometry(), CentrePoint(), true);
}

void TNewVer::TimerLinkTimer() {
  // The global cursor is mapped into the label's own coordinates; only the label's rectangle
  // counts as hovering.
  const bool over = Label2_->rect().contains(Label2_->mapFromGlobal(QCursor::pos()));
  QPalette palette = Label2_->palette();
  palette.setColor(QPalette::WindowText, QApplication::palette().color(
                                             over ? QPalette::Highlight : QPalette::WindowText));
  Label2_->setPalette(palette);
}

// The press point is kept in screen coordinates, which do not change as the window moves under the
// cursor.
void TNewVer::FormMouseDown(Qt::MouseButton button, const QPoint& screenPos) {
  if (button == Qt::RightButton) return;
  dragging = true;
  dx = screenPos.x();
  dy = screenPos.y();
}

// The window moves by the distance since the last event, and that point then becomes the new
// reference. A press at (100, 50) followed by a move to (110, 47) shifts the window by (10, -3).
void TNewVer::FormMouseMove(const QPoint& screenPos) {
  if (!dragging) return;
  move(pos() + QPoint(screenPos.x() - dx, screenPos.y() - dy));
  dx = screenPos.x();
  dy = screenPos.y();
}

// Releasing any button ends the drag, including a right button that never started one.
void TNewVer::FormMouseUp() {
  dragging = false;
}

void TNewVer::Label2Click() {
  // Any exception from opening the link is swallowed, so the popup closes either way.
  try {
    OpenUrl(DownloadLinkTarget(downloadURL_, MakerHomePage()));
  } catch (...) {
    // The browser not opening is no reason to keep the popup.
  }
  close();
}

void TNewVer::Button1Click() {
  // QAbstractAnimation::stop does not emit finished, so a running animation's handler cannot
  // resize the window after it has closed.
  animation_->stop();
  close();
}

// Only press, move and release are consumed here; returning true means the watched widgets never
// handle these events themselves. All other events pass through.
bool TNewVer::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
      type != QEvent::MouseButtonRelease) {
    return QWidget::eventFilter(watched, event);
  }
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint screenPos = mouse->globalPosition().toPoint();
  if (type == QEvent::MouseButtonPress) FormMouseDown(mouse->button(), screenPos);
  if (type == QEvent::MouseMove) FormMouseMove(screenPos);
  if (type == QEvent::MouseButtonRelease) FormMouseUp();
  return true;
}

}  // namespace hazewright
