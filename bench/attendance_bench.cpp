// Times the monthly attendance report of a whole center: 30 classes of 20
// students over 12 months with 8 sessions a month, one sheet per class and
// month, in one workbook. The comparison is what the same sheets cost as
// separate one-sheet workbooks (one class and one month timed, times 360),
// which shows what reusing the opened form saves.
// Usage: tesmora_attendance_bench [classes, default 30]

#include "config/source_dir.h"
#include "local_bench.h"

#include "core/document_helpers.h"
#include "models/attendance.h"
#include "models/classroom.h"
#include "models/student.h"
#include "reports/attendance_excel.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int MONTHS = 12;
constexpr int STUDENTS = 20;
// Session dates are 1 + 3 * k, so 8 sessions fall on days 1 to 22. More than 10 would pass day 28
// and leave February.
constexpr int SESSIONS_PER_MONTH = 8;
constexpr int YEAR = 2025;

// Builds one class whose parts refer to each other by id: the roster, the join dates and the
// session records all use the ids given to the students here, and the sessions carry the
// classroom's id.
AttendanceClassExport make_class(const QString& center, int number) {
    // Half of the six entries are present. The index below is taken modulo 6, so it has to change
    // with the length of this list.
    static const QString statuses[] = {ATTENDANCE_PRESENT, ATTENDANCE_PRESENT, ATTENDANCE_PRESENT,
                                       ATTENDANCE_EXCUSED, ATTENDANCE_TRIAL,   ATTENDANCE_ABSENT};
    AttendanceClassExport out;
    out.class_name = QStringLiteral("Lớp %1A").arg(number);
    out.teacher_name = QStringLiteral("Nguyễn Thị Giáo Viên");
    out.schedule_text = QStringLiteral("Thứ 2, Thứ 4 18:00-19:30");
    out.curriculum_name = QStringLiteral("Tiếng Anh giao tiếp");
    Document classroom = build_classroom_doc(center, out.class_name, 1, YEAR);
    const QString class_id = new_id().hex();
    // The sessions take the class id as hex text while the classroom stores it as an ObjectId, so
    // both come from one new_id() call.
    classroom.set(QStringLiteral("_id"), *to_object_id(QStringView(class_id)));
    Array roster;
    Document joined;
    for (int s = 0; s < STUDENTS; ++s) {
        StudentFields fields;
        // Unique per student while a class has at most 100: student 5 of class 3 gets 305, padded
        // to 0900000305.
        fields.contact_phone = QStringLiteral("09%1").arg(number * 100 + s, 8, 10, QChar(u'0'));
        Document student = build_student_doc(center, QStringLiteral("Trần Văn Học %1").arg(s + 1), fields);
        const ObjectId id = new_id();
        student.set(QStringLiteral("_id"), id);
        roster.push_back(id);
        // A few students join in spring: their earlier sessions are shaded.
        joined.set(id.hex(), s % 7 == 0 ? QStringLiteral("01/04/2025") : QStringLiteral("01/01/2025"));
        out.students.push_back(std::move(student));
    }
    classroom.set(QStringLiteral("student_ids"), roster);
    classroom.set(QStringLiteral("student_joined_at"), joined);
    out.classroom = classroom;
    for (int month = 1; month <= MONTHS; ++month)
        for (int k = 0; k < SESSIONS_PER_MONTH; ++k) {
            // Statuses shift by one place per student, session and month. In month 1 at k = 0,
            // student 0 takes entry 1 (present) and student 2 takes entry 3 (excused).
            std::vector<Document> records;
            for (int s = 0; s < STUDENTS; ++s)
                records.push_back(build_record(out.students[size_t(s)].value(u"_id").text(),
                                               statuses[(s + k + month) % 6]));
            out.sessions.push_back(
                build_attendance_session_doc(center, class_id, DateTime::from_civil(YEAR, month, 1 + 3 * k),
                                             QStringLiteral("Buổi %1").arg(k + 1), records));
        }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is no number gives 0 from atoi and is raised to 1, so the list of classes is never
    // empty and classes.front() below is valid.
    const int class_count = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const QString form =
        QStringLiteral(TESMORA_SOURCE_DIR) + QStringLiteral("/mau/") + attendance_report::TEMPLATE_FILENAME;
    QTemporaryDir dir;
    const QString center = new_id().hex();
    std::vector<AttendanceClassExport> classes;
    for (int i = 0; i < class_count; ++i)
        classes.push_back(make_class(center, i + 1));
    const AttendanceExportOptions options{.template_path = form};

    // Holds the return value of the last timed run, printed below as the number of students.
    int written = 0;
    const double whole = median_ms(3, [&] {
        written = export_attendance_classes(dir.filePath(QStringLiteral("center.xlsx")), classes, options);
    });
    // Only the month list is narrowed, to March. The copy still carries the sessions of all twelve
    // months, so the single-sheet export is handed the whole class.
    AttendanceClassExport single = classes.front();
    single.months = std::vector<MonthYear>{{3, YEAR}};
    const double one_sheet = median_ms(
        5, [&] { export_attendance_classes(dir.filePath(QStringLiteral("one.xlsx")), {single}, options); });
    const int sheets = class_count * MONTHS;
    // Extrapolated, not measured: with 30 classes, 360 sheets at 10 ms each would give 3600 ms. A
    // printed ratio below 1 means the one workbook is cheaper.
    const double separate = one_sheet * sheets;
    std::printf(
        "attendance report: %d classes x %d months (%d sheets, %d students, %d sessions a month): "
        "one workbook %.0f ms, as %d one-sheet workbooks %.0f ms (%.1f ms each), ratio %.2f\n",
        class_count, MONTHS, sheets, written, SESSIONS_PER_MONTH, whole, sheets, separate, one_sheet,
        whole / separate);
    return 0;
}
