/*
 * Hands service calls the ids of documents that do exist but lie outside the actor's center,
 * campus or class, and compares the refusal text and a full dump of the database. The fixture
 * builds a valid side and a foreign side, and its form helpers start from a complete input in
 * which one field is replaced. The table in the test holds each call as a function, so that it
 * runs between two dumps. A few calls with valid ids close the test, and they come last because
 * they do write.
 */
#include "core/json_codec.h"
#include "models/student.h"
#include "services/attendance_service.h"
#include "services/class_proposal_service.h"
#include "services/classroom_fixture.h"
#include "services/curriculum_service.h"
#include "services/grade_service.h"
#include "services/placement_service.h"
#include "services/student_service.h"
#include "support/collections.h"

#include <functional>

// Every call that takes the id of another document, handed the id of a
// document of another center (or, for a campus-bound actor, of another
// campus, or of another class of the same center): it must refuse and write
// nothing at all.
class OwnReferencesTest : public ClassroomServiceTest {
protected:
    void SetUp() override {
        ClassroomServiceTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the code below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        own_student = add_student(center, campus_a, "Nguyễn An");
        // Same center as the first student but another campus, so only a campus limit can refuse
        // this one.
        campus_b_student = add_student(center, campus_b, "Trần Bình");
        own_class = add_class(QStringLiteral("Toán A"), campus_a,
                              Document{{"student_ids", Array{*to_object_id(QStringView(own_student))}},
                                       {"student_joined_at", Document{{own_student, "01/12/2025"}}}});
        // The same student is on both rosters, so a session of this class used for the other one
        // cannot be refused over the student; the class mismatch is what remains.
        sibling_class = add_class(QStringLiteral("Toán B"), campus_a,
                                  Document{{"student_ids", Array{*to_object_id(QStringView(own_student))}},
                                           {"student_joined_at", Document{{own_student, "01/12/2025"}}}});
        SaveSessionInput lesson;
        // Later than the student's joining date in both classes.
        lesson.session_date = Value("2025-12-10");
        lesson.session_label = QStringLiteral("Buổi 1");
        lesson.records = {present(own_student)};
        const ServiceResult saved = attendance.save_session(owner(), sibling_class, lesson);
        ASSERT_TRUE(saved.ok) << saved.message.toStdString();
        sibling_session = *saved.id;

        // The foreign plan is made and attached through the services, which act for the center of
        // the scope, so this needs an owner of the other center.
        const ActorScope foreign_owner{UserRole::CENTER_OWNER, other_center, {}, new_id().hex()};
        foreign_student = add_student(other_center, foreign_campus, "Người Ngoài");
        foreign_teacher = add_document(TEACHERS, other_center, Document{{"full_name", "GV ngoài"}});
        foreign_room = add_document(QStringLiteral("rooms"), other_center, Document{{"name", "P1"}});
        foreign_file = add_document(QStringLiteral("files"), other_center, Document{{"file_name", "a.pdf"}});
        foreign_class = add_class(QStringLiteral("Lớp ngoài"), foreign_campus, {}, other_center);
        const ServiceResult plan =
            curriculum.create_plan(foreign_owner, QStringLiteral("Khung ngoài"), {},
                                   {Document{{"session_number", 1}, {"content", "Bí mật"}}});
        ASSERT_TRUE(plan.ok) << plan.message.toStdString();
        foreign_plan = *plan.id;
        // Attaching comes before listing: the lesson id is read from the class's own session list,
        // and the plan's single lesson is at index 0.
        ASSERT_TRUE(curriculum.attach_plan_to_class(foreign_owner, foreign_class, foreign_plan).ok);
        foreign_lesson = curriculum.list_sessions(foreign_owner, foreign_class).at(0).value(u"_id").text();
    }

