/*
 * Exercises filling cells of an existing xlsx template and saving the result as a new workbook.
 * Each test opens a template, queues values by sheet and cell, saves, and then inspects the
 * output. WorkbookReader shows what the cells mean, while the raw zip entries show which markup
 * survived. File hashes taken before and after a save detect writes to files that had to stay
 * unchanged.
 */
#include "reports/template_filler.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "reports/excel_style.h"
#include "reports/workbook_reader.h"
#include "reports/xlsx_fixture.h"
#include "support/test_env.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

class TemplateFillerTest : public TempEnvTest {};

TEST_F(TemplateFillerTest, FillsAnIndependentTemplateAndKeepsItsStylesMergesAndFormulas) {
    const QString template_path = independent_fixture_path();
    // Taken before the filler opens the template, so the later comparison covers opening, filling
    // and saving.
    const QByteArray template_hash = file_hash(template_path);
    const QString sheet = QStringLiteral("Điểm danh");

    TemplateFiller filler(template_path);
    EXPECT_EQ(filler.sheet_names(), (QStringList{sheet, QStringLiteral("Ghi chú")}));
    // Outer spaces belong to the value and must survive the round trip through XML.
    filler.set_value(sheet, QStringLiteral("B6"), QStringLiteral("  Ghi chú có khoảng trắng "));
    filler.set_value(sheet, QStringLiteral("B3"), Value(20));
    filler.set_value(sheet, QStringLiteral("D3"), DateTime::from_civil(2025, 1, 2));
    filler.set_value(sheet, QStringLiteral("E4"), Value(true));
    // A null value empties the cell, so it reads back as null and not as empty text.
    filler.set_value(sheet, QStringLiteral("A4"), Value());
    // Row 10, column 8 is H10, outside the filled area, so the sheet's dimension has to grow to
    // A1:H10. The control character is not allowed in XML 1.0 and is dropped, while the leading
    // equals sign stays as plain text.
    filler.set_value(sheet, 10, 8, QStringLiteral("=HYPERLINK(\"http://x\")\x01"));
    filler.set_value(sheet, QStringLiteral("C5"), Value(9.75));

    const QString output = root() + QStringLiteral("/out/filled.xlsx");
    EXPECT_EQ(filler.save(output), output);
    EXPECT_EQ(file_hash(template_path), template_hash);

    const WorkbookReader reader(output);
    const WorkbookSheet& filled = *reader.sheet(sheet);
    EXPECT_EQ(filled.cell(QStringLiteral("B6")), Value(QStringLiteral("  Ghi chú có khoảng trắng ")));
    EXPECT_EQ(filled.cell(QStringLiteral("B3")), Value(20));
    // A date is stored as a number, so it reads back as a date only while the cell keeps its
    // style.
    EXPECT_EQ(filled.cell(QStringLiteral("D3")),
              Value(DateTime::from_civil(2025, 1, 2)));  // through the cell's date style
    EXPECT_EQ(filled.cell(QStringLiteral("E4")), Value(true));
    EXPECT_TRUE(filled.cell(QStringLiteral("A4")).is_null());
    EXPECT_EQ(filled.cell(QStringLiteral("H10")), Value(QStringLiteral("=HYPERLINK(\"http://x\")")));
    EXPECT_EQ(filled.cell(QStringLiteral("C5")), Value(9.75));
    // Untouched cells read as before.
    EXPECT_EQ(filled.cell(QStringLiteral("A3")), Value(QStringLiteral("Nguyễn Văn An")));
    EXPECT_EQ(filled.cell(QStringLiteral("D4")), Value(DateTime::from_civil(2024, 12, 31, 13, 30)));

    const auto before = entries_of(template_path);
    const auto after = entries_of(output);
    // The package must hold the same parts as the template. Styles and the second sheet, which
    // receives no value, are compared byte for byte.
    EXPECT_EQ(after.keys(), before.keys());
    EXPECT_EQ(after.value(QStringLiteral("xl/styles.xml")), before.value(QStringLiteral("xl/styles.xml")));
    EXPECT_EQ(after.value(QStringLiteral("xl/worksheets/sheet2.xml")),
              before.value(QStringLiteral("xl/worksheets/sheet2.xml")));
    const QByteArray xml = after.value(QStringLiteral("xl/worksheets/sheet1.xml"));
    // Fragments of the sheet's markup that must appear literally. B6 switches to inline text yet
    // keeps style 7, and D3 keeps style 3 without a type attribute, which makes it a number. The
    // merge, column width and formula must come through the rewrite intact.
    for (const char* kept :
         {"<mergeCell ref=\"A1:D1\"/>", "<f>B3+B4</f>", "<c r=\"B6\" s=\"7\" t=\"inlineStr\">",
          "<c r=\"D3\" s=\"3\">", "<col width=\"24\" customWidth=\"1\" min=\"1\" max=\"1\"/>",
          "<dimension ref=\"A1:H10\"/>", "<row r=\"5\"><c r=\"C5\"><v>9.75</v></c></row>"})
        EXPECT_TRUE(xml.contains(kept)) << kept << "\n" << xml.toStdString();
    // A text is never turned into a formula.
    EXPECT_EQ(xml.count("<f>"), 1);
    // B3 has changed, so any stored result of B3+B4 is out of date; this flag makes the
    // spreadsheet recalculate on opening.
    EXPECT_TRUE(after.value(QStringLiteral("xl/workbook.xml")).contains("fullCalcOnLoad=\"1\""));
}

