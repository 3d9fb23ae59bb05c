/*
 * Paints a class proposal as a single tall image and saves it on request. The text is first laid
 * out as a list of positioned lines, whose end decides the height of the canvas; then the band,
 * logo, rule and lines are painted. The layout, which records where key parts landed, is returned
 * with the image. The two headings in the band join the list late, because their place depends on
 * whether a logo was loaded.
 */
#include "reports/class_proposal_image.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/weekdays.h"
#include "reports/image_painting.h"
#include "reports/image_palette.h"
#include "utils/formatting.h"

#include <QPainter>

#include <algorithm>

namespace {

const QColor PROPOSAL_RULE(0xCBD5E1);
const QColor FOOTER(0x64748B);

const QString BLANK_VALUE = QStringLiteral("………………");

// The first baseline in plan_sheet, 150, has to stay below this band.
constexpr int PROPOSAL_BAND_HEIGHT = 120;
constexpr int PROPOSAL_LEFT = 40;
constexpr int DETAIL_X = 50;
constexpr int SLOT_X = 60;
constexpr int FOOTER_FROM_BOTTOM = 80;
// Kept free between the last line of the decision and the footer, so that
// a long list of slots never pushes the note onto the footer.
constexpr int FOOTER_GAP = 40;

struct StudentColumn {
    int x;
    QString heading;
};
// plan_sheet picks these by index, so their order is fixed. Text is not clipped to its column but
// cut by characters: a name may have 28 of them in the 270 pixels between 90 and 360, so moving an
// x calls for a new look at the cuts.
const StudentColumn STUDENT_COLUMNS[] = {
    {40, QStringLiteral("STT")},       {90, QStringLiteral("Họ và tên")},
    {360, QStringLiteral("Khối/Lớp")}, {520, QStringLiteral("Người đăng ký")},
    {720, QStringLiteral("Học phí")},
};

QString cut_or_dash(const QString& text, int cut) {
    return text.isEmpty() ? DASH : text.left(cut);
}

const QString ROOM_WORD = QStringLiteral("Phòng");

QString or_blank(const QString& text) {
    return text.isEmpty() ? BLANK_VALUE : text;
}

}  // namespace

QString proposal_slot_line(const Document& slot) {
    const Value day = slot.value(u"day_of_week");
    // A null day counts as -1 and still prints a line; a day that is present but not a whole
    // number is refused with an error.
    const std::optional<qint64> number = day.is_null() ? std::optional<qint64>(-1) : read_whole_number(day);
    if (!number)
        throw ValidationError(QStringLiteral("Thứ của ca học không hợp lệ: ") + day.text());
    const QString room = field_text(slot, u"room");
    // Rooms are often named "Phòng Lab" already: the word is not printed twice.
    const bool named = room.startsWith(ROOM_WORD + u' ', Qt::CaseInsensitive);
    // "Phòng Lab" is printed as it is, "A1" becomes "Phòng A1", and an empty room gives the word
    // followed by the dash.
    const QString room_text = named ? room : ROOM_WORD + u' ' + (room.isEmpty() ? DASH : room);
    // The clamp runs on the 64-bit value before the cast, so a huge number cannot wrap into a
    // valid weekday: 900 reaches weekday_label as 7.
    const QString line = QStringLiteral("• ") + weekday_label(int(std::clamp<qint64>(*number, -1, 7))) +
                         QStringLiteral("  ") + field_text(slot, u"start_time") + u'-' +
                         field_text(slot, u"end_time") + QStringLiteral("  — ") + room_text;
    return line.left(90);
}

