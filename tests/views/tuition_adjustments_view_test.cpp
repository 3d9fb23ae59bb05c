/*
 * Checks how tuition adjustments are labelled, listed, confirmed, cancelled and added. The fixture
 * stores a class with two students, each test adds adjustments, and open() then builds the view,
 * whose tables are read straight away. The view splits the rows into a pending table and a done
 * table, and confirming a refund moves a row from one to the other. The add dialog is tested
 * without the view, by setting its fields and clicking its save button.
 */
#include "views/tuition/tuition_adjustments_view.h"

#include "services/tuition_fixture.h"
#include "support/automatic_dialogs.h"
#include "widgets/inputs.h"
#include "widgets/period_filters.h"
#include "widgets/styles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace {

using Kind = MessageBoxSeam::Kind;

// The label comes from two independent choices. The stored status wins; without one,
// refund_required decides between waiting and nothing to refund, and an unknown status such as
// "hold" is printed as it is. The amount is the refund if it is not zero, else the deduction: the
// first case shows 300,000 and not 100,000, the third falls back to 200,000.
TEST(RefundLabel, ShowsTheStateWithTheAmountItConcerns) {
    struct Case {
        Document adjustment;
        QString expected;
    };
    const std::vector<Case> cases{
        {Document{{"refund_status", "pending"}, {"refund_amount", 300000}, {"deduct_amount", 100000}},
         QStringLiteral("Chờ hoàn tiền (300,000 đ)")},
        {Document{{"refund_status", "done"}, {"refund_amount", 300000}},
         QStringLiteral("Đã hoàn tiền (300,000 đ)")},
        // A stored refund of 0 measures by the deduction.
        {Document{{"refund_status", "done"}, {"refund_amount", 0}, {"deduct_amount", 200000}},
         QStringLiteral("Đã hoàn tiền (200,000 đ)")},
        {Document{{"refund_status", "none"}, {"deduct_amount", 200000}}, QStringLiteral("Không cần hoàn")},
        {Document{{"refund_required", true}, {"deduct_amount", 150000}},
         QStringLiteral("Chờ hoàn tiền (150,000 đ)")},
        {Document{{"deduct_amount", 150000}}, QStringLiteral("Không cần hoàn")},
        {Document{{"refund_status", "hold"}, {"deduct_amount", 5000}}, QStringLiteral("hold (5,000 đ)")},
    };
    for (size_t index = 0; index < cases.size(); ++index)
        EXPECT_EQ(refund_label(cases[index].adjustment), cases[index].expected) << "case " << index;
    // A required refund counts as pending even when the status says "none"; "done" is what closes
    // it.
    EXPECT_TRUE(is_refund_pending(Document{{"refund_required", true}, {"refund_status", "none"}}));
    EXPECT_FALSE(is_refund_pending(Document{{"refund_required", true}, {"refund_status", "done"}}));
}

// Signed in as the centre's owner, with one class of two students that the tests attach
// adjustments to.
class TuitionAdjustmentsViewTest : public TuitionTest {
protected:
    void SetUp() override {
        // The order matters: the base provides the centre for the user, and the class needs the
        // ids of students already added.
        TuitionTest::SetUp();
        add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
        sign_in(QStringLiteral("chu"));
        an = add_student(QStringLiteral("Nguyễn An"));
        binh = add_student(QStringLiteral("Lê Bình"));
        class_id = add_fee_class(QStringLiteral("Toán 6A"), 1'000'000, {an, binh});
    }
    void TearDown() override {
        // The view was built on the fixture's `auth`, so it has to go before the base takes its
        // own state down.
        view.reset();
        TuitionTest::TearDown();
    }

    void adjustment(const QString& student, int month, const QString& refund_status, qint64 amount,
                    const QString& notes, const QString& created_at) {
        // Fills in the refund fields from the status so that they agree: "none" gives no required
        // refund and an amount of 0, while other statuses require the full deduction back. The
        // year is always the current one, and created_at goes in through the extra document so
        // that a test can fix it.
        add_adjustment(
            student, class_id, today_year(), month,
            {.student_name = student == an ? QStringLiteral("Nguyễn An") : QStringLiteral("Lê Bình"),
             .class_name = QStringLiteral("Toán 6A"),
             .deduct_amount = amount,
             .notes = notes,
             .refund_required = refund_status != REFUND_STATUS_NONE,
             .refund_amount = refund_status == REFUND_STATUS_NONE ? 0 : amount,
             .refund_status = refund_status},
            Document{{"created_at", created_at}});
    }

