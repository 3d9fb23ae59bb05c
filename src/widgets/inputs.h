#pragma once

#include "core/value.h"

#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QString>

#include <vector>

class QAbstractButton;
class QFontMetrics;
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

// Makes the list that drops down at least as wide as its longest entry, so
// every entry reads whole there however narrow the field.
void widen_combo_popup(QComboBox* combo);

// The field of an editable combo box that, while no one types in it, shows
// a text too long for it cut after a whole letter with "…" instead of mid
// letter at its edge; the combo's tooltip then holds the whole text. Typed
// in, it shows and scrolls the whole text as any field does.
class ElidingComboEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

    // The text as the field shows it now.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect _text_rect() const;
};
// Makes a combo that is not editable yet editable through an
// ElidingComboEdit, its tooltip the whole text; give it its items afterwards.
void use_eliding_edit(QComboBox* combo);

// The texts of a list elided so that one part of each is always whole: the
// part before it is cut first (keeping its last separator), then the part
// after it. Where even that part does not fit it is shown alone.
QString elide_keeping(const QString& text, const QString& whole, const QFontMetrics& metrics, int width);

// A combo box whose items each name a part that is never elided (an account
// number in "Bank · number · holder"), given in KEY_TEXT_ROLE; the list
// that drops down is wide enough for its longest item.
class KeyTextComboBox : public QComboBox {
    Q_OBJECT
public:
    static constexpr int KEY_TEXT_ROLE = Qt::UserRole + 40;
    using QComboBox::QComboBox;

    // The text shown in the field at its present width.
    QString shown_text() const;
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _text_room() const;
};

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

// A button that writes or opens a file never answers Return typed in a
// form's field: a person entering data means the field, never a file dialog
// whose name field would take the next things typed.
void keep_off_return(QAbstractButton* button);

// Return or Enter in one of the fields goes on to the next one, its text
// selected, and from the last to `last` (the form's save button) when one is
// given, as in a sheet of scores. The key goes no further: it never presses
// the dialog's default button.
void move_on_return(const std::vector<QLineEdit*>& fields, QWidget* last = nullptr);
