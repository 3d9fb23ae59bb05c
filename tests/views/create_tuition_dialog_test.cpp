/*
 * Drives the tuition creation dialog through its widgets and checks what they display and what
 * get_data() returns. The fixture tests store classes, and where needed students and sessions,
 * before building the dialog from those documents, then change the period, mode, ticks or note
 * parts and read the result back. The estimate shown in the class table is also checked as a plain
 * function, estimate_tuition(), with a table of cases that needs no dialog. Expected strings are
 * the literal Vietnamese texts of the screen, so rewording a label means changing it here too.
 */
#include "views/tuition/create_tuition_dialog.h"

#include "models/transfer_note.h"
#include "views/tuition_dialogs_fixture.h"
#include "widgets/dialog_utils.h"
#include "widgets/styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

// The helpers rely on the table's column order: 0 holds the tick box, 1 the class name, 3 the
// monthly fee, 4 the estimated amount and 5 the session count. Moving a column means changing the
// numbers used here and in the tests.
class CreateTuitionDialogTest : public TuitionDialogsTest {
protected:
    // Starts in September 2025 unless told otherwise, which is why the tests expect a deadline of
    // 30/09/2025 and a month part of 09. The center is passed with nothing but its id, so anything
    // else the dialog shows about it must come from the stored document.
    std::unique_ptr<CreateTuitionDialog> open(const std::vector<Document>& classes, int year = 2025,
                                              int month = 9) {
        return std::make_unique<CreateTuitionDialog>(
            classes, CreateTuitionDialogOptions{.default_year = year,
                                                .default_month = month,
                                                .center = Document{{QStringLiteral("_id"), oid(center)}},
                                                .actor = owner()});
    }

    // Keeps the order of the ids, which matters where the dialog takes its starting values from
    // the first suitable class. Each id must belong to a stored document, because the result is
    // dereferenced unchecked.
    std::vector<Document> classes_of(const QStringList& ids) {
        std::vector<Document> docs;
        for (const QString& id : ids)
            docs.push_back(*stored(id));
        return docs;
    }

    // Matches on the exact displayed name and returns the first hit, so class names within one
    // test must differ. Gives -1 when the class is not listed; callers must check that before
    // asking the table for an item.
    static int row_of(const CreateTuitionDialog& dialog, const QString& name) {
        for (int row = 0; row < dialog.table()->rowCount(); ++row)
            if (dialog.table()->item(row, 1)->text() == name)
                return row;
        return -1;
    }

    // A missing row yields a marker text instead of a null item, so the comparison fails with a
    // readable message and the test does not crash.
    static QString cell(const CreateTuitionDialog& dialog, const QString& name, int column) {
        const int row = row_of(dialog, name);
        return row < 0 ? QStringLiteral("<no row>") : dialog.table()->item(row, column)->text();
    }

    static void tick(CreateTuitionDialog& dialog, const QString& name) {
        const int row = row_of(dialog, name);
        // ASSERT_GE returns from this helper only, not from the calling test; it also requires the
        // helper to return void.
        ASSERT_GE(row, 0) << name.toStdString();
        dialog.table()->item(row, 0)->setCheckState(Qt::Checked);
    }

    // Looks the month up by the number stored as item data, so the wording of the entries does not
    // matter. A number without an entry would give index -1 and deselect the combo.
    static void set_month(CreateTuitionDialog& dialog, int month) {
        dialog.month_combo()->setCurrentIndex(dialog.month_combo()->findData(month));
    }
};

