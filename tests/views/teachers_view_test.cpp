/*
 * Drives the teacher list page and its dialogs against real repositories and checks both what the
 * user sees and what ends up stored. The shared fixture stores three profiles that differ in
 * account link and active state, and the tests read their rows by name. Dialogs are answered by a
 * script or by a preset answer, which must be in place before the click that opens them. The boxes
 * that were shown are then read back from a shared record, so tests clear it between steps. Since
 * the list can reload after a click has returned, row changes are polled for instead of read at
 * once.
 */
#include "views/teachers/teachers_view.h"

#include "models/teacher_profile.h"
#include "reports/workbook_reader.h"
#include "repositories/classroom_repository.h"
#include "repositories/teacher_profile_repository.h"
#include "repositories/user_repository.h"
#include "support/automatic_dialogs.h"
#include "views/personnel_view_fixture.h"
#include "views/teachers/teacher_dialogs.h"
#include "views/users/account_dialogs.h"
#include "views/users/password_dialogs.h"
#include "widgets/inputs.h"
#include "widgets/profile_shells.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace {

// Each test gets the same starting data: An is active and linked to a login, Bình is inactive
// without one, Cường is active without one. Those three combinations decide which row actions,
// questions and side effects a test can expect, so changing one profile here shifts expectations
// in many tests.
class TeachersViewTest : public PersonnelViewTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the users and profiles below are all placed in
        // its center.
        PersonnelViewTest::SetUp();
        add_user(QStringLiteral("nv"), UserRole::STAFF, center, {}, {QStringLiteral("teachers")});
        add_user(QStringLiteral("tong"), UserRole::GROUP_ADMIN, center);
        // The account is made before the profile because its id goes into the profile's user_id,
        // and that link is what turns An into a teacher with a login.
        an_account = add_user(QStringLiteral("gv.an"), UserRole::TEACHER, center);
        an = teacher(QStringLiteral("Nguyễn Văn An"),
                     {.teacher_code = QStringLiteral("GV001"),
                      .phone = QStringLiteral("0901 111 222"),
                      .specialty = QStringLiteral("IELTS")},
                     {{QStringLiteral("user_id"), oid(an_account)}});
        // The lower-case code is deliberate: together with GV001 it lets a search for "gv0" show
        // that letter case is ignored.
        binh = teacher(QStringLiteral("Trần Thị Bình"), {.teacher_code = QStringLiteral("gv02")},
                       {{QStringLiteral("is_active"), false}});
        // Cường has no code, specialty or phone, so his row shows the dashes. His email and work
        // unit are not table columns, which lets the search test prove that hidden fields are
        // searched too.
        cuong = teacher(QStringLiteral("Lê Văn Cường"),
                        {.email = QStringLiteral("cuong@hoamai.vn"), .work_unit = QStringLiteral("Tổ Toán")});
    }

    // Stores a profile in the fixture's center and returns its id. The extra document carries
    // entries set outside the field struct, such as user_id or is_active.
    QString teacher(const QString& name, const TeacherProfileFields& fields = {},
                    const Document& extra = {}) {
        return store(TeacherProfileRepository(), build_teacher_profile_doc(center, name, fields), extra);
    }
    // Reads the database afresh on each call, so an assertion sees what was saved and not what the
    // page still holds. The result is empty once the profile has been deleted.
    static std::optional<Document> stored(const QString& id) {
        return TeacherProfileRepository().find_by_id(id);
    }
    static qint64 profile_count() { return TeacherProfileRepository().count({}); }

    TeachersView* view() const { return static_cast<TeachersView*>(page.get()); }
    // Column 1 holds the full name. A negative result means that no such row is shown, which the
    // polling conditions rely on. Rows are looked up again after a reload because their positions
    // can shift.
    int row_named(const QString& name) const { return row_of(name, 1); }

    // All four are ids in text form and need oid() before they go into a document or an update.
    // The first is a user id, the other three are profile ids.
    QString an_account, an, binh, cuong;
};

// The column lists are compared in row order, so one wrong sort breaks them all. With L before N
// before T, row 0 is Cường, row 1 An and row 2 Bình, and the later index-based checks depend on
// that.
TEST_F(TeachersViewTest, TableShowsEveryProfileWithDashesStatusAndGreyInactiveRows) {
    open_page<TeachersView>(QStringLiteral("chu"));
    EXPECT_EQ(headers(), (QStringList{QStringLiteral("Mã GV"), QStringLiteral("Họ tên"),
                                      QStringLiteral("Chuyên môn"), QStringLiteral("Số điện thoại"),
                                      QStringLiteral("Trạng thái"), QStringLiteral("Thao tác")}));
    // By name in code-point order, inactive profiles included.
    EXPECT_EQ(column_texts(1), (QStringList{QStringLiteral("Lê Văn Cường"), QStringLiteral("Nguyễn Văn An"),
                                            QStringLiteral("Trần Thị Bình")}));
    EXPECT_EQ(column_texts(0),
              (QStringList{QStringLiteral("—"), QStringLiteral("GV001"), QStringLiteral("gv02")}));
    EXPECT_EQ(column_texts(2),
              (QStringList{QStringLiteral("—"), QStringLiteral("IELTS"), QStringLiteral("—")}));
    EXPECT_EQ(column_texts(3),
              (QStringList{QStringLiteral("—"), QStringLiteral("0901 111 222"), QStringLiteral("—")}));
    EXPECT_EQ(column_texts(4), (QStringList{QStringLiteral("Hoạt động"), QStringLiteral("Hoạt động"),
                                            QStringLiteral("Vô hiệu")}));
    // Row 2 is Bình, the one inactive profile, and row 1 is An, who is active. Checking both shows
    // that the grey follows the status and is not applied to the whole table.
    EXPECT_TRUE(row_muted(2));
    EXPECT_FALSE(row_muted(1));
    EXPECT_EQ(table()->item(1, 3)->toolTip(), QStringLiteral("0901 111 222"));
    EXPECT_EQ(result_count(), QStringLiteral("Hiển thị 3 giáo viên"));
    EXPECT_EQ(page->shell().texts().title, QStringLiteral("Quản lý giáo viên"));
    EXPECT_EQ(page->create_button()->objectName(), QStringLiteral("tourCreateTeacher"));
    EXPECT_EQ(table()->columnWidth(0), 90);
    EXPECT_EQ(table()->columnWidth(3), 140);
    EXPECT_EQ(table()->columnWidth(4), 110);
    // The action column and the row height are checked as minimums, so larger values pass, while
    // the widths above must match exactly.
    EXPECT_GE(table()->columnWidth(5), 152);
    EXPECT_GE(table()->rowHeight(0), 56);
}

