#pragma once

#include "services/sign_in_flow.h"
#include "views/login/first_sync_dialog.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class AuthService;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
struct ServiceResult;

inline const QString LOGIN_TITLE = QStringLiteral("#FFFFFF");
inline const QString LOGIN_BODY = QStringLiteral("#FFFFFF");
inline const QString LOGIN_MUTED = QStringLiteral("#D6E8F2");

struct LoginFeature {
    QString icon_kind;  // a menu key
    QString text;
};
// The feature rows of the brand panel.
const std::vector<LoginFeature>& login_system_features();

inline const QString OFFLINE_READY_BANNER = QStringLiteral(
    "Không kết nối máy chủ — đang ở chế độ local.\nĐăng nhập bằng tài khoản trung tâm (mật khẩu thật).");
inline const QString OFFLINE_EMPTY_BANNER = QStringLiteral(
    "Chưa kết nối máy chủ và máy này chưa có dữ liệu local.\nBấm «Thử kết nối máy chủ lại» hoặc đổi mạng "
    "(4G/hotspot) rồi thử lại.");
inline const QString RECONNECT_TEXT = QStringLiteral("Thử kết nối máy chủ lại");
inline const QString RECONNECTING_TEXT = QStringLiteral("Đang kết nối…");
inline const QString RECONNECTED_TITLE = QStringLiteral("Đã kết nối");
inline const QString RECONNECTED_MESSAGE =
    QStringLiteral("Kết nối máy chủ thành công. Hãy đăng nhập tài khoản trung tâm để đồng bộ dữ liệu.");
inline const QString RECONNECT_FAILED_TITLE = QStringLiteral("Vẫn chưa kết nối được");

// The first screen: the brand panel and the sign-in form. It signs in
// through the SignInFlow, which decides what must happen before the main
// window may open (nothing, a notice, or the first download of the center
// into an empty local copy, shown here behind a modal dialog), then emits
// login_success.
//
// Sign-in blocks the GUI thread for its network calls; the sign-in button
// stays disabled meanwhile.
class LoginView : public QWidget {
    Q_OBJECT
public:
    static constexpr int FORM_WIDTH = 460;

    explicit LoginView(AuthService& auth, QWidget* parent = nullptr);
    // Waits for a first sync that is still writing the local copy.
    ~LoginView() override;

    // The remembered sign-in (start-up calls it only online). True when
    // signed in: login_success was emitted or the first sync started. Shows
    // no message box unless the first sync reports.
    bool try_auto_login();
    // The remembered user name, an empty password and the remember box as saved.
    void clear_fields();
    // Refreshes the offline banner and puts the keyboard focus in the user name.
    void set_focus();

    // Smooth corners of both panels; the application-wide restyling calls it
    // again after a theme change.
    Q_INVOKABLE void _attach_round_overlays();

    QLineEdit* username_edit() const { return _username; }
    QLineEdit* password_edit() const { return _password; }
    QToolButton* password_eye() const { return _eye_btn; }
    QCheckBox* remember_box() const { return _remember; }
    QPushButton* login_button() const { return _login_btn; }
    QPushButton* reconnect_button() const { return _reconnect_btn; }
    QLabel* offline_banner() const { return _offline_banner; }
    FirstSyncWorker* sync_worker() const { return _flow->sync_worker(); }
    FirstSyncDialog* sync_dialog() const { return _sync_dialog; }

signals:
    void login_success();

private:
    QFrame* _build_brand_panel();
    QFrame* _build_form_panel();
    QWidget* _build_field_group(const QString& caption, QWidget* field);
    QWidget* _build_password_field();
    void _style_password_wrap(bool focused);
    void _toggle_password();
    void _refresh_offline_banner();
    void _on_reconnect();
    void _on_login();
    // Shows the step's notice, then starts the first sync or hands over.
    void _follow(const SignInStep& step);
    void _start_first_sync(const SignInStep& step);
    void _on_sync_finished(const SignInStep& step);

    bool eventFilter(QObject* watched, QEvent* event) override;

    AuthService& _auth;
    SignInFlow* _flow = nullptr;
    QPointer<FirstSyncDialog> _sync_dialog;
    QFrame* _left_panel = nullptr;
    QFrame* _right_panel = nullptr;
    QLineEdit* _username = nullptr;
    QLineEdit* _password = nullptr;
    QFrame* _pwd_wrap = nullptr;
    QToolButton* _eye_btn = nullptr;
    bool _show_password = false;
    QCheckBox* _remember = nullptr;
    QPushButton* _login_btn = nullptr;
    QPushButton* _reconnect_btn = nullptr;
    QLabel* _offline_banner = nullptr;
};

// The painted eye of the password field, as a PNG file in the icon cache
// (cached_icon_file), in the live dark primary colour.
QString eye_icon_path(bool open, int size = 32);
