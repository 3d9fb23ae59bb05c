/*
 * Checks WorkbookEditor by building a small two-sheet .xlsx in a temporary folder, editing it and
 * looking at what was saved. Most tests take the same path: write the template, open an editor on
 * it, apply edits, save under another name, then open the result again. The result is judged on up
 * to three levels: through a second WorkbookEditor for formulas, names and styles, through
 * WorkbookReader for cell values, and through the raw XML parts where the exact markup matters.
 * The expected numbers all derive from the row layout of the template, so moving a row there means
 * recalculating them throughout. The last test leaves the template aside and feeds in malformed or
 * deeply nested workbooks.
 */
#include "reports/workbook_editor.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "reports/workbook_reader.h"
#include "reports/xlsx_fixture.h"
#include "support/test_env.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The sheet names as the workbook part below spells them. Their non-ASCII letters, and the space
// in the second, bring UTF-8 decoding and the quoting of sheet names in formulas into the tests.
const QString JOURNAL = QString::fromUtf8("Sổ");
const QString NOTES = QString::fromUtf8("Ghi chú");

// A journal sheet shaped like the real templates: a title merged across the
// top, a header in row 4, data rows 5..44 (row 5 is the styled pattern, with
// C:D merged), a SUBTOTAL over them in row 45, a signature line merged below,
// conditional formatting and a validation over the data, a print area and
// print titles; a second sheet points at the total.
QString write_journal_template(const QString& path) {
    // Only rows 1, 4, 5, 20, 45, 46 and 50 exist in the XML; the gaps are real, so a data row such
    // as 6 has no element until an edit creates it. E20 mixes a relative with an absolute
    // reference, to show that both follow a row shift. E50 is there to hold the dimension and the
    // print area out to row 50. The cached 7 in E45 is the stale result that the fill test expects
    // to vanish.
    const QByteArray journal = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><dimension ref="A1:E50"/><sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="15"/><cols><col min="1" max="5" width="10" customWidth="1"/></cols><sheetData><row r="1" spans="1:5" ht="24" customHeight="1"><c r="A1" s="1" t="inlineStr"><is><t>Tiêu đề</t></is></c></row><row r="4"><c r="A4" t="inlineStr"><is><t>STT</t></is></c><c r="E4" t="inlineStr"><is><t>Tiền</t></is></c></row><row r="5" ht="18" customHeight="1"><c r="A5" s="3"/><c r="B5" s="2"/><c r="C5" s="3"/><c r="D5" s="3"/><c r="E5" s="3"><v>7</v></c></row><row r="20"><c r="E20"><f>E19+$E$5</f><v>7</v></c></row><row r="45"><c r="A45" t="inlineStr"><is><t>Tổng</t></is></c><c r="E45" s="3"><f>SUBTOTAL(9,E5:E44)</f><v>7</v></c></row><row r="46"><c r="A46" t="inlineStr"><is><t>Người lập</t></is></c></row><row r="50"><c r="E50"><v>1</v></c></row></sheetData><mergeCells count="3"><mergeCell ref="A1:E1"/><mergeCell ref="C5:D5"/><mergeCell ref="A46:E46"/></mergeCells><conditionalFormatting sqref="E5:E44"><cfRule type="expression" dxfId="0" priority="1"><formula>E5&lt;0</formula></cfRule></conditionalFormatting><dataValidations count="1"><dataValidation type="date" sqref="B5:B44"><formula1>1</formula1></dataValidation></dataValidations><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/><pageSetup paperSize="9" orientation="landscape"/></worksheet>)";
    // A1 refers to the total through a quoted sheet name. B1 holds the same sheet and cell inside
    // a string literal, followed by a real unquoted reference, so a plain text replacement over
    // the formula would damage the literal.
    const QByteArray notes = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1"><f>'Sổ'!E45*2</f><v>14</v></c><c r="B1"><f>"Sổ!E45"&amp;Sổ!A1</f></c></row></sheetData></worksheet>)";
    // The s attributes of the cells are zero-based positions in cellXfs: 0 is plain, 1 the bold
    // italic red title font, 2 the custom date format 164, and 3 the built-in number format 4,
    // which has no formatCode in the file. Inserting an xf in the middle would renumber the styles
    // the tests expect.
    const QByteArray styles = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/></numFmts><fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><i val="1"/><sz val="13"/><color rgb="FFFF0000"/><name val="Times New Roman"/></font></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0"/></cellStyleXfs><cellXfs count="4"><xf numFmtId="0" fontId="0"/><xf numFmtId="0" fontId="1" applyFont="1"/><xf numFmtId="164" fontId="0" applyNumberFormat="1"/><xf numFmtId="4" fontId="0" applyNumberFormat="1"/></cellXfs></styleSheet>)";
    // localSheetId is the zero-based position of a sheet in the sheets list, not its sheetId, so
    // names scoped to a sheet have to be renumbered when sheets are added or removed before it.
    // Tong has no localSheetId and is global. The package has no docProps/core.xml, which lets the
    // title test see that part being created.
    const QList<std::pair<QString, QByteArray>> parts = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><bookViews><workbookView activeTab="0"/></bookViews><sheets><sheet name="Sổ" sheetId="1" r:id="rId1"/><sheet name="Ghi chú" sheetId="2" r:id="rId2"/></sheets><definedNames><definedName name="_xlnm.Print_Area" localSheetId="0">'Sổ'!$A$1:$E$50</definedName><definedName name="_xlnm.Print_Titles" localSheetId="0">'Sổ'!$4:$4</definedName><definedName name="Tong">'Sổ'!$E$45</definedName><definedName name="_xlnm.Print_Area" localSheetId="1">'Ghi chú'!$A$1:$B$2</definedName></definedNames><calcPr calcId="191029"/></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)"},
        {"xl/styles.xml", styles},
        {"xl/worksheets/sheet1.xml", journal},
        {"xl/worksheets/sheet2.xml", notes},
    };
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns one.
    EXPECT_TRUE(write_zip(path, parts));
    return path;
}

}  // namespace

