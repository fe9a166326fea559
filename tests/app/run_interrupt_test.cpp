// A run interrupted through the window: a close or Exit ends the process once the image in
// progress is published, and Escape stops the run there with its summary.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "app/globals.h"
#include "app/run_control.h"
#include "imaging/run/batch.h"
#include "tests/app/app_fixture.h"
#include "text/translate.h"

namespace hazewright {
namespace {

class RunInterruptTest : public AppFormFixture {
 protected:
  void SetUp() override {
    AppFormFixture::SetUp();
    if (HasFatalFailure()) return;
    form_ = CreateForRuns();
    for (const char* name : {"a.png", "b.png", "c.png"}) {
      const QString path = root_.filePath(QStringLiteral("in/") + name);
      QImage image(8, 6, QImage::Format_RGB32);
      image.fill(QColor(10, 120, 200));
      ASSERT_TRUE(image.save(path, "PNG"));
      form_->Ekle(path, "File");
    }
    RunControl& run = form_->RunControls();
    run.exitProcess = [this] { ++exits_; };
    // The engine seam: the real engine, with the test acting while an image is in progress.
    run.engine = [this](const ImageJob& job) {
      started_.push_back(QFileInfo(QString::fromStdString(job.input)).fileName());
      if (duringImage_) duringImage_(static_cast<int>(started_.size()));
      return BlurOneImage(job, QFile::encodeName(DataFolder).toStdString());
    };
  }

  void Run() { Find<QPushButton>(*form_, "BitBtn2")->click(); }

  // Queues what the user does while an image is in progress; the run's next pause delivers it.
  void Later(std::function<void()> action) {
    QTimer::singleShot(0, form_.get(), std::move(action));
  }

  void PressEscape() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(Find<QTreeWidget>(*form_, "ListView1"), &press);
  }

  QStringList Outputs() const {
    return QDir(Desktop()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  }

  std::unique_ptr<TAppForm> form_;
  std::vector<QString> started_;
  std::function<void(int image)> duringImage_;
  int exits_ = 0;
};

TEST_F(RunInterruptTest, CloseMidRunEndsTheProcessAfterTheImageInProgress) {
  form_->show();
  duringImage_ = [&](int image) {
    if (image == 1) Later([&] { form_->close(); });
  };
  Run();
  EXPECT_EQ(started_, std::vector<QString>{"a.png"});  // no new image started
  EXPECT_EQ(Outputs(), QStringList{"a.png"});          // the one in progress was published
  EXPECT_EQ(QImage(Desktop() + "/a.png").size(), QSize(8, 6));
  EXPECT_EQ(exits_, 1);
  EXPECT_EQ(calls_, (std::vector<QString>{"busy", "restore"}));  // no summary box
  EXPECT_EQ(form_->StatusText(), "");
  EXPECT_FALSE(form_->isVisible());
}

TEST_F(RunInterruptTest, ExitDuringARunStartedMidRunLeavesOnceWhenBothHaveStopped) {
  duringImage_ = [&](int image) {
    if (image == 1) Later([&] { Find<QPushButton>(*form_, "BitBtn2")->click(); });
    if (image == 2) Later([&] { Find<QAction>(*form_, "Exit1")->trigger(); });
  };
  Run();
  // The outer run's first image, the nested run's first; then both stop.
  EXPECT_EQ(started_, (std::vector<QString>{"a.png", "a.png"}));
  EXPECT_EQ(Outputs(), (QStringList{"a (2).png", "a.png"}));
  EXPECT_EQ(exits_, 1);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(RunInterruptTest, ExitMidRunEndsTheProcessAfterTheImageInProgress) {
  duringImage_ = [&](int image) {
    if (image == 2) Later([&] { Find<QAction>(*form_, "Exit1")->trigger(); });
  };
  Run();
  EXPECT_EQ(started_, (std::vector<QString>{"a.png", "b.png"}));
  EXPECT_EQ(Outputs(), (QStringList{"a.png", "b.png"}));
  EXPECT_EQ(exits_, 1);
  EXPECT_EQ(calls_, (std::vector<QString>{"busy", "restore"}));
  EXPECT_EQ(form_->StatusText(), "");
}

TEST_F(RunInterruptTest, CloseOutsideARunDoesNotTakeTheRunExitPath) {
  form_->show();
  form_->close();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(exits_, 0);
  // Nothing lingers: a run after it walks the whole list as usual.
  form_->show();
  Run();
  EXPECT_EQ(started_.size(), 3u);
  EXPECT_EQ(exits_, 0);
}

TEST_F(RunInterruptTest, EscapeStopsAfterTheImageInProgressSayingHowFarItGot) {
  duringImage_ = [&](int image) {
    if (image == 2) Later([&] { PressEscape(); });
  };
  Run();
  EXPECT_EQ(started_, (std::vector<QString>{"a.png", "b.png"}));
  EXPECT_EQ(Outputs(), (QStringList{"a.png", "b.png"}));
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, "Stopped");
  EXPECT_EQ(shown_[0].text, "Stopped after 2 of 3 image(s).");
  EXPECT_EQ(shown_[0].icon, MessageIcon::Information);
  EXPECT_EQ(shown_[0].statusText, "");  // cleared before the summary
  EXPECT_EQ(calls_, (std::vector<QString>{"busy", "restore", "message"}));
  EXPECT_EQ(exits_, 0);

  // The stop was for that run only: the next one walks the whole list.
  started_.clear();
  duringImage_ = {};
  Run();
  EXPECT_EQ(started_.size(), 3u);
}

TEST_F(RunInterruptTest, EscapeDuringTheLastImageLeavesACompleteRun) {
  duringImage_ = [&](int image) {
    if (image == 3) Later([&] { PressEscape(); });
  };
  Run();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, "Success");
  EXPECT_EQ(shown_[0].text, "Operation complete for 3 image(s).");
}

TEST_F(RunInterruptTest, StoppedTextComesThroughTheLookupPartByPart) {
  TranslationLanguage = "fr";
  TranslationLines = {QString::fromUtf8("{Stopped}Arr\u00eat\u00e9"),
                      QString::fromUtf8("{Stopped after}Arr\u00eat\u00e9 apr\u00e8s"), "{of}sur",
                      "{image(s).}image(s)."};
  struct Restore {
    ~Restore() {
      TranslationLanguage.clear();
      TranslationLines.clear();
    }
  } restore;
  duringImage_ = [&](int image) {
    if (image == 1) Later([&] { PressEscape(); });
  };
  Run();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, QString::fromUtf8("Arr\u00eat\u00e9"));
  EXPECT_EQ(shown_[0].text, QString::fromUtf8("Arr\u00eat\u00e9 apr\u00e8s 1 sur 3 image(s)."));
}

TEST_F(RunInterruptTest, EscapeOutsideARunChangesNothing) {
  PressEscape();
  EXPECT_TRUE(shown_.empty());
  EXPECT_TRUE(calls_.empty());
  Run();
  EXPECT_EQ(started_.size(), 3u);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, "Operation complete for 3 image(s).");
}

}  // namespace
}  // namespace hazewright
