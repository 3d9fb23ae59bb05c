/*
 * Reads a center's bank accounts, chooses the one for a payment and turns accounts back into
 * documents. normalize_bank_account makes a loose document into a BankAccount or rejects it, and
 * list_bank_accounts applies it to the `bank_accounts` array or, if that yields nothing, to the
 * center's flat bank fields. get_bank_account picks from that list, while resolve_payment_bank
 * first looks at the bill and the classroom. keep_one_default leaves exactly one default in a
 * non-empty list, both on reading and on saving.
 */
#include "models/bank_accounts.h"

#include <QSet>
#include <QUuid>
#include "core/document_helpers.h"
#include "utils/formatting.h"

// BINs are compared as text and the first match wins, so an entry needs a BIN of its own, written
// as bare digits.
const std::vector<VietnamBank> VIETNAM_BANKS = {
    {QStringLiteral("Vietcombank (VCB)"), QStringLiteral("970436")},
    {QStringLiteral("Techcombank (TCB)"), QStringLiteral("970407")},
    {QStringLiteral("MB Bank"), QStringLiteral("970422")},
    {QStringLiteral("BIDV"), QStringLiteral("970418")},
    {QStringLiteral("Agribank"), QStringLiteral("970405")},
    {QStringLiteral("VPBank"), QStringLiteral("970432")},
    {QStringLiteral("ACB"), QStringLiteral("970416")},
    {QStringLiteral("Sacombank"), QStringLiteral("970403")},
    {QStringLiteral("HDBank"), QStringLiteral("970437")},
    {QStringLiteral("VietinBank"), QStringLiteral("970415")},
    {QStringLiteral("TPBank"), QStringLiteral("970423")},
    {QStringLiteral("SHB"), QStringLiteral("970443")},
    {QStringLiteral("MSB"), QStringLiteral("970426")},
    {QStringLiteral("OCB"), QStringLiteral("970448")},
    {QStringLiteral("LienVietPostBank"), QStringLiteral("970449")},
    {QStringLiteral("SeABank"), QStringLiteral("970440")},
    {QStringLiteral("Eximbank"), QStringLiteral("970431")},
    {QStringLiteral("Nam A Bank"), QStringLiteral("970428")},
    {QStringLiteral("PVcomBank"), QStringLiteral("970412")},
    {QStringLiteral("Bac A Bank"), QStringLiteral("970409")},
    {QStringLiteral("Ngân hàng Hợp tác xã Việt Nam (Co-opBank)"), QStringLiteral("970446")},
};

