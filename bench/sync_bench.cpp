// The online program's memory after the first snapshot sync of a center of
// 50,000 students, 500 classes and 15,000 bills on the server stand-in,
// beside the same center opened from the local copy that the sync wrote:
// each in a child process of its own, its peak and its resident memory once
// done, against the goal of 1.3 times the local copy's figures. The server
// stand-in serves from inside the syncing process: its own decoded copy of
// the center is measured apart (the resident set before and after it reads
// the center) and taken off that process's peak, which is printed whole too.
// Usage: tesmora_sync_bench [students]

#include "local_bench.h"

#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/local/sqlite_store.h"
#include "jobs/background_jobs.h"
#include "models/classroom.h"
#include "models/student.h"
#include "models/tuition.h"
#include "services/sqlite_sync_service.h"
#include "sync/backup_payload.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

namespace {

constexpr int CLASSES = 500;
constexpr int BILLS_PER_CLASS = 30;
constexpr double GOAL_RATIO = 1.3;

void seed_server(const QString& center_hex, int students) {
    Database& server = *get_mongo_database();
    const ObjectId center = *to_object_id(QStringView(center_hex));
    server.collection(QStringLiteral("centers"))
        ->insert_one(Document{{QStringLiteral("_id"), center},
                              {QStringLiteral("name"), QStringLiteral("Trung tâm Ánh Dương")},
                              {QStringLiteral("code"), QStringLiteral("ANHDUONG")}});
    server.collection(QStringLiteral("users"))
        ->insert_one(Document{{QStringLiteral("_id"), new_id()},
                              {QStringLiteral("username"), QStringLiteral("chu")},
                              {QStringLiteral("role"), QStringLiteral("center_owner")},
                              {QStringLiteral("center_id"), center}});
    std::vector<ObjectId> ids;
    {
        std::vector<Document> docs;
        for (int i = 0; i < students; ++i) {
            StudentFields fields;
            fields.student_code = QStringLiteral("HV%1").arg(i, 6, 10, QLatin1Char('0'));
            fields.contact_phone = QStringLiteral("09%1").arg(i, 8, 10, QLatin1Char('0'));
            fields.school_name = QStringLiteral("THCS số %1").arg(i % 40);
            Document doc = build_student_doc(center_hex, QStringLiteral("Nguyễn Thị Lan %1").arg(i), fields);
            ids.push_back(new_id());
            doc.set(QStringLiteral("_id"), ids.back());
            docs.push_back(std::move(doc));
        }
        server.collection(QStringLiteral("students"))->insert_many(docs, false);
    }
    std::vector<Document> rooms, bills;
    for (int c = 0; c < CLASSES; ++c) {
        Array roster;
        std::vector<TuitionLine> lines;
        for (int s = 0; s < 30; ++s) {
            const ObjectId& id = ids[size_t((c * 30 + s) % students)];
            roster.push_back(id);
            if (s < 5) {
                TuitionLine line;
                line.student_id = id;
                line.student_name = QStringLiteral("Nguyễn Thị Lan %1").arg(c * 30 + s);
                line.base_amount = line.amount_due = 800000;
                lines.push_back(line);
            }
        }
        ClassroomFields fields;
        fields.student_ids = roster;
        Document room = build_classroom_doc(center_hex, QStringLiteral("Lớp %1").arg(c), 9, 2026, fields);
        const ObjectId class_id = new_id();
        room.set(QStringLiteral("_id"), class_id);
        rooms.push_back(std::move(room));
        for (int m = 0; m < BILLS_PER_CLASS; ++m)
            bills.push_back(build_tuition_bill_doc(center_hex, Value(class_id), 2024 + m / 12, 1 + m % 12,
                                                   QStringLiteral("full_month"), 800000, lines));
    }
    server.collection(QStringLiteral("classrooms"))->insert_many(rooms, false);
    server.collection(QStringLiteral("tuition_bills"))->insert_many(bills, false);
}

// Starts the peak of /proc/self/status again from the resident set of now
// (Linux 4.0 on); false when the kernel does not allow it.
bool restart_peak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Child: the first sync of the center into an empty local copy. The server
// stand-in is this process's own: before the sync it reads every collection
// of the center into its decoded copy, as it would at the sync's first
// reads, so that its share is known (the resident set before and after) and
// the peak is taken from there. The stand-in hands the sync's pages over as
// copies of their own, as a server's cursor does, so the sync's documents
// count in the program's share and not in the stand-in's.
int run_sync(const QString& center) {
    const double at_start = status_mb("VmRSS");
    {
        Database& server = *get_mongo_database();
        server.collection(QStringLiteral("centers"))->count_documents();
        for (const BackupKeyCollection& row : BACKUP_KEY_TO_COLLECTION)
            server.collection(row.collection)->count_documents();
    }
    return_freed_memory();
    const double seeded = status_mb("VmRSS");
    if (!restart_peak()) {
        std::fprintf(stderr, "cannot restart the peak of this process\n");
        return 2;
    }
    const ServiceResult synced = SqliteSyncService().sync_center(center);
    if (!synced.ok) {
        std::fprintf(stderr, "sync failed: %s\n", qUtf8Printable(synced.message));
        return 2;
    }
    // The server stand-in runs inside this process and keeps its own decoded
    // copy of what it served; a real server does not: let it go before the
    // figure after the sync. Then as the first-sync worker does.
    const double peak = status_mb("VmHWM");
    close_connection();
    return_freed_memory();
    std::printf("%.1f %.1f %.1f %.1f\n", peak, status_mb("VmRSS"), at_start, seeded);
    return 0;
}

// Child: the center opened from that copy, in local mode: every collection read.
int run_local(const QString& center) {
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    get_sqlite_connection()->set_meta(QStringLiteral("center_id"), center);
    size_t read = 0;
    for (const BackupKeyCollection& row : BACKUP_KEY_TO_COLLECTION)
        read += get_database()->collection(row.collection)->find().size();
    if (read == 0)
        return 2;
    std::printf("%.1f %.1f %.1f %.1f\n", status_mb("VmHWM"), status_mb("VmRSS"), 0.0, 0.0);
    return 0;
}

struct Memory {
    double peak_mb = -1;
    double resident_mb = -1;
    double start_mb = -1;   // the sync's child: before the stand-in read the center
    double seeded_mb = -1;  // and once it holds it, before the sync
};

Memory child_memory(const QString& mode, const QString& center, const QString& server_dir) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {mode, center, server_dir});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return {};
    const QList<QByteArray> numbers = child.readAllStandardOutput().trimmed().split(' ');
    if (numbers.size() != 4)
        return {};
    return {numbers[0].toDouble(), numbers[1].toDouble(), numbers[2].toDouble(), numbers[3].toDouble()};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && (args[1] == u"--sync" || args[1] == u"--local")) {
        // The parent's server and home: the copy the sync wrote is the one opened.
        const QString server_dir = args[3];
        qputenv("HOME", (server_dir + QStringLiteral("/home")).toUtf8());
        if (args[1] == u"--sync") {
            set_base_dir_override(server_dir);
            set_source_root_override(server_dir);
            qputenv("MONGODB_URI",
                    (QStringLiteral("file://") + server_dir + QStringLiteral("/server.db")).toUtf8());
            qputenv("MONGODB_DATABASE", "tesmora");
            load_settings();
            Session::install(std::make_shared<Session>());
            set_runtime_mode(RuntimeMode::ONLINE);
            return run_sync(args[2]);
        }
        Session::install(std::make_shared<Session>());
        return run_local(args[2]);
    }

    const int students = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    QTemporaryDir server_dir;
    if (!server_dir.isValid())
        return 1;
    go_online_to_stand_in(server_dir);
    const QString center = new_id().hex();
    seed_server(center, students);
    close_connection();
    Session::install(nullptr);

    std::printf(
        "\nOnline program after the first sync: %d students, %d classes, %d bills (memory of each child "
        "process)\n",
        students, CLASSES, CLASSES * BILLS_PER_CLASS);
    const Memory synced = child_memory(QStringLiteral("--sync"), center, server_dir.path());
    const Memory local = child_memory(QStringLiteral("--local"), center, server_dir.path());
    if (synced.peak_mb <= 0 || local.peak_mb <= 0)
        return 2;
    // The stand-in's decoded copy of the center is no part of the online
    // program (a real server holds it in its own process): the program's
    // peak is the process's peak less that copy.
    const double stand_in_mb = synced.seeded_mb - synced.start_mb;
    std::printf(
        "  %-44s before the stand-in read the center %7.1f MB, holding it %7.1f MB (its share %.1f MB), "
        "peak during the sync %7.1f MB\n",
        "sync process, resident set by phase", synced.start_mb, synced.seeded_mb, stand_in_mb,
        synced.peak_mb);
    std::printf(
        "  %-44s ours %9.1f MB   local copy opened %9.1f MB   ours/local %5.2f (no goal: the stand-in "
        "is no part of the program)\n",
        "peak during the first sync, whole process", synced.peak_mb, local.peak_mb,
        synced.peak_mb / local.peak_mb);
    for (const auto& [what, ours, theirs] :
         {std::tuple{"peak during the first sync, less the stand-in", synced.peak_mb - stand_in_mb,
                     local.peak_mb},
          std::tuple{"resident after the first sync", synced.resident_mb, local.resident_mb}}) {
        const double ratio = ours / theirs;
        std::printf(
            "  %-44s ours %9.1f MB   local copy opened %9.1f MB   ours/local %5.2f (goal <= %.1f: %s)\n",
            what, ours, theirs, ratio, GOAL_RATIO, ratio <= GOAL_RATIO ? "met" : "NOT met");
    }
    return 0;
}
