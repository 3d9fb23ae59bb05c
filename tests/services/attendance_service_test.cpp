/*
 * Runs the attendance service on a classroom fixture, once per store, and checks which session a
 * save reaches, what it refuses, in which words, and which audit entry it leaves. The
 * parameterized tests make a class with add_class, save through save_session, and read back
 * through the service's queries or by counting audit texts. Sessions build up within a test, so
 * later expectations depend on earlier saves. One test swaps the process-wide database client
 * factory to count operations and must put it back before it returns. The last test needs no
 * store: it hands hand-built documents to the pure functions for labels, statuses and months.
 */
#include "services/attendance_service.h"

#include "models/attendance.h"
#include "services/classroom_fixture.h"
#include "support/counting_database.h"
#include "support/seams.h"

namespace {

// Makes a record as a caller sends it: the student id stays text here, although the class
// documents further down hold ObjectIds.
Document attendance_record(const QString& student, const char* status) {
    return Document{{"student_id", student}, {"status", status}};
}

}  // namespace

// The bool parameter reaches the base fixture through use_local_store, so one test body states the
// same expectations for both stores.
class AttendanceServiceTest : public ClassroomServiceTest, public ::testing::WithParamInterface<bool> {
protected:
    bool use_local_store() const override { return GetParam(); }

    // Faults are static state that outlives the fixture object. They are cleared before the base
    // teardown so that its own work, and the next test, do not meet a refusing server.
    void TearDown() override {
        FileServerFaults::clear();
        ClassroomServiceTest::TearDown();
    }

    // Counts by the exact action text. A wrong number, label or class name in the entry gives 0,
    // so an expected 1 checks the whole sentence and also that it was written once.
    qint64 audits(const QString& action) {
        return store(QStringLiteral("audit_logs"))->count_documents(Document{{"action", action}});
    }

    AttendanceService attendance;
    // Valid ids, new for each test because the framework builds a new fixture object each time.
    // The tests using them store no student under them, and the saves still succeed.
    const QString a = new_id().hex();
    const QString b = new_id().hex();
    const QString c = new_id().hex();
    const QString d = new_id().hex();
};

// A session is found again by class, calendar day and label. Saving on the same three updates it,
// and moving a different session onto them is refused.
TEST_P(AttendanceServiceTest, OneSessionPerClassDayAndLabel) {
    const QString id = add_class(QStringLiteral("Toán A"), campus_a);
    SaveSessionInput input{Value("2026-03-10T15:00:00"),
                           QStringLiteral("Buổi 3"),
                           {attendance_record(a, "present"), attendance_record(b, "trial"),
                            attendance_record(c, "absent"), attendance_record(d, "excused")}};
    const ServiceResult first = attendance.save_session(owner(), id, input);
    ASSERT_TRUE(first.ok) << first.message.toStdString();
    // The summary counts present and trial as attending, which gives 2, and absent as 1. The
    // excused student is in neither number, so 2 and 1 do not add up to the four records.
    EXPECT_EQ(audits(QStringLiteral("Tạo điểm danh lớp Toán A (Buổi 3): 2 đi học, 1 vắng học")), 1);

    // The first save had 15:00 on this day and this one has no time. Both reduce to 10 March, so
    // no session_id is needed to reach the stored session.
    input.session_date = Value("2026-03-10");
    // The list sent replaces the stored one and is not merged into it: four records become one,
    // and the total below is 1.
    input.records = {attendance_record(a, "absent")};
    const ServiceResult second = attendance.save_session(owner(), id, input);
    // The same id together with a single listed session shows an update. The id alone would not
    // rule out a second copy.
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(audits(QStringLiteral("Cập nhật điểm danh lớp Toán A (Buổi 3): 0 đi học, 1 vắng học")), 1);
    const std::vector<Document> sessions = attendance.list_sessions(owner(), id);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(AttendanceService::summarize_session(sessions[0]).total, 1) << "omitted records go";

    // The lookup applies the same reduction as the save: 23:00 still means 10 March, and the
    // blanks around the label are trimmed.
    EXPECT_TRUE(attendance.get_session_for_date(owner(), id, Value("2026-03-10T23:00:00"),
                                                QStringLiteral(" Buổi 3 ")));
    EXPECT_FALSE(attendance.get_session_for_date(owner(), id, Value("2026-03-10"), QStringLiteral("Buổi 4")));

    // Moving another session onto that day and label is refused, not a second copy.
    const ServiceResult other =
        attendance.save_session(owner(), id, {Value("2026-03-12"), QStringLiteral("Buổi 4"), {}});
    // With a session_id set, the save addresses that session and the day and label become its new
    // place, so they have to be free.
    SaveSessionInput move{Value("2026-03-10"), QStringLiteral("Buổi 3"), {}};
    move.session_id = *other.id;
    EXPECT_EQ(attendance.save_session(owner(), id, move).message,
              QStringLiteral("Lớp đã có buổi «Buổi 3» ngày 10/03/2026."));
    // Buổi 5 is free on 10 March, so the session of 12 March moves there. The class then holds 2
    // sessions, the first one and the moved one, not 3.
    move.session_label = QStringLiteral("Buổi 5");
    EXPECT_TRUE(attendance.save_session(owner(), id, move).ok);
    EXPECT_EQ(attendance.list_sessions(owner(), id).size(), 2u);

    // A label of blanks counts as no label and is stored as the default text, so the stored
    // session still has something to show.
    const ServiceResult blank =
        attendance.save_session(owner(), id, {Value("2026-03-14"), QStringLiteral("  "), {}});
    EXPECT_EQ(attendance.get_session(owner(), *blank.id)->value(u"session_label"), Value("Buổi học"));
}

