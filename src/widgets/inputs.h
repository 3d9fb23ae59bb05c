#pragma once

#include "core/value.h"

#include <QDate>
#include <QLineEdit>
#include <QString>

class QComboBox;
class QTimeEdit;
class QWidget;

// Dates are typed into a masked line edit as day/month/year and read back as
// "dd/mm/yyyy" text; times are "HH:MM" text; money is whole đồng.

inline const QString DATE_INPUT_MASK = QStringLiteral("00/00/0000;_");
inline const QString DATE_INPUT_TEMPLATE = QStringLiteral("__/__/____");

// A date line edit showing the value (a date-time, a date or date text in any
// of the stored forms) as dd/mm/yyyy; blank when the value gives no date,
// unless default_today asks for today's local date.
QLineEdit* make_date_line_edit(const Value& value = {}, bool default_today = false,
                               QWidget* parent = nullptr);
QLineEdit* make_date_line_edit(const QDate& value, bool default_today = false, QWidget* parent = nullptr);
// Empty text for a blank edit; a readable date as dd/mm/yyyy; anything else
// exactly as typed, for the caller to refuse.
QString date_line_edit_text(const QLineEdit* edit);
bool is_date_input_empty(const QString& text);

// The date as the inputs show it: format_admission_date (utils/display_dates.h),
// so that fields, lists and workbooks agree on one form.
QString format_display_date(const Value& value);

// A time edit set to the "HH:MM" value, or to 08:00 when it is no time of day.
QTimeEdit* make_time_edit(const QString& value = QStringLiteral("08:00"), QWidget* parent = nullptr);
QString time_edit_text(const QTimeEdit* edit);

// The width at which the combo shows each of the texts whole in its field:
// the text, the style's room around the field, and the text's margin.
int combo_width_for(QComboBox* combo, const QStringList& texts);
// Makes the combo at least as wide as it must be to show each of the texts
// whole (what identifies an entry, such as an account up to its number),
// but never wider than max_width for it.
void keep_combo_text_whole(QComboBox* combo, const QStringList& texts, int max_width);

// A line edit for an amount of money that regroups its digits with commas
// while the user types, keeping the caret behind the same digit.
class MoneyLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit MoneyLineEdit(const Value& amount = 0, QWidget* parent = nullptr);

    // Null or empty text counts as 0; 0 shows as an empty field.
    void set_value(const Value& amount);
    qint64 value() const;

private:
    void _regroup();

    bool _updating = false;
};

// The amount of a MoneyLineEdit, or the digits of any other line edit's text.
qint64 money_line_edit_value(const QLineEdit* edit);
