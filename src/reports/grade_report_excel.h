#pragma once

#include "core/value.h"
#include "models/grade_report.h"
#include "reports/excel_style.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Grade reports as workbooks: one sheet per class (every student's scores,
// average and remark) or one sheet per student of each class.

// The workbook tint of an average's band (green, yellow, pink, red); nothing
// without an average.
std::optional<ReportFill> average_score_fill(const Value& average);

// A sheet name for a class or student: every character but letters, digits
// (of any script), blanks, "_" and "-" becomes "_", cut to 28 characters
// ("Lop" when nothing is left), then made unique in `used` with "_2", "_3" …
// within 31 characters. The name is added to `used`.
QString grade_sheet_name(const QString& name, QStringList& used);

// Both write a new workbook and replace the file only once it is complete;
// with no class (or, by student, no student) the workbook holds the one sheet
// "BaoCao" saying so. A center name adds its line to every sheet's heading.
// Return the path; throw FileError.
QString export_reports_by_class(const QString& path, const std::vector<ClassGradeReport>& reports,
                                const QString& center_name = {});
QString export_reports_by_student(const QString& path, const std::vector<ClassGradeReport>& reports,
                                  const QString& center_name = {});

// A grade column of one class, as the per-student view lists it.
struct GradeEntryColumn {
    QString class_id;
    QString entry_id;
    // The column's label (else its name, else "Điểm"), after the class name
    // and " — " when the reports cover more than one class.
    QString header;
};
// Every (class, column) pair once, in report order.
std::vector<GradeEntryColumn> collect_entry_columns(const std::vector<ClassGradeReport>& reports);