TEST_F(TemplateFillerTest, FillsAStyleKitWorkbookAndDropsTheCalculationChain) {
    // A workbook of the style kit, used as a template: shared strings stay shared.
    const QString kit = write_simple_workbook(
        root() + QStringLiteral("/kit.xlsx"), QStringLiteral("Danh sách"),
        {QStringLiteral("Họ tên"), QStringLiteral("Điểm")}, {{QStringLiteral("An"), Value(8)}});
    TemplateFiller kit_filler(kit);
    kit_filler.set_value(QStringLiteral("Danh sách"), QStringLiteral("B2"), Value(9.5));
    // Row 3 lies below the existing data, so the filler has to create it. B3 is never set and
    // reads back as null.
    kit_filler.set_value(QStringLiteral("Danh sách"), QStringLiteral("A3"), QStringLiteral("Bình"));
    const QString kit_out = kit_filler.save(root() + QStringLiteral("/kit_out.xlsx"));
    const WorkbookReader kit_reader(kit_out);
    EXPECT_EQ(kit_reader.sheets().first().rows(),
              (QList<QList<Value>>{{QStringLiteral("Họ tên"), QStringLiteral("Điểm")},
                                   {QStringLiteral("An"), Value(9.5)},
                                   {QStringLiteral("Bình"), Value()}}));

    // A template with a calculation chain and a calcPr of its own.
    const QByteArray sheet = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"><dimension ref="A1:B1"/><sheetData><row r="1" spans="1:2" x14ac:dyDescent="0.25"><c r="A1"><v>1</v></c><c r="B1"><f>A1*2</f><v>2</v></c></row></sheetData></worksheet>)";
    const QString chained = root() + QStringLiteral("/chained.xlsx");
    ASSERT_TRUE(write_zip(chained, minimal_workbook(sheet)));
    TemplateFiller filler(chained);
    filler.set_value(QStringLiteral("Data"), QStringLiteral("A1"), Value(5));
    filler.set_value(QStringLiteral("Data"), QStringLiteral("C1"), QStringLiteral("mới"));
    const auto after = entries_of(filler.save(root() + QStringLiteral("/chained_out.xlsx")));
    // The chain has to go from three places together: the part itself, its relationship and its
    // content type. A leftover reference would point to a part that no longer exists.
    EXPECT_FALSE(after.contains(QStringLiteral("xl/calcChain.xml")));
    EXPECT_FALSE(after.value(QStringLiteral("xl/_rels/workbook.xml.rels")).contains("calcChain"));
    EXPECT_TRUE(after.value(QStringLiteral("xl/_rels/workbook.xml.rels")).contains("worksheets/sheet1.xml"));
    EXPECT_FALSE(after.value(QStringLiteral("[Content_Types].xml")).contains("calcChain"));
    // The existing calcPr is extended, not replaced: calcId stays and the recalculation flag is
    // added.
    EXPECT_TRUE(after.value(QStringLiteral("xl/workbook.xml"))
                    .contains("<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/>"));
    const QByteArray filled = after.value(QStringLiteral("xl/worksheets/sheet1.xml"));
    // The spans hint of 1:2 is gone because the new C1 lies outside it, while the row's other
    // attribute is kept.
    EXPECT_TRUE(filled.contains("<row r=\"1\" x14ac:dyDescent=\"0.25\">")) << filled.toStdString();
    // C1 must follow B1, as cells in a row run in column order. The stored 2 is left as it was, so
    // the correct 10 depends on recalculation at load.
    EXPECT_TRUE(filled.contains("<c r=\"B1\"><f>A1*2</f><v>2</v></c><c r=\"C1\" t=\"inlineStr\">"));
    // The row still uses this prefix, and without its declaration the sheet would not be
    // well-formed XML.
    EXPECT_TRUE(filled.contains("xmlns:x14ac="));
}

