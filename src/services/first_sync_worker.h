#pragma once

#include <QString>
#include <QThread>

inline const QString FIRST_SYNC_STORING_TEXT = QStringLiteral("Đang ghi backup local (SQLite)…");
inline const QString FIRST_SYNC_GATEWAY_FAILED = QStringLiteral("Đồng bộ HTTPS thất bại.");
inline const QString FIRST_SYNC_NO_ACCOUNTS =
    QStringLiteral("Đồng bộ xong nhưng chưa có tài khoản trung tâm trên máy này.");

struct FirstSyncWorkerOptions {
    QString actor_name;
    bool via_gateway = false;
    QString gateway_username;
    QString gateway_password;
};

// Downloads the signed-in center into an empty local copy, from the server
// or through the HTTPS gateway, on its own thread. It reports only through
// its signals, which reach the GUI thread queued; it never touches a widget.
//
// The download does not take the heavy-job slot: the user waits for it
// behind a modal dialog and nothing else may run first. It cannot be cut off
// half way (the store replaces a collection at a time), so whoever owns it
// waits for its end; the destructor does so as a last guard.
class FirstSyncWorker : public QThread {
    Q_OBJECT
public:
    explicit FirstSyncWorker(const QString& center_id, const FirstSyncWorkerOptions& options = {},
                             QObject* parent = nullptr);
    ~FirstSyncWorker() override;

    QString center_id() const { return _center_id; }
    bool via_gateway() const { return _via_gateway; }

signals:
    void progress(const QString& text);
    // Emitted once, as the last thing the thread does.
    void finished_ok(bool success, const QString& message);

protected:
    void run() override;

private:
    void _run_sync();

    QString _center_id;
    QString _actor_name;
    bool _via_gateway = false;
    QString _gateway_username;
    QString _gateway_password;
};
