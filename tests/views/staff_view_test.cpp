/*
 * Opens the staff page as different users over a fresh set of profiles and checks the table, the
 * forms and the login accounts tied to them. SetUp stores three profiles that differ in salary,
 * files, login and active state, and the tests find them again by name in the table or by id in
 * the repository. Dialogs are modal, so a DialogScript or a queued answer is put in place before
 * the click that opens them. Afterwards the tests read the recorded boxes, then the stored
 * documents, then the table, waiting where it refreshes later.
 */
#include "views/staff/staff_view.h"

#include "models/staff_profile.h"
#include "repositories/staff_profile_repository.h"
#include "repositories/user_repository.h"
#include "support/automatic_dialogs.h"
#include "views/personnel_view_fixture.h"
#include "views/staff/staff_dialogs.h"
#include "views/users/account_dialogs.h"
#include "widgets/inputs.h"

#include <QComboBox>
#include <QLabel>

namespace {

// Maps each checklist key to a path made of the prefix, the key and ".pdf", so with the prefix
// "/d/" a key k gets "/d/k.pdf". A profile that carries this document counts as complete, which is
// what the "5/5" checks rest on.
Document all_files(const QString& prefix) {
    Document files;
    // The explicit QString settles the value's type, since the joined expression is not a QString
    // where Qt's string builder is switched on.
    for (const QString& key : STAFF_CHECKLIST_KEYS)
        files.set(key, QString(prefix + key + QStringLiteral(".pdf")));
    return files;
}

class StaffViewTest : public PersonnelViewTest {
protected:
    void SetUp() override {
        // The base fixture runs first, because the accounts and profiles below are created in its
        // center.
        PersonnelViewTest::SetUp();
        // The accounts come before the profiles, as each profile stores its account's id in
        // user_id.
        lan_account = add_user(QStringLiteral("nv.lan"), UserRole::STAFF, center);
        minh_account = add_user(QStringLiteral("nv.minh"), UserRole::STAFF, center);
        // Reception, no stored salary, every file but no tick, a live login.
        lan = staff(
            QStringLiteral("Đỗ Thị Lan"), QStringLiteral("Lễ tân"),
            {.phone = QStringLiteral("0902 333 444"), .document_files = all_files(QStringLiteral("/d/"))},
            {{QStringLiteral("user_id"), oid(lan_account)}});
        // Reception with its own salary and a login switched off elsewhere.
        minh = staff(QStringLiteral("Hồ Văn Minh"), QStringLiteral("LỄ TÂN"), {.salary = 7200000},
                     {{QStringLiteral("user_id"), oid(minh_account)}});
        // The change goes straight to the user repository and bypasses the page, so the account is
        // off while the profile that points to it stays active.
        UserRepository().update(oid(minh_account), Document{{QStringLiteral("is_active"), false}});
        // Inactive, no keyword, no login.
        khoa = staff(QStringLiteral("Vũ Minh Khoa"), QStringLiteral("Bảo vệ"), {},
                     {{QStringLiteral("is_active"), false}});
    }

    // Stores a profile in the fixture's center and returns its id as text. The extra document is
    // laid over the built one, and SetUp uses it to link a login or to make a profile inactive.
    QString staff(const QString& name, const QString& position, const StaffProfileFields& fields = {},
                  const Document& extra = {}) {
        return store(StaffProfileRepository(), build_staff_profile_doc(center, name, position, fields),
                     extra);
    }
    // Reads the profile from the repository on each call, so a test sees what was really written
    // and not what the page holds. The result is empty once the profile is deleted.
    static std::optional<Document> stored(const QString& id) {
        return StaffProfileRepository().find_by_id(id);
    }
    // Looks in column 0, the name, which stays first even when the campus column is added. The
    // result is negative while no row has that name. Row numbers change with sorting and
    // refreshes, so look the row up again after each action.
    int row_named(const QString& name) const { return row_of(name, 0); }

