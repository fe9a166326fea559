// The feedback dialog: layout, the like/dislike choice, validation and sending.
#include "dialogs/feedback.h"

#include <qdrawutil.h>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <exception>

#include "dialogs/dialog_pictures.h"
#include "dialogs/email_check.h"
#include "dialogs/window_style.h"
#include "platform/message_box.h"
#include "platform/services.h"
#include "text/translate.h"

namespace hazewright {
namespace {

// The memo is cut to this many UTF-16 code units by the textChanged handler in CreateControls.
constexpr int kMemoMaxLength = 10000;
constexpr int kAddressMaxLength = 100;
// Each of the two attempts in Reply, https and then http, is given this time-out.
constexpr int kSendTimeoutMs = 3000;
constexpr char kFeedbackPath[] = "/php/feedback.php";

// The phrase the server receives is always the English one; a translated caption rides along.
QString ChoicePhrase(const QString& english, const QString& caption) {
  if (caption == english) return english;
  return english + QStringLiteral(" (") + caption + QLatin1Char(')');
}

// Trims first, then drops one trailing colon: " Include my e-mail: " becomes "Include my e-mail".
QString WithoutColon(const QString& text) {
  QString name = text.trimmed();
  if (name.endsWith(u':')) name.chop(1);
  return name;
}

}  // namespace

// Works on UTF-16 code units, so space, tab, CR, LF and the other C0 controls go, but a
// non-breaking space (0xA0) stays. Text made only of such characters, or empty text, gives an
// empty string.
QString TrimControls(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text[first].unicode() <= 32) ++first;
  while (last > first && text[last - 1].unicode() <= 32) --last;
  return text.mid(first, last - first);
}

TChoicePanel::TChoicePanel(const char* name, const char* imageName, QWidget* parent)
    : QAbstractButton(parent) {
  setObjectName(QString::fromLatin1(name));
  setCursor(Qt::PointingHandCursor);
  setFont(TahomaFont(16));
  setCheckable(true);
  // The pair behaves as one radio group: at most one chosen, and a chosen one stays chosen.
  setAutoExclusive(true);
  setBackgroundRole(QPalette::Window);
  setForegroundRole(QPalette::WindowText);
  setAutoFillBackground(true);
  image_ = NewPlainLabel(this);
  image_->setObjectName(QString::fromLatin1(imageName));
  image_->setFixedSize(32, 32);
  caption_ = NewPlainLabel(this);
  caption_->setObjectName(objectName() + QStringLiteral("Caption"));
  caption_->setAlignment(Qt::AlignCenter);
  // Clicks on the picture and the caption are the panel's.
  image_->setAttribute(Qt::WA_TransparentForMouseEvents);
  caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 2, 6, 2);
  row->addWidget(image_);
  row->addWidget(caption_, 1);
  // Fires on every change of the checked state, including the uncheck done by SetChosen(false), so
  // the colours always follow the state.
  connect(this, &QAbstractButton::toggled, this, [this] { ShowState(); });
  // Paints the unchosen colours once, because no toggled signal is sent for the initial state.
  ShowState();
}

void TChoicePanel::SetCaption(const QString& caption) {
  caption_->setText(caption);
  // Shown as plain characters: the button's own text is for assistive tools and never drawn.
  setText(PlainCaption(caption));
}

QString TChoicePanel::Caption() const {
  return caption_->text();
}

void TChoicePanel::SetPicture(const QIcon& picture) {
  // The pixmap is made once, at the device pixel ratio current at this call. A null icon leaves
  // the label empty.
  image_->setPixmap(picture.pixmap(QSize(32, 32), devicePixelRatioF()));
}

void TChoicePanel::SetChosen(bool chosen) {
  if (chosen) {
    setChecked(true);
    return;
  }
  // An exclusive button refuses to be unchecked on its own.
  setAutoExclusive(false);
  setChecked(false);
  setAutoExclusive(true);
}

