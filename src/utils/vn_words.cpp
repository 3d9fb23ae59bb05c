/*
 * Spells an amount by cutting it into groups of three digits and reading them from the highest
 * down. parse_money first makes the value a whole, non-negative number. Each non-zero group is
 * worded by read_triple and followed by its scale word, and whether a higher group was already
 * spoken decides if an empty hundreds place is read out.
 */
#include "utils/vn_words.h"

#include "utils/money.h"

#include <QStringList>

#include <array>

namespace {

const std::array<QString, 10>& digit_words() {
    static const std::array<QString, 10> words = {
        QStringLiteral("không"), QStringLiteral("một"), QStringLiteral("hai"), QStringLiteral("ba"),
        QStringLiteral("bốn"),   QStringLiteral("năm"), QStringLiteral("sáu"), QStringLiteral("bảy"),
        QStringLiteral("tám"),   QStringLiteral("chín")};
    return words;
}

// Beyond "nghìn tỷ" the scale goes on the way people say it ("triệu tỷ",
// "tỷ tỷ"), which covers every amount a qint64 holds.
const std::array<QString, 7>& group_units() {
    // The index is the power of one thousand, so the units group has no word. The largest qint64
    // has 19 digits, which makes seven groups with 9 in the top one.
    static const std::array<QString, 7> units = {QString(),
                                                 QStringLiteral("nghìn"),
                                                 QStringLiteral("triệu"),
                                                 QStringLiteral("tỷ"),
                                                 QStringLiteral("nghìn tỷ"),
                                                 QStringLiteral("triệu tỷ"),
                                                 QStringLiteral("tỷ tỷ")};
    return units;
}

// One group of three digits. Below a higher non-zero group an empty hundreds
// place is spoken ("một nghìn không trăm lẻ năm").
QStringList read_triple(int value, bool speak_empty_hundreds) {
    const auto& digit = digit_words();
    const int h = value / 100;
    const int t = value / 10 % 10;
    const int o = value % 10;
    QStringList words;
    if (h > 0)
        words << digit[h] << QStringLiteral("trăm");
    else if (speak_empty_hundreds && (t > 0 || o > 0))
        words << QStringLiteral("không trăm");

    // The ones digit changes its word after a ten: 21 is "hai mươi mốt" but 11 is "mười một", and
    // 15 and 25 both end in "lăm".
    const auto ones_after_tens = [&](bool after_twenty) {
        if (o == 1)
            words << (after_twenty ? QStringLiteral("mốt") : QStringLiteral("một"));
        else if (o == 5)
            words << QStringLiteral("lăm");
        else if (o > 0)
            words << digit[o];
    };
    if (t >= 2) {
        words << digit[t] << QStringLiteral("mươi");
        ones_after_tens(true);
    } else if (t == 1) {
        words << QStringLiteral("mười");
        ones_after_tens(false);
    } else if (o > 0) {
        // "lẻ" marks the empty tens place: 105 reads "một trăm lẻ năm", while a leading group of 5
        // is just "năm".
        if (h > 0 || speak_empty_hundreds)
            words << QStringLiteral("lẻ");
        words << digit[o];
    }
    return words;
}

}  // namespace

QString amount_to_vn_words(const Value& amount) {
    qint64 rest = parse_money(amount);
    if (rest == 0)
        return QStringLiteral("Không đồng");

    // Lowest group first: 1005000 is stored as 0, 5, 1 and then zeros.
    std::array<int, 7> groups{};
    for (int& group : groups) {
        group = int(rest % 1000);
        rest /= 1000;
    }
    QStringList words;
    bool higher_non_zero = false;
    for (int g = int(groups.size()) - 1; g >= 0; --g) {
        // A zero group drops its scale word as well. 1005000 reads "Một triệu không trăm lẻ năm
        // nghìn đồng chẵn", with nothing for the last group.
        if (groups[g] == 0)
            continue;
        words << read_triple(groups[g], higher_non_zero);
        if (!group_units()[g].isEmpty())
            words << group_units()[g];
        higher_non_zero = true;
    }
    QString text = words.join(u' ');
    // There is a first letter to raise, because a non-zero amount leaves at least one non-zero
    // group.
    text[0] = text[0].toUpper();
    return text + QStringLiteral(" đồng chẵn");
}
