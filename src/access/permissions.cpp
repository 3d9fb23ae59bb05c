/*
 * Holds the tables of roles, menu keys and account rules, with lookups that change none of them.
 * Menu keys join the tables: groups, role rows and staff options name items by the same text, so
 * renaming a key means changing each table that uses it and the permissions already stored on
 * accounts. A stored role text becomes a UserRole through role_from_field, and stored staff keys
 * are filtered before they count. The tables are built during static initialization, so a static
 * initializer in another source file must not rely on them.
 */
#include "access/permissions.h"

namespace {

// Labels come in as UTF-16 literals so that Vietnamese letters arrive unchanged. The key is
// converted once and fills three fields.
MenuItem menu_item(const char16_t* key, const char16_t* label) {
    const QString k = QString::fromUtf16(key);
    return MenuItem{k, QString::fromUtf16(label), k, k};
}

// Called on the first use of validate_staff_permissions rather than at startup, because
// STAFF_PERMISSION_OPTIONS is defined further down and must be built first.
QStringList staff_option_keys() {
    QStringList keys;
    for (const KeyLabel& option : STAFF_PERMISSION_OPTIONS)
        keys << option.key;
    return keys;
}

}  // namespace

// These texts are stored in accounts. If one changed, existing accounts with the old text would no
// longer name a role, and ActorScope::from_user would treat them as STAFF.
QString role_value(UserRole role) {
    switch (role) {
        case UserRole::SUPER_ADMIN:
            return QStringLiteral("SUPER_ADMIN");
        case UserRole::GROUP_ADMIN:
            return QStringLiteral("GROUP_ADMIN");
        case UserRole::CENTER_OWNER:
            return QStringLiteral("CENTER_OWNER");
        case UserRole::CENTER_ADMIN:
            return QStringLiteral("CENTER_ADMIN");
        case UserRole::BRANCH_MANAGER:
            return QStringLiteral("BRANCH_MANAGER");
        case UserRole::TEACHER:
            return QStringLiteral("TEACHER");
        case UserRole::ACCOUNTANT:
            return QStringLiteral("ACCOUNTANT");
        case UserRole::STAFF:
            return QStringLiteral("STAFF");
    }
    // Reached only by a value that is none of the enumerators; the switch has no default, so a
    // compiler can warn when a new role is left out.
    return {};
}

// Searches through role_value, so reading and writing share one set of texts. The match is
// case-sensitive and does not trim: "teacher" and "TEACHER " both give nothing.
std::optional<UserRole> role_from_value(QStringView text) {
    for (const UserRole role : ALL_USER_ROLES) {
        if (text == role_value(role))
            return role;
    }
    return std::nullopt;
}

std::optional<UserRole> role_from_field(const Value& stored) {
    // The type is tested before as_string, so a missing, null or numeric role counts as no role.
    if (!stored.is_string())
        return std::nullopt;
    return role_from_value(QStringView(stored.as_string()));
}

// Two roles share a label, so a label cannot be turned back into a role.
const std::map<UserRole, QString> ROLE_LABELS = {
    {UserRole::SUPER_ADMIN, QStringLiteral("Quản trị hệ thống")},
    {UserRole::GROUP_ADMIN, QStringLiteral("Quản trị tổng")},
    {UserRole::CENTER_OWNER, QStringLiteral("Admin cơ sở")},
    {UserRole::CENTER_ADMIN, QStringLiteral("Admin cơ sở")},
    {UserRole::BRANCH_MANAGER, QStringLiteral("Quản lý chi nhánh")},
    {UserRole::TEACHER, QStringLiteral("Giáo viên")},
    {UserRole::ACCOUNTANT, QStringLiteral("Kế toán")},
    {UserRole::STAFF, QStringLiteral("Nhân viên")},
};

QString role_label(UserRole role) {
    const auto it = ROLE_LABELS.find(role);
    return it != ROLE_LABELS.end() ? it->second : QString();
}

