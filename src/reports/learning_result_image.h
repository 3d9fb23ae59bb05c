#pragma once

#include "core/value.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

// The learning result sheet ("Phiếu kết quả học tập") that a center hands to
// parents: one PNG per student, 1100 px wide, as tall as its content (720 to
// 8000 px).

inline constexpr int RESULT_IMAGE_WIDTH = 1100;
inline constexpr int RESULT_IMAGE_MIN_HEIGHT = 720;
inline constexpr int RESULT_IMAGE_MAX_HEIGHT = 8000;

struct StudentResultImageOptions {
    QString center_name{};  // empty: "Tesmora"
    QString class_name{};
    QString student_name{};  // empty: "Học viên"
    QString teacher_name{};
    QStringList grade_labels{};
    // One per label: a number, a text, or a document whose `score` is taken;
    // missing trailing scores count as empty.
    std::vector<Value> grade_scores{};
    Value grade_average{};
    std::vector<Document> attendance_sessions{};  // drawn in the order given
    QString student_id{};
    QString remark{};
    QString contact_phone{};
    QString school_name{};
    Value date_of_birth{};
    QString school_year{};
    QString semester{};
    QString center_logo_path{};  // a logo that does not load is left out
    QString export_date{};       // empty: today as dd/mm/yyyy
    Value enrolled_from{};       // sessions before this day count as not enrolled
};

// Paints the sheet off-screen, making a Qt GUI application first when none
// exists.
QImage paint_student_result_image(const StudentResultImageOptions& options);
// Paints the sheet and writes it as PNG to the path, making missing folders;
// the file appears whole or not at all. Returns the path; throws FileError
// when it cannot be written.
QString export_student_result_image(const QString& output_path, const StudentResultImageOptions& options);

// A score as the sheet prints it: "—" for nothing or blank text, the text of
// a value that is no finite number, a whole number without decimals, else
// rounded to `decimals` (ties to even) without trailing zeros.
QString format_result_score(const Value& score, int decimals);

// The attendance summary line under the session cells, counting the sessions
// by the student's status; not-enrolled sessions count only in the total.
QString attendance_summary_text(const std::vector<Document>& sessions, const QString& student_id,
                                const Value& enrolled_from = {});

// A file name part from a person's name: letters and digits of any script,
// "-" and "_" kept, everything else "_"; "hoc_sinh" when nothing is left;
// cut to `max_length`.
QString safe_filename(const QString& text, int max_length = 40);