// Takes its working folder from TempEnvTest through root(); the template and the saved workbooks
// both go there under different names, so saving does not write over the input.
class WorkbookEditorTest : public TempEnvTest {
protected:
    QString make_template() { return write_journal_template(root() + QStringLiteral("/journal.xlsx")); }
};

// Runs inserts and deletes through one table of expectations. Each case starts from the original
// template, so the shifts do not add up from one case to the next.
TEST_F(WorkbookEditorTest, InsertingAndDeletingRowsMovesEverythingThatPointsAtThem) {
    // The strings are the state after the edit. An empty conditional means that both the
    // conditional formatting and the validation must be gone, and an empty moved_formula means
    // that row 20 itself was deleted, leaving no formula to look up.
    struct Case {
        const char* what;
        bool insert;
        int at;
        int count;
        QString total_cell, total_formula, signature_merge, conditional, validation, print_area, print_titles,
            dimension, notes_formula, moved_formula;
    };
    // A reference moves by count when its row is at or below the insert. With 40 rows inserted at
    // 10, E5:E44 keeps its start and ends at 84, and the total goes from row 45 to 85. Inserted at
    // 3, both ends move and give E45:E84. Deleting rows 10 to 19 pulls E44 back to E34 and turns
    // the reference to E19 into #REF!, while deleting 5 to 44 leaves nothing of the range, so the
    // whole of it becomes #REF!.
    const QList<Case> cases = {
        {"40 rows inside the data", true, 10, 40, "E85", "SUBTOTAL(9,E5:E84)", "A86:E86", "E5:E84", "B5:B84",
         "'Sổ'!$A$1:$E$90", "'Sổ'!$4:$4", "A1:E90", "'Sổ'!E85*2", "E59+$E$5"},
        {"40 rows above everything", true, 3, 40, "E85", "SUBTOTAL(9,E45:E84)", "A86:E86", "E45:E84",
         "B45:B84", "'Sổ'!$A$1:$E$90", "'Sổ'!$44:$44", "A1:E90", "'Sổ'!E85*2", "E59+$E$45"},
        {"10 rows deleted inside the data", false, 10, 10, "E35", "SUBTOTAL(9,E5:E34)", "A36:E36", "E5:E34",
         "B5:B34", "'Sổ'!$A$1:$E$40", "'Sổ'!$4:$4", "A1:E40", "'Sổ'!E35*2", "#REF!+$E$5"},
        {"every data row deleted", false, 5, 40, "E5", "SUBTOTAL(9,#REF!)", "A6:E6", "", "",
         "'Sổ'!$A$1:$E$10", "'Sổ'!$4:$4", "A1:E10", "'Sổ'!E5*2", ""},
    };
    const QString path = make_template();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkbookEditor editor(path);
        if (c.insert)
            editor.insert_rows(QString::fromUtf8("sổ"), c.at, c.count);  // names compare case-folded
        else
            editor.delete_rows(JOURNAL, c.at, c.count);
        // The cases share one output name, so each result has to be checked before the next case
        // saves.
        const QString output = editor.save(root() + QStringLiteral("/rows.xlsx"));

        const WorkbookEditor saved(output);
        EXPECT_EQ(saved.formula(JOURNAL, c.total_cell), c.total_formula);
        EXPECT_TRUE(saved.merged_ranges(JOURNAL).contains(c.signature_merge))
            << saved.merged_ranges(JOURNAL).join(u' ').toStdString();
        EXPECT_TRUE(saved.merged_ranges(JOURNAL).contains(QStringLiteral("A1:E1")));
        EXPECT_EQ(saved.defined_name(QStringLiteral("_xlnm.Print_Area"), JOURNAL), c.print_area);
        EXPECT_EQ(saved.defined_name(QStringLiteral("_xlnm.Print_Titles"), JOURNAL), c.print_titles);
        // mid(1) drops the column letter: "E85" gives "85", and the global name must then read
        // 'Sổ'!$E$85.
        EXPECT_EQ(saved.defined_name(QStringLiteral("Tong")), "'Sổ'!$E$" + c.total_cell.mid(1));
        EXPECT_EQ(saved.formula(NOTES, QStringLiteral("A1")), c.notes_formula);
        // Text that only looks like a reference stays; so does another sheet's print area.
        EXPECT_EQ(saved.formula(NOTES, QStringLiteral("B1")), "\"Sổ!E45\"&Sổ!A1");
        EXPECT_EQ(saved.defined_name(QStringLiteral("_xlnm.Print_Area"), NOTES), "'Ghi chú'!$A$1:$B$2");
        if (!c.moved_formula.isEmpty()) {
            // The formula starts in E20. Both inserts lie above it and move it down 40 rows to
            // E60; deleting rows 10 to 19 moves it up to E10.
            EXPECT_EQ(saved.formula(JOURNAL, c.insert ? "E60" : "E10"), c.moved_formula);
        }

        const WorkbookReader reader(output);
        const WorkbookSheet& sheet = *reader.sheet(JOURNAL);
        // Cuts the row out of the merge's first corner: in "A86:E86" the colon is at index 3, so
        // mid(1, 2) gives "86". Reading the signature text there shows that the cell moved
        // together with its merge.
        const int signature_row = c.signature_merge.mid(1, c.signature_merge.indexOf(u':') - 1).toInt();
        EXPECT_EQ(sheet.cell(signature_row, 1), Value(QString::fromUtf8("Người lập")));
        EXPECT_EQ(sheet.cell(1, 1), Value(QString::fromUtf8("Tiêu đề")));

        // The dimension, conditional format and validation ranges are checked in the markup
        // itself. The sheet part can be asked for by its original name because row edits do not
        // rename parts.
        const QByteArray xml = entries_of(output).value(QStringLiteral("xl/worksheets/sheet1.xml"));
        EXPECT_TRUE(xml.contains(QByteArray("<dimension ref=\"" + c.dimension.toUtf8() + "\"/>")))
            << xml.toStdString();
        // A range whose rows were all deleted must take its element with it; an empty sqref left
        // behind would not be a valid range.
        if (c.conditional.isEmpty()) {
            EXPECT_FALSE(xml.contains("conditionalFormatting"));
            EXPECT_FALSE(xml.contains("dataValidation"));
        } else {
            EXPECT_TRUE(
                xml.contains(QByteArray("<conditionalFormatting sqref=\"" + c.conditional.toUtf8() + "\">")));
            EXPECT_TRUE(xml.contains(QByteArray("sqref=\"" + c.validation.toUtf8() + "\"")));
        }
        // Row heights move with their rows.
        const int pattern_row = c.insert && c.at <= 5 ? 5 + c.count : 5;
        if (c.insert || c.at > 5) {
            EXPECT_EQ(saved.row_height(JOURNAL, pattern_row), 18.0);
        }
    }
}

