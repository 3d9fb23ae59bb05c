/*
 * Drives the curriculum service through plan creation, editing, attachment to a class and
 * deletion, then reads the collections back to see what was really stored. A plan's sessions are
 * templates; a class works from its own copies, and attendance links to those copies. The first
 * fixture supplies plans, attendance and direct reads of the copies. The second adds an action
 * that runs in the middle of a save, so a failure or a rival save can land between two session
 * writes. That hook must be removed and the connection reset before ordinary work resumes.
 */
#include "services/curriculum_service.h"

#include "models/attendance.h"
#include "models/curriculum.h"
#include "services/classroom_fixture.h"
#include "support/counting_database.h"
#include "support/seams.h"

#include <functional>

namespace {

// An empty label leaves the naming to the service, which derives it from the number: row(2,
// "Nghe") comes back labelled "Buổi 2".
Document row(int number, const char* content, const char* label = "") {
    return Document{{"session_number", number}, {"content", content}, {"label", label}};
}

}  // namespace

class CurriculumServiceTest : public ClassroomServiceTest {
protected:
    // Without `owner` the plan is made with no teacher named. Failure is reported by EXPECT
    // because ASSERT cannot be used in a function that returns a value; the caller then goes on
    // with whatever id came back, or an empty one.
    QString make_plan(const ActorScope& actor, const char* name, int sessions, const QString& owner = {}) {
        std::vector<Document> rows;
        for (int i = 1; i <= sessions; ++i)
            rows.push_back(row(i, "Nội dung"));
        const ServiceResult made = curriculum.create_plan(actor, QString::fromUtf8(name), {}, rows, owner);
        EXPECT_TRUE(made.ok) << made.message.toStdString();
        return made.id.value_or(QString());
    }

    // Each call starts its dates again at 2026-02-01, so two calls of one session share a day, and
    // `count` must stay within 28 for real dates. A null `label` numbers the sessions "Buổi 1",
    // "Buổi 2" and so on; a given one is repeated on all of them. An empty `link` leaves the
    // curriculum link unset.
    void add_attendance(const QString& class_id, int count, const QString& link = {},
                        const char* label = nullptr) {
        AttendanceRepository sessions;
        for (int i = 0; i < count; ++i) {
            AttendanceSessionFields fields;
            if (!link.isEmpty())
                fields.curriculum_session_id = link;
            Document doc = build_attendance_session_doc(
                center, class_id, Value(QStringLiteral("2026-02-%1").arg(i + 1, 2, 10, QChar(u'0'))),
                label ? QString::fromUtf8(label) : QStringLiteral("Buổi %1").arg(i + 1), {}, fields);
            sessions.insert(doc);
        }
    }

    // Asks the repository rather than list_sessions, because that service call may itself create
    // the copies and would hide whether they were there before.
    QList<int> class_numbers(const QString& class_id) {
        QList<int> numbers;
        for (const Document& s : CurriculumSessionRepository().find_by_class(class_id))
            numbers << int(s.value(u"session_number").as_int());
        return numbers;
    }

    CurriculumService curriculum;
};

