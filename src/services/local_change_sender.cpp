/*
 * Sends changes made on this device's copy to the server and settles those the server no longer
 * accepts unchanged. Pending changes come from the copy's marks and from kept files; each goes
 * through a compare-then-write step that succeeds only while the server still holds the value the
 * change started from. A change that is written, or found there already, is logged and then
 * forgotten, while the others are returned with the server's present document. Those wait for a
 * choice: field differences can be listed, then the change is either forced through or dropped.
 * Version numbers are moved after the writes, so that copies are downloaded again.
 */
#include "services/local_change_sender.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "core/json_codec.h"
#include "db/connection.h"
#include "db/local/query_engine.h"
#include "diagnostics/logging.h"
#include "models/audit_log.h"
#include "services/local_changes_keeper.h"
#include "sync/data_version.h"
#include "utils/formatting.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMutex>

#include <algorithm>

namespace {

// Where the sending is recorded: the settings page holds the sync.
const QString SENT_AUDIT_MODULE = QStringLiteral("settings");

// Bookkeeping that every sign-in or device writes: never a reason to call a
// change outdated, and the server's own values are kept when sending.
const QStringList BOOKKEEPING_FIELDS = {
    QStringLiteral("last_login"),          QStringLiteral("remember_expires"),
    QStringLiteral("remember_token_hash"), QStringLiteral("sqlite_synced_at"),
    QStringLiteral("sqlite_sync_version"),
};
// Never in kept files: a change read from one takes the server's.
const QStringList SECRET_FIELDS = {QStringLiteral("password_hash")};

QMutex& hook_mutex() {
    static QMutex mutex;
    return mutex;
}
// The one stored callback. Both the setter and the caller reach it only with hook_mutex held; a
// new use must take the same lock.
std::function<void(const SqliteStore::LocalChange&)>& sent_hook() {
    static std::function<void(const SqliteStore::LocalChange&)> hook;
    return hook;
}
// Copies the callback under the lock and runs the copy after releasing it. QMutex is not
// recursive, so a callback that set a new hook while the lock was held would block itself.
void call_sent_hook(const SqliteStore::LocalChange& change) {
    std::function<void(const SqliteStore::LocalChange&)> hook;
    {
        QMutexLocker lock(&hook_mutex());
        hook = sent_hook();
    }
    if (hook)
        hook(change);
}

// ---- Comparing documents of both stores ----

// The copy holds most ids and every time as text; the server holds them
// typed. Serialised, both read the same, and the query engine's equality
// takes numbers by value and fields in any order.
bool same_value(const Value& a, const Value& b) {
    return query_engine::values_equal(a, b);
}

// Equal when both sides have the same number of fields outside the bookkeeping and each such field
// of `a` is found with the same value in `b`. The count is what catches extra fields in `b`. With
// a = {_id, name, last_login} and b = {_id, name} both count 2, and the two match if _id and name
// do.
bool same_fields(const Document& a, const Document& b) {
    const auto counted = [](const Document& d) {
        qsizetype n = 0;
        for (const auto& [key, value] : d)
            if (!BOOKKEEPING_FIELDS.contains(key))
                ++n;
        return n;
    };
    if (counted(a) != counted(b))
        return false;
    for (const auto& [key, value] : a) {
        if (BOOKKEEPING_FIELDS.contains(key))
            continue;
        const Value* other = b.find(key);
        if (!other || !same_value(value, *other))
            return false;
    }
    return true;
}

// Two absent documents are equal, and an absent one never equals a present one. Both sides are
// serialised first, so an id held as text compares equal to the same id held typed.
bool same_document(const std::optional<Document>& a, const std::optional<Document>& b) {
    if (!a || !b)
        return !a && !b;
    return same_fields(serialize_doc(*a), serialize_doc(*b));
}

// ---- Giving the copy's text back its server types ----

Value retyped(const Value& value, const Value* pattern, QStringView key);

// Walks the fields and pairs each with the pattern's field of the same key. Without a pattern, or
// where it lacks the key, retyped gets a null pointer and falls back on the field's name. Nested
// documents come back here through retyped.
Document retyped_document(const Document& doc, const Document* pattern) {
    Document out;
    for (const auto& [key, value] : doc)
        out.set(key, retyped(value, pattern ? pattern->find(key) : nullptr, key));
    return out;
}

// A field the pattern does not show is read by its name, as the builders
// name them: `…_id` holds an id, `…_at` a time.
Value retyped(const Value& value, const Value* pattern, QStringView key) {
    if (value.is_document())
        return retyped_document(value.as_document(),
                                pattern && pattern->is_document() ? &pattern->as_document() : nullptr);
    if (value.is_array()) {
        // The pattern's first element stands for the whole array, so documents inside an array are
        // typed by it whatever their position. Items that are not documents are copied as they
        // are.
        const Value* element = pattern && pattern->is_array() && !pattern->as_array().empty()
                                   ? &pattern->as_array()[0]
                                   : nullptr;
        Array out;
        for (const Value& item : value.as_array())
            out.push_back(item.is_document() ? retyped(item, element, {}) : item);
        return out;
    }
    if (!value.is_string())
        return value;
    const QString& text = value.as_string();
    // A pattern, when there is one, outweighs the name: a field ending in `_id` stays text if the
    // server's document holds text there. Text that does not parse as an id or a time also falls
    // through unchanged to the last return, so no value is lost.
    const bool wants_id = pattern ? pattern->is_object_id() : (key == u"_id" || key.endsWith(u"_id"));
    if (wants_id)
        if (const std::optional<ObjectId> id = ObjectId::from_hex(QStringView(text)))
            return *id;
    const bool wants_time = pattern ? pattern->is_date_time() : key.endsWith(u"_at");
    if (wants_time)
        if (const std::optional<DateTime> time = DateTime::from_iso(text))
            return *time;
    return value;
}

// An id that reads as hex becomes an ObjectId and any other stays text. The filter and the stored
// `_id` both go through here, so that a document is written under the same id it is looked up by.
Value id_value(const QString& doc_id) {
    if (const std::optional<ObjectId> id = ObjectId::from_hex(QStringView(doc_id)))
        return *id;
    return doc_id;
}

Document id_filter(const QString& doc_id) {
    return Document{{QStringLiteral("_id"), id_value(doc_id)}};
}

// The document to store on the server: the change, typed like the server's
// document (or, for a new one, like another document of the collection),
// with the server's bookkeeping and secrets where the change has none.
Document document_to_send(Collection& server, const SqliteStore::LocalChange& change,
                          const std::optional<Document>& current) {
    std::optional<Document> pattern = current;
    // A new document has no counterpart to copy types from, so any document of the collection
    // serves as the pattern. In an empty collection there is none, and the field names decide.
    if (!pattern)
        pattern = server.find_one(Document{});
    Document doc = retyped_document(change.doc, pattern ? &*pattern : nullptr);
    // Set after the retyping, so the id always comes from doc_id and not from what the pattern
    // suggested.
    doc.set(QStringLiteral("_id"), id_value(change.doc_id));
    if (current) {
        // The result replaces the server's document whole, so a field missing here would vanish
        // from the server. A change read from a kept file has no `password_hash`, for one, and
        // gets the server's here.
        for (const QStringList* fields : {&BOOKKEEPING_FIELDS, &SECRET_FIELDS})
            for (const QString& field : *fields)
                if (!doc.contains(field))
                    if (const Value* kept = current->find(field))
                        doc.set(field, *kept);
    }
    return doc;
}

// ---- Audit ----

// One entry per change, whoever sends it and however often the sending is
// begun again: its id comes from the change itself.
ObjectId audit_id(const SqliteStore::LocalChange& change) {
    const QByteArray digest = QCryptographicHash::hash(
        (change.collection + u'|' + change.doc_id + u'|' + change.written_at).toUtf8(),
        QCryptographicHash::Sha256);
    // An ObjectId is 12 bytes, written as 24 hex digits. The first 12 bytes of the digest give
    // exactly that, so the parse cannot fail and the result is dereferenced unchecked.
    return *ObjectId::from_hex(QLatin1StringView(digest.left(12).toHex()));
}

// Writes the audit entry after the change itself has reached the server. A failure here is only
// put in the log, since it must not make a finished write look unsent.
void log_sent(Database& server, const QString& center_id, const SqliteStore::LocalChange& change,
              const QString& how) {
    try {
        // A change counts as an addition only when it is known that nothing was there before. An
        // unknown earlier state is described as an edit.
        const QString verb = change.deleted                          ? QStringLiteral("xóa")
                             : change.before_known && !change.before ? QStringLiteral("thêm")
                                                                     : QStringLiteral("sửa");
        Document entry =
            build_audit_doc(change.author_id, change.author_name,
                            QStringLiteral("Gửi lên máy chủ thay đổi làm khi không có mạng (%1): %2")
                                .arg(verb, describe_change(change)),
                            SENT_AUDIT_MODULE,
                            Document{{QStringLiteral("collection"), change.collection},
                                     {QStringLiteral("document_id"), change.doc_id},
                                     {QStringLiteral("changed_at"), change.written_at},
                                     {QStringLiteral("sent"), how},
                                     {QStringLiteral("sent_by"), session_user_id()}},
                            center_id);
        entry.set(QStringLiteral("_id"), audit_id(change));
        server.collection(QStringLiteral("audit_logs"))->insert_one(entry);
    } catch (const DuplicateKeyError&) {
        // Written before the program stopped: one entry is enough.
    } catch (const std::exception& e) {
        qCWarning(lc_sync, "Audit entry for a sent local change failed: %s", e.what());
    }
}

// ---- Sending one change ----

enum class SendResult { SENT, ALREADY_THERE, NOT_SENT };

// Decides from three states: what the server holds now, what the change started from and what it
// leads to. If the server already holds the result, nothing is written; if it still holds the
// starting value, the change is written; otherwise it is left unsent. A change whose starting
// value is unknown can therefore be found already there but is never written by this function.
SendResult send_conditionally(Collection& server, const SqliteStore::LocalChange& change) {
    const Document filter = id_filter(change.doc_id);
    // Two rounds: a write that matched nothing (the server moved between the
    // read and the write) is judged once more on what it holds now.
    for (int round = 0; round < 2; ++round) {
        const std::optional<Document> current = server.find_one(filter);
        if (change.deleted) {
            if (!current)
                return SendResult::ALREADY_THERE;
            if (!change.before_known || !change.before || !same_document(current, change.before))
                return SendResult::NOT_SENT;
            // The whole document just read is the filter, not only its id, so a document altered
            // since the read matches nothing. A count of 0 then leads to the second round. The
            // same holds for the replace below.
            if (server.delete_one(Document(*current)).deleted_count > 0)
                return SendResult::SENT;
            continue;
        }
        if (current && same_document(current, change.doc))
            return SendResult::ALREADY_THERE;
        // The server has no such document. Only a change known to have started from nothing may be
        // inserted; an edit of a document that has since been removed must not bring it back
        // unasked.
        if (!current) {
            // A new document goes in by its id, so a second try finds it.
            if (!change.before_known || change.before)
                return SendResult::NOT_SENT;
            try {
                server.insert_one(document_to_send(server, change, std::nullopt));
                return SendResult::SENT;
            } catch (const DuplicateKeyError&) {
                // The key was taken between the read and the insert. The next round reads again:
                // an equal document gives ALREADY_THERE, and a different one gives NOT_SENT
                // because the change had no starting value.
                continue;
            }
        }
        // Bookkeeping fields are ignored here, so a server document that differs from the starting
        // value only in `last_login` still lets the change through.
        if (!change.before_known || !change.before || !same_document(current, change.before))
            return SendResult::NOT_SENT;
        // Replaced only while the server still holds what was read.
        if (server.replace_one(Document(*current), document_to_send(server, change, current)).matched_count >
            0)
            return SendResult::SENT;
    }
    // Both rounds lost to another writer, so the change waits like any outdated one.
    return SendResult::NOT_SENT;
}

// Refuses group administrators whatever their center, and refuses everyone when no center is
// signed in. The empty check matters because an actor without a center would otherwise equal an
// empty center_id.
bool may_decide(const ActorScope& actor, const QString& center_id) {
    return !is_group_admin(actor.role) && !center_id.isEmpty() && actor.center_id == center_id;
}

const QString CHOICE_REFUSED = QStringLiteral("Bạn không có quyền quyết định thay đổi này.");

// Choices are made for the signed-in center, whose changes the dialog lists.
QString change_center() {
    return session_center_id();
}

// An empty kept_file means the change came from the copy's own marks; otherwise it is taken out of
// the file it was read from. Call it only once the change is written or given up, as nothing here
// can restore it.
void forget_change(const UnsentChange& unsent) {
    if (unsent.kept_file.isEmpty())
        get_sqlite_connection()->clear_local_changes({unsent.change});
    else
        remove_kept_change(unsent.kept_file, unsent.change);
}

// The copy no longer matches the server (it holds values the server does
// not, or lacks what was just written there): it is at no version until the
// next sync replaces it. A write to the server also moves the server's
// version, so that other devices download it; a change found already written
// does too, as its write may have been cut off before that.
void after_writes(const QString& center_id, const QString& collection, bool server_written) {
    // Done before the server's version is moved, so that the copy is already due for replacement
    // if the bump throws. The bump's expected_local of 0 is the value set here.
    set_local_data_version(0);
    if (!server_written)
        return;
    BumpOptions bump;
    bump.collection_name = collection;
    bump.expected_local = 0;
    bump_data_version(center_id, bump);
}

QString field_label(const QString& key) {
    static const QHash<QString, QString> LABELS = {
        {QStringLiteral("full_name"), QStringLiteral("Họ tên")},
        {QStringLiteral("phone"), QStringLiteral("Số điện thoại")},
        {QStringLiteral("email"), QStringLiteral("Email")},
        {QStringLiteral("address"), QStringLiteral("Địa chỉ")},
        {QStringLiteral("date_of_birth"), QStringLiteral("Ngày sinh")},
        {QStringLiteral("parent_name"), QStringLiteral("Phụ huynh")},
        {QStringLiteral("parent_phone"), QStringLiteral("SĐT phụ huynh")},
        {QStringLiteral("note"), QStringLiteral("Ghi chú")},
        {QStringLiteral("notes"), QStringLiteral("Ghi chú")},
        {QStringLiteral("status"), QStringLiteral("Trạng thái")},
        {QStringLiteral("amount"), QStringLiteral("Số tiền")},
        {QStringLiteral("paid_amount"), QStringLiteral("Đã đóng")},
        {QStringLiteral("payment_method"), QStringLiteral("Hình thức thanh toán")},
        {QStringLiteral("paid_at"), QStringLiteral("Ngày đóng")},
        {QStringLiteral("is_active"), QStringLiteral("Đang hoạt động")},
        {QStringLiteral("current_class_id"), QStringLiteral("Lớp hiện tại")},
        {QStringLiteral("name"), QStringLiteral("Tên")},
        {QStringLiteral("created_at"), QStringLiteral("Ngày tạo")},
    };
    // A field without a label is shown under its stored name.
    return LABELS.value(key, key);
}

// A value as the screens show it: money grouped with its unit, the stored
// words of statuses and payment methods in Vietnamese.
QString value_text(const QString& key, const Value* value) {
    static const QStringList MONEY = {QStringLiteral("amount"), QStringLiteral("paid_amount"),
                                      QStringLiteral("monthly_fee"), QStringLiteral("discount_amount")};
    static const QHash<QString, QString> WORDS = {
        {QStringLiteral("paid"), QStringLiteral("Đã đóng")},
        {QStringLiteral("partial"), QStringLiteral("Đóng một phần")},
        {QStringLiteral("unpaid"), QStringLiteral("Chưa đóng")},
        {QStringLiteral("exempt"), QStringLiteral("Miễn")},
        {QStringLiteral("cash"), QStringLiteral("Tiền mặt")},
        {QStringLiteral("transfer"), QStringLiteral("Chuyển khoản")},
    };
    // A missing field and a stored null look the same on screen.
    if (!value || value->is_null())
        return QStringLiteral("(trống)");
    if (MONEY.contains(key) && value->is_number())
        return format_money_vnd(*value);
    if ((key == u"status" || key == u"payment_method") && value->is_string())
        return WORDS.value(value->as_string(), value->as_string());
    // The value is wrapped as a document for dump_json, then the wrapping is cut off: `{"v":` is 5
    // characters and the closing brace 1. So `{"v":[1,2]}` becomes `[1,2]`. This needs output
    // without spaces; a change to the format or to the key `v` must change the 5 too.
    if (value->is_document() || value->is_array())
        return QString::fromUtf8(dump_json(Document{{QStringLiteral("v"), *value}})).mid(5).chopped(1);
    return value->text();
}

}  // namespace

