#pragma once

#include <QString>

#include <functional>

class AuthService;
class QApplication;

// The program's start-up sequence and the loop between the login screen and
// the main window. Everything here runs on the Qt main thread.
namespace startup {

inline const QString STARTUP_TRAIL_TEXT = QStringLiteral("Tesmora startup");
inline const QString OFFLINE_NOTICE_RETRY = QStringLiteral("Thử lại");
inline const QString OFFLINE_NOTICE_CONTINUE = QStringLiteral("Tiếp tục / Đăng nhập");
inline const QString NO_INTERNET_TITLE = QStringLiteral("Không có Internet");
inline const QString SERVER_UNREACHABLE_TITLE = QStringLiteral("Không kết nối được máy chủ");
inline const QString STARTUP_FALLBACK_DETAIL =
    QStringLiteral("Không khởi tạo được kết nối máy chủ. Chuyển sang chế độ local.");
inline const QString GATEWAY_HINT = QStringLiteral(
    "\n\nKênh HTTPS dự phòng đang hoạt động.\nBấm «Đóng» rồi đăng nhập tài khoản trung tâm — hệ thống sẽ "
    "đồng "
    "bộ dữ liệu qua HTTPS.");
inline const QString LOCAL_DATA_HINT = QStringLiteral(
    "Bạn vẫn có thể đăng nhập chế độ local trên máy này.\nDùng tài khoản trung tâm (mật khẩu thật) khi đăng "
    "nhập offline.");
inline const QString NO_LOCAL_DATA_HINT = QStringLiteral(
    "Máy này chưa có dữ liệu local đồng bộ.\nMáy mới: đăng nhập tài khoản trung tâm để đồng bộ lần đầu.\n"
    "Gợi ý: thử hotspot 4G nếu Wi\u2011Fi chặn MongoDB.");

// The whole start-up: trail, logging, display set-up, the application
// object (an existing one is reused), theme and splash, the connection loop,
// indexes, the development operator, first-run dialogs and the UI loop.
// Returns the process exit code; the stores are closed on every return.
int main_sequence(int& argc, char** argv);

// Shows the login screen (after a remembered sign-in when allowed and still
// online) and runs the event loop; returns its exit code.
int _run_ui(QApplication& app, AuthService& auth, bool allow_auto_login);

// Switches the process to the local copy and closes the server client.
void _enter_local_mode(const QString& reason = {});

// The modal notice when the server cannot be reached; true when the user
// chose "Thử lại".
bool _show_offline_startup_notice(const QString& detail = {});

// An observer of start-up: called with a step name ("auth_service") while
// start-up runs under its exception path, so a hook that throws sends
// start-up down that path. An empty function removes it.
using StepHook = std::function<void(const QString& step)>;
void set_startup_step_hook(StepHook hook);

}  // namespace startup
