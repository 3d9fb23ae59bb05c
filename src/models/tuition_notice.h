#pragma once

#include "core/value.h"
#include "models/transfer_note.h"

#include <QString>

#include <optional>

// Tuition notices: the one-page picture a center sends a parent for one line
// of a tuition bill, and its history (`tuition_notices`). A notice is history
// only: nothing else reads it, and it is never edited or deleted on its own.

// The fee note of a notice for a student who owes nothing.
inline const QString NOTICE_EXEMPT_NOTE = QStringLiteral("Được miễn");

// The values printed on one notice. Texts are trimmed and amounts whole đồng.
struct NoticePayload {
    QString center_name;
    QString student_name;
    QString class_name;
    QString study_period;
    qint64 tuition_amount = 0;
    qint64 material_fee = 0;
    // Free text, as typed.
    QString fee_start_date;
    // Nothing: priced as tuition plus material fee.
    std::optional<qint64> total_amount;
    QString payment_deadline;
    QString account_holder;
    QString bank_name;
    // Always empty when the system fills it.
    QString bank_branch;
    QString account_number;
    QString transfer_content;
    QString support_contact;
    // The receiving account chosen for the notice, so that a notice painted
    // again from its history goes to the same account.
    QString bank_account_id;
    // Digits only.
    QString bank_bin;
    bool is_exempt = false;
    QString fee_note;
    // Added when painting: printed under the center's name.
    QString center_address;
    QString center_phone;

    // What the notice asks for: the total, else tuition plus material fee;
    // never below 0.
    qint64 total() const;
    // Said to be exempt, or nothing to pay.
    bool exempt() const;
};

struct NoticePayloadFields {
    QString center_name{};
    QString student_name{};
    QString class_name{};
    QString study_period{};
    // Anything parse_money reads.
    Value tuition_amount = 0;
    Value material_fee = 0;
    QString fee_start_date{};
    QString payment_deadline{};
    QString account_holder{};
    QString bank_name{};
    QString bank_branch{};
    QString account_number{};
    QString transfer_content{};
    QString support_contact{};
    QString bank_account_id{};
    QString bank_bin{};
    bool is_exempt = false;
    QString fee_note{};
};

// The payload of the fields: texts trimmed, amounts through parse_money, the
// BIN reduced to its digits, the total the sum of the two amounts.
NoticePayload build_notice_payload(const NoticePayloadFields& fields);
// The fields a payload was built from (the painting-only ones aside).
NoticePayloadFields notice_payload_fields(const NoticePayload& payload);

// "Tháng 03/2025".
QString format_study_period(qint64 year, qint64 month);

// The transfer note a notice proposes for the student.
QString default_notice_transfer_content(const QString& student_name, const QString& parent_phone,
                                        const NoticeTransferContentOptions& options = {});

struct NoticeDocOptions {
    // Stored only when they are valid ids.
    QString branch_id{};
    QString class_id{};
    qint64 year = 0;
    qint64 month = 0;
    QString image_path{};
    QString created_by{};
};

// The history document of an exported notice, not yet stored. The payload
// is built again from its fields, so the stored total is always the sum of
// the stored amounts. Throws ValidationError "Invalid bill_id or student_id".
Document build_tuition_notice_doc(const QString& center_id, const Value& bill_id, const Value& student_id,
                                  const NoticePayload& payload, const NoticeDocOptions& options = {});
