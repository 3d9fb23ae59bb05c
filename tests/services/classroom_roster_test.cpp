#include "services/classroom_fixture.h"

#include "core/date_time.h"
#include "models/student.h"
#include "support/collections.h"
#include "support/counting_database.h"
#include "support/fixed_times.h"
#include "support/object_ids.h"
#include "support/seams.h"
#include "support/step_scheduler.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>

namespace {

// The one refusal a group administrator gets from adding, removing, recording a leave and
// transferring alike, so the tests share the text.
const QString OVERSIGHT = QStringLiteral("Quản trị tổng chỉ được xem, không được thay đổi dữ liệu.");

}  // namespace

class RosterTest : public ClassroomServiceTest {
protected:
    // Stores a student without going through the service, so a test can set up states the service
    // would refuse. An empty in_center means the fixture's own center, and an empty campus leaves
    // the student bound to none.
    QString add_student(const QString& name, const QString& campus = {}, const QString& in_center = {},
                        const Document& extra = {}) {
        StudentFields fields;
        fields.branch_id = campus;
        Document doc = build_student_doc(in_center.isEmpty() ? center : in_center, name, fields);
        // Extra fields go on after the builder's and so win over its defaults. The _id is set
        // later still, so an _id passed in extra would be overwritten; add_class does it the other
        // way round.
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        const ObjectId id = new_id();
        doc.set(QStringLiteral("_id"), id);
        store(STUDENTS)->insert_one(doc);
        return id.hex();
    }

    // A student that is not found comes back as an empty Document instead of failing on an empty
    // optional. A check that a field is null therefore does not prove by itself that the student
    // exists.
    Document student(const QString& id) {
        return store(STUDENTS)->find_one(Document{{QStringLiteral("_id"), oid(id)}}).value_or(Document{});
    }

    // The roster as id texts, sorted, and the join map as stored.
    QStringList roster(const QString& class_id) {
        QStringList ids;
        // The class must exist, since the optional from stored() is dereferenced unchecked.
        // Entries may be object ids or text; text() brings both to the same hex form. Duplicates
        // are kept, so the size of the result counts entries and not students.
        const Array entries = stored(class_id)->value(u"student_ids").as_array();
        for (const Value& entry : entries)
            ids << entry.text().trimmed();
        ids.sort();
        return ids;
    }
    // Keys are student ids as hex text and values are days as text. Like roster(), it needs a
    // class that exists.
    Document joined(const QString& class_id) {
        return stored(class_id)->value(u"student_joined_at").as_document();
    }

    // Reads the whole collection, of whatever center or campus, so an empty result shows that no
    // record was written under any scope.
    std::vector<Document> all(const QString& collection) { return store(collection)->find({}, {}); }

    // Takes its list by value so that literals and sums of lists can be passed. Expected rosters
    // go through it because ids are generated, and their order need not be the order the test
    // names them in.
    static QStringList sorted(QStringList ids) {
        ids.sort();
        return ids;
    }

    // Carries a center like the owner does, so its refusals come from the role and not from a
    // missing center.
    ActorScope group_admin() const { return {UserRole::GROUP_ADMIN, center, {}, user_id}; }
    // Same center and user as the owner, but bound to one campus, which leaves the campus as the
    // cause of a different outcome.
    ActorScope manager_of(const QString& campus) const {
        return {UserRole::BRANCH_MANAGER, center, campus, user_id};
    }
};

