/*
 * Maps stored or typed attendance values to a small set of status keys, and builds, filters and
 * labels sessions with them. Reading is lenient: normalize_attendance_status and
 * normalize_session_date fall back to a default or answer nothing. Writing is strict: build_record
 * takes a stored key, apart from case and outer blanks, and throws on anything else. Session dates
 * are cut to the start of their day, so the month filter and the check against the join day
 * compare whole days.
 */
#include "models/attendance.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/model_helpers.h"
#include "utils/display_dates.h"

#include <QDate>

#include <algorithm>

namespace {

struct StatusLook {
    QString sheet_mark;
    QString color;
    QString background;
};

// Expects a normalised key, as aliases are not resolved here. Absent has colours of its own but an
// empty mark.
StatusLook look_of(const QString& status) {
    if (status == ATTENDANCE_PRESENT)
        return {QStringLiteral("X"), QStringLiteral("#16A34A"), QStringLiteral("#DCFCE7")};
    if (status == ATTENDANCE_EXCUSED)
        return {QStringLiteral("P"), QStringLiteral("#A16207"), QStringLiteral("#FDE68A")};
    if (status == ATTENDANCE_TRIAL)
        return {QStringLiteral("T"), QStringLiteral("#EAB308"), QStringLiteral("#FEF9C3")};
    if (status == ATTENDANCE_ABSENT)
        return {{}, QStringLiteral("#DC2626"), QStringLiteral("#FEE2E2")};
    // Left for not_enrolled and for any key not named above.
    return {{}, QStringLiteral("#92400E"), QStringLiteral("#FEF3C7")};
}

// Marks and colours answer not_enrolled as it is and normalise the rest.
QString status_for_look(const Value& status) {
    return trimmed_text(status) == ATTENDANCE_NOT_ENROLLED ? ATTENDANCE_NOT_ENROLLED
                                                           : normalize_attendance_status(status);
}

DateTime start_of_day(int year, int month, int day) {
    return DateTime::from_civil(year, month, day);
}

}  // namespace

// The order of the tests matters little except for the first two; the rest compare case-folded
// text. " X " becomes "x" and reads as present, while "P" is the sheet mark of excused, not short
// for present. The final return catches unknown text, so "abc" is present too.
QString normalize_attendance_status(const Value& status) {
    const QString text = trimmed_text(status);
    if (text.isEmpty())
        return ATTENDANCE_ABSENT;
    if (text == ATTENDANCE_NOT_ENROLLED)
        return ATTENDANCE_NOT_ENROLLED;
    const QString folded = text.toCaseFolded();
    if (folded == u"late" || folded == u"x" || folded == ATTENDANCE_PRESENT)
        return ATTENDANCE_PRESENT;
    if (folded == u"p" || folded == ATTENDANCE_EXCUSED)
        return ATTENDANCE_EXCUSED;
    if (folded == u"t" || folded == ATTENDANCE_TRIAL)
        return ATTENDANCE_TRIAL;
    if (folded == ATTENDANCE_ABSENT)
        return ATTENDANCE_ABSENT;
    return ATTENDANCE_PRESENT;
}

// Compares exactly, so an alias such as "x", or not_enrolled, gives an empty text. Normalise a
// stored status before asking for its label.
QString attendance_status_label(const QString& key) {
    for (const auto& [status, label] : ATTENDANCE_STATUSES)
        if (status == key)
            return label;
    return {};
}

QString attendance_mark(const Value& status) {
    return look_of(status_for_look(status)).sheet_mark;
}

QString attendance_ui_mark(const Value& status) {
    const QString key = status_for_look(status);
    // The sheet mark is empty both for absent and for not_enrolled; the dash tells them apart on
    // the screen.
    return key == ATTENDANCE_ABSENT ? QStringLiteral("—") : look_of(key).sheet_mark;
}

QString attendance_mark_color(const Value& status) {
    return look_of(status_for_look(status)).color;
}

QString attendance_mark_bg_color(const Value& status) {
    return look_of(status_for_look(status)).background;
}

