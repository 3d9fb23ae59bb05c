/*
 * Checks how the sessions of a curriculum plan are kept apart from copies made for a class, and
 * how a plan's list is replaced by a new revision. A new list is stored under a staged key, the
 * plan is switched to it, the old list is deleted, and only then is the new one promoted to the
 * plan's normal key. The second test follows this order and also tries the steps out of turn.
 */
#include "repositories/curriculum_repositories.h"

#include "core/errors.h"
#include "models/curriculum.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

class CurriculumRepositoriesTest : public ServerTest {};

TEST_F(CurriculumRepositoriesTest, PlanTemplatesAndClassCopiesStayApart) {
    CurriculumSessionRepository sessions;
    const QString plan = new_id().hex();
    const QString class_id = new_id().hex();
    // Inserted out of order, so the sorted list expected below cannot come from insertion order.
    for (int number : {3, 1, 2}) {
        Document template_doc = build_curriculum_session_doc(center_a, number, {.plan_id = plan});
        sessions.insert(template_doc);
    }
    // A copy made from the plan carries its class (and, stored by an older version, the plan too).
    Document copy = build_curriculum_session_doc(center_a, 7, {.class_id = class_id});
    copy.set(QStringLiteral("plan_id"), *to_object_id(QStringView(plan)));
    sessions.insert(copy);

    QList<int> numbers;
    // A plan saved before lists had revisions names none: its templates are those with none.
    const Document plan_doc{{QStringLiteral("_id"), *to_object_id(QStringView(plan))}};
    for (const Document& session : sessions.find_by_plan(plan_doc))
        numbers << int(session.value(u"session_number").as_int());
    EXPECT_EQ(numbers, (QList<int>{1, 2, 3}));
    EXPECT_EQ(sessions.find_by_class(class_id).size(), 1u);

    // Four sessions carry this plan id, but the one that also names a class is not a template, so
    // three are deleted.
    EXPECT_EQ(sessions.delete_by_plan(plan), 3);
    EXPECT_EQ(sessions.find_by_class(class_id).size(), 1u) << "class copies are never touched";
    EXPECT_EQ(sessions.delete_by_plan(QStringLiteral("x")), 0);
    EXPECT_EQ(sessions.delete_by_class(class_id), 1);
}

TEST_F(CurriculumRepositoriesTest, APlanListsTheRevisionItNames) {
    CurriculumSessionRepository sessions;
    CurriculumPlanRepository plans;
    Document plan = build_curriculum_plan_doc(center_a, QStringLiteral("Toán"));
    const QString plan_id = plans.insert(plan);
    // A new list waits under the staged key beside the old one.
    const auto add = [&](int number, const QString& revision) {
        Document doc = build_curriculum_session_doc(center_a, number, {.plan_id = plan_id});
        if (!revision.isEmpty()) {
            // Taking the value removes plan_id from the document as it is stored under the staged
            // key, so a staged session never sits under both keys.
            doc.set(SESSION_STAGED_PLAN_ID, doc.take(u"plan_id"));
            doc.set(SESSION_PLAN_REVISION, revision);
        }
        sessions.insert(doc);
    };
    add(1, {});
    add(2, {});
    add(1, QStringLiteral("r1"));
    const auto numbers = [&] {
        QList<int> out;
        for (const Document& session : sessions.find_by_plan(*plans.find_by_id(plan_id)))
            out << int(session.value(u"session_number").as_int());
        return out;
    };
    // Session number 1 now exists twice. The plan names no revision yet, so the staged one stays
    // invisible.
    EXPECT_EQ(numbers(), (QList<int>{1, 2}));
    EXPECT_EQ(plans.current_sessions_revision(plan_id), QString());

    // The swap succeeds only if the second argument is the revision the plan has now. The plan has
    // none, so r0 fails and the empty value works; once r1 is set, the same empty value fails.
    EXPECT_FALSE(plans.swap_sessions_revision(plan_id, QStringLiteral("r0"), QStringLiteral("r1")));
    EXPECT_TRUE(plans.swap_sessions_revision(plan_id, {}, QStringLiteral("r1")));
    EXPECT_EQ(numbers(), QList<int>{1});
    EXPECT_EQ(plans.current_sessions_revision(plan_id), QStringLiteral("r1"));
    EXPECT_FALSE(plans.swap_sessions_revision(plan_id, {}, QStringLiteral("r2")));
    // An unknown plan gives no value at all, unlike a known plan without a revision, which gave an
    // empty string above.
    EXPECT_FALSE(plans.current_sessions_revision(new_id().hex()));

    // The staged list cannot take the plan's key while the old one holds its numbers.
    EXPECT_THROW(sessions.promote_plan_revision(plan_id, QStringLiteral("r1")), DuplicateKeyError);
    EXPECT_EQ(numbers(), QList<int>{1});
    // The empty revision stands for the old list, so its two sessions go and their numbers become
    // free for the promotion.
    EXPECT_EQ(sessions.delete_plan_revision(plan_id, {}), 2);
    EXPECT_EQ(sessions.promote_plan_revision(plan_id, QStringLiteral("r1")), 1);
    EXPECT_EQ(numbers(), QList<int>{1});
    const std::optional<Document> promoted =
        sessions.find_one(Document{{QStringLiteral("plan_id"), *to_object_id(QStringView(plan_id))}});
    ASSERT_TRUE(promoted);
    EXPECT_FALSE(promoted->contains(SESSION_STAGED_PLAN_ID));
    // The promoted session is still found by its revision, although it has moved from the staged
    // key to plan_id.
    EXPECT_EQ(sessions.delete_plan_revision(plan_id, QStringLiteral("r1")), 1);
}