TEST_F(CreateTuitionDialogTest, AClassWithoutAFeeCanNeverBeTicked) {
    const QString toan = add_fee_class(QStringLiteral("Toán 10"), 1200000, {});
    const QString ve = add_fee_class(QStringLiteral("Vẽ"), 0, {});
    auto dialog = open(classes_of({toan, ve}));

    EXPECT_EQ(dialog->class_header()->text(), QStringLiteral("Chọn lớp (2 lớp)"));
    const int row = row_of(*dialog, QStringLiteral("Vẽ"));
    // Fatal on purpose, since the next check dereferences the item of this row.
    ASSERT_GE(row, 0);
    EXPECT_EQ(dialog->table()->item(row, 1)->toolTip(),
              QStringLiteral("Admin cần quy định mức thu HP/tháng khi tạo/sửa lớp."));
    EXPECT_EQ(cell(*dialog, QStringLiteral("Vẽ"), 3), QStringLiteral("—"));
    EXPECT_EQ(cell(*dialog, QStringLiteral("Vẽ"), 4), QStringLiteral("—"));
    EXPECT_EQ(cell(*dialog, QStringLiteral("Toán 10"), 3), QStringLiteral("1,200,000 đ"));

    // Neither a click on its box nor "Chọn tất cả" ticks it.
    dialog->show();
    // visualRect() answers in viewport coordinates, so the click has to be sent to the viewport
    // and not to the table itself.
    QTableWidget* table = dialog->table();
    const QRect box = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_TRUE(dialog->get_data().class_ids.isEmpty());
    dialog->select_all_button()->click();
    // Two classes are listed, yet selecting all returns one id: the class with a fee of 0 is left
    // out.
    EXPECT_EQ(dialog->get_data().class_ids, QStringList{toan});
    dialog->clear_button()->click();
    EXPECT_TRUE(dialog->get_data().class_ids.isEmpty());
}

// Of the four classes, one is running, one finished, one inactive and one starts on 01/10/2025.
// September therefore lists one class and October two, while the finished and inactive ones stay
// out in both months.
TEST_F(CreateTuitionDialogTest, ListsOnlyRunningClassesOfThePeriod) {
    const QString running = add_fee_class(QStringLiteral("Đang học"), 900000, {});
    const QString finished = add_fee_class(QStringLiteral("Đã kết thúc"), 900000, {},
                                           {{QStringLiteral("class_status"), QStringLiteral("finished")}});
    const QString removed =
        add_fee_class(QStringLiteral("Đã xóa"), 900000, {}, {{QStringLiteral("is_active"), false}});
    const QString later =
        add_fee_class(QStringLiteral("Khai giảng tháng 10"), 900000, {},
                      {{QStringLiteral("expected_start_date"), QStringLiteral("01/10/2025")}});
    auto dialog = open(classes_of({running, finished, removed, later}));

    // Asks the dialog afresh on each call, so the same lambda serves before and after a period
    // change.
    const auto listed = [&dialog] {
        QStringList names;
        for (const Document& classroom : dialog->eligible_classes())
            names << classroom.string(u"name");
        return names;
    };
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Đang học")});
    set_month(*dialog, 10);
    // The extra parentheses keep the comma inside the braces from being read as a macro argument
    // separator.
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("Đang học"), QStringLiteral("Khai giảng tháng 10")}));

    dialog->year_spin()->setValue(2024);
    EXPECT_TRUE(listed().isEmpty());
    // The dialog is never shown in this test, so isVisible() would be false for both widgets.
    // isHidden() reports the explicit hide state and can tell them apart.
    EXPECT_TRUE(dialog->table()->isHidden());
    EXPECT_FALSE(dialog->empty_notice()->isHidden());
}

TEST_F(CreateTuitionDialogTest, APeriodChangeClearsTicksAndResetsAnUntypedDeadline) {
    const QString toan = add_fee_class(QStringLiteral("Toán 10"), 1200000, {});
    auto dialog = open(classes_of({toan}));
    EXPECT_EQ(dialog->deadline_edit()->text(), QStringLiteral("30/09/2025"));

    tick(*dialog, QStringLiteral("Toán 10"));
    EXPECT_EQ(dialog->get_data().class_ids, QStringList{toan});
    // Moving to October drops the tick made for September and moves the deadline to that month's
    // last day, 31/10/2025.
    set_month(*dialog, 10);
    EXPECT_TRUE(dialog->get_data().class_ids.isEmpty());
    EXPECT_EQ(dialog->get_data().payment_deadline, QStringLiteral("31/10/2025"));

    // 2028 is a leap year, so February ends on the 29th; a fixed 28 days, or a year change that
    // was ignored, would show up here.
    dialog->year_spin()->setValue(2028);
    set_month(*dialog, 2);
    EXPECT_EQ(dialog->get_data().payment_deadline, QStringLiteral("29/02/2028"));

    // Once the user typed a deadline, a period change keeps it.
    dialog->deadline_edit()->clear();
    dialog->deadline_edit()->setCursorPosition(0);
    // Real key events are needed because QLineEdit emits textEdited for user edits but not for
    // setText(). Only digits are typed, and the slashes appear in the resulting date.
    QTest::keyClicks(dialog->deadline_edit(), QStringLiteral("15032028"));
    set_month(*dialog, 3);
    // The last day of the new month would be 31/03/2028, so the 15th proves that the typed date
    // survived.
    EXPECT_EQ(dialog->get_data().payment_deadline, QStringLiteral("15/03/2028"));
    EXPECT_EQ(dialog->get_data().month, 3);
    EXPECT_EQ(dialog->get_data().year, 2028);
}

