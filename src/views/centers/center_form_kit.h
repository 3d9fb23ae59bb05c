#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QFormLayout;
class QLineEdit;
class QPushButton;

// The pieces that the operator's center and account forms share: a text row
// of a form and the right-aligned "Hủy" / accept footer.

// A line edit filled with the value, added to the form under the label;
// masked fields hide what is typed.
QLineEdit* add_form_text_row(QFormLayout* form, const QString& label, const QString& value = {},
                             bool masked = false);

// "Hủy" (outlined, rejects) and the primary accept button, which is the
// dialog's default button. The accept button is returned unconnected: the
// caller decides whether pressing it accepts at once or checks first.
QPushButton* add_form_footer(QBoxLayout* layout, QDialog* dialog, const QString& accept_text);
