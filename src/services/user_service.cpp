/*
 * Manages the login accounts of the centers, from lists and creation to edits, password changes,
 * locking and deletion. A change to a stored account reads it first, asks _can_manage whether the
 * actor may touch it, writes through the user repository and then records an audit entry; creation
 * asks can_create_role instead. Refusals, and repository errors caught on the way, come back as a
 * failed ServiceResult with a text for the user. A teacher or staff account is tied to a profile
 * through the profile's user_id, a separate write from the account's own, so creation and deletion
 * each undo their first step when the second fails.
 */
#include "services/user_service.h"

#include "access/actor_scope.h"
#include "access/passwords.h"
#include "core/center_id.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "diagnostics/logging.h"
#include "models/center_features.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "services/remember_login.h"
#include "utils/validators.h"

#include <QHash>

#include <algorithm>
#include <exception>

// Carries the technical cause of a failure; the user only gets the general text of the
// ServiceResult.
TESMORA_LOGGING_CATEGORY(lc_users, "tesmora.services.users")

namespace {

// The campus that binds an actor: an owner, administrator or branch manager
// with a campus of its own; empty for everyone else.
QString bound_campus(UserRole role, const QString& branch_id) {
    // Callers read the empty result as no campus limit, so a group administrator is never narrowed
    // here even when its account carries a branch_id.
    const bool campus_role = is_center_owner(role) || role == UserRole::BRANCH_MANAGER;
    return campus_role ? branch_id.trimmed() : QString();
}

// An account of that campus, or a center-wide one (no campus of its own);
// never an account of another campus.
bool within_campus(const Document& user, const QString& campus) {
    // Only the stored side is trimmed here; `campus` must come trimmed already, as bound_campus
    // returns it.
    const QString branch = user[u"branch_id"].text().trimmed();
    return branch.isEmpty() || branch == campus;
}

// The module name that the audit entries of this service are filed under.
const QString USERS_MODULE = QStringLiteral("users");

// Texts used in more than one place, kept together so that the same refusal reads the same from
// every method.
const QString NO_ACCOUNT = QStringLiteral("Không tìm thấy tài khoản.");
const QString EMAIL_TAKEN = QStringLiteral("Email đã được dùng cho tài khoản khác. Hãy dùng email khác.");
const QString USERNAME_TAKEN = QStringLiteral("Tên đăng nhập đã tồn tại.");
const QString OWN_ACCOUNT_LOCK = QStringLiteral("Không thể khóa tài khoản của chính bạn.");
// Used by both set_active_state and toggle_active, for a failed read as well as a failed write.
const QString STATE_WRITE_FAILED = QStringLiteral("Không thể thay đổi trạng thái tài khoản.");
const QString LINK_FAILED = QStringLiteral("Không thể liên kết hồ sơ.");

// The text form matters because the actor's id is also held as text: the own-account checks
// compare the two directly.
QString account_id_text(const Document& doc) {
    return doc[u"_id"].text();
}

// Nothing when the field names no role. Callers must handle that case: _attach_profile_info treats
// it as an account without a profile.
std::optional<UserRole> stored_role(const Document& doc) {
    return role_from_field(doc[u"role"]);
}

// A missing `is_active` counts as active.
bool stored_active(const Document& doc) {
    // An explicit null counts like a missing field, so accounts stored without the flag can still
    // be locked and are not taken for locked ones.
    const Value* value = doc.find(u"is_active");
    return !value || value->is_null() ? true : value->truthy();
}

QStringList texts_of(const Value& value) {
    QStringList out;
    for (const Value& item : value.as_array())
        out << item.text();
    return out;
}

// Needs _attach_center_info to have run, since it sorts by the `_center_name` set there. Accounts
// without a known center have an empty name and come first. The sort is stable, so accounts with
// the same center and full name keep the order the repository gave.
void sort_by_center_then_name(std::vector<Document>& users) {
    std::stable_sort(users.begin(), users.end(), [](const Document& a, const Document& b) {
        const QString center_a = a.string("_center_name");
        const QString center_b = b.string("_center_name");
        if (center_a != center_b)
            return center_a < center_b;
        return a[u"full_name"].text() < b[u"full_name"].text();
    });
}

// Runs a write and turns an error into false, logged with its context.
template <typename Write>
bool guarded_write(const char* what, Write&& write) {
    // The write's own false and a thrown error look the same to the caller; only the thrown one is
    // logged here.
    try {
        return write();
    } catch (const std::exception& e) {
        qCWarning(lc_users, "%s: %s", what, e.what());
    } catch (...) {
        qCWarning(lc_users, "%s: unknown error", what);
    }
    return false;
}

}  // namespace

// Says which kind of profile a role may be tied to, while account_needs_profile says whether it
// must be. Together: a teacher needs a teacher profile, staff need a staff profile, an accountant
// may have a staff profile or none, and other roles have none.
AccountProfile account_profile_of(UserRole role) {
    switch (role) {
        case UserRole::TEACHER:
            return AccountProfile::Teacher;
        case UserRole::STAFF:
        case UserRole::ACCOUNTANT:
            return AccountProfile::Staff;
        default:
            return AccountProfile::None;
    }
}

// The accountant is absent on purpose of the rule: account_profile_of gives it the staff kind, but
// its account may be created without one.
bool account_needs_profile(UserRole role) {
    return role == UserRole::TEACHER || role == UserRole::STAFF;
}

// ---- lists ----

