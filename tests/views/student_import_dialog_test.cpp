/*
 * Drives the student import dialog from file choice to stored documents and checks what a user
 * would read on the way. The tests write small workbooks, queue a path in the file chooser seam,
 * click the dialog's buttons, then compare table cells, counters and status text with the students
 * and classrooms collections. Choosing a file only previews it; the confirm button runs the worker
 * that creates students and puts them in classes. Results are checked right after a click, so the
 * tests count on the click returning when the work is over. The last test measures the layout at
 * the smallest and largest sizes instead.
 */
#include "views/students/student_import_dialog.h"

#include "core/document_helpers.h"
#include "models/classroom.h"
#include "reports/xlsx_fixture.h"
#include "services/classroom_service.h"
#include "services/student_import_worker.h"
#include "services/student_service.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "views/personnel/save_file_chooser.h"
#include "widgets/dialog_utils.h"
#include "widgets/file_picker.h"
#include "widgets/styles.h"
#include "widgets/table_cell_padding.h"

#include "support/automatic_dialogs.h"
#include "support/layout_checks.h"
#include "support/return_keys.h"
#include "support/server_fixture.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

namespace {

// choose() writes row values by position under these titles, so the order here fixes which value
// lands in which column. A row may stop early; its remaining cells are then missing from the
// sheet.
const QList<Value> STUDENT_IMPORT_HEADER{"Họ tên *", "Mã học sinh", "SĐT", "Ngày ghi danh",
                                         "Lớp tại trung tâm"};

class StudentImportDialogTest : public ServerTest {
protected:
    // The classes are picked for the matching rules: one with a separate code, one whose code is
    // its name in lower case, two sharing a name but not a code, and one that is finished. The
    // center comes first because add_class() stores its id, and the dialog opens last, once the
    // classes exist.
    void SetUp() override {
        ServerTest::SetUp();
        FileChooserSeam::reset();
        SaveFileChooserSeam::reset();
        center = add_center(QStringLiteral("Trung tâm Sao Mai"));
        toan = add_class(QStringLiteral("Toán 6"), QStringLiteral("T6"));
        ly = add_class(QStringLiteral("Lý 7"), QStringLiteral("lý 7"));
        add_class(QStringLiteral("Anh 6"), QStringLiteral("A6-1"));
        add_class(QStringLiteral("Anh 6"), QStringLiteral("A6-2"));
        add_class(QStringLiteral("Hóa 8"), QStringLiteral("H8"), CLASS_STATUS_FINISHED);
        open();
    }
    // The dialog is destroyed while the server fixture still stands. The chooser seams are reset
    // on both sides of a test, so an answer queued but not used cannot reach the next one.
    void TearDown() override {
        dialog.reset();
        FileChooserSeam::reset();
        SaveFileChooserSeam::reset();
        ServerTest::TearDown();
    }

