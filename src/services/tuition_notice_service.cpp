/*
 * Builds tuition notices from a bill line, draws them as pictures with a VietQR payment code, and
 * keeps a history record of those saved. build_defaults turns the bill, line, student, classroom
 * and center into a payload, which then goes to save_notice, export_notice_image or export_batch.
 * Both writing entry points first pass _refusal and _reachable_bill, then share _store, which
 * checks the student, inserts the record and writes the audit entry. Account choice and note
 * fitting sit in the helpers at the top, so that the printed text and the payment code agree.
 */
#include "services/tuition_notice_service.h"

#include "access/permissions.h"
#include "core/center_id.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "diagnostics/logging.h"
#include "models/bank_accounts.h"
#include "models/tuition.h"
#include "reports/notice_image.h"
#include "reports/vietqr.h"
#include "services/center_scope.h"
#include "services/own_references.h"
#include "services/tuition_adjustment_service.h"
#include "services/tuition_service.h"
#include "utils/file_names.h"
#include "utils/money.h"
#include "utils/search_text.h"

#include <QDir>
#include <QSet>

TESMORA_LOGGING_CATEGORY(lc_notices, "tesmora.services.tuition_notices")

namespace {

const QString NOTICE_AUDIT_MODULE = QStringLiteral("tuition_notices");

// The transfer note as the payment code carries it; a note that folds to
// nothing leaves the code without one and is kept as written.
QString fitted_note(const QString& note) {
    // The defaults, the stored record and the painted picture all take their note through here, so
    // the same text shows in each.
    const QString carried = vietqr_transfer_note(note);
    return carried.isEmpty() ? note : carried;
}
// Given both for a bill that does not exist and for one the actor cannot reach, so the message
// does not tell the two apart.
const QString BILL_NOT_FOUND = QStringLiteral("Không tìm thấy bảng học phí.");
const QString FALLBACK_NAME = QStringLiteral("hoc_sinh");
// Caps only the student's name; the prefix, the period and a suffix such as " (2)" are added on
// top of it.
constexpr int MAX_NAME = 80;

qint64 notice_whole_number(const Value& value) {
    // A missing or unreadable year or month becomes 0 instead of stopping the notice.
    return read_whole_number(value).value_or(0);
}

// The student's name as a file name part: the characters Windows refuses in
// names (and control characters) removed, at most 80 characters.
QString safe_file_name(const QString& student_name) {
    return windows_safe_file_name(student_name, MAX_NAME, FALLBACK_NAME);
}

// The one account a payment code is drawn from. The payload's own number
// stands only with a BIN of the same account: it is paired with the account
// the notice resolves to only when that account has the same number.
std::optional<BankAccount> notice_account(const NoticePayload& payload,
                                          const std::optional<BankAccount>& resolved) {
    // Without a number of its own the payload adds nothing: the resolved account is returned
    // whole, and the bank name and holder in the payload are not looked at.
    const QString number = ascii_digits(payload.account_number);
    if (number.isEmpty())
        return resolved;
    // The resolved account's id, BIN and names are taken over only when its number equals the
    // payload's; otherwise the account starts blank with just the number.
    const bool same_account = resolved && resolved->account_number == number;
    BankAccount account;
    if (same_account)
        account = *resolved;
    account.account_number = number;
    // Say the account resolves to number 123 at BIN A. Payload 123 with no BIN or with A keeps it;
    // 123 with BIN B keeps only the number and B; 456 with B does the same; 456 with no BIN leaves
    // the BIN empty, because A belongs to the other number.
    if (!payload.bank_bin.isEmpty() && (!same_account || payload.bank_bin != account.bank_bin)) {
        // Another bank: nothing of the resolved account belongs to it.
        account = BankAccount{};
        account.account_number = number;
        account.bank_bin = ascii_digits(payload.bank_bin);
    }
    // Names go on after the reset above, so what the payload says about bank and holder wins over
    // the resolved account and survives a change of bank.
    if (!payload.bank_name.isEmpty())
        account.bank_name = payload.bank_name;
    if (!payload.account_holder.isEmpty())
        account.account_holder = payload.account_holder;
    return account;
}

// Whether the account can serve for a payment code, with the message of
// what it lacks; judged as the center's only account.
BankReadiness account_ready(const std::optional<BankAccount>& account) {
    // center_bank_ready judges a center document, so a center holding just this account is made up
    // in memory and never stored. Without an account the document stays empty.
    Document center;
    if (account) {
        BankAccount only = *account;
        // The account is marked default and given an id if it has none, as one put together from
        // the payload does, so that it stands as a complete entry in the list.
        only.is_default = true;
        if (only.id.isEmpty())
            only.id = QStringLiteral("notice");
        center.set(QStringLiteral("bank_accounts"), Array{only.to_document()});
    }
    return center_bank_ready(&center);
}

}  // namespace

