/*
 * Pins the tables and rules of access control to literal copies kept in the tests, so a changed
 * role name, menu key, label or right shows up as a failing row. The table tests compare sizes
 * with ASSERT_EQ before they index, then walk both lists by position, which makes order part of
 * what is checked. The role matrix is compared as sets instead, and the menu groups are checked
 * against both the menu items and the rights of a center owner. The remaining tests call the rule
 * functions for staff keys, creating and managing users, oversight and role folding with one table
 * row per case.
 */
#include "access/permissions.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

using R = UserRole;

// Used in failure messages, where an empty optional must print something: role_value takes a plain
// role, so dereferencing has to wait for the check.
QString role_name(std::optional<UserRole> role) {
    return role ? role_value(*role) : QStringLiteral("(none)");
}

// Keeps the order and any repeats of the list, so comparing the result with a literal QStringList
// checks both.
QStringList role_names(const QList<UserRole>& roles) {
    QStringList names;
    for (const UserRole role : roles)
        names << role_value(role);
    return names;
}

// Order and repeats are lost here. A caller that must notice a key listed twice compares the
// list's size as well.
QSet<QString> as_set(const QStringList& keys) {
    return QSet<QString>(keys.begin(), keys.end());
}

// Each row is tried in both directions, through plain text and through a document field.
// CENTER_OWNER and CENTER_ADMIN carry the same label, so a label cannot be turned back into a
// role; the value can.
TEST(UserRoleText, ConvertsBothWaysAndOnlyForExactNames) {
    const struct {
        UserRole role;
        const char* value;
        const char* label;
    } rows[] = {
        {R::SUPER_ADMIN, "SUPER_ADMIN", "Quản trị hệ thống"},
        {R::GROUP_ADMIN, "GROUP_ADMIN", "Quản trị tổng"},
        {R::CENTER_OWNER, "CENTER_OWNER", "Admin cơ sở"},
        {R::CENTER_ADMIN, "CENTER_ADMIN", "Admin cơ sở"},
        {R::BRANCH_MANAGER, "BRANCH_MANAGER", "Quản lý chi nhánh"},
        {R::TEACHER, "TEACHER", "Giáo viên"},
        {R::ACCOUNTANT, "ACCOUNTANT", "Kế toán"},
        {R::STAFF, "STAFF", "Nhân viên"},
    };
    // The assertion ends the test here on a mismatch, because the loop below would otherwise index
    // ALL_USER_ROLES past its end.
    ASSERT_EQ(std::size(rows), ALL_USER_ROLES.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].value);
        EXPECT_EQ(ALL_USER_ROLES[i], rows[i].role) << "declaration order";
        EXPECT_EQ(role_value(rows[i].role), QString::fromUtf8(rows[i].value));
        EXPECT_EQ(role_from_value(QString::fromUtf8(rows[i].value)), rows[i].role);
        EXPECT_EQ(role_from_field(Value(rows[i].value)), rows[i].role);
        EXPECT_EQ(role_label(rows[i].role), QString::fromUtf8(rows[i].label));
    }

    // Near misses: the lookup neither trims nor folds letter case nor accepts part of a name, so "
    // STAFF", "Staff" and "ADMIN" all give no role.
    for (const char* text : {"", "super_admin", " STAFF", "STAFF ", "ADMIN", "Staff"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(role_from_value(QString::fromUtf8(text)), std::nullopt);
    }
    // A field that is null, a number or a list gives no role instead of an error. The list case
    // holds a valid name, which shows that the field is not searched for one.
    EXPECT_EQ(role_from_field(Value()), std::nullopt);
    EXPECT_EQ(role_from_field(Value(7)), std::nullopt);
    EXPECT_EQ(role_from_field(Value(Array{Value("STAFF")})), std::nullopt);
}

