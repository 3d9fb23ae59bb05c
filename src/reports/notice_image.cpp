/*
 * Decides the wording of a tuition notice first, then paints it from top to bottom on a tall
 * canvas that is finally cut to the height used. notice_texts settles what is printed, including
 * what being exempt changes, and the painter works from those strings, the exempt flag and the
 * images. The blocks share a running `y`: a block measures its texts, fixes its height, draws its
 * box and contents, and moves `y` past itself plus a gap. Fonts are state on the shared painter,
 * so a text has to be measured at the width it is later drawn at, with a suitable font already
 * set.
 */
#include "reports/notice_image.h"

#include "core/errors.h"
#include "reports/image_painting.h"
#include "reports/vietqr.h"
#include "utils/formatting.h"

#include <QLinearGradient>
#include <QPainter>

namespace {

const QColor C_PRIMARY(0x1E, 0x40, 0xAF);
const QColor C_PRIMARY_DARK(0x1E, 0x3A, 0x8A);
const QColor C_ACCENT(0xFB, 0xBF, 0x24);
const QColor C_BG(0xF1, 0xF5, 0xF9);
const QColor C_CARD(0xFF, 0xFF, 0xFF);
// Held as text, like EXEMPT_GREEN, because NoticeRow::colour is text too: draw_rows picks one of
// the two strings and makes a single QColor from it.
const QString C_TEXT = QStringLiteral("#0F172A");
const QColor C_MUTED(0x64, 0x74, 0x8B);
const QColor C_TOTAL_BG(0xFF, 0xFB, 0xEB);
const QColor C_TOTAL_BORDER(0xF5, 0x9E, 0x0B);
const QColor C_DEADLINE(0xDC, 0x26, 0x26);
const QColor C_BANK_BG(0xEF, 0xF6, 0xFF);
const QString EXEMPT_GREEN = QStringLiteral("#047857");
const QColor CARD_BORDER(0xE2, 0xE8, 0xF0);

// Cards are 900 - 2 * 36 = 828 wide and end at x = 864. The inner column runs from 58 to 58 + 784
// = 842, which leaves 22 pixels to the card's edge on both sides; changing one of these numbers
// means changing its partners.
constexpr int CARD_X = 36;
constexpr int CARD_W = NOTICE_WIDTH - 2 * CARD_X;
constexpr int INNER_X = 58;
constexpr int INNER_W = 784;
constexpr Qt::Alignment WRAPPED = Qt::AlignLeft | Qt::AlignTop;
constexpr int WRAP = Qt::TextWordWrap;

// The height of the text in the painter's current font: at least 22.
int measure(QPainter& painter, const QString& text, int width, int extra) {
    // The floor applies after `extra` is added: a text 15 high with an extra of 4 gives 22, not
    // 26.
    return std::max(22, wrapped_text_height(painter, text, width) + extra);
}

// Leaves `font` set on the painter, so a later call of the other overload measures with it until
// another font is set.
int measure(QPainter& painter, const QFont& font, const QString& text, int width, int extra) {
    painter.setFont(font);
    return measure(painter, text, width, extra);
}

// Draws the text wrapped in a box `width` wide from (x, y); the next y is
// one blank row below its last line.
int draw_wrapped(QPainter& painter, const QString& text, int x, int y, int width, const QFont& font,
                 const QColor& colour, int flags = int(WRAPPED) | WRAP) {
    // Flags passed in place of the default need to keep AlignTop. The box is as tall as the whole
    // canvas, and vertical centring would put the text far below `y`.
    painter.setFont(font);
    painter.setPen(colour);
    // Receives the rectangle the text really took. A text drawn from y = 64 that is 20 high
    // returns 64 + 20 + 7 = 91.
    QRectF used;
    painter.drawText(QRectF(x, y, width, CANVAS_H), flags, text, &used);
    return int(used.top() + used.height()) + 7;
}

// The box is taken as given and does not grow with the text, so its height should come from a
// measure with the same font and width.
void draw_text_in(QPainter& painter, const QRect& box, int flags, const QString& text, const QFont& font,
                  const QColor& colour) {
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, flags, text);
}

// Here `y` is the baseline, so the letters stand above it; the box functions take a top edge
// instead.
void draw_baseline_text(QPainter& painter, int x, int y, const QString& text, const QFont& font,
                        const QColor& colour) {
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QPoint(x, y), text);
}

