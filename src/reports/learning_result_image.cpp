/*
 * Paints a student's result sheet from top to bottom and crops it to the height the content took.
 * ResultPainter runs its sections in a fixed order; they share the cursor _y, where each starts
 * drawing and which it moves past its own block. Blocks with wrapping text are measured first,
 * with the font they will be drawn in, so that the box behind them can be painted before the text.
 * The free functions turn scores, attendance and names into text, and the export function paints
 * the sheet and saves it.
 */
#include "reports/learning_result_image.h"

#include "core/document_helpers.h"
#include "models/attendance.h"
#include "reports/image_painting.h"
#include "reports/image_palette.h"
#include "utils/display_dates.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

constexpr int MARGIN = 40;
constexpr int CONTENT_WIDTH = RESULT_IMAGE_WIDTH - 2 * MARGIN;
constexpr int CONTENT_RIGHT = MARGIN + CONTENT_WIDTH;

const QColor NAVY(0x1E3A8A);
const QColor LINE(0xE2E8F0);
const QColor SOFT(0xF8FAFC);
const QColor LABEL(0x64748B);
const QColor GREEN_FILL(0xECFDF5);
const QColor GREEN_BORDER(0x86EFAC);

// Alignment flags for wrapped text. wrapped_text_height measures with the same wrapping, so a
// height it returns fits text drawn with either set, provided font and width are the same.
constexpr int TOP_LEFT_WRAP = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
constexpr int LEFT_MIDDLE_WRAP = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

// printf rounds the exact binary value with ties to even, as the sheet wants
// (8.25 to 8.2, 7.75 to 7.8).
QString fixed(double number, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, number);
    return QString::fromLatin1(buffer);
}

// Sets font and text colour together, since drawText takes its colour from the pen. Call it before
// measuring, and again after draw_box, which replaces the pen.
void set_font(QPainter& painter, int points, QFont::Weight weight, const QColor& color) {
    painter.setFont(image_font(points, weight));
    painter.setPen(color);
}

// Leaves the painter with the border pen and no brush, unlike draw_rounded_box, which restores
// both. Text drawn straight afterwards would take the border colour.
void draw_box(QPainter& painter, const QRect& box, const QColor& fill, const QColor& border) {
    painter.fillRect(box, fill);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1 px line on whole pixels, keeping it sharp and inside the
    // box: for a top of 100 and a height of 40 the line runs from 100.5 to 139.5, covering pixel
    // rows 100 and 139.
    painter.drawRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
}

struct InfoItem {
    QString label;
    QString value;
};

// Holds references to the painter and the options, so both must outlive it. It is meant for one
// paint() call, as _y is not reset.
class ResultPainter {
public:
    ResultPainter(QPainter& painter, const StudentResultImageOptions& options) : _p(painter), _o(options) {}