namespace {

// Everything the sheet prints, in painting order, with its baseline: laid
// out before the canvas exists, since the canvas's height depends on it.
struct Line {
    int x;
    int y;
    QString text;
    QFont font;
    QColor colour;
};

// The logo's rectangle and band_text_x are not known at this stage; paint_class_proposal fills
// them in its own copy of the layout.
struct SheetPlan {
    std::vector<Line> lines;
    int rule_y = 0;
    ClassProposalSheetLayout layout;
    int height = 0;
};

// `y` is the baseline of the next line and only grows; each block adds its own gap before or after
// its lines.
SheetPlan plan_sheet(const Document& proposal) {
    SheetPlan plan;
    ClassProposalSheetLayout& layout = plan.layout;
    const auto add = [&plan](int x, int y, const QString& text, const QFont& font, const QColor& colour) {
        plan.lines.push_back({x, y, text, font, colour});
    };
    const QFont section = image_font(13, QFont::Bold);
    const QFont small = image_font(11);
    const QFont detail = image_font(12);

    // The fixed part runs 150 for the class name, 190 for the section, 214 for the column
    // headings, 222 for the rule and 246 for the first student.
    int y = 150;
    add(PROPOSAL_LEFT, y, QStringLiteral("1. TÊN LỚP: ") + field_text(proposal, u"class_name"), section,
        TEXT);
    y += 40;
    add(PROPOSAL_LEFT, y, QStringLiteral("2. DANH SÁCH HỌC VIÊN XÁC NHẬN NHẬP HỌC"), section, TEXT);
    y += 24;
    for (const StudentColumn& column : STUDENT_COLUMNS)
        add(column.x, y, column.heading, image_font(11, QFont::DemiBold), BAND);
    y += 8;
    plan.rule_y = y;
    y += 24;
    const Array students = proposal.value(u"students").as_array();
    int number = 0;
    for (const Value& entry : students) {
        // An entry that is not a document still takes a numbered row with empty fields, so the
        // last number agrees with the total printed below, which counts all entries.
        const Document student = entry.is_document() ? entry.as_document() : Document();
        layout.student_ys.push_back(y);
        add(STUDENT_COLUMNS[0].x, y, QString::number(++number), small, TEXT);
        add(STUDENT_COLUMNS[1].x, y, field_text(student, u"full_name").left(28), small, TEXT);
        add(STUDENT_COLUMNS[2].x, y, cut_or_dash(field_text(student, u"school_class"), 16), small, TEXT);
        add(STUDENT_COLUMNS[3].x, y, cut_or_dash(field_text(student, u"registered_by"), 18), small, TEXT);
        add(STUDENT_COLUMNS[4].x, y, cut_or_dash(field_text(student, u"tuition_status"), 16), small, TEXT);
        y += 30;
    }
    y += 8;
    add(PROPOSAL_LEFT, y,
        QStringLiteral("Tổng số học viên xác nhận nhập học: ") + QString::number(students.size()),
        image_font(11, QFont::Bold), TEXT);
    y += 40;

    add(PROPOSAL_LEFT, y, QStringLiteral("3. ĐỀ XUẤT MỞ LỚP"), section, BAND);
    y += 30;
    const std::pair<QString, QStringView> details[] = {
        {QStringLiteral("Ngày dự kiến khai giảng"), u"opening_date"},
        {QStringLiteral("Giáo viên đề xuất"), u"teacher_name"},
        {QStringLiteral("Phòng học"), u"room_name"},
        {QStringLiteral("Thời gian học"), u"schedule_text"},
        {QStringLiteral("Công tác chuẩn bị"), u"preparation"},
        {QStringLiteral("Ghi chú"), u"notes"},
    };
    for (const auto& [label, key] : details) {
        add(DETAIL_X, y, label + QStringLiteral(": ") + or_blank(field_text(proposal, key)), detail, TEXT);
        y += 30;
    }
    const Array slot_values = proposal.value(u"schedule_slots").as_array();
    // Without slots the whole block goes, heading included, and `y` stays where the details left
    // it.
    if (!slot_values.empty()) {
        add(DETAIL_X, y, QStringLiteral("Chi tiết ca học:"), image_font(11, QFont::DemiBold), TEXT);
        y += 22;
        for (const Value& entry : slot_values) {
            layout.slot_ys.push_back(y);
            // An unreadable day throws from here, which ends the export before a canvas is made.
            add(SLOT_X, y, proposal_slot_line(entry.is_document() ? entry.as_document() : Document()), small,
                TEXT);
            y += 22;
        }
        y += 8;
    }

    y += 20;
    layout.decision_heading_y = y;
    add(PROPOSAL_LEFT, y, QStringLiteral("4. NGƯỜI ĐỀ XUẤT / XỬ LÝ"), section, BAND);
    y += 32;
    add(DETAIL_X, y, QStringLiteral("Họ và tên: ") + or_blank(field_text(proposal, u"proposer_name")), detail,
        TEXT);
    y += 28;
    add(DETAIL_X, y, QStringLiteral("Trạng thái: ") + field_text(proposal, u"status"), detail, TEXT);
    if (const QString note = field_text(proposal, u"admin_note"); !note.isEmpty()) {
        // The step comes before the line, so `y` rests on the last printed baseline with or
        // without a note, as last_line_y needs.
        y += 28;
        add(DETAIL_X, y, QStringLiteral("Ghi chú xử lý: ") + note, detail, TEXT);
    }
    layout.last_line_y = y;

    // A last line at 1000 keeps the base height of 1400 and puts the footer at 1320. A last line
    // at 1300 needs 1300 + 40 + 80 = 1420, so the sheet grows and the footer lands at 1340,
    // exactly the gap below.
    plan.height = std::max(proposal_sheet_base_height(students.size()), y + FOOTER_GAP + FOOTER_FROM_BOTTOM);
    layout.footer_y = plan.height - FOOTER_FROM_BOTTOM;
    add(PROPOSAL_LEFT, layout.footer_y,
        QStringLiteral("Lưu ý: Phiếu được lập sau khi có học viên xác nhận nhập học."), image_font(10),
        FOOTER);
    return plan;
}

}  // namespace