// The rows cover every mix of listed or not and dated or not. A join day is written only where
// none is stored, while the student's class and teacher pointers are set on each add.
TEST_F(RosterTest, AddingRecordsAJoinDayOnceAndAlwaysPointsTheStudentHere) {
    // Holds the service's clock at 10 March 2026, which is why a new student without a given day
    // gets 10/03/2026.
    const ScopedClock clock(march_tenth);
    const QString fresh = add_student(QStringLiteral("Nguyễn An"));
    const QString typed = add_student(QStringLiteral("Trần Bình"));
    const QString listed = add_student(QStringLiteral("Lê Chi"));
    const QString listed_no_day = add_student(QStringLiteral("Phạm Dũng"));
    // Starts out pointing at an id that belongs to no class here. The add must replace that
    // pointer even though this student is already on the roster with a day.
    const QString dated = add_student(QStringLiteral("Võ Em"), {}, {},
                                      Document{{QStringLiteral("current_class_id"), new_id()}});
    // Kept as an object id because the test expects the student's teacher_id to be stored in that
    // form, not as text.
    const ObjectId main_teacher = oid(teacher_profile);
    // Listed ones as the local copy writes them (text) and as the server does.
    const QString id = add_class(
        QStringLiteral("Toán A"), campus_a,
        Document{{QStringLiteral("teacher_id"), main_teacher},
                 {QStringLiteral("student_ids"), Array{listed, listed_no_day, oid(dated)}},
                 {QStringLiteral("student_joined_at"), Document{{dated, QStringLiteral("05/01/2026")}}}});

    // The rows run in order against one class and build on each other. The last one adds the first
    // row's student again with 03/03/2026 and must still find 10/03/2026, the day written by the
    // first row.
    const struct {
        const char* label;
        QString student;
        QString joined_at;
        QString day;  // empty: no entry
    } rows[] = {
        {"new, without a day: today", fresh, {}, QStringLiteral("10/03/2026")},
        {"new, with a day: kept as typed", typed, QStringLiteral(" 1/9/2025 "), QStringLiteral("1/9/2025")},
        {"listed without a day, given one", listed, QStringLiteral("01/09/2025"),
         QStringLiteral("01/09/2025")},
        {"listed without a day, given none", listed_no_day, {}, {}},
        {"an existing day is never replaced", dated, QStringLiteral("02/02/2026"),
         QStringLiteral("05/01/2026")},
        {"adding again changes nothing", fresh, QStringLiteral("03/03/2026"), QStringLiteral("10/03/2026")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Adding a listed student is a success with the usual message, not a refusal, so repeating
        // the call does no harm.
        const ServiceResult result = service.add_student(owner(), id, row.student, row.joined_at);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.message, QStringLiteral("Đã thêm học viên vào lớp."));
        // A missing entry reads as empty text, which matches the empty day of the row that is
        // listed without a day and given none. The service does not invent today's date for
        // someone who joined at an unknown time.
        EXPECT_EQ(joined(id).value(row.student).text(), row.day);
        EXPECT_EQ(student(row.student).value(u"current_class_id"), Value(oid(id)));
        EXPECT_EQ(student(row.student).value(u"teacher_id"), Value(main_teacher));
    }
    // Each student once, in the form it was stored in.
    EXPECT_EQ(roster(id), sorted({fresh, typed, listed, listed_no_day, dated}));
    // The first entry was seeded as text. It stays text, so an add neither rewrites an existing
    // entry as an object id nor puts a second one beside it.
    EXPECT_EQ(stored(id)->value(u"student_ids").as_array()[0], Value(listed));

    // A class without a main teacher clears the student's teacher.
    const QString untaught = add_class(QStringLiteral("Văn B"), campus_a);
    // The student still points at the first class and its teacher at this point, so both values
    // below have to change: one to the new class, the other to null.
    ASSERT_TRUE(service.add_student(owner(), untaught, fresh).ok);
    EXPECT_EQ(student(fresh).value(u"current_class_id"), Value(oid(untaught)));
    EXPECT_TRUE(student(fresh).value(u"teacher_id").is_null());
}

// Each row changes one thing that should stop the add. The campus rows differ in what is out of
// reach: a manager of campus B cannot see the class, while a manager of campus A sees the class
// but may not take a student of campus B.
TEST_F(RosterTest, AddRefusalsWriteNothing) {
    const QString id = add_class(QStringLiteral("Toán A"), campus_a);
    const QString in_a = add_student(QStringLiteral("Ở cơ sở A"), campus_a);
    const QString in_b = add_student(QStringLiteral("Ở cơ sở B"), campus_b);
    const QString foreign = add_student(QStringLiteral("Trung tâm khác"), {}, other_center);

    const struct {
        const char* label;
        ActorScope actor;
        QString student;
        QString message;
    } rows[] = {
        {"group administrator", group_admin(), in_a, OVERSIGHT},
        {"teacher", teacher(), in_a, QStringLiteral("Giáo viên không được thêm học viên vào lớp.")},
        {"class of another campus", manager_of(campus_b), in_b, QStringLiteral("Không tìm thấy lớp.")},
        {"no such student", owner(), new_id().hex(), QStringLiteral("Không tìm thấy học viên.")},
        {"malformed student id", owner(), QStringLiteral("abc"), QStringLiteral("Không tìm thấy học viên.")},
        {"student of another center", owner(), foreign, QStringLiteral("Học viên không thuộc cơ sở này.")},
        {"student of another campus", manager_of(campus_a), in_b,
         QStringLiteral("Học viên không thuộc cơ sở này.")},
    };
    // The rows share one class, so the checks after the loop cover them all: a single write by any
    // refused call would show up on the roster or in the join map.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const ServiceResult result = service.add_student(row.actor, id, row.student);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, row.message);
    }
    EXPECT_EQ(roster(id), QStringList{});
    EXPECT_TRUE(joined(id).empty());
    // This student was tried by the group administrator and the teacher. A refusal must leave the
    // student document alone too, not just the class.
    EXPECT_TRUE(student(in_a).value(u"current_class_id").is_null());

    // A student without a center is taken; the campus's own manager adds its student.
    const QString centerless = add_student(QStringLiteral("Chưa có trung tâm"));
    // The builder writes a center and the helper can only set fields, so the center has to be
    // removed by a separate update.
    store(STUDENTS)->update_one(
        Document{{QStringLiteral("_id"), oid(centerless)}},
        Document{{QStringLiteral("$unset"), Document{{QStringLiteral("center_id"), ""}}}});
    EXPECT_TRUE(service.add_student(owner(), id, centerless).ok);
    // The same student and class were refused to other actors above, so this success shows that it
    // was the actor that decided.
    EXPECT_TRUE(service.add_student(manager_of(campus_a), id, in_a).ok);
    EXPECT_EQ(roster(id), sorted({centerless, in_a}));
}

