#pragma once

#include "core/value.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

// The attendance workbooks: a table of session summaries, and the center's
// attendance form (a template in the mau folder) filled per month or per class.
namespace attendance_report {
inline const QString TEMPLATE_FILENAME = QStringLiteral("8b. Mẫu điểm danh học viên.xlsx");
inline constexpr int SESSION_HEADER_ROW = 3;
inline constexpr int DATA_START_ROW = 5;
inline constexpr int SESSION_COL_START = 8;
inline constexpr int MAX_SESSION_COLUMNS = 12;
inline constexpr int ABSENCE_COL = 20;
}  // namespace attendance_report

// One session as the attendance history lists it.
struct AttendanceHistoryLine {
    QString class_name{};
    QString session_date{};  // as shown
    QString session_label{};
    qint64 total = 0;
    qint64 present = 0;
    qint64 excused = 0;
    qint64 trial = 0;
    qint64 absent = 0;
};

// Writes the history table with a total row. Throws FileError when the file
// cannot be written.
void export_attendance_history(const QString& output_path, const std::vector<AttendanceHistoryLine>& rows);

using MonthYear = std::pair<int, int>;  // (month, year)

struct AttendanceClassExport {
    QString class_name{};
    std::vector<Document> students{};  // in the order of the sheet
    std::vector<Document> sessions{};
    QString teacher_name{};
    QString curriculum_name{};
    QString schedule_text{};
    std::optional<Document> classroom{};  // for join dates
    std::optional<std::vector<MonthYear>> months{};
};

struct AttendanceExportOptions {
    std::optional<QString> template_path{};
    bool one_sheet_per_class = false;
};

// Fills the form with one sheet per month of each class, or one sheet per
// class over all its sessions; returns the number of students written (each
// class that got a sheet counted once). Throws FileError for a missing form,
// ValidationError when there is nothing to write (no file is written then);
// errors of reading the form or writing the output reach the caller.
int export_attendance_classes(const QString& output_path,
                              const std::vector<AttendanceClassExport>& class_exports,
                              const AttendanceExportOptions& options = {});

struct AttendanceRangeExport {
    QString class_name{};
    int from_month = 1;
    int from_year = 2000;
    int to_month = 1;
    int to_year = 2000;
    std::vector<Document> students{};
    std::vector<Document> sessions{};
    QString teacher_name{};
    QString curriculum_name{};
    QString schedule_text{};
    std::optional<QString> template_path{};
    std::optional<Document> classroom{};
};

// One class with a sheet for every month of the range, sessions or not.
int export_class_attendance_report_range(const QString& output_path, const AttendanceRangeExport& range);
// The same for a single month.
int export_class_attendance_report(const QString& output_path, const AttendanceRangeExport& range, int month,
                                   int year);

// The form's path in the mau folder; throws FileError naming it when missing.
QString resolve_attendance_report_template();

// Every month from the first to the last, both included; a reversed range is
// taken in calendar order.
std::vector<MonthYear> iter_months_in_range(int from_month, int from_year, int to_month, int to_year);
// The distinct months of the sessions' readable days, by year then month.
std::vector<MonthYear> months_from_sessions(const std::vector<Document>& sessions);
