/*
 * Tests the curriculum plans page as different users see it, and follows its create, edit, delete
 * and lecture actions through to the stored plans. Plans are stored first, then open_page signs a
 * user in, builds the page and waits for its list. Reloads finish some time after they are asked
 * for, so the tests wait on reload_count() or on the number of plans before they read results.
 * Dialogs are answered by a DialogScript, which has to exist before the action that opens them.
 */
#include "views/curriculum/curriculum_plans_view.h"

#include "support/automatic_dialogs.h"
#include "views/curriculum/curriculum_files_dialog.h"
#include "views/curriculum/curriculum_plan_dialog.h"
#include "views/curriculum/curriculum_sessions_editor.h"
#include "views/curriculum_view_fixture.h"
#include "views/page_factory.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTextEdit>

namespace {

// The page stays null until open_page runs, because it is built for a user who is already signed
// in.
class CurriculumPlansViewTest : public CurriculumFixture {
protected:
    // Members of a test class are destroyed only after TearDown has returned, so the page is freed
    // by hand before the base class takes down what it works on.
    void TearDown() override {
        page.reset();
        CurriculumFixture::TearDown();
    }

    // Logs out first, so a test can open the page as one user whatever was signed in before. A
    // failed wait in reload() is recorded but does not stop the calling test.
    void open_page(const QString& username) {
        auth.logout();
        sign_in(username);
        page = std::make_unique<CurriculumPlansView>(auth);
        page->resize(1300, 800);
        reload();
    }
    // The count is read before refresh(), so a reload that finishes at once is still noticed. Read
    // afterwards, it would already include that reload and the wait would run out.
    void reload() {
        const int before = page->reload_count();
        page->refresh();
        ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    }
    QTableWidget* table() const { return page->table(); }
    // Looks the row up by the text of column 0, so tests need not rely on the sort order. A
    // missing name records a failure and gives -1, for which act_on_row finds no cell and fails
    // too.
    int row_named(const QString& name) const {
        for (int row = 0; row < table()->rowCount(); ++row)
            if (table()->item(row, 0)->text() == name)
                return row;
        ADD_FAILURE() << "no row " << name.toStdString();
        return -1;
    }
    // Reads the stored plan, not the table. The name has to match exactly, stray spaces included.
    static std::optional<Document> plan_named(const QString& name) {
        return CurriculumPlanRepository().find_one(Document{{QStringLiteral("name"), name}});
    }

