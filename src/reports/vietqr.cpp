/*
 * Builds the text of a bank transfer code and draws it as a QR image. The payload is a chain of
 * tagged, length-prefixed objects, some nested in others, closed by a checksum over everything
 * before it. The image functions accept any payload text: one paints the modules, and the PNG
 * functions encode or save its result.
 */
#include "reports/vietqr.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/transfer_note.h"
#include "reports/image_painting.h"

#include <QBuffer>

#include <qrencode.h>

#include <memory>

namespace {

const QString MISSING_BANK = QStringLiteral("Thiếu mã ngân hàng (BIN) hoặc số tài khoản.");
const QString QR_FAILED = QStringLiteral("Không tạo được mã QR.");

constexpr int MODULE_PIXELS = 8;
constexpr int QUIET_MODULES = 2;
constexpr int MAX_FOLDED = 25;
static_assert(MAX_FOLDED == VIETQR_MAX_NOTE);

// One data object: tag, the value's length as two digits, the value. The
// callers keep every value within 99 characters.
QString emv_object(const char* tag, const QString& value) {
    // Tag 54 with the value 150000 gives 5406150000. A value of 100 characters would need a third
    // length digit, and a reader would then split the objects in the wrong place.
    return QLatin1String(tag) + QStringLiteral("%1").arg(value.size(), 2, 10, QLatin1Char('0')) + value;
}

}  // namespace

QString vietqr_transfer_note(const QString& note) {
    return ascii_transfer_text(note, VIETQR_MAX_NOTE);
}

quint16 crc16_ccitt_false(const QByteArray& bytes) {
    quint16 crc = 0xFFFF;
    for (const char byte : bytes) {
        // The cast to quint8 comes first because char may be signed: a byte above 127 would
        // otherwise be sign-extended.
        crc ^= quint16(quint8(byte)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

QString build_vietqr_payload(const VietQrOptions& options) {
    const QString bin = ascii_digits(options.bank_bin);
    const QString account = ascii_digits(options.account_number);
    if (bin.size() < 6 || account.isEmpty())
        throw ValidationError(MISSING_BANK);
    if (account.size() > VIETQR_MAX_ACCOUNT_DIGITS)
        throw ValidationError(
            QStringLiteral("Số tài khoản quá dài (tối đa %1 chữ số).").arg(VIETQR_MAX_ACCOUNT_DIGITS));

    // The objects are built from the inside out, since a length is known only once its value is
    // complete. With 55 account digits the beneficiary has 10 + 59 = 69 characters and the
    // merchant 14 + 73 + 12 = 99, the most that two length digits can state.
    const QString beneficiary = emv_object("00", bin.left(6)) + emv_object("01", account);
    const QString merchant = emv_object("00", QStringLiteral("A000000727")) + emv_object("01", beneficiary) +
                             emv_object("02", QStringLiteral("QRIBFTTA"));
    const qint64 amount = std::max<qint64>(0, read_whole_number(options.amount).value_or(0));

    QString payload = emv_object("00", QStringLiteral("01")) +
                      emv_object("01", amount > 0 ? QStringLiteral("12") : QStringLiteral("11")) +
                      emv_object("38", merchant) + emv_object("53", QStringLiteral("704"));
    if (amount > 0)
        payload += emv_object("54", QString::number(amount));
    payload += emv_object("58", QStringLiteral("VN"));
    if (const QString holder = ascii_transfer_text(options.account_holder, MAX_FOLDED); !holder.isEmpty())
        payload += emv_object("59", holder);
    if (const QString note = vietqr_transfer_note(options.transfer_note); !note.isEmpty())
        payload += emv_object("62", emv_object("08", note));
    // The checksum also covers its own tag and length, so these are appended before it is
    // computed. Padding keeps it at four digits: 0xAB is written as 00AB.
    payload += QStringLiteral("6304");
    // Every character is ASCII here, one byte each.
    return payload +
           QStringLiteral("%1").arg(crc16_ccitt_false(payload.toLatin1()), 4, 16, QLatin1Char('0')).toUpper();
}

QImage generate_qr_image(const QString& payload) {
    const QByteArray text = payload.toUtf8();
    if (text.isEmpty())
        throw ValidationError(QR_FAILED);
    // The unique_ptr calls QRcode_free on every way out, including the throw below. Version 0 lets
    // libqrencode pick the smallest symbol that fits.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code || code->width <= 0)
        throw ValidationError(QR_FAILED);

    const int modules = code->width;
    // The quiet border counts on both sides: 33 modules give (33 + 4) × 8 = 296 pixels.
    const int side = (modules + 2 * QUIET_MODULES) * MODULE_PIXELS;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int row = 0; row < modules; ++row) {
        for (int column = 0; column < modules; ++column) {
            // The low bit of each module byte says dark.
            if (!(code->data[row * modules + column] & 1))
                continue;
            const int top = (row + QUIET_MODULES) * MODULE_PIXELS;
            const int left = (column + QUIET_MODULES) * MODULE_PIXELS;
            // This format stores one byte per pixel, so filling 8 bytes on each of 8 scan lines
            // blackens one module.
            for (int y = top; y < top + MODULE_PIXELS; ++y)
                std::fill_n(image.scanLine(y) + left, MODULE_PIXELS, uchar(0));
        }
    }
    return image;
}

QByteArray qr_png_bytes(const QString& payload) {
    const QImage image = generate_qr_image(payload);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file suffix to choose a format by, so PNG is named outright.
    if (!image.save(&buffer, "PNG") || bytes.isEmpty())
        throw ValidationError(QR_FAILED);
    return bytes;
}

QString save_qr_png(const QString& payload, const QString& output_path) {
    // Folders made and the file replaced whole; the suffix picks the format.
    save_image_file(generate_qr_image(payload), output_path);
    return output_path;
}

BankReadiness center_bank_ready(const Document* center) {
    return bank_accounts_ready(center);
}

BankReadiness center_bank_ready(const std::optional<Document>& center) {
    return bank_accounts_ready(center);
}
