/*
 * Checks how an account becomes an actor scope and how that scope limits the documents it may
 * reach. An actor built from a user document goes through two routes that have to agree: a filter
 * for queries, and yes-or-no checks on a document already loaded. Center and campus are compared
 * in both routes, and a missing or unusable center closes access for roles other than the
 * operator. The campus selection in BranchContext is state shared by the whole process, so the
 * fixture resets it around its tests. The last test covers the center's multi-campus flag, which
 * needs no actor.
 */
#include "access/actor_scope.h"

#include "core/document_helpers.h"
#include "models/center_features.h"
#include "support/object_ids.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using R = UserRole;

// A document of a center and, when given, a campus, stored with ObjectIds.
Document doc_of(const QString& center, const QString& campus = {}) {
    // The name field keeps the document from being empty, so doc_of({}) stands for a real document
    // that merely lacks a center.
    Document doc{{QStringLiteral("name"), "x"}};
    // An empty argument leaves the field out altogether instead of storing an empty value; the
    // campus below is handled alike. Tests that need a present but empty field build their
    // document by hand.
    if (!center.isEmpty())
        doc.set(QStringLiteral("center_id"), oid(center));
    if (!campus.isEmpty())
        doc.set(QStringLiteral("branch_id"), oid(campus));
    return doc;
}

// The filter expected when an actor may see nothing: it asks for a null _id. An empty Document
// would be the opposite, since that is what the operator gets in order to see everything.
Document match_nothing() {
    return Document{{QStringLiteral("_id"), Value()}};
}

class ActorScopeTest : public ::testing::Test {
protected:
    // Cleared on both sides of a test because the selection outlives the test body. One left
    // behind would narrow the group admin in whichever test runs next.
    void SetUp() override { BranchContext::clear(); }
    void TearDown() override { BranchContext::clear(); }
};

// The same account is read in two forms, with ObjectIds and with text ids, and both have to give
// text ids in the scope. Later comparisons can then work on strings alone.
TEST_F(ActorScopeTest, FromUserReadsTheAccountAndFallsBackToStaff) {
    const ObjectId user_id = new_id();
    const Document owner{
        {QStringLiteral("_id"), user_id},
        {QStringLiteral("center_id"), oid(CENTER_A)},
        {QStringLiteral("role"), "CENTER_OWNER"},
        {QStringLiteral("branch_id"), oid(CAMPUS_1)},
    };
    const ActorScope scope = ActorScope::from_user(owner);
    EXPECT_EQ(scope.role, R::CENTER_OWNER);
    EXPECT_EQ(scope.center_id, CENTER_A);
    EXPECT_EQ(scope.branch_id, CAMPUS_1);
    EXPECT_EQ(scope.user_id, user_id.hex());

    // The local copy hands ids back as text.
    const Document from_copy{
        {QStringLiteral("_id"), user_id.hex()},
        {QStringLiteral("center_id"), CENTER_A},
        {QStringLiteral("role"), "TEACHER"},
        {QStringLiteral("branch_id"), Value()},
    };
    const ActorScope copy_scope = ActorScope::from_user(from_copy);
    EXPECT_EQ(copy_scope.role, R::TEACHER);
    EXPECT_EQ(copy_scope.center_id, CENTER_A);
    EXPECT_TRUE(copy_scope.branch_id.isEmpty());
    EXPECT_EQ(copy_scope.user_id, user_id.hex());

    // "OWNER" is close to CENTER_OWNER but is not a role text. It has to fall to STAFF, so that an
    // unreadable role never grants the wider rights of an owner.
    const ActorScope odd = ActorScope::from_user(Document{{QStringLiteral("role"), "OWNER"}});
    EXPECT_EQ(odd.role, R::STAFF) << "a role text that names no role";

    // No account at all still gives a usable scope: STAFF with three empty ids. Because its center
    // is empty, the filter built from it below matches nothing rather than everything.
    const ActorScope nobody = ActorScope::from_user(std::optional<Document>());
    EXPECT_EQ(nobody.role, R::STAFF);
    EXPECT_TRUE(nobody.center_id.isEmpty());
    EXPECT_TRUE(nobody.branch_id.isEmpty());
    EXPECT_TRUE(nobody.user_id.isEmpty());
    EXPECT_EQ(build_scope_filter(nobody), match_nothing());
}

