// Program entry: instance marker, application object, translation, then the main window's loop.
#include <QApplication>

#include "app/error_report.h"
#include "app/globals.h"
#include "app/mainform.h"
#include "dialogs/dialog_pictures.h"
#include "dialogs/translate.h"
#include "platform/random.h"
#include "platform/single_instance.h"

int main(int argc, char** argv) {
  // Marks a running copy for other tools; a second copy is not refused and runs on its own.
  hazewright::HoldSingleInstanceMarker();

  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromUtf8(hazewright::kApplicationTitle));
  QApplication::setWindowIcon(hazewright::DialogPicture(QStringLiteral("hazewright")));
  hazewright::Randomize();
  hazewright::RunGuarded([] { hazewright::LoadTranslationFromEnvironment(); });

  hazewright::TAppForm AppForm;  // its creation runs FormCreate
  AppForm.show();
  return application.exec();
}
