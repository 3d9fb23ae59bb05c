/*
 * Writes small workbooks under the test's temporary root, runs them through the center import and
 * the account export, and reads the results back. Import cases go from sheet specs through the
 * fixture's parse() to parse_center_import_excel, which answers with a fatal message or with rows
 * holding values, errors and their Excel row number. The template case feeds the builder's own
 * file to the same parser, so the two must agree on sheet name and headers. Export cases compare
 * cells by position and then look for format markers in the raw style XML.
 */
#include "core/errors.h"
#include "reports/center_accounts_excel.h"
#include "reports/center_import_excel.h"
#include "reports/workbook_reader.h"
#include "support/printers.h"
#include "support/test_env.h"
#include "xlsx_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Columns A to F in the order that center_row fills them. The three starred headers are the
// required columns that the parser's fatal message names; the cases below also use them without
// the star.
const QList<Value> TEMPLATE_HEADER{"Tên trung tâm *",      "Địa chỉ",        "Email", "SĐT",
                                   "Tên người quản trị *", "Tên đăng nhập *"};

// The cells follow TEMPLATE_HEADER, not the parameter order: phone is the second parameter but
// lands in column D. Phone and username are Values so that a case can pass a number cell as well
// as text. The address is always filled, so a row built here is never wholly blank.
QList<Value> center_row(const char* name, const Value& phone, const Value& username,
                        const char* admin = "Người quản trị", const char* email = "") {
    return {name, "1 Lê Lợi", email, phone, admin, username};
}

class CenterImportWorkbookTest : public TempEnvTest {
protected:
    QString path(const char* name) const { return root() + QStringLiteral("/in/") + QString::fromUtf8(name); }

    // The folder has to exist before the workbook is written. Each call replaces the same
    // book.xlsx, so a test that parses twice compares the returned results and not the files.
    CenterImportParseResult parse(const QList<SheetSpec>& sheets) {
        const QString file = path("book.xlsx");
        QDir().mkpath(root() + QStringLiteral("/in"));
        write_values_workbook(file, sheets);
        return parse_center_import_excel(file);
    }
};

TEST_F(CenterImportWorkbookTest, TemplateHasItsTwoSheetsAndReadsBackAsOneValidRow) {
    // Nothing in this test creates in/sub/, so the builder has to make the missing folders itself.
    const QString file = build_center_import_template(path("sub/mau.xlsx"));
    ASSERT_TRUE(QFile::exists(file));

    const WorkbookReader reader(file);
    EXPECT_EQ(reader.sheet_names(), (QStringList{QStringLiteral("Trung tâm"), QStringLiteral("Hướng dẫn")}));
    const WorkbookSheet& data = *reader.sheet(QStringLiteral("Trung tâm"));
    // Sheet cells count from 1 and the list from 0, hence c + 1.
    for (int c = 0; c < TEMPLATE_HEADER.size(); ++c)
        EXPECT_EQ(data.cell(1, c + 1), TEMPLATE_HEADER[c]) << c;
    // Text cells, so the phone and the numeric user name keep their 0.
    EXPECT_EQ(data.cell(QStringLiteral("D2")), Value("0912345678"));
    EXPECT_EQ(data.cell(QStringLiteral("F2")), Value("0912345678"));
    // The sample gives the administrator the center's own name, the same value that the import
    // puts in when that name is missing.
    EXPECT_EQ(data.cell(QStringLiteral("E2")), data.cell(QStringLiteral("A2")));
    const WorkbookSheet& guide = *reader.sheet(QStringLiteral("Hướng dẫn"));
    EXPECT_EQ(guide.cell(QStringLiteral("A1")), Value("Hướng dẫn import trung tâm (Super Admin)"));
    // The seventh numbered step has to sit in row 9, so a line added to the guide above it breaks
    // this check.
    EXPECT_TRUE(guide.cell(QStringLiteral("A9")).text().startsWith(QStringLiteral("7. ")));
    // "@" is the spreadsheet's Text format. Without it a phone typed into the template would turn
    // into a number and lose its leading 0.
    EXPECT_TRUE(entries_of(file).value(QStringLiteral("xl/styles.xml")).contains("formatCode=\"@\""));

    // The sample row must pass the import as it stands, or a user who follows it would start from
    // a faulty row.
    const CenterImportParseResult parsed = parse_center_import_excel(file);
    ASSERT_TRUE(parsed.fatal.isEmpty()) << parsed.fatal.toStdString();
    ASSERT_EQ(parsed.rows.size(), 1);
    EXPECT_TRUE(parsed.rows[0].ok()) << parsed.rows[0].errors.join(u'|').toStdString();
    // Row numbers are those of the sheet: the header is row 1, so the first data row is 2.
    EXPECT_EQ(parsed.rows[0].excel_row, 2);
}

