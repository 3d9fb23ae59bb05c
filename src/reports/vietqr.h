#pragma once

#include "core/value.h"
#include "models/bank_accounts.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// The payment code of a bank transfer to the center: an EMVCo merchant-
// presented payload as the Vietnamese interbank (NAPAS) profile reads it for
// a transfer to an account, and its QR code. A banking app that scans it
// opens a transfer with the account, the amount and the note filled in.

// The longest account number the payload can carry: every value has a
// two-digit length, and the merchant account template around the number
// takes 44 characters of its 99.
inline constexpr int VIETQR_MAX_ACCOUNT_DIGITS = 55;

// The longest transfer note the code carries, after folding to ASCII.
inline constexpr int VIETQR_MAX_NOTE = 25;

// The transfer note exactly as a code carries it: folded to ASCII and cut to
// VIETQR_MAX_NOTE characters; empty when nothing remains. What a person is
// told to write is this text, so the transfer matches the code.
QString vietqr_transfer_note(const QString& note);

struct VietQrOptions {
    // Non-digits are dropped; the first 6 of at least 6 digits are used.
    QString bank_bin{};
    // Non-digits are dropped; at least one digit must remain.
    QString account_number{};
    // Whole đồng; empty, unreadable or below 0 counts as 0 (a code without amount).
    Value amount = 0;
    // Folded to ASCII and cut to 25 characters; left out when nothing remains.
    QString transfer_note{};
    QString account_holder{};
};

// CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF, no reflection, no
// final XOR) of the bytes.
quint16 crc16_ccitt_false(const QByteArray& bytes);

// The payload text. Throws ValidationError "Thiếu mã ngân hàng (BIN) hoặc số
// tài khoản." without 6 BIN digits or an account digit, and "Số tài khoản quá
// dài (tối đa 55 chữ số)." for a longer number, which the format cannot hold.
QString build_vietqr_payload(const VietQrOptions& options);

// The smallest QR code of the payload at error correction level M: black
// modules on white, 8 pixels each, with a quiet border of 2 modules. Throws
// ValidationError "Không tạo được mã QR." when the text cannot be encoded.
QImage generate_qr_image(const QString& payload);
// That image as PNG file bytes; throws ValidationError "Không tạo được mã QR."
QByteArray qr_png_bytes(const QString& payload);
// Writes that PNG to the path (missing folders made) and returns the path.
// Throws FileError when it cannot be written.
QString save_qr_png(const QString& payload, const QString& output_path);

// Whether the center's bank accounts can serve for payment codes, and what
// is missing when not.
BankReadiness center_bank_ready(const Document* center);
BankReadiness center_bank_ready(const std::optional<Document>& center);
