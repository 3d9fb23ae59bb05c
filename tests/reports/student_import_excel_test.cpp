/*
 * Checks the student import from end to end: building the template workbook, parsing a filled
 * workbook into rows of normalised text with error messages, and turning one row into a student
 * document. Most tests write Values to a real .xlsx below the test's own folder, let
 * parse_student_import_excel read it back, and look at the fatal message, the header row and the
 * rows. A fatal message speaks for the whole file, while field errors stay on the row they belong
 * to. The smaller rules for day numbers, statuses and class lists are also called directly.
 * Messages are mostly compared as exact text, so a new wording or a new order of messages fails
 * here.
 */
#include "reports/student_import_excel.h"

#include "core/date_time.h"
#include "reports/workbook_editor.h"
#include "reports/workbook_reader.h"
#include "reports/xlsx_fixture.h"
#include "support/fixed_times.h"
#include "support/printers.h"
#include "support/seams.h"
#include "support/test_env.h"

#include <QDate>
#include <QFile>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <string>

namespace {

// The order is the column order A to P, and the indexes used with data_row count along it: 0 is
// the name, 2 the birth date, 6 the phone, 13 the status. Moving an entry changes what those
// numbers mean in the tests below.
const QStringList TEMPLATE_HEADERS{
    "Họ tên *", "Mã học sinh", "Ngày sinh",         "Ngày ghi danh", "Trường",  "Lớp trên trường",
    "SĐT",      "Email",       "Địa chỉ",           "Phụ huynh/GH",  "Quan hệ", "SĐT PH",
    "Email PH", "Trạng thái",  "Lớp tại trung tâm", "Ghi chú"};

using Rows = QList<QList<Value>>;

// A workbook whose first sheet holds the rows as typed: text, numbers, and a
// DateTime as a date cell. With `guide_active` a second sheet is the one saved active.
void write_sheet(const QString& path, const Rows& rows, bool guide_active = false) {
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "HocSinh");
    lxw_format* date_format = workbook_add_format(book);
    format_set_num_format(date_format, "dd/mm/yyyy");
    // The writer counts rows and columns from 0, so rows[0] becomes row 1 in Excel. A Value that
    // is neither text, number nor date writes nothing, which is how a test leaves a cell empty.
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            const Value& value = rows[r][c];
            if (value.is_string()) {
                worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c),
                                       value.as_string().toUtf8().constData(), nullptr);
            } else if (value.is_number()) {
                worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), value.as_double(), nullptr);
            } else if (value.is_date_time()) {
                // The time of day is dropped, so the cell holds a whole day. The format passed
                // with it is what marks the cell as a date; without one Excel stores just a
                // number.
                const QDate day = value.as_date_time().to_qdatetime().date();
                lxw_datetime when{day.year(), day.month(), day.day(), 0, 0, 0};
                worksheet_write_datetime(sheet, lxw_row_t(r), lxw_col_t(c), &when, date_format);
            }
        }
    }
    // The second sheet has a single title cell and no header row, so a parser that goes by the
    // active sheet finds no name column there.
    if (guide_active) {
        lxw_worksheet* guide = workbook_add_worksheet(book, "HuongDan");
        worksheet_write_string(guide, 0, 0, "Hướng dẫn", nullptr);
        worksheet_activate(guide);
    }
    // Closing is what writes the file and frees the workbook. A failed ASSERT returns from this
    // helper alone, and the calling test runs on, which is also why the helper returns void.
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}

QList<Value> header_row() {
    QList<Value> row;
    for (const QString& header : TEMPLATE_HEADERS)
        row << header;
    return row;
}

// A data row with the given cells by column letter index (0 = A).
QList<Value> data_row(const QMap<int, Value>& cells) {
    QList<Value> row;
    // Sixteen cells match the sixteen headers. An index missing from the map gives a default
    // Value, so later cells keep their column: {0, name} and {6, phone} land in A and G with
    // blanks between them. An index of 16 or more would be dropped.
    for (int c = 0; c < 16; ++c)
        row << cells.value(c);
    return row;
}

}  // namespace

