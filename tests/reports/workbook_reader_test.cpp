/*
 * Checks how WorkbookReader turns xlsx archives into sheets of typed Values, and which archives it
 * refuses. The tests write a workbook below root(), with libxlsxwriter or as hand-made zip parts,
 * open it with a reader and compare cells or the error raised; one test reads a stored fixture and
 * another calls the reference, serial date and number format helpers directly. Opening checks the
 * archive and its relationships, while sheet XML is parsed on request, so tests of bad sheet
 * content also call sheets(). Refusals are matched on their Vietnamese text where the reason
 * matters, because one ValidationError type covers many causes. Tuned WorkbookLimits let small
 * files reach a bound.
 */
#include "reports/workbook_reader.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "reports/xlsx_fixture.h"
#include "support/hostile_workbooks.h"
#include "support/test_env.h"

#include <QFile>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

class WorkbookReaderTest : public TempEnvTest {};

TEST_F(WorkbookReaderTest, ReadsAWorkbookFromAnIndependentWriter) {
    const WorkbookReader reader(independent_fixture_path());
    // This has to be an ASSERT: the next line dereferences the pointer returned by sheet(), which
    // is null for a name the workbook lacks.
    ASSERT_EQ(reader.sheet_names(), (QStringList{QStringLiteral("Điểm danh"), QStringLiteral("Ghi chú")}));
    const WorkbookSheet& sheet = *reader.sheet(QStringLiteral("Điểm danh"));

    struct Case {
        const char* ref;
        Value expected;
    };
    // The cases cover each kind of Value the sheet can yield, plus the ways a cell can be null: a
    // formula without a stored result, a merged cell that is not the top left one, and a cell with
    // only a style. G3 expects a time of day to sit on 1899-12-30.
    const Case cases[] = {
        {"A1", QStringLiteral("BÁO CÁO ĐIỂM DANH")},
        {"A3", QStringLiteral("Nguyễn Văn An")},
        {"B3", Value(12)},
        {"C3", Value(7.5)},
        {"C4", Value(8.25)},
        {"D3", DateTime::from_civil(2024, 3, 15)},
        {"D4", DateTime::from_civil(2024, 12, 31, 13, 30)},
        {"E3", Value(true)},
        {"E4", Value(false)},
        {"F3", Value()},         // a formula that was never computed
        {"F4", Value(1234567)},  // a money format with quoted text is no date
        {"G3", DateTime::from_civil(1899, 12, 30, 8, 45)},
        {"B1", Value()},  // inside a merged range
        {"B6", Value()},  // styled but empty
    };
    for (const Case& c : cases) {
        const Value got = sheet.cell(QString::fromLatin1(c.ref));
        // The type is compared separately, so a failure shows whether the kind of the value or its
        // content is off.
        EXPECT_EQ(got.type(), c.expected.type()) << c.ref;
        EXPECT_EQ(got, c.expected) << c.ref << ": " << got.text().toStdString();
    }
    // The styled but empty B6 does not stretch the sheet: the last row is 4, not 6. Column 7 is G,
    // reached by G3.
    EXPECT_EQ(sheet.max_row(), 4);
    EXPECT_EQ(sheet.max_column(), 7);
    EXPECT_EQ(sheet.rows().size(), 4);
    // The grid counts from 0 while cell() counts from 1, so [2][1] is B3, the same 12 as in the
    // table above.
    EXPECT_EQ(sheet.rows()[2][1], Value(12));

    // Leading and trailing blanks belong to the text and must survive reading.
    EXPECT_EQ(reader.sheet(QStringLiteral("Ghi chú"))->cell(QStringLiteral("B2")),
              Value(QStringLiteral("   khoảng trắng  ")));
    EXPECT_EQ(reader.sheet(QStringLiteral("Không có")), nullptr);
}