    TuitionAdjustmentsView& open() {
        // Replaces a view left from an earlier call. The tests add their adjustments first, as
        // they read the tables directly after this returns.
        view = std::make_unique<TuitionAdjustmentsView>(auth);
        return *view;
    }
    // Reads the cells from top to bottom, so comparisons check the row order too. It needs an item
    // in that column for each row.
    static QStringList column(QTableWidget* table, int column) {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts << table->item(row, column)->text();
        return texts;
    }
    static QStringList actions(QTableWidget* table, int row) {
        QStringList texts;
        for (QPushButton* button : TuitionAdjustmentsView::row_actions(table, row))
            texts << button->text();
        return texts;
    }
    static void answer_yes() {
        // Turns the automatic answers off so that boxes really open, then clicks "Có" in each. The
        // click is put off with a zero timer until the event loop runs again, and the box is the
        // timer's context, so a box already destroyed is not touched.
        MessageBoxSeam::set_automatic(false);
        MessageBoxSeam::set_open_hook([](QDialog& box) {
            QTimer::singleShot(0, &box, [&box] {
                for (QAbstractButton* button : box.findChildren<QAbstractButton*>())
                    if (button->text() == QStringLiteral("Có")) {
                        button->click();
                        return;
                    }
                // A box without a "Có" button, such as a plain message, is closed here; left open,
                // it would block the test.
                box.reject();
            });
        });
    }

    QString an, binh, class_id;
    std::unique_ptr<TuitionAdjustmentsView> view;
};

