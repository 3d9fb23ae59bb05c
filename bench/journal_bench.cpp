// Times the education business journal of a year with 5,000 payments on the
// local store (50 classes of 10 students, a bill a month from January to
// October, every line paid): the year's rows (bills, issues and refunds read,
// entries built and ordered) beside reading the same bills alone, and the
// whole export beside those rows, which shows what filling the template costs.
// Usage: tesmora_journal_bench

#include "config/source_dir.h"
#include "local_bench.h"

#include "models/tuition.h"
#include "repositories/tuition_repository.h"
#include "services/business_report_service.h"
#include "services/tuition_service.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Seeds the store through TuitionRepository, then takes three medians over the same unchanged
// bills: the whole export, its rows, and the bare bill list. Each printed ratio divides one of
// these times by the next smaller piece of work. Every timed lambda also leaves a count from its
// last run in a local variable, and the export and row counts decide the exit code, so a quick but
// incomplete run doesn't pass.
constexpr int CLASSES = 50;
constexpr int STUDENTS = 10;
constexpr int MONTHS = 10;
constexpr int RUNS = 3;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Constructed before any repository or service, because its constructor installs the session
    // and switches the program to the temporary local store.
    LocalStoreRun run;
    QTemporaryDir out;
    if (!run.ready() || !out.isValid())
        return 1;
    TuitionRepository bills;
    for (int c = 0; c < CLASSES; ++c) {
        const ObjectId class_id = new_id();
        for (int month = 1; month <= MONTHS; ++month) {
            std::vector<TuitionLine> lines;
            for (int s = 0; s < STUDENTS; ++s) {
                TuitionLineFields fields;
                fields.student_name = QStringLiteral("Học viên %1-%2").arg(c).arg(s);
                fields.amount_due = 1'200'000;
                fields.amount_paid = 1'200'000;
                fields.line_status = LINE_STATUS_PAID;
                fields.payment_method = s % 2 ? PAYMENT_METHOD_CASH : PAYMENT_METHOD_TRANSFER;
                fields.receipt_number = QStringLiteral("PT-%1").arg(c * 1000 + s);
                TuitionLine line = build_tuition_line(new_id(), fields);
                // The day stays within 1 to 27, which exists in every month, and the hour runs
                // from 2 to 11. Dates wrap inside a class: for c = 20, student 6 pays on day 27
                // and student 7 on day 1, so the lines don't arrive in date order.
                line.paid_at = DateTime::from_civil(2025, month, 1 + (c + s) % 27, 2 + s);
                lines.push_back(line);
            }
            Document bill =
                build_tuition_bill_doc(run.center, class_id, 2025, month, CALC_MODE_FULL_MONTH, 1'200'000,
                                       lines, {.class_name = QStringLiteral("Lớp %1").arg(c)});
            bills.insert(bill);
        }
    }
    const QString template_path = QStringLiteral(TESMORA_SOURCE_DIR "/mau/FILE SỔ NHẬT KÝ GIÁO DỤC.xlsx");
    BusinessReportService reports;
    qint64 written = 0;
    // Every run writes the same so.xlsx. A result without a count becomes 0, which fails the final
    // check.
    const double ours_ms = median_ms(RUNS, [&] {
        written = reports
                      .export_education_journal(run.owner, out.filePath(QStringLiteral("so.xlsx")), 2025, {},
                                                template_path)
                      .count.value_or(0);
    });
    size_t rows = 0;
    const double rows_ms = median_ms(RUNS, [&] { rows = reports.journal_rows(run.owner, 2025).rows.size(); });
    TuitionService tuition;
    size_t read = 0;
    const double read_ms = median_ms(RUNS, [&] {
        read = tuition.list_bills(run.owner, {.year = 2025, .include_completed = true, .limit = 0}).size();
    });
    std::printf("\nEducation business journal on the local store: %d payments in %zu bills (median of %d)\n",
                CLASSES * STUDENTS * MONTHS, read, RUNS);
    std::printf("  %-44s ours %9.2f ms   bills read only %9.2f ms   ours/read %6.2f\n",
                "journal rows: read, build, order", rows_ms, read_ms, rows_ms / read_ms);
    std::printf("  %-44s ours %9.2f ms   rows alone      %9.2f ms   ours/rows %6.2f\n",
                "journal of the year, read to workbook", ours_ms, rows_ms, ours_ms / rows_ms);
    Session::install(nullptr);
    // Both counts must be 50 * 10 * 10 = 5000. Exit code 2 means wrong totals, 1 that a temporary
    // folder was unavailable.
    return written == CLASSES * STUDENTS * MONTHS && rows == size_t(written) ? 0 : 2;
}
