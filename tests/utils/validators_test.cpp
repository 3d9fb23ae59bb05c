/*
 * Checks the form validators, which return nothing for an accepted value and otherwise the message
 * to show. Email, phone and password have one message each and share check_rows; the required and
 * username checks take a field name or have two messages, so they loop over their own tables. The
 * messages are compared whole, so a change of wording in a validator has to be made here too. The
 * rows also settle what is trimmed and when, which differs from one validator to the next.
 */
#include "utils/validators.h"

#include <gtest/gtest.h>

namespace {

const QString EMAIL_MESSAGE = QStringLiteral("Email không hợp lệ.");
const QString PHONE_MESSAGE = QStringLiteral("Số điện thoại không hợp lệ.");
const QString PASSWORD_MESSAGE = QStringLiteral("Mật khẩu phải có ít nhất 8 ký tự.");
const QString USERNAME_LENGTH_MESSAGE = QStringLiteral("Tên đăng nhập phải có ít nhất 3 ký tự.");
const QString USERNAME_CHARS_MESSAGE = QStringLiteral("Tên đăng nhập chỉ được chứa chữ, số, dấu _ và dấu .");

struct Row {
    const char* value;
    bool passes;
};

// Takes a plain function pointer, so it fits validators whose single parameter is the text. Every
// refused row must give the same message.
void check_rows(const char* what, std::optional<QString> (*validate)(const QString&), const QString& message,
                std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
        // The quotes make blank values visible in a failure.
        SCOPED_TRACE(std::string(what) + " of \"" + row.value + "\"");
        const std::optional<QString> result = validate(QString::fromUtf8(row.value));
        if (row.passes)
            EXPECT_EQ(result, std::nullopt);
        else
            EXPECT_EQ(result, message);
    }
}

// Tabs and line breaks count as blank too. The field name is put in front of the fixed sentence,
// and a null text is refused like an empty one.
TEST(ValidateRequired, RefusesBlankValuesNamingTheField) {
    const struct {
        const char* value;
        bool passes;
    } rows[] = {{"", false}, {"   ", false}, {"\t\n", false}, {"a", true}, {"  An  ", true}, {"Đ", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        const std::optional<QString> result =
            validate_required(QString::fromUtf8(row.value), QStringLiteral("Tên đăng nhập"));
        if (row.passes)
            EXPECT_EQ(result, std::nullopt);
        else
            EXPECT_EQ(result, QStringLiteral("Tên đăng nhập không được để trống."));
    }
    EXPECT_EQ(validate_required(QString(), QStringLiteral("Mật khẩu admin")),
              QStringLiteral("Mật khẩu admin không được để trống."));
}

// An empty address passes but one of blanks doesn't, so emptiness has to be tested before
// trimming. The pattern must span the whole text: a line break at the end is trimmed away, while
// one followed by "bc" is refused although the first line is a good address. The last part needs
// at least two letters, all ASCII, hence no "c" and no "c0m".
TEST(ValidateEmail, AcceptsEmptyOrOneWellFormedAddress) {
    check_rows("email", validate_email, EMAIL_MESSAGE,
               {
                   {"", true},
                   {"an@example.com", true},
                   {"  An.Nguyen@Example.COM  ", true},
                   {"a.b_c%d+e-f@mail.example-center.edu.vn", true},
                   {"x@my-host.vn", true},
                   {"   ", false},
                   {"an@example.c", false},
                   {"an@example", false},
                   {"an.example.com", false},
                   {"@example.com", false},
                   {"an@@example.com", false},
                   {"an @example.com", false},
                   {"an@example.com x", false},
                   {"an@example.com\n", true},  // trimmed first
                   {"an@example.com\nbc", false},
                   {"an@example.c0m", false},
                   {"nguyễn@example.com", false},
                   {"an@exämple.com", false},
                   {"an@example.cöm", false},
               });
}

// Blanks, hyphens, dots and brackets are dropped first; then 0 or +84 must be followed by nine or
// ten digits. 0912345678 has nine after the 0 and 02812345678 has ten, while 091234567 has only
// eight. After +84, 091234567890 is twelve digits and too long. The 84 without its plus isn't
// taken as a prefix.
TEST(ValidatePhone, AcceptsZeroOrPlus84AndNineOrTenDigits) {
    check_rows("phone", validate_phone, PHONE_MESSAGE,
               {
                   {"", true},
                   {"0912345678", true},
                   {"091 234 5678", true},
                   {"091-234-5678", true},
                   {"091.234.5678", true},
                   {"(091) 234-5678", true},
                   {"02812345678", true},
                   {"+84912345678", true},
                   {"+84 91 234 5678", true},
                   {"+849123456789", true},
                   {"84912345678", false},
                   {"091234567", false},
                   {"091234567890", false},
                   {"+8491234567", false},
                   {"+84091234567890", false},
                   {"   ", false},
                   {"09123456a8", false},
                   {"0912/345/678", false},
                   {"+ 84912345678", true},  // blanks anywhere are dropped
                   {"٠٩١٢٣٤٥٦٧٨", false},    // digits of another script
               });
}

// The length is counted in code points. QString::size() counts UTF-16 units, so seven emoji would
// measure 14 and wrongly pass the minimum of 8. Nothing is trimmed here, unlike in the username
// check.
TEST(ValidatePassword, CountsCharactersNotBytes) {
    check_rows("password", validate_password, PASSWORD_MESSAGE,
               {
                   {"", false},
                   {"1234567", false},
                   {"12345678", true},
                   {"        ", true},  // tried as typed: blanks are characters
                   {"mậtkhẩu", false},  // 7 letters, 10 bytes in UTF-8
                   {"mậtkhẩuu", true},  // 8 letters, some of several bytes
                   {"đđđđđđđđ", true},
                   {"😀😀😀😀😀😀😀", false},  // 7 characters, 14 UTF-16 units
                   {"😀😀😀😀😀😀😀😀", true},
               });
    EXPECT_EQ(validate_password(QString(200, u'x')), std::nullopt) << "no upper limit";
}

// Trimming comes before counting: "  an  " has six characters as typed but two that count. "đ!"
// breaks both rules and gets the length message, while "đăng" is long enough and fails on its
// letters.
TEST(ValidateUsername, ChecksLengthFirstThenCharacters) {
    const struct {
        const char* value;
        // Holds the message itself, as this validator has two of them; no value means accepted.
        std::optional<QString> expected;
    } rows[] = {
        {"an", USERNAME_LENGTH_MESSAGE},
        {"  an  ", USERNAME_LENGTH_MESSAGE},
        {"", USERNAME_LENGTH_MESSAGE},
        {"đ!", USERNAME_LENGTH_MESSAGE},
        {"   ", USERNAME_LENGTH_MESSAGE},
        {"ann", std::nullopt},
        {"  An.Nguyen_01  ", std::nullopt},
        {"a.b", std::nullopt},
        {"___", std::nullopt},
        {"an nguyen", USERNAME_CHARS_MESSAGE},
        {"nguyễn", USERNAME_CHARS_MESSAGE},
        {"an-nguyen", USERNAME_CHARS_MESSAGE},
        {"an@center", USERNAME_CHARS_MESSAGE},
        {"đăng", USERNAME_CHARS_MESSAGE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(validate_username(QString::fromUtf8(row.value)), row.expected);
    }
}

}  // namespace