// A campus narrows the filter only for the center owner, center admin and branch manager here. For
// a teacher, accountant or staff member the campus in the account is ignored and the whole center
// stays visible.
TEST_F(ActorScopeTest, ScopeFilterNarrowsToCenterAndCampusBoundRolesOnly) {
    // Each id in either stored form: the server tells an id from its text.
    const Document center_only{{QStringLiteral("center_id"), either_id_form(oid(CENTER_A))}};
    const Document center_and_campus{{QStringLiteral("center_id"), either_id_form(oid(CENTER_A))},
                                     {QStringLiteral("branch_id"), either_id_form(oid(CAMPUS_1))}};
    // Actors are written as role, center, campus, with the last member left empty. An id that
    // cannot be parsed closes the filter instead of being dropped: campus "x" gives
    // match_nothing(), whereas an empty campus gives the center-wide filter. Dropping "x" would
    // widen a branch manager to the whole center.
    const struct {
        const char* name;
        ActorScope actor;
        Document expected;
    } rows[] = {
        {"operator sees every center", {R::SUPER_ADMIN, {}, {}, {}}, {}},
        {"operator with a center still sees all", {R::SUPER_ADMIN, CENTER_A, CAMPUS_1, {}}, {}},
        {"teacher without center", {R::TEACHER, {}, {}, {}}, match_nothing()},
        {"owner without center", {R::CENTER_OWNER, {}, CAMPUS_1, {}}, match_nothing()},
        {"center id that is no id", {R::CENTER_OWNER, QStringLiteral("abc"), {}, {}}, match_nothing()},
        {"owner of the whole center", {R::CENTER_OWNER, CENTER_A, {}, {}}, center_only},
        {"campus owner", {R::CENTER_OWNER, CENTER_A, CAMPUS_1, {}}, center_and_campus},
        {"campus admin", {R::CENTER_ADMIN, CENTER_A, CAMPUS_1, {}}, center_and_campus},
        {"branch manager", {R::BRANCH_MANAGER, CENTER_A, CAMPUS_1, {}}, center_and_campus},
        {"branch manager without campus", {R::BRANCH_MANAGER, CENTER_A, {}, {}}, center_only},
        {"campus that is no id", {R::BRANCH_MANAGER, CENTER_A, QStringLiteral("x"), {}}, match_nothing()},
        {"teacher of a campus", {R::TEACHER, CENTER_A, CAMPUS_1, {}}, center_only},
        {"accountant of a campus", {R::ACCOUNTANT, CENTER_A, CAMPUS_1, {}}, center_only},
        {"staff of a campus", {R::STAFF, CENTER_A, CAMPUS_1, {}}, center_only},
        {"group admin, no selection", {R::GROUP_ADMIN, CENTER_A, {}, {}}, center_only},
    };
    for (const auto& row : rows) {
        // The trace adds the row's name to a failure; without it the loop would report the same
        // source position for each row.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(build_scope_filter(row.actor), row.expected);
    }
}

// The group admin's own campus is empty throughout, so what changes between the steps below is the
// selection alone. The steps build on each other and have to stay in this order.
TEST_F(ActorScopeTest, GroupAdminFollowsTheCampusSelection) {
    const ActorScope group{R::GROUP_ADMIN, CENTER_A, {}, {}};
    const Document campus_1 = doc_of(CENTER_A, CAMPUS_1);
    const Document campus_2 = doc_of(CENTER_A, CAMPUS_2);
    const Document center_wide = doc_of(CENTER_A);

    // With nothing selected there is no campus to compare, so both campuses and the document
    // without a campus are open.
    EXPECT_TRUE(get_scope_branch_id(group).isEmpty());
    EXPECT_TRUE(assert_branch_access(group, campus_1));
    EXPECT_TRUE(assert_branch_access(group, campus_2));
    EXPECT_TRUE(assert_branch_access(group, center_wide));

    // From here the selection acts like a campus of the actor's own, in the filter as well as in
    // the document check.
    BranchContext::set_selected(CAMPUS_1);
    EXPECT_EQ(BranchContext::get_selected(), CAMPUS_1);
    EXPECT_EQ(get_scope_branch_id(group), CAMPUS_1);
    EXPECT_EQ(build_scope_filter(group),
              (Document{{QStringLiteral("center_id"), either_id_form(oid(CENTER_A))},
                        {QStringLiteral("branch_id"), either_id_form(oid(CAMPUS_1))}}));
    EXPECT_TRUE(assert_branch_access(group, campus_1));
    EXPECT_FALSE(assert_branch_access(group, campus_2));
    // A document without a campus is refused too: once a campus is selected, a missing campus does
    // not count as a match.
    EXPECT_FALSE(assert_branch_access(group, center_wide));

    // The selection narrows no one else.
    const ActorScope owner{R::CENTER_OWNER, CENTER_A, {}, {}};
    EXPECT_TRUE(get_scope_branch_id(owner).isEmpty());
    EXPECT_TRUE(assert_branch_access(owner, campus_2));

    // Storing empty text lifts the narrowing, so campus 2, refused a few lines above, is open
    // again.
    BranchContext::set_selected(QString());
    EXPECT_TRUE(BranchContext::get_selected().isEmpty()) << "empty text stores nothing";
    EXPECT_TRUE(assert_branch_access(group, campus_2));

    // A campus is selected first so that clear() has something to remove; the selection was
    // already empty at this point.
    BranchContext::set_selected(CAMPUS_2);
    BranchContext::clear();
    EXPECT_TRUE(BranchContext::get_selected().isEmpty());
}