TEST_F(WorkbookReaderTest, ReadsSharedRichAndInlineStringsDatesAndCachedFormulas) {
    // The same content is written twice, because the two modes store text in different parts of
    // the archive and the reader has to give equal results for both.
    for (const bool constant_memory : {false, true}) {
        const QString path =
            root() + (constant_memory ? QStringLiteral("/inline.xlsx") : QStringLiteral("/shared.xlsx"));
        lxw_workbook_options options{};
        options.constant_memory =
            constant_memory ? LXW_TRUE : LXW_FALSE;  // inline strings instead of shared ones
        lxw_workbook* workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
        lxw_worksheet* ws = workbook_add_worksheet(workbook, "Sổ");
        lxw_format* date = workbook_add_format(workbook);
        format_set_num_format(date, "dd/mm/yyyy");
        lxw_format* builtin_date = workbook_add_format(workbook);
        // Index 14 names a built-in date format, so no format code is there to inspect and the
        // reader must judge it by its number. The "dd/mm/yyyy" format above goes the other way,
        // through its code.
        format_set_num_format_index(builtin_date, 14);
        lxw_format* bold = workbook_add_format(workbook);
        format_set_bold(bold);
        // Cells are written row by row from the top. In constant memory mode the library flushes a
        // row once a later one starts, so a write back to an earlier row would be lost. The
        // repeated text makes two cells use one shared string in the other mode.
        worksheet_write_string(ws, 0, 0, "Lớp A", nullptr);
        worksheet_write_string(ws, 0, 1, "Lớp A", nullptr);
        lxw_rich_string_tuple first = {bold, const_cast<char*>("Đậm ")};
        lxw_rich_string_tuple second = {nullptr, const_cast<char*>("thường")};
        // The library walks this array up to the null pointer, so the terminator must stay last.
        // The reader is expected to join the bold and the plain run into one text.
        lxw_rich_string_tuple* rich[] = {&first, &second, nullptr};
        worksheet_write_rich_string(ws, 1, 0, rich, nullptr);
        // Serial 45366 is 2024-03-15. The .75 on the next line is three quarters of a day, 18:00,
        // and must come back as the time.
        worksheet_write_number(ws, 2, 0, 45366, date);
        worksheet_write_number(ws, 2, 1, 45366.75, builtin_date);
        // libxlsxwriter does not calculate formulas; the last argument is stored as the cached
        // result. The reader should return that 3, and "ab" for the text formula, rather than the
        // formula source.
        worksheet_write_formula_num(ws, 3, 0, "=1+2", nullptr, 3);
        worksheet_write_formula_str(ws, 3, 1, "=\"a\"&\"b\"", nullptr, "ab");
        worksheet_write_boolean(ws, 4, 0, 1, nullptr);
        worksheet_write_number(ws, 4, 1, -0.5, nullptr);
        // Closing writes the file and frees the workbook with its sheets and formats, so it must
        // come before the reader opens the path, and none of those pointers may be used
        // afterwards.
        ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);

        const WorkbookReader reader(path);
        const WorkbookSheet& sheet = *reader.sheet(QStringLiteral("Sổ"));
        SCOPED_TRACE(constant_memory ? "inline strings" : "shared strings");
        // The writer counts rows and columns from 0 and the reader from 1: what was written at (0,
        // 0) is read at (1, 1).
        EXPECT_EQ(sheet.cell(1, 1), Value(QStringLiteral("Lớp A")));
        EXPECT_EQ(sheet.cell(1, 2), Value(QStringLiteral("Lớp A")));
        EXPECT_EQ(sheet.cell(2, 1), Value(QStringLiteral("Đậm thường")));
        EXPECT_EQ(sheet.cell(3, 1), Value(DateTime::from_civil(2024, 3, 15)));
        EXPECT_EQ(sheet.cell(3, 2), Value(DateTime::from_civil(2024, 3, 15, 18)));
        EXPECT_EQ(sheet.cell(4, 1), Value(3));
        EXPECT_EQ(sheet.cell(4, 2), Value(QStringLiteral("ab")));
        EXPECT_EQ(sheet.cell(5, 1), Value(true));
        EXPECT_EQ(sheet.cell(5, 2), Value(-0.5));
    }
}

