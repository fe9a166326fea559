// Program entry: instance marker, application object, translation, then the main window's loop.
#include <QApplication>
#include <QIcon>
#include <cstdio>

#include "app/command_line.h"
#include "app/error_report.h"
#include "app/globals.h"
#include "app/icons.h"
#include "app/mainform.h"
#include "dialogs/translate.h"
#include "platform/single_instance.h"

int main(int argc, char** argv) {
  // Answered before any display is opened, so help2man and a text console can ask.
  QStringList raw;
  for (int i = 1; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
  const hazewright::TStartArguments early = hazewright::ParseStartArguments(raw);
  if (early.help || early.version) {
    const QByteArray text = early.help ? hazewright::StartUsageText().toLocal8Bit()
                                       : QByteArrayLiteral(HW_VERSION_TEXT "\n");
    std::fputs(text.constData(), stdout);
    return 0;
  }
  // Marks a running copy for other tools; a second copy is not refused and runs on its own.
  hazewright::HoldSingleInstanceMarker();

  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromUtf8(hazewright::kApplicationTitle));
  // Desktops match the window to its menu entry and icon through the desktop file's name.
  QGuiApplication::setDesktopFileName(QStringLiteral("com.quorvel.hazewright"));
  QApplication::setWindowIcon(hazewright::AppIcon(QStringLiteral("com.quorvel.hazewright")));

  // QApplication has taken out its own options; what is left are ours and the files.
  const hazewright::TStartArguments arguments =
      hazewright::ParseStartArguments(QCoreApplication::arguments().mid(1));
  if (!arguments.error.isEmpty()) {
    std::fprintf(stderr, "hazewright: %s\nTry 'hazewright --help' for more information.\n",
                 arguments.error.toLocal8Bit().constData());
    return 2;
  }
  hazewright::RunGuarded([] { hazewright::LoadTranslationFromEnvironment(); });

  hazewright::TAppForm AppForm;  // its creation runs FormCreate
  hazewright::OpenStartFiles(AppForm, arguments.files);
  AppForm.show();
  return application.exec();
}
