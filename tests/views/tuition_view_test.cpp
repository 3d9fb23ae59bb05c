/*
 * Checks the tuition page from the outside: row colours, tooltips and action buttons, the filters,
 * and the dialogs and workbooks its tool buttons lead to. Tests store bills first, then build the
 * page for the signed-in user, and reload it after changing a filter. Loading ends some time after
 * it is asked for, so the fixture waits for the page's meta label to fill before rows are read.
 * Dialogs opened by a click are answered by a hook or by an answer set beforehand. Two small tests
 * cover the percentage and period texts on their own.
 */
#include "views/tuition/tuition_view.h"

#include "config/source_dir.h"
#include "reports/workbook_reader.h"
#include "services/business_report_service.h"
#include "services/tuition_fixture.h"
#include "support/automatic_dialogs.h"
#include "support/source_root.h"
#include "support/wait.h"
#include "utils/money.h"
#include "views/personnel/save_file_chooser.h"
#include "views/reports/education_journal_export_dialog.h"
#include "views/tuition/paid_tuition_history_dialog.h"
#include "views/tuition/unpaid_tuition_dialog.h"
#include "widgets/period_filters.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <limits>

namespace {

using Kind = MessageBoxSeam::Kind;

// Status is given apart from the amounts, so a test can store a line whose status and payments
// disagree.
struct LineSpec {
    qint64 due = 0;
    qint64 paid = 0;
    QString status = LINE_STATUS_UNPAID;
};

TEST(CollectedPercent, RoundsTheShareHalfToEven) {
    // The exact halves show the rule: 12.5 goes down to 12, 13.5 up to 14 and 99.5 up to 100, each
    // to the even neighbour. 49.9 is no half and rounds to 50, so the text alone does not tell
    // whether half has been collected.
    const std::vector<std::tuple<qint64, qint64, QString>> cases{
        {500'000, 1'000'000, QStringLiteral("50%")},
        {499'000, 1'000'000, QStringLiteral("50%")},
        {125, 1000, QStringLiteral("12%")},
        {135, 1000, QStringLiteral("14%")},
        {995, 1000, QStringLiteral("100%")},
        {1, 3, QStringLiteral("33%")},
        {0, 1'000'000, QStringLiteral("0%")},
        // A hundred times these overflows 64 bits; the share does not.
        {100'000'000'000'000'000, 200'000'000'000'000'000, QStringLiteral("50%")},
        {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), QStringLiteral("100%")},
    };
    for (const auto& [paid, due, expected] : cases)
        EXPECT_EQ(collected_percent(paid, due), expected) << paid << "/" << due;
}

// A year or month of 0 and an empty class name mean that the filter is off. The parts in use are
// joined by a dot, and the general text appears only when none is set.
TEST(UnpaidPeriodLabel, NamesTheFiltersInUse) {
    EXPECT_EQ(unpaid_period_label(2025, 9, {}), QStringLiteral("Tháng 09/2025"));
    EXPECT_EQ(unpaid_period_label(2025, 0, QStringLiteral("Toán")), QStringLiteral("Năm 2025 · Lớp «Toán»"));
    EXPECT_EQ(unpaid_period_label(0, 3, {}), QStringLiteral("Tháng 03"));
    EXPECT_EQ(unpaid_period_label(0, 0, {}), QStringLiteral("Theo bộ lọc trang Học phí"));
    EXPECT_EQ(unpaid_period_label(0, 0, QStringLiteral("Văn")), QStringLiteral("Lớp «Văn»"));
}

class TuitionViewTest : public TuitionTest {
protected:
    // Both users belong to the same center and the owner is signed in by default. A test for the
    // accountant signs in again before it opens the page.
    void SetUp() override {
        TuitionTest::SetUp();
        add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
        add_user(QStringLiteral("ketoan"), UserRole::ACCOUNTANT, center);
        sign_in(QStringLiteral("chu"));
    }
    // The page was built on auth, so it is destroyed before the base fixture takes its own state
    // down.
    void TearDown() override {
        page.reset();
        TuitionTest::TearDown();
    }

    // A bill of the current month for a new class, one line per spec.
    Document bill(const QString& class_name, const std::vector<LineSpec>& specs, int month = today_month()) {
        // Students are added before the class, which takes their ids. An empty list of specs gives
        // a bill without lines. The class fee is 1,000,000 whatever the specs say, so the amounts
        // under test come from the lines.
        QStringList students;
        Array lines;
        for (const LineSpec& spec : specs) {
            const QString student = add_student(class_name + QString::number(students.size()));
            students << student;
            lines.push_back(
                build_tuition_line(student, {.student_name = class_name + QString::number(students.size()),
                                             .base_amount = spec.due,
                                             .amount_due = spec.due,
                                             .amount_paid = spec.paid,
                                             .line_status = spec.status})
                    .to_document());
        }
        const QString class_id = add_fee_class(class_name, 1'000'000, students);
        Document doc = build_tuition_bill_doc(center, class_id, today_year(), month, CALC_MODE_FULL_MONTH,
                                              1'000'000, lines, {.class_name = class_name});
        // The id is set before the insert so that the returned document carries it as well.
        doc.set(QStringLiteral("_id"), new_id());
        store(TUITION_BILLS)->insert_one(doc);
        return doc;
    }

    // Call this after the bills are stored and the user is signed in, since the page loads at
    // once.
    void open() {
        page = std::make_unique<TuitionView>(auth);
        page->resize(1400, 800);
        reload();
    }
    // The label is emptied first because the text of an earlier load would end the wait
    // immediately. A failed ASSERT leaves only this helper, not the test that called it.
    void reload() {
        page->shell().meta_label()->clear();
        page->refresh();
        ASSERT_TRUE(wait_until([this] { return !page->shell().meta_label()->text().isEmpty(); }));
    }
    // Compares the start of the cell because a refund warning may follow the class name. The first
    // match wins, so no class name in a test should begin with another one; -1 means that there is
    // no such row.
    int row_of(const QString& class_name) const {
        for (int row = 0; row < page->table()->rowCount(); ++row)
            if (page->table()->item(row, 0)->text().startsWith(class_name))
                return row;
        return -1;
    }
    // Keeps the order of the buttons, which the comparisons in the tests depend on.
    QStringList actions(int row) const {
        QStringList texts;
        for (QPushButton* button : page->row_actions(row))
            texts << button->text();
        return texts;
    }

    std::unique_ptr<TuitionView> page;
};

TEST_F(TuitionViewTest, RowsAreColouredByTheShareCollected) {
    bill(QStringLiteral("Nửa"), {{1'000'000, 500'000, LINE_STATUS_PARTIAL}});
    bill(QStringLiteral("Thiếu"), {{1'000'000, 499'000, LINE_STATUS_PARTIAL}});
    bill(QStringLiteral("Miễn"), {{1'000'000, 0, LINE_STATUS_EXEMPT}, {1'000'000, 0, LINE_STATUS_EXEMPT}});
    bill(QStringLiteral("Trống"), {});
    // A's due lowered after A paid in full: A's extra pays none of B's 200,000.
    bill(QStringLiteral("Bù"),
         {{800'000, 1'000'000, LINE_STATUS_PAID}, {1'000'000, 800'000, LINE_STATUS_PARTIAL}});
    open();
    ASSERT_EQ(page->table()->rowCount(), 5);

    struct Expected {
        QString class_name;
        QString background;
        QString text;
        QString tip;
    };
    // The colour follows the exact share: 499,000 of 1,000,000 reads 50% in the tip, yet is red
    // for being under half. For Bù each line counts up to its due, 800,000 + 800,000 of 1,800,000,
    // which is 89%; adding up the raw payments would give 1,800,000 and a full 100%.
    const std::vector<Expected> cases{
        {QStringLiteral("Nửa"), QStringLiteral("#fef3c7"), QStringLiteral("#92400e"),
         QStringLiteral("Đã thu 50% — còn thiếu (từ 50%)")},
        {QStringLiteral("Thiếu"), QStringLiteral("#fee2e2"), QStringLiteral("#991b1b"),
         QStringLiteral("Đã thu 50% — còn thiếu nhiều (dưới 50%)")},
        {QStringLiteral("Bù"), QStringLiteral("#fef3c7"), QStringLiteral("#92400e"),
         QStringLiteral("Đã thu 89% — còn thiếu (từ 50%)")},
        {QStringLiteral("Miễn"), QStringLiteral("#dcfce7"), QStringLiteral("#166534"),
         QStringLiteral(
             "Mọi HV đã Nộp hoàn thành hoặc miễn/giảm — mở «Xem dữ liệu» → «Hoàn thành» để chuyển vào "
             "Lịch sử thu")},
    };
    for (const Expected& expected : cases) {
        const int row = row_of(expected.class_name);
        ASSERT_GE(row, 0) << expected.class_name.toStdString();
        // The first six columns share one colour pair, and the tip closes each cell's tooltip on a
        // line of its own.
        for (int column = 0; column < 6; ++column) {
            const QTableWidgetItem* item = page->table()->item(row, column);
            EXPECT_EQ(item->background().color().name(), expected.background)
                << expected.class_name.toStdString();
            EXPECT_EQ(item->foreground().color().name(), expected.text) << expected.class_name.toStdString();
            EXPECT_TRUE(item->toolTip().endsWith(u'\n' + expected.tip)) << item->toolTip().toStdString();
        }
    }
    // A bill without lines has no share to speak of: no background brush is set, and the tooltip
    // is the class name alone.
    const QTableWidgetItem* plain = page->table()->item(row_of(QStringLiteral("Trống")), 0);
    EXPECT_EQ(plain->background().style(), Qt::NoBrush);
    EXPECT_EQ(plain->toolTip(), QStringLiteral("Trống"));

    // Only the settled bill can be completed; the owner may delete any.
    EXPECT_EQ(actions(row_of(QStringLiteral("Miễn"))), (QStringList{"Chi tiết", "Hoàn thành", "Xóa"}));
    EXPECT_EQ(actions(row_of(QStringLiteral("Nửa"))), (QStringList{"Chi tiết", "Xóa"}));
    const QStringList due = {page->table()->item(row_of(QStringLiteral("Miễn")), 3)->text(),
                             page->table()->item(row_of(QStringLiteral("Miễn")), 4)->text()};
    EXPECT_EQ(due, (QStringList{"2", "0 đ"}));

    // Looked up by its data, so the position of the entry in the box does not matter.
    page->status_box()->setCurrentIndex(page->status_box()->findData(QStringLiteral("unpaid")));
    reload();
    // Nửa, Thiếu and Bù remain; the exempt bill and the one without lines drop out.
    EXPECT_EQ(page->table()->rowCount(), 3);
    EXPECT_GE(row_of(QStringLiteral("Bù")), 0) << "the bill still owes 200,000";
}

TEST_F(TuitionViewTest, ABillWhoseClassOwesARefundIsFlaggedOnItsClassCell) {
    const Document settled = bill(QStringLiteral("Hoàn"), {{1'000'000, 1'000'000, LINE_STATUS_PAID}});
    // The adjustment has to name the same student, class and month as the bill, so the ids are
    // read back from the stored document.
    const QString student = settled.value(u"lines").as_array()[0].as_document().value(u"student_id").text();
    add_adjustment(student, settled.value(u"class_id").text(), today_year(), today_month(),
                   {.deduct_amount = 200'000,
                    .notes = QStringLiteral("Ốm"),
                    .refund_required = true,
                    .refund_amount = 200'000,
                    .refund_status = REFUND_STATUS_PENDING});
    bill(QStringLiteral("Khác"), {{1'000'000, 0}});
    // Has to come before the page is opened, as the buttons offered depend on the role.
    sign_in(QStringLiteral("ketoan"));
    open();

    const int row = row_of(QStringLiteral("Hoàn"));
    const QTableWidgetItem* cell = page->table()->item(row, 0);
    EXPECT_EQ(cell->text(), QStringLiteral("Hoàn  ·  ⚠ Có học viên cần hoàn tiền"));
    // Only the class cell changes its text colour. It keeps the green background of a settled
    // bill, and the next cell keeps the green text too.
    EXPECT_EQ(cell->foreground().color().name(), QStringLiteral("#c2410c"));
    EXPECT_EQ(cell->background().color().name(), QStringLiteral("#dcfce7"));
    EXPECT_TRUE(cell->toolTip().startsWith(
        QStringLiteral("Lớp có phát sinh học phí và còn học viên chờ hoàn tiền.")));
    EXPECT_EQ(page->table()->item(row, 1)->foreground().color().name(), QStringLiteral("#166534"));
    // Not an owner: no delete.
    EXPECT_EQ(actions(row), (QStringList{"Chi tiết", "Hoàn thành"}));
    EXPECT_EQ(actions(row_of(QStringLiteral("Khác"))), QStringList{"Chi tiết"});

    page->status_box()->setCurrentIndex(page->status_box()->findData(QStringLiteral("refund")));
    reload();
    EXPECT_EQ(page->table()->rowCount(), 1);
}

TEST_F(TuitionViewTest, TheUnpaidListOpensWithEveryOwingStudentOfTheFilters) {
    // The second student has paid 1,000,000 of 1,000,000 but still has the unpaid status. One row
    // is expected below, so the list goes by what is owed and not by the status.
    bill(QStringLiteral("Toán"),
         {{1'000'000, 400'000, LINE_STATUS_PARTIAL}, {1'000'000, 1'000'000, LINE_STATUS_UNPAID}});
    open();
    std::vector<QString> labels;
    std::vector<size_t> counts;
    MessageBoxSeam::set_automatic(false);
    // With automatic answers off, the hook sees each box as it opens. It notes the text and row
    // count of the unpaid list while the dialog still exists, and the test checks them later.
    MessageBoxSeam::set_open_hook([&](QDialog& box) {
        if (auto* unpaid = qobject_cast<UnpaidTuitionDialog*>(&box)) {
            labels.push_back(unpaid->summary_label()->text());
            counts.push_back(unpaid->rows().size());
        }
        // The zero timer lets the box's event loop start before the box is rejected, after which
        // the click can return.
        QTimer::singleShot(0, &box, [&box] { box.reject(); });
    });
    page->tool_button(QStringLiteral("Chưa đóng học phí"))->click();
    // Asserted first, since labels[0] exists only if the dialog was opened.
    ASSERT_EQ(counts, std::vector<size_t>{1});
    EXPECT_TRUE(labels[0].endsWith(TuitionService::format_period(today_year(), today_month())))
        << labels[0].toStdString();

    // No class matches this search, so a message appears in place of the list and the count stays
    // at 1.
    page->search_field()->setText(QStringLiteral("Lý"));
    reload();
    page->tool_button(QStringLiteral("Chưa đóng học phí"))->click();
    EXPECT_EQ(counts.size(), 1u);
    EXPECT_EQ(last_box().text, QStringLiteral("Không có học viên chưa đóng học phí trong bộ lọc hiện tại."));
}

TEST_F(TuitionViewTest, CompletingASettledBillMovesItToThePaidHistory) {
    const int month = today_month();
    bill(QStringLiteral("Xong"), {{1'000'000, 1'000'000, LINE_STATUS_PAID}});
    open();
    // The confirmation is asked during the click, so its answer has to be waiting beforehand.
    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    for (QPushButton* button : page->row_actions(row_of(QStringLiteral("Xong"))))
        if (button->text() == QStringLiteral("Hoàn thành"))
            button->click();
    // The completed bill leaves the page only once the list has loaded again, hence the wait.
    ASSERT_TRUE(wait_until([this] { return page->table()->rowCount() == 0; }));

    PaidTuitionHistoryDialog history(owner());
    // The history is expected to open on the current month, which is the month of the bill.
    EXPECT_EQ(history.month_box()->currentData().toInt(), month);
    EXPECT_EQ(history.table()->rowCount(), 1);
    EXPECT_EQ(history.summary_label()->text(),
              QStringLiteral("1 bảng đã thu đủ  ·  Tổng đã thu: 1,000,000 đ"));
    // Any other month will do; December goes to January because there is no month 13 to find.
    history.month_box()->setCurrentIndex(history.month_box()->findData(month == 12 ? 1 : month + 1));
    EXPECT_EQ(history.table()->rowCount(), 0);
}

// The tuition page's journal is the reports page's: the same service reads
// every payment of the year, whatever month its bill is for.
TEST_F(TuitionViewTest, TheJournalIsTheSameBookAsTheReportsPages) {
    // Needs a name: an unnamed temporary would end with this statement, before the exports below
    // have run.
    const ScopedSourceRoot shipped_templates(QStringLiteral(TESMORA_SOURCE_DIR));
    const QString student = add_student(QStringLiteral("Lê Văn An"));
    const QString class_id = add_fee_class(QStringLiteral("Anh 1"), 1'000'000, {student});
    // The bill's period and the day of payment are given separately, as the journal and the profit
    // report go by the second.
    const auto paid_bill = [&](int year, int month, qint64 amount, const DateTime& paid_at) {
        Document line = build_tuition_line(student, {.student_name = QStringLiteral("Lê Văn An"),
                                                     .amount_due = amount,
                                                     .amount_paid = amount,
                                                     .line_status = LINE_STATUS_PAID})
                            .to_document();
        line.set(QStringLiteral("paid_at"), paid_at);
        Document doc = build_tuition_bill_doc(center, class_id, year, month, CALC_MODE_FULL_MONTH, amount,
                                              Array{line}, {.class_name = QStringLiteral("Anh 1")});
        doc.set(QStringLiteral("_id"), new_id());
        store(TUITION_BILLS)->insert_one(doc);
    };
    paid_bill(2024, 12, 100'000, DateTime::from_civil(2025, 1, 2, 3));
    // Billed for 2025 but paid on 3 January 2026, so it must be missing from the 2025 figures.
    paid_bill(2025, 12, 200'000, DateTime::from_civil(2026, 1, 3, 3));
    paid_bill(2025, 3, 300'000, DateTime::from_civil(2025, 3, 5, 3));
    // Paid in advance, in December, for January of the next year.
    paid_bill(2026, 1, 400'000, DateTime::from_civil(2025, 12, 28, 3));

    BusinessReportService reports;
    QList<QDate> dates;
    for (const JournalEntry& entry : reports.journal_rows(owner(), 2025).rows)
        dates << entry.date;
    // Three of the four payments fall in 2025, among them one for a 2024 bill and one for a 2026
    // bill.
    EXPECT_EQ(dates, (QList<QDate>{QDate(2025, 1, 2), QDate(2025, 3, 5), QDate(2025, 12, 28)}));
    const QString from_reports = root() + QStringLiteral("/bao_cao.xlsx");
    const ServiceResult exported = reports.export_education_journal(owner(), from_reports, 2025);
    ASSERT_TRUE(exported.ok) << exported.message.toStdString();

    open();
    const QString from_tuition = root() + QStringLiteral("/hoc_phi.xlsx");
    SaveFileChooserSeam::set_next_answer(from_tuition);
    MessageBoxSeam::set_automatic(false);
    // The journal dialog gets the year 2025 and is accepted. Whatever else opens, such as a
    // message after the export, is rejected so that the click can return.
    MessageBoxSeam::set_open_hook([&](QDialog& box) {
        if (auto* journal = qobject_cast<EducationJournalExportDialog*>(&box)) {
            QComboBox* year = journal->findChild<QComboBox*>();
            year->setCurrentIndex(year->findData(2025));
            QTimer::singleShot(0, &box, [&box] { box.accept(); });
        } else {
            QTimer::singleShot(0, &box, [&box] { box.reject(); });
        }
    });
    page->tool_button(QStringLiteral("Xuất sổ nhật ký kinh doanh giáo dục"))->click();
    ASSERT_TRUE(QFile::exists(from_tuition));
    // The cells of the first sheets are compared rather than the bytes of the two files.
    EXPECT_EQ(WorkbookReader(from_tuition).sheets().front().rows(),
              WorkbookReader(from_reports).sheets().front().rows());

    // The profit report of the year takes the advance payment too.
    const QString profit = root() + QStringLiteral("/loi_nhuan.xlsx");
    ASSERT_TRUE(reports.export_profit_report(owner(), profit, 2025, QDate(2025, 12, 31)).ok);
    // Gathers every numeric cell of the income sheet, so the check does not depend on where the
    // report places an amount.
    QList<qint64> income;
    for (const QList<Value>& row : WorkbookReader(profit).sheet(QStringLiteral("Thu"))->rows())
        for (const Value& cell : row)
            if (cell.is_number())
                income << parse_money(cell);
    EXPECT_TRUE(income.contains(400'000)) << "the advance payment is 2025 income";
    EXPECT_FALSE(income.contains(200'000)) << "paid in 2026";
}

}  // namespace
