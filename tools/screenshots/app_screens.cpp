// The program's screens over data seeded on a temporary server stand-in, with
// the same seeding helpers the tests use.

#include "app_screen_kit.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "files/file_manager.h"
#include "models/classroom.h"
#include "models/expense.h"
#include "models/schedule_slot.h"
#include "models/staff_profile.h"
#include "models/student.h"
#include "models/teacher_profile.h"
#include "models/tuition.h"
#include "reports/xlsx_fixture.h"
#include "repositories/classroom_repository.h"
#include "repositories/curriculum_repositories.h"
#include "repositories/schedule_repository.h"
#include "repositories/staff_profile_repository.h"
#include "repositories/student_repository.h"
#include "repositories/teacher_profile_repository.h"
#include "repositories/tuition_repository.h"
#include "screens.h"
#include "services/classroom_service.h"
#include "services/student_service.h"
#include "support/server_fixture.h"
#include "views/centers/campus_dialogs.h"
#include "views/centers/center_dialogs.h"
#include "views/centers/centers_view.h"
#include "views/classes/class_dialog.h"
#include "views/classes/class_history_dialog.h"
#include "views/classes/class_schedule_draft_widget.h"
#include "views/classes/classes_view.h"
#include "views/classes/finish_class_dialog.h"
#include "views/finance/expense_dialogs.h"
#include "views/finance/finance_view.h"
#include "views/finance/payroll_editor.h"
#include "views/inventory/inventory_history_dialogs.h"
#include "views/inventory/inventory_issue_dialog.h"
#include "views/inventory/inventory_product_dialog.h"
#include "views/inventory/inventory_receipt_dialog.h"
#include "views/inventory/inventory_view.h"
#include "views/inventory/inventory_xnt_export_dialog.h"
#include "views/login/login_view.h"
#include "views/main_window.h"
#include "views/page_factory.h"
#include "views/sidebar.h"
#include "views/staff/staff_dialogs.h"
#include "views/staff/staff_view.h"
#include "views/students/assign_class_dialog.h"
#include "views/students/student_dialogs.h"
#include "views/students/student_import_dialog.h"
#include "views/teachers/teacher_dialogs.h"
#include "views/teachers/teachers_view.h"
#include "views/users/account_dialogs.h"
#include "views/users/users_view.h"
#include "widgets/dialog_utils.h"
#include "widgets/file_picker.h"
#include "widgets/inputs.h"
#include "widgets/period_filters.h"
#include "widgets/tours/tour_manager.h"

#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Takes two pictures from one run, the login view online and then in local mode. A picture that
// can't be saved turns the result false but doesn't stop the other one, because results are
// gathered with &= instead of returning early.
bool write_login(const QDir& out) {
    SeededRun run;
    // ready() only tells whether the temporary folder is valid, so an unusable folder makes the
    // result false even if both pictures are written.
    bool ok = run.ready();
    // The order matters: the online pass has to come first, because the local pass changes the
    // connection setting and the runtime mode and the loop doesn't change them back.
    for (const bool local : {false, true}) {
        if (local) {
            // Both settings are made before the view below is constructed, so the local view is
            // built, laid out and painted with the server refusing connections and never sees the
            // online state.
            FileServerFaults::refuse_connections(true);
            set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
        }
        // The view belongs to one pass and is destroyed at its end, so the second pass starts with
        // a new one instead of switching the mode under a view that is already showing.
        LoginView view(run.auth);
        WindowPage::maximize(view);
        // Focus is set before the wait, so that whatever it changes in the look of the view is
        // painted by the time of the grab.
        view.set_focus();
        let_paint(400);
        const QString name = local ? QStringLiteral("login_local.png") : QStringLiteral("login_online.png");
        ok &= view.grab().save(out.filePath(name));
    }
    return ok;
}

// Signs in three accounts one after another and shoots the window each of them gets. It builds
// MainWindow directly and calls initialize(), unlike the page pictures that go through WindowPage,
// and it never navigates: the picture shows the page the window itself opens on for that role.
bool write_main_windows(const QDir& out) {
    SeededRun run;
    // The constructor of SeededRun has already set the data folder but drops the result. Setting
    // it again here brings that result into ok, so a folder that can't be used is reported.
    bool ok = run.ready() && run.configure_data_folder();
    const QString center = run.add_center(QStringLiteral("Trung tâm Ánh Dương"), false,
                                          Document{{QStringLiteral("address"), QStringLiteral(" 12 Lê Lợi ")},
                                                   {QStringLiteral("tax_code"), QStringLiteral("0101")}});
    run.add_user(QStringLiteral("giaovien"), UserRole::TEACHER, center);
    run.add_user(QStringLiteral("vanhanh"), UserRole::SUPER_ADMIN);
    // The second argument is true for the center that gets a branch and a group admin, and false
    // for the single center above. The id is kept because both the branch and the account are
    // attached to it.
    const QString multi = run.add_center(QStringLiteral("Hệ thống Ánh Dương"), true);
    run.add_branch(multi, QStringLiteral("Cơ sở Cầu Giấy"), QStringLiteral("CG"));
    run.add_user(QStringLiteral("quantritong"), UserRole::GROUP_ADMIN, multi);
    // The username serves both as the account to sign in and as the end of the file name, so these
    // three must match the accounts added above.
    for (const QString& username :
         {QStringLiteral("giaovien"), QStringLiteral("vanhanh"), QStringLiteral("quantritong")}) {
        // A refused sign-in ends the whole function, since there would be no user to build a
        // window for. Pictures already written for earlier accounts stay in the folder.
        if (!run.sign_in(username))
            return false;
        {
            // The inner block ends the window's life before the logout below, so no window is left
            // that was built for a user who is no longer signed in.
            MainWindow window(run.auth);
            // The window is maximized and grabbed only after initialize() has succeeded. On
            // failure the window and then the run are destroyed by leaving the function.
            if (!window.initialize())
                return false;
            WindowPage::maximize(window);
            let_paint(600);
            // The username fills the %1, so the teacher's picture becomes
            // main_window_giaovien.png.
            ok &= window.grab().save(out.filePath(QStringLiteral("main_window_%1.png").arg(username)));
            window.hide();
        }
        // The session is closed after each account, so the next pass signs in from a signed-out
        // state, just as the first one did.
        run.auth.logout();
    }
    // Leaves the prompt empty, as configure_data_folder() does at the start, so that a prompt set
    // while the windows were alive doesn't carry over to the next screen.
    MainWindow::set_data_folder_prompt({});
    return ok;
}

// Runs the tour on a real main window: it starts the tour, shoots the first step, clicks the
// highlighted spot as a user would and shoots the step that follows. The second picture therefore
// depends on the click having reached the overlay, not on a call that sets the step.
bool write_tour(const QDir& out) {
    SeededRun run;
    const QString center = run.add_center(QStringLiteral("Trung tâm Ánh Dương"));
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    if (!run.ready() || !run.sign_in(QStringLiteral("chu")))
        return false;
    // The window is declared before the tour manager and so is destroyed after it. The manager's
    // callbacks hold the window by reference, which makes this order necessary.
    MainWindow window(run.auth);
    // The tour gets a known starting page, so the first picture doesn't depend on where a window
    // happens to open.
    window._navigate(QStringLiteral("dashboard"), false);
    // The window takes its final size before the tour starts. The highlighted rectangle is read
    // and clicked later, and a resize in between could leave it in the wrong place.
    WindowPage::maximize(window);
    let_paint(0);
    // The manager reaches the window through three callbacks: one finds the widget for a target
    // name, one changes the page by menu key and one brings a menu entry into view in the sidebar.
    // The manager is given no page or sidebar of its own.
    TourManager tours(
        &window, [&window](const QString& name) { return window._find_tour_target(name); },
        [&window](const QString& key) { window._navigate(key, false); },
        [&window](const QString& key) { window.sidebar()->ensure_nav_visible(key); });
    // Everything below works on the overlay, so a tour that doesn't start ends the function before
    // the overlay is used.
    if (!tours.start(QStringLiteral("create_class")))
        return false;
    let_paint(300);
    bool ok = window.grab().save(out.filePath(QStringLiteral("tour_step1_menu.png")));
    // The overlay is asked for after start() has returned true, because the lines below use it
    // without a further check.
    GuidedTourOverlay* overlay = tours.overlay();
    // A copy of the rectangle as it stands in the first step. The click moves the tour on, so the
    // place to click must be fixed beforehand.
    const QRect hole = overlay->hole();
    // Clicks the middle of the hole, in the overlay's own coordinates: a hole of 200x40 at (10,
    // 100) is clicked at (110, 120). The event is sent to the overlay and not to the widget under
    // it, so the overlay decides what the click means.
    QTest::mouseClick(overlay, Qt::LeftButton, {},
                      hole.topLeft() + QPoint(hole.width() / 2, hole.height() / 2));
    // A step's apply after a page change, its one retry and some margin.
    let_paint(380 + 220 + 120 + 200);
    // By now the click should have opened the next page and the overlay should have moved to its
    // target; the wait above is the sum of the delays that this takes, 920 in all.
    ok &= window.grab().save(out.filePath(QStringLiteral("tour_step2_button.png")));
    return ok;
}

