// The About box: layout, links, the "Info" menu, dragging and the animation's surface.
#include "dialogs/about_box.h"

#include <QAction>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdint>

#include "dialogs/dialog_pictures.h"
#include "dialogs/window_style.h"
#include "platform/link_label.h"
#include "platform/message_box.h"
#include "platform/services.h"
#include "text/translate.h"

namespace hazewright {
namespace {

// 50 ms between animation steps gives twenty steps a second.
constexpr int kStepIntervalMs = 50;
// A request to show the same menu within this many milliseconds of its last closing is taken as
// the click that closed it.
constexpr std::uint32_t kMenuReopenGuardMs = 100;

// The last menu shown by ShowButtonMenu; one box exists at a time, so one record will do.
QPointer<QAbstractButton> LastMenuButton;
// A QPointer becomes null when its object is destroyed, so a button or menu deleted along with an
// earlier box never matches a new one at the same address.
QPointer<QMenu> LastMenu;
std::uint32_t LastMenuTime = 0;

// A millisecond tick count that wraps like the system's, compared by unsigned difference.
std::uint32_t TickCount() {
  using namespace std::chrono;
  // Truncating to 32 bits wraps the count about every 49.7 days. Unsigned subtraction still gives
  // the elapsed time across the wrap: 0x10 - 0xFFFFFFF0 = 0x20, which is 32 ms.
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Families are tried in order, and the style hint picks a fallback when none is installed. The
// size is set in pixels, like the box's fixed geometry.
QFont PixelFont(const QStringList& families, int pixelHeight, QFont::StyleHint hint) {
  QFont font;
  font.setFamilies(families);
  font.setStyleHint(hint);
  font.setPixelSize(pixelHeight);
  return font;
}

QPushButton* MakeButton(QWidget* parent, const char* name, QRect where) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(where);
  button->setFont(TahomaFont(16));
  // The button is not auto-default, so giving it focus does not make it the default button that
  // Enter presses.
  button->setAutoDefault(false);
  // White captions need a dark face to be read on the black box.
  button->setStyleSheet(
      QStringLiteral("QPushButton { color: white; background: #202020; border: 1px solid #707070;"
                     " border-radius: 3px; padding: 0 8px; }"
                     "QPushButton:hover { background: #303030; border-color: #a0a0a0; }"
                     "QPushButton:pressed { background: #101010; }"
                     "QPushButton:focus { border-color: #3ddc84; }"));
  return button;
}

// Web pages are opened without a word to the user when something goes wrong.
void OpenWebPage(const QString& address) {
  // Every exception from OpenDocument is swallowed here. LicensePrivacyPolicy1Click calls
  // OpenDocument directly, so its errors are not caught in this file.
  try {
    OpenDocument(address);
  } catch (...) {
  }
}

}  // namespace

// Looks for license.txt beside the program first, then at the path fixed at build time when one is
// defined. An empty result makes LicensePrivacyPolicy1Click show an error instead of a document.
QString FindLicenseFile(const QString& programFolder) {
  const QFileInfo beside(programFolder + QStringLiteral("/license.txt"));
  if (beside.isFile()) return beside.absoluteFilePath();
#ifdef HAZEWRIGHT_LICENSE_PATH
  const QFileInfo installed(QString::fromUtf8(HAZEWRIGHT_LICENSE_PATH));
  if (installed.isFile()) return installed.absoluteFilePath();
#endif
  return {};
}

void ShowButtonMenu(QAbstractButton* button, QMenu* menu) {
  // Clicking the button while its menu is open first closes the menu, and exec returns; the same
  // click then arrives here within the guard and would open the menu again. Within the guard the
  // record is cleared instead, so the next click opens the menu normally.
  if (button == LastMenuButton && menu == LastMenu &&
      TickCount() - LastMenuTime < kMenuReopenGuardMs) {
    LastMenuButton = nullptr;
    LastMenu = nullptr;
    return;
  }
  // exec blocks until the menu closes, so the time recorded below is when it closed, not when it
  // opened. The menu opens under the button's bottom-left corner.
  menu->exec(button->mapToGlobal(QPoint(0, button->height())));
  LastMenuTime = TickCount();
  LastMenuButton = button;
  LastMenu = menu;
}

TAboutBox::TAboutBox(TAboutSettings settings, QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)) {
  setObjectName(QStringLiteral("AboutBox"));
  // The box deletes itself when closed, so a caller's plain pointer to it does not stay valid.
  setAttribute(Qt::WA_DeleteOnClose);
  // A dialog window of the main window with a title and a close button only, and a fixed size,
  // which takes away maximise. Window managers that heed the Motif hints Qt makes of these flags
  // offer no minimise; openbox keeps it on every dialog, where it minimises the main window along
  // with the box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  // Every child below is placed at fixed coordinates inside this 446 by 374 size.
  setFixedSize(446, 374);
  setFont(TahomaFont(11));
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  black.setColor(QPalette::WindowText, Qt::white);
  setPalette(black);
  // paintEvent covers every pixel from the surface, so Qt need not clear first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The controls must exist before FormCreate sets their texts and starts the animation.
  CreateControls();
  FormCreate();
}