std::vector<int> row_heights(QPainter& painter, const std::vector<NoticeRow>& rows, int value_width) {
    painter.setFont(image_font(12, QFont::DemiBold));
    std::vector<int> heights;
    for (const NoticeRow& row : rows)
        heights.push_back(std::max(28, measure(painter, row.value, value_width, 8)));
    return heights;
}

int sum(const std::vector<int>& values) {
    int total = 0;
    for (const int value : values)
        total += value;
    return total;
}

// Draws the rows from (x, y); returns where the last one ends.
int draw_rows(QPainter& painter, const std::vector<NoticeRow>& rows, const std::vector<int>& heights, int x,
              int y, int label_width, int value_width) {
    const QFont label_font = image_font(11);
    const QFont value_font = image_font(12, QFont::DemiBold);
    // `heights` is read by the same index, so it has to be the result of row_heights for these
    // very rows.
    for (size_t i = 0; i < rows.size(); ++i) {
        const int height = heights[i];
        // Eight pixels narrower than the label column, so a wrapped label keeps its distance from
        // the value.
        draw_text_in(painter, QRect(x, y, label_width - 8, height), int(WRAPPED) | WRAP, rows[i].label,
                     label_font, C_MUTED);
        // A row without a colour of its own gets the normal text colour.
        draw_text_in(painter, QRect(x + label_width, y, value_width, height), int(WRAPPED) | WRAP,
                     rows[i].value, value_font, QColor(rows[i].colour.isEmpty() ? C_TEXT : rows[i].colour));
        y += height;
    }
    return y;
}

// A white card with its outline, accent bar and title.
void draw_card_frame(QPainter& painter, const QRect& card, const QString& title) {
    draw_rounded_box(painter, card, C_CARD, 14, CARD_BORDER, 1);
    // The bar stops 10 pixels short of the top and bottom, away from the rounded corners. It
    // stands at CARD_X rather than at the card's own left edge, so this frame suits only cards
    // that start there.
    painter.fillRect(QRect(CARD_X, card.top() + 10, 5, card.height() - 20), C_PRIMARY);
    draw_baseline_text(painter, INNER_X, card.top() + 32, title, image_font(13, QFont::Bold), C_PRIMARY_DARK);
}

QString money(qint64 amount) {
    return format_money_vnd_long(Value(amount));
}

}  // namespace