void TChoicePanel::ShowState() {
  const bool chosen = isChecked();
  QPalette colours = palette();
  // Colours come from the application palette, not the widget's own, so repeated calls never build
  // on an earlier recolouring. Chosen uses Highlight and HighlightedText, unchosen uses Button and
  // WindowText.
  const QPalette standard = QGuiApplication::palette();
  colours.setColor(QPalette::Window,
                   standard.color(chosen ? QPalette::Highlight : QPalette::Button));
  colours.setColor(QPalette::WindowText,
                   standard.color(chosen ? QPalette::HighlightedText : QPalette::WindowText));
  setPalette(colours);
  caption_->setPalette(colours);
  update();
}

void TChoicePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A one-pixel panel bevel, lowered when chosen; the background is filled by Qt already.
  qDrawShadePanel(&painter, rect(), palette(), isChecked(), 1);
  // The focus frame is drawn only while focused, inset 3 pixels inside the bevel.
  if (!hasFocus()) return;
  QStyleOptionFocusRect frame;
  frame.initFrom(this);
  frame.rect = rect().adjusted(3, 3, -3, -3);
  frame.backgroundColor = palette().color(QPalette::Window);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
}

bool TChoicePanel::hitButton(const QPoint& pos) const {
  // The whole panel counts as the button, including the area under the picture and caption, which
  // pass their clicks through.
  return rect().contains(pos);
}

void TChoicePanel::keyPressEvent(QKeyEvent* event) {
  // Every arrow key moves to the partner and chooses it, as in a radio group.
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      // Only bare or keypad arrows move; with Shift, Ctrl or similar the key goes to the base
      // handler. The first enabled sibling panel other than this one is focused and clicked, and
      // that click reaches Image1Click or Image2Click through the clicked connection.
      if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        for (auto* partner :
             parentWidget()->findChildren<TChoicePanel*>(QString(), Qt::FindDirectChildrenOnly)) {
          if (partner == this || !partner->isEnabled()) continue;
          partner->setFocus(Qt::OtherFocusReason);
          partner->click();
          return;
        }
      }
      break;
    default:
      break;
  }
  // Space and other keys, and arrows with no enabled partner, get the standard button handling.
  QAbstractButton::keyPressEvent(event);
}