// Shoots the users page for two accounts over the same data. There are eight accounts: the
// operator, four in the first center, one group admin of the second center and two on that
// center's campus, so the page has several roles and scopes to show.
bool write_users(const QDir& out) {
    SeededRun run;
    const QString hoa_mai = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    const QString sen_vang = run.add_center(QStringLiteral("Sen Vàng"), true);
    const QString campus = run.add_branch(sen_vang, QStringLiteral("Cơ sở Quận 1"));
    run.add_user(QStringLiteral("root"), UserRole::SUPER_ADMIN);
    run.add_user(QStringLiteral("chu.hoamai"), UserRole::CENTER_OWNER, hoa_mai);
    run.add_user(QStringLiteral("admin.cu"), UserRole::CENTER_ADMIN, hoa_mai);
    run.add_user(QStringLiteral("gv.hoamai"), UserRole::TEACHER, hoa_mai);
    run.add_user(QStringLiteral("kt.hoamai"), UserRole::ACCOUNTANT, hoa_mai);
    run.add_user(QStringLiteral("tong.senvang"), UserRole::GROUP_ADMIN, sen_vang);
    // The fourth argument places the account on the campus, while the third still names the center
    // that owns it. The group admin above has no campus and so belongs to the center as a whole.
    run.add_user(QStringLiteral("chu.q1"), UserRole::CENTER_OWNER, sen_vang, campus);
    run.add_user(QStringLiteral("nv.q1"), UserRole::STAFF, sen_vang, campus);
    if (!run.ready() || !run.sign_in(QStringLiteral("root")))
        return false;

    // The value is assigned by the first save and not combined with it, so nothing reads this
    // false start value; a failed setup has already returned above.
    bool ok = false;
    {
        // The block destroys the operator's window before the logout below, so the two accounts
        // never have windows open at the same time.
        WindowPage shot(run.auth, QStringLiteral("users"));
        // The cast gives null both when the user has no such page and when the page is of another
        // type. Either way the function stops before it saves a picture of something else under
        // this name.
        if (!shot.page<UsersView>())
            return false;
        ok = shot.save(out.filePath(QStringLiteral("users_view_operator.png")));
    }

    // The program opens a new main window for each sign-in: its menu and title
    // bar belong to the account that signed in.
    run.auth.logout();
    if (!run.sign_in(QStringLiteral("chu.hoamai")))
        return false;
    WindowPage owner(run.auth, QStringLiteral("users"));
    if (!owner.page<UsersView>())
        return false;
    ok &= owner.save(out.filePath(QStringLiteral("users_view_owner.png")));
    return ok;
}

// The login screen and the operator's users page in a 1024×640 window, as on
// a small laptop with the window not maximized.
bool write_laptop(const QDir& out) {
    // This screen sizes its windows itself and doesn't use WindowPage, which would maximize them.
    // The login view is shot before anyone signs in, the users page after the operator has.
    SeededRun run;
    bool ok = run.ready() && run.configure_data_folder();
    // The center names range from a long one to ones of a single short word, so the narrow users
    // page is shown with text of very different widths.
    const QString hoa_mai = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai Quận Ba"));
    run.add_user(QStringLiteral("root"), UserRole::SUPER_ADMIN);
    run.add_user(QStringLiteral("chu.hoamai"), UserRole::CENTER_OWNER, hoa_mai);
    // The center is created as an argument, so it exists before the account that refers to it. Its
    // id isn't needed again, which is why it has no variable.
    run.add_user(QStringLiteral("admin.hoamai"), UserRole::CENTER_ADMIN,
                 run.add_center(QStringLiteral("Sen")));
    run.add_user(QStringLiteral("tong.senvang"), UserRole::GROUP_ADMIN,
                 run.add_center(QStringLiteral("Sen Vàng"), true));
    run.add_user(QStringLiteral("chu.lan"), UserRole::CENTER_OWNER, run.add_center(QStringLiteral("Lan")));
    run.add_user(QStringLiteral("chu.cuc"), UserRole::CENTER_OWNER, run.add_center(QStringLiteral("Cúc")));
    {
        // The block closes the login view before the sign-in below, so it isn't on the screen
        // together with the main window.
        LoginView view(run.auth);
        // The size is given before show(), so the first layout is already the small one.
        view.resize(1024, 640);
        view.show();
        view.set_focus();
        let_paint(400);
        ok &= view.grab().save(out.filePath(QStringLiteral("laptop_login.png")));
    }
    // A failed setup or login picture ends the function here, since ok also carries the state of
    // the run. The users page is then not attempted.
    if (!ok || !run.sign_in(QStringLiteral("root")))
        return false;
    {
        MainWindow window(run.auth);
        if (!window.initialize())
            return false;
        window.resize(1024, 640);
        window.show();
        // Navigation follows initialize(), so the users page is the one left showing, whichever
        // page the window opened on. The wait after it covers both the page and the first painting
        // of the window.
        window._navigate(QStringLiteral("users"));
        let_paint(600);
        ok &= window.grab().save(out.filePath(QStringLiteral("laptop_users.png")));
    }
    // Done after the window's block has ended, so that no prompt set in the meantime stays in
    // place for the next screen.
    MainWindow::set_data_folder_prompt({});
    return ok;
}

// Profiles written as stored, with `extra` set on top (links, switches).
template <typename Repository>
QString store_profile(Document doc, const Document& extra = {}) {
    // The document is stored first as its builder made it, and extra is written by a second step.
    // This lets a caller set fields that the builder's own arguments don't cover here, such as a
    // link to an account or is_active.
    Repository repo;
    // doc is this function's own copy. The update below looks the record up by the _id found in
    // this copy after the insert, while callers get the id as text.
    const QString id = repo.insert(doc);
    // With nothing to add there is one write and no update. An inactive teacher, for example, is
    // inserted first and then updated with is_active set to false.
    if (!extra.empty())
        repo.update(doc.value(u"_id"), extra);
    return id;
}

