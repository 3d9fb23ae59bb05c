/*
 * Exercises the branch service and its repository on a server with two centers: who may create,
 * change, lock and delete a campus, and which campuses each actor gets to see. Most tests call the
 * service with a hand-built actor scope, compare the message, then read the stored record from the
 * server to confirm what was or wasn't written. Code uniqueness is checked at both levels, by the
 * lookup before the insert and by the server's index. The last test works on the repository
 * directly, including records kept in an older shape.
 */
#include "services/branch_service.h"

#include "core/document_helpers.h"
#include "db/connection.h"
#include "models/branch.h"
#include "repositories/branch_repository.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <gtest/gtest.h>

namespace {

const QString BRANCHES = QStringLiteral("branches");

// Keeps the order of the list, so comparing the names also checks how the campuses are sorted.
QStringList branch_names(const std::vector<Document>& branches) {
    QStringList out;
    for (const Document& branch : branches)
        out << branch.string(u"name");
    return out;
}

}  // namespace

// The base fixture provides campus_a and campus_b in center, with codes A and B, and
// foreign_campus in other_center.
class BranchServiceTest : public TwoCentersTest {
protected:
    void SetUp() override { TwoCentersTest::SetUp(); }

    ActorScope owner() const { return {UserRole::CENTER_OWNER, center, {}, user_id}; }

    // Reads from the server itself, bypassing the service, and gives nullopt once the record is
    // gone. The id must be a valid object id, because the conversion is dereferenced unchecked.
    std::optional<Document> stored(const QString& id) {
        return server_collection(BRANCHES)->find_one(
            Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}});
    }

    BranchService service;
};

TEST_F(BranchServiceTest, ACodeIsUniqueWithinItsCenterWhateverItsCase) {
    // Name, code and address come with blanks around them and the code in lower case, to show that
    // all three are trimmed and the code stored in capitals.
    const ServiceResult first =
        service.create_branch(owner(), QStringLiteral(" Cơ sở Bắc "), QStringLiteral(" ab "),
                              QStringLiteral(" 1 Lê Lợi "), QStringLiteral("0901"), QStringLiteral("Cô Lan"));
    ASSERT_TRUE(first.ok) << first.message.toStdString();
    EXPECT_EQ(first.message, QStringLiteral("Tạo chi nhánh thành công."));
    const std::optional<Document> doc = stored(*first.id);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->value(u"center_id"), Value(*to_object_id(QStringView(center))));
    EXPECT_EQ(doc->string(u"name"), QStringLiteral("Cơ sở Bắc"));
    EXPECT_EQ(doc->string(u"code"), QStringLiteral("AB"));
    EXPECT_EQ(doc->string(u"address"), QStringLiteral("1 Lê Lợi"));
    EXPECT_EQ(doc->string(u"manager_name"), QStringLiteral("Cô Lan"));
    EXPECT_EQ(doc->value(u"is_active"), Value(true));

    // The stored code began as " ab ", so the clash is found on the cleaned form and not on what
    // was typed.
    const ServiceResult again = service.create_branch(owner(), QStringLiteral("Trùng"), QStringLiteral("AB"));
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.message, QStringLiteral("Mã chi nhánh đã tồn tại."));
    EXPECT_FALSE(again.id);

    // An operator acting for the other center may use the same code there: "Ab" becomes "AB", and
    // the count below finds one in each center.
    const ActorScope operator_for_other{UserRole::SUPER_ADMIN, other_center, {}, {}};
    const ServiceResult elsewhere =
        service.create_branch(operator_for_other, QStringLiteral("Bắc"), QStringLiteral("Ab"));
    EXPECT_TRUE(elsewhere.ok) << elsewhere.message.toStdString();

    EXPECT_EQ(server_collection(BRANCHES)->count_documents(
                  Document{{QStringLiteral("code"), QStringLiteral("AB")}}),
              2);
    const std::vector<Document> audit = server_collection(QStringLiteral("audit_logs"))->find({}, {});
    // Two campuses were created and one was refused, and the refusal leaves no entry.
    ASSERT_EQ(audit.size(), 2u);
    // The audit text quotes the name as it was typed, blanks included, while the stored record has
    // it trimmed. Hence the two spaces after the colon.
    EXPECT_EQ(audit[0].string(u"action"), QStringLiteral("Tạo chi nhánh:  Cơ sở Bắc "));
    EXPECT_EQ(audit[0].string(u"module"), QStringLiteral("branches"));
    EXPECT_EQ(audit[0][u"user_id"].text(), user_id);
    EXPECT_EQ(audit[0][u"center_id"].text(), center);
}

