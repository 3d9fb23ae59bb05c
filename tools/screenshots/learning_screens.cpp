// The grade work of a center: the learning page with both tabs, a class's
// grade board, the formula dialog and the two grade entry dialogs, over two
// classes of this month with a few grade columns and remarks.

#include "app_screen_kit.h"
#include "models/classroom.h"
#include "models/grade_column.h"
#include "models/student.h"
#include "models/teacher_profile.h"
#include "repositories/classroom_repository.h"
#include "repositories/grade_repository.h"
#include "repositories/student_repository.h"
#include "repositories/teacher_profile_repository.h"
#include "services/grade_service.h"
#include "utils/display_dates.h"
#include "views/learning/grade_board_dialog.h"
#include "views/learning/grade_entry_dialogs.h"
#include "views/learning/grade_formula_dialog.h"
#include "views/learning/grade_report_panel.h"
#include "views/learning/learning_view.h"
#include "widgets/dialog_utils.h"

#include <QComboBox>
#include <QTabWidget>

namespace {

// Carries what the dialogs need once seeding is done. The ids are kept as text, and the class name
// travels along so that the dialogs get the same wording as the stored class.
struct LearningSeed {
    QString center;
    QString class_id;
    QString class_name;
};

// Stores documents in dependency order: center and owner account, teacher, students, classes, then
// grade columns, because each later step holds ids returned by an earlier one. The account name
// "chu" has to match the one write_learning signs in with.
LearningSeed seed_learning(SeededRun& run) {
    LearningSeed seed;
    seed.center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, seed.center);
    const QString teacher = store_doc<TeacherProfileRepository>(
        build_teacher_profile_doc(seed.center, QStringLiteral("Nguyễn Thị Hạnh")));
    const QDate today = local_today();

    const QStringList names = {QStringLiteral("Lê Minh Anh"),   QStringLiteral("Đỗ Gia Bảo"),
                               QStringLiteral("Vũ Khánh Linh"), QStringLiteral("Ngô Thảo My"),
                               QStringLiteral("Phan Đức Huy"),  QStringLiteral("Bùi Thu Trang")};
    // Paired with names by index, so both lists must keep the same length: phones.at(i) is read
    // for each name. The third entry is empty, which gives Vũ Khánh Linh a record without a phone.
    const QStringList phones = {
        QStringLiteral("0903 112 233"), QStringLiteral("0912 445 566"), QString(),
        QStringLiteral("0987654321"),   QStringLiteral("0935000111"),   QStringLiteral("0868222333")};
    QStringList students;
    for (int i = 0; i < names.size(); ++i) {
        StudentFields fields;
        fields.contact_phone = phones.at(i);
        students << store_doc<StudentRepository>(build_student_doc(seed.center, names.at(i), fields));
    }
    // Turns a half-open index range of students into object ids. roster(0, 5) gives students 0 to
    // 4 and roster(3, 6) gives 3 to 5, so students 3 and 4 belong to both classes.
    const auto roster = [&students](int from, int to) {
        Array ids;
        for (int i = from; i < to; ++i)
            ids.push_back(*to_object_id(QStringView(students.at(i))));
        return ids;
    };

    seed.class_name = QStringLiteral("Tiếng Anh A2 — Ca tối");
    Document first = build_classroom_doc(seed.center, seed.class_name, today.month(), today.year());
    first.set(QStringLiteral("student_ids"), roster(0, 5));
    first.set(QStringLiteral("teacher_id"), *to_object_id(QStringView(teacher)));
    // Remarks are keyed by the student's id as text, unlike student_ids, which holds object ids.
    // Both keys, students 0 and 3, are on this class's roster.
    first.set(QStringLiteral("grade_report_remarks"),
              Document{{students.at(0), QStringLiteral("Phát âm tiến bộ rõ, cần luyện nghe thêm.")},
                       {students.at(3), QStringLiteral("Chăm chỉ, làm bài đầy đủ.")}});
    seed.class_id = store_doc<ClassroomRepository>(first);
    Document second =
        build_classroom_doc(seed.center, QStringLiteral("Toán tư duy lớp 5"), today.month(), today.year());
    second.set(QStringLiteral("student_ids"), roster(3, 6));
    const QString second_id = store_doc<ClassroomRepository>(second);

