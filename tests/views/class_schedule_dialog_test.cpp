/*
 * Opens the weekly schedule dialog of a class on a test database and checks its holiday preview
 * and the adding, editing and deleting of slots. A test first stores classes, slots and holidays,
 * then opens the dialog, which computes the preview while loading. Handlers given to
 * answer_dialogs() operate the dialogs that open on top, and have to be installed before the click
 * that opens them. Results are read from the notice field, the recorded boxes and the repository,
 * so that what is shown and what is stored are both covered.
 */
#include "views/schedule/class_schedule_dialog.h"

#include "services/schedule_service.h"
#include "utils/display_dates.h"
#include "views/schedule/schedule_slot_dialog.h"
#include "views/schedule_view_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimeEdit>

namespace {

class ClassScheduleDialogTest : public ScheduleFixture {
protected:
    // Signing in comes after the base set-up and before a dialog is opened, because actor() is
    // derived from the current user.
    void SetUp() override {
        ScheduleFixture::SetUp();
        sign_in(QStringLiteral("chu"));
    }

    ActorScope actor() const { return ActorScope::from_user(auth.current_user()); }
    // The class row is read at the moment of opening and the class must exist. Actor and row are
    // taken anew each time, so a test that changes the user or the data opens another dialog.
    std::unique_ptr<ClassScheduleDialog> open(const QString& class_id) {
        const std::optional<Document> row = ClassroomRepository().find_by_id(class_id);
        return std::make_unique<ClassScheduleDialog>(service, actor(), class_id, row->value(u"name").text(),
                                                     row);
    }
    std::vector<Document> slots_of(const QString& class_id) const {
        return ScheduleRepository().find_by_class(class_id);
    }

    // The slot form is given a room and saved; the clash question gets `answer`.
    void add_in_room(const QString& room, const QString& answer) {
        // Room and answer are captured by value, since this method returns before the click that
        // brings up the form. The handler serves both dialogs in turn, first the form and then the
        // clash question, and returns false for others.
        answer_dialogs([room, answer](QDialog& dialog) {
            if (auto* form = dynamic_cast<ScheduleSlotDialog*>(&dialog)) {
                form->room_box()->setEditText(room);
                return press(dialog, QStringLiteral("Lưu"));
            }
            if (dialog.windowTitle() == u"Trùng lịch")
                return press(dialog, answer);
            return false;
        });
    }