// Covers the clean-up when a student goes: every roster entry in either id form, the join day, and
// the current class only if it is this one.
TEST_F(RosterTest, RemovingAndLeavingCleanEitherIdFormAndKeepAnotherCurrentClass) {
    const ScopedClock clock(march_tenth);
    const QString as_text = add_student(QStringLiteral("Nguyễn An"));
    const QString elsewhere = add_student(QStringLiteral("Trần Bình"));
    const QString leaving = add_student(QStringLiteral("Lê Chi"));
    const QString other = add_class(QStringLiteral("Văn B"), campus_b);
    // Four entries for three students: as_text is listed twice as text, the other two once as
    // object ids. The size check after the refusals counts on this.
    const QString id = add_class(
        QStringLiteral("Toán A"), campus_a,
        Document{{QStringLiteral("student_ids"), Array{as_text, oid(elsewhere), oid(leaving), as_text}},
                 {QStringLiteral("student_joined_at"), Document{{as_text, QStringLiteral("01/09/2025")},
                                                                {elsewhere, QStringLiteral("01/09/2025")},
                                                                {leaving, QStringLiteral("01/09/2025")}}}});
    // The pointer is text here, as opposed to the object id in the next update. Removal must
    // recognise its own class in this form as well and clear it.
    store(STUDENTS)->update_one(
        Document{{QStringLiteral("_id"), oid(as_text)}},
        Document{{QStringLiteral("$set"), Document{{QStringLiteral("current_class_id"), id}}}});
    // This student is listed in the class under test but points at another one, which is the
    // pointer the removal has to keep.
    store(STUDENTS)->update_one(
        Document{{QStringLiteral("_id"), oid(elsewhere)}},
        Document{{QStringLiteral("$set"), Document{{QStringLiteral("current_class_id"), oid(other)}}}});
    // Already listed with a day, so this add puts in no new entry and only sets the student's
    // current class. The later leave then has a pointer to clear.
    ASSERT_TRUE(service.add_student(owner(), id, leaving).ok);  // points it here

    // The refusals run before any successful removal, and the roster must still have all four
    // entries after them.
    EXPECT_EQ(service.remove_student(group_admin(), id, as_text).message, OVERSIGHT);
    EXPECT_EQ(service.remove_student(teacher(), id, as_text).message,
              QStringLiteral("Giáo viên không được xóa học viên khỏi lớp."));
    EXPECT_EQ(service.leave_student(group_admin(), id, leaving).message, OVERSIGHT);
    EXPECT_EQ(service.leave_student(teacher(), id, leaving).message,
              QStringLiteral("Giáo viên không được ghi nhận nghỉ học."));
    EXPECT_EQ(service.remove_student(manager_of(campus_b), id, as_text).message,
              QStringLiteral("Không tìm thấy lớp."));
    EXPECT_EQ(roster(id).size(), 4);

    // Stored twice as text: both entries go, with the join day and the
    // current class that pointed here.
    EXPECT_EQ(service.remove_student(owner(), id, as_text).message,
              QStringLiteral("Đã xóa học viên khỏi lớp."));
    EXPECT_EQ(roster(id), sorted({elsewhere, leaving}));
    EXPECT_FALSE(joined(id).contains(as_text));
    EXPECT_TRUE(student(as_text).value(u"current_class_id").is_null());
    // A second removal is refused instead of passing as a success, so the caller learns that
    // nothing was there to remove.
    EXPECT_EQ(service.remove_student(owner(), id, as_text).message,
              QStringLiteral("Học viên không thuộc lớp này."));

    ASSERT_TRUE(service.remove_student(owner(), id, elsewhere).ok);
    // Removal clears current_class_id only when it names the class the student is taken off.
    // Clearing it regardless would lose the link to a class the student still attends.
    EXPECT_EQ(student(elsewhere).value(u"current_class_id"), Value(oid(other)));

    // An accountant of campus B records a leave from a class of campus A:
    // the record is filed under the class's campus.
    const ActorScope accountant{UserRole::ACCOUNTANT, center, campus_b, user_id};
    // The role alone would do, as the next calls show; without a center in the scope there is
    // nowhere to file the record.
    EXPECT_EQ(service.leave_student({UserRole::ACCOUNTANT, {}, {}, user_id}, id, leaving).message,
              QStringLiteral("Không xác định được cơ sở."));
    // An id that names no student and a student who is off the roster get different messages. The
    // second case uses as_text, who was removed above.
    EXPECT_EQ(service.leave_student(accountant, id, new_id().hex()).message,
              QStringLiteral("Không tìm thấy lớp hoặc học viên."));
    EXPECT_EQ(service.leave_student(accountant, id, as_text).message,
              QStringLiteral("Học viên không thuộc lớp này."));
    // The date is left empty, so the record must take it from the clock. The reason and the notes
    // are stored as given.
    const ServiceResult left = service.leave_student(
        accountant, id, leaving, {{}, QStringLiteral("Chuyển nhà"), QStringLiteral("Gọi lại sau")});
    EXPECT_EQ(left.message, QStringLiteral("Đã ghi nhận nghỉ học cho Lê Chi."));
    EXPECT_EQ(roster(id), QStringList{});
    EXPECT_TRUE(joined(id).empty());
    EXPECT_TRUE(student(leaving).value(u"current_class_id").is_null());

    const std::vector<Document> leaves = all(QStringLiteral("class_leaves"));
    // Exactly one record, so none of the refused leaves above wrote one.
    ASSERT_EQ(leaves.size(), 1u);
    const Document& leave = leaves[0];
    EXPECT_EQ(leave.value(u"leave_date"), Value("10/03/2026"));
    // The accountant belongs to campus B, but the class's campus A goes on the record. Filing by
    // the actor would hide the leave from the manager of the class's campus.
    EXPECT_EQ(leave.value(u"branch_id"), Value(oid(campus_a)));
    EXPECT_EQ(leave.value(u"center_id"), Value(oid(center)));
    EXPECT_EQ(leave.value(u"student_id"), Value(oid(leaving)));
    EXPECT_EQ(leave.value(u"class_id"), Value(oid(id)));
    // Names are stored beside the ids, and the history test below reads them straight from the
    // records.
    EXPECT_EQ(leave.value(u"student_name"), Value("Lê Chi"));
    EXPECT_EQ(leave.value(u"class_name"), Value("Toán A"));
    EXPECT_EQ(leave.value(u"reason"), Value("Chuyển nhà"));
    EXPECT_EQ(leave.value(u"notes"), Value("Gọi lại sau"));
    EXPECT_EQ(leave.value(u"recorded_by"), Value(oid(user_id)));
    // The log is matched on its full text, which holds the student's and the class's names, and
    // must have one entry for this leave.
    EXPECT_EQ(store(QStringLiteral("audit_logs"))
                  ->count_documents(
                      Document{{QStringLiteral("action"), QStringLiteral("HV nghỉ học Lê Chi — lớp Toán A")},
                               {QStringLiteral("module"), QStringLiteral("classes")}}),
              1);

    // A class of no campus files the leave under the actor's own campus.
    const QString shared = add_class(QStringLiteral("Chung"), {},
                                     Document{{QStringLiteral("student_ids"), Array{oid(leaving)}}});
    // The class has no campus to lend, so the actor's campus B is used. The given day, 01/03/2026,
    // is kept instead of the clock's 10/03/2026.
    ASSERT_TRUE(
        service.leave_student(accountant, shared, leaving, {QStringLiteral("01/03/2026"), {}, {}}).ok);
    // The third argument narrows the history to one class. Without it the earlier leave from the
    // other class would be returned as well.
    const std::vector<Document> second = service.list_leave_history(owner(), {}, shared);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].value(u"branch_id"), Value(oid(campus_b)));
    EXPECT_EQ(second[0].value(u"leave_date"), Value("01/03/2026"));
}