TEST_F(CenterImportWorkbookTest, PrefersTheCentersSheetAndFallsBackWhenItLacksAColumn) {
    // This sheet comes first in both workbooks, so picking the first usable sheet would pass the
    // fallback case but fail the first one.
    const SheetSpec sheet1{QStringLiteral("Sheet1"),
                           {TEMPLATE_HEADER, center_row("Từ Sheet1", "0912345678", "sheet1user")}};
    const CenterImportParseResult both =
        parse({sheet1,
               {QStringLiteral("Trung tâm"),
                {TEMPLATE_HEADER, center_row("Từ Trung tâm", "0912345678", "trungtam")}}});
    ASSERT_EQ(both.rows.size(), 1);
    EXPECT_EQ(both.rows[0].values[QStringLiteral("name")], QStringLiteral("Từ Trung tâm"));

    // Without the user name column the preferred sheet is passed over.
    const CenterImportParseResult fallback = parse(
        {sheet1,
         {QStringLiteral("TRUNG TAM"), {{"Tên trung tâm", "Tên người quản trị"}, {"Không dùng", "Ai đó"}}}});
    ASSERT_EQ(fallback.rows.size(), 1) << fallback.fatal.toStdString();
    EXPECT_EQ(fallback.rows[0].values[QStringLiteral("name")], QStringLiteral("Từ Sheet1"));
}

TEST_F(CenterImportWorkbookTest, RecognisesHeaderVariantsAndRefusesASheetWithoutTheRequiredColumns) {
    // "TEN TT", "So dien thoai", "ho ten" and "USERNAME" stand for name, phone, admin name and
    // user name, without accents and in other letter cases. "Ghi chú" matches no field and is
    // ignored. The sheet has no preferred name, so it is found by its columns.
    const CenterImportParseResult variants =
        parse({{QStringLiteral("Danh sách"),
                {{"TEN TT", "So dien thoai", "ho ten", "USERNAME", "Ghi chú"},
                 {"Hoa Sen", "0912345678", "Lê Văn B", "hoasen", "bỏ qua"}}}});
    ASSERT_EQ(variants.rows.size(), 1) << variants.fatal.toStdString();
    const QMap<QString, QString>& values = variants.rows[0].values;
    // Address and email have no column here and still get a key. QMap sorts its keys, which is why
    // the expected list is alphabetical.
    EXPECT_EQ(values.keys(),
              (QStringList{"address", "admin_full_name", "admin_username", "email", "name", "phone"}));
    EXPECT_EQ(values[QStringLiteral("admin_full_name")], QStringLiteral("Lê Văn B"));
    EXPECT_EQ(values[QStringLiteral("phone")], QStringLiteral("0912345678"));
    // The absent address and email are optional and add no error.
    EXPECT_TRUE(variants.rows[0].ok());

    // "Quản trị" names the admin in quick entry only, not as a column.
    const CenterImportParseResult missing =
        parse({{QStringLiteral("Trung tâm"),
                {{"Tên trung tâm", "Quản trị", "Tên đăng nhập"}, {"Hoa Sen", "B", "hs"}}}});
    EXPECT_TRUE(missing.rows.isEmpty());
    EXPECT_EQ(missing.fatal,
              QStringLiteral("Không tìm thấy sheet có đủ cột bắt buộc: Tên trung tâm, Tên người "
                             "quản trị, Tên đăng nhập.\nDùng «Tải mẫu Excel» rồi điền dữ liệu từ dòng 2."));
}