// Walks through filling a report: shrink the data to the pattern row, grow it to the size needed,
// copy the look, write the values, save. The order matters, because the insert relies on the total
// standing directly below the pattern row and the style copy relies on the new rows being there.
TEST_F(WorkbookEditorTest, FillsDataRowsShapedLikeThePatternRow) {
    const QString path = make_template();
    // Taken before the editor opens the file and compared after saving, to show that edits reach
    // only the output and that the template can be used again.
    const QByteArray template_hash = file_hash(path);
    WorkbookEditor editor(path);
    // Only the pattern row stays above the total; the data rows go in below
    // it and the total, the conditional format and the validation on the
    // pattern row take them.
    editor.delete_rows(JOURNAL, 6, 39);
    // An ASSERT, as the row numbers from here on hold only if the total went from row 45 to row 6
    // (45 - 39). It also shows that an edit can be read back from the same editor before saving.
    ASSERT_EQ(editor.formula(JOURNAL, QStringLiteral("E6")), "SUBTOTAL(9,E5:E5)");
    // Row 6 is just past the end of E5:E5, so the new rows are not inside the range. This call
    // passes true as its last argument and expects the ranges ending at row 5 to take in the new
    // rows: E5:E5 becomes E5:E45 and the total lands in row 46.
    editor.insert_rows(JOURNAL, 6, 40, true);
    // Brings over more than cell styles: the checks on row 30 also expect the height of 18 and a
    // C:D merge of its own.
    editor.copy_row_style(JOURNAL, 5, 6, 45);
    // Rows 5 to 45 make 41 data rows, the pattern row included. Column 4 is left out because C:D
    // is merged in these rows and column 3 is the cell that holds the merge's value.
    for (int row = 5; row <= 45; ++row) {
        editor.set_value(JOURNAL, row, 1, Value(row - 4));
        editor.set_value(JOURNAL, row, 2, DateTime::from_civil(2025, 1, 2));
        // Text starting with an equals sign must stay text. Were it stored as a formula, data
        // typed by a user could turn into a calculation when the workbook is opened.
        editor.set_value(JOURNAL, row, 3, QStringLiteral("=1+1"));
        editor.set_value(JOURNAL, row, 5, Value(1.5));
    }
    EXPECT_EQ(editor.formula(JOURNAL, QStringLiteral("E46")), "SUBTOTAL(9,E5:E45)");
    // The leading equals sign is accepted but not stored, since the f element holds a formula
    // without it; the saved markup is E46*2.
    editor.set_formula(JOURNAL, QStringLiteral("E48"), QStringLiteral("=E46*2"));
    // The literal is split because a hex escape takes in as many hex digits as follow, and b is
    // one: "\x01b" would be the single character 0x1B. The control character is not allowed in XML
    // 1.0 and is dropped on writing, leaving "ab".
    editor.set_value(JOURNAL, QStringLiteral("A48"),
                     QStringLiteral("a\x01"
                                    "b"));
    // A null Value empties the cell, here the total's label. The neighbouring total in E46 has to
    // stay.
    editor.set_value(JOURNAL, QStringLiteral("A46"), Value());
    const QString output = editor.save(root() + QStringLiteral("/filled.xlsx"));
    EXPECT_EQ(file_hash(path), template_hash);

    const WorkbookEditor saved(output);
    EXPECT_EQ(saved.row_height(JOURNAL, 30), 18.0);
    EXPECT_EQ(saved.style_index(JOURNAL, QStringLiteral("B30")), 2);
    EXPECT_EQ(saved.style_index(JOURNAL, QStringLiteral("E45")), 3);
    EXPECT_TRUE(saved.merged_ranges(JOURNAL).contains(QStringLiteral("C30:D30")));
    EXPECT_EQ(saved.value(JOURNAL, QStringLiteral("B30")), Value(DateTime::from_civil(2025, 1, 2)));
    EXPECT_EQ(saved.value(JOURNAL, QStringLiteral("C30")), Value(QStringLiteral("=1+1")));
    // Column 1 holds row - 4, so row 30 carries 26.
    EXPECT_EQ(saved.value(JOURNAL, QStringLiteral("A30")), Value(26));
    EXPECT_EQ(saved.value(JOURNAL, QStringLiteral("A48")), Value(QStringLiteral("ab")));
    EXPECT_TRUE(saved.value(JOURNAL, QStringLiteral("A46")).is_null());
    // The signature row went from 46 to 7 with the delete and to 47 with the insert, and its merge
    // followed both steps.
    EXPECT_TRUE(saved.merged_ranges(JOURNAL).contains(QStringLiteral("A47:E47")));
    EXPECT_EQ(saved.defined_name(QStringLiteral("_xlnm.Print_Titles"), JOURNAL), "'Sổ'!$4:$4");

    const QByteArray xml = entries_of(output).value(QStringLiteral("xl/worksheets/sheet1.xml"));
    // Excel counts days so that 1 January 2025 is 45658, which makes 2 January 45659. The date is
    // stored as that plain number and looks like a date only through style 2.
    EXPECT_TRUE(xml.contains("<c r=\"B30\" s=\"2\"><v>45659</v></c>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<c r=\"C30\" s=\"3\" t=\"inlineStr\"><is><t>=1+1</t></is></c>"));
    // A new formula is written without a v element, as the editor has no result for it. The
    // fullCalcOnLoad flag checked further down asks the spreadsheet program to calculate when it
    // opens the file.
    EXPECT_TRUE(xml.contains("<c r=\"E48\"><f>E46*2</f></c>"));
    // The moved total lost its stale result, so any program computes it.
    EXPECT_TRUE(xml.contains("<c r=\"E46\" s=\"3\"><f>SUBTOTAL(9,E5:E45)</f></c>"));
    EXPECT_FALSE(xml.contains("<f>1+1"));
    EXPECT_TRUE(xml.contains("<conditionalFormatting sqref=\"E5:E45\">"));
    EXPECT_TRUE(xml.contains("<dataValidation type=\"date\" sqref=\"B5:B45\">"));
    EXPECT_TRUE(entries_of(output).value(QStringLiteral("xl/workbook.xml")).contains("fullCalcOnLoad=\"1\""));
    const WorkbookReader reader(output);
    EXPECT_EQ(reader.sheet(JOURNAL)->cell(QStringLiteral("C45")), Value(QStringLiteral("=1+1")));

    // A shared formula's anchor is refused.
    EXPECT_THROW(editor.set_value(QStringLiteral("Không có"), 1, 1, Value(1)), ValidationError);
    EXPECT_THROW(editor.set_value(JOURNAL, QStringLiteral("1A"), Value(1)), ValidationError);
}

