/*
 * Tests changes to a class's weekly slots and the timetable built from them. The changes go
 * through the service as an owner, teacher or group admin, and the store is then read back to see
 * what was really kept. Replacing a schedule must be all or nothing, and editing one slot must
 * judge the merged result of old and new values. The timetable test stores classes, a teacher and
 * a student directly and checks the joined, sorted rows.
 */
#include "services/schedule_service.h"

#include "core/errors.h"
#include "models/schedule_slot.h"
#include "services/classroom_fixture.h"
#include "support/collections.h"
#include "utils/time_range.h"

namespace {

// The row names no class, because the service takes the class id as a separate argument.
Document schedule_slot_form(int day, const char* start, const char* end, const char* room) {
    return Document{{"day_of_week", day}, {"start_time", start}, {"end_time", end}, {"room", room}};
}

}  // namespace

class ScheduleServiceTest : public ClassroomServiceTest {
protected:
    // Stores without any clash check, so tests can build schedules the service would refuse.
    QString add_slot(const QString& class_id, int day, const char* start, const char* end, const char* room) {
        ScheduleSlotFields fields;
        fields.room = QString::fromUtf8(room);
        Document doc = build_schedule_slot_doc(center, class_id, day, QString::fromUtf8(start),
                                               QString::fromUtf8(end), fields);
        return ScheduleRepository().insert(doc);
    }

    // The class's active slots as "day start-end room", in store order.
    QStringList active_slots(const QString& class_id) {
        // The 0 in the query has to mean no limit, since a test below counts 105 slots.
        QStringList out;
        for (const Document& slot : ScheduleRepository().find_by_class(class_id, 0))
            out << QStringLiteral("%1 %2-%3 %4")
                       .arg(slot.value(u"day_of_week").as_int())
                       .arg(slot.string(u"start_time"), slot.string(u"end_time"), slot.string(u"room"));
        return out;
    }

    ScheduleService schedule;
};

TEST_F(ScheduleServiceTest, ReplacingChecksTheWholeSetBeforeChangingAnything) {
    const QString other = add_class(QStringLiteral("Văn B"), campus_a);
    add_slot(other, 0, "08:00", "09:30", "P101");
    const QString id = add_class(QStringLiteral("Toán A"), campus_a);
    // More than a hundred slots, about fifteen per weekday, so a replacement that handles just one
    // page of results would leave some behind.
    for (int i = 0; i < 105; ++i)
        add_slot(id, i % 7, "18:00", "19:00", "P201");

    // Only the third row clashes: Monday 09:00-10:00 meets the other class's 08:00-09:30, with the
    // room in other letter case. Good rows stand before and after it, so writing row by row would
    // already have changed the schedule.
    const std::vector<Document> clashing{
        schedule_slot_form(1, "08:00", "09:30", "P101"), schedule_slot_form(2, "08:00", "09:30", "P101"),
        schedule_slot_form(0, "09:00", "10:00", "p101"), schedule_slot_form(3, "08:00", "09:30", "P101")};
    const ServiceResult refused = schedule.replace_slots(owner(), id, clashing);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.message.contains(QStringLiteral("trùng")));
    EXPECT_TRUE(refused.message.contains(QStringLiteral("«Văn B»")));
    EXPECT_EQ(active_slots(id).size(), 105) << "nothing changed";

    const std::vector<Document> bad_time{schedule_slot_form(1, "08:00", "09:30", "P1"),
                                         schedule_slot_form(2, "10:00", "09:30", "P1")};
    // The time message comes without the row number that the form check puts in front.
    EXPECT_EQ(schedule.replace_slots(owner(), id, bad_time).message,
              validate_time_range(QStringLiteral("10:00"), QStringLiteral("09:30")).message);
    // Days run from 0 to 6, so 7 is the first invalid one.
    EXPECT_EQ(schedule.replace_slots(owner(), id, {schedule_slot_form(7, "08:00", "09:30", "P1")}).message,
              QStringLiteral("Invalid day_of_week"));
    EXPECT_EQ(active_slots(id).size(), 105);

    // A storage error while writing puts the old schedule back and reaches the caller.
    FileServerFaults::fail_next_writes(1, SLOTS);
    // The single injected fault hits a write to the slots, after the checks have passed. The error
    // must not be turned into a failed result.
    EXPECT_THROW(schedule.replace_slots(owner(), id, {schedule_slot_form(1, "08:00", "09:30", "P1")}),
                 DatabaseError);
    // Faults are cleared first, so none can reach the replacement further down.
    FileServerFaults::clear();
    EXPECT_EQ(active_slots(id).size(), 105);

    // Accepted: every old slot goes, not the first hundred only.
    const ServiceResult replaced = schedule.replace_slots(
        owner(), id,
        {schedule_slot_form(1, "08:00", "09:30", "P101"), schedule_slot_form(3, "08:00", "09:30", " P101 ")});
    EXPECT_EQ(replaced.message, QStringLiteral("Đã cập nhật lịch học."));
    // The blanks around the second room name are gone. Neither row is on Monday, so P101 is free
    // for both.
    EXPECT_EQ(active_slots(id), (QStringList{"1 08:00-09:30 P101", "3 08:00-09:30 P101"}));
    EXPECT_EQ(schedule.replace_slots({UserRole::GROUP_ADMIN, center, {}, user_id}, id, {}).message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được sửa lịch học."));
}

