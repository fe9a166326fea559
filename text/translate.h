// The UI text lookup: replaces an English text by its translation when one is active.
#pragma once

#include <QString>
#include <QStringList>

namespace hazewright {

// Both are fixed before the first window and the check thread exist, and never change after.
extern QString TranslationLanguage;
extern QStringList TranslationLines;

// The translation of english from the first line beginning with "{" + english + "}", or english
// itself when no translation is active, no line matches or the first match is empty.
QString TranslateText(const QString& english);

// Loads HAZEWRIGHT_TRANSLATION's file (UTF-8, one line each) into TranslationLines and sets
// TranslationLanguage to the file's base name; without the variable nothing changes.
void LoadTranslationFromEnvironment();

}  // namespace hazewright

namespace hazewright {

// A button's or menu item's caption: the lookup of english, every "&" shown as itself. When no
// translation replaces english, its first key character is marked as the Alt shortcut; a
// translation brings no shortcut, since its letters are unknown here.
QString MnemonicCaption(const QString& english, QChar key);

}  // namespace hazewright
