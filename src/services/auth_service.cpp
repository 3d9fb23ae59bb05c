/*
 * Signs accounts in and out, answers questions about the signed-in account and changes its
 * password. A sign-in can go through the server database, the local copy or the gateway, tried in
 * an order that depends on the runtime mode and on which of them fails. Each success puts the
 * account into the shared Session, and the later questions read it from there. The runtime mode is
 * shared state too, so it has to be set before steps that depend on it and put back when a local
 * sign-in is refused. A remembered sign-in pairs a token kept by RememberLoginStore with its hash
 * on the account.
 */
#include "services/auth_service.h"

#include "access/actor_scope.h"
#include "access/passwords.h"
#include "config/settings.h"
#include "core/center_id.h"
#include "core/date_time.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/local/sqlite_store.h"
#include "diagnostics/logging.h"
#include "models/center_features.h"
#include "models/user.h"
#include "repositories/center_repository.h"
#include "services/remember_login.h"
#include "services/sqlite_sync_service.h"
#include "sync/data_version.h"
#include "sync/gateway_client.h"
#include "utils/validators.h"

#include <exception>

TESMORA_LOGGING_CATEGORY(lc_auth, "tesmora.services.auth")

namespace {

const QString GREETING = QStringLiteral("Xin chào, ");

// A missing `is_active` counts as active.
bool is_account_active(const Document& user) {
    const Value* active = user.find(u"is_active");
    return !active || active->truthy();
}

bool is_super_admin(const Document& user) {
    return role_from_field(user[u"role"]) == UserRole::SUPER_ADMIN;
}

// The account's `full_name`, or the given name when it has none.
QString display_name(const Document& user, const QString& fallback) {
    // Only a missing or null name falls back; a name stored as empty text is used as it is.
    const Value* name = user.find(u"full_name");
    return name && !name->is_null() ? name->text() : fallback;
}

QString greeting(const Document& user, const QString& fallback) {
    return GREETING + display_name(user, fallback) + u'!';
}

// The account's remember end time; nothing when absent or unreadable.
std::optional<DateTime> remember_expiry_of(const Document& user) {
    // The end time may be stored as a date-time or as ISO text. Any other type reads as no end
    // time, and try_remembered_login then skips its test of the account's end.
    const Value& value = user[u"remember_expires"];
    if (value.is_date_time())
        return value.as_date_time();
    if (value.is_string())
        return DateTime::from_iso(value.as_string().trimmed());
    return std::nullopt;
}

// The gateway sends ids as hex text; the rest of the program expects ObjectIds.
Document normalize_gateway_user(Document user) {
    for (const QString& key :
         {QStringLiteral("_id"), QStringLiteral("center_id"), QStringLiteral("branch_id")}) {
        const Value* value = user.find(key);
        if (!value || !value->is_string())
            continue;
        // Text that is not a valid id stays in the document unchanged.
        if (const std::optional<ObjectId> id = to_object_id(QStringView(value->as_string())))
            user.set(key, *id);
    }
    return user;
}

// An error while looking at the copy counts as not ready, so the sign-in can go on to its next
// channel.
bool local_copy_ready() {
    try {
        return SqliteSyncService::local_ready();
    } catch (const std::exception& e) {
        qCWarning(lc_auth, "Could not read the local copy: %s", e.what());
        return false;
    }
}

}  // namespace

// ---- Sign-in ----

