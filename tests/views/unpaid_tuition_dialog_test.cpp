/*
 * Drives the dialog of unpaid tuition lines as a user would, by filtering, ticking and clicking,
 * then checks its labels and table, the boxes it raised, the files it wrote and the stored
 * records. The fixture owns one dialog at a time, built from lines read at the moment of opening,
 * so a stored bill has to be altered before open_unpaid if the list is to start from the change.
 * Answers for choosers and nested dialogs are installed ahead of the click that needs them.
 * Helpers find rows by student name, because positions shift when the list is filtered or
 * shortened.
 */
#include "views/tuition/unpaid_tuition_dialog.h"

#include "reports/workbook_reader.h"
#include "support/fake_platform.h"
#include "views/bill_detail_fixture.h"
#include "views/data_folder_dialog.h"
#include "views/tuition/bill_line_dialog.h"
#include "views/tuition/bill_payment_dialog.h"
#include "widgets/inputs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

using Kind = MessageBoxSeam::Kind;

// The detail fixture's bill seen from the unpaid list: Bình owes 600,000 and
// Chi 1,000,000; An paid and Dũng is exempt.
class UnpaidTuitionTest : public BillDetailTest {
protected:
    // The dialog goes first, while the base fixture's data still exists. The empty chooser then
    // replaces the one a test installed, so that its captured folder cannot answer for a later
    // test.
    void TearDown() override {
        unpaid.reset();
        set_folder_chooser({});
        BillDetailTest::TearDown();
    }

    // The returned reference lasts until the next open_unpaid or TearDown, since both destroy the
    // dialog held here.
    UnpaidTuitionDialog& open_unpaid(const ActorScope& actor) {
        unpaid = std::make_unique<UnpaidTuitionDialog>(actor, center_doc(), tuition.list_unpaid_lines(actor),
                                                       QStringLiteral("Tháng 09/2025"));
        return *unpaid;
    }
    UnpaidTuitionDialog& open_unpaid() { return open_unpaid(owner()); }

    // Reads the names in table order without asking whether a row is hidden, so the filter checks
    // depend on filtered-out rows being absent from the table.
    QStringList students() const {
        QStringList names;
        for (int row = 0; row < unpaid->table()->rowCount(); ++row)
            names << unpaid->table()->item(row, UnpaidTuitionDialog::STUDENT)->text();
        return names;
    }
    // Gives -1 for a name that is not in the table at present. tick and act use the result as it
    // is, so the student must be visible when they are called.
    int table_row(const QString& name) const { return int(students().indexOf(name)); }
    void tick(const QString& name) {
        unpaid->table()->item(table_row(name), UnpaidTuitionDialog::CHECK)->setCheckState(Qt::Checked);
    }
    // Finds the button by its caption within the student's row.
    void act(const QString& name, const QString& action) {
        for (QPushButton* button : unpaid->row_actions(table_row(name)))
            if (button->text() == action) {
                // Returns straight after the click, because the action may rebuild the table (a
                // full payment removes the row) and the remaining buttons must not be touched
                // after that.
                button->click();
                return;
            }
        // FAIL returns from act only, not from the calling test, and it compiles only in a
        // function returning void.
        FAIL() << "no action " << action.toStdString();
    }

    std::unique_ptr<UnpaidTuitionDialog> unpaid;
};

TEST_F(UnpaidTuitionTest, ListsOnlyWhatIsStillOwedAndFiltersByNameClassOrMonth) {
    // Marked unpaid but with the whole amount received: it owes nothing.
    Document bill_doc = bill();
    Array lines;
    // Kept in a named value so that the array stays alive for the whole loop.
    const Value stored = bill_doc.value(u"lines");
    for (const Value& value : stored.as_array()) {
        Document line = value.as_document();
        if (line.value(u"student_id").text() == an)
            line.set(QStringLiteral("line_status"), LINE_STATUS_UNPAID);
        lines.push_back(line);
    }
    set_bill(Document{{"lines", lines}});
    // The service still counts An here because it goes by the status: An, Bình and Chi make three.
    // The dialog then leaves An out, as nothing remains to be paid.
    ASSERT_EQ(tuition.list_unpaid_lines(owner()).size(), 3u);

    open_unpaid();
    EXPECT_EQ(students(), (QStringList{"Lê Bình", "Trần Chi"}));
    EXPECT_EQ(unpaid->summary_label()->text(),
              QStringLiteral("2 học viên chưa đóng đủ  ·  Tổng còn lại: 1,600,000 đ  ·  Tháng 09/2025"));
    QStringList cells;
    // Stops before ACTION, whose content is buttons rather than text. For Bình the amounts read
    // 1,000,000 due, 400,000 received and 600,000 remaining.
    for (int column = UnpaidTuitionDialog::STUDENT; column < UnpaidTuitionDialog::ACTION; ++column)
        cells << unpaid->table()->item(0, column)->text();
    EXPECT_EQ(cells, (QStringList{"Lê Bình", "Toán 6A", "Tháng 09/2025", "1,000,000 đ", "400,000 đ",
                                  "600,000 đ", "Đóng một phần"}));

    tick(QStringLiteral("Lê Bình"));
    EXPECT_EQ(unpaid->count_label()->text(), QStringLiteral("Đã chọn: 1"));
    // The spaces and capitals show that the search trims its text and ignores case.
    unpaid->search_field()->setText(QStringLiteral("  CHI "));
    EXPECT_EQ(students(), QStringList{"Trần Chi"});
    EXPECT_EQ(
        unpaid->summary_label()->text(),
        QStringLiteral("Hiển thị 1/2 học viên  ·  Tổng còn lại (đang lọc): 1,000,000 đ  ·  Tháng 09/2025"));
    // Bình was ticked but is now filtered out, so the tick no longer counts towards the selection.
    EXPECT_EQ(unpaid->count_label()->text(), QStringLiteral("Đã chọn: 0"));
    // Both rows belong to month 09/2025, so a search on the month brings both back.
    unpaid->search_field()->setText(QStringLiteral("09/2025"));
    EXPECT_EQ(students().size(), 2);
    unpaid->select_all_box()->setChecked(true);
    EXPECT_EQ(unpaid->selected_rows().size(), 2u);
    EXPECT_EQ(unpaid->count_label()->text(), QStringLiteral("Đã chọn: 2"));
}