TEST_F(WorkbookReaderTest, RefusesUnsafeOrBrokenArchives) {
    const QByteArray sheet =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData></worksheet>)";

    // The plain workbook reads, so each refusal below is about its one change.
    const QString good = root() + QStringLiteral("/good.xlsx");
    ASSERT_TRUE(write_zip(good, minimal_workbook(sheet)));
    EXPECT_EQ(WorkbookReader(good).sheet(QStringLiteral("Data"))->cell(1, 1), Value(1));

    struct Case {
        const char* name;
        QString extra_entry;
    };
    // The entry names escape in different ways. "xl/../../outside.txt" starts inside the archive,
    // steps back to its root and then above it, so a check of the first characters alone would
    // miss it. The backslash and drive forms matter on Windows, where they are paths too.
    const Case escaping[] = {
        {"parent", QStringLiteral("../outside.txt")},
        {"nested parent", QStringLiteral("xl/../../outside.txt")},
        {"absolute", QStringLiteral("/etc/cron.d/job")},
        {"backslash", QStringLiteral("..\\outside.txt")},
        {"drive", QStringLiteral("C:/Windows/x.txt")},
    };
    for (const Case& c : escaping) {
        const QString path = root() + QStringLiteral("/escape.xlsx");
        auto entries = minimal_workbook(sheet);
        entries.append({c.extra_entry, "x"});
        ASSERT_TRUE(write_zip(path, entries)) << c.name;
        try {
            WorkbookReader reader(path);
            ADD_FAILURE() << c.name << " was read";
        } catch (const ValidationError& e) {
            // The message is checked as well as the type, since a ValidationError for some other
            // reason would otherwise pass as a refusal of the path.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("File Excel chứa đường dẫn không hợp lệ")))
                << c.name;
        }
    }

    // A relationship may not point outside the archive either.
    auto relinked = minimal_workbook(sheet);
    // Index 3 is xl/_rels/workbook.xml.rels in the list minimal_workbook returns. The replacement
    // depends on that order and on the exact Target text; if either changes, nothing is replaced
    // and the workbook reads normally. From xl/, "../../sheet1.xml" goes up to the root and then
    // one step beyond.
    relinked[3].second.replace("Target=\"/xl/worksheets/sheet1.xml\"", "Target=\"../../sheet1.xml\"");
    const QString relinked_path = root() + QStringLiteral("/relinked.xlsx");
    ASSERT_TRUE(write_zip(relinked_path, relinked));
    EXPECT_THROW(WorkbookReader{relinked_path}, ValidationError);

    // Too much to unpack: a kilobyte of zeros packs small but unpacks past the limit.
    auto bomb = minimal_workbook(sheet);
    bomb.append({QStringLiteral("xl/media/zeros.bin"), QByteArray(4096, '\0')});
    const QString bomb_path = root() + QStringLiteral("/bomb.xlsx");
    ASSERT_TRUE(write_zip(bomb_path, bomb));
    // The same file opens under the default limits, which ties the refusals below to the limits
    // passed in and not to the added entry.
    EXPECT_NO_THROW(WorkbookReader{bomb_path});
    try {
        // The added entry alone unpacks to 4096 bytes, past the 4000 allowed. The entry limit of
        // 100 is kept well clear, so only the size can be the cause.
        WorkbookReader reader(bomb_path,
                              WorkbookLimits{.archive = {.max_total_bytes = 4000, .max_entries = 100}});
        ADD_FAILURE() << "the limit was not held";
    } catch (const ValidationError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("File Excel quá lớn khi giải nén"))) << e.what();
    }
    // Now the size limit is generous, 1 MiB, and the count is what fails: six parts from
    // minimal_workbook plus the zeros make seven entries against three.
    EXPECT_THROW((WorkbookReader{bomb_path,
                                 WorkbookLimits{.archive = {.max_total_bytes = 1 << 20, .max_entries = 3}}}),
                 ValidationError);

    // Not a workbook at all, and no file at all.
    const QString text = write_file(QStringLiteral("notes.xlsx"), "chỉ là chữ");
    // Content that is not a zip, and a zip without a workbook part, are faults of the file and
    // raise ValidationError. A path that does not exist raises FileError instead, so callers can
    // tell the two apart.
    EXPECT_THROW(WorkbookReader{text}, ValidationError);
    const QString no_workbook = root() + QStringLiteral("/empty.xlsx");
    ASSERT_TRUE(write_zip(no_workbook, {{QStringLiteral("readme.txt"), "x"}}));
    EXPECT_THROW(WorkbookReader{no_workbook}, ValidationError);
    EXPECT_THROW(WorkbookReader{root() + QStringLiteral("/missing.xlsx")}, FileError);
    auto broken = minimal_workbook("<worksheet><sheetData><row>");
    const QString broken_path = root() + QStringLiteral("/broken.xlsx");
    ASSERT_TRUE(write_zip(broken_path, broken));
    // A sheet is read when it is asked for.
    EXPECT_THROW(WorkbookReader{broken_path}.sheets(), ValidationError);
}