TEST_F(CreateTuitionDialogTest, ARetickedNotePartMovesToTheEndOfTheNote) {
    const QString toan = add_fee_class(QStringLiteral("Toán 10"), 1200000, {});
    auto dialog = open(classes_of({toan}));
    EXPECT_EQ(dialog->note_preview()->text(), QStringLiteral("Ví dụ: NguyenVanA_0900000000_Toan10"));

    // Unticking removes the part and ticking appends it, so name, phone, class becomes phone,
    // class, name. The note follows the order of ticking, not the order of the boxes.
    dialog->note_box(QStringLiteral("name"))->setChecked(false);
    dialog->note_box(QStringLiteral("name"))->setChecked(true);
    EXPECT_EQ(dialog->get_data().transfer_note_parts,
              (QStringList{QStringLiteral("phone"), QStringLiteral("class"), QStringLiteral("name")}));
    EXPECT_EQ(dialog->note_preview()->text(), QStringLiteral("Ví dụ: 0900000000_Toan10_NguyenVanA"));

    // The month part is padded to two digits and follows the chosen period: 09 for September, then
    // 11 once the period moves to November.
    dialog->note_box(QStringLiteral("month"))->setChecked(true);
    EXPECT_EQ(dialog->note_preview()->text(), QStringLiteral("Ví dụ: 0900000000_Toan10_NguyenVanA_09"));
    set_month(*dialog, 11);
    EXPECT_EQ(dialog->note_preview()->text(), QStringLiteral("Ví dụ: 0900000000_Toan10_NguyenVanA_11"));

    // Nothing ticked falls back to name, phone, class.
    for (const QString& key :
         {QStringLiteral("name"), QStringLiteral("phone"), QStringLiteral("class"), QStringLiteral("month")})
        dialog->note_box(key)->setChecked(false);
    EXPECT_EQ(dialog->get_data().transfer_note_parts, DEFAULT_TRANSFER_NOTE_PARTS);
    EXPECT_EQ(dialog->note_preview()->text(), QStringLiteral("Ví dụ: NguyenVanA_0900000000_Toan10"));
}

// Parts that make a note longer than a payment code carries are named before
// the bills are made, with the text the notices and codes will carry.
TEST_F(CreateTuitionDialogTest, SaysWhenTheNoteIsLongerThanTheCodeCarries) {
    const QString toan = add_fee_class(QStringLiteral("Toán 10"), 1200000, {});
    auto dialog = open(classes_of({toan}));
    // The default note NguyenVanA_0900000000_Toan10 counts 10 + 1 + 10 + 1 + 6 = 28 characters,
    // over the 25 allowed. The shortened text cuts the name to initials and carries the month,
    // which gives 24.
    EXPECT_FALSE(dialog->note_too_long_label()->isHidden());
    EXPECT_EQ(dialog->note_too_long_label()->text(),
              QStringLiteral("Nội dung dài 28 ký tự — mã QR chỉ mang 25 ký tự, thông báo và QR sẽ ghi "
                             "«NVA_0900000000_Toan10_09». Bỏ bớt thành phần nếu cần đủ thông tin."));
    dialog->note_box(QStringLiteral("phone"))->setChecked(false);
    // Without the phone the note is 10 + 1 + 6 = 17 characters, so the warning goes away.
    EXPECT_TRUE(dialog->note_too_long_label()->isHidden()) << "NguyenVanA_Toan10 fits";
}

// The first class holds an empty list of parts, which does not count as a choice, so the second
// one decides. Its parts are stored as one string with mixed separators, and they come out as
// three keys in the written order.
TEST_F(CreateTuitionDialogTest, StartsFromTheFirstClassThatChoseNoteParts) {
    const QString plain = add_fee_class(QStringLiteral("Toán 10"), 1200000, {},
                                        {{QStringLiteral("transfer_note_parts"), Array{}}});
    const QString chosen =
        add_fee_class(QStringLiteral("Lý 10"), 1200000, {},
                      {{QStringLiteral("transfer_note_parts"), QStringLiteral("hp;code|name")}});
    auto dialog = open(classes_of({plain, chosen}));
    EXPECT_EQ(dialog->get_data().transfer_note_parts,
              (QStringList{QStringLiteral("hp"), QStringLiteral("code"), QStringLiteral("name")}));
}

