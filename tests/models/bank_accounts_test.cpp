/*
 * These tests cover a center's bank accounts, from raw stored documents to the account a bill is
 * paid into. Entries are first cleaned one by one, then listed without repeats and with exactly
 * one default, and lookups, readiness checks and saving build on the same rules. Older centers
 * keep a single account in flat fields, which are read when the list gives no account and written
 * back by sync_legacy_bank_fields. The helpers at the top build the raw documents, blank fields
 * included.
 */
#include "models/bank_accounts.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Builds an entry as it would be stored, without cleaning it. is_default is a Value so that a test
// can pass text in place of a bool, and label comes last because few cases need it.
Document account(const QString& id, const QString& number, const QString& bank = {}, const QString& bin = {},
                 const QString& holder = {}, const Value& is_default = false, const QString& label = {}) {
    return Document{{QStringLiteral("id"), id},
                    {QStringLiteral("label"), label},
                    {QStringLiteral("account_number"), number},
                    {QStringLiteral("bank_name"), bank},
                    {QStringLiteral("bank_bin"), bin},
                    {QStringLiteral("account_holder"), holder},
                    {QStringLiteral("is_default"), is_default}};
}

Document center_with(const Array& accounts) {
    return Document{{QStringLiteral("name"), QStringLiteral("Trung tâm")},
                    {QStringLiteral("bank_accounts"), accounts}};
}

// A center with only the flat fields and no bank_accounts list. The separators in the number and
// the BIN are there to be stripped: " 0071-000.123 " has to come out as 0071000123.
Document legacy_center() {
    return Document{{QStringLiteral("name"), QStringLiteral("Trung tâm cũ")},
                    {QStringLiteral("bank_account_number"), QStringLiteral(" 0071-000.123 ")},
                    {QStringLiteral("bank_name"), QStringLiteral("Vietcombank (VCB)")},
                    {QStringLiteral("bank_bin"), QStringLiteral("970 436")},
                    {QStringLiteral("bank_account_holder"), QStringLiteral("NGUYEN VAN A")}};
}

// Marks the default account with a star, so that one comparison checks which accounts remain,
// their order and which is the default.
QStringList ids(const std::vector<BankAccount>& accounts) {
    QStringList out;
    for (const BankAccount& a : accounts)
        out << a.id + (a.is_default ? QStringLiteral("*") : QString());
    return out;
}

}  // namespace

TEST(BankAccounts, CleaningKeepsDigitsAndDropsAccountsThatNameOnlyABank) {
    // Every field needs cleaning: texts are trimmed, " 0123 456.789-0 " keeps its digits as
    // 01234567890, "970-416" becomes 970416, and the text "có" counts as a true default mark.
    const std::optional<BankAccount> typed = normalize_bank_account(
        account(QStringLiteral(" a1 "), QStringLiteral(" 0123 456.789-0 "), QStringLiteral("  ACB "),
                QStringLiteral("970-416"), QStringLiteral(" TRAN B "), QStringLiteral("có"),
                QStringLiteral(" Chính ")));
    ASSERT_TRUE(typed);
    EXPECT_EQ(*typed,
              (BankAccount{QStringLiteral("a1"), QStringLiteral("Chính"), QStringLiteral("01234567890"),
                           QStringLiteral("ACB"), QStringLiteral("970416"), QStringLiteral("TRAN B"), true}));

    EXPECT_FALSE(normalize_bank_account(account(QStringLiteral("x"), {}, QStringLiteral("ACB"))))
        << "a bank name alone is no account";
    EXPECT_FALSE(
        normalize_bank_account(account(QStringLiteral("x"), QStringLiteral("--. "), QStringLiteral("ACB"))))
        << "a number without digits is no number";
    // A value that is not a document is no account, even if its text looks like a number.
    EXPECT_FALSE(normalize_bank_account(Value(QStringLiteral("0123"))));
    EXPECT_TRUE(normalize_bank_account(account(QStringLiteral("x"), {}, {}, {}, QStringLiteral("LE C"))))
        << "a holder alone stays";

    // A blank id is replaced by a generated one of 12 lowercase hex digits, so the test can check
    // only its form and not its value.
    const std::optional<BankAccount> fresh =
        normalize_bank_account(account(QStringLiteral("  "), QStringLiteral("1")));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{12}$")).match(fresh->id).hasMatch())
        << fresh->id.toStdString();
    EXPECT_FALSE(fresh->is_default);
}