ServiceResult AuthService::login(const QString& username, const QString& password,
                                 const LoginOptions& options) {
    if (username.isEmpty() || password.isEmpty())
        return ServiceResult::failure(LOGIN_EMPTY_FIELDS_MESSAGE);

    if (!is_online_mode()) {
        // Offline, the server is tried again first. If it answers, control falls through to the
        // online path below; if not, the local copy comes next and the gateway last.
        const ConnectionCheck recovered = try_recover_online();
        if (!recovered.ok) {
            // Remembered because it decides two things: whether the copy is tried at all, and
            // which message the user gets when every channel refuses.
            const bool ready = local_copy_ready();
            ServiceResult local = ServiceResult::failure(INVALID_CREDENTIALS_MESSAGE);
            if (ready) {
                local = _login_with_local_credentials(username, password);
                if (local.ok)
                    return local;
            }
            // Tried even after the copy refused, since the copy may not hold the account's present
            // password or the account at all.
            if (ServiceResult gateway = _login_via_gateway(username, password); gateway.ok)
                return gateway;
            // Without a copy there was nothing to test the password against, so the failed
            // connection is explained instead. With a copy, its own refusal is shown.
            if (!ready)
                return ServiceResult::failure(recovered.message + QStringLiteral("\n\n") +
                                              NO_LOCAL_DATA_MESSAGE);
            return ServiceResult::failure(local.message);
        }
    }

    std::optional<Document> user;
    try {
        // An exception here means the lookup failed, while an empty result means there is no such
        // account. The two cases take different fallbacks.
        user = _user_repo.find_by_username(username);
    } catch (const std::exception& e) {
        qCWarning(lc_auth, "Login Mongo lookup failed: %s", e.what());
        // The copy is tried before the gateway here as well. Their own refusals are dropped,
        // because the lookup failure is what the user needs to know about.
        if (ServiceResult local = _login_with_local_credentials(username, password); local.ok)
            return local;
        if (ServiceResult gateway = _login_via_gateway(username, password); gateway.ok)
            return gateway;
        return ServiceResult::failure(has_internet() ? SERVER_UNAVAILABLE_MESSAGE : NO_INTERNET_MESSAGE);
    }

    if (!user) {
        // An account that only the local copy holds still signs in, on the copy.
        if (ServiceResult local = _login_with_local_credentials(username, password); local.ok)
            return local;
        return ServiceResult::failure(INVALID_CREDENTIALS_MESSAGE);
    }
    // Checked before the password, so a locked account learns why whatever it typed.
    if (!is_account_active(*user))
        return ServiceResult::failure(ACCOUNT_LOCKED_MESSAGE);
    if (!verify_password(password, user->string("password_hash")))
        return ServiceResult::failure(INVALID_CREDENTIALS_MESSAGE);
    // Comes after the password test, so the reason an account may not enter is told only to
    // someone who knows its password.
    if (const std::optional<QString> refusal = _validate_user_access(*user))
        return ServiceResult::failure(*refusal);

    set_runtime_mode(RuntimeMode::ONLINE);
    // Must run before _establish_session, which skips its writes while the session holds a
    // gateway. A gateway left from an earlier sign-in would suppress last_login and the audit
    // entry.
    _reset_gateway_session();
    _establish_session(*user, username, AUDIT_ACTION_LOGIN, true);
    // Drops the campus chosen under an earlier sign-in, so that it does not carry over to this
    // account.
    BranchContext::clear();
    _save_or_end_remember_login(*user, options.remember);
    return ServiceResult::success(greeting(*user, username));
}

// Unknown account, locked account, wrong password and missing copy share one message; only a
// failed access test gives its own. No remembered sign-in is saved on this route.
ServiceResult AuthService::_login_with_local_credentials(const QString& username, const QString& password) {
    const ServiceResult refused = ServiceResult::failure(INVALID_CREDENTIALS_MESSAGE);
    // Kept so that a refusal leaves the mode as the caller had it. The online path also comes
    // here, and a local refusal there must not leave the program in local mode.
    const RuntimeMode mode_before = runtime_mode();
    try {
        if (!local_copy_ready())
            return refused;
        const std::optional<Document> user = find_local_user_by_username(username);
        // A locked local account is not told so: the copy may be older than the lock.
        if (!user || !is_account_active(*user))
            return refused;
        if (!verify_password(password, user->string("password_hash")))
            return refused;

        // The access test must read the center from the copy.
        set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
        if (const std::optional<QString> refusal = _validate_user_access(*user)) {
            set_runtime_mode(mode_before);
            return ServiceResult::failure(*refusal);
        }

        _reset_gateway_session();
        // The session is filled in here and not through _establish_session, so a local sign-in
        // writes neither last_login nor an audit entry.
        set_hybrid_session(trimmed_field(*user, u"_id"), document_center_id(*user));
        Session::required()->set_user(*user);
        _signed_in = true;
        BranchContext::clear();
        return ServiceResult::success(LOCAL_DEVICE_NOTICE);
    } catch (const std::exception& e) {
        qCWarning(lc_auth, "Local login failed: %s", e.what());
        // The exception may have come before or after the switch to local mode; restoring the
        // saved mode is right in both cases.
        set_runtime_mode(mode_before);
        return refused;
    }
}

