/*
 * Drives the account and password dialogs through their own widgets and checks what they refuse,
 * what data they hand back and how large they open. A typical test sets fields through the
 * dialog's accessors, clicks its submit or save button, then reads result(), the data and the
 * messages recorded by MessageBoxSeam. The account tests run on a server fixture with one center
 * and its owner, since the dialogs look up free profiles and taken user names; the password tests
 * need no server. The message record is shared between dialogs, so loops that compare the whole
 * list reset it before building the next one.
 */
#include "views/users/account_dialogs.h"
#include "views/users/password_dialogs.h"
#include "widgets/dialog_utils.h"

#include "support/automatic_dialogs.h"
#include "support/list_helpers.h"
#include "support/server_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Keeps the items in combo order, placeholder included, so a comparison with a list also checks
// the order of the choices.
QStringList combo_texts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The warnings titled "Lỗi" recorded so far, in order.
QStringList error_texts() {
    QStringList texts;
    // Boxes under another title are skipped, so an empty result means that no "Lỗi" was recorded,
    // not that no box appeared.
    for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
        if (shown.title == u"Lỗi")
            texts << shown.text;
    return texts;
}

// Finds the role by its stored value, not by position: the multi-campus dialog puts one more role
// in front and shifts the others. A role that is not offered gives -1 from findData, which clears
// the choice, so pass one that the dialog lists.
void select_role(QComboBox* combo, UserRole role) {
    combo->setCurrentIndex(combo->findData(role_value(role)));
}

// Holds one center and one owner, made anew for each test. Both ids are kept as text, the form the
// dialogs take and return; add_profile converts the center's id for the stored document.
class AccountDialogsTest : public ServerTest {
protected:
    void SetUp() override {
        // The base comes first because the helpers below write to the server it prepares, and the
        // center precedes the owner, who is stored with its id.
        ServerTest::SetUp();
        center_id = add_center(QStringLiteral("Trung tâm Hoa Mai"));
        owner_id = add_user(QStringLiteral("chu.tt"), UserRole::CENTER_OWNER, center_id);
    }

    // Inserts straight into the collection, so a test can store a state such as an inactive or
    // already linked profile without going through a dialog. The returned hex text is what
    // get_data() reports when that profile is chosen.
    QString add_profile(const QString& collection, const QString& name, const Document& extra = {}) {
        const ObjectId id = new_id();
        // The result of to_object_id is dereferenced directly, which relies on center_id holding a
        // valid id; SetUp has filled it before a test body runs.
        Document profile{{QStringLiteral("_id"), id},
                         {QStringLiteral("center_id"), *to_object_id(QStringView(center_id))},
                         {QStringLiteral("full_name"), name}};
        for (const auto& [key, value] : extra)
            profile.set(key, value);
        server_collection(collection)->insert_one(profile);
        return id.hex();
    }

    // The values go by member position, so a change in the member order of ActorScope must be
    // matched here.
    ActorScope owner_scope() const { return {UserRole::CENTER_OWNER, center_id, {}, owner_id}; }

    // Store the profiles a test needs before calling this: the list for the starting role is
    // already filled when the dialog is returned.
    std::unique_ptr<CreateUserDialog> create_dialog(bool multi_campus = false) {
        return std::make_unique<CreateUserDialog>(UserRole::CENTER_OWNER, center_id,
                                                  QStringLiteral("Hoa Mai"), owner_scope(), multi_campus);
    }

    QString center_id;
    QString owner_id;
};

