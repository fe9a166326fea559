// The main window's file list with 10,000 files: added from the command line, the open dialog or
// a drop, and Select all + Delete. Each must stay well under a second; growth with the list's
// length shows as a rising time per row between the sizes.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "app/command_line.h"
#include "app/mainform.h"
#include "platform/services.h"

namespace hazewright {
namespace {

// A window on the offscreen platform, its messages swallowed (there is no version block here).
std::unique_ptr<TAppForm> NewForm(const QTemporaryDir& root) {
  const QString path = root.path();
  auto form = std::make_unique<TAppForm>(TAppForm::TStartupPaths{
      path + "/program/hazewright", path + "/data", path + "/Desktop", path, path});
  form->findChild<QTimer*>(QStringLiteral("TimerChecker"))->stop();
  return form;
}

// Count existing files, made once per size: a drop and the arguments look at each name on disk.
const QList<QByteArray>& Names(int count) {
  static const QTemporaryDir root;
  static std::map<int, QList<QByteArray>> made;
  QList<QByteArray>& names = made[count];
  if (names.isEmpty()) {
    for (int i = 0; i < count; ++i) {
      const QString path = root.filePath(QStringLiteral("%1/photo%2.jpg").arg(count).arg(i));
      if (i == 0) QDir().mkpath(QFileInfo(path).path());
      (void)QFile(path).open(QIODevice::WriteOnly);
      names << QFile::encodeName(path);
    }
  }
  return names;
}

// The open dialog answers with the names, as the user's choice of them all would.
QList<QByteArray> dialogAnswer;

// The three ways files enter the list.
enum class Way { kArguments, kDialog, kDrop };

void Add(TAppForm& form, Way way, const QList<QByteArray>& names) {
  switch (way) {
    case Way::kArguments:
      OpenStartFiles(form, names);
      break;
    case Way::kDialog:
      dialogAnswer = names;
      form.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
      break;
    case Way::kDrop:
      form.WMDropFiles(names);
      break;
  }
}

void BM_AddFiles(benchmark::State& state, Way way) {
  const QTemporaryDir root;
  const QList<QByteArray>& names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TAppForm> form = NewForm(root);
    state.ResumeTiming();
    Add(*form, way, names);
    QCoreApplication::processEvents();  // the list lays out its new rows
    state.PauseTiming();
    if (form->findChild<QTreeWidget*>(QStringLiteral("ListView1"))->topLevelItemCount() !=
        names.size())
      state.SkipWithError("not every file was listed");
    form.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_AddFiles, Arguments, Way::kArguments)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AddFiles, Dialog, Way::kDialog)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AddFiles, Drop, Way::kDrop)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

void BM_SelectAllAndDelete(benchmark::State& state) {
  const QTemporaryDir root;
  const QList<QByteArray>& names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TAppForm> form = NewForm(root);
    form->WMDropFiles(names);
    auto* list = form->findChild<QTreeWidget*>(QStringLiteral("ListView1"));
    QCoreApplication::processEvents();
    state.ResumeTiming();
    form->findChild<QAction*>(QStringLiteral("Selectall1"))->trigger();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(list, &press);
    QCoreApplication::processEvents();
    state.PauseTiming();
    if (list->topLevelItemCount() != 0) state.SkipWithError("rows left after Delete");
    form.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SelectAllAndDelete)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hazewright

int main(int argc, char** argv) {
  // No display is needed, and nothing may leave the machine.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("HAZEWRIGHT_HOST", "127.0.0.1:9");
  QApplication application(argc, argv);
  hazewright::ShellServices services;
  services.showMessage = [](const QString&, const QString&, hazewright::MessageIcon) {};
  services.chooseOpenFiles = [](const QString&) { return hazewright::dialogAnswer; };
  const hazewright::ScopedShellServices quiet(std::move(services));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
