// The branches, center information, settings and files pages over one
// multi-campus center seeded on a temporary server stand-in.

#include "app_screen_kit.h"
#include "models/staff_profile.h"
#include "models/student.h"
#include "models/teacher_profile.h"
#include "repositories/center_repository.h"
#include "repositories/staff_profile_repository.h"
#include "repositories/student_repository.h"
#include "repositories/teacher_profile_repository.h"
#include "screens.h"
#include "services/campus_oversight_service.h"
#include "services/file_service.h"
#include "views/branches/branch_dialogs.h"
#include "views/branches/branches_view.h"
#include "views/center_info/bank_account_dialog.h"
#include "views/center_info/center_info_view.h"
#include "views/files/files_view.h"
#include "views/settings/settings_view.h"

#include <QFile>
#include <QTabWidget>

namespace {

// Seeds one sample center and turns its pages and dialogs into PNG files in a given folder. Every
// write function starts its own SeededRun, fills it through seed_center_sample, signs in as a
// seeded account and then opens pages for that session. The CenterSample carries out the two ids
// that later service calls need. Seeding has to come before signing in, because the accounts are
// part of the sample. A false result means that a setup step or a picture failed. The list at the
// end ties each write function to a screen name and hands it to a registrar.
struct CenterSample {
    QString center;
    QString campus_a;
};

// Writes the whole sample into the run and gives back its ids, or nullopt when the run is not
// usable. Callers test the result before they sign in or read an id.
std::optional<CenterSample> seed_center_sample(SeededRun& run) {
    CenterSample sample;
    sample.center =
        run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"), true,
                       Document{{QStringLiteral("address"), QStringLiteral("12 Lê Lợi, Quận 1, TP.HCM")},
                                {QStringLiteral("tax_code"), QStringLiteral("0312345678")}});
    // A reference into sample, which stays valid because sample lives to the end of the function
    // and its center is not assigned again.
    const QString& center = sample.center;
    sample.campus_a = run.add_branch(center, QStringLiteral("Cơ sở Quận 1 Bến Thành"), QStringLiteral("Q1"));
    const QString campus_b =
        run.add_branch(center, QStringLiteral("Cơ sở Thủ Đức Linh Trung"), QStringLiteral("TD"));
    // The id is dropped because nothing below refers to this branch. No account, staff, teacher or
    // student is placed in it, so the sample also holds a campus without people.
    run.add_branch(center, QStringLiteral("Cơ sở Gò Vấp Phan Văn Trị"), QStringLiteral("GV"));
    // The accounts are added by an update because they are not part of the document given to
    // add_center. The second one has no label and no is_default, so the pages also meet an account
    // with those fields absent.
    CenterRepository().update(
        Value(center),
        Document{{QStringLiteral("bank_accounts"),
                  Array{Document{{QStringLiteral("id"), "a1b2c3d4e5f6"},
                                 {QStringLiteral("label"), QStringLiteral("TK học phí chính")},
                                 {QStringLiteral("account_number"), "0071001234567"},
                                 {QStringLiteral("bank_name"), QStringLiteral("Vietcombank (VCB)")},
                                 {QStringLiteral("bank_bin"), "970436"},
                                 {QStringLiteral("account_holder"), QStringLiteral("TRUNG TAM HOA MAI")},
                                 {QStringLiteral("is_default"), true}},
                        Document{{QStringLiteral("id"), "b1b2c3d4e5f6"},
                                 {QStringLiteral("account_number"), "1903344556677"},
                                 {QStringLiteral("bank_name"), QStringLiteral("Techcombank (TCB)")},
                                 {QStringLiteral("bank_bin"), "970407"},
                                 {QStringLiteral("account_holder"), QStringLiteral("NGUYEN THI HOA")}}}}});
    // The write functions sign in with these exact names, so a rename here must be repeated there.
    // The owner and the group admin get no campus, while the three center admins below are tied to
    // one.
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    run.add_user(QStringLiteral("tong"), UserRole::GROUP_ADMIN, center);
    run.add_user(QStringLiteral("lan.q1"), UserRole::CENTER_ADMIN, center, sample.campus_a);
    run.add_user(QStringLiteral("minh.q1"), UserRole::CENTER_ADMIN, center, sample.campus_a);
    run.add_user(QStringLiteral("hai.td"), UserRole::CENTER_ADMIN, center, campus_b);
    // The element type is spelled out because nested braces alone give the loop nothing to deduce
    // a pair from.
    for (const auto& [name, campus] : std::initializer_list<std::pair<QString, QString>>{
             {QStringLiteral("Phạm Thu Trang"), sample.campus_a},
             {QStringLiteral("Lê Văn Hùng"), sample.campus_a},
             {QStringLiteral("Đỗ Ngọc Mai"), campus_b}}) {
        StaffProfileFields fields;
        fields.branch_id = campus;
        store_doc<StaffProfileRepository>(
            build_staff_profile_doc(center, name, QStringLiteral("Lễ tân"), fields));
    }
    // One teacher for each of the first two campuses, so both have teaching staff as well as the
    // reception staff above.
    for (const auto& [name, campus] : std::initializer_list<std::pair<QString, QString>>{
             {QStringLiteral("Nguyễn Văn An"), sample.campus_a},
             {QStringLiteral("Trần Thị Bình"), campus_b}}) {
        TeacherProfileFields fields;
        fields.branch_id = campus;
        fields.specialty = QStringLiteral("Tiếng Anh");
        store_doc<TeacherProfileRepository>(build_teacher_profile_doc(center, name, fields));
    }
    const QString students[] = {
        QStringLiteral("Nguyễn Thị Minh Khai"), QStringLiteral("Trần Hoàng Bảo Ngọc"),
        QStringLiteral("Lê Nguyễn Phương Anh"), QStringLiteral("Phạm Đức Minh Quân"),
        QStringLiteral("Võ Ngọc Khánh Linh"),   QStringLiteral("Đặng Quốc Trường Sơn"),
        QStringLiteral("Huỳnh Thị Thanh Trúc")};
    // The bound must equal the length of students. Indexes 0 to 4 go to the first campus and 5 and
    // 6 to the second, a split of five to two.
    for (int i = 0; i < 7; ++i) {
        StudentFields fields;
        fields.branch_id = i < 5 ? sample.campus_a : campus_b;
        // Gives ten digits, different for each student: i = 0 makes 0912345670 and i = 6 makes
        // 0912352336.
        fields.contact_phone = QStringLiteral("09%1").arg(12345670 + i * 1111);
        store_doc<StudentRepository>(build_student_doc(center, students[i], fields));
    }
    // Both conditions are tested once, after the writes, and a failure of either withholds the
    // sample from the caller.
    if (!run.ready() || !run.configure_data_folder())
        return std::nullopt;
    return sample;
}

