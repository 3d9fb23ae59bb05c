#include "repositories/curriculum_repositories.h"

#include "models/curriculum.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

class CurriculumRepositoriesTest : public ServerTest {};

TEST_F(CurriculumRepositoriesTest, PlanTemplatesAndClassCopiesStayApart) {
    CurriculumSessionRepository sessions;
    const QString plan = new_id().hex();
    const QString class_id = new_id().hex();
    for (int number : {3, 1, 2}) {
        Document template_doc = build_curriculum_session_doc(center_a, number, {.plan_id = plan});
        sessions.insert(template_doc);
    }
    // A copy made from the plan carries its class (and, stored by an older version, the plan too).
    Document copy = build_curriculum_session_doc(center_a, 1, {.class_id = class_id});
    copy.set(QStringLiteral("plan_id"), *to_object_id(QStringView(plan)));
    sessions.insert(copy);

    QList<int> numbers;
    for (const Document& session : sessions.find_by_plan(plan))
        numbers << int(session.value(u"session_number").as_int());
    EXPECT_EQ(numbers, (QList<int>{1, 2, 3}));
    EXPECT_EQ(sessions.find_by_class(class_id).size(), 1u);

    EXPECT_EQ(sessions.delete_by_plan(plan), 3);
    EXPECT_EQ(sessions.find_by_class(class_id).size(), 1u) << "class copies are never touched";
    EXPECT_EQ(sessions.delete_by_plan(QStringLiteral("x")), 0);
    EXPECT_EQ(sessions.delete_by_class(class_id), 1);
}