QString attendance_status_choice_label(const QString& key) {
    const QString label = attendance_status_label(key);
    if (label.isEmpty())
        return {};
    // A label was found, so the key is one of the four stored ones and can go to look_of without
    // normalising.
    const QString mark = look_of(key).sheet_mark;
    return mark.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, mark);
}

std::optional<DateTime> normalize_session_date(const Value& value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_date_time()) {
        const QDate day = value.as_date_time().to_qdatetime().date();
        return start_of_day(day.year(), day.month(), day.day());
    }
    const QString text = value.text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.contains(u'T')) {
        // Text with a "T" must parse as a whole; there is no fallback to its first ten characters.
        // "2024-03-07T23:30:00-05:00" gives 7 March, although that moment is already 8 March in
        // UTC.
        const std::optional<IsoParts> parts = parse_iso8601(text);
        if (!parts)
            return std::nullopt;
        // The day as written, whatever its offset.
        const QDate day = DateTime(parts->wall_ms).to_qdatetime().date();
        return start_of_day(day.year(), day.month(), day.day());
    }
    // Anything after the tenth character is ignored: "2024-03-07 18:00" gives 7 March.
    // "2024-02-30" has the right form but is no real day, so it gives nothing.
    const QDate day = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    return start_of_day(day.year(), day.month(), day.day());
}

Document build_record(const QString& student_id, const QString& status, const QString& note) {
    const std::optional<ObjectId> id = to_object_id(QStringView(student_id));
    if (!id)
        throw ValidationError(QStringLiteral("Invalid student_id"));
    // Only case and outer blanks are forgiven: "Present" is stored as "present", but the alias "x"
    // throws. A caller that holds a mark has to normalise it first.
    QString key = status.trimmed().toCaseFolded();
    if (key.isEmpty())
        key = ATTENDANCE_ABSENT;
    // not_enrolled is not among these keys, so the computed status cannot get into a record.
    if (!ATTENDANCE_COUNT_KEYS.contains(key))
        throw ValidationError(QStringLiteral("Invalid status"));
    return Document{{QStringLiteral("student_id"), *id},
                    {QStringLiteral("status"), key},
                    {QStringLiteral("note"), note.trimmed()}};
}

// Works in memory only. The first bad record throws out of the loop, so the caller gets either a
// complete session or none.
Document build_attendance_session_doc(const QString& center_id, const QString& class_id,
                                      const Value& session_date, const QString& session_label,
                                      const std::vector<Document>& records,
                                      const AttendanceSessionFields& fields) {
    const std::optional<DateTime> day = normalize_session_date(session_date);
    if (!day)
        throw ValidationError(QStringLiteral("Invalid session_date"));
    Array built;
    for (const Document& record : records) {
        // A missing status and a blank one differ: null becomes present here, while an empty text
        // goes on to build_record and becomes absent.
        const Value status = record.value(u"status");
        built.push_back(build_record(trimmed_text(record.value(u"student_id")),
                                     status.is_null() ? ATTENDANCE_PRESENT : status.text(),
                                     trimmed_text(record.value(u"note"))));
    }
    const QString label = session_label.trimmed();
    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("class_id"), to_object_id(QStringView(class_id)));
    doc.set(QStringLiteral("session_date"), *day);
    doc.set(QStringLiteral("session_label"), label.isEmpty() ? DEFAULT_SESSION_LABEL : label);
    doc.set(QStringLiteral("records"), built);
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    // An optional id that does not parse is left out without an error, so readers must expect the
    // field to be missing.
    if (fields.teacher_user_id)
        if (const std::optional<ObjectId> id = to_object_id(QStringView(*fields.teacher_user_id)))
            doc.set(QStringLiteral("teacher_user_id"), *id);
    if (fields.curriculum_session_id)
        if (const std::optional<ObjectId> id = to_object_id(QStringView(*fields.curriculum_session_id)))
            doc.set(QStringLiteral("curriculum_session_id"), *id);
    return doc;
}

QString attendance_record_status(const Document& record) {
    // find() tells a missing field from a blank one: without the field the record counts as
    // present, with an empty text as absent.
    const Value* status = record.find(u"status");
    return normalize_attendance_status(status ? *status : Value(ATTENDANCE_PRESENT));
}