std::vector<Document> UserService::list_all_users() const {
    // The query itself leaves out super administrators. `$ne` also matches documents that have no
    // role field, so such accounts still appear in the list.
    std::vector<Document> users =
        _repo.find_all(Document{{QStringLiteral("role"),
                                 Document{{QStringLiteral("$ne"), role_value(UserRole::SUPER_ADMIN)}}}},
                       0, 5000);
    // Must come before the sort, which reads the center name attached here.
    _attach_center_info(users);
    sort_by_center_then_name(users);
    return users;
}

// Picks the visible accounts from the actor's role. A super administrator gets the accounts that
// run centers, across all centers; the roles listed in the switch get their own center's accounts
// minus the excluded roles. An unknown role, a missing center or a role without a case gives an
// empty list, never an unfiltered one.
std::vector<Document> UserService::list_manageable_users(std::optional<UserRole> actor_role,
                                                         const QString& actor_center_id,
                                                         const QString& actor_branch_id) const {
    if (!actor_role)
        return {};
    if (*actor_role == UserRole::SUPER_ADMIN) {
        // Narrower than list_all_users: teachers, staff, accountants and branch managers are not
        // part of this list.
        Array roles;
        for (const UserRole role : {UserRole::CENTER_ADMIN, UserRole::CENTER_OWNER, UserRole::GROUP_ADMIN})
            roles.push_back(role_value(role));
        std::vector<Document> users = _repo.find_all(
            Document{{QStringLiteral("role"), Document{{QStringLiteral("$in"), roles}}}}, 0, 5000);
        _attach_center_info(users);
        sort_by_center_then_name(users);
        return users;
    }
    // Checked after the super administrator's branch, which needs no center, and before
    // find_by_center, so that no query runs for an empty center id.
    if (actor_center_id.isEmpty())
        return {};

    QList<UserRole> excluded;
    // Each case excludes at least the actor's own role, so the actor's own account does not show
    // up in its list.
    switch (*actor_role) {
        case UserRole::GROUP_ADMIN:
            excluded = {UserRole::GROUP_ADMIN, UserRole::SUPER_ADMIN};
            break;
        case UserRole::CENTER_OWNER:
        case UserRole::CENTER_ADMIN:
            excluded = {UserRole::CENTER_ADMIN, UserRole::CENTER_OWNER};
            break;
        case UserRole::BRANCH_MANAGER:
            excluded = {UserRole::CENTER_ADMIN, UserRole::CENTER_OWNER, UserRole::BRANCH_MANAGER,
                        UserRole::ACCOUNTANT};
            break;
        default:
            return {};
    }
    // The roles are filtered by the repository, the campus in memory below. For an actor bound to
    // campus "B1", accounts with branch "B1" or no branch stay and those of "B2" are dropped.
    std::vector<Document> users = _repo.find_by_center(actor_center_id, excluded);
    if (const QString campus = bound_campus(*actor_role, actor_branch_id); !campus.isEmpty())
        std::erase_if(users, [&](const Document& user) { return !within_campus(user, campus); });
    // All rows share one center here, so the profile name is attached instead of the center name,
    // and the repository's order is kept.
    _attach_profile_info(users);
    return users;
}

// Returns the rows as read, without `_center_name` and without sorting, unlike list_branch_admins.
std::vector<Document> UserService::list_group_admins(const QString& center_id) const {
    return _repo.find_group_admins(center_id);
}

std::vector<Document> UserService::list_branch_admins(const QString& center_id) const {
    std::vector<Document> users = _repo.find_branch_admins(center_id);
    _attach_center_info(users);
    sort_by_center_then_name(users);
    return users;
}

std::optional<Document> UserService::get_center_admin(const QString& center_id) const {
    return _repo.find_center_admin(center_id);
}

// Applies no role or center rule of its own. The methods that change an account do not go through
// it; they read the repository and then run _can_manage.
std::optional<Document> UserService::get_user_by_id(const QString& user_id) const {
    return _repo.find_by_id(user_id);
}

bool UserService::username_exists(const QString& username) const {
    return _repo.username_exists(username);
}

// Adds `_center_name` and `_center_code` to the documents in memory; nothing is written to the
// store. Both fields are set on every row, as empty text when the account has no center or the
// center is not found, so the sort can rely on them.
void UserService::_attach_center_info(std::vector<Document>& users) const {
    // Many accounts share a center; one read per center is enough within a list.
    QHash<QString, std::optional<Document>> centers;
    for (Document& user : users) {
        const QString center_id = document_center_id(user);
        std::optional<Document> center;
        if (!center_id.isEmpty()) {
            // A center that was not found is remembered as well, as an empty optional, so an
            // unknown id shared by many accounts costs one read and not one per account.
            auto it = centers.find(center_id);
            if (it == centers.end())
                it = centers.insert(center_id, _center_repo.find_by_id(center_id));
            center = *it;
        }
        user.set(QStringLiteral("_center_name"), center ? (*center)[u"name"].text() : QString());
        user.set(QStringLiteral("_center_code"), center ? (*center)[u"code"].text() : QString());
    }
}

