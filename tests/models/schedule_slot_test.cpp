/*
 * Feeds one list of weekly slots to the schedule summary, the room summary and the grouping into
 * sessions, then checks the slot builder. The list is out of order and includes a day outside the
 * week, an open end and an inactive slot, and the three functions treat these differently.
 */
#include "models/schedule_slot.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace {

Document weekly_slot(int day, const char* start, const char* end, const char* room = "", bool active = true) {
    return Document{{"day_of_week", day},
                    {"start_time", start},
                    {"end_time", end},
                    {"room", room},
                    {"is_active", active}};
}

}  // namespace

TEST(ScheduleSlots, SummariesAndSessions) {
    const std::vector<Document> slots_of_class{
        weekly_slot(2, "18:00", "19:30", "P2"), weekly_slot(0, "18:00", "19:30", " P1 "),
        weekly_slot(7, "08:00", "", "P1"), weekly_slot(0, "", "", "P3", false),
        weekly_slot(4, "18:00", "19:30", "P2")};
    // Sorted by weekday, where 0 is Thứ 2. Day 7 has no name, so it shows a dash and comes last,
    // and an empty end time also drops the hyphen. The inactive slot without times is left out.
    EXPECT_EQ(format_schedule_summary(slots_of_class),
              QStringLiteral("Thứ 2 18:00-19:30, Thứ 4 18:00-19:30, Thứ 6 18:00-19:30, — 08:00"));
    EXPECT_EQ(format_schedule_summary({}), QString());
    // Rooms are trimmed, sorted and listed once, and here the inactive slot still counts.
    EXPECT_EQ(summarize_schedule_rooms(slots_of_class), QStringLiteral("P1, P2, P3"));

    const QList<SlotSession> sessions = group_schedule_slots_by_session(slots_of_class);
    // Slots with the same times and room form one session: five slots give four, the inactive one
    // included. Sessions keep the order of first appearance, so P2 leads.
    ASSERT_EQ(sessions.size(), 4);
    EXPECT_EQ(sessions[0].room, QStringLiteral("P2"));
    EXPECT_EQ(sessions[0].weekdays, (QList<int>{2, 4}));
    EXPECT_EQ(sessions[1].room, QStringLiteral("P1"));

    EXPECT_THROW(build_schedule_slot_doc(QStringLiteral("65a0000000000000000000a1"), {}, 7, {}, {}),
                 ValidationError);
    const Document built = build_schedule_slot_doc(
        QStringLiteral("65a0000000000000000000a1"), QStringLiteral("65a0000000000000000000c1"), 6,
        QStringLiteral(" 08:00 "), QStringLiteral("09:00"), {.room = QStringLiteral(" P1 ")});
    EXPECT_EQ(built.value(u"start_time"), Value("08:00"));
    EXPECT_EQ(built.value(u"room"), Value("P1"));
    EXPECT_TRUE(built.value(u"class_id").is_object_id());
}
