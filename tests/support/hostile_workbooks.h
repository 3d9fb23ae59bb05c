#pragma once

// Workbooks made to hurt a reader: small files that unpack to nesting,
// millions of cells or strings, one long text named by every cell, or
// thousands of tabs over one sheet. The tests make them at a size that shows
// the limit; the benchmark makes them at full size. Header only, so that the
// benchmark can use it without the test support library.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <zip.h>

#include <algorithm>
#include <utility>

namespace hostile {

using Entries = QList<std::pair<QString, QByteArray>>;

// Writes the entries as a zip archive, each packed as tightly as deflate
// packs it.
inline bool write_workbook(const QString& path, const Entries& entries) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto& [name, data] : entries) {
        zip_source_t* source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0 || zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) < 0) {
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

inline QByteArray repeated(const QByteArray& piece, qint64 count) {
    QByteArray out;
    out.reserve(qsizetype(piece.size() * count));
    for (qint64 i = 0; i < count; ++i)
        out.append(piece);
    return out;
}

inline QByteArray xml_escape(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

// The parts of a workbook: `sheet_names` tabs that all show the one sheet
// part, and the given shared strings part (none when empty).
inline Entries workbook(const QByteArray& sheet_data, const QByteArray& shared_strings = {},
                        const QStringList& sheet_names = {QStringLiteral("Sheet1")}) {
    QByteArray sheets;
    int id = 0;
    for (const QString& name : sheet_names)
        sheets += "<sheet name=\"" + xml_escape(name) + "\" sheetId=\"" + QByteArray::number(++id) +
                  "\" r:id=\"rId1\"/>";
    QByteArray rels =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)";
    if (!shared_strings.isEmpty())
        rels +=
            R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
    rels += "</Relationships>";
    Entries entries{
        {QStringLiteral("[Content_Types].xml"),
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/></Types>)"},
        {QStringLiteral("_rels/.rels"),
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {QStringLiteral("xl/workbook.xml"),
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)" +
             sheets + "</sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
             sheet_data + "</sheetData></worksheet>"},
    };
    if (!shared_strings.isEmpty())
        entries.append(
            {QStringLiteral("xl/sharedStrings.xml"),
             R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
                 shared_strings + "</sst>"});
    return entries;
}

inline QByteArray text_cell(const char* reference, const QString& text) {
    return QByteArray("<c r=\"") + reference + "\" t=\"inlineStr\"><is><t>" + xml_escape(text) +
           "</t></is></c>";
}

// One shared string nested `depth` runs deep, named by A1.
inline Entries nested_shared_string(int depth) {
    const QByteArray item = "<si>" + repeated("<t>", depth) + "x" + repeated("</t>", depth) + "</si>";
    return workbook(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)", item);
}

// An inline string nested `depth` runs deep in A1.
inline Entries nested_inline_string(int depth) {
    return workbook(R"(<row r="1"><c r="A1" t="inlineStr"><is>)" + repeated("<t>", depth) + "x" +
                    repeated("</t>", depth) + "</is></c></row>");
}

// One shared string of `length` times `letter`, named by `cells` cells of
// column A from row 1 down, under the given header row.
inline Entries long_shared_string(qint64 length, int cells, const QByteArray& header_row = {},
                                  const QString& letter = QStringLiteral("ê")) {
    const QByteArray text = repeated(letter.toUtf8(), length);
    QByteArray rows = header_row;
    const int first = header_row.isEmpty() ? 1 : 2;
    for (int r = first; r < first + cells; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
                "\" t=\"s\"><v>0</v></c></row>";
    return workbook(rows, "<si><t>" + text + "</t></si>");
}

// `tabs` tabs, all showing the one sheet.
inline Entries many_tabs(int tabs, const QByteArray& sheet_data) {
    QStringList names;
    for (int i = 1; i <= tabs; ++i)
        names << QStringLiteral("Trang %1").arg(i);
    return workbook(sheet_data, {}, names);
}

// `count` number cells in one row each of 16,384 columns.
inline Entries number_cells(qint64 count) {
    constexpr qint64 PER_ROW = 16384;
    QByteArray rows;
    qint64 left = count;
    for (int r = 1; left > 0; ++r) {
        const qint64 here = std::min(left, PER_ROW);
        rows += "<row r=\"" + QByteArray::number(r) + "\">" + repeated("<c><v>1</v></c>", here) + "</row>";
        left -= here;
    }
    return workbook(rows);
}

// `count` empty cells, all in one row.
inline Entries empty_cells(qint64 count) {
    return workbook("<row r=\"1\">" + repeated("<c/>", count) + "</row>");
}

// `count` empty shared strings.
inline Entries empty_strings(qint64 count) {
    return workbook(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)", repeated("<si/>", count));
}

// `count` rows of one number cell each.
inline Entries one_cell_rows(int count) {
    QByteArray rows;
    rows.reserve(qsizetype(count) * 24);
    for (int r = 1; r <= count; ++r)
        rows += "<row><c><v>" + QByteArray::number(r) + "</v></c></row>";
    return workbook(rows);
}

inline QByteArray shared_cell(const QByteArray& reference, int index = 0) {
    return "<c r=\"" + reference + "\" t=\"s\"><v>" + QByteArray::number(index) + "</v></c>";
}

inline QByteArray row(int number, const QByteArray& cells) {
    return "<row r=\"" + QByteArray::number(number) + "\">" + cells + "</row>";
}

inline QByteArray ref(const char* column, int row_number) {
    return QByteArray(column) + QByteArray::number(row_number);
}

// The three imports' layouts: a header row and `rows` rows whose name
// cells all name one shared string.
inline Entries center_sheet(const QString& shared_name, int rows,
                            const QStringList& tabs = {QStringLiteral("Sheet1")}) {
    QByteArray data = row(1, text_cell("A1", QStringLiteral("Tên trung tâm")) +
                                 text_cell("B1", QStringLiteral("Tên người quản trị")) +
                                 text_cell("C1", QStringLiteral("Tên đăng nhập")));
    for (int r = 2; r < 2 + rows; ++r)
        data += row(r, shared_cell(ref("A", r)) + shared_cell(ref("B", r)) +
                           text_cell(ref("C", r).constData(), QStringLiteral("user%1").arg(r)));
    return workbook(data, "<si><t>" + xml_escape(shared_name) + "</t></si>", tabs);
}

inline Entries student_sheet(const QString& shared_name, int rows) {
    QByteArray data =
        row(1, text_cell("A1", QStringLiteral("Họ tên *")) + text_cell("B1", QStringLiteral("Ghi chú")));
    for (int r = 2; r < 2 + rows; ++r)
        data += row(r, shared_cell(ref("A", r)) + shared_cell(ref("B", r)));
    return workbook(data, "<si><t>" + xml_escape(shared_name) + "</t></si>");
}

// The single-column grade layout, with the given score text in C6.
inline Entries grade_sheet(const QString& shared_name, int rows, const QString& bad_score = {}) {
    QByteArray data =
        row(1, text_cell("A1", QStringLiteral("Tên lớp")) + text_cell("B1", QStringLiteral("Lớp A"))) +
        row(2, text_cell("A2", QStringLiteral("Tên điểm")) + text_cell("B2", QStringLiteral("Giữa kỳ"))) +
        row(5, text_cell("A5", QStringLiteral("Họ tên")) + text_cell("C5", QStringLiteral("Điểm")));
    for (int r = 6; r < 6 + rows; ++r)
        data += row(r, shared_cell(ref("A", r)) +
                           (r == 6 && !bad_score.isEmpty()
                                ? text_cell("C6", bad_score)
                                : QByteArray("<c r=\"C") + QByteArray::number(r) + "\"><v>8</v></c>"));
    return workbook(data, "<si><t>" + xml_escape(shared_name) + "</t></si>");
}

// The data of the named part, to change in place; the part must exist.
inline QByteArray& part(Entries& entries, const QString& name) {
    for (auto& [entry_name, data] : entries) {
        if (entry_name == name)
            return data;
    }
    entries.append({name, QByteArray()});
    return entries.last().second;
}

// Puts `text` right after the XML declaration of the named part.
inline void after_declaration(Entries& entries, const QString& name, const QByteArray& text) {
    QByteArray& data = part(entries, name);
    const qsizetype end = data.indexOf("?>");
    data.insert(end < 0 ? 0 : end + 2, text);
}

// Where a workbook names an entity that its part's DTD declares.
enum class EntityPlace { Cell, SharedString, Attribute, SheetName, Formula };

// A part whose DTD declares the entity "e" as `length` letters and names it
// `references` times in one place: the parser expands all of it inside a
// single token.
inline Entries entity_workbook(EntityPlace place, qint64 length, qint64 references) {
    const QByteArray named = repeated("&e;", references);
    const auto dtd = [length](const char* root) -> QByteArray {
        return QByteArray("<!DOCTYPE ") + root + " [<!ENTITY e \"" + repeated("a", length) + "\">]>";
    };
    const QString sheet_part = QStringLiteral("xl/worksheets/sheet1.xml");
    Entries entries;
    switch (place) {
        case EntityPlace::Cell:
            entries =
                workbook(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)" + named + "</t></is></c></row>");
            after_declaration(entries, sheet_part, dtd("worksheet"));
            break;
        case EntityPlace::SharedString:
            entries =
                workbook(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)", "<si><t>" + named + "</t></si>");
            after_declaration(entries, QStringLiteral("xl/sharedStrings.xml"), dtd("sst"));
            break;
        case EntityPlace::Attribute:
            entries = workbook(R"(<row r="1"><c r="A1" t="inlineStr" x=")" + named +
                               R"("><is><t>x</t></is></c></row>)");
            after_declaration(entries, sheet_part, dtd("worksheet"));
            break;
        case EntityPlace::SheetName: {
            entries = workbook(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
            QByteArray& book = part(entries, QStringLiteral("xl/workbook.xml"));
            book.replace("name=\"Sheet1\"", QByteArray("name=\"" + named + "\""));
            after_declaration(entries, QStringLiteral("xl/workbook.xml"), dtd("workbook"));
            break;
        }
        case EntityPlace::Formula:
            entries = workbook(R"(<row r="1"><c r="A1"><f>)" + named + "</f><v>1</v></c></row>");
            after_declaration(entries, sheet_part, dtd("worksheet"));
            break;
    }
    return entries;
}

// A styles part with one custom number format of `length` letters (a date
// format: "d" then "0"s) named by `styles` cell styles.
inline Entries long_number_format(qint64 length, qint64 styles) {
    Entries entries = workbook(R"(<row r="1"><c r="A1" s="0"><v>45366</v></c></row>)");
    part(entries, QStringLiteral("xl/_rels/workbook.xml.rels"))
        .replace(
            "</Relationships>",
            R"(<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)");
    QByteArray styles_xml =
        R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="d)";
    styles_xml += repeated("0", length - 1);
    styles_xml += R"("/></numFmts><cellXfs count=")" + QByteArray::number(styles) + R"(">)";
    styles_xml += repeated(R"(<xf numFmtId="164"/>)", styles);
    styles_xml += "</cellXfs></styleSheet>";
    part(entries, QStringLiteral("xl/styles.xml")) = styles_xml;
    return entries;
}

// A sheet whose data is followed by `text` before the sheet's end.
inline Entries after_sheet_data(const QByteArray& text) {
    Entries entries = workbook(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
    part(entries, QStringLiteral("xl/worksheets/sheet1.xml"))
        .replace("</sheetData>", QByteArray("</sheetData>" + text));
    return entries;
}

// `depth` elements, each inside the one before.
inline QByteArray nested_elements(int depth) {
    return repeated("<x>", depth) + repeated("</x>", depth);
}

}  // namespace hostile