    // The first two are account ids and the last three are profile ids; a test that mixes them up
    // would query the wrong repository.
    QString lan_account, minh_account, lan, minh, khoa;
};

TEST_F(StaffViewTest, TableShowsSalaryDocumentsAndLoginsWithoutAStatusColumn) {
    open_page<StaffView>(QStringLiteral("chu"));
    EXPECT_EQ(headers(), (QStringList{QStringLiteral("Họ tên"), QStringLiteral("Vị trí"),
                                      QStringLiteral("Lương"), QStringLiteral("SĐT"), QStringLiteral("Hồ sơ"),
                                      QStringLiteral("Tài khoản"), QStringLiteral("Thao tác")}));
    // The order goes by code point and not by the Vietnamese alphabet: "Đ" is U+0110, so it sorts
    // after "H" and "V". The later column checks list their values in this same row order.
    EXPECT_EQ(column_texts(0), (QStringList{QStringLiteral("Hồ Văn Minh"), QStringLiteral("Vũ Minh Khoa"),
                                            QStringLiteral("Đỗ Thị Lan")}));
    // Minh shows his stored 7,200,000. The other two store no salary, so the amount comes from the
    // position: 8,000,000 for "Bảo vệ", which matches no keyword, and 7,000,000 for "Lễ tân".
    EXPECT_EQ(column_texts(2), (QStringList{QStringLiteral("7,200,000 đ"), QStringLiteral("8,000,000 đ"),
                                            QStringLiteral("7,000,000 đ")}));
    EXPECT_EQ(column_texts(3), (QStringList{QString(), QString(), QStringLiteral("0902 333 444")}));
    // The count follows the files and not the ticks: Lan has five files and no tick, yet reads as
    // complete.
    EXPECT_EQ(column_texts(4),
              (QStringList{QStringLiteral("0/5"), QStringLiteral("0/5"), QStringLiteral("5/5 ✓")}));
    // Three states of a login: a lock for an account that is switched off, a dash text for a
    // profile without one, and a check mark for a live one.
    EXPECT_EQ(column_texts(5), (QStringList{QStringLiteral("🔒 nv.minh"), QStringLiteral("— Chưa có —"),
                                            QStringLiteral("✓ nv.lan")}));
    EXPECT_EQ(table()->item(0, 5)->textAlignment(), int(Qt::AlignCenter));
    // A login switched off elsewhere leaves the profile itself untouched.
    EXPECT_FALSE(row_muted(row_named(QStringLiteral("Hồ Văn Minh"))));
    // Muting follows the profile's own is_active, which is false here, and not the state of a
    // login.
    EXPECT_TRUE(row_muted(row_named(QStringLiteral("Vũ Minh Khoa"))));
    EXPECT_EQ(result_count(), QStringLiteral("Hiển thị 3 nhân viên"));
    EXPECT_FALSE(page->create_button()->isHidden());
    EXPECT_EQ(page->export_button(), nullptr);
    EXPECT_EQ(page->shell().texts().title, QStringLiteral("Quản lý nhân sự"));
    // The third and fourth buttons depend on the row. Khoa has no login and is inactive, so he
    // gets account creation and activation.
    EXPECT_EQ(actions(row_named(QStringLiteral("Vũ Minh Khoa"))),
              (QStringList{QStringLiteral("Xem"), QStringLiteral("Sửa"), QStringLiteral("Tạo tài khoản"),
                           QStringLiteral("Kích hoạt"), QStringLiteral("Xóa")}));
    // Lan has a login and is active, so the same two places hold the password button and
    // deactivation.
    EXPECT_EQ(actions(row_named(QStringLiteral("Đỗ Thị Lan"))),
              (QStringList{QStringLiteral("Xem"), QStringLiteral("Sửa"), QStringLiteral("Mật khẩu"),
                           QStringLiteral("Vô hiệu"), QStringLiteral("Xóa")}));
    EXPECT_GE(table()->columnWidth(6), 152);

    // The search covers the position and ignores case beyond ASCII: "lễ" finds both "Lễ tân" and
    // "LỄ TÂN".
    page->search_field()->setText(QStringLiteral("lễ"));
    EXPECT_EQ(column_texts(0), (QStringList{QStringLiteral("Hồ Văn Minh"), QStringLiteral("Đỗ Thị Lan")}));
    // Accents are not folded, so the plain spelling finds neither receptionist.
    page->search_field()->setText(QStringLiteral("le tan"));
    EXPECT_EQ(table()->rowCount(), 0);
}

TEST_F(StaffViewTest, CampusColumnOnlyForTheGroupAdministratorOfSeveralCampuses) {
    const QString chain = add_center(QStringLiteral("Sen Vàng"), true);
    // One branch under the chain is enough for its administrator to get the campus column; the
    // fixture's center has none.
    const QString q1 = add_branch(chain, QStringLiteral("Cơ sở Quận 1"));
    add_user(QStringLiteral("tong"), UserRole::GROUP_ADMIN, chain);
    // The same role in a center without branches, to show that the role alone does not bring the
    // column.
    add_user(QStringLiteral("tong.don"), UserRole::GROUP_ADMIN, center);
    store(StaffProfileRepository(),
          build_staff_profile_doc(chain, QStringLiteral("An"), QStringLiteral("Kế toán")));
    store(StaffProfileRepository(), build_staff_profile_doc(chain, QStringLiteral("Bảo"),
                                                            QStringLiteral("Kế toán"), {.branch_id = q1}));
    // A fresh id that belongs to no branch stands for a profile whose campus cannot be found.
    store(StaffProfileRepository(),
          build_staff_profile_doc(chain, QStringLiteral("Chi"), QStringLiteral("Kế toán")),
          {{QStringLiteral("branch_id"), new_id()}});

    open_page<StaffView>(QStringLiteral("tong"));
    EXPECT_EQ(headers()[1], QStringLiteral("Cơ sở"));
    // A missing campus and an unknown one read differently: An has no branch_id and gets the "not
    // assigned" text, while Chi has one that resolves to nothing and gets a dash.
    EXPECT_EQ(column_texts(1), (QStringList{QStringLiteral("Chưa gán cơ sở"), QStringLiteral("Cơ sở Quận 1"),
                                            QStringLiteral("—")}));
    // The campus column moves salary from index 2 to 3. All three are "Kế toán" without a stored
    // salary, so each shows that position's 9,000,000.
    EXPECT_EQ(column_texts(3), QStringList(3, QStringLiteral("9,000,000 đ")));

    // Neither user may see the column: one is a group administrator without branches, the other
    // the owner account used by the other tests.
    for (const QString& username : {QStringLiteral("tong.don"), QStringLiteral("chu")}) {
        auth.logout();
        open_page<StaffView>(username);
        EXPECT_FALSE(headers().contains(QStringLiteral("Cơ sở"))) << username.toStdString();
    }
}

TEST_F(StaffViewTest, NameAndPositionAreBothRequired) {
    open_page<StaffView>(QStringLiteral("chu"));
    {
        // Fills in the name alone and saves, so the position is what is missing.
        DialogScript script({DialogScript::fill<StaffDialog>(
            [](StaffDialog& d) { d.name_edit()->setText(QStringLiteral("Phan Thị Thu")); },
            QStringLiteral("Lưu hồ sơ"))});
        page->create_button()->click();
    }
    // The form comes up again after the error box, so a refused save does not end the entry.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Thêm nhân viên"), QStringLiteral("Lỗi"),
                                     QStringLiteral("Thêm nhân viên")}));
    EXPECT_EQ(last_text_titled(QStringLiteral("Lỗi")), QStringLiteral("Nhập họ tên và vị trí."));
    // Still the three profiles of SetUp, so nothing was stored before the check failed.
    EXPECT_EQ(StaffProfileRepository().count({}), 3);

    // Clears the recorded boxes; otherwise the error text from the first half could satisfy the
    // check in the second.
    AutomaticDialogs::reset();
    {
        // Editing takes the same check from the other side: the name is there and the position is
        // emptied.
        DialogScript script({DialogScript::fill<StaffDialog>(
            [](StaffDialog& d) { d.position_edit()->clear(); }, QStringLiteral("Lưu hồ sơ"))});
        act(row_named(QStringLiteral("Đỗ Thị Lan")), QStringLiteral("Sửa"));
    }
    EXPECT_EQ(last_text_titled(QStringLiteral("Lỗi")), QStringLiteral("Nhập họ tên và vị trí."));
    // The stored position is read back to show that the refused edit left the profile alone.
    EXPECT_EQ(stored(lan)->string(u"position"), QStringLiteral("Lễ tân"));
}

