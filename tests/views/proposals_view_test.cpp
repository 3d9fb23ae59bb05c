/*
 * Drives the proposals page through its row actions, signed in as the staff member nv.dx or as
 * chu, and checks tables, message texts and stored documents against each other. A test puts its
 * students and proposals in the store first, then calls open_page, which signs in, builds the page
 * and loads it. act() then sets off a row's action while a DialogScript, alive in the enclosing
 * block, answers the dialogs that the action opens. What happened is read back from the two
 * tables, from the last box shown under a given title, and from the repositories.
 */
#include "views/proposals/proposals_view.h"

#include "repositories/classroom_repository.h"
#include "views/classes/class_schedule_draft_widget.h"
#include "views/proposals_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// Compared for equality with the whole question, so any change of wording, bullet or line break on
// the page has to be made here too.
const QString APPROVAL_QUESTION = QStringLiteral(
    "Duyệt phiếu sẽ tự động:\n• Tạo lớp học mới\n• Gán giáo viên đề xuất\n"
    "• Thêm học viên trên phiếu (bỏ qua HV đã xóa khỏi danh sách)\n"
    "• Lưu lịch học — nếu trùng phòng/giờ sẽ báo và không mở lớp\n• Chuyển phiếu sang Lịch sử\n\n"
    "Tiếp tục duyệt phiếu này?");

}  // namespace

class ProposalsViewTest : public ProposalsFixture {
protected:
    // The page was built on the fixture's auth, so it is destroyed while the base fixture is still
    // set up.
    void TearDown() override {
        page.reset();
        ProposalsFixture::TearDown();
    }

    // The tables are read straight after refresh(), without waiting, so rows have to be in the
    // store before this call. Assigning over a live page would build the new one before the old
    // one goes; a test that changes user therefore resets the page first.
    void open_page(const QString& username) {
        sign_in(username);
        page = std::make_unique<ProposalsView>(auth);
        page->resize(1300, 800);
        page->refresh();
    }

    // The row's actions: the drop-down's items, or the one button shown.
    static QStringList actions(QTableWidget* table, int row) {
        // Column 6 holds the action widgets, after the text columns 0 to 5. The row has to exist:
        // cellWidget returns null otherwise, and the next line would call through it.
        QWidget* cell = table->cellWidget(row, 6);
        if (auto* drop = cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME)) {
            QStringList texts;
            for (QAction* action : drop->menu()->actions())
                texts << action->text();
            return texts;
        }
        // Button texts get brackets so that an expectation also tells which form the cell took:
        // "[Xuất ảnh]" is a lone button, "Xuất ảnh" a menu item. isHidden() is asked because
        // open_page never shows the page, and isVisible() is false for children of an unshown
        // window.
        QStringList shown;
        for (QPushButton* button : cell->findChildren<QPushButton*>())
            if (!button->isHidden())
                shown << QStringLiteral("[%1]").arg(button->text());
        return shown;
    }
    // Sets off the first action or button with exactly this text. A dialog it opens runs inside
    // this call, so its DialogScript must exist beforehand. The function returns right after the
    // trigger and does not touch the cell again, since the action may reload the table and delete
    // the cell with its menu.
    static void act(QTableWidget* table, int row, const QString& text) {
        QWidget* cell = table->cellWidget(row, 6);
        if (auto* drop = cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME)) {
            for (QAction* action : drop->menu()->actions())
                if (action->text() == text)
                    return action->trigger();
        } else {
            for (QPushButton* button : cell->findChildren<QPushButton*>())
                if (button->text() == text)
                    return button->click();
        }
        // Reached when the text is in neither form of the cell. It records a failure without
        // stopping the test, so the expectations that follow may fail as a consequence.
        ADD_FAILURE() << "no action " << text.toStdString();
    }
    QTableWidget* pending() const { return page->pending_table(); }
    QTableWidget* history() const { return page->history_table(); }

    // A pending proposal that can open a class: a student, a teacher and a
    // Monday morning slot in the room.
    QString openable(const QString& name, int day, const QString& student, const char* room = "P1") {
        // Teacher, day and hours are the same in each proposal made here, and so is the room
        // unless one is passed. Two of them with the default room therefore clash as soon as one
        // has become a class.
        return add_proposal(name, day,
                            {.students = Array{entry(student, QStringLiteral("Nguyễn An"))},
                             .teacher_id = an,
                             .teacher_name = QStringLiteral("Nguyễn Văn An"),
                             .schedule_slots = Array{slot(0, "08:00", "09:30", room)}});
    }

    std::unique_ptr<ProposalsView> page;
};

