// The entrance and exit assessments page of an owner and of a teacher, the
// assessment form, and the exit sheet painted for a family.

#include "app_screen_kit.h"
#include "models/placement.h"
#include "models/student.h"
#include "reports/exit_report_image.h"
#include "services/placement_service.h"
#include "services/student_service.h"
#include "views/placement/placement_dialog.h"
#include "views/placement/placement_view.h"
#include "widgets/dialog_utils.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// Each entry becomes a document in the order given. The score is a Value, not a number, so an
// entry can also carry an empty one.
Array subjects(std::initializer_list<std::tuple<const char*, Value, const char*>> entries) {
    Array list;
    for (const auto& [subject, score, note] : entries)
        list.push_back(Document{{"subject", subject}, {"score", score}, {"note", note}});
    return list;
}

// Builds the document that save_record receives. Notes are the same empty text for each record,
// and an unfilled date or level is passed as "", while a missing overall score is an empty Value.
Document record_data(const QString& student, const QString& type, const char* date, const char* level,
                     Value overall, Array scores, const char* comment, const char* teacher) {
    return Document{{"student_id", student},
                    {"placement_type", type},
                    {"assessment_date", date},
                    {"level", level},
                    {"overall_score", overall},
                    {"subject_scores", scores},
                    {"teacher_comment", comment},
                    {"teacher_name", teacher},
                    {"notes", ""}};
}

