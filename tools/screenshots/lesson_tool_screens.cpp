// The lesson tools of a class: the attendance matrix, the roster, a transfer
// and a student's remark, over a class of a few students with a month of
// sessions and one student who joined mid-month.

#include "app_screen_kit.h"
#include "models/attendance.h"
#include "models/classroom.h"
#include "models/student.h"
#include "repositories/attendance_repository.h"
#include "repositories/classroom_repository.h"
#include "repositories/student_repository.h"
#include "services/attendance_service.h"
#include "services/classroom_service.h"
#include "services/student_service.h"
#include "views/lessons/attendance_matrix_dialog.h"
#include "views/lessons/class_leave_dialogs.h"
#include "views/lessons/class_results.h"
#include "views/lessons/manage_class_students_dialog.h"
#include "widgets/dialog_utils.h"

#include <QTabWidget>
#include <QTableWidget>

namespace {

// students holds all six seeded people in the order of the people table, not just those in the
// class. Indexes 0 to 3 are on the roster, and 4 and 5 are outside it.
struct LessonSeed {
    QString center;
    QString class_id;
    QStringList students;
};

// Uses fixed dates in March 2026 instead of today's date, so the seeded lessons and joining days
// stay the same from one run to the next.
LessonSeed seed_lesson_class(SeededRun& run) {
    LessonSeed seed;
    seed.center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, seed.center);
    struct Person {
        QString name, phone, school, school_class;
        // Decides whether the person goes on the roster. The loops below assume the class is
        // exactly the first four people, so a change to these flags or to the order has to be
        // carried into them.
        bool in_class;
    };
    const Person people[] = {
        {QStringLiteral("Lê Minh Anh"), QStringLiteral("0903 112 233"), QStringLiteral("THCS Nguyễn Du"),
         QStringLiteral("6A1"), true},
        {QStringLiteral("Đỗ Gia Bảo"), QStringLiteral("0912 445 566"), QStringLiteral("THCS Lê Quý Đôn"),
         QStringLiteral("7B"), true},
        {QStringLiteral("Vũ Khánh Linh"), QString(), QStringLiteral("Tiểu học Kim Đồng"),
         QStringLiteral("5A"), true},
        {QStringLiteral("Ngô Thảo My"), QStringLiteral("0987654321"), QStringLiteral("THCS Nguyễn Du"),
         QStringLiteral("6A2"), true},
        {QStringLiteral("Phan Đức Huy"), QStringLiteral("0935000111"), QStringLiteral("THPT Trần Phú"),
         QStringLiteral("10A2"), false},
        {QStringLiteral("Bùi Thu Trang"), QStringLiteral("0868222333"), QStringLiteral("THCS Nguyễn Du"),
         QStringLiteral("8A"), false},
    };
    Array roster;
    for (const Person& person : people) {
        StudentFields fields;
        fields.contact_phone = person.phone;
        fields.school_name = person.school;
        fields.school_class = person.school_class;
        fields.admission_date = QStringLiteral("02/01/2026");
        const QString id = store_doc<StudentRepository>(build_student_doc(seed.center, person.name, fields));
        seed.students << id;
        if (person.in_class)
            roster.push_back(*to_object_id(QStringView(id)));
    }
    Document classroom = build_classroom_doc(seed.center, QStringLiteral("Tiếng Anh A2 — Ca tối"), 3, 2026);
    // The class gets four ids, while seed.students keeps six. The two left out give the roster
    // dialog people who can still be added.
    classroom.set(QStringLiteral("student_ids"), roster);
    // Ngô Thảo My joined on 15/03, after the first two lessons.
    Document joined;
    // Maps each student's text id to a joining day. The first three get 02/03, the day of the
    // first lesson, and index 3 gets 15/03.
    for (int i = 0; i < 4; ++i)
        joined.set(seed.students[i], i == 3 ? QStringLiteral("15/03/2026") : QStringLiteral("02/03/2026"));
    classroom.set(QStringLiteral("student_joined_at"), joined);
    seed.class_id = store_doc<ClassroomRepository>(classroom);

