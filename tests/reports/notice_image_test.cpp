/*
 * Checks the tuition notice in three ways: the wording from notice_texts, the boxes and pixels
 * from paint_tuition_notice, and the file written by export_tuition_notice_image. Tests start from
 * one sample payload and change the fields they are about. The layout returned with a painted
 * image tells them where to take pixels, so those colour checks follow a box when it moves. The
 * payment code is built separately and reaches the painter as an option, not as part of the
 * payload.
 */
#include "reports/notice_image.h"
#include "core/errors.h"
#include "reports/vietqr.h"
#include "support/image_pixels.h"
#include "support/qr_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The fees come to 1,500,000 + 200,000 = 1,700,000 đồng. Each call builds a fresh payload, so a
// test may change its fields without touching another's.
NoticePayload sample_payload() {
    return build_notice_payload({.center_name = QStringLiteral("Trung tâm Sao Mai"),
                                 .student_name = QStringLiteral("Nguyễn Văn An"),
                                 .class_name = QStringLiteral("Toán 10A"),
                                 .study_period = QStringLiteral("Tháng 03/2025"),
                                 .tuition_amount = 1'500'000,
                                 .material_fee = 200'000,
                                 .payment_deadline = QStringLiteral("31/03/2025"),
                                 .account_holder = QStringLiteral("TRUNG TAM SAO MAI"),
                                 .bank_name = QStringLiteral("Vietcombank"),
                                 .account_number = QStringLiteral("0123456789"),
                                 .transfer_content = QStringLiteral("NguyenVanAn_0900000000_Toan10A"),
                                 .support_contact = QStringLiteral("0900 000 000")});
}

// The default amount equals the sample payload's total, and the account, holder and note repeat
// its values, so code and notice describe one payment.
QString sample_code(qint64 amount = 1'700'000) {
    return build_vietqr_payload({.bank_bin = QStringLiteral("970436"),
                                 .account_number = QStringLiteral("0123456789"),
                                 .amount = amount,
                                 .transfer_note = QStringLiteral("NguyenVanAn_0900000000_Toan10A"),
                                 .account_holder = QStringLiteral("TRUNG TAM SAO MAI")});
}

// A point inside the box, clear of its text (which is left-aligned or
// centred) and of its rounded corners.
QPoint right_inside(const QRect& box) {
    return {box.right() - 16, box.center().y()};
}

QStringList values(const std::vector<NoticeRow>& rows) {
    QStringList out;
    for (const NoticeRow& row : rows)
        out << row.value;
    return out;
}

}  // namespace

TEST(NoticeImageTest, PaintsAPortraitCardWithItsBoxesInPlace) {
    const PaintedNotice notice = paint_tuition_notice(sample_payload(), {.qr_payload = sample_code()});
    const QImage& image = notice.image;
    const NoticeLayout& layout = notice.layout;
    EXPECT_EQ(image.width(), NOTICE_WIDTH);
    EXPECT_GE(image.height(), NOTICE_MIN_HEIGHT);
    EXPECT_LE(image.height(), CANVAS_H);
    EXPECT_EQ(layout.title_x, 36);

    // The blocks follow each other down the page.
    EXPECT_EQ(layout.greeting.top(), layout.header.bottom() + 1 + 24);
    EXPECT_LT(layout.greeting.bottom(), layout.student_card.top());
    EXPECT_LT(layout.student_card.bottom(), layout.fee_card.top());
    EXPECT_TRUE(layout.fee_card.contains(layout.total_box));
    EXPECT_LT(layout.fee_card.bottom(), layout.deadline_band.top());
    EXPECT_EQ(layout.bank_panel.top(), layout.code_panel.top());
    EXPECT_EQ(layout.bank_panel.width(), 463);
    // Starting at 515 and 349 wide, the code panel covers columns 515 to 863, as QRect::right() is
    // left + width - 1. It shares the bank panel's top and height, so the two stand side by side.
    EXPECT_EQ(layout.code_panel, QRect(515, layout.bank_panel.top(), 349, layout.bank_panel.height()));
    EXPECT_EQ(layout.qr.size(), QSize(220, 220));
    EXPECT_TRUE(layout.code_panel.contains(layout.qr));
    EXPECT_LT(layout.code_panel.bottom(), layout.footer.top());
    EXPECT_LE(layout.footer.bottom(), image.height());

    EXPECT_EQ(at(image, 2, image.height() - 2), QColor("#F1F5F9"));
    EXPECT_EQ(at(image, right_inside(layout.student_card).x(), right_inside(layout.student_card).y()),
              QColor("#FFFFFF"));
    EXPECT_EQ(at(image, 38, layout.student_card.center().y()), QColor("#1E40AF"));
    EXPECT_EQ(at(image, right_inside(layout.total_box).x(), right_inside(layout.total_box).y()),
              QColor("#FFFBEB"));
    EXPECT_EQ(at(image, layout.deadline_band.left() + 6, layout.deadline_band.center().y()),
              QColor("#FEF2F2"));
    EXPECT_EQ(at(image, layout.bank_panel.left() + 6, layout.bank_panel.center().y()), QColor("#EFF6FF"));
    EXPECT_EQ(at(image, layout.note_box.right() - 6, layout.note_box.bottom() - 6), QColor("#FFFFFF"));
    // The header runs from the lighter blue at the top to the dark one at its foot.
    EXPECT_GT(at(image, 450, 1).blue(), 0xD0);
    // Only the blue channel is bounded, since a pixel in a gradient lies between its end colours:
    // above 0xD0 on row 1, below 0x90 on the header's last row.
    EXPECT_LT(at(image, 450, layout.header.bottom()).blue(), 0x90);
}

