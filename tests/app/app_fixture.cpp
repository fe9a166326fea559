// Shared set-up of the main-window tests.
#include "tests/app/app_fixture.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include "app/globals.h"
#include "dialogs/version_block.h"

namespace hazewright {

// Writes a file that holds nothing but the version block built from these contents; the file
// version is passed as its two 32-bit halves.
void WriteProgramFile(const QString& path, std::uint32_t versionMS, std::uint32_t versionLS) {
  VersionBlockContents contents;
  contents.fixed.fileVersionMS = versionMS;
  contents.fixed.fileVersionLS = versionLS;
  contents.translations = {{0x0409, 0x04E4}};
  contents.tables = {{u"040904E4",
                      {{u"CompanyName", u"QUORVEL"},
                       {u"FileDescription", u"Batch image blurring"},
                       {u"ProductName", u"Hazewright"}}}};
  const std::vector<std::uint8_t> block = BuildVersionBlock(contents);
  QFile file(path);
  // A failed open ends only this helper; the caller carries on.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(block.data()), static_cast<qint64>(block.size()));
}

// The recording services are built in the initializer, so they are in place before any window
// exists. The globals are cleared so no value left by an earlier test reaches the next window.
AppFormFixture::AppFormFixture() : services_(Recording()) {
  for (QString* value :
       {&AppCompany, &AppProduct, &AppCaption, &AppVersion, &DataFolder, &SaveFolder}) {
    value->clear();
  }
}

void AppFormFixture::SetUp() {
  ASSERT_TRUE(root_.isValid());
  // Pictures is left out on purpose, so the window starts with a picture folder that does not
  // exist.
  for (const char* folder : {"program", "data", "Desktop", "home"}) {
    ASSERT_TRUE(QDir(root_.path()).mkpath(folder));
  }
  // 2u << 16 | 1u puts 2 in the high 16 bits and 1 in the low 16 bits of the most significant
  // half; the less significant half is 0.
  WriteProgramFile(ProgramPath(), 2u << 16 | 1u, 0);
}

std::unique_ptr<TAppForm> AppFormFixture::Create(bool updateCheck) {
  auto form = std::make_unique<TAppForm>(TAppForm::TStartupPaths{
      ProgramPath(), UserData(), Desktop(), Pictures(), Home(), updateCheck && kUpdateCheckBuilt});
  // form_ is a QPointer, so it turns null once the window is deleted and the message recorder then
  // stores an empty status text.
  form_ = form.get();
  return form;
}

std::unique_ptr<TAppForm> AppFormFixture::CreateForRuns() {
  EXPECT_TRUE(QDir(root_.path()).mkpath("in"));
  auto form = Create();
  // Stopped so the start-up check cannot fire while a run is in progress.
  form->findChild<QTimer*>(QStringLiteral("TimerChecker"))->stop();
  return form;
}

ShellServices AppFormFixture::Recording() {
  ShellServices services;
  services.showMessage = [this](const QString& caption, const QString& text, MessageIcon icon) {
    calls_.push_back(QStringLiteral("message"));
    // The status line is read when the box comes up, so tests can tell what the window showed at
    // that moment.
    shown_.push_back({caption, text, icon, form_ ? form_->StatusText() : QString()});
  };
  services.setBusyCursor = [this] { calls_.push_back(QStringLiteral("busy")); };
  services.restoreCursor = [this] { calls_.push_back(QStringLiteral("restore")); };
  services.chooseOpenFiles = [this](const QString& filter) {
    openFilesFilters_ << filter;
    // An empty queue answers with no paths, which the window takes as a cancelled dialog.
    if (openFilesAnswers_.empty()) return QList<QByteArray>();
    QList<QByteArray> answer = openFilesAnswers_.front();
    openFilesAnswers_.pop_front();
    return answer;
  };
  services.chooseFolder = [this](const QString& title, const QString& okLabel,
                                 const QString& startFolder) {
    folderRequests_.push_back({title, okLabel, startFolder});
    // No scripted answer left gives an empty folder, the chooser's cancel.
    if (folderAnswers_.empty()) return QString();
    QString answer = folderAnswers_.front();
    folderAnswers_.pop_front();
    return answer;
  };
  return services;
}

}  // namespace hazewright