ServiceResult AuthService::_login_via_gateway(const QString& username, const QString& password) {
    // Callers replace every refusal of this channel with their own message.
    const ServiceResult refused = ServiceResult::failure(INVALID_CREDENTIALS_MESSAGE);
    if (!gateway_reachable())
        return refused;
    const GatewayLoginResult answer = gateway_login(username, password);
    if (!answer.ok)
        return refused;

    const Value& user_value = answer.answer[u"user"];
    const Value& center_value = answer.answer[u"center"];
    // A positive answer is not enough: without a user document, or with one that has no id, the
    // sign-in is refused.
    if (!user_value.is_document())
        return refused;
    const Document user = normalize_gateway_user(user_value.as_document());
    // A missing center becomes an empty document here and a null pointer for the access test
    // below, so "no center" reaches that test as such.
    const Document center = center_value.is_document() ? center_value.as_document() : Document();
    if (!user.contains("_id") || user[u"_id"].is_null())
        return refused;
    if (const CenterAccess access = center_access_allowed(center.empty() ? nullptr : &center);
        !access.allowed)
        return ServiceResult::failure(access.message);
    if (is_super_admin(user) && is_frozen_runtime())
        return ServiceResult::failure(SUPER_ADMIN_DEV_ONLY_MESSAGE);

    // The gateway vouches for the account: neither its lock nor a hash is tested here.
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    // Has to be set before _establish_session, which looks for it. The credentials stay in the
    // session so that gateway_credentials can hand them out while the account is signed in.
    Session::required()->set_gateway(GatewaySession{center, GatewayCredentials{username, password}});
    // The last argument makes the method return before its writes, so the empty audit action is
    // not used.
    _establish_session(user, username, QString(), false);
    BranchContext::clear();
    return ServiceResult::success(greeting(user, username) + GATEWAY_SESSION_NOTICE);
}

// Returns the message to refuse with, or nothing when the account may enter.
std::optional<QString> AuthService::_validate_user_access(const Document& user) const {
    // A super admin is not tested against a center. The installed program refuses the role
    // outright.
    if (is_super_admin(user)) {
        if (is_frozen_runtime())
            return SUPER_ADMIN_DEV_ONLY_MESSAGE;
        return std::nullopt;
    }
    const QString center_id = document_center_id(user);
    // An account without a center has no center to be refused by, so it passes.
    if (center_id.isEmpty())
        return std::nullopt;
    const CenterAccess access = center_access_allowed(CenterRepository().find_by_id(Value(center_id)));
    if (!access.allowed)
        return access.message;
    return std::nullopt;
}

// Fills the shared session first and writes second, so a failing write cannot undo the sign-in.
// With allow_remote_writes false, or a gateway in the session, it stops after the first part.
void AuthService::_establish_session(const Document& user, const QString& typed_username,
                                     const QString& action, bool allow_remote_writes) {
    const QString user_id = trimmed_field(user, u"_id");
    const QString center_id = document_center_id(user);
    set_hybrid_session(user_id, center_id);
    const std::shared_ptr<Session> session = Session::required();
    session->set_user(user);
    _signed_in = true;
    if (!allow_remote_writes || session->gateway())
        return;
    try {
        // A failure here is only logged: the account is signed in already, and last_login is not
        // worth refusing it for.
        _user_repo.update(user_id, Document{{QStringLiteral("last_login"), DateTime::now_utc()}}, false);
    } catch (const std::exception& e) {
        qCWarning(lc_auth, "Failed to update last_login: %s", e.what());
    }
    _audit.log(user_id, display_name(user, typed_username), action, AUTH_AUDIT_MODULE, {}, center_id);
}