TEST(WorkbookHelpersTest, CellReferencesAndExcelDays) {
    // The pair is row first, then column, the reverse of the written order: B3 gives (3, 2).
    // Dollar signs and letter case make no difference. AA is 26 + 1 = 27, and XFD is 24 * 676 + 6
    // * 26 + 4 = 16384, the last column.
    EXPECT_EQ(parse_cell_reference(QStringLiteral("B3")), std::make_pair(3, 2));
    EXPECT_EQ(parse_cell_reference(QStringLiteral("$AA$10")), std::make_pair(10, 27));
    EXPECT_EQ(parse_cell_reference(QStringLiteral("xfd1048576")), std::make_pair(1048576, 16384));
    // XFE is column 16385 and row 1048577 is one past the last, so both bounds are tested at their
    // first bad value. Rows start at 1, which rules out A0.
    for (const char* bad : {"", "3B", "A0", "XFE1", "A1:B2", "A1048577"})
        EXPECT_FALSE(parse_cell_reference(QString::fromLatin1(bad))) << bad;
    // The columns sit where the number of letters or the carry changes: Z, AA, AZ, ZZ, AAA and the
    // last one, XFD. Each must survive the trip to letters and back.
    for (const int column : {1, 26, 27, 52, 702, 703, 16384})
        EXPECT_EQ(parse_cell_reference(column_letters(column) + QStringLiteral("1"))->second, column);

    struct Day {
        double serial;
        bool date1904;
        DateTime expected;
    };
    // Excel's 1900 calendar has a 29 February 1900 that never was, at serial 60. Serial 59 is
    // therefore 28 February and 61 is 1 March, and a single fixed offset cannot serve both sides.
    // The 1904 calendar starts at 0 and runs 1462 days behind: 45366 - 1462 = 43904 for the same
    // 2024-03-15.
    const Day days[] = {
        {1, false, DateTime::from_civil(1900, 1, 1)},
        {59, false, DateTime::from_civil(1900, 2, 28)},
        {61, false, DateTime::from_civil(1900, 3, 1)},
        {45366.5, false, DateTime::from_civil(2024, 3, 15, 12)},
        {0, true, DateTime::from_civil(1904, 1, 1)},
        {43904, true, DateTime::from_civil(2024, 3, 15)},
    };
    for (const Day& d : days) {
        EXPECT_EQ(excel_serial_to_datetime(d.serial, d.date1904), d.expected) << d.serial;
        EXPECT_DOUBLE_EQ(datetime_to_excel_serial(d.expected, d.date1904), d.serial) << d.serial;
    }

    struct Format {
        int id;
        const char* code;
        bool is_date;
    };
    // Built-in formats come without a code and are judged by id; 164 is the first custom id, where
    // the code decides. Letters in quotes or in brackets such as [Red] and [$-409] must not count
    // as date letters, yet [h] is elapsed hours and does count.
    const Format formats[] = {
        {14, "", true},
        {22, "", true},
        {0, "", false},
        {2, "", false},
        {164, "dd/mm/yyyy", true},
        {164, "[h]:mm", true},
        {164, "#,##0 \"đ\"", false},
        {164, "0.00;[Red]-0.00", false},
        {164, "[$-409]General", false},
        {164, "\"ngày\" 0", false},
        {164, "h:mm AM/PM", true},
    };
    for (const Format& f : formats)
        EXPECT_EQ(is_date_number_format(f.id, QString::fromUtf8(f.code)), f.is_date) << f.id << " " << f.code;
}

