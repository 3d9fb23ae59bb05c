/*
 * Runs the user list page against seeded centers and accounts, and checks which rows, columns and
 * actions it gives to the operator, a center owner and a campus owner. The fixture stores the
 * accounts first; each test then calls open_page, which signs in, builds the view and waits for
 * its table, and the lookup helpers read from that table. Usernames and menu texts serve as keys,
 * so a test can reach an account's actions without knowing its row. Dialogs are answered through
 * MessageBoxSeam, either by a prepared answer or by a hook that fills them in.
 */
#include "views/users/users_view.h"

#include "support/automatic_dialogs.h"
#include "support/server_fixture.h"
#include "support/wait.h"
#include "views/users/password_dialogs.h"
#include "widgets/table_kit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace {

class UsersViewTest : public ServerTest {
protected:
    // Eight accounts are stored: root, four in Hoa Mai and three in Sen Vàng. The row counts in
    // the tests follow from this list, so an account added here changes them: 8 less the operator
    // is 7, and 7 less the two campus accounts is 5.
    void SetUp() override {
        ServerTest::SetUp();
        hoa_mai = add_center(QStringLiteral("Hoa Mai"));
        sen_vang = add_center(QStringLiteral("Sen Vàng"), true);
        // The campus needs the center's id, and the accounts below need both. tong.senvang is
        // deliberately added without the campus, which lets the searches tell it from chu.q1 and
        // nv.q1.
        campus = add_branch(sen_vang, QStringLiteral("Cơ sở Quận 1"));
        add_user(QStringLiteral("root"), UserRole::SUPER_ADMIN);
        add_user(QStringLiteral("chu.hoamai"), UserRole::CENTER_OWNER, hoa_mai);
        add_user(QStringLiteral("admin.cu"), UserRole::CENTER_ADMIN, hoa_mai);
        add_user(QStringLiteral("gv.hoamai"), UserRole::TEACHER, hoa_mai);
        add_user(QStringLiteral("kt.hoamai"), UserRole::ACCOUNTANT, hoa_mai);
        add_user(QStringLiteral("tong.senvang"), UserRole::GROUP_ADMIN, sen_vang);
        add_user(QStringLiteral("chu.q1"), UserRole::CENTER_OWNER, sen_vang, campus);
        add_user(QStringLiteral("nv.q1"), UserRole::STAFF, sen_vang, campus);
    }

    // A failed assertion in here ends only this helper, not the calling test, which then goes on
    // with a table that may have no columns.
    void open_page(const QString& username) {
        sign_in(username);
        view = std::make_unique<UsersView>(auth);
        view->resize(1300, 800);
        view->refresh();
        // The reload runs a turn of the event loop later and sets the columns.
        ASSERT_TRUE(wait_until([this] { return view->table()->columnCount() > 0; }));
    }

    QTableWidget* table() const { return view->table(); }

    // The seven-column table has the username in column 2, the narrower one in column 1. Returns
    // -1 when the account is not listed. A row number holds only until the next refresh or filter,
    // so look it up again afterwards.
    int row_of(const QString& username) const {
        const int column = table()->columnCount() == 7 ? 2 : 1;
        for (int row = 0; row < table()->rowCount(); ++row)
            if (table()->item(row, column) && table()->item(row, column)->text() == username)
                return row;
        return -1;
    }

    // Texts come in the order of the rows on screen. Every row must have an item in the column, as
    // the pointer is used unchecked.
    QStringList column_texts(int column) const {
        QStringList texts;
        for (int row = 0; row < table()->rowCount(); ++row)
            texts << table()->item(row, column)->text();
        return texts;
    }

