// The preview window's controls and the hand-over of results from the renderer's thread.
#include "app/preview_window.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/error_report.h"
#include "app/preview_pane.h"
#include "imaging/base/buffers.h"
#include "imaging/engines/preview.h"
#include "platform/message_box.h"

namespace hazewright {
namespace {

// The pixels stay where the renderer put them; the image keeps them alive.
QImage Wrap(const std::shared_ptr<const RgbaImage>& pixels) {
  if (!pixels || pixels->width <= 0 || pixels->height <= 0) return {};
  auto* keep = new std::shared_ptr<const RgbaImage>(pixels);
  return QImage(
      pixels->rgba.data(), pixels->width, pixels->height, pixels->width * 4,
      QImage::Format_RGBA8888,
      [](void* held) { delete static_cast<std::shared_ptr<const RgbaImage>*>(held); }, keep);
}

QString EngineName(Engine engine) {
  return engine == Engine::kInternal ? QStringLiteral("Internal") : QStringLiteral("Skia");
}

}  // namespace

TPreviewForm::TPreviewForm(QWidget* owner, std::function<void(const PreviewRequest&)> beforeRender)
    : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("PreviewForm"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::NonModal);

  settings_ = NewPlainLabel(this);
  settings_->setObjectName(QStringLiteral("PreviewSettings"));
  fit_ = new QPushButton(QStringLiteral("Fit to Window"), this);
  fit_->setObjectName(QStringLiteral("PreviewFit"));
  actual_ = new QPushButton(QStringLiteral("Actual Size"), this);
  actual_->setObjectName(QStringLiteral("PreviewActualSize"));
  pane_ = new TPreviewPane(this);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(6, 6, 6, 0);
  bar->addWidget(settings_, 1);
  bar->addWidget(fit_);
  bar->addWidget(actual_);
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->addLayout(bar);
  rows->addWidget(pane_, 1);
  connect(fit_, &QPushButton::clicked, pane_, &TPreviewPane::FitToWindow);
  connect(actual_, &QPushButton::clicked, pane_, &TPreviewPane::ActualSize);
  resize(960, 620);
  pane_->setFocus();  // the keys zoom and pan at once

  // Results arrive on the renderer's thread and are shown on this one; a result queued for a
  // window that has gone is discarded with it.
  renderer_ = std::make_unique<PreviewRenderer>(
      [this](PreviewResult result) {
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)] { RunGuarded([&] { Show(result); }); },
            Qt::QueuedConnection);
      },
      std::move(beforeRender));
}

TPreviewForm::~TPreviewForm() {
  // The pictures go first, then the renderer, which returns at once: the picture in progress
  // stops at its next step on the renderer's own thread, which then empties the buffer pool.
  pane_->SetPictures({}, {});
  original_ = QImage();
  blurred_ = QImage();
  renderer_.reset();
  // Results still queued for this window are dropped with it, after this body; the pool is
  // emptied once more when they are gone.
  QTimer::singleShot(0, QCoreApplication::instance(), [] { TrimBufferPool(); });
}

void TPreviewForm::keyPressEvent(QKeyEvent* event) {
  // Escape closes it like any of the program's secondary windows.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TPreviewForm::ShowImage(const QByteArray& path, Engine engine, int intensity) {
  path_ = path;
  engine_ = engine;
  intensity_ = intensity;
  setWindowTitle(QStringLiteral("Preview - ") + QFileInfo(QFile::decodeName(path)).fileName());
  Request();
}

void TPreviewForm::SetSettings(Engine engine, int intensity) {
  if (engine == engine_ && intensity == intensity_) return;
  engine_ = engine;
  intensity_ = intensity;
  Request();
}

void TPreviewForm::Request() {
  latestId_ = renderer_->Request({path_.toStdString(), engine_, intensity_});
  UpdateCaption();
}

void TPreviewForm::UpdateCaption() {
  QString text = EngineName(engine_) + QStringLiteral(", intensity ") + QString::number(intensity_);
  if (!UpToDate()) text += QStringLiteral(" - working...");
  settings_->setText(text);
  // What a screen reader says of the pictures: what is on screen, or why the copy is missing.
  const QString shown =
      UpToDate() ? EngineName(shownEngine_) + QLatin1Char(' ') + QString::number(shownIntensity_)
                 : QStringLiteral("working...");
  pane_->setAccessibleName(QStringLiteral("Original / Blurred, ") + shown);
  pane_->setAccessibleDescription(error_);
}

void TPreviewForm::Show(const PreviewResult& result) {
  // A result that was already on its way when a newer request went out is not shown.
  if (result.id != latestId_) return;
  shownId_ = result.id;
  shownEngine_ = result.request.engine;
  shownIntensity_ = result.request.intensity;
  if (result.original.get() != shownOriginal_) {
    shownOriginal_ = result.original.get();
    original_ = Wrap(result.original);
  }
  blurred_ = Wrap(result.blurred);
  // The text the run's error report would show for this image, cut as its box would cut it. The
  // pane draws it as plain characters.
  error_ = result.error.empty()
               ? QString()
               : CutForDisplay(ErrorReportText(QString::fromStdString(result.error)));
  pane_->SetPictures(original_, blurred_);
  pane_->SetRightText(error_);
  UpdateCaption();
  emit PictureShown();
}

}  // namespace hazewright
