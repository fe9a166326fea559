// Reading the window program's command line and handing its files to the list.
#include "app/command_line.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/mainform.h"

namespace hazewright {

// Reads the words once, left to right, and never stops early. A lone "-" and any word not starting
// with '-' are files, and after "--" every word is one, so "a -- -h --" gives the files a, -h and
// --. Only the first unknown option is kept, so "-x -y" reports '-x'. Help and version are only
// flagged here, not ranked against each other or against an error.
TStartArguments ParseStartArguments(const QList<QByteArray>& arguments) {
  TStartArguments parsed;
  bool optionsEnded = false;
  for (const QByteArray& argument : arguments) {
    if (optionsEnded || argument == "-" || !argument.startsWith('-')) {
      parsed.files << argument;
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      parsed.help = true;
    } else if (argument == "--version") {
      parsed.version = true;
    } else if (parsed.error.isEmpty()) {
      parsed.error = QStringLiteral("unknown option '%1'").arg(QString::fromLocal8Bit(argument));
    }
  }
  return parsed;
}

// Starts at 1 to skip the program name and stops at the first "--". For {prog, -style, x, --, -h}
// it returns 3, so Qt sees prog, -style and x. With no "--" it returns argc, and Qt sees every
// word.
int QtArgumentCount(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return i;
  }
  return argc;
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

Qt's own options, such as -platform or -style, are accepted too. Every word after "--" is a
file name, also one that looks like an option.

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

namespace {

// name made absolute against the current folder, with "." and ".." steps and doubled slashes
// taken out, byte for byte: a name that is not UTF-8 keeps its bytes.
QByteArray FullPath(const QByteArray& name, const QByteArray& current) {
  // Relative names are joined to current. If current_path failed, current is empty and the joined
  // name starts with '/', so the name is taken from the root.
  const QByteArray joined = name.startsWith('/') ? name : current + '/' + name;
  QList<QByteArray> steps;
  for (const QByteArray& step : joined.split('/')) {
    if (step.isEmpty() || step == ".") continue;
    // Steps are dropped without asking the disk, and ".." at the root is ignored: "a/./b//../c"
    // from "/home/u" gives "/home/u/a/c", and "/../x" gives "/x".
    if (step == "..") {
      if (!steps.isEmpty()) steps.removeLast();
      continue;
    }
    steps << step;
  }
  // When every step has been removed, the result is "/".
  return '/' + steps.join('/');
}

}  // namespace

void OpenStartFiles(TAppForm& form, const QList<QByteArray>& files) {
  std::error_code error;
  const QByteArray current =
      QByteArray::fromStdString(std::filesystem::current_path(error).native());
  QList<QByteArray> names;
  names.reserve(files.size());
  // The list holds full paths, which the run and the item commands rely on.
  for (const QByteArray& file : files) names << FullPath(file, current);
  form.WMDropFiles(names);
}

}  // namespace hazewright