// Only the center counts here, and both sides are compared as text. An ObjectId, its text form and
// text with blanks around it are all the same center.
TEST_F(ActorScopeTest, SameCenterComparesTheDocumentsCenterAsText) {
    // In the last row both centers are empty. A bare string comparison would call them equal and
    // let the actor in, so an empty actor center has to be refused before comparing. The operator
    // passes even without any center, but not without a document.
    const struct {
        const char* name;
        ActorScope actor;
        std::optional<Document> doc;
        bool expected;
    } rows[] = {
        {"no document", {R::SUPER_ADMIN, {}, {}, {}}, std::nullopt, false},
        {"operator, any center", {R::SUPER_ADMIN, {}, {}, {}}, doc_of(CENTER_B), true},
        {"operator, no center at all", {R::SUPER_ADMIN, {}, {}, {}}, doc_of({}), true},
        {"own center", {R::TEACHER, CENTER_A, {}, {}}, doc_of(CENTER_A), true},
        {"own center stored as text",
         {R::TEACHER, CENTER_A, {}, {}},
         Document{{QStringLiteral("center_id"), QString(QStringLiteral(" ") + CENTER_A + u' ')}},
         true},
        {"older field name",
         {R::TEACHER, CENTER_A, {}, {}},
         Document{{QStringLiteral("centerId"), CENTER_A}},
         true},
        {"another center", {R::CENTER_OWNER, CENTER_A, {}, {}}, doc_of(CENTER_B), false},
        {"document without center", {R::CENTER_OWNER, CENTER_A, {}, {}}, doc_of({}), false},
        {"actor without center", {R::CENTER_OWNER, {}, {}, {}}, doc_of({}), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(assert_same_center(row.actor, row.doc), row.expected);
        // Repeats the check through the pointer form, where null takes the place of an empty
        // optional. Both forms have to give the same answer.
        EXPECT_EQ(assert_same_center(row.actor, row.doc ? &*row.doc : nullptr), row.expected);
    }
}

// Campus-bound roles reach only documents of their own campus, while the other roles may cross
// campuses inside their center. The center is checked as well, whatever the campus says.
TEST_F(ActorScopeTest, BranchAccessBindsCampusRolesToTheirCampus) {
    const Document campus_1 = doc_of(CENTER_A, CAMPUS_1);
    const Document campus_2 = doc_of(CENTER_A, CAMPUS_2);
    const Document center_wide = doc_of(CENTER_A);
    // Here the campus field exists but holds empty text. It has to be refused to a campus owner
    // just like a missing field.
    const Document empty_campus{{QStringLiteral("center_id"), oid(CENTER_A)},
                                {QStringLiteral("branch_id"), ""}};
    const Document campus_1_text{{QStringLiteral("center_id"), CENTER_A},
                                 {QStringLiteral("branch_id"), CAMPUS_1}};
    // Shares its campus id with campus_1 but belongs to another center, so a check that looked at
    // the campus alone would wrongly accept it.
    const Document other_center = doc_of(CENTER_B, CAMPUS_1);
    // Rows point at the documents above, which therefore have to outlive the table; a null pointer
    // means no document.
    const struct {
        const char* name;
        ActorScope actor;
        const Document* doc;
        bool expected;
    } rows[] = {
        {"campus owner, own campus", {R::CENTER_OWNER, CENTER_A, CAMPUS_1, {}}, &campus_1, true},
        {"campus owner, own campus as text", {R::CENTER_OWNER, CENTER_A, CAMPUS_1, {}}, &campus_1_text, true},
        {"campus owner, other campus", {R::CENTER_OWNER, CENTER_A, CAMPUS_1, {}}, &campus_2, false},
        {"campus owner, center-wide", {R::CENTER_OWNER, CENTER_A, CAMPUS_1, {}}, &center_wide, false},
        {"campus owner, empty campus", {R::CENTER_OWNER, CENTER_A, CAMPUS_1, {}}, &empty_campus, false},
        {"campus admin, other campus", {R::CENTER_ADMIN, CENTER_A, CAMPUS_1, {}}, &campus_2, false},
        {"owner of the center, center-wide", {R::CENTER_OWNER, CENTER_A, {}, {}}, &center_wide, true},
        {"owner of the center, any campus", {R::CENTER_ADMIN, CENTER_A, {}, {}}, &campus_2, true},
        {"branch manager, own campus", {R::BRANCH_MANAGER, CENTER_A, CAMPUS_1, {}}, &campus_1, true},
        {"branch manager, other campus", {R::BRANCH_MANAGER, CENTER_A, CAMPUS_1, {}}, &campus_2, false},
        {"branch manager, center-wide", {R::BRANCH_MANAGER, CENTER_A, CAMPUS_1, {}}, &center_wide, false},
        {"branch manager without campus", {R::BRANCH_MANAGER, CENTER_A, {}, {}}, &campus_2, true},
        {"teacher of a campus, other campus", {R::TEACHER, CENTER_A, CAMPUS_1, {}}, &campus_2, true},
        {"accountant of a campus, center-wide", {R::ACCOUNTANT, CENTER_A, CAMPUS_1, {}}, &center_wide, true},
        {"staff of a campus, other campus", {R::STAFF, CENTER_A, CAMPUS_1, {}}, &campus_2, true},
        {"operator", {R::SUPER_ADMIN, {}, {}, {}}, &other_center, true},
        {"campus owner, same campus id of another center",
         {R::CENTER_OWNER, CENTER_A, CAMPUS_1, {}},
         &other_center,
         false},
        {"teacher, another center", {R::TEACHER, CENTER_A, {}, {}}, &other_center, false},
        {"no document", {R::CENTER_OWNER, CENTER_A, {}, {}}, nullptr, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(assert_branch_access(row.actor, row.doc), row.expected);
    }
}

TEST_F(ActorScopeTest, RoleTests) {
    // Expectations are computed from the role instead of listed, so a role added to ALL_USER_ROLES
    // is expected to be neither owner nor group admin until this test is changed. A center admin
    // counts as a center owner.
    for (const UserRole role : ALL_USER_ROLES) {
        SCOPED_TRACE(role_value(role).toStdString());
        EXPECT_EQ(is_center_owner(role), role == R::CENTER_OWNER || role == R::CENTER_ADMIN);
        EXPECT_EQ(is_group_admin(role), role == R::GROUP_ADMIN);
    }
    // A missing role answers false to both questions.
    EXPECT_FALSE(is_center_owner(std::nullopt));
    EXPECT_FALSE(is_group_admin(std::nullopt));
}

// The selection is written on the GUI thread while workers check documents.
TEST_F(ActorScopeTest, SelectionReadsAreWholeWhileAnotherThreadWrites) {
    const ActorScope group{R::GROUP_ADMIN, CENTER_A, {}, {}};
    const Document campus_1 = doc_of(CENTER_A, CAMPUS_1);
    std::atomic<bool> stop{false};
    // Counted atomically because both readers may add to it; the assertion waits until they are
    // done.
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t) {
        // The lambda captures the locals by reference, so the threads have to be joined before
        // this function returns.
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Reads a copy once and tests that copy. Calling get_selected() again for each
                // comparison could see different values and count a valid change as torn.
                const QString seen = BranchContext::get_selected();
                if (!seen.isEmpty() && seen != CAMPUS_1 && seen != CAMPUS_2)
                    ++torn;
                (void)assert_branch_access(group, campus_1);
            }
        });
    }
    // Cycles through campus 1, campus 2 and empty, the only three values a reader may see. The
    // access result is ignored in the readers because it rightly changes with the selection.
    for (int i = 0; i < 20000; ++i) {
        BranchContext::set_selected(i % 3 == 0 ? CAMPUS_1 : i % 3 == 1 ? CAMPUS_2 : QString());
    }
    // Has to come before the joins: the readers loop until they see it, so joining first would
    // wait forever.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// The flag does not have to be a boolean: the number 1 turns it on, while 0, null, empty text and
// a missing field all leave it off.
TEST(CenterFeatures, MultiCampusWhenTheFlagIsTruthy) {
    const struct {
        const char* name;
        std::optional<Document> center;
        bool expected;
    } rows[] = {
        {"no center", std::nullopt, false},
        {"empty center", Document{}, false},
        {"flag missing", Document{{QStringLiteral("name"), "A"}}, false},
        {"flag true", Document{{QStringLiteral("multi_campus"), true}}, true},
        {"flag false", Document{{QStringLiteral("multi_campus"), false}}, false},
        {"flag null", Document{{QStringLiteral("multi_campus"), Value()}}, false},
        {"flag 1", Document{{QStringLiteral("multi_campus"), 1}}, true},
        {"flag 0", Document{{QStringLiteral("multi_campus"), 0}}, false},
        {"flag empty text", Document{{QStringLiteral("multi_campus"), ""}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_multi_campus(row.center), row.expected);
    }
    // The cast selects the pointer form, where null means no center, like the empty optional in
    // the first row.
    EXPECT_FALSE(is_multi_campus(static_cast<const Document*>(nullptr)));
}

}  // namespace
