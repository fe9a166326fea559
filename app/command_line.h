// The window program's command line: --help, --version, and image files to put in the list.
#pragma once

#include <QString>
#include <QStringList>

namespace hazewright {

class TAppForm;

struct TStartArguments {
  bool help = false;
  bool version = false;
  QStringList files;  // as given; "--" ends the options
  QString error;      // a usage mistake; empty when the line is fine
};

// Reads the arguments after the program name. Qt's own options (-platform, -style) must be
// removed before, as QApplication does; any other word starting with '-' is a mistake.
TStartArguments ParseStartArguments(const QStringList& arguments);

// The text printed for --help.
QString StartUsageText();

// The text printed for --version: "hazewright " + version, then copyright and licence, in the
// form hazewright-cli and the GNU tools use.
QString StartVersionText(const QString& version);

// Puts the named files into the list through the drop rule: folders and files of other types
// are left out. Relative names are taken from the current folder.
void OpenStartFiles(TAppForm& form, const QStringList& files);

}  // namespace hazewright