// Seeds teacher and staff profiles, then changes users between pictures: the owner for the
// teachers page, a group admin for the same page, and the owner again for the staff page. The
// dialogs follow last, on profiles read back from storage.
bool write_personnel(const QDir& out) {
    SeededRun run;
    bool ok = run.ready() && run.configure_data_folder();
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    // Has a side effect: a call creates the teacher account and gives back the document that links
    // a profile to it. It must be called once for each profile. The id is converted from text and
    // used unchecked, so add_user has to return a valid one.
    const auto link = [&run, &center](const QString& username) {
        return Document{{QStringLiteral("user_id"),
                         *to_object_id(QStringView(run.add_user(username, UserRole::TEACHER, center)))}};
    };
    // The full profile, whose id is kept for the edit and view dialogs. The checklist ticks the
    // contract while the files are a CV and a degree, so the dialogs get an item that is ticked
    // without a file and items that have a file without a tick.
    const QString an = store_profile<TeacherProfileRepository>(
        build_teacher_profile_doc(
            center, QStringLiteral("Nguyễn Văn An"),
            {.teacher_code = QStringLiteral("GV001"),
             .phone = QStringLiteral("0901 111 222"),
             .email = QStringLiteral("an.nguyen@hoamai.edu.vn"),
             .specialty = QStringLiteral("IELTS, giao tiếp"),
             .work_unit = QStringLiteral("Tổ Anh ngữ"),
             .salary = 12500000,
             .qualifications = {QStringLiteral("Cử nhân Ngôn ngữ Anh"), QStringLiteral("Thạc sĩ TESOL")},
             .certificates = {QStringLiteral("IELTS 8.0"), QStringLiteral("CELTA")},
             .professional_notes = QStringLiteral("Năm năm dạy luyện thi IELTS cho học sinh THPT."),
             .document_checklist = Document{{QStringLiteral("contract"), true}},
             .document_files =
                 Document{{QStringLiteral("cv"), QStringLiteral("/data/teachers/so_yeu_ly_lich.pdf")},
                          {QStringLiteral("degree"), QStringLiteral("/data/teachers/bang_thac_si.pdf")}}}),
        link(QStringLiteral("gv.an")));
    // This profile and the next two have gaps on purpose of variety in the table: none has an
    // account, and the inactive one has neither a code nor a phone number.
    store_profile<TeacherProfileRepository>(
        build_teacher_profile_doc(center, QStringLiteral("Trần Thị Bình"),
                                  {.teacher_code = QStringLiteral("GV002"),
                                   .phone = QStringLiteral("0912 345 678"),
                                   .specialty = QStringLiteral("Toán THCS")}));
    store_profile<TeacherProfileRepository>(
        build_teacher_profile_doc(center, QStringLiteral("Lê Văn Cường"),
                                  {.specialty = QStringLiteral("Vật lý")}),
        Document{{QStringLiteral("is_active"), false}});
    store_profile<TeacherProfileRepository>(
        build_teacher_profile_doc(center, QStringLiteral("Phạm Thu Hà"),
                                  {.teacher_code = QStringLiteral("GV004"),
                                   .phone = QStringLiteral("0987654321"),
                                   .specialty = QStringLiteral("Ngữ văn, luyện thi vào lớp 10")}));

    // Gives every staff checklist key a path of its own, so the dialogs for this employee show a
    // complete set. A key cv gives /data/documents/cv.pdf. These are stored paths only; no file is
    // created here.
    Document all_files;
    for (const QString& key : STAFF_CHECKLIST_KEYS)
        all_files.set(key, QString(QStringLiteral("/data/documents/") + key + QStringLiteral(".pdf")));
    // The account is made inside the argument and linked through user_id, so this employee has a
    // login. The id is kept for the edit and view dialogs.
    const QString lan = store_profile<StaffProfileRepository>(
        build_staff_profile_doc(center, QStringLiteral("Đỗ Thị Lan"), QStringLiteral("Lễ tân"),
                                {.phone = QStringLiteral("0902 333 444"),
                                 .email = QStringLiteral("lan.do@hoamai.edu.vn"),
                                 .assignments = {QStringLiteral("Đón tiếp"), QStringLiteral("Thu học phí")},
                                 .document_files = all_files}),
        Document{{QStringLiteral("user_id"), *to_object_id(QStringView(run.add_user(
                                                 QStringLiteral("nv.lan"), UserRole::STAFF, center)))}});
    // This profile has no account, which is what the account dialog below needs. That dialog finds
    // it by full name, so the name must be the same in both places.
    store_profile<StaffProfileRepository>(build_staff_profile_doc(
        center, QStringLiteral("Hồ Văn Minh"), QStringLiteral("Kế toán trưởng"),
        {.phone = QStringLiteral("0903 555 666"),
         .salary = 11000000,
         .document_checklist = Document{{QStringLiteral("cv"), true}, {QStringLiteral("contract"), true}}}));
    store_profile<StaffProfileRepository>(
        build_staff_profile_doc(center, QStringLiteral("Vũ Minh Khoa"), QStringLiteral("Bảo vệ")),
        Document{{QStringLiteral("is_active"), false}});
    // The profiles are written before the sign-in, so the page already finds all of them when the
    // window loads it.
    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;

    // shoot_page builds its window and destroys it before it returns, so the logout that follows
    // has no open window to deal with.
    ok &= shoot_page(run.auth, QStringLiteral("teachers"), out.filePath(QStringLiteral("teachers_view.png")));
    run.auth.logout();
    // The group admin belongs to the same center, so this picture covers the same profiles as the
    // owner's and the difference between the two lies in the role.
    run.add_user(QStringLiteral("tong"), UserRole::GROUP_ADMIN, center);
    if (!run.sign_in(QStringLiteral("tong")))
        return false;
    ok &= shoot_page(run.auth, QStringLiteral("teachers"),
                     out.filePath(QStringLiteral("teachers_view_read_only.png")));
    run.auth.logout();
    // The owner signs in again for the staff page, and this session stays open for all the dialogs
    // below.
    if (!run.sign_in(QStringLiteral("chu")))
        return false;
    ok &= shoot_page(run.auth, QStringLiteral("staff"), out.filePath(QStringLiteral("staff_view.png")));
    // Both documents are read back by id instead of being reused from the builders, so the dialogs
    // get them as stored, with the account link that the second write of store_profile added.
    const std::optional<Document> teacher = TeacherProfileRepository().find_by_id(an);
    const std::optional<Document> employee = StaffProfileRepository().find_by_id(lan);
    // A missing document stops the function here, before the dialogs dereference the two
    // optionals.
    if (!teacher || !employee)
        return false;
    // The dialogs open at their own size on a desktop-sized screen, whatever
    // the platform's screen is.
    const auto shoot = [&ok, &out](QDialog& dialog, const QString& name) {
        // A dialog that fails to save turns the overall result false, and the remaining dialogs
        // are still shot.
        ok &= shoot_dialog(dialog, out.filePath(name));
    };
    {
        // Each dialog has a block of its own, so it is gone before the next is built. The same
        // class serves for editing when it is given a profile and for a new teacher when it is
        // given none.
        TeacherDialog dialog(*teacher);
        shoot(dialog, QStringLiteral("teacher_edit_dialog.png"));
    }
    {
        TeacherDialog dialog;
        shoot(dialog, QStringLiteral("teacher_new_dialog.png"));
    }
    {
        TeacherViewDialog dialog(*teacher);
        shoot(dialog, QStringLiteral("teacher_view_dialog.png"));
    }
    {
        StaffDialog dialog(*employee);
        shoot(dialog, QStringLiteral("staff_edit_dialog.png"));
    }
    // The login of the chief accountant, made from her staff profile.
    for (const Document& profile : StaffProfileRepository().find_all({}))
        if (profile.value(u"full_name").text() == u"Hồ Văn Minh") {
            // The dialog starts with the plain staff role and offers two roles to choose from. The
            // null argument means it has no parent window, as with the other dialogs here.
            CreateAccountFromProfileDialog dialog(profile, UserRole::STAFF, center, nullptr,
                                                  {UserRole::STAFF, UserRole::ACCOUNTANT});
            // The role is picked by the value stored with the entry and not by its position, so
            // the order of the entries in the box doesn't matter.
            dialog.role_combo()->setCurrentIndex(
                dialog.role_combo()->findData(role_value(UserRole::ACCOUNTANT)));
            dialog.username_edit()->setText(QStringLiteral("ketoan.minh"));
            shoot(dialog, QStringLiteral("staff_account_dialog.png"));
        }
    {
        StaffViewDialog dialog(*employee);
        shoot(dialog, QStringLiteral("staff_view_dialog.png"));
    }
    return ok;
}

// Seeds a plain center, a locked one and one with two campuses, so the operator's page shows the
// three cases side by side. The dialogs after it are filled in or opened but never submitted, so
// they don't change the data.
bool write_centers(const QDir& out) {
    SeededRun run;
    bool ok = run.ready() && run.configure_data_folder();
    const QString sao_mai =
        run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Sao Mai"), false,
                       Document{{QStringLiteral("code"), QStringLiteral("TTNNSM")},
                                {QStringLiteral("phone"), QStringLiteral("0901234567")},
                                {QStringLiteral("email"), QStringLiteral("lienhe@saomai.edu.vn")}});
    run.add_user(QStringLiteral("lan.saomai"), UserRole::CENTER_ADMIN, sao_mai);
    // This center differs from the first by is_locked. It has no account and no email, so those
    // places in its row have nothing seeded to show.
    run.add_center(QStringLiteral("Gia sư Hoa Sen"), false,
                   Document{{QStringLiteral("code"), QStringLiteral("HOASEN")},
                            {QStringLiteral("phone"), QStringLiteral("0912345678")},
                            {QStringLiteral("is_locked"), true}});
    const QString anh_duong =
        run.add_center(QStringLiteral("Hệ thống Ánh Dương"), true,
                       Document{{QStringLiteral("code"), QStringLiteral("ANHDUONG")},
                                {QStringLiteral("email"), QStringLiteral("info@anhduong.vn")}});
    run.add_user(QStringLiteral("tong.anhduong"), UserRole::GROUP_ADMIN, anh_duong);
    // The campus id is kept because an admin is attached to it below; nothing refers to the second
    // campus, so its id is dropped.
    const QString cau_giay =
        run.add_branch(anh_duong, QStringLiteral("Cơ sở Cầu Giấy"), QStringLiteral("CG"));
    run.add_branch(anh_duong, QStringLiteral("Cơ sở Đống Đa"), QStringLiteral("DD"));
    run.add_user(QStringLiteral("admin.caugiay"), UserRole::CENTER_ADMIN, anh_duong, cau_giay);
    // The operator is given no center, unlike the admins above, who each belong to one.
    run.add_user(QStringLiteral("vanhanh"), UserRole::SUPER_ADMIN);
    if (!ok || !run.sign_in(QStringLiteral("vanhanh")))
        return false;
    ok &= shoot_page(run.auth, QStringLiteral("centers"), out.filePath(QStringLiteral("centers_view.png")));

    const auto shoot = [&ok, &out](QDialog& dialog, const QString& name) {
        ok &= shoot_dialog(dialog, out.filePath(name));
    };
    {
        // The text is set in the paste field as if a user had pasted a message, with one label and
        // its value on each line separated by a colon. The picture therefore shows the dialog's
        // reaction to such a text.
        QuickCreateCenterDialog dialog;
        dialog.paste_edit()->setPlainText(QStringLiteral(
            "Tên trung tâm: Trung tâm Tin học Bình Minh\nĐịa chỉ: 25 Trần Phú, Hà Đông, Hà Nội\n"
            "Email: binhminh@example.com\nSDT: 0987654321\nTên người quản trị: Phạm Thu Hà\n"
            "Tên đăng nhập: phamthuha"));
        shoot(dialog, QStringLiteral("quick_create_center_dialog.png"));
    }
    {
        CreateCenterDialog dialog;
        shoot(dialog, QStringLiteral("create_center_dialog.png"));
    }
    // The dialog takes the center's whole document, so it is fetched by id first and the picture
    // is taken only when there is one. The center with campuses is used, as the others have none
    // to list.
    if (const std::optional<Document> center = CenterService().get_center(anh_duong)) {
        // The acting user comes from the signed-in session, so this must stay after the operator's
        // sign-in.
        SuperAdminCampusesDialog dialog(*center, user_actor_of(run.auth));
        shoot(dialog, QStringLiteral("campuses_dialog.png"));
    }
    return ok;
}

