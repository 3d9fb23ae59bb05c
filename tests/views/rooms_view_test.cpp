/*
 * Tests the room and holiday list pages with their forms, from a filled dialog to the row or the
 * refusal that results. Both pages reload in the background, so one fixture template opens either
 * of them and waits on its reload count before a table is read. answer_dialogs installs a function
 * that recognises each dialog by type or title and presses a button in it. It has to be installed
 * before the click that opens the dialog, because the click runs the dialog to its end.
 */
#include "views/schedule/rooms_view.h"

#include "views/schedule/holiday_dialog.h"
#include "views/schedule/holidays_view.h"
#include "views/schedule/room_dialog.h"
#include "views/schedule_view_fixture.h"
#include "widgets/inputs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace {

// Page has to be constructible from auth and offer refresh(), reload_count() and table(). Both
// aliases below share these helpers.
template <typename Page>
class ListPageTest : public ScheduleFixture {
protected:
    void TearDown() override {
        page.reset();
        ScheduleFixture::TearDown();
    }
    void open_page(const QString& username = QStringLiteral("chu")) {
        // Signs out first, so that a test can open the page whoever is signed in.
        auth.logout();
        sign_in(username);
        page = std::make_unique<Page>(auth);
        page->resize(1300, 800);
        reload();
    }
    void reload() {
        // The count is read before refresh(); read afterwards, it could already include the reload
        // and the wait would run out. A failed ASSERT leaves only this helper, and the test itself
        // goes on.
        const int before = page->reload_count();
        page->refresh();
        ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    }
    // Runs `action`, which asks for a reload when it succeeds, and waits for it.
    void await_reload_after(const std::function<void()>& action) {
        // For actions that succeed only. A refused one starts no reload and would fail here after
        // the wait, which is why the refused clicks below are made directly.
        const int before = page->reload_count();
        action();
        ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    }
    QStringList col(int index) const { return column(page->table(), index); }

    std::unique_ptr<Page> page;
};

using RoomsViewTest = ListPageTest<RoomsView>;
using HolidaysViewTest = ListPageTest<HolidaysView>;

TEST_F(RoomsViewTest, ListsRoomsAndKeepsTheirNamesThroughTheFlows) {
    // Added before P101, so the list must sort by name. P101 has no capacity given and shows a
    // dash.
    add_room(QStringLiteral("P202"), 30);
    add_room(QStringLiteral("P101"));
    open_page();
    EXPECT_EQ(col(0), (QStringList{QStringLiteral("P101"), QStringLiteral("P202")}));
    EXPECT_EQ(col(1), (QStringList{QStringLiteral("—"), QStringLiteral("30")}));
    EXPECT_EQ(page->shell().meta_label()->text(), QStringLiteral("Hiển thị 2 phòng"));

    // A taken name is the service's refusal, shown as it is.
    answer_dialogs([](QDialog& dialog) {
        if (auto* form = dynamic_cast<RoomDialog*>(&dialog)) {
            // The blanks are dropped before the name is compared, so this clashes with the
            // existing P101.
            form->name_edit()->setText(QStringLiteral(" P101 "));
            form->capacity_spin()->setValue(900);
            return press(dialog, QStringLiteral("Lưu"));
        }
        return false;
    });
    page->create_button()->click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Lỗi: Phòng «P101» đã tồn tại."));

    // Deleting frees the name for a new room.
    answer_dialogs([](QDialog& dialog) {
        return dialog.windowTitle() == u"Xóa phòng" && press(dialog, QStringLiteral("Có"));
    });
    // Row 0 is P101, the first by name.
    await_reload_after([&] { act(page->table(), 0, QStringLiteral("Xóa")); });
    EXPECT_TRUE(boxes().contains(QStringLiteral("Xóa phòng: Xóa phòng \"P101\"?")));
    EXPECT_EQ(col(0), QStringList{QStringLiteral("P202")});

    answer_dialogs([](QDialog& dialog) {
        if (auto* form = dynamic_cast<RoomDialog*>(&dialog)) {
            form->name_edit()->setText(QStringLiteral("P101"));
            // The spin box caps the value at its maximum, so 900 typed here appears as 500 in the
            // capacity column.
            form->capacity_spin()->setValue(900);
            return press(dialog, QStringLiteral("Lưu"));
        }
        return false;
    });
    await_reload_after([&] { page->create_button()->click(); });
    EXPECT_EQ(col(0), (QStringList{QStringLiteral("P101"), QStringLiteral("P202")}));
    EXPECT_EQ(col(1), (QStringList{QStringLiteral("500"), QStringLiteral("30")}));
}

TEST_F(RoomsViewTest, RoomFormNeedsAName) {
    RoomDialog form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Thêm phòng học"));
    // Blanks alone count as no name. Pressing Lưu then warns and does not accept the form, so
    // run() ends with Rejected.
    form.name_edit()->setText(QStringLiteral("   "));
    MessageBoxSeam::set_next_answer(QStringLiteral("Lưu"));
    EXPECT_EQ(MessageBoxSeam::run(form), QDialog::Rejected);
    EXPECT_EQ(boxes().last(), QStringLiteral("Thiếu thông tin: Nhập tên phòng học."));
}