// With a single campus no branch manager is offered, so the teacher role comes first. Three
// profiles are stored, one is linked and one inactive, which leaves one to offer; the status text
// counts 1 because the placeholder is not a profile.
TEST_F(AccountDialogsTest, OwnerOfSingleCampusCenterStartsOnTeacherWithFreeProfiles) {
    add_profile(
        QStringLiteral("teacher_profiles"), QStringLiteral("Lê Thu"),
        {{QStringLiteral("specialty"), QStringLiteral("IELTS")}, {QStringLiteral("is_active"), true}});
    // The id belongs to no stored user: having a user_id is enough to make a profile count as
    // taken.
    add_profile(QStringLiteral("teacher_profiles"), QStringLiteral("Đã có tài khoản"),
                {{QStringLiteral("user_id"), new_id()}});
    add_profile(QStringLiteral("teacher_profiles"), QStringLiteral("Nghỉ dạy"),
                {{QStringLiteral("is_active"), false}});

    auto dialog = create_dialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Tạo tài khoản mới"));
    EXPECT_EQ(
        combo_texts(dialog->role_combo()),
        (QStringList{QStringLiteral("Giáo viên"), QStringLiteral("Kế toán"), QStringLiteral("Nhân viên")}));
    // isHidden() is used because the dialog is never shown here: isVisible() would be false for
    // every widget in it, whatever the role.
    EXPECT_FALSE(dialog->profile_box()->isHidden());
    EXPECT_TRUE(dialog->permissions_panel().card->isHidden());
    EXPECT_EQ(combo_texts(dialog->profile_combo()),
              (QStringList{QStringLiteral("-- Chọn hồ sơ --"), QStringLiteral("Lê Thu — IELTS")}));
    EXPECT_EQ(dialog->profile_status()->text(), QStringLiteral("Có 1 hồ sơ giáo viên chưa có tài khoản."));
}

// The extra campus role goes in front of the three of a single campus, giving four, and the dialog
// starts on it with neither a profile nor permissions to fill in.
TEST_F(AccountDialogsTest, MultiCampusCenterOffersBranchManagerFirstWithNoBoxes) {
    auto dialog = create_dialog(true);
    EXPECT_EQ(dialog->role_combo()->itemText(0), QStringLiteral("Quản lý chi nhánh"));
    EXPECT_EQ(dialog->role_combo()->count(), 4);
    EXPECT_TRUE(dialog->profile_box()->isHidden());
    EXPECT_TRUE(dialog->permissions_panel().card->isHidden());

    // Changing the role is enough to swap the boxes and reload the profile list. No staff profile
    // is stored in this test, hence the count of 0.
    select_role(dialog->role_combo(), UserRole::STAFF);
    EXPECT_FALSE(dialog->profile_box()->isHidden());
    EXPECT_FALSE(dialog->permissions_panel().card->isHidden());
    EXPECT_EQ(dialog->profile_status()->text(), QStringLiteral("Có 0 hồ sơ nhân viên chưa có tài khoản."));

    // A campus manager made here carries no campus: the dialog has no campus to give.
    select_role(dialog->role_combo(), UserRole::BRANCH_MANAGER);
    dialog->name_edit()->setText(QStringLiteral("Trần Quản"));
    dialog->username_edit()->setText(QStringLiteral("tran.quan"));
    dialog->password_edit()->setText(QStringLiteral("12345678"));
    dialog->submit_button()->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const NewAccountData data = dialog->get_data();
    EXPECT_EQ(data.role, UserRole::BRANCH_MANAGER);
    // Choosing STAFF a moment earlier had ticked the default permissions. The data follows the
    // role at submission, so ticks left in the hidden panel must not reach a manager's account.
    EXPECT_TRUE(data.permissions.isEmpty());
    EXPECT_FALSE(data.teacher_profile_id.has_value());
    EXPECT_FALSE(data.staff_profile_id.has_value());
}

