// The preview window: the pixels it shows are those of the file a run writes, it follows the
// window's engine and intensity, shows the run's error for an image the engine cannot write, and
// drops results that a newer setting has overtaken.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <vector>

#include "app/preview_pane.h"
#include "app/preview_window.h"
#include "imaging/base/buffers.h"
#include "imaging/codecs/codecs.h"
#include "imaging/engines/preview.h"
#include "imaging/io/file_io.h"
#include "tests/app/app_fixture.h"

namespace hazewright {
namespace {

// Lets queued results arrive until done holds; generous for a loaded machine.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// A file as a reader gets it: straight RGBA.
RgbaImage DecodeFile(const QString& path) {
  const Bytes bytes = ReadFileBytes(QFile::encodeName(path).toStdString());
  return path.endsWith(".jpg") ? DecodeJpeg(bytes) : DecodePng(bytes);
}

bool SamePixels(const QImage& shown, const RgbaImage& file) {
  if (shown.format() != QImage::Format_RGBA8888 || shown.width() != file.width ||
      shown.height() != file.height)
    return false;
  for (int y = 0; y < file.height; ++y) {
    if (std::memcmp(shown.constScanLine(y), file.Row(y), static_cast<std::size_t>(file.width) * 4))
      return false;
  }
  return true;
}

class PreviewTest : public AppFormFixture {
 protected:
  void SetUp() override {
    AppFormFixture::SetUp();
    if (HasFatalFailure()) return;
    form_ = CreateForRuns();
    list_ = Find<QTreeWidget>(*form_, "ListView1");
    preview1_ = Find<QAction>(*form_, "Preview1");
    ASSERT_NE(preview1_, nullptr);
  }

  // Grain and gradients, so JPEG loss and the blur both show.
  QString WritePhotoJpeg() {
    Raster24 raster(61, 43);
    std::mt19937 random(7);
    for (int y = 0; y < raster.Height(); ++y)
      for (int x = 0; x < raster.Width(); ++x)
        for (int c = 0; c < 3; ++c)
          raster.Row(y)[x * 3 + c] = static_cast<std::uint8_t>(x * 4 + y * c + random() % 40);
    return Write("photo.jpg", EncodeJpeg(raster, JpegOptions{}));
  }

