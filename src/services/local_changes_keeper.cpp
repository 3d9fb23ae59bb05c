/*
 * Moves the marked changes of the local store into JSON files, reads such files back, and passes
 * on the notice that this happened. A change goes out through change_entry and comes back through
 * change_from_entry, so the two must agree on the field names. The file is written before the
 * marks are cleared, so a failed write leaves the changes where they were. Notices pass through
 * one process-wide slot guarded by a mutex, and a listener is called with that mutex free.
 */
#include "services/local_changes_keeper.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "core/json_codec.h"
#include "db/local/sqlite_store.h"
#include "diagnostics/logging.h"
#include "files/file_manager.h"
#include "platform/owner_only.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <exception>
#include <mutex>
#include <stdexcept>

namespace {

// One slot for the whole process, with its fields read and written under `mutex`. `pending` is
// filled only while no listener is set, and `token` grows by one with each
// set_kept_changes_listener call, so an old token never matches a newer listener.
struct NoticeSlot {
    std::mutex mutex;
    std::function<void(const KeptLocalChanges&)> listener;
    int token = 0;
    std::optional<KeptLocalChanges> pending;
};

NoticeSlot& notice_slot() {
    static NoticeSlot slot;
    return slot;
}

// Copies the listener under the lock and calls it after the lock is gone. The mutex is not
// recursive, so a listener that sets, clears or takes a notice from inside the call would
// otherwise deadlock.
void publish(const KeptLocalChanges& kept) {
    std::function<void(const KeptLocalChanges&)> listener;
    {
        NoticeSlot& slot = notice_slot();
        std::lock_guard lock(slot.mutex);
        if (!slot.listener) {
            // A single notice waits: a later one replaces it, though the files of both stay on
            // disk.
            slot.pending = kept;
            return;
        }
        listener = slot.listener;
    }
    listener(kept);
}

// `local_changes/` beside the store's `sqlite/` folder: the data folder when
// one is set, else the program's folder in the home folder.
QString keep_folder(const QString& store_path) {
    // For a store at /data/sqlite/store.db, absoluteDir is /data/sqlite, cdUp makes it /data, and
    // the result is /data/local_changes.
    QDir root = QFileInfo(store_path).absoluteDir();
    root.cdUp();
    return root.filePath(QStringLiteral("local_changes"));
}

// Credentials never leave the store in a file anyone can open.
const QStringList SECRET_FIELDS = {QStringLiteral("password_hash"), QStringLiteral("remember_token_hash"),
                                   QStringLiteral("remember_expires")};

// The secret fields are taken out of both the document and its before-image, so a change read back
// from a file lacks them on both sides.
Document change_entry(const SqliteStore::LocalChange& change) {
    Document doc = serialize_doc(change.doc);
    for (const QString& field : SECRET_FIELDS)
        doc.remove(field);
    Document entry;
    entry.set(QStringLiteral("collection"), change.collection);
    entry.set(QStringLiteral("id"), change.doc_id);
    entry.set(QStringLiteral("written_at"), change.written_at);
    entry.set(QStringLiteral("deleted"), change.deleted);
    entry.set(QStringLiteral("document"), doc);
    // Without a known before-image (older marks) the entry has no `before`,
    // as files of older versions have none.
    if (change.before_known) {
        if (change.before) {
            Document before = serialize_doc(*change.before);
            for (const QString& field : SECRET_FIELDS)
                before.remove(field);
            entry.set(QStringLiteral("before"), before);
        } else {
            // An explicit null says that the document did not exist before the change. That
            // differs from a missing `before`, which says that nothing is known about it.
            entry.set(QStringLiteral("before"), Value());
        }
    }
    entry.set(QStringLiteral("author_id"), change.author_id);
    entry.set(QStringLiteral("author_name"), change.author_name);
    return entry;
}

SqliteStore::LocalChange change_from_entry(const Document& entry) {
    SqliteStore::LocalChange change;
    change.collection = entry.value(u"collection").text();
    change.doc_id = entry.value(u"id").text();
    change.written_at = entry.value(u"written_at").text();
    change.deleted = entry.value(u"deleted").truthy();
    change.doc = entry.value(u"document").as_document();
    // Restores the three cases change_entry writes: no key leaves before_known false, null sets
    // before_known with an empty `before`, and a document fills both.
    if (const Value* before = entry.find(u"before")) {
        change.before_known = true;
        if (before->is_document())
            change.before = before->as_document();
    }
    change.author_id = entry.value(u"author_id").text();
    change.author_name = entry.value(u"author_name").text();
    return change;
}

// Both the first write and the rewrite in remove_kept_change use this, so a file keeps one layout.
QByteArray file_text(const Document& file_doc) {
    return dump_json(file_doc, {.indent = 2});
}

}  // namespace