// The list serves membership tests such as is_center_owner. The switches in can_manage_user and
// get_scope_branch_id name both roles themselves, so adding a role here does not change those
// rules.
const QList<UserRole> OWNER_ROLES = {UserRole::CENTER_OWNER, UserRole::CENTER_ADMIN};
const QList<UserRole> GROUP_ADMIN_ROLES = {UserRole::GROUP_ADMIN};

// Keys must stay unique, since find_menu_item returns the first match.
const std::vector<MenuItem> MENU_ITEMS = {
    menu_item(u"dashboard", u"Tổng quan"),
    menu_item(u"centers", u"Trung tâm"),
    menu_item(u"center_info", u"Thông tin cơ sở"),
    menu_item(u"branches", u"Cơ sở"),
    menu_item(u"students", u"Học viên"),
    menu_item(u"teachers", u"Giáo viên"),
    menu_item(u"staff", u"Nhân viên"),
    menu_item(u"classes", u"Lớp học"),
    menu_item(u"rooms", u"Phòng học"),
    menu_item(u"proposals", u"Đề xuất mở lớp"),
    menu_item(u"curriculum", u"Khung chương trình"),
    menu_item(u"schedule", u"Lịch học"),
    menu_item(u"holidays", u"Lịch nghỉ"),
    menu_item(u"attendance", u"Điểm danh"),
    menu_item(u"tuition", u"Học phí"),
    menu_item(u"learning", u"Điểm số"),
    menu_item(u"placement", u"Đầu vào / Đầu ra"),
    menu_item(u"finance", u"Chi phí"),
    menu_item(u"inventory", u"Quản lý kho"),
    menu_item(u"reports", u"Báo cáo"),
    menu_item(u"files", u"Tài liệu"),
    menu_item(u"users", u"Tài khoản"),
    menu_item(u"settings", u"Cài đặt"),
};

// The pointer refers into MENU_ITEMS, which is const and never resized, so it stays valid while
// the program runs and the caller must not delete it.
const MenuItem* find_menu_item(QStringView key) {
    for (const MenuItem& item : MENU_ITEMS) {
        if (item.key == key)
            return &item;
    }
    return nullptr;
}

// `centers`, `center_info` and `settings` are in no group here, so they fall to
// MENU_OTHER_GROUP_ID. Group ids and menu keys are separate sets: `finance` is both a group and an
// item inside it. The `legal` group has no keys.
const std::vector<MenuGroup> MENU_GROUPS = {
    {QStringLiteral("overview"),
     QStringLiteral("Tổng quan"),
     {QStringLiteral("dashboard"), QStringLiteral("branches"), QStringLiteral("staff"),
      QStringLiteral("teachers"), QStringLiteral("reports")}},
    {QStringLiteral("admissions"),
     QStringLiteral("Tuyển sinh"),
     {QStringLiteral("students"), QStringLiteral("proposals")}},
    {QStringLiteral("teaching"),
     QStringLiteral("Tổ chức dạy học"),
     {QStringLiteral("classes"), QStringLiteral("rooms"), QStringLiteral("attendance"),
      QStringLiteral("curriculum"), QStringLiteral("schedule"), QStringLiteral("holidays"),
      QStringLiteral("files"), QStringLiteral("learning"), QStringLiteral("placement")}},
    {QStringLiteral("finance"),
     QStringLiteral("Tài chính, Kho"),
     {QStringLiteral("tuition"), QStringLiteral("finance"), QStringLiteral("inventory")}},
    {QStringLiteral("legal"), QStringLiteral("Pháp lý, mẫu biểu"), {}},
    {QStringLiteral("accounts"), QStringLiteral("Tài khoản"), {QStringLiteral("users")}},
};

