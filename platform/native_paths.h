// File names as the bytes the system keeps: file URLs made from them, and the names of a dialog
// that only speaks text traced back to the entries they stand for.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace hazewright {

// The file URL of path, made from its bytes: bytes that are not UTF-8 travel as percent escapes,
// which QUrl keeps as they are, so a program given the URL reaches the very same file. A relative
// path is taken from the current folder.
QUrl LocalFileUrl(const QByteArray& path);

// The paths a file dialog gave as text, as the system's bytes. Qt turns a name that is not UTF-8
// into text with a replacement character in place of each odd byte, which no file carries; such
// a name is traced, folder by folder, to the one entry whose name reads the same. Where two
// entries of a folder read the same (their names differ only in such bytes), nothing tells which
// one was chosen, and the name stays as the dialog gave it.
QList<QByteArray> NativePathsOf(const QStringList& shown);

}  // namespace hazewright