// Seeds everything first, then signs in and takes the pictures. A failed seed, sign-in or page
// lookup ends the function at once, but a failed picture only clears ok, so the remaining ones are
// still taken.
bool write_placement(const QDir& out) {
    // Declared first and therefore destroyed last, after the windows and dialogs below that work
    // over its data.
    SeededRun run;
    bool ok = run.ready() && run.configure_data_folder();
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    const QString owner = run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    run.add_user(QStringLiteral("gv"), UserRole::TEACHER, center);
    const ActorScope actor{UserRole::CENTER_OWNER, center, {}, owner};
    StudentService students;
    QStringList ids;
    // The order matters: the seeds below refer to these students by position, so ids[0] is Nguyễn
    // Minh Anh and ids[3] is Phạm Quốc Huy.
    for (const char* name : {"Nguyễn Minh Anh", "Trần Gia Bảo", "Lê Thu Hà", "Phạm Quốc Huy"}) {
        const ServiceResult created =
            students.create_student(actor, Document{{"full_name", QString::fromUtf8(name)}});
        ok &= created.ok;
        // An empty text is added even when the creation failed, so that ids keeps four entries and
        // the indexes below stay in range. The cleared ok then stops the run before any picture.
        ids << created.id.value_or(QString());
    }
    const QString entrance = QStringLiteral("entrance");
    const QString exit = QStringLiteral("exit");
    PlacementService placement;
    // Three entrance and two exit records. The first student has one of each, rising from 5.5 to
    // 7.5, and the third has an entrance record with no date, level, scores or comment, which
    // shows how an unfilled row looks.
    const std::vector<Document> seeds = {
        record_data(
            ids[0], entrance, "05/03/2026", "A2", 5.5,
            subjects({{"Listening", 5.5, ""}, {"Speaking", 5.0, "Phát âm cần sửa"}, {"Reading", 6.0, ""}}),
            "Nền tảng ổn, cần luyện nói.", "Cô Hạnh"),
        record_data(ids[1], entrance, "06/03/2026", "B1", 6.5,
                    subjects({{"Grammar", 7.0, ""}, {"Writing", 6.0, ""}}), "", "Thầy Nam"),
        record_data(ids[2], entrance, "", "", Value(), {}, "", ""),
        record_data(ids[0], exit, "20/05/2026", "B1", 7.5,
                    subjects({{"Listening", 7.5, ""},
                              {"Speaking", 6.5, "Cần luyện thêm"},
                              {"Reading", 8.0, ""},
                              {"Writing", 7.0, ""}}),
                    "Em tiến bộ rõ ở kỹ năng nghe và đọc; cần mạnh dạn hơn khi nói trước lớp.", "Cô Hạnh"),
        record_data(ids[3], exit, "21/05/2026", "A2+", 6.0, subjects({{"Speaking", 6.0, ""}}),
                    "Chăm chỉ, đi học đều.", "Thầy Nam"),
    };
    // The &= does not short-circuit, so each seed is saved even after an earlier one failed.
    for (const Document& seed : seeds)
        ok &= placement.save_record(actor, seed).ok;
    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;

    ok &=
        shoot_page(run.auth, QStringLiteral("placement"), out.filePath(QStringLiteral("placement_view.png")));
    {
        // A window held open here, unlike the one-call shoot_page above, because the page has to
        // be changed before it is saved. The block closes it before the dialogs are built.
        WindowPage shot(run.auth, QStringLiteral("placement"));
        if (!shot.page<PlacementView>())
            return false;
        PlacementView& view = *shot.page<PlacementView>();
        // The entry is looked up by its stored value, not by its position or shown text, so the
        // order of the box can change without affecting this picture.
        view.type_box()->setCurrentIndex(view.type_box()->findData(exit));
        // Runs the event loop for 400 ms so that the filtered list is laid out and painted before
        // the window is saved.
        let_paint(400);
        ok &= shot.save(out.filePath(QStringLiteral("placement_view_exit.png")));
    }

    const std::vector<Document> offered = students.list_students(actor, {}, {.active_only = true});
    {
        // No record is passed, so the form starts as a new exit assessment and the fields are
        // typed in below. The dialog is only pictured, and nothing here saves it.
        PlacementDialog dialog(offered, exit);
        dialog.level_edit()->setText(QStringLiteral("B1"));
        dialog.overall_edit()->setText(QStringLiteral("7.5"));
        dialog.teacher_edit()->setText(QStringLiteral("Cô Hạnh"));
        // One subject per line, its parts separated by bars: subject, score and an optional note.
        // The first line leaves the note out, the second has all three.
        dialog.subjects_edit()->setPlainText(
            QStringLiteral("Listening | 7.5\nSpeaking | 6.5 | Cần luyện thêm"));
        dialog.comment_edit()->setPlainText(QStringLiteral("Em tiến bộ rõ ở kỹ năng nghe."));
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("placement_dialog_new_exit.png")));
    }
    {
        // front() needs a list that is not empty. The early return above guarantees that the three
        // entrance seeds were saved.
        const std::vector<Document> records = placement.list_records(actor, entrance);
        PlacementDialog dialog(offered, entrance, records.front());
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("placement_dialog_edit.png")));
    }

    // The student's name is set by hand below, so the record taken from the end of this list has
    // to be the first student's exit record. A change to the seeds or to the list's order must
    // keep the two together.
    const Document sheet = placement.list_records(actor, exit).back();
    ExitReportOptions options;
    options.center_name = QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai");
    options.student_name = QStringLiteral("Nguyễn Minh Anh");
    options.assessment_date = sheet.value(u"assessment_date").text();
    options.subject_scores = sheet.value(u"subject_scores").as_array();
    options.overall_score = sheet.value(u"overall_score");
    options.level = sheet.value(u"level").text();
    options.teacher_comment = sheet.value(u"teacher_comment").text();
    options.teacher_name = sheet.value(u"teacher_name").text();
    export_exit_report_image(out.filePath(QStringLiteral("placement_exit_sheet.png")), options);

    // The teacher comes last because the pictures above use the same run.auth and must show the
    // owner's session.
    if (!run.sign_in(QStringLiteral("gv")))
        return false;
    ok &= shoot_page(run.auth, QStringLiteral("placement"),
                     out.filePath(QStringLiteral("placement_view_teacher.png")));
    return ok;
}

QList<Screen> placement_screens() {
    return {
        {QStringLiteral("placement"),
         QStringLiteral("the entrance and exit assessments of an owner and of a teacher, the assessment form "
                        "for a new exit and an edited entrance, and the painted exit sheet"),
         write_placement},
    };
}

// Built during static initialization, before main runs, so the list is known when the screens are
// collected. The order among files does not matter, since the registry is created on first use and
// the screens are sorted by name.
const ScreenListRegistrar placement_screens_registrar(placement_screens);

}  // namespace
