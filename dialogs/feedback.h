// The feedback dialog: like or dislike, a free text and an optional reply address, sent to the
// maker's server in one form post.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace hazewright {

// One form post: URL, "name=value" lines and a time-out in ms; answers the reply body and
// throws when the request cannot be completed.
using TFormPoster =
    std::function<QString(const QString& url, const QStringList& lines, int timeoutMs)>;

// What the dialog needs from the running program.
struct TFeedbackSettings {
  QString product;  // shown in the caption
  QString appName;  // sent as "appname="
  QString version;  // sent as "version="
  QString host;     // the maker's host, optionally with ":port"
  TFormPoster post;
  QIcon sendIcon;  // beside the "Send" caption
};

// One of the two choices: a panel with a 32 x 32 picture at its left and a centred caption,
// drawn raised, or lowered in the highlight colours once chosen. It is a checkable button of an
// exclusive pair, so Tab reaches it, the arrow keys move to and choose the other one, Space
// chooses it, and assistive tools see a radio button.
class TChoicePanel : public QAbstractButton {
  Q_OBJECT

 public:
  TChoicePanel(const char* name, const char* imageName, QWidget* parent);

  void SetCaption(const QString& caption);
  QString Caption() const;
  void SetPicture(const QIcon& picture);
  // Chosen or not; choosing one unchooses its partner.
  void SetChosen(bool chosen);
  bool IsChosen() const { return isChecked(); }
  QLabel* Image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void ShowState();

  QLabel* image_ = nullptr;
  QLabel* caption_ = nullptr;
};

class TFeedbackForm : public QDialog {
  Q_OBJECT

 public:
  // The dialog deletes itself when it closes.
  explicit TFeedbackForm(TFeedbackSettings settings, QWidget* parent = nullptr);

  // Event handlers.
  void FormCreate();
  void Image1Click();
  void Image2Click();
  void BitBtn1Click();

  // The text sent as "feedback=" for the current choice and memo text.
  QString FeedbackText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  QString Reply(const QStringList& lines) const;

  TFeedbackSettings settings_;
  bool centred_ = false;

  QWidget* Panel3_ = nullptr;
  TChoicePanel* Panel4_ = nullptr;
  TChoicePanel* Panel5_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLabel* Label2_ = nullptr;
  QPlainTextEdit* Memo1_ = nullptr;
  QWidget* Panel1_ = nullptr;
  QLabel* Label3_ = nullptr;
  QLineEdit* Edit1_ = nullptr;
  QWidget* Panel2_ = nullptr;
  QPushButton* BitBtn1_ = nullptr;
};

// Removes leading and trailing spaces and control characters (every code up to 32).
QString TrimControls(const QString& text);

}  // namespace hazewright
