#pragma once

#include "core/value.h"

#include <QString>

#include <vector>

struct TeacherListOptions {
    QString center_name{};
    QString center_address{};
    QString exported_by{};
};

// Writes the one-sheet teacher list ("Danh sách GV"): the center's heading,
// one row of 14 columns per profile in the given order, a signature block,
// printed landscape on A4. Creates the output's folder when missing, replaces
// an existing file only once the new one is complete, and returns the path.
// Throws FileError when the workbook cannot be written.
QString export_teacher_list(const QString& output_path, const std::vector<Document>& teachers,
                            const TeacherListOptions& options = {});
