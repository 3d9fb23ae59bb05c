#include "services/local_changes_keeper.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "core/json_codec.h"
#include "db/local/sqlite_store.h"
#include "diagnostics/logging.h"
#include "files/file_manager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <exception>
#include <mutex>

namespace {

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

void publish(const KeptLocalChanges& kept) {
    std::function<void(const KeptLocalChanges&)> listener;
    {
        NoticeSlot& slot = notice_slot();
        std::lock_guard lock(slot.mutex);
        if (!slot.listener) {
            slot.pending = kept;
            return;
        }
        listener = slot.listener;
    }
    listener(kept);
}

// `local_changes/` beside the store's `sqlite/` folder: the data folder when
// one is set, else the program's folder in the home folder.
QString keep_folder(const SqliteStore& store) {
    QDir root = QFileInfo(store.path()).absoluteDir();
    root.cdUp();
    return root.filePath(QStringLiteral("local_changes"));
}

// Credentials never leave the store in a file anyone can open.
const QStringList SECRET_FIELDS = {QStringLiteral("password_hash"), QStringLiteral("remember_token_hash"),
                                   QStringLiteral("remember_expires")};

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
    return entry;
}

}  // namespace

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
        file_doc.set(QStringLiteral("center_id"), store->get_meta(QStringLiteral("center_id")));
        file_doc.set(QStringLiteral("count"), qint64(changes.size()));
        file_doc.set(QStringLiteral("changes"), entries);

        const QString folder = keep_folder(*store);
        if (!QDir().mkpath(folder))
            return ServiceResult::failure(
                QStringLiteral("%1: không tạo được thư mục %2.").arg(failed, folder));
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
        const QString path = QDir(folder).filePath(QStringLiteral("thay_doi_local_%1.json").arg(stamp));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(dump_json(file_doc, {.indent = 2})) < 0 ||
            !file.commit())
            return ServiceResult::failure(QStringLiteral("%1 %2: %3").arg(failed, path, file.errorString()));

        store->clear_local_changes(changes);
        const KeptLocalChanges result{qint64(changes.size()), QDir::toNativeSeparators(path), reason};
        qCInfo(lc_sync, "Kept %lld local-mode changes in %s", result.count, qUtf8Printable(result.path));
        if (kept)
            *kept = result;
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
        if (slot.listener)
            pending = std::exchange(slot.pending, std::nullopt);
    }
    if (pending)
        publish(*pending);
    return token;
}

void clear_kept_changes_listener(int token) {
    NoticeSlot& slot = notice_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.token == token)
        slot.listener = {};
}

std::optional<KeptLocalChanges> take_kept_changes_notice() {
    NoticeSlot& slot = notice_slot();
    std::lock_guard lock(slot.mutex);
    return std::exchange(slot.pending, std::nullopt);
}

QString kept_changes_message(const KeptLocalChanges& kept) {
    const QString what_happened =
        kept.reason == KeepReason::CENTER_DELETED
            ? QStringLiteral(
                  "Trung tâm của dữ liệu trên máy đã bị xóa nên dữ liệu đó trên máy cũng đã được xóa")
            : QStringLiteral("Dữ liệu trên máy đã được thay bằng dữ liệu của máy chủ");
    return QStringLiteral(
               "Đã giữ %1 thay đổi làm trên máy này khi không có máy chủ (chế độ local) vào tệp:\n%2\n\n"
               "%3; các thay đổi trong tệp chưa được gửi lên máy chủ.")
        .arg(kept.count)
        .arg(kept.path, what_happened);
}