TEST_F(TemplateFillerTest, RefusesWhatWouldBreakTheTemplate) {
    // A1 is the anchor that holds the text of shared formula 0; A2 refers to it by index alone.
    // Overwriting A1 would therefore leave A2 without a formula.
    const QByteArray sheet =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1"><f t="shared" ref="A1:A3" si="0">B1*2</f><v>0</v></c></row><row r="2"><c r="A2"><f t="shared" si="0"/><v>0</v></c></row></sheetData></worksheet>)";
    const QString path = root() + QStringLiteral("/shared.xlsx");
    ASSERT_TRUE(write_zip(path, minimal_workbook(sheet)));

    TemplateFiller filler(path);
    // An unknown sheet, a malformed reference and row 0 are refused as soon as the value is set;
    // rows count from 1.
    EXPECT_THROW(filler.set_value(QStringLiteral("Không có"), QStringLiteral("A1"), Value(1)),
                 ValidationError);
    EXPECT_THROW(filler.set_value(QStringLiteral("Data"), QStringLiteral("1A"), Value(1)), ValidationError);
    EXPECT_THROW(filler.set_value(QStringLiteral("Data"), 0, 1, Value(1)), ValidationError);

    // A cell that only uses the shared formula may take a value.
    filler.set_value(QStringLiteral("Data"), QStringLiteral("A2"), Value(7));
    const QString output = root() + QStringLiteral("/shared_out.xlsx");
    filler.save(output);
    EXPECT_EQ(WorkbookReader(output).sheets().first().cell(2, 1), Value(7));

    // Its anchor may not, and a refused save leaves the earlier file alone.
    const QByteArray saved = file_hash(output);
    // Setting the anchor raises nothing yet. The conflict is reported by save, so callers must be
    // ready for a ValidationError there too.
    filler.set_value(QStringLiteral("Data"), QStringLiteral("A1"), Value(1));
    EXPECT_THROW(filler.save(output), ValidationError);
    // The output already exists from the first save, so an equal hash shows that the failed one
    // neither truncated nor replaced it.
    EXPECT_EQ(file_hash(output), saved);

    // The constructor itself reports a missing template, before any value can be set.
    EXPECT_THROW(TemplateFiller{root() + QStringLiteral("/missing.xlsx")}, FileError);
}