// Adds `_profile_name` in memory, with one profile read per teacher, staff or accountant account.
// There is no cache as in _attach_center_info, because a profile is linked to a single account.
void UserService::_attach_profile_info(std::vector<Document>& users) const {
    for (Document& user : users) {
        QString name;
        const std::optional<UserRole> role = stored_role(user);
        const AccountProfile kind = role ? account_profile_of(*role) : AccountProfile::None;
        if (kind == AccountProfile::Teacher) {
            if (const std::optional<Document> profile = _teacher_repo.find_by_user(account_id_text(user)))
                name = (*profile)[u"full_name"].text();
        } else if (kind == AccountProfile::Staff) {
            if (const std::optional<Document> profile = _staff_repo.find_by_user(account_id_text(user))) {
                name = (*profile)[u"full_name"].text();
                // The position is shown only for staff profiles: full name "An" with position "Thu
                // ngân" becomes "An (Thu ngân)", and with no position it stays "An".
                const QString position = (*profile)[u"position"].text();
                if (!position.isEmpty())
                    name += QStringLiteral(" (") + position + u')';
            }
        }
        // Set even when no profile was found, so that readers of the list find the field on every
        // row.
        user.set(QStringLiteral("_profile_name"), name);
    }
}

// ---- creation ----

UserService::ProfileCheck UserService::_validate_profile_link(UserRole role, const QString& center_id,
                                                              const QString& teacher_profile_id,
                                                              const QString& staff_profile_id) const {
    // Only reads, so that create_user can refuse a bad profile before an account exists. The
    // result holds either an error text or the profile's branch_id; both are empty when no profile
    // is involved. _apply_profile_link repeats the checks at the time of the write.
    const AccountProfile kind = account_profile_of(role);
    if (kind == AccountProfile::None)
        return {};
    const bool teacher = kind == AccountProfile::Teacher;
    const QString profile_id = teacher ? teacher_profile_id : staff_profile_id;
    // Reached by an accountant without a chosen profile, which is allowed; teachers and staff fall
    // through to the refusal below.
    if (profile_id.trimmed().isEmpty() && !account_needs_profile(role))
        return {};
    if (profile_id.trimmed().isEmpty())
        return {teacher ? QStringLiteral("Phải chọn hồ sơ giáo viên để tạo tài khoản.")
                        : QStringLiteral("Phải chọn hồ sơ nhân viên để tạo tài khoản."),
                {}};
    const std::optional<Document> profile =
        teacher ? _teacher_repo.find_by_id(profile_id) : _staff_repo.find_by_id(profile_id);
    if (!profile)
        return {teacher ? QStringLiteral("Không tìm thấy hồ sơ giáo viên.")
                        : QStringLiteral("Không tìm thấy hồ sơ nhân viên."),
                {}};
    // Keeps an account and its profile in the same center. Both ids are compared as text.
    if (document_center_id(*profile) != center_id)
        return {teacher ? QStringLiteral("Hồ sơ giáo viên không thuộc cơ sở này.")
                        : QStringLiteral("Hồ sơ nhân viên không thuộc cơ sở này."),
                {}};
    // A profile belongs to at most one account: any user_id already on it refuses the link,
    // without asking whether that account still exists.
    if (!(*profile)[u"user_id"].text().isEmpty())
        return {teacher ? QStringLiteral("Hồ sơ giáo viên đã có tài khoản liên kết.")
                        : QStringLiteral("Hồ sơ nhân viên đã có tài khoản liên kết."),
                {}};
    return {std::nullopt, (*profile)[u"branch_id"].text()};
}

std::optional<QString> UserService::_apply_profile_link(UserRole role, const QString& user_id,
                                                        const QString& center_id,
                                                        const QString& teacher_profile_id,
                                                        const QString& staff_profile_id) {
    // Writes the new account's id into the profile. Nothing returned means success or no profile
    // to link; a text is the reason of the failure, and create_user then removes the account
    // again.
    const AccountProfile kind = account_profile_of(role);
    if (kind == AccountProfile::None)
        return std::nullopt;
    const bool teacher = kind == AccountProfile::Teacher;
    const QString profile_id = teacher ? teacher_profile_id : staff_profile_id;
    if (profile_id.trimmed().isEmpty() && !account_needs_profile(role))
        return std::nullopt;
    // The profile stores the account as an ObjectId and not as text, so an id that cannot be
    // converted must stop here, before any write.
    const std::optional<ObjectId> account = to_object_id(QStringView(user_id));
    if (!account)
        return LINK_FAILED;
    if (profile_id.trimmed().isEmpty())
        return teacher ? QStringLiteral("Thiếu hồ sơ giáo viên.") : QStringLiteral("Thiếu hồ sơ nhân viên.");
    // Both repositories are used through their common base, so the checks and the update below are
    // written once. The cast on one side gives the two branches of the conditional a common type.
    BaseRepository& repo = teacher ? static_cast<BaseRepository&>(_teacher_repo) : _staff_repo;
    // Read again although _validate_profile_link has seen it: the account was inserted in between,
    // and another workstation may have changed, removed or linked the profile meanwhile.
    const std::optional<Document> profile = repo.find_by_id(profile_id);
    if (!profile || document_center_id(*profile) != center_id)
        return teacher ? QStringLiteral("Hồ sơ giáo viên không hợp lệ.")
                       : QStringLiteral("Hồ sơ nhân viên không hợp lệ.");
    if (!(*profile)[u"user_id"].text().isEmpty())
        return teacher ? QStringLiteral("Hồ sơ giáo viên đã được liên kết.")
                       : QStringLiteral("Hồ sơ nhân viên đã được liên kết.");
    // Changes user_id alone, leaving the other fields of the profile out of the update.
    const bool linked = guarded_write("Profile link failed", [&] {
        return repo.update((*profile)[u"_id"], Document{{QStringLiteral("user_id"), *account}});
    });
    if (!linked)
        return LINK_FAILED;
    return std::nullopt;
}