// A key here opens a screen but does not by itself allow changes: GROUP_ADMIN holds `students` and
// `attendance`, yet oversight_mutation_denied refuses its edits. The rows for BRANCH_MANAGER and
// TEACHER contain none of SENSITIVE_PERMISSIONS.
const std::map<UserRole, QStringList> ROLE_PERMISSIONS = {
    {UserRole::SUPER_ADMIN,
     {QStringLiteral("dashboard"), QStringLiteral("centers"), QStringLiteral("users"),
      QStringLiteral("settings")}},
    {UserRole::GROUP_ADMIN,
     {QStringLiteral("dashboard"), QStringLiteral("branches"), QStringLiteral("students"),
      QStringLiteral("teachers"), QStringLiteral("attendance"), QStringLiteral("inventory"),
      QStringLiteral("reports")}},
    {UserRole::CENTER_OWNER,
     {QStringLiteral("dashboard"), QStringLiteral("center_info"), QStringLiteral("students"),
      QStringLiteral("teachers"),  QStringLiteral("staff"),       QStringLiteral("classes"),
      QStringLiteral("rooms"),     QStringLiteral("proposals"),   QStringLiteral("curriculum"),
      QStringLiteral("schedule"),  QStringLiteral("holidays"),    QStringLiteral("attendance"),
      QStringLiteral("tuition"),   QStringLiteral("learning"),    QStringLiteral("placement"),
      QStringLiteral("finance"),   QStringLiteral("inventory"),   QStringLiteral("reports"),
      QStringLiteral("files"),     QStringLiteral("users"),       QStringLiteral("settings")}},
    {UserRole::BRANCH_MANAGER,
     {QStringLiteral("dashboard"), QStringLiteral("students"), QStringLiteral("teachers"),
      QStringLiteral("staff"), QStringLiteral("classes"), QStringLiteral("rooms"),
      QStringLiteral("proposals"), QStringLiteral("curriculum"), QStringLiteral("schedule"),
      QStringLiteral("holidays"), QStringLiteral("attendance"), QStringLiteral("learning"),
      QStringLiteral("placement"), QStringLiteral("inventory"), QStringLiteral("files")}},
    {UserRole::TEACHER,
     {QStringLiteral("dashboard"), QStringLiteral("classes"), QStringLiteral("curriculum"),
      QStringLiteral("schedule"), QStringLiteral("attendance"), QStringLiteral("learning"),
      QStringLiteral("placement")}},
    {UserRole::ACCOUNTANT,
     {QStringLiteral("dashboard"), QStringLiteral("tuition"), QStringLiteral("finance"),
      QStringLiteral("inventory"), QStringLiteral("reports"), QStringLiteral("files")}},
    {UserRole::STAFF, {QStringLiteral("dashboard")}},
};

// CENTER_ADMIN misses on the first search, is normalized to CENTER_OWNER and gets that row on the
// second. The role's own row is tried first, so adding a CENTER_ADMIN row would override the
// shared one.
const QStringList& role_permissions(UserRole role) {
    auto it = ROLE_PERMISSIONS.find(role);
    if (it == ROLE_PERMISSIONS.end())
        it = ROLE_PERMISSIONS.find(normalize_role(role));
    // The function returns a reference, so the empty result has to be an object that outlives the
    // call.
    static const QStringList none;
    return it != ROLE_PERMISSIONS.end() ? it->second : none;
}

// This list is also the allow-list of validate_staff_permissions: adding a key makes it
// assignable, and removing one drops it from stored lists when they are next filtered. `users`,
// `settings` and `staff` are absent, so a STAFF account cannot gain them this way. The label of
// `finance` differs from its menu label.
const std::vector<KeyLabel> STAFF_PERMISSION_OPTIONS = {
    {QStringLiteral("students"), QStringLiteral("Học viên")},
    {QStringLiteral("teachers"), QStringLiteral("Giáo viên")},
    {QStringLiteral("classes"), QStringLiteral("Lớp học")},
    {QStringLiteral("rooms"), QStringLiteral("Phòng học")},
    {QStringLiteral("inventory"), QStringLiteral("Quản lý kho")},
    {QStringLiteral("proposals"), QStringLiteral("Đề xuất mở lớp")},
    {QStringLiteral("schedule"), QStringLiteral("Lịch học")},
    {QStringLiteral("holidays"), QStringLiteral("Lịch nghỉ")},
    {QStringLiteral("attendance"), QStringLiteral("Điểm danh")},
    {QStringLiteral("learning"), QStringLiteral("Điểm số")},
    {QStringLiteral("placement"), QStringLiteral("Đầu vào / Đầu ra")},
    {QStringLiteral("tuition"), QStringLiteral("Học phí")},
    {QStringLiteral("finance"), QStringLiteral("Tài chính")},
    {QStringLiteral("reports"), QStringLiteral("Báo cáo")},
    {QStringLiteral("files"), QStringLiteral("Tài liệu")},
};