TEST(BankAccounts, TheListDropsRepeatedNumbersAndKeepsOneDefault) {
    struct Case {
        const char* name;
        Array stored;
        QStringList expected;
    };
    // Numbers are compared after cleaning, so "1-1-1" repeats "111" and account b is dropped.
    // Without numbers the id decides: the second "a" goes although its other fields differ. The
    // default is chosen among the entries that remain, which is why b gets the mark in the last
    // case.
    const Case cases[] = {
        {"a repeated number lists once, the first",
         {account("a", "111"), account("b", "1-1-1", "MB"), account("c", "222")},
         {"a*", "c"}},
        {"two marked: the first keeps the mark",
         {account("a", "111"), account("b", "222", {}, {}, {}, true), account("c", "333", {}, {}, {}, true)},
         {"a", "b*", "c"}},
        {"none marked: the first gets it", {account("a", "111"), account("b", "222")}, {"a*", "b"}},
        {"accounts without a number are told apart by id",
         {account("a", {}, {}, {}, "HOLDER"), account("b", {}, {}, {}, "HOLDER"),
          account("a", {}, {}, "970436")},
         {"a*", "b"}},
        {"invalid entries are dropped", {Value(1), account("a", {}, "ACB"), account("b", "9")}, {"b*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(list_bank_accounts(center_with(c.stored))), c.expected);
    }
}

TEST(BankAccounts, TheOlderFieldsStandInOnlyWhileTheListIsEmpty) {
    Document center = legacy_center();
    // Four ways for the list to yield nothing: missing, empty, not a list at all, and a list whose
    // only entry names just a bank and is dropped by cleaning.
    for (const Value& stored :
         {Value(), Value(Array{}), Value(QStringLiteral("hỏng")), Value(Array{account("x", {}, "ACB")})}) {
        center.set(QStringLiteral("bank_accounts"), stored);
        const std::vector<BankAccount> accounts = list_bank_accounts(center);
        ASSERT_EQ(accounts.size(), 1u);
        EXPECT_EQ(accounts[0], (BankAccount{LEGACY_BANK_ACCOUNT_ID,
                                            {},
                                            QStringLiteral("0071000123"),
                                            QStringLiteral("Vietcombank (VCB)"),
                                            QStringLiteral("970436"),
                                            QStringLiteral("NGUYEN VAN A"),
                                            true}));
    }
    // One valid entry is enough to hide the older fields completely; the two sources are not
    // mixed.
    center.set(QStringLiteral("bank_accounts"), Array{account("new", "555")});
    EXPECT_EQ(ids(list_bank_accounts(center)), QStringList{QStringLiteral("new*")});

    EXPECT_TRUE(list_bank_accounts(Document{{QStringLiteral("name"), QStringLiteral("Trống")}}).empty());
    EXPECT_TRUE(list_bank_accounts(std::optional<Document>()).empty());
    // The older fields follow the same rule as the list: a bank name alone makes no account.
    EXPECT_FALSE(legacy_account_from_center(Document{{QStringLiteral("bank_name"), QStringLiteral("ACB")}}));
}

TEST(BankAccounts, GetBankAccountFallsBackToTheDefault) {
    // The default is the second account, so falling back to it cannot be confused with simply
    // taking the first.
    const Document center = center_with({account("a", "111"), account("b", "222", {}, {}, {}, true)});
    EXPECT_EQ(get_bank_account(center, QStringLiteral(" a "))->id, "a");
    EXPECT_EQ(get_bank_account(center, QStringLiteral("deleted"))->id, "b");
    EXPECT_EQ(get_bank_account(center)->id, "b");
    EXPECT_FALSE(get_bank_account(Document{}));
}

TEST(BankAccounts, ThePaymentAccountPrefersTheBillsOwnCopy) {
    const Document center = center_with({account("main", "111", "ACB", "970416", "A", true),
                                         account("second", "222", "MB Bank", "970422", "B")});
    // This bill carries its own number and BIN, and its account id is not in the center, so the
    // result can only come from the bill.
    const Document bill_copy{{QStringLiteral("bank_account_id"), QStringLiteral("removed")},
                             {QStringLiteral("bank_account_number"), QStringLiteral("999 888")},
                             {QStringLiteral("bank_name"), QStringLiteral("BIDV")},
                             {QStringLiteral("bank_bin"), QStringLiteral("970418")},
                             {QStringLiteral("bank_account_holder"), QStringLiteral("CU")}};
    // A BIN without a number is already enough for the bill to count as having its own copy.
    const Document bill_without_id{{QStringLiteral("bank_bin"), QStringLiteral("970418")}};
    // A number made only of spaces counts as missing, so this bill merely points to an account of
    // the center.
    const Document bill_pointing{{QStringLiteral("bank_account_id"), QStringLiteral("second")},
                                 {QStringLiteral("bank_account_number"), QStringLiteral("  ")}};
    const Document bill_blank{{QStringLiteral("bank_account_number"), QString()}};
    const Document classroom{{QStringLiteral("bank_account_id"), QStringLiteral("second")}};

    // The options hold plain pointers to the bill and classroom documents above, so those
    // documents must outlive the table.
    struct Case {
        const char* name;
        PaymentBankOptions options;
        QString id;
        QString number;
    };
    // The first case sets every source at once and the bill's copy wins. Without a copy, a chosen
    // id beats the id on the bill, and the class is asked when the bill names nothing. An id the
    // center no longer has leads to the default and not to an empty result.
    const Case cases[] = {
        {"the bill's copy wins, though the center removed that account",
         {.bill = &bill_copy, .classroom = &classroom, .account_id = QStringLiteral("main")},
         "removed",
         "999888"},
        {"a copy without an account id is called bill", {.bill = &bill_without_id}, "bill", {}},
        {"a bill without number or BIN names the center's account",
         {.bill = &bill_pointing},
         "second",
         "222"},
        {"the chosen id comes before the bill's id",
         {.bill = &bill_pointing, .account_id = QStringLiteral("main")},
         "main",
         "111"},
        {"the class names the account when the bill does not",
         {.bill = &bill_blank, .classroom = &classroom},
         "second",
         "222"},
        {"nothing named: the default", {}, "main", "111"},
        {"a removed id: the default", {.account_id = QStringLiteral("gone")}, "main", "111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<BankAccount> resolved = resolve_payment_bank(center, c.options);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->id, c.id);
        EXPECT_EQ(resolved->account_number, c.number);
        // Comparing the address picks out the cases that use this bill. A copy taken from a bill
        // is not the center's default, even when that bill is the one being paid.
        if (c.options.bill == &bill_copy) {
            EXPECT_FALSE(resolved->is_default);
        }
    }
    // The class only names an id, and an empty center has neither that account nor a default to
    // fall back on.
    EXPECT_FALSE(resolve_payment_bank(Document{}, {.classroom = &classroom}));
    EXPECT_EQ(resolve_payment_bank(Document{}, {.bill = &bill_copy})->id, "removed")
        << "the bill's copy needs no center account";
}

TEST(BankAccounts, LabelsSnapshotsAndOlderFields) {
    // The values stand in the order id, label, number, bank, BIN, holder, default mark.
    const BankAccount plain{"a", {}, "111", "ACB", "970416", "NGUYEN A", true};
    const BankAccount labelled{"b", "TK học phí", "222", {}, {}, {}, true};
    const BankAccount other{"c", {}, {}, "MB Bank", "970422", {}, false};
    EXPECT_EQ(format_bank_account_label(plain), QStringLiteral("ACB · 111 · NGUYEN A (mặc định)"));
    // This account is marked as default too, but with a label of its own the default suffix is not
    // added. The missing bank name is replaced by "NH".
    EXPECT_EQ(format_bank_account_label(labelled), QStringLiteral("TK học phí — NH · 222"));
    EXPECT_EQ(format_bank_account_label(other), QStringLiteral("MB Bank · —"));
    EXPECT_EQ(format_bank_account_label(std::nullopt), QStringLiteral("— Chưa có tài khoản —"));

    // A snapshot keeps the id and the payment details but neither the label nor the default mark.
    EXPECT_EQ(bank_snapshot(plain), (BankSnapshot{"a", "111", "ACB", "970416", "NGUYEN A"}));
    EXPECT_EQ(bank_snapshot(std::nullopt), BankSnapshot{});
    // The keys are those of the older flat fields, so the result has the same shape as a center
    // that stores one account.
    EXPECT_EQ(payment_bank_as_center_fields(plain), (Document{{"bank_account_number", "111"},
                                                              {"bank_name", "ACB"},
                                                              {"bank_bin", "970416"},
                                                              {"bank_account_holder", "NGUYEN A"}}));

    const BankAccount name_and_number{"d", {}, "333", "VPBank", {}, {}, false};
    // bank_info joins the bank name and the number and leaves out whichever is missing, dash
    // included: "MB Bank", "VPBank — 333" or just "444".
    EXPECT_EQ(sync_legacy_bank_fields({other, name_and_number})[u"bank_info"].text(), "MB Bank")
        << "no default marked: the first account";
    EXPECT_EQ(sync_legacy_bank_fields({name_and_number})[u"bank_info"].text(),
              QStringLiteral("VPBank — 333"));
    const BankAccount number_only{"e", {}, "444", {}, {}, {}, true};
    // The marked account is used although it comes second, and its missing details are written as
    // blank texts.
    EXPECT_EQ(sync_legacy_bank_fields({name_and_number, number_only}),
              (Document{{"bank_account_number", "444"},
                        {"bank_name", ""},
                        {"bank_bin", ""},
                        {"bank_account_holder", ""},
                        {"bank_info", "444"}}));
    // With no accounts the five keys are still present and blank, not left out.
    EXPECT_EQ(sync_legacy_bank_fields({}), (Document{{"bank_account_number", ""},
                                                     {"bank_name", ""},
                                                     {"bank_bin", ""},
                                                     {"bank_account_holder", ""},
                                                     {"bank_info", ""}}));
}

TEST(BankAccounts, SavingCleansTheEditedListAndKeepsOneDefault) {
    // Account a names only a bank and is dropped, b's number "1 2" becomes "12", and c and d are
    // both marked. Three entries are left, and only c, the first one marked, stays the default.
    const Array saved =
        bank_accounts_for_save({account("a", {}, "ACB"), account("b", "1 2", {}, {}, {}, false),
                                account("c", "3", {}, {}, {}, true), account("d", "4", {}, {}, {}, true)});
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[0].as_document(), BankAccount({"b", {}, "12", {}, {}, {}, false}).to_document());
    EXPECT_TRUE(saved[1].as_document()[u"is_default"].as_bool());
    EXPECT_FALSE(saved[2].as_document()[u"is_default"].as_bool());
    // A single unmarked account is given the mark on saving, as it is on listing.
    EXPECT_TRUE(bank_accounts_for_save({account("a", "1")})[0].as_document()[u"is_default"].as_bool());
}

TEST(BankAccounts, ReadinessNamesWhatIsMissing) {
    struct Case {
        const char* name;
        Document center;
        bool ready;
        QString message;
    };
    // Only the default account counts: in the second case b has a number and a BIN, yet the center
    // is not ready because a has no number. In the third case the unmarked account is the default
    // by being first. The older flat fields alone can make a center ready.
    const Case cases[] = {
        {"no account", Document{}, false,
         QStringLiteral("Chưa cấu hình tài khoản ngân hàng tại Thông tin cơ sở.")},
        {"default without number",
         center_with({account("a", {}, "ACB", "970416", "A", true), account("b", "2", {}, "970416")}), false,
         QStringLiteral("Chưa có số tài khoản nhận học phí.")},
        {"default without BIN", center_with({account("a", "1")}), false,
         QStringLiteral("Chưa chọn ngân hàng cho tài khoản nhận học phí.")},
        {"ready", legacy_center(), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BankReadiness readiness = bank_accounts_ready(c.center);
        EXPECT_EQ(readiness.ready, c.ready);
        EXPECT_EQ(readiness.message, c.message);
    }
}

TEST(BankAccounts, BankLabelPrefersTheListedBank) {
    // The size and both ends pin the table, so adding, removing or moving a bank at either end has
    // to be matched here.
    EXPECT_EQ(VIETNAM_BANKS.size(), 21u);
    EXPECT_EQ(VIETNAM_BANKS.front().bin, "970436");
    EXPECT_EQ(VIETNAM_BANKS.back().label, QStringLiteral("Ngân hàng Hợp tác xã Việt Nam (Co-opBank)"));
    // A BIN found in the table decides the name, even against a different name passed in, and
    // spaces around it are ignored.
    EXPECT_EQ(bank_label(QStringLiteral(" 970422 "), QStringLiteral("Tên khác")), "MB Bank");
    // For an unknown BIN the result falls back in steps: the trimmed name, then the BIN itself,
    // then a dash.
    EXPECT_EQ(bank_label(QStringLiteral("123"), QStringLiteral(" Ngân hàng X ")),
              QStringLiteral("Ngân hàng X"));
    EXPECT_EQ(bank_label(QStringLiteral(" 123 ")), "123");
    EXPECT_EQ(bank_label({}), QStringLiteral("—"));
}