    // Replaces the current dialog, so a test can call it again to start with no file and an import
    // count of zero while the stored students stay.
    void open() {
        dialog = std::make_unique<StudentImportDialog>(
            ActorScope{UserRole::CENTER_OWNER, center, {}, user_id}, student_service, class_service);
    }
    // Inserts the document straight into the collection instead of going through the service. The
    // id is set here so that its hex form can be returned and later given to roster_size().
    QString add_class(const QString& name, const QString& code, const QString& status = CLASS_STATUS_ACTIVE) {
        ClassroomFields fields;
        fields.class_code = code;
        fields.class_status = status;
        Document classroom = build_classroom_doc(center, name, 9, 2026, fields);
        const ObjectId id = new_id();
        classroom.set(QStringLiteral("_id"), id);
        server_collection(QStringLiteral("classrooms"))->insert_one(classroom);
        return id.hex();
    }
    // Writes the rows under the header and chooses the file.
    void choose(const QString& file_name, const QList<QList<Value>>& rows) {
        const QString path = root() + u'/' + file_name;
        // The header is sheet row 1, so the first data row is row 2. That sheet number is what the
        // table's first column shows, which is why tests expect "2" for table row 0.
        QList<QList<Value>> sheet{STUDENT_IMPORT_HEADER};
        sheet += rows;
        write_values_workbook(path, {{QStringLiteral("HocSinh"), sheet}});
        choose_path(path);
    }
    // The answer has to be queued before the click, because the click is what asks the chooser for
    // a path.
    void choose_path(const QString& path) {
        FileChooserSeam::set_next_answer(path);
        dialog->choose_button()->click();
    }
    // A cell without an item reads as empty text, so a missing cell fails a comparison instead of
    // crashing. The status column is read this way too, although it also carries a badge widget.
    QString cell(int row, int column) const {
        const QTableWidgetItem* item = dialog->table()->item(row, column);
        return item ? item->text() : QString();
    }
    // Returned as the text on screen. Index 1 holds the rows to be imported during the preview and
    // the rows really imported after a run.
    QStringList counters() const {
        QStringList values;
        for (int i = 0; i < 4; ++i)
            values << dialog->counter(i)->text();
        return values;
    }
    std::vector<Document> students() { return server_collection(QStringLiteral("students"))->find({}); }
    // Reads the class afresh on each call, so it sees what the import just wrote. The id must
    // belong to a stored class, since the found document is used without a check.
    qsizetype roster_size(const QString& class_id) {
        return server_collection(QStringLiteral("classrooms"))
            ->find_one(Document{{"_id", *to_object_id(QStringView(class_id))}})
            ->value(u"student_ids")
            .as_array()
            .size();
    }

    // A valid row, an unnamed one, and one whose classes cannot be chosen.
    void choose_three_rows() {
        // The first row mixes a code in another letter case with a class name, parted by a comma;
        // the third uses a semicolon. The second row ends after the phone number, so it also
        // covers cells that are not there.
        choose(QStringLiteral("ba_dong.xlsx"), {{"Lê An", "HS01", "0912345678", "05/09/2026", "t6, Lý 7"},
                                                {"", "HS02", "0987654321"},
                                                {"Trần Bình", "HS03", Value(), Value(), "Anh 6; Hóa 8"}});
    }