// Seven proposals cover the cell variants. Their days fix the row order, newest first: 3, 2, 1 for
// the pending ones and 6, 5, 4 for the history.
TEST_F(ProposalsViewTest, ListsBothTabsWithTheActionsOfEachRole) {
    const QString student = pupil(QStringLiteral("Nguyễn An"));
    // The same student entered twice still counts as 2. The slots are given out of order, day 2 in
    // P2 before day 0 in P1, and the row must sort both: rooms as "P1, P2", times as Thứ 2 (day 0)
    // before Thứ 4 (day 2).
    add_proposal(QStringLiteral("Toán 6A"), 3,
                 {.students = Array{entry(student, {}), entry(student, {})},
                  .teacher_name = QStringLiteral("Cô Hoa"),
                  .schedule_slots = Array{slot(2, "18:00", "19:30", "P2"), slot(0, "08:00", "09:30", "P1")}});
    // With no slots, the schedule column falls back to the free text.
    add_proposal(QStringLiteral("Văn 7"), 2, {.schedule_text = QStringLiteral("Tối thứ 3")});
    // Nothing filled in: the student count reads 0 and the other columns a dash.
    add_proposal(QStringLiteral("Anh 8"), 1);
    // Approved with the id of an existing class, which adds "đã mở lớp" to the result; the
    // approved one on day 6 has no class and shows the bare status.
    add_proposal(
        QStringLiteral("Đã mở"), 4,
        {.status = PROPOSAL_STATUS_APPROVED, .created_class_id = add_class(QStringLiteral("Đã mở"))});
    add_proposal(QStringLiteral("Đã duyệt"), 6, {.status = PROPOSAL_STATUS_APPROVED});
    add_proposal(QStringLiteral("Bị từ chối"), 5, {.status = PROPOSAL_STATUS_REJECTED});
    add_proposal(QStringLiteral("Nháp"), 7, {.status = PROPOSAL_STATUS_DRAFT});

    open_page(QStringLiteral("nv.dx"));
    EXPECT_EQ(page->tabs()->tabText(0), QStringLiteral("Chờ duyệt (3)"));
    EXPECT_EQ(page->tabs()->tabText(1), QStringLiteral("Lịch sử (3)")) << "a draft is in neither";
    EXPECT_EQ(table_headers(pending()).at(5), QStringLiteral("Trạng thái"));
    EXPECT_EQ(table_headers(history()).at(5), QStringLiteral("Kết quả"));
    EXPECT_EQ(table_column(pending(), 0),
              (QStringList{QStringLiteral("Toán 6A"), QStringLiteral("Văn 7"), QStringLiteral("Anh 8")}));
    EXPECT_EQ(table_column(pending(), 1),
              (QStringList{QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("0")}));
    EXPECT_EQ(table_column(pending(), 2),
              (QStringList{QStringLiteral("Cô Hoa"), QStringLiteral("—"), QStringLiteral("—")}));
    EXPECT_EQ(table_column(pending(), 3),
              (QStringList{QStringLiteral("P1, P2"), QStringLiteral("—"), QStringLiteral("—")}));
    EXPECT_EQ(table_column(pending(), 4), (QStringList{QStringLiteral("Thứ 2 08:00-09:30, Thứ 4 18:00-19:30"),
                                                       QStringLiteral("Tối thứ 3"), QStringLiteral("—")}));
    EXPECT_EQ(table_column(pending(), 5).at(0), QStringLiteral("Chờ duyệt"));
    // The schedule can be wider than its column, so the tooltip has to carry the same full text.
    EXPECT_EQ(pending()->item(0, 4)->toolTip(), pending()->item(0, 4)->text());
    EXPECT_EQ(table_column(history(), 5), (QStringList{QStringLiteral("Đã duyệt"), QStringLiteral("Từ chối"),
                                                       QStringLiteral("Đã duyệt · đã mở lớp")}));

    // The proposer may edit, export and delete a pending proposal, but is not offered approval or
    // rejection.
    EXPECT_EQ(actions(pending(), 0),
              (QStringList{QStringLiteral("Sửa"), QStringLiteral("Xuất ảnh"), QStringLiteral("Xóa")}));
    // In the history only the export is left to staff, and a single action is a plain button
    // instead of a menu.
    EXPECT_EQ(actions(history(), 0), QStringList{QStringLiteral("[Xuất ảnh]")});

    // The first user's page is destroyed before auth changes hands to the second.
    page.reset();
    open_page(QStringLiteral("chu"));
    EXPECT_EQ(actions(pending(), 0),
              (QStringList{QStringLiteral("Sửa"), QStringLiteral("Xuất ảnh"), QStringLiteral("Duyệt"),
                           QStringLiteral("Từ chối"), QStringLiteral("Xóa")}));
    EXPECT_EQ(actions(history(), 0), (QStringList{QStringLiteral("Xuất ảnh"), QStringLiteral("Xóa")}));
}

