#include "widgets/inputs.h"

#include "core/clock.h"
#include "core/date_time.h"
#include "utils/formatting.h"
#include "utils/money.h"
#include "utils/time_range.h"

#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTime>
#include <QTimeEdit>

namespace {

QString two_digit_date(int year, int month, int day) {
    return QStringLiteral("%1/%2/%3")
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(year, 4, 10, QLatin1Char('0'));
}

// Day, month and year of text in one of the whole forms that dates are
// stored or typed in; nothing when the text is no such form or no real date.
std::optional<QDate> read_whole_date_form(const QString& text) {
    static const QRegularExpression YMD(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    static const QRegularExpression YMD_TIME(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})T(\\d{1,2}):(\\d{1,2}):(\\d{1,2})(\\.\\d{1,6})?$"));
    static const QRegularExpression DMY_SLASH(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    static const QRegularExpression DMY_DASH(QStringLiteral("^(\\d{1,2})-(\\d{1,2})-(\\d{4})$"));

    for (const QRegularExpression* form : {&YMD, &YMD_TIME}) {
        const QRegularExpressionMatch m = form->match(text);
        if (!m.hasMatch())
            continue;
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (!date.isValid())
            continue;
        if (form == &YMD_TIME &&
            !QTime::isValid(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()))
            continue;
        return date;
    }
    for (const QRegularExpression* form : {&DMY_SLASH, &DMY_DASH}) {
        const QRegularExpressionMatch m = form->match(text);
        if (!m.hasMatch())
            continue;
        const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
        if (date.isValid())
            return date;
    }
    return std::nullopt;
}

}  // namespace

QString format_display_date(const Value& value) {
    if (!value.truthy())
        return {};
    if (value.is_date_time()) {
        const QDate day = value.as_date_time().to_qdatetime().date();
        return two_digit_date(day.year(), day.month(), day.day());
    }
    const QString text = value.text().trimmed();
    if (const std::optional<QDate> date = read_whole_date_form(text.left(26)))
        return two_digit_date(date->year(), date->month(), date->day());
    static const QRegularExpression EMBEDDED_YMD(QStringLiteral("(\\d{4})-(\\d{2})-(\\d{2})"));
    if (const QRegularExpressionMatch m = EMBEDDED_YMD.match(text); m.hasMatch())
        return m.captured(3) + u'/' + m.captured(2) + u'/' + m.captured(1);
    return text;
}

bool is_date_input_empty(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == DATE_INPUT_TEMPLATE)
        return true;
    QString rest = trimmed;
    rest.remove(u'_').remove(u'/');
    return rest.trimmed().isEmpty();
}

QLineEdit* make_date_line_edit(const Value& value, bool default_today, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setInputMask(DATE_INPUT_MASK);
    edit->setPlaceholderText(QStringLiteral("dd/MM/yyyy"));
    QString shown = format_display_date(value);
    // Text that holds no date would land in the mask as stray digits.
    if (!read_whole_date_form(shown))
        shown.clear();
    if (shown.isEmpty() && default_today) {
        const QDate today = QDateTime::fromMSecsSinceEpoch(clock_now_ms()).toLocalTime().date();
        shown = two_digit_date(today.year(), today.month(), today.day());
    }
    if (!shown.isEmpty())
        edit->setText(shown);
    return edit;
}

QLineEdit* make_date_line_edit(const QDate& value, bool default_today, QWidget* parent) {
    return make_date_line_edit(
        value.isValid() ? Value(two_digit_date(value.year(), value.month(), value.day())) : Value(),
        default_today, parent);
}

QString date_line_edit_text(const QLineEdit* edit) {
    const QString text = edit->text().trimmed();
    if (is_date_input_empty(text))
        return {};
    return format_display_date(text);
}

QTimeEdit* make_time_edit(const QString& value, QWidget* parent) {
    auto* edit = new QTimeEdit(parent);
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setAccelerated(true);
    edit->setTimeRange(QTime(0, 0), QTime(23, 59));
    edit->setToolTip(QStringLiteral("Định dạng giờ:phút (vd: 08:00)"));
    const int minutes = parse_hhmm(value).value_or(8 * 60);
    edit->setTime(QTime(minutes / 60, minutes % 60));
    return edit;
}

QString time_edit_text(const QTimeEdit* edit) {
    return edit->time().toString(QStringLiteral("HH:mm"));
}

MoneyLineEdit::MoneyLineEdit(const Value& amount, QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!_updating)
            _regroup();
    });
    set_value(amount);
}

void MoneyLineEdit::set_value(const Value& amount) {
    const qint64 whole =
        amount.is_null() || (amount.is_string() && amount.as_string().isEmpty()) ? 0 : parse_money(amount);
    _updating = true;
    setText(whole == 0 ? QString() : format_money(whole));
    _updating = false;
}

qint64 MoneyLineEdit::value() const {
    return parse_money_input(text());
}

void MoneyLineEdit::_regroup() {
    const QString old_text = text();
    const int caret = cursorPosition();
    int digits_before = 0;
    for (int i = 0; i < caret && i < old_text.size(); ++i) {
        if (old_text[i].isDigit())
            ++digits_before;
    }

    const qint64 amount = parse_money_input(old_text);
    const QString new_text = amount == 0 ? QString() : format_money(amount);

    _updating = true;
    setText(new_text);
    _updating = false;

    int position = 0;
    if (digits_before > 0) {
        int seen = 0;
        position = new_text.size();
        for (int i = 0; i < new_text.size(); ++i) {
            if (new_text[i].isDigit() && ++seen == digits_before) {
                position = i + 1;
                break;
            }
        }
    }
    setCursorPosition(position);
}

qint64 money_line_edit_value(const QLineEdit* edit) {
    if (const auto* money = qobject_cast<const MoneyLineEdit*>(edit))
        return money->value();
    return parse_money_input(edit->text());
}