int proposal_sheet_base_height(qsizetype student_count) {
    // The minimum holds up to 18 students (720 + 648 = 1368); 19 give 1404. Slots are not counted
    // here, which is why plan_sheet also compares with the real end of the text.
    return std::max<int>(1400, 720 + 36 * int(student_count));
}

PaintedClassProposal paint_class_proposal(const QString& center_name, const QString& center_logo_path,
                                          const Document& proposal) {
    // Has to come before plan_sheet, which already creates fonts, and Qt's fonts need the GUI
    // application.
    ensure_gui_application();
    SheetPlan plan = plan_sheet(proposal);
    PaintedClassProposal painted;
    painted.layout = plan.layout;
    ClassProposalSheetLayout& layout = painted.layout;
    QImage& image = painted.image;
    image = QImage(PROPOSAL_SHEET_WIDTH, plan.height, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the background must be filled before anything is
    // drawn.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);

    painter.fillRect(QRect(0, 0, PROPOSAL_SHEET_WIDTH, PROPOSAL_BAND_HEIGHT), BAND);
    const QImage logo = load_logo(center_logo_path, PROPOSAL_SHEET_LOGO_SIZE);
    // Without a logo the headings start at the left margin, 28; with one they move to 120 to clear
    // it, and the layout records which case applied.
    layout.band_text_x = 28;
    if (!logo.isNull()) {
        layout.logo = QRect(QPoint(28, 24), logo.size());
        painter.drawImage(layout.logo.topLeft(), logo);
        layout.band_text_x = 120;
    }
    // Inserted at the front because the list is in painting order and the band is the top of the
    // sheet. An empty center name prints a general word instead.
    plan.lines.insert(plan.lines.begin(), {{layout.band_text_x, 48,
                                            center_name.isEmpty() ? QStringLiteral("Trung tâm") : center_name,
                                            image_font(18, QFont::Bold), Qt::white},
                                           {layout.band_text_x, 84, QStringLiteral("PHIẾU ĐỀ XUẤT MỞ LỚP"),
                                            image_font(14, QFont::Bold), GOLD}});

    painter.setPen(QPen(PROPOSAL_RULE, 1));
    // Through the middle of its pixel row, so antialiasing keeps it one row thin.
    painter.drawLine(QLineF(PROPOSAL_LEFT, plan.rule_y + 0.5, PROPOSAL_SHEET_WIDTH - 40, plan.rule_y + 0.5));
    for (const Line& line : plan.lines) {
        painter.setFont(line.font);
        painter.setPen(line.colour);
        // Given a point, drawText takes its y as the baseline, which is what the plan stores.
        painter.drawText(QPoint(line.x, line.y), line.text);
    }
    // The painter works on the image inside `painted`, so it is ended before that image is handed
    // to the caller.
    painter.end();
    return painted;
}

QString export_class_proposal_image(const QString& output_path, const QString& center_name,
                                    const QString& center_logo_path, const Document& proposal) {
    const QString path = image_output_path(output_path);
    // Painting finishes before saving begins, so a proposal that cannot be laid out never gets as
    // far as writing the image. The path returned is the one used here, not the raw argument.
    save_image_file(paint_class_proposal(center_name, center_logo_path, proposal).image, path);
    return path;
}