// Makes the same edits twice, cell by cell and through stream_rows, and demands identical bytes in
// each package part. The cell-by-cell result serves as the reference, so a change in how set_value
// writes a cell has to be matched in the streaming writer.
TEST_F(WorkbookEditorTest, StreamedRowsComeOutAsRowsSetOneByOne) {
    // The pattern row's merge would cover streamed cells: it goes first.
    const QString path = make_template();
    // Gives both editors the same starting point. The insert at 45 pushes the total to row 75 and
    // so leaves rows 5 to 74 free for data. The title is set before any streaming, so the
    // comparison also covers an ordinary edit in the same sheet.
    const auto prepared = [&] {
        WorkbookEditor editor(path);
        editor.unmerge_range(JOURNAL, QStringLiteral("C5:D5"));
        editor.insert_rows(JOURNAL, 45, 30);
        editor.set_value(JOURNAL, QStringLiteral("A1"), QStringLiteral("Trung tâm"));
        return editor;
    };
    // Rows 5..44 are the template's own (row 20 holds a formula), 45..74 new
    // and styled like row 5; the values cover every kind, texts with blanks
    // at their ends, empty and with characters to escape or drop, and short
    // rows whose last cells are emptied; column 6 is beyond the pattern's.
    const auto values_of = [](int row) {
        QList<Value> values{Value(row), DateTime::from_civil(2025, 1, row % 28 + 1),
                            QString(QStringLiteral(" Nguyễn ") + QString::number(row)), Value(row % 2 == 0),
                            Value(row * 1.25)};
        if (row % 5 == 0) {
            values[2] = QString();
            values[4] = QStringLiteral("a & <b> \"c\"\n\x01");
        }
        if (row % 7 == 0)
            values.resize(2);
        return values;
    };
    // 5 + 70 - 1 = 74 is the last streamed row, directly above the moved total. Six columns are
    // one more than values_of supplies, so the sixth is empty in each row.
    constexpr int FIRST = 5, COUNT = 70, PATTERN = 5, COLUMNS = 6;

    WorkbookEditor by_cell = prepared();
    // Rows the template does not hold take the pattern's style.
    by_cell.copy_row_style(JOURNAL, PATTERN, 6, 19);
    // Row 20 is passed over because the template already holds it with a style of its own. The
    // comparison succeeds only if streaming also leaves the style of an existing row alone.
    by_cell.copy_row_style(JOURNAL, PATTERN, 21, FIRST + COUNT - 1);
    for (int row = FIRST; row < FIRST + COUNT; ++row) {
        const QList<Value> values = values_of(row);
        // QList::value returns a default Value for an index past the end, so short rows and column
        // 6 become null writes, which clear what the template had there.
        for (int column = 1; column <= COLUMNS; ++column)
            by_cell.set_value(JOURNAL, row, column, values.value(column - 1));
    }
    WorkbookEditor streamed = prepared();
    streamed.stream_rows(JOURNAL, FIRST, COUNT, PATTERN, COLUMNS, values_of);
    // Once a sheet has streamed rows, changing its row structure is a programming error and raises
    // std::logic_error, even at row 80, below the streamed block. Inserts and deletes therefore
    // belong before stream_rows.
    EXPECT_THROW(streamed.insert_rows(JOURNAL, 80, 1), std::logic_error);

    const auto expected = entries_of(by_cell.save(root() + QStringLiteral("/by_cell.xlsx")));
    const auto got = entries_of(streamed.save(root() + QStringLiteral("/streamed.xlsx")));
    // The part names are compared first, as a hard stop, so that a missing or additional part is
    // reported as such rather than as a difference in content.
    ASSERT_EQ(got.keys(), expected.keys());
    for (const QString& part : expected.keys())
        EXPECT_EQ(got.value(part).toStdString(), expected.value(part).toStdString()) << part.toStdString();
    const WorkbookReader reader(root() + QStringLiteral("/streamed.xlsx"));
    EXPECT_EQ(reader.sheet(JOURNAL)->cell(QStringLiteral("C61")), Value(QStringLiteral(" Nguyễn 61")));
    EXPECT_EQ(reader.sheet(JOURNAL)->cell(QStringLiteral("E74")), Value(74 * 1.25));
    // Row 70 is one of the shortened rows, so its third column was never supplied and must read as
    // null.
    EXPECT_TRUE(reader.sheet(JOURNAL)->cell(QStringLiteral("C70")).is_null());

    // A merge over the streamed rows or over the pattern is refused.
    WorkbookEditor merged(path);
    EXPECT_THROW(merged.stream_rows(JOURNAL, 5, 10, 5, 5, values_of), ValidationError);
    EXPECT_THROW(merged.stream_rows(JOURNAL, 40, 10, 5, 5, values_of), ValidationError);
    EXPECT_NO_THROW(merged.stream_rows(JOURNAL, 6, 10, 6, 5, values_of));
}

