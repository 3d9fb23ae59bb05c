/*
 * Finds, adds and selects month and year items in combos, and keeps a pair of them on today's
 * period until a selection changes outside the binder's own work. The binder selects through the
 * same free functions a page can call. Its `_syncing` flag marks selections it makes itself, and
 * `touched` records the others, after which ensure() does nothing.
 */
#include "widgets/period_filters.h"

#include "core/clock.h"

#include <QComboBox>
#include <QDateTime>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

QDate today() {
    return QDateTime::fromMSecsSinceEpoch(clock_now_ms()).date();
}

bool is_empty(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

// The value as a whole number, as the pages write months and years: an
// integer, a number without its fraction, or text of an integer.
std::optional<qint64> whole_number(const QVariant& value) {
    // Doubles lose their fraction, so 5.9 gives 5, but the text "5.9" is no integer and gives
    // nothing.
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return value.toLongLong();
        case QMetaType::Double:
        case QMetaType::Float:
            if (std::isfinite(value.toDouble()))
                return qint64(std::trunc(value.toDouble()));
            return std::nullopt;
        default: {
            bool ok = false;
            const qint64 number = value.toString().trimmed().toLongLong(&ok);
            return ok ? std::optional<qint64>(number) : std::nullopt;
        }
    }
}

bool data_matches(const QVariant& data, const QVariant& value) {
    // Tested before any conversion: an invalid variant reads as "" and would otherwise match an
    // item whose data is an empty text.
    if (is_empty(data) || is_empty(value))
        return is_empty(data) && is_empty(value);
    const std::optional<qint64> a = whole_number(data);
    const std::optional<qint64> b = whole_number(value);
    if (a && b)
        return *a == *b;
    return data.toString().trimmed() == value.toString().trimmed();
}

}  // namespace

int today_month() {
    return today().month();
}

int today_year() {
    return today().year();
}

QString today_month_label() {
    return QStringLiteral("Tháng %1").arg(today_month(), 2, 10, QLatin1Char('0'));
}

int find_combo_data_index(const QComboBox* combo, const QVariant& value) {
    if (!combo)
        return -1;
    for (int i = 0; i < combo->count(); ++i)
        if (data_matches(combo->itemData(i), value))
            return i;
    return -1;
}

bool select_combo_value(QComboBox* combo, const QVariant& value, const QString& insert_label, int insert_at) {
    if (!combo)
        return false;
    int index = find_combo_data_index(combo, value);
    if (index < 0 && !insert_label.isEmpty() && !is_empty(value)) {
        // With the default of 1 the new item goes behind the first one; in an empty combo the
        // range is 0 to 0, so it lands at 0.
        const int position = std::clamp(insert_at, 0, combo->count());
        combo->insertItem(position, insert_label, value);
        index = find_combo_data_index(combo, value);
        if (index < 0)
            index = position;
    }
    if (index < 0)
        return false;
    if (combo->currentIndex() != index)
        combo->setCurrentIndex(index);
    return true;
}

bool select_current_month(QComboBox* month_combo) {
    return select_combo_value(month_combo, today_month(), today_month_label());
}

bool select_current_year(QComboBox* year_combo) {
    return select_combo_value(year_combo, today_year(), QString::number(today_year()));
}

PeriodFilterBinder::PeriodFilterBinder(QComboBox* month_combo, QComboBox* year_combo,
                                       std::function<void()> on_change, QObject* parent)
    : QObject(parent), _month(month_combo), _year(year_combo), _on_change(std::move(on_change)) {
    for (QComboBox* combo : {month_combo, year_combo})
        if (combo)
            connect(combo, &QComboBox::currentIndexChanged, this, &PeriodFilterBinder::changed);
    apply(true);
}

void PeriodFilterBinder::apply(bool block_signals) {
    // Two guards: the blockers silence every listener of the combos, while `_syncing` silences
    // only changed(), so with block_signals false other listeners still hear the selection.
    _syncing = true;
    std::optional<QSignalBlocker> month_block, year_block;
    if (block_signals) {
        if (_month)
            month_block.emplace(_month.data());
        if (_year)
            year_block.emplace(_year.data());
    }
    // Cleared however the selection ends.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{_syncing};
    if (_month)
        select_current_month(_month);
    if (_year)
        select_current_year(_year);
}

void PeriodFilterBinder::ensure() {
    // `touched` is public; setting it back to false makes the next call follow today again.
    if (!touched)
        apply(true);
}

void PeriodFilterBinder::changed() {
    if (_syncing)
        return;
    // Set before the callback, so a refresh started there that calls ensure() keeps the new
    // period.
    touched = true;
    if (_on_change)
        _on_change();
}