TEST_F(ScheduleServiceTest, EditingChecksTheSlotAsItWillBeAndTakesOnlyItsFields) {
    const QString other = add_class(QStringLiteral("Văn B"), campus_a);
    add_slot(other, 0, "08:00", "09:30", "P101");
    // The teacher is set on this class alone, which is what gives the teacher() actor its rights
    // below.
    const QString own =
        add_class(QStringLiteral("Toán A"), campus_a,
                  Document{{QStringLiteral("teacher_id"), *to_object_id(QStringView(teacher_profile))}});
    const QString slot = add_slot(own, 0, "10:00", "11:00", "P101");

    // Each row sends one field and the stored slot supplies the rest. An end of 09:00 is judged
    // against the stored start of 10:00, and a start of 09:00 makes 09:00-11:00, which overlaps
    // the other class until 09:30. An empty message means that just the opening words are
    // compared.
    const struct {
        const char* label;
        Document data;
        QString message;
    } refusals[] = {
        {"day out of range", Document{{"day_of_week", 9}}, QStringLiteral("Invalid day_of_week")},
        {"end before the stored start", Document{{"end_time", "09:00"}},
         validate_time_range(QStringLiteral("10:00"), QStringLiteral("09:00")).message},
        {"clash with another class", Document{{"start_time", "09:00"}}, {}},
    };
    for (const auto& row : refusals) {
        SCOPED_TRACE(row.label);
        const ServiceResult result = schedule.update_slot(teacher(), slot, row.data);
        EXPECT_FALSE(result.ok);
        if (!row.message.isEmpty())
            EXPECT_EQ(result.message, row.message);
        else
            EXPECT_TRUE(result.message.startsWith(QStringLiteral("Phát hiện trùng lịch với các lớp sau:")));
    }
    // The final true lets the clashing time through. It does not widen what may be changed: the
    // class, the center and the unknown field in the data are ignored.
    const ServiceResult forced = schedule.update_slot(
        teacher(), slot,
        Document{{"start_time", "09:00"}, {"class_id", other}, {"center_id", "x"}, {"extra", 1}}, true);
    EXPECT_EQ(forced.message, QStringLiteral("Đã cập nhật ca học."));
    const Document stored = *ScheduleRepository().find_by_id(slot);
    EXPECT_EQ(stored.value(u"start_time"), Value("09:00"));
    EXPECT_EQ(stored.value(u"class_id"), Value(*to_object_id(QStringView(own))));
    EXPECT_FALSE(stored.contains(u"extra"));

    // A teacher manages its own class's slots only.
    const QString foreign_slot = add_slot(other, 2, "10:00", "11:00", "P2");
    // Creating in another teacher's class is refused by name of the right, while changing or
    // deleting a slot there answers as if the slot did not exist.
    EXPECT_EQ(schedule.create_slot(teacher(), other, schedule_slot_form(1, "08:00", "09:00", "P3")).message,
              QStringLiteral("Không có quyền quản lý lịch lớp này."));
    EXPECT_EQ(schedule.update_slot(teacher(), foreign_slot, Document{}).message,
              QStringLiteral("Không tìm thấy ca học."));
    EXPECT_EQ(schedule.delete_slot(teacher(), foreign_slot).message,
              QStringLiteral("Không tìm thấy ca học."));
    EXPECT_TRUE(schedule.create_slot(teacher(), own, schedule_slot_form(1, "08:00", "09:00", "")).ok)
        << "no room, no clash";
    EXPECT_EQ(schedule.delete_slot(teacher(), slot).message, QStringLiteral("Đã xóa ca học."));
    // The slot created without a room is the one left after the deletion.
    EXPECT_EQ(schedule.list_slots(teacher(), own).size(), 1u);
}

