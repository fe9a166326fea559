// The blur run started from the window: progress line, summary, output names, failures, and
// the engine and intensity controls, on small real images in temporary folders.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/error_report.h"
#include "app/globals.h"
#include "app/run_control.h"
#include "imaging/codecs/codecs.h"
#include "imaging/run/batch.h"
#include "tests/app/app_fixture.h"

namespace hazewright {
namespace {

// Watches the status line each time the run lets events through. It keeps one event posted to
// itself; Qt leaves events posted during a delivery pass for the next pass, so each pump
// delivers it about once. Repeats of the same text are kept once.
class PumpWatcher : public QObject {
 public:
  using OnChange = std::function<void(const QString& status)>;

  // The first event is posted here; each delivery posts the next, so the watcher needs no timer.
  explicit PumpWatcher(const TAppForm& form, OnChange onChange = {})
      : form_(form), onChange_(std::move(onChange)) {
    Post();
  }

  const QStringList& Seen() const { return seen_; }

 protected:
  // Other event types go to QObject::event. For the pump event the status is read, recorded if it
  // changed, and the next pump event is posted, so exactly one is always pending.
  bool event(QEvent* event) override {
    if (event->type() != kPumpEvent) return QObject::event(event);
    const QString status = form_.StatusText();
    // If two pumps both see "Processing 1 / 3", it is recorded and reported only once.
    if (seen_.isEmpty() || seen_.back() != status) {
      seen_ << status;
      if (onChange_) onChange_(status);
    }
    Post();
    return true;
  }

 private:
  // A private event type, so the watcher never mistakes another event for its own.
  static constexpr QEvent::Type kPumpEvent = QEvent::Type(QEvent::User + 1);

  void Post() { QCoreApplication::postEvent(this, new QEvent(kPumpEvent)); }

  // Held by reference: the form must outlive the watcher.
  const TAppForm& form_;
  OnChange onChange_;
  QStringList seen_;
};

class BatchRunTest : public AppFormFixture {
 protected:
  void SetUp() override {
    AppFormFixture::SetUp();
    // Stops if the base set-up hit a fatal failure, such as a missing temporary folder.
    if (HasFatalFailure()) return;
    form_ = CreateForRuns();
    list_ = Find<QTreeWidget>(*form_, "ListView1");
  }

  // The save folder is the desktop the window started with.
  QString Out(const QString& name = {}) const {
    // With no name this is the save folder itself; otherwise it is a file inside it.
    return name.isEmpty() ? Desktop() : Desktop() + "/" + name;
  }
  QString In(const QString& name) const { return root_.filePath("in/" + name); }

  // A 6 x 4 picture; Qt writes the formats it can, the imaging core writes GIF.
  void WriteImage(const QString& path) {
    // Creates the parent folder first, so nested inputs such as x/img.gif can be written.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    if (path.endsWith(".gif", Qt::CaseInsensitive)) {
      Raster24 raster(6, 4, std::uint8_t{40});
      const Bytes gif = EncodeGif(raster);
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(reinterpret_cast<const char*>(gif.data()), static_cast<qint64>(gif.size()));
      return;
    }
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 60));
    const QString format = QFileInfo(path).suffix().toLower();
    // The suffix picks the writer: "jpg" becomes "JPEG" and any other suffix is upper-cased, so
    // "bmp" becomes "BMP".
    ASSERT_TRUE(image.save(path, format == "jpg" ? "JPEG" : format.toUpper().toLatin1().data()));
  }

  void List(const QStringList& paths) {
    for (const QString& path : paths) form_->Ekle(path, "File");
  }

  // Every test checks its results right after this click, so the whole run, its events and its
  // final message happen inside the click.
  void Run() { Find<QPushButton>(*form_, "BitBtn2")->click(); }

  QStringList OutputNames() const {
    // Files only, sorted by name, so the comparisons below do not depend on the order the folder
    // lists them in.
    return QDir(Out()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  }

  // An output that cannot be read loads as a null image of size 0 x 0, so it fails this check.
  static bool IsImageOf6By4(const QString& path) { return QImage(path).size() == QSize(6, 4); }

  std::unique_ptr<TAppForm> form_;
  QTreeWidget* list_ = nullptr;
};

TEST_F(BatchRunTest, EmptyListWarnsAndLeavesCursorAndStatusAlone) {
  form_->SetStatusText("before");
  Run();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, "WARNING");
  EXPECT_EQ(shown_[0].text, "No files added!");
  EXPECT_EQ(shown_[0].icon, MessageIcon::Warning);
  // Only the warning: the busy cursor was never set, so it is never restored.
  EXPECT_EQ(calls_, std::vector<QString>{"message"});  // no busy cursor, no restore
  EXPECT_EQ(form_->StatusText(), "before");
}