    // Writes straight to the collection, so a student can be placed in either center without an
    // actor who is allowed to do it.
    QString add_student(const QString& owner_center, const QString& campus, const char* name) {
        StudentFields fields;
        fields.branch_id = campus;
        Document doc = build_student_doc(owner_center, QString::fromUtf8(name), fields);
        const ObjectId id = new_id();
        doc.set(QStringLiteral("_id"), id);
        store(STUDENTS)->insert_one(doc);
        return id.hex();
    }

    // Takes the document by value and stamps it with its id and center, so the caller gives only
    // the fields that matter. The center id must be valid object id text, as it is dereferenced
    // unchecked.
    QString add_document(const QString& collection, const QString& owner_center, Document doc) {
        const ObjectId id = new_id();
        doc.set(QStringLiteral("_id"), id);
        doc.set(QStringLiteral("center_id"), *to_object_id(QStringView(owner_center)));
        store(collection)->insert_one(doc);
        return id.hex();
    }

    static Document present(const QString& student) {
        return Document{{"student_id", student}, {"status", "present"}, {"note", ""}};
    }

    // Every document of every collection on the server, as text.
    QByteArray everything() {
        // Comparing two of these dumps catches inserts, updates and deletes in both centers alike,
        // including a side effect in a collection the call has no obvious link to.
        QByteArray out;
        QStringList names = server_db()->list_collection_names();
        // Sorted, so that the order in which the server lists its collections cannot make two
        // equal states look different.
        names.sort();
        for (const QString& name : names) {
            out += name.toUtf8() + '\n';
            for (const Document& doc : server_collection(name)->find())
                out += dump_json(doc) + '\n';
        }
        return out;
    }

    // Bound to the first campus, unlike owner(), whose calls here are tested against another
    // center.
    ActorScope manager_of_a() const { return {UserRole::BRANCH_MANAGER, center, campus_a, user_id}; }

    // The rest of the form is complete, so a refusal points to the one field given by key.
    Document class_form(const char* key, const Value& value) const {
        Document form{{"name", "Lớp mới"}, {"class_month", 12}, {"class_year", 2025}};
        form.set(QString::fromUtf8(key), value);
        return form;
    }

    // Passing "students" replaces the valid roster below; another key leaves the center's own
    // student in place.
    Document proposal_form(const char* key, const Value& value) const {
        Document form{
            {"class_name", "Đề xuất"},
            {"opening_date", "01/01/2026"},
            {"schedule_slots",
             Array{Document{
                 {"day_of_week", 0}, {"start_time", "08:00"}, {"end_time", "09:30"}, {"room", "P1"}}}},
            {"students", Array{Document{{"student_id", own_student}, {"full_name", "Nguyễn An"}}}}};
        form.set(QString::fromUtf8(key), value);
        return form;
    }

    AttendanceService attendance;
    CurriculumService curriculum;
    GradeService grades;
    ClassProposalService proposals;
    PlacementService placements;
    StudentService students;

    // Ids are kept as hex text, and a test converts one where it wants to pass an ObjectId.
    QString own_student, campus_b_student, own_class, sibling_class, sibling_session;
    QString foreign_student, foreign_teacher, foreign_room, foreign_file, foreign_class, foreign_plan,
        foreign_lesson;
};