void AuthService::_reset_gateway_session() {
    Session::required()->set_gateway(std::nullopt);
}

// The session, the hybrid session and the flag are cleared together. With the flag down, the
// destructor does not clear a second time.
void AuthService::_clear_session() {
    Session::required()->clear_sign_in();
    clear_hybrid_session();
    _signed_in = false;
}

// ---- Remembered sign-in, account side ----

void AuthService::_save_remember_login(const Document& user) {
    // The token itself goes only to the store, while the account gets its hash. A later automatic
    // sign-in hashes the stored token and compares the two.
    const QString token = RememberLoginStore::create_token();
    const DateTime expires = remember_expires_at();
    // The account is written first. If that throws, nothing has been saved on this device, and no
    // token is left behind that the account does not know.
    _user_repo.update(trimmed_field(user, u"_id"),
                      Document{{QStringLiteral("remember_token_hash"), hash_remember_token(token)},
                               {QStringLiteral("remember_expires"), expires}},
                      false);
    // The same end time goes to both sides, and try_remembered_login tests each of them.
    RememberLoginStore::save(user[u"username"].text(), token, expires);
}

// The device side goes first, so this device forgets the sign-in even when the account's update
// throws. With a null user only the device side is cleared.
void AuthService::_clear_remember_login(const Document* user) {
    RememberLoginStore::clear();
    if (!user)
        return;
    _user_repo.update(trimmed_field(*user, u"_id"),
                      Document{{QStringLiteral("remember_token_hash"), QString()},
                               {QStringLiteral("remember_expires"), Value()}},
                      false);
}

// Clears the device before the lookup, so a lookup that throws still leaves nothing remembered
// here. The exception reaches the caller.
void AuthService::_clear_remember_token_by_username(const QString& username) {
    RememberLoginStore::clear();
    if (const std::optional<Document> user = _user_repo.find_by_username(username))
        _clear_remember_login(&*user);
}

void AuthService::_save_or_end_remember_login(const Document& user, bool remember) {
    if (!remember) {
        // Signing in without the option also ends an earlier remembered sign-in. The account holds
        // a single hash, so one saved on another device stops working too.
        _end_remember_login_quietly(&user);
        return;
    }
    try {
        _save_remember_login(user);
    } catch (const std::exception& e) {
        // The user is signed in already; failing now would leave the login
        // screen up while the service holds the account. Sign in without
        // remembering instead, and take back whatever half was written.
        qCWarning(lc_auth, "Could not save the remembered sign-in: %s", e.what());
        _end_remember_login_quietly(&user);
    }
}

// For callers whose own result must not depend on this cleanup: an error is logged and goes no
// further.
void AuthService::_end_remember_login_quietly(const Document* user) {
    try {
        _clear_remember_login(user);
    } catch (const std::exception& e) {
        qCWarning(lc_auth, "Could not end the remembered sign-in: %s", e.what());
    }
}

