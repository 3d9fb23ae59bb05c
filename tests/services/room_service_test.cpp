/*
 * Tests how room bookings are checked for clashes and how rooms are created, changed, listed and
 * deactivated. Classes and slots are stored straight through the repositories, so clashing data
 * can be set up without being refused, and the services are then called with the scope of an
 * owner, a campus manager or a group admin. The clash tests cover a form's rows against each
 * other, one slot against stored classes, and many slots in one call, which must give the same
 * answers with fewer reads. Rooms are tested for unique names and for the campus they land on.
 */
#include "services/room_service.h"

#include "core/document_helpers.h"
#include "models/classroom.h"
#include "models/schedule_slot.h"
#include "support/counting_database.h"
#include "support/seams.h"
#include "support/server_fixture.h"
#include "utils/time_range.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Days count from 0 for Monday, which the messages print as «Thứ 2», so day 2 appears as «Thứ 4».
Document form_slot(int day, const char* start, const char* end, const char* room) {
    return Document{{"day_of_week", day}, {"start_time", start}, {"end_time", end}, {"room", room}};
}

}  // namespace

class RoomServiceTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // These ids have no branch record behind them. That is enough to tell scopes apart, but an
        // owner who names a campus for a new room needs a real one, so that test adds its own.
        campus_a = new_id().hex();
        campus_b = new_id().hex();
    }

    // The extra fields are set after the document is built, so they replace its defaults, such as
    // the status or the active flag.
    QString add_class(const QString& name, const QString& campus = {}, const Document& extra = {}) {
        ClassroomFields fields;
        if (!campus.isEmpty())
            fields.branch_id = campus;
        Document doc = build_classroom_doc(center_a, name, 9, 2026, fields);
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        return ClassroomRepository().insert(doc);
    }

    // Goes past the service and its clash check, so overlapping slots can be stored on purpose.
    QString add_slot(const QString& class_id, int day, const char* start, const char* end, const char* room,
                     const QString& campus = {}) {
        ScheduleSlotFields fields;
        fields.room = QString::fromUtf8(room);
        if (!campus.isEmpty())
            fields.branch_id = campus;
        Document doc = build_schedule_slot_doc(center_a, class_id, day, QString::fromUtf8(start),
                                               QString::fromUtf8(end), fields);
        return ScheduleRepository().insert(doc);
    }

    // The empty third field is the campus: an owner sees the whole center.
    ActorScope owner() const { return {UserRole::CENTER_OWNER, center_a, {}, user_id}; }

    RoomService service;
    QString campus_a;
    QString campus_b;
};

TEST_F(RoomServiceTest, FormsReportTheirOwnClashesAndTheFirstBadRow) {
    // Rows are numbered from 1 and the first bad one is reported, so a wrong time in row 2 wins
    // over a missing room in row 3. A room of blanks counts as missing. Ranges that touch do not
    // clash: one may end at 09:30 and the next start then. Three equal rows form three clashing
    // pairs but give a single line.
    const struct {
        const char* label;
        std::vector<Document> rows;
        QString message;  // empty: valid
    } cases[] = {
        {"same room, letter case ignored",
         {form_slot(0, "08:00", "09:30", "P101"), form_slot(0, "09:00", "10:00", "p101")},
         QStringLiteral(
             "Phát hiện trùng lịch phòng/giờ:\n• Trong form: Thứ 2 08:00-09:30 trùng phòng «P101»\n\n"
             "Vui lòng điều chỉnh phòng hoặc khung giờ.")},
        {"touching ranges",
         {form_slot(0, "08:00", "09:30", "P101"), form_slot(0, "09:30", "11:00", "P101")},
         {}},
        {"another day", {form_slot(0, "08:00", "09:30", "P101"), form_slot(1, "08:00", "09:30", "P101")}, {}},
        {"three at once",
         {form_slot(2, "08:00", "09:00", "A"), form_slot(2, "08:00", "09:00", "A"),
          form_slot(2, "08:00", "09:00", "A")},
         QStringLiteral("Phát hiện trùng lịch phòng/giờ:\n• Trong form: Thứ 4 08:00-09:00 trùng phòng «A»\n\n"
                        "Vui lòng điều chỉnh phòng hoặc khung giờ.")},
        {"a bad time before a missing room",
         {form_slot(0, "08:00", "09:00", "A"), form_slot(0, "10:00", "09:00", "A"),
          form_slot(0, "08:00", "09:00", "")},
         QStringLiteral("Ca 2: ") +
             validate_time_range(QStringLiteral("10:00"), QStringLiteral("09:00")).message},
        {"a missing room",
         {form_slot(0, "08:00", "09:00", " ")},
         QStringLiteral("Ca 1: chọn phòng học (bắt buộc để kiểm tra trùng lịch).")},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ServiceResult result = validate_schedule_slots(owner(), c.rows);
        EXPECT_EQ(result.ok, c.message.isEmpty());
        EXPECT_EQ(result.message, c.message);
    }
}

