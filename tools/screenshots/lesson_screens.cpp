// The lesson screens of a class: the session picker, the class screen and
// its attendance and end-of-lesson dialogs, over a class with a few students,
// its own curriculum sessions and two lessons already taught.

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
#include "support/object_ids.h"
#include "utils/display_dates.h"
#include "views/lessons/class_detail_dialog.h"
#include "views/lessons/select_session_dialog.h"
#include "views/lessons/session_attendance_dialogs.h"
#include "widgets/dialog_utils.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// Seeds the data and shoots four dialogs in one function, since later dialogs reuse many of the
// seeded ids. Storing comes before sign-in, and a failed sign-in returns before any dialog is
// built.
bool write_lessons(const QDir& out) {
    SeededRun run;
    bool ok = run.ready();
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    const QString an = store_doc<TeacherProfileRepository>(
        build_teacher_profile_doc(center, QStringLiteral("Nguyễn Văn An")));
    const QString binh = store_doc<TeacherProfileRepository>(
        build_teacher_profile_doc(center, QStringLiteral("Trần Thị Bình")));
    const QString plan = store_doc<CurriculumPlanRepository>(
        Document{{QStringLiteral("center_id"), oid(center)},
                 {QStringLiteral("name"), QStringLiteral("Tiếng Anh giao tiếp A2")},
                 {QStringLiteral("is_active"), true}});

    // Plain char strings, so the Vietnamese text is decoded with fromUtf8 in the loop below. The
    // bytes must therefore be UTF-8.
    struct StudentSeed {
        const char* name;
        const char* phone;
        const char* school;
    };
    const StudentSeed seeds[] = {
        {"Lê Minh Anh", "0912345678", "THCS Nguyễn Du"}, {"Đỗ Gia Bảo", "0987654321", "THCS Lê Lợi"},
        {"Vũ Khánh Linh", "0903112233", "TH Kim Đồng"},  {"Ngô Thảo My", "0938445566", "THCS Nguyễn Du"},
        {"Phan Đức Huy", "0977889900", "THPT Trần Phú"},
    };
    Array roster;
    QStringList students;
    for (const StudentSeed& seed : seeds) {
        StudentFields fields;
        fields.contact_phone = QString::fromUtf8(seed.phone);
        fields.school_name = QString::fromUtf8(seed.school);
        students << store_doc<StudentRepository>(
            build_student_doc(center, QString::fromUtf8(seed.name), fields));
        // Grows in step with students, in the same order. The class takes these object ids, while
        // the attendance records and the remark use the text ids from students.
        roster.push_back(oid(students.last()));
    }
    const QDate today = local_today();
    ClassroomFields fields;
    fields.teacher_id = an;
    // The main teacher is listed here again, next to the second one, so this array holds both
    // teachers of the class.
    fields.teacher_ids = Array{oid(an), oid(binh)};
    fields.student_ids = roster;
    fields.curriculum_plan_id = plan;
    // Thirty days back puts the start before both taught lessons, which lie seven and three days
    // back.
    fields.expected_start_date = format_vn_date(today.addDays(-30));
    Document classroom = build_classroom_doc(center, QStringLiteral("Tiếng Anh A2 — Ca tối"), today.month(),
                                             today.year(), fields);
    // Added to the built document before it is stored, keyed by the text id of the second student,
    // Đỗ Gia Bảo.
    classroom.set(QStringLiteral("grade_report_remarks"),
                  Document{{students[1], QStringLiteral("Phát âm tốt, cần luyện thêm ngữ pháp.")}});
    // The class has to be stored before the curriculum sessions and lessons, because both carry
    // its id.
    const QString cls = store_doc<ClassroomRepository>(classroom);

    const QStringList contents{QStringLiteral("Chào hỏi và giới thiệu bản thân"),
                               QStringLiteral("Gia đình và người thân"),
                               QStringLiteral("Trường học, thời khóa biểu và các môn học yêu thích"),
                               QStringLiteral("Sở thích và hoạt động cuối tuần"), QString()};
    QStringList sessions;
    // Sessions are numbered from 1 while the list counts from 0, so sessions[2] is session 3. The
    // fifth content is empty, which adds a session with a number but no text.
    for (int i = 0; i < contents.size(); ++i) {
        CurriculumSessionFields session;
        session.class_id = cls;
        session.content = contents[i];
        sessions << store_doc<CurriculumSessionRepository>(
            build_curriculum_session_doc(center, i + 1, session));
    }
    // Stores one past lesson with a record for each student. Index 2 is marked absent and the
    // others present, so Vũ Khánh Linh misses both lessons. The lambda reads students, center and
    // cls by reference, so it can be called only after they are filled.
    const auto taught = [&](const QDate& day, const QString& label, const QString& curriculum,
                            const QString& notes) {
        std::vector<Document> records;
        for (int i = 0; i < students.size(); ++i)
            records.push_back(
                Document{{QStringLiteral("student_id"), students[i]},
                         {QStringLiteral("status"), i == 2 ? ATTENDANCE_ABSENT : ATTENDANCE_PRESENT},
                         {QStringLiteral("note"), QString()}});
        AttendanceSessionFields session;
        session.curriculum_session_id = curriculum;
        session.notes = notes;
        store_doc<AttendanceRepository>(build_attendance_session_doc(
            center, cls, Value(DateTime::from_civil(day.year(), day.month(), day.day())), label, records,
            session));
    };
    // The label and the curriculum session must agree: "Buổi 1" goes with sessions[0] and "Buổi 2"
    // with sessions[1]. Sessions 3 to 5 get no attendance, which leaves session 3 free as the next
    // lesson below.
    taught(today.addDays(-7), QStringLiteral("Buổi 1"), sessions[0], QStringLiteral("Lớp nắm bài tốt."));
    taught(today.addDays(-3), QStringLiteral("Buổi 2"), sessions[1], QString());

    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;
    const ActorScope actor = ActorScope::from_user(run.auth.current_user());
    // Taken from the document that was stored, so the dialogs show the same class name without a
    // second copy of the text.
    const QString name = classroom.value(u"name").text();

    {
        SelectSessionDialog dialog(actor, cls, name);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("select_session_dialog.png")));
    }
    // Reads the class back from the repository, so the dialog receives the stored row rather than
    // the document built above. The dereference relies on the class having been stored under cls.
    const Document row = *ClassroomRepository().find_by_id(cls);
    {
        // Opens the class on session 3, dated today, the first session without a stored lesson.
        // Label and id must name the same session, as with the taught lessons.
        ClassDetailDialog dialog(run.auth, actor, cls, row,
                                 {.curriculum_session_id = sessions[2],
                                  .session_label = QStringLiteral("Buổi 3"),
                                  .session_day = today});
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("class_detail_dialog.png")));
    }
    // Shared by the two dialogs below. The last text joins the label to contents[1] by hand, so a
    // change to that content has to be repeated here.
    const SessionContext lesson{today, sessions[1], QStringLiteral("Buổi 2"),
                                QStringLiteral("Buổi 2. Gia đình và người thân")};
    // Declared outside both blocks so that it outlives the two dialogs that receive it.
    AttendanceService service;
    {
        ClassAttendanceDialog dialog(service, actor, cls, name, lesson);
        // Index 2 is the position that taught() marks absent, and the note gives a matching
        // reason: ill, with the parents having told the class. It is typed in before the shot and
        // not saved by this code.
        dialog.note_edit(2)->setText(QStringLiteral("Ốm, phụ huynh đã báo"));
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("class_attendance_dialog.png")));
    }
    {
        EndSessionDialog dialog(service, actor, cls, name, lesson);
        dialog.note_box()->setPlainText(
            QStringLiteral("Lớp hoàn thành bài 2, cần ôn lại từ vựng về gia đình."));
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("end_session_dialog.png")));
    }
    return ok;
}

QList<Screen> lesson_screens() {
    return {
        {QStringLiteral("lessons"),
         QStringLiteral("the session picker, the class screen and the attendance and end-of-lesson dialogs"),
         write_lessons},
    };
}

// Registers the list when this object is constructed. The list itself is built by the function, so
// the Vietnamese seeding above runs only when write_lessons is called.
const ScreenListRegistrar lesson_screens_registrar(lesson_screens);

}  // namespace