TEST(NoticeImageTest, ThePaintedCodeReadsBackAsThePayment) {
    QTemporaryDir dir;
    const QString code = sample_code();
    const QString path = export_tuition_notice_image(dir.filePath(QStringLiteral("thông báo.png")),
                                                     sample_payload(), {.qr_payload = code});
    // A full round trip: the code is painted, saved, read from the file and decoded. It fails if
    // scaling, colours or something drawn over the code make it unreadable.
    EXPECT_EQ(decode_qr(path), code);
}

TEST(NoticeImageTest, AnExemptNoticeSaysThereIsNothingToPay) {
    NoticePayload payload = sample_payload();
    payload.is_exempt = true;
    payload.fee_note = QStringLiteral("Được miễn — Nghỉ ốm");
    const NoticeTexts texts = notice_texts(payload, true);
    EXPECT_TRUE(texts.exempt);
    // The payload still holds its fees of 1,500,000 and 200,000; the exemption alone turns both to
    // 0. The third row has no value in the sample and shows a dash, and the fee note comes last.
    EXPECT_EQ(values(texts.fee_rows),
              (QStringList{QStringLiteral("0 đồng"), QStringLiteral("0 đồng"), QStringLiteral("—"),
                           QStringLiteral("Được miễn — Nghỉ ốm")}));
    EXPECT_EQ(texts.fee_rows.back().colour, QStringLiteral("#047857"));
    EXPECT_EQ(texts.total_line, QStringLiteral("TỔNG CẦN ĐÓNG: 0 đồng  ·  Được miễn"));
    EXPECT_EQ(texts.deadline_line, QStringLiteral("HỌC VIÊN ĐƯỢC MIỄN HỌC PHÍ — KHÔNG CẦN ĐÓNG"));
    EXPECT_EQ(texts.code_title, QStringLiteral("GHI CHÚ THANH TOÁN"));
    EXPECT_EQ(texts.code_caption, QStringLiteral("Số tiền QR: 0 đồng (Được miễn)"));
    EXPECT_EQ(texts.confirmation,
              QStringLiteral("Học viên được miễn học phí kỳ này. Quý phụ huynh không cần chuyển khoản."));
    EXPECT_EQ(notice_texts(payload, false).no_code_text,
              QStringLiteral("Được miễn học phí.\nKhông cần chuyển khoản."));

    // A total of 0 is exempt too, with the plain fee note.
    NoticePayload nothing_due = sample_payload();
    // Neither is_exempt nor the fees are touched here: a total set to 0 is enough by itself.
    nothing_due.total_amount = 0;
    EXPECT_EQ(notice_texts(nothing_due, false).fee_rows.back().value, QStringLiteral("Được miễn"));

    const PaintedNotice painted = paint_tuition_notice(payload);
    const QRect& total = painted.layout.total_box;
    // An exempt notice turns the total box and the deadline band from the amber and red of an
    // ordinary one to the same green. With no code passed in, the layout's qr is an empty
    // rectangle.
    EXPECT_EQ(at(painted.image, right_inside(total).x(), right_inside(total).y()), QColor("#ECFDF5"));
    const QRect& band = painted.layout.deadline_band;
    EXPECT_EQ(at(painted.image, band.left() + 6, band.center().y()), QColor("#ECFDF5"));
    EXPECT_TRUE(painted.layout.qr.isEmpty());
}

