/*
 * Runs one month's export on this thread, passing the service callbacks for progress and
 * cancelling, and ends with finished_ok or, on an exception, failed.
 */
#include "services/monthly_package_worker.h"

#include "core/errors.h"
#include "jobs/background_jobs.h"
#include "services/monthly_report_export_service.h"

#include <utility>

MonthlyPackageWorker::MonthlyPackageWorker(const ActorScope& actor, QString output_dir, int month, int year,
                                           QObject* parent)
    : QThread(parent), _actor(actor), _output_dir(std::move(output_dir)), _month(month), _year(year) {}

MonthlyPackageWorker::~MonthlyPackageWorker() {
    // The flag must be set before waiting, or the wait would last for the whole package; wait
    // returns at once if the thread never started.
    request_cancel();
    wait();
}

void MonthlyPackageWorker::run() {
    try {
        // A service instance is never shared between threads.
        MonthlyReportExportService service;
        MonthPackageOptions options;
        options.month = _month;
        options.year = _year;
        options.progress = [this](int done, int total, const QString& label) {
            emit progress(done, total, label);
        };
        // Polled during the export; either this worker's own flag or the heavy job's stop request
        // is enough.
        options.cancelled = [this] { return _cancel.load() || heavy_job_should_stop(); };
        const ServiceResult result = service.export_month_package(_actor, _output_dir, options);
        emit finished_ok(result.ok, result.message, result.path.value_or(QString()));
    } catch (...) {
        emit failed(exception_text(std::current_exception()));
    }
}