// Fixture that keeps the workbooks below root() and shortens the round trip of writing rows and
// parsing them.
class StudentImportExcelTest : public TempEnvTest {
protected:
    QString path(const QString& name) const { return root() + QStringLiteral("/") + name; }

    // Each call writes the same in.xlsx, so a second call in one test replaces the first workbook.
    // Tests work on the returned result and do not go back to the file.
    StudentImportParseResult parse_rows(const Rows& rows, const QStringList& labels = {}) {
        const QString file = path(QStringLiteral("in.xlsx"));
        write_sheet(file, rows);
        return parse_student_import_excel(file, labels);
    }

    // The first row's values after a header row and the one data row.
    StudentImportRow single(const QMap<int, Value>& cells) {
        // EXPECT is used since ASSERT cannot stand in a function that returns a value. After a
        // failed parse rows.value(0) gives a default row instead of reading past the end, and the
        // caller's own checks then fail too.
        const StudentImportParseResult result = parse_rows({header_row(), data_row(cells)});
        EXPECT_TRUE(result.fatal.isEmpty()) << result.fatal.toStdString();
        return result.rows.value(0);
    }
};

// The template is checked in three ways: cell values through the reader, layout in the sheet's
// XML, and a parse of the finished file, so that template and parser cannot drift apart.
TEST_F(StudentImportExcelTest, TemplateHasTheColumnsValidationAndFrozenHeader) {
    // The sample row's admission date in D3 is the current day, so the clock is held at 5 April
    // 2026.
    const ScopedClock clock([] { return APRIL_5_NOON; });
    // The test does not create mau/sub itself; the builder has to make the missing folders before
    // it saves.
    const QString file = build_student_import_template(path(QStringLiteral("mau/sub/mau_import.xlsx")));
    EXPECT_EQ(file, path(QStringLiteral("mau/sub/mau_import.xlsx")));

    const WorkbookReader reader(file);
    EXPECT_EQ(reader.sheet_names(), (QStringList{"HocSinh", "HuongDan"}));
    const WorkbookSheet* data = reader.sheet(QStringLiteral("HocSinh"));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->cell("A1").text().startsWith("MẪU IMPORT HỌC VIÊN — Cột có dấu * là bắt buộc"));
    // Cells are counted from 1 and the list from 0, hence c + 1. Row 2 holds the headers because
    // the notice takes row 1.
    for (int c = 0; c < TEMPLATE_HEADERS.size(); ++c)
        EXPECT_EQ(data->cell(2, c + 1).text(), TEMPLATE_HEADERS[c]) << c;
    EXPECT_EQ(data->cell("A3").text(), "Nguyễn Văn A");
    EXPECT_EQ(data->cell("C3"), Value(DateTime::from_civil(2015, 3, 12)));
    EXPECT_EQ(data->cell("D3"), Value(DateTime::from_civil(2026, 4, 5)));
    EXPECT_EQ(data->cell("G3").text(), "0912345678");
    EXPECT_EQ(data->cell("N3").text(), "Tiềm năng");
    const WorkbookSheet* guide = reader.sheet(QStringLiteral("HuongDan"));
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->cell("A1").text(), "Hướng dẫn import học viên");
    EXPECT_TRUE(guide->cell("A3").text().startsWith("1. Tải file mẫu này"));
    // Below this heading comes one line per column of the template: sixteen headers from A13 on
    // end at A28, the line for the last header.
    EXPECT_EQ(guide->cell("A12").text(), "Cột");
    EXPECT_EQ(guide->cell("A13").text(), "- Họ tên *  (bắt buộc)");
    EXPECT_EQ(guide->cell("A28").text(), "- Ghi chú  (không bắt buộc)");

    const QByteArray sheet = entries_of(file).value(QStringLiteral("xl/worksheets/sheet1.xml"));
    // Widths: the header's length plus 6 within 16..28, the class column 32.
    const QList<std::pair<const char*, int>> widths{{"1", 16}, {"2", 17},  {"3", 16},  {"4", 19},
                                                    {"6", 21}, {"10", 18}, {"15", 32}, {"16", 16}};
    // "Họ tên *" has 8 characters, and 8 + 6 = 14 is raised to 16. "Lớp trên trường" has 15 and
    // gives 21. The class column's 17 characters would give 23, but its width is fixed at 32.
    for (const auto& [column, width] : widths) {
        // Both %1 are filled by the one arg call. Since min and max must be equal, a column that
        // shares its <col> element with a neighbour does not match.
        const QRegularExpression col(QStringLiteral("<col min=\"%1\" max=\"%1\" width=\"([0-9.]+)\"")
                                         .arg(QString::fromLatin1(column)));
        const QRegularExpressionMatch match = col.match(QString::fromUtf8(sheet));
        ASSERT_TRUE(match.hasMatch()) << column;
        // The writer stores the character width plus its cell padding.
        EXPECT_NEAR(match.captured(1).toDouble(), width + 0.7109375, 0.001) << column;
    }
    EXPECT_TRUE(has_merge(sheet, "A1:P1"));
    // Two frozen rows keep the notice and the headers in view, and scrolling starts at row 3,
    // where the data begins.
    EXPECT_TRUE(
        sheet.contains(R"(<pane ySplit="2" topLeftCell="A3" activePane="bottomLeft" state="frozen"/>)"));
    EXPECT_TRUE(sheet.contains(R"(<autoFilter ref="A2:P2"/>)"));
    // The whole element is compared as text, so the order of its attributes counts as well. The
    // three labels offered in the list are ones resolve_pipeline_status maps to its stored keys.
    EXPECT_TRUE(
        sheet.contains(QString(R"(<dataValidation type="list" allowBlank="1" showInputMessage="1" )"
                               R"(showErrorMessage="1" errorTitle="Trạng thái" )"
                               R"(error="Chọn trạng thái có sẵn hoặc để trống (mặc định Tiềm năng)." )"
                               R"(sqref="N3:N200"><formula1>"Xác nhận học,Đã Tư Vấn,Tiềm năng"</formula1>)")
                           .toUtf8()))
        << sheet.toStdString();

    // Untouched, it holds nothing to import; the sample row renamed is data.
    EXPECT_EQ(parse_student_import_excel(file).fatal, "Không có dòng dữ liệu nào để import.");
    // Changing A3 alone is enough to make the sample row count as data. The dates and the status
    // checked below come from the sample cells that were left as they were.
    WorkbookEditor editor(file);
    editor.set_value(QStringLiteral("HocSinh"), QStringLiteral("A3"), QStringLiteral("Trần Thị Mai"));
    const StudentImportParseResult renamed = parse_student_import_excel(editor.save(path("renamed.xlsx")));
    ASSERT_TRUE(renamed.fatal.isEmpty()) << renamed.fatal.toStdString();
    ASSERT_EQ(renamed.rows.size(), 1);
    // excel_row is the row number a user sees in Excel, counted from 1, not an index into rows:
    // here the notice is row 1, the headers row 2 and the data row 3.
    EXPECT_EQ(renamed.rows[0].excel_row, 3);
    EXPECT_TRUE(renamed.rows[0].ok()) << renamed.rows[0].errors.join("|").toStdString();
    EXPECT_EQ(renamed.rows[0].values.value("date_of_birth"), "12/03/2015");
    EXPECT_EQ(renamed.rows[0].values.value("admission_date"), "05/04/2026");
    EXPECT_EQ(renamed.rows[0].values.value("pipeline_status"), "potential");
}