TEST_F(WorkbookReaderTest, HostileSheetsGiveClearErrors) {
    // A workbook whose first cell style shows numbers as dates.
    const auto with_date_style = [](const QByteArray& sheet_xml) {
        auto entries = minimal_workbook(sheet_xml);
        for (auto& [name, data] : entries) {
            // minimal_workbook has no styles part, so a relationship to one is spliced in before
            // the closing tag. Its rId7 must differ from the rId1 and rId9 already used there.
            if (name == u"xl/_rels/workbook.xml.rels")
                data.replace(
                    "</Relationships>",
                    R"(<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)");
        }
        // The only cell style, index 0, uses date format 14. Cells opt in with s="0", which sends
        // their number through the date conversion.
        entries.append(
            {QStringLiteral("xl/styles.xml"),
             R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cellXfs count="1"><xf numFmtId="14"/></cellXfs></styleSheet>)"});
        return entries;
    };
    const auto sheet = [](const QByteArray& rows) -> QByteArray {
        return QByteArray(
                   R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)") +
               rows + "</sheetData></worksheet>";
    };

    struct Case {
        const char* name;
        QByteArray rows;
        const char* message;  // a part of the error's text
    };
    // Each bad value needs its own guard. NaN fails every ordered comparison, so a range check can
    // let it slip by. Row 2147483647 is the largest 32-bit int, and the row after it has no number
    // of its own, so counting on from there would overflow. The date messages quote the value or
    // name the cell.
    const Case refused[] = {
        {"huge date", R"(<row r="1"><c r="A1" s="0"><v>1e300</v></c></row>)",
         "không phải là ngày hợp lệ: 1e300"},
        {"not-a-number date", R"(<row r="1"><c r="A1" s="0"><v>nan</v></c></row>)",
         "không phải là ngày hợp lệ: nan"},
        {"negative date", R"(<row r="2"><c r="B2" s="0"><v>-1</v></c></row>)", "Ô B2"},
        {"row beyond the sheet then another", R"(<row r="2147483647"/><row><c><v>1</v></c></row>)",
         "không hợp lệ hoặc bị hỏng"},
        {"row number that is no number", R"(<row r="x"><c><v>1</v></c></row>)", "không hợp lệ hoặc bị hỏng"},
    };
    for (const Case& c : refused) {
        const QString path = root() + QStringLiteral("/hostile.xlsx");
        ASSERT_TRUE(write_zip(path, with_date_style(sheet(c.rows)))) << c.name;
        try {
            WorkbookReader reader(path);
            (void)reader.sheets();
            ADD_FAILURE() << c.name << ": read without an error";
        } catch (const ValidationError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.message)))
                << c.name << ": " << e.what();
        }
    }

    // One cell in the sheet's last corner is past the rows an import reads;
    // read with every row allowed, it reads, but its grid is refused instead
    // of being built.
    const QString corner = root() + QStringLiteral("/corner.xlsx");
    ASSERT_TRUE(write_zip(
        corner, minimal_workbook(sheet(R"(<row r="1048576"><c r="XFD1048576"><v>7</v></c></row>)"))));
    EXPECT_THROW(WorkbookReader(corner).sheets(), ValidationError);
    // Only the row limit is raised; the other limits keep their defaults.
    const WorkbookReader reader(corner, WorkbookLimits{.max_rows = MAX_SHEET_ROWS});
    const WorkbookSheet* data = reader.sheet(QStringLiteral("Data"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->cell(QStringLiteral("XFD1048576")), Value(7));
    EXPECT_EQ(data->max_row(), 1048576);
    // The full grid would hold 1048576 * 16384 cells, about 17 billion, for a single value.
    // Reading by reference with cell() stays possible, so only rows() refuses.
    EXPECT_THROW(data->rows(), ValidationError);

    // A sheet of ordinary size still gives its grid.
    const QString small = root() + QStringLiteral("/small.xlsx");
    ASSERT_TRUE(
        write_zip(small, with_date_style(sheet(R"(<row r="2"><c r="C2" s="0"><v>45366</v></c></row>)"))));
    // The reader is a temporary that ends with this statement. Plain auto keeps a copy of the
    // grid, where a reference or a sheet pointer could be left dangling.
    const auto grid = WorkbookReader(small).sheet(QStringLiteral("Data"))->rows();
    // The grid starts at A1 even though the first row is empty, so C2 is found at [1][2].
    ASSERT_EQ(grid.size(), 2);
    EXPECT_EQ(grid[1][2], Value(DateTime::from_civil(2024, 3, 15)));
}

