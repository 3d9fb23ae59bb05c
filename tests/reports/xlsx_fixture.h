#pragma once

#include "config/source_dir.h"
#include "reports/workbook_reader.h"
#include "support/hostile_workbooks.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>
#include <utility>

// Workbooks put together part by part, for the shapes that no writer at hand
// produces (unsafe entry names, shared formulas, a calculation chain).
inline bool write_zip(const QString& path, const QList<std::pair<QString, QByteArray>>& entries) {
    return hostile::write_workbook(path, entries);
}

// The parts of a one-sheet workbook around the given sheet body.
inline QList<std::pair<QString, QByteArray>> minimal_workbook(const QByteArray& sheet_xml) {
    return {
        {QStringLiteral("[Content_Types].xml"),
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>)"},
        {QStringLiteral("_rels/.rels"),
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {QStringLiteral("xl/workbook.xml"),
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets><calcPr calcId="191029"/></workbook>)"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet1.xml"/><Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>)"},
        {QStringLiteral("xl/calcChain.xml"),
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="B1" i="1"/></calcChain>)"},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet_xml},
    };
}

inline QString independent_fixture_path() {
    return QStringLiteral(TESMORA_SOURCE_DIR "/tests/fixtures/independent_workbook.xlsx");
}

// Every part of a workbook by name.
inline QMap<QString, QByteArray> entries_of(const QString& path) {
    QMap<QString, QByteArray> result;
    for (const ArchiveEntry& entry : read_xlsx_archive(path))
        result.insert(entry.name, entry.data);
    return result;
}

// The file's SHA-256, or nothing when it cannot be read.
// The text of a cell of a sheet read back.
inline QString text_at(const WorkbookSheet& sheet, int row, int column) {
    return sheet.cell(row, column).text();
}

// The XML of the numbered sheet part of a workbook.
inline QByteArray sheet_xml(const QString& path, int number = 1) {
    return entries_of(path).value(QStringLiteral("xl/worksheets/sheet%1.xml").arg(number));
}

inline QByteArray file_hash(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

// Whether the sheet merges exactly that range.
inline bool has_merge(const QByteArray& xml, const char* range) {
    return xml.contains(QByteArray(QByteArray("<mergeCell ref=\"") + range + "\"/>"));
}

// The height a row was given, or 0 when it keeps the default.
inline double row_height(const QByteArray& xml, int row) {
    const QRegularExpression re(QStringLiteral("<row r=\"%1\"[^>]*\\sht=\"([0-9.]+)\"").arg(row));
    const auto match = re.match(QString::fromUtf8(xml));
    return match.hasMatch() ? match.captured(1).toDouble() : 0;
}

// The solid fill colour of a cell ("FFF8FAFC"), or empty text without one.
inline QString fill_of(const QString& path, const QString& reference) {
    const QMap<QString, QByteArray> entries = entries_of(path);
    const QString sheet = QString::fromUtf8(entries.value("xl/worksheets/sheet1.xml"));
    const QString styles = QString::fromUtf8(entries.value("xl/styles.xml"));
    const int style = QRegularExpression(QStringLiteral("<c r=\"%1\"[^>]*\\ss=\"([0-9]+)\"").arg(reference))
                          .match(sheet)
                          .captured(1)
                          .toInt();
    const QString cell_xfs =
        styles.section(QStringLiteral("<cellXfs"), 1).section(QStringLiteral("</cellXfs>"), 0, 0);
    QStringList xfs = cell_xfs.split(QStringLiteral("<xf "));
    xfs.removeFirst();
    const int fill_id =
        QRegularExpression(QStringLiteral("fillId=\"([0-9]+)\"")).match(xfs.value(style)).captured(1).toInt();
    const QString fills =
        styles.section(QStringLiteral("<fills"), 1).section(QStringLiteral("</fills>"), 0, 0);
    QStringList fill_parts = fills.split(QStringLiteral("<fill>"));
    fill_parts.removeFirst();
    return QRegularExpression(QStringLiteral("fgColor rgb=\"([0-9A-F]+)\""))
        .match(fill_parts.value(fill_id))
        .captured(1);
}

// One sheet of a test workbook: its name (empty: the writer's default) and
// its rows from A1 on.
struct SheetSpec {
    QString name;
    QList<QList<Value>> rows;
};

// A workbook as a person might fill one: null leaves a cell empty, a
// DateTime becomes a date cell, numbers and texts keep their kind. The sheet
// at `active` is the one the workbook opens on.
inline bool write_sheets_workbook(const QString& path, const QList<SheetSpec>& sheets, int active = 0) {
    lxw_workbook* workbook = workbook_new(QFile::encodeName(path).constData());
    if (!workbook)
        return false;
    lxw_format* date_format = workbook_add_format(workbook);
    format_set_num_format(date_format, "dd/mm/yyyy");
    for (int s = 0; s < sheets.size(); ++s) {
        const QByteArray name = sheets[s].name.toUtf8();
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, name.isEmpty() ? nullptr : name.constData());
        const QList<QList<Value>>& rows = sheets[s].rows;
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < rows[r].size(); ++c) {
                const Value& value = rows[r][c];
                if (value.is_number()) {
                    worksheet_write_number(sheet, r, c, value.as_double(), nullptr);
                } else if (value.is_date_time()) {
                    const QDateTime when = value.as_date_time().to_qdatetime();
                    lxw_datetime day = {when.date().year(), when.date().month(), when.date().day(), 0, 0, 0};
                    worksheet_write_datetime(sheet, r, c, &day, date_format);
                } else if (!value.is_null()) {
                    worksheet_write_string(sheet, r, c, value.text().toUtf8().constData(), nullptr);
                }
            }
        }
        if (s == active)
            worksheet_activate(sheet);
    }
    return workbook_close(workbook) == LXW_NO_ERROR;
}

// Unnamed sheets of rows.
inline bool write_rows_workbook(const QString& path, const QList<QList<QList<Value>>>& sheets,
                                int active = 0) {
    QList<SheetSpec> specs;
    for (const QList<QList<Value>>& rows : sheets)
        specs.append({QString(), rows});
    return write_sheets_workbook(path, specs, active);
}

inline void write_values_workbook(const QString& path, const QList<SheetSpec>& sheets) {
    ASSERT_TRUE(write_sheets_workbook(path, sheets));
}