// Runs one page per role and compares the full action lists in order. The owner gets the password
// action for a linked profile and the create-login action for an unlinked one. Staff get neither,
// and the group admin may only view.
TEST_F(TeachersViewTest, RowActionsFollowTheRoleAndTheLinkedAccount) {
    struct Case {
        QString username;
        bool read_only;
        QStringList linked;    // Nguyễn Văn An: active, with an account
        QStringList inactive;  // Trần Thị Bình: inactive, no account
    };
    const QString view = QStringLiteral("Xem"), edit = QStringLiteral("Sửa"),
                  password = QStringLiteral("Mật khẩu"), login = QStringLiteral("Tạo tài khoản"),
                  off = QStringLiteral("Vô hiệu"), on = QStringLiteral("Kích hoạt"),
                  remove = QStringLiteral("Xóa");
    for (const Case& c :
         {Case{QStringLiteral("chu"),
               false,
               {view, edit, password, off, remove},
               {view, edit, login, on, remove}},
          Case{QStringLiteral("nv"), false, {view, edit, off, remove}, {view, edit, on, remove}},
          Case{QStringLiteral("tong"), true, {view}, {view}}}) {
        SCOPED_TRACE(c.username.toStdString());
        // Ends the session of the previous round so that the page is opened under this round's
        // user alone.
        auth.logout();
        open_page<TeachersView>(c.username);
        EXPECT_EQ(table()->rowCount(), 3);
        EXPECT_EQ(actions(row_named(QStringLiteral("Nguyễn Văn An"))), c.linked);
        EXPECT_EQ(actions(row_named(QStringLiteral("Trần Thị Bình"))), c.inactive);
        // A lone "Xem" stands inline; every other row has the drop-down.
        EXPECT_EQ(drop_down(0) == nullptr, c.read_only);
        EXPECT_EQ(page->create_button()->isHidden(), c.read_only);
        EXPECT_FALSE(page->export_button()->isHidden());
        EXPECT_EQ(page->shell().texts().title,
                  c.read_only ? QStringLiteral("Danh sách giáo viên") : QStringLiteral("Quản lý giáo viên"));
    }
    // Checked after the loop, so it reads the page left open by the last case, the read-only group
    // admin. Reordering the cases would break it.
    EXPECT_EQ(page->shell().texts().subtitle,
              QStringLiteral("Xem giáo viên của toàn bộ hoặc từng cơ sở — chỉ xem."));
}

TEST_F(TeachersViewTest, SearchIgnoresLetterCaseButNotAccents) {
    open_page<TeachersView>(QStringLiteral("chu"));
    struct Case {
        QString search;
        QStringList names;
    };
    // One page serves all cases, so each search must replace the one before it, and the final
    // empty search must bring back all three rows. "  NGUYỄN " finds An because outer spaces and
    // case are ignored, while "nguyen" finds nobody since ễ and e stay different. "1 222" matches
    // inside the phone number 0901 111 222.
    for (const Case& c :
         {Case{QStringLiteral("gv0"), {QStringLiteral("Nguyễn Văn An"), QStringLiteral("Trần Thị Bình")}},
          Case{QStringLiteral("  NGUYỄN "), {QStringLiteral("Nguyễn Văn An")}},
          Case{QStringLiteral("nguyen"), {}},
          Case{QStringLiteral("tổ toán"), {QStringLiteral("Lê Văn Cường")}},
          Case{QStringLiteral("hoamai.vn"), {QStringLiteral("Lê Văn Cường")}},
          Case{QStringLiteral("1 222"), {QStringLiteral("Nguyễn Văn An")}},
          Case{QString(),
               {QStringLiteral("Lê Văn Cường"), QStringLiteral("Nguyễn Văn An"),
                QStringLiteral("Trần Thị Bình")}}}) {
        SCOPED_TRACE(c.search.toStdString());
        page->search_field()->setText(c.search);
        EXPECT_EQ(column_texts(1), c.names);
        // The count follows the filter and not the stored total: "gv0" gives 2 and "nguyen" gives
        // 0, although three profiles exist.
        EXPECT_EQ(result_count(), QStringLiteral("Hiển thị %1 giáo viên").arg(c.names.size()));
    }
}

