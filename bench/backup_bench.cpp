// Times the backup of a center with 50,000 students on the local store:
// collecting the center's whole data set alone, against collecting it and
// writing the backup workbook with its year tree, with the process's memory
// peak and the share of it that the backup adds above what was resident.
// At 10,000 and at 50,000 students, with the growth of the peak between them.
// Usage: tesmora_backup_bench [largest students]

#include "local_bench.h"

#include "files/file_manager.h"
#include "models/student.h"
#include "services/backup_service.h"

#include <QCoreApplication>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int RUNS = 3;

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

std::vector<Document> make_students(const QString& center, int count) {
    std::vector<Document> docs;
    docs.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        StudentFields fields;
        fields.student_code = QStringLiteral("HV%1").arg(i, 6, 10, QLatin1Char('0'));
        fields.contact_phone = QStringLiteral("09%1").arg(i, 8, 10, QLatin1Char('0'));
        fields.school_name = QStringLiteral("THCS số %1").arg(i % 40);
        docs.push_back(build_student_doc(center, QStringLiteral("Nguyễn Thị Lan %1").arg(i), fields));
    }
    return docs;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int largest = argc > 1 ? std::max(5, std::atoi(argv[1])) : 50000;
    const int smallest = largest / 5;
    LocalStoreRun run;
    if (!run.ready())
        return 1;
    QTemporaryDir data;
    if (!data.isValid() || !FileManager::instance().set_data_folder(data.path()).ok)
        return 1;
    const std::shared_ptr<Database> store = get_database();
    store->collection(QStringLiteral("centers"))
        ->insert_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(run.center))},
                              {QStringLiteral("name"), QStringLiteral("Trung tâm Ánh Dương")},
                              {QStringLiteral("code"), QStringLiteral("ANHDUONG")}});

    std::printf(
        "\nCenter backup on the local store (median of %d; peak: the process's resident high-water mark)\n",
        RUNS);
    BackupService service;
    bool ok = true;
    int seeded = 0;
    double peaks[2] = {0, 0};
    double own[2] = {0, 0};  // the backup's peak above what was resident before it
    int sizes[2] = {smallest, largest};
    for (int i = 0; i < 2; ++i) {
        const int count = sizes[i];
        std::vector<Document> more = make_students(run.center, count - seeded);
        store->collection(QStringLiteral("students"))->insert_many(more, true);
        more.clear();
        seeded = count;
        size_t collected = 0;
        const double collect_ms = median_ms(RUNS, [&] {
            collected = service.collect_center_data(run.center).value(u"students").as_array().size();
        });
        ServiceResult written;
        // Free heap left by the seeding goes back first, so the backup's own
        // share is not hidden by reusing it.
        malloc_trim(0);
        const double resident_before = status_mb("VmRSS");
        const bool own_peak = reset_peak_rss();
        const double backup_ms = median_ms(RUNS, [&] {
            ExportCenterOptions options;
            options.center_id = run.center;
            options.actor_id = run.owner.user_id;
            options.actor_name = QStringLiteral("Chủ trung tâm");
            written = service.export_center(run.owner, options);
        });
        peaks[i] = peak_rss_mb();
        own[i] = own_peak ? std::max(0.0, status_mb("VmHWM") - resident_before) : -1;
        const double ratio = backup_ms / collect_ms;
        std::printf(
            "  %-44s ours %9.1f ms   collect only %9.1f ms   ours/collect %6.2f (goal <= 25: %s)   peak "
            "%7.1f MB (the backup's own: %6.1f MB)\n",
            qPrintable(QStringLiteral("collect and write the backup, %1 students").arg(count)), backup_ms,
            collect_ms, ratio, ratio <= 25 ? "met" : "NOT met", peaks[i], own[i]);
        if (!written.ok)
            std::fprintf(stderr, "backup failed: %s\n", qUtf8Printable(written.message));
        ok = ok && written.ok && collected == size_t(count);
    }
    const double per_student_kb = (peaks[1] - peaks[0]) * 1024.0 / double(largest - smallest);
    std::printf("  %-44s %.2f KB a student (goal: not growing with the whole center: %s)\n",
                qPrintable(QStringLiteral("peak growth, %1 -> %2 students").arg(smallest).arg(largest)),
                per_student_kb, per_student_kb < 0.5 ? "met" : "NOT met");
    // The process's peak holds the local copy of the center, which grows with
    // it whatever the backup does; the backup's own share is the measure.
    if (own[0] >= 0 && own[1] >= 0) {
        const double own_kb = (own[1] - own[0]) * 1024.0 / double(largest - smallest);
        std::printf("  %-44s %.2f KB a student (goal: not growing with the whole center: %s)\n",
                    qPrintable(QStringLiteral("the backup's own peak growth")), own_kb,
                    own_kb < 0.5 ? "met" : "NOT met");
    }
    close_sqlite();
    return ok ? 0 : 2;
}