TEST_F(CurriculumServiceTest, WhoUsesAndWhoManagesPlans) {
    const QString shared = make_plan(owner(), "Chung", 2);
    const QString mine = make_plan(teacher(), "Của tôi", 1);
    // Made by the owner but assigned to the assistant's profile, so it is neither shared nor the
    // teacher's own.
    const QString assistants = make_plan(owner(), "Của trợ giảng", 1, assistant_profile);

    const auto names_of = [](const std::vector<Document>& plans) {
        QStringList out;
        for (const Document& plan : plans)
            out << plan.value(u"name").text() + QStringLiteral("/") + plan.value(u"session_count").text();
        return out;
    };
    // The teacher sees the shared plan and their own, each with its session count, but not the
    // assistant's.
    EXPECT_EQ(names_of(curriculum.list_plans(teacher())), (QStringList{"Chung/2", "Của tôi/1"}));
    // A teacher account without a profile gets an empty list, yet can still open a shared plan by
    // its id.
    const ActorScope bare{UserRole::TEACHER, center, {}, bare_teacher_user};
    EXPECT_TRUE(curriculum.list_plans(bare).empty());
    EXPECT_TRUE(curriculum.get_plan(bare, shared));
    // The accountant lists all three plans, the assigned ones included; seeing them gives no right
    // to attach or write one, as the later checks show.
    const ActorScope accountant{UserRole::ACCOUNTANT, center, {}, user_id};
    EXPECT_EQ(curriculum.list_plans(accountant).size(), 3u);

    // The last argument tries to hand the plan to the assistant. The update succeeds, but for a
    // teacher that argument has no effect.
    EXPECT_TRUE(
        curriculum
            .update_plan(teacher(), mine, QStringLiteral("Của tôi"), {}, {row(1, "Mới")}, assistant_profile)
            .ok);
    EXPECT_EQ(curriculum.get_plan(owner(), mine)->value(u"teacher_profile_id").text(), teacher_profile)
        << "a teacher's update keeps the owner";
    EXPECT_EQ(curriculum.update_plan(teacher(), shared, QStringLiteral("x"), {}, {row(1, "a")}).message,
              QStringLiteral("Không có quyền cập nhật giáo trình này."));
    EXPECT_EQ(curriculum.delete_plan(teacher(), assistants).message,
              QStringLiteral("Không có quyền xóa giáo trình này."));
    const ActorScope manager{UserRole::BRANCH_MANAGER, center, campus_b, user_id};
    // No owner is passed here, and for a manager that counts: the assistant's profile is cleared
    // and the plan becomes shared. Contrast the teacher's update above, where the stored owner
    // survives.
    EXPECT_TRUE(curriculum.update_plan(manager, assistants, QStringLiteral("Chung 2"), {}, {row(1, "a")}).ok);
    EXPECT_TRUE(curriculum.get_plan(owner(), assistants)->value(u"teacher_profile_id").is_null());

    const QString class_id = add_class(QStringLiteral("Toán A"), campus_a);
    // The refusal is worded as a plan that was not found, although the same accountant has just
    // listed it.
    EXPECT_EQ(curriculum.attach_plan_to_class(accountant, class_id, shared).message,
              QStringLiteral("Không tìm thấy giáo trình."));
    EXPECT_EQ(curriculum.create_plan(accountant, QStringLiteral("x"), {}, {row(1, "a")}).message,
              QStringLiteral("Không có quyền soạn giáo trình."));
    EXPECT_EQ(curriculum.create_plan(bare, QStringLiteral("x"), {}, {row(1, "a")}).message,
              QStringLiteral("Tài khoản giáo viên chưa gắn hồ sơ giáo viên."));
    // A fresh id matches no teacher of the center, so the owner cannot assign a plan to it.
    EXPECT_EQ(curriculum.create_plan(owner(), QStringLiteral("x"), {}, {row(1, "a")}, new_id().hex()).message,
              QStringLiteral("Không tìm thấy giáo viên trong cơ sở."));
}

// Blank content counts as none, so a list holding only a space and an empty string has no session
// left and is refused as a whole.
TEST_F(CurriculumServiceTest, RowsAreCleanedAndDuplicateNumbersRefusedBeforeAnythingIsDeleted) {
    EXPECT_EQ(curriculum.create_plan(owner(), QStringLiteral("x"), {}, {row(1, " "), row(2, "")}).message,
              QStringLiteral("Thêm ít nhất một buổi học với nội dung hoặc file đính kèm."));
    // A row with a file but no content is still a session and must survive the cleaning.
    Document file_only{{"session_number", 4}, {"file_id", new_id().hex()}};
    const ServiceResult made =
        curriculum.create_plan(owner(), QStringLiteral("Anh văn"), {},
                               {row(1, ""), row(2, "Nghe"), row(0, "Nói", "Luyện nói"), file_only});
    ASSERT_TRUE(made.ok);
    QStringList stored;
    for (const Document& s : curriculum.list_plan_sessions(owner(), *made.id))
        stored
            << QStringLiteral("%1 %2").arg(s.value(u"session_number").as_int()).arg(s.value(u"label").text());
    // Row 1 is dropped for having no content, and the others are not renumbered to fill the gap.
    // The row given number 0 stands third and is stored as 3 with its own label; the file-only row
    // keeps 4 and gets the default label.
    EXPECT_EQ(stored, (QStringList{"2 Buổi 2", "3 Luyện nói", "4 Buổi 4"}));

    // Both rows have content, so cleaning keeps them and the clash on number 1 is what stops the
    // update. The three stored sessions must outlive the refusal.
    EXPECT_EQ(
        curriculum.update_plan(owner(), *made.id, QStringLiteral("Anh văn"), {}, {row(1, "a"), row(1, "b")})
            .message,
        QStringLiteral("Buổi số 1 bị trùng: mỗi buổi cần một số riêng."));
    EXPECT_EQ(curriculum.list_plan_sessions(owner(), *made.id).size(), 3u) << "the old list stays";
}