// Replaces the earlier callback; an empty function turns the calls off. A call already under way
// on another thread works on its own copy and may still run the old callback after this returns.
void set_local_change_sent_hook(std::function<void(const SqliteStore::LocalChange&)> hook) {
    QMutexLocker lock(&hook_mutex());
    sent_hook() = std::move(hook);
}

QString describe_change(const SqliteStore::LocalChange& change) {
    static const QHash<QString, QString> KINDS = {
        {QStringLiteral("students"), QStringLiteral("Học viên")},
        {QStringLiteral("tuition_bills"), QStringLiteral("Học phí")},
        {QStringLiteral("classrooms"), QStringLiteral("Lớp học")},
        {QStringLiteral("attendance_sessions"), QStringLiteral("Điểm danh")},
        {QStringLiteral("grade_entries"), QStringLiteral("Điểm")},
        {QStringLiteral("expenses"), QStringLiteral("Chi phí")},
        {QStringLiteral("teacher_profiles"), QStringLiteral("Giáo viên")},
        {QStringLiteral("staff_profiles"), QStringLiteral("Nhân viên")},
        {QStringLiteral("users"), QStringLiteral("Tài khoản")},
        {QStringLiteral("audit_logs"), QStringLiteral("Nhật ký")},
    };
    const QString kind = KINDS.value(change.collection, change.collection);
    // A deletion can have an empty document, so the name is then taken from the state before it.
    const Document& doc = change.doc.empty() && change.before ? *change.before : change.doc;
    // The first of these fields with text in it gives the name, so their order matters. A
    // classroom whose `name` is A1 reads `Lớp học «A1»`; with none of them filled the id is shown
    // instead.
    for (const char* field : {"full_name", "student_name", "name", "class_name", "title", "code", "username"})
        if (const QString name = doc.value(QString::fromLatin1(field)).text().trimmed(); !name.isEmpty())
            return kind + QStringLiteral(" «") + name + QStringLiteral("»");
    return kind + QStringLiteral(" (mã ") + change.doc_id + u')';
}