    std::unique_ptr<CurriculumPlansView> page;
};

TEST_F(CurriculumPlansViewTest, TheMenuKeyOpensThePage) {
    sign_in(QStringLiteral("chu"));
    const Page built = make_page_factories().at(QStringLiteral("curriculum"))(auth, {});
    // The factory hands over a bare pointer. Owning it here deletes the page at the end of the
    // test body, before the fixture's auth goes.
    std::unique_ptr<QWidget> owned(built.widget);
    EXPECT_NE(qobject_cast<CurriculumPlansView*>(built.widget), nullptr);
}

TEST_F(CurriculumPlansViewTest, AdministratorsSeeEveryPlanWithItsOwnerAndManageEach) {
    // The plan made without an owner is the shared one, and the other two belong to An and Binh.
    // Their 2, 1 and 1 sessions are the counts expected in column 3.
    make_plan(QStringLiteral("Anh văn A1"), {session_row(1, "a"), session_row(2, "b")}, {},
              QStringLiteral("Cơ bản"));
    make_plan(QStringLiteral("Toán 6"), {session_row(1, "a")}, an);
    make_plan(QStringLiteral("Văn 9"), {session_row(1, "a")}, binh);
    open_page(QStringLiteral("chu"));

    EXPECT_EQ(table_headers(table()),
              (QStringList{"Tên giáo trình", "Phạm vi", "Mô tả", "Số buổi", "Thao tác"}));
    EXPECT_EQ(table_column(table(), 0), (QStringList{"Anh văn A1", "Toán 6", "Văn 9"}));
    EXPECT_EQ(table_column(table(), 1),
              (QStringList{"Dùng chung (admin)", "Nguyễn Văn An", "Trần Thị Bình"}));
    EXPECT_EQ(table_column(table(), 2), (QStringList{"Cơ bản", "", ""}));
    EXPECT_EQ(table_column(table(), 3), (QStringList{"2", "1", "1"}));
    EXPECT_EQ(page->shell().meta_label()->text(), QStringLiteral("Hiển thị 3 khung"));
    EXPECT_EQ(row_actions(table(), 0), (QStringList{"Sửa", "Bài giảng", "Xóa"}));
    EXPECT_GE(table()->columnWidth(1), 160);
    EXPECT_TRUE(page->shell().texts().subtitle.startsWith(u"Khung CTDH admin tạo"));
}

TEST_F(CurriculumPlansViewTest, ATeacherSeesSharedAndOwnPlansAndOnlyLecturesOnShared) {
    make_plan(QStringLiteral("Anh văn A1"), {session_row(1, "a")});
    make_plan(QStringLiteral("Toán 6"), {session_row(1, "a")}, an);
    make_plan(QStringLiteral("Văn 9"), {session_row(1, "a")}, binh);
    open_page(QStringLiteral("gv.an"));

    // Binh's plan is missing, and An's own plan is labelled as his instead of by his name.
    EXPECT_EQ(table_column(table(), 0), (QStringList{"Anh văn A1", "Toán 6"}));
    EXPECT_EQ(table_column(table(), 1), (QStringList{"Dùng chung (admin)", "Của tôi"}));
    // The shared plan can be read but not edited or deleted here, while his own offers all three
    // actions.
    EXPECT_EQ(row_actions(table(), 0), QStringList{"Bài giảng"});
    EXPECT_EQ(row_actions(table(), 1), (QStringList{"Sửa", "Bài giảng", "Xóa"}));
    EXPECT_TRUE(page->create_button()->isVisibleTo(page.get()));

    // A teacher's new plan is always their own.
    DialogScript script({DialogScript::fill<CurriculumPlanDialog>(
                             [](CurriculumPlanDialog& dialog) {
                                 // No owner box is built for a teacher, so there is no choice to
                                 // make.
                                 EXPECT_EQ(dialog.owner_combo(), nullptr);
                                 EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Thêm khung CTDH"));
                                 // The padding checks trimming: plan_named finds the plan below
                                 // only if it was stored as "Lý 8".
                                 dialog.name_edit()->setText(QStringLiteral("  Lý 8 "));
                                 // Only the first row is filled. The blank second row does not
                                 // stop the save.
                                 dialog.editor()->content_edit(0)->setPlainText(
                                     QStringLiteral("Chuyển động"));
                             },
                             QStringLiteral("Lưu giáo trình")),
                         DialogScript::press(QStringLiteral("OK"))});
    page->open_create_dialog();
    // The two plans An can see plus the new one make 3. Binh's plan is not in the page's list and
    // does not count.
    ASSERT_TRUE(wait_until([&] { return page->plans().size() == 3; }));
    const std::optional<Document> made = plan_named(QStringLiteral("Lý 8"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->value(u"teacher_profile_id").text(), an);
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")), QStringLiteral("Đã lưu giáo trình."));
}

TEST_F(CurriculumPlansViewTest, SavingChecksTheNameFirstAndARefusalKeepsTheDialogOpen) {
    open_page(QStringLiteral("chu"));
    // Set inside the script and checked after it. It is declared first because the lambda captures
    // it by reference.
    bool still_open_after_refusals = false;
    // The first step works through the plan dialog itself, and each of its three clicks on save
    // raises a box that one of the three OK steps answers.
    DialogScript script({[&](QDialog& dialog) {
                             auto& plan = static_cast<CurriculumPlanDialog&>(dialog);
                             // The name is blank and so are the rows, so the first message shows
                             // which check runs first.
                             plan.name_edit()->setText(QStringLiteral("   "));
                             plan.save_button()->click();
                             plan.name_edit()->setText(QStringLiteral("Anh văn"));
                             plan.save_button()->click();
                             // Rejected is also 0 in QDialog, so result() alone cannot tell an
                             // open dialog from a cancelled one. Visibility settles it.
                             still_open_after_refusals = plan.isVisible() && plan.result() == 0;
                             // Row 0 stays blank on purpose. The one stored session must keep
                             // number 2, its place in the editor, and not be renumbered to 1.
                             plan.editor()->content_edit(1)->setPlainText(QStringLiteral("Nghe"));
                             plan.editor()->hours_edit(1)->setText(QStringLiteral("1,5"));
                             plan.save_button()->click();
                         },
                         DialogScript::press(QStringLiteral("OK")), DialogScript::press(QStringLiteral("OK")),
                         DialogScript::press(QStringLiteral("OK"))});
    page->open_create_dialog();
    ASSERT_TRUE(wait_until([&] { return page->plans().size() == 1; }));
    EXPECT_TRUE(still_open_after_refusals);
    // The first recorded entry is skipped. The three after it follow the three clicks: no name, no
    // session, saved.
    EXPECT_EQ(box_texts().mid(1),
              (QStringList{"Lỗi: Nhập tên giáo trình.",
                           "Lỗi: Thêm ít nhất một buổi học với nội dung hoặc file đính kèm.",
                           "Kết quả: Đã lưu giáo trình."}));
    const std::optional<Document> made = plan_named(QStringLiteral("Anh văn"));
    ASSERT_TRUE(made);
    // The owner box was left alone, and a plan saved that way is shared.
    EXPECT_TRUE(CurriculumService::is_shared_plan(*made));
    const std::vector<Document> sessions = CurriculumSessionRepository().find_by_plan(*made);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].value(u"session_number").as_int(), 2);
    EXPECT_DOUBLE_EQ(sessions[0].value(u"hours").as_double(), 1.5) << "1,5 is stored as 1.5";
}

