/*
 * Checks how stored dates in many shapes become day/month/year text, real calendar days, years and
 * filters over student lists, and how names and birth years are taken apart. Formatting is lenient
 * and hands back text it cannot read, while parsing gives a value only for days that exist.
 * Student dates come from the admission date and fall back to the creation time; the year list and
 * both filters build on that same choice.
 */
#include "utils/display_dates.h"

#include "core/date_time.h"

#include <gtest/gtest.h>

namespace {

// A null value leaves the field out of the document altogether, while an empty string is stored as
// a blank admission date.
Document student(const Value& admission, const Value& created = {}) {
    Document doc{{"full_name", "Học viên"}};
    if (!admission.is_null())
        doc.set(QStringLiteral("admission_date"), admission);
    if (!created.is_null())
        doc.set(QStringLiteral("created_at"), created);
    return doc;
}

// Turns a list into its displayed dates, so filter results can be compared as text. A student
// without a date shows as an empty string and still takes a place in the list.
QStringList admissions_of(const std::vector<Document>& students) {
    QStringList out;
    for (const Document& doc : students)
        out << student_admission_date(doc);
    return out;
}

}  // namespace

TEST(FormatAdmissionDate, ReadsEveryStoredFormAndHandsBackTheRest) {
    // Rows to keep in mind: 31/02/2024 comes back as typed, but 2024-13-45 has the year-first
    // shape and is rearranged to 45/13/2024 with no calendar check. An hour of 25 spoils the full
    // timestamp, yet its leading date is still used. The UTC time of 23:30 stays on 5 March; a
    // shift to a zone an hour or more ahead would show the 6th. The number 45000 is shown as it
    // is, while 0 and false count as nothing.
    const struct {
        const char* label;
        Value value;
        const char* shown;
    } rows[] = {
        {"iso day", "2024-03-05", "05/03/2024"},
        {"iso with time", "2024-03-05T08:30:00", "05/03/2024"},
        {"iso with fraction", "2024-03-05T08:30:00.123456", "05/03/2024"},
        {"iso with zone suffix", "2024-03-05T08:30:00+00:00", "05/03/2024"},
        {"iso with a blank before the time", "2024-03-05 08:30:00", "05/03/2024"},
        {"short day and month", "5/3/2024", "05/03/2024"},
        {"hyphens, day first", "05-03-2024", "05/03/2024"},
        {"surrounding blanks", "  05/03/2024 ", "05/03/2024"},
        {"late UTC evening keeps its day", DateTime::from_civil(2024, 3, 5, 23, 30), "05/03/2024"},
        {"no such day", "31/02/2024", "31/02/2024"},
        {"impossible iso run taken as it stands", "2024-13-45", "45/13/2024"},
        {"two-digit year", "05/03/24", "05/03/24"},
        {"spreadsheet day number", 45000, "45000"},
        {"invalid time in a whole form falls to the run", "2024-03-05T25:00:00", "05/03/2024"},
        {"zero", 0, ""},
        {"nothing", Value(), ""},
        {"false", false, ""},
        {"blank text", "   ", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(format_admission_date(row.value), QString::fromUtf8(row.shown));
        // Birth dates follow the same rules, so one table serves both formatters.
        EXPECT_EQ(format_birth_date(row.value), QString::fromUtf8(row.shown));
    }
    EXPECT_EQ(format_admission_date(QDate(2024, 3, 5)), QStringLiteral("05/03/2024"));
    // A default QDate is invalid and gives empty text.
    EXPECT_EQ(format_admission_date(QDate()), QString());
}

TEST(ParseDisplayDate, GivesOnlyRealDays) {
    EXPECT_EQ(parse_display_date(Value("2024-03-05T08:30:00")), QDate(2024, 3, 5));
    EXPECT_EQ(parse_display_date(Value("5/3/2024")), QDate(2024, 3, 5));
    EXPECT_EQ(parse_display_date(Value("29/02/2024")), QDate(2024, 2, 29));
    EXPECT_EQ(parse_display_date(Value(DateTime::from_civil(2024, 3, 5, 23, 30))), QDate(2024, 3, 5));
    // Several of these are passed through or rearranged by the formatter, but none is a real day
    // here: 2023 has no 29 February, and a two-digit year is not completed.
    for (const char* text : {"31/02/2024", "29/02/2023", "2024-13-45", "05/03/24", "45000", "", "hôm qua"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_display_date(Value(text)), std::nullopt);
    }
    EXPECT_EQ(parse_display_date(Value()), std::nullopt);
}

TEST(AdmissionYears, FallBackToCreationAndSkipStudentsWithoutADate) {
    // The admission date is present but blank, which must count as missing for the creation time
    // to step in.
    const Document from_creation = student("", DateTime::from_civil(2023, 1, 10, 9));
    EXPECT_EQ(student_admission_date(from_creation), QStringLiteral("10/01/2023"));
    EXPECT_EQ(extract_admission_year(from_creation), 2023);

    const Document dateless = student("");
    EXPECT_EQ(student_admission_date(dateless), QString());
    EXPECT_EQ(extract_admission_year(dateless), std::nullopt);

    EXPECT_EQ(extract_admission_year(student("2024-03-05")), 2024);
    EXPECT_EQ(extract_admission_year(student("nhập học khoảng 2019 gì đó")), 2019)
        << "free text holding a year";
    // No run of four digits and no creation time to fall back on, so there is no year.
    EXPECT_EQ(extract_admission_year(student("05/03/24")), std::nullopt);
    EXPECT_EQ(extract_admission_year(student("05/03/2024", DateTime::from_civil(2020, 1, 1))), 2024)
        << "the admission date wins over the creation time";

    // The year 2023 occurs three times, once through a creation time, and is listed once. The
    // dateless student adds nothing.
    EXPECT_EQ(collect_admission_years({student("01/09/2023"), student("2021-05-01"), dateless,
                                       student("15/08/2023"), from_creation}),
              (std::vector<int>{2023, 2021}));
}

TEST(AdmissionFilters, ApplyTheBoundsInInputOrder) {
    // Deliberately out of date order, with one student dated only by creation and one with no date
    // at all, so that both sorting and the treatment of missing dates would show.
    const std::vector<Document> students = {
        student("05/09/2024"), student("2021-01-02"), student("", DateTime::from_civil(2022, 6, 1)),
        student(""),           student("03/09/2023"), student("2024-09-04T10:00:00"),
    };
    // A single bound selects just that year, not everything before or after it: an upper bound of
    // 2023 leaves out 2021 and 2022. Reversed bounds are swapped, so 2024 to 2022 covers all three
    // years. Once a bound is set, the student without a date drops out.
    const struct {
        const char* label;
        std::optional<int> from, to;
        QStringList shown;
    } years[] = {
        {"no bound keeps everyone", {}, {}, admissions_of(students)},
        {"reversed bounds", 2024, 2022, {"05/09/2024", "01/06/2022", "03/09/2023", "04/09/2024"}},
        {"only the upper bound is one year", {}, 2023, {"03/09/2023"}},
        {"only the lower bound is one year", 2021, {}, {"02/01/2021"}},
    };
    for (const auto& row : years) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(admissions_of(filter_students_by_admission_year(students, row.from, row.to)), row.shown);
    }

    // The same rules by day, with both ends included: 5 September 2024 and 3 September 2023 are
    // the bounds themselves and stay in. A stored time does not matter, so 10:00 on 4 September
    // matches that day.
    const struct {
        const char* label;
        std::optional<QDate> from, to;
        QStringList shown;
    } days[] = {
        {"no bound keeps everyone", {}, {}, admissions_of(students)},
        {"only the upper bound is that one day", {}, QDate(2024, 9, 4), {"04/09/2024"}},
        {"reversed bounds", QDate(2024, 9, 5), QDate(2023, 9, 3), {"05/09/2024", "03/09/2023", "04/09/2024"}},
        {"creation time counts", QDate(2022, 6, 1), QDate(2022, 6, 1), {"01/06/2022"}},
    };
    for (const auto& row : days) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(admissions_of(filter_students_by_admission_date_range(students, row.from, row.to)),
                  row.shown);
    }
}