TEST_F(RoomServiceTest, OnlyRunningClassesOfTheScopeClash) {
    const QString running = add_class(QStringLiteral("Toán A"), campus_a);
    // The capital letter and the trailing space are deliberate: the status must still be
    // understood as finished.
    const QString finished =
        add_class(QStringLiteral("Đã xong"), campus_a, Document{{"class_status", "Finished "}});
    const QString inactive = add_class(QStringLiteral("Tạm dừng"), campus_a, Document{{"is_active", false}});
    const QString other_campus = add_class(QStringLiteral("Văn B"), campus_b);
    // An id without a class record, as if the class were gone but its slot remained.
    const QString deleted = new_id().hex();
    add_slot(running, 0, "08:00", "09:30", "P101", campus_a);
    add_slot(finished, 0, "08:00", "09:30", "P101", campus_a);
    add_slot(inactive, 0, "08:00", "09:30", "P101", campus_a);
    add_slot(other_campus, 0, "08:00", "09:30", "P101", campus_b);
    add_slot(deleted, 0, "09:15", "09:45", " p101 ", campus_a);

    // 09:00-10:00 overlaps all five stored slots in time, day and room, so whatever is left out is
    // left out because of its class.
    SlotQuery query{0, QStringLiteral("09:00"), QStringLiteral("10:00"), QStringLiteral("P101"), {}, {}};
    const std::vector<Document> clashes = service.find_schedule_conflicts(owner(), query);
    // The finished and the inactive class drop out. The slot without a class record still holds
    // its room and stays. An assertion is used because the first element is read next.
    ASSERT_EQ(clashes.size(), 3u);
    EXPECT_EQ(clashes[0].value(u"conflict_kind"), Value("room"));
    // The caller's map supplies a name for the running class alone, and it is trimmed. «Văn B» is
    // found by the service, and the missing class gets a fallback name.
    EXPECT_EQ(
        service.format_conflict_message(clashes, {{running, QStringLiteral(" Toán A ")}}),
        QStringLiteral("Phát hiện trùng lịch với các lớp sau:\n"
                       "• Trùng cùng phòng với lớp «Toán A» — Thứ 2 08:00-09:30, phòng P101\n"
                       "• Trùng cùng phòng với lớp «Văn B» — Thứ 2 08:00-09:30, phòng P101\n"
                       "• Trùng cùng phòng với lớp «Lớp không xác định» — Thứ 2 09:15-09:45, phòng p101\n"
                       "Vui lòng điều chỉnh phòng hoặc khung giờ."));

    // A campus manager sees its campus only; the class itself and an empty room never clash.
    const ActorScope manager{UserRole::BRANCH_MANAGER, center_a, campus_b, user_id};
    EXPECT_EQ(service.find_schedule_conflicts(manager, query).size(), 1u);
    // The same query object is changed step by step from here on, so each check builds on the
    // values set before it.
    query.exclude_class_id = other_campus;
    EXPECT_TRUE(service.find_schedule_conflicts(manager, query).empty());
    query.room = QStringLiteral(" ");
    EXPECT_TRUE(service.find_schedule_conflicts(owner(), query).empty());
    query.room = QStringLiteral("P101");
    query.start_time = QStringLiteral("09:45");
    query.end_time = QStringLiteral("10:00");
    // The exclusion has to go before the last check, otherwise an empty result would not prove the
    // point about touching ranges. At 09:45 the latest stored slot has just ended.
    query.exclude_class_id.clear();
    EXPECT_EQ(service.find_schedule_conflicts(owner(), query).size(), 0u) << "touching ranges";

    // A form against other classes: the other-class block, once.
    const ServiceResult checked =
        validate_schedule_slots(owner(), {form_slot(0, "09:00", "10:00", "P101")}, running);
    // The class passed as third argument is left out of its own check, so «Văn B» comes first. The
    // closing advice must appear once, although both the list of other classes and the form
    // message end with it.
    EXPECT_FALSE(checked.ok);
    EXPECT_TRUE(checked.message.startsWith(
        QStringLiteral("Phát hiện trùng lịch với các lớp sau:\n• Trùng cùng phòng với lớp «Văn B»")));
    EXPECT_TRUE(checked.message.endsWith(QStringLiteral("\n\nVui lòng điều chỉnh phòng hoặc khung giờ.")));
    EXPECT_EQ(checked.message.count(QStringLiteral("Vui lòng")), 1);
}