    // Stores one grade column with a record for each id, matching scores to ids by position. A
    // negative score, or a list shorter than ids, yields an empty Value instead of a number. In
    // the "15 phút" column the third score is -1, so Vũ Khánh Linh has a record there without a
    // score.
    const auto column = [&seed](const QString& class_id, const QString& name, int days_ago,
                                const QStringList& ids, const QList<double>& scores) {
        std::vector<Document> records;
        for (int i = 0; i < ids.size(); ++i)
            records.push_back(
                Document{{QStringLiteral("student_id"), ids.at(i)},
                         {QStringLiteral("score"), scores.value(i, -1) < 0 ? Value() : Value(scores.at(i))},
                         {QStringLiteral("note"), QString()}});
        const QDate day = local_today().addDays(-days_ago);
        store_doc<GradeRepository>(
            build_grade_entry_doc(seed.center, class_id, name,
                                  Value(DateTime::from_civil(day.year(), day.month(), day.day())), records));
    };
    const QStringList first_ids = students.mid(0, 5);
    column(seed.class_id, QStringLiteral("Miệng"), 14, first_ids, {9, 7.5, 8, 6, 5});
    column(seed.class_id, QStringLiteral("15 phút"), 7, first_ids, {8.5, 7, -1, 6.5, 4.5});
    column(seed.class_id, QStringLiteral("Giữa kỳ"), 2, first_ids, {9.5, 6.75, 8.25, 7, 5.5});
    // mid(3, 3) takes three students starting at index 3, the same ones roster(3, 6) put in the
    // second class. The two calls count differently, by length here and by end index there, so
    // change them together.
    column(second_id, QStringLiteral("Kiểm tra 1"), 5, students.mid(3, 3), {8, 9, 6.5});
    return seed;
}

// Returns false at once when sign-in fails or the learning page is missing. After that, a failed
// image just clears ok and the remaining ones are still attempted.
bool write_learning(const QDir& out) {
    SeededRun run;
    bool ok = run.ready();
    const LearningSeed seed = seed_learning(run);
    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;
    // Has to follow the sign-in, because the actor is built from the current user of run.auth. The
    // same actor then serves each dialog below.
    const ActorScope actor = ActorScope::from_user(run.auth.current_user());
    GradeService grades;

    {
        // The block ends the page's window before the first dialog is built.
        WindowPage shot(run.auth, QStringLiteral("learning"));
        if (!shot.page<LearningView>())
            return false;
        LearningView& view = *shot.page<LearningView>();
        view.refresh();
        let_paint(500);
        // The &= operator does not short-circuit, so save runs even when ok is already false.
        // Writing ok = ok && ... here would skip later images after one failure.
        ok &= shot.save(out.filePath(QStringLiteral("learning_page.png")));
        view.tabs()->setCurrentIndex(1);
        let_paint(200);
        ok &= shot.save(out.filePath(QStringLiteral("learning_report_overview.png")));
        view.report_panel()->class_filter()->setCurrentIndex(1);
        let_paint(200);
        ok &= shot.save(out.filePath(QStringLiteral("learning_report_class.png")));
        // The class filter goes back to index 0 before the view changes, so the class chosen for
        // the previous image does not narrow the students image.
        view.report_panel()->class_filter()->setCurrentIndex(0);
        view.report_panel()->view_combo()->setCurrentIndex(1);
        let_paint(200);
        ok &= shot.save(out.filePath(QStringLiteral("learning_report_students.png")));
    }
    {
        GradeBoardDialog board(grades, actor, seed.class_id, seed.class_name);
        ok &= shoot_dialog(board, out.filePath(QStringLiteral("grade_board_dialog.png")));
    }
    {
        GradeFormulaDialog formula(grades, actor, seed.class_id, seed.class_name);
        // The mode is switched before shooting, so the image shows the second mode of the dialog
        // rather than the one it opens with.
        formula.mode_combo()->setCurrentIndex(1);
        ok &= shoot_dialog(formula, out.filePath(QStringLiteral("grade_formula_dialog.png")));
    }
    {
        // The entry dialog is opened on the first column the service lists for the class. If the
        // list is empty, an empty id is passed, which avoids calling front() on an empty vector.
        const std::vector<Document> columns = grades.list_entries(actor, seed.class_id);
        GradeEntryDialog entry(grades, actor, seed.class_id, seed.class_name,
                               columns.empty() ? QString() : columns.front().value(u"_id").text());
        ok &= shoot_dialog(entry, out.filePath(QStringLiteral("grade_entry_dialog.png")));
    }
    {
        GradeMultiEntryDialog multi(grades, actor, seed.class_id, seed.class_name);
        ok &= shoot_dialog(multi, out.filePath(QStringLiteral("grade_multi_entry_dialog.png")));
    }
    return ok;
}

QList<Screen> learning_screens() {
    return {
        {QStringLiteral("learning"),
         QStringLiteral("the learning page and its report tab, a grade board, the formula and entry dialogs"),
         write_learning}};
}

// Constructing this namespace-scope object hands the list function to the registrar, so no call to
// learning_screens is needed in this file. A new screen goes into the returned list, not here.
const ScreenListRegistrar learning_screens_registrar(learning_screens);

}  // namespace