TEST(VietnameseNames, SplitOffTheGivenName) {
    // The last word is the given name and the words before it are the family part, with blanks and
    // tabs between them reduced to single spaces. A lone word is a given name with an empty family
    // part.
    const struct {
        const char* full;
        const char* family;
        const char* given;
    } rows[] = {
        {"  Nguyễn   Thị  Minh Anh ", "Nguyễn Thị Minh", "Anh"},
        {"Lan", "", "Lan"},
        {"Trần\tBảo", "Trần", "Bảo"},
        {"   ", "", ""},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.full);
        EXPECT_EQ(split_vietnamese_name(QString::fromUtf8(row.full)),
                  std::make_pair(QString::fromUtf8(row.family), QString::fromUtf8(row.given)));
    }
    EXPECT_EQ(split_vietnamese_name(QString()), std::make_pair(QString(), QString()));
}

TEST(BirthYear, TakesTheFourDigitYearOrKeepsTheText) {
    EXPECT_EQ(extract_birth_year(QStringLiteral("2015-03-12")), QStringLiteral("2015"));
    EXPECT_EQ(extract_birth_year(QStringLiteral(" 12/03/1998 ")), QStringLiteral("1998"));
    // Without a four-digit year the text itself comes back, trimmed but not completed.
    EXPECT_EQ(extract_birth_year(QStringLiteral(" 12/03/15 ")), QStringLiteral("12/03/15"));
    EXPECT_EQ(extract_birth_year(QStringLiteral("  ")), QString());
    EXPECT_EQ(extract_birth_year(QString()), QString());
}

