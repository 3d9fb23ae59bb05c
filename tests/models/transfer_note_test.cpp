/*
 * Checks the text of bank transfer notes, from choosing the parts to the short form sent to the
 * bank. A list of part keys is normalised, `token_value` turns each key into plain ASCII, and the
 * tokens that are not empty are joined with underscores. Phone and code may come from a student
 * record, which is looked at before the plain fields. `bank_transfer_note` then shortens the parts
 * to fit a fixed length, and the preview fills in a sample student and the current date.
 */
#include "models/transfer_note.h"

#include "core/date_time.h"
#include "support/seams.h"

#include <gtest/gtest.h>

namespace {

// The part keys in table order; notes built from it show every token that has a usable value.
const QString ALL_SEVEN = QStringLiteral("name,code,phone,class,month,year,hp");

// Month and year are generic values so that cases can pass numbers, text or null. The student is
// null, so the plain fields are used.
TransferNoteOptions sample(Value month = 3, Value year = 2025) {
    return {.student_name = QStringLiteral("Nguyen Van A"),
            .student_code = QStringLiteral("HV001"),
            .phone = QStringLiteral("0900000000"),
            .class_name = QStringLiteral("Toan10"),
            .month = std::move(month),
            .year = std::move(year),
            .student = nullptr};
}

}  // namespace