// Two dates are in play. The transfer record keeps the day the caller gave, while the target's
// join map gets the day on the clock.
TEST_F(RosterTest, ATransferJoinsTheTargetTodayAndRecordsTheGivenDay) {
    const ScopedClock clock(march_tenth);
    const QString moving = add_student(QStringLiteral("Nguyễn An"), campus_a);
    const QString not_listed = add_student(QStringLiteral("Trần Bình"), campus_a);
    const QString source = add_class(
        QStringLiteral("Toán A"), campus_a,
        Document{{QStringLiteral("student_ids"), Array{moving}},
                 {QStringLiteral("student_joined_at"), Document{{moving, QStringLiteral("01/09/2025")}}}});
    const QString target = add_class(QStringLiteral("Toán nâng cao"), campus_a,
                                     Document{{QStringLiteral("teacher_id"), oid(assistant_profile)}});
    // Used for the refusals and for the successful transfer, so the refused calls fail with
    // details that are otherwise accepted.
    const RosterEventDetails dated{QStringLiteral("01/03/2026"), QStringLiteral("Đổi giờ học"), {}};

    const struct {
        const char* label;
        ActorScope actor;
        QString student;
        QString from;
        QString to;
        QString message;
    } refusals[] = {
        {"group administrator", group_admin(), moving, source, target, OVERSIGHT},
        {"teacher", teacher(), moving, source, target,
         QStringLiteral("Giáo viên không được chuyển lớp học viên.")},
        // Ids that name nothing: the check comes before any look-up.
        {"same class", owner(), moving, QStringLiteral("x"), QStringLiteral("x"),
         QStringLiteral("Lớp đích trùng lớp hiện tại.")},
        {"no center",
         {UserRole::CENTER_OWNER, {}, {}, user_id},
         moving,
         source,
         target,
         QStringLiteral("Không xác định được cơ sở.")},
        {"target not visible", manager_of(campus_b), moving, source, target,
         QStringLiteral("Không tìm thấy lớp hoặc học viên.")},
        {"not on the source roster", owner(), not_listed, source, target,
         QStringLiteral("Học viên không thuộc lớp nguồn.")},
    };
    // All rows run before the one good transfer. The rosters and the empty class_transfers
    // collection are checked once afterwards, which covers every row.
    for (const auto& row : refusals) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(service.transfer_student(row.actor, row.student, row.from, row.to, dated).message,
                  row.message);
    }
    EXPECT_EQ(roster(source), QStringList{moving});
    EXPECT_EQ(roster(target), QStringList{});
    EXPECT_TRUE(all(QStringLiteral("class_transfers")).empty());

    const ServiceResult moved = service.transfer_student(owner(), moving, source, target, dated);
    EXPECT_EQ(moved.message, QStringLiteral("Đã chuyển Nguyễn An sang lớp Toán nâng cao."));
    EXPECT_EQ(roster(source), QStringList{});
    // The source loses the join day along with the roster entry, so a later return to that class
    // starts without an old date.
    EXPECT_TRUE(joined(source).empty());
    EXPECT_EQ(roster(target), QStringList{moving});
    // The clock's 10/03/2026, not the 01/03/2026 passed in the details and not the 01/09/2025 the
    // student had in the source.
    EXPECT_EQ(joined(target).value(moving), Value("10/03/2026"));
    EXPECT_EQ(student(moving).value(u"current_class_id"), Value(oid(target)));
    // The teacher follows the class: the target's main teacher is set on the student.
    EXPECT_EQ(student(moving).value(u"teacher_id"), Value(oid(assistant_profile)));

    const std::vector<Document> records = all(QStringLiteral("class_transfers"));
    ASSERT_EQ(records.size(), 1u);
    // The given day is on the record only; compare the join day checked above.
    EXPECT_EQ(records[0].value(u"transfer_date"), Value("01/03/2026"));
    EXPECT_EQ(records[0].value(u"from_class_id"), Value(oid(source)));
    EXPECT_EQ(records[0].value(u"to_class_id"), Value(oid(target)));
    EXPECT_EQ(records[0].value(u"from_class_name"), Value("Toán A"));
    EXPECT_EQ(records[0].value(u"to_class_name"), Value("Toán nâng cao"));
    EXPECT_EQ(records[0].value(u"reason"), Value("Đổi giờ học"));
    EXPECT_EQ(records[0].value(u"branch_id"), Value(oid(campus_a)));
    EXPECT_EQ(records[0].value(u"transferred_by"), Value(oid(user_id)));
    EXPECT_EQ(
        store(QStringLiteral("audit_logs"))
            ->count_documents(Document{
                {QStringLiteral("action"), QStringLiteral("Chuyển lớp Nguyễn An: Toán A → Toán nâng cao")}}),
        1);
}