TEST_F(TeachersViewTest, MissingNameIsRefusedAndTheFormOpensAgainAsTyped) {
    open_page<TeachersView>(QStringLiteral("chu"));
    QString code_on_reopen;
    {
        // The steps are used up in the order the dialogs appear: the form, the error box, then the
        // form again. The last step only reads the code and cancels, since pressing save again
        // would repeat the refusal.
        DialogScript script(
            {DialogScript::fill<TeacherDialog>(
                 [](TeacherDialog& d) {
                     // Three spaces instead of nothing, to show that the name is trimmed before it
                     // is checked for being empty.
                     d.name_edit()->setText(QStringLiteral("   "));
                     d.code_edit()->setText(QStringLiteral("GV009"));
                 },
                 QStringLiteral("Lưu hồ sơ")),
             DialogScript::press(QStringLiteral("OK")),
             DialogScript::fill<TeacherDialog>(
                 [&code_on_reopen](TeacherDialog& d) { code_on_reopen = d.code_edit()->text(); },
                 QStringLiteral("Hủy"))});
        page->create_button()->click();
        // Proves that the third dialog really opened. Without it, a form that never came back
        // would show up only as an empty code further down.
        EXPECT_TRUE(script.finished());
    }
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Thêm giáo viên"), QStringLiteral("Lỗi"),
                                     QStringLiteral("Thêm giáo viên")}));
    EXPECT_EQ(last_text_titled(QStringLiteral("Lỗi")), QStringLiteral("Nhập họ tên."));
    EXPECT_EQ(code_on_reopen, QStringLiteral("GV009"));
    // Three is the number of profiles made in the set-up, so neither the refused save nor the
    // cancelled form added one.
    EXPECT_EQ(profile_count(), 3);

    // Emptying the name of an existing profile is refused the same way.
    AutomaticDialogs::reset();
    {
        DialogScript script({DialogScript::fill<TeacherDialog>(
            [](TeacherDialog& d) {
                d.name_edit()->clear();
                d.specialty_edit()->setText(QStringLiteral("Toán"));
            },
            QStringLiteral("Lưu hồ sơ"))});
        act(row_named(QStringLiteral("Nguyễn Văn An")), QStringLiteral("Sửa"));
    }
    EXPECT_EQ(last_text_titled(QStringLiteral("Lỗi")), QStringLiteral("Nhập họ tên."));
    // The specialty typed in the same form must not be saved either: a refused name rejects the
    // whole edit, so the stored value is still IELTS and not Toán.
    EXPECT_EQ(stored(an)->string(u"specialty"), QStringLiteral("IELTS"));
    EXPECT_EQ(stored(an)->string(u"full_name"), QStringLiteral("Nguyễn Văn An"));
}

// Also covers how typed text becomes stored values. The name is trimmed, the salary text turns
// into a number, and the comma list turns into an array.
TEST_F(TeachersViewTest, StaffUserAddsWithoutBeingAskedAboutALogin) {
    open_page<TeachersView>(QStringLiteral("nv"));
    {
        DialogScript script({DialogScript::fill<TeacherDialog>(
            [](TeacherDialog& d) {
                d.name_edit()->setText(QStringLiteral(" Phạm Thu Hà "));
                d.specialty_edit()->setText(QStringLiteral("Toán"));
                d.salary_edit()->setText(QStringLiteral("12000000"));
                // Splitting at the commas gives four pieces, of which two are blank. Those are
                // dropped and the others trimmed, leaving exactly two entries.
                d.qualifications_edit()->setText(QStringLiteral("Cử nhân, , Thạc sĩ ,"));
            },
            QStringLiteral("Lưu hồ sơ"))});
        page->create_button()->click();
    }
    ASSERT_TRUE(wait_until([this] { return row_named(QStringLiteral("Phạm Thu Hà")) >= 0; }));
    // A login question would raise this count to two. On failure the recorded boxes are printed,
    // so the unexpected one can be read from the log.
    EXPECT_EQ(MessageBoxSeam::shown().size(), 1u) << boxes().join(u'\n').toStdString();
    const std::vector<Document> found = TeacherProfileRepository().find_all(
        Document{{QStringLiteral("full_name"), QStringLiteral("Phạm Thu Hà")}});
    // Stops the test here if the profile is missing, since indexing an empty vector in the lines
    // below would be undefined behaviour.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].value(u"salary"), Value(12000000));
    EXPECT_EQ(found[0].value(u"qualifications"),
              Value(Array{QStringLiteral("Cử nhân"), QStringLiteral("Thạc sĩ")}));
    EXPECT_EQ(found[0].value(u"specialty").text(), QStringLiteral("Toán"));
    EXPECT_FALSE(found[0].contains(u"user_id"));
}