// Shoots the same page key under two roles, first the owner and then the group admin, each
// followed by a dialog.
bool write_branches(const QDir& out) {
    SeededRun run;
    const std::optional<CenterSample> sample = seed_center_sample(run);
    // The order matters: with no sample the sign-in is not tried, and sample is not dereferenced
    // further down.
    if (!sample || !run.sign_in(QStringLiteral("chu")))
        return false;
    bool ok = shoot_page(run.auth, QStringLiteral("branches"),
                         out.filePath(QStringLiteral("branches_register.png")));
    BranchDialog form;
    // The &= still runs its right side when ok is already false, so one failed picture does not
    // keep the later ones from being taken.
    ok &= shoot_dialog(form, out.filePath(QStringLiteral("branch_dialog.png")));

    run.auth.logout();
    if (!run.sign_in(QStringLiteral("tong")))
        return false;
    ok &= shoot_page(run.auth, QStringLiteral("branches"),
                     out.filePath(QStringLiteral("branches_overview.png")));
    // Built after the second sign-in, so the scope is that of the group admin. Taken earlier, it
    // would describe the owner.
    const ActorScope actor = ActorScope::from_user(run.auth.current_user());
    const std::optional<CampusSummary> campus =
        CampusOversightService().get_campus(actor, sample->center, sample->campus_a);
    // The dialog below dereferences campus, so a campus the service does not return ends the
    // function here.
    if (!campus)
        return false;
    CampusPeopleDialog people(*campus);
    ok &= shoot_dialog(people, out.filePath(QStringLiteral("campus_people_dialog.png")));
    return ok;
}