    ScheduleService service;
};

TEST_F(ClassScheduleDialogTest, ThirteenDroppedDaysShowTwelveLinesAndTheRemainder) {
    const QString toan =
        add_class(QStringLiteral("Toán 6"),
                  Document{{QStringLiteral("expected_start_date"), QStringLiteral("01/06/2026")},
                           {QStringLiteral("expected_end_date"), QStringLiteral("31/12/2026")}});
    add_slot(toan, 0, QStringLiteral("P101"));
    // Thirteen Mondays from 08/06/2026, one holiday each.
    for (int week = 0; week < 13; ++week)
        add_holiday(format_vn_date(QDate(2026, 6, 8).addDays(7 * week)), {},
                    QStringLiteral("Nghỉ %1").arg(week + 1));
    auto dialog = open(toan);

    const QStringList lines = dialog->notice_box()->toPlainText().split(u'\n');
    ASSERT_GE(lines.size(), 16);
    // From 01/06 to 31/12/2026 there are 31 Mondays; without the 13 holidays 18 remain.
    EXPECT_EQ(lines[0],
              QStringLiteral("Trong khoảng 01/06/2026 – 31/12/2026: 18 buổi học dự kiến (theo lịch học)."));
    EXPECT_EQ(lines[1], QStringLiteral("Có buổi trùng ngày nghỉ — đối chiếu lịch học với kỳ nghỉ:"));
    // The following Mondays are holidays as well, so the next lesson is not a week later but on
    // 07/09, the first free Monday.
    EXPECT_EQ(
        lines[2],
        QStringLiteral("• Thứ 2, 08/06/2026 (tuần 2 tháng 6/2026) trùng lịch học với «Nghỉ 1» — bỏ buổi, "
                       "buổi kế tiếp 07/09/2026"));
    // Two heading lines come first, so the twelve listed days fill indexes 2 to 13. The twelfth
    // Monday is 24/08, and the thirteenth is left to the remainder line.
    EXPECT_TRUE(lines[13].startsWith(QStringLiteral("• Thứ 2, 24/08/2026")));
    EXPECT_EQ(lines[14], QStringLiteral("… và 1 buổi khác"));
    EXPECT_TRUE(lines[15].startsWith(QStringLiteral("Có 13 buổi trùng ngày nghỉ trên lịch học.")));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Ngày kết thúc đề xuất: ")));
    EXPECT_TRUE(MessageBoxSeam::shown().empty()) << "the preview on loading is silent";

    // Asked for by button, the same text also appears in a message box.
    dialog->preview_button()->click();
    EXPECT_EQ(boxes(),
              QStringList{QStringLiteral("Trùng ngày nghỉ: ") + dialog->notice_box()->toPlainText()});
}

TEST_F(ClassScheduleDialogTest, PreviewReadsTheYearBeforeTheStartAndThroughTheProposedEnd) {
    const QString toan =
        add_class(QStringLiteral("Toán 6"),
                  Document{{QStringLiteral("expected_start_date"), QStringLiteral("05/01/2026")},
                           {QStringLiteral("expected_end_date"), QStringLiteral("28/12/2026")}});
    add_slot(toan, 0, QStringLiteral("P101"));
    // Filed under 2025, where it starts, yet it closes the class's first Monday.
    add_holiday(QStringLiteral("29/12/2025"), QStringLiteral("05/01/2026"), QStringLiteral("Tết dương lịch"));
    // The Monday one week after the end, filed under 2027.
    add_holiday(QStringLiteral("04/01/2027"), QStringLiteral("04/01/2027"), QStringLiteral("Nghỉ bù"));

    const QStringList lines = open(toan)->notice_box()->toPlainText().split(u'\n');
    // The range holds 52 Mondays and loses one, which leaves 51. The make-up lesson would fall on
    // 04/01/2027, but that is a holiday too, so the proposed end moves on to 11/01/2027. Missing
    // either holiday would change these lines.
    EXPECT_EQ(
        lines,
        (QStringList{
            QStringLiteral("Trong khoảng 05/01/2026 – 28/12/2026: 51 buổi học dự kiến (theo lịch học)."),
            QStringLiteral("Có buổi trùng ngày nghỉ — đối chiếu lịch học với kỳ nghỉ:"),
            QStringLiteral("• Thứ 2, 05/01/2026 (tuần 1 tháng 1/2026) trùng lịch học với «Tết dương lịch» "
                           "— bỏ buổi, buổi kế tiếp 12/01/2026"),
            QStringLiteral("Có 1 buổi trùng ngày nghỉ trên lịch học. Đề nghị lùi ngày kết thúc đến "
                           "11/01/2027 để đủ 52 buổi."),
            QStringLiteral("Ngày kết thúc đề xuất: 11/01/2027")}));
}

TEST_F(ClassScheduleDialogTest, PreviewNeedsTheExpectedDatesAndASlot) {
    const QString toan = add_class(QStringLiteral("Toán 6"));
    add_slot(toan, 0, QStringLiteral("P101"));
    auto dialog = open(toan);
    EXPECT_EQ(dialog->notice_box()->toPlainText(),
              QStringLiteral("Chưa nhập ngày dự kiến bắt đầu/kết thúc trên thông "
                             "tin lớp — không kiểm tra được trùng ngày nghỉ."));
    // Without dates there is nothing to compare, so even the button brings up no box.
    dialog->preview_button()->click();
    EXPECT_TRUE(MessageBoxSeam::shown().empty());

    const QString van =
        add_class(QStringLiteral("Văn 7"),
                  Document{{QStringLiteral("expected_start_date"), QStringLiteral("01/06/2026")},
                           {QStringLiteral("expected_end_date"), QStringLiteral("30/06/2026")}});
    EXPECT_EQ(open(van)->notice_box()->toPlainText(), QStringLiteral("Chưa có ca học trong tuần."));
    // The slot has no room, which the preview does not need. Day 2 is Wednesday, and June 2026 has
    // four of them: 3, 10, 17 and 24.
    add_slot(van, 2, QString());
    EXPECT_EQ(open(van)->notice_box()->toPlainText(),
              QStringLiteral("Trong khoảng 01/06/2026 – 30/06/2026: 4 buổi học dự kiến (theo lịch học).\n"
                             "Không có buổi nào trùng ngày nghỉ."));
}

TEST_F(ClassScheduleDialogTest, AClashIsSavedOnlyWhenConfirmed) {
    const QString toan = add_class(QStringLiteral("Toán 6"));
    const QString van = add_class(QStringLiteral("Văn 7"));
    // The slot form starts at 08:00 to 09:30 and is left on Monday, so it overlaps this slot from
    // 08:30 to 09:30.
    add_slot(van, 0, QStringLiteral("P101"), QStringLiteral("08:30"), QStringLiteral("10:00"));
    auto dialog = open(toan);

    // The lower-case room must clash with "P101". Declining the question leaves nothing stored.
    add_in_room(QStringLiteral("p101"), QStringLiteral("Không"));
    dialog->add_button()->click();
    EXPECT_TRUE(slots_of(toan).empty());
    // The slot form is recorded as well, so it is entry 0 and the clash question entry 1.
    ASSERT_EQ(MessageBoxSeam::shown().size(), 2u) << boxes().join(u'\n').toStdString();
    EXPECT_EQ(MessageBoxSeam::shown()[1].title, QStringLiteral("Trùng lịch"));
    EXPECT_TRUE(MessageBoxSeam::shown()[1].text.contains(QStringLiteral("«Văn 7»")));
    EXPECT_TRUE(MessageBoxSeam::shown()[1].text.endsWith(QStringLiteral("\n\nVẫn lưu ca học này?")));

    add_in_room(QStringLiteral("p101"), QStringLiteral("Có"));
    dialog->add_button()->click();
    ASSERT_EQ(slots_of(toan).size(), 1u);
    // The room is stored as typed, although the clash search ignores its case.
    EXPECT_EQ(slots_of(toan)[0].value(u"room").text(), QStringLiteral("p101"));
    EXPECT_EQ(boxes().last(), QStringLiteral("Kết quả: Đã thêm ca học."));
    EXPECT_EQ(dialog->table()->rowCount(), 1);
    EXPECT_EQ(column(dialog->table(), 0), QStringList{QStringLiteral("Thứ 2")});
}

TEST_F(ClassScheduleDialogTest, ARefusalThatIsNoClashIsShownAtOnce) {
    const QString toan = add_class(QStringLiteral("Toán 6"));
    // The user is changed before the dialog opens, since the dialog receives its actor on
    // construction.
    auth.logout();
    sign_in(QStringLiteral("tong"));
    auto dialog = open(toan);
    add_in_room(QStringLiteral("P101"), QStringLiteral("Có"));
    dialog->add_button()->click();
    // Just the form and the error appear. The handler would have answered "Có" to a clash
    // question, but a refusal for another reason offers no way to save regardless.
    ASSERT_EQ(MessageBoxSeam::shown().size(), 2u);
    EXPECT_EQ(MessageBoxSeam::shown()[1].title, QStringLiteral("Lỗi"));
    EXPECT_TRUE(slots_of(toan).empty());
}

TEST_F(ClassScheduleDialogTest, EditingKeepsARoomThatIsNoLongerRegistered) {
    add_room(QStringLiteral("P101"));
    const QString toan = add_class(QStringLiteral("Toán 6"));
    // This slot's room is not among the registered ones, where the test puts only "P101".
    const QString slot =
        add_slot(toan, 3, QStringLiteral("Phòng cũ"), QStringLiteral("18:00"), QStringLiteral("19:30"));
    auto dialog = open(toan);
    answer_dialogs([](QDialog& form_dialog) {
        auto* form = dynamic_cast<ScheduleSlotDialog*>(&form_dialog);
        if (!form)
            return false;
        // The form must show the stored room although it is not registered; otherwise saving a
        // mere change of notes would also alter the room.
        EXPECT_EQ(form->room_box()->currentText(), QStringLiteral("Phòng cũ"));
        EXPECT_EQ(form->day_box()->currentText(), QStringLiteral("Thứ 5"));
        form->notes_edit()->setText(QStringLiteral("  mang sách  "));
        return press(form_dialog, QStringLiteral("Lưu"));
    });
    act(dialog->table(), 0, QStringLiteral("Sửa"));
    const std::optional<Document> stored = ScheduleRepository().find_by_id(slot);
    EXPECT_EQ(stored->value(u"room").text(), QStringLiteral("Phòng cũ"));
    EXPECT_EQ(stored->value(u"notes").text(), QStringLiteral("mang sách"));
    EXPECT_EQ(boxes().last(), QStringLiteral("Kết quả: Đã cập nhật ca học."));

    // The title is tested first, and the && keeps the button from being pressed in a dialog other
    // than the confirmation.
    answer_dialogs(
        [](QDialog& box) { return box.windowTitle() == u"Xác nhận" && press(box, QStringLiteral("Có")); });
    act(dialog->table(), 0, QStringLiteral("Xóa"));
    EXPECT_TRUE(slots_of(toan).empty());
    EXPECT_EQ(dialog->table()->rowCount(), 0);
}

TEST_F(ClassScheduleDialogTest, SlotFormStaysOpenWhenTheEndIsNotAfterTheStart) {
    ScheduleSlotDialog form({}, std::nullopt, {});
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Thêm ca học"));
    EXPECT_EQ(form.get_data().value(u"start_time").text(), QStringLiteral("08:00"));
    EXPECT_EQ(form.get_data().value(u"end_time").text(), QStringLiteral("09:30"));
    // The end now equals the start, the closest case that must be refused: a slot of zero length
    // is not valid.
    form.end_edit()->setTime(QTime(8, 0));
    MessageBoxSeam::set_next_answer(QStringLiteral("Lưu"));
    // Pressing save shows the error and does not accept the form, so the run ends as Rejected.
    EXPECT_EQ(MessageBoxSeam::run(form), QDialog::Rejected);
    EXPECT_EQ(boxes().last(), QStringLiteral("Lỗi: Giờ kết thúc (08:00) phải sau giờ bắt đầu (08:00)."));
}

}  // namespace