TEST(ParseVnDate, ReadsTheStoredAndTypedFormsAndOnlyRealDays) {
    const QDate fifth_of_september(2026, 9, 5);
    // Unlike the display formatter, an impossible day such as 31/02/2026 gives no value here
    // instead of the typed text.
    const struct {
        Value value;
        std::optional<QDate> date;
    } rows[] = {
        {Value("05/09/2026"), fifth_of_september},
        {Value("2026-09-05"), fifth_of_september},
        {Value("2026-09-05T10:00:00"), fifth_of_september},
        {Value("05-09-2026"), fifth_of_september},
        {Value(" 5/9/2026 "), fifth_of_september},
        {Value(DateTime::from_civil(2026, 9, 5, 23, 30)), fifth_of_september},
        {Value("31/02/2026"), std::nullopt},
        {Value("   "), std::nullopt},
        {Value(), std::nullopt},
        {Value("hôm qua"), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.text().toStdString());
        EXPECT_EQ(parse_vn_date(row.value), row.date);
    }
    EXPECT_EQ(format_vn_date(fifth_of_september), QStringLiteral("05/09/2026"));
    // Weeks are blocks of seven days counted from the 1st, not calendar weeks: the 7th is a Monday
    // and still in week 1, the 8th opens week 2, and the 31st falls in week 5, as (31 - 1) / 7 + 1
    // gives.
    EXPECT_EQ(week_of_month_label(QDate(2026, 9, 7)), QStringLiteral("tuần 1 tháng 9/2026"));
    EXPECT_EQ(week_of_month_label(QDate(2026, 9, 8)), QStringLiteral("tuần 2 tháng 9/2026"));
    EXPECT_EQ(week_of_month_label(QDate(2026, 8, 31)), QStringLiteral("tuần 5 tháng 8/2026"));
}