// Runs in a fixed order: the actor's rights, the campus rules of the new role, the defaults from
// the profile, the actor's own campus, the input checks, the insert and last the profile link.
// Later steps depend on earlier ones, since the profile may change the name, email and campus that
// are checked afterwards.
ServiceResult UserService::create_user(const QString& username, const QString& password,
                                       const QString& full_name, UserRole role, const QString& center_id,
                                       const CreateUserOptions& options, const UserActor& actor) {
    if (!actor.actor_role)
        return ServiceResult::failure(QStringLiteral("Không xác định được quyền thực hiện."));
    // Compares the two roles only; whether the center is the actor's own is decided by the next
    // check.
    if (!can_create_role(*actor.actor_role, role))
        return ServiceResult::failure(QStringLiteral("Bạn không có quyền tạo loại tài khoản này."));
    // An actor other than a super administrator must have a center. One that leaves `center_id`
    // empty passes here, but the object id check before the insert refuses an empty center for
    // every role except super administrator.
    if (*actor.actor_role != UserRole::SUPER_ADMIN &&
        (actor.actor_center_id.isEmpty() || (!center_id.isEmpty() && center_id != actor.actor_center_id)))
        return ServiceResult::failure(QStringLiteral("Chỉ được tạo tài khoản trong cơ sở của bạn."));

    // Stays empty when no center id is given or none is found; is_multi_campus is asked with the
    // optional as it is.
    std::optional<Document> center;
    try {
        if (!center_id.isEmpty())
            center = _center_repo.find_by_id(center_id);
    } catch (const std::exception& e) {
        qCWarning(lc_users, "Create user could not read the center: %s", e.what());
        return ServiceResult::failure(QStringLiteral("Không thể tạo tài khoản. Vui lòng thử lại."));
    }
    const bool multi_campus = is_multi_campus(center);
    QString branch_id = options.branch_id.trimmed();
    // Working copies, because a blank name or email may be filled from the profile further down.
    QString name = full_name;
    QString email = options.email;

    try {
        // The role exists only in a center with several campuses. Its branch is cleared because it
        // stands above the campuses.
        if (role == UserRole::GROUP_ADMIN) {
            if (!multi_campus)
                return ServiceResult::failure(
                    QStringLiteral("Chỉ trung tâm nhiều cơ sở mới có Quản trị tổng."));
            branch_id.clear();
        } else if (is_center_owner(role)) {
            // With several campuses there is one administrator per campus, so a campus must be
            // named; with a single one there is one administrator for the whole center.
            if (multi_campus) {
                if (branch_id.isEmpty())
                    return ServiceResult::failure(QStringLiteral("Phải chọn cơ sở cho admin cơ sở."));
                if (_repo.find_branch_admin_for_branch(center_id, branch_id))
                    return ServiceResult::failure(QStringLiteral("Cơ sở này đã có admin."));
            } else {
                if (!center_id.isEmpty() && _repo.find_center_admin(center_id))
                    return ServiceResult::failure(QStringLiteral("Trung tâm này đã có tài khoản admin."));
                // A campus passed in is dropped here, so that the center's administrator does not
                // become bound to a campus through bound_campus.
                branch_id.clear();
            }
        }

        // Permissions given for any role other than staff are ignored and the account is built
        // with an empty list.
        const QStringList permissions =
            role == UserRole::STAFF ? effective_staff_permissions(options.permissions) : QStringList();

        // Gives the specific reason for a refused profile while nothing has been written yet.
        if (const AccountProfile kind = account_profile_of(role); kind != AccountProfile::None) {
            const ProfileCheck check =
                _validate_profile_link(role, center_id, options.teacher_profile_id, options.staff_profile_id);
            if (check.error)
                return ServiceResult::failure(*check.error);
            const QString profile_id =
                kind == AccountProfile::Teacher ? options.teacher_profile_id : options.staff_profile_id;
            // Empty only for an accountant without a profile, since the check above has already
            // refused that case for teachers and staff.
            const std::optional<Document> profile = profile_id.trimmed().isEmpty() ? std::nullopt
                                                    : kind == AccountProfile::Teacher
                                                        ? _teacher_repo.find_by_id(profile_id)
                                                        : _staff_repo.find_by_id(profile_id);
            if (profile) {
                // What was typed wins over the profile for the name and the email; the profile
                // only fills blanks.
                if (name.trimmed().isEmpty())
                    name = (*profile)[u"full_name"].text();
                if (email.trimmed().isEmpty())
                    email = (*profile)[u"email"].text();
                // For the campus it is the other way round: the profile's wins over the chosen
                // one. With "B1" chosen and a profile of "B2" the account goes to "B2", and an
                // actor bound to "B1" is then refused below.
                if (const QString profile_branch = (*profile)[u"branch_id"].text(); !profile_branch.isEmpty())
                    branch_id = profile_branch;
            }
        }

        // A campus-bound actor makes accounts of its own campus only.
        if (const QString campus = bound_campus(*actor.actor_role, actor.actor_branch_id);
            !campus.isEmpty()) {
            // Must follow the profile block, which may have replaced the branch. A different
            // campus is refused rather than corrected; only an empty one takes the actor's campus.
            if (role == UserRole::GROUP_ADMIN || (!branch_id.isEmpty() && branch_id != campus))
                return ServiceResult::failure(QStringLiteral("Chỉ được tạo tài khoản trong cơ sở của bạn."));
            branch_id = campus;
        }

        // The input checks come after the profile defaults, so a name or email taken from the
        // profile passes through the same rules as a typed one. The first failing rule is the one
        // reported.
        if (auto error = validate_required(username, QStringLiteral("Tên đăng nhập")))
            return ServiceResult::failure(*error);
        if (auto error = validate_username(username))
            return ServiceResult::failure(*error);
        if (auto error = validate_required(password, QStringLiteral("Mật khẩu")))
            return ServiceResult::failure(*error);
        if (auto error = validate_password(password))
            return ServiceResult::failure(*error);
        if (auto error = validate_required(name, QStringLiteral("Họ tên")))
            return ServiceResult::failure(*error);
        if (auto error = validate_email(email))
            return ServiceResult::failure(*error);

        // Gives a clear message in the usual case. It cannot rule out a clash by itself, because
        // another workstation may insert between this check and the insert; the handler around the
        // insert covers that.
        if (_repo.username_exists(username))
            return ServiceResult::failure(USERNAME_TAKEN);
        // A blank email is not looked up, so several accounts may go without one.
        if (!email.trimmed().isEmpty() && _repo.email_exists(email))
            return ServiceResult::failure(EMAIL_TAKEN);
        // A center id that is no valid id would be stored as null: an account of no center.
        if (role != UserRole::SUPER_ADMIN && !to_object_id(QStringView(center_id)))
            return ServiceResult::failure(QStringLiteral("Phải chỉ định trung tâm cho tài khoản này."));

        // The document receives the hash; the plain password is not stored.
        Document doc = build_user_doc(
            username, hash_password(password), name, role,
            {.center_id = center_id, .email = email, .permissions = permissions, .branch_id = branch_id});
        QString new_id;
        // Reached with a duplicate when another account took the username or email after the
        // checks above.
        try {
            new_id = _repo.insert(doc);
        } catch (const DuplicateKeyError& e) {
            // The store's message tells which unique field clashed; a message naming neither gets
            // the general text.
            const QString text = QString::fromUtf8(e.what());
            if (text.contains(u"email"))
                return ServiceResult::failure(EMAIL_TAKEN);
            if (text.contains(u"username"))
                return ServiceResult::failure(USERNAME_TAKEN);
            return ServiceResult::failure(QStringLiteral("Không thể tạo tài khoản vì dữ liệu bị trùng."));
        }

        // Can only follow the insert, because the profile stores the id of the new account.
        if (const std::optional<QString> link_error = _apply_profile_link(
                role, new_id, center_id, options.teacher_profile_id, options.staff_profile_id)) {
            // No account may be left without the profile it was made from.
            if (!guarded_write("Removing the unlinked new account failed",
                               [&] { return _repo.remove(new_id); }))
                qCWarning(lc_users, "The new account %s stays without its profile", qPrintable(new_id));
            // The reason of the failed link is reported whether or not the removal worked; a
            // failed removal is only logged.
            return ServiceResult::failure(*link_error);
        }

        // Written only once both the account and its link are in place, so a creation that was
        // undone leaves no entry of success.
        _audit.log(
            actor.actor_id, actor.actor_name,
            QStringLiteral("Tạo tài khoản ") + username + QStringLiteral(" (") + role_value(role) + u')',
            USERS_MODULE,
            Document{{QStringLiteral("user_id"), new_id}, {QStringLiteral("role"), role_value(role)}},
            center_id);
        ServiceResult result = ServiceResult::success(QStringLiteral("Tạo tài khoản thành công."));
        // Lets the caller go on with the new account without looking it up by username.
        result.id = new_id;
        return result;
    } catch (const std::exception& e) {
        qCWarning(lc_users, "Create user insert failed: %s", e.what());
        return ServiceResult::failure(QStringLiteral("Không thể tạo tài khoản. Vui lòng thử lại."));
    }
}

