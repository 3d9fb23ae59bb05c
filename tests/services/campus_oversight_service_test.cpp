/*
 * Checks the per-campus summary a group administrator sees: who is counted in which row, how
 * administrators are named, and which centers a caller may look into. People and students are
 * inserted through their repositories, then changed with set_fields where a test needs an inactive
 * or nameless one. The service reads them back as one CampusSummary per campus, and row_of picks
 * the row to compare. A second center with a campus of its own shows that nothing leaks across
 * centers.
 */
#include "services/campus_oversight_service.h"

#include "models/staff_profile.h"
#include "models/student.h"
#include "models/teacher_profile.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

namespace {

class CampusOversightTest : public TwoCentersTest {
protected:
    void SetUp() override {
        TwoCentersTest::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so control comes
        // back here. Without this check the scope would be built from a center that may not exist.
        if (HasFatalFailure())
            return;
        group_admin = ActorScope{UserRole::GROUP_ADMIN, center, {}, user_id};
    }

    // Overwrites single fields of a stored document through a short-lived repository of the given
    // type. The add helpers take only a name and a campus, so this is how a test makes someone
    // inactive or blanks a full name.
    template <typename Repository>
    static void set_fields(const QString& id, const Document& fields) {
        Repository().update(Value(id), fields);
    }
    // An empty campus gives a person who belongs to the center but to no campus; such a person
    // must appear in no row. The teacher and student helpers work the same way.
    QString add_staff(const QString& name, const QString& campus) {
        StaffProfileFields fields;
        fields.branch_id = campus;
        Document doc = build_staff_profile_doc(center, name, QStringLiteral("Lễ tân"), fields);
        return StaffProfileRepository().insert(doc);
    }
    QString add_teacher(const QString& name, const QString& campus) {
        TeacherProfileFields fields;
        fields.branch_id = campus;
        Document doc = build_teacher_profile_doc(center, name, fields);
        return TeacherProfileRepository().insert(doc);
    }
    QString add_student(const QString& name, const QString& campus) {
        StudentFields fields;
        fields.branch_id = campus;
        Document doc = build_student_doc(center, name, fields);
        return StudentRepository().insert(doc);
    }
    // Looks a row up by campus id, so a test need not depend on row order. The reference points
    // into the caller's vector, which has to outlive it. When no row matches, the test is marked
    // failed and the first row is returned, so rows must not be empty.
    const CampusSummary& row_of(const std::vector<CampusSummary>& rows, const QString& campus) {
        for (const CampusSummary& row : rows)
            if (row.branch_id == campus)
                return row;
        ADD_FAILURE() << "no row for the campus";
        return rows.front();
    }

    ActorScope group_admin;
    CampusOversightService service;
};

TEST_F(CampusOversightTest, RowsCountOnlyActivePeopleOfEachCampusAndEveryStudent) {
    // Only these two count as administrators of campus A: an active center administrator and an
    // active center owner. Those added below each miss one condition: inactive, no campus, another
    // role, or another center.
    const QString lan = add_user(QStringLiteral("lan"), UserRole::CENTER_ADMIN, center, campus_a);
    const QString binh = add_user(QStringLiteral("binh"), UserRole::CENTER_OWNER, center, campus_a);
    set_fields<UserRepository>(lan, Document{{QStringLiteral("full_name"), QString()}});
    const QString old = add_user(QStringLiteral("cu"), UserRole::CENTER_ADMIN, center, campus_a);
    set_fields<UserRepository>(old, Document{{QStringLiteral("is_active"), false}});
    // Without a campus, a manager or the group administrator: in no row.
    add_user(QStringLiteral("chung"), UserRole::CENTER_ADMIN, center);
    add_user(QStringLiteral("ql"), UserRole::BRANCH_MANAGER, center, campus_a);
    add_user(QStringLiteral("tong"), UserRole::GROUP_ADMIN, center, campus_a);
    add_user(QStringLiteral("ngoai"), UserRole::CENTER_ADMIN, other_center, foreign_campus);

    // Staff of campus A comes to 1: Vũ counts, An is inactive, and the third has no campus.
    add_staff(QStringLiteral("Vũ"), campus_a);
    const QString gone = add_staff(QStringLiteral("An"), campus_a);
    set_fields<StaffProfileRepository>(gone, Document{{QStringLiteral("is_active"), false}});
    add_staff(QStringLiteral("Không cơ sở"), {});
    add_teacher(QStringLiteral("Hà"), campus_b);
    // Students are counted differently from staff: Minh and the inactive Nga both count, which
    // gives 2 for campus A.
    add_student(QStringLiteral("Minh"), campus_a);
    const QString left = add_student(QStringLiteral("Nga"), campus_a);
    set_fields<StudentRepository>(left, Document{{QStringLiteral("is_active"), false}});
    add_student(QStringLiteral("Tú"), campus_b);
    add_student(QStringLiteral("Không cơ sở"), {});

    const std::vector<CampusSummary> rows = service.list_campuses(group_admin, center);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, QStringLiteral("Cơ sở A"));
    const CampusSummary& a = row_of(rows, campus_a);
    EXPECT_EQ(a.code, QStringLiteral("A"));
    // An empty full name sorts first and shows the user name.
    EXPECT_EQ(a.admin_label, QStringLiteral("lan, Người dùng binh"));
    ASSERT_EQ(a.admins.size(), 2u);
    // The list of administrators follows the same order as the label, so the nameless one is first
    // and binh second.
    EXPECT_EQ(a.admins[1].value(u"_id").text(), binh);
    EXPECT_EQ(a.admin_count, 2);
    EXPECT_EQ(a.staff_count, 1);
    EXPECT_EQ(a.teacher_count, 0);
    EXPECT_EQ(a.student_count, 2) << "inactive students count";

