#pragma once

#include "access/actor_scope.h"

#include <QString>
#include <QThread>

#include <atomic>

// Writes one month's report package on its own thread, so the window stays
// responsive through a center's many classes. It makes its own service and
// never touches a widget: progress and the result reach the owner as queued
// signals. A cancel takes effect before the next class or stage.
class MonthlyPackageWorker : public QThread {
    Q_OBJECT
public:
    MonthlyPackageWorker(const ActorScope& actor, QString output_dir, int month, int year,
                         QObject* parent = nullptr);
    // Destroying a running QThread ends the process: the class in progress
    // is finished first.
    ~MonthlyPackageWorker() override;

    void request_cancel() { _cancel.store(true); }

signals:
    void progress(int done, int total, const QString& label);
    // Sent once, at the end, unless the package broke off with an error:
    // `path` is the package folder when one was made.
    void finished_ok(bool ok, const QString& message, const QString& path);
    // Sent instead when an error escaped the package (the folders could not
    // be made, the classes not read): its text.
    void failed(const QString& error);

protected:
    void run() override;

private:
    const ActorScope _actor;
    const QString _output_dir;
    const int _month;
    const int _year;
    std::atomic<bool> _cancel{false};
};
