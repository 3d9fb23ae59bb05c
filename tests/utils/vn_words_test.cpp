/*
 * Checks the reading of amounts as Vietnamese words, from single digits up to billions of
 * billions, by comparing whole sentences.
 */
#include "utils/vn_words.h"

#include <gtest/gtest.h>

namespace {

// Digits are read in groups of three, and a group of zeros is skipped: 2000500 goes from "triệu"
// straight to "năm trăm". After a higher group the missing hundreds are spoken, so 1005 ends in
// "không trăm lẻ năm". One turns into "mốt" in 21 but not in 11, and five into "lăm" after a ten.
// Amounts above zero close with "chẵn"; zero and negatives give the bare "Không đồng". From a
// billion up, the count of billions is split again: 1234 of them read as "Một nghìn tỷ" and 234
// "tỷ".
TEST(AmountToVnWords, ReadsTheReceiptExamples) {
    const struct {
        Value amount;
        const char* words;
    } rows[] = {
        {0, "Không đồng"},
        {1, "Một đồng chẵn"},
        {10, "Mười đồng chẵn"},
        {11, "Mười một đồng chẵn"},
        {15, "Mười lăm đồng chẵn"},
        {21, "Hai mươi mốt đồng chẵn"},
        {24, "Hai mươi bốn đồng chẵn"},
        {25, "Hai mươi lăm đồng chẵn"},
        {105, "Một trăm lẻ năm đồng chẵn"},
        {110, "Một trăm mười đồng chẵn"},
        {115, "Một trăm mười lăm đồng chẵn"},
        {1005, "Một nghìn không trăm lẻ năm đồng chẵn"},
        {2010, "Hai nghìn không trăm mười đồng chẵn"},
        {15000, "Mười lăm nghìn đồng chẵn"},
        {105000, "Một trăm lẻ năm nghìn đồng chẵn"},
        {1000005, "Một triệu không trăm lẻ năm đồng chẵn"},
        {1050000, "Một triệu không trăm năm mươi nghìn đồng chẵn"},
        {1500000, "Một triệu năm trăm nghìn đồng chẵn"},
        {2000500, "Hai triệu năm trăm đồng chẵn"},
        {1000000000, "Một tỷ đồng chẵn"},
        {qint64(1234567891),
         "Một tỷ hai trăm ba mươi bốn triệu năm trăm sáu mươi bảy nghìn tám trăm chín mươi mốt đồng chẵn"},
        {qint64(1000000000000), "Một nghìn tỷ đồng chẵn"},
        {qint64(1234000000000), "Một nghìn tỷ hai trăm ba mươi bốn tỷ đồng chẵn"},
        // Made whole first: halves go to the even neighbour; what does not read counts as 0.
        {3.5, "Bốn đồng chẵn"},
        {2.5, "Hai đồng chẵn"},
        {"800000", "Tám trăm nghìn đồng chẵn"},
        {-500, "Không đồng"},
        {"1.500.000", "Không đồng"},
        {Value(), "Không đồng"},
        // Beyond "nghìn tỷ" the scale goes on instead of dropping the unit.
        {qint64(2000000000000000), "Hai triệu tỷ đồng chẵn"},
        {qint64(3000000000000000000), "Ba tỷ tỷ đồng chẵn"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(amount_to_vn_words(row.amount), QString::fromUtf8(row.words))
            << row.amount.text().toStdString();
}

}  // namespace