// Paints nothing and needs no painter. `has_code` matters only for an exempt notice, where it
// chooses between a caption under the code and a text in its place.
NoticeTexts notice_texts(const NoticePayload& payload, bool has_code) {
    NoticeTexts texts;
    const bool exempt = payload.exempt();
    texts.exempt = exempt;
    QString fee_note = payload.fee_note.trimmed();
    // A note given in the payload wins over the standard one, so the reason for an exemption can
    // be spelled out.
    if (exempt && fee_note.isEmpty())
        fee_note = NOTICE_EXEMPT_NOTE;

    texts.center_name = payload.center_name.isEmpty() ? QStringLiteral("Cơ sở dạy học") : payload.center_name;
    QStringList meta;
    // Both parts are trimmed before the test, so a blank address beside a given phone leaves the
    // phone alone, without a stray separator in front.
    for (const QString& part : {payload.center_address.trimmed(), payload.center_phone.trimmed()})
        if (!part.isEmpty())
            meta << part;
    texts.meta_line = meta.join(QStringLiteral("  ·  "));
    texts.greeting =
        QStringLiteral("Kính gửi Quý phụ huynh em ") + dash_if_empty(payload.student_name) + u',';

    texts.student_rows = {{QStringLiteral("Học viên"), dash_if_empty(payload.student_name), {}},
                          {QStringLiteral("Lớp"), dash_if_empty(payload.class_name), {}},
                          {QStringLiteral("Thời gian học"), dash_if_empty(payload.study_period), {}}};
    // An exempt notice shows 0 for both amounts whatever the payload holds, which keeps the rows
    // in step with the fixed 0 of the total line. The start date is printed in either case.
    texts.fee_rows = {{QStringLiteral("Học phí"), money(exempt ? 0 : payload.tuition_amount), {}},
                      {QStringLiteral("Tài liệu (nếu có)"), money(exempt ? 0 : payload.material_fee), {}},
                      {QStringLiteral("Ngày bắt đầu tính HP"), dash_if_empty(payload.fee_start_date), {}}};
    // The note adds a row only when there is one, and the card grows by that row. It is green on
    // paying notices as well.
    if (!fee_note.isEmpty())
        texts.fee_rows.push_back({QStringLiteral("Ghi chú"), fee_note, EXEMPT_GREEN});
    texts.total_line = exempt ? QStringLiteral("TỔNG CẦN ĐÓNG: 0 đồng  ·  Được miễn")
                              : QStringLiteral("TỔNG CẦN ĐÓNG: ") + money(payload.total());
    texts.deadline_line = exempt ? QStringLiteral("HỌC VIÊN ĐƯỢC MIỄN HỌC PHÍ — KHÔNG CẦN ĐÓNG")
                                 : QStringLiteral("HẠN ĐÓNG: ") + dash_if_empty(payload.payment_deadline);

    // With both parts the result is "name – branch"; with one of them it is that part alone,
    // without the dash between; with neither it stays empty and is left to dash_if_empty below.
    QString bank = payload.bank_name;
    if (!payload.bank_name.isEmpty() && !payload.bank_branch.isEmpty())
        bank = payload.bank_name + QStringLiteral(" – ") + payload.bank_branch;
    else if (bank.isEmpty())
        bank = payload.bank_branch;
    texts.bank_rows = {{QStringLiteral("Chủ TK"), dash_if_empty(payload.account_holder), {}},
                       {QStringLiteral("Ngân hàng"), dash_if_empty(bank), {}},
                       {QStringLiteral("Số TK"), dash_if_empty(payload.account_number), {}}};
    texts.transfer_note = dash_if_empty(payload.transfer_content.trimmed());
    texts.code_title = exempt ? QStringLiteral("GHI CHÚ THANH TOÁN") : QStringLiteral("QR CHUYỂN KHOẢN");
    if (exempt && has_code)
        texts.code_caption = QStringLiteral("Số tiền QR: 0 đồng (Được miễn)");
    // A notice that asks for money never says there is nothing to pay, even
    // when drawn without its code.
    if (exempt && !has_code)
        texts.no_code_text = QStringLiteral("Được miễn học phí.\nKhông cần chuyển khoản.");

    texts.confirmation =
        exempt
            ? QStringLiteral("Học viên được miễn học phí kỳ này. Quý phụ huynh không cần chuyển khoản.")
            : QStringLiteral("Sau khi chuyển khoản, Quý phụ huynh vui lòng gửi ảnh xác nhận cho giáo viên.");
    texts.support_line = QStringLiteral("Hỗ trợ: ") + dash_if_empty(payload.support_contact);
    texts.thanks = QStringLiteral("Trân trọng cảm ơn Quý phụ huynh!");
    return texts;
}

