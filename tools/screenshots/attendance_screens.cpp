// The attendance page over classes of the current month with saved sessions,
// and its dialogs: taking attendance (one student joined after the chosen
// day), a class's history and the month range of the report.

#include "app_screen_kit.h"
#include "models/attendance.h"
#include "models/classroom.h"
#include "models/curriculum.h"
#include "models/student.h"
#include "models/teacher_profile.h"
#include "repositories/attendance_repository.h"
#include "repositories/classroom_repository.h"
#include "repositories/curriculum_repositories.h"
#include "repositories/student_repository.h"
#include "repositories/teacher_profile_repository.h"
#include "services/attendance_service.h"
#include "views/attendance/attendance_history_dialog.h"
#include "views/attendance/attendance_report_dialog.h"
#include "views/attendance/attendance_session_dialog.h"
#include "views/attendance/attendance_view.h"
#include "widgets/dialog_utils.h"
#include "widgets/period_filters.h"

#include <QDate>
#include <QDateEdit>

namespace {

// Carries what write_attendance needs once the data is stored. class_id and class_name both
// describe the first seeded class, the one whose dialogs are opened.
struct AttendanceSeed {
    QString center;
    QString class_id;
    QString class_name;
};

// Pads with zeros to at least two digits, so 3 gives "03" and 12 stays "12". The date strings
// built in seed_attendance rely on this fixed width.
QString two_digits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0'));
}

// Stores the data in order of dependency: the classes need the ids of teachers and students, the
// lessons need the id of the first class, and the attendance sessions need the ids of lessons,
// classes and students. Dates follow the current month, so the data fits whichever month the run
// happens in.
AttendanceSeed seed_attendance(SeededRun& run) {
    AttendanceSeed seed;
    seed.center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, seed.center);
    const int month = today_month();
    const int year = today_year();
    // Join dates are text in day/month/year order: in March 2025 these two are "01/03/2025" and
    // "20/03/2025". Days 1 and 20 exist in each month, so no clamping is needed.
    const QString first_day = QStringLiteral("01/%1/%2").arg(two_digits(month)).arg(year);
    const QString late_day = QStringLiteral("20/%1/%2").arg(two_digits(month)).arg(year);

    const QString teacher = store_doc<TeacherProfileRepository>(
        build_teacher_profile_doc(seed.center, QStringLiteral("Nguyễn Thị Hồng Nhung")));
    const QString other_teacher = store_doc<TeacherProfileRepository>(
        build_teacher_profile_doc(seed.center, QStringLiteral("Trần Văn Khoa")));

    const QStringList names{QStringLiteral("Lê Minh Anh"), QStringLiteral("Đỗ Gia Bảo"),
                            QStringLiteral("Vũ Khánh Linh"), QStringLiteral("Ngô Thảo My"),
                            QStringLiteral("Phan Đức Huy")};
    // Runs parallel to names and must keep the same length, since the loop below reads both with
    // one index. The empty third entry gives a student without a phone number.
    const QStringList phones{QStringLiteral("0903 112 233"), QStringLiteral("0912 445 566"), QString(),
                             QStringLiteral("0987654321"), QStringLiteral("0935000111")};
    QStringList students;
    Array roster;
    Document joined;
    // Keeps each new id in three shapes: as text in students for the attendance records, as an
    // object id in roster for class membership, and as a key in joined for the join date. The
    // first two share the order of names, which later index lookups depend on.
    for (int i = 0; i < names.size(); ++i) {
        StudentFields fields;
        fields.contact_phone = phones[i];
        fields.admission_date = QStringLiteral("02/01/%1").arg(year);
        const QString id = store_doc<StudentRepository>(build_student_doc(seed.center, names[i], fields));
        students << id;
        roster.push_back(*to_object_id(QStringView(id)));
        // Phan Đức Huy joins late in the month.
        joined.set(id, i == 4 ? late_day : first_day);
    }

    // An empty teacher means a class with none assigned. size is the number of students taken from
    // the start of the roster, so it must not exceed the five seeded there.
    struct ClassSeed {
        QString name;
        QString teacher;
        int size;
    };
    const ClassSeed classes[] = {{QStringLiteral("Tiếng Anh A2 — Ca tối"), teacher, 5},
                                 {QStringLiteral("Toán 6 nâng cao"), other_teacher, 3},
                                 {QStringLiteral("IELTS Foundation"), QString(), 2}};
    QStringList class_ids;
    for (const ClassSeed& entry : classes) {
        Document classroom = build_classroom_doc(seed.center, entry.name, month, year);
        // Members are the first entries of the roster, so the classes overlap: a size of 3 takes
        // students 0 to 2, who are also in the class of 5.
        Array members;
        for (int i = 0; i < entry.size; ++i)
            members.push_back(roster[size_t(i)]);
        classroom.set(QStringLiteral("student_ids"), members);
        // The same join dates go into each class, including entries for students outside it: the
        // class of two still carries five dates.
        classroom.set(QStringLiteral("student_joined_at"), joined);
        // An empty string has no object id to dereference, so teacher_id is set only when a
        // teacher was given.
        if (!entry.teacher.isEmpty())
            classroom.set(QStringLiteral("teacher_id"), *to_object_id(QStringView(entry.teacher)));
        class_ids << store_doc<ClassroomRepository>(classroom);
    }
    seed.class_id = class_ids[0];
    seed.class_name = classes[0].name;

    const QStringList contents{QStringLiteral("Chào hỏi và giới thiệu"), QStringLiteral("Gia đình"),
                               QStringLiteral("Trường học"), QStringLiteral("Sở thích"),
                               QStringLiteral("Ôn tập giữa kỳ")};
    QStringList lessons;
    // Lesson numbers start at 1 while the list starts at 0, hence the number - 1: lesson 5 takes
    // contents[4]. The ids are gathered in lesson order so that sessions can pick them by
    // position.
    for (int number = 1; number <= contents.size(); ++number) {
        CurriculumSessionFields fields;
        fields.class_id = seed.class_id;
        fields.content = contents[number - 1];
        lessons << store_doc<CurriculumSessionRepository>(
            build_curriculum_session_doc(seed.center, number, fields));
    }

    // One row per session and one column for each of the first four students. The fifth joins on
    // day 20, after the last session on day 10, and so gets no mark.
    const QString marks[][4] = {
        {ATTENDANCE_PRESENT, ATTENDANCE_PRESENT, ATTENDANCE_EXCUSED, ATTENDANCE_PRESENT},
        {ATTENDANCE_PRESENT, ATTENDANCE_ABSENT, ATTENDANCE_PRESENT, ATTENDANCE_TRIAL},
        {ATTENDANCE_PRESENT, ATTENDANCE_PRESENT, ATTENDANCE_PRESENT, ATTENDANCE_PRESENT},
    };
    // Must have as many entries as marks has rows. The days stay below 12, the day chosen later
    // for taking attendance.
    const int days[] = {3, 6, 10};
    // Session s is tied to lesson s, so lessons 4 and 5 stay without a session. The last session
    // also goes without notes, so the data holds sessions of both kinds.
    for (int s = 0; s < 3; ++s) {
        std::vector<Document> records;
        for (int i = 0; i < 4; ++i)
            records.push_back(build_record(students[i], marks[s][i]));
        AttendanceSessionFields fields;
        fields.curriculum_session_id = lessons[s];
        if (s < 2)
            fields.notes = QStringLiteral("Lớp học tốt, ôn từ vựng bài %1").arg(s + 1);
        store_doc<AttendanceRepository>(build_attendance_session_doc(
            seed.center, seed.class_id, DateTime::from_civil(year, month, days[s]),
            QStringLiteral("Buổi %1").arg(s + 1), records, fields));
    }
    // The second class gets a single session on day 8, with the middle one of its three students
    // absent. It leaves out the optional fields, so no lesson or notes are passed.
    std::vector<Document> math;
    for (int i = 0; i < 3; ++i)
        math.push_back(build_record(students[i], i == 1 ? ATTENDANCE_ABSENT : ATTENDANCE_PRESENT));
    store_doc<AttendanceRepository>(build_attendance_session_doc(
        seed.center, class_ids[1], DateTime::from_civil(year, month, 8), QStringLiteral("Buổi 1"), math));
    return seed;
}