    // Runs parallel to the rows of marks: lesson s falls on days[s], so both need the same seven
    // entries that the loop counts.
    const int days[] = {2, 5, 9, 12, 16, 19, 23};
    // Rows are lessons and columns are the four class members, in the order of seed.students. An
    // empty string means no record at all, which differs from an absence. The last column is empty
    // for 2, 5, 9 and 12 March and starts on 16 March, the first lesson after that student joined.
    const QString marks[][4] = {
        {ATTENDANCE_PRESENT, ATTENDANCE_PRESENT, ATTENDANCE_EXCUSED, QString()},
        {ATTENDANCE_PRESENT, ATTENDANCE_ABSENT, ATTENDANCE_PRESENT, QString()},
        {ATTENDANCE_PRESENT, ATTENDANCE_PRESENT, ATTENDANCE_PRESENT, QString()},
        {ATTENDANCE_TRIAL, ATTENDANCE_PRESENT, ATTENDANCE_PRESENT, QString()},
        {ATTENDANCE_PRESENT, ATTENDANCE_PRESENT, ATTENDANCE_ABSENT, ATTENDANCE_PRESENT},
        {ATTENDANCE_PRESENT, ATTENDANCE_EXCUSED, ATTENDANCE_PRESENT, ATTENDANCE_TRIAL},
        {ATTENDANCE_PRESENT, ATTENDANCE_PRESENT, ATTENDANCE_PRESENT, ATTENDANCE_PRESENT},
    };
    // For example, s = 4 gives the lesson of 16 March, labelled "Buổi 5", with four records and no
    // notes. With s = 0 it is 2 March, "Buổi 1", with three records and a note.
    for (int s = 0; s < 7; ++s) {
        std::vector<Document> records;
        for (int i = 0; i < 4; ++i)
            if (!marks[s][i].isEmpty())
                records.push_back(build_record(seed.students[i], marks[s][i]));
        AttendanceSessionFields fields;
        if (s < 3)
            fields.notes = QStringLiteral("Lớp học tốt, ôn từ vựng bài %1").arg(s + 1);
        Document session =
            build_attendance_session_doc(seed.center, seed.class_id, DateTime::from_civil(2026, 3, days[s]),
                                         QStringLiteral("Buổi %1").arg(s + 1), records, fields);
        store_doc<AttendanceRepository>(session);
    }
    return seed;
}

bool write_lesson_tools(const QDir& out) {
    SeededRun run;
    bool ok = run.ready();
    const LessonSeed seed = seed_lesson_class(run);
    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;
    const ActorScope actor = ActorScope::from_user(run.auth.current_user());
    // Repeats the name written in seed_lesson_class, because the seed does not carry it. Change
    // both together, or the dialogs will show a name that differs from the stored class.
    const QString class_name = QStringLiteral("Tiếng Anh A2 — Ca tối");
    // The services are declared before the dialog blocks, so they outlive each dialog that is
    // given one.
    ClassroomService classes;
    StudentService students;
    AttendanceService attendance;

    {
        AttendanceMatrixDialog matrix(attendance, actor, seed.class_id, class_name);
        ok &= shoot_dialog(matrix, out.filePath(QStringLiteral("attendance_matrix_dialog.png")));
        // The same dialog is shot three times. The second tab stays selected for the shot at
        // minimum size, so the last two images differ in size, not in content.
        matrix.tabs()->setCurrentIndex(1);
        ok &= shoot_dialog(matrix, out.filePath(QStringLiteral("attendance_matrix_sessions.png")));
        ok &= shoot_dialog_at_minimum(matrix,
                                      out.filePath(QStringLiteral("attendance_matrix_sessions_min.png")));
    }
    {
        ManageClassStudentsDialog manage(classes, students, actor, seed.class_id);
        // QTableWidget::item returns null for a cell that was never set, so the class table needs
        // at least two rows and the pool at least one. The seed provides four students in the
        // class and two outside it.
        manage.class_table()->item(1, 0)->setCheckState(Qt::Checked);
        manage.pool_table()->item(0, 0)->setCheckState(Qt::Checked);
        ok &= shoot_dialog(manage, out.filePath(QStringLiteral("manage_class_students_dialog.png")));
    }
    {
        // This dialog gets texts and no service or ids, so the names are written out by hand. They
        // match students 1 and 2 of the seed.
        LeaveClassDialog leave({QStringLiteral("Đỗ Gia Bảo"), QStringLiteral("Vũ Khánh Linh")}, class_name);
        ok &= shoot_dialog(leave, out.filePath(QStringLiteral("leave_class_dialog.png")));
    }
    {
        // Stored only now, so that the transfer has another class of the same center and month as
        // a target. The earlier dialogs are shot while the center still has one class.
        store_doc<ClassroomRepository>(
            build_classroom_doc(seed.center, QStringLiteral("Tiếng Anh B1 — Ca sáng"), 3, 2026));
        // Student 1 is on the seeded roster, so the transfer starts from a class the student
        // really attends. The dereference relies on that student having been stored.
        const Document student = *StudentRepository().find_by_id(seed.students[1]);
        TransferClassDialog transfer(classes, actor, student, seed.class_id, class_name);
        ok &= shoot_dialog(transfer, out.filePath(QStringLiteral("transfer_class_dialog.png")));
    }
    {
        StudentRemarkDialog remark(
            QStringLiteral("Lê Minh Anh"),
            QStringLiteral("Em chăm chỉ, phát âm tiến bộ rõ. Cần luyện thêm kỹ năng nghe "
                           "và làm bài tập về nhà đầy đủ hơn."));
        ok &= shoot_dialog(remark, out.filePath(QStringLiteral("student_remark_dialog.png")));
    }
    return ok;
}

QList<Screen> lesson_tool_screens() {
    return {{QStringLiteral("lesson_tools"),
             QStringLiteral("the attendance matrix, the roster, leave and transfer, and a student's remark"),
             write_lesson_tools}};
}

// Passes the function, not its result, so the list is built when the registrar calls it.
const ScreenListRegistrar lesson_tool_screens_registrar(lesson_tool_screens);

}  // namespace
