/*
 * Checks how teacher and staff profiles are built, stored and read back, from the plain document
 * builders up to the services that apply an actor's scope. The builder tests work on documents
 * alone, while the others share a fixture that holds one repository per kind. Data goes in through
 * a builder and insert, which yields the id as text, and links to accounts are then made or cut by
 * updating user_id. Reads come either straight from a repository or through a service that takes
 * an ActorScope. A profile is free when user_id is absent or null, and the lookups by account and
 * by free profile both rest on that.
 */
#include "repositories/staff_profile_repository.h"
#include "repositories/teacher_profile_repository.h"

#include "access/actor_scope.h"
#include "core/document_helpers.h"
#include "models/staff_profile.h"
#include "models/teacher_profile.h"
#include "services/staff_profile_service.h"
#include "services/teacher_profile_service.h"
#include "support/list_helpers.h"
#include "support/object_ids.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

namespace {}  // namespace

TEST(ProfileBuilders, WriteTheFieldsInOrderWithDefaults) {
    const Document teacher = build_teacher_profile_doc(
        CENTER_A, QStringLiteral("  Lê Giáo "),
        {.branch_id = CAMPUS_1,
         .email = QStringLiteral(" gv@mail.vn "),
         .salary = Value("12000000"),
         .class_ids = {QStringLiteral("not-an-id"), CAMPUS_2},
         .document_checklist = Document{{QStringLiteral("cv"), true}, {QStringLiteral("extra"), true}},
         .document_files =
             Document{{QStringLiteral("degree"), "a.pdf"}, {QStringLiteral("other"), "b.pdf"}}});
    // The key order is compared as a list, so adding a field to the builder or moving one breaks
    // this check even when all values are right.
    EXPECT_EQ(teacher.keys(), (QStringList{"created_at",
                                           "updated_at",
                                           "center_id",
                                           "branch_id",
                                           "teacher_code",
                                           "full_name",
                                           "phone",
                                           "email",
                                           "address",
                                           "specialty",
                                           "work_unit",
                                           "salary",
                                           "qualifications",
                                           "certificates",
                                           "professional_notes",
                                           "class_ids",
                                           "schedule_notes",
                                           "teaching_reports",
                                           "document_checklist",
                                           "document_files",
                                           "is_active"}))
        << "no user_id on a free profile";
    EXPECT_EQ(teacher["full_name"], Value("Lê Giáo"));
    EXPECT_EQ(teacher["email"], Value("gv@mail.vn"));
    // The salary goes in as the text "12000000" and is stored as a number.
    EXPECT_EQ(teacher["salary"], Value(12000000));
    // Ids are converted to ObjectId and those that do not parse are dropped without an error, so
    // two inputs leave one element.
    EXPECT_EQ(teacher["class_ids"], Value(Array{*to_object_id(QStringView(CAMPUS_2))}));
    // The five standard keys come first in their fixed order and an unknown key is kept at the
    // end, so "extra" follows "health_check" although the caller gave just "cv" and "extra".
    EXPECT_EQ(teacher["document_checklist"].as_document().keys(),
              (QStringList{"cv", "degree", "certificate", "contract", "health_check", "extra"}));
    // Files are stricter than the checklist: the unknown key "other" is dropped, and a standard
    // key without a file gets an empty text.
    EXPECT_EQ(
        teacher["document_files"],
        Value(Document{
            {"cv", ""}, {"degree", "a.pdf"}, {"certificate", ""}, {"contract", ""}, {"health_check", ""}}));

    const QString user = new_id().hex();
    const Document staff = build_staff_profile_doc(CENTER_A, QStringLiteral("Trần Nhân"),
                                                   QStringLiteral(" Lễ tân "), {.user_id = user});
    // With an account given, user_id sits right after position instead of being appended. The
    // staff builder received no campus, so there is no branch_id key either.
    EXPECT_EQ(staff.keys(),
              (QStringList{"created_at", "updated_at", "center_id", "full_name", "position", "user_id",
                           "phone", "email", "salary", "assignments", "work_tracking", "work_reports",
                           "document_checklist", "document_files", "is_active"}));
    EXPECT_EQ(staff["position"], Value("Lễ tân"));
    EXPECT_EQ(staff["user_id"], Value(*to_object_id(QStringView(user))));
    EXPECT_EQ(staff["document_checklist"].as_document().keys(),
              (QStringList{"cv", "id_copy", "contract", "health_check", "job_description"}));
}