// The class form of a center owner: a new class with two slots and the
// holidays of early September, and an existing class opened for editing.
bool write_class_dialogs(const QDir& out) {
    // Nobody signs in here: the dialogs are given the owner's scope and their data directly.
    // Rooms, teachers and holidays exist only in memory, while the class and its slots are stored
    // so that they have real ids and can be read back.
    SeededRun run;
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    const QString owner_id = run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    if (!run.ready())
        return false;
    // The scope is put together by hand from the role, the center and the id of the seeded
    // account, in place of a signed-in user.
    const ActorScope owner{UserRole::CENTER_OWNER, center, {}, owner_id};
    // Rooms named as centers of several addresses name them: the room, then
    // its campus or street.
    std::vector<Document> rooms;
    for (const char* name : {"Phòng A101 — 25 Trần Phú, Hà Đông", "Phòng B201 — Hoàng Quốc Việt",
                             "Phòng B305 — Hoàng Quốc Việt", "Phòng Lab Tin học — Cơ sở Cầu Giấy"})
        rooms.push_back(Document{{QStringLiteral("name"), QString::fromUtf8(name)}});
    // The teachers aren't stored. Their ids are generated here as text, and the class below refers
    // to the first two through these same values, so the dialog can match them with its list.
    std::vector<Document> teachers;
    for (const char* name : {"Nguyễn Văn An", "Phạm Thu Hà", "Trần Thị Bình"})
        teachers.push_back(Document{{QStringLiteral("_id"), new_id().hex()},
                                    {QStringLiteral("full_name"), QString::fromUtf8(name)}});
    // The set and the map of titles below hold the same two days and must be changed together.
    // Both days fall within the dates typed into the new class, 01/09/2025 to 30/09/2025, so the
    // holiday check has something to find.
    const QSet<QDate> holidays{QDate(2025, 9, 1), QDate(2025, 9, 2)};
    const QMap<QDate, QString> titles{{QDate(2025, 9, 1), QStringLiteral("Nghỉ lễ Quốc khánh")},
                                      {QDate(2025, 9, 2), QStringLiteral("Quốc khánh")}};

    ClassroomFields fields;
    fields.class_code = QStringLiteral("A1-T");
    // The main teacher is also the first entry of the list on the next line, so the two fields
    // agree with each other.
    fields.teacher_id = teachers[0].value(u"_id").text();
    fields.teacher_ids = Array{teachers[0].value(u"_id"), teachers[1].value(u"_id")};
    fields.monthly_fee = 1500000;
    fields.expected_start_date = QStringLiteral("01/09/2025");
    fields.expected_end_date = QStringLiteral("28/11/2025");
    fields.course_level = QStringLiteral("Tiếng Anh A1 / Khóa 3 tháng");
    fields.transfer_note_parts =
        Array{QStringLiteral("name"), QStringLiteral("class"), QStringLiteral("month")};
    // The month and year passed here match the expected start date above, 01/09/2025.
    Document cls = build_classroom_doc(center, QStringLiteral("Tiếng Anh A1 — Tối"), 9, 2025, fields);
    const QString class_id = ClassroomRepository().insert(cls);
    // The edit dialog below is given this local document and not one read back, so the id from the
    // insert is put into it by hand.
    cls.set(QStringLiteral("_id"), class_id);
    // One set of fields serves both slots. The room is copied from the first entry of the list
    // given to the dialogs, so it is one of the rooms they offer.
    ScheduleSlotFields slot_fields;
    slot_fields.room = rooms[0].value(u"name").text();
    // Stores two slots that differ only in their day. They refer to the class by its id, so the
    // class must have been inserted first; the edit dialog gets them back through find_by_class.
    for (const int day : {0, 3}) {
        Document slot = build_schedule_slot_doc(center, class_id, day, QStringLiteral("18:00"),
                                                QStringLiteral("19:30"), slot_fields);
        ScheduleRepository().insert(slot);
    }

    bool ok = true;
    {
        // Without a document the dialog is a form for a new class. class_names links the id of the
        // stored class to its name, so the dialog has a name for a class it otherwise knows by id.
        ClassDialog dialog(std::nullopt, teachers,
                           {.fee_editable = true,
                            .rooms = rooms,
                            .holiday_days = holidays,
                            .holiday_titles = titles,
                            .actor = owner,
                            .class_names = {{class_id, QStringLiteral("Tiếng Anh A1 — Tối")}}});
        // The fields are found by object name and used without a null check, so these names must
        // stay the same as the ones the dialog gives its widgets.
        dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"))
            ->setText(QStringLiteral("Toán 6A — Ca sáng"));
        // Fills the schedule with two morning slots, in rooms from the offered list. They run from
        // 08:00 to 09:30 and the stored class from 18:00 to 19:30 in another room, so the two
        // classes share neither a time nor a room.
        dialog.findChild<ClassScheduleDraftWidget*>(QStringLiteral("scheduleEditor"))
            ->load_slots({Document{{QStringLiteral("day_of_week"), 0},
                                   {QStringLiteral("start_time"), QStringLiteral("08:00")},
                                   {QStringLiteral("end_time"), QStringLiteral("09:30")},
                                   {QStringLiteral("room"), rooms[1].value(u"name")}},
                          Document{{QStringLiteral("day_of_week"), 1},
                                   {QStringLiteral("start_time"), QStringLiteral("08:00")},
                                   {QStringLiteral("end_time"), QStringLiteral("09:30")},
                                   {QStringLiteral("room"), rooms[3].value(u"name")}}});
        // The dates are typed before the two checks are pressed, since a check pressed earlier
        // would run on a form that isn't filled in yet.
        dialog.findChild<QLineEdit*>(QStringLiteral("startDateEdit"))->setText(QStringLiteral("01/09/2025"));
        dialog.findChild<QLineEdit*>(QStringLiteral("endDateEdit"))->setText(QStringLiteral("30/09/2025"));
        // Both buttons are really clicked, so the picture includes what the form reports for these
        // slots and dates. Nothing may change the form between these clicks and the picture.
        dialog.findChild<QPushButton*>(QStringLiteral("checkHolidayButton"))->click();
        dialog.findChild<QPushButton*>(QStringLiteral("checkClashButton"))->click();
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("class_dialog_new.png")));
    }
    {
        // The same dialog with a stored class. Its slots are read from storage at this point,
        // after both have been inserted, and are passed in along with the document.
        ClassDialog dialog(cls, teachers,
                           {.fee_editable = true,
                            .rooms = rooms,
                            .holiday_days = holidays,
                            .holiday_titles = titles,
                            .actor = owner,
                            .existing_slots = ScheduleRepository().find_by_class(class_id)});
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("class_dialog_edit.png")));
    }
    return ok;
}

