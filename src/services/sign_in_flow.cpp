/*
 * Decides what the screen does after a sign-in and runs the first download on a worker thread.
 * Both sign-in methods return a SignInStep; when it says FirstSync, the caller passes that same
 * step to start_first_sync and waits for first_sync_finished, which brings the next step.
 * _sync_worker names the current download, and signals from another worker are dropped. The checks
 * of the local copy and the center's size turn exceptions into false, so a failed check does not
 * end the sign-in.
 */
#include "services/sign_in_flow.h"

#include "core/errors.h"
#include "db/connection.h"
#include "diagnostics/logging.h"
#include "services/auth_service.h"
#include "services/sqlite_sync_service.h"

namespace {

const QString GATEWAY_CENTER_PLACEHOLDER = QStringLiteral("gateway");

// True when the local copy holds accounts; an unreadable copy counts as empty.
bool sign_in_local_copy_ready() {
    try {
        return SqliteSyncService::local_ready();
    } catch (...) {
        qCWarning(lc_sync, "Local copy check failed: %s",
                  qUtf8Printable(exception_text(std::current_exception())));
        return false;
    }
}

SignInStep first_sync_step(const QString& center_id, bool via_gateway) {
    SignInStep step;
    step.next = SignInStep::Next::FirstSync;
    step.center_id = center_id;
    step.via_gateway = via_gateway;
    return step;
}

SignInStep hand_over(SignInStep::Notice notice = SignInStep::Notice::None, const QString& title = {},
                     const QString& text = {}) {
    return SignInStep{SignInStep::Next::HandOver, notice, title, text, {}, false};
}

}  // namespace

SignInFlow::SignInFlow(AuthService& auth, QObject* parent) : QObject(parent), _auth(auth) {}

// The worker is a child of this object and would be destroyed with it, so its thread has to end
// first.
SignInFlow::~SignInFlow() {
    abandon_first_sync();
}

void SignInFlow::abandon_first_sync() {
    if (!_sync_worker)
        return;
    // Disconnecting before the wait keeps whatever the worker emits while finishing from being
    // queued to this object.
    _sync_worker->disconnect(this);
    _sync_worker->wait();
}

bool SignInFlow::_needs_blocking_first_sync(const QString& center_id) const {
    try {
        // True only above LARGE_SYNC_DOCS: a center estimated at exactly that number syncs in the
        // background.
        return SqliteSyncService::is_large_first_sync(center_id);
    } catch (...) {
        // The main window's background sync fills the copy instead.
        qCWarning(lc_sync, "First sync size check failed: %s",
                  qUtf8Printable(exception_text(std::current_exception())));
        return false;
    }
}

SignInStep SignInFlow::sign_in(const QString& username, const QString& password, bool remember) {
    const bool copy_was_empty = !sign_in_local_copy_ready();
    LoginOptions options;
    options.remember = remember;
    const ServiceResult result = _auth.login(username, password, options);
    if (!result.ok)
        return SignInStep{SignInStep::Next::Stay,
                          SignInStep::Notice::Warning,
                          LOGIN_FAILED_TITLE,
                          result.message,
                          {},
                          false};

    const QString center_id = _auth.get_center_id();
    // Tested before local mode and without a size check: a gateway session with an empty copy
    // downloads first even when the center is small or the account has none.
    if (_auth.uses_gateway_sync() && copy_was_empty)
        return first_sync_step(center_id.isEmpty() ? GATEWAY_CENTER_PLACEHOLDER : center_id, true);
    // Must precede the empty-copy case below, whose size check queries the server.
    if (is_local_mode())
        return hand_over(SignInStep::Notice::Info, DEVICE_DATA_TITLE,
                         result.message.isEmpty() ? LOCAL_DEVICE_NOTICE : result.message);
    // An account without a center has nothing to download and falls through to the plain
    // hand-over. With an empty copy and a center, a small one opens the main window with the
    // background notice, a large one downloads first.
    if (copy_was_empty && !center_id.isEmpty()) {
        if (_needs_blocking_first_sync(center_id))
            return first_sync_step(center_id, false);
        return hand_over(SignInStep::Notice::Info, DEVICE_SYNC_TITLE, DEVICE_SYNC_BACKGROUND_MESSAGE);
    }
    return hand_over();
}

SignInStep SignInFlow::remembered_sign_in() {
    const bool copy_was_empty = !sign_in_local_copy_ready();
    const ServiceResult result = _auth.try_remembered_login();
    // An empty step is Stay with no notice, so a refusal shows no message box.
    if (!result.ok)
        return {};
    const QString center_id = _auth.get_center_id();
    // The size check stands last because it queries the server; it runs only online, with an empty
    // copy and a known center.
    if (!is_local_mode() && copy_was_empty && !center_id.isEmpty() && _needs_blocking_first_sync(center_id))
        return first_sync_step(center_id, false);
    return hand_over();
}

bool SignInFlow::start_first_sync(const SignInStep& step) {
    // Only a running thread blocks a new start. If one has ended but its outcome is still queued,
    // the new worker takes its place and the late outcome is ignored.
    if (_sync_worker && _sync_worker->isRunning())
        return false;
    FirstSyncWorkerOptions options;
    options.actor_name = _auth.get_username();
    options.via_gateway = step.via_gateway;
    // Without credentials the worker still starts, with both gateway fields left at their
    // defaults.
    if (step.via_gateway) {
        if (const std::optional<GatewayCredentials> credentials = _auth.gateway_credentials()) {
            options.gateway_username = credentials->username;
            options.gateway_password = credentials->password;
        }
    }
    auto* worker = new FirstSyncWorker(step.center_id, options, this);
    _sync_worker = worker;
    // Queued delivery runs the lambda on this object's thread, so _sync_worker is not read from
    // the worker's thread and needs no lock.
    connect(
        worker, &FirstSyncWorker::progress, this,
        [this, worker](const QString& text) {
            if (worker == _sync_worker)
                emit first_sync_progress(text);
        },
        Qt::QueuedConnection);
    connect(
        worker, &FirstSyncWorker::finished_ok, this,
        [this, worker](bool success, const QString& message) { _on_sync_finished(worker, success, message); },
        Qt::QueuedConnection);
    worker->start();
    return true;
}

void SignInFlow::_on_sync_finished(FirstSyncWorker* worker, bool success, const QString& message) {
    if (worker != _sync_worker)
        return;
    const bool via_gateway = worker->via_gateway();
    // Cleared before first_sync_finished is emitted, so a handler may start another download at
    // once.
    _sync_worker = nullptr;
    // finished_ok is the thread's last act, so this wait is short; after it
    // nothing runs on the thread any more and the object may go.
    worker->wait();
    worker->deleteLater();

    SignInStep step = success ? hand_over(SignInStep::Notice::Info, SYNC_DONE_TITLE,
                                          message.isEmpty() ? SYNC_DONE_DEFAULT_MESSAGE : message)
                              : hand_over(SignInStep::Notice::Warning, SYNC_UNFINISHED_TITLE,
                                          message + QStringLiteral("\n\n") + SYNC_UNFINISHED_ADVICE);
    // The copy is checked again because a download that failed late may already have stored
    // accounts. If it did, the step stays HandOver; if not, it becomes Stay but keeps the warning
    // title and text.
    if (!success && via_gateway && !sign_in_local_copy_ready())
        step.next = SignInStep::Next::Stay;
    emit first_sync_finished(step);
}
