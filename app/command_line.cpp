// Reading the window program's command line and handing its files to the list.
#include "app/command_line.h"

#include <QDir>
#include <QFileInfo>

#include "app/mainform.h"

namespace hazewright {

TStartArguments ParseStartArguments(const QStringList& arguments) {
  TStartArguments parsed;
  bool optionsEnded = false;
  for (const QString& argument : arguments) {
    if (optionsEnded || argument == QStringLiteral("-") || !argument.startsWith(u'-')) {
      parsed.files << argument;
    } else if (argument == QStringLiteral("--")) {
      optionsEnded = true;
    } else if (argument == QStringLiteral("-h") || argument == QStringLiteral("--help")) {
      parsed.help = true;
    } else if (argument == QStringLiteral("--version")) {
      parsed.version = true;
    } else if (parsed.error.isEmpty()) {
      parsed.error = QStringLiteral("unknown option '%1'").arg(argument);
    }
  }
  return parsed;
}

QString StartUsageText() {
  return QStringLiteral(R"text(Usage: hazewright [OPTION]... [FILE]...
Opens the Hazewright window, which blurs many image files in one go: add images to the list,
set "Blur Intensity" (1 to 100), pick a save folder and an engine, and press "Blur Images".
Every image gets a blurred copy; nothing is ever overwritten.

Each FILE is added to the list as if it had been dropped on the window: JPEG, PNG, BMP, GIF and
TIFF files (by extension); folders and other files are left out.

Options:
  -h, --help     show this help and exit
      --version  show the version and exit

Qt's own options, such as -platform or -style, are accepted too.

Exit status: 0 when the window was closed normally, 2 for a usage error.
)text");
}

QString StartVersionText(const QString& version) {
  return QStringLiteral("hazewright ") + version +
         QStringLiteral(
             "\nCopyright (C) 2026 QUORVEL\n"
             "License MIT: <https://opensource.org/licenses/MIT>.\n"
             "This is free software: you are free to change and redistribute it.\n"
             "There is NO WARRANTY, to the extent permitted by law.\n");
}

void OpenStartFiles(TAppForm& form, const QStringList& files) {
  QStringList names;
  names.reserve(files.size());
  // The list holds full paths, which the run and the item commands rely on.
  for (const QString& file : files) names << QDir::cleanPath(QFileInfo(file).absoluteFilePath());
  form.WMDropFiles(names);
}

}  // namespace hazewright
