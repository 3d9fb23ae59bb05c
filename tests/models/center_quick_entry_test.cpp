/*
 * Checks how text pasted by a user becomes the fields of a new center. Lines of the form "label:
 * value" go through parse_quick_center_text, which maps each known label to a field key and joins
 * lines without a known label to the field before them. missing_quick_center_fields then lists the
 * required fields that have no value. The label step is also tested alone, as normalize_label_key
 * followed by quick_center_field_for, and the built-in example text is parsed to show that it
 * follows the same rules.
 */
#include "models/center_quick_entry.h"

#include <gtest/gtest.h>

namespace {

QuickCenterFields parse(const char* text) {
    return parse_quick_center_text(QString::fromUtf8(text));
}

QString field(const QuickCenterFields& fields, const char* key) {
    return fields.value(QString::fromUtf8(key));
}

// Labels match whatever their case, accents, inner spaces or hyphen, and both the ASCII colon and
// the full-width one end a label. The literals ending in "\r" and starting with "\n" join into one
// "\r\n" before parsing, so that line has an ordinary Windows ending.
TEST(QuickCenterText, ReadsLabelsInAnyFormWithEitherColon) {
    const QuickCenterFields fields = parse(
        "  TÊN TRUNG TÂM：  Trung tâm Sao Mai  \r\n"
        "dia chi: 12 Lê Lợi, phường 3\r"
        "\n"
        "Số điện thoại ： 0912 345 678\n"
        "E-mail: lienhe@example.com\n"
        "Họ và tên người quản trị: x\n"  // "hovatennguoiquantri" is no alias: joins the e-mail
        "Họ tên: Trần Thị Lan\n"
        "Tài khoản: TranLan01\n");
    EXPECT_EQ(field(fields, "name"), QStringLiteral("Trung tâm Sao Mai"));
    EXPECT_EQ(field(fields, "address"), QStringLiteral("12 Lê Lợi, phường 3"));
    EXPECT_EQ(field(fields, "phone"), QStringLiteral("0912 345 678"));
    // A colon alone does not start a field. The unknown label and its value are appended whole to
    // the e-mail, after a single space.
    EXPECT_EQ(field(fields, "email"), QStringLiteral("lienhe@example.com Họ và tên người quản trị: x"));
    EXPECT_EQ(field(fields, "admin_full_name"), QStringLiteral("Trần Thị Lan"));
    EXPECT_EQ(field(fields, "admin_username"), QStringLiteral("TranLan01")) << "letter case kept";
    EXPECT_TRUE(missing_quick_center_fields(fields).isEmpty());
}

// Two lines stand before the first known label, and the one with the unknown label "ghi chú" is
// dropped like the plain one. After "Địa chỉ:" the value starts empty, and each following line is
// trimmed and joined with one space until the next known label.
TEST(QuickCenterText, ContinuationLinesRepeatedLabelsAndLeadingText) {
    const QuickCenterFields fields = parse(
        "Dán thông tin bên dưới\n"
        "ghi chú: bỏ qua dòng này\n"
        "Tên trung tâm: Tên cũ\n"
        "Địa chỉ:\n"
        "   12 Lê Lợi,\n"
        "phường Bến Thành\n"
        "Lưu ý: giao hàng giờ hành chính\n"
        "Tên TT: Trung tâm Ngoại ngữ\n"
        "Sao Mai\n");
    EXPECT_EQ(fields.size(), 2) << "text before the first known label is dropped";
    EXPECT_EQ(field(fields, "address"),
              QStringLiteral("12 Lê Lợi, phường Bến Thành Lưu ý: giao hàng giờ hành chính"));
    EXPECT_EQ(field(fields, "name"), QStringLiteral("Trung tâm Ngoại ngữ Sao Mai"))
        << "the second value wins";
}

// The first label builds "0901 111 222" from two lines. The second phone label discards all of it,
// not just the first line, so nothing of "111 222" may remain in the result.
TEST(QuickCenterText, ASecondLabelRestartsTheFieldAndItsContinuation) {
    const QuickCenterFields fields = parse(
        "SĐT: 0901\n"
        "111 222\n"
        "tel: 0988 777 666\n");
    EXPECT_EQ(field(fields, "phone"), QStringLiteral("0988 777 666"));
}

// The result holds display labels in a fixed order: center name, administrator name, login name.
// Address, phone and e-mail are never reported as missing here.
TEST(QuickCenterText, MissingRequiredFieldsInOrder) {
    EXPECT_EQ(missing_quick_center_fields(parse("Tên trung tâm: Sao Mai")),
              (QStringList{QStringLiteral("Tên người quản trị"), QStringLiteral("Tên đăng nhập")}));
    // A label followed only by blanks still counts as missing, so the login name is listed
    // although its line is there.
    EXPECT_EQ(missing_quick_center_fields(parse("Tên đăng nhập:    \nEmail: a@b.vn")),
              (QStringList{QStringLiteral("Tên trung tâm"), QStringLiteral("Tên người quản trị"),
                           QStringLiteral("Tên đăng nhập")}));
    EXPECT_EQ(missing_quick_center_fields({}).size(), 3);
}

TEST(QuickCenterText, TheExampleReadsBackWhole) {
    const QStringList lines = QUICK_CENTER_EXAMPLE.split(u'\n');
    ASSERT_EQ(lines.size(), 6);
    const char* labels[] = {
        "Tên trung tâm: ", "Địa chỉ: ", "Email: ", "SDT: ", "Tên người quản trị: ", "Tên đăng nhập: "};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(lines[i].startsWith(QString::fromUtf8(labels[i]))) << lines[i].toStdString();

    const QuickCenterFields fields = parse_quick_center_text(QUICK_CENTER_EXAMPLE);
    EXPECT_EQ(fields.size(), 6);
    EXPECT_TRUE(missing_quick_center_fields(fields).isEmpty());
    EXPECT_TRUE(field(fields, "phone").startsWith(u'0'));
    // Ten characters in all, so the example phone number is written without spaces between its
    // digits.
    EXPECT_EQ(field(fields, "phone").size(), 10);
}

TEST(QuickCenterText, LabelKeysMatchTheAliasTable) {
    struct Case {
        const char* label;
        const char* field;
    };
    const Case cases[] = {
        {"Tên trung tâm", "name"},
        {"Địa chỉ", "address"},
        {"SĐT", "phone"},
        {"Số điện thoại", "phone"},
        {"Tên người quản trị", "admin_full_name"},
        {"Họ tên", "admin_full_name"},
        {"Tên đăng nhập", "admin_username"},
        {"Tài khoản", "admin_username"},
        {"USER NAME", "admin_username"},
        {"Ghi chú", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The two steps run in the order the parser needs: the label is folded to a bare key
        // first, then looked up. An unknown label and an empty one both give an empty field name.
        EXPECT_EQ(quick_center_field_for(normalize_label_key(QString::fromUtf8(c.label))),
                  QString::fromUtf8(c.field))
            << c.label;
    }
}

}  // namespace

TEST(QuickCenterText, AVeryLongPastedLineIsNoLabel) {
    // A pasted line of 400,000 letters before its colon is no label: it is
    // kept as text of the field before it, and not folded letter by letter.
    const QString letters(400000, u'\u00EA');
    // The known label on the first line gives the long line a field to join, since text before any
    // known label would be dropped.
    const QuickCenterFields fields =
        parse_quick_center_text(QStringLiteral("Tên trung tâm: Sao Mai\n") + letters + QStringLiteral(": x"));
    EXPECT_EQ(fields.value(QStringLiteral("name")),
              QStringLiteral("Sao Mai ") + letters + QStringLiteral(": x"));
    // The limit is inclusive: a label of exactly MAX_LABEL_LENGTH letters is folded, and one
    // letter more gives an empty key, which matches no field.
    EXPECT_EQ(normalize_label_key(QString(MAX_LABEL_LENGTH, u'a')), QString(MAX_LABEL_LENGTH, u'a'));
    EXPECT_EQ(normalize_label_key(QString(MAX_LABEL_LENGTH + 1, u'a')), QString());
}
