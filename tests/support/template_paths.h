/*
 * Joins each file name to the source directory at compile time, so TESMORA_SOURCE_DIR must be a
 * string literal; the paths ignore a source root override, and nothing here checks that a file
 * exists.
 */
#pragma once

#include "config/source_dir.h"

#include <QString>

// The shipped workbook templates of the source folder's "mau" folder.
inline QString journal_template_path() {
    return QStringLiteral(TESMORA_SOURCE_DIR "/mau/FILE SỔ NHẬT KÝ GIÁO DỤC.xlsx");
}

inline QString teaching_log_template_path() {
    return QStringLiteral(TESMORA_SOURCE_DIR "/mau/9b.Mẫu sổ theo doi dạy học (phần ghi).xlsx");
}

inline QString student_list_template_path() {
    return QStringLiteral(TESMORA_SOURCE_DIR "/mau/8a. Mẫu danh sách học viên.xlsx");
}

inline QString attendance_template_path() {
    return QStringLiteral(TESMORA_SOURCE_DIR "/mau/8b. Mẫu điểm danh học viên.xlsx");
}

inline QString stock_template_path() {
    return QStringLiteral(TESMORA_SOURCE_DIR "/mau/Xuất nhập tồn.xlsx");
}