// The add step applies the same student check as a plain add. Because it comes before the removal,
// its refusal leaves the source untouched and nothing has to be undone.
TEST_F(RosterTest, ARefusedAddStepLeavesTheStudentInTheSource) {
    // Listed in a class of campus A while the student belongs to campus B:
    // campus A's manager may see both classes but not add the student.
    const QString student_b = add_student(QStringLiteral("Nguyễn An"), campus_b);
    const QString source = add_class(QStringLiteral("Toán A"), campus_a,
                                     Document{{QStringLiteral("student_ids"), Array{oid(student_b)}}});
    const QString target = add_class(QStringLiteral("Văn A"), campus_a);

    EXPECT_EQ(service.transfer_student(manager_of(campus_a), student_b, source, target).message,
              QStringLiteral("Học viên không thuộc cơ sở này."));
    EXPECT_EQ(roster(source), QStringList{student_b});
    EXPECT_EQ(roster(target), QStringList{});
    EXPECT_TRUE(all(QStringLiteral("class_transfers")).empty());
}

// The ids must be compared as ids and not as raw text. Otherwise a transfer to the same class
// would find the student already listed, then remove that entry and leave the student in no class.
TEST_F(RosterTest, ATransferToTheSameClassWrittenAnotherWayIsRefused) {
    const QString lan = add_student(QStringLiteral("Lan"), campus_a);
    const QString a1 =
        add_class(QStringLiteral("A1"), campus_a, Document{{QStringLiteral("student_ids"), Array{oid(lan)}}});
    // Upper-case hex and surrounding spaces both still name the same class.
    for (const QString& written :
         QStringList{a1.toUpper(), QStringLiteral("  ") + a1 + QStringLiteral(" ")}) {
        SCOPED_TRACE(written.toStdString());
        EXPECT_EQ(service.transfer_student(owner(), lan, a1, written).message,
                  QStringLiteral("Lớp đích trùng lớp hiện tại."));
        // The odd spelling is also tried as the source, so normalising only the target would fail
        // here.
        EXPECT_EQ(service.transfer_student(owner(), lan, written, a1).message,
                  QStringLiteral("Lớp đích trùng lớp hiện tại."));
    }
    EXPECT_EQ(roster(a1), QStringList{lan});
    EXPECT_TRUE(all(QStringLiteral("class_transfers")).empty());
}

// Someone takes the student off the source between the transfer's add to the
// target and its removal from the source.
class TransferRaceTest : public RosterTest {
protected:
    // Clears the client factory and the connection state before the base teardown, so the hook on
    // classroom writes does not carry over into the next test.
    void TearDown() override {
        set_database_client_factory({});
        reset_connection_state();
        RosterTest::TearDown();
    }
};

