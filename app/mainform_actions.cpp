// The main window's commands that hand listed files to other programs, open the maker's pages,
// and open the feedback dialog and the About box.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

#include "app/error_report.h"
#include "app/globals.h"
#include "app/icons.h"
#include "app/mainform.h"
#include "dialogs/about_box.h"
#include "dialogs/feedback.h"
#include "online/host.h"
#include "online/http_form.h"
#include "platform/services.h"

namespace hazewright {
namespace {

// The help pages are named after the product: only A-Z are lowered, each space becomes "-".
QString ProductSlug(const QString& product) {
  QString slug = product;
  for (QChar& c : slug) {
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    if (c == u' ') c = u'-';
  }
  return slug;
}

// Web pages are opened without a word to the user when something goes wrong.
void OpenWebPage(const QString& address) {
  try {
    OpenDocument(address);
  } catch (...) {
  }
}

// A left click released over the watched label runs the action, like a link.
class LinkClickFilter : public QObject {
 public:
  LinkClickFilter(QLabel* label, std::function<void()> action)
      : QObject(label), label_(label), action_(std::move(action)) {
    label->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == label_ && event->type() == QEvent::MouseButtonRelease) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton &&
          label_->rect().contains(mouse->position().toPoint())) {
        action_();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QLabel* label_;
  std::function<void()> action_;
};

}  // namespace

void TAppForm::ConnectItemActions() {
  connect(Openwithdefaultapplication1_, &QAction::triggered, this,
          Guarded([this] { Openwithdefaultapplication1Click(); }));
  connect(Print1_, &QAction::triggered, this, Guarded([this] { Print1Click(); }));
  connect(ShowinExplorer1_, &QAction::triggered, this, Guarded([this] { ShowinExplorer1Click(); }));
  // F1 reaches Help2 from any control of the window, menus closed or open.
  Help2_->setShortcutContext(Qt::WindowShortcut);
  connect(Help2_, &QAction::triggered, this, Guarded([this] { Help2Click(); }));
  new LinkClickFilter(Label2_, Guarded([this] { Label2Click(); }));
  connect(Button1_, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
  connect(SendFeedback1_, &QAction::triggered, this, Guarded([this] { SendFeedback1Click(); }));
  connect(Button2_, &QPushButton::clicked, this, Guarded([this] { Button2Click(); }));
  connect(About1_, &QAction::triggered, this, Guarded([this] { About1Click(); }));
}

QStringList TAppForm::SelectedPaths() const {
  QStringList paths;
  for (int i = 0; i < ListView1_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* entry = ListView1_->topLevelItem(i);
    // The path, not the caption, which shows control characters as symbols.
    if (entry->isSelected()) paths << QFile::decodeName(EntryPath(i));
  }
  return paths;
}

void TAppForm::Openwithdefaultapplication1Click() {
  for (const QString& path : SelectedPaths()) OpenDocument(path);
}

void TAppForm::Print1Click() {
  for (const QString& path : SelectedPaths()) PrintFile(path);
}

void TAppForm::ShowinExplorer1Click() {
  for (const QString& path : SelectedPaths()) ShowInFileManager(path);
}

void TAppForm::Help2Click() {
  OpenWebPage(QStringLiteral("http://") + MakerHost() + QStringLiteral("/help/") +
              ProductSlug(AppProduct) + QLatin1Char('/'));
}

void TAppForm::Label2Click() {
  OpenWebPage(QStringLiteral("http://") + MakerHost() + QLatin1Char('/'));
}

void TAppForm::Button1Click() {
  // Owned by no window, like every top-level dialog of the application; it frees itself on close.
  TFeedbackSettings settings;
  settings.product = AppProduct;
  settings.appName = AppCaption;
  settings.version = AppVersion;
  settings.host = MakerHost();
  settings.post = [](const QString& url, const QStringList& lines, int timeoutMs) {
    return PostForm(url, lines, timeoutMs);  // each attempt within twice its time-out
  };
  settings.sendIcon = AppIcon(QStringLiteral("feedback"));
  auto* dialog = new TFeedbackForm(std::move(settings));
  dialog->exec();
}

void TAppForm::SendFeedback1Click() {
  Button1Click();
}

void TAppForm::Button2Click() {
  TAboutSettings settings;
  settings.product = AppProduct;
  settings.version = AppVersion;
  settings.host = MakerHost();
  settings.programFolder = QFileInfo(paths_.executablePath).absolutePath();
  settings.appIcon = AppIcon(QStringLiteral("com.quorvel.hazewright"));
  settings.arrowIcon = AppIcon(QStringLiteral("arrow"));
  auto* box = new TAboutBox(std::move(settings), this);
  box->exec();
}

void TAppForm::About1Click() {
  Button2Click();
}

}  // namespace hazewright