// Position matters: row i must be the i-th menu item, so inserting an item in the middle shifts
// all rows after it.
TEST(MenuItems, AreTheTwentyThreeItemsInMenuOrder) {
    const struct {
        const char* key;
        const char* label;
    } rows[] = {
        {"dashboard", "Tổng quan"},
        {"centers", "Trung tâm"},
        {"center_info", "Thông tin cơ sở"},
        {"branches", "Cơ sở"},
        {"students", "Học viên"},
        {"teachers", "Giáo viên"},
        {"staff", "Nhân viên"},
        {"classes", "Lớp học"},
        {"rooms", "Phòng học"},
        {"proposals", "Đề xuất mở lớp"},
        {"curriculum", "Khung chương trình"},
        {"schedule", "Lịch học"},
        {"holidays", "Lịch nghỉ"},
        {"attendance", "Điểm danh"},
        {"tuition", "Học phí"},
        {"learning", "Điểm số"},
        {"placement", "Đầu vào / Đầu ra"},
        {"finance", "Chi phí"},
        {"inventory", "Quản lý kho"},
        {"reports", "Báo cáo"},
        {"files", "Tài liệu"},
        {"users", "Tài khoản"},
        {"settings", "Cài đặt"},
    };
    ASSERT_EQ(MENU_ITEMS.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        // Must stay a reference. The last check of the loop compares addresses, and a local copy
        // would have an address of its own.
        const MenuItem& item = MENU_ITEMS[i];
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(item.key, QString::fromUtf8(rows[i].key));
        EXPECT_EQ(item.label, QString::fromUtf8(rows[i].label));
        // Icon and permission repeat the key for all 23 items, so renaming a key also means
        // renaming the permission that the role lists hold.
        EXPECT_EQ(item.icon, item.key);
        EXPECT_EQ(item.permission, item.key);
        // The lookup returns a pointer to the element inside MENU_ITEMS, not to a copy of it.
        EXPECT_EQ(find_menu_item(item.key), &item);
    }
    // "income" is listed as a sensitive permission but has no menu item, so the lookup must cope
    // with permission keys it does not know and return null.
    EXPECT_EQ(find_menu_item(u"income"), nullptr);
}

// The permission matrix, one row per menu key as the table of roles reads:
// S SUPER_ADMIN, G GROUP_ADMIN, O CENTER_OWNER and CENTER_ADMIN, B
// BRANCH_MANAGER, T TEACHER, A ACCOUNTANT, F STAFF.
TEST(RolePermissions, FollowTheMatrixForEveryRole) {
    // The holders string is a set of letters. "GOBT" for attendance, for example, gives the key to
    // the group admin, owner, center admin, branch manager and teacher, and withholds it from the
    // operator, accountant and staff.
    const struct {
        const char* key;
        const char* holders;
    } matrix[] = {
        {"dashboard", "SGOBTAF"}, {"centers", "S"},       {"center_info", "O"},  {"branches", "G"},
        {"students", "GOB"},      {"teachers", "GOB"},    {"staff", "OB"},       {"classes", "OBT"},
        {"rooms", "OB"},          {"proposals", "OB"},    {"curriculum", "OBT"}, {"schedule", "OBT"},
        {"holidays", "OB"},       {"attendance", "GOBT"}, {"tuition", "OA"},     {"learning", "OBT"},
        {"placement", "OBT"},     {"finance", "OA"},      {"inventory", "GOBA"}, {"reports", "GOA"},
        {"files", "OBA"},         {"users", "SO"},        {"settings", "SO"},
    };
    // The count repeats what the matrix implies and so guards the matrix itself. The letter O is
    // in 21 of the 23 rows, missing from centers and branches. When a key is added or moved, both
    // tables need the change.
    const struct {
        UserRole role;
        char letter;
        qsizetype count;
    } roles[] = {
        {R::SUPER_ADMIN, 'S', 4},   {R::GROUP_ADMIN, 'G', 7},     {R::CENTER_OWNER, 'O', 21},
        {R::CENTER_ADMIN, 'O', 21}, {R::BRANCH_MANAGER, 'B', 15}, {R::TEACHER, 'T', 7},
        {R::ACCOUNTANT, 'A', 6},    {R::STAFF, 'F', 1},
    };
    for (const auto& r : roles) {
        SCOPED_TRACE(role_value(r.role).toStdString());
        QSet<QString> expected;
        for (const auto& row : matrix) {
            // Collects the column of this role: each row whose letters include the role's own.
            // CENTER_OWNER and CENTER_ADMIN both search for O and so expect the same set.
            if (std::strchr(row.holders, r.letter))
                expected.insert(QString::fromUtf8(row.key));
        }
        const QStringList& held = role_permissions(r.role);
        EXPECT_EQ(as_set(held), expected);
        // The set comparison above would pass for a list with a repeated key, since the set holds
        // it once. The length exposes the repeat.
        EXPECT_EQ(held.size(), r.count) << "no key listed twice";
    }
    // Compares addresses, not contents: two equal but separate lists would fail, because they
    // could drift apart on a later edit.
    EXPECT_EQ(&role_permissions(R::CENTER_ADMIN), &role_permissions(R::CENTER_OWNER)) << "one shared list";
}

