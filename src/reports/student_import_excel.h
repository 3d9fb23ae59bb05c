#pragma once

#include "core/value.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The workbook from which a center enrols students in bulk: writes the blank
// template, reads a filled workbook row by row with its checks, and turns a
// row into the record StudentService::create_student takes. Nothing here
// touches the database.

struct StudentImportColumn {
    QString field;
    QString label;
    bool required = false;
};

namespace student_import {
// The sixteen columns in template order (A to P).
extern const QList<StudentImportColumn> HEADERS;
}  // namespace student_import

struct StudentImportRow {
    int excel_row = 0;                // the row's number in the sheet
    QMap<QString, QString> values{};  // every field of HEADERS, as text
    QStringList errors{};             // empty when the row can be imported
    bool ok() const { return errors.isEmpty(); }
};

struct StudentImportParseResult {
    QList<StudentImportRow> rows{};  // sheet order, valid and invalid
    QString fatal{};                 // empty unless the file as a whole cannot be used
    int header_row = 0;              // 0 when none was found
};

// Writes the template (data sheet "HocSinh" with a sample row, guide sheet
// "HuongDan") and returns the path. Creates missing folders; throws FileError
// when it cannot be written.
QString build_student_import_template(const QString& path);

// Reads the sheet the workbook was saved on. File-level problems end in
// `fatal` with no rows; row problems stay with their row. `extra_pipeline_labels`
// are the center's own statuses.
StudentImportParseResult parse_student_import_excel(const QString& path,
                                                    const QStringList& extra_pipeline_labels = {});

// The status to store for a typed text: the built-in key it names (in any
// letter case), else the center's label written as the center has it, else
// the trimmed text; the default key when empty.
QString resolve_pipeline_status(const QString& text, const QStringList& extra_labels = {});

// "Toán 6, Anh 6; toán 6" -> "Toán 6", "Anh 6": cut at commas and semicolons,
// trimmed, repeats (case-folded) and empty pieces dropped.
QStringList split_class_names(const QString& text);

// The record for StudentService::create_student; the class names are not part of it.
Document row_to_student_data(const QMap<QString, QString>& values);

// The day a spreadsheet day number (1900 date system, 1 to 80000) names; the
// time of day is dropped.
std::optional<QDate> import_serial_date(double serial);