// ---- changes ----

bool UserService::_can_manage(const UserActor& actor, const Document& target) const {
    // Two gates: can_manage_user judges the roles and centers, then the campus rule narrows it
    // further. The missing role is tested first because the role is dereferenced for the campus
    // below.
    if (!actor.actor_role || !can_manage_user(actor.actor_role, actor.actor_center_id, stored_role(target),
                                              document_center_id(target)))
        return false;
    // An actor bound to a campus still reaches center-wide accounts of its center where the role
    // rule allows it, since within_campus accepts an empty branch.
    const QString campus = bound_campus(*actor.actor_role, actor.actor_branch_id);
    return campus.isEmpty() || within_campus(target, campus);
}

// Clears the login remembered on this machine when it belongs to the given account. Only the
// account's name is lower-cased, so the comparison expects the saved one in lower case. Callers
// use it after a successful write, so a failed change leaves the remembered login alone.
void UserService::_clear_remember_file_for(const Document& user) const {
    const QString saved = RememberLoginStore::get_saved_username();
    if (!saved.isEmpty() && saved == user[u"username"].text().toLower())
        RememberLoginStore::clear();
}

// Works from a list of accepted fields: only email, full_name, is_active, permissions and, under
// conditions, role are taken from `changes`. Other keys are dropped without an error.
ServiceResult UserService::update_user(const QString& user_id, const Document& changes,
                                       const UserActor& actor) {
    std::optional<Document> user;
    try {
        user = _repo.find_by_id(user_id);
    } catch (const std::exception& e) {
        qCWarning(lc_users, "Update user could not read the account: %s", e.what());
        return ServiceResult::failure(QStringLiteral("Không thể cập nhật tài khoản."));
    }
    if (!user)
        return ServiceResult::failure(NO_ACCOUNT);
    if (!_can_manage(actor, *user))
        return ServiceResult::failure(QStringLiteral("Bạn không có quyền cập nhật tài khoản này."));

    // The role as stored before the edit. It decides both whether the role may change and whether
    // permissions apply, even when the same edit sets a new role.
    const std::optional<UserRole> target_role = stored_role(*user);
    // Filled field by field instead of copying `changes`, so that a key such as password_hash or
    // center_id cannot reach the update.
    Document fields;
    for (const auto& [key, value] : changes) {
        if (key == u"email" || key == u"full_name" || key == u"is_active" || key == u"permissions") {
            // Taken over raw for now; the email, permissions and active flag are normalized or
            // dropped in the block after the loop.
            fields.set(key, value);
        } else if (key == u"role" && actor.actor_role == UserRole::SUPER_ADMIN &&
                   (target_role == UserRole::CENTER_ADMIN || target_role == UserRole::GROUP_ADMIN)) {
            // Only a role the operator may also create: never a campus or
            // teaching role, and never a text that names no role.
            const std::optional<UserRole> wanted = role_from_value(value.text());
            if (!wanted || !can_create_role(*actor.actor_role, *wanted))
                return ServiceResult::failure(QStringLiteral("Bạn không có quyền cập nhật tài khoản này."));
            // Stores the canonical value of the role and not the text that was passed in.
            fields.set(key, role_value(*wanted));
        }
    }

    try {
        if (const Value* email_value = fields.find(u"email")) {
            const QString email = email_value->text();
            if (auto error = validate_email(email))
                return ServiceResult::failure(*error);
            const QString normalized = normalize_email(email);
            // A blank email leaves the stored one as it is; it does not clear it.
            if (normalized.isEmpty()) {
                fields.remove(u"email");
            } else {
                if (_repo.email_exists(normalized, account_id_text(*user)))
                    return ServiceResult::failure(EMAIL_TAKEN);
                // The normalized form is stored, the same one that was compared with the other
                // accounts.
                fields.set(QStringLiteral("email"), normalized);
            }
        }
        if (const Value* permissions = fields.find(u"permissions")) {
            // Only staff accounts carry permissions. For them the keys that
            // validate_staff_permissions returns replace the whole list; for other roles the field
            // is dropped from the edit.
            if (target_role == UserRole::STAFF) {
                Array kept;
                for (const QString& key : validate_staff_permissions(texts_of(*permissions)))
                    kept.push_back(key);
                fields.set(QStringLiteral("permissions"), kept);
            } else {
                fields.remove(u"permissions");
            }
        }
        // Other value types are turned into a real boolean by the same truthiness that
        // stored_active uses, so the meaning does not change on the way to the store.
        if (const Value* active = fields.find(u"is_active"); active && !active->is_bool())
            fields.set(QStringLiteral("is_active"), active->truthy());
    } catch (const std::exception& e) {
        qCWarning(lc_users, "Update user check failed: %s", e.what());
        return ServiceResult::failure(QStringLiteral("Không thể cập nhật tài khoản."));
    }

    // Tested after the checks because they can remove fields: an edit holding nothing but a blank
    // email ends here, with no write and no audit entry.
    if (fields.empty())
        return ServiceResult::failure(QStringLiteral("Không có thông tin cần cập nhật."));

    if (!guarded_write("Update user failed", [&] { return _repo.update(account_id_text(*user), fields); }))
        return ServiceResult::failure(QStringLiteral("Không thể cập nhật tài khoản."));
    // Records the fields as written, after normalizing, and not the raw `changes`.
    _audit.log(actor.actor_id, actor.actor_name,
               QStringLiteral("Cập nhật tài khoản ") + (*user)[u"username"].text(), USERS_MODULE, fields,
               document_center_id(*user));
    return ServiceResult::success(QStringLiteral("Cập nhật tài khoản thành công."));
}