TEST_F(OwnReferencesTest, EveryCallRefusesAnotherCentersIdsAndWritesNothing) {
    const QString TEACHER_ELSEWHERE = QStringLiteral("Không tìm thấy giáo viên trong cơ sở.");
    const QString STUDENT_ELSEWHERE = QStringLiteral("Học viên không thuộc cơ sở này.");
    // Some calls below pass ids as ObjectIds and others as plain text, as the two assistant cases
    // do; both forms have to be refused.
    const auto oid = [](const QString& id) { return Value(*to_object_id(QStringView(id))); };
    // Builds a valid lesson for own_class and applies the change last, so it can override a field
    // or add to the records. The student is on the roster, which leaves the change as the reason
    // for a refusal.
    const auto lesson_on = [&](const char* day, const std::function<void(SaveSessionInput&)>& change) {
        SaveSessionInput input;
        input.session_date = Value(day);
        input.session_label = QStringLiteral("Buổi 9");
        input.records = {present(own_student)};
        change(input);
        return attendance.save_session(owner(), own_class, input);
    };

    // The functions capture the fixture and the local helpers by reference and run later, inside
    // the loop, while those are still alive.
    const struct {
        const char* label;
        std::function<ServiceResult()> call;
        QString refusal;
    } cases[] = {
        {"attach another center's plan through the curriculum",
         [&] { return curriculum.attach_plan_to_class(owner(), own_class, foreign_plan); },
         QStringLiteral("Không tìm thấy giáo trình.")},
        {"attach another center's plan through the class",
         [&] { return service.attach_curriculum_plan(owner(), own_class, foreign_plan); },
         QStringLiteral("Không tìm thấy giáo trình.")},
        {"a new class naming another center's plan",
         [&] { return service.create_class(owner(), class_form("curriculum_plan_id", foreign_plan)); },
         QStringLiteral("Không tìm thấy giáo trình.")},
        {"a new class with another center's main teacher",
         [&] { return service.create_class(owner(), class_form("teacher_id", foreign_teacher)); },
         TEACHER_ELSEWHERE},
        {"a new class with another center's assistant",
         [&] {
             return service.create_class(owner(), class_form("teacher_ids", Array{oid(foreign_teacher)}));
         },
         TEACHER_ELSEWHERE},
        {"a new class with another center's student on its roster",
         [&] {
             return service.create_class(owner(), class_form("student_ids", Array{oid(foreign_student)}));
         },
         STUDENT_ELSEWHERE},
        {"a campus manager's new class with another campus's student",
         [&] {
             // The student is in the manager's own center, so checking the center alone would let
             // this through.
             return service.create_class(manager_of_a(),
                                         class_form("student_ids", Array{oid(campus_b_student)}));
         },
         STUDENT_ELSEWHERE},
        {"a class edited to another center's main teacher",
         [&] {
             // An edit has to check the teacher just as creation does; otherwise a valid class
             // could be turned to a foreign teacher afterwards.
             return service.update_class(owner(), own_class, Document{{"teacher_id", foreign_teacher}});
         },
         TEACHER_ELSEWHERE},
        {"a class edited to another center's assistant",
         [&] {
             return service.update_class(owner(), own_class,
                                         Document{{"teacher_ids", Array{foreign_teacher}}});
         },
         TEACHER_ELSEWHERE},
        {"another center's student added to a class",
         [&] { return service.add_student(owner(), own_class, foreign_student); }, STUDENT_ELSEWHERE},
        {"a campus manager adding another campus's student",
         [&] { return service.add_student(manager_of_a(), own_class, campus_b_student); }, STUDENT_ELSEWHERE},
        {"a remark for another center's student",
         [&] {
             // This message says the student was not found, unlike the roster calls, which say the
             // student is not of this center.
             return grades.save_student_remark(owner(), own_class, foreign_student, QStringLiteral("Giỏi"));
         },
         QStringLiteral("Không tìm thấy học viên.")},
        {"a grade column scoring another center's student",
         [&] {
             // The score itself is an ordinary number, so the student id is the only thing wrong
             // with the column. The whole column is refused, not just that row.
             return grades.save_entry(
                 owner(), own_class, QStringLiteral("Miệng"), Value("2025-12-10"),
                 {Document{{"student_id", foreign_student}, {"score", 8}, {"note", ""}}});
         },
         STUDENT_ELSEWHERE},
        {"attendance saved into another class's session of the same center",
         [&] {
             // Everything here belongs to one center, so a check on the center is not enough: the
             // session must also belong to the class being saved.
             return lesson_on("2025-12-11", [&](SaveSessionInput& in) { in.session_id = sibling_session; });
         },
         QStringLiteral("Không tìm thấy buổi điểm danh.")},
        {"attendance naming another center's lesson",
         [&] {
             // The lesson id is looked up within the class's own curriculum, so a lesson that
             // exists elsewhere counts as not found.
             return lesson_on("2025-12-11",
                              [&](SaveSessionInput& in) { in.curriculum_session_id = foreign_lesson; });
         },
         QStringLiteral("Không tìm thấy buổi học trong giáo trình của lớp.")},
        {"attendance recording another center's student",
         [&] {
             // The valid record stays in the list and the foreign one is added after it, so one
             // bad record must stop the whole save, with the good one unwritten too.
             return lesson_on("2025-12-11",
                              [&](SaveSessionInput& in) { in.records.push_back(present(foreign_student)); });
         },
         STUDENT_ELSEWHERE},
        {"a proposal with another center's teacher",
         [&] { return proposals.create_proposal(owner(), proposal_form("teacher_id", foreign_teacher)); },
         TEACHER_ELSEWHERE},
        {"a proposal with another center's room",
         [&] { return proposals.create_proposal(owner(), proposal_form("room_id", foreign_room)); },
         QStringLiteral("Không tìm thấy phòng học.")},
        {"a proposal for another center's student",
         [&] {
             // Replaces the roster with the foreign student alone; the name sent along does not
             // make the id acceptable.
             return proposals.create_proposal(
                 owner(), proposal_form("students", Array{Document{{"student_id", foreign_student},
                                                                   {"full_name", "Người Ngoài"}}}));
         },
         STUDENT_ELSEWHERE},
        {"a placement record by another center's teacher",
         [&] {
             // The student is valid here, so the refusal has to come from the teacher.
             return placements.save_record(
                 owner(), Document{{"student_id", own_student}, {"teacher_id", foreign_teacher}});
         },
         TEACHER_ELSEWHERE},
        {"a new student placed in another center's class",
         [&] {
             // The unchanged dump also covers the new student: a refused class must not leave a
             // student behind without one.
             return students.create_student(
                 owner(), Document{{"full_name", "Mới"}, {"current_class_id", foreign_class}});
         },
         QStringLiteral("Không tìm thấy lớp.")},
        {"a new student with another center's teacher",
         [&] {
             return students.create_student(owner(),
                                            Document{{"full_name", "Mới"}, {"teacher_id", foreign_teacher}});
         },
         TEACHER_ELSEWHERE},
        {"a plan whose lesson holds another center's file",
         [&] {
             // The file id sits inside a lesson, one level below the plan's own fields, and a bad
             // one must keep both the plan and its lessons from being stored.
             return curriculum.create_plan(
                 owner(), QStringLiteral("Khung"), {},
                 {Document{{"session_number", 1}, {"content", "x"}, {"file_ids", Array{foreign_file}}}});
         },
         QStringLiteral("Không tìm thấy file bài giảng trong cơ sở.")},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Taken afresh for each case, so a write by one call is reported under its own label and
        // not again under the next. The checks below are not fatal, so the remaining cases still
        // run.
        const QByteArray before = everything();
        const ServiceResult result = c.call();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.refusal) << result.message.toStdString();
        EXPECT_EQ(everything(), before) << "something was written";
    }

    // The same calls with the center's own ids go through: the refusals above
    // are about the foreign ids, not about the calls.
    const ServiceResult own_session =
        lesson_on("2025-12-11", [&](SaveSessionInput& in) { in.session_id = {}; });
    // Uses the same day as the refused attendance calls; they stored nothing, so no session of
    // that day stands in the way.
    EXPECT_TRUE(own_session.ok) << own_session.message.toStdString();
    EXPECT_TRUE(grades.save_student_remark(owner(), own_class, own_student, QStringLiteral("Giỏi")).ok);
    // Counterpart of the refused campus case: the same manager and form, but with a student of the
    // manager's own campus.
    EXPECT_TRUE(service.create_class(manager_of_a(), class_form("student_ids", Array{oid(own_student)})).ok);
    EXPECT_TRUE(proposals.create_proposal(owner(), proposal_form("teacher_id", teacher_profile)).ok);
}
