#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The pieces that the operator's center and account forms share: a text row
// of a form and the right-aligned "Hủy" / accept footer.

// The kit's dialog look with the compact fields of the account forms.
void style_center_form(QDialog* dialog);

// Titles, styles and sizes a modal form and gives it its root layout, with
// the forms' 24 px margins.
QVBoxLayout* start_center_form(QDialog* dialog, const QString& title, int min_width, int spacing = 14);

// A body that scrolls vertically, never horizontally, over a white footer
// with a thin top line that stays in view. Returns the body's layout; the
// footer's comes back through `footer`.
QVBoxLayout* build_scrolling_frame(QWidget* host, QVBoxLayout*& footer);

// A titled group box added to the body, holding a form with 10 px spacing.
QFormLayout* add_form_group(QVBoxLayout* body, const QString& title);

// A line edit filled with the value, added to the form under the label;
// masked fields hide what is typed.
QLineEdit* add_form_text_row(QFormLayout* form, const QString& label, const QString& value = {},
                             bool masked = false);

// "Hủy" (outlined, rejects) and the primary accept button, which is the
// dialog's default button. The accept button is returned unconnected: the
// caller decides whether pressing it accepts at once or checks first.
QPushButton* add_form_footer(QBoxLayout* layout, QDialog* dialog, const QString& accept_text);