TEST_F(CurriculumServiceTest, AttachingCopiesFirstThenResetsTheProgress) {
    const QString plan = make_plan(owner(), "Toán 6", 3);
    const QString class_id = add_class(QStringLiteral("Toán A"), campus_a,
                                       Document{{"teacher_id", *to_object_id(QStringView(teacher_profile))}});
    add_attendance(class_id, 12);

    // The progress at stake is the number of attendance sessions recorded for the class, here 12.
    EXPECT_EQ(curriculum.progress_lost_on_attach(owner(), class_id), 12);
    // The class is assigned to this teacher, so the refusal comes from the recorded sessions and
    // not from a missing link to the class.
    EXPECT_TRUE(curriculum.attach_plan_to_class(teacher(), class_id, plan)
                    .message.contains(QStringLiteral("12 buổi điểm danh")))
        << "a teacher may not throw away recorded progress";

    // A failure while naming the plan on the class leaves it as it was.
    FileServerFaults::fail_next_writes(1, CLASSROOMS);
    EXPECT_EQ(curriculum.attach_plan_to_class(owner(), class_id, plan).message,
              QStringLiteral("Không thể gắn giáo trình vào lớp."));
    FileServerFaults::clear();
    // Attendance must not be deleted before the class has taken the plan; otherwise this failure
    // would cost 12 sessions with nothing in their place. The copies already made for the class
    // must be gone as well.
    EXPECT_EQ(AttendanceRepository().count_by_class(class_id), 12);
    EXPECT_TRUE(class_numbers(class_id).isEmpty());

    const ServiceResult attached = curriculum.attach_plan_to_class(owner(), class_id, plan);
    EXPECT_EQ(attached.message,
              QStringLiteral("Đã gắn khung \"Toán 6\" (3 buổi) — tiến độ buổi học bắt đầu lại cho lớp "
                             "này. Đã xóa 12 buổi điểm danh cũ."));
    // The count is that of the attendance sessions deleted, not of the three sessions copied.
    EXPECT_EQ(attached.count, 12);
    EXPECT_EQ(AttendanceRepository().count_by_class(class_id), 0);
    EXPECT_EQ(class_numbers(class_id), (QList<int>{1, 2, 3}));
    EXPECT_EQ(curriculum.get_attached_plan_name(teacher(), class_id), QStringLiteral("Toán 6"));
    // Exactly one entry: the refused and the failed attempts before must not have logged a reset
    // that did not happen.
    EXPECT_EQ(server_collection(QStringLiteral("audit_logs"))
                  ->count_documents(Document{
                      {"action", "Gắn giáo trình \"Toán 6\" vào lớp Toán A (reset 12 buổi tiến độ)"}}),
              1);

    // With no progress there is no addition; a teacher may then attach.
    const ServiceResult again = curriculum.attach_plan_to_class(teacher(), class_id, plan);
    EXPECT_EQ(again.message,
              QStringLiteral("Đã gắn khung \"Toán 6\" (3 buổi) — tiến độ buổi học bắt đầu lại cho lớp này."));

    // The labels passed in are those already taught. With 1 and 2 done the answer is 3; once all
    // three are done the suggestion goes round to the first.
    std::optional<Document> next = curriculum.suggest_next_session(
        teacher(), class_id, {QStringLiteral("Buổi 1"), QStringLiteral("Buổi 2")});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->value(u"label"), Value("Buổi 3"));
    EXPECT_EQ(CurriculumService::display_label(*next), QStringLiteral("Buổi 3. Nội dung"));
    next = curriculum.suggest_next_session(
        teacher(), class_id, {QStringLiteral("Buổi 1"), QStringLiteral("Buổi 2"), QStringLiteral("Buổi 3")});
    EXPECT_EQ(next->value(u"label"), Value("Buổi 1"));

    EXPECT_TRUE(curriculum.delete_plan(owner(), plan).ok);
    EXPECT_EQ(class_numbers(class_id).size(), 3) << "the class keeps its copies";
    // The name stays readable after the plan is deleted, so it cannot depend on the plan's own
    // document.
    EXPECT_EQ(curriculum.get_attached_plan_name(owner(), class_id), QStringLiteral("Toán 6"));
}

