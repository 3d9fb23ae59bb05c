// The online program's memory after the first snapshot sync of a center of
// 50,000 students, 500 classes and 15,000 bills on the server stand-in,
// beside the same center opened from the local copy that the sync wrote:
// each in a child process of its own, its peak and its resident memory once
// done, against the goal of 1.3 times the local copy's figures. The server
// stand-in serves from inside the syncing process, so its own copy of the
// center counts in that process's peak.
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

// Child: the first sync of the center into an empty local copy.
int run_sync(const QString& center) {
    const ServiceResult synced = SqliteSyncService().sync_center(center);
    if (!synced.ok) {
        std::fprintf(stderr, "sync failed: %s\n", qUtf8Printable(synced.message));
        return 2;
    }
    // The server stand-in runs inside this process and keeps its own decoded
    // copy of what it served; a real server does not: let it go before the
    // figure after the sync. Then as the first-sync worker does.
    close_connection();
    return_freed_memory();
    std::printf("%.1f %.1f\n", status_mb("VmHWM"), status_mb("VmRSS"));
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
    std::printf("%.1f %.1f\n", status_mb("VmHWM"), status_mb("VmRSS"));
    return 0;
}

struct Memory {
    double peak_mb = -1;
    double resident_mb = -1;
};

Memory child_memory(const QString& mode, const QString& center, const QString& server_dir) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {mode, center, server_dir});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return {};
    const QList<QByteArray> numbers = child.readAllStandardOutput().trimmed().split(' ');
    if (numbers.size() != 2)
        return {};
    return {numbers[0].toDouble(), numbers[1].toDouble()};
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
    for (const auto& [what, ours, theirs] :
         {std::tuple{"peak during the first sync", synced.peak_mb, local.peak_mb},
          std::tuple{"resident after the first sync", synced.resident_mb, local.resident_mb}}) {
        const double ratio = ours / theirs;
        std::printf(
            "  %-44s ours %9.1f MB   local copy opened %9.1f MB   ours/local %5.2f (goal <= %.1f: %s)\n",
            what, ours, theirs, ratio, GOAL_RATIO, ratio <= GOAL_RATIO ? "met" : "NOT met");
    }
    return 0;
}