// The student form of a center owner for an existing student with a custom
// status and a guardian, its read-only profile and the classes of a student
// in one running class.
bool write_student_dialogs(const QDir& out) {
    // One student is stored and put in a class, then four dialogs are opened on these data without
    // a sign-in. The classes dialog is the one that needs the stored records; the others work from
    // the document they are given, or from nothing.
    SeededRun run;
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    const QString owner_id = run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    if (!run.ready())
        return false;
    // The scope stands in for a signed-in owner and is used by the classes dialog below.
    const ActorScope owner{UserRole::CENTER_OWNER, center, {}, owner_id};

    StudentFields fields;
    fields.student_code = QStringLiteral("HV024");
    fields.date_of_birth = QStringLiteral("14/03/2012");
    fields.admission_date = QStringLiteral("05/09/2025");
    fields.school_name = QStringLiteral("THCS Nguyễn Du");
    fields.school_class = QStringLiteral("7A3");
    fields.address = QStringLiteral("12 Lê Lợi, Quận 1");
    fields.contact_phone = QStringLiteral("0903123456");
    // The status is stored as a key, not as its label. The choices passed to the edit dialog below
    // must contain this key, which they pair with the label "Đã Tư Vấn".
    fields.pipeline_status = QStringLiteral("consulted");
    fields.guardians = Array{Document{{QStringLiteral("name"), QStringLiteral("Trần Thị Mai")},
                                      {QStringLiteral("relation"), QStringLiteral("Mẹ")},
                                      {QStringLiteral("phone"), QStringLiteral("0912345678")},
                                      {QStringLiteral("email"), QStringLiteral("mai.tran@example.com")}}};
    fields.notes = QStringLiteral("Cần luyện thêm kỹ năng nghe.");
    Document student = build_student_doc(center, QStringLiteral("Nguyễn Minh Khoa"), fields);
    const QString student_id = store_doc<StudentRepository>(student);
    // store_doc takes its document by value, so the insert works on a copy and the student here
    // has no id yet. It is set by hand, because the dialogs below are given this document.
    student.set(QStringLiteral("_id"), student_id);

    // The student's id in the roster is what makes this the class that the classes dialog can
    // find, so the student has to be stored first.
    ClassroomFields class_fields;
    class_fields.student_ids = Array{student_id};
    class_fields.expected_start_date = QStringLiteral("08/09/2025");
    store_doc<ClassroomRepository>(
        build_classroom_doc(center, QStringLiteral("Tiếng Anh A2 — Tối"), 9, 2025, class_fields));

    bool ok = true;
    {
        // The list of choices is given as pairs of key and label. In the last pair both are the
        // same text, which is how a status that a center added itself appears beside the three
        // others.
        StudentDialog dialog(
            student, {},
            {.pipeline_choices = {{QStringLiteral("confirmed"), QStringLiteral("Xác nhận học")},
                                  {QStringLiteral("consulted"), QStringLiteral("Đã Tư Vấn")},
                                  {QStringLiteral("potential"), QStringLiteral("Tiềm năng")},
                                  {QStringLiteral("Chờ lớp"), QStringLiteral("Chờ lớp")}},
             .center_id = center});
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("student_dialog_edit.png")));
    }
    {
        // Neither a student nor choices are given, so this is the form in the state a new student
        // starts from.
        StudentDialog dialog(std::nullopt, {});
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("student_dialog_new.png")));
    }
    {
        StudentInfoDialog dialog(student);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("student_info_dialog.png")));
    }
    {
        // This dialog is given the scope as well as the student, since the classes aren't part of
        // the student's document.
        StudentClassesDialog dialog(owner, student);
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("student_classes_dialog.png")));
    }
    return ok;
}

// Stores what the classes page reads, namely teachers, a plan, students, classes, slots and a
// tuition bill, and shoots the page. The finished classes for the history dialog are built in
// memory only, so they don't appear on the page.
bool write_classes(const QDir& out) {
    SeededRun run;
    bool ok = run.ready() && run.configure_data_folder();
    // The sample data is dated in the current month, so the page's own
    // month filter shows it.
    const int month = today_month();
    // Month and year are read once and used for the classes, the dates and the bill alike, so
    // these agree with each other.
    const int year = today_year();
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    // Stores a profile with just a name and gives its id as text. The classes refer to the
    // teachers by these ids, and the history dialog uses them again to look up names.
    const auto teacher = [&center](const QString& name) {
        return store_doc<TeacherProfileRepository>(build_teacher_profile_doc(center, name));
    };
    const QString an = teacher(QStringLiteral("Nguyễn Văn An"));
    const QString binh = teacher(QStringLiteral("Trần Thị Bình"));
    const QString ha = teacher(QStringLiteral("Phạm Thu Hà"));
    // Links between documents are stored as object ids, while the helpers give ids as text. The
    // result is used unchecked, so the text must be a valid id.
    const auto oid = [](const QString& hex) { return *to_object_id(QStringView(hex)); };
    const QString plan = store_doc<CurriculumPlanRepository>(
        Document{{QStringLiteral("center_id"), oid(center)},
                 {QStringLiteral("name"), QStringLiteral("Tiếng Anh giao tiếp A2")},
                 {QStringLiteral("is_active"), true}});

    // The roster and the list of students are filled together and stay in the same order: entry i
    // of both is the same student, once as an object id and once as text.
    Array roster;
    QStringList students;
    for (const QString& name :
         {QStringLiteral("Lê Minh Anh"), QStringLiteral("Đỗ Gia Bảo"), QStringLiteral("Vũ Khánh Linh"),
          QStringLiteral("Ngô Thảo My"), QStringLiteral("Phan Đức Huy")}) {
        students << store_doc<StudentRepository>(build_student_doc(center, name));
        roster.push_back(oid(students.last()));
    }
    // Builds a class and then lays the extra fields over it one by one, so a field in extra
    // replaces what the builder set. The year is taken from above and the code may be empty.
    const auto add_class = [&](const QString& name, const QString& code, int class_month,
                               const Document& extra) {
        ClassroomFields fields;
        fields.class_code = code;
        Document doc = build_classroom_doc(center, name, class_month, year, fields);
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        return store_doc<ClassroomRepository>(doc);
    };
    // Stores one weekly slot for a class. The class has to exist already, because its id is an
    // argument.
    const auto slot = [&center](const QString& class_id, int day, const QString& start, const QString& end,
                                const QString& room) {
        ScheduleSlotFields fields;
        fields.room = room;
        store_doc<ScheduleRepository>(build_schedule_slot_doc(center, class_id, day, start, end, fields));
    };
    // The class with everything filled in: two teachers, a plan, all five students and a start
    // date. The month is padded to two digits, so in March 2026 the date reads 01/03/2026.
    const QString english =
        add_class(QStringLiteral("Tiếng Anh A2 — Ca tối"), QStringLiteral("A2-T"), month,
                  {{QStringLiteral("teacher_id"), oid(an)},
                   {QStringLiteral("teacher_ids"), Array{oid(an), oid(binh)}},
                   {QStringLiteral("curriculum_plan_id"), oid(plan)},
                   {QStringLiteral("student_ids"), roster},
                   {QStringLiteral("expected_start_date"),
                    QStringLiteral("01/%1/%2").arg(month, 2, 10, QLatin1Char('0')).arg(year)}});
    slot(english, 0, QStringLiteral("18:00"), QStringLiteral("19:30"), QStringLiteral("P201"));
    slot(english, 2, QStringLiteral("18:00"), QStringLiteral("19:30"), QStringLiteral("P201"));
    // A simpler class beside it, with one teacher, the first two students and a single slot. It
    // has no plan and no start date.
    const QString math = add_class(QStringLiteral("Toán 6 nâng cao"), QStringLiteral("T6-NC"), month,
                                   {{QStringLiteral("teacher_id"), oid(ha)},
                                    {QStringLiteral("student_ids"), Array{roster[0], roster[1]}}});
    slot(math, 5, QStringLiteral("08:00"), QStringLiteral("10:00"), QStringLiteral("P102"));
    // The sparse case: a very long name, an empty code, no students, no slots and no bill, so the
    // page is also seen with a long title and empty cells.
    add_class(QStringLiteral("Luyện viết chữ đẹp cho học sinh tiểu học khối 2 và khối 3"), QString(), month,
              {{QStringLiteral("teacher_id"), oid(binh)}});

    // One line for each student of the evening class, due 1,200,000 each. Only the first has paid,
    // so the bill stands at 1,200,000 paid of 6,000,000 due. Status and amount are chosen by the
    // same test on i, which keeps them consistent.
    Array lines;
    for (int i = 0; i < students.size(); ++i)
        lines.push_back(
            Document{{QStringLiteral("student_id"), oid(students[i])},
                     {QStringLiteral("student_name"), QStringLiteral("Học viên %1").arg(i + 1)},
                     {QStringLiteral("amount_due"), 1200000},
                     {QStringLiteral("amount_paid"), i == 0 ? 1200000 : 0},
                     {QStringLiteral("line_status"), i == 0 ? LINE_STATUS_PAID : LINE_STATUS_UNPAID}});
    // The bill is tied to the class by its id and to the current month and year, the same ones the
    // page opens on.
    store_doc<TuitionRepository>(
        build_tuition_bill_doc(center, oid(english), year, month, CALC_MODE_FULL_MONTH, 1200000, lines));

    std::vector<Document> finished;
    // The finish time is a general value because the three calls below pass different kinds: a
    // date as text, a point in time and a text that isn't a date. These classes are never
    // inserted, so the id is generated here.
    const auto finish = [&](const QString& name, int class_month, const Value& at, const QString& note,
                            const QString& teacher_id) {
        Document doc = build_classroom_doc(center, name, class_month, year);
        doc.set(QStringLiteral("_id"), new_id());
        doc.set(QStringLiteral("class_status"), CLASS_STATUS_FINISHED);
        doc.set(QStringLiteral("is_active"), false);
        doc.set(QStringLiteral("finished_at"), at);
        doc.set(QStringLiteral("finish_note"), note);
        doc.set(QStringLiteral("teacher_id"), oid(teacher_id));
        doc.set(QStringLiteral("student_ids"), Array{roster[2], roster[3]});
        finished.push_back(doc);
    };
    // The same padding as for the start date: in March 2026 this gives 05/03/2026.
    const QString day = QStringLiteral("05/%1/%2").arg(month, 2, 10, QLatin1Char('0')).arg(year);
    finish(QStringLiteral("Tiếng Anh A1 — Ca sáng"), month, day, QStringLiteral("Hoàn thành khóa, lên A2"),
           an);
    // The finish time is a real time value here and the note is empty, so the dialog is shown with
    // both a typed time and a missing note.
    finish(QStringLiteral("Toán 5 ôn thi"), month, DateTime::now_utc(), QString(), ha);
    // The finish time is a text meaning "unclear", so the dialog has to show a class whose date
    // can't be read as one.
    finish(QStringLiteral("Ngữ văn 9"), month, QStringLiteral("không rõ"), QStringLiteral("Giáo viên nghỉ"),
           binh);
    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;
    ok &= shoot_page(run.auth, QStringLiteral("classes"), out.filePath(QStringLiteral("classes_view.png")));

    {
        // The names are keyed by the same ids that were stored as teacher_id, so the dialog can
        // turn each one into a name without a query of its own.
        ClassHistoryDialog dialog(finished, {{an, QStringLiteral("Nguyễn Văn An")},
                                             {binh, QStringLiteral("Trần Thị Bình")},
                                             {ha, QStringLiteral("Phạm Thu Hà")}});
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("class_history_dialog.png")));
    }
    {
        FinishClassDialog dialog(QStringLiteral("Tiếng Anh A2 — Ca tối"));
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("finish_class_dialog.png")));
    }
    return ok;
}