TEST_F(CurriculumServiceTest, AClassNamingAPlanGetsItsCopiesOnTheFirstReadThatMayWrite) {
    const QString plan = make_plan(owner(), "Văn 6", 2);
    const std::vector<Document> templates = curriculum.list_plan_sessions(owner(), plan);
    const QString class_id = add_class(QStringLiteral("Văn A"), campus_a,
                                       Document{{"curriculum_plan_id", *to_object_id(QStringView(plan))}});
    // The two sessions test two ways of finding the right copy. The first points at a template's
    // id and has a label that matches nothing; the second has no link and can be matched only by
    // its label "Buổi 2".
    add_attendance(class_id, 1, templates[0].value(u"_id").text(), "x");
    add_attendance(class_id, 1, {}, "Buổi 2");

    const ActorScope overseer{UserRole::GROUP_ADMIN, center, {}, user_id};
    // Both callers see the two sessions although the class has no copies yet: the overseer's role
    // does not write, and the owner passes false to forbid it.
    EXPECT_EQ(curriculum.list_sessions(overseer, class_id).size(), 2u);
    EXPECT_EQ(curriculum.list_sessions(owner(), class_id, false).size(), 2u);
    EXPECT_TRUE(class_numbers(class_id).isEmpty()) << "read-only reads write nothing";

    const std::vector<Document> copies = curriculum.list_sessions(owner(), class_id);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(class_numbers(class_id), (QList<int>{1, 2}));
    QStringList links;
    for (const Document& session : AttendanceRepository().find_by_class(class_id))
        links << session.value(u"curriculum_session_id").text();
    // Only the set of links matters, so both lists are sorted before comparing. Each attendance
    // session must now point at a class copy, including the one that pointed at a template.
    links.sort();
    QStringList expected{copies[0].value(u"_id").text(), copies[1].value(u"_id").text()};
    expected.sort();
    EXPECT_EQ(links, expected);
}

// Another save, or a failing store, in the middle of a plan's update.
class CurriculumSaveRaceTest : public CurriculumServiceTest {
protected:
    // The client factory and the connection are put back before the base class cleans up, so that
    // its work does not run through a leftover hook.
    void TearDown() override {
        set_database_client_factory({});
        reset_connection_state();
        FileServerFaults::clear();
        CurriculumServiceTest::TearDown();
    }

    // Runs `meanwhile` just before the n-th write to the sessions collection, counting from 1:
    // with 2, one new session is already stored. The connection is reset so that the next call
    // connects through the hooked client.
    void before_session_write(int n, std::function<void()> meanwhile) {
        run_before_write(SESSIONS, n, std::move(meanwhile));
        reset_connection_state();
    }

    // Reads through the service, so this is the list a user would see, whatever else lies in the
    // collection.
    QStringList contents(const QString& plan) {
        QStringList out;
        for (const Document& s : curriculum.list_plan_sessions(owner(), plan))
            out << QStringLiteral("%1 %2")
                       .arg(s.value(u"session_number").as_int())
                       .arg(s.value(u"content").text());
        return out;
    }
    // Counts the raw documents under the plan, which reveals leftovers the service would not list.
    // Templates still staged name their plan in another field and are not counted here.
    qint64 stored_templates(const QString& plan) {
        return server_collection(SESSIONS)->count_documents(
            Document{{"plan_id", *to_object_id(QStringView(plan))}});
    }

