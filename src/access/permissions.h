#pragma once

#include "core/value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>
#include <vector>

// The fixed vocabulary of who may do what: account roles, menu items, the menu
// keys each role holds, sidebar groups and the role rules of account
// management. Everything here is a constant or a pure function.
//
// The menu key is the unit of permission: a screen is reachable when the user
// holds its key, and services name their audit module by it.

// Stored as its name in the `role` field of an account.
enum class UserRole {
    SUPER_ADMIN,
    GROUP_ADMIN,
    CENTER_OWNER,
    CENTER_ADMIN,
    BRANCH_MANAGER,
    TEACHER,
    ACCOUNTANT,
    STAFF,
};

// Every role, in declaration order.
inline constexpr std::array<UserRole, 8> ALL_USER_ROLES = {
    UserRole::SUPER_ADMIN,    UserRole::GROUP_ADMIN, UserRole::CENTER_OWNER, UserRole::CENTER_ADMIN,
    UserRole::BRANCH_MANAGER, UserRole::TEACHER,     UserRole::ACCOUNTANT,   UserRole::STAFF,
};

// "SUPER_ADMIN" for SUPER_ADMIN, and so on.
QString role_value(UserRole role);
// The role whose value is exactly the text; nothing for any other text.
std::optional<UserRole> role_from_value(QStringView text);
// The role named by a stored `role` field; nothing when it is not one of the role texts.
std::optional<UserRole> role_from_field(const Value& stored);

// Display label of each role (CENTER_OWNER and CENTER_ADMIN share one).
extern const std::map<UserRole, QString> ROLE_LABELS;
QString role_label(UserRole role);

// The center-administrator roles, which have the same rights everywhere.
extern const QList<UserRole> OWNER_ROLES;
extern const QList<UserRole> GROUP_ADMIN_ROLES;

// A menu item; the icon name and the permission key equal the key, and the
// label is also the page title.
struct MenuItem {
    QString key;
    QString label;
    QString icon;
    QString permission;
};
// The 23 items of the main window, in menu order.
extern const std::vector<MenuItem> MENU_ITEMS;
// The item of a key; nullptr for a key that names no item.
const MenuItem* find_menu_item(QStringView key);

// A sidebar group: its id, its title and its member keys in display order.
struct MenuGroup {
    QString id;
    QString title;
    QStringList keys;
};
extern const std::vector<MenuGroup> MENU_GROUPS;
// Collects the visible keys that belong to no group, after all other groups.
inline const QString MENU_OTHER_GROUP_ID = QStringLiteral("other");
inline const QString MENU_OTHER_GROUP_TITLE = QStringLiteral("Khác");

// The menu keys of each role. CENTER_ADMIN has no row of its own: it reads
// the owner's through normalize_role (see role_permissions). STAFF holds only
// `dashboard` here; its other keys come from the account's stored permissions.
extern const std::map<UserRole, QStringList> ROLE_PERMISSIONS;
// The role's row, or the row of normalize_role(role) when it has none.
const QStringList& role_permissions(UserRole role);

struct KeyLabel {
    QString key;
    QString label;
};

// The permission keys that can be given to a STAFF account, in the order of
// the permission panel. `dashboard` is never stored: STAFF always holds it.
extern const std::vector<KeyLabel> STAFF_PERMISSION_OPTIONS;
// What a STAFF account holds when its stored list has no assignable key.
extern const QStringList DEFAULT_STAFF_PERMISSIONS;
// Keys refused to every role but the owners, group administrators,
// accountants and staff (`income` names no menu item).
extern const QStringList SENSITIVE_PERMISSIONS;

// Which roles an account of a role may create, in offering order. TEACHER,
// ACCOUNTANT and STAFF have no entry.
extern const std::map<UserRole, QList<UserRole>> ROLE_CREATABLE_BY;

// Value lists read by several areas.
extern const QStringList SCHOOL_YEARS;
extern const QStringList SEMESTERS;
extern const std::vector<KeyLabel> TUITION_STATUS_LABELS;
extern const std::vector<KeyLabel> STUDENT_PIPELINE_STATUSES;
inline const QString DEFAULT_STUDENT_PIPELINE_STATUS = QStringLiteral("potential");
// The key-value settings key under which a center keeps its extra pipeline labels.
inline const QString SETTINGS_CUSTOM_PIPELINE_KEY = QStringLiteral("student_pipeline_custom_statuses");
// Keeps the campus field out of the student dialog.
inline constexpr bool ENABLE_BRANCH_UI = false;

// CENTER_ADMIN becomes CENTER_OWNER; every other role is returned unchanged.
UserRole normalize_role(UserRole role);

// The group administrator sees everything and changes nothing.
bool is_oversight_viewer(std::optional<UserRole> role);

// For GROUP_ADMIN the refusal "Quản trị tổng chỉ được xem, không được {action}.";
// nothing for every other role and for no role. Services name their operation
// in `action` and return the refusal before changing anything.
std::optional<QString> oversight_mutation_denied(std::optional<UserRole> role,
                                                 const QString& action = QStringLiteral("thay đổi dữ liệu"));

struct CreatableRolesOptions {
    // A single-campus center is offered no campus managers.
    bool multi_campus = false;
};
// The actor's row of ROLE_CREATABLE_BY (empty without one), without
// BRANCH_MANAGER unless the center is multi-campus.
QList<UserRole> get_creatable_roles(UserRole actor, const CreatableRolesOptions& options = {});
// The target is in the actor's row of ROLE_CREATABLE_BY; no campus rule.
bool can_create_role(UserRole actor, UserRole target);

// Whether the actor may edit, reset, lock, unlock or delete the target
// account. Center ids are compared as text; empty text means no center. No
// actor role or no target role (a stored role text that names none) gives false.
bool can_manage_user(std::optional<UserRole> actor_role, const QString& actor_center_id,
                     std::optional<UserRole> target_role, const QString& target_center_id);

// The keys that are assignable to STAFF, in the given order; repeats stay,
// every other key (`dashboard` included) is dropped.
QStringList validate_staff_permissions(const QStringList& keys);
// validate_staff_permissions, or a copy of DEFAULT_STAFF_PERMISSIONS when that is empty.
QStringList effective_staff_permissions(const QStringList& keys);
// The same for a stored `permissions` field: the texts of a list; anything
// else (missing, null, not a list) counts as an empty list.
QStringList effective_staff_permissions(const Value& stored);
