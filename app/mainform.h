// The main window: the file list, the blur settings, the save location and the menus.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

class QAction;
class QCloseEvent;
class QActionGroup;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QSlider;
class QStatusBar;
class QTimer;
class QTreeWidget;

namespace hazewright {

// Whether this build asks the maker's server for a newer version at start-up. A distribution may
// build without (cmake -DHAZEWRIGHT_UPDATE_CHECK=OFF): no request is ever made, and Help >
// "Update Notifications" stays disabled and unchecked.
#if defined(HAZEWRIGHT_UPDATE_CHECK) && !HAZEWRIGHT_UPDATE_CHECK
inline constexpr bool kUpdateCheckBuilt = false;
#else
inline constexpr bool kUpdateCheckBuilt = true;
#endif

class TFileListIndex;
class TNewVer;
class RunControl;
class TPreviewForm;

class TAppForm : public QMainWindow {
  Q_OBJECT

 public:
  // Where start-up looks: the running executable (its version block and its folder) and the
  // user's folders. Tests point these at temporary folders.
  struct TStartupPaths {
    QString executablePath;
    QString userDataFolder;
    QString desktopFolder;
    // Where outputs go when there is no desktop folder: pictures, else home.
    QString picturesFolder;
    QString homeFolder;
    // Whether this window runs the start-up check; false makes it a window of a build without
    // the check. A build without it never runs one.
    bool updateCheck = kUpdateCheckBuilt;

    static TStartupPaths FromSystem();
  };

  explicit TAppForm(QWidget* parent = nullptr);
  explicit TAppForm(TStartupPaths paths, QWidget* parent = nullptr);

  // The text of the status bar's only panel (the run's progress line).
  void SetStatusText(const QString& text);
  QString StatusText() const;

  // Appends a list entry with caption isim and the hidden type text tip, unless an entry with
  // both the same path and the same type exists (exact, case-sensitive texts).
  void Ekle(const QString& isim, const QString& tip);
  // Ekle for many paths at once, each kept as the file system's bytes (names that are not
  // UTF-8 included), in one insertion however long the list.
  void AddEntries(const QList<QByteArray>& paths, const QString& tip);
  // The path of the entry in row, as the file system's bytes.
  QByteArray EntryPath(int row) const;
  // Shows filename as the save location; nothing else.
  void AddMyFolder(const QString& filename);

  // Event handlers.
  void FormCreate();
  void FormShow();
  void Exit1Click();
  void TimerCheckerTimer();
  void UpdateNotifications1Click();
  void BitBtn1Click();
  void AddImageFiles1Click();
  void WMDropFiles(const QStringList& names);
  void WMDropFiles(const QList<QByteArray>& names);  // names as the file system's bytes
  bool ListView1KeyDown(const QKeyEvent& event);     // true when the key was handled here
  void Delete1Click();
  void Selectall1Click();
  void Button3Click();
  void BitBtn2Click();
  void BlurImages1Click();
  void Internal1Click();
  void Skia1Click();
  void TrackBar1Change();
  void Openwithdefaultapplication1Click();
  void Print1Click();
  void ShowinExplorer1Click();
  void Help2Click();
  void Label2Click();
  void Button1Click();
  void SendFeedback1Click();
  void Button2Click();
  void About1Click();
  void Preview1Click();

  // Stop and exit requests of a run in progress, with its engine and process-exit seams.
  RunControl& RunControls() { return *run_; }
  // The preview window, when one is open.
  TPreviewForm* PreviewForm() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void CreateButtonRow(QWidget* client);
  void CreateIntensityRow(QWidget* client);
  void CreateSaveRow(QWidget* client);
  void CreateListView(QWidget* client);
  void CreateLinkRow(QWidget* client);
  void CreateStatusBar();
  void CreateMainMenu();
  void CreatePopupMenu();
  void ConnectHandlers();
  void ConnectFileList();
  void RemoveSelectedEntries();
  void ConnectItemActions();
  void ConnectListKeys();
  QList<QByteArray> SelectedPaths() const;
  void ConnectPreview();
  void UpdatePreviewSettings();
  void ClosePreview();

  TStartupPaths paths_;
  bool updateCheck_ = false;
  bool centred_ = false;

  QWidget* Panel1_ = nullptr;
  QPushButton* BitBtn1_ = nullptr;
  QPushButton* BitBtn2_ = nullptr;
  QWidget* Panel3_ = nullptr;
  QLabel* Label1_ = nullptr;
  QSlider* TrackBar1_ = nullptr;
  QWidget* Panel4_ = nullptr;
  QLabel* Label3_ = nullptr;
  QLineEdit* Edit1_ = nullptr;
  QPushButton* Button3_ = nullptr;
  QTreeWidget* ListView1_ = nullptr;
  QWidget* Panel2_ = nullptr;
  QPushButton* Button1_ = nullptr;
  QPushButton* Button2_ = nullptr;
  QLabel* Label2_ = nullptr;
  QStatusBar* StatusBar1_ = nullptr;
  QLabel* StatusPanel_ = nullptr;
  QTimer* TimerChecker_ = nullptr;
  TNewVer* NewVer_ = nullptr;  // the update popup, once the check has offered one

  QMenuBar* MainMenu1_ = nullptr;
  QAction* AddImageFiles1_ = nullptr;
  QAction* BlurImages1_ = nullptr;
  QAction* N1_ = nullptr;
  QAction* Exit1_ = nullptr;
  QAction* Engine1_ = nullptr;
  QActionGroup* EngineGroup_ = nullptr;
  QAction* Internal1_ = nullptr;
  QAction* Skia1_ = nullptr;
  QAction* Help2_ = nullptr;
  QAction* N2_ = nullptr;
  QAction* UpdateNotifications1_ = nullptr;
  QAction* UpdateNotificationsBar_ = nullptr;
  QAction* SendFeedback1_ = nullptr;
  QAction* About1_ = nullptr;

  QMenu* PopupMenu1_ = nullptr;
  QAction* Openwithdefaultapplication1_ = nullptr;
  QAction* Print1_ = nullptr;
  QAction* ShowinExplorer1_ = nullptr;
  QAction* Preview1_ = nullptr;
  QAction* N3_ = nullptr;
  QAction* Delete1_ = nullptr;
  QAction* Selectall1_ = nullptr;

  RunControl* run_ = nullptr;
  QPointer<TPreviewForm> preview_;        // null once the preview window is gone
  TFileListIndex* entryIndex_ = nullptr;  // path and type of every entry, beside the rows
};

}  // namespace hazewright