// Follows one session from open to closed by a comment to ended, then tries the refusals by role,
// class and input. The input object is reused and changed step by step, so the order of the blocks
// matters.
TEST_P(AttendanceServiceTest, ACommentOrAnEndingClosesTheSession) {
    // The class names the teacher's own profile. The class made further down has no teacher_id and
    // lies on another campus, and the same account is refused there.
    const QString id = add_class(QStringLiteral("Toán A"), campus_a,
                                 Document{{"teacher_id", *to_object_id(QStringView(teacher_profile))}});
    // The notes are three blanks on purpose: they must not count as a comment, or the next save
    // would already be refused.
    SaveSessionInput input{Value("2026-03-10"),
                           QStringLiteral("Buổi 1"),
                           {attendance_record(a, "present")},
                           QStringLiteral("   ")};
    ASSERT_TRUE(attendance.save_session(teacher(), id, input).ok);
    // This save is still accepted because the stored session is open when it arrives. It is the
    // comment it stores that closes the session for the saves after it.
    input.notes = QStringLiteral("Lớp học tốt");
    const ServiceResult closing = attendance.save_session(teacher(), id, input);
    ASSERT_TRUE(closing.ok) << "blanks did not close it";
    // Emptying the notes in the input does not reopen anything. The stored session decides whether
    // it is closed, not what the caller sends.
    input.notes.clear();
    EXPECT_EQ(attendance.save_session(teacher(), id, input).message,
              QStringLiteral("Buổi học đã kết thúc, không thể sửa điểm danh."));
    // Ending is the one change shown here that passes on a session already closed by a comment. It
    // sets is_ended and adds ended_at.
    input.is_ended = true;
    input.notes = QStringLiteral("Kết thúc");
    EXPECT_TRUE(attendance.save_session(teacher(), id, input).ok);
    const Document ended = *attendance.get_session(teacher(), *closing.id);
    EXPECT_EQ(ended.value(u"is_ended"), Value(true));
    EXPECT_TRUE(ended.contains(u"ended_at"));
    // The ending has an action text of its own, apart from those for creating and updating. The
    // one present record gives the counts 1 and 0.
    EXPECT_EQ(audits(QStringLiteral("Kết thúc buổi học lớp Toán A (Buổi 1): 1 đi học, 0 vắng học")), 1);

    // The flag has to be a real boolean: the number 1 and the text "true" leave a session open,
    // and so does having no session at all.
    EXPECT_FALSE(AttendanceService::is_session_closed(Document{{"is_ended", 1}}));
    EXPECT_FALSE(AttendanceService::is_session_closed(Document{{"is_ended", "true"}}));
    EXPECT_FALSE(AttendanceService::is_session_closed(std::nullopt));

    const QString other_class = add_class(QStringLiteral("Văn B"), campus_b);
    // Saved by the owner to get a real session id from a different class. It is used below and is
    // also the one session left in the final count.
    const ServiceResult foreign =
        attendance.save_session(owner(), other_class, {Value("2026-03-10"), {}, {}});
    EXPECT_EQ(attendance.save_session(teacher(), other_class, input).message,
              QStringLiteral("Không có quyền điểm danh lớp này."));
    // The id exists but belongs to Văn B, while the save names Toán A. The answer is "not found",
    // so an id from one class does not open a session through another class.
    SaveSessionInput by_id = input;
    by_id.session_id = *foreign.id;
    EXPECT_EQ(attendance.save_session(teacher(), id, by_id).message,
              QStringLiteral("Không tìm thấy buổi điểm danh."));
    EXPECT_EQ(attendance.save_session({UserRole::GROUP_ADMIN, center, {}, user_id}, id, input).message,
              QStringLiteral("Quản trị tổng chỉ được xem điểm danh, không được sửa."));
    // Day/month/year is how messages print a date, but it is not accepted as input, where the
    // other saves use year-month-day.
    EXPECT_EQ(attendance.save_session(owner(), id, {Value("10/03/2026"), {}, {}}).message,
              QStringLiteral("Invalid session_date"));
    // One unreadable student id refuses the save as a whole, with the bare field name in the
    // message.
    EXPECT_EQ(
        attendance
            .save_session(owner(), id,
                          {Value("2026-03-11"), {}, {attendance_record(QStringLiteral("x"), "present")}})
            .message,
        QStringLiteral("Invalid student_id"));

    // Finished classes leave the history.
    store(CLASSROOMS)
        ->update_one(Document{{"_id", *to_object_id(QStringView(id))}},
                     Document{{"$set", Document{{"class_status", "finished"}}}});
    // Only the class document was changed. Its session drops out because the class is finished,
    // and the 1 that remains is the session of Văn B.
    EXPECT_TRUE(attendance.list_all_sessions(owner(), id).empty());
    EXPECT_EQ(attendance.list_all_sessions(owner()).size(), 1u);
}