// Follows a cell's style index to its font and number format. A1 covers both ways of switching an
// attribute on, a bare b element and i with val="1". Number format 4 is built in, so the file has
// no code for it and number_format_code stays empty.
TEST_F(WorkbookEditorTest, ReadsFontsAndNumberFormats) {
    const WorkbookEditor editor(make_template());
    const CellFormat title = editor.cell_format(JOURNAL, QStringLiteral("A1"));
    EXPECT_EQ(title.font_name, "Times New Roman");
    EXPECT_EQ(title.font_size, 13.0);
    EXPECT_TRUE(title.bold);
    EXPECT_TRUE(title.italic);
    EXPECT_EQ(title.font_color, "FFFF0000");
    const CellFormat date = editor.cell_format(JOURNAL, QStringLiteral("B5"));
    EXPECT_EQ(date.number_format_id, 164);
    EXPECT_EQ(date.number_format_code, "dd/mm/yyyy");
    EXPECT_EQ(date.font_name, "Calibri");
    EXPECT_FALSE(date.bold);
    const CellFormat money = editor.cell_format(JOURNAL, QStringLiteral("E5"));
    EXPECT_EQ(money.number_format_id, 4);
    EXPECT_TRUE(money.number_format_code.isEmpty());
    EXPECT_EQ(editor.value(JOURNAL, QStringLiteral("E5")), Value(7));
    EXPECT_EQ(editor.value(JOURNAL, QStringLiteral("A4")), Value(QStringLiteral("STT")));
}