void TAboutBox::CreateControls() {
  Panel1_ = new QFrame(this);
  Panel1_->setObjectName(QStringLiteral("Panel1"));
  // Panel1 sits 48 px in from the left and 42 px down from the top, and its children's coordinates
  // are relative to it.
  Panel1_->setGeometry(48, 42, 350, 291);
  Panel1_->setFrameStyle(QFrame::Box | QFrame::Plain);
  Panel1_->setStyleSheet(
      QStringLiteral("#Panel1 { background: black; border: 1px solid #404040; }"));
  Panel1_->setAutoFillBackground(true);

  Image2_ = NewPlainLabel(Panel1_);
  Image2_->setObjectName(QStringLiteral("Image2"));
  Image2_->setGeometry(3, 3, 344, 105);
  // The label is translucent so the black panel shows around the rendered logo.
  Image2_->setAttribute(Qt::WA_TranslucentBackground);

  Bevel1_ = new QFrame(Panel1_);
  Bevel1_->setObjectName(QStringLiteral("Bevel1"));
  // The 34 px frame leaves one pixel around the 32 px icon placed at (10, 123).
  Bevel1_->setGeometry(9, 122, 34, 34);
  Bevel1_->setFrameStyle(QFrame::Box | QFrame::Plain);
  Bevel1_->setStyleSheet(QStringLiteral("#Bevel1 { border: 1px solid #606060; }"));
  Image1_ = NewPlainLabel(Panel1_);
  Image1_->setObjectName(QStringLiteral("Image1"));
  Image1_->setGeometry(10, 123, 32, 32);
  Image1_->setAlignment(Qt::AlignCenter);

  // Product and version come from the program file, the host from the environment or the
  // settings file: shown as plain text.
  Label2_ = NewPlainLabel(Panel1_);
  Label2_->setObjectName(QStringLiteral("Label2"));
  Label2_->setGeometry(49, 122, 290, 40);
  Label2_->setWordWrap(true);
  Label2_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label2_->setFont(TahomaFont(16));
  Label2_->setStyleSheet(QStringLiteral("color: white;"));

  BitBtn1_ = MakeButton(Panel1_, "BitBtn1", QRect(49, 224, 122, 33));
  BitBtn2_ = MakeButton(Panel1_, "BitBtn2", QRect(177, 224, 122, 33));
  BitBtn2_->setIcon(settings_.arrowIcon);
  BitBtn2_->setIconSize({16, 16});
  BitBtn2_->setLayoutDirection(Qt::RightToLeft);  // the arrow right of the caption

  // A link that Tab reaches and Enter follows; lime on the box's fixed black, whatever the theme.
  Label5_ = new TLinkLabel(Panel1_);
  Label5_->setObjectName(QStringLiteral("Label5"));
  QFont link = PixelFont({QStringLiteral("MS Sans Serif"), QStringLiteral("sans-serif")}, 11,
                         QFont::SansSerif);
  link.setUnderline(true);
  Label5_->setFont(link);
  Label5_->setStyleSheet(QStringLiteral("color: lime;"));
  Label5_->setAlignment(Qt::AlignCenter);
  // y = 291 - 1 - 20 = 270 puts the 20 px link on the panel's last rows, just above its 1 px
  // bottom border; x = 1 and a width of 348 keep it inside the side borders.
  Label5_->setGeometry(1, 291 - 1 - 20, 348, 20);

  tmTimer_ = new QTimer(this);
  tmTimer_->setObjectName(QStringLiteral("tmTimer"));
  // Each tick runs tmTimerTimer; StartMatrix sets the interval and starts the timer.
  connect(tmTimer_, &QTimer::timeout, this, [this] { tmTimerTimer(); });

  PopupMenu1_ = new QMenu(this);
  PopupMenu1_->setObjectName(QStringLiteral("PopupMenu1"));
  // The menu captions are set in FormCreate.
  Credits1_ = PopupMenu1_->addAction(QString());
  Credits1_->setObjectName(QStringLiteral("Credits1"));
  Howtouninstall1_ = PopupMenu1_->addAction(QString());
  Howtouninstall1_->setObjectName(QStringLiteral("Howtouninstall1"));
  LicensePrivacyPolicy1_ = PopupMenu1_->addAction(QString());
  LicensePrivacyPolicy1_->setObjectName(QStringLiteral("LicensePrivacyPolicy1"));

  connect(BitBtn1_, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(Label5_, &TLinkLabel::activated, this, [this] { Label5Click(); });
  connect(BitBtn2_, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(Credits1_, &QAction::triggered, this, [this] { Credits1Click(); });
  connect(Howtouninstall1_, &QAction::triggered, this, [this] { Howtouninstall1Click(); });
  connect(LicensePrivacyPolicy1_, &QAction::triggered, this,
          [this] { LicensePrivacyPolicy1Click(); });
  // Presses on the box, the panel, the pictures and the product label drag the window, through
  // eventFilter and DragEvent.
  for (QObject* dragged :
       {static_cast<QObject*>(this), static_cast<QObject*>(Panel1_), static_cast<QObject*>(Image1_),
        static_cast<QObject*>(Image2_), static_cast<QObject*>(Label2_)}) {
    dragged->installEventFilter(this);
  }
  // These focusable controls are filtered so that Escape on them closes the box.
  for (QObject* control : {static_cast<QObject*>(BitBtn1_), static_cast<QObject*>(BitBtn2_),
                           static_cast<QObject*>(Label5_)}) {
    control->installEventFilter(this);
  }
}

void TAboutBox::FormCreate() {
  // The character set goes in before StartMatrix sets up the grid.
  matrix_.SetChars(QStringLiteral("quq"));
  StartMatrix();
  QString caption = TranslateText(QStringLiteral("About %s"));
  // Only the first %s is replaced; a translation without one is used as it stands.
  const qsizetype placeholder = caption.indexOf(QStringLiteral("%s"));
  if (placeholder >= 0) caption.replace(placeholder, 2, settings_.product);
  setWindowTitle(caption);
  Label2_->setText(settings_.product + QLatin1Char(' ') + settings_.version);
  BitBtn1_->setText(PlainCaption(TranslateText(QStringLiteral("OK"))));
  BitBtn2_->setText(MnemonicCaption(QStringLiteral("Info"), u'I'));
  Credits1_->setText(MnemonicCaption(QStringLiteral("Acknowledgements..."), u'A'));
  Howtouninstall1_->setText(MnemonicCaption(QStringLiteral("How to uninstall..."), u'u'));
  LicensePrivacyPolicy1_->setText(MnemonicCaption(QStringLiteral("License..."), u'L'));
  Label5_->setText(settings_.host);
  Label5_->setToolTip(PlainToolTip(QStringLiteral("http://") + settings_.host + QLatin1Char('/')));
  // The pictures are rendered last, after the labels exist, at the current device pixel ratio.
  HighDPIImageYukle();
}

// Renders both pictures at the window's device pixel ratio, so they stay sharp on dense screens;
// showEvent calls this again after a move to another screen.
void TAboutBox::HighDPIImageYukle() {
  const qreal ratio = devicePixelRatioF();
  Image2_->setPixmap(RenderDialogPicture(QStringLiteral("logo"), Image2_->size(), ratio));
  Image1_->setPixmap(settings_.appIcon.pixmap(Image1_->size(), ratio));
}

void TAboutBox::StartMatrix() {
  // On X11 the frame belongs to the window manager and is unknown before the window is mapped,
  // so the grid covers the client area.
  matrix_.Start(width(), height());
  // The canvas must exist before SetupMatrix clears it.
  MakeCanvas();
  SetupMatrix();
  tmTimer_->setInterval(kStepIntervalMs);
  tmTimer_->start();
  // From here on, resizeEvent sets the grid up again.
  started_ = true;
}

void TAboutBox::MakeCanvas() {
  const qreal ratio = devicePixelRatioF();
  // The image is sized in device pixels, 892 by 748 at ratio 2. Setting the ratio makes drawImage
  // at (0, 0) cover the 446 by 374 logical window.
  canvas_ = QImage(size() * ratio, QImage::Format_RGB32);
  canvas_.setDevicePixelRatio(ratio);
  canvas_.fill(Qt::black);
}

void TAboutBox::SetupMatrix() {
  canvas_.fill(Qt::black);
  matrix_.SetupMatrix();
  // The changed region is dropped here because update() below repaints the whole box anyway.
  matrix_.TakeChanged();
  update();
}

void TAboutBox::tmTimerTimer() {
  // Each tick draws one step onto the canvas, and only the region that step changed is scheduled
  // for repainting.
  QPainter painter(&canvas_);
  matrix_.StepMatrix(painter);
  painter.end();
  update(matrix_.TakeChanged());
}

void TAboutBox::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRegion(event->region());
  // Black under the canvas covers any part of the region the canvas does not reach, since
  // WA_OpaquePaintEvent leaves nothing cleared.
  painter.fillRect(rect(), Qt::black);
  painter.drawImage(QPoint(0, 0), canvas_);
}

void TAboutBox::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // started_ stops a resize event that arrives before StartMatrix from touching a matrix and
  // canvas that are not yet set up.
  if (started_) SetupMatrix();
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centring and the screen connection happen on the first show only; a later show keeps the
  // position and does not connect a second handler.
  if (centred_) return;
  centred_ = true;
  CentreOnScreen(*this);
  // The window handle exists once the box has been shown.
  if (QWindow* window = windowHandle()) {
    // A move to a screen of another density renders the pictures and the surface afresh.
    connect(window, &QWindow::screenChanged, this, [this] {
      HighDPIImageYukle();
      MakeCanvas();
      SetupMatrix();
    });
  }
}

