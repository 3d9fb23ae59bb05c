#pragma once

class QScrollArea;
class QWidget;

// Resizes a window to its size hint, but no larger than the available area
// of its screen (less the usual margin on each side): a dialog that opens at
// its own size never reaches past a short screen.
void resize_within_screen(QWidget* dialog, const QWidget* parent = nullptr);

// A frameless scroll area around the part of a dialog that may be taller
// than a short screen. It asks for its content's full size, so the dialog
// opens whole where the screen has room; below that it scrolls vertically
// and never sideways. Takes ownership of content.
QScrollArea* make_dialog_scroll_body(QWidget* content, QWidget* parent);
