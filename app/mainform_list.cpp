// The main window's file list (adding through the open dialog and drops, removing, selecting)
// and its save location chooser.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/error_report.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "imaging/engines/blur_image.h"
#include "platform/message_box.h"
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

// Where an entry keeps its path as the file system gave it; the caption is only for the eye.
constexpr int kPathRole = Qt::UserRole + 1;

// The run names its outputs by the same extension rule (only A-Z are lowered).
bool HasDropExtension(const QByteArray& name) {
  const std::string extension = LowerExtension(name.toStdString());
  for (const char* accepted : kDropExtensions) {
    if (extension == accepted) return true;
  }
  return false;
}

// Path and type as one key; a NUL never occurs in a path.
QByteArray EntryKey(const QByteArray& path, const QString& type) {
  return path + '\0' + type.toUtf8();
}

// A name as the eye can tell it from others: control characters become visible symbols (a
// newline "⏎", the others their Control Pictures sign), so names that differ only there differ
// on screen too. Bytes that are not UTF-8 show as replacement characters; the row keeps them.
QString VisibleName(const QByteArray& path) {
  QString text = QFile::decodeName(path);
  for (QChar& c : text) {
    const char16_t code = c.unicode();
    if (code == u'\n')
      c = QChar(0x23CE);
    else if (code < 0x20)
      c = QChar(0x2400 + code);
    else if (code == 0x7F)
      c = QChar(0x2421);
  }
  return text;
}

QTreeWidgetItem* NewEntry(const QByteArray& path, const QString& type) {
  const QString caption = VisibleName(path);
  auto* entry = new QTreeWidgetItem(QStringList{caption});
  entry->setData(0, kTypeRole, type);
  entry->setData(0, kPathRole, path);
  // The row is cut in the middle when narrow; the tooltip has the whole name, as plain text.
  entry->setToolTip(0, PlainToolTip(caption));
  return entry;
}

// A local file's path as bytes: the URL's percent escapes give back exactly what the file
// manager had, where a detour through text would lose bytes that are not UTF-8.
QList<QByteArray> LocalFileNames(const QMimeData* mime) {
  QList<QByteArray> names;
  if (!mime) return names;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) continue;
    names << QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  }
  return names;
}

}  // namespace

// Path and type of every entry, kept beside the rows so a new entry's check costs one look. It
// follows the model's rows however they come and go (a row deleted directly included), and lives
// as a child of the model, so it sees the model's last reset when the window goes.
class TFileListIndex : public QObject {
 public:
  explicit TFileListIndex(QAbstractItemModel* model) : QObject(model), model_(model) {
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
              if (!parent.isValid()) Count(first, last, 1);
            });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
              if (!parent.isValid()) Count(first, last, -1);
            });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
      keys_.clear();
      Count(0, model_->rowCount() - 1, 1);
    });
  }

  bool Contains(const QByteArray& key) const { return keys_.contains(key); }

 private:
  void Count(int first, int last, int change) {
    for (int row = first; row <= last; ++row) {
      const QModelIndex at = model_->index(row, 0);
      const QByteArray key =
          EntryKey(at.data(kPathRole).toByteArray(), at.data(kTypeRole).toString());
      const int count = keys_.value(key) + change;
      if (count > 0)
        keys_.insert(key, count);
      else
        keys_.remove(key);
    }
  }

  QAbstractItemModel* model_;
  QHash<QByteArray, int> keys_;
};

void TAppForm::ConnectFileList() {
  // A long name keeps its start and its extension in view.
  ListView1_->setTextElideMode(Qt::ElideMiddle);
  entryIndex_ = new TFileListIndex(ListView1_->model());
}

void TAppForm::Ekle(const QString& isim, const QString& tip) {
  AddEntries({QFile::encodeName(isim)}, tip);
}

void TAppForm::AddEntries(const QList<QByteArray>& paths, const QString& tip) {
  QList<QTreeWidgetItem*> added;
  QSet<QByteArray> addedKeys;  // duplicates within paths
  for (const QByteArray& path : paths) {
    const QByteArray key = EntryKey(path, tip);
    if (entryIndex_->Contains(key) || addedKeys.contains(key)) continue;
    addedKeys.insert(key);
    added << NewEntry(path, tip);
  }
  if (!added.isEmpty()) ListView1_->addTopLevelItems(added);
}

QByteArray TAppForm::EntryPath(int row) const {
  return ListView1_->topLevelItem(row)->data(0, kPathRole).toByteArray();
}

void TAppForm::BitBtn1Click() {
  AddEntries(ChooseOpenFiles(QString::fromLatin1(kOpenPictureFilter)), FileType());
}

void TAppForm::AddImageFiles1Click() {
  BitBtn1_->click();
}

void TAppForm::WMDropFiles(const QStringList& names) {
  QList<QByteArray> paths;
  paths.reserve(names.size());
  for (const QString& name : names) paths << QFile::encodeName(name);
  WMDropFiles(paths);
}

void TAppForm::WMDropFiles(const QList<QByteArray>& names) {
  QList<QByteArray> accepted;
  for (const QByteArray& name : names) {
    try {
      std::error_code error;  // an unreadable name is no folder, and no reason to stop
      // Follows links; folders are not searched.
      if (std::filesystem::is_directory(std::filesystem::path(name.toStdString()), error)) continue;
      if (HasDropExtension(name)) accepted << name;
    } catch (...) {
      // A name that fails is dropped without a word; the rest of the drop still counts.
    }
  }
  AddEntries(accepted, FileType());
}

void TAppForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalFileNames(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TAppForm::dropEvent(QDropEvent* event) {
  QMainWindow::dropEvent(event);
  const QList<QByteArray> names = LocalFileNames(event->mimeData());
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
  const QList<QTreeWidgetItem*> selected = ListView1_->selectedItems();
  if (selected.isEmpty()) return;
  if (selected.size() == 1) {
    delete selected.front();  // a deleted item leaves its tree
    return;
  }
  // Row by row, each removal would shift the rows after it: the rows are taken out at once and
  // those kept put back at once, in their order.
  const QSet<QTreeWidgetItem*> removed(selected.cbegin(), selected.cend());
  QTreeWidgetItem* root = ListView1_->invisibleRootItem();
  int firstRemoved = -1;
  const QList<QTreeWidgetItem*> rows = root->takeChildren();
  QList<QTreeWidgetItem*> kept;
  kept.reserve(rows.size() - removed.size());
  for (QTreeWidgetItem* entry : rows) {
    if (removed.contains(entry)) {
      if (firstRemoved < 0) firstRemoved = static_cast<int>(kept.size());
      delete entry;
    } else {
      kept << entry;
    }
  }
  root->addChildren(kept);
  // The keyboard goes on where the first removed row was.
  if (!kept.isEmpty())
    ListView1_->setCurrentItem(kept.at(std::min<qsizetype>(firstRemoved, kept.size() - 1)), 0,
                               QItemSelectionModel::NoUpdate);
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
