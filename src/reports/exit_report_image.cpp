/*
 * Draws the sheet in two steps: exit_report_texts settles the wording and its fallbacks without
 * drawing, then paint_exit_report puts those texts on a white picture. The painter carries one
 * running y from the student line down, so changing a step moves what follows it. The rows it uses
 * on the way go into the layout, which therefore tells where things really landed. Exporting adds
 * only settling the path and saving the picture.
 */
#include "reports/exit_report_image.h"

#include "models/placement.h"
#include "reports/image_painting.h"
#include "reports/image_palette.h"
#include "utils/formatting.h"

#include <QPainter>

namespace {

const QColor NOTE(0x64748B);
const QColor EXIT_RULE(0xBFDBFE);

constexpr int EXIT_BAND_HEIGHT = 140;
constexpr int EXIT_LEFT = 40;
constexpr int RULE_RIGHT = 860;
constexpr int ITEM_X = 50;
constexpr int NOTE_X = 320;
constexpr int COMMENT_WIDTH = 800;
constexpr int SIGNATURE_X = 580;

// Given a QPoint, drawText takes y as the baseline and neither wraps nor shortens the text. Font
// and pen are set on each call, so no caller depends on what was drawn before.
void draw_line_text(QPainter& painter, int x, int y, const QString& text, const QFont& font,
                    const QColor& colour) {
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QPoint(x, y), text);
}

// A section's heading on baseline y and its rule 18 pixels below; returns
// the rule's row.
int draw_section(QPainter& painter, int y, const QString& title) {
    draw_line_text(painter, EXIT_LEFT, y, title, image_font(13, QFont::Bold), BAND);
    y += 18;
    painter.setPen(QPen(EXIT_RULE, 2));
    painter.drawLine(EXIT_LEFT, y, RULE_RIGHT, y);
    return y;
}

}  // namespace

ExitReportTexts exit_report_texts(const ExitReportOptions& options) {
    ExitReportTexts texts;
    texts.center_name = options.center_name.isEmpty() ? QStringLiteral("Trung tâm") : options.center_name;
    texts.student_line = QStringLiteral("Học viên: ") + options.student_name;
    if (!options.assessment_date.isEmpty())
        texts.detail_lines << QStringLiteral("Ngày đánh giá: ") + options.assessment_date;
    if (!options.level.isEmpty())
        texts.detail_lines << QStringLiteral("Xếp loại / trình độ: ") + options.level;
    const QString overall = format_placement_score(options.overall_score);
    if (!overall.isEmpty())
        texts.overall_line = QStringLiteral("Điểm tổng: ") + overall;
    // Each record gives a line, even a blank one: a subject "Toán" without a score becomes "•
    // Toán: " followed by DASH.
    for (const Value& entry : options.subject_scores) {
        const Document& item = entry.as_document();
        const QString subject = item.value(u"subject").text().trimmed();
        const QString score = format_placement_score(item.value(u"score"));
        texts.subject_lines.push_back({QStringLiteral("• ") + (subject.isEmpty() ? DASH : subject) +
                                           QStringLiteral(": ") + (score.isEmpty() ? DASH : score),
                                       item.value(u"note").text().trimmed()});
    }
    texts.comment = options.teacher_comment.isEmpty() ? DASH : options.teacher_comment;
    texts.teacher_name = options.teacher_name.isEmpty() ? QStringLiteral("………………") : options.teacher_name;
    return texts;
}

