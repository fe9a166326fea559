// Message boxes, labels and tooltips for text that comes from outside the program (server
// replies, file names, library messages, translations): shown as the very characters, never as
// markup, never with a link to follow, and cut so that laying it out stays quick and the box fits
// the screen.
#pragma once

#include <QString>
#include <memory>

#include "platform/services.h"

class QLabel;
class QMessageBox;
class QWidget;

namespace hazewright {

// The most characters a message box shows of one text; a text of a few thousand characters is
// already more than anyone reads in a box, and far longer ones take seconds to lay out.
inline constexpr qsizetype kMaxShownChars = 4000;
// The same for a box's caption, which sits on one line.
inline constexpr qsizetype kMaxCaptionChars = 200;

// The first maxChars characters of text followed by "…", or text itself when it is not longer.
// A surrogate pair is never split.
QString CutForDisplay(const QString& text, qsizetype maxChars = kMaxShownChars);

// The program's message box, not yet shown: caption, text, one icon and a single OK button. The
// text is plain (no markup, no links) with lone CRs as line breaks, and is cut further with "…"
// when its lines would make the box taller than the screen that parent (or the primary screen)
// offers.
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& caption, const QString& text,
                                            MessageIcon icon, QWidget* parent);

// Makes label show its text as plain characters with no link that could be followed.
void MakePlain(QLabel& label);

// A new label under parent that shows text as plain characters.
QLabel* NewPlainLabel(QWidget* parent, const QString& text = {});

// A caption for a button or menu item that shows every "&" instead of taking it as the mark of a
// shortcut key.
QString PlainCaption(const QString& text);

// A tooltip that Qt shows as exactly these characters: it guesses markup in tooltips otherwise.
QString PlainToolTip(const QString& text);

}  // namespace hazewright