// An empty message marks a refusal with nothing to tell the user. Only a locked account and a
// failed access test come back with a text.
ServiceResult AuthService::try_remembered_login() {
    const ServiceResult silent = ServiceResult::failure(QString());
    const std::optional<RememberedLogin> saved = RememberLoginStore::load();
    if (!saved)
        return silent;

    std::optional<Document> user;
    try {
        // The device's end time is tested before the account is looked up. This stays inside the
        // try block because the cleanup reaches the repository and may throw.
        if (RememberLoginStore::is_expired(saved->expires_at)) {
            _clear_remember_token_by_username(saved->username);
            return silent;
        }
        user = _user_repo.find_by_username(saved->username);
    } catch (const std::exception& e) {
        // A server that does not answer says nothing about the sign-in: keep it for the next start.
        qCWarning(lc_auth, "Remembered login lookup failed: %s", e.what());
        return silent;
    }
    // Unlike a failed lookup, this is an answer: the account does not exist, so the saved sign-in
    // is of no more use.
    if (!user) {
        RememberLoginStore::clear();
        return silent;
    }
    const QString stored_hash = user->string("remember_token_hash");
    // The empty case is tested on its own because ending a remembered sign-in stores an empty
    // hash. On a mismatch only the device side is cleared, since the account's hash may belong to
    // a newer sign-in saved elsewhere.
    if (stored_hash.isEmpty() || stored_hash != hash_remember_token(saved->token)) {
        RememberLoginStore::clear();
        return silent;
    }
    // The account's end time is tested as well as the device's. An account without a readable one
    // passes.
    if (const std::optional<DateTime> expires = remember_expiry_of(*user);
        expires && RememberLoginStore::is_expired(*expires)) {
        _end_remember_login_quietly(&*user);
        return silent;
    }
    // The lock and the access test apply here as on a typed sign-in, and failing either also ends
    // the remembered sign-in.
    if (!is_account_active(*user)) {
        _end_remember_login_quietly(&*user);
        return ServiceResult::failure(ACCOUNT_LOCKED_MESSAGE);
    }
    if (const std::optional<QString> refusal = _validate_user_access(*user)) {
        _end_remember_login_quietly(&*user);
        return ServiceResult::failure(*refusal);
    }

    // Neither the token nor its end time is renewed: the sign-in lasts from the one that saved it.
    _reset_gateway_session();
    _establish_session(*user, saved->username, AUDIT_ACTION_AUTO_LOGIN, true);
    BranchContext::clear();
    return ServiceResult::success(greeting(*user, saved->username));
}

// Clears the session only when this object signed someone in, so destroying a service that merely
// answered questions leaves the user signed in.
AuthService::~AuthService() {
    if (!_signed_in)
        return;
    try {
        // The session may already be gone by now, and _clear_session asks for it as required.
        if (Session::current())
            _clear_session();
    } catch (const std::exception& e) {
        // Caught here because an exception leaving a destructor would terminate the program.
        qCWarning(lc_auth, "Could not clear the session: %s", e.what());
    }
}

void AuthService::logout(const LogoutOptions& options) {
    // Everything that needs the account, the remembered sign-in and the audit entry, must happen
    // before _clear_session, after which current_user has nothing to return.
    if (const std::optional<Document> user = current_user()) {
        if (options.clear_remember)
            _end_remember_login_quietly(&*user);
        _audit.log(trimmed_field(*user, u"_id"), display_name(*user, QString()), AUDIT_ACTION_LOGOUT,
                   AUTH_AUDIT_MODULE, {}, document_center_id(*user));
    }

    _clear_session();

    // After a local session the program tries to go back online, so that the next sign-in can
    // start at the server. An online session has nothing to change.
    if (!is_local_mode())
        return;
    try {
        if (has_internet()) {
            // The mode is switched before the connection is checked and taken back if the check
            // fails.
            set_runtime_mode(RuntimeMode::ONLINE);
            if (!check_connection().ok)
                set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
        }
    } catch (const std::exception& e) {
        qCWarning(lc_auth, "Return to online after logout failed: %s", e.what());
        // The exception may have come after the switch to online, so the local mode is set again.
        set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    }
}

// ---- Questions about the signed-in account ----

bool AuthService::has_permission(const QString& key) const {
    // Without a role no key is granted, which also covers the case that nobody is signed in.
    const std::optional<UserRole> role = get_role();
    if (!role)
        return false;
    // The dashboard is open to staff whatever their own permissions hold.
    if (*role == UserRole::STAFF)
        return key == u"dashboard" ||
               effective_staff_permissions(current_user().value_or(Document())[u"permissions"]).contains(key);

    // Decided here and not by the role table. An owner tied to a campus is refused even when the
    // center has several, and a group admin is refused when it has only one.
    if (key == u"branches") {
        const bool campus_free_owner = OWNER_ROLES.contains(*role) && get_branch_id().isEmpty();
        return (*role == UserRole::GROUP_ADMIN || campus_free_owner) && is_multi_campus();
    }
    // Runs before the role table, so a sensitive key listed there for any other role still is not
    // granted.
    if (SENSITIVE_PERMISSIONS.contains(key) && !OWNER_ROLES.contains(*role) &&
        *role != UserRole::GROUP_ADMIN && *role != UserRole::ACCOUNTANT)
        return false;
    return role_permissions(*role).contains(key);
}

