// The main window's commands that hand listed files to other programs, open the maker's pages,
// and open the feedback dialog and the About box.
#include <QAbstractItemView>
#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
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
#include "platform/link_label.h"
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

// The list's context menu from the keyboard: the Menu key and Shift+F10 open it at the current
// row, as a right click opens it under the mouse. A window system may turn the Menu key into a
// context-menu request of its own; that one lands here too.
class ListMenuKeys : public QObject {
 public:
  ListMenuKeys(QAbstractItemView* list, QMenu* menu) : QObject(list), list_(list), menu_(menu) {
    list->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != list_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool menuKey = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
      const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
      if (menuKey || shiftF10) {
        Open();
        return true;
      }
    }
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
      Open();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void Open() {
    // Below the current row's start, or at the list's top left when it has no current row.
    QRect row = list_->visualRect(list_->currentIndex());
    if (!row.isValid()) row = QRect(QPoint(0, 0), QSize(1, 1));
    const QPoint at(row.left() + 8, row.bottom());
    menu_->popup(list_->viewport()->mapToGlobal(at));
  }

  QAbstractItemView* list_;
  QMenu* menu_;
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
  connect(static_cast<TLinkLabel*>(Label2_), &TLinkLabel::activated, this,
          Guarded([this] { Label2Click(); }));
  connect(Button1_, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
  connect(SendFeedback1_, &QAction::triggered, this, Guarded([this] { SendFeedback1Click(); }));
  connect(Button2_, &QPushButton::clicked, this, Guarded([this] { Button2Click(); }));
  connect(About1_, &QAction::triggered, this, Guarded([this] { About1Click(); }));
}

void TAppForm::ConnectListKeys() {
  // Enter on a row needs nothing here: the list reports it as the same activation as a double
  // click, and neither runs a command.
  new ListMenuKeys(ListView1_, PopupMenu1_);
}

QList<QByteArray> TAppForm::SelectedPaths() const {
  QList<QByteArray> paths;
  for (int i = 0; i < ListView1_->topLevelItemCount(); ++i) {
    // The path as the system gave it, not the caption, which shows control characters as
    // symbols and bytes that are not UTF-8 as replacement characters.
    if (ListView1_->topLevelItem(i)->isSelected()) paths << EntryPath(i);
  }
  return paths;
}

void TAppForm::Openwithdefaultapplication1Click() {
  for (const QByteArray& path : SelectedPaths()) OpenFile(path);
}

void TAppForm::Print1Click() {
  for (const QByteArray& path : SelectedPaths()) PrintFile(path);
}

void TAppForm::ShowinExplorer1Click() {
  for (const QByteArray& path : SelectedPaths()) ShowInFileManager(path);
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
