// Special folders and the quick "may we create files here" probe.
#pragma once

#include <QString>

namespace hazewright {

// The user's desktop folder without a trailing slash; empty when the system cannot name one.
QString DesktopFolder();
// The user's pictures folder and home folder likewise.
QString PicturesFolder();
QString HomeFolder();

// The first of desktop, pictures and home that is an existing folder (links followed); desktop
// when none is, so the user still sees where outputs were meant to go.
QString ChooseSaveFolder(const QString& desktop, const QString& pictures, const QString& home);

// The per-user data folder: $XDG_DATA_HOME when set and absolute, else $HOME/.local/share;
// without a trailing slash.
QString UserDataFolder();

// True when a new file "chk.tmp" can be created in folder (with or without a trailing slash).
// The probe file is removed at once; an existing "chk.tmp" makes the answer false and is left
// untouched.
bool IsFolderWritable(const QString& folder);

}  // namespace hazewright
