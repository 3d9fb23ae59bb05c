#pragma once

#include "access/actor_scope.h"
#include "services/student_import.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <vector>

struct StudentImportWorkerOutcome {
    // One per row handled, in the order given; rows after a cancel or an error are absent.
    std::vector<StudentImportRowOutcome> rows{};
    bool cancelled = false;
    // The text of the error that stopped the run; empty when none did.
    QString error{};
};

// Runs a student import on its own thread so the window stays responsive on a
// long workbook. The worker makes its own services and never touches a
// widget: it reports through row_done, which reaches the GUI thread queued.
// Rows go to the import one at a time, so a cancel takes effect between rows
// and an error keeps the outcome of every row done before it.
class StudentImportWorker : public QThread {
    Q_OBJECT
public:
    StudentImportWorker(const ActorScope& actor, std::vector<StudentImportItem> items,
                        QObject* parent = nullptr);
    // Destroying a running QThread ends the process: stops after the current row and waits.
    ~StudentImportWorker() override;

    // Safe from any thread.
    void request_cancel() { _cancel = true; }
    // The run's outcome; only once the thread has finished.
    StudentImportWorkerOutcome take_outcome();

signals:
    void row_done(int done, int total, const QString& full_name);

protected:
    void run() override;

private:
    ActorScope _actor;
    std::vector<StudentImportItem> _items;
    std::atomic_bool _cancel{false};
    StudentImportWorkerOutcome _outcome;
};