// Bill, line, student, classroom and center may each be null; what one lacks is filled from
// another or left empty. Nothing is read from or written to the database here directly.
NoticePayload TuitionNoticeService::build_defaults(const NoticeDefaultsOptions& options) const {
    // Stands in for a missing bill or line. The references below may bind to it, so it has to live
    // as long as they do.
    const Document none;
    const Document& bill = options.bill ? *options.bill : none;
    const Document& line = options.line ? *options.line : none;
    const Document* student = options.student;

    // The name written on the bill line comes first; the student's record fills in only when the
    // line has none.
    QString student_name = trimmed_field(line, u"student_name");
    if (student_name.isEmpty() && student)
        student_name = trimmed_field(*student, u"full_name");
    const QString parent_phone = primary_guardian_phone(student);
    const qint64 year = notice_whole_number(bill.value(u"year"));
    const qint64 month = notice_whole_number(bill.value(u"month"));

    const qint64 due = parse_money(line.value(u"amount_due"));
    // Exemption is judged on the full amount due, not on what remains: a line due 500000 that is
    // already paid is not exempt, while a line due 0 is, whatever its status says.
    const bool exempt = fold_case(trimmed_field(line, u"line_status")) == LINE_STATUS_EXEMPT || due == 0;

    const std::optional<BankAccount> account =
        resolve_payment_bank(options.center, {.bill = options.bill, .classroom = options.classroom});
    const Document bank = payment_bank_as_center_fields(account);
    // Only the bank name falls back to the center's own field; the account number, holder and BIN
    // come from the resolved account alone.
    QString bank_name = field_text(bank, u"bank_name");
    if (bank_name.isEmpty() && options.center)
        bank_name = trimmed_field(*options.center, u"bank_name");

    // The classroom's current name replaces the one copied onto the bill, unless it is blank.
    QString class_name = trimmed_field(bill, u"class_name");
    if (options.classroom)
        if (const QString name = trimmed_field(*options.classroom, u"name"); !name.isEmpty())
            class_name = name;
    // The order is the reverse of the class name's: the bill's own note parts win, and the
    // classroom's serve only when the bill has none.
    Value parts = bill.value(u"transfer_note_parts");
    if (!parts.truthy() && options.classroom)
        parts = options.classroom->value(u"transfer_note_parts");
    QString deadline = trimmed_field(bill, u"payment_deadline");
    if (deadline.isEmpty())
        deadline = default_payment_deadline(year, month);

    // The amount asked for is what line_remaining gives, not the amount due. Designated
    // initializers must keep the order in which the struct declares its fields.
    NoticePayloadFields fields{
        .center_name = options.center ? trimmed_field(*options.center, u"name") : QString(),
        .student_name = student_name,
        .class_name = class_name,
        .study_period = format_study_period(year, month),
        .tuition_amount = TuitionService::line_remaining(line),
        .material_fee = 0,
        .fee_start_date = {},
        .payment_deadline = deadline,
        .account_holder = field_text(bank, u"bank_account_holder"),
        .bank_name = bank_name,
        .bank_branch = {},
        .account_number = field_text(bank, u"bank_account_number"),
        .transfer_content = fitted_note(default_notice_transfer_content(student_name, parent_phone,
                                                                        {.class_name = class_name,
                                                                         .parts = parts,
                                                                         .month = month,
                                                                         .year = year,
                                                                         .student_code = {},
                                                                         .student = student})),
        .support_contact = options.center ? trimmed_field(*options.center, u"phone") : QString(),
        .bank_account_id = account ? account->id : QString(),
        .bank_bin = field_text(bank, u"bank_bin"),
    };
    if (exempt) {
        fields.is_exempt = true;
        // The line's adjustment note is added after the standard exemption text, joined by a dash,
        // so the notice can show the reason.
        const QString note = trimmed_field(line, u"adjustment_note");
        fields.fee_note =
            note.isEmpty() ? NOTICE_EXEMPT_NOTE : NOTICE_EXEMPT_NOTE + QStringLiteral(" — ") + note;
    }
    return build_notice_payload(fields);
}