    // The action cell's menu items by text.
    QAction* menu_item(int row, const QString& text) const {
        // The actions sit in the last column of either layout, 6 of seven or 5 of six. A row with
        // only a label has no drop-down button, so the result is null both for a read-only row and
        // for a missing entry.
        QWidget* cell = table()->cellWidget(row, table()->columnCount() - 1);
        auto* drop = cell ? cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME) : nullptr;
        if (!drop)
            return nullptr;
        for (QAction* action : drop->menu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    QString result_count() const { return view->shell().meta_label()->text(); }

    QString hoa_mai, sen_vang, campus;
    // Empty until open_page has run; the helpers that read the table must not be called before
    // that.
    std::unique_ptr<UsersView> view;
};

TEST_F(UsersViewTest, OperatorSeesEveryCenterAndManagesOnlyAdministrators) {
    open_page(QStringLiteral("root"));
    EXPECT_EQ(table()->columnCount(), 7);
    EXPECT_EQ(table()->rowCount(), 7);  // every account but the operator's
    EXPECT_TRUE(view->create_button()->isHidden());
    EXPECT_FALSE(view->role_filter()->isHidden());
    EXPECT_EQ(view->shell().texts().title, QStringLiteral("Tất cả tài khoản"));
    EXPECT_EQ(result_count(), QStringLiteral("Hiển thị 7 tài khoản"));

    struct Case {
        QString username;
        bool managed;
    };
    // Accounts that run a center or a group are managed by the operator, while the teacher, the
    // accountant and the staff member are only viewed.
    for (const Case& c :
         {Case{QStringLiteral("chu.hoamai"), true}, Case{QStringLiteral("admin.cu"), true},
          Case{QStringLiteral("tong.senvang"), true}, Case{QStringLiteral("gv.hoamai"), false},
          Case{QStringLiteral("kt.hoamai"), false}, Case{QStringLiteral("nv.q1"), false}}) {
        const int row = row_of(c.username);
        ASSERT_GE(row, 0) << c.username.toStdString();
        QWidget* cell = table()->cellWidget(row, 6);
        // Checked before the cast, because a missing cell would also give a null label and so look
        // like a managed row.
        ASSERT_NE(cell, nullptr);
        // The widget's type tells the two kinds of row apart: a read-only cell is itself a label,
        // a managed one is a container with buttons.
        auto* label = qobject_cast<QLabel*>(cell);
        if (c.managed) {
            EXPECT_EQ(label, nullptr) << c.username.toStdString();
            // The drop-down is a QToolButton, which is no QPushButton, so this search finds the
            // reset button and not the menu.
            auto* reset = cell->findChild<QPushButton*>();
            ASSERT_NE(reset, nullptr);
            EXPECT_EQ(reset->text(), QStringLiteral("Cấp lại mật khẩu"));
            EXPECT_NE(menu_item(row, QStringLiteral("Sửa")), nullptr);
            EXPECT_NE(menu_item(row, QStringLiteral("Vô hiệu")), nullptr);
            EXPECT_NE(menu_item(row, QStringLiteral("Xóa")), nullptr);
        } else {
            ASSERT_NE(label, nullptr) << c.username.toStdString();
            EXPECT_EQ(label->text(), QStringLiteral("Chỉ xem"));
        }
    }
    EXPECT_GE(table()->rowHeight(0), 56);
    EXPECT_GE(table()->columnWidth(6), 280);
}

TEST_F(UsersViewTest, OperatorRoleFilterSeparatesOwnersFromLegacyAdmins) {
    open_page(QStringLiteral("root"));
    QComboBox* filter = view->role_filter();
    // Choosing an entry filters at once, without the search button. If the text is not in the
    // list, findText gives -1 and the selection is emptied, so the row checks below depend on the
    // exact wording.
    filter->setCurrentIndex(filter->findText(QStringLiteral("Admin cơ sở")));
    EXPECT_EQ(column_texts(2), (QStringList{QStringLiteral("chu.hoamai"), QStringLiteral("chu.q1")}));
    // Both roles read the same in the role column.
    EXPECT_EQ(column_texts(3), (QStringList{QStringLiteral("Admin cơ sở"), QStringLiteral("Admin cơ sở")}));
    filter->setCurrentIndex(filter->findText(QStringLiteral("Admin cơ sở (legacy)")));
    EXPECT_EQ(column_texts(2), QStringList{QStringLiteral("admin.cu")});
    EXPECT_EQ(result_count(), QStringLiteral("Hiển thị 1 tài khoản"));
}

TEST_F(UsersViewTest, SearchRunsOnEnterOrButtonAndClearShowsAllAgain) {
    open_page(QStringLiteral("root"));
    QLineEdit* search = view->search_field();
    search->setText(QStringLiteral("CHƯA GÁN"));
    // Typing alone does not filter.
    EXPECT_EQ(table()->rowCount(), 7);
    // The filter runs inside the key event, so the rows can be counted without waiting.
    QTest::keyClick(search, Qt::Key_Return);
    // Every account without a campus: all but the two of the Quận 1 campus.
    EXPECT_EQ(table()->rowCount(), 5);
    EXPECT_EQ(row_of(QStringLiteral("nv.q1")), -1);

    // The keyword may span two values joined by a blank.
    search->setText(QStringLiteral("vàng người dùng tong"));
    // The keyword begins with the end of the center name "Sen Vàng" in lower case, so the match
    // has to ignore case as well as cross from one value to the next.
    view->search_button()->click();
    EXPECT_EQ(column_texts(2), QStringList{QStringLiteral("tong.senvang")});

    view->clear_button()->click();
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(table()->rowCount(), 7);
    EXPECT_EQ(result_count(), QStringLiteral("Hiển thị 7 tài khoản"));
}

TEST_F(UsersViewTest, ResetBoxNamesTheAccountAndNeverShowsThePassword) {
    open_page(QStringLiteral("root"));
    const QString new_password = QStringLiteral("MoiHoanToan9");
    // With automatic answers off, the hook below has to close every dialog that opens.
    MessageBoxSeam::set_automatic(false);
    MessageBoxSeam::set_open_hook([new_password](QDialog& dialog) {
        // The zero-delay timer lets the hook return first and handles the dialog from the event
        // loop. The dialog is the timer's context, so the call is dropped if the dialog is
        // destroyed before it fires.
        QTimer::singleShot(0, &dialog, [&dialog, new_password] {
            if (auto* reset = qobject_cast<ResetPasswordDialog*>(&dialog)) {
                reset->password_edit()->setText(new_password);
                reset->confirm_edit()->setText(new_password);
                reset->submit_button()->click();
            } else {
                // Covers the success box that follows the reset dialog; left open, it would hold
                // up the test.
                dialog.accept();
            }
        });
    });
    const int row = row_of(QStringLiteral("chu.hoamai"));
    table()->cellWidget(row, 6)->findChild<QPushButton*>()->click();
    // Hook and automatic mode are static and outlive this test, so both are put back for the tests
    // that follow.
    MessageBoxSeam::set_open_hook({});
    MessageBoxSeam::set_automatic(true);

    const auto& shown = MessageBoxSeam::shown();
    // The reset dialog and the success box, in that order. A fatal check, since the lines below
    // index both entries.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Đặt lại mật khẩu"));
    EXPECT_EQ(shown[1].title, QStringLiteral("Thành công"));
    EXPECT_TRUE(shown[1].text.endsWith(QStringLiteral("Tài khoản: chu.hoamai")))
        << shown[1].text.toStdString();
    EXPECT_FALSE(shown[1].text.contains(new_password));

    // The new password works: the owner signs in with it.
    auth.logout();
    // Signing in proves that the password was stored, which the success box alone would not.
    EXPECT_TRUE(auth.login(QStringLiteral("chu.hoamai"), new_password).ok);
}

TEST_F(UsersViewTest, OwnerManagesOwnCenterThroughTheMenu) {
    open_page(QStringLiteral("chu.hoamai"));
    // One column fewer than the operator gets, so the username moves from column 2 to column 1.
    EXPECT_EQ(table()->columnCount(), 6);
    EXPECT_FALSE(view->create_button()->isHidden());
    EXPECT_TRUE(view->role_filter()->isHidden());
    // Neither the owner nor the legacy admin of the center is listed.
    QStringList listed = column_texts(1);
    // Sorted because this check is about who is listed, not in which order.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("gv.hoamai"), QStringLiteral("kt.hoamai")}));
    EXPECT_EQ(table()->item(0, 4)->text(), QStringLiteral("✅ Hoạt động"));

    const int row = row_of(QStringLiteral("kt.hoamai"));
    QAction* lock = menu_item(row, QStringLiteral("Vô hiệu"));
    ASSERT_NE(lock, nullptr);
    EXPECT_NE(menu_item(row, QStringLiteral("Mật khẩu")), nullptr);
    // The answer has to be set before the trigger, which opens the confirmation box.
    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    lock->trigger();
    // The page refreshes once the result box is gone.
    ASSERT_TRUE(wait_until([this] {
        // Looked up on every poll, since the refresh may move the account. The test for row >= 0
        // keeps item() from being used on a row that is not there.
        const int row = row_of(QStringLiteral("kt.hoamai"));
        return row >= 0 && table()->item(row, 4)->text() != QStringLiteral("✅ Hoạt động");
    }));
    EXPECT_EQ(boxes_titled(QStringLiteral("Xác nhận")), 1);
    EXPECT_EQ(boxes_titled(QStringLiteral("Thành công")), 1);
    const int locked_row = row_of(QStringLiteral("kt.hoamai"));
    EXPECT_EQ(table()->item(locked_row, 4)->text(), QStringLiteral("🔒 Đã khóa"));
    // A locked account offers the opposite action in its menu.
    EXPECT_NE(menu_item(locked_row, QStringLiteral("Kích hoạt")), nullptr);

    // Deleting is confirmed by a button with its own wording, not by the "Có" used for locking.
    MessageBoxSeam::set_next_answer(QStringLiteral("Xóa vĩnh viễn"));
    menu_item(row_of(QStringLiteral("gv.hoamai")), QStringLiteral("Xóa"))->trigger();
    ASSERT_TRUE(wait_until([this] { return row_of(QStringLiteral("gv.hoamai")) == -1; }));
    EXPECT_EQ(boxes_titled(QStringLiteral("Kết quả")), 1);
    EXPECT_EQ(row_of(QStringLiteral("gv.hoamai")), -1);
    // The repository is asked too, so a row that had merely left the table would not pass.
    EXPECT_FALSE(UserRepository().find_by_username(QStringLiteral("gv.hoamai")).has_value());
}

TEST_F(UsersViewTest, CampusLabelsComeFromTheCentersBranches) {
    open_page(QStringLiteral("chu.q1"));
    // The group administrator of a multi-campus center is listed for its owner.
    EXPECT_GE(row_of(QStringLiteral("tong.senvang")), 0);
    view->search_field()->setText(QStringLiteral("quận 1"));
    view->search_button()->click();
    // The lower-case keyword matches the campus "Cơ sở Quận 1". tong.senvang has no campus and
    // drops out, which leaves nv.q1 as the only row.
    EXPECT_EQ(column_texts(1), QStringList{QStringLiteral("nv.q1")});
}

}  // namespace

namespace {

// A campus's administrator sees the group's administrator in the list but
// may change nothing of that account: the row offers no action the service
// would refuse, while the campus's own accounts keep theirs.
TEST_F(UsersViewTest, ACampusAdministratorIsOfferedNothingOnTheGroupsAdministrator) {
    open_page(QStringLiteral("chu.q1"));
    const int group = row_of(QStringLiteral("tong.senvang"));
    ASSERT_GE(group, 0) << "the group's administrator is listed";
    auto* label = qobject_cast<QLabel*>(table()->cellWidget(group, table()->columnCount() - 1));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Chỉ xem"));
    const int staff = row_of(QStringLiteral("nv.q1"));
    ASSERT_GE(staff, 0);
    // Shows that the read-only label above belongs to that one account and not to the whole page
    // for this user.
    EXPECT_NE(menu_item(staff, QStringLiteral("Mật khẩu")), nullptr);
}

}  // namespace