// Puts an upper limit on the database traffic of one save, both when it creates a session by its
// key and when it updates one by id.
TEST_P(AttendanceServiceTest, ASaveIsAHandfulOfStoreOperations) {
    // The counting client wraps the server connection, so the run on the local store has nothing
    // to count.
    if (GetParam())
        GTEST_SKIP() << "counted on the server";
    const QString id = add_class(QStringLiteral("Toán A"), campus_a);
    QStringList operations;
    // The factory and the clients it makes hold a reference to the local list operations. They
    // have to be replaced before this function returns.
    set_database_client_factory([&operations](const QString& uri) {
        return std::make_unique<CountingClient>(uri, [&operations](const QString& collection, bool write) {
            operations << collection + (write ? QStringLiteral(" write") : QStringLiteral(" read"));
        });
    });
    // Drops the connection opened while the class was added, so that the next access builds its
    // client through the new factory.
    reset_connection_state();

    const SaveSessionInput input{
        Value("2026-03-10"), QStringLiteral("Buổi 1"), {attendance_record(a, "present")}};
    const ServiceResult created = attendance.save_session(owner(), id, input);
    ASSERT_TRUE(created.ok);
    // A copy is taken before the list is cleared, because the counting callback goes on appending
    // to the same list during the second save.
    const QStringList on_create = operations;
    operations.clear();
    SaveSessionInput by_id = input;
    by_id.session_id = *created.id;
    ASSERT_TRUE(attendance.save_session(owner(), id, by_id).ok);
    const QStringList on_update = operations;
    // An empty factory and a second reset end the counting, so nothing still refers to operations
    // when it goes out of scope.
    set_database_client_factory({});
    reset_connection_state();

    // The class, the recorded students (one read, for their center and join
    // day), the key, the write and the audit entry (with the read of the
    // acting account's name when nobody is signed in); the data version's own
    // upkeep is not the save's.
    const auto own = [](QStringList ops) {
        // Entries begin with the collection's name, so a prefix test drops both the reads and the
        // writes of the version's upkeep. The list is taken by value and the failure text can
        // still show every operation.
        ops.removeIf([](const QString& op) { return op.startsWith(CENTER_SYNC_STATE_COLLECTION); });
        return ops;
    };
    // A ceiling and not an exact count: a save that needs fewer operations still passes.
    EXPECT_LE(own(on_create).size(), 7) << on_create.join(u',').toStdString();
    EXPECT_LE(own(on_update).size(), 7) << on_update.join(u',').toStdString();
}