TEST_F(RoomServiceTest, RoomNamesAreUniqueAmongActiveRoomsOfTheCenter) {
    // A negative capacity is stored as 0, and the name is trimmed before it is compared.
    const ServiceResult first = service.create_room(owner(), Document{{"name", " P101 "}, {"capacity", -3}});
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(RoomRepository().find_by_id(*first.id)->value(u"capacity"), Value(0));
    // This manager cannot see the owner's room, which has no campus, yet the name is refused:
    // uniqueness covers the whole center.
    const ActorScope manager_b{UserRole::BRANCH_MANAGER, center_a, campus_b, user_id};
    EXPECT_EQ(service.create_room(manager_b, Document{{"name", "P101"}}).message,
              QStringLiteral("Phòng «P101» đã tồn tại."));
    // Room names differ by letter case here, unlike in the clash check, where «p101» and «P101»
    // are one room.
    EXPECT_TRUE(service.create_room(owner(), Document{{"name", "p101"}, {"capacity", "30"}}).ok);
    EXPECT_EQ(service.create_room(owner(), Document{{"name", "  "}}).message,
              QStringLiteral("Nhập tên phòng học."));
    EXPECT_EQ(
        service.create_room({UserRole::GROUP_ADMIN, center_a, {}, user_id}, Document{{"name", "X"}}).message,
        QStringLiteral("Quản trị tổng chỉ được xem, không được tạo phòng học."));

    // Deleting keeps the record and marks it inactive, so the name can be used again.
    EXPECT_EQ(service.delete_room(owner(), *first.id).message, QStringLiteral("Đã vô hiệu hóa phòng học."));
    EXPECT_TRUE(service.create_room(owner(), Document{{"name", "P101"}}).ok)
        << "an inactive room frees its name";

    const QString b_room = *service.create_room(manager_b, Document{{"name", "B1"}}).id;
    EXPECT_EQ(service.update_room(owner(), b_room, Document{{"name", "p101"}}).message,
              QStringLiteral("Phòng «p101» đã tồn tại."));
    // A room of another campus is answered as not found, not as forbidden.
    EXPECT_EQ(service.update_room({UserRole::BRANCH_MANAGER, center_a, campus_a, user_id}, b_room, Document{})
                  .message,
              QStringLiteral("Không tìm thấy phòng học."));
    // A field missing from the data keeps its value, so the name stays «B1». The fraction of 25.7
    // is cut off, not rounded.
    EXPECT_EQ(
        service.update_room(manager_b, b_room, Document{{"capacity", 25.7}, {"is_active", true}}).message,
        QStringLiteral("Đã cập nhật phòng học."));
    const Document updated = *RoomRepository().find_by_id(b_room);
    EXPECT_EQ(updated.value(u"name"), Value("B1"));
    EXPECT_EQ(updated.value(u"capacity"), Value(25));

    QStringList seen;
    for (const Document& room : service.list_rooms(manager_b))
        seen << room.value(u"name").text();
    EXPECT_EQ(seen, QStringList{"B1"});
    // The three are «p101», the second «P101» and «B1». The deactivated room is not listed, and
    // the two without a campus are missing from the manager's list above.
    EXPECT_EQ(service.list_rooms(owner()).size(), 3u);
}