    // The services are declared before the dialog and are therefore destroyed after it. Keep that
    // order, as the dialog is constructed with them.
    StudentService student_service;
    ClassroomService class_service;
    QString center;
    // Hex ids of the two classes a row can join without a message, kept for the roster checks.
    QString toan;
    QString ly;
    std::unique_ptr<StudentImportDialog> dialog;
};

TEST_F(StudentImportDialogTest, ReturnAsksForNoFile) {
    expect_return_opens_no_file(*dialog, "Import học viên");
}

// One dialog goes through the empty state, a mixed preview, the filters and a file with nothing to
// import. Each part starts from the state the part before it left.
TEST_F(StudentImportDialogTest, PreviewShowsEachRowsStatusMessagesAndMatchedClasses) {
    EXPECT_EQ(dialog->current_step(), 1);
    EXPECT_EQ(dialog->file_label()->text(), QStringLiteral("Chưa chọn file"));
    // With no file the table still has a row: a dash in the first column and the hint in the
    // message column.
    EXPECT_EQ(cell(0, 0), QStringLiteral("—"));
    EXPECT_EQ(cell(0, 6), QStringLiteral("Chưa có dữ liệu xem trước."));

    choose_three_rows();
    EXPECT_EQ(dialog->file_label()->text(), QStringLiteral("ba_dong.xlsx"));
    EXPECT_EQ(dialog->current_step(), 3);
    ASSERT_EQ(dialog->table()->rowCount(), 3);
    // Three rows were read, two can be imported, two class places were matched (both from the
    // first row) and two rows have errors. The third row counts as importable and as faulty, so
    // the numbers are not meant to add up to three.
    EXPECT_EQ(counters(), (QStringList{"3", "2", "2", "2"}));
    EXPECT_EQ(dialog->status_line()->text(),
              QStringLiteral("Xem trước 3 dòng · 2 sẽ import · 2 dòng có lỗi. Xác nhận mới ghi vào hệ thống, "
                             "hoặc Hủy để bỏ qua."));
    // The code in other letter case finds its class; a class whose name and
    // code are one text is found once.
    EXPECT_EQ(cell(0, 0), QStringLiteral("2"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("0912345678"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("05/09/2026"));
    // The class column repeats the cell as typed, while the message column names the classes that
    // were found.
    EXPECT_EQ(cell(0, 4), QStringLiteral("t6, Lý 7"));
    EXPECT_EQ(cell(0, 5), QStringLiteral("Sẽ import"));
    EXPECT_EQ(cell(0, 6), QStringLiteral("Xếp lớp: Toán 6, Lý 7"));
    EXPECT_EQ(cell(1, 5), QStringLiteral("Không import"));
    EXPECT_EQ(dialog->table()->item(1, 5)->foreground().color(), QColor(Palette::current().DANGER_COLOR));
    EXPECT_FALSE(cell(1, 6).isEmpty());
    // The expected text is built from the parsed row's own errors, so this checks that the table
    // shows them joined, whatever their wording.
    EXPECT_EQ(cell(1, 6), join_sentences(dialog->rows()[1].item.errors));
    EXPECT_EQ(cell(2, 5), QStringLiteral("Sẽ import · lỗi lớp"));
    // Two active classes are called «Anh 6», so the name picks neither; their codes would tell
    // them apart. «Hóa 8» exists but is finished, which counts as not found. The messages follow
    // the order of the names in the cell.
    EXPECT_EQ(cell(2, 6),
              QStringLiteral("Có nhiều lớp trùng tên «Anh 6» — không xếp lớp này. Không tìm thấy lớp "
                             "đang hoạt động «Hóa 8» — HV vẫn được tạo, không xếp lớp này."));
    EXPECT_TRUE(dialog->confirm_button()->isEnabled());
    // The preview must not write anything; students appear only after the confirm button.
    EXPECT_TRUE(students().empty());

    // Rows are recognised by sheet number because their table positions shift with the filter.
    // Index 1 keeps the importable rows and index 2 the rows with errors, so row 4 is in both.
    // Index 0 comes last and must bring the full list back.
    const QList<std::pair<int, QStringList>> filters{{1, {"2", "4"}}, {2, {"3", "4"}}, {0, {"2", "3", "4"}}};
    for (const auto& [index, shown] : filters) {
        dialog->filter_box()->setCurrentIndex(index);
        QStringList rows;
        for (int r = 0; r < dialog->table()->rowCount(); ++r)
            rows << cell(r, 0);
        EXPECT_EQ(rows, shown) << index;
    }

    // Every row refused: nothing to confirm, and closing without an import rejects.
    choose(QStringLiteral("sai.xlsx"), {{"", "HS09"}});
    EXPECT_EQ(cell(0, 5), QStringLiteral("Không import"));
    EXPECT_FALSE(dialog->confirm_button()->isEnabled());
    dialog->close_button()->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

// A file typed with separate marks names the classes that were typed composed,
// and its students are stored composed.
TEST_F(StudentImportDialogTest, DecomposedNamesFindTheirClassesAndAreStoredComposed) {
    // Splits each accented letter into a base letter and separate marks, so the text looks the
    // same but compares unequal to the composed literals in SetUp(). "LÝ 7" is in capitals as
    // well, so the match has to bridge both differences at once.
    const auto nfd = [](const char* text) {
        return QString::fromUtf8(text).normalized(QString::NormalizationForm_D);
    };
    choose(QStringLiteral("to_hop.xlsx"),
           {{nfd("Lê Thị Ánh"), Value(), Value(), Value(), nfd("Toán 6; LÝ 7")}});
    EXPECT_EQ(cell(0, 6), QStringLiteral("Xếp lớp: Toán 6, Lý 7"));
    dialog->confirm_button()->click();
    const std::vector<Document> created = students();
    ASSERT_EQ(created.size(), 1u);
    // Comparing with a composed literal proves the conversion: the name exactly as it was in the
    // file would not be equal to it.
    EXPECT_EQ(created[0].value(u"full_name"), Value(QStringLiteral("Lê Thị Ánh")));
    EXPECT_EQ(roster_size(toan), 1);
    EXPECT_EQ(roster_size(ly), 1);
}

// Follows the same three rows past the confirm button and checks the stored data, the reordered
// table and the state in which the buttons are left.
TEST_F(StudentImportDialogTest, ImportCreatesTheValidRowsAndJoinsTheirClasses) {
    choose_three_rows();
    dialog->confirm_button()->click();

    const std::vector<Document> created = students();
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(dialog->imported_count(), 2);
    EXPECT_EQ(roster_size(toan), 1);
    EXPECT_EQ(roster_size(ly), 1);
    // The refused row comes first, then the rows in import order.
    EXPECT_EQ(cell(0, 0), QStringLiteral("3"));
    EXPECT_EQ(cell(0, 5), QStringLiteral("Không import"));
    EXPECT_EQ(cell(1, 5), QStringLiteral("Đã import"));
    EXPECT_EQ(cell(2, 5), QStringLiteral("Đã import · lỗi lớp"));
    // The counters equal those of the preview because every row that was announced as importable
    // did go in.
    EXPECT_EQ(counters(), (QStringList{"3", "2", "2", "2"}));
    EXPECT_EQ(dialog->current_step(), 5);
    // Places are counted per student and class: one student joined two classes and the other none,
    // which makes two.
    EXPECT_EQ(dialog->status_line()->text(),
              QStringLiteral("Hoàn tất: đã tạo 2 học viên, xếp 2 lượt lớp, 2 dòng có lỗi."));
    EXPECT_EQ(dialog->progress_bar()->value(), 100);
    EXPECT_EQ(dialog->confirm_button()->text(), QStringLiteral("Đã import"));
    // Nothing is left to import, so the button is disabled and a second click cannot run the same
    // rows again.
    EXPECT_FALSE(dialog->confirm_button()->isEnabled());
    EXPECT_EQ(dialog->close_button()->text(), QStringLiteral("Đóng"));
    EXPECT_TRUE(dialog->close_button()->isEnabled());

    // A second file whose rows all fail keeps the count, so closing still accepts.
    choose(QStringLiteral("sai.xlsx"), {{"", "HS09"}});
    EXPECT_FALSE(dialog->confirm_button()->isEnabled());
    dialog->close_button()->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The count belongs to the dialog and not to the file last chosen. The dialog's result depends
    // on it, so resetting it with each new file would turn this acceptance into a rejection.
    EXPECT_EQ(dialog->imported_count(), 2);
}

TEST_F(StudentImportDialogTest, ARefusedRowSaysNothingOfAStudentBeingCreated) {
    const QString path = root() + QStringLiteral("/ngay_sinh.xlsx");
    // Written without choose() because the birth date column is not in the shared header. These
    // columns also stand in other positions than there, so they have to be found by title.
    write_values_workbook(path, {{QStringLiteral("HocSinh"),
                                  {{"Họ tên *", "Ngày sinh", "Lớp tại trung tâm"},
                                   {"Lê An", "31/02/2015", "Sinh 9"},
                                   {"Trần Bình", "12/03/2015", "Sinh 9"}}}});
    choose_path(path);
    ASSERT_EQ(dialog->table()->rowCount(), 2);
    EXPECT_EQ(cell(0, 5), QStringLiteral("Không import"));
    // 31 February does not exist, so the row is refused. Its class message must then lose the
    // ending which says that the student is created anyway.
    EXPECT_EQ(cell(0, 6), QStringLiteral("Ngày sinh không đúng định dạng dd/MM/yyyy. Không tìm thấy lớp đang "
                                         "hoạt động «Sinh 9»."));
    // The same unknown class in a row with a valid date keeps that ending, since this student will
    // be created.
    EXPECT_EQ(
        cell(1, 6),
        QStringLiteral("Không tìm thấy lớp đang hoạt động «Sinh 9» — HV vẫn được tạo, không xếp lớp này."));

    // Nor does a refused row name the classes it would have joined.
    choose(QStringLiteral("khong_ten.xlsx"), {{"", "HS02", Value(), Value(), "Toán 6"}});
    EXPECT_EQ(cell(0, 6), QStringLiteral("Thiếu Họ tên *."));
}

TEST_F(StudentImportDialogTest, TheNewStudentsJoinTheirClassesOnTheChosenDay) {
    ASSERT_TRUE(dialog->join_day_edit());
    EXPECT_EQ(dialog->join_day_edit()->date(), local_today());
    // Differs from the default of today, so a join date taken from the clock would not pass unless
    // the test ran on that very day.
    dialog->join_day_edit()->setDate(QDate(2026, 9, 1));
    choose(QStringLiteral("mot_dong.xlsx"), {{"Lê An", "HS01", Value(), Value(), "Toán 6"}});
    dialog->confirm_button()->click();
    ASSERT_EQ(students().size(), 1u);
    // The class keeps its join dates in a map keyed by the student's id, so the id is read back
    // from the new student first.
    const QString id = students()[0].value(u"_id").text();
    const Document joined = server_collection(QStringLiteral("classrooms"))
                                ->find_one(Document{{"_id", *to_object_id(QStringView(toan))}})
                                ->value(u"student_joined_at")
                                .as_document();
    EXPECT_EQ(joined.value(id).text(), QStringLiteral("01/09/2026"));
}

// One dialog is confirmed three times, creating 0, then 5, then 25 students, and a second dialog
// then reads the same file. After each stop the totals must still fit together.
TEST_F(StudentImportDialogTest, CancelledImportRestartsWithoutCreatingAnyStudentTwice) {
    QList<QList<Value>> rows;
    for (int i = 1; i <= 30; ++i)
        rows << QList<Value>{QStringLiteral("Học viên %1").arg(i), QStringLiteral("HS%1").arg(i), Value(),
                             Value(), "Toán 6"};
    choose(QStringLiteral("ba_muoi.xlsx"), rows);
    // The progress window's cancel before the first row: nothing is created.
    QMetaObject::Connection started = QObject::connect(
        dialog.get(), &StudentImportDialog::import_started,
        [this](StudentImportWorker*) { dialog->progress_dialog()->findChild<QPushButton*>()->click(); });
    // import_started is emitted during this click, so the handler above has to be connected
    // beforehand. The progress window must also exist by then, because the handler presses its
    // button.
    dialog->confirm_button()->click();
    // Without this the handler would stay connected and cancel the following runs as well.
    QObject::disconnect(started);
    EXPECT_TRUE(students().empty());
    EXPECT_EQ(dialog->status_line()->text(),
              QStringLiteral(
                  "Đã dừng import sau 0/30 dòng. Bấm «Xác nhận import» để import tiếp các dòng còn lại."));
    EXPECT_EQ(dialog->close_button()->text(), QStringLiteral("Đóng"));
    EXPECT_TRUE(dialog->close_button()->isEnabled());
    // A stopped import is not a finished one: the confirm button must stay usable, or the rows
    // left could not be resumed. The test ends here if it is not.
    ASSERT_TRUE(dialog->confirm_button()->isEnabled());

    // A cancel on the worker's own thread right after the fifth row stops it there.
    started =
        QObject::connect(dialog.get(), &StudentImportDialog::import_started, [](StudentImportWorker* worker) {
            // The direct connection runs the handler in the thread that emits row_done, before the
            // worker goes on to its next row. A queued call could arrive after more rows had been
            // created, and the count of five would no longer be exact.
            QObject::connect(
                worker, &StudentImportWorker::row_done, worker,
                [worker](int done, int, const QString&) {
                    if (done == 5)
                        worker->request_cancel();
                },
                Qt::DirectConnection);
        });
    dialog->confirm_button()->click();
    QObject::disconnect(started);
    EXPECT_EQ(students().size(), 5u);
    EXPECT_EQ(dialog->imported_count(), 5);
    // After a stop this counter shows what was imported so far, not what is still waiting.
    EXPECT_EQ(counters()[1], QStringLiteral("5"));
    EXPECT_EQ(dialog->current_step(), 5);
    // No row was refused, so the table keeps the file's order: positions 0 to 4 are done and
    // position 5 is the first one still waiting.
    EXPECT_EQ(cell(4, 5), QStringLiteral("Đã import"));
    EXPECT_EQ(cell(5, 5), QStringLiteral("Sẽ import"));

    // The restart takes only the rows left.
    dialog->confirm_button()->click();
    QStringList names;
    for (const Document& student : students())
        names << student.value(u"full_name").text();
    // Thirty different names together with thirty documents show that no row was skipped and none
    // was created twice. Either number alone would leave one of these open.
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 30);
    EXPECT_EQ(students().size(), 30u);
    // The count adds up over the runs of one dialog: 0 + 5 + 25.
    EXPECT_EQ(dialog->imported_count(), 30);
    EXPECT_EQ(roster_size(toan), 30);
    EXPECT_EQ(counters()[1], QStringLiteral("30"));

    // The same file in a new dialog finds every student already there.
    open();
    choose(QStringLiteral("ba_muoi.xlsx"), rows);
    dialog->confirm_button()->click();
    EXPECT_EQ(students().size(), 30u);
    // Students found from an earlier import are not counted as imported, so closing this dialog
    // rejects although its run went through. The class roster must not grow either.
    EXPECT_EQ(dialog->imported_count(), 0);
    EXPECT_EQ(cell(0, 5), QStringLiteral("Đã có · không tạo lại"));
    EXPECT_EQ(cell(0, 6), QStringLiteral("Đã có từ lần import trước, không tạo lại. Xếp lớp: Toán 6."));
    EXPECT_EQ(counters()[1], QStringLiteral("0"));
    EXPECT_EQ(roster_size(toan), 30);
    dialog->close_button()->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

// A name alone does not identify a person. Rows with neither code nor phone must become new
// students, even when the same name is already stored or appears twice in the file.
TEST_F(StudentImportDialogTest, NamesakesWithOnlyANameStayApart) {
    ASSERT_TRUE(student_service
                    .create_student({UserRole::CENTER_OWNER, center, {}, user_id},
                                    Document{{"full_name", "Nguyễn Văn An"}})
                    .ok);
    choose(QStringLiteral("trung_ten.xlsx"), {{"Nguyễn Văn An", Value(), Value(), Value(), "Toán 6"},
                                              {"Nguyễn Văn An", Value(), Value(), Value(), "Lý 7"}});
    dialog->confirm_button()->click();
    EXPECT_EQ(dialog->imported_count(), 2);
    // One student made through the service plus two from the file. The rosters then show that each
    // namesake went to the class of its own row.
    EXPECT_EQ(students().size(), 3u);
    EXPECT_EQ(roster_size(toan), 1);
    EXPECT_EQ(roster_size(ly), 1);
    EXPECT_EQ(cell(1, 5), QStringLiteral("Đã import"));
}

TEST_F(StudentImportDialogTest, UnusableFileShowsTheParsersMessage) {
    // Empty bytes mean that a readable workbook without the required column is written instead. An
    // empty message means that only the fixed beginning is compared, because the rest of the text
    // depends on the reading error.
    struct Case {
        QString file;
        QByteArray bytes;
        QString message;
    };
    const QList<Case> cases{
        {QStringLiteral("cu.xls"), "x", QString()},
        {QStringLiteral("trong.xlsx"),
         {},
         QStringLiteral("Không tìm thấy cột bắt buộc «Họ tên *». Hãy dùng file mẫu.")},
    };
    for (const Case& c : cases) {
        // A good file is loaded first in each round, so the checks below prove that a failed one
        // clears the earlier rows and disables the confirm button again.
        choose_three_rows();
        QString path;
        if (c.bytes.isEmpty()) {
            path = root() + u'/' + c.file;
            write_values_workbook(path, {{QStringLiteral("HocSinh"), {{"Tên", "Lớp"}, {"Lê An", "Toán 6"}}}});
        } else {
            path = write_file(c.file, c.bytes);
        }
        choose_path(path);
        ASSERT_FALSE(MessageBoxSeam::shown().empty());
        EXPECT_EQ(last_box().title, QStringLiteral("Không đọc được file"));
        const QString message = last_box().text;
        if (c.message.isEmpty())
            EXPECT_TRUE(message.startsWith(QStringLiteral("Không đọc được file Excel: ")))
                << message.toStdString();
        else
            EXPECT_EQ(message, c.message);
        EXPECT_EQ(dialog->status_line()->text(), message);
        EXPECT_EQ(dialog->current_step(), 5);
        EXPECT_TRUE(dialog->rows().isEmpty());
        EXPECT_EQ(cell(0, 6), QStringLiteral("Chưa có dữ liệu xem trước."));
        EXPECT_FALSE(dialog->confirm_button()->isEnabled());
    }

    // The chosen name has no extension; the file is expected with .xlsx added.
    SaveFileChooserSeam::set_next_answer(root() + QStringLiteral("/mau/mau_hs"));
    dialog->template_button()->click();
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].proposed, QStringLiteral("mau_import_hoc_sinh.xlsx"));
    EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/mau/mau_hs.xlsx")));
    EXPECT_EQ(last_box().title, QStringLiteral("Đã tải file mẫu"));
}

}  // namespace

// The dialog opens maximized and may be restored down to its minimum. At that
// size, and maximized on a 1024x640 or a 1366x768 laptop, nothing is squeezed
// below what it needs or painted over another; each row's status badge and
// its messages are whole in their cells (past the sideways scroll if need be).
TEST_F(StudentImportDialogTest, PreviewHoldsItsLayoutAndWholeMessagesAtEverySizeItAllows) {
    for (const QRect& area : {QRect(0, 0, 1024, 640), QRect(0, 0, 1366, 768)}) {
        // Set before open(), so that the new dialog is built with this screen area in force.
        set_available_screen_area(area);
        open();
        // Fonts and paddings come from the style sheet, so sizes measured without it would say
        // nothing about the real dialog.
        dialog->setStyleSheet(global_style());
        choose_three_rows();
        layout_checks::show_restored(*dialog);
        // The minimum has to leave 24 pixels in each direction: on the smaller screen it may be at
        // most 1000 by 616.
        EXPECT_LE(dialog->minimumWidth(), area.width() - 24);
        EXPECT_LE(dialog->minimumHeight(), area.height() - 24);
        for (const QSize& size : {dialog->minimumSize(), area.size()}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
            layout_checks::settle_at(dialog.get(), size);
            // Comparing with an empty list, rather than testing for emptiness, prints the faults
            // when the check fails.
            EXPECT_EQ(layout_checks::layout_faults(dialog.get()), QStringList());
            QTableWidget* table = dialog->table();
            // The lower edge of the second row must lie inside the viewport, so at least two whole
            // rows can be read without scrolling down.
            EXPECT_GE(table->viewport()->height(), table->rowViewportPosition(1) + table->rowHeight(1));
            for (int row = 0; row < table->rowCount(); ++row) {
                const QWidget* badge = table->cellWidget(row, 5);
                ASSERT_NE(badge, nullptr);
                EXPECT_GE(badge->width(), badge->sizeHint().width()) << row;
                const QTableWidgetItem* detail = table->item(row, 6);
                // The item's rectangle covers the whole cell, so the padding is taken off on each
                // side to get the space left for text.
                const QRect text = table->visualItemRect(detail).adjusted(
                    table_kit::CELL_PADDING_H, table_kit::CELL_PADDING_V, -table_kit::CELL_PADDING_H,
                    -table_kit::CELL_PADDING_V);
                // An item's font may leave properties unset; resolving it against the table's font
                // fills them in, so the metrics fit the text as drawn.
                const QFontMetrics metrics(detail->font().resolve(table->font()));
                // With word wrap the text is broken at the width of the cell, so a message that
                // needs one more line than the row offers shows up in the height check. Without
                // wrap, it shows up in the width.
                const QRect needed = metrics.boundingRect(
                    text, table->wordWrap() ? int(Qt::TextWordWrap) : int(Qt::TextSingleLine),
                    detail->text());
                EXPECT_LE(needed.width(), text.width()) << detail->text().toStdString();
                EXPECT_LE(needed.height(), text.height()) << detail->text().toStdString();
            }
        }
        dialog->hide();
    }
    // Ends the override, so later tests do not run with the last laptop size.
    set_available_screen_area(std::nullopt);
}