// The sensitive keys are compared as a set, so their order is free, while an added or removed key
// fails.
TEST(RolePermissions, OnlyTheAllowedRolesHoldSensitiveKeys) {
    EXPECT_EQ(as_set(SENSITIVE_PERMISSIONS), (QSet<QString>{"income", "finance", "reports", "tuition"}));
    // The group admin is not in this loop because the matrix gives it reports. The owner, center
    // admin and accountant hold tuition, finance and reports.
    for (const UserRole role : {R::SUPER_ADMIN, R::BRANCH_MANAGER, R::TEACHER}) {
        SCOPED_TRACE(role_value(role).toStdString());
        for (const QString& key : SENSITIVE_PERMISSIONS)
            EXPECT_FALSE(role_permissions(role).contains(key)) << key.toStdString();
    }
}

// Works from both ends: no key may sit in two groups, each grouped key must be a real menu item,
// and the items left over must be exactly the three expected ones.
TEST(MenuGroups, CoverEveryKeyOnceAndLeaveTheRestToOther) {
    const struct {
        const char* id;
        const char* title;
        QStringList keys;
    } rows[] = {
        {"overview", "Tổng quan", {"dashboard", "branches", "staff", "teachers", "reports"}},
        {"admissions", "Tuyển sinh", {"students", "proposals"}},
        {"teaching",
         "Tổ chức dạy học",
         {"classes", "rooms", "attendance", "curriculum", "schedule", "holidays", "files", "learning",
          "placement"}},
        {"finance", "Tài chính, Kho", {"tuition", "finance", "inventory"}},
        {"legal", "Pháp lý, mẫu biểu", {}},
        {"accounts", "Tài khoản", {"users"}},
    };
    // The "legal" group is expected with an empty key list, so a group without keys still counts
    // towards the size and keeps its position.
    ASSERT_EQ(MENU_GROUPS.size(), std::size(rows));
    QStringList grouped;
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(MENU_GROUPS[i].id, QString::fromUtf8(rows[i].id));
        EXPECT_EQ(MENU_GROUPS[i].title, QString::fromUtf8(rows[i].title));
        EXPECT_EQ(MENU_GROUPS[i].keys, rows[i].keys);
        grouped << MENU_GROUPS[i].keys;
    }
    // A repeated key would make the list longer than its set. The groups hold 5 + 2 + 9 + 3 + 0 +
    // 1 = 20 different keys, which leaves 3 of the 23 menu items for the other group.
    EXPECT_EQ(grouped.size(), as_set(grouped).size()) << "a key sits in one group at most";

    QStringList ungrouped;
    // Walks the menu, not the groups, so the leftovers come out in menu order, as the comparison
    // below expects.
    for (const MenuItem& item : MENU_ITEMS) {
        if (!grouped.contains(item.key))
            ungrouped << item.key;
    }
    EXPECT_EQ(ungrouped, (QStringList{"centers", "center_info", "settings"}));
    // The opposite direction: a misspelled key in a group would have no menu item and would give a
    // null pointer here.
    for (const QString& key : grouped)
        EXPECT_NE(find_menu_item(key), nullptr) << key.toStdString();
    EXPECT_EQ(MENU_OTHER_GROUP_ID, u"other");
    EXPECT_EQ(MENU_OTHER_GROUP_TITLE, u"Khác");

    // What a center owner's sidebar shows: the groups holding one of his keys,
    // then the ungrouped keys he holds.
    const QStringList& owner = role_permissions(R::CENTER_OWNER);
    QStringList shown_groups;
    for (const MenuGroup& group : MENU_GROUPS) {
        // any_of is false for an empty range, so the "legal" group is left out for the owner
        // without a special case.
        if (std::any_of(group.keys.begin(), group.keys.end(),
                        [&](const QString& k) { return owner.contains(k); }))
            shown_groups << group.id;
    }
    EXPECT_EQ(shown_groups, (QStringList{"overview", "admissions", "teaching", "finance", "accounts"}));
    QStringList other;
    // Of the three ungrouped keys the owner lacks centers, so two remain, still in menu order.
    for (const QString& key : ungrouped) {
        if (owner.contains(key))
            other << key;
    }
    EXPECT_EQ(other, (QStringList{"center_info", "settings"}));
}