    // A lambda that captures nothing cannot use this member, which is why some of the hooks below
    // spell the collection name out.
    const QString SESSIONS = QStringLiteral("class_curriculum_sessions");
};

TEST_F(CurriculumSaveRaceTest, AFailedUpdateKeepsTheOldListWhole) {
    const QString plan = make_plan(owner(), "Toán 6", 3);
    // The second of the four new sessions cannot be stored.
    before_session_write(
        2, [] { FileServerFaults::fail_next_writes(1, QStringLiteral("class_curriculum_sessions")); });
    const ServiceResult updated =
        curriculum.update_plan(owner(), plan, QStringLiteral("Toán 6 mới"), {},
                               {row(1, "a"), row(2, "b"), row(3, "c"), row(4, "d")});
    EXPECT_FALSE(updated.ok);
    EXPECT_TRUE(updated.message.startsWith(QStringLiteral("Không thể lưu danh sách buổi học: ")))
        << updated.message.toStdString();
    EXPECT_EQ(contents(plan), (QStringList{"1 Nội dung", "2 Nội dung", "3 Nội dung"}));
    EXPECT_EQ(stored_templates(plan), 3) << "the half-saved list is taken away";
    // The new name must not be saved ahead of the sessions, or the plan would be renamed while
    // keeping its old list.
    EXPECT_EQ(curriculum.get_plan(owner(), plan)->value(u"name").text(), QStringLiteral("Toán 6"));
}

TEST_F(CurriculumSaveRaceTest, TwoSavesAtOnceEndInOneWholeList) {
    const QString plan = make_plan(owner(), "Toán 6", 2);
    // A second user's whole save lands while the first one is storing its list.
    before_session_write(2, [&] {
        // This save runs to its end inside the hook: the outer one has stored "1 a" and is about
        // to store "2 b" when x, y and z become the plan's list.
        CurriculumService other;
        EXPECT_TRUE(other
                        .update_plan(owner(), plan, QStringLiteral("Toán 6"), {},
                                     {row(1, "x"), row(2, "y"), row(3, "z")})
                        .ok);
    });
    ASSERT_TRUE(
        curriculum.update_plan(owner(), plan, QStringLiteral("Toán 6"), {}, {row(1, "a"), row(2, "b")}).ok);
    // The last save to finish wins, whole; nothing of the other list or the first one is left.
    EXPECT_EQ(contents(plan), (QStringList{"1 a", "2 b"}));
    // Two documents, not five: the outer save must also remove the three sessions adopted while it
    // was under way, which were not there when it began.
    EXPECT_EQ(stored_templates(plan), 2);
    EXPECT_EQ(curriculum.list_plans(owner())[0].value(u"session_count"), Value(qint64(2)));
}

TEST_F(CurriculumServiceTest, APlanSavedBeforeRevisionsIsListedAndReplaced) {
    const QString plan = make_plan(owner(), "Toán 6", 2);
    // As an older version stored it: no revision on the plan or its sessions.
    server_collection(QStringLiteral("curriculum_plans"))
        ->update_one(Document{{"_id", *to_object_id(QStringView(plan))}},
                     Document{{"$unset", Document{{PLAN_SESSIONS_REVISION, ""}}}});
    server_collection(QStringLiteral("class_curriculum_sessions"))
        ->update_many(Document{{"plan_id", *to_object_id(QStringView(plan))}},
                      Document{{"$unset", Document{{SESSION_PLAN_REVISION, ""}}}});
    // With the revision missing on both sides, plan and sessions still belong together and the
    // list is not empty.
    EXPECT_EQ(curriculum.list_plan_sessions(owner(), plan).size(), 2u);
    ASSERT_TRUE(curriculum.update_plan(owner(), plan, QStringLiteral("Toán 6"), {}, {row(1, "a")}).ok);
    EXPECT_EQ(curriculum.list_plan_sessions(owner(), plan).size(), 1u);
    // The raw count shows that the two sessions without a revision were deleted, not merely left
    // out of the list.
    EXPECT_EQ(server_collection(QStringLiteral("class_curriculum_sessions"))
                  ->count_documents(Document{{"plan_id", *to_object_id(QStringView(plan))}}),
              1);
}