// Apart from the empty password, a refused row breaks a single rule. The empty password would also
// be too short, so its row shows that the missing-value check runs before the length check. A name
// or user name of blanks counts as missing.
TEST_F(AccountDialogsTest, CreateValidationFirstFailureWins) {
    struct Case {
        QString name, username, password;
        UserRole role;
        QString expected;  // empty: accepted
    };
    // Shared by the teacher and staff rows, the two roles that cannot do without a profile.
    const QString profile_msg =
        QStringLiteral("Vui lòng chọn hồ sơ để liên kết với tài khoản giáo viên/nhân viên.");
    const Case cases[] = {
        {QStringLiteral("  "), QStringLiteral("a"), QStringLiteral("12345678"), UserRole::ACCOUNTANT,
         QStringLiteral("Vui lòng nhập họ tên.")},
        {QStringLiteral("An"), QStringLiteral(" "), QStringLiteral("12345678"), UserRole::ACCOUNTANT,
         QStringLiteral("Vui lòng nhập tên đăng nhập.")},
        {QStringLiteral("An"), QStringLiteral("an"), QString(), UserRole::ACCOUNTANT,
         QStringLiteral("Vui lòng nhập mật khẩu.")},
        {QStringLiteral("An"), QStringLiteral("an"), QStringLiteral("1234567"), UserRole::ACCOUNTANT,
         QStringLiteral("Mật khẩu phải có ít nhất 8 ký tự.")},
        // Blanks count as characters of a password.
        {QStringLiteral("An"), QStringLiteral("an"), QStringLiteral("        "), UserRole::ACCOUNTANT,
         QString()},
        {QStringLiteral("An"), QStringLiteral("an"), QStringLiteral("12345678"), UserRole::TEACHER,
         profile_msg},
        {QStringLiteral("An"), QStringLiteral("an"), QStringLiteral("12345678"), UserRole::STAFF,
         profile_msg},
        {QStringLiteral("An"), QStringLiteral("an"), QStringLiteral("12345678"), UserRole::ACCOUNTANT,
         QString()},
    };
    for (const Case& c : cases) {
        // The record is emptied so that the comparison below sees this row's message alone, and
        // automatic mode is set again so that a warning raised inside click() does not wait for a
        // user.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        auto dialog = create_dialog();
        // No profile is stored, so the combo stays on its placeholder. That is what makes the
        // otherwise valid teacher and staff rows fail, while the accountant with the same input
        // passes.
        select_role(dialog->role_combo(), c.role);
        dialog->name_edit()->setText(c.name);
        dialog->username_edit()->setText(c.username);
        dialog->password_edit()->setText(c.password);
        dialog->submit_button()->click();
        if (c.expected.isEmpty()) {
            // Prints the password on failure, since accepted rows have no expected message to tell
            // them apart.
            EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.password.toStdString();
            EXPECT_TRUE(error_texts().isEmpty());
        } else {
            EXPECT_NE(dialog->result(), QDialog::Accepted) << c.expected.toStdString();
            EXPECT_EQ(error_texts(), QStringList{c.expected});
            // The dialog keeps what was typed.
            EXPECT_EQ(dialog->name_edit()->text(), c.name);
        }
    }
}

// Follows one staff account from the profile choice to the returned data, with blanks around the
// name, the user name and the password.
TEST_F(AccountDialogsTest, CreateDataTrimsFieldsButNotThePassword) {
    const QString profile_id = add_profile(QStringLiteral("staff_profiles"), QStringLiteral("Phạm Bình"),
                                           {{QStringLiteral("position"), QStringLiteral("Lễ tân")},
                                            {QStringLiteral("email"), QStringLiteral("binh@hoamai.vn")}});
    auto dialog = create_dialog();
    select_role(dialog->role_combo(), UserRole::STAFF);
    // Placeholder plus one profile. The test stops here on another count, because the steps below
    // choose index 1.
    ASSERT_EQ(dialog->profile_combo()->count(), 2);
    EXPECT_EQ(dialog->profile_combo()->itemText(1), QStringLiteral("Phạm Bình — Lễ tân"));

    // A typed name stays; the empty e-mail takes the profile's.
    dialog->name_edit()->setText(QStringLiteral("  Bình Phạm  "));
    dialog->profile_combo()->setCurrentIndex(1);
    EXPECT_EQ(dialog->name_edit()->text(), QStringLiteral("  Bình Phạm  "));
    EXPECT_EQ(dialog->email_edit()->text(), QStringLiteral("binh@hoamai.vn"));

    dialog->username_edit()->setText(QStringLiteral(" Binh.Pham "));
    dialog->password_edit()->setText(QStringLiteral(" mat khau "));
    dialog->submit_button()->click();
    // Ends the test on a refusal, as the checks that follow describe an accepted account.
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    const NewAccountData data = dialog->get_data();
    EXPECT_EQ(data.full_name, QStringLiteral("Bình Phạm"));
    EXPECT_EQ(data.username, QStringLiteral("Binh.Pham"));
    // The value has 10 characters with its outer blanks and 8 without. Either would pass the
    // minimum of 8, so only this comparison would reveal a trimmed password.
    EXPECT_EQ(data.password, QStringLiteral(" mat khau "));
    EXPECT_EQ(data.center_id, center_id);
    EXPECT_EQ(data.staff_profile_id, profile_id);
    EXPECT_FALSE(data.teacher_profile_id.has_value());
    // Both sides are sorted because the order of the keys does not matter. Nothing was ticked by
    // hand, so choosing the staff role must have supplied the defaults.
    EXPECT_EQ(sorted(data.permissions), sorted(DEFAULT_STAFF_PERMISSIONS));
}