TEST_F(CurriculumPlansViewTest, EditingAPlanOfAnInactiveOwnerOffersSharedAndSavingMakesItShared) {
    const QString retired = profile(QStringLiteral("Đỗ Văn Cũ"));
    // The profile is retired before the plan is made, so the plan's owner is a teacher whom the
    // owner box will not list.
    TeacherProfileRepository().update(oid(retired), Document{{QStringLiteral("is_active"), false}});
    const QString plan = make_plan(QStringLiteral("Hóa 9"), {session_row(1, "Nguyên tử", {}, 2)}, retired);
    make_plan(QStringLiteral("Toán 6"), {session_row(1, "a")}, an);
    open_page(QStringLiteral("chu"));

    DialogScript script({DialogScript::fill<CurriculumPlanDialog>(
                             [](CurriculumPlanDialog& dialog) {
                                 EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sửa khung CTDH — Hóa 9"));
                                 ASSERT_NE(dialog.owner_combo(), nullptr);
                                 // With its owner missing from the list, the box falls back to
                                 // entry 0, the shared one. The script saves without touching it,
                                 // which is why the stored owner ends up null.
                                 EXPECT_EQ(dialog.owner_combo()->currentIndex(), 0);
                                 EXPECT_EQ(dialog.owner_combo()->itemText(0),
                                           QStringLiteral("— Dùng chung (tất cả giáo viên) —"));
                                 EXPECT_EQ(dialog.owner_combo()->findText(QStringLiteral("Chỉ Đỗ Văn Cũ")),
                                           -1);
                                 // Two hours are shown as "2", without a decimal part.
                                 EXPECT_EQ(dialog.editor()->hours_edit(0)->text(), QStringLiteral("2"));
                             },
                             QStringLiteral("Lưu giáo trình")),
                         DialogScript::press(QStringLiteral("OK"))});
    // Taken before the action, for the same reason as in reload().
    const int before = page->reload_count();
    act_on_row(table(), row_named(QStringLiteral("Hóa 9")), QStringLiteral("Sửa"));
    ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    EXPECT_TRUE(CurriculumPlanRepository().find_by_id(plan)->value(u"teacher_profile_id").is_null());
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")), QStringLiteral("Đã cập nhật giáo trình (1 buổi)."));

    // An owner among the active teachers is chosen when the dialog opens.
    DialogScript again({[](QDialog& dialog) {
        // An is active, so his entry is in the list and is the current one, unlike the fallback
        // above.
        auto& typed = static_cast<CurriculumPlanDialog&>(dialog);
        EXPECT_EQ(typed.owner_combo()->currentText(), QStringLiteral("Chỉ Nguyễn Văn An"));
        // Closes without saving, so there is no reload to wait for.
        dialog.reject();
    }});
    act_on_row(table(), row_named(QStringLiteral("Toán 6")), QStringLiteral("Sửa"));
}