TEST_F(TeachersViewTest, OwnerAddsAndMakesTheLoginRightAway) {
    open_page<TeachersView>(QStringLiteral("chu"));
    const QString password = QStringLiteral("MatKhauMoi9");
    {
        // Four dialogs in a row hang on one click: the profile form, the question, the account
        // form and the success box. The click returns only after the whole chain has been
        // answered, so everything can be checked directly below.
        DialogScript script(
            {DialogScript::fill<TeacherDialog>(
                 [](TeacherDialog& d) { d.name_edit()->setText(QStringLiteral("Phạm Thu Hà")); },
                 QStringLiteral("Lưu hồ sơ")),
             DialogScript::press(QStringLiteral("Có")),
             DialogScript::fill<CreateAccountFromProfileDialog>(
                 [password](CreateAccountFromProfileDialog& d) {
                     d.username_edit()->setText(QStringLiteral("gv.ha"));
                     d.password_edit()->setText(password);
                 },
                 QStringLiteral("Tạo tài khoản")),
             DialogScript::press(QStringLiteral("OK"))});
        page->create_button()->click();
        EXPECT_TRUE(script.finished());
    }
    EXPECT_EQ(last_text_titled(QStringLiteral("Tạo tài khoản đăng nhập?")),
              QStringLiteral("Đã tạo hồ sơ giáo viên \"Phạm Thu Hà\".\n"
                             "Bạn có muốn tạo luôn tài khoản đăng nhập cho giáo viên này không?"));
    const QString created = last_text_titled(QStringLiteral("Tạo tài khoản thành công"));
    EXPECT_TRUE(created.endsWith(QStringLiteral("\nTên đăng nhập: gv.ha"))) << created.toStdString();
    // The success box repeats the username but must never show the password that was just typed.
    EXPECT_FALSE(created.contains(password));

    const std::optional<Document> account = UserRepository().find_by_username(QStringLiteral("gv.ha"));
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->string(u"role"), QStringLiteral("TEACHER"));
    // The new row has to exist and already offer the password action. The row alone is not enough,
    // because that action depends on the link to the account and not just on the new profile.
    ASSERT_TRUE(wait_until([this] {
        const int row = row_named(QStringLiteral("Phạm Thu Hà"));
        return row >= 0 && actions(row).contains(QStringLiteral("Mật khẩu"));
    }));
    const std::vector<Document> found = TeacherProfileRepository().find_all(
        Document{{QStringLiteral("full_name"), QStringLiteral("Phạm Thu Hà")}});
    ASSERT_EQ(found.size(), 1u);
    // Checks the link itself: the profile's user_id must equal the _id of the account found by
    // username, not merely be present.
    EXPECT_EQ(found[0].value(u"user_id").text(), account->value(u"_id").text());
}

