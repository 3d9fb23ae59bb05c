/*
 * Runs the branches page on top of ScheduleFixture, so what is typed into a dialog is saved and
 * read back through the table. The user who signs in decides the face: "chu" gets a register with
 * create and edit, "tong" a read-only overview with head counts. A dialog's answer has to be
 * registered before the click that opens it. The table refills some time after a change, so tests
 * wait for the expected rows or for reload_count() to move before they read cells.
 */
#include "views/branches/branches_view.h"

#include "repositories/branch_repository.h"
#include "views/branches/branch_dialogs.h"
#include "views/schedule_view_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

namespace {

class BranchesViewTest : public ScheduleFixture {
protected:
    void TearDown() override {
        // The page was built on the fixture's auth, so it goes first, while everything it refers
        // to still exists.
        page.reset();
        ScheduleFixture::TearDown();
    }
    void open_page(const QString& username) {
        // Signing out first lets one test call this twice with different users. The page is built
        // anew after sign-in, so it takes the face of the current user.
        auth.logout();
        sign_in(username);
        page = std::make_unique<BranchesView>(auth);
        page->resize(1300, 800);
        reload();
    }
    void reload() {
        // The count is read before refresh(), so a reload that finishes at once is still noticed.
        // Waiting for "greater than" also copes with more than one reload.
        const int before = page->reload_count();
        page->refresh();
        ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    }
    static QStringList headers(const QTableWidget* table) {
        QStringList texts;
        for (int i = 0; i < table->columnCount(); ++i)
            texts << table->horizontalHeaderItem(i)->text();
        return texts;
    }
    QStringList col(int index) const { return column(page->table(), index); }