// Seeds first and signs in afterwards, because the account "chu" exists only once seed_attendance
// has added it. After a good start each picture is attempted even if an earlier one failed, since
// &= does not short-circuit; the result is true only if all succeeded.
bool write_attendance(const QDir& out) {
    SeededRun run;
    bool ok = run.ready();
    const AttendanceSeed seed = seed_attendance(run);
    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;
    // Built from the signed-in user, so it has to come after sign_in.
    const ActorScope actor = ActorScope::from_user(run.auth.current_user());
    AttendanceService attendance;

    ok &= shoot_page(run.auth, QStringLiteral("attendance"),
                     out.filePath(QStringLiteral("attendance_page.png")));
    {
        AttendanceSessionDialog dialog(attendance, actor, seed.class_id, seed.class_name);
        // Day 12 lies after the seeded sessions on 3, 6 and 10 and before day 20, when the fifth
        // student joins. Moving it to 20 or later would lose the case of a student who has not
        // joined yet.
        dialog.date_field()->setDate(QDate(today_year(), today_month(), 12));
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("attendance_session_dialog.png")));
    }
    {
        AttendanceHistoryDialog dialog(attendance, actor, seed.class_id, seed.class_name);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("attendance_history_dialog.png")));
    }
    {
        // Takes only the class name and a list of years, here just the current one, and needs
        // neither the service nor the actor.
        AttendanceReportExportDialog dialog(seed.class_name, {today_year()});
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("attendance_report_dialog.png")));
    }
    return ok;
}

QList<Screen> attendance_screens() {
    return {
        {QStringLiteral("attendance"),
         QStringLiteral("the attendance page, taking attendance, a class's history and the report's months"),
         write_attendance}};
}

// Constructing this object at namespace scope hands over the list function during static
// initialisation, so nothing in main has to name these screens.
const ScreenListRegistrar attendance_screens_registrar(attendance_screens);

}  // namespace