// Both proposals want the same room at the same time. Approving one must open its class; approving
// the other must then fail and leave it where it was.
TEST_F(ProposalsViewTest, ApprovalOpensTheClassAndAClashingOneStaysPending) {
    const QString a = pupil(QStringLiteral("Nguyễn An"));
    const QString b = pupil(QStringLiteral("Trần Bình"));
    // Created on day 2, so it is listed above the day 1 proposal: row 0 is `second` and row 1 is
    // `first`.
    const QString second = openable(QStringLiteral("Văn 6B"), 2, b);
    const QString first = openable(QStringLiteral("Toán 6A"), 1, a);
    open_page(QStringLiteral("chu"));
    ASSERT_EQ(table_column(pending(), 0), (QStringList{QStringLiteral("Văn 6B"), QStringLiteral("Toán 6A")}));

    {
        // The block ends this script before the next one with another answer is made.
        DialogScript script({DialogScript::press(QStringLiteral("Không"))});
        act(pending(), 1, QStringLiteral("Duyệt"));
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Xác nhận")), APPROVAL_QUESTION);
    // Answering no must leave the stored status alone, not just the table.
    EXPECT_EQ(stored_proposal(first)->string(u"status"), PROPOSAL_STATUS_PENDING);
    {
        DialogScript script({DialogScript::press(QStringLiteral("Có"))});
        act(pending(), 1, QStringLiteral("Duyệt"));
    }
    EXPECT_EQ(
        last_shown_text(QStringLiteral("Kết quả")),
        QStringLiteral("Đã duyệt phiếu, mở lớp «Toán 6A» với 1/1 học viên. Phiếu đã chuyển vào lịch sử."));
    // A successful approval moves the user to the history tab.
    EXPECT_EQ(page->tabs()->currentIndex(), 1);
    EXPECT_EQ(table_column(history(), 0), QStringList{QStringLiteral("Toán 6A")});
    EXPECT_EQ(table_column(history(), 5), QStringList{QStringLiteral("Đã duyệt · đã mở lớp")});
    const QString class_id = stored_proposal(first)->value(u"created_class_id").text();
    EXPECT_TRUE(ClassroomRepository().find_by_id(class_id));

    // Back to the pending tab by hand, so that finding index 0 after the refusal proves that a
    // failed approval does not switch tabs.
    page->tabs()->setCurrentIndex(0);
    {
        DialogScript script({DialogScript::press(QStringLiteral("Có"))});
        act(pending(), 0, QStringLiteral("Duyệt"));
    }
    const QString refusal = last_shown_text(QStringLiteral("Lỗi"));
    // Only the beginning is compared; the details of the clash that follow it are left open.
    EXPECT_TRUE(
        refusal.startsWith(QStringLiteral("Trùng lịch phòng/giờ — không mở lớp.\nPhát hiện trùng lịch")))
        << refusal.toStdString();
    EXPECT_EQ(page->tabs()->currentIndex(), 0);
    EXPECT_EQ(table_column(pending(), 0), QStringList{QStringLiteral("Văn 6B")});
    EXPECT_EQ(stored_proposal(second)->string(u"status"), PROPOSAL_STATUS_PENDING);

    {
        // A proposal whose approval was refused is still pending and can be rejected.
        DialogScript script({DialogScript::press(QStringLiteral("Có"))});
        act(pending(), 0, QStringLiteral("Từ chối"));
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Xác nhận")),
              QStringLiteral("Từ chối phiếu đề xuất này? Phiếu sẽ chuyển sang Lịch sử."));
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")),
              QStringLiteral("Đã từ chối phiếu. Phiếu đã chuyển vào lịch sử."));
    // Two entries: the approved Toán 6A and the rejected Văn 6B.
    EXPECT_EQ(page->tabs()->tabText(1), QStringLiteral("Lịch sử (2)"));
}

