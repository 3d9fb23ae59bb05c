// The curriculum screens over a center with a few plans, lecture files on
// disk and a class with taught sessions.

#include "app_screen_kit.h"
#include "models/attendance.h"
#include "models/classroom.h"
#include "models/teacher_profile.h"
#include "repositories/attendance_repository.h"
#include "repositories/classroom_repository.h"
#include "repositories/curriculum_repositories.h"
#include "repositories/teacher_profile_repository.h"
#include "services/curriculum_service.h"
#include "services/file_service.h"
#include "views/curriculum/assign_curriculum_dialog.h"
#include "views/curriculum/curriculum_files_dialog.h"
#include "views/curriculum/curriculum_plan_dialog.h"
#include "views/curriculum/curriculum_plans_view.h"
#include "widgets/dialog_utils.h"
#include "widgets/period_filters.h"

#include <QDir>
#include <QFile>

namespace {

// Seeds curriculum plans, lecture files and a class, then photographs the curriculum page and its
// dialogs. The ids form a chain: registered lecture files go into the rows made here, the rows go
// into plans, and one plan is attached to a class that then gets attendance sessions. Each link
// must exist before the next step uses its id. The services are first called with an owner scope
// built by hand, and after sign-in with the scope of the signed-in user. A row left without files
// still carries an empty list, and its hours default to 0.
Document row(int number, const QString& content, const QStringList& files = {}, double hours = 0) {
    Array ids;
    for (const QString& id : files)
        ids.push_back(id);
    return Document{{QStringLiteral("session_number"), number},
                    {QStringLiteral("content"), content},
                    {QStringLiteral("hours"), hours},
                    {QStringLiteral("file_ids"), ids}};
}

// Seeds everything first and takes the pictures afterwards. Results of the setup and of the
// pictures are gathered in ok, so a failed picture does not stop the next.
bool write_curriculum(const QDir& out) {
    SeededRun run;
    // Setup success is only remembered here and is tested together with the sign-in, once the
    // seeding is done.
    bool ok = run.ready() && run.configure_data_folder();
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    const QString owner_id = run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    // Takes the parsed id without a check, so it must be given well-formed hex. Its one use is an
    // id that store_doc has just returned.
    const auto oid = [](const QString& hex) { return *to_object_id(QStringView(hex)); };
    // This id is kept because it is used twice, as the last argument of the second plan and as the
    // teacher of the class.
    const QString an = store_doc<TeacherProfileRepository>(
        build_teacher_profile_doc(center, QStringLiteral("Nguyễn Văn An")));
    store_doc<TeacherProfileRepository>(build_teacher_profile_doc(center, QStringLiteral("Trần Thị Bình")));

    // Lecture files where a teacher keeps them.
    QDir lectures(run.scratch(QStringLiteral("curriculum-lectures")));
    // A path of "." makes the lecture folder itself, with any missing parents. Without it the
    // files below could not be opened for writing.
    lectures.mkpath(QStringLiteral("."));
    FileService files;
    // Writes a small file and registers it at the place where it lies, then returns the id that
    // rows refer to. A registration that yields no id gives an empty string.
    const auto lecture = [&](const QString& name) {
        QFile file(lectures.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write("bai giang");
        // The file is closed before it is registered, so its text is already on disk by then.
        file.close();
        const ServiceResult linked =
            files.register_local_file(file.fileName(), center, QStringLiteral("class"), owner_id);
        return linked.id.value_or(QString());
    };
    const QString slides = lecture(QStringLiteral("Unit 1 - Greetings.pptx"));
    const QString worksheet = lecture(QStringLiteral("Phiếu bài tập buổi 1.docx"));
    const QString audio_notes = lecture(QStringLiteral("Từ vựng gia đình.pdf"));

    // Nobody is signed in yet, so the scope is put together from the seeded ids instead of being
    // read from a session.
    const ActorScope owner{UserRole::CENTER_OWNER, center, {}, owner_id};
    CurriculumService curriculum;
    // This plan's id is kept for the class and the dialogs. Its rows cover two files, one file and
    // none, with hours of 1.5, 1.5 and 2, which add up to 5.
    const QString english =
        curriculum
            .create_plan(owner, QStringLiteral("Tiếng Anh giao tiếp A2"),
                         QStringLiteral("Giao tiếp cơ bản cho học viên 10-14 tuổi"),
                         {row(1, QStringLiteral("Chào hỏi và giới thiệu bản thân"), {slides, worksheet}, 1.5),
                          row(2, QStringLiteral("Từ vựng chủ đề gia đình; luyện hội thoại theo cặp"),
                              {audio_notes}, 1.5),
                          row(3, QStringLiteral("Ôn tập và kiểm tra nhanh"), {}, 2)})
            .id.value_or(QString());
    // These rows rely on the defaults of row, so they have no files and 0 hours. The plan id is
    // not needed later and is dropped.
    curriculum.create_plan(owner, QStringLiteral("Toán 6 nâng cao"), QStringLiteral("Số học và hình học"),
                           {row(1, QStringLiteral("Tập hợp")), row(2, QStringLiteral("Phép chia hết"))}, an);
    // An empty description and four rows, to vary what the list of plans shows.
    curriculum.create_plan(owner, QStringLiteral("Luyện viết chữ đẹp"), QString(),
                           {row(1, QStringLiteral("Nét cơ bản")), row(2, QStringLiteral("Chữ thường")),
                            row(3, QStringLiteral("Chữ hoa")), row(4, QStringLiteral("Trình bày đoạn văn"))});

    Document classroom =
        build_classroom_doc(center, QStringLiteral("Tiếng Anh A2 — Ca tối"), today_month(), today_year());
    // Stored as an object id and not as hex text, and set before store_doc so that it is part of
    // the stored document.
    classroom.set(QStringLiteral("teacher_id"), oid(an));
    classroom.set(QStringLiteral("semester"), QStringLiteral("Học kỳ 1"));
    const QString class_id = store_doc<ClassroomRepository>(classroom);
    // Needs both ids, so it follows the creation of the plan and of the class. The class variant
    // of the files dialog below depends on this link.
    curriculum.attach_plan_to_class(owner, class_id, english);
    // Puts sessions on days 1 to 4 of the current month, whatever today's date is. Month and day
    // are padded to two digits: in March, day 1 ends in -03-01.
    for (int day = 1; day <= 4; ++day)
        store_doc<AttendanceRepository>(
            build_attendance_session_doc(center, class_id,
                                         Value(QStringLiteral("%1-%2-%3")
                                                   .arg(today_year())
                                                   .arg(today_month(), 2, 10, QLatin1Char('0'))
                                                   .arg(day, 2, 10, QLatin1Char('0'))),
                                         QStringLiteral("Buổi %1").arg(day), {}));

    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;
    ok &= shoot_page(run.auth, QStringLiteral("curriculum"),
                     out.filePath(QStringLiteral("curriculum_view.png")));

    // From here on the dialogs act with the scope of the real session, not the hand-built one.
    const ActorScope actor = ActorScope::from_user(run.auth.current_user());
    {
        // Opens on the stored plan. Each dialog has its own block, so it is destroyed before the
        // next one is built.
        CurriculumPlanDialog dialog(curriculum, files, run.auth, actor, curriculum.get_plan(actor, english));
        // Opens maximised over the main window; without a window manager the picture takes that size itself.
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("curriculum_plan_dialog.png")));
    }
    {
        // The same dialog without a plan argument, which gives the picture for a new plan.
        CurriculumPlanDialog dialog(curriculum, files, run.auth, actor);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("curriculum_plan_dialog_new.png")));
    }
    {
        AssignCurriculumDialog dialog(curriculum, actor, class_id, QStringLiteral("Tiếng Anh A2 — Ca tối"));
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("assign_curriculum_dialog.png")));
    }
    {
        // The named field picks the source of the files: here plan_id is set, and in the next
        // block class_id is set instead.
        CurriculumFilesDialog dialog(curriculum, files, actor,
                                     QStringLiteral("Bài giảng — Tiếng Anh giao tiếp A2"),
                                     {.plan_id = english});
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("curriculum_files_dialog.png")));
    }
    {
        CurriculumFilesDialog dialog(curriculum, files, actor,
                                     QStringLiteral("Bài giảng — Tiếng Anh A2 — Ca tối"),
                                     {.class_id = class_id});
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("curriculum_files_dialog_class.png")));
    }
    return ok;
}

// A single entry, because all the pictures share one seeded run and are written by one function.
QList<Screen> curriculum_screens() {
    return {
        {QStringLiteral("curriculum"),
         QStringLiteral(
             "the curriculum page of an owner with three plans, the plan dialog, the attach dialog and "
             "the lecture files of a plan and of a class"),
         write_curriculum},
    };
}

// Its constructor runs at static initialisation and is given the function, not a finished list.
const ScreenListRegistrar curriculum_screens_registrar(curriculum_screens);

}  // namespace
