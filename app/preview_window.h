// The preview window: one listed image beside the copy a run would write with the window's
// current engine and intensity, kept up to date while they change.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "imaging/run/batch.h"

class QKeyEvent;
class QLabel;
class QPushButton;

namespace hazewright {

class PreviewRenderer;
struct PreviewRequest;
struct PreviewResult;
class TPreviewPane;

class TPreviewForm : public QWidget {
  Q_OBJECT

 public:
  // A window of its own, owned by owner (it closes with it) and never modal.
  // beforeRender is handed to the renderer (tests hold a request there).
  explicit TPreviewForm(QWidget* owner,
                        std::function<void(const PreviewRequest&)> beforeRender = {});
  ~TPreviewForm() override;

  // Shows path (a list entry's caption) blurred with engine and intensity.
  void ShowImage(const QByteArray& path, Engine engine, int intensity);
  // The engine or intensity changed; the same image is blurred again.
  void SetSettings(Engine engine, int intensity);

  // What is on screen: the input as decoded, the copy (null while it fails) and the error text.
  const QImage& Original() const { return original_; }
  const QImage& Blurred() const { return blurred_; }
  const QString& ErrorText() const { return error_; }
  int ShownIntensity() const { return shownIntensity_; }
  Engine ShownEngine() const { return shownEngine_; }
  // True once the newest request is on screen.
  bool UpToDate() const { return shownId_ == latestId_; }

 signals:
  void PictureShown();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Request();
  void Show(const PreviewResult& result);
  void UpdateCaption();

  QByteArray path_;  // as the file system gave it
  Engine engine_ = Engine::kInternal;
  int intensity_ = 1;

  QLabel* settings_ = nullptr;
  QPushButton* fit_ = nullptr;
  QPushButton* actual_ = nullptr;
  TPreviewPane* pane_ = nullptr;

  QImage original_;
  QImage blurred_;
  QString error_;
  Engine shownEngine_ = Engine::kInternal;
  int shownIntensity_ = 0;
  std::uint64_t latestId_ = 0;
  std::uint64_t shownId_ = 0;
  const void* shownOriginal_ = nullptr;  // the decoded input now on screen

  std::unique_ptr<PreviewRenderer> renderer_;  // last: its thread stops first
};

}  // namespace hazewright