// The other half of the rule that a typed name stays: here the field is still empty, so choosing
// the profile at index 1, after the placeholder, copies its name.
TEST_F(AccountDialogsTest, ProfileChoiceFillsOnlyEmptyName) {
    add_profile(QStringLiteral("teacher_profiles"), QStringLiteral("Võ Minh"));
    auto dialog = create_dialog();
    dialog->profile_combo()->setCurrentIndex(1);
    EXPECT_EQ(dialog->name_edit()->text(), QStringLiteral("Võ Minh"));
}

TEST_F(AccountDialogsTest, SwitchingBackToStaffRestoresDefaultTicks) {
    auto dialog = create_dialog();
    select_role(dialog->role_combo(), UserRole::STAFF);
    // The panel's members point to widgets of the dialog, so they follow later role changes and
    // must not be used after the dialog is gone.
    const PermissionsPanel& panel = dialog->permissions_panel();
    EXPECT_EQ(sorted(panel.checked_keys()), sorted(DEFAULT_STAFF_PERMISSIONS));
    panel.select_all->click();
    // arg() replaces both %1 markers, so with 15 options the text reads "Đã chọn 15/15".
    EXPECT_EQ(panel.count_label->text(),
              QStringLiteral("Đã chọn %1/%1").arg(STAFF_PERMISSION_OPTIONS.size()));
    // Leaving the staff role and coming back is what discards the full selection; hand-made ticks
    // are not remembered across roles.
    select_role(dialog->role_combo(), UserRole::ACCOUNTANT);
    EXPECT_TRUE(panel.card->isHidden());
    select_role(dialog->role_combo(), UserRole::STAFF);
    EXPECT_EQ(sorted(panel.checked_keys()), sorted(DEFAULT_STAFF_PERMISSIONS));
}