// These labels are a list of their own. Finance reads "Tài chính" here but "Chi phí" in the menu,
// so the labels cannot simply be taken from MENU_ITEMS.
TEST(StaffPermissions, OptionsAreTheFifteenAssignableKeys) {
    const struct {
        const char* key;
        const char* label;
    } rows[] = {
        {"students", "Học viên"},
        {"teachers", "Giáo viên"},
        {"classes", "Lớp học"},
        {"rooms", "Phòng học"},
        {"inventory", "Quản lý kho"},
        {"proposals", "Đề xuất mở lớp"},
        {"schedule", "Lịch học"},
        {"holidays", "Lịch nghỉ"},
        {"attendance", "Điểm danh"},
        {"learning", "Điểm số"},
        {"placement", "Đầu vào / Đầu ra"},
        {"tuition", "Học phí"},
        {"finance", "Tài chính"},
        {"reports", "Báo cáo"},
        {"files", "Tài liệu"},
    };
    ASSERT_EQ(STAFF_PERMISSION_OPTIONS.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(STAFF_PERMISSION_OPTIONS[i].key, QString::fromUtf8(rows[i].key));
        EXPECT_EQ(STAFF_PERMISSION_OPTIONS[i].label, QString::fromUtf8(rows[i].label));
    }
    // The comparison includes order. All five defaults are among the fifteen options, so
    // validating them would drop none.
    EXPECT_EQ(DEFAULT_STAFF_PERMISSIONS,
              (QStringList{"students", "proposals", "schedule", "placement", "inventory"}));
}

// Validation filters out what may not be assigned; the effective list is that result, or the
// defaults when nothing is left. Filtering therefore comes before the fallback: {"dashboard",
// "users"} is not empty, yet ends up as the defaults. A single valid key is enough to prevent the
// fallback, and the defaults are not added to it.
TEST(StaffPermissions, KeepAssignableKeysElseFallBackToTheDefaults) {
    const QStringList defaults{"students", "proposals", "schedule", "placement", "inventory"};
    const struct {
        const char* name;
        QStringList given;
        QStringList validated;
        QStringList effective;
    } rows[] = {
        {"empty", {}, {}, defaults},
        {"only keys that cannot be given", {"dashboard", "users"}, {}, defaults},
        {"every key of no menu item", {"income", "", "STUDENTS"}, {}, defaults},
        {"one sensitive key alone", {"tuition"}, {"tuition"}, {"tuition"}},
        {"order and repeats kept, others dropped",
         {"files", "centers", "students", "files", "dashboard"},
         {"files", "students", "files"},
         {"files", "students", "files"}},
    };
    // Both functions get the same input. They differ in the first three rows, where the validated
    // list is empty.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(validate_staff_permissions(row.given), row.validated);
        EXPECT_EQ(effective_staff_permissions(row.given), row.effective);
    }

    // The stored field as an account document holds it.
    EXPECT_EQ(effective_staff_permissions(Value()), defaults) << "a missing or null field";
    EXPECT_EQ(effective_staff_permissions(Value("tuition")), defaults) << "not a list";
    // Entries that are not text are skipped one by one instead of spoiling the list. The number
    // and the null go, "rooms" stays, and since one key is left the defaults do not apply.
    EXPECT_EQ(effective_staff_permissions(Value(Array{Value(3), Value("rooms"), Value()})),
              QStringList{"rooms"});

    // Callers may change what they get without touching the defaults.
    QStringList mine = effective_staff_permissions(QStringList{});
    mine << "rooms";
    EXPECT_EQ(DEFAULT_STAFF_PERMISSIONS, defaults);
}

