/*
 * Checks the two steps that prepare text for searching: escaping typed words for use in a regular
 * expression, and folding case and Unicode form so that equal names compare equal. The escaped
 * text is compared literally and then run through a real expression.
 */
#include "utils/search_text.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(EscapeMongoRegex, EscapesOperatorsAndTrims) {
    EXPECT_EQ(escape_mongo_regex(QStringLiteral("  a.b (c)  ")), QStringLiteral("a\\.b \\(c\\)"));
    EXPECT_EQ(escape_mongo_regex(QString()), QString(""));
    EXPECT_EQ(escape_mongo_regex(QStringLiteral("   ")), QString(""));
    // Each operator, the backslash included, gains exactly one backslash.
    EXPECT_EQ(escape_mongo_regex(QStringLiteral("\\.^$|?*+()[]{}")),
              QStringLiteral("\\\\\\.\\^\\$\\|\\?\\*\\+\\(\\)\\[\\]\\{\\}"));
    EXPECT_EQ(escape_mongo_regex(QStringLiteral("Nguyễn Văn-A #1")), QStringLiteral("Nguyễn Văn-A #1"));
}

TEST(EscapeMongoRegex, PatternMatchesTheWordsLiterally) {
    const QString words = QStringLiteral("c++ (nâng cao) [1] $5 a|b x.y*");
    const QRegularExpression pattern(escape_mongo_regex(words), QRegularExpression::CaseInsensitiveOption);
    ASSERT_TRUE(pattern.isValid());
    EXPECT_TRUE(pattern.match(QStringLiteral("Lớp C++ (NÂNG CAO) [1] $5 A|B X.Y* buổi tối")).hasMatch());
    // Here z stands where the words have a dot; an unescaped dot would accept it.
    EXPECT_FALSE(pattern.match(QStringLiteral("c++ (nâng cao) [1] $5 a|b xzy*")).hasMatch());
}

// Some keyboards type a Vietnamese letter as its base and separate marks.
TEST(FoldCase, TheSameNameTypedComposedOrDecomposedIsOneText) {
    const QString composed = QStringLiteral("Nguyễn Thị Ánh Tuyết, Lý Ổn");
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    // Without this difference the checks below would compare a text with itself.
    ASSERT_NE(composed, decomposed);
    EXPECT_EQ(to_nfc(decomposed), composed);
    EXPECT_EQ(to_nfc(composed), composed);
    EXPECT_EQ(fold_case(decomposed), fold_case(composed));
    EXPECT_EQ(fold_case(decomposed.toUpper()), fold_case(composed));
    EXPECT_TRUE(fold_case(decomposed).contains(fold_case(QStringLiteral("ÁNH TUYẾT"))));
    // Lowercasing alone would leave ß as it is; folding turns it into ss.
    EXPECT_EQ(fold_case(QStringLiteral("Straße")), fold_case(QStringLiteral("STRASSE")));
    // Accents still count.
    EXPECT_NE(fold_case(QStringLiteral("Lý")), fold_case(QStringLiteral("Ly")));
}

}  // namespace