TEST_F(ScheduleServiceTest, TheTimetableJoinsClassesTeachersAndRosters) {
    const ObjectId main_teacher = *to_object_id(QStringView(teacher_profile));
    server_collection(QStringLiteral("teacher_profiles"))
        ->update_one(Document{{"_id", main_teacher}},
                     Document{{"$set", Document{{"full_name", " Cô Lan "}}}});
    const ObjectId student = new_id();
    server_collection(QStringLiteral("students"))->insert_one(Document{{"_id", student}});
    // The same teacher is given three times, once as the main teacher and twice in the list, and
    // must still be named once.
    const QString math = add_class(QStringLiteral("Toán A"), campus_a,
                                   Document{{"teacher_id", main_teacher},
                                            {"teacher_ids", Array{main_teacher, teacher_profile}},
                                            {"student_ids", Array{student}}});
    // Without a teacher or students the row shows a dash and a count of 0.
    const QString art = add_class(QStringLiteral("Mỹ thuật"), campus_b);
    const QString finished =
        add_class(QStringLiteral("Đã xong"), campus_a, Document{{"class_status", "Finished"}});
    // Stored out of order on purpose: the rows must come back by day and then by start time. The
    // finished class's slot at 07:00 on Monday would be first if it were not left out.
    add_slot(math, 2, "18:00", "19:30", "P1");
    add_slot(art, 0, "18:00", "19:30", "P2");
    add_slot(math, 0, "08:00", "09:30", "P1");
    add_slot(finished, 0, "07:00", "08:00", "P1");

    const std::vector<TimetableEntry> entries = schedule.list_timetable(owner());
    QStringList rows;
    for (const TimetableEntry& e : entries)
        rows << QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(e.day_of_week)
                    .arg(e.start_time, e.class_name, e.teacher_name)
                    .arg(e.student_count);
    EXPECT_EQ(rows,
              (QStringList{"0 08:00 Toán A Cô Lan 1", "0 18:00 Mỹ thuật — 0", "2 18:00 Toán A Cô Lan 1"}));
    // Asking for the finished class by id does not bring it back.
    EXPECT_TRUE(schedule.list_timetable(owner(), {.class_id = finished}).empty());
    EXPECT_EQ(schedule.list_timetable(owner(), {.class_id = art}).size(), 1u);

    const QMap<QString, std::vector<Document>> mapped =
        schedule.map_slots_by_class_ids({math, QStringLiteral(" "), art, new_id().hex()});
    // The blank id is dropped, but the unknown one keeps an entry with no slots, so a caller finds
    // every real id it asked for.
    EXPECT_EQ(mapped.size(), 3);
    EXPECT_EQ(mapped.value(math).size(), 2u);
    EXPECT_TRUE(schedule.map_slots_by_class_ids({}).isEmpty());
}