    std::unique_ptr<BranchesView> page;
};

// With no branches stored, both faces must still finish loading and report 0, each with its own
// noun and title.
TEST_F(BranchesViewTest, EmptyCenterShowsZeroInEitherFace) {
    open_page(QStringLiteral("chu"));
    EXPECT_FALSE(page->is_overview());
    EXPECT_EQ(page->table()->rowCount(), 0);
    EXPECT_EQ(page->shell().meta_label()->text(), QStringLiteral("Hiển thị 0 chi nhánh"));
    EXPECT_EQ(page->shell().panel_caption_label()->text(), QStringLiteral("Danh sách chi nhánh"));

    open_page(QStringLiteral("tong"));
    EXPECT_TRUE(page->is_overview());
    EXPECT_EQ(page->shell().meta_label()->text(), QStringLiteral("Hiển thị 0 cơ sở"));
    EXPECT_EQ(page->shell().texts().title, QStringLiteral("Cơ sở quản lý"));
}

TEST_F(BranchesViewTest, RegisterCreatesAndEditsWithoutChangingTheCode) {
    const QString a = add_branch(center, QStringLiteral("Cơ sở A"), QStringLiteral("CSA"));
    BranchRepository().update(Value(a), Document{{QStringLiteral("is_active"), false}});
    open_page(QStringLiteral("chu"));
    EXPECT_EQ(headers(page->table()), QStringLiteral("Tên|Mã|Địa chỉ|SĐT|QL|Thao tác").split(u'|'));
    // The page is never shown, so isVisible() would be false; isVisibleTo() tells whether the
    // button would appear if the page did.
    EXPECT_TRUE(page->create_button()->isVisibleTo(page.get()));
    EXPECT_EQ(col(0), QStringList{QStringLiteral("Cơ sở A")}) << "an inactive branch is listed";

    // A code taken in another letter case is refused by the service.
    answer_dialogs([](QDialog& dialog) {
        auto* form = dynamic_cast<BranchDialog*>(&dialog);
        // Returning false leaves a dialog of another type unanswered by this handler.
        if (!form)
            return false;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Thêm chi nhánh"));
        form->name_edit()->setText(QStringLiteral("Cơ sở trùng"));
        // " csa " matches the stored "CSA" only once the spaces are trimmed and letter case is
        // ignored.
        form->code_edit()->setText(QStringLiteral(" csa "));
        return press(dialog, QStringLiteral("Lưu"));
    });
    page->create_button()->click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Lỗi: Mã chi nhánh đã tồn tại."));

    answer_dialogs([](QDialog& dialog) {
        auto* form = dynamic_cast<BranchDialog*>(&dialog);
        if (!form)
            return false;
        // The table later shows "Cơ sở B" and "CSB": the name is trimmed and the code is turned
        // into capitals on its way to storage.
        form->name_edit()->setText(QStringLiteral(" Cơ sở B "));
        form->code_edit()->setText(QStringLiteral("csb"));
        form->manager_edit()->setText(QStringLiteral("Chị Hoa"));
        return press(dialog, QStringLiteral("Lưu"));
    });
    page->create_button()->click();
    // The new row arrives with a later reload, so reading the columns straight after the click
    // could still see one row.
    ASSERT_TRUE(wait_until([&] { return page->table()->rowCount() == 2; }));
    EXPECT_EQ(col(0), (QStringList{QStringLiteral("Cơ sở A"), QStringLiteral("Cơ sở B")}));
    EXPECT_EQ(col(1), (QStringList{QStringLiteral("CSA"), QStringLiteral("CSB")}));
    EXPECT_EQ(col(4), (QStringList{QString(), QStringLiteral("Chị Hoa")}));

    answer_dialogs([](QDialog& dialog) {
        auto* form = dynamic_cast<BranchDialog*>(&dialog);
        if (!form)
            return false;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sửa chi nhánh"));
        EXPECT_FALSE(form->code_edit()->isEnabled());
        EXPECT_FALSE(form->get_data().contains(u"code"));
        // setText() works on a disabled field, so the widget really holds "KHAC" when the form is
        // saved. The code column must still read "CSA" at the end, which shows that the field is
        // ignored on edit.
        form->code_edit()->setText(QStringLiteral("KHAC"));
        form->address_edit()->setText(QStringLiteral("12 Lê Lợi"));
        return press(dialog, QStringLiteral("Lưu"));
    });
    act(page->table(), 0, QStringLiteral("Sửa"));
    EXPECT_EQ(boxes().last(), QStringLiteral("Kết quả: Cập nhật chi nhánh thành công."));
    // value(0) gives an empty string when the list is empty, so polling stays valid even if the
    // table has no rows for a moment.
    ASSERT_TRUE(wait_until([&] { return col(2).value(0) == u"12 Lê Lợi"; }));
    EXPECT_EQ(col(1).value(0), QStringLiteral("CSA"));
}

TEST_F(BranchesViewTest, OverviewShowsCampusPeopleReadOnly) {
    const QString a = add_branch(center, QStringLiteral("Cơ sở A"), QStringLiteral("A"));
    add_branch(center, QStringLiteral("Cơ sở B"));
    // The only account is tied to campus A, so A shows its name and B a dash. The staff column
    // stays 0 for both, as a campus admin is not counted as staff.
    add_user(QStringLiteral("admin.a"), UserRole::CENTER_ADMIN, center, a);
    open_page(QStringLiteral("tong"));
    EXPECT_EQ(
        headers(page->table()),
        QStringLiteral("Tên cơ sở|Mã|Admin cơ sở|Nhân viên|Giáo viên|Học viên|Địa chỉ|Thao tác").split(u'|'));
    EXPECT_FALSE(page->create_button()->isVisibleTo(page.get()));
    EXPECT_EQ(col(2), (QStringList{QStringLiteral("Người dùng admin.a"), QStringLiteral("—")}));
    EXPECT_EQ(col(3), (QStringList{QStringLiteral("0"), QStringLiteral("0")}));
    EXPECT_EQ(page->shell().meta_label()->text(), QStringLiteral("Hiển thị 2 cơ sở"));

    // The texts are collected while the dialog is open and compared after it has closed. If it
    // never opened, the list would be empty and the comparison would fail.
    QStringList seen;
    answer_dialogs([&seen](QDialog& dialog) {
        auto* people = dynamic_cast<CampusPeopleDialog*>(&dialog);
        if (!people)
            return false;
        // Tab 0 lists the admins, with the role in column 2. Tab 1 has nobody, so its first cell
        // holds the "no data" wording instead of a person.
        seen << dialog.windowTitle() << people->meta_label()->text() << people->summary_label()->text()
             << people->tabs()->tabText(0) << people->table(0)->item(0, 2)->text()
             << people->table(1)->item(0, 0)->text();
        return press(dialog, QStringLiteral("Đóng"));
    });
    act(page->table(), 0, QStringLiteral("Xem"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Cơ sở: Cơ sở A"), QStringLiteral("Mã: A"),
                                 QStringLiteral("Admin: 1  ·  Nhân viên: 0  ·  Giáo viên: 0  ·  Học viên: 0"),
                                 QStringLiteral("Admin cơ sở (1)"), QStringLiteral("Admin cơ sở"),
                                 QStringLiteral("Chưa có dữ liệu")}));
    // Column 7 is the last of the eight headers, the one with the row's buttons; none of them may
    // offer an edit.
    QWidget* cell = page->table()->cellWidget(0, 7);
    for (QPushButton* button : cell->findChildren<QPushButton*>())
        EXPECT_NE(button->text(), QStringLiteral("Sửa"));
}

TEST_F(BranchesViewTest, PeopleDialogMetaLineParts) {
    struct Case {
        QString code, address, phone;
        QString meta;
        bool shown;
    };
    // The meta line joins the parts that are present with a spaced dot. A code of "—" counts as
    // absent, so the first row shows the address alone. With no parts at all, the label is empty
    // and hidden.
    const Case cases[] = {
        {QStringLiteral("—"), QStringLiteral("1 Hàng Bài"), {}, QStringLiteral("1 Hàng Bài"), true},
        {QStringLiteral("B"), {}, QStringLiteral("0901"), QStringLiteral("Mã: B  ·  0901"), true},
        {{}, {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        // The campus name is left unset, which is why the title repeats its generic word in every
        // case.
        CampusSummary campus;
        campus.code = c.code;
        campus.address = c.address;
        campus.phone = c.phone;
        CampusPeopleDialog dialog(campus);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Cơ sở: Cơ sở"));
        EXPECT_EQ(dialog.meta_label()->text(), c.meta);
        EXPECT_EQ(dialog.meta_label()->isVisibleTo(&dialog), c.shown);
    }
}

}  // namespace
