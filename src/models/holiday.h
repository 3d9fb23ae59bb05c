#pragma once

#include "core/value.h"

#include <QDate>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// A closed period of a center (`holidays`): whole days from `start_date` to
// `end_date`, both "dd/mm/yyyy" and both included, on which no class meets.

// The longest holiday, in days from its start to its end.
inline constexpr int MAX_HOLIDAY_SPAN_DAYS = 366;
inline const QString DEFAULT_HOLIDAY_TITLE = QStringLiteral("Kỳ nghỉ");

struct HolidayFields {
    QString title{};
    QString notes{};
    QString start_date{};
    QString end_date{};
    QString holiday_date{};
    std::optional<int> year{};
    std::optional<QString> branch_id{};
};

// A new holiday, not yet stored. The start is `start_date`, else
// `holiday_date`; the end is `end_date`, else the start; `holiday_date`
// copies the start; `year` is the given one, else the number after the last
// "/" of a start of ten characters or more. Throws ValidationError
// "Ngày bắt đầu nghỉ không hợp lệ." for an empty start.
Document build_holiday_doc(const QString& center_id, const HolidayFields& fields);

// Every day of a stored holiday. A missing end is the start alone, an end
// before the start is swapped with it, and a span above the limit counts as
// the start day alone; no readable start gives no day.
QSet<QDate> expand_holiday_row(const Document& holiday);

// Day to title over the holidays in the order given: the first holiday that
// covers a day names it ("Kỳ nghỉ" for a blank title).
QMap<QDate, QString> build_holiday_title_map(const std::vector<Document>& holidays);