TEST_F(TuitionAdjustmentsViewTest, PendingRefundsComeFirstAndDoneOnesHaveTheirOwnTab) {
    const int month = today_month();
    // A month that differs from the current one in any month of the year: 2 in January, otherwise
    // 1.
    const int other_month = month == 1 ? 2 : 1;
    adjustment(an, month, REFUND_STATUS_NONE, 100'000, QString(), QStringLiteral("2025-01-01 08:00:00"));
    adjustment(binh, month, REFUND_STATUS_PENDING, 300'000, QStringLiteral("Ốm"),
               QStringLiteral("2025-01-02 08:00:00"));
    adjustment(an, month, REFUND_STATUS_DONE, 200'000, QStringLiteral("Bảo lưu"),
               QStringLiteral("2025-01-03 08:00:00"));
    adjustment(binh, other_month, REFUND_STATUS_PENDING, 50'000, QStringLiteral("Tháng khác"),
               QStringLiteral("2025-01-04 08:00:00"));

    open();
    // The view opens on the current month, which is why the row of the other month is missing from
    // the table and from the counts below.
    EXPECT_EQ(view->month_box()->currentData().toInt(), month);
    QTableWidget* pending = view->pending_table();
    EXPECT_EQ(column(pending, TuitionAdjustmentsView::STUDENT), (QStringList{"Lê Bình", "Nguyễn An"}));
    EXPECT_EQ(column(pending, TuitionAdjustmentsView::REFUND),
              (QStringList{"Chờ hoàn tiền (300,000 đ)", "Không cần hoàn"}));
    // An empty note is shown as a dash, not as a blank cell.
    EXPECT_EQ(column(pending, TuitionAdjustmentsView::NOTES), (QStringList{"Ốm", "—"}));
    // The month is padded to two digits, so March reads T03.
    EXPECT_EQ(pending->item(0, TuitionAdjustmentsView::PERIOD)->text(),
              QStringLiteral("T%1/%2").arg(month, 2, 10, QLatin1Char('0')).arg(today_year()));
    const QColor danger(Palette::current().DANGER_COLOR);
    EXPECT_EQ(pending->item(0, TuitionAdjustmentsView::CLASS)->foreground().color(), danger);
    EXPECT_EQ(pending->item(0, TuitionAdjustmentsView::STUDENT)->toolTip(),
              QStringLiteral("Chờ hoàn tiền — bấm «Đã hoàn tiền» khi đã trả lại HV"));
    EXPECT_EQ(pending->item(0, TuitionAdjustmentsView::REFUND)->foreground().color(), danger);
    EXPECT_NE(pending->item(1, TuitionAdjustmentsView::CLASS)->foreground().color(), danger);
    EXPECT_EQ(actions(pending, 0), (QStringList{"Đã hoàn tiền", "Hủy"}));
    EXPECT_EQ(actions(pending, 1), QStringList{"Hủy"});
    // Both rows of the month are counted, then those still waiting for a refund; the tab title
    // carries the first number alone.
    EXPECT_EQ(view->pending_summary()->text(), QStringLiteral("2 phát sinh · 1 chờ hoàn tiền"));
    EXPECT_EQ(view->tabs()->tabText(0), QStringLiteral("Đang xử lý (2)"));

    QTableWidget* done = view->done_table();
    EXPECT_EQ(column(done, TuitionAdjustmentsView::REFUND), QStringList{"Đã hoàn tiền (200,000 đ)"});
    EXPECT_EQ(done->item(0, TuitionAdjustmentsView::REFUND)->foreground().color(),
              QColor(Palette::current().SUCCESS_COLOR));
    EXPECT_EQ(actions(done, 0), QStringList{"Hủy"});
    EXPECT_EQ(view->done_summary()->text(), QStringLiteral("1 đã hoàn tiền"));

    // "Tất cả" chosen by the user lists the whole year, and sticks.
    view->month_box()->setCurrentIndex(0);
    // Two rows of this month and one of the other. The finished refund stays in its own table
    // whatever the month filter says.
    EXPECT_EQ(view->pending_rows().size(), 3u);
    // The search ignores case. It also refreshes the table, and the match lies in the other month,
    // so it would vanish if the refresh set the month back to the current one.
    view->search_field()->setText(QStringLiteral("tháng KHÁC"));
    EXPECT_EQ(column(pending, TuitionAdjustmentsView::NOTES), QStringList{"Tháng khác"});
}

// A refund handed back stays on record: the service refuses to cancel it and
// the view shows that refusal; an adjustment without a refund is cancelled.
TEST_F(TuitionAdjustmentsViewTest, ConfirmingARefundMovesItAndCancellingRemovesTheOthers) {
    adjustment(binh, today_month(), REFUND_STATUS_PENDING, 300'000, QStringLiteral("Ốm"),
               QStringLiteral("2025-01-02 08:00:00"));
    adjustment(an, today_month(), REFUND_STATUS_NONE, 100'000, QStringLiteral("Bận"),
               QStringLiteral("2025-01-03 08:00:00"));
    open();
    // Needed before the first click, since confirming and cancelling both ask through a message
    // box.
    answer_yes();
    // Row 0 is the pending refund because those sort first, and its first button is the
    // confirmation; the cancel button comes second.
    TuitionAdjustmentsView::row_actions(view->pending_table(), 0).first()->click();
    EXPECT_EQ(column(view->pending_table(), TuitionAdjustmentsView::STUDENT), QStringList{"Nguyễn An"});
    EXPECT_EQ(column(view->done_table(), TuitionAdjustmentsView::REFUND),
              QStringList{"Đã hoàn tiền (300,000 đ)"});
    // The view switches to the done tab, so the user sees where the row went.
    EXPECT_EQ(view->tabs()->currentIndex(), 1);

    // A finished refund has the cancel button alone, so first() picks that one here.
    TuitionAdjustmentsView::row_actions(view->done_table(), 0).first()->click();
    EXPECT_EQ(last_box().kind, Kind::Warning);
    EXPECT_EQ(view->done_table()->rowCount(), 1);

    TuitionAdjustmentsView::row_actions(view->pending_table(), 0).first()->click();
    EXPECT_EQ(last_box().text, QStringLiteral("Đã hủy phát sinh học phí."));
    EXPECT_EQ(view->pending_table()->rowCount(), 0);
    EXPECT_EQ(view->tabs()->tabText(0), QStringLiteral("Đang xử lý (0)"));
}

TEST_F(TuitionAdjustmentsViewTest, AFinishedClassWithAdjustmentsIsStillOffered) {
    const QString old_class = add_fee_class(QStringLiteral("Lý 9 (đã kết thúc)"), 800'000, {an},
                                            Document{{"class_status", CLASS_STATUS_FINISHED}});
    // The adjustment carries its own class name, "Lý 9 cũ", which differs from the name of the
    // stored class. The list below expects the adjustment's name, placed after the active class.
    // "Toán 6A" is offered although it has no adjustments.
    add_adjustment(an, old_class, today_year(), 1,
                   {.student_name = QStringLiteral("Nguyễn An"),
                    .class_name = QStringLiteral("Lý 9 cũ"),
                    .deduct_amount = 10'000,
                    .notes = QStringLiteral("x")});
    open();
    QStringList offered;
    for (int index = 0; index < view->class_box()->count(); ++index)
        offered << view->class_box()->itemText(index);
    EXPECT_EQ(offered, (QStringList{"Tất cả lớp", "Toán 6A", "Lý 9 cũ"}));
}

TEST_F(TuitionAdjustmentsViewTest, TheAddDialogSwitchesModesAndKeepsItsEntriesAfterARefusal) {
    TuitionAdjustmentDialog dialog(owner(), std::nullopt);
    EXPECT_EQ(dialog.class_box()->currentText(), QStringLiteral("Toán 6A"));
    EXPECT_EQ(dialog.student_box()->count(), 2);
    EXPECT_TRUE(dialog.amount_field()->isEnabled());
    EXPECT_FALSE(dialog.sessions_field()->isEnabled());
    // Looks the mode up by its data, so the test does not depend on the order or the wording of
    // the entries.
    dialog.mode_box()->setCurrentIndex(dialog.mode_box()->findData(QStringLiteral("sessions")));
    EXPECT_FALSE(dialog.amount_field()->isEnabled());
    EXPECT_TRUE(dialog.sessions_field()->isEnabled());

    dialog.note_field()->setText(QStringLiteral("Nghỉ ốm"));
    // The number of sessions is still 0, which the dialog refuses. It must not close: the result
    // stays at 0 and the note is kept for another try.
    dialog.save_button()->click();
    EXPECT_EQ(last_box().title + u'|' + last_box().text, QStringLiteral("Lỗi|Nhập số buổi được miễn/trừ."));
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.note_field()->text(), QStringLiteral("Nghỉ ốm"));

    dialog.sessions_field()->setValue(2);
    dialog.save_button()->click();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    // Exactly one record, so the refused attempt before it stored nothing.
    EXPECT_EQ(store(QStringLiteral("tuition_adjustments"))->count_documents(Document{}), 1);
}