TEST_F(BatchRunTest, ShowsProgressPerImageThenTheSummary) {
  for (const char* name : {"a.png", "b.bmp", "c.jpg"}) WriteImage(In(name));
  List({In("a.png"), In("b.bmp"), In("c.jpg")});
  // Made before the run, so its first event is already queued when the run first lets events
  // through.
  PumpWatcher watcher(*form_);

  Run();

  // One status per image, each seen once, and no other text in between.
  EXPECT_EQ(watcher.Seen(),
            (QStringList{"Processing 1 / 3", "Processing 2 / 3", "Processing 3 / 3"}));
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, "Success");
  EXPECT_EQ(shown_[0].text, "Operation complete for 3 image(s).");
  EXPECT_EQ(shown_[0].icon, MessageIcon::Information);
  EXPECT_EQ(shown_[0].statusText, "");  // cleared before the box
  // The cursor is restored before the summary box comes up.
  EXPECT_EQ(calls_, (std::vector<QString>{"busy", "restore", "message"}));
  EXPECT_EQ(OutputNames(), (QStringList{"a.png", "b.bmp", "c.jpg"}));
  for (const QString& name : OutputNames())
    EXPECT_TRUE(IsImageOf6By4(Out(name))) << name.toStdString();

  // The menu item is the same run; a second run writes new copies beside the first ones.
  Find<QAction>(*form_, "BlurImages1")->trigger();
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[1].text, "Operation complete for 3 image(s).");
  // The second run finds every name taken and writes each copy with " (2)" before the extension.
  EXPECT_EQ(OutputNames(),
            (QStringList{"a (2).png", "a.png", "b (2).bmp", "b.bmp", "c (2).jpg", "c.jpg"}));
}

// Both passes run the same three entries into a fresh folder, once named without and once with a
// trailing slash, so a path joined the wrong way would show up as a missing or replaced file.
TEST_F(BatchRunTest, OutputNamesNeverReplaceAFileWithOrWithoutTrailingSlash) {
  WriteImage(In("a.PNG"));
  WriteImage(In("x/img.gif"));
  WriteImage(In("y/img.gif"));
  List({In("a.PNG"), In("x/img.gif"), In("y/img.gif")});

  for (const QString& suffix : {QString(), QString("/")}) {
    SCOPED_TRACE(suffix.toStdString());
    // Separate folders for the two passes, so the second pass does not see the first pass's
    // outputs.
    const QString folder = root_.filePath(suffix.isEmpty() ? "plain" : "slashed");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Occupies the first two candidate names for a.PNG.
    for (const char* taken : {"a.png", "a (2).png"}) {
      QFile file(folder + "/" + taken);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("taken");
    }
    form_->AddMyFolder(folder + suffix);
    // Cleared so only this pass's messages are counted.
    shown_.clear();

    Run();

    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "Operation complete for 3 image(s).");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{"a (2).png", "a (3).png", "a.png", "img (2).gif", "img.gif"}));
    EXPECT_TRUE(IsImageOf6By4(folder + "/a (3).png"));
    EXPECT_TRUE(IsImageOf6By4(folder + "/img (2).gif"));
    QFile first(folder + "/a.png");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    // The file that was already there still holds its own bytes, so it was not overwritten.
    EXPECT_EQ(first.readAll(), "taken");
  }
}

TEST_F(BatchRunTest, SkiaStopsAtAnExtensionItCannotWrite) {
  WriteImage(In("p.png"));
  WriteImage(In("q.bmp"));
  WriteImage(In("r.png"));
  List({In("p.png"), In("q.bmp"), In("r.png")});
  // Chosen before the run, so it applies from the first entry.
  Find<QAction>(*form_, "Skia1")->trigger();

  Run();

  // p.png is written, the run stops at q.bmp, and r.png is never reached.
  EXPECT_EQ(OutputNames(), QStringList{"p.png"});
  ASSERT_EQ(shown_.size(), 1u);  // the error report, no summary
  EXPECT_EQ(shown_[0].caption, "Hazewright");
  EXPECT_EQ(shown_[0].text, "Invalid extension.");
  EXPECT_EQ(shown_[0].icon, MessageIcon::Error);
  EXPECT_EQ(shown_[0].statusText, "");
  EXPECT_EQ(calls_, (std::vector<QString>{"busy", "restore", "message"}));
  EXPECT_EQ(form_->StatusText(), "");
}