TEST_F(RoomServiceTest, ANewRoomLandsOnACampusOfTheActorsCenter) {
    const QString own_campus = add_branch(center_a, QStringLiteral("Cơ sở A"), QStringLiteral("A"));
    const QString sister_campus = add_branch(center_a, QStringLiteral("Cơ sở B"), QStringLiteral("B"));
    const QString foreign_campus = add_branch(center_b, QStringLiteral("Cơ sở ngoài"), QStringLiteral("X"));
    // Checks the creation and reads the campus back from the store, so the tests see what was
    // saved and not what was asked for.
    const auto campus_of = [](const ServiceResult& result) {
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        return RoomRepository().find_by_id(result.id.value_or(QString()))->value(u"branch_id").text();
    };

    // The campus-bound manager asks for another campus and still gets its own,
    // so the room stays in its list.
    const ActorScope manager{UserRole::BRANCH_MANAGER, center_a, own_campus, user_id};
    EXPECT_EQ(campus_of(service.create_room(manager, Document{{"name", "A1"}, {"branch_id", sister_campus}})),
              own_campus);
    EXPECT_EQ(service.list_rooms(manager).size(), 1u);
    EXPECT_EQ(campus_of(service.create_room(owner(), Document{{"name", "B1"}, {"branch_id", sister_campus}})),
              sister_campus);
    // Without a campus in the form, an owner's room belongs to none.
    EXPECT_EQ(campus_of(service.create_room(owner(), Document{{"name", "Chung"}})), QString());
    // A campus of another center, text that is no id and an id nobody has all get the same answer.
    for (const QString& wrong : {foreign_campus, QStringLiteral("not-an-id"), new_id().hex()})
        EXPECT_EQ(service.create_room(owner(), Document{{"name", "X"}, {"branch_id", wrong}}).message,
                  QStringLiteral("Không tìm thấy cơ sở."));
    // The rooms «A1», «B1» and «Chung» exist, so the three refused calls stored nothing.
    EXPECT_EQ(service.list_rooms(owner()).size(), 3u);
}

// A form's slots are checked together: each answer is what that slot alone
// gets, and the week's slots are read once per day asked, not once per slot.
TEST_F(RoomServiceTest, AFormIsCheckedAgainstEachDayReadOnce) {
    const QString math = add_class(QStringLiteral("Toán A"));
    const QString done = add_class(QStringLiteral("Đã xong"), {}, Document{{"class_status", "finished"}});
    add_slot(math, 0, "08:00", "09:30", "P101");
    add_slot(math, 0, "13:00", "14:00", "p102");
    add_slot(math, 2, "08:00", "09:30", " P101 ");
    // Same day, time and room as the slot before it, but of a finished class, so it must not
    // appear in any answer.
    add_slot(done, 2, "08:00", "09:30", "P101");
    std::vector<SlotQuery> queries;
    // The remainders mix days, times and rooms. Odd entries ask for 09:00-10:00 in P101. Even ones
    // ask for 13:30-14:30, in P102 when divisible by 4. Monday has clashes at both times, Tuesday
    // has none, and Wednesday has them in the morning.
    for (int i = 0; i < 30; ++i)
        queries.push_back({i % 3,
                           i % 2 ? QStringLiteral("09:00") : QStringLiteral("13:30"),
                           i % 2 ? QStringLiteral("10:00") : QStringLiteral("14:30"),
                           i % 4 ? QStringLiteral("P101") : QStringLiteral("P102"),
                           {},
                           {}});
    // Entry 5 is Wednesday 09:00 in P101 and would meet the class's own slot without this
    // exclusion.
    queries[5].exclude_class_id = math;

    std::map<QString, int> reads;
    count_reads(reads);
    // The connection is reset so that the next call opens one through the counting client.
    reset_connection_state();
    const std::vector<std::vector<Document>> together = service.find_schedule_conflicts(owner(), queries);
    // The counts are copied and the normal client restored before the single checks below, which
    // read the store as well.
    const std::map<QString, int> seen = reads;
    set_database_client_factory({});
    reset_connection_state();

    // Thirty slots fall on three days, so three reads are enough.
    EXPECT_EQ(seen.at(QStringLiteral("schedule_slots")), 3) << "one read per day asked";
    EXPECT_EQ(seen.at(QStringLiteral("classrooms")), 1);
    ASSERT_EQ(together.size(), queries.size());
    int clashing = 0;
    for (size_t i = 0; i < queries.size(); ++i) {
        QStringList ids, alone;
        for (const Document& clash : together[i])
            ids << clash.value(u"_id").text();
        for (const Document& clash : service.find_schedule_conflicts(owner(), queries[i]))
            alone << clash.value(u"_id").text();
        // The ids must match in order too, not just in number.
        EXPECT_EQ(ids, alone) << i;
        clashing += ids.isEmpty() ? 0 : 1;
    }
    EXPECT_EQ(together[3].size(), 1u) << "Monday 09:00 in P101 meets the 08:00 class";
    EXPECT_TRUE(together[5].empty()) << "the class's own slots never clash";
    // Guards against two empty answers agreeing everywhere. With this data twelve entries clash:
    // eight on Monday and four on Wednesday.
    EXPECT_GT(clashing, 3);
}