class ProfileRepositoryTest : public ServerTest {
protected:
    // Builds and inserts in one step and returns the new id as text. An empty branch makes a
    // profile of the center without a campus, and active = false gives the inactive rows that the
    // filters must drop or keep.
    QString add_teacher(const QString& name, const QString& center, const QString& branch = {},
                        bool active = true) {
        Document doc = build_teacher_profile_doc(center, name, {.branch_id = branch, .is_active = active});
        return teachers.insert(doc);
    }

    TeacherProfileRepository teachers;
    StaffProfileRepository staff;
};

TEST_F(ProfileRepositoryTest, FindByUserFollowsLinkingAndUnlinking) {
    const QString account = new_id().hex();
    Document doc = build_staff_profile_doc(CENTER_A, QStringLiteral("Trần Nhân"), QStringLiteral("Kế toán"));
    const QString id = staff.insert(doc);
    EXPECT_FALSE(staff.find_by_user(account));

    // The link is written as an ObjectId, whereas find_by_user takes the account id as text and
    // has to convert it.
    ASSERT_TRUE(staff.update(id, Document{{QStringLiteral("user_id"), *to_object_id(QStringView(account))}}));
    const std::optional<Document> linked = staff.find_by_user(account);
    ASSERT_TRUE(linked);
    EXPECT_EQ((*linked)["_id"].text(), id);
    // This filter carries the account id as text although the update wrote an ObjectId, so it also
    // shows that the local copy can be asked with the text form.
    const std::optional<Document> local = local_db()
                                              ->collection(QStringLiteral("staff_profiles"))
                                              ->find_one(Document{{QStringLiteral("user_id"), account}});
    ASSERT_TRUE(local) << "the link is mirrored into the local copy";
    EXPECT_TRUE(teachers.find_by_id(id) == std::nullopt) << "the two kinds live apart";

    // A null user_id cuts the link while the profile itself stays, and the old account must then
    // find nothing.
    ASSERT_TRUE(staff.update(id, Document{{QStringLiteral("user_id"), Value()}}));
    EXPECT_FALSE(staff.find_by_user(account));
    EXPECT_FALSE(staff.find_by_user(QStringLiteral("not-an-id")));
    // If an empty id were turned into a null condition, it would match the profile that was just
    // unlinked.
    EXPECT_FALSE(staff.find_by_user(QString())) << "an empty id never finds a free profile";
}

