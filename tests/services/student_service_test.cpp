#include "services/student_service.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "models/student.h"
#include "support/collections.h"
#include "support/server_fixture.h"
#include "utils/display_dates.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

// Keeps the order of the rows, so comparing with an expected list checks the sorting along with
// the selection.
QStringList student_names(const std::vector<Document>& students) {
    QStringList out;
    for (const Document& student : students)
        out << student.string(u"full_name");
    return out;
}

}  // namespace

class StudentServiceTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        center = add_center(QStringLiteral("Trung tâm Sao Mai"), true);
        campus_a = add_branch(center, QStringLiteral("Cơ sở A"), QStringLiteral("A"));
        campus_b = add_branch(center, QStringLiteral("Cơ sở B"), QStringLiteral("B"));
    }

    ActorScope owner() const { return {UserRole::CENTER_OWNER, center, {}, user_id}; }
    // The third field ties the actor to one campus. The other helpers leave it empty, which for
    // the owner means the whole center.
    ActorScope manager_of_a() const { return {UserRole::BRANCH_MANAGER, center, campus_a, user_id}; }
    // Reads aside, this role serves the refusal cases: creating, editing, toggling, deleting and
    // adding notes are each turned down for it.
    ActorScope group_admin() const { return {UserRole::GROUP_ADMIN, center, {}, user_id}; }
    ActorScope teacher() const { return {UserRole::TEACHER, center, {}, user_id}; }

    // A stored student, straight on the server.
    QString seed(const QString& name, const QString& branch = {}, const QString& admission = {},
                 const Document& extra = {}) {
        StudentFields fields;
        fields.branch_id = branch;
        fields.admission_date = admission;
        Document doc = build_student_doc(center, name, fields);
        // Applied after the builder, so an extra can override a default such as is_active or add a
        // field the builder is not given, like current_class_id.
        for (const auto& [key, value] : extra)
            doc.set(key, value);
        const ObjectId id = new_id();
        // Set after the extras, so the id returned is the one stored even if an extra carried its
        // own. The row holds an ObjectId, while callers get the hex text that the service methods
        // take.
        doc.set(QStringLiteral("_id"), id);
        server_collection(STUDENTS)->insert_one(doc);
        return id.hex();
    }

    // The id must be valid ObjectId hex, since the conversion is dereferenced unchecked. An empty
    // result means that the student is no longer stored.
    std::optional<Document> stored(const QString& id) {
        return server_collection(STUDENTS)->find_one(
            Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}});
    }

    // Reads the log with no filter or sort, so the tests that compare several entries count on
    // getting them back in the order they were written.
    QStringList audit_actions() {
        QStringList out;
        for (const Document& entry : server_collection(QStringLiteral("audit_logs"))->find({}, {}))
            out << entry.string(u"action");
        return out;
    }

    // The campus really exists and its id is well formed, so when the service refuses it, the
    // reason is the center it belongs to.
    QString foreign_branch() {
        const QString other =
            add_center(QStringLiteral("Trung tâm khác"), true, Document{{QStringLiteral("code"), "TT09"}});
        return add_branch(other, QStringLiteral("Cơ sở ngoài"), QStringLiteral("X"));
    }

    StudentService service;
    QString center;
    QString campus_a;
    QString campus_b;
};

