#pragma once

#include "access/permissions.h"
#include "access/session.h"
#include "core/value.h"
#include "repositories/user_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QString>

#include <optional>

inline const QString LOGIN_EMPTY_FIELDS_MESSAGE = QStringLiteral("Vui lòng nhập tên đăng nhập và mật khẩu.");
inline const QString INVALID_CREDENTIALS_MESSAGE = QStringLiteral("Tên đăng nhập hoặc mật khẩu không đúng.");
inline const QString ACCOUNT_LOCKED_MESSAGE =
    QStringLiteral("Tài khoản đã bị khóa. Vui lòng liên hệ quản trị viên.");
inline const QString SUPER_ADMIN_DEV_ONLY_MESSAGE =
    QStringLiteral("Tài khoản quản trị hệ thống chỉ dùng khi chạy bản phát triển.");
inline const QString NO_LOCAL_DATA_MESSAGE = QStringLiteral(
    "Máy này chưa có dữ liệu local.\nCần kết nối máy chủ (hoặc kênh HTTPS dự phòng) và đăng "
    "nhập online để đồng bộ lần đầu.");
inline const QString GATEWAY_SESSION_NOTICE =
    QStringLiteral("\nĐang dùng kênh HTTPS dự phòng — sẽ đồng bộ dữ liệu trung tâm.");

inline const QString AUDIT_ACTION_LOGIN = QStringLiteral("Đăng nhập");
inline const QString AUDIT_ACTION_AUTO_LOGIN = QStringLiteral("Đăng nhập tự động");
inline const QString AUDIT_ACTION_LOGOUT = QStringLiteral("Đăng xuất");
inline const QString AUDIT_ACTION_OWN_PASSWORD = QStringLiteral("Đổi mật khẩu tài khoản của mình");
inline const QString AUTH_AUDIT_MODULE = QStringLiteral("auth");

struct LoginOptions {
    // Save a remembered sign-in on this machine (online sign-in only).
    bool remember = false;
};

struct LogoutOptions {
    // Also end the remembered sign-in; the main window keeps it.
    bool clear_remember = false;
};

// The one sign-in object of the process: signs users in online, on the local
// copy or through the HTTPS gateway (the channel that succeeds decides the
// runtime mode of the whole signed-in period), writes the signed-in account
// into the Session and answers the role, center, campus and menu-permission
// questions from it. A sign-in lasts no longer than the service that made it:
// destroying the service clears it from the Session.
//
// Everything runs on the GUI thread, and sign-in blocks it for its network
// calls. Expected failures come back as results; passwords, tokens and hashes
// never reach a message or the log.
class AuthService {
public:
    AuthService() = default;
    ~AuthService();
    AuthService(const AuthService&) = delete;
    AuthService& operator=(const AuthService&) = delete;

    ServiceResult login(const QString& username, const QString& password, const LoginOptions& options = {});
    // The automatic sign-in at start (online only). A silent refusal has an empty message.
    ServiceResult try_remembered_login();
    void logout(const LogoutOptions& options = {});

    bool has_permission(const QString& key) const;

    std::optional<Document> current_user() const;
    bool is_logged_in() const { return current_user().has_value(); }

    // Read anew at every call (the gateway's center in a gateway session).
    std::optional<Document> get_center() const;
    bool is_multi_campus() const;
    // A group administrator's selected campus, else the account's own; empty for none.
    QString get_view_branch_id() const;
    // Only a group administrator's selection can be changed.
    void set_view_branch_id(const QString& branch_id);
    QString get_branch_id() const;
    QString get_center_id() const;
    std::optional<UserRole> get_role() const;
    QString get_username() const;

    bool uses_gateway_sync() const;
    std::optional<GatewayCredentials> gateway_credentials() const;

    ServiceResult change_own_password(const QString& current_password, const QString& new_password);
    // Creates or repairs the operator account of a development run; a packaged run changes nothing.
    ServiceResult seed_super_admin(const QString& username, const QString& password);

private:
    ServiceResult _login_with_local_credentials(const QString& username, const QString& password);
    ServiceResult _login_via_gateway(const QString& username, const QString& password);
    // The refusal message, or nothing when the account may sign in.
    std::optional<QString> _validate_user_access(const Document& user) const;
    void _establish_session(const Document& user, const QString& typed_username, const QString& action,
                            bool allow_remote_writes);
    void _reset_gateway_session();
    // Forgets the account, the routing ids, the campus selection and the gateway sign-in.
    void _clear_session();
    void _save_remember_login(const Document& user);
    void _clear_remember_login(const Document* user);
    void _clear_remember_token_by_username(const QString& username);
    // Like the two above, but a failure is only logged.
    void _save_or_end_remember_login(const Document& user, bool remember);
    void _end_remember_login_quietly(const Document* user);

    UserRepository _user_repo;
    AuditService _audit;
    // True from a sign-in of this service until its logout.
    bool _signed_in = false;
};