ServiceResult UserService::change_password(const QString& user_id, const QString& new_password,
                                           const UserActor& actor) {
    // Needs no stored data, so an unacceptable password is refused before the account is read.
    if (auto error = validate_password(new_password))
        return ServiceResult::failure(*error);

    std::optional<Document> user;
    try {
        user = _repo.find_by_id_auth(user_id);
        if (!user)
            user = _repo.find_by_id(user_id);
    } catch (const std::exception& e) {
        qCWarning(lc_users, "Change password could not read the account: %s", e.what());
        return ServiceResult::failure(QStringLiteral("Không thể đổi mật khẩu."));
    }
    if (!user)
        return ServiceResult::failure(NO_ACCOUNT);
    // One's own password is changed only through the current password, so
    // naming one's own account here earns no exception from the manage rules.
    if (!_can_manage(actor, *user))
        return ServiceResult::failure(QStringLiteral("Bạn không có quyền đổi mật khẩu tài khoản này."));

    // The new hash and the cleared remember fields go in one update, so the account is never
    // stored with a new password beside a remembered login from the old one.
    const bool written = guarded_write("Change password failed", [&] {
        return _repo.update(account_id_text(*user),
                            Document{{QStringLiteral("password_hash"), hash_password(new_password)},
                                     {QStringLiteral("remember_token_hash"), QString()},
                                     {QStringLiteral("remember_expires"), Value()}});
    });
    if (!written)
        return ServiceResult::failure(QStringLiteral("Không thể đổi mật khẩu."));

    // The update above cleared the token in the store; this removes the copy kept on this machine.
    _clear_remember_file_for(*user);
    const QString username = (*user)[u"username"].text();
    // The details are left empty, so neither the password nor its hash enters the audit log.
    _audit.log(actor.actor_id, actor.actor_name, QStringLiteral("Đổi mật khẩu tài khoản ") + username,
               USERS_MODULE, {}, document_center_id(*user));
    return ServiceResult::success(QStringLiteral("Đổi mật khẩu thành công."));
}