// An exception from the store or the writer ends in the catch below and comes back as a failure
// text, so callers need to check only the result. `kept` is filled only when a file was written;
// with no changes or on failure it keeps what the caller had in it.
ServiceResult keep_local_changes(KeptLocalChanges* kept, KeepReason reason) {
    const QString failed =
        QStringLiteral("Không lưu được các thay đổi làm trên máy này (chế độ local) ra tệp");
    try {
        const std::shared_ptr<SqliteStore> store = get_sqlite_connection();
        const std::vector<SqliteStore::LocalChange> changes = store->local_changes();
        if (changes.empty())
            return ServiceResult::success();

        Array entries;
        for (const SqliteStore::LocalChange& change : changes)
            entries.push_back(change_entry(change));
        Document file_doc;
        file_doc.set(QStringLiteral("kept_at"), DateTime::now_utc().to_iso());
        // read_kept_files compares this id with the center asked for; it is what ties the file to
        // its center once the copy is gone.
        file_doc.set(QStringLiteral("center_id"), store->get_meta(QStringLiteral("center_id")));
        file_doc.set(QStringLiteral("count"), qint64(changes.size()));
        file_doc.set(QStringLiteral("changes"), entries);

        // The documents are the center's students and staff: for the owner alone.
        const QString folder = keep_folder(store->path());
        if (!make_owner_only_folder(folder))
            return ServiceResult::failure(
                QStringLiteral("%1: không tạo được thư mục %2.").arg(failed, folder));
        // The parts run from year to millisecond at fixed width, so sorting by name in
        // read_kept_files follows this machine's clock. Milliseconds keep two saves within one
        // second apart.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
        const QString path = QDir(folder).filePath(QStringLiteral("thay_doi_local_%1.json").arg(stamp));
        if (QString error; !write_owner_only_file(path, file_text(file_doc), &error))
            return ServiceResult::failure(QStringLiteral("%1 %2: %3").arg(failed, path, error));

        // Must stay after the write, since from here on the file is what holds these changes. The
        // list that was saved is passed in, not a fresh reading of the store.
        store->clear_local_changes(changes);
        const KeptLocalChanges result{qint64(changes.size()), QDir::toNativeSeparators(path), reason};
        qCInfo(lc_sync, "Kept %lld local-mode changes in %s", result.count, qUtf8Printable(result.path));
        if (kept)
            *kept = result;
        // With NOT_SENT the notice is left to the caller, who has the result in `kept` and can
        // pass it to publish_kept_changes.
        if (reason != KeepReason::NOT_SENT)
            publish(result);
        return ServiceResult::success(kept_changes_message(result));
    } catch (...) {
        return ServiceResult::failure(
            QStringLiteral("%1: %2").arg(failed, exception_text(std::current_exception())));
    }
}

int set_kept_changes_listener(std::function<void(const KeptLocalChanges&)> listener) {
    std::optional<KeptLocalChanges> pending;
    int token = 0;
    {
        NoticeSlot& slot = notice_slot();
        std::lock_guard lock(slot.mutex);
        slot.listener = std::move(listener);
        token = ++slot.token;
        // An empty listener leaves the waiting notice in the slot for the next one.
        if (slot.listener)
            pending = std::exchange(slot.pending, std::nullopt);
    }
    // Outside the block above because publish locks the same mutex. It looks the listener up
    // again, so if another thread has cleared it meanwhile the notice goes back to waiting.
    if (pending)
        publish(*pending);
    return token;
}

// If one window got token 1 and a newer one token 2, clearing with 1 changes nothing, because the
// slot now holds 2.
void clear_kept_changes_listener(int token) {
    NoticeSlot& slot = notice_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.token == token)
        slot.listener = {};
}

void publish_kept_changes(const KeptLocalChanges& kept) {
    publish(kept);
}