// The layout returned holds the rectangles as drawn. They stay valid for the cut picture because
// the cut starts at the canvas's top left corner.
PaintedNotice paint_tuition_notice(const NoticePayload& payload, const NoticeImageOptions& options) {
    // Has to come before the first font or text call, since Qt needs a GUI application for its
    // fonts.
    ensure_gui_application();
    QImage code;
    // The code is made before the canvas, so a failure ends the call before anything is painted. A
    // ValidationError from the encoder and PNG data that does not decode both end as a null image
    // and give the same message; other exceptions pass through.
    if (!options.qr_payload.isEmpty()) {
        try {
            code = QImage::fromData(qr_png_bytes(options.qr_payload), "PNG");
        } catch (const ValidationError&) {
            code = QImage();
        }
        if (code.isNull())
            throw ValidationError(QStringLiteral("Không tải được ảnh QR chuyển khoản."));
    }
    // From here on a null `code` means that none was asked for, since a failed one has already
    // thrown.
    const NoticeTexts texts = notice_texts(payload, !code.isNull());
    NoticeLayout layout;

    // The final height is known only after the last block, hence the full-size canvas: 900 * 4000
    // pixels of 4 bytes, about 14.4 MB while painting.
    QImage canvas(NOTICE_WIDTH, CANVAS_H, QImage::Format_ARGB32);
    canvas.fill(C_BG);
    QPainter painter(&canvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);

    // --- Header ------------------------------------------------------------
    QImage logo;
    if (!options.center_logo_path.isEmpty()) {
        const QImage loaded(options.center_logo_path);
        // Fitted into a 72 by 72 square without distortion: a 144 by 72 logo becomes 72 by 36. An
        // unreadable file leaves `logo` null, and the title then moves left as if no path had been
        // given.
        if (!loaded.isNull())
            logo = loaded.scaled(72, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // With a logo the title starts at 36 + 72 + a gap of 16 = 124 and has 740 pixels; without one
    // it starts at the margin and has 828.
    const int title_x = logo.isNull() ? 36 : 124;
    const int title_w = NOTICE_WIDTH - title_x - 36;
    layout.title_x = title_x;
    const QFont name_font = image_font(13, QFont::DemiBold);
    const int name_h = measure(painter, name_font, texts.center_name, title_w, 4);
    // Measured with name_font, which the line above left on the painter.
    const int meta_h = texts.meta_line.isEmpty() ? 0 : measure(painter, texts.meta_line, title_w, 2);
    // 56 pixels cover the title above the name, and 28 the underline and the space below. A name
    // of 26 and a meta line of 22 add up to 132, so the minimum of 150 holds; a name of 70 makes
    // the header 176 high.
    const int header_h = std::max(150, 56 + name_h + meta_h + 28);
    layout.header = QRect(0, 0, NOTICE_WIDTH, header_h);

    QLinearGradient gradient(0, 0, 0, header_h);
    gradient.setColorAt(0, QColor(0x25, 0x63, 0xEB));
    gradient.setColorAt(1, C_PRIMARY_DARK);
    painter.fillRect(layout.header, gradient);
    if (!logo.isNull())
        painter.drawImage(36, 36, logo);
    draw_baseline_text(painter, title_x, 52, QStringLiteral("THÔNG BÁO HỌC PHÍ"), image_font(22, QFont::Bold),
                       Qt::white);
    int next =
        draw_wrapped(painter, texts.center_name, title_x, 64, title_w, name_font, QColor(0xBF, 0xDB, 0xFE));
    // draw_wrapped leaves a gap of 7 below the name; taking 4 back sets the meta line closer to
    // it.
    if (!texts.meta_line.isEmpty())
        next = draw_wrapped(painter, texts.meta_line, title_x, next - 4, title_w, image_font(10),
                            QColor(0xDB, 0xEA, 0xFE));
    // The underline follows the text but is held at header_h - 14 at the lowest, so that its 4
    // pixels still lie inside the header.
    const int underline_y = std::min(next + 2, header_h - 14);
    painter.fillRect(QRect(title_x, underline_y - 2, 120, 4), C_ACCENT);

    int y = header_h + 24;

    // --- Greeting ----------------------------------------------------------
    const QFont greeting_font = image_font(13, QFont::DemiBold);
    // The extra 28 becomes 14 pixels above and below, because the text is centred vertically. The
    // width of 788 leaves 20 pixels at each side of the card.
    const int greeting_h = measure(painter, greeting_font, texts.greeting, 788, 28);
    layout.greeting = QRect(CARD_X, y, CARD_W, greeting_h);
    draw_rounded_box(painter, layout.greeting, QColor(0xDB, 0xEA, 0xFE), 12);
    draw_text_in(painter, QRect(56, y, 788, greeting_h), Qt::AlignLeft | Qt::AlignVCenter | WRAP,
                 texts.greeting, greeting_font, C_PRIMARY_DARK);
    y += greeting_h + 16;

    // --- Student card ------------------------------------------------------
    {
        // Label and value columns, 168 + 616, fill INNER_W exactly; both calls have to use the
        // same 616. Three rows of the minimum height make a card of 56 + 84 + 18 = 158.
        const std::vector<int> heights = row_heights(painter, texts.student_rows, 616);
        const int height = 56 + sum(heights) + 18;
        layout.student_card = QRect(CARD_X, y, CARD_W, height);
        draw_card_frame(painter, layout.student_card, QStringLiteral("THÔNG TIN HỌC VIÊN"));
        draw_rows(painter, texts.student_rows, heights, INNER_X, y + 48, 168, 616);
        y += height + 16;
    }

    // --- Fee card with the total -------------------------------------------
    {
        const std::vector<int> heights = row_heights(painter, texts.fee_rows, 596);
        const QFont total_font = image_font(13, QFont::Bold);
        // The text width of 756 is the total box's 784 less 14 at each side, matching the x of 72
        // used for drawing.
        const int total_h = std::max(44, measure(painter, total_font, texts.total_line, 756, 18));
        const int height = 56 + sum(heights) + 12 + total_h + 20;
        layout.fee_card = QRect(CARD_X, y, CARD_W, height);
        draw_card_frame(painter, layout.fee_card, QStringLiteral("CHI TIẾT HỌC PHÍ"));
        const int rows_end = draw_rows(painter, texts.fee_rows, heights, INNER_X, y + 48, 188, 596);
        // Placed by where the rows really ended. The card height counts 56 + 12 + 20 around the
        // rows and the box, of which 48 + 4 lie above the box, so 36 pixels of card remain below
        // it.
        layout.total_box = QRect(INNER_X, rows_end + 4, INNER_W, total_h);
        const QColor fill = texts.exempt ? QColor(0xEC, 0xFD, 0xF5) : C_TOTAL_BG;
        const QColor border = texts.exempt ? QColor(0x10, 0xB9, 0x81) : C_TOTAL_BORDER;
        const QColor text = texts.exempt ? QColor(EXEMPT_GREEN) : QColor(0xB4, 0x53, 0x09);
        draw_rounded_box(painter, layout.total_box, fill, 8, border, 2);
        draw_text_in(painter, QRect(72, rows_end + 4, 756, total_h), Qt::AlignLeft | Qt::AlignVCenter | WRAP,
                     texts.total_line, total_font, text);
        y += height + 12;
    }

    // --- Deadline band -----------------------------------------------------
    {
        const QFont font = image_font(14, QFont::Bold);
        // 804 is the band's width less 12 at each side, and the extra 16 gives 8 pixels above and
        // below the centred text.
        const int height = std::max(44, measure(painter, font, texts.deadline_line, 804, 16));
        layout.deadline_band = QRect(CARD_X, y, CARD_W, height);
        const QColor fill = texts.exempt ? QColor(0xEC, 0xFD, 0xF5) : QColor(0xFE, 0xF2, 0xF2);
        const QColor border = texts.exempt ? QColor(0xA7, 0xF3, 0xD0) : QColor(0xFE, 0xCA, 0xCA);
        draw_rounded_box(painter, layout.deadline_band, fill, 10, border, 1);
        draw_text_in(painter, QRect(48, y, 804, height), Qt::AlignCenter | WRAP, texts.deadline_line, font,
                     texts.exempt ? QColor(EXEMPT_GREEN) : C_DEADLINE);
        y += height + 20;
    }

    // --- Bank account and code ---------------------------------------------
    {
        // Whole-number division gives 828 * 56 / 100 = 463 for the bank panel. The code panel
        // takes the rest, 828 - 463 - 16 = 349, so rounding cannot move its right edge away from
        // the other cards' 864.
        const int bank_w = CARD_W * 56 / 100;
        const int code_w = CARD_W - bank_w - 16;
        const int code_x = CARD_X + bank_w + 16;
        const int bank_inner_w = bank_w - 36;
        const int code_size = std::min(code_w - 40, 220);
        const std::vector<int> heights = row_heights(painter, texts.bank_rows, 335);
        const QFont note_font = image_font(11, QFont::Bold, MONO_FONT_FAMILY);
        // The first 22 pixels hold the small heading of the note. For a note long enough to pass
        // the minimums, the text box of note_h - 28 below is 4 pixels taller than the text
        // measured.
        const int note_h =
            std::max(52, 22 + measure(painter, note_font, texts.transfer_note, bank_inner_w - 16, 10));
        const int bank_content = 48 + sum(heights) + 16 + note_h + 20;
        const int code_content = 52 + code_size + 24;
        // Both panels get one height so that their bottoms line up. The code side needs 52 + 220 +
        // 24 = 296, with or without a code; three bank rows of 28 and a note of 52 need only 220,
        // so the bank side decides only when its texts wrap.
        const int band_h = std::max({bank_content, code_content, 260});

        layout.bank_panel = QRect(CARD_X, y, bank_w, band_h);
        draw_rounded_box(painter, layout.bank_panel, C_BANK_BG, 14, QColor(0xBF, 0xDB, 0xFE), 1);
        draw_baseline_text(painter, 54, y + 30, QStringLiteral("THÔNG TIN CHUYỂN KHOẢN"),
                           image_font(13, QFont::Bold), C_PRIMARY_DARK);
        const int rows_end = draw_rows(painter, texts.bank_rows, heights, 54, y + 44, 92, 335);
        layout.note_box = QRect(52, rows_end, bank_inner_w + 4, note_h);
        draw_rounded_box(painter, layout.note_box, C_CARD, 8, C_PRIMARY, 1);
        draw_baseline_text(painter, 62, rows_end + 16, QStringLiteral("Nội dung CK:"), image_font(10),
                           C_MUTED);
        draw_text_in(painter, QRect(62, rows_end + 22, bank_inner_w - 16, note_h - 28), int(WRAPPED) | WRAP,
                     texts.transfer_note, note_font, C_PRIMARY_DARK);

        layout.code_panel = QRect(code_x, y, code_w, band_h);
        draw_rounded_box(painter, layout.code_panel, C_CARD, 14, CARD_BORDER, 1);
        draw_text_in(painter, QRect(code_x, y + 12, code_w, 28), Qt::AlignHCenter | Qt::AlignVCenter,
                     texts.code_title, image_font(12, QFont::Bold), C_PRIMARY_DARK);
        // A paying notice without a code matches neither branch and shows just the panel and its
        // title.
        if (!code.isNull()) {
            const QImage scaled =
                code.scaled(code_size, code_size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Centred by the scaled size, not by code_size: at 220 wide the left edge is 515 +
            // (349 - 220) / 2 = 579.
            layout.qr =
                QRect(code_x + (code_w - scaled.width()) / 2, y + 44, scaled.width(), scaled.height());
            painter.drawImage(layout.qr.topLeft(), scaled);
            if (!texts.code_caption.isEmpty())
                draw_text_in(painter, QRect(code_x + 8, y + 44 + scaled.height() + 4, code_w - 16, 36),
                             Qt::AlignHCenter | Qt::AlignTop | WRAP, texts.code_caption,
                             image_font(10, QFont::Bold), QColor(EXEMPT_GREEN));
        } else if (!texts.no_code_text.isEmpty()) {
            draw_text_in(painter, QRect(code_x + 16, y + 56, code_w - 32, band_h - 80),
                         Qt::AlignCenter | WRAP, texts.no_code_text, image_font(12, QFont::Bold),
                         QColor(EXEMPT_GREEN));
        }
        y += band_h + 20;
    }

    // --- Footer ------------------------------------------------------------
    {
        const QFont confirmation_font = image_font(11);
        const QFont support_font = image_font(11, QFont::DemiBold);
        const int confirmation_h = measure(painter, confirmation_font, texts.confirmation, 788, 6);
        const int support_h = measure(painter, support_font, texts.support_line, 788, 6);
        const int height = 20 + confirmation_h + support_h + 28 + 16;
        layout.footer = QRect(CARD_X, y, CARD_W, height);
        draw_rounded_box(painter, layout.footer, C_CARD, 12, CARD_BORDER, 1);
        const int centred = int(Qt::AlignHCenter | Qt::AlignTop) | WRAP;
        // The lines follow one another by the y that draw_wrapped returns, so a confirmation that
        // wraps pushes the support line and the thanks down; the height measured above already
        // includes the wrapping.
        int line =
            draw_wrapped(painter, texts.confirmation, 56, y + 16, 788, confirmation_font, C_MUTED, centred);
        line =
            draw_wrapped(painter, texts.support_line, 56, line, 788, support_font, QColor(C_TEXT), centred);
        draw_text_in(painter, QRect(CARD_X, line, CARD_W, 24), Qt::AlignHCenter | Qt::AlignTop, texts.thanks,
                     image_font(12, QFont::Bold), C_PRIMARY_DARK);
        y += height + 28;
    }
    // Painting has to be finished before the canvas is copied.
    painter.end();

    // `y` already includes 28 pixels below the footer, and 8 more make the bottom margin equal to
    // the 36 at the sides. A short notice is filled up to 720 with background; anything painted
    // beyond 4000 is lost.
    const int height = std::min(CANVAS_H, std::max(y + 8, NOTICE_MIN_HEIGHT));
    return {canvas.copy(0, 0, NOTICE_WIDTH, height), layout};
}

QString export_tuition_notice_image(const QString& output_path, const NoticePayload& payload,
                                    const NoticeImageOptions& options) {
    // Settled once and used for both writing and returning, because it can differ from the path
    // asked for.
    const QString path = image_output_path(output_path);
    save_image_file(paint_tuition_notice(payload, options).image, path);
    return path;
}