TEST_F(StudentServiceTest, PagesMatchTheKeywordLiterallyWithinTheAdmissionYears) {
    // Read as a regex, "(a)" would also find "Lê AA"; read literally it finds the first and third
    // names, and the year filter then drops the one from 2021.
    seed(QStringLiteral("Lê (A)"), campus_a, QStringLiteral("05/09/2023"));
    // Admission dates may be stored day first or in ISO order, and the year filter has to
    // recognise both: this row is one of the five counted for 2023.
    seed(QStringLiteral("Lê AA"), campus_a, QStringLiteral("2023-09-01"));
    seed(QStringLiteral("Lê (A) cũ"), campus_a, QStringLiteral("05/09/2021"));
    for (int i = 0; i < 3; ++i)
        seed(QStringLiteral("Trần %1").arg(i), campus_a, QStringLiteral("01/06/2023"));

    // Parentheses are characters of the name, not a regex group.
    StudentListFilter years;
    // Both ends are inclusive, so equal bounds select a single year.
    years.year_from = 2023;
    years.year_to = 2023;
    const StudentPageResult literal = service.list_students_page(owner(), QStringLiteral("(a)"), years);
    EXPECT_EQ(student_names(literal.rows), QStringList{QStringLiteral("Lê (A)")});
    EXPECT_EQ(literal.total, 1);

    // Page size 2 over the five 2023 students: the last page holds one, a
    // page past the end none, and both still count all five.
    const StudentPageResult last = service.list_students_page(owner(), {}, years, 2, 2);
    // Page 2 at size 2 skips four rows and leaves one of the five. The total comes from the filter
    // alone and does not depend on the page asked for.
    EXPECT_EQ(last.rows.size(), 1u);
    EXPECT_EQ(last.total, 5);
    const StudentPageResult beyond = service.list_students_page(owner(), {}, years, 9, 2);
    EXPECT_TRUE(beyond.rows.empty());
    EXPECT_EQ(beyond.total, 5);
    // A negative page is the first; an oversized page is held to 200.
    EXPECT_EQ(service.list_students_page(owner(), {}, years, -3, 1000).rows.size(), 5u);
    // A small size makes the clamping of the page visible: the first two rows come back, not an
    // empty page or a negative skip.
    EXPECT_EQ(service.list_students_page(owner(), {}, years, -3, 2).rows.size(), 2u);
}

TEST_F(StudentServiceTest, ListsStayInsideTheActorsScope) {
    const QString own = seed(QStringLiteral("Học viên A"), campus_a);
    const QString other = seed(QStringLiteral("Học viên B"), campus_b);
    // Inactive and in the other campus, so it separates the plain campus filter from the one that
    // asks for active students only.
    const QString off =
        seed(QStringLiteral("Đã nghỉ"), campus_b, {}, Document{{QStringLiteral("is_active"), false}});
    // No classroom is stored under this id. The class filter below is met by the student's own
    // current_class_id.
    const QString cls = new_id().hex();
    // Seeded after "Học viên A" and therefore expected ahead of it in the manager's list.
    seed(QStringLiteral("Trong lớp"), campus_a, {},
         Document{{QStringLiteral("current_class_id"), *to_object_id(QStringView(cls))}});

    // The manager asks for the other campus and still gets only his own.
    StudentListFilter other_campus;
    other_campus.branch_id = campus_b;
    EXPECT_EQ(student_names(service.list_students(manager_of_a(), {}, other_campus)),
              (QStringList{QStringLiteral("Trong lớp"), QStringLiteral("Học viên A")}));
    // The owner may narrow to a campus, and to active students only.
    other_campus.active_only = true;
    EXPECT_EQ(student_names(service.list_students(owner(), {}, other_campus)),
              QStringList{QStringLiteral("Học viên B")});

    // A teacher sees nothing without a class, and by class only its students.
    EXPECT_TRUE(service.list_students(teacher()).empty());
    // The total obeys the scope as well, so an actor who may see no rows is not told how many
    // there are.
    EXPECT_EQ(service.list_students_page(teacher()).total, 0);
    StudentListFilter by_class;
    by_class.class_id = cls;
    EXPECT_EQ(student_names(service.list_students(teacher(), {}, by_class)),
              QStringList{QStringLiteral("Trong lớp")});
    // Not a valid ObjectId. The list must come back empty; dropping the unusable filter would show
    // the owner every student instead.
    by_class.class_id = QStringLiteral("không-phải-id");
    EXPECT_TRUE(service.list_students(owner(), {}, by_class).empty());

    // A limit of 0 still reads one student.
    EXPECT_EQ(service.list_students(owner(), {}, {}, 0).size(), 1u);

    // Single students follow the same campus rule; another center sees none.
    EXPECT_TRUE(service.get_student(manager_of_a(), own));
    EXPECT_FALSE(service.get_student(manager_of_a(), other));
    // The empty list a teacher gets without a class does not carry over to single lookups: one
    // known id is enough, even for an inactive student.
    EXPECT_TRUE(service.get_student(teacher(), off));
    // Same user and same role as the owner, but another center, so the center in the scope is what
    // hides the students.
    const ActorScope stranger{
        UserRole::CENTER_OWNER,
        add_center(QStringLiteral("Khác"), false, Document{{QStringLiteral("code"), "TT02"}}),
        {},
        user_id};
    EXPECT_FALSE(service.get_student(stranger, own));
    EXPECT_TRUE(service.list_students(stranger).empty());
}