  // Partly transparent, so the engines' handling of alpha shows.
  QString WriteClearPng() {
    QImage image(37, 29, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        image.setPixelColor(x, y, QColor(x * 6, 200 - y * 5, (x * y) % 255, (x * 7 + y) % 256));
    const QString path = root_.filePath("in/clear.png");
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }

  QString Write(const QString& name, const Bytes& bytes) {
    const QString path = root_.filePath("in/" + name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
  }

  void SelectOnly(int row) {
    list_->clearSelection();
    list_->topLevelItem(row)->setSelected(true);
  }

  void SetEngine(Engine engine) {
    Find<QAction>(*form_, engine == Engine::kInternal ? "Internal1" : "Skia1")->trigger();
  }

  // Opens (or re-aims) the preview at a row and waits until it shows the window's settings.
  TPreviewForm* PreviewRow(int row, Engine engine, int intensity) {
    SelectOnly(row);
    preview1_->trigger();
    TPreviewForm* preview = form_->PreviewForm();
    EXPECT_NE(preview, nullptr);
    if (preview == nullptr) return nullptr;
    EXPECT_TRUE(WaitFor([&] {
      return preview->UpToDate() && preview->ShownEngine() == engine &&
             preview->ShownIntensity() == intensity;
    }));
    return preview;
  }

  void Run() { Find<QPushButton>(*form_, "BitBtn2")->click(); }

  std::unique_ptr<TAppForm> form_;
  QTreeWidget* list_ = nullptr;
  QAction* preview1_ = nullptr;
};

TEST_F(PreviewTest, ItemIsEnabledForExactlyOneSelectedRow) {
  for (const char* name : {"a.png", "b.png"}) form_->Ekle(root_.filePath(name), "File");
  EXPECT_FALSE(preview1_->isEnabled());
  SelectOnly(1);
  EXPECT_TRUE(preview1_->isEnabled());
  list_->topLevelItem(0)->setSelected(true);
  EXPECT_FALSE(preview1_->isEnabled());
  list_->clearSelection();
  EXPECT_FALSE(preview1_->isEnabled());
}

TEST_F(PreviewTest, ShowsThePixelsTheRunWritesAndFollowsEngineAndIntensity) {
  const QString jpeg = WritePhotoJpeg();
  const QString png = WriteClearPng();
  form_->Ekle(jpeg, "File");
  form_->Ekle(png, "File");
  auto* track = Find<QSlider>(*form_, "TrackBar1");

  // Opened at the start settings, then moved: the window keeps up with the main window.
  ASSERT_NE(PreviewRow(0, Engine::kInternal, 1), nullptr);
  struct Case {
    Engine engine;
    int intensity;
  };
  for (const Case c :
       {Case{Engine::kInternal, 7}, Case{Engine::kSkia, 12}, Case{Engine::kSkia, 1}}) {
    SCOPED_TRACE(testing::Message()
                 << (c.engine == Engine::kSkia ? "Skia " : "Internal ") << c.intensity);
    SetEngine(c.engine);
    track->setValue(c.intensity);
    ASSERT_TRUE(QDir(Desktop()).removeRecursively() && QDir().mkpath(Desktop()));
    Run();
    ASSERT_EQ(shown_.back().text, "Operation complete for 2 image(s).");

    for (const auto& [row, output] : {std::pair{0, QString("photo.jpg")}, {1, "clear.png"}}) {
      SCOPED_TRACE(output.toStdString());
      TPreviewForm* preview = PreviewRow(row, c.engine, c.intensity);
      ASSERT_NE(preview, nullptr);
      EXPECT_TRUE(preview->ErrorText().isEmpty());
      EXPECT_FALSE(preview->Original().isNull());
      EXPECT_TRUE(SamePixels(preview->Blurred(), DecodeFile(Desktop() + "/" + output)));
    }
    // The preview of the last row stays open for the next case.
    SelectOnly(0);
    preview1_->trigger();
  }
}

TEST_F(PreviewTest, AnImageTheEngineCannotWriteShowsTheRunsError) {
  QImage image(9, 7, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString bmp = root_.filePath("in/scan.bmp");
  ASSERT_TRUE(image.save(bmp, "BMP"));
  form_->Ekle(bmp, "File");
  SetEngine(Engine::kSkia);
  Run();
  ASSERT_EQ(shown_.size(), 1u);
  const QString runError = shown_[0].text;

  TPreviewForm* preview = PreviewRow(0, Engine::kSkia, 1);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->ErrorText(), runError);
  EXPECT_EQ(preview->ErrorText(), "Invalid extension.");
  EXPECT_TRUE(preview->Blurred().isNull());
  EXPECT_EQ(preview->Original().size(), QSize(9, 7));  // the input is still on show
  // Assistive tools hear why the copy is missing.
  const auto* pane = Find<QWidget>(*preview, "PreviewPane");
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->accessibleDescription(), "Invalid extension.");
  for (const QLabel* label : preview->findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }

  // The internal engine writes bitmaps: the same preview recovers.
  SetEngine(Engine::kInternal);
  ASSERT_TRUE(WaitFor([&] { return preview->UpToDate(); }));
  EXPECT_TRUE(preview->ErrorText().isEmpty());
  EXPECT_EQ(preview->Blurred().size(), QSize(9, 7));
}

TEST_F(PreviewTest, AResultOvertakenByNewerSettingsIsNeverShown) {
  const QString png = WriteClearPng();
  std::mutex mutex;
  std::vector<int> started;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TPreviewForm preview(nullptr, [&](const PreviewRequest& request) {
    bool first = false;
    {
      const std::lock_guard lock(mutex);
      started.push_back(request.intensity);
      first = started.size() == 1;
    }
    if (first) {
      entered.set_value();
      released.wait();  // the first picture is held in progress
    }
  });
  int shown = 0;
  QObject::connect(&preview, &TPreviewForm::PictureShown, [&] { ++shown; });

  preview.ShowImage(QFile::encodeName(png), Engine::kInternal, 5);
  entered.get_future().wait();
  // The slider moves twice while the first picture is being worked out.
  preview.SetSettings(Engine::kInternal, 10);
  preview.SetSettings(Engine::kInternal, 20);
  release.set_value();

  ASSERT_TRUE(WaitFor([&] { return preview.UpToDate(); }));
  {
    const std::lock_guard lock(mutex);
    EXPECT_EQ(started, (std::vector<int>{5, 20}));  // 10 was replaced before it started
  }
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(preview.ShownIntensity(), 20);
}

TEST_F(PreviewTest, ClosesWithTheMainWindow) {
  form_->Ekle(WriteClearPng(), "File");
  form_->show();
  TPreviewForm* opened = PreviewRow(0, Engine::kInternal, 1);
  ASSERT_NE(opened, nullptr);
  QPointer<TPreviewForm> preview(opened);
  EXPECT_TRUE(preview->isVisible());
  EXPECT_FALSE(preview->isModal());
  form_->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(preview.isNull());
  EXPECT_EQ(form_->PreviewForm(), nullptr);
}

TEST_F(PreviewTest, ClosingDuringARenderReturnsAtOnceAndGivesItsMemoryBack) {
  // Large enough for the buffer pool (a few megabytes a picture).
  QImage image(1600, 1200, QImage::Format_RGB32);
  image.fill(Qt::darkYellow);
  const QString bmp = root_.filePath("in/large.bmp");
  ASSERT_TRUE(image.save(bmp, "BMP"));
  TrimBufferPool();
  const BufferPoolStats before = GetBufferPoolStats();

  std::atomic<int> renders{0};
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  QPointer<TPreviewForm> preview = new TPreviewForm(form_.get(), [&](const PreviewRequest&) {
    if (++renders == 2) {
      entered.set_value();
      released.wait();  // the second picture is held just before its work starts
    }
  });
  preview->ShowImage(QFile::encodeName(bmp), Engine::kInternal, 3);
  preview->show();
  ASSERT_TRUE(WaitFor([&] { return preview->UpToDate(); }));
  EXPECT_GT(GetBufferPoolStats().bytesInUse, before.bytesInUse);  // decoded and shown
  preview->SetSettings(Engine::kInternal, 60);
  entered.get_future().wait();

  QElapsedTimer clock;
  clock.start();
  preview->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(preview.isNull());
  EXPECT_LT(clock.elapsed(), 100) << "the window waited for the renderer";
  EXPECT_EQ(form_->PreviewForm(), nullptr);

  // The held picture is cancelled at its first band; its thread then ends and lets go of all.
  release.set_value();
  PreviewRenderer::WaitForRetired();
  QCoreApplication::processEvents();
  const BufferPoolStats after = GetBufferPoolStats();
  EXPECT_EQ(after.bytesInUse, before.bytesInUse);
  EXPECT_EQ(after.bytesCached, 0u);
}

TEST_F(PreviewTest, KeysZoomAndPanAndTheStateIsTold) {
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(Qt::white);  // the captions must still read on it
  const QString png = root_.filePath("in/white.png");
  ASSERT_TRUE(image.save(png, "PNG"));
  form_->Ekle(png, "File");
  Find<QSlider>(*form_, "TrackBar1")->setValue(30);
  TPreviewForm* preview = PreviewRow(0, Engine::kInternal, 30);
  ASSERT_NE(preview, nullptr);
  auto* pane = static_cast<TPreviewPane*>(Find<QWidget>(*preview, "PreviewPane"));
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->accessibleName(), "Original / Blurred, Internal 30");
  EXPECT_TRUE(pane->accessibleDescription().isEmpty());