// The field the chosen way of deducting leaves unused looks switched off, and
// the one in use takes a higher value from its up arrow.
TEST_F(TuitionAdjustmentsViewTest, TheUnusedDeductionFieldLooksSwitchedOff) {
    // The style sheet belongs to the application and is shared by the tests that follow, so it is
    // kept here and put back at the end.
    const QString before = qApp->styleSheet();
    qApp->setStyleSheet(global_style());
    TuitionAdjustmentDialog dialog(owner(), std::nullopt);
    dialog.show();
    // Lets the dialog lay out and paint with the new style before pixels are taken from it.
    QApplication::processEvents();
    QSpinBox* sessions = dialog.sessions_field();
    // Takes one pixel near the left edge at half height, to sample the field's background instead
    // of its text. Each field is compared with itself in its other state, so no colour value is
    // written into the test.
    const auto inside = [](QWidget* field) { return field->grab().toImage().pixel(4, field->height() / 2); };
    ASSERT_FALSE(sessions->isEnabled());
    const QRgb off = inside(sessions);
    const QRgb amount_on = inside(dialog.amount_field());
    dialog.mode_box()->setCurrentIndex(dialog.mode_box()->findData(QStringLiteral("sessions")));
    QApplication::processEvents();
    ASSERT_TRUE(sessions->isEnabled());
    EXPECT_NE(inside(sessions), off);
    EXPECT_NE(inside(dialog.amount_field()), amount_on);
    EXPECT_EQ(sessions->value(), 0);
    // Stepping up has to work from 0, the value the field starts with when the mode is switched
    // on.
    sessions->stepUp();
    EXPECT_EQ(sessions->value(), 1);
    qApp->setStyleSheet(before);
}

}  // namespace