// Sets the state that is asked for, so repeating the call is harmless, while toggle_active flips
// whatever is stored.
ServiceResult UserService::set_active_state(const QString& user_id, bool active, const UserActor& actor) {
    std::optional<Document> user;
    try {
        user = _repo.find_by_id(user_id);
    } catch (const std::exception& e) {
        qCWarning(lc_users, "Set active state could not read the account: %s", e.what());
        return ServiceResult::failure(STATE_WRITE_FAILED);
    }
    if (!user)
        return ServiceResult::failure(NO_ACCOUNT);
    // Told before the manage rules, which never let anyone manage an account
    // of their own role and would otherwise hide why the lock is refused.
    if (!active && !actor.actor_id.isEmpty() && actor.actor_id == account_id_text(*user))
        return ServiceResult::failure(OWN_ACCOUNT_LOCK);
    if (!_can_manage(actor, *user))
        return ServiceResult::failure(
            QStringLiteral("Bạn không có quyền thay đổi trạng thái tài khoản này."));
    // An unchanged state is a success without a write or an audit entry. An account with no
    // is_active field counts as active, so activating it ends here too.
    if (stored_active(*user) == active)
        return ServiceResult::success(QStringLiteral("Tài khoản đã ở trạng thái ") +
                                      (active ? QStringLiteral("hoạt động") : QStringLiteral("vô hiệu")) +
                                      u'.');

    Document fields{{QStringLiteral("is_active"), active}};
    // Locking also ends the remembered login, in the same update as the flag. Activating leaves
    // the remember fields out of the update.
    if (!active) {
        fields.set(QStringLiteral("remember_token_hash"), QString());
        fields.set(QStringLiteral("remember_expires"), Value());
    }
    if (!guarded_write("Set active state failed",
                       [&] { return _repo.update(account_id_text(*user), fields); }))
        return ServiceResult::failure(STATE_WRITE_FAILED);

    // Follows the write, so that a failed lock keeps the remembered login of a still active
    // account.
    if (!active)
        _clear_remember_file_for(*user);
    _audit.log(actor.actor_id, actor.actor_name,
               (active ? QStringLiteral("Kích hoạt") : QStringLiteral("Vô hiệu hóa")) +
                   QStringLiteral(" tài khoản ") + (*user)[u"username"].text(),
               USERS_MODULE, {}, document_center_id(*user));
    return ServiceResult::success(QStringLiteral("Đã ") +
                                  (active ? QStringLiteral("kích hoạt") : QStringLiteral("vô hiệu hóa")) +
                                  QStringLiteral(" tài khoản."));
}

// Takes the direction from the stored state, so two calls in a row cancel each other. One's own
// account is refused in either direction, because the check does not look at the direction.
ServiceResult UserService::toggle_active(const QString& user_id, const UserActor& actor) {
    std::optional<Document> user;
    try {
        user = _repo.find_by_id(user_id);
    } catch (const std::exception& e) {
        qCWarning(lc_users, "Toggle active could not read the account: %s", e.what());
        return ServiceResult::failure(STATE_WRITE_FAILED);
    }
    if (!user)
        return ServiceResult::failure(NO_ACCOUNT);
    // Told before the manage rules, which never let anyone manage an account
    // of their own role and would otherwise hide why the lock is refused.
    if (!actor.actor_id.isEmpty() && actor.actor_id == account_id_text(*user))
        return ServiceResult::failure(OWN_ACCOUNT_LOCK);
    if (!_can_manage(actor, *user))
        return ServiceResult::failure(
            QStringLiteral("Bạn không có quyền thay đổi trạng thái tài khoản này."));

    // A missing is_active counts as true, so the first toggle of such an account stores false and
    // locks it.
    const bool active = !stored_active(*user);
    if (!guarded_write("Toggle active failed", [&] {
            return _repo.update(account_id_text(*user), Document{{QStringLiteral("is_active"), active}});
        }))
        return ServiceResult::failure(STATE_WRITE_FAILED);

    // The wording follows the new state: after true was written the entry says the account was
    // unlocked.
    _audit.log(actor.actor_id, actor.actor_name,
               (active ? QStringLiteral("Mở khóa") : QStringLiteral("Khóa")) + QStringLiteral(" tài khoản ") +
                   (*user)[u"username"].text(),
               USERS_MODULE, {}, document_center_id(*user));
    return ServiceResult::success(QStringLiteral("Đã ") +
                                  (active ? QStringLiteral("mở khóa") : QStringLiteral("khóa")) +
                                  QStringLiteral(" tài khoản."));
}

