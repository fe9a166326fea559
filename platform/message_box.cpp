// Plain-text message boxes, labels and tooltips, and the cut that keeps a box on the screen.
#include "platform/message_box.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTextDocument>
#include <algorithm>

namespace hazewright {
namespace {

constexpr QChar kEllipsis(0x2026);
// Tall enough for any text that passes the character cut.
constexpr int kUnboundedHeight = 1 << 24;

// Beside its caption a window manager's title bar holds the window's icon and up to three
// buttons; Qt leaves only 50 pixels for them, so a short box's caption was cut.
constexpr int kTitleBarExtras = 150;

// Title bars often use a bolder and larger font than the box's own.
int CaptionWidth(const QFont& boxFont, const QString& caption) {
  QFont title = boxFont;
  title.setBold(true);
  return QFontMetrics(title).horizontalAdvance(caption) * 5 / 4;
}

// Qt gives a box's label at least half the screen's width (at most 500 pixels) less the icon and
// the margins; the text is never taller in the box than it is at that width.
int NarrowestLabelWidth(const QRect& screen) {
  return std::max(100, std::min(screen.width() / 2, 500) - 120);
}

// Words are kept whole where they fit a line, and a word wider than the box is broken anywhere
// (Qt does that once a word outgrows its widest box); the taller of the two layouts counts.
int TextHeight(const QFontMetrics& metrics, int width, const QString& text) {
  const QRect area(0, 0, width, kUnboundedHeight);
  const int words = metrics.boundingRect(area, Qt::TextWordWrap, text).height();
  const int anywhere =
      metrics.boundingRect(area, Qt::TextWordWrap | Qt::TextWrapAnywhere, text).height();
  return std::max(words, anywhere);
}

// text, cut with an ellipsis where needed so that its lines take at most maxHeight pixels.
QString FitToHeight(const QString& text, const QFontMetrics& metrics, int width, int maxHeight) {
  if (TextHeight(metrics, width, text) <= maxHeight) return text;
  qsizetype fits = 0;  // CutForDisplay(text, 0) is the ellipsis alone, one line
  qsizetype tooMany = text.size();
  while (tooMany - fits > 1) {
    const qsizetype middle = fits + (tooMany - fits) / 2;
    if (TextHeight(metrics, width, CutForDisplay(text, middle)) <= maxHeight) {
      fits = middle;
    } else {
      tooMany = middle;
    }
  }
  return CutForDisplay(text, fits);
}

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Information:
      break;
  }
  return QMessageBox::Information;
}

}  // namespace

QString CutForDisplay(const QString& text, qsizetype maxChars) {
  if (text.size() <= maxChars) return text;
  qsizetype keep = std::max<qsizetype>(maxChars, 0);
  if (keep > 0 && text[keep - 1].isHighSurrogate()) --keep;
  return text.left(keep) + kEllipsis;
}

std::unique_ptr<QMessageBox> MakeMessageBox(const QString& caption, const QString& text,
                                            MessageIcon icon, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(BoxIcon(icon), CutForDisplay(caption, kMaxCaptionChars),
                                           QString(), QMessageBox::Ok, parent);
  // Composed messages separate their parts by a lone CR, which Qt's labels do not break on.
  QString shown = CutForDisplay(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  // The format is set before the text: Qt decides the label's wrapping as the text arrives.
  box->setTextFormat(Qt::PlainText);
  if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    // Qt's box follows links in its text by default.
    MakePlain(*label);
    const QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
    if (screen) {
      const QRect available = screen->availableGeometry();
      // A third of the height is left for the caption, the margins and the button row.
      shown = FitToHeight(shown, QFontMetrics(label->font()), NarrowestLabelWidth(available),
                          available.height() * 2 / 3);
    }
  }
  box->setText(shown);
  // The box grows to its caption through its button row, which spans the whole box; Qt sizes
  // the box from its layout each time it is shown.
  if (auto* buttons = box->findChild<QDialogButtonBox*>()) {
    const QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
    const int limit = screen ? screen->availableGeometry().width() * 2 / 3 : 800;
    buttons->setMinimumWidth(
        std::min(CaptionWidth(box->font(), box->windowTitle()) + kTitleBarExtras, limit));
  }
  return box;
}

void MakePlain(QLabel& label) {
  label.setTextFormat(Qt::PlainText);
  label.setOpenExternalLinks(false);
}

QLabel* NewPlainLabel(QWidget* parent, const QString& text) {
  auto* label = new QLabel(parent);
  MakePlain(*label);
  label->setText(text);
  return label;
}

QString PlainCaption(const QString& text) {
  return QString(text).replace(u'&', QStringLiteral("&&"));
}

QString PlainToolTip(const QString& text) {
  const QString cut = CutForDisplay(text);
  // Qt shows a tooltip as markup when it guesses so; such a text goes escaped and wrapped in a
  // paragraph, markup that shows exactly its characters.
  if (!Qt::mightBeRichText(cut)) return cut;
  return Qt::convertFromPlainText(cut, Qt::WhiteSpaceNormal);
}

}  // namespace hazewright
