// The reports page of a group administrator of a center with two campuses
// (with its campus bar) and of a center owner, and the teaching log's class
// scope dialog.

#include "app_screen_kit.h"

#include "models/classroom.h"
#include "repositories/classroom_repository.h"
#include "views/reports/report_dialogs.h"
#include "views/reports/reports_view.h"

namespace {

// Seeds one center with two campuses and two accounts, then pictures the same page once for each
// account and finally the dialogs.
bool write_reports_page(const QDir& out) {
    SeededRun run;
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"), true);
    run.add_branch(center, QStringLiteral("Cơ sở Quận 1"), QStringLiteral("Q1"));
    run.add_branch(center, QStringLiteral("Cơ sở Thủ Đức"), QStringLiteral("TD"));
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    run.add_user(QStringLiteral("tong"), UserRole::GROUP_ADMIN, center);
    // Checked before the classes are stored, since the loop below writes straight through the
    // repository.
    if (!run.ready())
        return false;
    std::vector<Document> classes;
    // The classes are stored and also kept in memory, because the dialogs take them as a list.
    for (const char* name : {"Toán 6A", "Tiếng Anh giao tiếp B1", "Luyện thi IELTS 6.5"}) {
        Document doc = build_classroom_doc(center, QString::fromUtf8(name), 9, 2025, {});
        // Storing returns the id as text, while the document needs an object id, so it is
        // converted and set here. The dereference relies on that text being a valid id.
        doc.set(QStringLiteral("_id"), *to_object_id(QStringView(store_doc<ClassroomRepository>(doc))));
        classes.push_back(doc);
    }

    bool ok = true;
    if (!run.sign_in(QStringLiteral("tong")))
        return false;
    ok &= shoot_page(run.auth, QStringLiteral("reports"),
                     out.filePath(QStringLiteral("reports_page_group_admin.png")));
    // Ends the administrator's session before the owner signs in, so the second picture shows only
    // the owner's page.
    run.auth.logout();
    if (!run.sign_in(QStringLiteral("chu")))
        return false;
    ok &= shoot_page(run.auth, QStringLiteral("reports"), out.filePath(QStringLiteral("reports_page.png")));

    ReportScopeDialog scope(
        QStringLiteral("Xuất sổ theo dõi dạy học theo lớp"), center, classes,
        QStringLiteral("Chọn một lớp hoặc tất cả lớp (theo năm học/học kỳ). Mỗi lớp một sheet "
                       "(mẫu 9b)."));
    ok &= shoot_dialog(scope, out.filePath(QStringLiteral("reports_scope_dialog.png")));
    // Offers the years 2025 and 2024, in that order; the seeded classes all belong to 2025.
    StudentListExportDialog students({2025, 2024}, center, classes);
    ok &= shoot_dialog(students, out.filePath(QStringLiteral("reports_student_list_dialog.png")));
    return ok;
}

QList<Screen> reports_screens() {
    return {
        {QStringLiteral("reports_page"),
         QStringLiteral("the reports page of a group administrator and of a center owner, and its dialogs"),
         write_reports_page}};
}

// Adds this list to the registry before main starts, so main needs no mention of it.
const ScreenListRegistrar reports_screens_registrar(reports_screens);

}  // namespace
