/*
 * Turns the fields of a holiday form into stored holiday documents and tells an actor which days
 * are holidays and what they are called. The day set and the title map are both built from
 * list_holidays, so they share its center and campus filter. A change passes the role check first;
 * update and delete then test the stored holiday with change_denied, while create and update run
 * the typed dates through read_dates. A failed check comes back as a failure result with its text,
 * before anything is written.
 */
#include "services/holiday_service.h"

#include "core/document_helpers.h"
#include "models/holiday.h"
#include "utils/display_dates.h"

#include <variant>

namespace {

const QString HOLIDAY_AUDIT_MODULE = QStringLiteral("holidays");
const QString HOLIDAY_NOT_FOUND = QStringLiteral("Không tìm thấy kỳ nghỉ.");

// The typed dates of a holiday form, read and checked.
struct HolidayDates {
    // The trimmed text as typed, kept beside the parsed day because the audit entry of a new
    // holiday quotes it.
    QString start_text;
    QString end_text;
    QDate start;
    QDate end;
};

// Gives the dates or the text of the first refusal, so callers must look for the QString before
// they take the dates.
std::variant<HolidayDates, QString> read_dates(const Document& data) {
    HolidayDates dates;
    dates.start_text = trimmed_field(data, u"start_date");
    if (dates.start_text.isEmpty())
        dates.start_text = trimmed_field(data, u"holiday_date");
    dates.end_text = trimmed_field(data, u"end_date");
    // A blank end means a single day: "02/09/2025" alone becomes both start and end, and equal
    // days pass the order test below.
    if (dates.end_text.isEmpty())
        dates.end_text = dates.start_text;
    const std::optional<QDate> start = parse_vn_date(dates.start_text);
    if (!start)
        return QStringLiteral("Ngày bắt đầu không hợp lệ (dd/MM/yyyy).");
    const std::optional<QDate> end = parse_vn_date(dates.end_text);
    if (!end)
        return QStringLiteral("Ngày kết thúc không hợp lệ (dd/MM/yyyy).");
    if (*end < *start)
        return QStringLiteral("Ngày kết thúc phải sau hoặc bằng ngày bắt đầu.");
    // daysTo is the difference between the two days: 0 for a one-day holiday, 2 for 01/01 to
    // 03/01. The limit catches a mistyped year, which would otherwise mark every day of a very
    // long range as a holiday.
    if (start->daysTo(*end) > MAX_HOLIDAY_SPAN_DAYS)
        return QStringLiteral("Kỳ nghỉ không được dài quá %1 ngày. Kiểm tra lại năm của ngày kết thúc.")
            .arg(MAX_HOLIDAY_SPAN_DAYS);
    dates.start = *start;
    dates.end = *end;
    return dates;
}

// Why the actor may not change the holiday, if it may not. A campus's holiday
// is changed within the campus scope that lists it; a holiday of no campus
// applies to every campus, so only an actor bound to no campus changes it.
std::optional<QString> change_denied(const ActorScope& actor, const std::optional<Document>& holiday,
                                     const QString& action) {
    // A holiday of another center gets the same answer as an unknown id, so the reply does not
    // tell that it exists. The dereferences below need a holiday, so an empty optional has to be
    // refused here.
    if (!assert_same_center(actor, holiday))
        return HOLIDAY_NOT_FOUND;
    const Value* campus = holiday->find(u"branch_id");
    // A missing, a null and an empty branch_id all mean a holiday of the whole center.
    const bool center_wide = !campus || campus->is_null() || campus->text().isEmpty();
    if (!center_wide)
        return assert_branch_access(actor, holiday) ? std::nullopt
                                                    : std::optional<QString>(HOLIDAY_NOT_FOUND);
    if (!actor.branch_id.isEmpty())
        return QStringLiteral("Kỳ nghỉ áp dụng cho toàn trung tâm: chỉ người quản lý toàn trung tâm được %1.")
            .arg(action);
    return std::nullopt;
}

}  // namespace

std::vector<Document> HolidayService::list_holidays(const ActorScope& actor, std::optional<int> year) const {
    if (actor.center_id.isEmpty())
        return {};
    std::vector<Document> holidays = _repo.find_by_center(actor.center_id, year);
    // A holiday of the whole center is tested on its center alone, one of a campus on the actor's
    // campus access. This split must stay the same as in change_denied, or actors would be offered
    // holidays judged by another rule when they change them.
    std::erase_if(holidays, [&](const Document& holiday) {
        const Value* campus = holiday.find(u"branch_id");
        const bool center_wide = !campus || campus->is_null() || campus->text().isEmpty();
        return center_wide ? !assert_same_center(actor, &holiday) : !assert_branch_access(actor, &holiday);
    });
    return holidays;
}

// A set, so a day covered by two overlapping holidays is in the answer once.
QSet<QDate> HolidayService::holiday_date_set(const ActorScope& actor, std::optional<int> year) const {
    QSet<QDate> days;
    for (const Document& holiday : list_holidays(actor, year))
        days.unite(expand_holiday_row(holiday));
    return days;
}