// Opens the dialog that adds students to a class, ticks two rows with real clicks and shoots it
// twice: as it opens and at its smallest size.
bool write_assign_class(const QDir& out) {
    SeededRun run;
    bool ok = run.ready();
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    const int year = today_year();
    const auto oid = [](const QString& hex) { return *to_object_id(QStringView(hex)); };
    // The entries below are filled by position, so the order of these members decides which text
    // means what.
    struct Seed {
        QString name, phone, school, school_class, admitted;
    };
    const QString this_year = QString::number(year);
    // The rows have different gaps: one has no phone and no school class, another no school. Five
    // students were admitted this year and the last one in September of the year before, which in
    // 2026 gives 12/09/2025.
    const Seed seeds[] = {
        {QStringLiteral("Lê Minh Anh"), QStringLiteral("0903 112 233"), QStringLiteral("THCS Nguyễn Du"),
         QStringLiteral("6A1"), QStringLiteral("03/01/") + this_year},
        {QStringLiteral("Đỗ Gia Bảo"), QStringLiteral("0912 445 566"), QStringLiteral("THCS Lê Quý Đôn"),
         QStringLiteral("7B"), QStringLiteral("15/02/") + this_year},
        {QStringLiteral("Vũ Khánh Linh"), QString(), QStringLiteral("Tiểu học Kim Đồng"), QString(),
         QStringLiteral("20/02/") + this_year},
        {QStringLiteral("Ngô Thảo My"), QStringLiteral("0987654321"), QString(), QStringLiteral("5C"),
         QStringLiteral("01/03/") + this_year},
        {QStringLiteral("Phan Đức Huy"), QStringLiteral("0935000111"), QStringLiteral("THPT Trần Phú"),
         QStringLiteral("10A2"), QStringLiteral("09/03/") + this_year},
        {QStringLiteral("Bùi Thu Trang"), QStringLiteral("0868222333"), QStringLiteral("THCS Nguyễn Du"),
         QStringLiteral("8A"), QStringLiteral("12/09/%1").arg(year - 1)},
    };
    // The ids keep the order of the seeds, and the rosters below pick students by this index.
    QStringList ids;
    for (const Seed& seed : seeds) {
        StudentFields fields;
        fields.contact_phone = seed.phone;
        fields.school_name = seed.school;
        fields.school_class = seed.school_class;
        fields.admission_date = seed.admitted;
        ids << store_doc<StudentRepository>(build_student_doc(center, seed.name, fields));
    }
    // The school year starts with the current year, so 2026 gives 2026-2027. The roster is set
    // after the building step, because it isn't among the fields passed to the builder.
    const auto add_class = [&](const QString& name, const Array& roster) {
        ClassroomFields fields;
        fields.school_year = QStringLiteral("%1-%2").arg(year).arg(year + 1);
        fields.semester = QStringLiteral("HK1");
        Document doc = build_classroom_doc(center, name, today_month(), year, fields);
        doc.set(QStringLiteral("student_ids"), roster);
        return store_doc<ClassroomRepository>(doc);
    };
    // The first and the last student are already in this class, while the other four are in none.
    // The second class is empty.
    add_class(QStringLiteral("Tiếng Anh A2 — Ca tối"), Array{oid(ids[0]), oid(ids[5])});
    add_class(QStringLiteral("Toán 6 nâng cao"), Array{});
    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;

    {
        // Both services are declared before the dialog that is given them, so they are destroyed
        // after it.
        ClassroomService classes;
        StudentService students;
        // The scope is taken from the signed-in user, so the owner must have signed in by this
        // point.
        AssignStudentsToClassDialog dialog(classes, students, ActorScope::from_user(run.auth.current_user()));
        // It opens maximized, as a user sees it.
        dialog.show();
        let_paint(100);
        // The size is settled before the clicks below, because they are aimed at positions that a
        // later layout could move.
        WindowPage::maximize(dialog);
        let_paint(100);
        // Two ticked rows, as a user would leave them before pressing add.
        for (const int row : {0, 2}) {
            // visualRect gives a position inside the table's viewport, so the click is sent to the
            // viewport and not to the table. It lands in the middle of the cell in column 1 and
            // takes the same path as a user's click.
            QTableWidget* table = dialog.table();
            const QRect cell = table->visualRect(table->model()->index(row, 1));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        }
        // Both pictures use the same dialog, so the ticked rows are in each. The one at the
        // minimum size comes last, because it takes the dialog out of its maximized state.
        ok &= shoot_dialog(dialog, out.filePath(QStringLiteral("assign_class_dialog.png")));
        ok &= shoot_dialog_at_minimum(dialog, out.filePath(QStringLiteral("assign_class_dialog_min.png")));
    }
    return ok;
}