TEST_F(BranchServiceTest, TheUniqueIndexRefusesACodeThatSlipsPastTheCheck) {
    // The index must be in place before the insert, as it is the one thing left here to refuse the
    // code.
    ensure_indexes();
    // The check reads the local copy, which does not hold the campuses yet:
    // only the server's unique index sees that "A" is taken, as when two
    // managers create the same code at once.
    set_hybrid_session(user_id, center);
    seed_copy(center, 7);
    Document center_doc{{QStringLiteral("_id"), *to_object_id(QStringView(center))},
                        {QStringLiteral("name"), "S"}};
    upsert_document(QStringLiteral("centers"), center_doc);
    // Copy and server both stand at version 7, so the copy passes for current and the lookup reads
    // it. The cached version is dropped next, or an earlier number could be used instead.
    set_server_version(center, 7);
    invalidate_version_cache();
    // Makes sure the lookup misses the code. If it found it, the refusal below would prove nothing
    // about the index.
    ASSERT_FALSE(BranchRepository().code_exists(center, QStringLiteral("A")));

    const ServiceResult collided =
        service.create_branch(owner(), QStringLiteral("Trùng"), QStringLiteral("a"));
    EXPECT_FALSE(collided.ok);
    // The index's refusal gives the same message as the lookup, so the user can't tell which of
    // them caught the clash.
    EXPECT_EQ(collided.message, QStringLiteral("Mã chi nhánh đã tồn tại."));
    EXPECT_EQ(
        server_collection(BRANCHES)->count_documents(Document{{QStringLiteral("code"), QStringLiteral("A")}}),
        1);
    EXPECT_EQ(server_collection(QStringLiteral("audit_logs"))->count_documents({}), 0);
}

