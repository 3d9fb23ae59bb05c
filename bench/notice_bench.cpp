// Exports a batch of 200 tuition notices (one picture each, with its payment
// code) on the local store in local mode, and compares the growth of the
// process's peak memory with that of a batch of 20: pictures are painted one
// at a time, so the peak settles within the first notices (fonts, caches, one
// canvas) and a batch ten times larger should need no more.
// Usage: tesmora_notice_bench

#include "local_bench.h"

#include "models/tuition.h"
#include "repositories/tuition_repository.h"
#include "services/tuition_notice_service.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr int NOTICES = 200;
constexpr int SMALL_BATCH = 20;

// The process's peak resident memory so far, in megabytes.
double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

struct BatchRun {
    double ms = 0;
    double peak_growth_mb = 0;
    int written = 0;
};

// The peak's growth is measured from `baseline`, the peak before any notice.
BatchRun run_batch(TuitionNoticeService& notices, const ActorScope& actor, const NoticeBatchOptions& options,
                   double baseline) {
    const auto start = std::chrono::steady_clock::now();
    const NoticeBatchResult result = notices.export_batch(actor, options);
    BatchRun run;
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.peak_growth_mb = peak_rss_mb() - baseline;
    run.written = int(result.paths.size());
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    LocalStoreRun run;
    QTemporaryDir out;
    if (!run.ready() || !out.isValid())
        return 1;
    const QString& center = run.center;

    std::vector<TuitionLine> lines;
    for (int i = 0; i < NOTICES; ++i) {
        TuitionLineFields fields;
        fields.student_name = QStringLiteral("Nguyễn Văn Học Viên %1").arg(i);
        fields.amount_due = 1'200'000;
        lines.push_back(build_tuition_line(new_id(), fields));
    }
    Document bill = build_tuition_bill_doc(center, new_id(), 2025, 9, CALC_MODE_FULL_MONTH, 1'200'000, lines,
                                           {.class_name = QStringLiteral("Toán 10A"),
                                            .bank_account_id = QStringLiteral("acc1"),
                                            .bank_account_number = QStringLiteral("0123456789"),
                                            .bank_name = QStringLiteral("Vietcombank"),
                                            .bank_bin = QStringLiteral("970436"),
                                            .bank_account_holder = QStringLiteral("TRUNG TAM SAO MAI")});
    TuitionRepository().insert(bill);
    const Document center_doc{{QStringLiteral("_id"), *to_object_id(QStringView(center))},
                              {QStringLiteral("name"), QStringLiteral("Trung tâm Sao Mai")},
                              {QStringLiteral("phone"), QStringLiteral("0900000000")}};

    TuitionNoticeService notices;
    std::vector<NoticeBatchItem> items;
    for (const Value& line : bill.value(u"lines").as_array()) {
        const Document& entry = line.as_document();
        items.push_back({entry.value(u"student_id").text(),
                         notices.build_defaults({.center = &center_doc, .bill = &bill, .line = &entry})});
    }

    // The small batch first, then the large one: both peaks are measured from
    // the same start, so the ratio shows what 180 more notices add.
    const double baseline = peak_rss_mb();
    NoticeBatchOptions options{.center = center_doc,
                               .bill = bill,
                               .items = {items.begin(), items.begin() + SMALL_BATCH},
                               .output_dir = out.filePath(QStringLiteral("small"))};
    const BatchRun small = run_batch(notices, run.owner, options, baseline);
    options.items = items;
    options.output_dir = out.filePath(QStringLiteral("batch"));
    const BatchRun batch = run_batch(notices, run.owner, options, baseline);

    std::printf("\nTuition notices on the local store: a batch of %d pictures with payment codes\n", NOTICES);
    std::printf("  %-44s ours %8.1f MB (%7.0f ms)   %d notices %8.1f MB (%6.0f ms)   ratio %6.2f\n",
                "export_batch, peak memory growth", batch.peak_growth_mb, batch.ms, SMALL_BATCH,
                small.peak_growth_mb, small.ms,
                small.peak_growth_mb > 0 ? batch.peak_growth_mb / small.peak_growth_mb : 0.0);
    Session::install(nullptr);
    return small.written == SMALL_BATCH && batch.written == NOTICES ? 0 : 2;
}