// Returns the message to show, or nullopt when the actor may go on. The action is a verb phrase
// set into the sentence: "lưu thông báo học phí" gives "Không có quyền lưu thông báo học phí."
std::optional<QString> TuitionNoticeService::_refusal(const ActorScope& actor, const QString& action) const {
    if (const std::optional<QString> denied = oversight_mutation_denied(actor.role, action))
        return denied;
    if (!may_manage_tuition(actor))
        return QStringLiteral("Không có quyền ") + action + u'.';
    // The center id must parse as an object id, since the notices are stored under it.
    if (!to_object_id(QStringView(actor.center_id)))
        return NO_CENTER;
    return std::nullopt;
}

std::optional<Document> TuitionNoticeService::_reachable_bill(const ActorScope& actor,
                                                              const Document& bill) const {
    // The stored bill, not the caller's copy, says whose it is.
    std::optional<Document> stored = _bills.find_by_id(field_text(bill, u"_id"));
    if (!assert_branch_access(actor, stored))
        return std::nullopt;
    return stored;
}

// An actor without a center and a bill out of reach both give an empty list, just like a bill
// without notices.
std::vector<Document> TuitionNoticeService::list_for_bill(const ActorScope& actor,
                                                          const QString& bill_id) const {
    if (actor.center_id.isEmpty())
        return {};
    if (!assert_branch_access(actor, _bills.find_by_id(bill_id)))
        return {};
    return _repo.find_for_bill(actor.center_id, bill_id);
}

// The ids are checked for form before the bill is looked up, and the stored bill that comes back,
// not the caller's copy, is handed on to _store.
ServiceResult TuitionNoticeService::save_notice(const ActorScope& actor, const SaveNoticeOptions& options) {
    if (const std::optional<QString> refused = _refusal(actor, QStringLiteral("lưu thông báo học phí")))
        return ServiceResult::failure(*refused);
    if (!to_object_id(options.bill.value(u"_id")) || !to_object_id(QStringView(options.student_id)))
        return ServiceResult::failure(QStringLiteral("Invalid bill_id or student_id"));
    const std::optional<Document> bill = _reachable_bill(actor, options.bill);
    if (!bill)
        return ServiceResult::failure(BILL_NOT_FOUND);
    return _store(actor, *bill, options.student_id, options.payload, options.image_path);
}

// Expects the caller to have passed _refusal and _reachable_bill already, as save_notice and
// export_batch do; only the student is checked here. A new caller must keep that order.
ServiceResult TuitionNoticeService::_store(const ActorScope& actor, const Document& bill,
                                           const QString& student_id, const NoticePayload& payload,
                                           const QString& image_path) {
    if (names_foreign_document(actor, QStringLiteral("students"), Value(student_id)))
        return ServiceResult::failure(QStringLiteral("Không tìm thấy học viên."));
    // The record belongs to the bill's branch; the actor's own branch serves only for a bill that
    // names none.
    QString branch = field_text(bill, u"branch_id");
    if (branch.isEmpty())
        branch = actor.branch_id;
    NoticePayload stored = payload;
    stored.transfer_content = fitted_note(payload.transfer_content);
    Document doc;
    try {
        // A payload the builder rejects ends here with its message, before anything is written.
        doc = build_tuition_notice_doc(actor.center_id, bill.value(u"_id"), student_id, stored,
                                       {.branch_id = branch,
                                        .class_id = field_text(bill, u"class_id"),
                                        .year = notice_whole_number(bill.value(u"year")),
                                        .month = notice_whole_number(bill.value(u"month")),
                                        .image_path = image_path,
                                        .created_by = actor.user_id});
    } catch (const ValidationError& error) {
        return ServiceResult::failure(error.message());
    }
    ServiceResult result = ServiceResult::success(QStringLiteral("Đã lưu thông báo học phí."));
    try {
        result.id = _repo.insert(doc);
    } catch (const DatabaseError& error) {
        // The picture is already written; only its history is missing.
        qCWarning(lc_notices, "saving a tuition notice failed: %s", error.what());
        return ServiceResult::failure(QStringLiteral("Không lưu được thông báo học phí."));
    }
    // Reached only after the insert succeeded, so the audit log never names a notice that was not
    // stored.
    _audit.log(actor.user_id, {}, QStringLiteral("Lưu thông báo học phí: ") + payload.student_name,
               NOTICE_AUDIT_MODULE, {}, actor.center_id);
    return result;
}