// Copies, renames and removes sheets, then checks that the names, formulas, relationships and
// content types still agree with the sheets that are left. The second half works on the file saved
// by the first, so a mistake in copying shows up there as well.
TEST_F(WorkbookEditorTest, CopiesRenamesAndRemovesSheetsWithoutDanglingParts) {
    const QString path = make_template();
    WorkbookEditor editor(path);
    editor.copy_sheet(JOURNAL, QString::fromUtf8("Tháng 1"));
    // Position 0 puts the copy in front of the other sheets, which moves each later sheet's
    // localSheetId up by one. Without a position, as in the call above, the copy goes to the end.
    editor.copy_sheet(JOURNAL, QString::fromUtf8("Tháng 0"), 0);
    // Sheet names are compared without regard to case, so this one collides with the copy just
    // made. The next is refused for its slash, a character that Excel forbids in sheet names.
    EXPECT_THROW(editor.copy_sheet(JOURNAL, QString::fromUtf8("THÁNG 1")), ValidationError);
    EXPECT_THROW(editor.copy_sheet(JOURNAL, QStringLiteral("a/b")), ValidationError);
    editor.rename_sheet(JOURNAL, QString::fromUtf8("Sổ chính"));
    // Written to the copy only. Further down the source's B5 must still be null, which shows that
    // the two sheets do not share cell data.
    editor.set_value(QString::fromUtf8("Tháng 1"), QStringLiteral("B5"), DateTime::from_civil(2025, 3, 1));
    const QString copied = editor.save(root() + QStringLiteral("/copied.xlsx"));

    const WorkbookEditor saved(copied);
    EXPECT_EQ(saved.sheet_names(), (QStringList{QString::fromUtf8("Tháng 0"), QString::fromUtf8("Sổ chính"),
                                                NOTES, QString::fromUtf8("Tháng 1")}));
    for (const char* name : {"Tháng 0", "Tháng 1"}) {
        SCOPED_TRACE(name);
        const QString sheet = QString::fromUtf8(name);
        EXPECT_EQ(saved.merged_ranges(sheet), saved.merged_ranges(QString::fromUtf8("Sổ chính")));
        EXPECT_EQ(saved.style_index(sheet, QStringLiteral("B5")), 2);
        EXPECT_EQ(saved.row_height(sheet, 5), 18.0);
        EXPECT_EQ(saved.formula(sheet, QStringLiteral("E45")), "SUBTOTAL(9,E5:E44)");
        EXPECT_EQ(saved.defined_name(QStringLiteral("_xlnm.Print_Area"), sheet),
                  "'" + sheet + "'!$A$1:$E$50");
        EXPECT_EQ(saved.defined_name(QStringLiteral("_xlnm.Print_Titles"), sheet), "'" + sheet + "'!$4:$4");
    }
    // Renaming carried the names and the other sheet's formula along.
    EXPECT_EQ(saved.defined_name(QStringLiteral("_xlnm.Print_Area"), QString::fromUtf8("Sổ chính")),
              "'Sổ chính'!$A$1:$E$50");
    EXPECT_EQ(saved.defined_name(QStringLiteral("Tong")), "'Sổ chính'!$E$45");
    EXPECT_EQ(saved.formula(NOTES, QStringLiteral("A1")), "'Sổ chính'!E45*2");
    EXPECT_EQ(saved.defined_name(QStringLiteral("_xlnm.Print_Area"), NOTES), "'Ghi chú'!$A$1:$B$2");
    EXPECT_EQ(saved.value(QString::fromUtf8("Tháng 1"), QStringLiteral("B5")),
              Value(DateTime::from_civil(2025, 3, 1)));
    EXPECT_TRUE(saved.value(QString::fromUtf8("Sổ chính"), QStringLiteral("B5")).is_null());

    const WorkbookReader reader(copied);
    EXPECT_EQ(reader.sheet(QString::fromUtf8("Tháng 0"))->cell(46, 1), Value(QString::fromUtf8("Người lập")));
    auto entries = entries_of(copied);
    const QByteArray types = entries.value(QStringLiteral("[Content_Types].xml"));
    const QByteArray rels = entries.value(QStringLiteral("xl/_rels/workbook.xml.rels"));
    // New parts take the next free numbers in the order of the calls, not of the tabs: sheet3.xml
    // is "Tháng 1" and sheet4.xml is "Tháng 0". A part has to appear in the content types, the
    // relationships and the package itself to be a usable sheet.
    for (const char* part : {"sheet3.xml", "sheet4.xml"}) {
        EXPECT_TRUE(types.contains(part)) << part;
        EXPECT_TRUE(rels.contains(part)) << part;
        EXPECT_TRUE(entries.contains(QStringLiteral("xl/worksheets/") + part)) << part;
    }
    // Only the source stays the selected tab.
    EXPECT_FALSE(entries.value(QStringLiteral("xl/worksheets/sheet3.xml")).contains("tabSelected"));

    // Removing the original (first of its names, and the target of a global
    // one) leaves nothing pointing at it; later sheets' names move down.
    WorkbookEditor trimmed(copied);
    trimmed.remove_sheet(QString::fromUtf8("sổ chính"));
    trimmed.remove_sheet(QString::fromUtf8("Tháng 0"));
    // The sheet is already gone, so a second removal raises ValidationError instead of passing
    // silently.
    EXPECT_THROW(trimmed.remove_sheet(QString::fromUtf8("Sổ chính")), ValidationError);
    const QString removed = trimmed.save(root() + QStringLiteral("/removed.xlsx"));
    entries = entries_of(removed);
    EXPECT_FALSE(entries.contains(QStringLiteral("xl/worksheets/sheet1.xml")));
    EXPECT_FALSE(entries.contains(QStringLiteral("xl/worksheets/sheet4.xml")));
    const QByteArray workbook = entries.value(QStringLiteral("xl/workbook.xml"));
    EXPECT_FALSE(workbook.contains("Sổ chính")) << workbook.toStdString();
    EXPECT_FALSE(workbook.contains("Tong"));
    EXPECT_TRUE(workbook.contains("activeTab=\"0\""));
    EXPECT_FALSE(entries.value(QStringLiteral("[Content_Types].xml")).contains("sheet1.xml"));
    EXPECT_FALSE(entries.value(QStringLiteral("[Content_Types].xml")).contains("sheet4.xml"));
    EXPECT_FALSE(entries.value(QStringLiteral("xl/_rels/workbook.xml.rels")).contains("sheet1.xml"));
    EXPECT_FALSE(entries.value(QStringLiteral("xl/_rels/workbook.xml.rels")).contains("sheet4.xml"));
    const WorkbookEditor after(removed);
    EXPECT_EQ(after.sheet_names(), (QStringList{NOTES, QString::fromUtf8("Tháng 1")}));
    // A formula that pointed at the removed sheet keeps its shape, with the lost reference
    // replaced by #REF!.
    EXPECT_EQ(after.formula(NOTES, QStringLiteral("A1")), "#REF!*2");
    EXPECT_EQ(after.defined_name(QStringLiteral("_xlnm.Print_Area"), NOTES), "'Ghi chú'!$A$1:$B$2");
    EXPECT_EQ(after.defined_name(QStringLiteral("_xlnm.Print_Area"), QString::fromUtf8("Tháng 1")),
              "'Tháng 1'!$A$1:$E$50");
    // "Tháng 1" was fourth, at index 3; with two sheets gone from in front of it the index is 1,
    // and its scoped name must carry that number.
    EXPECT_TRUE(workbook.contains("localSheetId=\"1\">'Tháng 1'!$A$1:$E$50"));
    EXPECT_EQ(WorkbookReader(removed).sheet_names(), after.sheet_names());
}