// The source roster changes after the transfer has checked it. The target already has another
// student with a join day, to show that the undo takes back just the entry that was added.
TEST_F(TransferRaceTest, ARefusedRemovalTakesTheStudentOffTheTargetAgain) {
    const ScopedClock clock(march_tenth);
    const QString lan = add_student(QStringLiteral("Lan"), campus_a);
    const QString staying = add_student(QStringLiteral("Minh"), campus_a);
    const QString source =
        add_class(QStringLiteral("A1"), campus_a, Document{{QStringLiteral("student_ids"), Array{oid(lan)}}});
    const QString target = add_class(
        QStringLiteral("A2"), campus_a,
        Document{{QStringLiteral("student_ids"), Array{oid(staying)}},
                 {QStringLiteral("student_joined_at"), Document{{staying, QStringLiteral("01/09/2025")}}},
                 {QStringLiteral("teacher_id"), oid(assistant_profile)}});
    // The first classrooms write is the add to A2, the second the removal from A1.
    run_before_write(CLASSROOMS, 2, [&] {
        // The id is pulled as an object id because the source was seeded that way; $pull compares
        // by type as well, so text would match nothing. The transfer's own removal then finds no
        // entry.
        server_collection(CLASSROOMS)
            ->update_one(
                Document{{QStringLiteral("_id"), oid(source)}},
                Document{{QStringLiteral("$pull"), Document{{QStringLiteral("student_ids"), oid(lan)}}}});
    });
    // The set-up has already used a connection. Dropping it makes the transfer open a new one
    // after the hook was put in place.
    reset_connection_state();

    const ServiceResult moved = service.transfer_student(owner(), lan, source, target);
    EXPECT_FALSE(moved.ok);
    // This is the removal step's message. A transfer that finds the student missing at its first
    // check speaks of the source class instead.
    EXPECT_EQ(moved.message, QStringLiteral("Học viên không thuộc lớp này."));
    EXPECT_EQ(roster(source), QStringList{});
    EXPECT_EQ(roster(target), QStringList{staying});
    // The whole map is compared, so a leftover day for the moved student or a lost one for the
    // student who stays would both fail.
    EXPECT_EQ(joined(target), (Document{{staying, QStringLiteral("01/09/2025")}}));
    // The add had pointed the student at the target and its teacher. No class holds the student
    // any more, so both pointers must be empty again.
    EXPECT_EQ(student(lan).value(u"current_class_id"), Value());
    EXPECT_EQ(student(lan).value(u"teacher_id"), Value());
    EXPECT_TRUE(all(QStringLiteral("class_transfers")).empty());
}

// The three cases are a history by student, by class and for everything the actor may see. Two
// opposite transfers and two leaves from different campuses make the filters tell apart.
TEST_F(RosterTest, HistoriesFollowTheThreeCases) {
    qint64 now = march_tenth();
    // Each reading of the clock is one second later than the last, so the records get distinct
    // times and newest first has a single answer.
    const ScopedClock clock([&now] { return now += 1000; });
    const QString first = add_student(QStringLiteral("Nguyễn An"));
    const QString second = add_student(QStringLiteral("Trần Bình"));
    const QString third = add_student(QStringLiteral("Lê Chi"));
    // The third student is listed in both classes and so can leave both, giving one leave record
    // for each campus.
    const QString math = add_class(QStringLiteral("Toán A"), campus_a,
                                   Document{{QStringLiteral("student_ids"), Array{oid(first), oid(third)}}});
    const QString literature =
        add_class(QStringLiteral("Văn B"), campus_b,
                  Document{{QStringLiteral("student_ids"), Array{oid(second), oid(third)}}});

    ASSERT_TRUE(service.transfer_student(owner(), first, math, literature).ok);
    ASSERT_TRUE(service.transfer_student(owner(), second, literature, math).ok);
    ASSERT_TRUE(service.leave_student(owner(), math, third).ok);
    ASSERT_TRUE(service.leave_student(owner(), literature, third).ok);

    // Leave records have class_name and transfers from_class_name. A missing field reads as empty
    // text, so joining the two gives the class left for either kind.
    const auto names_of = [](const std::vector<Document>& records) {
        QStringList out;
        for (const Document& record : records)
            out << record.value(u"student_name").text() + QStringLiteral("@") +
                       record.value(u"class_name").text() + record.value(u"from_class_name").text();
        return out;
    };
    // The class's moves out and in, newest first.
    EXPECT_EQ(names_of(service.list_transfer_history(owner(), {}, math)),
              (QStringList{"Trần Bình@Văn B", "Nguyễn An@Toán A"}));
    // Only this student's transfer is listed, though both transfers touched the same two classes.
    EXPECT_EQ(names_of(service.list_transfer_history(owner(), first)), QStringList{"Nguyễn An@Toán A"});
    EXPECT_EQ(names_of(service.list_leave_history(owner())), (QStringList{"Lê Chi@Văn B", "Lê Chi@Toán A"}));
    // Campus-bound: only its campus's records, and no class of another campus.
    EXPECT_EQ(names_of(service.list_leave_history(manager_of(campus_a))), QStringList{"Lê Chi@Toán A"});
    // A transfer is filed under the source's campus. The move out of the campus B class is listed,
    // but the move into it from campus A is not.
    EXPECT_EQ(names_of(service.list_transfer_history(manager_of(campus_b))), QStringList{"Trần Bình@Văn B"});
    // Naming a class of another campus gives an empty list, not an error and not the manager's own
    // records.
    EXPECT_TRUE(service.list_leave_history(manager_of(campus_a), {}, literature).empty());
    // Another center's actor reads nothing of these students.
    const ActorScope stranger{UserRole::CENTER_OWNER, other_center, {}, user_id};
    // This student has two leave records, but knowing the id does not open them to another center.
    EXPECT_TRUE(service.list_leave_history(stranger, third).empty());
    EXPECT_TRUE(service.list_leave_history(stranger).empty());
    // Even the highest role gets nothing when its scope has no center.
    EXPECT_TRUE(service.list_transfer_history({UserRole::SUPER_ADMIN, {}, {}, {}}).empty());
}