// Role alone isn't enough: an owner or administrator tied to one campus is refused, and so is an
// operator who has not picked a center. Each of the four operations must refuse by itself with its
// own wording, and the public check must agree with them.
TEST_F(BranchServiceTest, OnlyTheWholeCentersManagersChangeCampuses) {
    struct Case {
        const char* name;
        ActorScope actor;
    };
    const Case refused[] = {
        {"operator without a center", {UserRole::SUPER_ADMIN, {}, {}, {}}},
        {"group administrator", {UserRole::GROUP_ADMIN, center, {}, {}}},
        {"administrator bound to a campus", {UserRole::CENTER_ADMIN, center, campus_a, {}}},
        {"owner bound to a campus", {UserRole::CENTER_OWNER, center, campus_a, {}}},
        {"branch manager", {UserRole::BRANCH_MANAGER, center, campus_a, {}}},
        {"teacher", {UserRole::TEACHER, center, {}, {}}},
        {"accountant", {UserRole::ACCOUNTANT, center, {}, {}}},
        {"staff", {UserRole::STAFF, center, {}, {}}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(BranchService::can_manage_branches(c.actor));
        EXPECT_EQ(service.create_branch(c.actor, QStringLiteral("N"), QStringLiteral("N")).message,
                  QStringLiteral("Bạn không có quyền tạo chi nhánh."));
        EXPECT_EQ(
            service
                .update_branch(c.actor, campus_a, Document{{QStringLiteral("name"), QStringLiteral("Đổi")}})
                .message,
            QStringLiteral("Bạn không có quyền sửa chi nhánh."));
        EXPECT_EQ(service.set_active(c.actor, campus_a, false).message,
                  QStringLiteral("Bạn không có quyền khóa / mở cơ sở."));
        EXPECT_EQ(service.delete_branch(c.actor, campus_a).message,
                  QStringLiteral("Bạn không có quyền xóa chi nhánh."));
    }
    EXPECT_EQ(stored(campus_a)->string(u"name"), QStringLiteral("Cơ sở A"));
    // The seeded campus has no is_active field, so a lock that slipped through would show up as a
    // stored false.
    EXPECT_EQ(stored(campus_a)->value(u"is_active"), Value());
    EXPECT_EQ(server_collection(BRANCHES)->count_documents({}), 3);

    // A center administrator without a center has the role but nothing to act on, and gets a
    // message of its own. Name and code are empty too, yet the answer is about the center.
    const ServiceResult no_center = service.create_branch({UserRole::CENTER_ADMIN, {}, {}, {}}, {}, {});
    EXPECT_EQ(no_center.message, QStringLiteral("Không xác định được cơ sở."));
    for (const ActorScope& allowed : {ActorScope{UserRole::SUPER_ADMIN, center, {}, {}}, owner(),
                                      ActorScope{UserRole::CENTER_ADMIN, center, {}, {}}})
        EXPECT_TRUE(BranchService::can_manage_branches(allowed));
}

TEST_F(BranchServiceTest, AnUpdateWritesOnlyTheFormsFieldsOfItsOwnCentersCampus) {
    // The form also carries a code, a center, an active flag and an id. They are dropped without
    // an error, so the update succeeds and changes the permitted fields alone.
    const ServiceResult updated = service.update_branch(
        owner(), campus_a,
        Document{{QStringLiteral("name"), QStringLiteral(" Cơ sở Trung tâm ")},
                 {QStringLiteral("phone"), QStringLiteral("028 1234")},
                 {QStringLiteral("manager_name"), QStringLiteral("Thầy Minh")},
                 {QStringLiteral("code"), QStringLiteral("B")},
                 {QStringLiteral("center_id"), *to_object_id(QStringView(other_center))},
                 {QStringLiteral("is_active"), false},
                 {QStringLiteral("_id"), new_id()}});
    ASSERT_TRUE(updated.ok) << updated.message.toStdString();
    EXPECT_EQ(updated.message, QStringLiteral("Cập nhật chi nhánh thành công."));
    const Document doc = *stored(campus_a);
    EXPECT_EQ(doc.string(u"name"), QStringLiteral("Cơ sở Trung tâm"));
    EXPECT_EQ(doc.string(u"phone"), QStringLiteral("028 1234"));
    EXPECT_EQ(doc.string(u"manager_name"), QStringLiteral("Thầy Minh"));
    // The form sent "B", already the code of campus_b.
    EXPECT_EQ(doc.string(u"code"), QStringLiteral("A"));
    EXPECT_EQ(doc[u"center_id"].text(), center);
    EXPECT_FALSE(doc.contains(u"is_active"));
    EXPECT_TRUE(doc[u"updated_at"].is_date_time());

    const ActorScope operator_for_center{UserRole::SUPER_ADMIN, center, {}, {}};
    const Document rename{{QStringLiteral("name"), QStringLiteral("Chiếm")}};
    // Another center's campus, an id that doesn't exist and one that can't be parsed get the same
    // "not found" answer. An operator is held to the center in the scope just like an owner.
    for (const auto& [actor, id] :
         {std::pair{owner(), foreign_campus}, std::pair{operator_for_center, foreign_campus},
          std::pair{owner(), new_id().hex()}, std::pair{owner(), QStringLiteral("xyz")}}) {
        EXPECT_EQ(service.update_branch(actor, id, rename).message,
                  QStringLiteral("Không tìm thấy chi nhánh."));
        EXPECT_EQ(service.set_active(actor, id, false).message, QStringLiteral("Không tìm thấy cơ sở."));
        EXPECT_EQ(service.delete_branch(actor, id).message, QStringLiteral("Không tìm thấy chi nhánh."));
    }
    EXPECT_EQ(stored(foreign_campus)->string(u"name"), QStringLiteral("Cơ sở ngoài"));
    EXPECT_EQ(stored(foreign_campus)->value(u"is_active"), Value());
}

TEST_F(BranchServiceTest, ALockedCampusIsStillListedAndDeletingOneLeavesItsAccounts) {
    EXPECT_EQ(service.set_active(owner(), campus_b, false).message, QStringLiteral("Đã khóa cơ sở."));
    EXPECT_EQ(stored(campus_b)->value(u"is_active"), Value(false));
    const ActorScope group_admin{UserRole::GROUP_ADMIN, center, {}, {}};
    // A group administrator may not manage campuses but may list them, and a locked one is still
    // in the list.
    EXPECT_EQ(branch_names(service.list_branches(group_admin)), (QStringList{"Cơ sở A", "Cơ sở B"}));
    // The second argument keeps active campuses only. Campus A has no is_active field and still
    // passes, so a missing flag counts as active.
    EXPECT_EQ(branch_names(BranchRepository().find_by_center(center, true)), QStringList{"Cơ sở A"});
    EXPECT_EQ(service.set_active(owner(), campus_b, true).message, QStringLiteral("Đã mở khóa cơ sở."));
    EXPECT_EQ(stored(campus_b)->value(u"is_active"), Value(true));

    const QString manager = add_user(QStringLiteral("quanly"), UserRole::BRANCH_MANAGER, center, campus_a);
    const ActorScope manager_scope{UserRole::BRANCH_MANAGER, center, campus_a, manager};
    EXPECT_EQ(branch_names(service.list_branches(manager_scope)), QStringList{"Cơ sở A"});

    EXPECT_EQ(service.delete_branch(owner(), campus_a).message, QStringLiteral("Đã xóa chi nhánh."));
    EXPECT_FALSE(stored(campus_a));
    const std::optional<Document> account =
        server_collection(QStringLiteral("users"))
            ->find_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(manager))}});
    ASSERT_TRUE(account);
    // The account still points to the deleted campus; nothing is cleared or moved along with the
    // deletion.
    EXPECT_EQ(account->value(u"branch_id").text(), campus_a);
    // With the campus gone the manager sees an empty list, not the rest of the center's campuses.
    EXPECT_TRUE(service.list_branches(manager_scope).empty());
    EXPECT_EQ(service.delete_branch(owner(), campus_a).message, QStringLiteral("Không tìm thấy chi nhánh."));
}

