/*
 * Stages a conflict between a local SQLite copy and the server, then shoots the dialog that lists
 * the changes left waiting. Records are inserted directly on the server, and a first sync gives
 * both sides a common starting point. The same records are then edited through the repositories in
 * local mode and through the server collections afterwards, so the second sync meets two versions
 * of each. That order is essential: without the first sync, there would be no shared record to
 * edit. The runtime mode and the connection faults are switched globally, so each mode change is
 * followed by a new sign-in.
 */
#include "app_screen_kit.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "repositories/student_repository.h"
#include "repositories/tuition_repository.h"
#include "services/sqlite_sync_service.h"
#include "views/local_changes_dialog.h"

namespace {

// Expects the text of a valid object id, since the parsed result is dereferenced directly.
ObjectId center_oid(const QString& id) {
    return *to_object_id(QStringView(id));
}

// A center's owner worked a morning without the internet: two students'
// details and a cash payment. Meanwhile the office, online, changed the same
// records. Back online, the three changes wait in the dialog.
bool write_local_changes(const QDir& out) {
    SeededRun run;
    if (!run.ready())
        return false;
    const QString center = run.add_center(QStringLiteral("Trung tâm Ngoại ngữ Ánh Dương"), false,
                                          Document{{QStringLiteral("code"), QStringLiteral("TTNNAD")}});
    run.add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    // Writes to the server collection instead of a repository, so the record reaches the local
    // side through the first sync. The _id is made here and returned as text for the later edits.
    const auto add_student = [&](const QString& name, const QString& phone, const QString& address) {
        Document student{{QStringLiteral("_id"), new_id()},
                         {QStringLiteral("center_id"), center_oid(center)},
                         {QStringLiteral("full_name"), name},
                         {QStringLiteral("phone"), phone},
                         {QStringLiteral("address"), address},
                         {QStringLiteral("parent_name"), QStringLiteral("Nguyễn Văn Bình")},
                         {QStringLiteral("created_at"), DateTime::now_utc()},
                         {QStringLiteral("updated_at"), DateTime::now_utc()}};
        run.server_collection(QStringLiteral("students"))->insert_one(student);
        return student[u"_id"].text();
    };
    const QString khoi = add_student(QStringLiteral("Nguyễn Minh Khôi"), QStringLiteral("0903 112 358"),
                                     QStringLiteral("12 Trần Hưng Đạo, P. Phạm Ngũ Lão, Q.1"));
    const QString ngan = add_student(QStringLiteral("Lê Thị Bảo Ngân"), QStringLiteral("0918 204 771"),
                                     QStringLiteral("45/7 Nguyễn Trãi, P.7, Q.5"));
    // Starts unpaid at 1,800,000 with nothing paid, so the two later edits can each record a
    // different payment on it.
    Document bill{{QStringLiteral("_id"), new_id()},
                  {QStringLiteral("center_id"), center_oid(center)},
                  {QStringLiteral("student_id"), *to_object_id(QStringView(ngan))},
                  {QStringLiteral("student_name"), QStringLiteral("Lê Thị Bảo Ngân")},
                  {QStringLiteral("amount"), 1800000},
                  {QStringLiteral("paid_amount"), 0},
                  {QStringLiteral("status"), QStringLiteral("unpaid")},
                  {QStringLiteral("created_at"), DateTime::now_utc()}};
    run.server_collection(QStringLiteral("tuition_bills"))->insert_one(bill);
    run.set_server_version(center, 12);

    // The && keeps the sync from running after a failed sign-in. From here on ok carries the first
    // failure forward and the later repository edits are skipped.
    bool ok = run.sign_in(QStringLiteral("chu")) && SqliteSyncService().sync_center(center).ok;

    // Offline.
    FileServerFaults::refuse_connections(true);
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    // Signs in again under local mode while connections are refused, so this has to succeed
    // without the server.
    ok = ok && run.sign_in(QStringLiteral("chu"));
    // Changes phone and address here, while the server later changes just the phone. The two sides
    // therefore clash on one field, and the new address exists locally alone.
    ok =
        ok &&
        StudentRepository().update(
            khoi, Document{{QStringLiteral("phone"), QStringLiteral("0977 450 120")},
                           {QStringLiteral("address"), QStringLiteral("88 Lý Tự Trọng, P. Bến Thành, Q.1")}});
    ok = ok && StudentRepository().update(
                   ngan, Document{{QStringLiteral("parent_name"), QStringLiteral("Lê Văn Tâm")}});
    // Locally the bill is settled in full in cash: 1,800,000 of 1,800,000.
    ok = ok && TuitionRepository().update(bill[u"_id"].text(),
                                          Document{{QStringLiteral("paid_amount"), 1800000},
                                                   {QStringLiteral("payment_method"), QStringLiteral("cash")},
                                                   {QStringLiteral("status"), QStringLiteral("paid")}});

    // The office, online meanwhile.
    FileServerFaults::clear();
    // Plays the office's part. $set replaces the named fields and leaves the others as they were,
    // and updated_at is stamped after the local edits. The copy is needed because fields is const.
    const auto server_set = [&](const QString& collection, const QString& id, const Document& fields) {
        Document set = fields;
        set.set(QStringLiteral("updated_at"), DateTime::now_utc());
        run.server_collection(collection)
            ->update_one(Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))}},
                         Document{{QStringLiteral("$set"), set}});
    };
    server_set(QStringLiteral("students"), khoi,
               Document{{QStringLiteral("phone"), QStringLiteral("0909 338 664")}});
    server_set(QStringLiteral("students"), ngan,
               Document{{QStringLiteral("parent_name"), QStringLiteral("Trần Thị Hồng")}});
    // Disagrees with the local payment in all three fields: 900,000 by transfer leaves the bill
    // partial, against 1,800,000 in cash and paid.
    server_set(QStringLiteral("tuition_bills"), bill[u"_id"].text(),
               Document{{QStringLiteral("paid_amount"), 900000},
                        {QStringLiteral("payment_method"), QStringLiteral("transfer")},
                        {QStringLiteral("status"), QStringLiteral("partial")}});

    // Back online.
    set_runtime_mode(RuntimeMode::ONLINE);
    ok = ok && run.sign_in(QStringLiteral("chu"));
    // This sync is expected to report ok even though the edits clash, because the clashing changes
    // are left for the dialog rather than treated as a failure.
    ok = ok && SqliteSyncService().sync_center(center).ok;
    // The early return waits until here because the fault and mode switches above run whatever ok
    // holds. A failed step therefore still leaves the program online with connections allowed.
    if (!ok)
        return false;
    WindowPage shot(run.auth, QStringLiteral("dashboard"));
    const std::optional<Document> user = run.auth.current_user();
    // The window of shot is the dialog's parent, so shot must be declared first. Locals are
    // destroyed in reverse order, which ends the dialog before its parent.
    LocalChangesDialog dialog(ActorScope::from_user(user), center, &shot.window());
    // One change is expected for each edited record: two students and one bill. Another count
    // prints a message but does not fail the run, and the image is still written.
    if (dialog.change_count() != 3)
        std::fprintf(stderr, "local_changes: %lld changes waiting, 3 expected\n",
                     qint64(dialog.change_count()));
    return shoot_dialog(dialog, out.filePath(QStringLiteral("local_changes_dialog.png")));
}

QList<Screen> local_changes_screens() {
    return {
        {QStringLiteral("local_changes"),
         QStringLiteral("the changes made offline that the server moved past, each to send or drop"),
         write_local_changes},
    };
}

// Registration happens on construction, while the mode switches and syncs wait until
// write_local_changes is called.
const ScreenListRegistrar local_changes_screens_registrar(local_changes_screens);

}  // namespace
