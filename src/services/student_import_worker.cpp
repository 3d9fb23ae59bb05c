/*
 * Feeds the items to import_student_rows on a separate thread, each as a list of one, and gathers
 * the results in _outcome. Only the cancel flag is atomic; _outcome has no lock, which is why it
 * must not be read before the thread ends.
 */
#include "services/student_import_worker.h"

#include "core/errors.h"
#include "services/classroom_service.h"
#include "services/student_service.h"

#include <utility>

StudentImportWorker::StudentImportWorker(const ActorScope& actor, std::vector<StudentImportItem> items,
                                         QObject* parent)
    : QThread(parent), _actor(actor), _items(std::move(items)) {}

StudentImportWorker::~StudentImportWorker() {
    request_cancel();
    wait();
}

StudentImportWorkerOutcome StudentImportWorker::take_outcome() {
    // Leaves an empty outcome behind, so a second call returns no rows.
    return std::exchange(_outcome, StudentImportWorkerOutcome{});
}

void StudentImportWorker::run() {
    // A service instance is never shared between threads.
    StudentService students;
    ClassroomService classes;
    const int total = int(_items.size());
    for (int i = 0; i < total; ++i) {
        if (_cancel) {
            _outcome.cancelled = true;
            return;
        }
        const StudentImportItem& item = _items[size_t(i)];
        try {
            const StudentImportRun run = import_student_rows(_actor, students, classes, {item});
            if (!run.rows.empty())
                _outcome.rows.push_back(run.rows.front());
        } catch (...) {
            // The row that threw gets no outcome, even if its student was created before a class
            // join failed.
            _outcome.error = exception_text(std::current_exception());
            return;
        }
        emit row_done(i + 1, total, item.row.values.value(QStringLiteral("full_name")).trimmed());
    }
}