// The exchange empties the slot, so a second call gets nothing until another notice has to wait.
std::optional<KeptLocalChanges> take_kept_changes_notice() {
    NoticeSlot& slot = notice_slot();
    std::lock_guard lock(slot.mutex);
    return std::exchange(slot.pending, std::nullopt);
}

QString kept_changes_message(const KeptLocalChanges& kept) {
    if (kept.reason == KeepReason::NOT_SENT)
        return QStringLiteral(
                   "%1 thay đổi làm trên máy này khi không có máy chủ (chế độ local) chưa được gửi lên "
                   "máy chủ vì dữ liệu trên máy chủ đã thay đổi sau đó. Các thay đổi vẫn được giữ lại; "
                   "hãy chọn gửi hay bỏ từng thay đổi.")
            .arg(kept.count);
    const QString what_happened =
        kept.reason == KeepReason::CENTER_DELETED
            ? QStringLiteral(
                  "Trung tâm của dữ liệu trên máy đã bị xóa nên dữ liệu đó trên máy cũng đã được xóa")
            : QStringLiteral("Dữ liệu trên máy đã được thay bằng dữ liệu của máy chủ");
    // The path and the reason go in through one arg call, which fills both places in a single
    // pass; a path that itself contains %3 is therefore left as it is.
    return QStringLiteral(
               "Đã giữ %1 thay đổi làm trên máy này khi không có máy chủ (chế độ local) vào tệp:\n%2\n\n"
               "%3; các thay đổi trong tệp chưa được gửi lên máy chủ.")
        .arg(kept.count)
        .arg(kept.path, what_happened);
}

std::vector<KeptFile> read_kept_files(const QString& center_id) {
    std::vector<KeptFile> files;
    const QDir folder(keep_folder(get_sqlite_connection()->path()));
    for (const QString& name :
         folder.entryList({QStringLiteral("thay_doi_local_*.json")}, QDir::Files, QDir::Name)) {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const std::optional<Document> doc = parse_json_document(file.readAll());
        // A file that does not parse, or that belongs to another center, is passed over without an
        // error. Blanks around either id do not count.
        if (!doc || doc->value(u"center_id").text().trimmed() != center_id.trimmed())
            continue;
        KeptFile kept;
        kept.path = path;
        kept.file_doc = *doc;
        const Value entries = doc->value(u"changes");
        for (const Value& entry : entries.as_array())
            if (entry.is_document())
                kept.changes.push_back(change_from_entry(entry.as_document()));
        if (!kept.changes.empty())
            files.push_back(std::move(kept));
    }
    return files;
}

// Rewrites the file without the matching entries. When none matches, the entries stay as they were
// and nothing is reported.
void remove_kept_change(const QString& path, const SqliteStore::LocalChange& change) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Không đọc được tệp %1").arg(path).toStdString());
    std::optional<Document> doc = parse_json_document(in.readAll());
    // Closed before the file is removed or replaced below, which Windows refuses while a handle is
    // open.
    in.close();
    if (!doc)
        throw std::runtime_error(QStringLiteral("Tệp %1 không đọc được").arg(path).toStdString());
    Array left;
    const Value entries = doc->value(u"changes");
    for (const Value& entry : entries.as_array()) {
        // An entry that is not a document is compared as an empty change, so it stays in the file
        // unless the change asked for is empty in all three fields too.
        const SqliteStore::LocalChange kept =
            entry.is_document() ? change_from_entry(entry.as_document()) : SqliteStore::LocalChange();
        if (kept.collection == change.collection && kept.doc_id == change.doc_id &&
            kept.written_at == change.written_at)
            continue;
        left.push_back(entry);
    }
    if (left.empty()) {
        if (!QFile::remove(path))
            throw std::runtime_error(QStringLiteral("Không xóa được tệp %1").arg(path).toStdString());
        return;
    }
    // `count` is stored beside the list and has to be brought in step with it by hand.
    doc->set(QStringLiteral("count"), qint64(left.size()));
    doc->set(QStringLiteral("changes"), left);
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write
    // leaves the old file with all its changes.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file_text(*doc)) < 0 || !out.commit())
        throw std::runtime_error(
            QStringLiteral("Không ghi được tệp %1: %2").arg(path, out.errorString()).toStdString());
}