std::optional<Document> AuthService::current_user() const {
    const std::shared_ptr<Session> session = Session::current();
    return session ? session->user() : std::nullopt;
}

std::optional<Document> AuthService::get_center() const {
    const std::shared_ptr<Session> session = Session::current();
    // The center that came with a gateway sign-in is preferred over a repository read. When it is
    // empty, the center is looked up by the account's center id.
    if (const std::optional<GatewaySession> gateway = session ? session->gateway() : std::nullopt;
        gateway && !gateway->center.empty())
        return gateway->center;
    const QString center_id = get_center_id();
    if (center_id.isEmpty())
        return std::nullopt;
    return CenterRepository().find_by_id(Value(center_id));
}

bool AuthService::is_multi_campus() const {
    // The leading colons pick the free function; without them the name would find this member
    // instead.
    return ::is_multi_campus(get_center());
}

QString AuthService::get_view_branch_id() const {
    // A group admin sees the campus chosen in BranchContext; every other role is held to the
    // campus on its own account.
    if (get_role() == UserRole::GROUP_ADMIN)
        return BranchContext::get_selected();
    return get_branch_id();
}

void AuthService::set_view_branch_id(const QString& branch_id) {
    // Ignored for other roles, so the selection cannot change which campus they see.
    if (get_role() == UserRole::GROUP_ADMIN)
        BranchContext::set_selected(branch_id);
}

QString AuthService::get_branch_id() const {
    const std::optional<Document> user = current_user();
    return user ? trimmed_field(*user, u"branch_id") : QString();
}

QString AuthService::get_center_id() const {
    const std::optional<Document> user = current_user();
    return user ? document_center_id(*user) : QString();
}

std::optional<UserRole> AuthService::get_role() const {
    const std::optional<Document> user = current_user();
    return user ? role_from_field((*user)[u"role"]) : std::nullopt;
}

QString AuthService::get_username() const {
    const std::optional<Document> user = current_user();
    return user ? trimmed_field(*user, u"username") : QString();
}

std::optional<GatewayCredentials> AuthService::gateway_credentials() const {
    const std::shared_ptr<Session> session = Session::current();
    const std::optional<GatewaySession> gateway = session ? session->gateway() : std::nullopt;
    return gateway ? std::optional(gateway->credentials) : std::nullopt;
}

bool AuthService::uses_gateway_sync() const {
    // Holds only for a gateway sign-in, since both server routes and the local one clear the
    // gateway from the session.
    return gateway_credentials().has_value();
}

// ---- Passwords ----