namespace {

const QString NO_ACCOUNT_LABEL = QStringLiteral("— Chưa có tài khoản —");
const QString DEFAULT_MARK = QStringLiteral(" (mặc định)");
const QString DOT_SEPARATOR = QStringLiteral(" · ");
const QString DASH_SEPARATOR = QStringLiteral(" — ");

// ASCII digits only: account numbers and BINs are typed with blanks, dots and
// dashes, and a bank never reads anything but the digits.
QString digits_only(const QString& text) {
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        // Not QChar::isDigit, which also accepts the digits of other scripts. The result stays
        // text, so leading zeros survive: "0123 456.789" becomes "0123456789".
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

// Id128 writes 32 hex digits without braces or dashes. The first 12 come before the UUID's version
// digit, so all of them are random, 48 bits in total.
QString new_account_id() {
    return QUuid::createUuid().toString(QUuid::Id128).left(12).toLower();
}

// A label or a bank name alone does not make an account. Called after the digits have been
// filtered, so a number typed without any digit counts as empty.
bool is_valid(const BankAccount& account) {
    return !account.account_number.isEmpty() || !account.bank_bin.isEmpty() ||
           !account.account_holder.isEmpty();
}

// The mark stays on the first marked account only; with none, the first gets it.
void keep_one_default(std::vector<BankAccount>& accounts) {
    if (accounts.empty())
        return;
    bool marked = false;
    for (BankAccount& account : accounts) {
        // Flags of no, yes, yes become no, yes, no: once one mark is kept, later ones are cleared.
        if (account.is_default && !marked)
            marked = true;
        else
            account.is_default = false;
    }
    if (!marked)
        accounts.front().is_default = true;
}

// Reads the stored array leniently: entries that cannot be normalised are skipped, and of several
// accounts with the same number the first stays.
std::vector<BankAccount> cleaned_list(const Array& stored) {
    std::vector<BankAccount> accounts;
    QSet<QString> seen;
    for (const Value& entry : stored) {
        std::optional<BankAccount> account = normalize_bank_account(entry);
        if (!account)
            continue;
        // Accounts without a number are told apart by id. The prefix keeps an id made of digits
        // from matching another account's number.
        const QString key =
            account->account_number.isEmpty() ? QStringLiteral("id:") + account->id : account->account_number;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        accounts.push_back(std::move(*account));
    }
    // Has to follow the removal of duplicates, since a dropped entry may have carried the only
    // mark; the first remaining account then becomes the default.
    keep_one_default(accounts);
    return accounts;
}

// Trims blanks and dashes from both ends, so missing parts leave no dangling separator.
QString trim_blanks_and_dashes(const QString& text) {
    const auto is_trimmed = [](QChar c) { return c.isSpace() || c == DASH.front(); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_trimmed(text[begin]))
        ++begin;
    while (end > begin && is_trimmed(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

}  // namespace

// Writes the field names that normalize_bank_account reads, so a saved account can be read back.
Document BankAccount::to_document() const {
    return Document{{QStringLiteral("id"), id},
                    {QStringLiteral("label"), label},
                    {QStringLiteral("account_number"), account_number},
                    {QStringLiteral("bank_name"), bank_name},
                    {QStringLiteral("bank_bin"), bank_bin},
                    {QStringLiteral("account_holder"), account_holder},
                    {QStringLiteral("is_default"), is_default}};
}

// These names differ from those of an account: they are the ones resolve_payment_bank looks for on
// a bill.
Document BankSnapshot::to_document() const {
    return Document{{QStringLiteral("bank_account_id"), bank_account_id},
                    {QStringLiteral("bank_account_number"), bank_account_number},
                    {QStringLiteral("bank_name"), bank_name},
                    {QStringLiteral("bank_bin"), bank_bin},
                    {QStringLiteral("bank_account_holder"), bank_account_holder}};
}

std::optional<BankAccount> normalize_bank_account(const Value& value) {
    if (!value.is_document())
        return std::nullopt;
    const Document& doc = value.as_document();
    BankAccount account;
    account.id = trimmed_field(doc, u"id");
    // An entry stored without an id gets a different one on each call, so such an id can be relied
    // on only once the account has been saved with it.
    if (account.id.isEmpty())
        account.id = new_account_id();
    account.label = trimmed_field(doc, u"label");
    account.account_number = digits_only(trimmed_field(doc, u"account_number"));
    account.bank_name = trimmed_field(doc, u"bank_name");
    account.bank_bin = digits_only(trimmed_field(doc, u"bank_bin"));
    account.account_holder = trimmed_field(doc, u"account_holder");
    const Value* is_default = doc.find(u"is_default");
    // A missing flag means not the default.
    account.is_default = is_default && is_default->truthy();
    if (!is_valid(account))
        return std::nullopt;
    return account;
}

// Uses a fixed id, so repeated reads of the same center give the same account id. Without a
// number, BIN or holder in the flat fields, normalize_bank_account rejects it and the result is
// empty.
std::optional<BankAccount> legacy_account_from_center(const Document* center) {
    if (!center)
        return std::nullopt;
    return normalize_bank_account(Document{
        {QStringLiteral("id"), LEGACY_BANK_ACCOUNT_ID},
        {QStringLiteral("account_number"), trimmed_field(*center, u"bank_account_number")},
        {QStringLiteral("bank_name"), trimmed_field(*center, u"bank_name")},
        {QStringLiteral("bank_bin"), trimmed_field(*center, u"bank_bin")},
        {QStringLiteral("account_holder"), trimmed_field(*center, u"bank_account_holder")},
        {QStringLiteral("is_default"), true},
    });
}

std::optional<BankAccount> legacy_account_from_center(const std::optional<Document>& center) {
    return legacy_account_from_center(center ? &*center : nullptr);
}

std::vector<BankAccount> list_bank_accounts(const Document* center) {
    if (!center)
        return {};
    if (const Value* stored = center->find(u"bank_accounts"); stored && stored->is_array()) {
        std::vector<BankAccount> accounts = cleaned_list(stored->as_array());
        // An array that is empty or holds only unusable entries does not end the search; the flat
        // fields are tried next.
        if (!accounts.empty())
            return accounts;
    }
    if (std::optional<BankAccount> legacy = legacy_account_from_center(center))
        return {*legacy};
    return {};
}

std::vector<BankAccount> list_bank_accounts(const std::optional<Document>& center) {
    return list_bank_accounts(center ? &*center : nullptr);
}

// An id that is blank or matches no account leads to the default account, not to an empty result.
// Nothing is returned only when the center has no account, so a caller that needs an exact match
// must compare the id itself.
std::optional<BankAccount> get_bank_account(const Document* center, const QString& account_id) {
    const std::vector<BankAccount> accounts = list_bank_accounts(center);
    if (accounts.empty())
        return std::nullopt;
    const QString wanted = account_id.trimmed();
    if (!wanted.isEmpty()) {
        for (const BankAccount& account : accounts) {
            if (account.id == wanted)
                return account;
        }
    }
    for (const BankAccount& account : accounts) {
        if (account.is_default)
            return account;
    }
    return accounts.front();
}

std::optional<BankAccount> get_bank_account(const std::optional<Document>& center,
                                            const QString& account_id) {
    return get_bank_account(center ? &*center : nullptr, account_id);
}

// A label goes in front and takes the place of the default mark: "Học phí — Vietcombank · 0123"
// when labelled, "Vietcombank · 0123 (mặc định)" for an unlabelled default. A missing bank name
// shows as "NH", while a missing holder is left out with its separator.
QString format_bank_account_label(const std::optional<BankAccount>& account) {
    if (!account)
        return NO_ACCOUNT_LABEL;
    const QString name = account->bank_name.trimmed();
    const QString number = account->account_number.trimmed();
    const QString holder = account->account_holder.trimmed();
    QString base =
        (name.isEmpty() ? QStringLiteral("NH") : name) + DOT_SEPARATOR + (number.isEmpty() ? DASH : number);
    if (!holder.isEmpty())
        base += DOT_SEPARATOR + holder;
    const QString label = account->label.trimmed();
    if (!label.isEmpty())
        return label + DASH_SEPARATOR + base;
    if (account->is_default)
        return base + DEFAULT_MARK;
    return base;
}

// Without an account all fields are empty, so code that builds on the snapshot needs no case of
// its own for that.
BankSnapshot bank_snapshot(const std::optional<BankAccount>& account) {
    if (!account)
        return {};
    return BankSnapshot{account->id, account->account_number.trimmed(), account->bank_name.trimmed(),
                        account->bank_bin.trimmed(), account->account_holder.trimmed()};
}

// The order is: the bank details written on the bill, the id in the options, the bill's account
// id, the classroom's account id, and last the center's default. The first id that is not blank
// decides. If it matches no account, get_bank_account goes straight to the default and the later
// ids are not tried.
std::optional<BankAccount> resolve_payment_bank(const Document* center, const PaymentBankOptions& options) {
    QString account_id = options.account_id.trimmed();
    if (options.bill) {
        const Document& bill = *options.bill;
        // A number or a BIN on the bill is enough to use the bill's own details, even if the
        // center's accounts have changed since. A bank name or holder alone is not.
        if (!trimmed_field(bill, u"bank_account_number").isEmpty() ||
            !trimmed_field(bill, u"bank_bin").isEmpty()) {
            QString bill_account_id = trimmed_field(bill, u"bank_account_id");
            if (bill_account_id.isEmpty())
                bill_account_id = QStringLiteral("bill");
            std::optional<BankAccount> own = normalize_bank_account(Document{
                {QStringLiteral("id"), bill_account_id},
                {QStringLiteral("account_number"), trimmed_field(bill, u"bank_account_number")},
                {QStringLiteral("bank_name"), trimmed_field(bill, u"bank_name")},
                {QStringLiteral("bank_bin"), trimmed_field(bill, u"bank_bin")},
                {QStringLiteral("account_holder"), trimmed_field(bill, u"bank_account_holder")},
            });
            // Empty when the number and BIN hold no digits and there is no holder; the choice then
            // goes on by id.
            if (own)
                return own;
        }
        if (account_id.isEmpty())
            account_id = trimmed_field(bill, u"bank_account_id");
    }
    if (account_id.isEmpty() && options.classroom)
        account_id = trimmed_field(*options.classroom, u"bank_account_id");
    return get_bank_account(center, account_id);
}

std::optional<BankAccount> resolve_payment_bank(const std::optional<Document>& center,
                                                const PaymentBankOptions& options) {
    return resolve_payment_bank(center ? &*center : nullptr, options);
}

// Gives the chosen account under the same names as a center's flat bank fields, which
// legacy_account_from_center reads. The account id has no place there and is left out.
Document payment_bank_as_center_fields(const std::optional<BankAccount>& account) {
    const BankSnapshot snapshot = bank_snapshot(account);
    return Document{{QStringLiteral("bank_account_number"), snapshot.bank_account_number},
                    {QStringLiteral("bank_name"), snapshot.bank_name},
                    {QStringLiteral("bank_bin"), snapshot.bank_bin},
                    {QStringLiteral("bank_account_holder"), snapshot.bank_account_holder}};
}

// Fills the flat fields from the first account marked as default, or from the first account if
// none is marked.
Document sync_legacy_bank_fields(const std::vector<BankAccount>& accounts) {
    const BankAccount* chosen = nullptr;
    for (const BankAccount& account : accounts) {
        if (account.is_default) {
            chosen = &account;
            break;
        }
    }
    if (!chosen && !accounts.empty())
        chosen = &accounts.front();
    // Without accounts the fields are returned empty, not left out. Written over a center they
    // clear the former values, which list_bank_accounts would otherwise read as an account again.
    if (!chosen) {
        return Document{{QStringLiteral("bank_account_number"), QString()},
                        {QStringLiteral("bank_name"), QString()},
                        {QStringLiteral("bank_bin"), QString()},
                        {QStringLiteral("bank_account_holder"), QString()},
                        {QStringLiteral("bank_info"), QString()}};
    }
    const QString number = chosen->account_number.trimmed();
    const QString name = chosen->bank_name.trimmed();
    const QString holder = chosen->account_holder.trimmed();
    // bank_info joins name, number and holder and then trims the ends: with only the number 123, "
    // — 123 — " becomes "123".
    return Document{
        {QStringLiteral("bank_account_number"), number},
        {QStringLiteral("bank_name"), name},
        {QStringLiteral("bank_bin"), chosen->bank_bin.trimmed()},
        {QStringLiteral("bank_account_holder"), holder},
        {QStringLiteral("bank_info"),
         trim_blanks_and_dashes(name + DASH_SEPARATOR + number + DASH_SEPARATOR + holder)},
    };
}

// Drops rows without usable details and writes the new ids of added rows into the result, which
// makes them lasting once stored. Rows with the same number are all kept here; cleaned_list
// reduces them to the first when reading.
Array bank_accounts_for_save(const Array& edited) {
    std::vector<BankAccount> accounts;
    for (const Value& entry : edited) {
        if (std::optional<BankAccount> account = normalize_bank_account(entry))
            accounts.push_back(std::move(*account));
    }
    // Runs after unusable rows are gone, so the default mark cannot rest on a row that is not
    // saved.
    keep_one_default(accounts);
    Array stored;
    stored.reserve(qsizetype(accounts.size()));
    for (const BankAccount& account : accounts)
        stored.push_back(account.to_document());
    return stored;
}

// Reports the first obstacle found: no account at all, then no number, then no BIN. Only the
// default account is examined, so a complete second account does not make up for an incomplete
// default.
BankReadiness bank_accounts_ready(const Document* center) {
    if (list_bank_accounts(center).empty())
        return {false, QStringLiteral("Chưa cấu hình tài khoản ngân hàng tại Thông tin cơ sở.")};
    const std::optional<BankAccount> account = get_bank_account(center);
    if (!account || account->account_number.isEmpty())
        return {false, QStringLiteral("Chưa có số tài khoản nhận học phí.")};
    if (account->bank_bin.isEmpty())
        return {false, QStringLiteral("Chưa chọn ngân hàng cho tài khoản nhận học phí.")};
    return {true, {}};
}

BankReadiness bank_accounts_ready(const std::optional<Document>& center) {
    return bank_accounts_ready(center ? &*center : nullptr);
}

// The table comes first, so a known BIN overrides the given name: "970436" always shows as
// "Vietcombank (VCB)". With an unknown BIN the name is used, then the BIN itself, and the dash
// only when both are blank.
QString bank_label(const QString& bin, const QString& name) {
    const QString wanted = bin.trimmed();
    for (const VietnamBank& bank : VIETNAM_BANKS) {
        if (bank.bin == wanted)
            return bank.label;
    }
    if (const QString trimmed = name.trimmed(); !trimmed.isEmpty())
        return trimmed;
    if (!wanted.isEmpty())
        return wanted;
    return DASH;
}