// Each actor has a fixed, ordered list of roles it may create. The campus option affects the owner
// and center admin rows, where BRANCH_MANAGER appears in front for several campuses. For one
// campus can_create_role still answers true for that pair, so a caller that needs the campus rule
// must use the list.
TEST(CreatableRoles, FollowTheActorsRowAndTheCampusRule) {
    const struct {
        UserRole actor;
        QStringList single_campus;
        QStringList multi_campus;
    } rows[] = {
        {R::SUPER_ADMIN,
         {"GROUP_ADMIN", "CENTER_OWNER", "CENTER_ADMIN"},
         {"GROUP_ADMIN", "CENTER_OWNER", "CENTER_ADMIN"}},
        {R::GROUP_ADMIN, {}, {}},
        {R::CENTER_OWNER,
         {"TEACHER", "ACCOUNTANT", "STAFF"},
         {"BRANCH_MANAGER", "TEACHER", "ACCOUNTANT", "STAFF"}},
        {R::CENTER_ADMIN,
         {"TEACHER", "ACCOUNTANT", "STAFF"},
         {"BRANCH_MANAGER", "TEACHER", "ACCOUNTANT", "STAFF"}},
        {R::BRANCH_MANAGER, {"TEACHER", "STAFF"}, {"TEACHER", "STAFF"}},
        {R::TEACHER, {}, {}},
        {R::ACCOUNTANT, {}, {}},
        {R::STAFF, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(role_value(row.actor).toStdString());
        // Leaving out the options means a single campus.
        EXPECT_EQ(role_names(get_creatable_roles(row.actor)), row.single_campus);
        EXPECT_EQ(role_names(get_creatable_roles(row.actor, {.multi_campus = true})), row.multi_campus);
        // can_create_role knows no campus rule: the multi-campus row is its answer.
        for (const UserRole target : ALL_USER_ROLES)
            EXPECT_EQ(can_create_role(row.actor, target), row.multi_campus.contains(role_value(target)))
                << role_value(target).toStdString();
    }
}

// Covers who may manage whom. The operator rows ignore the centers and depend on the target's role
// alone. For owners, center admins and branch managers the target's role must be allowed and both
// centers must be the same and not empty.
TEST(CanManageUser, FirstMatchingRuleDecides) {
    const QString a = QStringLiteral("65a000000000000000000001");
    const QString b = QStringLiteral("65a000000000000000000002");
    // A null string stands for an account without a center. Two such accounts compare equal, yet
    // the rows with none on both sides expect false for owner and branch manager, so equality
    // alone is not enough.
    const QString none;
    const struct {
        const char* name;
        std::optional<UserRole> actor;
        QString actor_center;
        std::optional<UserRole> target;
        QString target_center;
        bool expected;
    } rows[] = {
        {"operator, owner of any center", R::SUPER_ADMIN, none, R::CENTER_OWNER, b, true},
        {"operator, admin", R::SUPER_ADMIN, a, R::CENTER_ADMIN, b, true},
        {"operator, group admin", R::SUPER_ADMIN, none, R::GROUP_ADMIN, a, true},
        {"operator never a teacher", R::SUPER_ADMIN, a, R::TEACHER, a, false},
        {"operator, another operator", R::SUPER_ADMIN, none, R::SUPER_ADMIN, none, false},
        {"group admin manages nobody", R::GROUP_ADMIN, a, R::STAFF, a, false},
        {"owner, teacher of his center", R::CENTER_OWNER, a, R::TEACHER, a, true},
        {"owner, branch manager", R::CENTER_OWNER, a, R::BRANCH_MANAGER, a, true},
        {"owner, accountant", R::CENTER_OWNER, a, R::ACCOUNTANT, a, true},
        {"admin, staff", R::CENTER_ADMIN, a, R::STAFF, a, true},
        {"owner, teacher of another center", R::CENTER_OWNER, a, R::TEACHER, b, false},
        {"owner, teacher without center", R::CENTER_OWNER, a, R::TEACHER, none, false},
        {"owner without center", R::CENTER_OWNER, none, R::TEACHER, none, false},
        {"owner, another owner", R::CENTER_OWNER, a, R::CENTER_OWNER, a, false},
        {"owner, an admin", R::CENTER_OWNER, a, R::CENTER_ADMIN, a, false},
        {"owner, group admin", R::CENTER_OWNER, a, R::GROUP_ADMIN, a, false},
        {"branch manager, teacher", R::BRANCH_MANAGER, a, R::TEACHER, a, true},
        {"branch manager, staff", R::BRANCH_MANAGER, a, R::STAFF, a, true},
        {"branch manager, accountant", R::BRANCH_MANAGER, a, R::ACCOUNTANT, a, false},
        {"branch manager, another branch manager", R::BRANCH_MANAGER, a, R::BRANCH_MANAGER, a, false},
        {"branch manager of another center", R::BRANCH_MANAGER, b, R::TEACHER, a, false},
        {"branch manager without center", R::BRANCH_MANAGER, none, R::STAFF, none, false},
        {"teacher", R::TEACHER, a, R::STAFF, a, false},
        {"accountant", R::ACCOUNTANT, a, R::STAFF, a, false},
        {"no actor role", std::nullopt, a, R::STAFF, a, false},
        {"target role names no role", R::CENTER_OWNER, a, std::nullopt, a, false},
    };
    // The trace gives the row's name and the message gives the role pair, since several rows share
    // the same roles and differ in their centers.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(can_manage_user(row.actor, row.actor_center, row.target, row.target_center), row.expected)
            << role_name(row.actor).toStdString() << " -> " << role_name(row.target).toStdString();
    }
}

