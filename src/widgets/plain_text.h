#pragma once

#include <QString>

class QLabel;
class QWidget;

// Stored or typed text (names, lesson labels and contents) shown as it was
// written. Qt reads a label's or a tooltip's text as markup when it looks
// like markup, so a name "<b>Lớp A</b>" would turn bold and an <img> in a
// lesson's content would load a file.

// A label that always shows its text as plain text, whatever is set later.
QLabel* make_plain_label(const QString& text, QWidget* parent);

// A tooltip that shows the text as written, line breaks kept: text that Qt
// would take for markup is escaped inside a paragraph of its own.
QString plain_tooltip(const QString& text);