TEST_F(CenterImportWorkbookTest, PhonesAndUserNamesReadInTheStoredForm) {
    // One phone cell as it stands in the sheet, the text the parser should give for it, and
    // whether the row stays free of errors.
    struct Case {
        Value phone;
        QString read;
        bool valid;
    };
    const Case cases[] = {
        {912345678.0, QStringLiteral("0912345678"), true},          // a number cell lost the 0
        {"+84 912 345 678", QStringLiteral("0912345678"), true},    // country code with blanks
        {"84912345678", QStringLiteral("0912345678"), true},        // country code without "+"
        {"(0912) 345.678", QStringLiteral("0912345678"), true},     // punctuation
        {"02838 123 456", QStringLiteral("02838123456"), true},     // eleven digits with the 0
        {" 09x2 345 678 ", QStringLiteral("09x2 345 678"), false},  // no form: as typed
    };
    QList<QList<Value>> rows{TEMPLATE_HEADER};
    // The user names must differ, because a repeated one would add a duplicate error and spoil the
    // exact error lists below.
    for (int i = 0; i < int(std::size(cases)); ++i)
        rows.append(center_row("Hoa Sen", cases[i].phone, QStringLiteral("user%1").arg(i)));
    const CenterImportParseResult parsed = parse({{QStringLiteral("Trung tâm"), rows}});
    ASSERT_EQ(parsed.rows.size(), int(std::size(cases))) << parsed.fatal.toStdString();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // An unreadable phone keeps its text so that the user can recognise it, but the outer
        // blanks go: " 09x2 345 678 " is expected as "09x2 345 678".
        EXPECT_EQ(parsed.rows[i].values[QStringLiteral("phone")], cases[i].read) << i;
        EXPECT_EQ(parsed.rows[i].errors,
                  cases[i].valid ? QStringList() : QStringList{QStringLiteral("Số điện thoại không hợp lệ.")})
            << i;
    }

    // User names are lowercased before they are compared, so "NguyenVan.A" in the first row
    // clashes with "nguyenvan.a" in the third. The number 987654321 gets its 0 back as phones do.
    // "x y" is three characters long, so it passes the length rule and fails on the blank alone.
    // The empty phones are no error.
    const CenterImportParseResult users =
        parse({{QStringLiteral("Trung tâm"),
                {TEMPLATE_HEADER, center_row("A", "", "NguyenVan.A"), center_row("B", "", 987654321.0),
                 center_row("C", "", "nguyenvan.a"), center_row("D", "", "x y")}}});
    ASSERT_EQ(users.rows.size(), 4);
    EXPECT_EQ(users.rows[0].values[QStringLiteral("admin_username")], QStringLiteral("nguyenvan.a"));
    EXPECT_EQ(users.rows[1].values[QStringLiteral("admin_username")], QStringLiteral("0987654321"));
    EXPECT_TRUE(users.rows[1].ok());
    EXPECT_EQ(users.rows[2].errors, QStringList{QStringLiteral("Tên đăng nhập trùng trong file")});
    EXPECT_EQ(users.rows[3].errors,
              QStringList{QStringLiteral("Tên đăng nhập chỉ được chứa chữ, số, dấu _ và dấu .")});
}