// Builds the rows that set this device's value beside the server's. A deletion gives a single row
// saying whether the server still has the record; any other change gives one row for each field
// that differs.
std::vector<ChangedField> changed_fields(const UnsentChange& unsent) {
    std::vector<ChangedField> fields;
    const Document local = unsent.change.deleted ? Document() : serialize_doc(unsent.change.doc);
    const Document server = unsent.server ? serialize_doc(*unsent.server) : Document();
    if (unsent.change.deleted) {
        fields.push_back({QStringLiteral("_deleted"), QStringLiteral("(xóa bản ghi)"),
                          QStringLiteral("đã xóa trên máy này"),
                          unsent.server ? QStringLiteral("vẫn còn") : QStringLiteral("không có")});
        return fields;
    }
    // Local fields come first in their own order, followed by those found only on the server, so a
    // field missing on either side still gets its row.
    QStringList keys;
    for (const auto& [key, value] : local)
        keys.append(key);
    for (const auto& [key, value] : server)
        if (!keys.contains(key))
            keys.append(key);
    for (const QString& key : keys) {
        // `updated_at` is left out here although same_fields does compare it. A change can thus be
        // unsent and still give no rows, when that time is all that differs.
        if (key == u"_id" || key == u"updated_at" || BOOKKEEPING_FIELDS.contains(key) ||
            SECRET_FIELDS.contains(key))
            continue;
        const Value* mine = local.find(key);
        const Value* theirs = server.find(key);
        if (mine && theirs && same_value(*mine, *theirs))
            continue;
        if (!mine && !theirs)
            continue;
        // A server without the record is told apart from a record whose field is empty: the first
        // reads `(không có bản ghi)`, the second `(trống)`.
        fields.push_back({key, field_label(key), value_text(key, mine),
                          unsent.server ? value_text(key, theirs) : QStringLiteral("(không có bản ghi)")});
    }
    return fields;
}