// "Kế toán" offers the free staff profiles to link her account to, and
// needs none: an accountant's account may also stand alone.
TEST_F(AccountDialogsTest, AnAccountantMayBeLinkedToAFreeStaffProfile) {
    const QString hong = add_profile(QStringLiteral("staff_profiles"), QStringLiteral("Lê Thị Hồng"),
                                     {{QStringLiteral("position"), QStringLiteral("Kế toán")},
                                      {QStringLiteral("email"), QStringLiteral("hong.le@example.com")}});
    // Already linked, so it must be missing from the list that both passes below compare.
    add_profile(QStringLiteral("staff_profiles"), QStringLiteral("Đã có tài khoản"),
                {{QStringLiteral("user_id"), new_id()}});
    // Both passes see the same free profile: accepting the dialog only yields data and links
    // nothing, so the second pass still finds it on offer.
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked);
        auto dialog = create_dialog();
        select_role(dialog->role_combo(), UserRole::ACCOUNTANT);
        EXPECT_FALSE(dialog->profile_box()->isHidden());
        EXPECT_TRUE(dialog->permissions_panel().card->isHidden());
        EXPECT_EQ(combo_texts(dialog->profile_combo()),
                  (QStringList{QStringLiteral("-- Chọn hồ sơ --"), QStringLiteral("Lê Thị Hồng — Kế toán")}));
        EXPECT_EQ(dialog->profile_status()->text(),
                  QStringLiteral("Có 1 hồ sơ nhân viên chưa có tài khoản."));
        // The linked pass types no name, because the choice fills in both name and e-mail. The
        // other pass stays on the placeholder, so the name must be typed and the e-mail remains
        // empty.
        if (linked)
            dialog->profile_combo()->setCurrentIndex(1);
        else
            dialog->name_edit()->setText(QStringLiteral("Lê Thị Hồng"));
        dialog->username_edit()->setText(QStringLiteral("ketoan.hong"));
        dialog->password_edit()->setText(QStringLiteral("12345678"));
        dialog->submit_button()->click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted) << error_texts().join(u'\n').toStdString();
        const NewAccountData data = dialog->get_data();
        EXPECT_EQ(data.role, UserRole::ACCOUNTANT);
        EXPECT_EQ(data.full_name, QStringLiteral("Lê Thị Hồng"));
        // The explicit optional gives both branches of the conditional a common type; a plain
        // QString and nullopt have none.
        EXPECT_EQ(data.staff_profile_id, linked ? std::optional<QString>(hong) : std::nullopt);
        EXPECT_FALSE(data.teacher_profile_id.has_value());
        EXPECT_TRUE(data.permissions.isEmpty());
        EXPECT_EQ(data.email, linked ? QStringLiteral("hong.le@example.com") : QString());
    }
    // A staff member's account still needs its profile.
    auto dialog = create_dialog();
    select_role(dialog->role_combo(), UserRole::STAFF);
    dialog->name_edit()->setText(QStringLiteral("Trần Nhân"));
    dialog->username_edit()->setText(QStringLiteral("tran.nhan"));
    dialog->password_edit()->setText(QStringLiteral("12345678"));
    dialog->submit_button()->click();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    // Takes the newest message, since the record is not reset between the dialogs of this test.
    EXPECT_EQ(error_texts().last(),
              QStringLiteral("Vui lòng chọn hồ sơ để liên kết với tài khoản giáo viên/nhân viên."));
}

// Ten characters satisfy the minimum of 8. The field also leaves password mode, because nobody has
// typed the value and it has to be read from the screen.
TEST_F(AccountDialogsTest, RandomPasswordHasTenCharactersAndIsShown) {
    auto dialog = create_dialog();
    EXPECT_EQ(dialog->password_edit()->echoMode(), QLineEdit::Password);
    dialog->random_button()->click();
    EXPECT_EQ(dialog->password_edit()->text().size(), 10);
    EXPECT_EQ(dialog->password_edit()->echoMode(), QLineEdit::Normal);
}

TEST_F(AccountDialogsTest, FromProfileRefusesTakenUserNamesAndLinkedProfiles) {
    add_user(QStringLiteral("le.thu"), UserRole::ACCOUNTANT, center_id);
    // The profile is handed over as a document and never stored, so the dialog must work from its
    // fields; only the user name is looked up among stored accounts.
    const Document profile{{QStringLiteral("_id"), new_id()},
                           {QStringLiteral("full_name"), QStringLiteral("Lê Thu")},
                           {QStringLiteral("email"), QStringLiteral("thu@hoamai.vn")}};
    CreateAccountFromProfileDialog dialog(profile, UserRole::TEACHER, center_id);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tạo tài khoản cho Giáo viên"));
    EXPECT_EQ(dialog.name_edit()->text(), QStringLiteral("Lê Thu"));
    EXPECT_EQ(dialog.email_edit()->text(), QStringLiteral("thu@hoamai.vn"));
    // The teacher's form has no panel at all, so card is null. CreateUserDialog instead keeps a
    // hidden card, so the pointer needs checking here before it is used.
    EXPECT_EQ(dialog.permissions_panel().card, nullptr);
    // Differs from the stored "le.thu" in blanks and letter case only, and still counts as taken.
    dialog.username_edit()->setText(QStringLiteral("  LE.Thu "));
    dialog.password_edit()->setText(QStringLiteral("12345678"));
    dialog.submit_button()->click();
    EXPECT_EQ(error_texts(),
              QStringList{QStringLiteral("Tên đăng nhập đã tồn tại. Vui lòng chọn tên khác.")});
    // The refused dialog stays usable and a free name is enough to finish. The first message is
    // still on record, so success is read from result().
    dialog.username_edit()->setText(QStringLiteral("le.thu2"));
    dialog.submit_button()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const NewAccountData data = dialog.get_data();
    EXPECT_EQ(data.role, UserRole::TEACHER);
    EXPECT_EQ(data.center_id, center_id);

    // Without a reset the duplicate-name message would still be listed, and the comparison at the
    // end expects a single message.
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
    // A copy, so that the two dialogs differ in the link. The new user name is free, which leaves
    // the existing user_id as the reason to refuse.
    Document linked = profile;
    linked.set(QStringLiteral("user_id"), new_id());
    CreateAccountFromProfileDialog staff(linked, UserRole::STAFF, center_id);
    EXPECT_NE(staff.permissions_panel().card, nullptr);
    staff.username_edit()->setText(QStringLiteral("moi.hoan.toan"));
    staff.password_edit()->setText(QStringLiteral("12345678"));
    staff.submit_button()->click();
    EXPECT_EQ(error_texts(), QStringList{QStringLiteral("Hồ sơ \"Lê Thu\" đã có tài khoản đăng nhập.")});
}