// The form map's checklist rules, on a dialog over a profile with stored files.
TEST(TeacherDialogTest, ChecklistRowsKeepStoredFilesAndUploadOnlyFilesThatExist) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Returns the path of a file that is really on disk. The QFile is closed when the lambda ends,
    // so the content has been flushed before a dialog looks at it.
    const auto make_file = [&dir](const QString& name) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4");
        return file.fileName();
    };
    const QString stored_cv = QStringLiteral("/data/teachers/cv.pdf");
    const QString stored_degree = QStringLiteral("/data/teachers/bang.pdf");
    // Sets up each way a row can start. cv and degree have a stored file but no tick in the
    // checklist, certificate has a tick but no file, and contract and health_check have neither.
    Document profile =
        build_teacher_profile_doc(new_id().hex(), QStringLiteral("Nguyễn Văn An"),
                                  {.salary = 12500000,
                                   .qualifications = {QStringLiteral("Cử nhân"), QStringLiteral("Thạc sĩ")},
                                   .document_checklist = Document{{QStringLiteral("certificate"), true}},
                                   .document_files = Document{{QStringLiteral("cv"), stored_cv},
                                                              {QStringLiteral("degree"), stored_degree}}});
    profile.set(QStringLiteral("_id"), new_id());

    // Passing a profile makes this the edit form. The default-constructed dialog at the end of the
    // test is the form for adding, with its own title and header text.
    TeacherDialog dialog(profile);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sửa giáo viên"));
    EXPECT_EQ(dialog.qualifications_edit()->text(), QStringLiteral("Cử nhân, Thạc sĩ"));
    EXPECT_EQ(dialog.salary_edit()->text(), QStringLiteral("12,500,000"));
    const auto& rows = dialog.document_rows();
    ASSERT_EQ(rows.size(), 5u);
    QList<bool> ticked;
    for (const auto& row : rows)
        ticked << row.checkbox->isChecked();
    // A stored file counts as a tick even when the checklist does not say so. That makes cv and
    // degree true through their files, certificate true through its tick, and the last two false.
    EXPECT_EQ(ticked, (QList<bool>{true, true, true, false, false}));
    EXPECT_EQ(rows[0].checkbox->text(), QStringLiteral("Sơ yếu lý lịch"));

    const auto pick = [](FilePickerWidget* picker, const QString& path) {
        // The answer must be set before the click, because the click asks for the file at once.
        FileChooserSeam::set_next_answer(path);
        picker->pick_button()->click();
    };
    rows[0].picker->clear_button()->click();  // cv: picker cleared
    rows[1].checkbox->setChecked(false);      // degree: unticked, file stored
    rows[2].checkbox->setChecked(false);      // certificate: unticked, no file
    // The file is there when it is picked and gone when the data is collected. This shows that
    // existence is checked on reading the form and not only at the moment of choosing.
    const QString gone = make_file(QStringLiteral("hop_dong.pdf"));
    pick(rows[3].picker, gone);  // contract: chosen, then deleted
    ASSERT_TRUE(QFile::remove(gone));
    const QString health = make_file(QStringLiteral("suc_khoe.pdf"));
    pick(rows[4].picker, health);  // health_check: chosen, on disk
    dialog.name_edit()->setText(QStringLiteral("  Nguyễn Văn Anh "));
    dialog.certificates_edit()->setText(QStringLiteral(" TESOL ,CELTA,"));
    dialog.notes_edit()->setPlainText(QStringLiteral("  Dạy lớp 9 \n"));

    // The tick follows the file where there is one. Clearing the cv picker and unticking degree
    // change nothing, because both have stored files. Certificate has no file, so its unticked box
    // counts. The contract file has vanished, so that row stays false, and health_check becomes
    // true through the picked file although nobody ticked its box.
    const PersonnelFormData data = dialog.get_data();
    EXPECT_EQ(data.fields.value(u"document_checklist"),
              Value(Document{{QStringLiteral("cv"), true},
                             {QStringLiteral("degree"), true},
                             {QStringLiteral("certificate"), false},
                             {QStringLiteral("contract"), false},
                             {QStringLiteral("health_check"), true}}));
    // A newly picked file does not appear here, only in the pending uploads. health_check
    // therefore has no path yet, while cv and degree keep their stored ones.
    EXPECT_EQ(data.fields.value(u"document_files"),
              Value(Document{{QStringLiteral("cv"), stored_cv},
                             {QStringLiteral("degree"), stored_degree},
                             {QStringLiteral("certificate"), QString()},
                             {QStringLiteral("contract"), QString()},
                             {QStringLiteral("health_check"), QString()}}));
    // Two files were picked but only one still exists. The deleted contract file is left out, so
    // the upload step never receives a path that cannot be read.
    ASSERT_EQ(data.pending_uploads.size(), 1u);
    EXPECT_EQ(data.pending_uploads[0], std::make_pair(QStringLiteral("health_check"), health));
    EXPECT_EQ(data.fields.value(u"full_name"), Value(QStringLiteral("Nguyễn Văn Anh")));
    EXPECT_EQ(data.fields.value(u"certificates"),
              Value(Array{QStringLiteral("TESOL"), QStringLiteral("CELTA")}));
    EXPECT_EQ(data.fields.value(u"professional_notes"), Value(QStringLiteral("Dạy lớp 9")));
    // The salary was not touched, so this is the round trip of the grouped text: 12500000 is shown
    // as "12,500,000" and read back as the same number.
    EXPECT_EQ(data.fields.value(u"salary"), Value(12500000));
    // The header follows the name while it is typed.
    EXPECT_EQ(dialog.shell()->name_label()->text(), QStringLiteral("Nguyễn Văn Anh"));

    TeacherDialog fresh;
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Thêm giáo viên"));
    EXPECT_EQ(fresh.shell()->name_label()->text(), QStringLiteral("Giáo viên mới"));
    // An empty salary field is read as 0, not as a missing value.
    EXPECT_EQ(fresh.get_data().fields.value(u"salary"), Value(0));
    // The chooser's answer is shared state that outlives this test, so it is cleared to keep it
    // from reaching a later one.
    FileChooserSeam::reset();
}

// Saving and uploading are separate steps, and a failed upload does not undo the save. Both rounds
// edit the same profile and pick the same kind of file; only the data folder differs, and with it
// the title and text of the closing box.
TEST_F(TeachersViewTest, EditSavesThenUploadsAndReportsAFailedUploadUnderItsOwnTitle) {
    struct Case {
        bool data_folder;
        QString title;
    };
    // Without a data folder first: setting one is recorded for good.
    for (const Case& c : {Case{false, QStringLiteral("Hồ sơ")}, Case{true, QStringLiteral("Kết quả")}}) {
        SCOPED_TRACE(c.title.toStdString());
        if (c.data_folder) {
            ASSERT_TRUE(FileManager::instance().set_data_folder(root() + QStringLiteral("/data")).ok);
        }
        auth.logout();
        AutomaticDialogs::reset();
        open_page<TeachersView>(QStringLiteral("chu"));
        const QString cv = write_file(QStringLiteral("in/cv.pdf"), "%PDF-1.4");
        // Each round saves a different specialty. With one shared value, the second round would
        // find the first round's text already in the table and in the store, and would pass
        // without saving anything.
        const QString specialty = c.data_folder ? QStringLiteral("Toán") : QStringLiteral("Lý");
        {
            DialogScript script({DialogScript::fill<TeacherDialog>(
                [cv, specialty](TeacherDialog& d) {
                    d.specialty_edit()->setText(specialty);
                    FileChooserSeam::set_next_answer(cv);
                    d.document_rows()[0].picker->pick_button()->click();
                },
                QStringLiteral("Lưu hồ sơ"))});
            act(row_named(QStringLiteral("Lê Văn Cường")), QStringLiteral("Sửa"));
        }
        const std::optional<Document> saved = stored(cuong);
        EXPECT_EQ(saved->string(u"specialty"), specialty);
        // Reads the cv path out of the nested document. It stays empty after a failed upload and
        // points to a file below the data folder after a successful one.
        const QString path = saved->value(u"document_files").as_document().value(u"cv").text();
        EXPECT_EQ(last_box().title, c.title);
        if (c.data_folder) {
            EXPECT_EQ(last_text_titled(c.title), QStringLiteral("Cập nhật hồ sơ giáo viên thành công."));
            EXPECT_TRUE(path.startsWith(root() + QStringLiteral("/data"))) << path.toStdString();
            EXPECT_TRUE(QFileInfo(path).isFile());
        } else {
            // Only the start is compared. It names the row whose file failed, and the reason after
            // the colon is left open.
            EXPECT_TRUE(
                last_text_titled(c.title).startsWith(QStringLiteral("Một số file không tải được: cv: ")));
            EXPECT_TRUE(path.isEmpty());
        }
        // Saved either way, and the list shows it.
        ASSERT_TRUE(wait_until([this, specialty] { return column_texts(2).contains(specialty); }));
    }
}