TEST_F(StudentServiceTest, CreationPlacesTheStudentAndFillsItsDefaults) {
    // The outer spaces, the campus and the blank date each test one rule: the audit text, the
    // manager's placement and the default admission date.
    Document data{{QStringLiteral("full_name"), QStringLiteral(" Nguyễn Văn An ")},
                  {QStringLiteral("branch_id"), campus_b},
                  {QStringLiteral("admission_date"), QStringLiteral("   ")}};
    const ServiceResult by_manager = service.create_student(manager_of_a(), data);
    ASSERT_TRUE(by_manager.ok) << by_manager.message.toStdString();
    EXPECT_EQ(by_manager.message, QStringLiteral("Tạo hồ sơ học viên thành công."));
    const std::optional<Document> placed = stored(*by_manager.id);
    ASSERT_TRUE(placed);
    // The manager asked for campus B, and the student lands in his own campus without an error.
    // The text id from the form is stored as an ObjectId.
    EXPECT_EQ(placed->value(u"branch_id"), Value(*to_object_id(QStringView(campus_a))));
    // A date made up of spaces counts as not given and is replaced by today's, in the display
    // format.
    EXPECT_EQ(placed->string(u"admission_date"), format_admission_date(QDate::currentDate()));
    EXPECT_EQ(placed->value(u"is_active"), Value(true));

    data.remove(u"branch_id");
    const ServiceResult by_owner = service.create_student(owner(), data);
    ASSERT_TRUE(by_owner.ok);
    // Without a campus the key is left out altogether, not stored as null or empty text.
    EXPECT_FALSE(stored(*by_owner.id)->contains(u"branch_id"));
    // The entry quotes the name as it was typed, outer spaces included, hence the two spaces after
    // the colon.
    EXPECT_EQ(audit_actions(), (QStringList{QStringLiteral("Tạo hồ sơ HV:  Nguyễn Văn An "),
                                            QStringLiteral("Tạo hồ sơ HV:  Nguyễn Văn An ")}));

    struct Refusal {
        ActorScope actor;
        QString message;
    };
    // The second actor has a role but no center, so there is nowhere to place the student. Neither
    // refusal may hand back an id.
    const std::vector<Refusal> refusals = {
        {group_admin(), QStringLiteral("Quản trị tổng chỉ được xem, không được thêm học viên.")},
        {ActorScope{UserRole::STAFF, {}, {}, user_id}, QStringLiteral("Không xác định được cơ sở.")},
    };
    for (const Refusal& refusal : refusals) {
        const ServiceResult result = service.create_student(refusal.actor, data);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, refusal.message);
        EXPECT_FALSE(result.id);
    }
    // A campus of another center would hide the student from its own center.
    Document foreign_campus = data;
    foreign_campus.set(QStringLiteral("branch_id"), foreign_branch());
    {
        const ServiceResult result = service.create_student(owner(), foreign_campus);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, QStringLiteral("Không tìm thấy chi nhánh."));
        EXPECT_FALSE(result.id);
    }
    // Just the two successful creations are stored; the three refused ones left no row.
    EXPECT_EQ(server_collection(STUDENTS)->count_documents({}), 2);
}