// Three teachers belong to center A, one per campus and one inactive without a campus, and a
// fourth belongs to center B. The table then varies the actor and the options over this same data.
TEST_F(ProfileRepositoryTest, TeacherListsKeepToTheActorsScope) {
    add_teacher(QStringLiteral("Vy"), CENTER_A, CAMPUS_1);
    add_teacher(QStringLiteral("An"), CENTER_A, CAMPUS_2);
    add_teacher(QStringLiteral("Bảo"), CENTER_A, {}, false);
    const QString foreign = add_teacher(QStringLiteral("Khác"), CENTER_B, CAMPUS_1);

    TeacherProfileService service;
    const ActorScope owner{UserRole::CENTER_OWNER, CENTER_A, {}, {}};
    const ActorScope campus_owner{UserRole::CENTER_OWNER, CENTER_A, CAMPUS_1, {}};
    const ActorScope nobody{UserRole::TEACHER, {}, {}, {}};
    // A campus in the actor's scope overrides the one in the options: the owner of campus 1 who
    // asks for campus 2 still gets Vy. An owner without a campus may pick one, and a teacher's
    // pick is ignored. Names are expected in name order although Vy was inserted first, and an
    // actor without a center gets an empty list unless it is the operator.
    const struct {
        const char* name;
        ActorScope actor;
        ListTeachersOptions options;
        QStringList names;
    } rows[] = {
        {"owner of the whole center", owner, {}, {"An", "Bảo", "Vy"}},
        {"owner, active only", owner, {.active_only = true}, {"An", "Vy"}},
        {"owner picks a campus", owner, {.branch_id = CAMPUS_2}, {"An"}},
        {"campus owner", campus_owner, {}, {"Vy"}},
        {"campus owner cannot pick another campus", campus_owner, {.branch_id = CAMPUS_2}, {"Vy"}},
        {"teacher sees the center, never a picked campus",
         {UserRole::TEACHER, CENTER_A, {}, {}},
         {.branch_id = CAMPUS_2},
         {"An", "Bảo", "Vy"}},
        {"no center", nobody, {}, {}},
        {"operator", {UserRole::SUPER_ADMIN, {}, {}, {}}, {}, {"An", "Bảo", "Khác", "Vy"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(full_names_of(service.list_teachers(row.actor, row.options)), row.names);
    }

    // find_all is not limited to a center, so this line relies on its first record being one of
    // the three teachers of center A.
    EXPECT_TRUE(service.get_teacher(owner, teachers.find_all()[0]["_id"].text()));
    // A profile of another center gives the same empty result as a malformed or unknown id, so the
    // caller cannot tell these cases apart.
    EXPECT_FALSE(service.get_teacher(owner, foreign)) << "another center";
    EXPECT_FALSE(service.get_teacher(owner, QStringLiteral("not-an-id")));
    EXPECT_FALSE(service.get_teacher(owner, new_id().hex()));
}

TEST_F(ProfileRepositoryTest, StaffListsKeepInactiveProfilesAndTheCampusRule) {
    Document near_doc = build_staff_profile_doc(CENTER_A, QStringLiteral("Hà"), QStringLiteral("Lễ tân"),
                                                {.branch_id = CAMPUS_1, .is_active = false});
    const QString near = staff.insert(near_doc);
    Document far_doc = build_staff_profile_doc(CENTER_A, QStringLiteral("Dũng"), QStringLiteral("Kế toán"),
                                               {.branch_id = CAMPUS_2});
    const QString far = staff.insert(far_doc);

    StaffProfileService service;
    const ActorScope manager{UserRole::BRANCH_MANAGER, CENTER_A, CAMPUS_1, {}};
    // An actor without a campus sees both profiles, while the manager of campus 1 below sees just
    // Hà, who is inactive. Unlike the free-profile search, this list does not filter on activity.
    EXPECT_EQ(full_names_of(service.list_staff({UserRole::CENTER_ADMIN, CENTER_A, {}, {}})),
              (QStringList{"Dũng", "Hà"}));
    EXPECT_EQ(full_names_of(service.list_staff(manager)), QStringList{"Hà"})
        << "inactive profiles stay in the list";
    EXPECT_TRUE(service.get_staff(manager, near));
    EXPECT_FALSE(service.get_staff(manager, far)) << "another campus";
}

// Of the six teachers, Nghỉ fails on activity, Khác on center and Đã có on its link, which leaves
// An, Bị gỡ and Vy. With campus 1 given, An drops out too.
TEST_F(ProfileRepositoryTest, FreeProfilesAreActiveUnlinkedAndOfTheCampus) {
    add_teacher(QStringLiteral("Vy"), CENTER_A, CAMPUS_1);
    add_teacher(QStringLiteral("An"), CENTER_A, CAMPUS_2);
    add_teacher(QStringLiteral("Nghỉ"), CENTER_A, CAMPUS_1, false);
    add_teacher(QStringLiteral("Khác"), CENTER_B, CAMPUS_1);
    const QString linked = add_teacher(QStringLiteral("Đã có"), CENTER_A, CAMPUS_1);
    const QString unlinked = add_teacher(QStringLiteral("Bị gỡ"), CENTER_A, CAMPUS_1);
    ASSERT_TRUE(teachers.update(linked, Document{{QStringLiteral("user_id"), new_id()}}));
    // After this update the key may exist with a null value, while Vy was built without it. Both
    // must count as unlinked, so a search that tests just for an absent key would lose Bị gỡ.
    ASSERT_TRUE(teachers.update(unlinked, Document{{QStringLiteral("user_id"), Value()}}));

    EXPECT_EQ(full_names_of(teachers.find_unlinked(CENTER_A)), (QStringList{"An", "Bị gỡ", "Vy"}));
    EXPECT_EQ(full_names_of(teachers.find_unlinked(CENTER_A, CAMPUS_1)), (QStringList{"Bị gỡ", "Vy"}));
    // A center id that does not parse finds nobody; dropping the condition instead would return
    // free profiles of all centers.
    EXPECT_TRUE(teachers.find_unlinked(QStringLiteral("không phải id")).empty());
}
