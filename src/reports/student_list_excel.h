#pragma once

#include "core/value.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The center's student list form (a template in the mau folder) filled with
// one row per student; the form's own look is kept.
namespace student_list {
inline const QString TEMPLATE_FILENAME = QStringLiteral("8a. Mẫu danh sách học viên.xlsx");
inline constexpr int DATA_START_ROW = 6;
inline constexpr int TEMPLATE_DATA_ROWS = 20;
inline constexpr int FOOTER_START_ROW = 26;
inline constexpr int DATA_COLS = 10;
}  // namespace student_list

struct StudentListOptions {
    // The form to fill; the one in the mau folder when not given.
    std::optional<QString> template_path{};
    // Written into A1 when not empty.
    QString center_name{};
};

// The form's path in the mau folder, or nothing.
std::optional<QString> resolve_student_list_template();

// Writes the students, in the order given, into the form's active sheet and
// saves it at `output_path`; more students than the form's rows push its
// footer down. Throws FileError naming a missing form; errors of reading the
// form or writing the output reach the caller.
void export_student_list(const QString& output_path, const std::vector<Document>& students,
                         const StudentListOptions& options = {});
// The same for `count` students taken one at a time from `student_at` (0 to
// count - 1) while the workbook is written, so a long list is never held.
void export_student_list(const QString& output_path, qsizetype count,
                         const std::function<Document(qsizetype)>& student_at,
                         const StudentListOptions& options = {});