TEST_F(CurriculumSaveRaceTest, EditsMeetTheServersSessionNumberIndex) {
    // The stand-in carries the start-up index set: a plan's session numbers
    // are unique among its templates, as on a server.
    QStringList names;
    for (const Document& index : server_collection(SESSIONS)->list_indexes())
        names << index.value(u"name").text();
    // Without this index the edits below would pass even if old and new sessions held the same
    // numbers at once, so its absence ends the test here.
    ASSERT_TRUE(names.contains(QStringLiteral("curriculum_plan_session_unique")))
        << names.join(u' ').toStdString();

    const QString plan = make_plan(owner(), "Toán 6", 3);
    // Two rounds, because the numbers overlap differently: the first goes from three sessions to
    // four, the second replaces four with the same four numbers. The new list has to wait outside
    // the index until the old one gives up its numbers.
    for (const char* content : {"a", "b"}) {
        const ServiceResult updated =
            curriculum.update_plan(owner(), plan, QStringLiteral("Toán 6"), {},
                                   {row(1, content), row(2, content), row(3, content), row(4, content)});
        ASSERT_TRUE(updated.ok) << updated.message.toStdString();
    }
    EXPECT_EQ(contents(plan), (QStringList{"1 b", "2 b", "3 b", "4 b"}));
    EXPECT_EQ(stored_templates(plan), 4) << "the list holds its numbers under the plan once it is adopted";
    // Adoption must also remove the staging field, so that no template is left half moved.
    EXPECT_EQ(server_collection(SESSIONS)->count_documents(
                  Document{{SESSION_STAGED_PLAN_ID, Document{{"$exists", true}}}}),
              0);
    EXPECT_EQ(local_db()->collection(SESSIONS)->count_documents(
                  Document{{"plan_id", *to_object_id(QStringView(plan))}}),
              4)
        << "the local copy follows";

    // The last step fails: the new list, still staged, is the plan's list,
    // and the next edit replaces it as any other.
    before_session_write(
        4, [] { FileServerFaults::fail_next_writes(1, QStringLiteral("class_curriculum_sessions")); });
    // The update still reports success, since the new list already counts as the plan's when the
    // failure comes.
    ASSERT_TRUE(
        curriculum.update_plan(owner(), plan, QStringLiteral("Toán 6"), {}, {row(1, "c"), row(2, "c")}).ok);
    EXPECT_EQ(contents(plan), (QStringList{"1 c", "2 c"}));
    EXPECT_EQ(curriculum.list_plans(owner())[0].value(u"session_count"), Value(qint64(2)));
    // Back to the ordinary client, so the next edit meets the leftover staged list without being
    // interrupted itself.
    set_database_client_factory({});
    reset_connection_state();
    ASSERT_TRUE(
        curriculum.update_plan(owner(), plan, QStringLiteral("Toán 6"), {}, {row(1, "d"), row(2, "d")}).ok);
    EXPECT_EQ(contents(plan), (QStringList{"1 d", "2 d"}));
    // The whole collection is counted, because a filter on the plan's id would miss templates left
    // in the staged state.
    EXPECT_EQ(server_collection(SESSIONS)->count_documents({}), 2);

    // Deleting the plan takes staged templates too.
    before_session_write(
        4, [] { FileServerFaults::fail_next_writes(1, QStringLiteral("class_curriculum_sessions")); });
    ASSERT_TRUE(curriculum.update_plan(owner(), plan, QStringLiteral("Toán 6"), {}, {row(1, "e")}).ok);
    set_database_client_factory({});
    reset_connection_state();
    ASSERT_TRUE(curriculum.delete_plan(owner(), plan).ok);
    EXPECT_EQ(server_collection(SESSIONS)->count_documents({}), 0);
}
