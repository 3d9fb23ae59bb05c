#pragma once

#include "core/value.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

// The exit assessment sheet ("Phiếu đánh giá đầu ra") handed to a family: a
// fixed 900 x 1200 picture. Its lines sit at fixed places from the top, so a
// very long comment is cut off at the bottom edge rather than growing the
// picture.

inline constexpr int EXIT_REPORT_WIDTH = 900;
inline constexpr int EXIT_REPORT_HEIGHT = 1200;
inline constexpr int EXIT_REPORT_LOGO_SIZE = 88;

struct ExitReportOptions {
    QString center_name{};  // empty: "Trung tâm"
    QString center_logo_path{};
    QString student_name{};
    QString assessment_date{};
    // Records of `subject`, `score` and `note`, as a placement record stores them.
    Array subject_scores{};
    Value overall_score{};
    QString level{};
    QString teacher_comment{};
    QString teacher_name{};
};

// One subject line: the "• subject: score" text and its note (empty for none).
struct ExitReportSubjectLine {
    QString text;
    QString note;
};

// What the sheet prints, decided before anything is drawn.
struct ExitReportTexts {
    QString center_name;
    QString student_line;
    // Date and level, those given, each with its label.
    QStringList detail_lines;
    // Empty without an overall score.
    QString overall_line;
    std::vector<ExitReportSubjectLine> subject_lines;
    QString comment;
    QString teacher_name;
};

ExitReportTexts exit_report_texts(const ExitReportOptions& options);

// Where the painter put things; y values are text baselines or rule rows.
struct ExitReportLayout {
    // Left end of the band's texts: past the logo when one is drawn.
    int band_text_x = 0;
    // Empty without a logo.
    QRect logo;
    int student_y = 0;
    // Of the detail lines, then of the overall score when there is one.
    std::vector<int> detail_ys;
    int subjects_heading_y = 0;
    int subjects_rule_y = 0;
    std::vector<int> subject_ys;
    int comment_heading_y = 0;
    int comment_rule_y = 0;
    // The wrapped comment's own box.
    QRect comment_box;
    int signature_y = 0;
    int teacher_y = 0;
};

struct PaintedExitReport {
    QImage image;
    ExitReportLayout layout;
};

// Paints the sheet off-screen, making a Qt GUI application first when none
// exists.
PaintedExitReport paint_exit_report(const ExitReportOptions& options);

// Paints the sheet and writes it to `output_path` as image_output_path
// settles it (".png", ".jpg" or ".jpeg" kept in any case, anything else made
// ".png"), in the format its suffix names; returns the path written. Throws
// FileError "Không ghi được file ảnh: " + path when it cannot be written.
QString export_exit_report_image(const QString& output_path, const ExitReportOptions& options);