// A teacher's account needs four fields: its form opens at their size, while
// a staff member's, with the permissions panel, takes the whole window.
TEST_F(AccountDialogsTest, TheTeacherAccountFormOpensAtItsOwnSize) {
    const Document profile{{QStringLiteral("_id"), new_id()},
                           {QStringLiteral("full_name"), QStringLiteral("Nguyễn Thị Minh Khai")}};
    CreateAccountFromProfileDialog teacher(profile, UserRole::TEACHER, center_id);
    teacher.show();
    // The size and window state are read after pending events have run, since showing a window
    // posts layout and state changes that are handled later.
    QCoreApplication::processEvents();
    EXPECT_FALSE(teacher.isMaximized());
    EXPECT_LE(teacher.height(), 480);
    EXPECT_LE(teacher.width(), 720);
    // The upper bounds alone would also pass for a form squeezed until its fields are cut off;
    // this sets the lower one.
    EXPECT_GE(teacher.height(), teacher.minimumSizeHint().height());
    teacher.close();

    CreateAccountFromProfileDialog staff(profile, UserRole::STAFF, center_id);
    staff.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(staff.isMaximized());
    staff.close();
}

// "Tạo tài khoản mới" is as large as what it shows, centred where it opened:
// it no longer covers the screen with its few fields, and grows for the
// staff's permissions.
TEST_F(AccountDialogsTest, TheNewAccountFormOpensAtItsOwnSizeAndGrowsForPermissions) {
    auto dialog = create_dialog();
    // The role is chosen explicitly, so the baseline height does not depend on which role the
    // dialog starts with.
    QComboBox* roles = dialog->role_combo();
    roles->setCurrentIndex(roles->findData(role_value(UserRole::TEACHER)));
    dialog->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->isMaximized());
    EXPECT_LE(dialog->height(), 600);
    EXPECT_LE(dialog->width(), 760);
    EXPECT_GE(dialog->height(), dialog->minimumSizeHint().height());
    // Kept for a relative comparison, as absolute heights vary with fonts and style.
    const int teacher_height = dialog->height();
    roles->setCurrentIndex(roles->findData(role_value(UserRole::STAFF)));
    // The panel appears at once, but the layout change it causes is handled through posted events,
    // so the new height is read after them.
    QCoreApplication::processEvents();
    EXPECT_GT(dialog->height(), teacher_height) << "the permissions panel is shown whole";
    // frameGeometry() includes the title bar and borders, so the whole window has to stay on the
    // screen after growing.
    EXPECT_TRUE(available_rect(dialog.get()).contains(dialog->frameGeometry()));
}

