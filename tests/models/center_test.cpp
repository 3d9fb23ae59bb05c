/*
 * Checks the document written for a new center and the rules for its code. build_center_doc trims
 * the typed texts, normalizes the code and stamps both times from the clock, which the test holds
 * still. The code functions are tested separately: one checks a code as it stands, one normalizes
 * it, and one derives a suggestion from the center's name, with a fallback text and a length
 * limit.
 */
#include "models/center.h"

#include "core/date_time.h"
#include "support/seams.h"

#include <gtest/gtest.h>

namespace {

TEST(BuildCenterDoc, TrimsEveryTextUpperCasesTheCodeAndStartsUnlockedSingleCampus) {
    const qint64 now = DateTime::from_civil(2026, 3, 1, 8).msecs();
    // Holds the clock at one instant for the whole test, so that created_at and updated_at can be
    // compared exactly. It must be set up before the document is built.
    const ScopedClock clock([now] { return now; });
    CenterDocFields fields;
    fields.address = QStringLiteral("  12 Lê Lợi ");
    fields.phone = QStringLiteral(" 0912345678");
    fields.bank_account_holder = QStringLiteral("\tNGUYEN VAN A\n");
    const Document doc =
        build_center_doc(QStringLiteral("  Trung tâm Sao Mai  "), QStringLiteral(" ttsm-1 "), fields);

    // The lists are compared in order, so moving a field fails the test as surely as adding one.
    // Each literal but the last ends in a space; without it two names would fuse when split.
    const QStringList expected_keys =
        QStringLiteral(
            "created_at updated_at name code logo_path signature_path address phone "
            "email website representative tax_code tax_authority bank_info "
            "bank_account_number bank_name bank_bin bank_account_holder report_info "
            "last_receipt_number is_locked multi_campus multi_campus_at")
            .split(u' ');
    EXPECT_EQ(doc.keys(), expected_keys) << "no _id, no center_id, no bank_accounts yet";
    EXPECT_EQ(doc[u"created_at"], Value(DateTime(now)));
    EXPECT_EQ(doc[u"updated_at"], Value(DateTime(now)));
    EXPECT_EQ(doc[u"name"], Value("Trung tâm Sao Mai"));
    EXPECT_EQ(doc[u"code"], Value("TTSM-1"));
    EXPECT_EQ(doc[u"address"], Value("12 Lê Lợi"));
    EXPECT_EQ(doc[u"phone"], Value("0912345678"));
    EXPECT_EQ(doc[u"bank_account_holder"], Value("NGUYEN VAN A"));
    EXPECT_EQ(doc[u"email"], Value(""));
    EXPECT_EQ(doc[u"last_receipt_number"], Value(""));
    EXPECT_EQ(doc[u"is_locked"], Value(false));
    EXPECT_EQ(doc[u"multi_campus"], Value(false));
    // The key is written with a null value rather than left out, as the key list above also
    // requires.
    EXPECT_TRUE(doc[u"multi_campus_at"].is_null());
}

// The check does not normalize: "ttsm" fails here though its upper-case form would pass. Accented
// capitals fail as well, and so does a line break at the very end, which a loosely anchored
// pattern could let through.
TEST(CenterCode, OnlyUpperCaseLettersDigitsUnderscoreAndHyphenAreValid) {
    struct Case {
        const char* code;
        bool valid;
    };
    const Case cases[] = {
        {"TTSM", true},   {"A_1-B", true},  {"-", true},   {"", false},     {"ttsm", false},
        {"TT SM", false}, {"TT.SM", false}, {"ĐÀ", false}, {"TT\n", false}, {"TT/..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_valid_center_code(QString::fromUtf8(c.code)), c.valid) << c.code;
    EXPECT_EQ(normalize_center_code(QStringLiteral("  ab-c_1 ")), QStringLiteral("AB-C_1"));
}

// Three or more words give their initials, with accents removed and Đ read as D, and a word of
// only signs adds nothing: "Bồi dưỡng văn hóa Ánh Dương - cơ sở 2" gives the nine characters
// BDVHADCS2. A name that leaves no usable character hands over to the fallback, and if that is
// empty too the result is "TT".
TEST(SuggestCenterCode, FromVietnameseNames) {
    struct Case {
        const char* name;
        const char* fallback;
        const char* expected;
    };
    const Case cases[] = {
        {"Trung tâm Ngoại ngữ Sao Mai", "", "TTNNSM"},
        {"Hoa Sen", "", "HOASEN"},  // two initials are too few: the words joined
        {"Đông Á", "", "DONGA"},
        {"Anh văn Đức Trí", "", "AVDT"},
        {"Trung tâm 24h", "", "TT2"},
        {"Bồi dưỡng văn hóa Ánh Dương - cơ sở 2", "", "BDVHADCS2"},
        {"Mầmnonthiênthầnnhỏ", "", "MAMNONTHIENT"},  // one long word, cut to 12
        {"Ông", "", "ONG"},
        {"  *** --- !!! ", "", "TT"},
        {"  *** --- !!! ", "admin01", "ADMIN01"},
        {"", "quản.trị", "QUANTRI"},
        {"日本語", "", "TT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(suggest_center_code(QString::fromUtf8(c.name), QString::fromUtf8(c.fallback)),
                  QString::fromUtf8(c.expected))
            << c.name << " / " << c.fallback;
    }
}

TEST(SuggestCenterCode, MaximumLengthCutsTheSuggestionButNeverEmptiesIt) {
    // HOASEN has six letters, so a limit of 4 leaves HOAS. With a limit of 0 nothing would remain
    // and "TT" is returned, so the result can be longer than the limit asked for.
    EXPECT_EQ(suggest_center_code(QStringLiteral("Hoa Sen"), {}, 4), QStringLiteral("HOAS"));
    EXPECT_EQ(suggest_center_code(QStringLiteral("Hoa Sen"), {}, 0), QStringLiteral("TT"));
}

}  // namespace
