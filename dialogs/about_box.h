// The About box: product and version, the maker's logo and links, on a black window whose
// margins carry the falling-characters animation.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QString>

#include "dialogs/matrix_rain.h"

class QAbstractButton;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace hazewright {

class TLinkLabel;

// What the box needs from the running program.
struct TAboutSettings {
  QString product;
  QString version;
  QString host;           // the maker's web host, optionally with ":port"
  QString programFolder;  // where "license.txt" is looked for first
  QIcon appIcon;
  QIcon arrowIcon;  // right of the "Info" caption
};

// The licence text shipped with the program: "license.txt" in programFolder, else the installed
// copy the build was configured with; empty when neither exists.
QString FindLicenseFile(const QString& programFolder);

// Shows menu below button, unless the same menu of the same button closed less than 100 ms ago:
// the click on the button that closed the open menu must not open it again.
void ShowButtonMenu(QAbstractButton* button, QMenu* menu);

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  // The box deletes itself when it closes.
  explicit TAboutBox(TAboutSettings settings, QWidget* parent = nullptr);

  // Event handlers.
  void FormCreate();
  void tmTimerTimer();
  void BitBtn1Click();
  void BitBtn2Click();
  void Label5Click();
  void Credits1Click();
  void Howtouninstall1Click();
  void LicensePrivacyPolicy1Click();
  void HighDPIImageYukle();

  // The animation and the surface it draws on, for inspection.
  TMatrixRain& Matrix() { return matrix_; }
  const QImage& Canvas() const { return canvas_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void StartMatrix();
  void SetupMatrix();
  void MakeCanvas();
  bool DragEvent(QObject* watched, QEvent* event);

  TAboutSettings settings_;
  TMatrixRain matrix_;
  QImage canvas_;  // the window's persistent surface; only changed cells are repainted
  bool started_ = false;
  bool centred_ = false;
  bool dragging_ = false;
  QPoint drag_;  // the last mouse position of a drag, in screen coordinates

  QFrame* Panel1_ = nullptr;
  QLabel* Image2_ = nullptr;
  QFrame* Bevel1_ = nullptr;
  QLabel* Image1_ = nullptr;
  QLabel* Label2_ = nullptr;
  QPushButton* BitBtn1_ = nullptr;
  QPushButton* BitBtn2_ = nullptr;
  TLinkLabel* Label5_ = nullptr;
  QTimer* tmTimer_ = nullptr;
  QMenu* PopupMenu1_ = nullptr;
  QAction* Credits1_ = nullptr;
  QAction* Howtouninstall1_ = nullptr;
  QAction* LicensePrivacyPolicy1_ = nullptr;
};

}  // namespace hazewright
