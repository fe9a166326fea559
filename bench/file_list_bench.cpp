// The main window's file list with 10,000 files: a drop of them all, and Select all + Delete.
// Both must stay well under a second; growth with the list's length shows as a rising time per
// row between the sizes.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>
#include <utility>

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

QStringList Names(const QTemporaryDir& root, int count) {
  QStringList names;
  for (int i = 0; i < count; ++i) names << root.filePath(QStringLiteral("photo%1.jpg").arg(i));
  return names;
}

void BM_DropFiles(benchmark::State& state) {
  const QTemporaryDir root;
  const QStringList names = Names(root, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TAppForm> form = NewForm(root);
    state.ResumeTiming();
    form->WMDropFiles(names);
    QCoreApplication::processEvents();  // the list lays out its new rows
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DropFiles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SelectAllAndDelete(benchmark::State& state) {
  const QTemporaryDir root;
  const QStringList names = Names(root, static_cast<int>(state.range(0)));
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
  const hazewright::ScopedShellServices quiet(std::move(services));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
