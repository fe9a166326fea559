// The main window's file list (adding through the open dialog and drops, removing, selecting)
// and its save location chooser.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include "app/error_report.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "imaging/blur_image.h"
#include "platform/services.h"

namespace hazewright {
namespace {

// Where an entry keeps its type text: stored with the row, never shown.
constexpr int kTypeRole = Qt::UserRole;

// The descriptions are shown as written; Qt reads each entry's patterns from its last
// parenthesised group, so the descriptions may carry their own "(*.jpg;*.jpeg)".
constexpr char kOpenPictureFilter[] =
    "Image Files (*.jpg *.jpeg *.tif *.tiff *.png *.gif *.bmp);;"
    "JPEG Files (*.jpg;*.jpeg) (*.jpg *.jpeg);;"
    "TIFF Files (*.tif;*.tiff) (*.tif *.tiff);;"
    "PNG Files (*.png) (*.png);;"
    "GIF Files (*.gif) (*.gif);;"
    "Bitmaps (*.bmp) (*.bmp)";

// Dropped names are listed only with one of these extensions, tested in this order.
constexpr const char* kDropExtensions[] = {".jpg", ".jpeg", ".png", ".bmp",
                                           ".gif", ".tif",  ".tiff"};

QString FileType() {
  return QStringLiteral("File");
}

// The run names its outputs by the same extension rule (only A-Z are lowered).
bool HasDropExtension(const QString& name) {
  const std::string extension = LowerExtension(QFile::encodeName(name).toStdString());
  for (const char* accepted : kDropExtensions) {
    if (extension == accepted) return true;
  }
  return false;
}

QStringList LocalFileNames(const QMimeData* mime) {
  QStringList names;
  if (!mime) return names;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) names << url.toLocalFile();
  }
  return names;
}

}  // namespace

void TAppForm::Ekle(const QString& isim, const QString& tip) {
  for (int i = 0; i < ListView1_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* entry = ListView1_->topLevelItem(i);
    if (entry->text(0) == isim && entry->data(0, kTypeRole).toString() == tip) return;
  }
  auto* entry = new QTreeWidgetItem(QStringList{isim});
  entry->setData(0, kTypeRole, tip);
  ListView1_->addTopLevelItem(entry);
}

void TAppForm::BitBtn1Click() {
  const QStringList chosen = ChooseOpenFiles(QString::fromLatin1(kOpenPictureFilter));
  for (const QString& path : chosen) Ekle(path, FileType());
}

void TAppForm::AddImageFiles1Click() {
  BitBtn1_->click();
}

void TAppForm::WMDropFiles(const QStringList& names) {
  for (const QString& name : names) {
    try {
      if (QFileInfo(name).isDir()) continue;  // follows links; folders are not searched
      if (HasDropExtension(name)) Ekle(name, FileType());
    } catch (...) {
      // A name that fails is dropped without a word; the rest of the drop still counts.
    }
  }
}

void TAppForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalFileNames(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TAppForm::dropEvent(QDropEvent* event) {
  QMainWindow::dropEvent(event);
  const QStringList names = LocalFileNames(event->mimeData());
  if (names.isEmpty()) return;
  event->acceptProposedAction();
  RunGuarded([this, &names] { WMDropFiles(names); });
}

bool TAppForm::ListView1KeyDown(const QKeyEvent& event) {
  if (event.key() != Qt::Key_Delete) return false;  // any modifier: Shift, Ctrl, Alt
  RemoveSelectedEntries();
  return true;
}

bool TAppForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListView1_ && event->type() == QEvent::KeyPress) {
    bool handled = false;
    RunGuarded([&] { handled = ListView1KeyDown(*static_cast<QKeyEvent*>(event)); });
    return handled;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TAppForm::RemoveSelectedEntries() {
  qDeleteAll(ListView1_->selectedItems());  // a deleted item leaves its tree
}

void TAppForm::Delete1Click() {
  RemoveSelectedEntries();
}

void TAppForm::Selectall1Click() {
  ListView1_->selectAll();
}

void TAppForm::AddMyFolder(const QString& filename) {
  Edit1_->setText(filename);
}

void TAppForm::Button3Click() {
  const QString chosen =
      ChooseFolder(QStringLiteral("Select folder:"), QStringLiteral("Select"), SaveFolder);
  if (chosen.isEmpty()) return;  // cancelled
  SaveFolder = chosen;
  AddMyFolder(chosen);
}

}  // namespace hazewright