TEST_F(AccountDialogsTest, EditStaffWithoutPermissionsShowsDefaultsAndMaySendNone) {
    // The document is built without a permissions argument; the test shows how the form treats
    // that case when it opens and when everything is then unticked.
    Document staff = build_user_doc(QStringLiteral("nv01"), QStringLiteral("x"),
                                    QStringLiteral("Nhân viên 1"), UserRole::STAFF);
    EditUserDialog dialog(staff, UserRole::CENTER_OWNER);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sửa tài khoản"));
    const PermissionsPanel& panel = dialog.permissions_panel();
    ASSERT_NE(panel.card, nullptr);
    EXPECT_EQ(sorted(panel.checked_keys()), sorted(DEFAULT_STAFF_PERMISSIONS));
    // The numbers are written out here: 5 defaults of 15 options. Changing either list means
    // changing this text.
    EXPECT_EQ(panel.count_label->text(), QStringLiteral("Đã chọn 5/15"));
    panel.clear_all->click();
    dialog.email_edit()->setText(QStringLiteral("  nv01@hoamai.vn "));
    dialog.save_button()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const Document data = dialog.get_data();
    // Pins the exact keys and their order. The permissions key is sent even when nothing is
    // ticked.
    EXPECT_EQ(data.keys(), (QStringList{QStringLiteral("full_name"), QStringLiteral("email"),
                                        QStringLiteral("permissions")}));
    EXPECT_EQ(data.string(u"email"), QStringLiteral("nv01@hoamai.vn"));
    // An empty array is not the same as a missing field: a user without the field opens with the
    // defaults, so "none" has to be sent explicitly.
    EXPECT_TRUE(data[u"permissions"].as_array().empty());
}

// These roles have no permissions to edit, so a note naming the role is shown and the permissions
// key is left out of the data altogether.
TEST_F(AccountDialogsTest, EditOtherRolesShowsTheNoteAndSendsNameAndEmailOnly) {
    struct Case {
        UserRole role;
        QString label;
    };
    for (const Case& c : {Case{UserRole::GROUP_ADMIN, QStringLiteral("Quản trị tổng")},
                          Case{UserRole::CENTER_OWNER, QStringLiteral("Admin cơ sở")}}) {
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        // The full name is left empty on purpose, so the first save has to be refused.
        const Document user = build_user_doc(QStringLiteral("qt01"), QStringLiteral("x"), QString(), c.role);
        EditUserDialog dialog(user, UserRole::SUPER_ADMIN);
        ASSERT_NE(dialog.role_note(), nullptr);
        // The quotation marks are part of the search, so the label must appear whole and not
        // merely inside a longer name.
        EXPECT_TRUE(dialog.role_note()->text().contains(u'«' + c.label + u'»'));
        // No name: the name field is required.
        dialog.save_button()->click();
        EXPECT_EQ(error_texts(), QStringList{QStringLiteral("Vui lòng nhập họ tên.")});
        // The refusal leaves the dialog open, so the same instance is completed and saved.
        dialog.name_edit()->setText(QStringLiteral("Quản trị"));
        dialog.save_button()->click();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.get_data().keys(),
                  (QStringList{QStringLiteral("full_name"), QStringLiteral("email")}));
    }
}

// The dialog checks its two fields by itself. No row breaks both the length and the match rule, so
// the order of those two checks is not fixed here.
TEST(PasswordDialogsTest, ResetValidation) {
    struct Case {
        QString password, confirmation, expected;
    };
    // In the last row one blank, six digits and one blank make 8 characters, so it is accepted
    // only if blanks are counted.
    const Case cases[] = {
        {QString(), QString(), QStringLiteral("Mật khẩu phải có ít nhất 8 ký tự.")},
        {QStringLiteral("12345678"), QStringLiteral("12345679"),
         QStringLiteral("Mật khẩu xác nhận không khớp.")},
        {QStringLiteral("1234567"), QStringLiteral("1234567"),
         QStringLiteral("Mật khẩu phải có ít nhất 8 ký tự.")},
        {QStringLiteral(" 234567 "), QStringLiteral(" 234567 "), QString()},
    };
    for (const Case& c : cases) {
        // No fixture prepares the seam for these plain tests, so they do it themselves before
        // building a dialog.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        ResetPasswordDialog dialog(QStringLiteral("le.thu"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Đặt lại mật khẩu"));
        dialog.password_edit()->setText(c.password);
        dialog.confirm_edit()->setText(c.confirmation);
        dialog.submit_button()->click();
        if (c.expected.isEmpty()) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            // Compared with the outer blanks still in place, so the password must come back
            // exactly as typed.
            EXPECT_EQ(dialog.get_password(), c.password);
        } else {
            EXPECT_EQ(error_texts(), QStringList{c.expected});
            EXPECT_NE(dialog.result(), QDialog::Accepted);
        }
    }
}