TEST_F(StudentImportExcelTest, HeaderIsFoundBelowTitlesAndReadLoosely) {
    // Accents, case and a remark in brackets do not matter: "HO TEN (bắt buộc)" is the name
    // column, and "so dien thoai" is read as the phone. "Lớp" alone goes to class_name but "Lớp
    // học" to school_class, and "Không rõ" maps to no field.
    QList<Value> loose_header{"HO TEN (bắt buộc)", "Lớp", "Lớp học", "so dien thoai", "Ghi chú", "Không rõ"};
    // The header is row 3 and the rows after it are 4 to 8. Row 5 is blank, row 6 has text in the
    // unmapped column alone, row 7 carries the example remark in its notes, so rows 4 and 8
    // remain.
    const StudentImportParseResult result = parse_rows({
        {"DANH SÁCH"},
        {},
        loose_header,
        {"  Lê Văn Tám  ", "Toán 6", "6A", "0912 345 678", "", "bỏ qua"},
        {},
        {"", "", "", "", "", "chỉ cột lạ"},
        {"Phạm Thu", "", "", "", "Dòng ví dụ — xóa"},
        {"Nguyễn Văn A", "", "", "", "", ""},
    });
    ASSERT_TRUE(result.fatal.isEmpty()) << result.fatal.toStdString();
    EXPECT_EQ(result.header_row, 3);
    // Blank rows, rows with only unmapped cells and example rows are skipped.
    ASSERT_EQ(result.rows.size(), 2);
    const StudentImportRow& first = result.rows[0];
    EXPECT_EQ(first.excel_row, 4);
    EXPECT_EQ(first.values.value("full_name"), "Lê Văn Tám");
    EXPECT_EQ(first.values.value("class_name"), "Toán 6");
    EXPECT_EQ(first.values.value("school_class"), "6A");
    EXPECT_EQ(first.values.value("contact_phone"), "0912 345 678");
    // All sixteen fields are present in values even when the sheet lacks their column, and such a
    // field reads as empty text.
    EXPECT_EQ(first.values.value("student_code"), "");
    EXPECT_EQ(first.values.size(), 16);
    EXPECT_TRUE(first.ok());
    // The sample's name without its date of birth is a real row.
    EXPECT_EQ(result.rows[1].excel_row, 8);

    // Fifteen blank rows push the header down to row 16. The search for it gives up before that,
    // and the file is reported as if the name column were missing.
    Rows deep(15);
    deep << QList<Value>{"Họ tên *"} << QList<Value>{"Lê Văn Tám"};
    EXPECT_EQ(parse_rows(deep).fatal, "Không tìm thấy cột bắt buộc «Họ tên *». Hãy dùng file mẫu.");
}