// The page acts on a list that can be out of date, so the link is written behind its back. Without
// a fresh read, the action would offer a second login for a profile that already has one.
TEST_F(TeachersViewTest, MakingALoginRereadsTheProfileFirst) {
    open_page<TeachersView>(QStringLiteral("chu"));
    // Linked on another machine after the list was loaded.
    const QString account = add_user(QStringLiteral("gv.cuong"), UserRole::TEACHER, center);
    // Has to come after the page is opened. Done earlier, the row would already offer the password
    // action, and the create-login action used below would not be there.
    TeacherProfileRepository().update(oid(cuong), Document{{QStringLiteral("user_id"), oid(account)}});
    act(row_named(QStringLiteral("Lê Văn Cường")), QStringLiteral("Tạo tài khoản"));
    EXPECT_EQ(boxes(),
              QStringList{QStringLiteral("Thông báo: Hồ sơ \"Lê Văn Cường\" đã có tài khoản đăng nhập.")});
    // The refused action also reloads the list, so the outdated row corrects itself without the
    // user doing anything.
    ASSERT_TRUE(wait_until([this] {
        return actions(row_named(QStringLiteral("Lê Văn Cường"))).contains(QStringLiteral("Mật khẩu"));
    }));

    // Declining the login question after adding leaves the new profile free.
    AutomaticDialogs::reset();
    {
        DialogScript script({DialogScript::fill<TeacherDialog>(
                                 [](TeacherDialog& d) { d.name_edit()->setText(QStringLiteral("Đặng Mai")); },
                                 QStringLiteral("Lưu hồ sơ")),
                             DialogScript::press(QStringLiteral("Không"))});
        page->create_button()->click();
    }
    // An exact list, so declining the question must not open the account form or any further box.
    // The profile itself is kept, as the row polled for below shows.
    EXPECT_EQ(titles(),
              (QStringList{QStringLiteral("Thêm giáo viên"), QStringLiteral("Tạo tài khoản đăng nhập?")}));
    ASSERT_TRUE(wait_until([this] {
        const int row = row_named(QStringLiteral("Đặng Mai"));
        return row >= 0 && actions(row).contains(QStringLiteral("Tạo tài khoản"));
    }));
}

TEST_F(TeachersViewTest, DeactivationAsksAndNamesTheLinkedLoginActivationDoesNot) {
    open_page<TeachersView>(QStringLiteral("chu"));
    {
        DialogScript script({DialogScript::press(QStringLiteral("Không"))});
        act(row_named(QStringLiteral("Nguyễn Văn An")), QStringLiteral("Vô hiệu"));
    }
    EXPECT_EQ(last_text_titled(QStringLiteral("Xác nhận")),
              QStringLiteral("Vô hiệu hóa hồ sơ giáo viên \"Nguyễn Văn An\"?\n"
                             "Tài khoản đăng nhập liên kết cũng sẽ bị vô hiệu hóa."));
    EXPECT_EQ(MessageBoxSeam::shown().size(), 1u);
    // Compared with "not false" instead of "true", so a profile without the field passes as active
    // as well.
    EXPECT_NE(stored(an)->value(u"is_active"), Value(false));

    {
        DialogScript script({DialogScript::press(QStringLiteral("Có"))});
        act(row_named(QStringLiteral("Nguyễn Văn An")), QStringLiteral("Vô hiệu"));
    }
    EXPECT_EQ(last_text_titled(QStringLiteral("Kết quả")), QStringLiteral("Đã vô hiệu hóa hồ sơ giáo viên."));
    // Both records have to change: switching the profile off also switches off the login it is
    // linked to, as the question announced.
    EXPECT_EQ(stored(an)->value(u"is_active"), Value(false));
    EXPECT_EQ(UserRepository().find_by_id(an_account)->value(u"is_active"), Value(false));
    ASSERT_TRUE(wait_until([this] { return row_muted(row_named(QStringLiteral("Nguyễn Văn An"))); }));

    // A profile without a login is asked about without the account line;
    // switching one on asks nothing.
    AutomaticDialogs::reset();
    act(row_named(QStringLiteral("Lê Văn Cường")), QStringLiteral("Vô hiệu"));
    // The full text is compared, so an added account line would fail here. Cường has no login that
    // could be affected.
    EXPECT_EQ(last_text_titled(QStringLiteral("Xác nhận")),
              QStringLiteral("Vô hiệu hóa hồ sơ giáo viên \"Lê Văn Cường\"?"));
    AutomaticDialogs::reset();
    act(row_named(QStringLiteral("Trần Thị Bình")), QStringLiteral("Kích hoạt"));
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("Kết quả: Đã kích hoạt hồ sơ giáo viên.")});
    EXPECT_EQ(stored(binh)->value(u"is_active"), Value(true));
}