  pane->resize(804, 400);
  pane->ActualSize();
  const QPointF middle = pane->Centre();
  auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(pane, &event);
  };
  press(Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(pane->Zoom(), 1.25);
  press(Qt::Key_Minus, Qt::ControlModifier);
  press(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(pane->Zoom(), 0.8);
  press(Qt::Key_Plus);  // without Ctrl nothing zooms
  EXPECT_DOUBLE_EQ(pane->Zoom(), 0.8);
  press(Qt::Key_Right);
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  // A step is a tenth of a half (400 x 400) at the zoom in force.
  EXPECT_NEAR(pane->Centre().x() - middle.x(), 40 / 0.8, 1e-9);
  EXPECT_NEAR(pane->Centre().y() - middle.y(), 80 / 0.8, 1e-9);
  press(Qt::Key_Left);
  press(Qt::Key_Up);
  EXPECT_NEAR(pane->Centre().y() - middle.y(), 40 / 0.8, 1e-9);
  press(Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(pane->Zoom(), 1.0);
  EXPECT_EQ(pane->Centre(), middle);

  // The caption's backdrop: dark pixels behind "Original" on a white picture.
  const QImage shot = pane->grab().toImage();
  int dark = 0;
  for (int y = 6; y < 20; ++y)
    for (int x = 8; x < 60; ++x) dark += qGray(shot.pixel(x, y)) < 100;
  EXPECT_GT(dark, 52 * 14 / 2);
}

}  // namespace
}  // namespace hazewright