TEST_F(BatchRunTest, DamagedEntryEndsTheRunThere) {
  WriteImage(In("a.png"));
  WriteImage(In("c.png"));
  QFile damaged(In("b.png"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  // A PNG signature followed by bytes that are not PNG data, so the file is recognised as PNG but
  // cannot be decoded.
  damaged.write("\x89PNG\r\n\x1a\n but nothing after");
  damaged.close();
  List({In("a.png"), In("b.png"), In("c.png")});
  // What the core says about this file, as the error report shows it.
  QString expected;
  // Blurs the damaged file directly, so the expected text is whatever the core reports for it,
  // formatted as the error report would, rather than a copy of its wording.
  try {
    BlurOneImage({QFile::encodeName(In("b.png")).toStdString(),
                  QFile::encodeName(root_.filePath("in")).toStdString(), Engine::kInternal, 1},
                 QFile::encodeName(ProgramFolder() + "/").toStdString());
  } catch (const std::exception& error) {
    expected = ErrorReportText(QString::fromUtf8(error.what()));
  }
  // The direct call must have thrown; otherwise expected stays empty and the comparison below
  // would prove nothing.
  ASSERT_FALSE(expected.isEmpty());
  PumpWatcher watcher(*form_);

  Run();

  EXPECT_EQ(OutputNames(), QStringList{"a.png"});  // c.png was never reached
  // The third status never appears because the run ends at the second entry.
  EXPECT_EQ(watcher.Seen(), (QStringList{"Processing 1 / 3", "Processing 2 / 3"}));
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, "Hazewright");
  EXPECT_EQ(shown_[0].text, expected);
  EXPECT_EQ(shown_[0].icon, MessageIcon::Error);
  EXPECT_EQ(shown_[0].statusText, "");
  EXPECT_EQ(calls_, (std::vector<QString>{"busy", "restore", "message"}));
}

TEST_F(BatchRunTest, ChangesMadeWhileEventsRunApplyFromTheNextImage) {
  for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.bmp"}) WriteImage(In(name));
  List({In("a.png"), In("b.png"), In("c.png")});
  const QString later = root_.filePath("later");
  ASSERT_TRUE(QDir().mkpath(later));
  // While the second image waits: a new save folder and one more entry. While the fourth
  // waits: the Skia engine, which cannot write the fifth entry's BMP.
  PumpWatcher watcher(*form_, [&](const QString& status) {
    if (status == "Processing 2 / 3") {
      form_->AddMyFolder(later);
      // Two more entries raise the total from 3 to 5, which the later statuses show.
      List({In("d.png"), In("e.bmp")});
    }
    if (status == "Processing 5 / 5") Find<QAction>(*form_, "Skia1")->trigger();
  });

  Run();

  EXPECT_EQ(watcher.Seen(), (QStringList{"Processing 1 / 3", "Processing 2 / 3", "Processing 3 / 5",
                                         "Processing 4 / 5", "Processing 5 / 5"}));
  // Only a.png was written before the folder changed; b.png, c.png and d.png go to the new folder,
  // and e.bmp is refused once Skia1 is chosen.
  EXPECT_EQ(OutputNames(), QStringList{"a.png"});
  EXPECT_EQ(QDir(later).entryList(QDir::Files, QDir::Name),
            (QStringList{"b.png", "c.png", "d.png"}));
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, "Invalid extension.");
}

TEST_F(BatchRunTest, EntriesRemovedWhileEventsRunShortenTheRun) {
  for (const char* name : {"a.png", "b.png", "c.png"}) WriteImage(In(name));
  List({In("a.png"), In("b.png"), In("c.png")});
  PumpWatcher watcher(*form_, [&](const QString& status) {
    if (status == "Processing 2 / 3") {
      // Deleted from the higher index down, so index 1 still refers to b.png when it is deleted;
      // the other order would shift c.png to index 1 first.
      delete list_->topLevelItem(2);
      delete list_->topLevelItem(1);
    }
  });

  Run();

  EXPECT_EQ(OutputNames(), QStringList{"a.png"});
  ASSERT_EQ(shown_.size(), 1u);
  // The summary counts only the one image actually blurred.
  EXPECT_EQ(shown_[0].text, "Operation complete for 1 image(s).");
}