// The linked account is the part that staff may not change. Its refusal has to stop the whole
// action, because a switched-off profile with a working login would leave the two records out of
// step.
TEST_F(TeachersViewTest, ARefusedAccountStepIsShownAndLeavesTheProfile) {
    // A STAFF user may switch profiles but not the TEACHER account linked to one.
    open_page<TeachersView>(QStringLiteral("nv"));
    {
        DialogScript script({DialogScript::press(QStringLiteral("Có"))});
        act(row_named(QStringLiteral("Nguyễn Văn An")), QStringLiteral("Vô hiệu"));
    }
    EXPECT_EQ(last_box().title, QStringLiteral("Lỗi"));
    EXPECT_NE(stored(an)->value(u"is_active"), Value(false));
    EXPECT_NE(UserRepository().find_by_id(an_account)->value(u"is_active"), Value(false));
}

// Goes through three outcomes: a confirmed delete that is refused because of a class, a confirmed
// delete that also removes the login, and one that is not confirmed.
TEST_F(TeachersViewTest, DeleteConfirmsThenGoesThroughTheService) {
    ClassroomRepository classes;
    // One class taught by Cường is enough to block his deletion, and its name 10A1 has to turn up
    // in the error text.
    Document lop{{QStringLiteral("center_id"), oid(center)},
                 {QStringLiteral("name"), QStringLiteral("10A1")},
                 {QStringLiteral("teacher_id"), oid(cuong)}};
    classes.insert(lop);
    open_page<TeachersView>(QStringLiteral("chu"));

    MessageBoxSeam::set_next_answer(QStringLiteral("Xóa vĩnh viễn"));
    act(row_named(QStringLiteral("Lê Văn Cường")), QStringLiteral("Xóa"));
    // Index 0 is the confirmation, since it is the first box after the page was opened. The later
    // steps clear the record so that the same index keeps this meaning.
    EXPECT_TRUE(MessageBoxSeam::shown()[0].text.contains(QStringLiteral("giáo viên \"Lê Văn Cường\"")));
    EXPECT_TRUE(MessageBoxSeam::shown()[0].text.contains(
        QStringLiteral("Hồ sơ, checklist và liên kết tài khoản sẽ bị xóa.")));
    EXPECT_FALSE(MessageBoxSeam::shown()[0].text.contains(QStringLiteral("Tài khoản đăng nhập liên kết")));
    EXPECT_EQ(last_text_titled(QStringLiteral("Lỗi")),
              QStringLiteral("Giáo viên đang phụ trách lớp: 10A1. Hãy đổi GV trước khi xóa."));
    // Even a confirmed delete leaves the profile in place while a class still refers to it.
    EXPECT_TRUE(stored(cuong).has_value());

    AutomaticDialogs::reset();
    MessageBoxSeam::set_next_answer(QStringLiteral("Xóa vĩnh viễn"));
    act(row_named(QStringLiteral("Nguyễn Văn An")), QStringLiteral("Xóa"));
    EXPECT_TRUE(MessageBoxSeam::shown()[0].text.contains(
        QStringLiteral("Tài khoản đăng nhập liên kết cũng sẽ bị xóa.")));
    EXPECT_EQ(last_text_titled(QStringLiteral("Kết quả")),
              QStringLiteral("Đã xóa hồ sơ giáo viên vĩnh viễn."));
    // The profile and its account go together, so no login is left behind without a profile.
    EXPECT_FALSE(stored(an).has_value());
    EXPECT_FALSE(UserRepository().find_by_id(an_account).has_value());
    ASSERT_TRUE(wait_until([this] { return row_named(QStringLiteral("Nguyễn Văn An")) < 0; }));

    // Not confirmed: nothing happens.
    AutomaticDialogs::reset();
    // No answer is set this time, so the confirm button is not chosen. The count of one shows that
    // the question appeared and no result box came after it.
    act(row_named(QStringLiteral("Trần Thị Bình")), QStringLiteral("Xóa"));
    EXPECT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_TRUE(stored(binh).has_value());
}

// The proof is a real login with the new password, since the result box alone would not show that
// the linked account was changed. The owner is logged out first so that the login starts without a
// session.
TEST_F(TeachersViewTest, PasswordResetChangesTheLinkedLogin) {
    open_page<TeachersView>(QStringLiteral("chu"));
    const QString password = QStringLiteral("DoiMatKhau77");
    {
        DialogScript script({DialogScript::fill<ResetPasswordDialog>(
            [password](ResetPasswordDialog& d) {
                d.password_edit()->setText(password);
                d.confirm_edit()->setText(password);
            },
            QStringLiteral("Lưu mật khẩu"))});
        act(row_named(QStringLiteral("Nguyễn Văn An")), QStringLiteral("Mật khẩu"));
    }
    EXPECT_EQ(last_box().title, QStringLiteral("Kết quả"));
    EXPECT_FALSE(last_box().text.contains(password));
    auth.logout();
    EXPECT_TRUE(auth.login(QStringLiteral("gv.an"), password).ok);
}

