#pragma once

#include "core/value.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The workbook from which the operator creates many centers at once: one
// center and its administrator per row. Writes the blank template, reads a
// filled workbook row by row with its checks, and turns a valid row into the
// arguments of CenterService::create_center.

struct CenterImportColumn {
    QString field;
    QString label;
    bool required = false;
};

namespace center_import {
// The six columns in template order.
extern const QList<CenterImportColumn> HEADERS;
}  // namespace center_import

struct CenterImportRow {
    int excel_row = 0;                // the row's number in the sheet; the header is row 1
    QMap<QString, QString> values{};  // every field of HEADERS, as text
    QStringList errors{};             // in the order found
    bool ok() const { return errors.isEmpty(); }
};

struct CenterImportParseResult {
    QList<CenterImportRow> rows{};  // sheet order, valid and invalid
    QString fatal{};                // empty unless the file as a whole cannot be used
};

// Writes the template (sheets "Trung tâm" and "Hướng dẫn") and returns the
// path. Creates missing folders; throws FileError when it cannot be written.
QString build_center_import_template(const QString& path);

// Reads the workbook through the workbook reader's limits. File-level
// problems end in `fatal` with no rows; row problems stay with their row.
CenterImportParseResult parse_center_import_excel(const QString& path);

// name, code (suggested from the name), admin_username, admin_full_name,
// address, phone, email. No password: each created account gets its own.
QMap<QString, QString> row_to_create_payload(const CenterImportRow& row);

// A cell as the import reads it: empty for an empty or true/false cell, the
// digits of a whole number (also one stored with a zero fraction), the
// shortest text of any other number, else the text trimmed (through
// `trimmed` when given, so that cells of one shared text share the result).
class TrimmedTexts;
QString center_import_cell_text(const Value& value, TrimmedTexts* trimmed = nullptr);

// A phone as people type it, in the form the centers store: "+84 912 345 678",
// "84912345678" and a 0 lost to a number cell ("912345678") all give
// "0912345678". Text that matches no phone form comes back trimmed, as typed.
QString normalize_import_phone(const QString& text);