// Answers from this device alone, without asking the server. The copy's marks count only if the
// copy belongs to the center asked about; the kept files are read only when those marks have not
// already settled the answer.
bool LocalChangeSender::has_pending(const QString& center_id) {
    const std::shared_ptr<SqliteStore> store = get_sqlite_connection();
    if (store->get_meta(QStringLiteral("center_id")).trimmed() == center_id.trimmed() &&
        store->has_local_changes())
        return true;
    return !read_kept_files(center_id).empty();
}

// Tries each pending change once and returns how many were written and which could not be. An
// empty center gives an empty outcome before any store is opened. An exception stops the run, but
// changes already forgotten stay done and the others remain pending for the next call.
SendOutcome LocalChangeSender::send_pending(const QString& center_id_in) {
    const QString center_id = center_id_in.trimmed();
    SendOutcome outcome;
    if (center_id.isEmpty())
        return outcome;
    const std::shared_ptr<SqliteStore> store = get_sqlite_connection();
    const std::shared_ptr<Database> server = get_mongo_database();

    // Gathered in full before anything is sent, because forget_change alters the marks and files
    // these come from. The copy's changes go first, then those of each kept file.
    std::vector<UnsentChange> pending;
    if (store->get_meta(QStringLiteral("center_id")).trimmed() == center_id)
        for (SqliteStore::LocalChange& change : store->local_changes())
            pending.push_back({std::move(change), {}, std::nullopt});
    for (KeptFile& file : read_kept_files(center_id))
        for (SqliteStore::LocalChange& change : file.changes)
            pending.push_back({std::move(change), file.path, std::nullopt});
    if (pending.empty())
        return outcome;

    QString last_collection;
    bool wrote = false;
    bool copy_differs = false;
    // Only the copy's own marks make it differ: a kept file's change that
    // waits touches neither the copy nor the server, however often a sync
    // finds it still waiting.
    const auto settle = [&] {
        if (wrote || copy_differs)
            after_writes(center_id, last_collection, wrote);
    };
    // Settling runs on both ways out. If the third change throws, the first two may already be on
    // the server, and without the call in the handler the versions would not show it.
    try {
        for (UnsentChange& item : pending) {
            const std::shared_ptr<Collection> collection = server->collection(item.change.collection);
            const SendResult result = send_conditionally(*collection, item.change);
            if (result == SendResult::NOT_SENT) {
                // Read again after the refusal, so the caller gets the document the change now
                // conflicts with, or nothing if the server has none.
                item.server = collection->find_one(id_filter(item.change.doc_id));
                copy_differs |= item.kept_file.isEmpty();
                outcome.unsent.push_back(item);
                continue;
            }
            // Set before the callback, the logging and the forgetting, so that a throw from one of
            // them still makes settle move the server's version.
            wrote = true;
            const bool is_audit_entry = item.change.collection == u"audit_logs";
            // Only the last collection that is not the audit log is named to the version bump.
            // When nothing but audit entries went through, the name stays empty.
            if (!is_audit_entry)
                last_collection = item.change.collection;
            // The callback runs only for a write made in this run, not for a change found already
            // on the server.
            if (result == SendResult::SENT)
                call_sent_hook(item.change);
            // An audit entry made offline is its own record.
            if (!is_audit_entry)
                log_sent(
                    *server, center_id, item.change,
                    result == SendResult::SENT ? QStringLiteral("sent") : QStringLiteral("found_on_server"));
            // The mark goes only after the write it stands for.
            forget_change(item);
            // Changes found on the server are in neither figure: they are not counted as sent, nor
            // listed as unsent.
            if (result == SendResult::SENT)
                ++outcome.sent;
        }
    } catch (...) {
        settle();
        throw;
    }
    settle();
    if (outcome.sent > 0 || !outcome.unsent.empty())
        qCInfo(lc_sync, "Local-mode changes: %lld sent, %lld not sent", outcome.sent,
               qint64(outcome.unsent.size()));
    return outcome;
}