// Settles the account first, then the code, then the picture, because the picture prints the
// account the code was built from. It takes no actor, so rights are the caller's to check, as
// export_batch does.
ServiceResult TuitionNoticeService::export_notice_image(const Document& center, const NoticePayload& payload,
                                                        const QString& output_path,
                                                        const Document* bill) const {
    const qint64 total = payload.total();
    const bool exempt = payload.exempt();
    // A fee note in the payload is kept; the standard text steps in only for an exempt notice
    // without one.
    QString fee_note = payload.fee_note.trimmed();
    if (exempt && fee_note.isEmpty())
        fee_note = NOTICE_EXEMPT_NOTE;

    const std::optional<BankAccount> resolved =
        resolve_payment_bank(&center, {.bill = bill, .account_id = payload.bank_account_id});
    const std::optional<BankAccount> account = notice_account(payload, resolved);
    const BankReadiness readiness = account_ready(account);
    // A notice that asks for money is refused without a usable account. An exempt one goes on and
    // is drawn without a code.
    if (!readiness.ready && !exempt)
        return ServiceResult::failure(readiness.message);

    // Stays empty when an exempt notice has no usable account or its code cannot be built.
    QString code;
    if (readiness.ready) {
        try {
            // An exempt notice asks for nothing, so its code carries no amount.
            code = build_vietqr_payload({.bank_bin = account->bank_bin,
                                         .account_number = account->account_number,
                                         .amount = exempt ? 0 : total,
                                         .transfer_note = payload.transfer_content,
                                         .account_holder = account->account_holder});
        } catch (const ValidationError& error) {
            // The same split as for readiness: a failed code stops a notice that asks for money,
            // while an exempt one is still drawn.
            if (!exempt)
                return ServiceResult::failure(error.message());
        }
    }

    // Work goes on in a copy, with the total and exemption read from the caller's payload before
    // any field is changed.
    NoticePayload painted = payload;
    // The note printed is the one the code carries, so the parent's transfer matches it.
    painted.transfer_content = fitted_note(payload.transfer_content);
    painted.total_amount = total;
    painted.is_exempt = exempt;
    painted.fee_note = fee_note;
    // The printed holder, bank and number are overwritten from the account behind the code, so a
    // parent typing them by hand pays the same account as one scanning. Empty account fields leave
    // the payload's text in place.
    if (account) {
        if (!account->account_holder.isEmpty())
            painted.account_holder = account->account_holder;
        if (!account->bank_name.isEmpty())
            painted.bank_name = account->bank_name;
        if (!account->account_number.isEmpty())
            painted.account_number = account->account_number;
    }
    painted.center_address = trimmed_field(center, u"address");
    painted.center_phone = trimmed_field(center, u"phone");
    // A standard exception from drawing or writing becomes a failed result, which lets a batch go
    // on with its next student.
    try {
        ServiceResult result = ServiceResult::success(QStringLiteral("Xuất ảnh thành công."));
        result.path = export_tuition_notice_image(
            output_path, painted, {.qr_payload = code, .center_logo_path = field_text(center, u"logo_path")});
        return result;
    } catch (const std::exception& error) {
        qCWarning(lc_notices, "export tuition notice image failed: %s", error.what());
        return ServiceResult::failure(QStringLiteral("Không xuất được ảnh: ") +
                                      QString::fromUtf8(error.what()));
    }
}