// A class first entered on 19/12 that began on 01/12: students put on it that
// day join on 19/12, and an earlier lesson has no place for them.
TEST_P(AttendanceServiceTest, AStudentWhoJoinedAfterTheDayIsNotRecordedAndTheAnswerSaysSo) {
    // Both students get the same admission date, 19/12/2025. The only difference between them is
    // the join day kept on the class, and that is what the results below turn on.
    const auto student = [&](const char* name) {
        const ObjectId id = new_id();
        store(QStringLiteral("students"))
            ->insert_one(Document{{"_id", id},
                                  {"center_id", *to_object_id(QStringView(center))},
                                  {"full_name", name},
                                  {"admission_date", "19/12/2025"}});
        // The hex text serves twice: as the id in the attendance records and as the key in the
        // class's student_joined_at map.
        return id.hex();
    };
    const QString late = student("Lê Muộn");
    const QString early = student("Trần Sớm");
    // The early student joined the class on 01/12 although the admission date says 19/12. Being
    // recorded for 18/12 below shows that the class's own join day is the one that counts.
    const QString id = add_class(
        QStringLiteral("Toán A"), campus_a,
        Document{{"student_ids", Array{*to_object_id(QStringView(late)), *to_object_id(QStringView(early))}},
                 {"student_joined_at", Document{{late, "19/12/2025"}, {early, "01/12/2025"}}}});

    // With the only student joining a day after the lesson, no record is left to store. The save
    // then fails as a whole and does not create an empty session.
    const ServiceResult nobody = attendance.save_session(
        owner(), id, {Value("2025-12-18"), QStringLiteral("Buổi 3"), {attendance_record(late, "present")}});
    EXPECT_FALSE(nobody.ok);
    EXPECT_EQ(
        nobody.message,
        QStringLiteral("Chưa lưu điểm danh: ngày 18/12/2025 trước ngày vào lớp của cả 1 học viên được điểm "
                       "danh (Lê Muộn). Chọn ngày học khác, hoặc xếp lại học viên vào lớp với ngày vào lớp "
                       "đúng."));
    EXPECT_TRUE(attendance.list_sessions(owner(), id).empty());
    EXPECT_EQ(store(QStringLiteral("audit_logs"))->count_documents(Document{{"module", "attendance"}}), 0);

    // A mixed list is saved in part: the late student is dropped and named in the message, and the
    // early one is kept. The result is ok, so a caller learns of the gap from the message and the
    // count.
    const ServiceResult some =
        attendance.save_session(owner(), id,
                                {Value("2025-12-18"),
                                 QStringLiteral("Buổi 3"),
                                 {attendance_record(late, "present"), attendance_record(early, "absent")}});
    ASSERT_TRUE(some.ok) << some.message.toStdString();
    EXPECT_EQ(some.message,
              QStringLiteral("Đã lưu điểm danh cho 1 học viên. Không ghi cho 1 học viên vào lớp "
                             "sau ngày 18/12/2025: Lê Muộn."));
    // Counts the records stored, 1, not the 2 that were sent.
    EXPECT_EQ(some.count, 1);
    const Array records = attendance.get_session(owner(), *some.id)->value(u"records").as_array();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].as_document().value(u"student_id").text(), early);

    // From the join day on, everyone counts and the answer is the plain one.
    const ServiceResult all =
        attendance.save_session(owner(), id,
                                {Value("2025-12-19"),
                                 QStringLiteral("Buổi 4"),
                                 {attendance_record(late, "present"), attendance_record(early, "present")}});
    // The join day itself is allowed: a lesson on 19/12 is not before 19/12, so both students are
    // recorded.
    EXPECT_EQ(all.message, QStringLiteral("Lưu điểm danh thành công."));
    // The count stays unset when nobody was left out, which tells the plain answer from a partial
    // one without reading the text.
    EXPECT_FALSE(all.count.has_value());
}