TEST_F(TeachersViewTest, ViewShowsTheStoredProfileAndOpensOnlyStoredFiles) {
    // Written before the page opens, so the dialog works from a profile that already has a salary
    // and one file entry. That entry is a path no upload produced.
    TeacherProfileRepository().update(
        oid(an), Document{{QStringLiteral("salary"), 12500000},
                          {QStringLiteral("document_files"),
                           Document{{QStringLiteral("cv"), QStringLiteral("/etc/passwd")}}}});
    open_page<TeachersView>(QStringLiteral("tong"));
    act(row_named(QStringLiteral("Nguyễn Văn An")), QStringLiteral("Xem"));
    EXPECT_EQ(last_box().title, QStringLiteral("Hồ sơ — Nguyễn Văn An"));

    // Built directly over the stored profile so that the labels and buttons inside can be reached,
    // which the recorded box does not allow.
    TeacherViewDialog dialog(*stored(an));
    QStringList values;
    for (QLabel* label : dialog.findChildren<QLabel*>(QStringLiteral("profileFieldVal")))
        values << label->text();
    // Fields without a value show a dash instead of being left out, so the list keeps nine
    // entries. The stored number 12500000 appears grouped and with its currency sign.
    EXPECT_EQ(values,
              (QStringList{QStringLiteral("GV001"), QStringLiteral("0901 111 222"), QStringLiteral("—"),
                           QStringLiteral("IELTS"), QStringLiteral("—"), QStringLiteral("12,500,000 đ"),
                           QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")}));
    QPushButton* open = nullptr;
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Mở file"))
            open = button;
    // The loop leaves the pointer null when no button has that text, so this must stop the test
    // before the click.
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(last_box().title, QStringLiteral("Không mở được file"));

    // Without a salary the field is empty; without a name the title says who.
    Document nameless = build_teacher_profile_doc(center, QString());
    // Removes the key altogether, so the title's fallback is tested for a missing name and not for
    // an empty one.
    nameless.remove(u"full_name");
    TeacherViewDialog unnamed(nameless);
    EXPECT_EQ(unnamed.windowTitle(), QStringLiteral("Hồ sơ — Giáo viên"));
}

TEST_F(TeachersViewTest, ExportWritesTheShownRowsEvenForTheReadOnlyPage) {
    open_page<TeachersView>(QStringLiteral("tong"));
    // Clears both records before every export, so each check below sees the boxes and file
    // requests of one export only. The answer is set after the reset and before the click.
    const auto export_as = [this](const QString& answer) {
        AutomaticDialogs::reset();
        SaveFileChooserSeam::reset();
        SaveFileChooserSeam::set_next_answer(answer);
        page->export_button()->click();
    };

    // Teachers exist, but the search shows none.
    page->search_field()->setText(QStringLiteral("không ai"));
    export_as(root() + QStringLiteral("/out/none"));
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("Xuất Excel: Không có giáo viên để xuất.")});
    // With no rows to write, the page must not ask for a file name at all, even though an answer
    // was waiting.
    EXPECT_TRUE(SaveFileChooserSeam::requests().empty());

    page->search_field()->setText(QStringLiteral("gv0"));
    export_as(root() + QStringLiteral("/out/ds"));
    // The answer had no extension, so "ds" must become "ds.xlsx". The success box has to name this
    // completed path and not the one that was chosen.
    const QString written = root() + QStringLiteral("/out/ds.xlsx");
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].title, QStringLiteral("Xuất danh sách giáo viên"));
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].proposed, QStringLiteral("danh_sach_giao_vien.xlsx"));
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].filter, QStringLiteral("Excel (*.xlsx)"));
    EXPECT_EQ(boxes(), QStringList{u"Xuất Excel: Đã xuất 2 giáo viên ra file:\n" + written});
    const WorkbookReader workbook(written);
    const WorkbookSheet* sheet = workbook.sheet(QStringLiteral("Danh sách GV"));
    ASSERT_NE(sheet, nullptr);
    QStringList cells;
    for (const QList<Value>& row : sheet->rows())
        for (const Value& value : row)
            cells << value.text();
    // contains() on the list compares whole cells, so each value must fill a cell of its own.
    // GV001 and gv02 are the two profiles left by the search "gv0".
    EXPECT_TRUE(cells.contains(QStringLiteral("HOA MAI")));
    EXPECT_TRUE(cells.contains(QStringLiteral("GV001")));
    EXPECT_TRUE(cells.contains(QStringLiteral("gv02")));
    EXPECT_FALSE(cells.contains(QStringLiteral("Cường")));

    // A name that ends in .xlsx in any case is kept; a cancelled dialog ends quietly.
    export_as(root() + QStringLiteral("/out/Ban.XLSX"));
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/out/Ban.XLSX")).isFile());
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/out/Ban.XLSX.xlsx")));
    export_as(QString());
    // The record was cleared at the start of this export, so an empty one means that cancelling
    // shows neither a success nor an error box.
    EXPECT_TRUE(MessageBoxSeam::shown().empty());

    // A folder that cannot be made: the failure is named.
    const QString blocker = write_file(QStringLiteral("blocker"), "x");
    // The parent of the chosen path is an ordinary file, so no folder can exist there and the
    // write must fail, whatever rights the test runs with.
    export_as(blocker + QStringLiteral("/ds.xlsx"));
    EXPECT_TRUE(last_text_titled(QStringLiteral("Lỗi")).startsWith(QStringLiteral("Không thể xuất file: ")))
        << boxes().join(u'\n').toStdString();
}

}  // namespace