ServiceResult AuthService::change_own_password(const QString& current_password, const QString& new_password) {
    const std::optional<Document> signed_in = current_user();
    if (!signed_in)
        return ServiceResult::failure(QStringLiteral("Bạn chưa đăng nhập."));
    if (is_local_mode())
        return ServiceResult::failure(
            QStringLiteral("Không thể đổi mật khẩu khi đang dùng chế độ offline (SQLite)."));
    if (const std::optional<QString> error = validate_password(new_password))
        return ServiceResult::failure(*error);
    if (new_password == current_password)
        return ServiceResult::failure(QStringLiteral("Mật khẩu mới phải khác mật khẩu hiện tại."));

    const QString user_id = trimmed_field(*signed_in, u"_id");
    // Read again because the session's copy dates from the sign-in, and the password may have been
    // changed elsewhere since.
    const std::optional<Document> fresh = _user_repo.find_by_id_auth(user_id);
    if (!fresh)
        return ServiceResult::failure(QStringLiteral("Không tìm thấy tài khoản."));
    QString stored_hash = fresh->string("password_hash");
    // The session's hash is used only when the account just read carries none. If both are empty
    // the change is refused below.
    if (stored_hash.isEmpty())
        stored_hash = signed_in->string("password_hash");
    if (stored_hash.isEmpty() || !verify_password(current_password, stored_hash))
        return ServiceResult::failure(QStringLiteral("Mật khẩu hiện tại không đúng."));

    bool updated = false;
    try {
        // One update replaces the password and empties the token fields, so a remembered sign-in
        // saved under the old password stops working with it.
        updated = _user_repo.update(user_id,
                                    Document{{QStringLiteral("password_hash"), hash_password(new_password)},
                                             {QStringLiteral("remember_token_hash"), QString()},
                                             {QStringLiteral("remember_expires"), Value()}});
    } catch (const std::exception& e) {
        qCWarning(lc_auth, "Own password change failed: %s", e.what());
    }
    // An exception and an update that reports no change end in the same refusal.
    if (!updated)
        return ServiceResult::failure(QStringLiteral("Không thể đổi mật khẩu."));

    // Starts from the session's copy so that the steps below have an account to work with even
    // when reading it again fails.
    Document user = *signed_in;
    try {
        if (std::optional<Document> reread = _user_repo.find_by_id_auth(user_id)) {
            user = std::move(*reread);
            // Gives the session the new hash; otherwise it would keep the old one until the next
            // sign-in.
            Session::required()->set_user(user);
        }
    } catch (const std::exception& e) {
        qCWarning(lc_auth, "Could not read the account again: %s", e.what());
    }
    // The update above emptied the account's token fields; this call also clears what is stored on
    // the device.
    _end_remember_login_quietly(&user);
    _audit.log(user_id, display_name(user, QString()), AUDIT_ACTION_OWN_PASSWORD, AUTH_AUDIT_MODULE, {},
               document_center_id(user));
    return ServiceResult::success(QStringLiteral("Đổi mật khẩu thành công."));
}

// Can be run repeatedly. Success also covers the cases with nothing to do: an installed program, a
// matching account that is already there, or a super admin under another name.
ServiceResult AuthService::seed_super_admin(const QString& username, const QString& password) {
    if (is_frozen_runtime())
        return ServiceResult::success(QStringLiteral("Super admin seed bị tắt trên bản cài đặt."));
    if (const std::optional<QString> error = validate_username(username))
        return ServiceResult::failure(*error);
    if (const std::optional<QString> error = validate_password(password))
        return ServiceResult::failure(*error);

    // The lookup and the new account both use the normalized name, so another spelling of it does
    // not lead to a second account.
    const QString name = normalize_username(username);
    if (const std::optional<Document> existing = _user_repo.find_by_username(name)) {
        // An ordinary account that holds the name is not promoted; the seed fails and leaves it as
        // it is.
        if (!is_super_admin(*existing))
            return ServiceResult::failure(
                QStringLiteral("Tên đăng nhập super admin đã được dùng bởi tài khoản khác."));
        // A matching password returns without a write, so a repeated run does not store a new hash
        // each time.
        if (verify_password(password, existing->string("password_hash")))
            return ServiceResult::success(QStringLiteral("Super admin đã tồn tại."));
        // The given password replaces the stored one, and the account is made active in the same
        // update.
        _user_repo.update(trimmed_field(*existing, u"_id"),
                          Document{{QStringLiteral("password_hash"), hash_password(password)},
                                   {QStringLiteral("is_active"), true}});
        return ServiceResult::success(QStringLiteral("Đã đồng bộ mật khẩu Super Admin từ .env."));
    }
    // Reached only when the name is free. An existing super admin under another name stops the
    // seed from adding a second one.
    if (!_user_repo.find_by_role(UserRole::SUPER_ADMIN).empty())
        return ServiceResult::success(QStringLiteral("Super admin đã tồn tại (username khác trong .env)."));

    Document doc =
        build_user_doc(name, hash_password(password), QStringLiteral("Super Admin"), UserRole::SUPER_ADMIN);
    _user_repo.insert(doc);
    return ServiceResult::success(QStringLiteral("Đã tạo tài khoản Super Admin."));
}