TFeedbackForm::TFeedbackForm(TFeedbackSettings settings, QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)) {
  setObjectName(QStringLiteral("FeedbackForm"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFont(TahomaFont(11));
  // The controls must exist before FormCreate sets their texts and the fixed size is applied.
  CreateControls();
  setFixedSize(525, 326);
  FormCreate();
}

void TFeedbackForm::CreateControls() {
  Panel3_ = new QWidget(this);
  Panel3_->setObjectName(QStringLiteral("Panel3"));
  Panel3_->setFixedHeight(46);
  Panel4_ = new TChoicePanel("Panel4", "Image1", Panel3_);
  Panel4_->SetPicture(DialogPicture(QStringLiteral("like")));
  Panel5_ = new TChoicePanel("Panel5", "Image2", Panel3_);
  Panel5_->SetPicture(DialogPicture(QStringLiteral("dislike")));
  // Only the dislike panel has a fixed width; the like panel's stretch of 1 takes the rest of the
  // row.
  Panel5_->setFixedWidth(256);
  auto* choices = new QHBoxLayout(Panel3_);
  choices->setContentsMargins(0, 0, 0, 0);
  choices->setSpacing(0);
  choices->addWidget(Panel4_, 1);
  choices->addWidget(Panel5_);

  // Every caption may come from a translation file: shown as plain text.
  Label1_ = NewPlainLabel(this);
  Label1_->setObjectName(QStringLiteral("Label1"));
  Label1_->setFont(TahomaFont(16));
  Label1_->setIndent(6);
  Label2_ = NewPlainLabel(this);
  Label2_->setObjectName(QStringLiteral("Label2"));
  Label2_->setFont(TahomaFont(13, true));
  Label2_->setIndent(6);

  Memo1_ = new QPlainTextEdit(this);
  Memo1_->setObjectName(QStringLiteral("Memo1"));
  Memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1_->setTabChangesFocus(true);
  // A plain-text box has no length limit of its own: cut anything typed or pasted beyond it.
  connect(Memo1_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = Memo1_->toPlainText();
    // setPlainText raises textChanged again, but the shortened text is within the limit and
    // returns here, so there is no loop. The cursor is then put back at the end.
    if (text.size() <= kMemoMaxLength) return;
    Memo1_->setPlainText(text.left(kMemoMaxLength));
    Memo1_->moveCursor(QTextCursor::End);
  });

  Panel1_ = new QWidget(this);
  Panel1_->setObjectName(QStringLiteral("Panel1"));
  Panel1_->setFixedHeight(30);
  Label3_ = NewPlainLabel(Panel1_);
  Label3_->setObjectName(QStringLiteral("Label3"));
  Edit1_ = new QLineEdit(Panel1_);
  Edit1_->setObjectName(QStringLiteral("Edit1"));
  // The line edit enforces its own limit, unlike the memo.
  Edit1_->setMaxLength(kAddressMaxLength);
  auto* address = new QHBoxLayout(Panel1_);
  address->setContentsMargins(4, 3, 4, 3);
  address->addWidget(Label3_);
  address->addWidget(Edit1_, 1);

  Panel2_ = new QWidget(this);
  Panel2_->setObjectName(QStringLiteral("Panel2"));
  Panel2_->setFixedHeight(40);
  BitBtn1_ = new QPushButton(Panel2_);
  BitBtn1_->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1_->setFixedSize(180, 34);
  BitBtn1_->setFont(TahomaFont(13, true));
  BitBtn1_->setIcon(settings_.sendIcon);
  BitBtn1_->setIconSize({24, 24});
  // Without auto-default, focusing the button does not make it the dialog's default button for
  // Return.
  BitBtn1_->setAutoDefault(false);
  auto* buttons = new QHBoxLayout(Panel2_);
  buttons->setContentsMargins(4, 3, 4, 3);
  buttons->addStretch();
  buttons->addWidget(BitBtn1_);

  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  rows->addWidget(Panel3_);
  rows->addWidget(Label1_);
  rows->addWidget(Label2_);
  rows->addWidget(Memo1_, 1);
  rows->addWidget(Panel1_);
  rows->addWidget(Panel2_);

  connect(Panel4_, &TChoicePanel::clicked, this, [this] { Image1Click(); });
  connect(Panel5_, &TChoicePanel::clicked, this, [this] { Image2Click(); });
  connect(BitBtn1_, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  // The choice panels are not filtered, so Escape on them reaches the dialog's own handling.
  for (QWidget* control : {static_cast<QWidget*>(BitBtn1_), static_cast<QWidget*>(Edit1_),
                           static_cast<QWidget*>(Memo1_)}) {
    control->installEventFilter(this);
  }
  Memo1_->setFocus();
}

void TFeedbackForm::FormCreate() {
  setWindowTitle(settings_.product + QLatin1Char(' ') + TranslateText(QStringLiteral("feedback")));
  Label1_->setText(TranslateText(QStringLiteral("We would really appreciate your feedback.")));
  Label2_->setText(TranslateText(QStringLiteral("What did you like or dislike?")));
  Label3_->setText(TranslateText(QStringLiteral("Include my e-mail:")));
  BitBtn1_->setText(MnemonicCaption(QStringLiteral("Send"), u'S'));
  // The boxes are named after the labels above and beside them, without a closing colon.
  Memo1_->setAccessibleName(WithoutColon(Label2_->text()));
  Edit1_->setAccessibleName(WithoutColon(Label3_->text()));
  Panel4_->SetCaption(TranslateText(QStringLiteral("I like it!")));
  Panel5_->SetCaption(TranslateText(QStringLiteral("I dislike it!")));
}

void TFeedbackForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The dialog is centred only on its first show; later shows keep wherever it was moved.
  if (centred_) return;
  centred_ = true;
  CentreOnScreen(*this);
}

bool TFeedbackForm::eventFilter(QObject* watched, QEvent* event) {
  // Escape closes from the text, the address and the button alike, without sending.
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    close();
    // Returning true consumes the key, so the control never sees Escape.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TFeedbackForm::Image1Click() {
  // The click has already checked this panel; the explicit calls make the state of both panels
  // certain.
  Panel4_->SetChosen(true);
  Panel5_->SetChosen(false);
}

void TFeedbackForm::Image2Click() {
  Panel5_->SetChosen(true);
  Panel4_->SetChosen(false);
}

QString TFeedbackForm::FeedbackText() const {
  QString text;
  if (Panel4_->IsChosen()) {
    text += ChoicePhrase(QStringLiteral("I like it!"), Panel4_->Caption()) + QLatin1Char('\r');
  }
  if (Panel5_->IsChosen()) {
    text += ChoicePhrase(QStringLiteral("I dislike it!"), Panel5_->Caption()) + QLatin1Char('\r');
  }
  QString memo = Memo1_->toPlainText();
  memo.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  // Trimming after the line-break replacement also drops any trailing CR LF.
  return text + TrimControls(memo);
}

QString TFeedbackForm::Reply(const QStringList& lines) const {
  // With no poster there is no reply, and BitBtn1Click then reports failure.
  if (!settings_.post) return {};
  const QString endpoint = settings_.host + QString::fromLatin1(kFeedbackPath);
  try {
    // A reply over https is final, whatever it says; only a failed request falls back.
    return settings_.post(QStringLiteral("https://") + endpoint, lines, kSendTimeoutMs);
  } catch (...) {
  }
  try {
    // Any exception from the https attempt leads here with the same lines; a second failure gives
    // an empty reply.
    return settings_.post(QStringLiteral("http://") + endpoint, lines, kSendTimeoutMs);
  } catch (...) {
    return {};
  }
}

void TFeedbackForm::BitBtn1Click() {
  const QString memo = TrimControls(Memo1_->toPlainText());
  // Text of only spaces or control characters counts as empty. Nothing is sent; the memo gets the
  // focus and a beep sounds.
  if (memo.isEmpty()) {
    Memo1_->setFocus();
    Beep();
    return;
  }
  const QString address = TrimControls(Edit1_->text());
  // The address is optional. A non-empty one is checked after trimming, and it is also sent in its
  // trimmed form.
  if (!address.isEmpty() && !IsValidEMailAddress(address)) {
    Edit1_->setFocus();
    ShowMessage(TranslateText(QStringLiteral("Failure")),
                TranslateText(QStringLiteral("Invalid e-mail address!")), MessageIcon::Error);
    return;
  }

  bool delivered = false;
  SetBusyCursor();
  try {
    QStringList lines = {QStringLiteral("cmd=feedback"),
                         QStringLiteral("appname=") + settings_.appName,
                         QStringLiteral("version=") + settings_.version,
                         QStringLiteral("feedback=") + FeedbackText()};
    // The "email=" line is added only when an address was given.
    if (!address.isEmpty()) lines << QStringLiteral("email=") + address;
    // Only a reply that is exactly "OK" after trimming counts as delivered.
    delivered = TrimControls(Reply(lines)) == QStringLiteral("OK");
  } catch (...) {
    delivered = false;  // nothing may escape: any failure is the failure box below
  }
  // Always reached, because the try above catches everything.
  RestoreCursor();

  if (delivered) {
    ShowMessage(TranslateText(QStringLiteral("Success")),
                TranslateText(QStringLiteral("Your feedback is received.")) +
                    QStringLiteral("\r\r") + TranslateText(QStringLiteral("Thank you!")),
                MessageIcon::Information);
    // Closing deletes the dialog, since it was built with WA_DeleteOnClose.
    close();
    return;
  }
  // On failure the dialog stays open with its text, so sending can be tried again.
  ShowMessage(
      TranslateText(QStringLiteral("Failure")),
      TranslateText(QStringLiteral("Something went wrong. Your feedback could not be delivered.")) +
          QStringLiteral("\r\r") + TranslateText(QStringLiteral("Please try again later.")),
      MessageIcon::Error);
}

}  // namespace hazewright