TEST(PasswordDialogsTest, ResetRandomFillsBothFieldsInClear) {
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
    ResetPasswordDialog dialog(QStringLiteral("le.thu"));
    // The lambda runs at once and fills a constant list. findChildren searches all levels, so the
    // label may sit anywhere in the layout.
    const QStringList labels = [&] {
        QStringList texts;
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }();
    EXPECT_TRUE(labels.contains(QStringLiteral("Tài khoản: le.thu")));
    dialog.random_button()->click();
    EXPECT_EQ(dialog.password_edit()->text().size(), 10);
    // The generated value goes into both fields, so it can be submitted without being typed again.
    EXPECT_EQ(dialog.password_edit()->text(), dialog.confirm_edit()->text());
    EXPECT_EQ(dialog.password_edit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog.confirm_edit()->echoMode(), QLineEdit::Normal);
    // Editing one shown field makes them differ.
    dialog.confirm_edit()->end(false);
    // The cursor was moved to the end without selecting, so the letter is added and replaces
    // nothing. The fields then hold 10 and 11 characters, both long enough, which leaves the
    // mismatch as the error.
    dialog.confirm_edit()->insert(QStringLiteral("x"));
    dialog.submit_button()->click();
    EXPECT_EQ(error_texts(), QStringList{QStringLiteral("Mật khẩu xác nhận không khớp.")});
    // Empties the shared record again, so the message provoked here is not seen by a later test.
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
}

// The checks run on three fields: the current password must be present, the new one long enough,
// repeated correctly and different from the current one. The row with three equal short values
// breaks two rules and shows that length is checked before difference.
TEST(PasswordDialogsTest, OwnChangeValidationOrder) {
    struct Case {
        QString current, fresh, confirmation, expected;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("12345678"), QStringLiteral("12345678"),
         QStringLiteral("Vui lòng nhập mật khẩu hiện tại.")},
        {QStringLiteral("cu123456"), QStringLiteral("12345678"), QStringLiteral("1234567x"),
         QStringLiteral("Mật khẩu xác nhận không khớp.")},
        // A short new password equal to the current one gets the length message.
        {QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("abc"),
         QStringLiteral("Mật khẩu phải có ít nhất 8 ký tự.")},
        {QStringLiteral("12345678"), QStringLiteral("12345678"), QStringLiteral("12345678"),
         QStringLiteral("Mật khẩu mới phải khác mật khẩu hiện tại.")},
        // Compared as typed: a surrounding blank makes them differ.
        {QStringLiteral(" 12345678 "), QStringLiteral("12345678"), QStringLiteral("12345678"), QString()},
    };
    for (const Case& c : cases) {
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        ChangeOwnPasswordDialog dialog(QStringLiteral("chu.tt"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Đổi mật khẩu"));
        dialog.current_edit()->setText(c.current);
        dialog.new_edit()->setText(c.fresh);
        dialog.confirm_edit()->setText(c.confirmation);
        dialog.submit_button()->click();
        if (c.expected.isEmpty()) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            // The current password is returned without its outer blanks, while the new one comes
            // back exactly as entered.
            EXPECT_EQ(dialog.get_current_password(), c.current.trimmed());
            EXPECT_EQ(dialog.get_new_password(), c.fresh);
        } else {
            EXPECT_EQ(error_texts(), QStringList{c.expected}) << c.expected.toStdString();
        }
    }
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
}

}  // namespace
