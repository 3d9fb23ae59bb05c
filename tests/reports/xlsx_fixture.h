#pragma once

#include "reports/workbook_reader.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>
#include <utility>

// Workbooks put together part by part, for the shapes that no writer at hand
// produces (unsafe entry names, shared formulas, a calculation chain).
inline bool write_zip(const QString& path, const QList<std::pair<QString, QByteArray>>& entries) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto& [name, data] : entries) {
        zip_source_t* source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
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
inline QByteArray file_hash(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

struct SheetSpec {
    QString name;
    QList<QList<Value>> rows;  // from row 1; a null value leaves the cell empty
};

// A workbook as a person might fill one: number cells where a number was
// typed, text cells elsewhere.
inline void write_values_workbook(const QString& path, const QList<SheetSpec>& sheets) {
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    ASSERT_NE(book, nullptr);
    for (const SheetSpec& spec : sheets) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, spec.name.toUtf8().constData());
        for (int r = 0; r < spec.rows.size(); ++r) {
            for (int c = 0; c < spec.rows[r].size(); ++c) {
                const Value& value = spec.rows[r][c];
                if (value.is_number())
                    worksheet_write_number(sheet, r, c, value.as_double(), nullptr);
                else if (!value.is_null())
                    worksheet_write_string(sheet, r, c, value.text().toUtf8().constData(), nullptr);
            }
        }
    }
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}
