#pragma once

#include "core/value.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The workbooks in which teachers fill grades outside the program: written
// pre-filled with a class's students, read back when uploaded. The readers
// check the layout only; matching rows to students is the grade book's work.

inline const QStringList DEFAULT_GRADE_COLUMNS = {QStringLiteral("Miệng"), QStringLiteral("15 phút"),
                                                  QStringLiteral("Giữa kỳ")};

namespace grade_templates {
// The header row of the single-column template.
inline const QStringList HEADERS = {QStringLiteral("Họ tên"), QStringLiteral("SĐT"), QStringLiteral("Điểm"),
                                    QStringLiteral("Ghi chú")};
inline const QString SHEET_NAME = QStringLiteral("NhapDiem");
}  // namespace grade_templates

struct ParsedGradeRow {
    QString full_name;
    QString contact_phone;
    std::optional<double> score;  // nothing for a blank cell
    QString note;
};

struct ParsedGradeFile {
    QString class_name;
    QString grade_name;
    QDate grade_date;
    std::vector<ParsedGradeRow> rows;
};

struct ParsedMultiGradeRow {
    QString full_name;
    QString contact_phone;
    std::vector<std::optional<double>> scores;  // one per column name, in order
};

struct ParsedMultiGradeFile {
    QString class_name;
    QDate grade_date;
    QStringList column_names;
    std::vector<ParsedMultiGradeRow> rows;
};

// Write the single-column and the multi-column template (one sheet
// "NhapDiem", one row per student in the given order, today's date) and
// return the path. A file already there is replaced only once the new one is
// complete. Throws FileError when the workbook cannot be written.
QString build_grade_template(const QString& path, const QString& class_name,
                             const std::vector<Document>& students, const QString& grade_name = {});
// Without column names the template offers DEFAULT_GRADE_COLUMNS.
QString build_grade_template_multi(const QString& path, const QString& class_name,
                                   const std::vector<Document>& students,
                                   const QStringList& column_names = {});

// Whether the workbook's active sheet has the multi-column layout (a "Cột …"
// label in the first cell of one of its first 8 rows). Throws the workbook
// reader's errors when the file cannot be read.
bool is_multi_grade_excel(const QString& path);

// Read an uploaded template from its active sheet. Throw ValidationError with
// the message for the user when the layout is wrong or a score is not a
// finite number, and the workbook reader's errors when the file cannot be
// read. A date that does not read is taken as today.
ParsedGradeFile parse_grade_excel(const QString& path);
ParsedMultiGradeFile parse_grade_excel_multi(const QString& path);

// An uploaded grade workbook, read once in the layout it has.
struct GradeUpload {
    bool multi = false;
    ParsedGradeFile single;        // when not `multi`
    ParsedMultiGradeFile columns;  // when `multi`
    QString failure;               // the message for the user; empty when the file was read
};

// Reads an upload (only in the multi-column layout when `multi_only`).
// Never throws: a file that cannot be read or used, an allocation failure
// included, ends in `failure`.
GradeUpload read_grade_upload(const QString& path, bool multi_only = false);