TEST_F(StudentServiceTest, EditsChangeOnlyTheFormsFields) {
    const QString cls = new_id().hex();
    const QString id =
        seed(QStringLiteral("Cũ"), campus_a, {},
             Document{{QStringLiteral("current_class_id"), *to_object_id(QStringView(cls))},
                      {QStringLiteral("learning_history"), Array{Document{{QStringLiteral("note"), "x"}}}}});
    // Two keys belong to the form, full_name and notes. The rest are ids, state and a foreign key
    // that this manager's edit has to ignore silently while the call still succeeds.
    const Document changes{{QStringLiteral("full_name"), QStringLiteral(" Mới ")},
                           {QStringLiteral("notes"), QStringLiteral("ghi chú")},
                           {QStringLiteral("center_id"), new_id()},
                           {QStringLiteral("_id"), new_id()},
                           {QStringLiteral("is_active"), false},
                           {QStringLiteral("learning_history"), Array{}},
                           {QStringLiteral("current_class_id"), QString()},
                           {QStringLiteral("branch_id"), campus_b},
                           {QStringLiteral("role"), QStringLiteral("SUPER_ADMIN")}};
    // Taken before the edit, so the kept fields are compared with what was really stored, types
    // included.
    const std::optional<Document> before = stored(id);
    const ServiceResult result = service.update_student(manager_of_a(), id, changes);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, QStringLiteral("Cập nhật hồ sơ học viên thành công."));
    const std::optional<Document> after = stored(id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->string(u"full_name"), QStringLiteral("Mới"));
    EXPECT_EQ(after->string(u"notes"), QStringLiteral("ghi chú"));
    // The _id needs no entry here: finding the row again under its old id already shows that it
    // was kept.
    for (const QStringView kept :
         {u"center_id", u"is_active", u"learning_history", u"current_class_id", u"branch_id"})
        EXPECT_EQ(after->value(kept), before->value(kept)) << kept.toString().toStdString();
    EXPECT_FALSE(after->contains(u"role"));
    // Editing writes no audit entry, unlike creating, toggling and deleting.
    EXPECT_TRUE(audit_actions().isEmpty());

    // Someone who sees every campus may move the student, or make it the whole center's.
    ASSERT_TRUE(service.update_student(owner(), id, Document{{QStringLiteral("branch_id"), campus_b}}).ok);
    EXPECT_EQ(stored(id)->value(u"branch_id"), Value(*to_object_id(QStringView(campus_b))));

    struct Refusal {
        ActorScope actor;
        QString student;
        QString message;
    };
    // Moving is held to campuses of the student's own center. The refusal must leave the campus
    // set by the previous step.
    const ServiceResult foreign =
        service.update_student(owner(), id, Document{{QStringLiteral("branch_id"), foreign_branch()}});
    EXPECT_FALSE(foreign.ok);
    EXPECT_EQ(foreign.message, QStringLiteral("Không tìm thấy chi nhánh."));
    EXPECT_EQ(stored(id)->value(u"branch_id"), Value(*to_object_id(QStringView(campus_b))));

    // The manager fails here because the owner has since moved the student to campus B. An id that
    // does not exist gets the same message, so the answer does not reveal whether a hidden student
    // exists.
    const std::vector<Refusal> refusals = {
        {group_admin(), id, QStringLiteral("Quản trị tổng chỉ được xem, không được sửa học viên.")},
        {manager_of_a(), id, QStringLiteral("Không có quyền cập nhật học viên này.")},
        {owner(), new_id().hex(), QStringLiteral("Không có quyền cập nhật học viên này.")},
    };
    for (const Refusal& refusal : refusals) {
        const ServiceResult refused = service.update_student(refusal.actor, refusal.student, changes);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, refusal.message);
    }
    EXPECT_EQ(stored(id)->string(u"full_name"), QStringLiteral("Mới"));
}