    // Returns the y just below the footer, from which the caller works out the final image height.
    int paint() {
        paint_header();
        paint_information();
        paint_grades();
        paint_attendance();
        paint_remark();
        paint_footer();
        return _y;
    }

private:
    void paint_header() {
        QImage logo;
        if (!_o.center_logo_path.isEmpty() && logo.load(_o.center_logo_path))
            logo = logo.scaled(76, 76, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // With a logo the text moves right by 88 px: up to 76 for the picture and at least 12 of
        // gap. A logo that fails to load leaves a null image, and the text starts at the margin.
        const int title_x = logo.isNull() ? MARGIN : MARGIN + 88;
        const int title_width = CONTENT_RIGHT - title_x;
        const QString center =
            _o.center_name.trimmed().isEmpty() ? QStringLiteral("Tesmora") : _o.center_name;
        const QString student =
            _o.student_name.trimmed().isEmpty() ? QStringLiteral("Học viên") : _o.student_name;

        set_font(_p, 15, QFont::Bold, Qt::white);
        const int h = wrapped_text_height(_p, center, title_width);
        // The band grows with the wrapped centre name. Up to h = 44 it stays at 148; h = 60 gives
        // 18 + 60 + 86 = 164. The student box below ends at h + 94, which leaves 4 px above the
        // gold strip starting at h + 98.
        const int header_height = std::max(148, 18 + h + 86);
        _p.fillRect(0, 0, RESULT_IMAGE_WIDTH, header_height, NAVY);
        _p.fillRect(0, header_height - 6, RESULT_IMAGE_WIDTH, 6, GOLD);
        if (!logo.isNull())
            _p.drawImage(MARGIN, 22, logo);
        _p.drawText(QRect(title_x, 16, title_width, h + 4), TOP_LEFT_WRAP, center);

        const int t = 20 + h;
        set_font(_p, 11, QFont::DemiBold, GOLD);
        // Drawing at a point puts the text's baseline there, not its top, hence the 18 px added to
        // t.
        _p.drawText(QPoint(title_x, t + 18), QStringLiteral("PHIẾU KẾT QUẢ HỌC TẬP"));
        set_font(_p, 18, QFont::Bold, Qt::white);
        _p.drawText(QRect(title_x, t + 26, title_width, 48), LEFT_MIDDLE_WRAP, student);
        _y = header_height + 20;
    }

    // Gives six fixed entries, with a dash for blank values, and a seventh for the course only
    // when a school year or semester is set. Year "2024-2025" and semester "1" give "Năm học
    // 2024-2025 · Học kỳ 1". The order matters: entries fill the two columns left to right, row by
    // row.
    std::vector<InfoItem> information_items() const {
        const auto or_dash = [](const QString& text) {
            return text.trimmed().isEmpty() ? QStringLiteral("—") : text;
        };
        std::vector<InfoItem> items = {
            {QStringLiteral("Lớp"), or_dash(_o.class_name)},
            {QStringLiteral("Giáo viên"), or_dash(_o.teacher_name)},
            {QStringLiteral("Điện thoại"), or_dash(_o.contact_phone)},
            {QStringLiteral("Trường"), or_dash(_o.school_name)},
            {QStringLiteral("Ngày sinh"), or_dash(format_admission_date(_o.date_of_birth))},
            {QStringLiteral("Ngày xuất"), issue_date()},
        };
        QStringList course;
        if (!_o.school_year.trimmed().isEmpty())
            course << QStringLiteral("Năm học ") + _o.school_year;
        if (!_o.semester.trimmed().isEmpty())
            course << QStringLiteral("Học kỳ ") + _o.semester;
        if (!course.isEmpty())
            items.push_back({QStringLiteral("Khóa học"), course.join(QStringLiteral(" · "))});
        return items;
    }

    // Works in two passes: the first finds the row heights, so the background box can be drawn at
    // its full height, and the second writes the labels and values over it.
    void paint_information() {
        constexpr int HALF_WIDTH = (CONTENT_WIDTH - 16) / 2;
        constexpr int VALUE_WIDTH = 490;
        const std::vector<InfoItem> items = information_items();

        // This is the font the values are drawn in later; measuring with another would give wrong
        // row heights.
        set_font(_p, 11, QFont::DemiBold, TEXT);
        std::vector<int> row_heights;
        for (size_t i = 0; i < items.size(); i += 2) {
            int height = 40;
            // Both entries of a row share the taller one's height. A value 20 px high or less
            // gives 18 + 20 + 8 = 46, one of 38 px gives 64. The inner min covers a last row with
            // a single entry.
            for (size_t j = i; j < std::min(items.size(), i + 2); ++j)
                height = std::max(
                    height, 18 + std::max(20, wrapped_text_height(_p, items[j].value, VALUE_WIDTH)) + 8);
            row_heights.push_back(height);
        }
        int block_height = 16 + 8;
        for (int height : row_heights)
            block_height += height;
        draw_rounded_box(_p, QRectF(MARGIN, _y, CONTENT_WIDTH, block_height), SOFT, 12, LINE);

        int row_top = _y + 10;
        for (size_t i = 0; i < items.size(); ++i) {
            const int row_height = row_heights[i / 2];
            const int x = i % 2 == 0 ? MARGIN + 16 : MARGIN + 16 + HALF_WIDTH + 8;
            set_font(_p, 9, QFont::Normal, LABEL);
            _p.drawText(QPoint(x, row_top + 12), items[i].label);
            set_font(_p, 11, QFont::DemiBold, TEXT);
            _p.drawText(QRect(x, row_top + 16, VALUE_WIDTH, row_height - 18), TOP_LEFT_WRAP, items[i].value);
            // The row ends after its right-hand entry. With seven entries the last row never
            // advances row_top, which does no harm because _y moves on by block_height, where that
            // row is already counted.
            if (i % 2 == 1)
                row_top += row_height;
        }
        _y += block_height + 22;
    }

    // The title, its rule, and the content's top 40 px below.
    void section_title(const QString& title, const QColor& color) {
        set_font(_p, 13, QFont::Bold, color);
        _p.drawText(QPoint(MARGIN, _y + 18), title);
        _p.fillRect(MARGIN, _y + 26, CONTENT_WIDTH, 2, color);
        _y += 40;
    }

    void paint_grades() {
        section_title(QStringLiteral("1. BẢNG ĐIỂM"), NAVY);
        // Multiplying before dividing keeps the integer arithmetic from giving 0; a content width
        // of 1000 would give 680 for labels and 320 for scores.
        const int label_width = CONTENT_WIDTH * 68 / 100;
        const int score_width = CONTENT_WIDTH - label_width;
        const int score_x = MARGIN + label_width;
        const auto column_line = [&](int top, int height, const QColor& color) {
            _p.fillRect(score_x, top, 1, height, color);
        };

        _p.fillRect(MARGIN, _y, CONTENT_WIDTH, 36, NAVY);
        set_font(_p, 11, QFont::Bold, Qt::white);
        _p.drawText(QRect(MARGIN + 12, _y, label_width - 12, 36), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("Cột điểm"));
        _p.drawText(QRect(score_x, _y, score_width, 36), Qt::AlignCenter, QStringLiteral("Điểm"));
        _y += 36;

        // Without columns a single notice row takes the place of the list; the average row below
        // is drawn in either case.
        if (_o.grade_labels.isEmpty()) {
            draw_box(_p, QRect(MARGIN, _y, CONTENT_WIDTH, 40), SOFT, LINE);
            set_font(_p, 11, QFont::Normal, MUTED);
            _p.drawText(QRect(MARGIN, _y, CONTENT_WIDTH, 40), Qt::AlignCenter,
                        QStringLiteral("Chưa có cột điểm."));
            _y += 40;
        }
        for (int i = 0; i < _o.grade_labels.size(); ++i) {
            // A blank label is replaced by its position counted from 1, so the second column
            // becomes "Cột 2".
            const QString label = _o.grade_labels[i].trimmed().isEmpty() ? QStringLiteral("Cột %1").arg(i + 1)
                                                                         : _o.grade_labels[i];
            set_font(_p, 11, QFont::Normal, TEXT);
            const int text_width = label_width - 24;
            // Long labels wrap and make the row taller, with 14 px of padding in total; short ones
            // keep 34 px.
            const int height = std::max(34, wrapped_text_height(_p, label, text_width) + 14);
            draw_box(_p, QRect(MARGIN, _y, CONTENT_WIDTH, height), i % 2 == 0 ? QColor(Qt::white) : SOFT,
                     LINE);
            column_line(_y, height, LINE);
            set_font(_p, 11, QFont::Normal, TEXT);
            _p.drawText(QRect(MARGIN + 12, _y, text_width, height), LEFT_MIDDLE_WRAP, label);
            // There may be fewer scores than labels. A missing one becomes a null value, which
            // format_result_score shows as a dash.
            const Value score = size_t(i) < _o.grade_scores.size() ? _o.grade_scores[size_t(i)] : Value();
            set_font(_p, 12, QFont::DemiBold, TEXT);
            _p.drawText(QRect(score_x, _y, score_width, height), Qt::AlignCenter,
                        format_result_score(score, 1));
            _y += height;
        }

        draw_box(_p, QRect(MARGIN, _y, CONTENT_WIDTH, 40), GREEN_FILL, GREEN_BORDER);
        column_line(_y, 40, GREEN_BORDER);
        set_font(_p, 11, QFont::Bold, QColor(0x166534));
        _p.drawText(QRect(MARGIN + 12, _y, label_width - 12, 40), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("Điểm trung bình"));
        set_font(_p, 13, QFont::Bold, QColor(0x166534));
        // The average keeps up to two decimals, the single scores above up to one.
        _p.drawText(QRect(score_x, _y, score_width, 40), Qt::AlignCenter,
                    format_result_score(_o.grade_average, 2));
        _y += 40 + 24;
    }

    void paint_attendance() {
        section_title(QStringLiteral("2. ĐIỂM DANH"), QColor(0x0F766E));
        set_font(_p, 10, QFont::Normal, MUTED);
        // The baseline lies on _y, so the legend stands in the gap section_title left under its
        // rule.
        _p.drawText(
            QPoint(MARGIN, _y),
            QStringLiteral("Ký hiệu: X có học · P nghỉ có phép · T học thử · để trống nghỉ không phép"));
        _y += 18;

        const std::vector<Document>& sessions = _o.attendance_sessions;
        if (sessions.empty()) {
            draw_box(_p, QRect(MARGIN, _y, CONTENT_WIDTH, 44), SOFT, LINE);
            set_font(_p, 11, QFont::Normal, MUTED);
            _p.drawText(QRect(MARGIN, _y, CONTENT_WIDTH, 44), Qt::AlignCenter,
                        QStringLiteral("Chưa có buổi điểm danh."));
            _y += 56;
            return;
        }

        constexpr int CELL_WIDTH = 118;
        constexpr int CELL_HEIGHT = 72;
        constexpr int GAP = 8;
        // n cells need n * 118 + (n - 1) * 8 px, so adding one gap to the width makes the division
        // exact: 370 px hold (370 + 8) / 126 = 3 cells. Below 118 px the result would be 0 and the
        // divisions in the loop invalid.
        constexpr int PER_ROW = (CONTENT_WIDTH + GAP) / (CELL_WIDTH + GAP);
        for (size_t i = 0; i < sessions.size(); ++i) {
            // A session with no status for this student counts as absent. attendance_summary_text
            // applies the same fallback, so the cells and the totals agree; change both together.
            const QString status =
                status_for_student(sessions[i], _o.student_id, _o.enrolled_from).value_or(ATTENDANCE_ABSENT);
            const int x = MARGIN + int(i % PER_ROW) * (CELL_WIDTH + GAP);
            const int y = _y + int(i / PER_ROW) * (CELL_HEIGHT + GAP);
            const QColor mark_color(attendance_mark_color(status));
            draw_rounded_box(_p, QRectF(x, y, CELL_WIDTH, CELL_HEIGHT),
                             QColor(attendance_mark_bg_color(status)), 10, mark_color);
            set_font(_p, 9, QFont::Normal, MUTED);
            _p.drawText(QRect(x + 6, y + 6, CELL_WIDTH - 12, 36),
                        Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, session_day_label(sessions[i]));
            set_font(_p, 11, QFont::Bold, mark_color);
            _p.drawText(QRect(x + 4, y + 40, CELL_WIDTH - 8, 26), Qt::AlignCenter,
                        attendance_ui_mark(status));
        }
        // Rounds up so that a part-filled row counts: with 5 cells per row, 11 sessions give (11 +
        // 4) / 5 = 3 rows.
        const int rows_used = int((sessions.size() + PER_ROW - 1) / PER_ROW);
        _y += rows_used * (CELL_HEIGHT + GAP) + 8;

        const QString summary = attendance_summary_text(sessions, _o.student_id, _o.enrolled_from);
        // Set before measuring, because the painter still has the font of the last cell's mark.
        set_font(_p, 11, QFont::DemiBold, QColor(0x14532D));
        const int text_width = CONTENT_WIDTH - 24;
        const int height = std::max(40, wrapped_text_height(_p, summary, text_width) + 16);
        draw_rounded_box(_p, QRectF(MARGIN, _y, CONTENT_WIDTH, height), GREEN_FILL, 10, GREEN_BORDER);
        set_font(_p, 11, QFont::DemiBold, QColor(0x14532D));
        _p.drawText(QRect(MARGIN + 12, _y, text_width, height), LEFT_MIDDLE_WRAP, summary);
        _y += height + 22;
    }

    void paint_remark() {
        section_title(QStringLiteral("3. NHẬN XÉT GIÁO VIÊN"), QColor(0x6D28D9));
        const QString remark =
            _o.remark.trimmed().isEmpty() ? QStringLiteral("(Chưa có nhận xét)") : _o.remark.trimmed();
        constexpr int TEXT_WIDTH = CONTENT_WIDTH - 32;
        set_font(_p, 12, QFont::Normal, TEXT);
        // The 28 px are 12 above the text and 16 below it. A short remark still gets a box of 72
        // px.
        const int height = std::max(72, wrapped_text_height(_p, remark, TEXT_WIDTH) + 28);
        draw_rounded_box(_p, QRectF(MARGIN, _y, CONTENT_WIDTH, height), QColor(0xF5F3FF), 12,
                         QColor(0xDDD6FE));
        set_font(_p, 12, QFont::Normal, TEXT);
        _p.drawText(QRect(MARGIN + 16, _y + 12, TEXT_WIDTH, height - 12), TOP_LEFT_WRAP, remark);
        _y += height + 28;
    }

    void paint_footer() {
        set_font(_p, 9, QFont::Normal, QColor(0x94A3B8));
        _p.drawText(QRect(MARGIN, _y, CONTENT_WIDTH, 22), Qt::AlignCenter,
                    QStringLiteral("Tesmora  ·  Phiếu kết quả học tập  ·  ") + issue_date());
        _y += 36;
    }

    // Used in the information block and the footer, so both follow the same rule: the given date,
    // or today's when it is blank.
    QString issue_date() const {
        return _o.export_date.trimmed().isEmpty() ? today_display_date() : _o.export_date;
    }

    QPainter& _p;
    const StudentResultImageOptions& _o;
    // The top of the next free area, in pixels from the top of the canvas.
    int _y = 0;
};

}  // namespace

