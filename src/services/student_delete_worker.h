#pragma once

#include "access/actor_scope.h"

#include <QString>
#include <QStringList>
#include <QThread>

// Deletes many students for good on its own thread, so the window stays
// responsive through a long list. It makes its own student service and never
// touches a widget: progress and the result reach the owner as queued signals.
class DeleteStudentsWorker : public QThread {
    Q_OBJECT
public:
    DeleteStudentsWorker(const ActorScope& actor, QStringList student_ids, QObject* parent = nullptr);
    // Destroying a running QThread ends the process: the deletion in progress
    // runs to its end first.
    ~DeleteStudentsWorker() override;

signals:
    void progress(int done, int total, const QString& label);
    // Sent once, at the end; an error becomes a failure with its text.
    void finished_ok(bool ok, const QString& message, int deleted);

protected:
    void run() override;

private:
    ActorScope _actor;
    QStringList _student_ids;
};
