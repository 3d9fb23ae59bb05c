/*
 * Drives the dialog that attaches a curriculum plan to a class, reached either through a row of
 * the classes page or built directly with an actor scope. The page tests store plans, a class and
 * attendance, then open the page, and put a script of answers in place before triggering the row
 * action, because the dialogs are answered while that action runs. Outcomes are read back from the
 * repositories, the recorded message boxes and the reloaded table. The direct tests compare what
 * the plan list offers, and what attaching does, under different scopes.
 */
#include "views/curriculum/assign_curriculum_dialog.h"

#include "support/automatic_dialogs.h"
#include "views/classes/classes_view.h"
#include "views/curriculum_view_fixture.h"
#include "views/page_factory.h"

#include <QComboBox>
#include <QLabel>

namespace {

class AssignCurriculumTest : public CurriculumFixture {
protected:
    void TearDown() override {
        // The page was built from the fixture's auth, so it is destroyed before the base class
        // tears down. The opener is set through a static call and would outlive the test unless
        // emptied here.
        page.reset();
        ClassesView::set_curriculum_opener({});
        CurriculumFixture::TearDown();
    }

    // The classes page as the main window builds it.
    void open_classes_page(const QString& username) {
        // Tests store their data before calling this, since the reload at the end is what the
        // later table look-ups rely on. Logging out first drops the previous user, so the page is
        // built for username.
        auth.logout();
        sign_in(username);
        const Page built = make_page_factories().at(QStringLiteral("classes"))(auth, {});
        // The widget from the factory has no parent to delete it here, so page takes ownership.
        // The cast gives null if the factory built another type, which the next assertion reports.
        page.reset(qobject_cast<ClassesView*>(built.widget));
        ASSERT_NE(page, nullptr);
        page->resize(1300, 800);
        reload();
    }
    void reload() {
        // The count is taken before refresh(), so the wait succeeds whether the reload ends inside
        // that call or later in the event loop.
        const int before = page->reload_count();
        page->refresh();
        ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    }