TEST_F(StudentImportExcelTest, DatesAreReadFromDateCellsDayNumbersAndText) {
    struct Case {
        Value cell;
        QString read;
        QString error;  // of the date-of-birth check
    };
    const QString bad = QStringLiteral("Ngày sinh không đúng định dạng dd/MM/yyyy.");
    // Day number 42075 is 12 March 2015; the .75 is a time of day and is dropped, and the same
    // numbers typed as text are read alike. Text dates put the day first and need a four-digit
    // year. Input that is no valid date stays in values as typed, next to its error, so the user
    // can recognise it.
    const std::vector<Case> cases{
        {DateTime::from_civil(2015, 3, 12), "12/03/2015", {}},
        {42075, "12/03/2015", {}},
        {42075.75, "12/03/2015", {}},
        {"42075", "12/03/2015", {}},
        {"42075.00", "12/03/2015", {}},
        {"12/03/2015", "12/03/2015", {}},
        {"5/3/2015", "05/03/2015", {}},
        {"2015-03-12", "12/03/2015", {}},
        // A year alone is no day number of 1905: it is kept and refused.
        {2015, "2015", bad},
        {"2015", "2015", bad},
        {"31/02/2015", "31/02/2015", bad},
        {"12/03/15", "12/03/15", bad},
    };
    for (const Case& c : cases) {
        const StudentImportRow row = single({{0, "Lê Văn Tám"}, {2, c.cell}});
        EXPECT_EQ(row.values.value("date_of_birth"), c.read) << c.cell.text().toStdString();
        EXPECT_EQ(row.errors, c.error.isEmpty() ? QStringList() : QStringList{c.error})
            << c.cell.text().toStdString();
    }
    // Month-first order is not tried: 13 cannot be a month, so the date is refused, with the
    // message of the admission column.
    const StudentImportRow admission = single({{0, "Lê Văn Tám"}, {3, "1/13/2024"}});
    EXPECT_EQ(admission.errors, QStringList{"Ngày ghi danh không đúng định dạng dd/MM/yyyy."});

    struct Serial {
        double number;
        std::optional<QDate> day;
    };
    // Excel counts a 29 February 1900 that did not exist. Day 60 therefore falls on the 28th like
    // day 59, and from 61 on the count runs one day ahead of the real calendar. Numbers below 1 or
    // above 80000 give no date.
    for (const Serial& s : std::vector<Serial>{{1, QDate(1900, 1, 1)},
                                               {59, QDate(1900, 2, 28)},
                                               {60, QDate(1900, 2, 28)},
                                               {61, QDate(1900, 3, 1)},
                                               {80000, QDate(2119, 1, 11)},
                                               {0.5, std::nullopt},
                                               {80001, std::nullopt}})
        EXPECT_EQ(import_serial_date(s.number), s.day) << s.number;
}

