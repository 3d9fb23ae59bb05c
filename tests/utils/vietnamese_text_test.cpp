#include "utils/vietnamese_text.h"

#include <gtest/gtest.h>

namespace {

TEST(StripVietnamese, DropsEveryMarkAndFoldsTheBarredD) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"Trung tâm Ngoại ngữ Sao Mai", "Trung tam Ngoai ngu Sao Mai"},
        {"Đặng Đình Đức đỗ đạt", "Dang Dinh Duc do dat"},
        {"ẮẰẲẴẶ ắằẳẵặ ƯỨỪỬỮỰ ơớờởỡợ", "AAAAA aaaaa UUUUUU oooooo"},
        {"Số điện thoại: 0912-345-678", "So dien thoai: 0912-345-678"},
        {"", ""},
        {"ASCII only, untouched!", "ASCII only, untouched!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strip_vietnamese(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
    EXPECT_EQ(strip_vietnamese(QString()), QString());
}

TEST(StripVietnamese, ReadsDecomposedInputAndKeepsOtherScriptsWhole) {
    // Text pasted from some sources arrives already decomposed: a base letter
    // followed by its combining marks.
    const QString decomposed = QStringLiteral("Vie\u0302\u0323t Nam");
    EXPECT_EQ(strip_vietnamese(decomposed), QStringLiteral("Viet Nam"));
    // NFD splits Hangul into jamo without marks; they must come back joined.
    EXPECT_EQ(strip_vietnamese(QStringLiteral("한국 Hà")), QStringLiteral("한국 Ha"));
}

TEST(StripVietnamese, LongTextsTakeLinearTime) {
    // Whole-text normalization took seconds on texts of this length; one
    // letter at a time it is a moment, also under the sanitizers.
    const QString marked(400000, u'\u00EA');
    EXPECT_EQ(strip_vietnamese(marked), QString(400000, u'e'));
    const QString decomposed = QStringLiteral("e\u0302").repeated(200000);
    EXPECT_EQ(strip_vietnamese(decomposed), QString(200000, u'e'));
    // A letter outside the basic plane survives whole.
    EXPECT_EQ(strip_vietnamese(QStringLiteral("\U0001F600 Ấ")), QStringLiteral("\U0001F600 A"));
}

}  // namespace