TEST_F(CenterImportWorkbookTest, RowsKeepTheirSheetNumbersAndCollectTheirErrorsInOrder) {
    // The sheet rows are 2 for Hoa Sen, 3 without cells, 4 with blanks only, 5 for Sao Mai and 6
    // for the last one. Rows 3 and 4 are skipped but still counted, which gives 2, 5 and 6. Row 6
    // has only its address filled, and that is enough to keep it as a row with errors.
    const CenterImportParseResult parsed = parse({{QStringLiteral("Trung tâm"),
                                                   {TEMPLATE_HEADER,
                                                    center_row("Hoa Sen", "", "hoasen"),
                                                    {},
                                                    {Value(), "   ", Value(), Value(), Value(), Value()},
                                                    center_row("Sao Mai", "12", "sm", "", "sai@"),
                                                    center_row("", "", "", "")}}});
    ASSERT_EQ(parsed.rows.size(), 3) << parsed.fatal.toStdString();
    EXPECT_EQ(parsed.rows[0].excel_row, 2);
    EXPECT_EQ(parsed.rows[1].excel_row, 5);
    EXPECT_EQ(parsed.rows[2].excel_row, 6);

    const CenterImportRow& faulty = parsed.rows[1];
    // Missing required fields come first, then email, phone and user name. "sm" has two characters
    // and falls short of the three required.
    EXPECT_EQ(faulty.errors,
              (QStringList{QStringLiteral("Thiếu Tên người quản trị"), QStringLiteral("Email không hợp lệ."),
                           QStringLiteral("Số điện thoại không hợp lệ."),
                           QStringLiteral("Tên đăng nhập phải có ít nhất 3 ký tự.")}));
    // The preview shows the center's name where the admin's is missing.
    EXPECT_EQ(faulty.values[QStringLiteral("admin_full_name")], QStringLiteral("Sao Mai"));
    // An empty user name gives the missing error without the length error on top, and the empty
    // email and phone give none.
    EXPECT_EQ(parsed.rows[2].errors,
              (QStringList{QStringLiteral("Thiếu Tên trung tâm"), QStringLiteral("Thiếu Tên người quản trị"),
                           QStringLiteral("Thiếu Tên đăng nhập")}));
}

TEST_F(CenterImportWorkbookTest, FileLevelProblemsEndInOneMessage) {
    QDir().mkpath(root() + QStringLiteral("/in"));
    // The content is no workbook either, yet the message is about the file type, so the suffix has
    // to be judged before the content.
    const QString xls = write_file(QStringLiteral("in/old.xls"), "x");
    EXPECT_EQ(parse_center_import_excel(xls).fatal,
              QStringLiteral("Chỉ hỗ trợ file .xlsx / .xlsm. Hãy «Lưu như» Excel Workbook."));

    // The .xlsm suffix is accepted, so this file gets past the suffix check and fails when it is
    // read.
    const QString garbage = write_file(QStringLiteral("in/garbage.xlsm"), "not a zip archive");
    const CenterImportParseResult unreadable = parse_center_import_excel(garbage);
    EXPECT_TRUE(unreadable.fatal.startsWith(QStringLiteral("Không đọc được file Excel: ")))
        << unreadable.fatal.toStdString();
    // The detail after the prefix comes from the failed read, so the test asks only that there is
    // some.
    EXPECT_GT(unreadable.fatal.size(), QStringLiteral("Không đọc được file Excel: ").size());
    EXPECT_TRUE(unreadable.rows.isEmpty());

    // The header is complete and the one row below it is empty, so the sheet is accepted and the
    // message is about the data.
    const CenterImportParseResult header_only = parse({{QStringLiteral("Trung tâm"), {TEMPLATE_HEADER, {}}}});
    EXPECT_EQ(header_only.fatal, QStringLiteral("Không có dòng dữ liệu nào để import."));
    EXPECT_TRUE(header_only.rows.isEmpty());
}