// The same rules with the class data on the server stand-in and in the local
// copy (local mode).
class RosterStoresTest : public RosterTest, public ::testing::WithParamInterface<bool> {
protected:
    // The base SetUp asks this before it adds the teacher profiles, so they land in the same store
    // as the classes and students.
    bool use_local_store() const override { return GetParam(); }
};

// Campus limits and teacher links are decided from stored ids in mixed forms, and must come out
// the same whichever store answers.
TEST_P(RosterStoresTest, VisibilityIsTheSameInBothStores) {
    // The second teacher is linked as text and the main one as an object id, so the assistant is
    // found only if both forms are matched.
    const QString in_a =
        add_class(QStringLiteral("Toán A"), campus_a,
                  Document{{QStringLiteral("teacher_id"), oid(teacher_profile)},
                           {QStringLiteral("teacher_ids"), Array{oid(teacher_profile), assistant_profile}}});
    add_class(QStringLiteral("Văn B"), campus_b);

    ListClassesOptions other_campus;
    other_campus.branch_id = campus_b;
    // The option asks for campus B, but a manager bound to campus A still gets that campus. The
    // filter cannot widen the actor's scope.
    EXPECT_EQ(names(service.list_classes(manager_of(campus_a), other_campus)), QStringList{"Toán A"});
    EXPECT_EQ(names(service.list_classes(assistant())), QStringList{"Toán A"});
    EXPECT_TRUE(service.get_class(assistant(), in_a));
    // A teacher account without a profile. Classes link to profiles and not to accounts, so there
    // is nothing to match and the result must be empty, not the whole center.
    const ActorScope bare{UserRole::TEACHER, center, {}, bare_teacher_user};
    EXPECT_TRUE(service.list_classes(bare).empty());
    EXPECT_FALSE(service.get_class(bare, in_a));
}

// The join-day guard names the entry by a dotted path; both stores must
// resolve it, or a day given on re-adding is never written.
TEST_P(RosterStoresTest, AStudentReAddedWithAJoinDayGetsItInBothStores) {
    const ScopedClock clock(march_tenth);
    const QString blank = add_student(QStringLiteral("Nguyễn An"));
    const QString left = add_student(QStringLiteral("Trần Bình"));
    // An import left an empty entry for one listed student.
    const QString id =
        add_class(QStringLiteral("Toán A"), campus_a,
                  Document{{QStringLiteral("student_ids"), Array{oid(blank)}},
                           {QStringLiteral("student_joined_at"), Document{{blank, QString()}}}});

    // An empty entry counts as no day and is filled in. A guard that only asked whether the key
    // exists would keep it blank for good.
    ASSERT_TRUE(service.add_student(owner(), id, blank, QStringLiteral("01/09/2025")).ok);
    EXPECT_EQ(joined(id).value(blank), Value("01/09/2025"));

    ASSERT_TRUE(service.add_student(owner(), id, left, QStringLiteral("02/09/2025")).ok);
    // Removal has to delete the entry itself. If 02/09/2025 stayed behind, the next add would
    // treat it as an existing day and ignore 05/03/2026.
    ASSERT_TRUE(service.remove_student(owner(), id, left).ok);
    EXPECT_FALSE(joined(id).contains(left));
    ASSERT_TRUE(service.add_student(owner(), id, left, QStringLiteral("05/03/2026")).ok);
    EXPECT_EQ(joined(id).value(left), Value("05/03/2026"));
    EXPECT_EQ(roster(id), sorted({blank, left}));
}

// Two threads add different students to one class. If an add read the roster and wrote it back
// whole, it could drop the other thread's entries.
TEST_P(RosterStoresTest, ConcurrentAddsToOneClassAllLand) {
    const QString id = add_class(QStringLiteral("Toán A"), campus_a);
    constexpr int PER_THREAD = 20;
    QStringList firsts;
    QStringList seconds;
    for (int i = 0; i < PER_THREAD; ++i) {
        firsts << add_student(QStringLiteral("Học viên 1-%1").arg(i));
        seconds << add_student(QStringLiteral("Học viên 2-%1").arg(i));
    }

    // Counted atomically because both threads may add to it. The results are checked on the main
    // thread once they have ended.
    std::atomic<int> failures = 0;
    const auto adder = [&](const QStringList& ids) {
        // The id list is copied into the thread; the class id, the counter and the fixture are
        // used by reference, so they must outlive both threads.
        return QThread::create([&, ids] {
            // Each thread has its own service object, so the two share the store and not the state
            // of one service.
            ClassroomService own;
            for (const QString& student_id : ids)
                if (!own.add_student(owner(), id, student_id).ok)
                    ++failures;
        });
    };
    std::unique_ptr<QThread> one(adder(firsts));
    std::unique_ptr<QThread> two(adder(seconds));
    one->start();
    two->start();
    // Waits at most 60 seconds for each thread, so a deadlock fails the test instead of hanging
    // it.
    ASSERT_TRUE(one->wait(60000));
    ASSERT_TRUE(two->wait(60000));

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(roster(id), sorted(firsts + seconds));
    // Two threads with 20 students each must leave 40 join days. The roster check above would pass
    // even if a write to this map were lost.
    EXPECT_EQ(joined(id).size(), 2 * PER_THREAD);
}