// effective_staff_permissions returns this list unfiltered, so each key must also appear in
// STAFF_PERMISSION_OPTIONS.
const QStringList DEFAULT_STAFF_PERMISSIONS = {
    QStringLiteral("students"),  QStringLiteral("proposals"), QStringLiteral("schedule"),
    QStringLiteral("placement"), QStringLiteral("inventory"),
};

// `finance`, `reports` and `tuition` can still be assigned to STAFF, but none of them is in the
// defaults.
const QStringList SENSITIVE_PERMISSIONS = {
    QStringLiteral("income"),
    QStringLiteral("finance"),
    QStringLiteral("reports"),
    QStringLiteral("tuition"),
};

// can_manage_user spells out the same targets in its switch, so a change to a row usually needs
// the same change there. The empty GROUP_ADMIN row gives the same answers as having no row.
const std::map<UserRole, QList<UserRole>> ROLE_CREATABLE_BY = {
    {UserRole::SUPER_ADMIN, {UserRole::GROUP_ADMIN, UserRole::CENTER_OWNER, UserRole::CENTER_ADMIN}},
    {UserRole::GROUP_ADMIN, {}},
    {UserRole::CENTER_OWNER,
     {UserRole::BRANCH_MANAGER, UserRole::TEACHER, UserRole::ACCOUNTANT, UserRole::STAFF}},
    {UserRole::CENTER_ADMIN,
     {UserRole::BRANCH_MANAGER, UserRole::TEACHER, UserRole::ACCOUNTANT, UserRole::STAFF}},
    {UserRole::BRANCH_MANAGER, {UserRole::TEACHER, UserRole::STAFF}},
};

// A fixed list, oldest first; later years have to be added by hand.
const QStringList SCHOOL_YEARS = {
    QStringLiteral("2024-2025"),
    QStringLiteral("2025-2026"),
    QStringLiteral("2026-2027"),
    QStringLiteral("2027-2028"),
};

// These texts have no separate key: the label is the value itself, so rewording one changes the
// value.
const QStringList SEMESTERS = {
    QStringLiteral("Học kỳ 1"),
    QStringLiteral("Học kỳ 2"),
    QStringLiteral("Hè"),
};

// A vector rather than a map, so the entries keep the order written here.
const std::vector<KeyLabel> TUITION_STATUS_LABELS = {
    {QStringLiteral("paid"), QStringLiteral("Nộp hoàn thành")},
    {QStringLiteral("partial"), QStringLiteral("Đóng một phần")},
    {QStringLiteral("unpaid"), QStringLiteral("Chưa đóng")},
    {QStringLiteral("exempt"), QStringLiteral("Miễn/giảm")},
};

// `potential` is also DEFAULT_STUDENT_PIPELINE_STATUS, so the two must change together.
const std::vector<KeyLabel> STUDENT_PIPELINE_STATUSES = {
    {QStringLiteral("confirmed"), QStringLiteral("Xác nhận học")},
    {QStringLiteral("consulted"), QStringLiteral("Đã Tư Vấn")},
    {QStringLiteral("potential"), QStringLiteral("Tiềm năng")},
};

// Meant for looking up a shared row. ROLE_CREATABLE_BY is read without it and therefore carries a
// row for each owner role.
UserRole normalize_role(UserRole role) {
    return role == UserRole::CENTER_ADMIN ? UserRole::CENTER_OWNER : role;
}

// An empty optional never equals a role, so a missing role gives false.
bool is_oversight_viewer(std::optional<UserRole> role) {
    return role == UserRole::GROUP_ADMIN;
}