TEST_F(ProposalsViewTest, StaffFilesEditsExportsAndDeletesAProposal) {
    // The raw tuition status "paid" is expected on the proposal as its label, "Nộp hoàn thành".
    const QString a = pupil(QStringLiteral("Nguyễn An"), QStringLiteral("6A1"), QStringLiteral("paid"));
    open_page(QStringLiteral("nv.dx"));
    {
        // The lambda fills the open form, then the script presses Lưu. Capturing by reference
        // works because click() returns only after the dialog has closed.
        DialogScript script({DialogScript::fill<ClassProposalDialog>(
            [&](ClassProposalDialog& form) {
                EXPECT_EQ(form.teacher_box()->count(), 4) << "the prompt and three teachers";
                // The slash is there for the export below, where "Toán 6/A" must become "Toán_6_A"
                // in the proposed file name.
                form.name_edit()->setText(QStringLiteral("Toán 6/A"));
                form.teacher_box()->setCurrentIndex(form.teacher_box()->findData(an));
                form.student_box(a)->setChecked(true);
                form.schedule_editor()->load_slots({slot(1, "17:00", "18:30", "P3")});
            },
            QStringLiteral("Lưu"))});
        page->create_button()->click();
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")), QStringLiteral("Đã tạo phiếu đề xuất."));
    ASSERT_EQ(table_column(pending(), 0), QStringList{QStringLiteral("Toán 6/A")});
    // The page created the document, so its id has to be read back. It is the only proposal of the
    // center, which makes front() the right one.
    const QString id = ClassProposalRepository().find_by_center(center).front().value(u"_id").text();
    const Array students = stored_proposal(id)->value(u"students").as_array();
    ASSERT_EQ(students.size(), 1);
    EXPECT_EQ(students[0].as_document().string(u"registered_by"), QStringLiteral("Người dùng nv.dx"));
    EXPECT_EQ(students[0].as_document().string(u"tuition_status"), QStringLiteral("Nộp hoàn thành"));

    {
        DialogScript script({DialogScript::fill<ClassProposalDialog>(
            [](ClassProposalDialog& form) {
                EXPECT_EQ(form.name_edit()->text(), QStringLiteral("Toán 6/A"));
                // The outer spaces are expected to be trimmed before the notes are stored.
                form.notes_edit()->setPlainText(QStringLiteral("  Học thử tuần đầu "));
            },
            QStringLiteral("Lưu"))});
        act(pending(), 0, QStringLiteral("Sửa"));
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")), QStringLiteral("Đã cập nhật phiếu đề xuất."));
    EXPECT_EQ(stored_proposal(id)->string(u"notes"), QStringLiteral("Học thử tuần đầu"));

    // Cancelling the save dialog writes and shows nothing.
    const size_t boxes = MessageBoxSeam::shown().size();
    SaveFileChooserSeam::set_next_answer(QString());
    act(pending(), 0, QStringLiteral("Xuất ảnh"));
    EXPECT_EQ(MessageBoxSeam::shown().size(), boxes);
    // Requests count from the reset in SetUp, so this is the first export. The assertion stops the
    // test before an empty list is indexed.
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].title, QStringLiteral("Xuất ảnh phiếu đề xuất"));
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].proposed, QStringLiteral("phieu_de_xuat_Toán_6_A.png"))
        << "the typed name never names a folder";
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].filter, QStringLiteral("PNG (*.png)"));

    QTemporaryDir dir;
    // The chosen suffix is replaced, not kept: phieu.bmp is written as phieu.png, and the message
    // names the file really written.
    SaveFileChooserSeam::set_next_answer(dir.filePath(QStringLiteral("phieu.bmp")));
    act(pending(), 0, QStringLiteral("Xuất ảnh"));
    const QString written = dir.filePath(QStringLiteral("phieu.png"));
    EXPECT_EQ(last_shown_text(QStringLiteral("Thành công")), QStringLiteral("Đã xuất ảnh:\n") + written);
    // QImageReader gives an invalid size for a missing or unreadable file, so this also proves
    // that an image was written.
    EXPECT_EQ(QImageReader(written).size(), QSize(1000, 1400));

    // A plain file stands where the next path needs a folder, so the write fails without relying
    // on folder permissions.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SaveFileChooserSeam::set_next_answer(dir.filePath(QStringLiteral("blocked/phieu.png")));
    act(pending(), 0, QStringLiteral("Xuất ảnh"));
    EXPECT_TRUE(last_shown_text(QStringLiteral("Lỗi")).startsWith(QStringLiteral("Không xuất được ảnh: ")));

    {
        DialogScript script({DialogScript::press(QStringLiteral("Có"))});
        act(pending(), 0, QStringLiteral("Xóa"));
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Xác nhận")), QStringLiteral("Xóa phiếu đề xuất này?"));
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")), QStringLiteral("Đã xóa phiếu đề xuất."));
    EXPECT_EQ(pending()->rowCount(), 0);
    EXPECT_EQ(page->tabs()->tabText(0), QStringLiteral("Chờ duyệt (0)"));
}
