/*
 * Covers times of day as typed text: reading one into minutes since midnight, checking a start and
 * end pair, and deciding whether two ranges overlap. The three tests agree on what counts as a
 * readable time and on the end having to lie after the start. Unreadable text gives no value in
 * the first, a message in the second and no overlap in the third.
 */
#include "utils/time_range.h"

#include <gtest/gtest.h>

namespace {

// The value is hours × 60 + minutes, so 7:05 is 425 and 23:59 is 1439. Blanks around either number
// and single digits are accepted. The twenty-digit hour doesn't fit an int and has to be refused,
// not wrapped into range.
TEST(ParseHhmm, ReadsTimesOfDayAndRefusesEverythingElse) {
    const struct {
        const char* text;
        std::optional<int> expected;
    } rows[] = {
        {"00:00", 0},
        {"23:59", 1439},
        {"  7:05  ", 425},
        {"8:5", 485},
        {" 08 : 30 ", 510},
        {"24:00", std::nullopt},
        {"12:60", std::nullopt},
        {"0830", std::nullopt},
        {"a8:30", std::nullopt},
        {"08:30b", std::nullopt},
        {"08:30:00", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {":30", std::nullopt},
        {"08:", std::nullopt},
        {"-1:30", std::nullopt},
        {"8.5:00", std::nullopt},
        {"99999999999999999999:00", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_hhmm(QString::fromUtf8(row.text)), row.expected);
    }
    EXPECT_EQ(parse_hhmm(QString()), std::nullopt);
}

// Only the first failure is reported: with " 8h " and an empty end, the message is about the
// start. Unreadable text is quoted with its blanks as typed.
TEST(ValidateTimeRange, ChecksStartThenEndThenOrder) {
    const struct {
        const char* start;
        const char* end;
        bool ok;
        const char* message;
    } rows[] = {
        {"08:00", "09:30", true, ""},
        {"08:00", "08:00", false, "Giờ kết thúc (08:00) phải sau giờ bắt đầu (08:00)."},
        {"09:00", "08:00", false, "Giờ kết thúc (08:00) phải sau giờ bắt đầu (09:00)."},
        {"8h", "09:00", false, "Giờ bắt đầu không hợp lệ: «8h». Dùng định dạng HH:mm (vd: 08:00)."},
        {" 8h ", "", false, "Giờ bắt đầu không hợp lệ: « 8h ». Dùng định dạng HH:mm (vd: 08:00)."},
        {"08:00", "", false, "Giờ kết thúc không hợp lệ: «». Dùng định dạng HH:mm (vd: 09:30)."},
        {"08:00", " 25:00", false, "Giờ kết thúc không hợp lệ: « 25:00». Dùng định dạng HH:mm (vd: 09:30)."},
    };
    for (const auto& row : rows) {
        // The first operand has to be a std::string, since two char pointers can't be added.
        SCOPED_TRACE(std::string(row.start) + " - " + row.end);
        const TimeRangeCheck check =
            validate_time_range(QString::fromUtf8(row.start), QString::fromUtf8(row.end));
        EXPECT_EQ(check.ok, row.ok);
        EXPECT_EQ(check.message, QString::fromUtf8(row.message));
    }
}

// The end minute doesn't belong to a range, so 08:00-09:00 and 09:00-10:00 are apart while 08:59
// as a start overlaps. The empty range needs its own check: for 08:00-08:00 within 07:00-10:00,
// comparing each start with the other's end would say they overlap.
TEST(TimesOverlap, TreatsRangesAsHalfOpen) {
    const struct {
        const char* a0;
        const char* a1;
        const char* b0;
        const char* b1;
        bool expected;
    } rows[] = {
        {"08:00", "09:00", "09:00", "10:00", false},                                              // touching
        {"09:00", "10:00", "08:00", "09:00", false}, {"08:00", "09:00", "08:30", "08:45", true},  // contained
        {"08:00", "09:00", "08:59", "10:00", true},  {"08:00", "09:00", "07:00", "08:01", true},
        {"08:00", "09:00", "10:00", "09:00", false},  // reversed
        {"08:00", "08:00", "07:00", "10:00", false},  // empty
        {"08:00", "09:00", "8h", "10:00", false},     // unreadable
        {"08:00", "09:00", "08:00", "09:00", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.a0) + "-" + row.a1 + " / " + row.b0 + "-" + row.b1);
        EXPECT_EQ(times_overlap(QString::fromUtf8(row.a0), QString::fromUtf8(row.a1),
                                QString::fromUtf8(row.b0), QString::fromUtf8(row.b1)),
                  row.expected);
    }
}

}  // namespace