TEST_F(WorkbookReaderTest, NestedStringsAreRefusedWithoutRecursion) {
    // Sixty thousand nested runs would overflow the stack of a recursive walk.
    const QString shared = root() + QStringLiteral("/nested_shared.xlsx");
    ASSERT_TRUE(hostile::write_workbook(shared, hostile::nested_shared_string(60000)));
    const QString inline_string = root() + QStringLiteral("/nested_inline.xlsx");
    ASSERT_TRUE(hostile::write_workbook(inline_string, hostile::nested_inline_string(60000)));
    for (const QString& path : {shared, inline_string}) {
        try {
            const WorkbookReader reader(path);
            (void)reader.sheets();
            ADD_FAILURE() << path.toStdString() << " was read";
        } catch (const ValidationError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("lồng nhau quá sâu"))) << e.what();
        }
    }

    // Runs nested as real files nest them still give their text.
    const QString shallow = root() + QStringLiteral("/shallow.xlsx");
    ASSERT_TRUE(hostile::write_workbook(shallow, hostile::nested_shared_string(3)));
    EXPECT_EQ(WorkbookReader(shallow).sheets().first().cell(1, 1), Value(QStringLiteral("x")));
}

TEST_F(WorkbookReaderTest, CellsHoldAtMostWhatASpreadsheetCellHolds) {
    struct Case {
        const char* name;
        hostile::Entries entries;
        bool read;
    };
    // The filler takes two bytes in UTF-8 but one QChar, so the text is exactly at the limit in
    // characters and far past it in bytes. The extra 'x' in the inline case takes it one over.
    const QString full = QString(MAX_CELL_TEXT, u'ê');
    const Case cases[] = {
        {"shared string at the limit", hostile::long_shared_string(MAX_CELL_TEXT, 3), true},
        {"shared string past the limit", hostile::long_shared_string(MAX_CELL_TEXT + 1, 3), false},
        {"inline string past the limit",
         hostile::workbook("<row r=\"1\">" + hostile::text_cell("C1", full + u'x') + "</row>"), false},
    };
    for (const Case& c : cases) {
        const QString path = root() + QStringLiteral("/long.xlsx");
        ASSERT_TRUE(hostile::write_workbook(path, c.entries)) << c.name;
        try {
            const WorkbookReader reader(path);
            const WorkbookSheet& sheet = reader.sheets().first();
            EXPECT_TRUE(c.read) << c.name << " was read";
            // Cells that name one shared string share its text.
            EXPECT_EQ(sheet.cell(1, 1).as_string().size(), MAX_CELL_TEXT);
            // Comparing the data pointers shows that the cells share one buffer. Equal text would
            // pass even if each cell held its own copy, and many cells naming one long string
            // would then multiply its memory.
            EXPECT_EQ(sheet.cell(1, 1).as_string().constData(), sheet.cell(3, 1).as_string().constData());
        } catch (const ValidationError& e) {
            EXPECT_FALSE(c.read) << c.name << ": " << e.what();
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ô ")) &&
                        e.message().contains(QStringLiteral("dài hơn 32.767 ký tự")))
                << e.what();
            // The message must not repeat the overlong text it complains about.
            EXPECT_LT(e.message().size(), 200) << c.name;
        }
    }
}