TEST(TuitionEstimate, FollowsTheModeAndTheMonthsAttendance) {
    // Four sessions were held; the map gives the number of sessions each student attended.
    const MonthAttendance three_of_four{4, {{QStringLiteral("a"), 3}, {QStringLiteral("b"), 2}}};
    // Sessions were held but nobody came, so there is no one to average over; the expected result
    // is a zero amount, not a division by zero.
    const MonthAttendance nobody{4, {}};
    // No session at all is a different case from an empty class: the amount becomes a notice that
    // attendance has not been taken yet.
    const MonthAttendance no_session{};
    // Months and attendance are passed in all modes to show which ones count. Full month ignores
    // the 3 months and stays at 1,200,000, while full course multiplies 800,000 by 3 to 2,400,000.
    // A fee of 0 gives dashes even when attendance exists.
    struct Case {
        QString mode;
        qint64 fee;
        int months;
        MonthAttendance attendance;
        QString amount;
        QString sessions;
    } cases[] = {
        // Mean presence of those who came: (3 + 2) / 2 = 2.5, shown rounded to even.
        {CALC_MODE_BY_ATTENDANCE, 1000000, 1, three_of_four, QStringLiteral("~625,000 đ"),
         QStringLiteral("2 / 4")},
        {CALC_MODE_BY_ATTENDANCE, 1000000, 1, nobody, QStringLiteral("0 đ"), QStringLiteral("0 / 4")},
        {CALC_MODE_BY_ATTENDANCE, 1000000, 1, no_session, QStringLiteral("Chưa có buổi ĐD"),
         QStringLiteral("0 / 0")},
        {CALC_MODE_BY_ATTENDANCE, 0, 1, three_of_four, QStringLiteral("—"), QStringLiteral("—")},
        {CALC_MODE_FULL_MONTH, 1200000, 3, no_session, QStringLiteral("1,200,000 đ"), QStringLiteral("—")},
        {CALC_MODE_FULL_COURSE, 800000, 3, no_session, QStringLiteral("2,400,000 đ"), QStringLiteral("—")},
        // A fee that times the months leaves qint64 stops at its largest value.
        {CALC_MODE_FULL_COURSE, 4'000'000'000'000'000'000, 3, no_session,
         QStringLiteral("9,223,372,036,854,775,807 đ"), QStringLiteral("—")},
    };
    for (const Case& c : cases) {
        const TuitionEstimate estimate = estimate_tuition(c.mode, c.fee, c.months, c.attendance);
        EXPECT_EQ(estimate.amount, c.amount) << c.mode.toStdString() << " " << c.fee;
        EXPECT_EQ(estimate.sessions, c.sessions) << c.mode.toStdString() << " " << c.fee;
    }
}