TEST_F(CenterImportWorkbookTest, PayloadCarriesTheCreationArgumentsWithoutAPassword) {
    // The row is built by hand, so the parser has cleaned nothing: the trimming and lowercasing
    // checked below are the work of row_to_create_payload.
    CenterImportRow row;
    row.excel_row = 2;
    row.values = {{"name", " Anh Ngữ Hoa Sen "}, {"address", " 1 Lê Lợi "}, {"email", "a@b.vn"},
                  {"phone", "0912345678"},       {"admin_full_name", ""},   {"admin_username", " HoaSen "}};
    const QMap<QString, QString> payload = row_to_create_payload(row);
    // The exact key list is what proves that no password travels along. "code" is not in the row
    // and is derived from the name.
    EXPECT_EQ(payload.keys(), (QStringList{"address", "admin_full_name", "admin_username", "code", "email",
                                           "name", "phone"}));
    EXPECT_EQ(payload[QStringLiteral("name")], QStringLiteral("Anh Ngữ Hoa Sen"));
    // The code takes the first letter of each word: Anh Ngữ Hoa Sen gives A, N, H, S.
    EXPECT_EQ(payload[QStringLiteral("code")], QStringLiteral("ANHS"));
    EXPECT_EQ(payload[QStringLiteral("admin_username")], QStringLiteral("hoasen"));
    // The empty admin name is replaced by the trimmed center name.
    EXPECT_EQ(payload[QStringLiteral("admin_full_name")], QStringLiteral("Anh Ngữ Hoa Sen"));
    EXPECT_EQ(payload[QStringLiteral("address")], QStringLiteral("1 Lê Lợi"));
}

class CenterAccountsWorkbookTest : public TempEnvTest {};

TEST_F(CenterAccountsWorkbookTest, WritesEveryRowAsTextWithTheLeadingZerosKept) {
    // The first row is a center without an account, with empty texts for the missing names. The
    // second has no email key at all. Both kinds of gap must end as empty cells.
    const QList<CenterAccountRow> rows{
        {{"center_name", "Hoa Sen"},
         {"full_name", ""},
         {"email", "hoasen@example.com"},
         {"phone", "0912345678"},
         {"username", ""},
         {"role_label", "Chưa có tài khoản"}},
        {{"center_name", "Sao Mai"},
         {"full_name", "Lê Văn B"},
         {"phone", "+84 912"},
         {"username", "0987654321"},
         {"role_label", "Admin trung tâm"}},
    };
    const QString file = export_center_accounts_excel(root() + QStringLiteral("/out/a/tk.xlsx"), rows);

    const WorkbookReader reader(file);
    ASSERT_EQ(reader.sheet_names(), QStringList{QStringLiteral("Tài khoản")});
    const WorkbookSheet& sheet = reader.sheets().front();
    const QStringList headers{"Tên trung tâm", "Tên người quản trị", "Email",
                              "SĐT",           "Tên đăng nhập",      "Vai trò"};
    for (int c = 0; c < headers.size(); ++c)
        EXPECT_EQ(sheet.cell(1, c + 1), Value(headers[c]));
    const QList<Value> no_account{"Hoa Sen",    Value(), "hoasen@example.com",
                                  "0912345678", Value(), "Chưa có tài khoản"};
    // The export writes a phone as it is given: "+84 912" stays, where the import would bring a
    // full number with the country code into the 0 form.
    const QList<Value> admin{"Sao Mai", "Lê Văn B", Value(), "+84 912", "0987654321", "Admin trung tâm"};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(sheet.cell(2, c + 1), no_account[c]) << c;
        EXPECT_EQ(sheet.cell(3, c + 1), admin[c]) << c;
    }
    EXPECT_EQ(sheet.max_row(), 3);
    // Text format for the cells, and an opaque ARGB colour. The check only finds them somewhere in
    // the style table, not on a given cell.
    const QByteArray styles = entries_of(file).value(QStringLiteral("xl/styles.xml"));
    EXPECT_TRUE(styles.contains("formatCode=\"@\""));
    EXPECT_TRUE(styles.contains("FF007ACC"));
}

TEST_F(CenterAccountsWorkbookTest, NoRowsWriteTheHeaderAloneAndAnExistingFileIsReplaced) {
    // The old content is no workbook, so reading the target back succeeds only if the export
    // replaced the file.
    const QString target = write_file(QStringLiteral("out/tk.xlsx"), "old content");
    export_center_accounts_excel(target, {});
    const WorkbookReader reader(target);
    EXPECT_EQ(reader.sheets().front().max_row(), 1);
    EXPECT_EQ(reader.sheets().front().cell(1, 6), Value("Vai trò"));
}

}  // namespace