// Deletes for good, in the order rights, profiles, account. The account and its profiles are
// separate writes, so a failure on the way is answered by linking the freed profiles again.
ServiceResult UserService::delete_user(const QString& user_id, const UserActor& actor) {
    std::optional<Document> user;
    try {
        user = _repo.find_by_id(user_id);
    } catch (const std::exception& e) {
        qCWarning(lc_users, "Delete user could not read the account: %s", e.what());
        return ServiceResult::failure(QStringLiteral("Không thể xóa tài khoản."));
    }
    if (!user)
        return ServiceResult::failure(NO_ACCOUNT);
    // The id as text serves the own-account check, the profile lookups, the removal and the log
    // messages.
    const QString id = account_id_text(*user);
    if (!actor.actor_id.isEmpty() && actor.actor_id == id)
        return ServiceResult::failure(QStringLiteral("Không thể xóa tài khoản của chính bạn."));
    // Owners, administrators and group administrators can be deleted by a super administrator
    // only. This comes before _can_manage so that the actor is told this reason and not the
    // general one.
    const std::optional<UserRole> target_role = stored_role(*user);
    if ((is_center_owner(target_role) || target_role == UserRole::GROUP_ADMIN) &&
        actor.actor_role != UserRole::SUPER_ADMIN)
        return ServiceResult::failure(QStringLiteral("Không thể xóa tài khoản quản trị."));
    if (!_can_manage(actor, *user))
        return ServiceResult::failure(QStringLiteral("Bạn không có quyền xóa tài khoản này."));

    // The profiles are freed first and linked again when the delete fails, so
    // that a surviving account never loses its profile.
    struct Unlinked {
        // Points at a repository member of this service, which outlives the list; nothing is owned
        // here.
        BaseRepository* repo;
        Value profile_id;
        // The link exactly as it was read, so that relinking restores the same value without
        // converting the id again.
        Value user_id;
    };
    // Holds only the profiles whose unlink succeeded, which are the ones relink has to restore.
    std::vector<Unlinked> unlinked;
    // Returns true when there is no profile: nothing to free is no reason to stop the delete. Only
    // a failed write returns false.
    const auto unlink = [&](BaseRepository& repo, const std::optional<Document>& profile) {
        if (!profile)
            return true;
        const bool done = guarded_write("Profile unlink failed", [&] {
            return repo.update((*profile)[u"_id"], Document{{QStringLiteral("user_id"), Value()}});
        });
        if (done)
            unlinked.push_back({&repo, (*profile)[u"_id"], (*profile)[u"user_id"]});
        return done;
    };
    // Goes on after a failed profile, so the remaining ones still get their link back. A failure
    // is logged with both ids, since the link then has to be restored by hand.
    const auto relink = [&] {
        for (const Unlinked& item : unlinked)
            if (!guarded_write("Profile relink failed", [&] {
                    return item.repo->update(item.profile_id,
                                             Document{{QStringLiteral("user_id"), item.user_id}});
                }))
                qCWarning(lc_users, "Profile %s of account %s stays unlinked",
                          qPrintable(item.profile_id.text()), qPrintable(id));
    };

    // Turns true only when the removal itself reports success, so a lookup that throws, a failed
    // unlink and a failed removal all take the same way back.
    bool deleted = false;
    try {
        // Both repositories are asked whatever the account's role is, so a profile of either kind
        // is freed. A failed teacher unlink skips the staff one. The lookups are not covered by
        // guarded_write, which is why the surrounding try is needed.
        const bool freed = unlink(_teacher_repo, _teacher_repo.find_by_user(id)) &&
                           unlink(_staff_repo, _staff_repo.find_by_user(id));
        if (freed)
            deleted = guarded_write("Delete user failed", [&] { return _repo.remove(id); });
    } catch (const std::exception& e) {
        qCWarning(lc_users, "Delete user failed: %s", e.what());
    }
    if (!deleted) {
        // For example, when the teacher profile was freed and the staff lookup then throws, the
        // list holds one entry and the teacher profile gets its user_id back.
        relink();
        return ServiceResult::failure(QStringLiteral("Không thể xóa tài khoản."));
    }

    // Uses the document read at the start, because the account can no longer be read at this
    // point.
    _audit.log(actor.actor_id, actor.actor_name,
               QStringLiteral("Xóa vĩnh viễn tài khoản ") + (*user)[u"username"].text(), USERS_MODULE, {},
               document_center_id(*user));
    return ServiceResult::success(QStringLiteral("Đã xóa tài khoản vĩnh viễn."));
}

// Another name for delete_user, with the same rules and the same permanent result.
ServiceResult UserService::delete_user_record(const QString& user_id, const UserActor& actor) {
    return delete_user(user_id, actor);
}

// Builds the actor that the methods above check. With nobody signed in, the id, name and campus
// stay empty. An empty id makes the own-account checks pass, but an actor without a role is still
// refused by _can_manage and create_user.
UserActor user_actor_of(const AuthService& auth) {
    UserActor actor;
    if (const std::optional<Document> user = auth.current_user()) {
        actor.actor_id = user->value(u"_id").text();
        actor.actor_name = user->value(u"full_name").text();
        actor.actor_branch_id = user->value(u"branch_id").text();
    }
    // The role and center come from the session's own getters, not from the user document read
    // above.
    actor.actor_role = auth.get_role();
    actor.actor_center_id = auth.get_center_id();
    return actor;
}
