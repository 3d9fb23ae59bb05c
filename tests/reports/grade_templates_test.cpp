/*
 * Checks the grade workbooks in both directions: templates are built and parsed back, and
 * hand-made sheets are fed to the single-column and multi-column parsers. In both layouts an
 * information block comes first, then a header row opening with "Họ tên", then one row per
 * student. is_multi_grade_excel tells the two layouts apart. Refusals arrive as ValidationError,
 * and the tests compare their messages. The clock is fixed because templates print today's date
 * and the parsers fall back to it.
 */
#include "reports/grade_templates.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "reports/workbook_reader.h"
#include "support/fixed_times.h"
#include "support/printers.h"
#include "support/seams.h"
#include "support/test_env.h"
#include "xlsx_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Must be the same day as the fixture's clock, since it is compared with dates that the code under
// test takes from that clock.
const QDate TODAY(2026, 3, 5);

using Rows = QList<QList<Value>>;

// The second student has no phone on purpose, so the templates must cope with a missing field.
const std::vector<Document> GRADED_STUDENTS = {
    {{"full_name", "Nguyễn Văn An"}, {"contact_phone", "0912345678"}},
    {{"full_name", "Trần Thị Bình"}},
};

class GradeTemplatesTest : public TempEnvTest {
protected:
    QString out(const char* name) const {
        QDir().mkpath(root() + QStringLiteral("/out"));
        return root() + QStringLiteral("/out/") + QString::fromUtf8(name);
    }

    // A one-sheet workbook holding the rows.
    QString sheet_file(const Rows& rows, const char* name = "upload.xlsx") const {
        // The default name is reused, so a second call in the same test overwrites the earlier
        // file. Parse one upload before writing the next, or pass another name.
        const QString path = out(name);
        // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in functions that
        // return void.
        EXPECT_TRUE(write_rows_workbook(path, QList<Rows>{rows}));
        return path;
    }

    // A filled single-column file: information block, header, then the rows.
    QString single_file(const Rows& body, const Value& date = "05/03/2025") const {
        // The header lands in row 5, so the first body row is row 6 of the sheet. Error messages
        // that name a cell such as C6 depend on this. The padded grade name also checks that it is
        // trimmed.
        Rows rows = {{"Tên lớp", "Anh văn 1"},
                     {"Tên điểm", "  Miệng "},
                     {"Ngày", date},
                     {},
                     {"Họ tên", "SĐT", "Điểm", "Ghi chú"}};
        rows.append(body);
        return sheet_file(rows);
    }

    const ScopedClock _clock{[] { return MARCH_5_NOON; }};
};