TEST_F(StudentImportExcelTest, PhonesGetTheirLostZeroAndEveryFieldIsChecked) {
    // A number cell cannot keep a leading zero, so 0912345678 arrives as 912345678 and gets its 0
    // back. A phone typed as text keeps its dashes and is still valid.
    const StudentImportRow mobile = single({{0, "Lê Văn Tám"}, {6, 912345678}, {11, "0987-654-321"}});
    EXPECT_EQ(mobile.values.value("contact_phone"), "0912345678");
    EXPECT_EQ(mobile.values.value("guardian_phone"), "0987-654-321");
    EXPECT_TRUE(mobile.ok()) << mobile.errors.join("|").toStdString();

    // A landline whose 0 was lost is not guessed at.
    const StudentImportRow landline = single({{0, "Lê Văn Tám"}, {6, 312345678}});
    EXPECT_EQ(landline.values.value("contact_phone"), "312345678");
    EXPECT_EQ(landline.errors, QStringList{"Số điện thoại không hợp lệ."});

    // Every message in order; a guardian phone without a guardian is checked but stores no guardian.
    const StudentImportRow wrong =
        single({{2, "31/02/2015"}, {3, "hôm qua"}, {6, "12"}, {7, "a@"}, {11, "99"}, {12, "b@"}});
    EXPECT_EQ(wrong.errors,
              (QStringList{"Thiếu Họ tên *.", "Ngày sinh không đúng định dạng dd/MM/yyyy.",
                           "Ngày ghi danh không đúng định dạng dd/MM/yyyy.", "Số điện thoại không hợp lệ.",
                           "Email không hợp lệ.", "SĐT phụ huynh: Số điện thoại không hợp lệ.",
                           "Email phụ huynh: Email không hợp lệ."}));
    // row_to_student_data receives the values without the row's errors and converts them all the
    // same. Whether a row may be stored has to be decided beforehand from ok().
    EXPECT_EQ(row_to_student_data(wrong.values).value(u"guardians"), Value(Array{}));

    const StudentImportRow full = single({{0, " Lê Văn Tám "},
                                          {1, "HS01"},
                                          {9, "Lê Thị Hoa"},
                                          {10, "Mẹ"},
                                          {11, 987654321},
                                          {13, "XÁC NHẬN HỌC"},
                                          {15, " ghi chú "}});
    const Document data = row_to_student_data(full.values);
    EXPECT_EQ(data.value(u"full_name"), Value("Lê Văn Tám"));
    EXPECT_EQ(data.value(u"student_code"), Value("HS01"));
    EXPECT_EQ(data.value(u"pipeline_status"), Value("confirmed"));
    EXPECT_EQ(data.value(u"notes"), Value("ghi chú"));
    // A field left blank is stored as empty text, not left out. tuition_status has no column in
    // the sheet and gets a fixed starting value, while class_name is kept out of the document.
    EXPECT_EQ(data.value(u"admission_date"), Value(""));
    EXPECT_EQ(data.value(u"tuition_status"), Value("unpaid"));
    EXPECT_FALSE(data.contains(u"class_name"));
    EXPECT_EQ(data.value(u"guardians"),
              Value(Array{Document{
                  {"name", "Lê Thị Hoa"}, {"relation", "Mẹ"}, {"phone", "0987654321"}, {"email", ""}}}));
}