// Tokens follow the order of the keys asked for, not the table order. Commas, semicolons and bars
// all separate keys. If no known key is left, the default parts apply instead of an empty note,
// and the same goes for input that is neither text nor a list.
TEST(TransferNote, PartsChooseAndOrderTheTokens) {
    const struct {
        const char* what;
        Value parts;
        const char* note;
    } rows[] = {
        {"default", Value(), "NguyenVanA_0900000000_Toan10"},
        {"all seven in table order", ALL_SEVEN, "NguyenVanA_HV001_0900000000_Toan10_03_2025_HP"},
        {"mixed separators", "hp;code|month,year", "HP_HV001_03_2025"},
        {"phone first", "phone;name", "0900000000_NguyenVanA"},
        {"keys are case-sensitive, blanks and unknown keys dropped", "name,,NAME, foo", "NguyenVanA"},
        {"runs of separators", " class ;;| , name ", "Toan10_NguyenVanA"},
        {"a list", Array{"class", "hp"}, "Toan10_HP"},
        {"a repeated key keeps its first place", Array{"name", "class", "name"}, "NguyenVanA_Toan10"},
        {"only unknown keys", "foo", "NguyenVanA_0900000000_Toan10"},
        {"empty list", Array{}, "NguyenVanA_0900000000_Toan10"},
        {"empty text", "", "NguyenVanA_0900000000_Toan10"},
        {"a number", 5, "NguyenVanA_0900000000_Toan10"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(build_transfer_note(row.parts, sample()), QString::fromUtf8(row.note));
    }
    EXPECT_EQ(normalize_transfer_note_parts(Value("name,,NAME, foo")), QStringList{"name"});
    EXPECT_EQ(normalize_transfer_note_parts(Value()), DEFAULT_TRANSFER_NOTE_PARTS);
}

// A month outside 1 to 12 or a year such as 1999 gives no token, and digits given as text are read
// like numbers. The month always has two digits.
TEST(TransferNote, UnusableMonthsAndYearsLeaveNoDoubledSeparator) {
    const struct {
        Value month;
        Value year;
        const char* note;
    } rows[] = {
        {0, 2025, "NguyenVanA_HV001_0900000000_Toan10_2025_HP"},
        {13, 2025, "NguyenVanA_HV001_0900000000_Toan10_2025_HP"},
        {3, 1999, "NguyenVanA_HV001_0900000000_Toan10_03_HP"},
        {"12", "2026", "NguyenVanA_HV001_0900000000_Toan10_12_2026_HP"},
        {"tháng", Value(), "NguyenVanA_HV001_0900000000_Toan10_HP"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.month.text().toStdString() + " " + row.year.text().toStdString());
        const QString note = build_transfer_note(ALL_SEVEN, sample(row.month, row.year));
        EXPECT_EQ(note, QString::fromUtf8(row.note));
        // Empty tokens have to be removed before joining; otherwise the dropped month would leave
        // two underscores between class and year.
        EXPECT_FALSE(note.contains(QStringLiteral("__")));
    }
}

TEST(TransferNote, FoldsVietnameseAndDropsEverythingElse) {
    // The phone keeps only its digits, so the plus sign goes too. Đ has no decomposition in
    // Unicode and needs its own mapping, unlike the vowels with marks.
    EXPECT_EQ(build_transfer_note(Value(), {.student_name = QStringLiteral("Đỗ Văn B"),
                                            .student_code = {},
                                            .phone = QStringLiteral("+84 900 000 000"),
                                            .class_name = QStringLiteral("Lớp Toán 10A - Ca 2"),
                                            .month = 0,
                                            .year = 0,
                                            .student = nullptr}),
              QStringLiteral("DoVanB_84900000000_LopToan10ACa2"));

    // Underscores survive the folding while spaces, hyphens and slashes do not. Letters without a
    // Latin base, such as Ω, are dropped rather than replaced. A limit of 0 gives empty text.
    const struct {
        const char* text;
        int max_len;
        const char* folded;
    } rows[] = {
        {"Nguyễn Thị Ánh-Đào 3/2", 50, "NguyenThiAnhDao32"},
        {"đường_ỐNG", 50, "duong_ONG"},
        {"Trần 中文 Ωmega", 50, "Tranmega"},
        {"Nguyễn Văn", 4, "Nguy"},
        {"Nguyễn", 0, ""},
        {"", 50, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ascii_transfer_text(QString::fromUtf8(row.text), row.max_len),
                  QString::fromUtf8(row.folded));
    }

    // Each part has its own limit: 40 characters for the name, 24 for code and class, 15 digits
    // for the phone. The phone below has 19 digits and loses the last four, so the limit applies
    // after the hyphens are gone.
    const QString fifty = QString(50, u'ễ');
    EXPECT_EQ(token_value(QStringLiteral("name"), {.student_name = fifty}), QString(40, u'e'));
    EXPECT_EQ(token_value(QStringLiteral("code"), {.student_code = QString(30, u'C')}), QString(24, u'C'));
    EXPECT_EQ(token_value(QStringLiteral("class"), {.class_name = QString(30, u'L')}), QString(24, u'L'));
    EXPECT_EQ(token_value(QStringLiteral("phone"), {.phone = QStringLiteral("0123-456-789-012-345-678")}),
              QStringLiteral("012345678901234"));
    EXPECT_EQ(token_value(QStringLiteral("hp")), QStringLiteral("HP"));
    // An unknown key gives an empty token even when a name is available, and a wrong case makes a
    // key unknown.
    EXPECT_EQ(token_value(QStringLiteral("bank"), {.student_name = QStringLiteral("An")}), QString());
    EXPECT_EQ(token_value(QStringLiteral("Name"), {.student_name = QStringLiteral("An")}), QString());

    // A class made only of symbols folds to nothing, so the note is empty and holds no stray
    // underscore.
    EXPECT_EQ(build_transfer_note(Value(), {.student_name = {},
                                            .student_code = {},
                                            .phone = {},
                                            .class_name = QStringLiteral("!!! - ###"),
                                            .month = 0,
                                            .year = 0,
                                            .student = nullptr}),
              QString())
        << "nothing to say gives an empty note";
}

TEST(TransferNote, TheStudentRecordWinsForPhoneAndCode) {
    // The order for the phone is the first guardian, then the contact phone, then the caller's
    // fallback.
    const Document guardian_first{{"student_code", " HV777 "},
                                  {"guardians", Array{Document{{"name", "Mẹ"}, {"phone", "0912.345.678"}},
                                                      Document{{"name", "Bố"}, {"phone", "0999999999"}}}},
                                  {"contact_phone", "0977000000"}};
    // The guardian's text is not blank, so it is chosen before its digits are taken, and the
    // result is empty although a usable contact phone exists.
    const Document guardian_without_digits{{"guardians", Array{Document{{"phone", "chưa có"}}}},
                                           {"contact_phone", "0977000000"}};
    // Only the first guardian is looked at: the second one's 0911 is passed over for the contact
    // phone.
    const Document blank_guardian{
        {"guardians", Array{Document{{"phone", "  "}}, Document{{"phone", "0911"}}}},
        {"contact_phone", "0977 000 000"}};
    const Document guardian_not_a_record{{"guardians", Array{"0933"}}, {"contact_phone", "0977000000"}};
    const Document nothing{{"student_code", "  "}, {"guardians", Array{}}, {"contact_phone", " "}};

    // The rows point to the documents above, so these must outlive the loop; a null pointer means
    // there is no record.
    const struct {
        const char* what;
        const Document* student;
        const char* phone;
        const char* code;
    } rows[] = {
        {"first guardian", &guardian_first, "0912345678", "HV777"},
        {"a guardian phone without digits still wins", &guardian_without_digits, "", "HV1"},
        {"a blank first guardian falls to the contact phone", &blank_guardian, "0977000000", "HV1"},
        {"a guardian that is no record", &guardian_not_a_record, "0977000000", "HV1"},
        {"blank record falls back", &nothing, "0888", "HV1"},
        {"no record", nullptr, "0888", "HV1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The fallback is cleaned as well: 08-88 becomes 0888, and the code loses its outer
        // spaces.
        EXPECT_EQ(resolve_student_phone(row.student, QStringLiteral("08-88")), QString::fromUtf8(row.phone));
        EXPECT_EQ(resolve_student_code(row.student, QStringLiteral(" HV1 ")), QString::fromUtf8(row.code));
    }

    // The parts do not ask for the month, yet 03 is added at the end. The record's phone and code
    // replace both 0901 and X9.
    EXPECT_EQ(format_notice_transfer_content(QStringLiteral("Lê Hoa"), QStringLiteral("0901"),
                                             {.class_name = QStringLiteral("Toán 10"),
                                              .parts = QStringLiteral("name,phone,code"),
                                              .month = 3,
                                              .year = 2025,
                                              .student_code = QStringLiteral("X9"),
                                              .student = &guardian_first}),
              QStringLiteral("LeHoa_0912345678_HV777_03"));
    EXPECT_EQ(format_notice_transfer_content(QStringLiteral("Lê Hoa"), QStringLiteral("0901"),
                                             {.class_name = QStringLiteral("Toán 10"),
                                              .parts = QStringLiteral("name,phone,code"),
                                              .month = 3,
                                              .year = 2025,
                                              .student_code = QStringLiteral("X9"),
                                              .student = nullptr}),
              QStringLiteral("LeHoa_0901_X9_03"))
        << "the parent's phone is the fallback";
    // The month is among the parts here and appears only once. Phone and class are given but not
    // asked for, so they stay out.
    EXPECT_EQ(
        default_tuition_transfer_note(QStringLiteral("Lê Hoa"), {.month = 11,
                                                                 .year = 2025,
                                                                 .class_name = QStringLiteral("Toán 10"),
                                                                 .phone = QStringLiteral("0901"),
                                                                 .student_code = {},
                                                                 .parts = QStringLiteral("hp,name,month"),
                                                                 .student = &guardian_first}),
        QStringLiteral("HP_LeHoa_11"));
}

TEST(TransferNote, PreviewUsesTheSampleStudentAndToday) {
    // Fixes the current time for this test, because the preview takes month and year from the
    // clock. Noon in mid-month keeps the month the same in any time zone.
    ScopedClock clock([] { return DateTime::from_civil(2026, 7, 15, 12).msecs(); });
    EXPECT_EQ(preview_transfer_note(), QStringLiteral("NguyenVanA_0900000000_Toan10"));
    // A null class name falls back to the sample's Toan10.
    EXPECT_EQ(preview_transfer_note(ALL_SEVEN, QString()),
              QStringLiteral("NguyenVanA_HV001_0900000000_Toan10_07_2026_HP"));
    EXPECT_EQ(preview_transfer_note(Value("class,month"), QStringLiteral("Văn 9")),
              QStringLiteral("Van9_07"));
}

// What reaches the bank is at most 25 characters, made of whole parts, and
// always names the phone and the month.
TEST(BankTransferNote, FitsTheCodeWithWholeParts) {
    // The first note is 24 characters long and needs no cut. In the third, initials alone still
    // leave 27, so Toan10A1 becomes T10A1 for 24. In the fourth, HP with initials would make 26,
    // so HP is dropped.
    struct Row {
        const char* what;
        Value parts;
        const char* name;
        const char* phone;
        const char* class_name;
        const char* note;
    } rows[] = {
        {"short enough: the month is added", Value(), "Lê An", "0912345678", "Toán A",
         "LeAn_0912345678_ToanA_09"},
        {"the name to initials and given name", Value(), "Nguyen Van Anh", "0900000000", "Toan10",
         "NVA_0900000000_Toan10_09"},
        {"the long name, the class shortened too", Value(), "Trần Thị Minh Châu", "0913 556 677", "Toán 10A1",
         "TTMC_0913556677_T10A1_09"},
        {"the prefix goes first", "hp,name,phone,month,year", "Trần Thị Minh Châu", "0913556677", "",
         "TTMC_0913556677_09_2025"},
        {"a long code goes before the name", "code,name,phone", "Lê An", "0913556677", "",
         "LA_0913556677_09"},
    };
    // The code is the same in every row but appears only if the parts ask for it. In the last row
    // code, initials, phone and month would take 29 characters, so the code goes; the name stays
    // LA although LeAn would then fit with 18.
    for (const Row& row : rows) {
        const QString note = bank_transfer_note(row.parts, {.student_name = QString::fromUtf8(row.name),
                                                            .student_code = QStringLiteral("HV2025000123"),
                                                            .phone = QString::fromUtf8(row.phone),
                                                            .class_name = QString::fromUtf8(row.class_name),
                                                            .month = 9,
                                                            .year = 2025});
        EXPECT_EQ(note, QString::fromUtf8(row.note)) << row.what;
        // Checked apart from the expected text, so a new row with an overlong note fails even if
        // its expectation was copied from the output.
        EXPECT_LE(note.size(), BANK_TRANSFER_NOTE_MAX) << row.what;
    }
}