TEST_F(StaffViewTest, AddAsksAboutALoginAndMakesOneWithTheStaffRole) {
    open_page<StaffView>(QStringLiteral("chu"));
    {
        // The steps answer three dialogs in the order they open: the profile form, the question
        // about a login, and the account form. A change in that order in the page breaks the
        // script.
        DialogScript script({DialogScript::fill<StaffDialog>(
                                 [](StaffDialog& d) {
                                     d.name_edit()->setText(QStringLiteral("Phan Thị Thu"));
                                     // The spaces around the position and the empty item between
                                     // the commas are deliberate; the checks below expect both to
                                     // be gone.
                                     d.position_edit()->setText(QStringLiteral(" Kế toán trưởng "));
                                     d.assignments_edit()->setText(QStringLiteral("Thu học phí, , Sổ sách"));
                                 },
                                 QStringLiteral("Lưu hồ sơ")),
                             DialogScript::press(QStringLiteral("Có")),
                             DialogScript::fill<CreateAccountFromProfileDialog>(
                                 [](CreateAccountFromProfileDialog& d) {
                                     d.username_edit()->setText(QStringLiteral("nv.thu"));
                                     d.password_edit()->setText(QStringLiteral("MatKhau2026"));
                                 },
                                 QStringLiteral("Tạo tài khoản"))});
        page->create_button()->click();
        // Proves that all three dialogs came up; without it a skipped question would show only as
        // a missing account.
        EXPECT_TRUE(script.finished());
    }
    EXPECT_EQ(last_text_titled(QStringLiteral("Tạo tài khoản đăng nhập?")),
              QStringLiteral("Đã tạo hồ sơ nhân viên \"Phan Thị Thu\".\n"
                             "Bạn có muốn tạo luôn tài khoản đăng nhập cho nhân viên này không?"));
    const std::optional<Document> account = UserRepository().find_by_username(QStringLiteral("nv.thu"));
    // Stops the test before the empty optional is read, and prints the recorded boxes, which
    // usually tell why no account was made.
    ASSERT_TRUE(account.has_value()) << boxes().join(u'\n').toStdString();
    EXPECT_EQ(account->string(u"role"), QStringLiteral("STAFF"));
    const std::vector<Document> found = StaffProfileRepository().find_all(
        Document{{QStringLiteral("full_name"), QStringLiteral("Phan Thị Thu")}});
    // Must hold before found[0] is used, and also rules out a second profile made along with the
    // account.
    ASSERT_EQ(found.size(), 1u);
    // The link is stored on the profile: its user_id holds the new account's id. Both are compared
    // as text.
    EXPECT_EQ(found[0].value(u"user_id").text(), account->value(u"_id").text());
    EXPECT_EQ(found[0].string(u"position"), QStringLiteral("Kế toán trưởng"));
    // "Thu học phí, , Sổ sách" is split at the commas, trimmed, and its blank middle part dropped,
    // which leaves two entries.
    EXPECT_EQ(found[0].value(u"assignments"),
              Value(Array{QStringLiteral("Thu học phí"), QStringLiteral("Sổ sách")}));
    // The table may refresh after the dialogs close, so the row is searched anew on each try. The
    // row test comes first because item() gives a null pointer for a row that does not exist.
    ASSERT_TRUE(wait_until([this] {
        const int row = row_named(QStringLiteral("Phan Thị Thu"));
        return row >= 0 && table()->item(row, 5)->text() == QStringLiteral("✓ nv.thu");
    }));
    // The form's salary was left empty, so the amount comes from the position; "Kế toán trưởng" is
    // paid the same 9,000,000 as "Kế toán".
    EXPECT_EQ(table()->item(row_named(QStringLiteral("Phan Thị Thu")), 2)->text(),
              QStringLiteral("9,000,000 đ"));
}

