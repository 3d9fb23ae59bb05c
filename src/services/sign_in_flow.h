#pragma once

#include "services/first_sync_worker.h"

#include <QObject>
#include <QPointer>
#include <QString>

class AuthService;

inline const QString LOGIN_FAILED_TITLE = QStringLiteral("Đăng nhập thất bại");
inline const QString DEVICE_DATA_TITLE = QStringLiteral("Dữ liệu thiết bị");
inline const QString DEVICE_SYNC_TITLE = QStringLiteral("Đồng bộ thiết bị");
inline const QString DEVICE_SYNC_BACKGROUND_MESSAGE =
    QStringLiteral("Đăng nhập thành công. Dữ liệu trung tâm đang đồng bộ nền trên máy này.");
inline const QString SYNC_DONE_TITLE = QStringLiteral("Đồng bộ thành công");
inline const QString SYNC_DONE_DEFAULT_MESSAGE =
    QStringLiteral("Đã tạo backup local trên máy này. Có thể dùng offline sau này.");
inline const QString SYNC_UNFINISHED_TITLE = QStringLiteral("Đồng bộ chưa xong");
inline const QString SYNC_UNFINISHED_ADVICE = QStringLiteral(
    "Bạn vẫn vào hệ thống được nếu đã có dữ liệu local.\nHãy đồng bộ lại trong Cài đặt khi mạng ổn định.");

// What the screen does next after a sign-in attempt or the first sync.
struct SignInStep {
    enum class Next {
        Stay,       // keep the sign-in screen
        FirstSync,  // download the center before the main window opens
        HandOver,   // the main window may open
    };
    enum class Notice { None, Info, Warning };

    Next next = Next::Stay;
    // A message box to show first (title and text), if any.
    Notice notice = Notice::None;
    QString title;
    QString text;
    // For FirstSync: the center to download (a placeholder through the
    // gateway when the account has none) and the channel.
    QString center_id;
    bool via_gateway = false;
};

// What follows a sign-in, without any widget: whether the local copy must be
// filled before the main window opens, the first download itself on a
// worker thread, and what the screen shows and does after each step.
//
// Whether the copy is empty is judged as it was just before the sign-in: an
// online sign-in writes the account (its last sign-in time) and that write is
// mirrored into the copy, so afterwards the copy always holds this one account
// even when nothing was synced.
class SignInFlow : public QObject {
    Q_OBJECT
public:
    explicit SignInFlow(AuthService& auth, QObject* parent = nullptr);
    // Waits for a first sync that is still writing the local copy.
    ~SignInFlow() override;

    // The form's sign-in: Stay with the refusal as a warning; FirstSync; or
    // HandOver with the notice that goes with it (the local copy in use, the
    // background sync of an empty copy).
    SignInStep sign_in(const QString& username, const QString& password, bool remember);
    // The remembered sign-in: Stay (silently) when refused; FirstSync; or
    // HandOver without a notice.
    SignInStep remembered_sign_in();

    // Starts the download a FirstSync step asked for; false while one runs.
    // Its progress and its outcome arrive through the signals.
    bool start_first_sync(const SignInStep& step);
    FirstSyncWorker* sync_worker() const { return _sync_worker; }
    // For an owner going away: nothing more is reported, and the download,
    // which cannot be cut off half way, is waited for.
    void abandon_first_sync();

signals:
    void first_sync_progress(const QString& text);
    // HandOver with the outcome as a notice, or Stay when a gateway session
    // ended without any account on the machine (it would have nothing to work on).
    void first_sync_finished(const SignInStep& step);

private:
    // Online with an empty copy and an account of a center: whether the
    // center is large enough to download before the main window opens.
    bool _needs_blocking_first_sync(const QString& center_id) const;
    void _on_sync_finished(FirstSyncWorker* worker, bool success, const QString& message);

    AuthService& _auth;
    QPointer<FirstSyncWorker> _sync_worker;
};
