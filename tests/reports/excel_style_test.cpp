/*
 * Checks spreadsheet styling and export by looking at values in memory first and then at finished
 * files. The early tests call the sanitizing and style functions directly. The later ones write a
 * real .xlsx under root(), close it, and examine it twice: WorkbookReader gives back cell values
 * and sheet names, and archive_entry gives the raw XML for what cell values can't show, such as
 * panes, page setup, column widths and colours. The XML checks are substring matches, so they
 * depend on how the writer orders and spells its attributes.
 */
#include "reports/excel_style.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "reports/workbook_reader.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

namespace {

// Returns the bytes of the first archive entry with exactly this name, or an empty array when
// there is none. A contains() check expected to be false would therefore also pass on a missing
// entry, so pair it with one expected to be true, as the tests below do.
QByteArray archive_entry(const QString& path, const QString& name) {
    for (const ArchiveEntry& entry : read_xlsx_archive(path)) {
        if (entry.name == name)
            return entry.data;
    }
    return {};
}

}  // namespace

// Text starting with =, -, + or @ gains a leading apostrophe, while a real number keeps its type:
// the text "-5" becomes "'-5", but Value(-5) stays a number. Null turns into empty text and a
// DateTime into ISO text with milliseconds.
TEST(SanitizeExcelCellTest, GuardsFormulaTextAndKeepsTypedValues) {
    struct Case {
        Value input;
        Value expected;
    };
    const Case cases[] = {
        {QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("'=HYPERLINK(\"x\")")},
        {QStringLiteral("-5"), QStringLiteral("'-5")},
        {QStringLiteral("+84 912"), QStringLiteral("'+84 912")},
        {QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {QStringLiteral("Nguyễn An"), QStringLiteral("Nguyễn An")},
        {QStringLiteral(""), QStringLiteral("")},
        {Value(-5), Value(-5)},
        {Value(7.25), Value(7.25)},
        {Value(true), Value(true)},
        {Value(), QStringLiteral("")},
        {DateTime::from_civil(2024, 3, 15), QStringLiteral("2024-03-15T00:00:00.000")},
    };
    for (const Case& c : cases) {
        const Value got = sanitize_excel_cell(c.input);
        // The type is compared separately, so a number that came back as text is reported as a
        // type change.
        EXPECT_EQ(got.type(), c.expected.type()) << c.input.text().toStdString();
        EXPECT_EQ(got, c.expected) << c.input.text().toStdString();
    }
}

TEST(ReportStyleTest, KitHoldsTheReportLookAndHandsOutFreshCopies) {
    auto fonts = report_fonts();
    ASSERT_EQ(fonts.size(), 9);
    EXPECT_EQ(fonts["title"].name, QStringLiteral("Times New Roman"));
    EXPECT_EQ(fonts["title"].size, 16);
    EXPECT_TRUE(fonts["title"].bold);
    EXPECT_TRUE(fonts["muted"].italic);
    EXPECT_EQ(fonts["muted"].size, 10);
    EXPECT_EQ(fonts["absent"].color, QStringLiteral("DC2626"));
    EXPECT_FALSE(fonts["body"].bold);
    EXPECT_EQ(report_fills().value("late").color, QStringLiteral("FEF08A"));
    EXPECT_EQ(report_fills().size(), 6);
    EXPECT_EQ(report_border().color, QStringLiteral("94A3B8"));
    const auto alignments = report_alignments();
    EXPECT_EQ(alignments.size(), 3);
    for (const auto& a : alignments) {
        EXPECT_EQ(a.vertical, QStringLiteral("center"));
        EXPECT_TRUE(a.wrap_text);
    }

    // Changing this copy must not leak into the next report_fonts() call, otherwise one report
    // could recolour the titles of another.
    fonts["title"].color = QStringLiteral("000000");
    EXPECT_EQ(report_fonts()["title"].color, QStringLiteral("1E3A8A"));
}

TEST(ReportStyleTest, ApplyCellSetsOnlyGivenStylesAndNumberFormatsOnlyNumbers) {
    // A number format is passed here but must be dropped because the text isn't numeric. The score
    // below is text as well, yet "7.5" reads as a number and so keeps "0.00".
    ReportCell letters{QStringLiteral("vắng"), {}};
    apply_cell(letters, report_fonts()["absent"], std::nullopt, std::nullopt, std::nullopt,
               QStringLiteral("0.00"));
    EXPECT_TRUE(letters.style.number_format.isEmpty());
    // Stops the test if no font was set, since the next line dereferences it.
    ASSERT_TRUE(letters.style.font);
    EXPECT_EQ(letters.style.font->color, QStringLiteral("DC2626"));
    EXPECT_FALSE(letters.style.fill);

    ReportCell score{QStringLiteral("7.5"), {}};
    apply_cell(score, std::nullopt, report_fills()["alt"], std::nullopt, std::nullopt,
               QStringLiteral("0.00"));
    EXPECT_EQ(score.style.number_format, QStringLiteral("0.00"));
    // A later call without a format leaves the earlier styles alone.
    apply_cell(score, std::nullopt, std::nullopt, report_alignments()["right"], report_border());
    EXPECT_EQ(score.style.number_format, QStringLiteral("0.00"));
    ASSERT_TRUE(score.style.fill);
    EXPECT_EQ(score.style.fill->color, QStringLiteral("F8FAFC"));
    EXPECT_EQ(score.style.alignment->horizontal, QStringLiteral("right"));

    // Numeric text and numbers get a format; empty text, null and words get none. The result can
    // go straight in as the last argument of apply_cell, as the file test below does.
    EXPECT_EQ(score_number_format(QStringLiteral("8")), QStringLiteral("0.00"));
    EXPECT_EQ(score_number_format(Value(9.5)), QStringLiteral("0.00"));
    EXPECT_FALSE(score_number_format(QStringLiteral("")));
    EXPECT_FALSE(score_number_format(Value()));
    EXPECT_FALSE(score_number_format(QStringLiteral("abc")));
}

// Supplies root() and write_file() to the tests below. The last test compares exact directory
// listings, so root() must start out without files of its own.
class ExcelStyleFileTest : public TempEnvTest {};

TEST_F(ExcelStyleFileTest, ReportCellsAndPrintSetupReachTheFile) {
    const QString path = root() + QStringLiteral("/report.xlsx");
    // The encoded name is a temporary that lives only until the end of this statement, so its
    // pointer must not be kept for later use.
    lxw_workbook* workbook = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* landscape = workbook_add_worksheet(workbook, "Báo cáo");
    lxw_worksheet* natural = workbook_add_worksheet(workbook, "Tự nhiên");
    ReportFormats formats(workbook);

    ReportCell score{QStringLiteral("7.5"), {}};
    apply_cell(score, report_fonts()["body"], std::nullopt, report_alignments()["center"], report_border(),
               score_number_format(score.value));
    // Row and column count from 0 here, so this is A1. The score goes in as the text "7.5" and is
    // read back below as the number 7.5.
    write_report_cell(landscape, formats, 0, 0, score);
    ReportCell title{QStringLiteral("BÁO CÁO"), {}};
    apply_cell(title, report_fonts()["title"], report_fills()["title"]);
    write_report_cell(landscape, formats, 1, 0, title);
    // Freezing at A5 keeps the four rows above it in place, which the sheet XML records as
    // ySplit="4" with topLeftCell="A5". Nothing lies left of column A, so no columns are frozen.
    apply_print_setup(landscape, {.landscape = true,
                                  .freeze = QStringLiteral("A5"),
                                  .title_rows = QStringLiteral("1:4"),
                                  .fit_width = true});
    apply_print_setup(natural, {.landscape = false, .freeze = {}, .title_rows = {}, .fit_width = false});
    apply_print_setup(nullptr);  // a missing sheet is no error
    // Closing writes the file and frees the workbook with its sheets, so every write and print
    // setting has to come before this, and neither sheet pointer may be used afterwards.
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);

    const WorkbookReader reader(path);
    EXPECT_EQ(reader.sheet(QStringLiteral("Báo cáo"))->cell(QStringLiteral("A1")), Value(7.5));
    EXPECT_EQ(reader.sheet(QStringLiteral("Báo cáo"))->cell(QStringLiteral("A2")),
              Value(QStringLiteral("BÁO CÁO")));

    const QByteArray first = archive_entry(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    for (const char* expected :
         {"orientation=\"landscape\"", "paperSize=\"9\"", "fitToHeight=\"0\"",
          "<pageSetUpPr fitToPage=\"1\"/>", "horizontalCentered=\"1\"",
          "<pageMargins left=\"0.5\" right=\"0.5\" top=\"0.6\" bottom=\"0.6\" header=\"0.3\" "
          "footer=\"0.3\"/>",
          "ySplit=\"4\" topLeftCell=\"A5\""})
        EXPECT_TRUE(first.contains(expected)) << expected << "\n" << first.toStdString();
    EXPECT_FALSE(first.contains("fitToWidth"));  // one page wide is the default
    // Repeated title rows are stored as a defined name in the workbook part, not in the sheet, so
    // "1:4" appears here as $1:$4 behind the quoted sheet name.
    EXPECT_TRUE(archive_entry(path, QStringLiteral("xl/workbook.xml")).contains("'Báo cáo'!$1:$4"));
    const QByteArray styles = archive_entry(path, QStringLiteral("xl/styles.xml"));
    EXPECT_TRUE(styles.contains("formatCode=\"0.00\""));
    EXPECT_TRUE(styles.contains("Times New Roman"));

    const QByteArray second = archive_entry(path, QStringLiteral("xl/worksheets/sheet2.xml"));
    EXPECT_TRUE(second.contains("paperSize=\"9\""));
    EXPECT_TRUE(second.contains("orientation=\"portrait\""));
    // Without fit_width both counts are written as 0, whereas the first sheet has only
    // fitToHeight="0".
    EXPECT_TRUE(second.contains("fitToWidth=\"0\" fitToHeight=\"0\"")) << second.toStdString();
    EXPECT_FALSE(second.contains("<pane"));
}

TEST_F(ExcelStyleFileTest, SimpleWorkbookHasStyledHeaderGuardedRowsAndSizedColumns) {
    // Nothing in the test creates nested/deeper, so the export has to make the missing folders
    // itself.
    const QString path = root() + QStringLiteral("/nested/deeper/export.xlsx");
    // Excel allows 31 characters in a sheet name, so these 40 must come back cut to 31.
    const QString long_sheet = QString(40, u'x');
    const QString long_header = QString(50, u'H');
    // The rows are uneven on purpose: five cells and then one, against three headers. Extra cells
    // are kept and short rows are accepted.
    const QList<QList<Value>> rows = {
        {QStringLiteral("=1+2"), Value(-5), Value(true), Value(), QStringLiteral("thừa")},
        {QStringLiteral("Trần Bình")},
    };
    EXPECT_EQ(write_simple_workbook(path, long_sheet,
                                    {long_header, QStringLiteral("Tuổi"), QStringLiteral("abc")}, rows),
              path);

    const WorkbookReader reader(path);
    ASSERT_EQ(reader.sheet_names(), QStringList{QString(31, u'x')});
    const WorkbookSheet& sheet = reader.sheets().first();
    // The reader's cell() counts from 1, unlike write_report_cell, so the header is row 1 and the
    // data starts at row 2.
    EXPECT_EQ(sheet.cell(1, 1), Value(long_header));
    EXPECT_EQ(sheet.cell(2, 1), Value(QStringLiteral("'=1+2")));
    EXPECT_EQ(sheet.cell(2, 2), Value(-5));
    EXPECT_EQ(sheet.cell(2, 3), Value(true));
    EXPECT_TRUE(sheet.cell(2, 4).is_null());
    EXPECT_EQ(sheet.cell(2, 5), Value(QStringLiteral("thừa")));  // longer than the header
    EXPECT_EQ(sheet.cell(3, 1), Value(QStringLiteral("Trần Bình")));
    EXPECT_EQ(sheet.max_row(), 3);

    const QByteArray xml = archive_entry(path, QStringLiteral("xl/worksheets/sheet1.xml"));
    // The guarded "=1+2" must be stored as text, with no formula element anywhere in the sheet.
    EXPECT_FALSE(xml.contains("<f>"));
    EXPECT_TRUE(xml.contains("ySplit=\"1\" topLeftCell=\"A2\""));
    // The writer stores a width of w characters as w + 0.7109375.
    EXPECT_TRUE(xml.contains("<col min=\"1\" max=\"1\" width=\"40.7109375\"")) << xml.toStdString();
    // Widths have a floor and a ceiling: the 50-character header is held to 40, while the headers
    // of 4 and 3 characters are both raised to 12.
    EXPECT_TRUE(xml.contains("<col min=\"2\" max=\"2\" width=\"12.7109375\""));
    EXPECT_TRUE(xml.contains("<col min=\"3\" max=\"3\" width=\"12.7109375\""));
    const QByteArray styles = archive_entry(path, QStringLiteral("xl/styles.xml"));
    // Colours are stored with a leading FF for full opacity. These matches show that a style
    // exists in the file, not which cell uses it.
    for (const char* expected :
         {"FF1E40AF", "FFDBEAFE", "FFCBD5E1", "horizontal=\"center\"", "horizontal=\"left\""})
        EXPECT_TRUE(styles.contains(expected)) << expected;
}

TEST_F(ExcelStyleFileTest, SimpleWorkbookEdgeCases) {
    const QString path = root() + QStringLiteral("/out.xlsx");
    write_simple_workbook(path, QString(), {QStringLiteral("Họ tên")}, {});
    const WorkbookReader empty(path);
    // An empty sheet name falls back to "Sheet1", and an empty row list still produces the header
    // row.
    EXPECT_EQ(empty.sheet_names(), QStringList{QStringLiteral("Sheet1")});
    EXPECT_EQ(empty.sheets().first().rows(), (QList<QList<Value>>{{QStringLiteral("Họ tên")}}));

    // A second export replaces the first and leaves no temporary file beside it.
    write_simple_workbook(path, QStringLiteral("Mới"), {QStringLiteral("A")}, {{Value(1)}});
    EXPECT_EQ(WorkbookReader(path).sheet_names(), QStringList{QStringLiteral("Mới")});
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.xlsx")});

    // A folder that cannot be made reaches the caller, and nothing is written.
    const QString blocker = write_file(QStringLiteral("blocker"), "x");
    // blocker is a plain file, so no folder can be created beneath it and the call must throw
    // FileError.
    EXPECT_THROW(write_simple_workbook(blocker + QStringLiteral("/sub/out.xlsx"), QString(),
                                       {QStringLiteral("A")}, {}),
                 FileError);
    // A target that is a folder cannot be replaced; the old folder stays.
    QDir().mkpath(root() + QStringLiteral("/taken.xlsx/inside"));
    EXPECT_THROW(
        write_simple_workbook(root() + QStringLiteral("/taken.xlsx"), QString(), {QStringLiteral("A")}, {}),
        FileError);
    EXPECT_TRUE(QFileInfo(root() + QStringLiteral("/taken.xlsx/inside")).isDir());
    // Hidden files are listed too, so a temporary file left by either failed export would show up
    // here. The taken.xlsx folder is absent because only files are listed.
    EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("blocker"), QStringLiteral("out.xlsx")}));
}
