// Where the program keeps its working files and where outputs go by default (plain POSIX, so
// the command-line tool shares the window's rules).
#pragma once

#include <string>

namespace hazewright {

// True when a new file "chk.tmp" can be created in folder (with or without a trailing '/'). The
// probe is removed at once; an existing "chk.tmp" (or a link by that name) answers false and is
// left untouched.
bool IsFolderWritable(const std::string& folder);

// The per-user data folder: $XDG_DATA_HOME when set and absolute, else $HOME/.local/share;
// without a trailing '/'.
std::string UserDataFolderPath();

// The user's desktop: XDG_DESKTOP_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (else
// ~/.config/user-dirs.dirs), else $HOME/Desktop; without a trailing '/'.
std::string DesktopFolderPath();

// The user's pictures folder: XDG_PICTURES_DIR likewise, else $HOME/Pictures; without a
// trailing '/'.
std::string PicturesFolderPath();

// $HOME, else the account's home from the password database; without a trailing '/'.
std::string HomeFolderPath();

// Where outputs go when nobody chose a folder: the first of desktop, pictures and home that is a
// folder; desktop when none is (the run then reports it missing).
std::string ChooseSaveFolderPath(const std::string& desktop, const std::string& pictures,
                                 const std::string& home);
// ChooseSaveFolderPath over this user's folders.
std::string DefaultSaveFolderPath();

// Where this build of the program is meant to be installed, and how its build tree is told.
struct ProgramLayout {
  std::string installPrefix;  // "/usr" for the packages; empty when none is known
  std::string buildMarker;    // name of the file beside a build's executables; empty: none
};

// The layout recorded when this program was built.
ProgramLayout BuiltProgramLayout();

// True when programFolder lies inside the install prefix, compared by whole path components after
// resolving links, and holds no build marker. An installed program's folder (/usr/bin) is a
// system folder that even root must not fill with working files.
bool IsInstalledProgramFolder(const std::string& programFolder, const ProgramLayout& layout);

// The program's folder when it is not an installed location and takes new files, otherwise
// userDataFolder/company/product/: userDataFolder with any missing parents, then company and
// product one level at a time (failures ignored: a later write reports its own error). Ends in
// '/'.
std::string ChooseDataFolder(const std::string& programFolder, const std::string& userDataFolder,
                             const std::string& company, const std::string& product,
                             const ProgramLayout& layout = BuiltProgramLayout());

}  // namespace hazewright
