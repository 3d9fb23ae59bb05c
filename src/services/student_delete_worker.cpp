/*
 * Runs a bulk student deletion in a thread of its own, working on copies of the actor and the id
 * list taken at construction, and reports through signals.
 */
#include "services/student_delete_worker.h"

#include "core/errors.h"
#include "services/student_service.h"

#include <utility>

DeleteStudentsWorker::DeleteStudentsWorker(const ActorScope& actor, QStringList student_ids, QObject* parent)
    : QThread(parent), _actor(actor), _student_ids(std::move(student_ids)) {}

DeleteStudentsWorker::~DeleteStudentsWorker() {
    wait();
}

void DeleteStudentsWorker::run() {
    try {
        // A service instance is never shared between threads.
        StudentService students;
        const ServiceResult result = students.delete_students(
            _actor, _student_ids, [this](qint64 done, qint64 total, const QString& label) {
                emit progress(int(done), int(total), label);
            });
        // A result without a count is reported as 0 deleted.
        emit finished_ok(result.ok, result.message, int(result.count.value_or(0)));
    } catch (...) {
        // An exception leaving run() would end the process, so whatever is thrown becomes a failed
        // result.
        emit finished_ok(false, u"Xóa học viên thất bại: " + exception_text(std::current_exception()), 0);
    }
}