// Covers the page set-up calls and the document title, first on a package without core properties
// and then on one that has them.
TEST_F(WorkbookEditorTest, SetsWidthsPrintSetUpMergesAndTitle) {
    WorkbookEditor editor(make_template());
    editor.set_column_width(JOURNAL, 2, 3, 30);
    editor.set_column_width(JOURNAL, 7, 7, 5.5);
    editor.set_print_titles(JOURNAL, 4, 5);
    editor.set_print_area(NOTES, QStringLiteral("A1:C9"));
    // The old title merge has to go first, because a merge that overlaps an existing one is
    // refused, as B1:B2 against A1:C1 shows two lines on. Removing a merge that does not exist is
    // refused too.
    editor.unmerge_range(JOURNAL, QStringLiteral("A1:E1"));
    editor.merge_range(JOURNAL, QStringLiteral("A1:C1"));
    EXPECT_THROW(editor.merge_range(JOURNAL, QStringLiteral("B1:B2")), ValidationError);
    EXPECT_THROW(editor.unmerge_range(JOURNAL, QStringLiteral("A2:B2")), ValidationError);
    editor.copy_cell_style(JOURNAL, QStringLiteral("A1"), QStringLiteral("E4"));
    editor.set_document_title(QString::fromUtf8("Sổ thu chi"));
    const QString output = editor.save(root() + QStringLiteral("/setup.xlsx"));

    const auto entries = entries_of(output);
    const QByteArray xml = entries.value(QStringLiteral("xl/worksheets/sheet1.xml"));
    // The template's single entry for columns 1 to 5 is split around the change: 1 keeps width 10,
    // 2 to 3 get 30, and 4 to 5 keep 10. Column 6 was never given a width and so has no entry
    // between 5 and 7.
    EXPECT_TRUE(
        xml.contains("<cols><col min=\"1\" max=\"1\" width=\"10\" customWidth=\"1\"/>"
                     "<col min=\"2\" max=\"3\" width=\"30\" customWidth=\"1\"/>"
                     "<col min=\"4\" max=\"5\" width=\"10\" customWidth=\"1\"/>"
                     "<col min=\"7\" max=\"7\" width=\"5.5\" customWidth=\"1\"/></cols>"))
        << xml.toStdString();
    const WorkbookEditor saved(output);
    EXPECT_EQ(saved.defined_name(QStringLiteral("_xlnm.Print_Titles"), JOURNAL), "'Sổ'!$4:$5");
    EXPECT_EQ(saved.defined_name(QStringLiteral("_xlnm.Print_Area"), NOTES), "'Ghi chú'!$A$1:$C$9");
    // The new merge comes last in the list, after those kept from the template. QStringList
    // compares in order, so this sequence is part of what is checked.
    EXPECT_EQ(saved.merged_ranges(JOURNAL),
              (QStringList{QStringLiteral("C5:D5"), QStringLiteral("A46:E46"), QStringLiteral("A1:C1")}));
    // Copying a style leaves the content alone: E4 takes the bold title font and keeps its own
    // text.
    EXPECT_TRUE(saved.cell_format(JOURNAL, QStringLiteral("E4")).bold);
    EXPECT_EQ(saved.value(JOURNAL, QStringLiteral("E4")), Value(QString::fromUtf8("Tiền")));
    EXPECT_TRUE(
        entries.value(QStringLiteral("docProps/core.xml")).contains("<dc:title>Sổ thu chi</dc:title>"));
    // The new part needs a package relationship and a content type besides the file itself, or
    // other programs would not find it as the document's properties.
    EXPECT_TRUE(entries.value(QStringLiteral("_rels/.rels")).contains("docProps/core.xml"));
    EXPECT_TRUE(entries.value(QStringLiteral("[Content_Types].xml")).contains("/docProps/core.xml"));

    // A title already there is replaced in place.
    WorkbookEditor again(output);
    again.set_document_title(QStringLiteral("Mới"));
    const auto retitled = entries_of(again.save(root() + QStringLiteral("/retitled.xlsx")));
    const QByteArray core = retitled.value(QStringLiteral("docProps/core.xml"));
    EXPECT_EQ(core.count("<dc:title>"), 1);
    EXPECT_TRUE(core.contains("<dc:title>Mới</dc:title>"));
    // The relationship type contains "core-properties", so a count of one shows that setting the
    // title again did not register the part a second time.
    EXPECT_EQ(retitled.value(QStringLiteral("_rels/.rels")).count("core-properties"), 1);
}