// Signs in an accountant first and then records the month's expenses in that name, since the scope
// for them comes from the session. After the page come the expense form in two states, the payroll
// detail and the export dialog.
bool write_finance(const QDir& out) {
    SeededRun run;
    bool ok = run.ready() && run.configure_data_folder();
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    run.add_user(QStringLiteral("ketoan"), UserRole::ACCOUNTANT, center);
    // Only this profile has a salary; the three others have none, so the payroll form below is
    // given people with and without an amount to start from.
    store_profile<TeacherProfileRepository>(
        build_teacher_profile_doc(center, QStringLiteral("Nguyễn Văn An"), {.salary = 12500000}));
    store_profile<TeacherProfileRepository>(
        build_teacher_profile_doc(center, QStringLiteral("Trần Thị Bình")));
    store_profile<StaffProfileRepository>(
        build_staff_profile_doc(center, QStringLiteral("Đỗ Thị Lan"), QStringLiteral("Lễ tân")));
    store_profile<StaffProfileRepository>(
        build_staff_profile_doc(center, QStringLiteral("Hồ Văn Minh"), QStringLiteral("Kế toán trưởng")));
    if (!ok || !run.sign_in(QStringLiteral("ketoan")))
        return false;

    // The page opens on the current month.
    const QDate today = QDate::currentDate();
    // A day beyond the end of the month is brought back to its last day: 31 gives 30 in April. The
    // days used below, 3, 5, 12 and 28, exist in every month, so they are never changed.
    const auto day = [&today](int number) {
        return QDate(today.year(), today.month(), std::min(number, today.daysInMonth()))
            .toString(u"dd/MM/yyyy");
    };
    // Read after the sign-in above, since before it there would be no accountant to take the scope
    // from.
    const ActorScope actor = ActorScope::from_user(run.auth.current_user());
    ExpenseService service;
    // Records one expense and gives its id, or an empty text when the service created none. The
    // payroll is left empty for ordinary expenses.
    const auto add = [&](const QString& date, const QString& category, const QString& title,
                         const Value& amount, const QString& party, const QString& notes,
                         Array payroll = {}) {
        // The members are filled by position, and their order isn't that of the parameters above:
        // title and amount come before the category here. Swapping two texts would still compile
        // and would put them in the wrong fields.
        ExpenseData data{
            date, title, amount, category, party, notes, std::move(payroll), QStringLiteral("Kế toán")};
        return service.create_expense(actor, data).id.value_or(QString());
    };
    // The title takes the date without its day: 28/03/2026 cut after three characters leaves
    // 03/2026. The amount passed is 0 and the figures are in the payroll lines, which add up to
    // 31,000,000; in the first, 12,500,000 and an extra 1,000,000 make 13,500,000. The id is kept
    // for the detail dialog.
    const QString salary = add(day(28), SALARY_CATEGORY, u"Lương tháng " + day(28).mid(3), 0,
                               QStringLiteral("Nhân sự"), QStringLiteral("Chuyển khoản ngày 28"),
                               Array{PayrollItem{{},
                                                 QStringLiteral("teacher"),
                                                 QStringLiteral("Nguyễn Văn An"),
                                                 QStringLiteral("Giáo viên"),
                                                 12500000,
                                                 1000000,
                                                 13500000,
                                                 QStringLiteral("Lớp IELTS tăng cường")}
                                         .to_document(),
                                     PayrollItem{{},
                                                 QStringLiteral("teacher"),
                                                 QStringLiteral("Trần Thị Bình"),
                                                 QStringLiteral("Giáo viên"),
                                                 10000000,
                                                 0,
                                                 10000000,
                                                 {}}
                                         .to_document(),
                                     PayrollItem{{},
                                                 QStringLiteral("staff"),
                                                 QStringLiteral("Đỗ Thị Lan"),
                                                 QStringLiteral("Lễ tân"),
                                                 7000000,
                                                 0,
                                                 7000000,
                                                 {}}
                                         .to_document(),
                                     PayrollItem{{},
                                                 QStringLiteral("bonus"),
                                                 QStringLiteral("Thưởng chuyên cần"),
                                                 QStringLiteral("Thưởng"),
                                                 0,
                                                 500000,
                                                 500000,
                                                 QStringLiteral("Cả tổ")}
                                         .to_document()});
    // Three ordinary expenses with amounts from 480,000 to 165,000,000, so the amount column is
    // shown with both short and long figures. Two of them have no note.
    add(day(5), QStringLiteral("Điện nước"), QStringLiteral("Tiền điện tháng trước"), 2350000,
        QStringLiteral("EVN Hà Nội"), {});
    add(day(3), QStringLiteral("Thuê mặt bằng"), QStringLiteral("Thuê tầng 2, 12 Lê Lợi"), 165000000,
        QStringLiteral("Bà Nguyễn Thị Hoa"), QStringLiteral("Hợp đồng 12 tháng"));
    add(day(12), QStringLiteral("Văn phòng phẩm"), QStringLiteral("Giấy in, bút lông bảng"), 480000,
        QStringLiteral("Nhà sách Minh Khai"), {});
    ok &= shoot_page(run.auth, QStringLiteral("finance"), out.filePath(QStringLiteral("finance_view.png")));

    const auto shoot = [&ok, &out](QDialog& dialog, const QString& name) {
        ok &= shoot_dialog(dialog, out.filePath(name));
    };
    {
        // No category is chosen here, so the form keeps the one it opens with, and the payroll
        // editor is filled in directly. The bonus row is added before the fields are set, so that
        // it is there to be seen.
        ExpenseFormDialog dialog(actor);
        dialog.payroll_editor()->add_bonus_row();
        dialog.payroll_editor()->bonus_field(0)->set_value(1000000);
        dialog.payroll_editor()->note_field(0)->setText(QStringLiteral("Lớp IELTS tăng cường"));
        shoot(dialog, QStringLiteral("expense_form_salary.png"));
    }
    {
        ExpenseFormDialog dialog(actor);
        // Choosing an ordinary category is the only change, so the two pictures show the same form
        // with and without a salary expense.
        dialog.category_box()->setCurrentText(QStringLiteral("Điện nước"));
        shoot(dialog, QStringLiteral("expense_form_simple.png"));
    }
    // The salary id is empty if the expense wasn't created. The expense is therefore fetched
    // first, and the detail dialog is built only when there is one.
    if (const std::optional<Document> expense = service.get_expense(actor, salary)) {
        PayrollExpenseDetailDialog dialog(*expense);
        shoot(dialog, QStringLiteral("payroll_detail_dialog.png"));
    }
    {
        ExpenseExportDialog dialog;
        shoot(dialog, QStringLiteral("expense_export_dialog.png"));
    }
    return ok;
}

// Creates products, one receipt and two issues through the service, as the program would, then
// signs in and shoots the stock page. The dialogs after it get lists read from the service and are
// filled in but not submitted.
bool write_inventory(const QDir& out) {
    SeededRun run;
    bool ok = run.ready() && run.configure_data_folder();
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    const QString owner = run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    // The scope is written out by hand, so the stock can be seeded before anyone signs in.
    const ActorScope actor{UserRole::CENTER_OWNER, center, {}, owner};
    InventoryService stock;
    struct Seed {
        const char* name;
        const char* unit;
        qint64 quantity;
        qint64 price;
    };
    // Two of the products are edge cases: the notebooks have no unit, and the cards have a
    // quantity of 0.
    for (const Seed& seed :
         {Seed{"Giáo trình IELTS Foundation", "quyển", 24, 185000},
          Seed{"Bút bi Thiên Long", "cây", 150, 5000}, Seed{"Vở kẻ ô 200 trang", "", 7, 15000},
          Seed{"Balo Hoa Mai", "cái", 12, 250000}, Seed{"Thẻ học viên", "thẻ", 0, 20000}})
        stock.create_product(actor, {.name = QString::fromUtf8(seed.name),
                                     .unit = QString::fromUtf8(seed.unit),
                                     .quantity = Value(seed.quantity),
                                     .unit_price = Value(seed.price)});
    // The products are read back to learn their ids, since the results of the create calls aren't
    // kept.
    const std::vector<Document> products = stock.list_products(actor);
    // Finds a product's id by its exact name and gives an empty text when there is no match. The
    // names asked for below must therefore stay the same as the seeded ones.
    const auto id_of = [&products](const QString& name) {
        for (const Document& product : products)
            if (product.value(u"name").text() == name)
                return product.value(u"_id").text();
        return QString();
    };
    const QString book = id_of(QStringLiteral("Giáo trình IELTS Foundation"));
    const QString pen = id_of(QStringLiteral("Bút bi Thiên Long"));
    const QString bag = id_of(QStringLiteral("Balo Hoa Mai"));
    // A receipt with two lines, worth 10 x 185,000 + 100 x 5,000 = 2,350,000. It comes before the
    // two issues, in the code as well as by date.
    stock.create_receipt(actor, {.supplier = QStringLiteral("Nhà sách Fahasa"),
                                 .receipt_date = QStringLiteral("02/03/2026"),
                                 .notes = QStringLiteral("Đợt đầu học kỳ"),
                                 .lines = {{.product_id = book, .quantity = 10, .unit_price = 185000},
                                           {.product_id = pen, .quantity = 100, .unit_price = 5000}}});
    // An issue paid by transfer and without a code of its own, worth 8 x 185,000 = 1,480,000. The
    // 8 taken out are fewer than the 24 seeded.
    stock.create_issue(actor, {.recipient = QStringLiteral("Lớp IELTS 6.5 - K12"),
                               .issue_date = QStringLiteral("05/03/2026"),
                               .payment_method = QStringLiteral("transfer"),
                               .lines = {{.product_id = book, .quantity = 8, .unit_price = 185000}}});
    // The second issue differs in each of these points: it is paid in cash, has its own code and a
    // note, and has two lines that make 250,000 + 2 x 5,000 = 260,000.
    stock.create_issue(actor, {.recipient = QStringLiteral("Nguyễn Minh Anh"),
                               .issue_date = QStringLiteral("06/03/2026"),
                               .payment_method = QStringLiteral("cash"),
                               .issue_code = QStringLiteral("PX-2026-002"),
                               .notes = QStringLiteral("Mua kèm khoá học"),
                               .lines = {{.product_id = bag, .quantity = 1, .unit_price = 250000},
                                         {.product_id = pen, .quantity = 2, .unit_price = 5000}}});
    if (!ok || !run.sign_in(QStringLiteral("chu")))
        return false;
    ok &=
        shoot_page(run.auth, QStringLiteral("inventory"), out.filePath(QStringLiteral("inventory_view.png")));

    const auto shoot = [&ok, &out](QDialog& dialog, const QString& name) {
        ok &= shoot_dialog(dialog, out.filePath(name));
    };
    // The forms open maximized; a user may restore them down to their minimum.
    const auto shoot_both = [&ok, &out](QDialog& dialog, const QString& name) {
        // The name comes without an extension here, unlike in shoot above, because two names are
        // made from it: name.png and name_min.png. If the body scrolls at the minimum size,
        // name_min_end.png is added. The minimum comes second, since it ends the maximized state.
        ok &= shoot_dialog(dialog, out.filePath(name + QStringLiteral(".png")));
        ok &= shoot_dialog_at_minimum(dialog, out.filePath(name + QStringLiteral("_min.png")));
    };
    // The list from before the receipt and the issues may no longer be current, so the dialogs get
    // one read after them.
    const std::vector<Document> fresh = stock.list_products(actor);
    {
        InventoryReceiptDialog dialog(fresh);
        dialog.supplier_edit()->setText(QStringLiteral("Nhà sách Fahasa"));
        // The first line picks an existing product by its id, so it doesn't depend on the order of
        // the entries.
        dialog.picker(0)->setCurrentIndex(dialog.picker(0)->findData(book));
        // The quantity is a spin box in column 2 of this table. The cast is used unchecked, so the
        // column must hold one.
        qobject_cast<QSpinBox*>(dialog.line_table()->cellWidget(0, 2))->setValue(5);
        // The second line exists only after this click, so it has to come before picker(1) is
        // used. The name typed there is not among the seeded products, which shows the case of a
        // product entered by hand.
        dialog.add_line_button()->click();
        dialog.picker(1)->setEditText(QStringLiteral("Sổ tay Hoa Mai"));
        shoot_both(dialog, QStringLiteral("inventory_receipt_dialog"));
    }
    {
        InventoryIssueDialog dialog(fresh);
        dialog.recipient_edit()->setText(QStringLiteral("Lớp Tiếng Anh thiếu nhi - Starters"));
        dialog.cash_button()->setChecked(true);
        dialog.code_edit()->setText(QStringLiteral("PX-2026-003"));
        // Ticks the first two products and moves them into the issue with the button, the way a
        // user selects several at once.
        for (int i = 0; i < 2; ++i)
            dialog.product_list()->item(i)->setCheckState(Qt::Checked);
        dialog.add_selected_button()->click();
        // In this table the quantity is in column 3, not in column 2 as in the receipt. The row
        // exists because the button above has just added it.
        qobject_cast<QSpinBox*>(dialog.line_table()->cellWidget(0, 3))->setValue(2);
        // The third product is ticked after the button was pressed, so it stays ticked without a
        // line: the picture shows added products and a waiting selection together.
        dialog.product_list()->item(2)->setCheckState(Qt::Checked);
        shoot_both(dialog, QStringLiteral("inventory_issue_dialog"));
    }
    {
        // The histories are read at this point, after the receipt and the issues were created, and
        // are passed in as plain lists.
        InventoryIssueHistoryDialog dialog(stock.list_issues(actor));
        shoot(dialog, QStringLiteral("inventory_issue_history.png"));
    }
    {
        InventoryReceiptHistoryDialog dialog(stock.list_receipts(actor));
        shoot(dialog, QStringLiteral("inventory_receipt_history.png"));
    }
    {
        // Uses the first product of the list, whichever that is. The list must not be empty here,
        // which the products seeded above provide for.
        InventoryProductDialog dialog(fresh.front());
        shoot(dialog, QStringLiteral("inventory_product_dialog.png"));
    }
    {
        InventoryXntExportDialog dialog;
        shoot(dialog, QStringLiteral("inventory_xnt_export_dialog.png"));
    }
    return ok;
}