TEST_F(BatchRunTest, NameThatIsNotUtf8ReachesTheEngineAsItsBytesAndIsWritten) {
  WriteImage(In("good.bmp"));
  // The input's name ends in a byte that is not valid UTF-8; it is renamed on disk with raw bytes
  // so no QString conversion touches it.
  const std::string input = QFile::encodeName(In("good")).toStdString() + "\xff.bmp";
  std::filesystem::rename(QFile::encodeName(In("good.bmp")).toStdString(), input);
  // Added as start files passed to the program are, as raw bytes.
  OpenStartFiles(*form_, {QByteArray::fromStdString(input)});
  ASSERT_EQ(list_->topLevelItemCount(), 1);

  std::vector<std::string> seen;
  // Replaces the engine with one that records each job's input bytes and then does the real blur.
  form_->RunControls().engine = [&seen](const ImageJob& job) {
    seen.push_back(job.input);
    return BlurOneImage(job, QFile::encodeName(DataFolder).toStdString());
  };
  Run();
  EXPECT_EQ(seen, std::vector<std::string>{input});
  const std::string output = QFile::encodeName(Out()).toStdString() + "/good\xff.bmp";
  // The output keeps the same raw bytes in its name inside the save folder.
  EXPECT_TRUE(std::filesystem::is_regular_file(output)) << "no output beside the others";
}

TEST_F(BatchRunTest, TrackBarHintFollowsItsPosition) {
  auto* track = Find<QSlider>(*form_, "TrackBar1");
  // At rest the hint shows the starting value, 1.
  EXPECT_EQ(track->toolTip(), "1");
  for (int value : {2, 57, 100, 1}) {
    track->setValue(value);
    EXPECT_EQ(track->toolTip(), QString::number(value));
  }
}

// The value tip: where it is and what it says while the user moves the slider.
QWidget* ToolTipWindow() {
  // Finds the visible top-level window of class QTipLabel, which Qt uses to show tool tips.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->inherits("QTipLabel") && top->isVisible()) return top;
  return nullptr;
}

// Fills a style option from the slider's own state and asks its style where the handle is drawn,
// in slider coordinates.
QPoint HandleCentre(const QSlider& slider) {
  QStyleOptionSlider option;
  option.initFrom(&slider);
  option.orientation = slider.orientation();
  option.minimum = slider.minimum();
  option.maximum = slider.maximum();
  option.sliderPosition = slider.sliderPosition();
  option.sliderValue = slider.value();
  return slider.style()
      ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider)
      .center();
}

TEST_F(BatchRunTest, MovingTheSliderShowsItsValueBesideTheHandle) {
  form_->show();
  auto* track = Find<QSlider>(*form_, "TrackBar1");
  track->setFocus();
  struct Step {
    Qt::Key key;
    QString value;
  };
  // Starts at -1, so any position of the first tip passes.
  int lastX = -1;
  for (const Step& step :
       {Step{Qt::Key_Right, "2"}, Step{Qt::Key_PageUp, "12"}, Step{Qt::Key_End, "100"}}) {
    SCOPED_TRACE(step.value.toStdString());
    QKeyEvent press(QEvent::KeyPress, step.key, Qt::NoModifier);
    // Delivered directly and at once, so the value and the tip can be checked on the next line.
    QCoreApplication::sendEvent(track, &press);
    EXPECT_EQ(track->value(), step.value.toInt());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), step.value);
    EXPECT_EQ(track->toolTip(), step.value);  // the resting hint as before
    // The tip moves right with the handle.
    const QWidget* tip = ToolTipWindow();
    ASSERT_NE(tip, nullptr);
    EXPECT_GT(tip->geometry().center().x(), lastX);
    lastX = tip->geometry().center().x();
  }

  // Dragging the handle shows each position it passes.
  QToolTip::hideText();
  // Moved back to the minimum, so dragging to the right must raise the position.
  track->setValue(1);
  const QPoint from = HandleCentre(*track);
  QMouseEvent press(QEvent::MouseButtonPress, from, track->mapToGlobal(from), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(track, &press);
  // 120 pixels to the right of the handle's centre.
  const QPoint to = from + QPoint(120, 0);
  QMouseEvent move(QEvent::MouseMove, to, track->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(track, &move);
  EXPECT_GT(track->sliderPosition(), 1);
  EXPECT_TRUE(QToolTip::isVisible());
  // The tip follows the handle's position during the drag.
  EXPECT_EQ(QToolTip::text(), QString::number(track->sliderPosition()));
  QMouseEvent release(QEvent::MouseButtonRelease, to, track->mapToGlobal(to), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(track, &release);

  // A value set by the program, as a run's settings are read, shows no tip.
  QToolTip::hideText();
  // A value set by code, with no key or mouse input, must not bring up the tip.
  track->setValue(50);
  EXPECT_FALSE(QToolTip::isVisible());
}

}  // namespace
}  // namespace hazewright