// Rights, bill, center and folder are checked once for the whole batch, and a failure there ends
// it before any picture is drawn. After that each item succeeds or fails on its own, and one
// picture is enough for the batch to count as successful.
NoticeBatchResult TuitionNoticeService::export_batch(const ActorScope& actor,
                                                     const NoticeBatchOptions& options) {
    if (const std::optional<QString> refused = _refusal(actor, QStringLiteral("xuất thông báo học phí")))
        return {false, *refused, {}};
    const std::optional<Document> bill = _reachable_bill(actor, options.bill);
    if (!bill)
        return {false, BILL_NOT_FOUND, {}};
    // Another center's accounts never go onto this center's notices.
    if (field_text(options.center, u"_id") != actor.center_id)
        return {false, NO_CENTER, {}};
    const QDir folder(options.output_dir);
    if (!QDir().mkpath(folder.absolutePath()))
        return {false, QStringLiteral("Không ghi được file ảnh: ") + folder.absolutePath(), {}};

    // A slash in the period would be read as a folder separator in the file name, so it becomes a
    // hyphen.
    const QString period = format_study_period(notice_whole_number(bill->value(u"year")),
                                               notice_whole_number(bill->value(u"month")))
                               .replace(u'/', u'-');
    const int total = int(options.items.size());
    // Without a progress callback the batch runs to the end. With one, false stops it before the
    // next item, and pictures already written stay.
    const auto go_on = [&](int done) { return !options.progress || options.progress(done, total); };

    QStringList paths;
    QStringList errors;
    // Names already given in this batch, compared as file systems that ignore case do.
    // Files already there count too: a batch never writes over an earlier one.
    QSet<QString> taken;
    // Hidden and system files are asked for by name because entryList with QDir::Files alone
    // leaves them out, and their names would look free.
    for (const QString& existing : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        taken.insert(fold_case(existing));
    int done = 0;
    for (const NoticeBatchItem& item : options.items) {
        if (!go_on(done))
            break;
        const QString base =
            QStringLiteral("ThongBaoHocPhi_") + safe_file_name(item.payload.student_name) + u'_' + period;
        QString name = base + QStringLiteral(".png");
        // Counting starts at 2: if X.png is taken the next is "X (2).png", then "X (3).png". This
        // keeps students of the same name, or a second run into the same folder, apart.
        for (int n = 2; taken.contains(fold_case(name)); ++n)
            name = base + QStringLiteral(" (%1).png").arg(n);
        // The name is reserved before the export, so it stays used in this batch even if the
        // picture fails.
        taken.insert(fold_case(name));

        const ServiceResult exported =
            export_notice_image(options.center, item.payload, folder.filePath(name), &*bill);
        if (exported.ok) {
            paths << *exported.path;
            // History is saved only after the picture exists, since the record holds its path.
            if (options.save_history)
                _store(actor, *bill, item.student_id, item.payload, *exported.path);
        } else {
            // Errors are listed by student name, or by id when the payload has no name.
            const QString who =
                item.payload.student_name.isEmpty() ? item.student_id : item.payload.student_name;
            errors << who + QStringLiteral(": ") + exported.message;
        }
        // Failed items count too, so the progress can reach the total.
        ++done;
    }
    // A last report brings the progress to its end; its answer is ignored, as nothing is left to
    // stop. A stopped batch skips it, and an empty one reports 0 of 0.
    if (done == total)
        go_on(done);

    // With no picture at all the batch fails with the first error as its message, or with a
    // general one when no item was tried because the list was empty or progress stopped it at
    // once.
    if (paths.isEmpty())
        return {false,
                errors.isEmpty() ? QStringLiteral("Không xuất được thông báo nào.") : errors.first(),
                {},
                errors};
    QString summary = QStringLiteral("Đã xuất %1 ảnh.").arg(paths.size());
    // Three pictures and one error give "Đã xuất 3 ảnh. (1 lỗi: ...)". The joined errors go in
    // with the last arg call, so a "%1" inside a name or message is not taken for a placeholder.
    if (!errors.isEmpty())
        summary += QStringLiteral(" (%1 lỗi: %2)").arg(errors.size()).arg(errors.join(QStringLiteral("; ")));
    return {true, summary, paths, errors};
}

// The notice is read first because access is judged on the stored record. An unknown id and a
// notice out of reach both give nullopt.
std::optional<Document> TuitionNoticeService::get_notice(const ActorScope& actor,
                                                         const QString& notice_id) const {
    std::optional<Document> notice = _repo.find_by_id(notice_id);
    if (!assert_branch_access(actor, notice))
        return std::nullopt;
    return notice;
}