QString session_day_label(const Document& session) {
    const std::optional<DateTime> day = normalize_session_date(session.value(u"session_date"));
    if (!day)
        return QStringLiteral("Ngày");
    QString label = day->to_qdatetime().date().toString(QStringLiteral("dd/MM"));
    // A blank label adds no line break, so the heading is then the day alone.
    if (const QString name = trimmed_field(session, u"session_label"); !name.isEmpty())
        label += u'\n' + name;
    return label;
}

// The join day is checked before the records, so a session held earlier answers not_enrolled even
// if it has a record for the student. If several records match, the first one counts.
std::optional<QString> status_for_student(const Document& session, const QString& student_id,
                                          const Value& enrolled_from) {
    const QString id = student_id.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    // Stays empty when no join day is given or its text cannot be read; the student is then
    // treated as enrolled all along.
    std::optional<QDate> joined;
    if (enrolled_from.is_date_time())
        joined = enrolled_from.as_date_time().to_qdatetime().date();
    else if (!enrolled_from.is_null())
        joined = parse_display_date(enrolled_from);
    // The comparison is strict, so a session on the join day itself counts as attended time. With
    // an unreadable session date the check is skipped.
    if (joined)
        if (const std::optional<DateTime> day = normalize_session_date(session.value(u"session_date"));
            day && day->to_qdatetime().date() < *joined)
            return ATTENDANCE_NOT_ENROLLED;
    for (const Value& entry : session[u"records"].as_array()) {
        const Document& record = entry.as_document();
        if (trimmed_field(record, u"student_id") == id)
            return attendance_record_status(record);
    }
    return ATTENDANCE_ABSENT;
}

namespace {

// Text order in which runs of digits compare by their value: "Buổi 2" < "Buổi 10".
bool natural_less(const QString& a, const QString& b) {
    // Each text has its own position, because equal numbers may differ in length: "02" and "2"
    // match, yet the positions move on by two and by one.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype i_end = i, j_end = j;
            while (i_end < a.size() && a[i_end].isDigit())
                ++i_end;
            while (j_end < b.size() && b[j_end].isDigit())
                ++j_end;
            // Without leading zeros, a longer run is the larger number.
            const auto digits = [](const QString& text, qsizetype from, qsizetype to) {
                // Stops at the last digit, so "00" becomes "0" and not an empty run.
                while (to - from > 1 && text[from] == u'0')
                    ++from;
                return QStringView(text).mid(from, to - from);
            };
            const QStringView xs = digits(a, i, i_end);
            const QStringView ys = digits(b, j, j_end);
            // For "Buổi 2" and "Buổi 10" the runs are "2" and "10": one digit against two, so
            // "Buổi 2" comes first. Comparing lengths instead of converting to integers means that
            // long runs cannot overflow.
            if (xs.size() != ys.size())
                return xs.size() < ys.size();
            if (const int c = xs.compare(ys); c != 0)
                return c < 0;
            i = i_end;
            j = j_end;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // One text has run out, and the one with less left comes first: "Buổi" before "Buổi 1". "Buổi
    // 02" and "Buổi 2" both have nothing left, so neither is less.
    return a.size() - i < b.size() - j;
}

}  // namespace

std::vector<Document> filter_sessions_by_month(const std::vector<Document>& sessions, int month, int year) {
    // Holds pointers into the caller's list, so sorting moves no documents; they are copied once,
    // in the final order. Sessions without a readable day are dropped.
    std::vector<std::pair<QDate, const Document*>> kept;
    for (const Document& session : sessions)
        if (const std::optional<DateTime> day = normalize_session_date(session.value(u"session_date"))) {
            const QDate date = day->to_qdatetime().date();
            if (date.month() == month && date.year() == year)
                kept.emplace_back(date, &session);
        }
    // Stable, so sessions with the same day and equal labels keep the order in which they were
    // passed.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return natural_less(a.second->value(u"session_label").text(),
                            b.second->value(u"session_label").text());
    });
    std::vector<Document> result;
    result.reserve(kept.size());
    for (const auto& [day, session] : kept)
        result.push_back(*session);
    return result;
}
