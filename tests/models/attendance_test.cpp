/*
 * These tests fix how attendance values are read, shown and built. Reading is lenient: a stored
 * status in various spellings becomes a known status, from which marks and colours follow, and a
 * session date becomes a plain day or nothing. Building is strict: build_record and
 * build_attendance_session_doc clean their input but throw ValidationError for a status, student
 * id or date they cannot accept.
 */
#include "models/attendance.h"

#include "core/errors.h"

#include <gtest/gtest.h>

TEST(AttendanceVocabulary, StoredStatusesReadLenientlyAndShowTheirMarks) {
    // Case and outer spaces do not matter, and blank or missing values read as absent. The last
    // row shows that a display label is not looked up, yet still reads as present. The two marks
    // differ only for absent, which is empty in one and a dash in the other.
    const struct {
        Value stored;
        const char* status;
        const char* mark;
        const char* ui_mark;
        const char* color;
    } rows[] = {
        {Value("present"), "present", "X", "X", "#16A34A"},
        {Value(" LATE "), "present", "X", "X", "#16A34A"},
        {Value("x"), "present", "X", "X", "#16A34A"},
        {Value("P"), "excused", "P", "P", "#A16207"},
        {Value("Trial"), "trial", "T", "T", "#EAB308"},
        {Value("absent"), "absent", "", "—", "#DC2626"},
        {Value("  "), "absent", "", "—", "#DC2626"},
        {Value(), "absent", "", "—", "#DC2626"},
        {Value("not_enrolled"), "not_enrolled", "", "", "#92400E"},
        {Value("Đi học"), "present", "X", "X", "#16A34A"},  // labels are no aliases
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored.text().toStdString());
        EXPECT_EQ(normalize_attendance_status(row.stored), QString::fromUtf8(row.status));
        EXPECT_EQ(attendance_mark(row.stored), QString::fromUtf8(row.mark));
        EXPECT_EQ(attendance_ui_mark(row.stored), QString::fromUtf8(row.ui_mark));
        EXPECT_EQ(attendance_mark_color(row.stored), QString::fromUtf8(row.color));
    }
    EXPECT_EQ(attendance_mark_bg_color(Value("not_enrolled")), QStringLiteral("#FEF3C7"));
    EXPECT_EQ(attendance_status_choice_label(QStringLiteral("excused")), QStringLiteral("Nghỉ có phép (P)"));
    EXPECT_EQ(attendance_status_choice_label(QStringLiteral("absent")), QStringLiteral("Nghỉ không phép"));
    // not_enrolled can be read from storage but has no choice label, and build_record refuses it
    // as well.
    EXPECT_EQ(attendance_status_choice_label(QStringLiteral("not_enrolled")), QString());
}

TEST(AttendanceVocabulary, SessionDaysAndRecords) {
    const DateTime tenth = DateTime::from_civil(2026, 3, 10);
    // An empty optional means that no day could be read. The day-first form "10/03/2026" is not
    // guessed at, and bad input does not throw at this level.
    const struct {
        Value value;
        std::optional<DateTime> day;
    } rows[] = {
        {Value(DateTime::from_civil(2026, 3, 10, 17, 45)), tenth},
        {Value("2026-03-10T23:30:00+07:00"), tenth},  // the day as written, not converted
        {Value("2026-03-10T01:00:00Z"), tenth},
        {Value("2026-03-10"), tenth},
        {Value("2026-03-10 08:00"), tenth},
        {Value("10/03/2026"), std::nullopt},
        {Value(""), std::nullopt},
        {Value(), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.text().toStdString());
        EXPECT_EQ(normalize_session_date(row.value), row.day);
    }

    const QString student = QStringLiteral("65a0000000000000000000b1");
    EXPECT_EQ(build_record(student, QStringLiteral(" Trial "), QStringLiteral(" muộn ")).value(u"status"),
              Value("trial"));
    // A blank status is not an error: it becomes absent, the same as when a blank value is read.
    EXPECT_EQ(build_record(student, QStringLiteral(""), {}).value(u"status"), Value("absent"));
    // "late" and "x" read as present from storage, but a new record must use a proper status name,
    // so the lenient spellings do not spread into new data.
    for (const char* refused : {"late", "not_enrolled", "x", "Đi học"})
        EXPECT_THROW(build_record(student, QString::fromUtf8(refused)), ValidationError) << refused;
    EXPECT_THROW(build_record(QStringLiteral("abc")), ValidationError);

    // One call covers several rules: the time is cut from the date, a blank label gets the
    // default, and texts are trimmed. An invalid teacher id is left out without an error.
    const Document session = build_attendance_session_doc(
        QStringLiteral("65a0000000000000000000a1"), QStringLiteral("65a0000000000000000000c1"),
        Value("2026-03-10T18:00:00"), QStringLiteral("  "),
        {Document{{"student_id", student}},
         Document{{"student_id", student}, {"status", "absent"}, {"note", " ốm "}}},
        {.teacher_user_id = QStringLiteral("không hợp lệ"), .notes = QStringLiteral(" Tốt ")});
    EXPECT_EQ(session.value(u"session_date"), Value(tenth));
    EXPECT_EQ(session.value(u"session_label"), Value("Buổi học"));
    // Both records name the same student and both are kept, so the builder does not merge
    // duplicates.
    EXPECT_EQ(session.value(u"records").as_array().size(), 2);
    EXPECT_EQ(session.value(u"records").as_array()[1].as_document().value(u"note"), Value("ốm"));
    EXPECT_EQ(session.value(u"notes"), Value("Tốt"));
    EXPECT_FALSE(session.contains(u"teacher_user_id"));
    // The date that normalize_session_date answers with nothing is an error here, since a session
    // needs its day.
    EXPECT_THROW(
        build_attendance_session_doc(QStringLiteral("65a0000000000000000000a1"),
                                     QStringLiteral("65a0000000000000000000c1"), Value("10/03/2026"), {}, {}),
        ValidationError);
}