// A blank status means potential. A built-in label or key is found in any case and stored as its
// key, a label from the given list is stored in that list's spelling without outer blanks, and
// other text is kept trimmed.
TEST_F(StudentImportExcelTest, StatusesAndClassNamesAreResolved) {
    const QStringList center_labels{" Học thử ", "Chờ lớp"};
    struct Case {
        QString typed;
        QString stored;
    };
    for (const Case& c : std::vector<Case>{{"", "potential"},
                                           {"  ", "potential"},
                                           {"Tiềm năng", "potential"},
                                           {"XÁC NHẬN HỌC", "confirmed"},
                                           {"đã tư vấn", "consulted"},
                                           {"Consulted", "consulted"},
                                           {"học THỬ", "Học thử"},
                                           {" Gọi lại sau ", "Gọi lại sau"}})
        EXPECT_EQ(resolve_pipeline_status(c.typed, center_labels), c.stored) << c.typed.toStdString();

    // Commas and semicolons both separate names, and empty pieces are dropped. Repeats are found
    // without regard to case and the first spelling stays, so "toán 6" adds nothing after "Toán
    // 6".
    EXPECT_EQ(split_class_names("Toán 6, Anh 6; toán 6"), (QStringList{"Toán 6", "Anh 6"}));
    EXPECT_EQ(split_class_names(" ,;; Lý 7 ,, "), QStringList{"Lý 7"});
    EXPECT_TRUE(split_class_names("").isEmpty());

    // The same lookup once more through the parser, to show that the labels given to it reach the
    // status column.
    const StudentImportParseResult parsed =
        parse_rows({header_row(), data_row({{0, "Lê Văn Tám"}, {13, "chờ LỚP"}})}, center_labels);
    EXPECT_EQ(parsed.rows.value(0).values.value("pipeline_status"), "Chờ lớp");
}

TEST_F(StudentImportExcelTest, FilesThatCannotBeUsedEndWithOneMessage) {
    const QString guide_active = path(QStringLiteral("guide.xlsx"));
    // The first sheet holds a valid student, yet the file is refused because the second sheet was
    // saved as the active one.
    write_sheet(guide_active, {header_row(), data_row({{0, "Lê Văn Tám"}})}, true);
    const StudentImportParseResult on_guide = parse_student_import_excel(guide_active);
    EXPECT_EQ(on_guide.fatal, "Không tìm thấy cột bắt buộc «Họ tên *». Hãy dùng file mẫu.");
    EXPECT_TRUE(on_guide.rows.isEmpty());
    EXPECT_EQ(on_guide.header_row, 0);

    const QString empty = path(QStringLiteral("empty.xlsx"));
    write_sheet(empty, {});
    EXPECT_EQ(parse_student_import_excel(empty).fatal, "File Excel trống.");

    const QString header_only = path(QStringLiteral("header.xlsx"));
    write_sheet(header_only, {header_row()});
    EXPECT_EQ(parse_student_import_excel(header_only).fatal, "Không có dòng dữ liệu nào để import.");

    const QString not_a_workbook = path(QStringLiteral("text.xlsx"));
    QFile file(not_a_workbook);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Họ tên");
    // The text may still sit in QFile's buffer until the file is closed, so this has to come
    // before the parse.
    file.close();
    // The text after the colon is left open, since it may differ between a broken file and a
    // missing one; the two share just this beginning.
    EXPECT_TRUE(parse_student_import_excel(not_a_workbook).fatal.startsWith("Không đọc được file Excel: "));
    EXPECT_TRUE(parse_student_import_excel(path(QStringLiteral("missing.xlsx")))
                    .fatal.startsWith("Không đọc được file Excel: "));
}
