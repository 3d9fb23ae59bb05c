#pragma once

#include "core/value.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// The teaching log (form 9b): one sheet per class listing each lesson of its
// curriculum with the day it was taught, the shift, the attendance count and
// the teacher's remarks, filled into the template shipped in the mau folder.
namespace teaching_log {
inline const QString TEMPLATE_FILENAME = QStringLiteral("9b.Mẫu sổ theo doi dạy học (phần ghi).xlsx");
inline constexpr int DATA_START_ROW = 2;
inline constexpr int TEMPLATE_DATA_ROWS = 48;
inline constexpr int FOOTER_START_ROW = 50;
inline constexpr int COLUMNS = 7;  // A to G
}  // namespace teaching_log

// One lesson of the log, in column order A..G.
struct TeachingLogRow {
    std::optional<qint64> buoi{};
    QString ngay{};
    QString ca_day{};
    std::optional<qint64> si_so{};
    QString noi_dung{};
    QString nhan_xet{};
    QString ky_ten{};
};

struct TeachingLogItem {
    std::vector<TeachingLogRow> rows{};
    QString class_name{};
    QString teacher_name{};
};

// The template's path; throws FileError naming it when it is missing.
QString resolve_teaching_log_template();

// One row per curriculum session, by lesson number, with the attendance
// session that taught it (linked by id, else by label). Reads only its arguments.
std::vector<TeachingLogRow> build_teaching_log_rows(const std::vector<Document>& curriculum_sessions,
                                                    const std::vector<Document>& attendance_sessions,
                                                    const std::vector<Document>& schedule_slots = {});

// A session date as dd/mm/yyyy; unreadable text comes back unchanged.
QString teaching_log_date_text(const Value& value);

// A sheet title unique among `used` (which it joins), with characters a
// sheet name cannot hold replaced.
QString safe_log_sheet_name(const QString& name, QSet<QString>& used);

struct TeachingLogExportOptions {
    std::vector<TeachingLogItem> logs{};
    std::optional<QString> template_path{};
    QString center_name{};
};

// One sheet per item; returns the number of lesson rows written. Throws
// FileError for a missing template, ValidationError without any item; the
// file is written only once every sheet is filled.
int export_teaching_logs(const QString& output_path, const TeachingLogExportOptions& options);
