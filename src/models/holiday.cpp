/*
 * Builds the stored form of a holiday and turns stored holidays back into calendar days. Building
 * keeps dates as trimmed text; reading parses them, and the title map expands each holiday into
 * its days before naming them.
 */
#include "models/holiday.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "utils/display_dates.h"

#include <utility>

namespace {

// Tries the keys in order and skips one whose text does not parse, so an unreadable date falls
// through to the next key just as a missing one does.
std::optional<QDate> first_date(const Document& doc, std::initializer_list<QStringView> keys) {
    for (QStringView key : keys)
        if (const std::optional<QDate> date = parse_vn_date(doc.value(key)))
            return date;
    return std::nullopt;
}

}  // namespace

Document build_holiday_doc(const QString& center_id, const HolidayFields& fields) {
    const QString start =
        (fields.start_date.trimmed().isEmpty() ? fields.holiday_date : fields.start_date).trimmed();
    if (start.isEmpty())
        throw ValidationError(QStringLiteral("Ngày bắt đầu nghỉ không hợp lệ."));
    const QString end = fields.end_date.trimmed().isEmpty() ? start : fields.end_date.trimmed();
    std::optional<int> year = fields.year;
    // With "05/03/2025" the text after the last slash gives 2025. Without a slash the whole text
    // is tried, so "2025-03-05" fails to convert and the year stays null.
    if (!year && start.size() >= 10) {
        bool ok = false;
        const int parsed = start.mid(start.lastIndexOf(u'/') + 1).toInt(&ok);
        if (ok)
            year = parsed;
    }
    const QString title = fields.title.trimmed();

    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("start_date"), start);
    doc.set(QStringLiteral("end_date"), end);
    doc.set(QStringLiteral("holiday_date"), start);
    doc.set(QStringLiteral("title"), title.isEmpty() ? DEFAULT_HOLIDAY_TITLE : title);
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    doc.set(QStringLiteral("year"), year ? Value(*year) : Value());
    doc.set(QStringLiteral("is_active"), true);
    return doc;
}

QSet<QDate> expand_holiday_row(const Document& holiday) {
    const std::optional<QDate> start = first_date(holiday, {u"start_date", u"holiday_date"});
    if (!start)
        return {};
    QDate first = *start;
    QDate last = first_date(holiday, {u"end_date", u"start_date", u"holiday_date"}).value_or(first);
    if (last < first)
        std::swap(first, last);
    // Tested after the swap, so the span is never negative here. A difference of exactly 366 days
    // passes and gives 367 days, as both ends count; one day more leaves just the earlier date.
    if (first.daysTo(last) > MAX_HOLIDAY_SPAN_DAYS)
        last = first;
    QSet<QDate> days;
    days.reserve(int(first.daysTo(last)) + 1);
    for (QDate day = first; day <= last; day = day.addDays(1))
        days.insert(day);
    return days;
}

QMap<QDate, QString> build_holiday_title_map(const std::vector<Document>& holidays) {
    QMap<QDate, QString> titles;
    for (const Document& holiday : holidays) {
        QString title = trimmed_field(holiday, u"title");
        if (title.isEmpty())
            title = DEFAULT_HOLIDAY_TITLE;
        // Days already named are left alone, so where holidays overlap the order of the input
        // decides the title.
        for (const QDate& day : expand_holiday_row(holiday))
            if (!titles.contains(day))
                titles.insert(day, title);
    }
    return titles;
}