TEST_F(StudentServiceTest, ToggleFlipsTheActiveFlagAndRecordsIt) {
    const QString id = seed(QStringLiteral("Bình"), campus_a);
    // Removes the flag to imitate a row that never had one. Such a student counts as active, so
    // the first toggle must switch it off; treating a missing flag as false would switch it on.
    server_collection(STUDENTS)->update_one(
        Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}},
        Document{{QStringLiteral("$unset"), Document{{QStringLiteral("is_active"), ""}}}});

    const ServiceResult off = service.toggle_active(owner(), id);
    EXPECT_TRUE(off.ok);
    EXPECT_EQ(off.message, QStringLiteral("Đã vô hiệu hóa hồ sơ học viên."));
    EXPECT_EQ(stored(id)->value(u"is_active"), Value(false));
    const ServiceResult on = service.toggle_active(owner(), id);
    EXPECT_EQ(on.message, QStringLiteral("Đã kích hoạt hồ sơ học viên."));
    EXPECT_EQ(stored(id)->value(u"is_active"), Value(true));
    // One entry per successful toggle, each named after the new state, in the order of the calls.
    EXPECT_EQ(audit_actions(), (QStringList{QStringLiteral("Vô hiệu hóa hồ sơ HV: Bình"),
                                            QStringLiteral("Kích hoạt hồ sơ HV: Bình")}));

    const ServiceResult admin = service.toggle_active(group_admin(), id);
    EXPECT_EQ(admin.message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được đổi trạng thái học viên."));
    // For the manager of the other campus the student is reported as not found, the same answer a
    // missing id would deserve.
    const ServiceResult hidden =
        service.toggle_active(ActorScope{UserRole::BRANCH_MANAGER, center, campus_b, user_id}, id);
    EXPECT_FALSE(hidden.ok);
    EXPECT_EQ(hidden.message, QStringLiteral("Không tìm thấy học viên."));
    // Still on from the second toggle, so neither refused call flipped the flag.
    EXPECT_EQ(stored(id)->value(u"is_active"), Value(true));
}

TEST_F(StudentServiceTest, DeletionEmptiesEveryRosterThatNamesTheStudents) {
    const QString gone = seed(QStringLiteral("An"), campus_a);
    const QString also_gone = seed(QStringLiteral("Bình"), campus_a);
    const QString stays = seed(QStringLiteral("Chi"), campus_a);
    const ObjectId gone_id = *to_object_id(QStringView(gone));
    const ObjectId stays_id = *to_object_id(QStringView(stays));
    // Builds the map of joining dates, keyed by the student's hex id as text even where the roster
    // itself holds ObjectIds.
    const auto joined = [](const QStringList& keys) {
        Document map;
        for (const QString& key : keys)
            map.set(key, QStringLiteral("2024-01-01"));
        return map;
    };
    // Listed twice, once as text as older rosters hold it; the finished class is cleaned too.
    const ObjectId running = new_id();
    const ObjectId finished = new_id();
    const ObjectId untouched = new_id();
    auto classes = server_collection(QStringLiteral("classrooms"));
    // Removal has to match both forms of the id: if it looked for ObjectIds alone, the text entry
    // would survive and the roster would not end up empty.
    classes->insert_one(Document{{QStringLiteral("_id"), running},
                                 {QStringLiteral("center_id"), *to_object_id(QStringView(center))},
                                 {QStringLiteral("student_ids"), Array{gone_id, stays_id, gone}},
                                 {QStringLiteral("student_joined_at"), joined({gone, stays})}});
    // Has no center_id, so a cleanup limited to classes of the actor's center would miss it and
    // leave the deleted student listed.
    classes->insert_one(
        Document{{QStringLiteral("_id"), finished},
                 {QStringLiteral("status"), QStringLiteral("finished")},
                 {QStringLiteral("student_ids"), Array{*to_object_id(QStringView(also_gone))}},
                 {QStringLiteral("student_joined_at"), joined({also_gone})}});
    // Despite its name this class changes too: its one student is among those deleted, so its
    // roster is expected to be empty at the end.
    const Document other{{QStringLiteral("_id"), untouched},
                         {QStringLiteral("student_ids"), Array{stays_id}}};
    classes->insert_one(other);

    // Collects each progress call as done, total and label, so that the order of the phases can be
    // compared as well as the result.
    std::vector<std::tuple<qint64, qint64, QString>> steps;
    const ServiceResult result = service.delete_students(
        owner(), {gone, also_gone, stays},
        [&](qint64 done, qint64 total, const QString& label) { steps.emplace_back(done, total, label); });
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, QStringLiteral("Đã xóa vĩnh viễn 3 học viên."));
    EXPECT_EQ(result.count, 3);
    // The total is one step for the rosters plus one per student, so 4 for three. Rosters are
    // cleared before the first record goes, and each student is announced before being counted:
    // "1/3" is shown while done is still 1.
    const std::vector<std::tuple<qint64, qint64, QString>> expected = {
        {0, 4, QStringLiteral("Đang kiểm tra danh sách học viên…")},
        {0, 4, QStringLiteral("Đang gỡ 3 học viên khỏi các lớp…")},
        {1, 4, QStringLiteral("Đã gỡ khỏi lớp. Đang xóa hồ sơ…")},
        {1, 4, QStringLiteral("Đang xóa (1/3): An")},
        {2, 4, QStringLiteral("Đang xóa (2/3): Bình")},
        {3, 4, QStringLiteral("Đang xóa (3/3): Chi")},
        {4, 4, QStringLiteral("Hoàn tất xóa học viên.")},
    };
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(server_collection(STUDENTS)->count_documents({}), 0);

    // Fetches the class anew for each check. Its result is dereferenced directly, so it also
    // relies on deletion keeping the class rows themselves.
    const auto roster = [&](const ObjectId& id) {
        return classes->find_one(Document{{QStringLiteral("_id"), id}});
    };
    EXPECT_EQ(roster(running)->value(u"student_ids"), Value(Array{}));
    EXPECT_TRUE(roster(running)->value(u"student_joined_at").as_document().empty());
    EXPECT_EQ(roster(finished)->value(u"student_ids"), Value(Array{}));
    EXPECT_TRUE(roster(finished)->value(u"student_joined_at").as_document().empty());
    EXPECT_EQ(roster(untouched)->value(u"student_ids"), Value(Array{}));
    // Bulk deletion still leaves one entry per student, in the order the ids were passed.
    EXPECT_EQ(audit_actions(), (QStringList{QStringLiteral("Xóa vĩnh viễn hồ sơ HV: An"),
                                            QStringLiteral("Xóa vĩnh viễn hồ sơ HV: Bình"),
                                            QStringLiteral("Xóa vĩnh viễn hồ sơ HV: Chi")}));
}

