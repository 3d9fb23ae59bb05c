/*
 * Turns loosely typed notice fields into the clean values printed on a notice, and such values
 * into a history document. Input goes through build_notice_payload, which trims texts, parses
 * amounts and sets the total. build_tuition_notice_doc takes a payload back to fields with
 * notice_payload_fields and builds it again, so a payload filled by hand is stored under the same
 * rules. Nothing is kept between calls, and storing the document is left to the caller.
 */
#include "models/tuition_notice.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/transfer_note.h"
#include "utils/money.h"

// A total that is set wins even when it is 0: tuition 500000 with total_amount 0 gives 0, not
// 500000. A negative result is raised to 0.
qint64 NoticePayload::total() const {
    return std::max<qint64>(0, total_amount.value_or(tuition_amount + material_fee));
}

// Because total() stops at 0, a negative total counts as exempt too. The flag alone is enough,
// even while the amounts are above 0.
bool NoticePayload::exempt() const {
    return is_exempt || total() == 0;
}

// center_address and center_phone stay empty here, as the fields have no counterpart for them.
NoticePayload build_notice_payload(const NoticePayloadFields& fields) {
    NoticePayload payload;
    payload.center_name = fields.center_name.trimmed();
    payload.student_name = fields.student_name.trimmed();
    payload.class_name = fields.class_name.trimmed();
    payload.study_period = fields.study_period.trimmed();
    // Both amounts must be parsed before the total is worked out. The cap is tested by
    // subtraction, since adding first could already overflow; this relies on a material fee that
    // is not negative.
    payload.tuition_amount = parse_money(fields.tuition_amount);
    payload.material_fee = parse_money(fields.material_fee);
    payload.fee_start_date = fields.fee_start_date.trimmed();
    // Both amounts are capped at the largest qint64, so their sum is too.
    payload.total_amount = payload.tuition_amount > std::numeric_limits<qint64>::max() - payload.material_fee
                               ? std::numeric_limits<qint64>::max()
                               : payload.tuition_amount + payload.material_fee;
    payload.payment_deadline = fields.payment_deadline.trimmed();
    payload.account_holder = fields.account_holder.trimmed();
    payload.bank_name = fields.bank_name.trimmed();
    payload.bank_branch = fields.bank_branch.trimmed();
    payload.account_number = fields.account_number.trimmed();
    payload.transfer_content = fields.transfer_content.trimmed();
    payload.support_contact = fields.support_contact.trimmed();
    payload.bank_account_id = fields.bank_account_id.trimmed();
    payload.bank_bin = ascii_digits(fields.bank_bin);
    payload.is_exempt = fields.is_exempt;
    payload.fee_note = fields.fee_note.trimmed();
    return payload;
}

// The total is not carried over, so a rebuilt payload gets a fresh sum. A field added to both
// structs must be copied here and in build_notice_payload, or it is lost from the stored notice.
// The initializers have to follow the declaration order of NoticePayloadFields.
NoticePayloadFields notice_payload_fields(const NoticePayload& payload) {
    return {
        .center_name = payload.center_name,
        .student_name = payload.student_name,
        .class_name = payload.class_name,
        .study_period = payload.study_period,
        .tuition_amount = payload.tuition_amount,
        .material_fee = payload.material_fee,
        .fee_start_date = payload.fee_start_date,
        .payment_deadline = payload.payment_deadline,
        .account_holder = payload.account_holder,
        .bank_name = payload.bank_name,
        .bank_branch = payload.bank_branch,
        .account_number = payload.account_number,
        .transfer_content = payload.transfer_content,
        .support_contact = payload.support_contact,
        .bank_account_id = payload.bank_account_id,
        .bank_bin = payload.bank_bin,
        .is_exempt = payload.is_exempt,
        .fee_note = payload.fee_note,
    };
}

// The month is padded to two digits, so 3 becomes 03 while 11 stays 11; its range is not checked.
QString format_study_period(qint64 year, qint64 month) {
    return QStringLiteral("Tháng %1/%2").arg(month, 2, 10, QLatin1Char('0')).arg(year);
}

QString default_notice_transfer_content(const QString& student_name, const QString& parent_phone,
                                        const NoticeTransferContentOptions& options) {
    return format_notice_transfer_content(student_name, parent_phone, options);
}

Document build_tuition_notice_doc(const QString& center_id, const Value& bill_id, const Value& student_id,
                                  const NoticePayload& given, const NoticeDocOptions& options) {
    // Both ids are checked before anything is built, so a bad one ends the call with no partial
    // document.
    const std::optional<ObjectId> bill = to_object_id(bill_id);
    const std::optional<ObjectId> student = to_object_id(student_id);
    if (!bill || !student)
        throw ValidationError(QStringLiteral("Invalid bill_id or student_id"));
    // A total set by hand is dropped here: tuition 500000, fee 100000 and total 450000 are stored
    // with total 600000. Likewise, a total of 0 set over real amounts no longer makes the notice
    // exempt; is_exempt must say so.
    const NoticePayload payload = build_notice_payload(notice_payload_fields(given));

    Document doc = scope_fields(center_id, options.branch_id);
    doc.set(QStringLiteral("bill_id"), *bill);
    doc.set(QStringLiteral("student_id"), *student);
    // Unlike the bill and the student, a class id that is not valid only leaves the key out.
    if (const std::optional<ObjectId> classroom = to_object_id(QStringView(options.class_id)))
        doc.set(QStringLiteral("class_id"), *classroom);
    doc.set(QStringLiteral("year"), options.year);
    doc.set(QStringLiteral("month"), options.month);
    doc.set(QStringLiteral("center_name"), payload.center_name);
    doc.set(QStringLiteral("student_name"), payload.student_name);
    doc.set(QStringLiteral("class_name"), payload.class_name);
    doc.set(QStringLiteral("study_period"), payload.study_period);
    doc.set(QStringLiteral("tuition_amount"), payload.tuition_amount);
    doc.set(QStringLiteral("material_fee"), payload.material_fee);
    doc.set(QStringLiteral("fee_start_date"), payload.fee_start_date);
    doc.set(QStringLiteral("total_amount"), payload.total());
    doc.set(QStringLiteral("payment_deadline"), payload.payment_deadline);
    doc.set(QStringLiteral("account_holder"), payload.account_holder);
    doc.set(QStringLiteral("bank_name"), payload.bank_name);
    doc.set(QStringLiteral("bank_branch"), payload.bank_branch);
    doc.set(QStringLiteral("account_number"), payload.account_number);
    doc.set(QStringLiteral("transfer_content"), payload.transfer_content);
    doc.set(QStringLiteral("support_contact"), payload.support_contact);
    doc.set(QStringLiteral("bank_account_id"), payload.bank_account_id);
    doc.set(QStringLiteral("bank_bin"), payload.bank_bin);
    doc.set(QStringLiteral("image_path"), options.image_path.trimmed());
    doc.set(QStringLiteral("is_active"), true);
    // Both keys exist only on exempt notices, so a reader must take a missing is_exempt as false.
    // A fee note given for a notice that is not exempt is not stored.
    if (payload.exempt()) {
        doc.set(QStringLiteral("is_exempt"), true);
        doc.set(QStringLiteral("fee_note"),
                payload.fee_note.isEmpty() ? NOTICE_EXEMPT_NOTE : payload.fee_note);
    }
    if (const std::optional<ObjectId> author = to_object_id(QStringView(options.created_by)))
        doc.set(QStringLiteral("created_by"), *author);
    return doc;
}