bool write_center_info(const QDir& out) {
    SeededRun run;
    if (!seed_center_sample(run) || !run.sign_in(QStringLiteral("chu")))
        return false;
    WindowPage shot(run.auth, QStringLiteral("center_info"));
    // The page pointer is checked before it is turned into a reference. A window without this view
    // counts as a failure.
    if (!shot.page<CenterInfoView>())
        return false;
    CenterInfoView& view = *shot.page<CenterInfoView>();
    // Refresh and pause come before the save, since a picture taken sooner could miss what the
    // refresh brings in.
    view.refresh();
    let_paint(400);
    bool ok = shot.save(out.filePath(QStringLiteral("center_info_page.png")));
    // front() needs a non-empty list, so this line depends on the bank accounts from the sample
    // having reached the view.
    BankAccountDialog dialog(view.accounts().front());
    ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("bank_account_dialog.png")));
    return ok;
}

bool write_settings(const QDir& out) {
    SeededRun run;
    if (!seed_center_sample(run) || !run.sign_in(QStringLiteral("chu")))
        return false;
    WindowPage shot(run.auth, QStringLiteral("settings"));
    if (!shot.page<SettingsView>())
        return false;
    SettingsView& view = *shot.page<SettingsView>();
    view.refresh();
    let_paint(400);
    return shot.save(out.filePath(QStringLiteral("settings_page.png")));
}

bool write_files(const QDir& out) {
    SeededRun run;
    const std::optional<CenterSample> sample = seed_center_sample(run);
    if (!sample || !run.sign_in(QStringLiteral("chu")))
        return false;
    const ActorScope actor = ActorScope::from_user(run.auth.current_user());
    // The sample files get a folder of their own under the run's scratch path, so it can be
    // removed as a whole at the end.
    const QString folder = run.scratch(QStringLiteral("center_pages_samples"));
    QDir().mkpath(folder);
    for (const QString& name :
         {QStringLiteral("Giáo án tuần 1.docx"), QStringLiteral("Đề kiểm tra giữa kỳ.pdf"),
          QStringLiteral("Ảnh lớp học.png")}) {
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Every file holds the same 2048 bytes of filler. Just the names and extensions differ,
        // which is enough for a list of files.
        file.write(QByteArray(2048, 'x'));
        // Closing flushes QFile's buffer, so the upload on the next line finds all the bytes on
        // disk.
        file.close();
        FileService().upload_file(file.fileName(), actor.center_id, QStringLiteral("document"),
                                  actor.user_id);
    }
    bool ok = shoot_page(run.auth, QStringLiteral("files"), out.filePath(QStringLiteral("files_page.png")));
    // A second window is opened because the tab has to be changed before the picture, and
    // shoot_page above takes no step in between.
    WindowPage shot(run.auth, QStringLiteral("files"));
    if (!shot.page<FilesView>())
        return false;
    FilesView& view = *shot.page<FilesView>();
    view.tabs()->setCurrentIndex(1);
    let_paint(400);
    ok &= shot.save(out.filePath(QStringLiteral("files_templates.png")));
    // Removed last, after both pictures have been taken.
    QDir(folder).removeRecursively();
    return ok;
}

// Each entry is a name, a description and the function that does the work. That function takes the
// output folder and reports success.
QList<Screen> center_pages_screens() {
    return {
        {QStringLiteral("center_branches"),
         QStringLiteral("the branch register, the campus overview and their dialogs"), write_branches},
        {QStringLiteral("center_info"),
         QStringLiteral("the center information page and the bank account dialog"), write_center_info},
        {QStringLiteral("center_settings"), QStringLiteral("the settings page of a center owner"),
         write_settings},
        {QStringLiteral("center_files"), QStringLiteral("the uploaded files and the shipped templates"),
         write_files},
    };
}

// A constant at namespace scope, so its constructor runs during static initialisation and no other
// code has to name this list.
const ScreenListRegistrar center_pages_screens_registrar(center_pages_screens);

}  // namespace
