#pragma once

#include <QString>

#include <optional>
#include <vector>

// A class's grades as every reader outside the grade book sees them: the
// grade screens, the workbooks, the reports and the backup.

struct GradeReportEntry {
    QString entry_id;
    QString label;  // "Miệng (05/03/2025)"
    QString grade_name;
    QString grade_date;  // dd/mm/yyyy
};

// A student's score in one column, as text; empty without a score.
struct GradeReportScore {
    QString entry_id;
    QString label;  // the grade name alone
    QString score;
};

struct GradeReportRow {
    QString student_id;
    QString full_name;
    QString contact_phone;
    std::vector<GradeReportScore> scores;  // in the order of the entries
    std::optional<double> average;         // rounded to 2 decimals
    QString remark;
};

struct ClassGradeReport {
    QString class_id;
    QString class_name;
    QString school_year;
    QString semester;
    QString teacher_name;  // empty without a teacher
    std::vector<GradeReportEntry> entries;
    std::vector<GradeReportRow> rows;  // the class's active students
};

struct GradeReportSummary {
    qint64 class_count = 0;
    qint64 student_count = 0;
    qint64 entry_count = 0;
    std::vector<ClassGradeReport> reports;
};