// Derives new styles from existing ones, puts them on cells of the pattern row and checks both
// what changed and what the base style had to pass on.
TEST_F(WorkbookEditorTest, DerivesStylesFreezesPanesAndDropsValidations) {
    WorkbookEditor editor(make_template());
    EXPECT_EQ(editor.active_sheet(), JOURNAL);
    // Fields left unset keep the value of the base style. Size and italics are not set here, so
    // the derived font stays at 11 points and upright even though its name changes.
    StyleChange bold_red;
    bold_red.bold = true;
    bold_red.font_name = QStringLiteral("Times New Roman");
    bold_red.font_color = QStringLiteral("c00000");
    bold_red.fill_color = QStringLiteral("F8FAFC");
    bold_red.border_color = QStringLiteral("94A3B8");
    bold_red.horizontal = QStringLiteral("center");
    bold_red.wrap = true;
    const int derived = editor.derive_style(2, bold_red);  // from the date style
    // The same base and the same change give back the same index. Without this reuse, styling many
    // cells would add an xf for each call; here cellXfs grows just from 4 to 6 for the two
    // distinct styles.
    EXPECT_EQ(editor.derive_style(2, bold_red), derived);
    StyleChange money;
    money.number_format = QStringLiteral("#,##0 \"đ\"");
    const int money_style = editor.derive_style(0, money);
    EXPECT_NE(money_style, derived);
    editor.set_style_index(JOURNAL, 5, 2, derived);
    editor.set_style_index(JOURNAL, 5, 5, money_style);
    // Row 5, column 1 is the first cell that still scrolls, so the rows above it are frozen:
    // ySplit is 5 - 1 = 4. Nothing lies to the left of column 1, and the pane gets no xSplit.
    editor.freeze_panes(JOURNAL, 5, 1);
    editor.remove_data_validations(JOURNAL);
    const QString output = editor.save(root() + QStringLiteral("/styled.xlsx"));

    const WorkbookEditor saved(output);
    const CellFormat format = saved.cell_format(JOURNAL, QStringLiteral("B5"));
    EXPECT_EQ(format.font_name, "Times New Roman");
    EXPECT_TRUE(format.bold);
    EXPECT_FALSE(format.italic);
    EXPECT_EQ(format.font_size, 11.0);
    // The colour was given as six lower-case digits; it is stored in upper case with FF in front
    // for full opacity.
    EXPECT_EQ(format.font_color, "FFC00000");
    EXPECT_EQ(format.number_format_code, "dd/mm/yyyy");  // kept from the base
    EXPECT_EQ(saved.cell_format(JOURNAL, QStringLiteral("E5")).number_format_code, "#,##0 \"đ\"");
    EXPECT_EQ(saved.cell_format(JOURNAL, QStringLiteral("C5")).number_format_id, 4);  // untouched
    EXPECT_EQ(saved.value(JOURNAL, QStringLiteral("E5")), Value(7));

    const auto entries = entries_of(output);
    const QByteArray styles = entries.value(QStringLiteral("xl/styles.xml"));
    EXPECT_TRUE(styles.contains("<cellXfs count=\"6\">")) << styles.toStdString();
    EXPECT_TRUE(styles.contains(
        "<font><b/><sz val=\"11\"/><color rgb=\"FFC00000\"/><name val=\"Times New Roman\"/></font>"));
    EXPECT_TRUE(styles.contains("<alignment horizontal=\"center\" wrapText=\"1\"/>"));
    // The template's custom format uses id 164, so the new one gets 165. The quotes in the format
    // code have to be escaped inside the attribute.
    EXPECT_TRUE(styles.contains("<numFmt numFmtId=\"165\" formatCode=\"#,##0 &quot;đ&quot;\"/>"));
    const QByteArray xml = entries.value(QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(
        xml.contains("<pane ySplit=\"4\" topLeftCell=\"A5\" activePane=\"bottomLeft\" state=\"frozen\"/>"))
        << xml.toStdString();
    EXPECT_FALSE(xml.contains("dataValidation"));
    // The sheet still reads.
    EXPECT_EQ(WorkbookReader(output).sheet(JOURNAL)->cell(4, 1), Value(QStringLiteral("STT")));
}

// Feeds in workbooks that must be refused with a ValidationError and an expected message, then
// moderately nested ones that must still work, so that the bound is tested from both sides.
TEST_F(WorkbookEditorTest, RefusesATemplateWithADtdOrNestingBeyondTheBound) {
    using hostile::EntityPlace;
    // Puts the nesting just before the closing tag of the workbook part, which keeps the XML well
    // formed: depth is then the only reason for a refusal.
    const auto nested_in_workbook = [](int depth) {
        hostile::Entries entries = hostile::workbook(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
        hostile::part(entries, QStringLiteral("xl/workbook.xml"))
            .replace("</workbook>", QByteArray(hostile::nested_elements(depth) + "</workbook>"));
        return entries;
    };
    const auto nested_in_cell = [](int depth) {
        return hostile::workbook(R"(<row r="1"><c r="A1">)" + hostile::nested_elements(depth) +
                                 "<v>1</v></c></row>");
    };
    struct Case {
        const char* name;
        hostile::Entries entries;
        const char* message;
    };
    // The message fragments are Vietnamese: "khai báo DTD" is a DTD declaration, "không hợp lệ"
    // invalid, "lồng nhau quá sâu" nested too deeply and "quá dài" too long. The two cases whose
    // trouble lies in the workbook part expect the general "invalid", the others name the cause.
    const Case refused[] = {
        {"entity in a cell", hostile::entity_workbook(EntityPlace::Cell, 10, 3), "khai báo DTD"},
        {"entity in a shared string", hostile::entity_workbook(EntityPlace::SharedString, 10, 3),
         "khai báo DTD"},
        {"entity in the sheet name", hostile::entity_workbook(EntityPlace::SheetName, 10, 3), "không hợp lệ"},
        // A hundred thousand levels overflowed the stack of the recursive walk.
        {"nesting after the sheet data", hostile::after_sheet_data(hostile::nested_elements(100000)),
         "lồng nhau quá sâu"},
        {"nesting inside a cell", nested_in_cell(100000), "lồng nhau quá sâu"},
        {"nesting in the workbook part", nested_in_workbook(100000), "không hợp lệ"},
        {"long blanks", hostile::after_sheet_data(hostile::repeated(" ", 2 * MAX_XML_TOKEN_BYTES)),
         "quá dài"},
    };
    for (const Case& c : refused) {
        const QString path = root() + QStringLiteral("/hostile_template.xlsx");
        ASSERT_TRUE(write_zip(path, c.entries)) << c.name;
        // Opening and reading a cell are both inside the try, so a refusal may come from either
        // step. ADD_FAILURE is reached only when both succeed; an exception of another type is not
        // caught here and fails the test.
        try {
            WorkbookEditor editor(path);
            (void)editor.value(QStringLiteral("Sheet1"), QStringLiteral("A1"));
            ADD_FAILURE() << c.name << " was read";
        } catch (const ValidationError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << c.name << ": " << e.what();
        }
    }

    // Nesting deeper than real parts nest still edits and saves.
    const QString path = root() + QStringLiteral("/nested_template.xlsx");
    // The same three places for the nesting, at depth 30: within a cell, in the workbook part and
    // after the sheet data.
    for (const hostile::Entries& entries : {nested_in_cell(30), nested_in_workbook(30),
                                            hostile::after_sheet_data(hostile::nested_elements(30))}) {
        ASSERT_TRUE(write_zip(path, entries));
        WorkbookEditor editor(path);
        // In the first two workbooks the sheet has only row 1, so this write has to create row 2.
        // The value read back from the saved file shows that the nested content did not stop the
        // sheet from being written.
        editor.set_value(QStringLiteral("Sheet1"), 2, 1, QStringLiteral("mới"));
        const QString saved = root() + QStringLiteral("/nested_saved.xlsx");
        editor.save(saved);
        EXPECT_EQ(WorkbookReader(saved).sheets().first().cell(2, 1), Value(QStringLiteral("mới")));
    }
}