// The student import of a center owner with a previewed workbook: valid rows,
// a row without a name and class texts that are not found or not unique.
bool write_student_import(const QDir& out) {
    // Builds classes and a real workbook, lets the dialog read the file through its own button and
    // shoots the preview at two sizes. The import itself isn't started, so no student is stored.
    SeededRun run;
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Hoa Mai"));
    const QString owner_id = run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    if (!run.ready())
        return false;
    // Two classes have the same name and differ only in their code, which is what makes that name
    // ambiguous in the workbook below.
    const QList<std::pair<QString, QString>> classes{{QStringLiteral("Toán 6"), QStringLiteral("T6")},
                                                     {QStringLiteral("Anh 6"), QStringLiteral("A6-1")},
                                                     {QStringLiteral("Anh 6"), QStringLiteral("A6-2")},
                                                     {QStringLiteral("IELTS 5.0"), QStringLiteral("IE5")}};
    for (const auto& [name, code] : classes) {
        ClassroomFields fields;
        fields.class_code = code;
        Document cls = build_classroom_doc(center, name, 9, 2026, fields);
        ClassroomRepository().insert(cls);
    }
    const QString path = run.scratch(QStringLiteral("student_import_preview.xlsx"));
    // The first row is the header. The class cells below it cover a name with a second class by
    // code in lower case, the name that two classes share, a class that doesn't exist and a plain
    // code, T6. The third student row has no name, and the last one has no phone.
    const QList<QList<Value>> rows{{"Họ tên *", "SĐT", "Ngày ghi danh", "Lớp tại trung tâm", "Ghi chú"},
                                   {"Nguyễn Minh Anh", "0912345678", "05/09/2026", "Toán 6, ie5", ""},
                                   {"Trần Gia Bảo", "0987654321", "06/09/2026", "Anh 6", "Học thử"},
                                   {"", "0909000111", "", "Toán 6", ""},
                                   {"Lê Thảo Vy", "0933222111", "", "Lý 7", ""},
                                   {"Phạm Quốc Huy", "", "07/09/2026", "T6", ""}};
    // Without the file there would be nothing to preview, so the function ends before the dialog
    // is built.
    if (!write_sheets_workbook(path, {{QStringLiteral("HocSinh"), rows}}))
        return false;

    StudentService students;
    ClassroomService class_service;
    // The dialog gets the owner's scope directly, as nobody signs in on this screen, and the two
    // services declared before it, which outlive it.
    StudentImportDialog dialog({UserRole::CENTER_OWNER, center, {}, owner_id}, students, class_service);
    // The answer must be set before the button is pressed, because the click asks for a file at
    // once and gets this path instead of waiting for a person to choose one.
    FileChooserSeam::set_next_answer(path);
    dialog.choose_button()->click();
    // The dialog opens maximized; a user may restore it down to its minimum.
    const bool ok =
        shoot_dialog(dialog, out.filePath(QStringLiteral("student_import_dialog.png"))) &&
        shoot_dialog_at_minimum(dialog, out.filePath(QStringLiteral("student_import_dialog_min.png")));
    // Runs after both pictures, whether or not they were saved, and leaves the result alone. If
    // the first picture fails, the second isn't tried, because the two are joined with &&.
    QFile::remove(path);
    return ok;
}

}  // namespace

// The list through which the functions above are reached: they are in an unnamed namespace, so
// nothing outside can call them by name. An entry holds a key, a description and the function,
// which takes the output folder and returns whether its pictures were written. A new screen needs
// an entry here with a key not yet used.
QList<Screen> app_screens() {
    return {
        {QStringLiteral("login"), QStringLiteral("the login screen online and in local mode"), write_login},
        {QStringLiteral("main_window"),
         QStringLiteral("the main window of a teacher, the operator and a group admin"), write_main_windows},
        {QStringLiteral("tour"), QStringLiteral("the first two steps of a guided tour"), write_tour},
        {QStringLiteral("users"), QStringLiteral("the users page of the operator and of a center owner"),
         write_users},
        {QStringLiteral("laptop"), QStringLiteral("the login screen and the users page at 1024x640"),
         write_laptop},
        {QStringLiteral("personnel"),
         QStringLiteral("the teachers and staff pages of an owner, with their edit and view dialogs"),
         write_personnel},
        {QStringLiteral("centers"),
         QStringLiteral("the operator's centers page with three centers, and its create and campus dialogs"),
         write_centers},
        {QStringLiteral("classes"),
         QStringLiteral(
             "the classes page of an owner with a few classes, the class history and the finish dialog"),
         write_classes},
        {QStringLiteral("assign_class"),
         QStringLiteral("the dialog that adds several ticked students to a class, on an owner's data"),
         write_assign_class},
        {QStringLiteral("class_dialog"), QStringLiteral("the class form for a new class and for editing one"),
         write_class_dialogs},
        {QStringLiteral("student_dialog"),
         QStringLiteral("the student form, the student profile and a student's classes"),
         write_student_dialogs},
        {QStringLiteral("finance"),
         QStringLiteral(
             "an accountant's expenses page with a payroll, the expense form, the payroll detail and "
             "the export dialog"),
         write_finance},
        {QStringLiteral("inventory"),
         QStringLiteral("an owner's stock page with its product, receipt, issue, history and export dialogs"),
         write_inventory},
        {QStringLiteral("student_import"),
         QStringLiteral("the student import dialog with a previewed workbook and its row messages"),
         write_student_import},
    };
}
