// The window program's run: instance marker, application object, translation, then the main
// window's loop.
#include "app/program.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/command_line.h"
#include "app/error_report.h"
#include "app/globals.h"
#include "app/icons.h"
#include "app/mainform.h"
#include "imaging/base/buffers.h"
#include "imaging/engines/preview.h"
#include "platform/random.h"
#include "platform/single_instance.h"
#include "platform/termination.h"
#include "text/translate.h"

namespace hazewright {
namespace {

struct PreviewWorkersWait {
  ~PreviewWorkersWait() { PreviewRenderer::WaitForRetired(); }
};

}  // namespace

int RunProgram(int argc, char** argv, const std::function<void(TAppForm& form)>& shown) {
  SetUpProcessMemory();
  // Answered before any display is opened, so help2man and a text console can ask.
  QList<QByteArray> raw;
  for (int i = 1; i < argc; ++i) raw << QByteArray(argv[i]);
  const TStartArguments early = ParseStartArguments(raw);
  if (early.help || early.version) {
    const QByteArray text =
        (early.help ? StartUsageText() : StartVersionText(QStringLiteral(HW_VERSION)))
            .toLocal8Bit();
    std::fputs(text.constData(), stdout);
    return 0;
  }
  // Marks a running copy for other tools; a second copy is not refused and runs on its own.
  HoldSingleInstanceMarker();

  // Qt sees only the words before "--" (and takes its own options out of them); the rest are
  // file names, whatever they look like.
  const int qtCount = QtArgumentCount(argc, argv);
  std::vector<char*> qtArgv(argv, argv + qtCount);
  qtArgv.push_back(nullptr);
  int qtArgc = qtCount;
  // Destroyed after the windows: a preview's worker ends within a step once its window is gone.
  const PreviewWorkersWait previewWorkers;
  QApplication application(qtArgc, qtArgv.data());
  // No application display name: Qt would append it to every window title that does not end
  // with it ("Hazewright feedback — Hazewright"); the error report names the program itself.
  // Desktops match the window to its menu entry and icon through the desktop file's name.
  QGuiApplication::setDesktopFileName(QStringLiteral("com.quorvel.hazewright"));
  QApplication::setWindowIcon(AppIcon(QStringLiteral("com.quorvel.hazewright")));

  // QApplication has taken out its own options; what is left are ours and the files, as the
  // system's bytes (a name that is not UTF-8 must reach the engines unchanged).
  QList<QByteArray> left;
  for (int i = 1; i < qtArgc; ++i) left << QByteArray(qtArgv[i]);
  for (int i = qtCount; i < argc; ++i) left << QByteArray(argv[i]);
  const TStartArguments arguments = ParseStartArguments(left);
  if (!arguments.error.isEmpty()) {
    std::fprintf(stderr, "hazewright: %s\nTry 'hazewright --help' for more information.\n",
                 arguments.error.toLocal8Bit().constData());
    return 2;
  }
  Randomize();
  RunGuarded([] { LoadTranslationFromEnvironment(); });

  TAppForm AppForm;  // its creation runs FormCreate
  // The session ending or Ctrl-C closes the window as a click would: a run finishes its image.
  OnTerminationRequest(&AppForm, [&AppForm] { AppForm.close(); });
  OpenStartFiles(AppForm, arguments.files);
  AppForm.show();
  if (shown) shown(AppForm);
  return application.exec();
}

}  // namespace hazewright