TEST_F(BranchServiceTest, ACampusBoundActorSeesNoCampusOfAnotherCenter) {
    // The scope names one center and a campus of another. The campus must belong to the scope's
    // center, so the list is empty even though the campus exists.
    const ActorScope bound_elsewhere{UserRole::CENTER_ADMIN, center, foreign_campus, {}};
    EXPECT_TRUE(service.list_branches(bound_elsewhere).empty());
    const ActorScope operator_for_center{UserRole::SUPER_ADMIN, center, {}, {}};
    EXPECT_EQ(branch_names(service.list_branches(operator_for_center)), (QStringList{"Cơ sở A", "Cơ sở B"}));
}

TEST_F(BranchServiceTest, TheRepositoryFindsEveryStoredFormOfTheCenter) {
    // This record holds its center as text under centerId, where newer ones have an object id
    // under center_id. Both the list and the code lookup must match either form.
    server_collection(BRANCHES)->insert_one(Document{{QStringLiteral("centerId"), center},
                                                     {QStringLiteral("name"), QStringLiteral("Cơ sở 0 cũ")},
                                                     {QStringLiteral("code"), QStringLiteral("LEGACY")}});
    const BranchRepository repo;
    // The old record was inserted last and comes first, so the list is sorted by name.
    EXPECT_EQ(branch_names(repo.find_by_center(center)), (QStringList{"Cơ sở 0 cũ", "Cơ sở A", "Cơ sở B"}));
    EXPECT_TRUE(repo.find_by_center(QStringLiteral("không hợp lệ")).empty());

    EXPECT_TRUE(repo.code_exists(center, QStringLiteral(" legacy ")));
    EXPECT_TRUE(repo.code_exists(center, QStringLiteral("a")));
    // The third argument names the campus being edited and leaves it out of the lookup. Its own
    // "a" is then free, while the "b" of campus_b is still taken.
    EXPECT_FALSE(repo.code_exists(center, QStringLiteral("a"), campus_a)) << "a campus may keep its own code";
    EXPECT_TRUE(repo.code_exists(center, QStringLiteral("b"), campus_a));
    EXPECT_FALSE(repo.code_exists(center, QStringLiteral("x")));
    // A center id that can't be parsed matches nothing and raises no error.
    EXPECT_FALSE(repo.code_exists(QStringLiteral("không hợp lệ"), QStringLiteral("a")));

    const Document built = build_branch_doc(center, QStringLiteral(" Mới "), QStringLiteral(" main "));
    // The order of the keys is checked as well. Omitted fields are still written, the address as
    // empty text, and is_active is set from the start, unlike in the seeded campuses.
    EXPECT_EQ(built.keys(), (QStringList{"created_at", "updated_at", "center_id", "name", "code", "address",
                                         "phone", "manager_name", "is_active"}));
    EXPECT_EQ(built.string(u"code"), QStringLiteral("MAIN"));
    EXPECT_EQ(built.string(u"address"), QString());
}