// Nothing returned means only that this one rule has no objection; it does not grant the
// operation. With the default action the refusal reads "Quản trị tổng chỉ được xem, không được
// thay đổi dữ liệu."
std::optional<QString> oversight_mutation_denied(std::optional<UserRole> role, const QString& action) {
    if (!is_oversight_viewer(role))
        return std::nullopt;
    return QStringLiteral("Quản trị tổng chỉ được xem, không được %1.").arg(action);
}

QList<UserRole> get_creatable_roles(UserRole actor, const CreatableRolesOptions& options) {
    const auto it = ROLE_CREATABLE_BY.find(actor);
    if (it == ROLE_CREATABLE_BY.end())
        return {};
    // A copy, so removing a role below leaves the table intact. By default a CENTER_OWNER gets
    // TEACHER, ACCOUNTANT and STAFF; with multi_campus, BRANCH_MANAGER comes first.
    QList<UserRole> roles = it->second;
    if (!options.multi_campus)
        roles.removeAll(UserRole::BRANCH_MANAGER);
    return roles;
}

// Can be true for a role that get_creatable_roles leaves out: CENTER_OWNER with BRANCH_MANAGER
// passes here whether or not the center is multi-campus.
bool can_create_role(UserRole actor, UserRole target) {
    const auto it = ROLE_CREATABLE_BY.find(actor);
    return it != ROLE_CREATABLE_BY.end() && it->second.contains(target);
}

bool can_manage_user(std::optional<UserRole> actor_role, const QString& actor_center_id,
                     std::optional<UserRole> target_role, const QString& target_center_id) {
    if (!actor_role || !target_role)
        return false;
    const UserRole target = *target_role;
    // Two accounts without a center do not count as sharing one, hence the emptiness test.
    const bool same_center = !actor_center_id.isEmpty() && actor_center_id == target_center_id;
    switch (*actor_role) {
        // same_center is not consulted, because the operator manages accounts across centers and
        // has none itself.
        case UserRole::SUPER_ADMIN:
            return target == UserRole::CENTER_OWNER || target == UserRole::CENTER_ADMIN ||
                   target == UserRole::GROUP_ADMIN;
        // Owner roles are not among the targets, so an owner cannot manage another owner, or its
        // own account, through this rule.
        case UserRole::CENTER_OWNER:
        case UserRole::CENTER_ADMIN:
            return same_center && (target == UserRole::BRANCH_MANAGER || target == UserRole::TEACHER ||
                                   target == UserRole::ACCOUNTANT || target == UserRole::STAFF);
        // Only the center is compared; the campus is not an input of this function.
        case UserRole::BRANCH_MANAGER:
            return same_center && (target == UserRole::TEACHER || target == UserRole::STAFF);
        case UserRole::GROUP_ADMIN:
        case UserRole::TEACHER:
        case UserRole::ACCOUNTANT:
        case UserRole::STAFF:
            return false;
    }
    return false;
}

QStringList validate_staff_permissions(const QStringList& keys) {
    // Built once, on the first call; C++ makes this initialization thread-safe. With it, {"rooms",
    // "dashboard", "rooms"} becomes {"rooms", "rooms"}.
    static const QStringList allowed = staff_option_keys();
    QStringList out;
    for (const QString& key : keys) {
        if (allowed.contains(key))
            out << key;
    }
    return out;
}

QStringList effective_staff_permissions(const QStringList& keys) {
    QStringList valid = validate_staff_permissions(keys);
    // The defaults replace an empty result and are never merged into a partial one: {"dashboard"}
    // gives the five defaults, while {"rooms", "users"} gives only {"rooms"}. An account therefore
    // cannot be left without keys by storing an empty list.
    if (valid.isEmpty())
        return DEFAULT_STAFF_PERMISSIONS;
    return valid;
}

// Items that are not text are skipped instead of failing the whole list: ["rooms", 5, null] gives
// {"rooms"}.
QStringList effective_staff_permissions(const Value& stored) {
    QStringList keys;
    for (const Value& item : stored.as_array()) {
        if (item.is_string())
            keys << item.as_string();
    }
    return effective_staff_permissions(keys);
}