    const CampusSummary& b = row_of(rows, campus_b);
    // A campus without administrators shows a dash instead of an empty label.
    EXPECT_EQ(b.admin_label, QStringLiteral("—"));
    EXPECT_EQ(b.admin_count, 0);
    EXPECT_EQ(b.teacher_count, 1);
    EXPECT_EQ(b.student_count, 1);

    const std::optional<CampusSummary> one = service.get_campus(group_admin, center, campus_b);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->teacher_count, 1);
    // The foreign campus does exist, but in the other center, so asking for it through this center
    // finds nothing.
    EXPECT_FALSE(service.get_campus(group_admin, center, foreign_campus).has_value());
}

TEST_F(CampusOversightTest, AdminNamesFollowFullNameOrder) {
    // Added in reverse, so the order in the label cannot come from the order of insertion.
    add_user(QStringLiteral("z"), UserRole::CENTER_ADMIN, center, campus_a);
    add_user(QStringLiteral("a"), UserRole::CENTER_ADMIN, center, campus_a);
    const std::vector<CampusSummary> rows = service.list_campuses(group_admin, center);
    EXPECT_EQ(row_of(rows, campus_a).admin_label, QStringLiteral("Người dùng a, Người dùng z"));
}

TEST_F(CampusOversightTest, CallersSeeOnlyTheirOwnCenter) {
    struct Case {
        const char* what;
        ActorScope actor;
        QString center_id;
        size_t rows;
    };
    // The operator has no center and still sees the single campus of the other center, while a
    // group administrator without a center sees none. A malformed center id gives an empty list
    // instead of an error.
    const Case cases[] = {
        {"own center", group_admin, center, 2},
        {"another center", ActorScope{UserRole::GROUP_ADMIN, other_center, {}, user_id}, center, 0},
        {"no center", ActorScope{UserRole::GROUP_ADMIN, {}, {}, user_id}, center, 0},
        {"operator", ActorScope{UserRole::SUPER_ADMIN, {}, {}, user_id}, other_center, 1},
        {"invalid id", group_admin, QStringLiteral("khong-hop-le"), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(service.list_campuses(c.actor, c.center_id).size(), c.rows) << c.what;

    // A center without campuses is a valid case for its own administrator: the list is empty
    // because there is nothing to list, not because access is refused.
    const QString bare =
        add_center(QStringLiteral("Không cơ sở"), true, Document{{QStringLiteral("code"), "TT03"}});
    EXPECT_TRUE(service.list_campuses(ActorScope{UserRole::GROUP_ADMIN, bare, {}, user_id}, bare).empty());
}

TEST_F(CampusOversightTest, RoleLabelsAndUnknownRoleTexts) {
    EXPECT_EQ(CampusOversightService::user_role_label(Document{{QStringLiteral("role"), "CENTER_OWNER"}}),
              QStringLiteral("Admin cơ sở"));
    EXPECT_EQ(CampusOversightService::user_role_label(Document{{QStringLiteral("role"), "GROUP_ADMIN"}}),
              QStringLiteral("Quản trị tổng"));
    // A role text the program does not know is shown as stored, so an odd record stays
    // recognisable. A document without a role gives an empty text.
    EXPECT_EQ(CampusOversightService::user_role_label(Document{{QStringLiteral("role"), "THU_QUY"}}),
              QStringLiteral("THU_QUY"));
    EXPECT_EQ(CampusOversightService::user_role_label(Document{}), QString());
}

}  // namespace
