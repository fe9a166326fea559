// The main window's live helpers: the preview of one listed image and the slider's value tip.
#include <QAction>
#include <QActionGroup>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSlider>
#include <QTreeWidget>

#include "app/error_report.h"
#include "app/mainform.h"
#include "app/preview_window.h"
#include "app/slider_tip.h"

namespace hazewright {

void TAppForm::ConnectPreview() {
  AttachValueTip(TrackBar1_);

  // Exactly one row: the preview shows one image.
  // Asked on every change of the selection: the ranges, not a list of every selected row.
  auto updateEnabled = [this] {
    const QItemSelection selection = ListView1_->selectionModel()->selection();
    Preview1_->setEnabled(selection.size() == 1 && selection.front().height() == 1);
  };
  updateEnabled();
  connect(ListView1_, &QTreeWidget::itemSelectionChanged, this, updateEnabled);
  connect(PopupMenu1_, &QMenu::aboutToShow, this, updateEnabled);
  connect(Preview1_, &QAction::triggered, this, Guarded([this] { Preview1Click(); }));

  connect(TrackBar1_, &QSlider::valueChanged, this, [this] { UpdatePreviewSettings(); });
  connect(Internal1_, &QAction::toggled, this, [this] { UpdatePreviewSettings(); });
}

void TAppForm::Preview1Click() {
  const QList<QTreeWidgetItem*> selected = ListView1_->selectedItems();
  if (selected.size() != 1) return;
  if (preview_ == nullptr) preview_ = new TPreviewForm(this);
  preview_->ShowImage(EntryPath(ListView1_->indexOfTopLevelItem(selected.front())),
                      Internal1_->isChecked() ? Engine::kInternal : Engine::kSkia,
                      TrackBar1_->value());
  preview_->show();
  preview_->raise();
  preview_->activateWindow();
}

TPreviewForm* TAppForm::PreviewForm() const {
  return preview_;
}

void TAppForm::UpdatePreviewSettings() {
  if (preview_ == nullptr) return;
  preview_->SetSettings(Internal1_->isChecked() ? Engine::kInternal : Engine::kSkia,
                        TrackBar1_->value());
}

void TAppForm::ClosePreview() {
  if (preview_ != nullptr) preview_->close();
}

}  // namespace hazewright