// An attends 3 of 4 sessions, Bình 2 and Chi none. Chi is left out of the mean, so it is 5 / 2 =
// 2.5 and the amount 1,000,000 × 2.5 / 4 = 625,000; counting her would lower it to about 417,000.
TEST_F(CreateTuitionDialogTest, EstimatesByAttendanceFromTheMonthsSessions) {
    const QString an = add_student(QStringLiteral("An"));
    const QString binh = add_student(QStringLiteral("Bình"));
    const QString chi = add_student(QStringLiteral("Chi"));
    const QString toan = add_fee_class(QStringLiteral("Toán 10"), 1000000, {an, binh, chi});
    const QString present = QStringLiteral("present");
    const QString absent = QStringLiteral("absent");
    add_session(toan, 2025, 9, 2, {{an, present}, {binh, present}, {chi, absent}});
    add_session(toan, 2025, 9, 9, {{an, present}, {binh, present}, {chi, absent}});
    add_session(toan, 2025, 9, 16, {{an, present}, {binh, absent}, {chi, absent}});
    add_session(toan, 2025, 9, 23, {{an, absent}, {binh, absent}, {chi, absent}});
    auto dialog = open(classes_of({toan}));

    const int sessions_column = 5;
    // The session column means something only when billing by attendance, so it is hidden until
    // that mode is chosen.
    EXPECT_TRUE(dialog->table()->isColumnHidden(sessions_column));
    dialog->mode_button(CALC_MODE_BY_ATTENDANCE)->setChecked(true);
    EXPECT_FALSE(dialog->table()->isColumnHidden(sessions_column));
    EXPECT_EQ(cell(*dialog, QStringLiteral("Toán 10"), 4), QStringLiteral("~625,000 đ"));
    EXPECT_EQ(cell(*dialog, QStringLiteral("Toán 10"), sessions_column), QStringLiteral("2 / 4"));

    dialog->mode_button(CALC_MODE_FULL_COURSE)->setChecked(true);
    EXPECT_FALSE(dialog->course_row()->isHidden());
    EXPECT_EQ(dialog->month_label()->text(), QStringLiteral("Tháng bắt đầu khóa"));
    // The estimate follows the spin box at once: 1,000,000 × 6 months. No tick is needed for a row
    // to show its amount.
    dialog->course_months_spin()->setValue(6);
    EXPECT_EQ(cell(*dialog, QStringLiteral("Toán 10"), 4), QStringLiteral("6,000,000 đ"));
    EXPECT_EQ(dialog->get_data().calc_mode, CALC_MODE_FULL_COURSE);
    EXPECT_EQ(dialog->get_data().course_months, 6);
}

TEST_F(CreateTuitionDialogTest, OffersTheCentersAccountsWithTheDefaultChosen) {
    const QString toan = add_fee_class(QStringLiteral("Toán 10"), 1200000, {});
    auto dialog = open(classes_of({toan}));
    // The stored center is read again: its accounts show though the page passed none.
    EXPECT_EQ(dialog->account_combo()->count(), 2);
    EXPECT_EQ(dialog->get_data().bank_account_id, QStringLiteral("acc1"));
    EXPECT_EQ(dialog->account_hint()->text(),
              QStringLiteral("Có 2 tài khoản — chọn TK gắn vào bảng học phí (QR / thông báo)."));

    // Built directly, because open() always passes the stored center's id. This center has a name
    // but no id, and no accounts.
    CreateTuitionDialog bare(classes_of({toan}),
                             {.center = Document{{QStringLiteral("name"), QStringLiteral("X")}}});
    EXPECT_EQ(bare.account_combo()->currentText(),
              QStringLiteral("— Chưa có tài khoản (cấu hình ở Thông tin cơ sở) —"));
    // The placeholder entry is display text only; callers get an empty account id.
    EXPECT_TRUE(bare.get_data().bank_account_id.isEmpty());
}

}  // namespace

// On a 1024×640 screen the period card beside the class list is shown whole:
// its fields are never cut at the panel's side.
TEST_F(CreateTuitionDialogTest, ThePeriodCardIsWholeOnASmallScreen) {
    // Has to be set before the dialog is built, so that its sizing can take the small screen into
    // account.
    set_available_screen_area(QRect(0, 0, 1024, 640));
    const QString toan = add_fee_class(QStringLiteral("Toán 10"), 1200000, {});
    auto dialog = open(classes_of({toan}));
    // The style sheet can change paddings and fonts, and with them the size hints compared below.
    dialog->setStyleSheet(global_style());
    dialog->show();
    // Lets pending layout and show events run, so that the widths measured below are final.
    QCoreApplication::processEvents();
    EXPECT_LE(dialog->width(), 1024);
    // The list type is spelled out because the four pointers have different widget types and would
    // not deduce to a common one.
    for (QWidget* field : std::initializer_list<QWidget*>{dialog->month_combo(), dialog->year_spin(),
                                                          dialog->deadline_edit(), dialog->account_combo()}) {
        SCOPED_TRACE(field->metaObject()->className());
        // Two separate ways to be cut: the layout may squeeze a field below its minimum hint, or a
        // parent may clip a field that has its full width. visibleRegion() reveals the second.
        EXPECT_GE(field->width(), field->minimumSizeHint().width());
        EXPECT_EQ(field->visibleRegion().boundingRect().width(), field->width());
    }
    dialog->close();
    // Restores the real screen area for the tests that follow. The checks above are non-fatal, so
    // a failure still reaches this line; a fatal one would leave the small screen in place.
    set_available_screen_area(std::nullopt);
}