// Turns the outcome into a string that can be compared. A parse that succeeds yields "(no error)",
// which then shows up as a mismatch, while an exception of another type passes through and fails
// the test.
template <typename F>
QString validation_message(F&& parse) {
    try {
        parse();
    } catch (const ValidationError& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(no error)");
}

TEST_F(GradeTemplatesTest, SingleColumnTemplateRoundTrip) {
    const QString path = out("mau.xlsx");
    ASSERT_EQ(build_grade_template(path, "Anh văn 1", GRADED_STUDENTS, "Miệng"), path);

    const WorkbookReader reader(path);
    ASSERT_EQ(reader.sheet_names(), QStringList{"NhapDiem"});
    const WorkbookSheet& sheet = reader.sheets().first();
    // Rows may be shorter than four cells: QStringList::value() gives an empty string past the
    // end, so the loop also checks that the remaining cells are blank.
    const QStringList expected[] = {{"Tên lớp", "Anh văn 1"},
                                    {"Tên điểm", "Miệng"},
                                    {"Ngày", "05/03/2026"},
                                    {},
                                    {"Họ tên", "SĐT", "Điểm", "Ghi chú"},
                                    {"Nguyễn Văn An", "0912345678"},
                                    {"Trần Thị Bình"}};
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(sheet.cell(r + 1, c + 1).text(), expected[r].value(c)) << r + 1 << "," << c + 1;
    // The phone stays text, so its leading zero survives.
    EXPECT_TRUE(sheet.cell(6, 2).is_string());
    EXPECT_EQ(fill_of(path, "A1"), "FFEFF6FF");
    EXPECT_EQ(fill_of(path, "B3"), "FFEFF6FF");
    EXPECT_EQ(fill_of(path, "D5"), "FFDBEAFE");
    const QByteArray xml = entries_of(path).value("xl/worksheets/sheet1.xml");
    EXPECT_TRUE(xml.contains(R"(<col min="1" max="1" width="28.7109375")")) << xml.toStdString();

    EXPECT_FALSE(is_multi_grade_excel(path));
    const ParsedGradeFile parsed = parse_grade_excel(path);
    EXPECT_EQ(parsed.class_name, "Anh văn 1");
    EXPECT_EQ(parsed.grade_name, "Miệng");
    EXPECT_EQ(parsed.grade_date, TODAY);
    ASSERT_EQ(parsed.rows.size(), 2u);
    EXPECT_EQ(parsed.rows[0].full_name, "Nguyễn Văn An");
    EXPECT_EQ(parsed.rows[0].contact_phone, "0912345678");
    // A score cell left blank in the template reads as no score, not as 0.
    EXPECT_FALSE(parsed.rows[0].score);
    EXPECT_EQ(parsed.rows[1].contact_phone, "");
    EXPECT_EQ(parsed.rows[1].note, "");
}

TEST_F(GradeTemplatesTest, TemplateWithoutGradeNameIsRefusedUntilFilledIn) {
    const QString path = out("mau.xlsx");
    build_grade_template(path, "Anh văn 1", GRADED_STUDENTS);
    // The template writes a prompt where the name belongs. Handing the file back with the prompt
    // untouched must be refused as if nothing had been filled in.
    EXPECT_EQ(WorkbookReader(path).sheets().first().cell(2, 2).text(), "(điền tên điểm)");
    EXPECT_EQ(validation_message([&] { parse_grade_excel(path); }),
              "Chưa điền 'Tên điểm' trong file Excel (dòng 2).");
    const QString blank = single_file({{"An", "", 8}});
    EXPECT_EQ(parse_grade_excel(blank).grade_name, "Miệng");
}

TEST_F(GradeTemplatesTest, MultiColumnTemplateRoundTrip) {
    struct Case {
        QStringList given;
        QStringList columns;
    };
    // An empty list of names selects the three default columns, while a given list is used as it
    // stands.
    const Case cases[] = {{{}, {"Miệng", "15 phút", "Giữa kỳ"}}, {{"Nói", "Viết"}, {"Nói", "Viết"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns.join(",").toStdString());
        const QString path = out("multi.xlsx");
        build_grade_template_multi(path, "Anh văn 1", GRADED_STUDENTS, c.given);
        const int n = int(c.columns.size());

        // The sheet is held by value, because the reader is a temporary that is gone at the end of
        // this statement.
        const WorkbookSheet sheet = WorkbookReader(path).sheets().first();
        EXPECT_EQ(sheet.name, "NhapDiem");
        EXPECT_EQ(sheet.cell(2, 2).text(), "05/03/2026");
        // For n columns the labels fill rows 3 to 2 + n, row 3 + n is blank, the header is in row
        // 4 + n and the first student in row 5 + n. With three columns these are rows 3 to 5, 6, 7
        // and 8. The grade names start at the third header column.
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(sheet.cell(3 + i, 1).text(), QStringLiteral("Cột %1").arg(i + 1));
            EXPECT_EQ(sheet.cell(3 + i, 2).text(), c.columns[i]);
            EXPECT_EQ(sheet.cell(4 + n, 3 + i).text(), c.columns[i]);
        }
        EXPECT_TRUE(sheet.cell(3 + n, 1).is_null());
        EXPECT_EQ(sheet.cell(4 + n, 1).text(), "Họ tên");
        EXPECT_EQ(sheet.cell(5 + n, 2).text(), "0912345678");
        EXPECT_EQ(fill_of(path, QStringLiteral("B%1").arg(2 + n)), "FFEFF6FF");
        EXPECT_EQ(fill_of(path, QStringLiteral("C%1").arg(4 + n)), "FFDBEAFE");

        EXPECT_TRUE(is_multi_grade_excel(path));
        const ParsedMultiGradeFile parsed = parse_grade_excel_multi(path);
        EXPECT_EQ(parsed.class_name, "Anh văn 1");
        EXPECT_EQ(parsed.grade_date, TODAY);
        EXPECT_EQ(parsed.column_names, c.columns);
        ASSERT_EQ(parsed.rows.size(), 2u);
        EXPECT_EQ(parsed.rows[1].full_name, "Trần Thị Bình");
        // Each student gets one slot per column even when nothing is filled in, so scores can be
        // matched to column_names by index.
        EXPECT_EQ(parsed.rows[1].scores, std::vector<std::optional<double>>(n));
    }
}

TEST_F(GradeTemplatesTest, ScoresAreFiniteNumbersFromTextOrNumberCells) {
    const ParsedGradeFile parsed = parse_grade_excel(single_file({
        {" An ", " 0912 ", "8,5", "  giỏi "},
        {"Bình", Value(), 9},
        {"Chi", "", "   "},
        {"", "", 7},  // no name: skipped
        {Value(), Value(), Value(), Value()},
        {"Dũng", "", "-1.5e1"},
    }));
    // Six rows go in. The one without a name is skipped although it has a score, and so is the
    // blank one, which leaves An, Bình, Chi and Dũng.
    ASSERT_EQ(parsed.rows.size(), 4u);
    EXPECT_EQ(parsed.rows[0].full_name, "An");
    EXPECT_EQ(parsed.rows[0].contact_phone, "0912");
    // A comma is accepted as the decimal sign, so "8,5" reads as 8.5.
    EXPECT_EQ(parsed.rows[0].score, 8.5);
    EXPECT_EQ(parsed.rows[0].note, "giỏi");
    EXPECT_EQ(parsed.rows[1].score, 9.0);
    EXPECT_FALSE(parsed.rows[2].score);
    // "-1.5e1" is -15. The parser accepts it, so it sets no lower limit of 0 on a score.
    EXPECT_EQ(parsed.rows[3].score, -15.0);

    // Text a number reader might still take (nan, inf, overflow) is no score.
    for (const char* text : {"nan", "NaN", "inf", "-Infinity", "1e400", "giỏi", "8.5.1", "1_000", "0x10"}) {
        SCOPED_TRACE(text);
        // The score is the third column and the first student is in row 6, hence C6. The value
        // 1e400 is well formed but too large for a double.
        EXPECT_TRUE(validation_message([&] {
                        parse_grade_excel(single_file({{"An", "", text}}));
                    }).startsWith("Điểm không hợp lệ ở ô C6"));
    }
    // There are three rows above the student here, and the 8 in C4 is valid, so the message must
    // point at the second score, in D4.
    EXPECT_TRUE(validation_message([&] {
                    parse_grade_excel_multi(
                        sheet_file({{"Cột 1", "Nói"}, {"Cột 2", "Viết"}, {"Họ tên"}, {"An", "", 8, "inf"}}));
                }).startsWith("Điểm không hợp lệ ở ô D4"));
}

TEST_F(GradeTemplatesTest, DatesReadByDayMonthYearOrFallBackToToday) {
    struct Case {
        Value written;
        QDate read;
    };
    // The dates lie in 2025 and the clock in 2026, so a fallback to today cannot pass for a
    // successful read. "5/3/2025" means 5 March, with the day first. A year of two digits is not
    // accepted and falls back without an error, as other text does.
    const Case cases[] = {
        {"5/3/2025", QDate(2025, 3, 5)},
        {"2025-03-05", QDate(2025, 3, 5)},
        {"05-03-2025", QDate(2025, 3, 5)},
        {DateTime::from_civil(2025, 3, 5, 0, 0, 0), QDate(2025, 3, 5)},
        // A day written with a time keeps its day.
        {"05/03/2025 10:00", QDate(2025, 3, 5)},
        {"5/3/2025 10:00", QDate(2025, 3, 5)},
        {"2025-03-05 10:00:00", QDate(2025, 3, 5)},
        {"05/03/25", TODAY},
        {"05/03/25 10:00", TODAY},
        {"hôm qua", TODAY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.text().toStdString());
        EXPECT_EQ(parse_grade_excel(single_file({{"An"}}, c.written)).grade_date, c.read);
        // The same cell goes through the multi-column parser, so both layouts have to treat dates
        // alike.
        const QString multi =
            sheet_file({{"Ngày", c.written}, {"Cột 1", "Nói"}, {"Cột 2", "Viết"}, {"Họ tên"}, {"An"}});
        EXPECT_EQ(parse_grade_excel_multi(multi).grade_date, c.read);
    }
}

TEST_F(GradeTemplatesTest, HeaderRowIsFoundWithinTheFirstRowsOnly) {
    // The header cell may go on after "Họ tên", as in "Họ tên học viên". "Họ và tên" in the next
    // sheet does not match, because the words are split.
    const Rows single = {{"Tên điểm", "Miệng"}, {"Họ tên học viên", "SĐT"}, {"An", "", 8}};
    EXPECT_EQ(parse_grade_excel(sheet_file(single)).rows.size(), 1u);

    const QString no_header = QStringLiteral("Không tìm thấy dòng tiêu đề 'Họ tên' trong file.");
    const Rows spread = {{"Tên điểm", "Miệng"}, {"Họ và tên", "SĐT"}, {"An", "", 8}};
    EXPECT_EQ(validation_message([&] { parse_grade_excel(sheet_file(spread)); }), no_header);

    // The header at row 21: beyond the single-column reader, within the multi-column one.
    Rows late = {{"Tên điểm", "Miệng"}, {"Cột 1", "Nói"}, {"Cột 2", "Viết"}};
    // Blank rows pad the three labels to 20, so the header becomes row 21. The sheet carries both
    // "Tên điểm" and the "Cột" labels, which leaves the search depth as the reason one parser
    // refuses it and the other does not.
    while (late.size() < 20)
        late.append(QList<Value>{});
    late.append(QList<Value>{"Họ tên", "SĐT", "Nói", "Viết"});
    late.append(QList<Value>{"An", "", 8, 7});
    ASSERT_EQ(late.size(), 22);
    EXPECT_EQ(validation_message([&] { parse_grade_excel(sheet_file(late)); }), no_header);
    EXPECT_EQ(parse_grade_excel_multi(sheet_file(late)).rows.size(), 1u);
}

TEST_F(GradeTemplatesTest, MultiColumnNamesComeFromTheHeaderWhenItNamesEveryColumn) {
    // The fourth label has no name and is dropped, so the block declares three columns. The header
    // is then compared against three names, not four.
    const Rows declared = {{"Tên lớp", "Anh văn 1"},
                           {"Cột 1", "Miệng"},
                           {"Cột 2", "15 phút"},
                           {"Cột 3", "Giữa kỳ"},
                           {"Cột 4", ""}};
    Rows renamed = declared;
    renamed.append(Rows{{"Họ tên", "SĐT", "Nói", "Viết", "Đọc"}, {"An", "", 8, Value(), "6,5"}});
    const ParsedMultiGradeFile parsed = parse_grade_excel_multi(sheet_file(renamed));
    // The header names all three columns, so its names replace the declared ones.
    EXPECT_EQ(parsed.column_names, (QStringList{"Nói", "Viết", "Đọc"}));
    ASSERT_EQ(parsed.rows.size(), 1u);
    EXPECT_EQ(parsed.rows[0].scores, (std::vector<std::optional<double>>{8.0, std::nullopt, 6.5}));

    Rows gap = declared;
    gap.append(Rows{{"Họ tên", "SĐT", "Nói", " ", "Đọc"}, {"An", "", 8}});
    const ParsedMultiGradeFile kept = parse_grade_excel_multi(sheet_file(gap));
    // One blank header cell is enough to reject the header names as a whole. The declared names
    // stay, and "Nói" and "Đọc" are not mixed in.
    EXPECT_EQ(kept.column_names, (QStringList{"Miệng", "15 phút", "Giữa kỳ"}));
    // The student row ends after the first score. The missing cells count as blank, so the list
    // still has three slots.
    EXPECT_EQ(kept.rows[0].scores, (std::vector<std::optional<double>>{8.0, std::nullopt, std::nullopt}));

    EXPECT_EQ(validation_message([&] {
                  parse_grade_excel_multi(sheet_file({{"Cột 1", "Nói"}, {"Họ tên"}, {"An"}}));
              }),
              "File phải khai báo ít nhất 2 cột điểm (Cột 1, Cột 2, ...).");
}

TEST_F(GradeTemplatesTest, LayoutIsMultiColumnWhenACotLabelOpensOneOfTheFirstEightRows) {
    Rows rows;
    // Seven filler rows put the label in row 8, the last one looked at. Its padding and capitals
    // must not matter. The row inserted at the top afterwards pushes it to row 9, where it no
    // longer counts.
    for (int i = 0; i < 7; ++i)
        rows.append(QList<Value>{"x"});
    rows.append(QList<Value>{"  CỘT 1 ", "Nói"});
    EXPECT_TRUE(is_multi_grade_excel(sheet_file(rows)));
    rows.insert(0, QList<Value>{"x"});
    EXPECT_FALSE(is_multi_grade_excel(sheet_file(rows)));
    // The space between the word and the number is required, so "Cột1" is not taken for a label.
    EXPECT_FALSE(is_multi_grade_excel(sheet_file({{"Cột1", "Nói"}})));
}

TEST_F(GradeTemplatesTest, EmptyFilesAndFilesWithoutStudentRowsAreRefused) {
    const QString empty = sheet_file({});
    EXPECT_EQ(validation_message([&] { parse_grade_excel(empty); }), "File Excel trống.");
    EXPECT_EQ(validation_message([&] { parse_grade_excel_multi(empty); }), "File Excel trống.");

    const QString no_rows = QStringLiteral("Không có dòng điểm học viên trong file.");
    // A row with a phone and a score but no name is no student row, so this file counts as having
    // none.
    EXPECT_EQ(validation_message([&] { parse_grade_excel(single_file({{"", "0912", 8}})); }), no_rows);
    EXPECT_EQ(validation_message([&] {
                  parse_grade_excel_multi(sheet_file({{"Cột 1", "Nói"}, {"Cột 2", "Viết"}, {"Họ tên"}}));
              }),
              no_rows);
}

TEST_F(GradeTemplatesTest, UploadsAreReadFromTheSheetTheWorkbookOpensOn) {
    const QString path = out("two.xlsx");
    ASSERT_TRUE(write_rows_workbook(
        path, QList<Rows>{Rows{{"Ghi chú"}}, Rows{{"Tên điểm", "Viết"}, {"Họ tên"}, {"An", "", 7}}}, 1));
    const ParsedGradeFile parsed = parse_grade_excel(path);
    EXPECT_EQ(parsed.grade_name, "Viết");
    EXPECT_EQ(parsed.rows.at(0).score, 7.0);
}

}  // namespace