TEST_F(StudentServiceTest, OneStudentLeavesItsRostersAndOthersStay) {
    const QString gone = seed(QStringLiteral("An"), campus_a);
    const QString stays = seed(QStringLiteral("Chi"), campus_a);
    const ObjectId cls = new_id();
    auto classes = server_collection(QStringLiteral("classrooms"));
    // Two students share the class, so removal has to pick out one id from the list and one key
    // from the map without resetting either.
    classes->insert_one(
        Document{{QStringLiteral("_id"), cls},
                 {QStringLiteral("student_ids"),
                  Array{*to_object_id(QStringView(gone)), *to_object_id(QStringView(stays))}},
                 {QStringLiteral("student_joined_at"),
                  Document{{gone, QStringLiteral("2024-01-01")}, {stays, QStringLiteral("2024-02-01")}}}});

    const ServiceResult result = service.delete_student(owner(), gone);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, QStringLiteral("Đã xóa hồ sơ học viên vĩnh viễn."));
    const std::optional<Document> after = classes->find_one(Document{{QStringLiteral("_id"), cls}});
    EXPECT_EQ(after->value(u"student_ids"), Value(Array{*to_object_id(QStringView(stays))}));
    // Compares the whole map: the deleted student's key is gone and the other one keeps its
    // original date.
    EXPECT_EQ(after->value(u"student_joined_at"), Value(Document{{stays, QStringLiteral("2024-02-01")}}));
    EXPECT_FALSE(stored(gone));

    struct Refusal {
        ActorScope actor;
        QString student;
        QString message;
    };
    // The last case repeats the deletion that succeeded above, so the owner is allowed to delete
    // but there is nothing left to find.
    const std::vector<Refusal> refusals = {
        {group_admin(), stays, QStringLiteral("Quản trị tổng chỉ được xem, không được xóa học viên.")},
        {teacher(), stays, QStringLiteral("Giáo viên không được xóa học viên.")},
        {owner(), gone, QStringLiteral("Không tìm thấy học viên.")},
    };
    for (const Refusal& refusal : refusals) {
        const ServiceResult refused = service.delete_student(refusal.actor, refusal.student);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, refusal.message);
        // A bulk call with a single id must give the same reason as the single call, not a general
        // "0/1" summary, and report that nothing was deleted.
        const ServiceResult bulk = service.delete_students(refusal.actor, {refusal.student});
        EXPECT_FALSE(bulk.ok);
        EXPECT_EQ(bulk.message, refusal.message);
        EXPECT_EQ(bulk.count, 0);
    }
    // The student named in the role refusals is still stored after both kinds of call.
    EXPECT_TRUE(stored(stays));
}