// A left or middle press starts a drag. Each move then shifts the window by the pointer's global
// movement since the last event, so going from (300, 200) to (305, 198) moves it by (5, -2). Press
// and move are consumed.
bool TAboutBox::DragEvent(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::MiddleButton) return false;
      drag_ = mouse->globalPosition().toPoint();
      dragging_ = true;
      return true;
    }
    case QEvent::MouseMove: {
      if (!dragging_) return false;
      const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      move(pos() + (at - drag_));
      drag_ = at;
      return true;
    }
    case QEvent::MouseButtonRelease:
      dragging_ = false;
      // Returning false lets the release still reach the watched widget.
      return false;
    default:
      (void)watched;
      return false;
  }
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  // Escape on a focused button or on the link closes the box and is consumed there.
  if (event->type() == QEvent::KeyPress &&
      (watched == BitBtn1_ || watched == BitBtn2_ || watched == Label5_) &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    close();
    return true;
  }
  if (watched == this || watched == Panel1_ || watched == Image1_ || watched == Image2_ ||
      watched == Label2_) {
    // Events that DragEvent does not consume go on to the dialog's normal handling.
    if (DragEvent(watched, event)) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutBox::BitBtn1Click() {
  close();
}

void TAboutBox::BitBtn2Click() {
  // Shows the Info menu under its button, or only clears the record when this click is the one
  // that just closed the menu.
  ShowButtonMenu(BitBtn2_, PopupMenu1_);
}

void TAboutBox::Label5Click() {
  // The link opens the same address its tooltip shows, and failures stay silent through
  // OpenWebPage.
  OpenWebPage(QStringLiteral("http://") + settings_.host + QLatin1Char('/'));
}

void TAboutBox::Credits1Click() {
  OpenWebPage(QStringLiteral("https://") + settings_.host +
              QStringLiteral("/blog/credits-and-acknowledgements/"));
}

void TAboutBox::Howtouninstall1Click() {
  OpenWebPage(QStringLiteral("http://") + settings_.host +
              QStringLiteral("/blog/how-to-uninstall-quorvel-software/"));
}

void TAboutBox::LicensePrivacyPolicy1Click() {
  const QString license = FindLicenseFile(settings_.programFolder);
  // When no license file is found, an error message is shown instead of the document.
  if (license.isEmpty()) {
    ShowMessage(TranslateText(QStringLiteral("License")),
                TranslateText(QStringLiteral("File not found!")), MessageIcon::Error);
    return;
  }
  OpenDocument(license);
}

}  // namespace hazewright
