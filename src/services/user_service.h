#pragma once

#include "access/permissions.h"
#include "core/value.h"
#include "repositories/center_repository.h"
#include "repositories/staff_profile_repository.h"
#include "repositories/teacher_profile_repository.h"
#include "repositories/user_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Who acts on an account. Every field may be empty: no role fails every
// rule that needs one, no id never counts as "the actor's own account".
struct UserActor {
    QString actor_id{};
    QString actor_name{};
    std::optional<UserRole> actor_role{};
    QString actor_center_id{};
    // The actor's own campus (the account's `branch_id`): an owner,
    // administrator or branch manager bound to a campus acts on that campus's
    // accounts only.
    QString actor_branch_id{};
};

class AuthService;
// The signed-in user as the actor of account changes; empty without one.
UserActor user_actor_of(const AuthService& auth);

// The kind of profile an account of the role is linked to. Teachers' and
// staff members' accounts are made from their profiles; an accountant is on
// the staff register too, and her account may be linked to her staff profile.
enum class AccountProfile { None, Teacher, Staff };
AccountProfile account_profile_of(UserRole role);
// Whether an account of the role cannot be made without its profile.
bool account_needs_profile(UserRole role);

// The optional parts of a new account.
struct CreateUserOptions {
    QString email{};
    // Kept for STAFF only (reduced to the assignable keys, or the defaults).
    QStringList permissions{};
    // The free profile a TEACHER or STAFF account is made from, and the one
    // an ACCOUNTANT account is linked to when she has one.
    QString teacher_profile_id{};
    QString staff_profile_id{};
    // The campus of the account; a teacher or staff profile's campus wins.
    QString branch_id{};
};

// The administrators' side of the `users` collection: lists accounts, makes
// them under the role rules, edits them, sets passwords, locks, unlocks and
// deletes them. TEACHER and STAFF accounts are tied to a teacher or staff
// profile for their whole life, an ACCOUNTANT account to a staff profile
// when it was made with one.
//
// Refusals and failed writes come back as results and never throw; the lists
// let database errors reach the caller. Every change writes an audit entry
// under the module `users`. The service keeps no state between calls.
class UserService {
public:
    UserService() = default;

    // Lists. Listed accounts carry keys that are never stored: `_center_name`
    // and `_center_code` (operator lists) or `_profile_name` (center lists).
    std::vector<Document> list_all_users() const;
    std::vector<Document> list_manageable_users(std::optional<UserRole> actor_role,
                                                const QString& actor_center_id,
                                                const QString& actor_branch_id = {}) const;
    std::vector<Document> list_group_admins(const QString& center_id) const;
    std::vector<Document> list_branch_admins(const QString& center_id) const;
    std::optional<Document> get_center_admin(const QString& center_id) const;
    std::optional<Document> get_user_by_id(const QString& user_id) const;
    // Whether an account already uses the user name (compared as stored: trimmed, lower case).
    bool username_exists(const QString& username) const;

    // The result's id is the new account's id.
    ServiceResult create_user(const QString& username, const QString& password, const QString& full_name,
                              UserRole role, const QString& center_id, const CreateUserOptions& options = {},
                              const UserActor& actor = {});
    // Writes `email`, `full_name`, `is_active`, `permissions` (STAFF only) and,
    // for the operator editing an administrator, `role`; other keys are ignored.
    ServiceResult update_user(const QString& user_id, const Document& changes, const UserActor& actor = {});
    // An administrator's reset: always under the manage rules, also when the
    // actor names their own account (their own change goes through
    // AuthService::change_own_password, which asks for the current password).
    // Ends the account's remembered sign-in.
    ServiceResult change_password(const QString& user_id, const QString& new_password,
                                  const UserActor& actor = {});
    // For the center, campus and profile screens; deactivating ends the
    // remembered sign-in.
    ServiceResult set_active_state(const QString& user_id, bool active, const UserActor& actor = {});
    // Lock or unlock from the users screen.
    ServiceResult toggle_active(const QString& user_id, const UserActor& actor = {});
    // Permanent. Unlinks the account's teacher and staff profiles, and links
    // them again when the delete fails.
    ServiceResult delete_user(const QString& user_id, const UserActor& actor = {});
    // The same operation, for the profile services.
    ServiceResult delete_user_record(const QString& user_id, const UserActor& actor = {});

    // Whether the actor may edit, reset, lock or delete the account: what
    // each of those calls checks first, so a screen offers only what holds.
    bool can_manage(const UserActor& actor, const Document& target) const {
        return _can_manage(actor, target);
    }

private:
    // The profile's campus (empty text for none), or the refusal.
    struct ProfileCheck {
        std::optional<QString> error;
        QString branch_id;
    };
    ProfileCheck _validate_profile_link(UserRole role, const QString& center_id,
                                        const QString& teacher_profile_id,
                                        const QString& staff_profile_id) const;
    // Nothing on success, else the refusal.
    std::optional<QString> _apply_profile_link(UserRole role, const QString& user_id,
                                               const QString& center_id, const QString& teacher_profile_id,
                                               const QString& staff_profile_id);
    void _attach_center_info(std::vector<Document>& users) const;
    void _attach_profile_info(std::vector<Document>& users) const;
    bool _can_manage(const UserActor& actor, const Document& target) const;
    // Deletes the remember file when it holds the account's user name.
    void _clear_remember_file_for(const Document& user) const;

    UserRepository _repo;
    CenterRepository _center_repo;
    TeacherProfileRepository _teacher_repo;
    StaffProfileRepository _staff_repo;
    AuditService _audit;
};
