#pragma once

#include <QString>

#include <vector>

// One student who still owes tuition, as the unpaid list shows it.
struct UnpaidTuitionListRow {
    QString student_name;
    QString class_name;
    QString period;
    qint64 amount_due = 0;
    qint64 amount_paid = 0;
    qint64 amount_remain = 0;
    QString line_status;
    QString adjustment_note;
};

struct UnpaidTuitionListOptions {
    // "Trung tâm" when empty.
    QString center_name{};
    // Left out when empty.
    QString period_label{};
};

// Writes the sheet "Chưa đóng HP": the center and title, the period, a header
// row at row 5, one row per student in the given order and a total row right
// under them. Creates the output's folder when missing, replaces an existing
// file only once the new one is complete, and returns the path. Throws
// FileError when the workbook cannot be written.
QString export_unpaid_tuition_list(const QString& output_path, const std::vector<UnpaidTuitionListRow>& rows,
                                   const UnpaidTuitionListOptions& options = {});