// Two changes of one student's classes at once (two transfers out of one
// class, or a transfer and a leave), played in every order of their roster
// and student writes: whichever wins, the rosters hold the student once and
// its class pointers name the class that holds it, with that class's teacher.
TEST_P(RosterStoresTest, ConcurrentMovesOfOneStudentLeaveItsClassNamed) {
    const ScopedClock clock(march_tenth);
    // Decides which of the two changes goes on at each step, so the orders are played on purpose
    // and not left to thread timing.
    StepScheduler scheduler;
    using WriteHook = std::function<void(const QString&)>;
    // The hook hands control to the scheduler at each roster or student write. Writes to other
    // collections, such as the transfer records, are no switching points, which keeps the number
    // of orders down.
    const ScopedSeam<&set_repository_write_hook, WriteHook> hook([&](const QString& collection) {
        if (collection == CLASSROOMS || collection == STUDENTS)
            scheduler.step();
    });
    // In a transfer this text comes from the removal step, after the add to the target. A transfer
    // that finds the student gone at its first check has a different text.
    const QString refused_removal = QStringLiteral("Học viên không thuộc lớp này.");

    for (const bool second_is_leave : {false, true}) {
        SCOPED_TRACE(second_is_leave ? "transfer and leave" : "two transfers");
        QString lan;
        QString source;
        QString first_target;
        QString second_target;
        std::vector<ServiceResult> results(2);
        // Counted over all orders of one pair, so it lives outside make and check.
        int undone = 0;
        // Runs before every order and builds a new student and new classes, so no order sees what
        // another one left. The variables are declared outside because the two changes and the
        // check use them by reference.
        const auto make = [&] {
            lan = add_student(QStringLiteral("Lan"), campus_a);
            source = add_class(QStringLiteral("A1"), campus_a,
                               Document{{QStringLiteral("student_ids"), Array{oid(lan)}},
                                        {QStringLiteral("teacher_id"), oid(teacher_profile)}});
            // The student starts out pointing at the source and its teacher. A change that forgot
            // the pointers would leave these values behind and fail the check.
            store(STUDENTS)->update_one(
                Document{{QStringLiteral("_id"), oid(lan)}},
                Document{{QStringLiteral("$set"),
                          Document{{QStringLiteral("current_class_id"), oid(source)},
                                   {QStringLiteral("teacher_id"), oid(teacher_profile)}}}});
            first_target = add_class(QStringLiteral("A2"), campus_a,
                                     Document{{QStringLiteral("teacher_id"), oid(assistant_profile)}});
            // A3 has no teacher while A2 has one, so the teacher_id shows which transfer had the
            // last word.
            second_target = add_class(QStringLiteral("A3"), campus_a);
            results.assign(2, ServiceResult{});
            return std::vector<std::function<void()>>{
                [&] { results[0] = ClassroomService().transfer_student(owner(), lan, source, first_target); },
                [&] {
                    // Note the argument order: a leave takes the class first and then the student,
                    // a transfer the student first and then the two classes.
                    results[1] = second_is_leave ? ClassroomService().leave_student(owner(), source, lan)
                                                 : ClassroomService().transfer_student(owner(), lan, source,
                                                                                       second_target);
                }};
        };
        const auto check = [&](const StepScheduler::Trace& trace) {
            // Puts the order that was played into any failure message, so a failing one can be
            // told from the rest.
            SCOPED_TRACE(::testing::PrintToString(trace.chosen));
            // Exactly one change may succeed. Two successes would move one student twice, and two
            // failures would lose the move.
            ASSERT_NE(results[0].ok, results[1].ok)
                << results[0].message.toStdString() << " / " << results[1].message.toStdString();
            const int winner = results[0].ok ? 0 : 1;
            if (results[1 - winner].message == refused_removal)
                ++undone;
            // Empty when the leave wins, as the student is then in no class. When a transfer wins
            // it is that transfer's target.
            const QString held_by = winner == 0 ? first_target : second_is_leave ? QString() : second_target;
            // Just the first target has a teacher. A win by the second transfer or by the leave
            // must leave the teacher empty.
            const QString teacher = winner == 0 ? assistant_profile : QString();
            EXPECT_FALSE(roster(source).contains(lan));
            for (const QString& target : {first_target, second_target}) {
                // A3 takes no part when the second change is a leave.
                if (second_is_leave && target == second_target)
                    continue;
                // Holds for both targets: the winner's must list the student, and the loser's must
                // not, even if the loser had already added to it. The join map is held to the same
                // rule.
                EXPECT_EQ(roster(target).contains(lan), target == held_by);
                EXPECT_EQ(joined(target).contains(lan), target == held_by);
            }
            const Document moved = student(lan);
            // A cleared pointer reads as empty text, so the same comparison serves a won leave and
            // a won transfer.
            EXPECT_EQ(moved.value(u"current_class_id").text(), held_by);
            EXPECT_EQ(moved.value(u"teacher_id").text(), teacher);
        };
        // Plays the pair once per order, with make before it and check after it, and returns how
        // many orders there were.
        const int orders = scheduler.every_order(make, check);
        EXPECT_FALSE(scheduler.escaped());
        // Some orders reach the undo of an add whose removal was refused.
        EXPECT_GT(undone, 0) << orders << " orders";
        // Writes the number of orders to the test report under a separate key for each pair, where
        // a change in the number of write steps can be noticed.
        RecordProperty(second_is_leave ? "transfer_and_leave_orders" : "two_transfer_orders", orders);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, RosterStoresTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LocalCopy" : "Server";
                         });
