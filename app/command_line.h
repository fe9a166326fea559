// The window program's command line: --help, --version, and image files to put in the list.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace hazewright {

class TAppForm;

struct TStartArguments {
  bool help = false;
  bool version = false;
  QList<QByteArray> files;  // as given, the system's bytes; "--" ends the options
  QString error;            // a usage mistake; empty when the line is fine
};

// Reads the arguments after the program name. Qt's own options (-platform, -style) must be
// removed before, as QApplication does; any other word starting with '-' is a mistake.
TStartArguments ParseStartArguments(const QList<QByteArray>& arguments);

// How many of argv's words Qt may see: the program name and those before the first "--". What
// follows it are file names, which Qt must never take for its options.
int QtArgumentCount(int argc, const char* const* argv);

// The text printed for --help.
QString StartUsageText();

// The text printed for --version: "hazewright " + version, then copyright and licence, in the
// form hazewright-cli and the GNU tools use.
QString StartVersionText(const QString& version);

// Puts the named files into the list through the drop rule: folders and files of other types
// are left out. Relative names are taken from the current folder.
void OpenStartFiles(TAppForm& form, const QList<QByteArray>& files);

}  // namespace hazewright