PaintedExitReport paint_exit_report(const ExitReportOptions& options) {
    // Comes before any font or painter is made, since Qt needs a GUI application to draw text.
    ensure_gui_application();
    const ExitReportTexts texts = exit_report_texts(options);
    PaintedExitReport painted;
    ExitReportLayout& layout = painted.layout;
    QImage& image = painted.image;
    image = QImage(EXIT_REPORT_WIDTH, EXIT_REPORT_HEIGHT, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);

    painter.fillRect(QRect(0, 0, EXIT_REPORT_WIDTH, EXIT_BAND_HEIGHT), BAND);
    // A null logo leaves the texts at 36. A logo 88 pixels wide ends at 36 + 88 = 124, so texts at
    // 140 stand 16 pixels clear of it.
    const QImage logo = load_logo(options.center_logo_path, EXIT_REPORT_LOGO_SIZE);
    layout.band_text_x = 36;
    if (!logo.isNull()) {
        layout.logo = QRect(QPoint(36, 26), logo.size());
        painter.drawImage(layout.logo.topLeft(), logo);
        layout.band_text_x = 140;
    }
    draw_line_text(painter, layout.band_text_x, 55, texts.center_name, image_font(20, QFont::Bold),
                   Qt::white);
    draw_line_text(painter, layout.band_text_x, 95, QStringLiteral("PHIẾU ĐÁNH GIÁ ĐẦU RA"),
                   image_font(14, QFont::DemiBold), GOLD);

    int y = 180;
    layout.student_y = y;
    draw_line_text(painter, EXIT_LEFT, y, texts.student_line, image_font(13, QFont::Bold), TEXT);
    y += 36;
    const QFont regular = image_font(12);
    for (const QString& line : texts.detail_lines) {
        layout.detail_ys.push_back(y);
        draw_line_text(painter, EXIT_LEFT, y, line, regular, MUTED);
        y += 28;
    }
    if (!texts.overall_line.isEmpty()) {
        layout.detail_ys.push_back(y);
        draw_line_text(painter, EXIT_LEFT, y, texts.overall_line, regular, MUTED);
        y += 36;
    }

    // With two detail lines and an overall score the rows are 216, 244 and 272, y is then 308 and
    // the heading lands on 318; without the score it lands on 282.
    y += 10;
    layout.subjects_heading_y = y;
    y = layout.subjects_rule_y = draw_section(painter, y, QStringLiteral("Điểm theo môn"));
    y += 28;
    for (const ExitReportSubjectLine& line : texts.subject_lines) {
        layout.subject_ys.push_back(y);
        draw_line_text(painter, ITEM_X, y, line.text, regular, TEXT);
        if (!line.note.isEmpty())
            draw_line_text(painter, NOTE_X, y, line.note, regular, NOTE);
        y += 28;
    }

    // With no subjects this heading still comes 48 pixels below the previous rule, 28 + 20.
    y += 20;
    layout.comment_heading_y = y;
    y = layout.comment_rule_y = draw_section(painter, y, QStringLiteral("Nhận xét của giáo viên"));
    y += 30;
    // Set before the measuring call, which gets the same painter, so the height is taken with the
    // font the comment is drawn in.
    painter.setFont(regular);
    painter.setPen(TEXT);
    layout.comment_box =
        QRect(ITEM_X, y, COMMENT_WIDTH, wrapped_text_height(painter, texts.comment, COMMENT_WIDTH));
    painter.drawText(layout.comment_box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, texts.comment);
    // The signature hangs from the comment's measured height: a box at 500 that is 90 high puts it
    // at 640 and the teacher's name at 668.
    y = layout.comment_box.y() + layout.comment_box.height() + 50;

    layout.signature_y = y;
    draw_line_text(painter, SIGNATURE_X, y, QStringLiteral("Giáo viên nhận xét"), regular, MUTED);
    y += 28;
    layout.teacher_y = y;
    draw_line_text(painter, SIGNATURE_X, y, texts.teacher_name, image_font(12, QFont::DemiBold), TEXT);
    // Ends painting while the image is still in place, because the painter points to it and
    // returning may move it.
    painter.end();
    return painted;
}

QString export_exit_report_image(const QString& output_path, const ExitReportOptions& options) {
    const QString path = image_output_path(output_path);
    save_image_file(paint_exit_report(options).image, path);
    return path;
}