INSTANTIATE_TEST_SUITE_P(Stores, AttendanceServiceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the runs readable names in place of index numbers, so a
                             // failure shows at once which store it came from.
                             return info.param ? "LocalCopy" : "Server";
                         });

TEST(AttendanceSessions, DayLabelsStatusesAndMonths) {
    // The first record has a status. The second has none and carries blanks around its id, which
    // the status checks below use.
    const Document march_7{{"session_date", DateTime::from_civil(2025, 3, 7)},
                           {"session_label", "Buổi 3"},
                           {"records", Array{Document{{"student_id", "s1"}, {"status", "excused"}},
                                             Document{{"student_id", " s2 "}}}}};
    // The day comes first and the label goes on a second line. Without a label there is no line
    // break, and without a date a fixed word stands in.
    EXPECT_EQ(session_day_label(march_7), QStringLiteral("07/03\nBuổi 3"));
    EXPECT_EQ(session_day_label(Document{{"session_date", "2025-03-07"}}), QStringLiteral("07/03"));
    EXPECT_EQ(session_day_label(Document{}), QStringLiteral("Ngày"));
    EXPECT_EQ(AttendanceService::format_session_date(Value(DateTime::from_civil(2025, 3, 7))),
              QStringLiteral("07/03/2025"));
    EXPECT_EQ(AttendanceService::format_session_date(Value("2025-03-07T00:00:00")),
              QStringLiteral("07/03/2025"));
    // Text that is no date is cut to ten characters, the length of dd/mm/yyyy: "không đọc được"
    // keeps its first nine characters and the blank after them.
    EXPECT_EQ(AttendanceService::format_session_date(Value("không đọc được")), QStringLiteral("không đọc "));

    // The join day wins over the record: joining on 10/03 makes 07/03 "not enrolled" even though a
    // status is stored. Joining on 07/03 itself lets the stored status through.
    EXPECT_EQ(status_for_student(march_7, QStringLiteral("s1"), Value("10/03/2025")),
              ATTENDANCE_NOT_ENROLLED);
    EXPECT_EQ(status_for_student(march_7, QStringLiteral("s1"), Value("07/03/2025")), ATTENDANCE_EXCUSED);
    // Also shows that the stored id is trimmed before it is compared, since the record holds " s2
    // ".
    EXPECT_EQ(status_for_student(march_7, QStringLiteral("s2")), ATTENDANCE_PRESENT)
        << "no status reads as present";
    // A student missing from the records reads as absent, unlike one recorded without a status. A
    // blank id gets no status at all.
    EXPECT_EQ(status_for_student(march_7, QStringLiteral("s3")), ATTENDANCE_ABSENT);
    EXPECT_EQ(status_for_student(march_7, QStringLiteral(" ")), std::nullopt);

    // Given newest first, with Buổi 10 ahead of Buổi 2, so that the expected order cannot come
    // from leaving the input as it was.
    const std::vector<Document> sessions{
        Document{{"session_date", "2025-04-01"}, {"session_label", "Buổi 1"}},
        Document{{"session_date", "2025-03-31"}, {"session_label", "Buổi 10"}},
        Document{{"session_date", "2025-03-31"}, {"session_label", "Buổi 2"}},
        Document{{"session_date", "2025-03-02"}, {"session_label", "Buổi 1"}},
        Document{{"session_date", "hôm qua"}},
    };
    QStringList kept;
    for (const Document& s : filter_sessions_by_month(sessions, 3, 2025))
        kept << s.value(u"session_date").text() + u' ' + s.value(u"session_label").text();
    // Sorted by day, then by the number in the label: as plain text "Buổi 10" would come before
    // "Buổi 2". The April session and the one with an unreadable date are dropped.
    EXPECT_EQ(kept, (QStringList{"2025-03-02 Buổi 1", "2025-03-31 Buổi 2", "2025-03-31 Buổi 10"}));
}