// The viewer check and the denial text must agree for each role: a text is returned exactly when
// the role is the read-only one. An empty optional means the change is not denied on this ground.
TEST(Oversight, OnlyTheGroupAdministratorIsReadOnly) {
    for (const UserRole role : ALL_USER_ROLES) {
        SCOPED_TRACE(role_value(role).toStdString());
        const bool group = role == R::GROUP_ADMIN;
        EXPECT_EQ(is_oversight_viewer(role), group);
        EXPECT_EQ(oversight_mutation_denied(role).has_value(), group);
    }
    // Having no role is not oversight, so this check does not deny it. It grants nothing either;
    // can_manage_user refuses a missing actor role separately.
    EXPECT_FALSE(is_oversight_viewer(std::nullopt));
    EXPECT_EQ(oversight_mutation_denied(std::nullopt), std::nullopt);

    // The action is set into a fixed sentence. When none is given, as in the next check, a general
    // wording for changing data takes its place.
    EXPECT_EQ(oversight_mutation_denied(R::GROUP_ADMIN, QStringLiteral("xóa phòng học")),
              QStringLiteral("Quản trị tổng chỉ được xem, không được xóa phòng học."));
    EXPECT_EQ(oversight_mutation_denied(R::GROUP_ADMIN),
              QStringLiteral("Quản trị tổng chỉ được xem, không được thay đổi dữ liệu."));
    // An action holding a placeholder of its own is put in as written.
    EXPECT_EQ(oversight_mutation_denied(R::GROUP_ADMIN, QStringLiteral("sửa %1 và %2")),
              QStringLiteral("Quản trị tổng chỉ được xem, không được sửa %1 và %2."));
}

// CENTER_ADMIN becomes CENTER_OWNER and the other seven roles come back unchanged, which fits the
// permission list these two share.
TEST(NormalizeRole, FoldsOnlyTheAdministratorIntoTheOwner) {
    for (const UserRole role : ALL_USER_ROLES) {
        SCOPED_TRACE(role_value(role).toStdString());
        EXPECT_EQ(normalize_role(role), role == R::CENTER_ADMIN ? R::CENTER_OWNER : role);
    }
}

}  // namespace