TEST_F(StaffViewTest, DeactivatingAndDeletingCarryTheLinkedLogin) {
    open_page<StaffView>(QStringLiteral("chu"));
    {
        DialogScript script({DialogScript::press(QStringLiteral("Có"))});
        act(row_named(QStringLiteral("Đỗ Thị Lan")), QStringLiteral("Vô hiệu"));
    }
    // The question names the linked login as well, since confirming it changes two documents.
    EXPECT_EQ(last_text_titled(QStringLiteral("Xác nhận")),
              QStringLiteral("Vô hiệu hóa hồ sơ nhân viên \"Đỗ Thị Lan\"?\n"
                             "Tài khoản đăng nhập liên kết cũng sẽ bị vô hiệu hóa."));
    EXPECT_EQ(last_text_titled(QStringLiteral("Kết quả")), QStringLiteral("Đã vô hiệu hóa hồ sơ nhân viên."));
    // The account is read from its own repository, so this holds only if the change reached the
    // user and not just the profile.
    EXPECT_EQ(UserRepository().find_by_id(lan_account)->value(u"is_active"), Value(false));
    // The account cell greys with the rest of the row and shows the lock.
    ASSERT_TRUE(wait_until([this] {
        const int row = row_named(QStringLiteral("Đỗ Thị Lan"));
        return row >= 0 && row_muted(row) && table()->item(row, 5)->text() == QStringLiteral("🔒 nv.lan");
    }));

    // Empties the record so that shown()[0] below is the delete question and not the earlier
    // confirmation.
    AutomaticDialogs::reset();
    // Deletion is confirmed by a button with its own label, not by the "Có" that deactivation
    // takes.
    MessageBoxSeam::set_next_answer(QStringLiteral("Xóa vĩnh viễn"));
    // Runs on the profile that was just deactivated, so it also shows that an inactive row can
    // still be deleted.
    act(row_named(QStringLiteral("Đỗ Thị Lan")), QStringLiteral("Xóa"));
    EXPECT_TRUE(MessageBoxSeam::shown()[0].text.contains(QStringLiteral("nhân viên \"Đỗ Thị Lan\"")));
    EXPECT_TRUE(MessageBoxSeam::shown()[0].text.contains(
        QStringLiteral("Tài khoản đăng nhập liên kết cũng sẽ bị xóa.")));
    EXPECT_EQ(last_text_titled(QStringLiteral("Kết quả")),
              QStringLiteral("Đã xóa hồ sơ nhân viên vĩnh viễn."));
    // Both documents are gone, so no login is left behind without its profile.
    EXPECT_FALSE(stored(lan).has_value());
    EXPECT_FALSE(UserRepository().find_by_id(lan_account).has_value());
}