// The first holiday runs from 2025 into 2026. It must be listed under 2025 only, the year it
// starts in.
TEST_F(HolidaysViewTest, YearFilterReadsTheStartYearInTheServicesOrder) {
    add_holiday(QStringLiteral("29/12/2025"), QStringLiteral("02/01/2026"), QStringLiteral("Tết dương lịch"));
    add_holiday(QStringLiteral("30/04/2026"), QStringLiteral("30/04/2026"), QStringLiteral("Giải phóng"));
    add_holiday(QStringLiteral("01/05/2026"), QStringLiteral("01/05/2026"), QStringLiteral("Lao động"));
    open_page();
    QComboBox* year = page->year_filter();
    EXPECT_EQ(year->currentText(), QStringLiteral("2026"));
    QStringList years;
    for (int i = 0; i < year->count(); ++i)
        years << year->itemText(i);
    EXPECT_EQ(years, (QStringList{QStringLiteral("Tất cả"), QStringLiteral("2027"), QStringLiteral("2026"),
                                  QStringLiteral("2025"), QStringLiteral("2024")}));
    // Ordered as dates, not as text, which would put 01/05 before 30/04.
    EXPECT_EQ(col(2), (QStringList{QStringLiteral("Giải phóng"), QStringLiteral("Lao động")}));
    EXPECT_EQ(col(3), (QStringList{QStringLiteral("—"), QStringLiteral("—")}));

    // Changing the year asks for the reload by itself, so no refresh() is needed.
    await_reload_after([&] { year->setCurrentIndex(year->findText(QStringLiteral("2025"))); });
    EXPECT_EQ(col(0), QStringList{QStringLiteral("29/12/2025")});
    EXPECT_EQ(col(1), QStringList{QStringLiteral("02/01/2026")});
    await_reload_after([&] { year->setCurrentIndex(0); });
    EXPECT_EQ(col(2).size(), 3);
}

// Runs the same over-long holiday twice, declining and then accepting the question. Neither may
// store it.
TEST_F(HolidaysViewTest, LongHolidayIsAskedFirstThenLeftToTheService) {
    open_page();
    for (const QString& answer : {QStringLiteral("Không"), QStringLiteral("Có")}) {
        // Starts each round with an empty record, so that entry 1 is this round's question.
        MessageBoxSeam::reset();
        answer_dialogs([answer](QDialog& dialog) {
            if (auto* form = dynamic_cast<HolidayDialog*>(&dialog)) {
                form->start_edit()->setText(QStringLiteral("24/09/2026"));
                form->end_edit()->setText(QStringLiteral("24/09/2029"));
                press(dialog, QStringLiteral("Lưu"));
                // Declining the question keeps the form open.
                return !dialog.isVisible();
            }
            if (dialog.windowTitle() == u"Kỳ nghỉ dài")
                return press(dialog, answer);
            return false;
        });
        page->create_button()->click();
        // Guards the index below: the question is the second entry, after the form.
        ASSERT_GE(MessageBoxSeam::shown().size(), 2u);
        // The 1096 days are 365 + 366 + 365, as 29 February 2028 lies in the middle year.
        EXPECT_EQ(
            MessageBoxSeam::shown()[1].text,
            QStringLiteral("Kỳ nghỉ kéo dài 1096 ngày (24/09/2026 → 24/09/2029).\n\nNếu chỉ nghỉ 1 ngày, hãy "
                           "đặt Ngày kết thúc = Ngày bắt đầu.\nTiếp tục lưu?"));
        // Saying yes does not lift the limit: the service still refuses more than 366 days. After
        // a no, nothing follows the question.
        if (answer == u"Có")
            EXPECT_EQ(boxes().last(),
                      QStringLiteral("Lỗi: Kỳ nghỉ không được dài quá 366 ngày. Kiểm tra lại năm "
                                     "của ngày kết thúc."));
        else
            EXPECT_EQ(MessageBoxSeam::shown().size(), 2u);
    }
    EXPECT_EQ(page->table()->rowCount(), 0);
}

TEST_F(HolidaysViewTest, OneDayHolidayAndTheEndFollowingTheStart) {
    HolidayDialog form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Thêm kỳ nghỉ"));
    EXPECT_EQ(date_line_edit_text(form.start_edit()), QStringLiteral("15/06/2026"));
    EXPECT_EQ(form.title_edit()->text(), QStringLiteral("Kỳ nghỉ"));
    form.start_edit()->setText(QStringLiteral("20/06/2026"));
    // setText() does not send editingFinished, which Qt sends on Return or loss of focus, so it is
    // emitted by hand to make the end date follow.
    emit form.start_edit()->editingFinished();
    EXPECT_EQ(date_line_edit_text(form.end_edit()), QStringLiteral("20/06/2026"));
    // An empty end date falls back to the start, giving a one-day holiday.
    form.end_edit()->clear();
    const Document data = form.get_data();
    EXPECT_EQ(data.value(u"start_date").text(), QStringLiteral("20/06/2026"));
    EXPECT_EQ(data.value(u"end_date").text(), QStringLiteral("20/06/2026"));
}

}  // namespace
