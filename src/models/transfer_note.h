#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The bank-transfer note of a tuition payment: the text a parent types into
// the banking app so that the center can match the credit to a student. It is
// made of chosen tokens, each folded to ASCII letters, digits and "_" (which
// every banking app accepts), joined with "_"; at most 117 characters.

// The parts a bank-transfer note of a tuition payment is made of, in the
// order they are offered, with their labels.
inline const std::vector<std::pair<QString, QString>> TRANSFER_NOTE_TOKENS = {
    {QStringLiteral("name"), QStringLiteral("Họ tên học viên")},
    {QStringLiteral("code"), QStringLiteral("Mã học viên")},
    {QStringLiteral("phone"), QStringLiteral("SĐT (PH / học viên)")},
    {QStringLiteral("class"), QStringLiteral("Tên lớp")},
    {QStringLiteral("month"), QStringLiteral("Tháng (MM)")},
    {QStringLiteral("year"), QStringLiteral("Năm (YYYY)")},
    {QStringLiteral("hp"), QStringLiteral("Tiền tố HP")},
};

inline const QStringList DEFAULT_TRANSFER_NOTE_PARTS = {QStringLiteral("name"), QStringLiteral("phone"),
                                                        QStringLiteral("class")};

// The known token keys of a list, or of text split at ",", "|" or ";", each
// trimmed and kept once in first-seen order; the default parts when nothing
// known remains, so a class always has a usable note.
QStringList normalize_transfer_note_parts(const Value& parts);

// The text folded for a transfer note: "Đ"/"đ" as "D"/"d", marks dropped,
// then everything but ASCII letters, digits and "_" removed (blanks, hyphens,
// other scripts), cut to `max_len` characters. Letter case stays.
QString ascii_transfer_text(const QString& text, int max_len = 50);

// Only the ASCII digits of the text, in order: a note must stay plain ASCII,
// and other scripts' digits would be refused by some banking apps.
QString ascii_digits(const QString& text);

// The parent's phone as typed: the first guardian's when the list starts
// with a record whose phone is not blank, else the student's contact phone;
// trimmed, empty without a student.
QString primary_guardian_phone(const Document* student);

// The digits of the phone to put in a note: the first guardian's phone when
// it is not blank (even when it holds no digit), else the student's
// contact phone, else the fallback's. Only the first guardian counts.
QString resolve_student_phone(const Document* student, const QString& fallback = {});
// The student's trimmed code when it is not blank, else the fallback trimmed.
QString resolve_student_code(const Document* student, const QString& fallback = {});

// What the tokens are made from.
struct TransferTokenValues {
    QString student_name{};
    QString student_code{};
    QString phone{};
    QString class_name{};
    // Whole numbers; unreadable values count as 0.
    Value month = 0;
    Value year = 0;
};
// One token's text: name, code and class folded (40, 24 and 24 characters at
// most), the first 15 digits of the phone, the month as two digits when it
// is 1..12, the year from 2000 on, "HP"; empty for any other key or value.
QString token_value(const QString& key, const TransferTokenValues& values = {});

struct TransferNoteOptions {
    QString student_name{};
    QString student_code{};
    QString phone{};
    QString class_name{};
    Value month = 0;
    Value year = 0;
    // When given, its phone and code win over the ones above (which become
    // fallbacks); the name is never taken from it.
    const Document* student = nullptr;
};
// The non-empty token values of the normalised parts, in their order, joined
// with "_"; empty when every value is empty.
QString build_transfer_note(const Value& parts = {}, const TransferNoteOptions& options = {});

// What a payment code carries of a note: 25 characters.
inline constexpr int BANK_TRANSFER_NOTE_MAX = 25;
// The note as it reaches the bank, at most 25 characters, which is all a
// payment code carries: the parts of build_transfer_note, with the month
// added when they name none, each part whole. While it is too long: the name
// becomes its initials and its last word ("TTMChau"), the class its words'
// initials with the words that hold a digit whole ("T10A"), the name its
// initials alone ("TTMC"); then the prefix, the year, the class, the code and
// the name are dropped, in that order, until it fits. The phone and the
// month are never shortened nor dropped.
QString bank_transfer_note(const Value& parts = {}, const TransferNoteOptions& options = {});

struct NoticeTransferContentOptions {
    QString class_name{};
    Value parts{};
    Value month = 0;
    Value year = 0;
    QString student_code{};
    const Document* student = nullptr;
};
// The note a tuition notice proposes (bank_transfer_note); the parent's phone is the fallback phone.
QString format_notice_transfer_content(const QString& student_name, const QString& parent_phone,
                                       const NoticeTransferContentOptions& options = {});

struct DefaultTransferNoteOptions {
    Value month = 0;
    Value year = 0;
    QString class_name{};
    QString phone{};
    QString student_code{};
    Value parts{};
    const Document* student = nullptr;
};
// The note the payment code dialog proposes (bank_transfer_note); `phone` is the fallback phone.
QString default_tuition_transfer_note(const QString& student_name,
                                      const DefaultTransferNoteOptions& options = {});

// A sample note for the token pickers: a fixed sample student ("Nguyen Van A",
// "HV001", "0900000000"), the class name ("Toan10" when blank) and today's
// month and year.
QString preview_transfer_note(const Value& parts = {}, const QString& class_name = QStringLiteral("Toan10"));