TEST_F(StaffViewTest, ViewShowsThePositionDefaultSalary) {
    open_page<StaffView>(QStringLiteral("chu"));
    act(row_named(QStringLiteral("Đỗ Thị Lan")), QStringLiteral("Xem"));
    EXPECT_EQ(last_box().title, QStringLiteral("Hồ sơ — Đỗ Thị Lan"));

    // The page's own dialog has closed by now, so a second one is built from the stored document
    // to read its labels.
    StaffViewDialog dialog(*stored(lan));
    QStringList values;
    for (QLabel* label : dialog.findChildren<QLabel*>(QStringLiteral("profileFieldVal")))
        values << label->text();
    // The labels come in the form's order, with salary second. Lan stores none, so her position's
    // 7,000,000 appears, and fields without a value show a dash.
    EXPECT_EQ(values,
              (QStringList{QStringLiteral("Lễ tân"), QStringLiteral("7,000,000 đ"),
                           QStringLiteral("0902 333 444"), QStringLiteral("—"), QStringLiteral("—")}));
    QLabel* summary = dialog.findChild<QLabel*>(QStringLiteral("profileDocSummary"));
    ASSERT_NE(summary, nullptr);
    // The summary gives the bare count, without the check mark that the table adds.
    EXPECT_EQ(summary->text(), QStringLiteral("5/5"));
    // A stored salary wins over the position's. The temporary dialog lives until the end of the
    // full expression, so its label can still be read here.
    EXPECT_EQ(
        StaffViewDialog(*stored(minh)).findChildren<QLabel*>(QStringLiteral("profileFieldVal"))[1]->text(),
        QStringLiteral("7,200,000 đ"));
}

// The edit form starts from the amount the list and the profile show: a
// profile without its own salary is paid by its position.
TEST_F(StaffViewTest, EditFormShowsTheSalaryTheListShows) {
    struct Case {
        QString id;
        qint64 salary;
    };
    // Lan has no salary of her own and must start from her position's 7,000,000; Minh must start
    // from his stored 7,200,000, although both are receptionists.
    for (const Case& c : {Case{lan, 7000000}, Case{minh, 7200000}}) {
        StaffDialog dialog(*stored(c.id));
        MoneyLineEdit* salary = dialog.salary_edit();
        ASSERT_NE(salary, nullptr);
        EXPECT_EQ(salary->value(), c.salary);
    }
    // No document means a new profile: there is no position yet to take an amount from, so the
    // field holds 0.
    StaffDialog fresh(std::nullopt);
    EXPECT_EQ(fresh.salary_edit()->value(), 0) << "a new profile starts empty";
}

}  // namespace