TEST(NoticeImageTest, TextsOfAnOrdinaryNotice) {
    NoticePayload payload = sample_payload();
    payload.fee_note = QStringLiteral("Đã gồm sách");
    payload.center_address = QStringLiteral("12 Lê Lợi");
    payload.bank_branch = QStringLiteral("Hà Nội");
    NoticeTexts texts = notice_texts(payload, true);
    EXPECT_FALSE(texts.exempt);
    EXPECT_EQ(values(texts.fee_rows),
              (QStringList{QStringLiteral("1,500,000 đồng"), QStringLiteral("200,000 đồng"),
                           QStringLiteral("—"), QStringLiteral("Đã gồm sách")}));
    EXPECT_EQ(texts.fee_rows.back().colour, QStringLiteral("#047857"));
    EXPECT_EQ(texts.total_line, QStringLiteral("TỔNG CẦN ĐÓNG: 1,700,000 đồng"));
    EXPECT_EQ(texts.deadline_line, QStringLiteral("HẠN ĐÓNG: 31/03/2025"));
    EXPECT_EQ(texts.code_title, QStringLiteral("QR CHUYỂN KHOẢN"));
    EXPECT_TRUE(texts.code_caption.isEmpty());
    EXPECT_EQ(texts.meta_line, QStringLiteral("12 Lê Lợi"));
    // The branch follows the bank name after a dash only when it is set. Further down the branch
    // is cleared and the bare name is expected, then the name too, which leaves a lone dash.
    EXPECT_EQ(texts.bank_rows[1].value, QStringLiteral("Vietcombank – Hà Nội"));
    EXPECT_EQ(texts.greeting, QStringLiteral("Kính gửi Quý phụ huynh em Nguyễn Văn An,"));

    payload.center_phone = QStringLiteral("0243 000 000");
    payload.bank_branch.clear();
    texts = notice_texts(payload, true);
    EXPECT_EQ(texts.meta_line, QStringLiteral("12 Lê Lợi  ·  0243 000 000"));
    EXPECT_EQ(texts.bank_rows[1].value, QStringLiteral("Vietcombank"));
    payload.bank_name.clear();
    payload.center_name.clear();
    payload.student_name.clear();
    texts = notice_texts(payload, true);
    EXPECT_EQ(texts.bank_rows[1].value, QStringLiteral("—"));
    EXPECT_EQ(texts.center_name, QStringLiteral("Cơ sở dạy học"));
    EXPECT_EQ(texts.greeting, QStringLiteral("Kính gửi Quý phụ huynh em —,"));

    // The total is the payload's own when it has one, else tuition plus material.
    payload.total_amount.reset();
    EXPECT_EQ(notice_texts(payload, true).total_line, QStringLiteral("TỔNG CẦN ĐÓNG: 1,700,000 đồng"));
}

TEST(NoticeImageTest, ALogoMovesTheTitleAndAHugeNoticeIsCut) {
    QTemporaryDir dir;
    QImage logo(144, 96, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    const QString logo_path = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(logo.save(logo_path));
    const PaintedNotice with_logo = paint_tuition_notice(sample_payload(), {.center_logo_path = logo_path});
    // The margin of 36, the 72 px logo and a gap of 16 give 124.
    EXPECT_EQ(with_logo.layout.title_x, 124);
    // Scaled to fit 72 × 72: 72 × 48 from (36, 36).
    EXPECT_EQ(at(with_logo.image, 100, 60), QColor(Qt::red));
    // The scaled logo covers columns 36 to 107 and rows 36 to 83, so (100, 60) is inside it and
    // (100, 90) just below. A logo stretched to the square would reach row 107 and fail this
    // check.
    EXPECT_NE(at(with_logo.image, 100, 90), QColor(Qt::red));
    // A logo path with no file behind it is no error: the title stays at the margin.
    EXPECT_EQ(
        paint_tuition_notice(sample_payload(), {.center_logo_path = dir.filePath(QStringLiteral("none.png"))})
            .layout.title_x,
        36);

    NoticePayload huge = sample_payload();
    huge.student_name = QStringLiteral("Nguyễn Văn An ").repeated(400);
    huge.transfer_content = QStringLiteral("NguyenVanAn ").repeated(300);
    // The name grows to 5,600 characters and the transfer text to 3,600, far more than the canvas
    // holds. The height must then be exactly CANVAS_H, with no error for the text cut off.
    const PaintedNotice cut = paint_tuition_notice(huge);
    EXPECT_EQ(cut.image.size(), QSize(NOTICE_WIDTH, CANVAS_H));
}

TEST(NoticeImageTest, OutputNamesAndFailures) {
    QTemporaryDir dir;
    const QString pdf =
        export_tuition_notice_image(dir.filePath(QStringLiteral("a/notice.pdf")), sample_payload());
    // The returned path is the one written and may differ from the one asked for, so a caller has
    // to use it: here .pdf becomes .png.
    EXPECT_EQ(pdf, dir.filePath(QStringLiteral("a/notice.png")));
    EXPECT_EQ(QImage(pdf).width(), NOTICE_WIDTH);
    const QString upper = dir.filePath(QStringLiteral("notice.PNG"));
    EXPECT_EQ(export_tuition_notice_image(upper, sample_payload()), upper);
    const QString jpg =
        export_tuition_notice_image(dir.filePath(QStringLiteral("notice.jpg")), sample_payload());
    QFile file(jpg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(3) == QByteArray("\xFF\xD8\xFF"));

    // Lower-case letters need the byte mode of a QR code, which holds at most 2,953 bytes, so
    // 3,000 cannot fit. Painting must throw and not quietly leave the code out.
    try {
        // Too long for any QR code.
        paint_tuition_notice(sample_payload(), {.qr_payload = QString(3000, u'x')});
        FAIL() << "no error";
    } catch (const ValidationError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Không tải được ảnh QR chuyển khoản."));
    }
}