TEST_F(StudentServiceTest, BulkDeletionReportsWhatItCouldNotReach) {
    const QString first = seed(QStringLiteral("An"), campus_a);
    const QString elsewhere = seed(QStringLiteral("Bình"), campus_b);
    const QString second = seed(QStringLiteral("Chi"), campus_a);

    // The unreachable student stands between two reachable ones, so the run has to carry on past
    // it. A partial result still counts as ok, and the count holds only those deleted, 2 of 3.
    const ServiceResult partial = service.delete_students(manager_of_a(), {first, elsewhere, second});
    EXPECT_TRUE(partial.ok);
    EXPECT_EQ(partial.message, QStringLiteral("Đã xóa 2/3 học viên. Một số hồ sơ không xóa được."));
    EXPECT_EQ(partial.count, 2);
    EXPECT_TRUE(stored(elsewhere));

    // One id lies outside the manager's campus and the other is no id at all. With nothing
    // reachable the call fails as a whole instead of reporting 0/2.
    const ServiceResult none = service.delete_students(manager_of_a(), {elsewhere, QStringLiteral("x")});
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.message, QStringLiteral("Không tìm thấy học viên."));
    EXPECT_EQ(none.count, 0);
    // An empty selection has its own message, distinct from ids that were given but not found.
    const ServiceResult empty = service.delete_students(owner(), {});
    EXPECT_EQ(empty.message, QStringLiteral("Chưa chọn học viên nào."));
    EXPECT_EQ(empty.count, 0);
}

TEST_F(StudentServiceTest, LearningNotesAppendWithoutReplacingTheHistory) {
    // An existing entry is needed to tell appending from overwriting: it must still come first
    // afterwards.
    const QString id = seed(QStringLiteral("An"), campus_a, {},
                            Document{{QStringLiteral("learning_history"),
                                      Array{Document{{QStringLiteral("note"), QStringLiteral("cũ")}}}}});
    const ServiceResult added = service.add_learning_note(owner(), id, QStringLiteral("  Tiến bộ  "));
    ASSERT_TRUE(added.ok) << added.message.toStdString();
    EXPECT_EQ(added.message, QStringLiteral("Đã thêm ghi chú lịch sử học tập."));
    // An empty note is not refused; it is appended as an entry with empty text, which is why three
    // are expected below.
    EXPECT_TRUE(service.add_learning_note(owner(), id, QString()).ok);

    const Array history = stored(id)->value(u"learning_history").as_array();
    // Asserted, not just expected, because the lines below index up to the third entry.
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history[0].as_document().string(u"note"), QStringLiteral("cũ"));
    const Document note = history[1].as_document();
    EXPECT_EQ(note.string(u"note"), QStringLiteral("Tiến bộ"));
    EXPECT_EQ(note.string(u"author_id"), user_id);
    // The date is stored as text that must parse as ISO, and it carries no trailing Z, so readers
    // get no UTC marker with it.
    EXPECT_TRUE(DateTime::from_iso(note.string(u"date")));
    EXPECT_FALSE(note.string(u"date").endsWith(u'Z'));
    EXPECT_EQ(history[2].as_document().string(u"note"), QString());
    // Notes do not go to the audit log; the author and date inside each entry are their only
    // record.
    EXPECT_TRUE(audit_actions().isEmpty());

    EXPECT_EQ(service.add_learning_note(group_admin(), id, QStringLiteral("x")).message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được thêm ghi chú."));
    EXPECT_EQ(service
                  .add_learning_note(ActorScope{UserRole::BRANCH_MANAGER, center, campus_b, user_id}, id,
                                     QStringLiteral("x"))
                  .message,
              QStringLiteral("Không tìm thấy học viên."));
    // Both refused notes came after the two accepted ones, so the history must still hold three
    // entries.
    EXPECT_EQ(stored(id)->value(u"learning_history").as_array().size(), 3);
}