// Lists what is pending without trying to send it, each change paired with the server's document
// as it is now. That costs one server read per change. The order is the same as in send_pending.
std::vector<UnsentChange> LocalChangeSender::unsent_changes(const QString& center_id_in) {
    const QString center_id = center_id_in.trimmed();
    std::vector<UnsentChange> unsent;
    if (center_id.isEmpty())
        return unsent;
    const std::shared_ptr<Database> server = get_mongo_database();
    const auto add = [&](const SqliteStore::LocalChange& change, const QString& file) {
        unsent.push_back(
            {change, file, server->collection(change.collection)->find_one(id_filter(change.doc_id))});
    };
    const std::shared_ptr<SqliteStore> store = get_sqlite_connection();
    if (store->get_meta(QStringLiteral("center_id")).trimmed() == center_id)
        for (const SqliteStore::LocalChange& change : store->local_changes())
            add(change, {});
    for (const KeptFile& file : read_kept_files(center_id))
        for (const SqliteStore::LocalChange& change : file.changes)
            add(change, file.path);
    return unsent;
}

// Carries out the user's choice to let this device's value win. Unlike send_conditionally it does
// not compare with the starting value, so whatever the server holds under that id is overwritten
// or deleted.
ServiceResult LocalChangeSender::send_anyway(const ActorScope& actor, const UnsentChange& unsent) {
    const QString center_id = change_center();
    if (!may_decide(actor, center_id))
        return ServiceResult::failure(CHOICE_REFUSED);
    try {
        const std::shared_ptr<Database> server = get_mongo_database();
        const std::shared_ptr<Collection> collection = server->collection(unsent.change.collection);
        const Document filter = id_filter(unsent.change.doc_id);
        const std::optional<Document> current = collection->find_one(filter);
        if (unsent.change.deleted) {
            // The deleted count is not looked at: a document already gone is the wanted result
            // too.
            collection->delete_one(filter);
        } else {
            UpdateOptions upsert;
            // Puts the document back if the server has lost it since; a plain replace would match
            // nothing and store nothing.
            upsert.upsert = true;
            collection->replace_one(filter, document_to_send(*collection, unsent.change, current), upsert);
        }
        log_sent(*server, center_id, unsent.change, QStringLiteral("sent_by_choice"));
        forget_change(unsent);
        after_writes(center_id,
                     unsent.change.collection == u"audit_logs" ? QString() : unsent.change.collection, true);
        return ServiceResult::success(QStringLiteral("Đã gửi lên máy chủ: ") +
                                      describe_change(unsent.change));
    } catch (...) {
        // Covers the logging, forgetting and version steps as well, so a failure result does not
        // prove that the server was left untouched.
        return ServiceResult::failure(QStringLiteral("Không gửi được thay đổi lên máy chủ: ") +
                                      exception_text(std::current_exception()));
    }
}

// Gives the change up without writing to the server, so the server's version stays as it is and
// other devices have nothing to download.
ServiceResult LocalChangeSender::drop(const ActorScope& actor, const UnsentChange& unsent) {
    const QString center_id = change_center();
    if (!may_decide(actor, center_id))
        return ServiceResult::failure(CHOICE_REFUSED);
    try {
        forget_change(unsent);
        // A change from a kept file is not held by a mark in the copy, so dropping it gives no
        // reason to download the copy again.
        if (unsent.kept_file.isEmpty())
            set_local_data_version(0);  // the copy still holds the dropped value
        return ServiceResult::success(QStringLiteral("Đã bỏ thay đổi: ") + describe_change(unsent.change));
    } catch (...) {
        return ServiceResult::failure(QStringLiteral("Không bỏ được thay đổi: ") +
                                      exception_text(std::current_exception()));
    }
}
