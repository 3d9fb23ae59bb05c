#pragma once

#include "services/background_worker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class AuthService;

// When the background work runs, in milliseconds from start(). Tests shorten them.
struct BackgroundSchedule {
    int first_sync_delay_ms = 1200;
    int sync_interval_ms = 1800000;
    int first_poll_delay_ms = 8000;
    int poll_interval_ms = 20000;
    int backup_delay_ms = 45000;
    // While another heavy job holds the slot, the backup asks again this often.
    int backup_retry_ms = 120000;
};

// Whether a poll that read these data versions asks for a forced sync: only
// when both are above 0 and differ. Until the first sync has stamped the copy
// (local 0) the scheduled sync is in charge; a server without a version (0)
// has nothing newer to offer.
bool version_poll_wants_sync(qint64 local_version, qint64 server_version);

// The work that runs while a signed-in user works in the main window: a
// snapshot sync of the user's center shortly after start and then at every
// interval, a poll of the center's data version that forces a sync when the
// copy and the server disagree, and one automatic backup for those who may
// back up (owners and administrators of a center, the operator), retried
// while another heavy job holds the slot.
//
// Every action checks the runtime mode when it fires, so the timers tick in
// any mode and nothing runs in local mode. Requests are never queued: one
// that finds the slot busy or its worker running is dropped. The scheduler
// only reports outcomes; whoever owns it decides what to show.
//
// stop() (also on destruction) ends the timers for good and lets running
// workers go: they are disconnected, finish on their own, free their slot
// and delete themselves; the program waits for them before the stores close
// (wait_for_detached_background_workers).
class BackgroundScheduler : public QObject {
    Q_OBJECT
public:
    explicit BackgroundScheduler(AuthService& auth, QObject* parent = nullptr);
    ~BackgroundScheduler() override;

    // Set before start.
    void set_schedule(const BackgroundSchedule& schedule) { _schedule = schedule; }
    const BackgroundSchedule& schedule() const { return _schedule; }
    // The call the sync worker makes; an empty function restores the real sync.
    void set_sqlite_sync_runner(SqliteSyncRunner runner) { _sync_runner = std::move(runner); }

    // Sets every timer; the first sync is forced when the local copy holds no
    // accounts now. Only the first call after construction does anything.
    void start();
    // Stops for good; see the class comment.
    void stop();

    // Whether any timer is still set to fire.
    bool timers_active() const;
    bool stopped() const { return _stopped; }

signals:
    // A scheduled or polled sync ended; ok with its summary, or not ok with
    // the reason (empty when it had nothing to say).
    void sync_finished(bool ok, const QString& message);
    // The automatic backup ended; path names the backup file when one was written.
    void backup_finished(bool ok, const QString& message, const QString& path);

private:
    void _start_sqlite_sync_worker(bool force);
    void _on_sqlite_sync_finished(SqliteSyncWorker* worker, bool ok, const QString& message);
    void _start_auto_backup_worker();
    void _on_auto_backup_finished(AutoBackupWorker* worker, bool ok, const QString& message,
                                  const QString& path);
    void _poll_center_data_version();
    QString _user_center_id() const;

    AuthService& _auth;
    BackgroundSchedule _schedule;
    SqliteSyncRunner _sync_runner;
    bool _started = false;
    bool _stopped = false;
    QTimer _first_sync_timer;
    QTimer _sync_timer;
    QTimer _first_poll_timer;
    QTimer _version_poll_timer;
    // The first backup attempt and its retries while the slot is busy.
    QTimer _backup_timer;
    QPointer<SqliteSyncWorker> _sync_worker;
    QPointer<AutoBackupWorker> _backup_worker;
};