TEST_F(UnpaidTuitionTest, NoticesAskForTheRemainingAmountWithTheTypedDeadline) {
    FakePlatformScope fake;
    const QString folder = root() + QStringLiteral("/thong_bao");
    QDir().mkpath(folder);
    set_folder_chooser([folder](QWidget*, const QString&, const QString&) { return folder; });

    open_unpaid();
    unpaid->notices_button()->click();
    // shown_texts gives each box as its title and text joined by a bar. With nothing ticked the
    // export stops at this warning.
    EXPECT_EQ(shown_texts(Kind::Warning),
              QStringList{"Học phí|Chọn ít nhất một học viên để xuất thông báo (hoặc bật «Chọn tất cả»)."});

    // Typed with spaces around it; the stored deadline below is expected without them.
    unpaid->deadline_field()->setText(QStringLiteral(" 15/09/2025 "));
    unpaid->select_all_box()->setChecked(true);
    unpaid->notices_button()->click();
    ASSERT_EQ(shown_texts(Kind::Information).size(), 1)
        << shown_texts(Kind::Warning).join(u'\n').toStdString();
    EXPECT_EQ(shown_texts(Kind::Information).first(),
              QStringLiteral("Thành công|Đã xuất 2 ảnh thông báo học phí.\nThư mục: ") + folder);
    EXPECT_EQ(fake->opened_files, QStringList{folder});

    // Keyed by student, so the order in which the store returns notices does not matter. Bình's
    // notice asks for 600,000, the remainder, and not the full 1,000,000.
    std::map<QString, std::pair<qint64, QString>> notices;
    for (const Document& notice : store(QStringLiteral("tuition_notices"))->find(Document{}))
        notices[notice.value(u"student_id").text()] = {notice.value(u"total_amount").as_int(),
                                                       notice.value(u"payment_deadline").text()};
    EXPECT_EQ(notices, (std::map<QString, std::pair<qint64, QString>>{
                           {binh, {600'000, QStringLiteral("15/09/2025")}},
                           {chi, {1'000'000, QStringLiteral("15/09/2025")}}}));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

TEST_F(UnpaidTuitionTest, WorkbookHoldsTheTickedRowsElseEveryVisibleRow) {
    // No extension on purpose: the export has to add .xlsx itself, and the reader below opens the
    // path with it added.
    const QString path = root() + QStringLiteral("/ds");
    open_unpaid();
    // Nothing is ticked, so the export falls back to the rows the filter leaves, here Chi alone.
    unpaid->search_field()->setText(QStringLiteral("Chi"));
    SaveFileChooserSeam::set_next_answer(path);
    unpaid->excel_button()->click();
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].proposed,
              QStringLiteral("danh_sach_hs_chua_dong_hoc_phi.xlsx"));
    EXPECT_EQ(shown_texts(Kind::Information),
              QStringList{"Thành công|Đã xuất Excel 1 học viên (theo bộ lọc)."});
    {
        // Scoped so that the reader is gone before the second export, whose file name differs only
        // in case and is the same file on some file systems.
        const WorkbookReader reader(path + QStringLiteral(".xlsx"));
        const WorkbookSheet& sheet = *reader.active_sheet();
        EXPECT_EQ(sheet.cell(QStringLiteral("A1")), Value("Trung tâm Sao Mai"));
        EXPECT_EQ(sheet.cell(QStringLiteral("B6")), Value("Trần Chi"));
        // The total follows the last student directly: one student in row 6 puts it in row 7, and
        // two students move it to row 8, where G8 is read below.
        EXPECT_EQ(sheet.cell(QStringLiteral("A7")), Value("Tổng"));
    }

    AutomaticDialogs::reset();
    // The filter comes off before ticking, so that select-all has both students to take.
    unpaid->search_field()->clear();
    unpaid->select_all_box()->setChecked(true);
    // An upper-case extension counts as present, so the file keeps exactly this name and gets no
    // second extension.
    SaveFileChooserSeam::set_next_answer(path + QStringLiteral(".XLSX"));
    unpaid->excel_button()->click();
    EXPECT_EQ(shown_texts(Kind::Information), QStringList{"Thành công|Đã xuất Excel 2 học viên (đã chọn)."});
    const WorkbookReader reader(path + QStringLiteral(".XLSX"));
    EXPECT_EQ(reader.active_sheet()->cell(QStringLiteral("G8")), Value(1'600'000));
}

TEST_F(UnpaidTuitionTest, AFullPaymentPrintsTheStoredReceiptAndLeavesTheList) {
    FakePlatformScope fake;
    const QString path = root() + QStringLiteral("/phieu.xlsx");
    // Set before the payment, because confirming it leads straight on to the question where to
    // save the receipt.
    SaveFileChooserSeam::set_next_answer(path);
    answer_dialogs([&](QDialog& box) {
        if (auto* pay = qobject_cast<MarkPaidDialog*>(&box)) {
            pay->cash_button()->click();
            pay->receipt_field()->setText(QStringLiteral("PT 031"));
            pay->confirm_button()->click();
            return true;
        }
        return false;
    });
    open_unpaid();
    // Ticks both rows first, to show below that the selection count returns to 0 once the list is
    // rebuilt after the payment.
    unpaid->select_all_box()->setChecked(true);
    act(QStringLiteral("Trần Chi"), QStringLiteral("Nộp hoàn thành"));

    EXPECT_EQ(stored_line(chi).value(u"line_status").text(), LINE_STATUS_PAID);
    EXPECT_EQ(unpaid->center().value(u"last_receipt_number").text(), QStringLiteral("PT 031"));
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    // The receipt cell holds text with dots between thousands, unlike the commas on the dialog's
    // labels.
    EXPECT_EQ(WorkbookReader(path).sheets().first().cell("F18").text(), QStringLiteral("1.000.000"));
    EXPECT_EQ(students(), QStringList{"Lê Bình"});
    EXPECT_EQ(unpaid->count_label()->text(), QStringLiteral("Đã chọn: 0"));
    // 1,600,000 less Chi's 1,000,000 leaves Bình's 600,000.
    EXPECT_EQ(unpaid->summary_label()->text(),
              QStringLiteral("1 học viên chưa đóng đủ  ·  Tổng còn lại: 600,000 đ  ·  Tháng 09/2025"));
}

TEST_F(UnpaidTuitionTest, AnEditKeepsAnOwingRowAndARefusalChangesNothing) {
    answer_dialogs([&](QDialog& box) {
        if (auto* edit = qobject_cast<EditStudentTuitionDialog*>(&box)) {
            // Raises the received amount from 400,000 to 700,000 of 1,000,000, so 300,000 stays
            // owed and the row must remain.
            edit->paid_field()->set_value(700000);
            const int partial = edit->status_box()->findData(LINE_STATUS_PARTIAL);
            edit->status_box()->setCurrentIndex(partial);
            edit->method_box()->setCurrentIndex(edit->method_box()->findData(PAYMENT_METHOD_TRANSFER));
            edit->save_button()->click();
            return true;
        }
        return false;
    });
    open_unpaid();
    act(QStringLiteral("Lê Bình"), QStringLiteral("Sửa"));
    ASSERT_EQ(shown_texts(Kind::Warning), QStringList()) << "";
    EXPECT_EQ(
        unpaid->table()->item(table_row(QStringLiteral("Lê Bình")), UnpaidTuitionDialog::REMAIN)->text(),
        QStringLiteral("300,000 đ"));

    // Another workstation deleted the bill meanwhile.
    store(TUITION_BILLS)->delete_one(Document{{"_id", oid(bill_id)}});
    AutomaticDialogs::reset();
    // Saves without changing a field, so the refusal can come only from the missing bill.
    answer_dialogs([&](QDialog& box) {
        if (auto* edit = qobject_cast<EditStudentTuitionDialog*>(&box)) {
            edit->save_button()->click();
            return true;
        }
        return false;
    });
    act(QStringLiteral("Trần Chi"), QStringLiteral("Sửa"));
    ASSERT_EQ(shown_texts(Kind::Warning).size(), 1);
    EXPECT_TRUE(shown_texts(Kind::Warning).first().startsWith(QStringLiteral("Lỗi|")));
    // After the refusal both rows are still listed, although the bill behind them is gone.
    EXPECT_EQ(students(), (QStringList{"Lê Bình", "Trần Chi"}));
}

}  // namespace