TEST_F(WorkbookReaderTest, CountsAreHeldToTheLimitsAsTheyAreRead) {
    const WorkbookLimits small{
        .max_cells = 1000, .max_rows = 300, .max_strings = 1000, .max_elements = 20000, .max_text = 100000};
    struct Case {
        const char* name;
        hostile::Entries entries;
        const char* message;
    };
    // Each case is meant to trip one limit. The 400 rows exceed 300 while their 400 cells stay
    // under 1000, and six texts of 20000 characters add up to 120000, over the 100000 total,
    // though each one fits in a cell. Empty cells and empty strings count like full ones.
    const Case cases[] = {
        {"number cells", hostile::number_cells(5000), "quá nhiều ô (hơn 1.000)"},
        {"empty cells", hostile::empty_cells(5000), "quá nhiều ô"},
        {"empty shared strings", hostile::empty_strings(5000), "quá nhiều chuỗi chữ (hơn 1.000)"},
        {"rows past the last one read", hostile::one_cell_rows(400), "có dữ liệu quá dòng 300"},
        {"elements outside cells", hostile::workbook(hostile::repeated("<x/>", 30000)),
         "quá nhiều thành phần XML"},
        {"text past the total",
         hostile::workbook(hostile::repeated(hostile::text_cell("A1", QString(20000, u'a')), 6)),
         "quá nhiều chữ"},
    };
    for (const Case& c : cases) {
        const QString path = root() + QStringLiteral("/counted.xlsx");
        ASSERT_TRUE(hostile::write_workbook(path, c.entries)) << c.name;
        try {
            const WorkbookReader reader(path, small);
            (void)reader.sheets();
            ADD_FAILURE() << c.name << " was read";
        } catch (const ValidationError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << c.name << ": " << e.what();
        }
    }

    // Within the limits the same shapes read.
    const QString rows = root() + QStringLiteral("/rows.xlsx");
    // Exactly 300 rows with a row limit of 300: the bound is inclusive, and the last row is still
    // read.
    ASSERT_TRUE(hostile::write_workbook(rows, hostile::one_cell_rows(300)));
    EXPECT_EQ(WorkbookReader(rows, small).sheets().first().cell(300, 1), Value(300));
}

TEST_F(WorkbookReaderTest, TabsThatShowOneSheetReadItOnce) {
    const QString path = root() + QStringLiteral("/tabs.xlsx");
    ASSERT_TRUE(hostile::write_workbook(
        path,
        hostile::many_tabs(1000, "<row r=\"1\">" + hostile::repeated("<c><v>5</v></c>", 1000) + "</row>")));
    // One sheet of a thousand cells counted once, not once a tab: a budget
    // of two thousand cells reads every tab.
    const WorkbookReader reader(path, WorkbookLimits{.max_cells = 2000});
    ASSERT_EQ(reader.sheet_count(), 1000);
    EXPECT_EQ(reader.sheet(QStringLiteral("Trang 1000"))->cell(1, 1), Value(5));
    // Sharing the parsed cells must not merge the tabs: the list keeps an entry for each tab,
    // under its own name.
    EXPECT_EQ(reader.sheets().size(), 1000);
    EXPECT_EQ(reader.sheets()[999].name, QStringLiteral("Trang 1000"));
}