    std::unique_ptr<ClassesView> page;
};

TEST_F(AssignCurriculumTest, AttachingOverAttendanceAsksWithTheCountAndCancelChangesNothing) {
    make_plan(QStringLiteral("Anh văn A1"), {session_row(1, "Chào hỏi"), session_row(2, "Số đếm")});
    const QString class_id = add_class(QStringLiteral("Tiếng Anh 6A"));
    add_attendance(class_id, 12);
    open_classes_page(QStringLiteral("chu"));

    QString asked;
    // The functions answer one window each, in order. The second one runs nested inside the first,
    // during the click on the attach button, so asked is already filled when that click returns.
    DialogScript cancel({[](QDialog& dialog) {
                             auto& attach = static_cast<AssignCurriculumDialog&>(dialog);
                             EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Gắn khung CTDH — Tiếng Anh 6A"));
                             EXPECT_EQ(attach.current_label()->text(),
                                       QStringLiteral("Lớp chưa gắn khung CTDH. Chọn khung bên dưới."));
                             attach.attach_button()->click();
                             // A refused question must leave the dialog unaccepted, so the script
                             // closes it with reject() itself.
                             EXPECT_NE(dialog.result(), QDialog::Accepted);
                             dialog.reject();
                         },
                         [&](QDialog& box) {
                             asked = last_box().text;
                             DialogScript::press(QStringLiteral("Không"))(box);
                         }});
    act_on_row(page->table(), 0, QStringLiteral("Gắn Khung"));
    EXPECT_TRUE(cancel.finished());
    EXPECT_TRUE(asked.contains(u"12 buổi điểm danh")) << asked.toStdString();
    EXPECT_TRUE(asked.contains(u"xóa 12 buổi điểm danh cũ")) << asked.toStdString();
    EXPECT_TRUE(asked.contains(u"cùng điểm danh và ghi chú của từng học viên")) << asked.toStdString();
    // Three separate stores prove the cancel: the 12 attendance sessions remain, no curriculum
    // sessions were written for the class, and its plan id is still null.
    EXPECT_EQ(attendance_count(class_id), 12);
    EXPECT_TRUE(CurriculumSessionRepository().find_by_class(class_id).empty());
    EXPECT_TRUE(ClassroomRepository().find_by_id(class_id)->value(u"curriculum_plan_id").is_null());
}

TEST_F(AssignCurriculumTest, ConfirmingAttachesThePlanResetsTheProgressAndRefreshesThePage) {
    make_plan(QStringLiteral("Anh văn A1"), {session_row(1, "Chào hỏi"), session_row(2, "Số đếm")});
    const QString class_id = add_class(QStringLiteral("Tiếng Anh 6A"));
    add_attendance(class_id, 3);
    open_classes_page(QStringLiteral("chu"));

    // The order is fixed by the flow: attach, confirm the loss of the 3 sessions, then dismiss the
    // result box.
    DialogScript script({DialogScript::press(QStringLiteral("Gắn vào lớp")),
                         DialogScript::press(QStringLiteral("Có")),
                         DialogScript::press(QStringLiteral("OK"))});
    // Read before the action because nothing here calls refresh(); the page has to reload by
    // itself after the attach.
    const int before = page->reload_count();
    act_on_row(page->table(), 0, QStringLiteral("Gắn Khung"));
    ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    EXPECT_EQ(attendance_count(class_id), 0);
    // The plan's two rows become two curriculum sessions stored under the class, while its old
    // attendance falls from 3 to 0.
    EXPECT_EQ(CurriculumSessionRepository().find_by_class(class_id).size(), 2u);
    EXPECT_EQ(
        last_shown_text(QStringLiteral("Kết quả")),
        QStringLiteral("Đã gắn khung \"Anh văn A1\" (2 buổi) — tiến độ buổi học bắt đầu lại cho lớp này. "
                       "Đã xóa 3 buổi điểm danh cũ."));
    EXPECT_EQ(page->table()->item(0, 2)->text(), QStringLiteral("Anh văn A1"));

    // Attached already and without attendance: no question is asked.
    MessageBoxSeam::reset();
    // The first attach left 0 attendance sessions, which is why this script needs two answers
    // where the first needed three.
    DialogScript again({[](QDialog& dialog) {
                            auto& typed = static_cast<AssignCurriculumDialog&>(dialog);
                            EXPECT_EQ(typed.current_label()->text(),
                                      QStringLiteral("Khung CTDH đang gắn: <b>Anh văn A1</b>"));
                            DialogScript::press(QStringLiteral("Gắn vào lớp"))(dialog);
                        },
                        DialogScript::press(QStringLiteral("OK"))});
    act_on_row(page->table(), 0, QStringLiteral("Gắn Khung"));
    ASSERT_TRUE(wait_until([&] { return again.finished(); }));
    // Counted since the reset above; a question box would bring it to three. The texts are printed
    // on failure to show which box was unexpected.
    EXPECT_EQ(box_texts().size(), 2u) << box_texts().join(u'\n').toStdString();
}

TEST_F(AssignCurriculumTest, ThePlanListNamesOwnersForAdministratorsAndOwnershipForOthers) {
    // Of the three plans one is shared, one belongs to an and one to binh. The administrator is
    // offered all 3 with the owner's name, while an is offered 2: the shared plan and his own,
    // with Văn 9 left out.
    make_plan(QStringLiteral("Anh văn A1"), {session_row(1, "a"), session_row(2, "b")});
    make_plan(QStringLiteral("Toán 6"), {session_row(1, "a")}, an);
    make_plan(QStringLiteral("Văn 9"), {session_row(1, "a")}, binh);
    const QString class_id =
        add_class(QStringLiteral("Tiếng Anh 6A"), {{QStringLiteral("teacher_id"), oid(an)}});
    // Reads the entries in display order, so the comparisons below check the sorting as well as
    // the wording.
    const auto items = [](const AssignCurriculumDialog& dialog) {
        QStringList texts;
        for (int i = 0; i < dialog.plan_combo()->count(); ++i)
            texts << dialog.plan_combo()->itemText(i);
        return texts;
    };
    CurriculumService curriculum;

    // The list is compared without showing the dialog, so it has to be filled by the time the
    // constructor returns.
    AssignCurriculumDialog admin(curriculum, owner_scope(), class_id, QStringLiteral("Tiếng Anh 6A"));
    EXPECT_EQ(items(admin),
              (QStringList{"Anh văn A1 — Dùng chung (2 buổi)", "Toán 6 — Nguyễn Văn An (1 buổi)",
                           "Văn 9 — Trần Thị Bình (1 buổi)"}));
    EXPECT_TRUE(admin.hint_label()->text().startsWith(u"Khi gắn, hệ thống copy"));
    EXPECT_GE(admin.minimumWidth(), 520);

    // The scope is derived from the current user, so the sign-in has to come before it. The dialog
    // is then judged by that scope.
    sign_in(QStringLiteral("gv.an"));
    const ActorScope an_scope = ActorScope::from_user(auth.current_user());
    AssignCurriculumDialog own(curriculum, an_scope, class_id, QStringLiteral("Tiếng Anh 6A"));
    EXPECT_EQ(items(own), (QStringList{"Anh văn A1 — Chung (2 buổi)", "Toán 6 — Của tôi (1 buổi)"}));
    EXPECT_TRUE(own.hint_label()->text().startsWith(u"Hiện khung dùng chung"));
}

TEST_F(AssignCurriculumTest, WithoutPlansAttachingOnlyWarnsAndStaffAreRefusedThePlan) {
    const QString class_id = add_class(QStringLiteral("Tiếng Anh 6A"));
    CurriculumService curriculum;
    AssignCurriculumDialog empty(curriculum, owner_scope(), class_id, QStringLiteral("Tiếng Anh 6A"));
    // The placeholder is a real entry of the combo, so the attach button must tell it from a plan
    // and not rely on the combo being empty.
    EXPECT_EQ(empty.plan_combo()->currentText(), QStringLiteral("— Chưa có khung CTDH —"));
    empty.attach_button()->click();
    // Comparing the whole list also proves that no second box followed the warning.
    EXPECT_EQ(box_texts(), QStringList{"Lỗi: Chưa có khung CTDH. Vào mục Khung CTDH để soạn khung mới."});
    EXPECT_NE(empty.result(), QDialog::Accepted);

    make_plan(QStringLiteral("Anh văn A1"), {session_row(1, "a")});
    sign_in(QStringLiteral("nv"));
    AssignCurriculumDialog staff(curriculum, ActorScope::from_user(auth.current_user()), class_id,
                                 QStringLiteral("Tiếng Anh 6A"));
    // One entry could be the placeholder as well as a plan. The message after the click settles
    // it: it differs from the empty-list warning, so the attach got past that check and was
    // refused later.
    EXPECT_EQ(staff.plan_combo()->count(), 1);
    staff.attach_button()->click();
    // Only the last text is compared because the list still holds the warning from the first half
    // of the test.
    EXPECT_EQ(box_texts().last(), QStringLiteral("Lỗi: Không tìm thấy giáo trình."));
    EXPECT_NE(staff.result(), QDialog::Accepted);
}

}  // namespace
