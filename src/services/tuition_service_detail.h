#pragma once

// What the sources of TuitionService share; not for other callers.

#include "core/document_helpers.h"
#include "core/value.h"
#include "utils/search_text.h"

#include <QString>

#include <cmath>
#include <optional>

namespace tuition_detail {

inline const QString MODULE = QStringLiteral("tuition");
inline const QString BILL_NOT_FOUND = QStringLiteral("Không tìm thấy bảng học phí.");
inline const QString BILL_COMPLETED = QStringLiteral("completed");
inline const QString EXEMPT_EVIDENCE = QStringLiteral("Miễn");

// "09/2025".
inline QString month_year(qint64 year, qint64 month) {
    return QStringLiteral("%1/%2").arg(month, 2, 10, QLatin1Char('0')).arg(year);
}

// A whole number from a number or numeric text; 0 for anything else.
inline qint64 whole_number(const Value& value) {
    return read_whole_number(value).value_or(0);
}

// The longest course one bill may cover, as the create dialog offers.
inline constexpr qint64 MAX_COURSE_MONTHS = 36;

// Course months: 1 when empty, never below 1.
inline qint64 course_month_count(const Value& value) {
    return std::max<qint64>(1, whole_number(value));
}

// The division every amount here uses: in double precision, then to the
// nearest đồng with an exact half going to the even neighbour (the default
// rounding mode).
inline qint64 round_dong(double amount) {
    return qint64(std::nearbyint(amount));
}

// Trimmed and case-folded.
inline QString folded(const Value& value) {
    return fold_case(value.text().trimmed());
}

inline bool is_completed(const Document& bill) {
    return folded(bill.value(u"status")) == BILL_COMPLETED;
}

// A line's name for messages: the trimmed name, else "Học viên".
inline QString line_label(const Document& line) {
    const QString name = trimmed_field(line, u"student_name");
    return name.isEmpty() ? QStringLiteral("Học viên") : name;
}

// A year or month filter: nothing when not given or 0.
inline std::optional<int> given(const std::optional<int>& value) {
    if (!value || *value == 0)
        return std::nullopt;
    return value;
}

}  // namespace tuition_detail
