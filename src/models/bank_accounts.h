#pragma once

#include "core/value.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The accounts a center receives tuition on. A center keeps them in its list
// `bank_accounts`; older centers hold a single account in four fields of the
// center document itself, which are still read while the list is empty and
// are rewritten from the default account whenever the list is saved. Every
// tuition bill keeps its own copy of the account it was issued for, so a
// later change to the center's accounts never changes an issued notice.
//
// Everything here is a pure function: nothing reads or writes the database.

// One receiving account, as stored in `bank_accounts`.
struct BankAccount {
    // 12 lower-case hex digits for a new account; "legacy" for the one made
    // from the older center fields; for a bill's own copy the bill's
    // `bank_account_id`, or "bill".
    QString id;
    QString label;
    // Digits only.
    QString account_number;
    QString bank_name;
    // Digits only: the bank's NAPAS number.
    QString bank_bin;
    QString account_holder;
    bool is_default = false;

    // The stored form, fields in the order above.
    Document to_document() const;

    friend bool operator==(const BankAccount&, const BankAccount&) = default;
};

// The bank fields copied onto a tuition bill.
struct BankSnapshot {
    QString bank_account_id;
    QString bank_account_number;
    QString bank_name;
    QString bank_bin;
    QString bank_account_holder;

    Document to_document() const;

    friend bool operator==(const BankSnapshot&, const BankSnapshot&) = default;
};

// A bank offered when an account is entered: its display label and NAPAS number.
struct VietnamBank {
    QString label;
    QString bin;
};
// In the order the account dialog offers them.
extern const std::vector<VietnamBank> VIETNAM_BANKS;

// The id of the account made from the older center fields.
inline const QString LEGACY_BANK_ACCOUNT_ID = QStringLiteral("legacy");

// The value cleaned into an account: texts trimmed, number and BIN reduced to
// their digits, a missing or blank id replaced by a new random one,
// `is_default` the truth of the stored flag. Nothing when the value is no
// map, or when number, BIN and holder are all empty: a bank name alone is no
// account.
std::optional<BankAccount> normalize_bank_account(const Value& value);

// The four older center fields as one default account with id "legacy";
// nothing without a center or when those fields make no valid account.
std::optional<BankAccount> legacy_account_from_center(const Document* center);
std::optional<BankAccount> legacy_account_from_center(const std::optional<Document>& center);

// The center's accounts in stored order: cleaned, invalid ones dropped, a
// repeated account number listed once (the first), exactly one default (the
// first marked, else the first). An empty or unreadable list gives the legacy
// account instead, when there is one.
std::vector<BankAccount> list_bank_accounts(const Document* center);
std::vector<BankAccount> list_bank_accounts(const std::optional<Document>& center);

// The account with that id (trimmed); without an id, or when no account has
// it any more, the default account, else the first. Nothing when the center
// has no account.
std::optional<BankAccount> get_bank_account(const Document* center, const QString& account_id = {});
std::optional<BankAccount> get_bank_account(const std::optional<Document>& center,
                                            const QString& account_id = {});

// The text shown in account pickers.
QString format_bank_account_label(const std::optional<BankAccount>& account);

BankSnapshot bank_snapshot(const std::optional<BankAccount>& account);

struct PaymentBankOptions {
    const Document* bill = nullptr;
    const Document* classroom = nullptr;
    QString account_id{};
};
// The account a payment goes to. A bill that carries its own number or BIN
// keeps that copy, even when the center has since removed the account; else
// the center's account named by the given id, the bill's `bank_account_id` or
// the class's, in that order, falling back to the default account.
std::optional<BankAccount> resolve_payment_bank(const Document* center,
                                                const PaymentBankOptions& options = {});
std::optional<BankAccount> resolve_payment_bank(const std::optional<Document>& center,
                                                const PaymentBankOptions& options = {});

// `bank_account_number`, `bank_name`, `bank_bin` and `bank_account_holder` of
// the account, to lay over a copy of the center before a payment code or a
// notice is drawn from the center's fields.
Document payment_bank_as_center_fields(const std::optional<BankAccount>& account);

// The five older center fields (the four above and the summary `bank_info`)
// for the list's default account, else its first; all empty for no account.
Document sync_legacy_bank_fields(const std::vector<BankAccount>& accounts);

// An edited list as it is written to `bank_accounts`: every entry cleaned
// with normalize_bank_account and dropped when invalid, and exactly one
// default (the first marked, else the first). Write it together with
// sync_legacy_bank_fields of the same list, so an emptied list also empties
// the older fields.
Array bank_accounts_for_save(const Array& edited);

struct BankReadiness {
    bool ready = false;
    QString message;
};
// Whether the center can take tuition by transfer: it has an account, and its
// default account has a number and a BIN.
BankReadiness bank_accounts_ready(const Document* center);
BankReadiness bank_accounts_ready(const std::optional<Document>& center);

// The display name of a bank: the label of the listed bank with that BIN
// (trimmed), else the name trimmed, else the BIN, else "—".
QString bank_label(const QString& bin, const QString& name = {});