TEST_F(WorkbookReaderTest, APartWithADtdIsRefusedBeforeItsEntitiesExpand) {
    using hostile::EntityPlace;
    struct Case {
        const char* name;
        hostile::Entries entries;
    };
    hostile::Entries plain_doctype = hostile::workbook(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
    // This adds a DOCTYPE that declares nothing, to show that the declaration itself is refused,
    // not just the use of an entity.
    hostile::after_declaration(plain_doctype, QStringLiteral("xl/worksheets/sheet1.xml"),
                               "<!DOCTYPE worksheet>");
    const Case cases[] = {
        // Small entities, named a few times, that would read well within
        // every limit: a DTD alone is refused.
        {"cell", hostile::entity_workbook(EntityPlace::Cell, 10, 3)},
        {"shared string", hostile::entity_workbook(EntityPlace::SharedString, 10, 3)},
        {"attribute", hostile::entity_workbook(EntityPlace::Attribute, 10, 3)},
        {"sheet name", hostile::entity_workbook(EntityPlace::SheetName, 10, 3)},
        {"skipped formula", hostile::entity_workbook(EntityPlace::Formula, 10, 3)},
        {"doctype without entities", plain_doctype},
        // An entity just under the parser's own bound, named where the text
        // would pass a cell's limit.
        {"long entity in a cell", hostile::entity_workbook(EntityPlace::Cell, 4000, 1000)},
    };
    for (const Case& c : cases) {
        const QString path = root() + QStringLiteral("/dtd.xlsx");
        ASSERT_TRUE(hostile::write_workbook(path, c.entries)) << c.name;
        try {
            const WorkbookReader reader(path);
            (void)reader.sheets();
            ADD_FAILURE() << c.name << " was read";
        } catch (const ValidationError& e) {
            // The whole message is compared, the same for each place. For the long entity this
            // proves the order of the checks: the DTD is refused before the expanded text can
            // reach the cell limit and raise that error instead.
            EXPECT_EQ(e.message(), QStringLiteral("File Excel chứa khai báo DTD, không thể đọc.")) << c.name;
        }
    }
}

TEST_F(WorkbookReaderTest, ATokenLongerThanAnyPartHoldsIsRefused) {
    // One MiB past the bound, and half of it for the shapes that must still read. Both follow the
    // constant, so changing it does not break the cases.
    const qint64 past = MAX_XML_TOKEN_BYTES + 1024 * 1024;
    const qint64 within = MAX_XML_TOKEN_BYTES / 2;
    struct Case {
        const char* name;
        hostile::Entries entries;
        bool reads;
    };
    const Case cases[] = {
        {"blanks after the data", hostile::after_sheet_data(hostile::repeated(" ", past)), false},
        {"one comment", hostile::after_sheet_data("<!--" + hostile::repeated("a", past) + "-->"), false},
        {"one cell's text",
         hostile::workbook("<row r=\"1\">" + hostile::text_cell("A1", QString(past, u'a')) + "</row>"),
         false},
        {"blanks within the bound", hostile::after_sheet_data(hostile::repeated(" ", within)), true},
        {"comment within the bound",
         hostile::after_sheet_data("<!--" + hostile::repeated("a", within) + "-->"), true},
    };
    for (const Case& c : cases) {
        const QString path = root() + QStringLiteral("/token.xlsx");
        ASSERT_TRUE(hostile::write_workbook(path, c.entries)) << c.name;
        try {
            const WorkbookReader reader(path);
            EXPECT_EQ(reader.sheets().first().cell(1, 1), c.reads ? Value(1) : Value()) << c.name;
            EXPECT_TRUE(c.reads) << c.name << " was read";
        } catch (const ValidationError& e) {
            EXPECT_FALSE(c.reads) << c.name << ": " << e.what();
            // The cell text case is also past the 32,767 characters a cell may hold. Matching this
            // message shows that the token bound stops it first, before the text is taken as a
            // cell value.
            EXPECT_EQ(e.message(), QStringLiteral("File Excel chứa một đoạn XML quá dài, không thể đọc."))
                << c.name;
        }
    }
}

TEST_F(WorkbookReaderTest, NumberFormatsAreBoundedAndJudgedOnce) {
    // The longest code a spreadsheet program makes, named by many styles,
    // reads; a longer one is refused before any style is judged.
    const QString longest = root() + QStringLiteral("/longest.xlsx");
    ASSERT_TRUE(
        hostile::write_workbook(longest, hostile::long_number_format(MAX_NUMBER_FORMAT_LENGTH, 20000)));
    // A date here, and not the number 45366, shows that the longest allowed code was still
    // examined and recognised as a date format.
    EXPECT_EQ(WorkbookReader(longest).sheets().first().cell(1, 1), Value(DateTime::from_civil(2024, 3, 15)));

    // One character past the bound, then a full MiB. The casts give both elements one type, which
    // a braced list in a range for requires.
    for (const qint64 length : {qint64(MAX_NUMBER_FORMAT_LENGTH) + 1, qint64(1024) * 1024}) {
        const QString path = root() + QStringLiteral("/long_format.xlsx");
        ASSERT_TRUE(hostile::write_workbook(path, hostile::long_number_format(length, 50)));
        try {
            // sheets() is not called here, unlike in the tests of sheet content: number formats
            // are checked while the workbook is opened, so the constructor itself must throw.
            const WorkbookReader reader(path);
            ADD_FAILURE() << length << " was read";
        } catch (const ValidationError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("File Excel có định dạng số dài hơn 255 ký tự, không thể đọc."));
        }
    }
}