QMap<QDate, QString> HolidayService::holiday_title_map(const ActorScope& actor,
                                                       const std::optional<QList<int>>& years) const {
    // No list means every year; an empty list is different and gives a map built from no rows.
    if (!years)
        return build_holiday_title_map(list_holidays(actor));
    std::vector<Document> rows;
    // The ids already taken. A year listed twice, or a holiday returned for two of the years, adds
    // no second row.
    QSet<QString> seen;
    for (int year : *years)
        for (const Document& holiday : list_holidays(actor, year))
            if (const QString id = holiday.value(u"_id").text(); !seen.contains(id)) {
                seen.insert(id);
                rows.push_back(holiday);
            }
    return build_holiday_title_map(rows);
}

ServiceResult HolidayService::create_holiday(const ActorScope& actor, const Document& data) {
    if (const std::optional<QString> denied =
            oversight_mutation_denied(actor.role, QStringLiteral("thêm kỳ nghỉ")))
        return ServiceResult::failure(*denied);
    if (actor.center_id.isEmpty())
        return ServiceResult::failure(QStringLiteral("Không xác định được cơ sở."));
    const auto read = read_dates(data);
    if (const QString* refusal = std::get_if<QString>(&read))
        return ServiceResult::failure(*refusal);
    const HolidayDates& dates = std::get<HolidayDates>(read);

    // The days are written again from the parsed dates, so the stored text has one format however
    // the user typed it.
    HolidayFields fields;
    fields.start_date = format_vn_date(dates.start);
    fields.end_date = format_vn_date(dates.end);
    fields.title = trimmed_field(data, u"title");
    fields.notes = trimmed_field(data, u"notes");
    // The year is that of the first day: 30/12/2025 to 02/01/2026 is stored under 2025.
    fields.year = dates.start.year();
    // A campus-bound actor's holiday belongs to its campus. Without a campus the field stays
    // unset, which the filters above read as the whole center.
    if (!actor.branch_id.isEmpty())
        fields.branch_id = actor.branch_id;
    Document doc = build_holiday_doc(actor.center_id, fields);
    const QString id = _repo.insert(doc);
    _audit.log(actor.user_id, {},
               QStringLiteral("Thêm kỳ nghỉ: %1 → %2").arg(dates.start_text, dates.end_text),
               HOLIDAY_AUDIT_MODULE, {}, actor.center_id);
    ServiceResult result = ServiceResult::success(QStringLiteral("Đã thêm kỳ nghỉ."));
    result.id = id;
    return result;
}

ServiceResult HolidayService::update_holiday(const ActorScope& actor, const QString& holiday_id,
                                             const Document& data) {
    if (const std::optional<QString> denied =
            oversight_mutation_denied(actor.role, QStringLiteral("sửa kỳ nghỉ")))
        return ServiceResult::failure(*denied);
    // The stored holiday is judged before the form is read, so an actor without access learns
    // nothing from date errors.
    if (const std::optional<QString> denied =
            change_denied(actor, _repo.find_by_id(holiday_id), QStringLiteral("sửa kỳ nghỉ này")))
        return ServiceResult::failure(*denied);
    const auto read = read_dates(data);
    if (const QString* refusal = std::get_if<QString>(&read))
        return ServiceResult::failure(*refusal);
    const HolidayDates& dates = std::get<HolidayDates>(read);

    const QString title = trimmed_field(data, u"title");
    // holiday_date is written with the same day as start_date so that the two never disagree after
    // an edit. The campus is not among the fields: an edit leaves the holiday where it is.
    const Document fields{{QStringLiteral("start_date"), format_vn_date(dates.start)},
                          {QStringLiteral("end_date"), format_vn_date(dates.end)},
                          {QStringLiteral("holiday_date"), format_vn_date(dates.start)},
                          {QStringLiteral("title"), title.isEmpty() ? DEFAULT_HOLIDAY_TITLE : title},
                          {QStringLiteral("notes"), trimmed_field(data, u"notes")},
                          {QStringLiteral("year"), dates.start.year()}};
    // The holiday was found above, so a refused update is answered as if it had gone in the
    // meantime.
    if (!_repo.update(holiday_id, fields))
        return ServiceResult::failure(HOLIDAY_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã cập nhật kỳ nghỉ."));
}

ServiceResult HolidayService::delete_holiday(const ActorScope& actor, const QString& holiday_id) {
    if (const std::optional<QString> denied =
            oversight_mutation_denied(actor.role, QStringLiteral("xóa kỳ nghỉ")))
        return ServiceResult::failure(*denied);
    if (const std::optional<QString> denied =
            change_denied(actor, _repo.find_by_id(holiday_id), QStringLiteral("xóa kỳ nghỉ này")))
        return ServiceResult::failure(*denied);
    if (!_repo.update(holiday_id, Document{{QStringLiteral("is_active"), false}}))
        return ServiceResult::failure(HOLIDAY_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã xóa kỳ nghỉ."));
}