TEST_F(CurriculumPlansViewTest, DeletingAsksThenDeactivatesThePlan) {
    const QString plan = make_plan(QStringLiteral("Anh văn A1"), {session_row(1, "a")});
    open_page(QStringLiteral("chu"));

    // No script is declared yet, so nothing confirms the question and the plan has to stay active.
    // Moving the script above this call would use up its steps here.
    act_on_row(table(), 0, QStringLiteral("Xóa"));  // dismissed
    EXPECT_TRUE(CurriculumPlanRepository().find_by_id(plan)->value(u"is_active").truthy());

    DialogScript script(
        {[](QDialog& dialog) {
             EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Xóa vĩnh viễn"));
             // The text comes from the recorded box, not from the widgets of the dialog.
             const QString texts = last_box().text;
             EXPECT_TRUE(texts.contains(u"giáo trình \"Anh văn A1\"")) << texts.toStdString();
             EXPECT_TRUE(texts.contains(u"Giáo trình đã gắn vào lớp vẫn giữ dữ liệu buổi học đã copy."));
             // press() gives back a step, and calling it on the dialog confirms the deletion after
             // the texts have been checked.
             DialogScript::press(QStringLiteral("Xóa vĩnh viễn"))(dialog);
         },
         DialogScript::press(QStringLiteral("OK"))});
    const int before = page->reload_count();
    act_on_row(table(), 0, QStringLiteral("Xóa"));
    ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    // Deleting clears is_active and keeps the record, so find_by_id still finds the plan while the
    // table no longer lists it.
    EXPECT_FALSE(CurriculumPlanRepository().find_by_id(plan)->value(u"is_active").truthy());
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")), QStringLiteral("Đã xóa giáo trình."));
}

TEST_F(CurriculumPlansViewTest, LecturesOpenTheFilesDialogOfThePlan) {
    const QString slides = linked_file(QStringLiteral("slides.pdf"));
    make_plan(QStringLiteral("Anh văn A1"), {session_row(1, "Chào hỏi", {slides})});
    // A teacher opens the lectures of a plan he may not edit.
    open_page(QStringLiteral("gv.an"));
    DialogScript script({[](QDialog& dialog) {
        // The cast gives null for any other kind of dialog, so this also proves which one the
        // action opened.
        auto* files = qobject_cast<CurriculumFilesDialog*>(&dialog);
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Bài giảng — Anh văn A1"));
        ASSERT_EQ(files->file_rows().size(), 1u);
        EXPECT_EQ(files->file_rows()[0].file_name, QStringLiteral("slides.pdf"));
        DialogScript::press(QStringLiteral("Đóng"))(dialog);
    }});
    act_on_row(table(), 0, QStringLiteral("Bài giảng"));
    // The checks above run only if a dialog opens. Without this line, an action that did nothing
    // would pass.
    EXPECT_TRUE(script.finished());
}

}  // namespace