// An accountant on the staff register gets her login from her profile: the
// owner's form offers "Kế toán" beside "Nhân viên", without the staff
// modules, and the page then shows her account. A campus manager, who makes
// no accountants, is offered neither the role nor her account's password.
TEST_F(StaffViewTest, AnAccountantsLoginIsMadeFromHerStaffProfile) {
    // Her profile has no user_id, so her row offers account creation.
    const QString hong = staff(QStringLiteral("Lê Thị Hồng"), QStringLiteral("Kế toán"));
    open_page<StaffView>(QStringLiteral("chu"));
    // Filled inside the dialog callback and checked after it closes, when the dialog's widgets can
    // no longer be asked.
    QStringList offered;
    bool modules_hidden = false;
    {
        DialogScript script({DialogScript::fill<CreateAccountFromProfileDialog>(
            [&](CreateAccountFromProfileDialog& d) {
                // A failed ASSERT leaves just this lambda and not the test, but it keeps the null
                // combo from being used below.
                ASSERT_NE(d.role_combo(), nullptr);
                for (int i = 0; i < d.role_combo()->count(); ++i)
                    offered << d.role_combo()->itemText(i);
                EXPECT_FALSE(d.permissions_panel().card->isHidden()) << "a staff member's modules, at first";
                // The role is chosen by its stored value and not by its label. The panel reacts to
                // this change, so its state is read on the next line and not earlier.
                d.role_combo()->setCurrentIndex(d.role_combo()->findData(role_value(UserRole::ACCOUNTANT)));
                modules_hidden = d.permissions_panel().card->isHidden();
                d.username_edit()->setText(QStringLiteral("ketoan.hong"));
                d.password_edit()->setText(QStringLiteral("MatKhau2026"));
            },
            QStringLiteral("Tạo tài khoản"))});
        act(row_named(QStringLiteral("Lê Thị Hồng")), QStringLiteral("Tạo tài khoản"));
        EXPECT_TRUE(script.finished());
    }
    // Staff comes first, which is why the modules are visible when the form opens.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Nhân viên"), QStringLiteral("Kế toán")}));
    EXPECT_TRUE(modules_hidden) << "an accountant's rights are her role's";
    const std::optional<Document> account = UserRepository().find_by_username(QStringLiteral("ketoan.hong"));
    ASSERT_TRUE(account.has_value()) << boxes().join(u'\n').toStdString();
    EXPECT_EQ(account->string(u"role"), QStringLiteral("ACCOUNTANT"));
    // The account carries an empty permission list, so nothing from the hidden panel was saved
    // with it.
    EXPECT_EQ(account->value(u"permissions"), Value(Array{}));
    EXPECT_EQ(stored(hong).value().value(u"user_id").text(), account->value(u"_id").text());
    ASSERT_TRUE(wait_until([this] {
        const int row = row_named(QStringLiteral("Lê Thị Hồng"));
        return row >= 0 && table()->item(row, 5)->text() == QStringLiteral("✓ ketoan.hong");
    }));
    // With a login linked, the password button takes the place of account creation.
    EXPECT_EQ(actions(row_named(QStringLiteral("Lê Thị Hồng"))),
              (QStringList{QStringLiteral("Xem"), QStringLiteral("Sửa"), QStringLiteral("Mật khẩu"),
                           QStringLiteral("Vô hiệu"), QStringLiteral("Xóa")}));

    add_user(QStringLiteral("quanly"), UserRole::BRANCH_MANAGER, center);
    // The owner's page is destroyed before one is opened for the campus manager, so the rows below
    // are built for the new user.
    page.reset();
    open_page<StaffView>(QStringLiteral("quanly"));
    EXPECT_EQ(actions(row_named(QStringLiteral("Lê Thị Hồng"))),
              (QStringList{QStringLiteral("Xem"), QStringLiteral("Sửa"), QStringLiteral("Vô hiệu"),
                           QStringLiteral("Xóa")}))
        << "her password is past a campus manager's rights";
    // The same manager keeps the password button for Lan, whose login has the staff role; it is
    // the account's role that decides, not the page.
    EXPECT_EQ(actions(row_named(QStringLiteral("Đỗ Thị Lan"))),
              (QStringList{QStringLiteral("Xem"), QStringLiteral("Sửa"), QStringLiteral("Mật khẩu"),
                           QStringLiteral("Vô hiệu"), QStringLiteral("Xóa")}));
    // Starts as true, so the check at the end fails if the callback never runs.
    bool role_asked = true;
    {
        // The form is cancelled after the look at its role field, so no account is made for Khoa.
        DialogScript script({DialogScript::fill<CreateAccountFromProfileDialog>(
            [&](CreateAccountFromProfileDialog& d) { role_asked = d.role_combo() != nullptr; },
            QStringLiteral("Hủy"))});
        act(row_named(QStringLiteral("Vũ Minh Khoa")), QStringLiteral("Tạo tài khoản"));
        EXPECT_TRUE(script.finished());
    }
    EXPECT_FALSE(role_asked) << "a campus manager makes staff accounts only";
}