// Accepts a bare score or a document holding it under "score". Null and blank text become a dash,
// and text that is not a number is returned as it stands.
QString format_result_score(const Value& score, int decimals) {
    const Value& value = score.is_document() ? score.as_document()[u"score"] : score;
    if (value.is_null() || (value.is_string() && value.as_string().trimmed().isEmpty()))
        return QStringLiteral("—");
    const std::optional<double> number = read_finite_number(value);
    if (!number)
        return value.text();
    // Whole numbers lose their decimals, so 8.0 shows as "8". The limit keeps the conversion to
    // qint64 within its range.
    if (*number == std::trunc(*number) && std::abs(*number) < 1e15)
        return QString::number(qint64(*number));
    QString text = fixed(*number, decimals);
    if (text.contains(u'.')) {
        // Drops zeros only after a decimal point, then a point left bare: with two decimals 7.5
        // goes from "7.50" to "7.5", and with one decimal 8.04 goes from "8.0" to "8". Without the
        // check for a point, "10" would become "1".
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

QString attendance_summary_text(const std::vector<Document>& sessions, const QString& student_id,
                                const Value& enrolled_from) {
    int present = 0, excused = 0, trial = 0, absent = 0;
    for (const Document& session : sessions) {
        const QString status =
            status_for_student(session, student_id, enrolled_from).value_or(ATTENDANCE_ABSENT);
        if (status == ATTENDANCE_PRESENT)
            ++present;
        else if (status == ATTENDANCE_EXCUSED)
            ++excused;
        else if (status == ATTENDANCE_TRIAL)
            ++trial;
        else if (status == ATTENDANCE_ABSENT)
            ++absent;
    }
    // At least 1, so that an empty list gives a rate of 0.0 instead of dividing by zero.
    const int counted = std::max(1, present + excused + trial + absent);
    // Trial lessons count as attended, excused ones do not: 8 present, 1 excused, 1 trial and 2
    // absent give 100 * 9 / 12 = 75.0.
    const QString rate = fixed(100.0 * (present + trial) / counted, 1);
    return QStringLiteral("Tổng %1 buổi  ·  X %2  ·  P %3  ·  T %4  ·  Nghỉ KP %5  ·  Tỷ lệ có học %6%")
        .arg(sessions.size())
        .arg(present)
        .arg(excused)
        .arg(trial)
        .arg(absent)
        .arg(rate);
}

// Keeps letters and digits of any script, "-" and "_", and turns each other character into "_", so
// "Lê An/7" becomes "Lê_An_7". The fallback name is for empty text only, and the length limit
// applies to it too.
QString safe_filename(const QString& text, int max_length) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        result.append(c.isLetterOrNumber() || c == u'-' || c == u'_' ? c : u'_');
    if (result.isEmpty())
        result = QStringLiteral("hoc_sinh");
    return result.left(max_length);
}

QImage paint_student_result_image(const StudentResultImageOptions& options) {
    ensure_gui_application();
    // The height is known only after painting, so the canvas starts at the maximum. Anything
    // painted below that is lost.
    QImage canvas(RESULT_IMAGE_WIDTH, RESULT_IMAGE_MAX_HEIGHT, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    int content_end = 0;
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        content_end = ResultPainter(painter, options).paint();
    }
    // Leaves 12 px under the content. A short sheet is filled up with white to the minimum height,
    // and a long one ends at the maximum.
    const int height = std::clamp(content_end + 12, RESULT_IMAGE_MIN_HEIGHT, RESULT_IMAGE_MAX_HEIGHT);
    return canvas.copy(0, 0, RESULT_IMAGE_WIDTH, height);
}

// Returns the path exactly as given. Its suffix decides the format, and errors from painting or
// saving pass through to the caller.
QString export_student_result_image(const QString& output_path, const StudentResultImageOptions& options) {
    save_image_file(paint_student_result_image(options), output_path);
    return output_path;
}
