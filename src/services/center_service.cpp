/*
 * Creates, edits, locks, deletes and upgrades centers, and counts what a center holds. The writing
 * calls that return a ServiceResult test the actor's rights first, then look up or validate their
 * target, then write, and leave an audit entry after the write succeeded. Steps that span several
 * documents run in an order that can be undone or repeated: creation removes the center again when
 * its administrator cannot be stored, deletion locks first and removes the center document last,
 * and the campus upgrade sets its flag last. The local copy is touched only by creation and
 * deletion, after the main writes, and errors there are logged without changing the result.
 */
#include "services/center_service.h"

#include "access/passwords.h"
#include "core/center_id.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "db/connection.h"
#include "db/local/sqlite_store.h"
#include "diagnostics/logging.h"
#include "files/file_manager.h"
#include "models/bank_accounts.h"
#include "models/branch.h"
#include "models/user.h"
#include "services/center_codes.h"
#include "services/center_scope.h"
#include "services/local_changes_keeper.h"
#include "sync/data_version.h"
#include "utils/validators.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <filesystem>

TESMORA_LOGGING_CATEGORY(lc_center_service, "tesmora.services")

namespace {

// Files every audit entry written below under one module name, so the history of centers can be
// found together.
const QString CENTER_AUDIT_MODULE = QStringLiteral("centers");

// The fields a center update may write; everything else in a change map is dropped.
const QStringList& updatable_fields() {
    // Built once, on the first call. The code, the lock and the campus flag are left out on
    // purpose: a map with "name" and "is_locked" changes the name and leaves the lock as it was. A
    // new editable field has no effect in update_center until it is listed here.
    static const QStringList FIELDS{
        QStringLiteral("name"),
        QStringLiteral("email"),
        QStringLiteral("phone"),
        QStringLiteral("address"),
        QStringLiteral("website"),
        QStringLiteral("bank_bin"),
        QStringLiteral("tax_code"),
        QStringLiteral("bank_info"),
        QStringLiteral("bank_name"),
        QStringLiteral("logo_path"),
        QStringLiteral("report_info"),
        QStringLiteral("bank_accounts"),
        QStringLiteral("tax_authority"),
        QStringLiteral("representative"),
        QStringLiteral("signature_path"),
        QStringLiteral("bank_account_holder"),
        QStringLiteral("bank_account_number"),
        QStringLiteral("last_receipt_number"),
    };
    return FIELDS;
}

// Used both by the check before the insert and by the handler for a duplicate key, so the operator
// reads the same words whichever of the two notices the clash.
const QString CODE_TAKEN = QStringLiteral("Mã trung tâm đã tồn tại.");
// Like the code message, shared by the early check and by the duplicate key branch of the
// administrator insert.
const QString ADMIN_USERNAME_TAKEN = QStringLiteral("Tên đăng nhập admin đã tồn tại.");
const QString ADMIN_EMAIL_TAKEN =
    QStringLiteral("Email đã được dùng cho tài khoản khác. Hãy dùng email khác.");

// Turns a caught exception of unknown type into log text by throwing it again and sorting it by
// type. The pointer must not be null, so it is called with std::current_exception() from inside a
// catch block.
QString error_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The path with every existing link resolved, the rest as written; empty when
// it cannot be worked out.
QString resolved_path(const QString& path) {
    // With an error code the file system reports failures such as a link loop through ec instead
    // of throwing, and the function can answer with an empty path.
    std::error_code ec;
    // weakly_canonical accepts a path whose last parts do not exist yet, where canonical would
    // fail. A relative path is first made absolute against the process's working directory.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(
        std::filesystem::path(QFileInfo(path).absoluteFilePath().toStdString()), ec);
    if (ec)
        return {};
    // cleanPath gives both sides of the later prefix test the same form: forward slashes and no
    // trailing one.
    return QDir::cleanPath(QString::fromStdString(resolved.string()));
}

// A logo or signature the center points to must lie in the data folder: the
// reports print it, and a path elsewhere (or one leaving the folder through
// ".." or a link) would not travel with the center's data.
std::optional<QString> check_data_file_path(const Document& changes, QStringView field,
                                            const QString& label) {
    // A field that is absent, null or blank passes, which lets an edit clear the logo or signature
    // and lets other edits go through without a data folder.
    const Value* value = changes.find(field);
    if (!value || value->is_null() || value->text().trimmed().isEmpty())
        return std::nullopt;
    const QString refusal = QStringLiteral("Đường dẫn %1 phải nằm trong thư mục dữ liệu.").arg(label);
    // Without a configured root there is nothing to compare against, so a path that is not blank
    // is refused with a message of its own.
    const QString root = FileManager::instance().data_root();
    if (root.isEmpty())
        return QStringLiteral("Chưa cấu hình thư mục dữ liệu nên không thể lưu %1.").arg(label);
    // Both the file and the root are resolved. If only one were, a data folder that is itself
    // reached through a link would never match its own files.
    const QString path = resolved_path(value->text().trimmed());
    const QString folder = resolved_path(root);
    // The slash closes the folder name: with the root /srv/data, /srv/data/logo.png passes while
    // /srv/database/logo.png and /srv/data itself are refused. A path that could not be resolved
    // counts as outside.
    if (path.isEmpty() || folder.isEmpty() || !path.startsWith(folder + u'/'))
        return refusal;
    return std::nullopt;
}

// Cleans an edited account list and keeps the older single-account fields
// equal to its default account.
void clean_bank_accounts(Document& kept) {
    // An edit without an account list leaves the map alone, so single-account fields sent by
    // themselves are stored as given.
    const Value* edited = kept.find(u"bank_accounts");
    if (!edited)
        return;
    // The cleaned list is what gets stored; the loop below reads it back into typed accounts only
    // to derive the older fields from the same data.
    const Array saved = bank_accounts_for_save(edited->as_array());
    std::vector<BankAccount> accounts;
    for (const Value& entry : saved)
        if (std::optional<BankAccount> account = normalize_bank_account(entry))
            accounts.push_back(*account);
    // The list and the derived fields are set after the caller's values, so they win over
    // single-account fields sent in the same map. Their keys do not pass the updatable_fields
    // filter again.
    kept.set(QStringLiteral("bank_accounts"), saved);
    for (const auto& [key, value] : sync_legacy_bank_fields(accounts))
        kept.set(key, value);
}

// Keeps both conditions as separate entries of an $and. Merging the maps instead would lose one
// side when both use the same key, for example $or.
Document and_filter(const Document& a, const Document& b) {
    return Document{{QStringLiteral("$and"), Array{a, b}}};
}

// The collections whose records belong to one campus once the center has
// several. A holiday of no campus applies to every campus and stays so, and
// an account of no campus is one that every campus reaches.
const QStringList& campus_record_collections() {
    // assign_unplaced_records walks this list during the campus upgrade. A collection with a
    // branch_id that is missing here keeps its older records without a campus.
    static const QStringList names = {
        QStringLiteral("teacher_profiles"),
        QStringLiteral("staff_profiles"),
        QStringLiteral("students"),
        QStringLiteral("classrooms"),
        QStringLiteral("schedule_slots"),
        QStringLiteral("rooms"),
        QStringLiteral("class_transfers"),
        QStringLiteral("class_leaves"),
        QStringLiteral("tuition_adjustments"),
        QStringLiteral("tuition_bills"),
        QStringLiteral("class_proposals"),
        QStringLiteral("class_curriculum_sessions"),
        QStringLiteral("curriculum_plans"),
        QStringLiteral("attendance_sessions"),
        QStringLiteral("grade_entries"),
        QStringLiteral("placement_records"),
        QStringLiteral("inventory_products"),
        QStringLiteral("inventory_receipts"),
        QStringLiteral("inventory_issues"),
        QStringLiteral("expenses"),
        QStringLiteral("tuition_notices"),
    };
    return names;
}

// Gives every record of the center that has no campus the campus.
void assign_unplaced_records(const ObjectId& center, const ObjectId& campus) {
    // Records without a campus come in more than one form: in MongoDB equality with null matches a
    // null and also an absent field, and the second branch adds an empty text.
    const Document no_campus{
        {QStringLiteral("$or"), Array{Document{{QStringLiteral("branch_id"), Value()}},
                                      Document{{QStringLiteral("branch_id"), QString()}}}}};
    // The center condition is what keeps the update from reaching records of other centers, as the
    // campus condition alone would match theirs too.
    const Document filter = and_filter(center_id_filter(center), no_campus);
    for (const QString& name : campus_record_collections())
        BaseRepository(name).update_many(filter, Document{{QStringLiteral("branch_id"), campus}},
                                         center.hex());
}

}  // namespace

// One filter serves all collections. If three collections in turn delete 12 documents, delete none
// and throw, the result holds a single count of 12 and a single failed name. Callers must look at
// failed, because no exception tells them that something was left over.
ScopedDeletion delete_center_scoped_data(Database& database, const ObjectId& center_id) {
    ScopedDeletion result;
    const Document filter = center_id_filter(center_id);
    for (const QString& name : CENTER_ID_COLLECTIONS) {
        // The try sits inside the loop, so an error costs one collection and not the ones after
        // it. Running the deletion again is harmless for those already emptied, as they simply
        // match nothing.
        try {
            const qint64 deleted = database.collection(name)->delete_many(filter).deleted_count;
            if (deleted > 0)
                result.deleted.insert(name, deleted);
        } catch (...) {
            qCCritical(lc_center_service, "Deleting the center's %s failed: %s", qUtf8Printable(name),
                       qUtf8Printable(error_text(std::current_exception())));
            result.failed.append(name);
        }
    }
    return result;
}

// An empty optional never equals a role, so an actor without one is refused like any other role.
// The caller gets the text and wraps it in a failure itself.
std::optional<QString> CenterService::_require_super_admin(std::optional<UserRole> actor_role) {
    if (actor_role == UserRole::SUPER_ADMIN)
        return std::nullopt;
    return QStringLiteral("Chỉ quản trị hệ thống mới được thực hiện thao tác này.");
}

std::optional<Document> CenterService::get_center(const QString& center_id) const {
    return _center_repo.find_by_id(Value(center_id));
}

std::vector<Document> CenterService::get_all_centers() const {
    // The limit applies after the sort, so with more than 2000 centers the last ones by name are
    // missing from the list.
    return _center_repo.find_all({}, 0, 2000, {{QStringLiteral("name"), 1}});
}

// Checks run from cheap to costly: role, required fields, formats, then lookups in the database.
// Nothing is written until all have passed. Then the center is stored, then its administrator, who
// needs the new center's id, and only after both come the version record and the audit entry.
ServiceResult CenterService::create_center(const QString& name, const QString& code,
                                           const QString& admin_username, const QString& admin_password,
                                           const QString& admin_full_name, const CenterDocFields& fields,
                                           const CenterActor& actor) {
    if (const std::optional<QString> refusal = _require_super_admin(actor.actor_role))
        return ServiceResult::failure(*refusal);
    const std::pair<QString, QString> required[] = {
        {name, QStringLiteral("Tên trung tâm")},
        {code, QStringLiteral("Mã trung tâm")},
        {admin_username, QStringLiteral("Tên đăng nhập admin")},
        {admin_password, QStringLiteral("Mật khẩu admin")},
        {admin_full_name, QStringLiteral("Họ tên admin")},
    };
    // Stops at the first empty value, so the order of the table above decides which message the
    // operator sees: without a name and a code, only the name is reported.
    for (const auto& [value, field] : required)
        if (std::optional<QString> error = validate_required(value, field))
            return ServiceResult::failure(*error);
    if (std::optional<QString> error = validate_email(fields.email))
        return ServiceResult::failure(*error);
    if (std::optional<QString> error = validate_phone(fields.phone))
        return ServiceResult::failure(*error);

    // Normalized before the format test, the lookup and the insert, so that all three work on the
    // same spelling.
    const QString center_code = normalize_center_code(code);
    if (!is_valid_center_code(center_code))
        return ServiceResult::failure(QStringLiteral("Mã trung tâm chỉ được chứa chữ in hoa, số, _ và -."));
    // These lookups give a precise message in the ordinary case but hold nothing reserved. Two
    // operators can both pass them, which is why the inserts below handle duplicate keys as well.
    if (_center_repo.code_exists(center_code))
        return ServiceResult::failure(CODE_TAKEN);
    if (_user_repo.username_exists(admin_username))
        return ServiceResult::failure(ADMIN_USERNAME_TAKEN);
    // A blank email skips the lookup, so a center without one is not compared with other accounts.
    if (!fields.email.trimmed().isEmpty() && _user_repo.email_exists(fields.email))
        return ServiceResult::failure(ADMIN_EMAIL_TAKEN);

    // Both documents go straight to the write database: a center nobody has
    // synced yet needs no counted writes, and its version record is made once,
    // at 1, when the creation succeeded (_bootstrap_new_center), so a failed
    // creation leaves no record behind either.
    const QString failed = QStringLiteral("Không thể tạo trung tâm. Vui lòng thử lại.");
    Document center = build_center_doc(name, center_code, fields);
    QString center_id;
    try {
        // The id is kept as text because the administrator's document, the removal after a failure
        // and the result all start from it.
        center_id = _center_repo.collection()->insert_one(center).inserted_id.text();
    } catch (const DuplicateKeyError&) {
        // Another operator took the code between the check and the insert.
        return ServiceResult::failure(CODE_TAKEN);
    } catch (const DatabaseError& e) {
        qCCritical(lc_center_service, "Storing the new center failed: %s", e.what());
        return ServiceResult::failure(failed);
    }

    // Only the hash of the password goes into the document. The administrator also takes over the
    // center's email, which is why that address was checked against the user accounts.
    Document admin = build_user_doc(admin_username, hash_password(admin_password), admin_full_name,
                                    UserRole::CENTER_ADMIN, {.center_id = center_id, .email = fields.email});
    try {
        _user_repo.collection()->insert_one(admin);
    } catch (const DatabaseError& e) {
        // No center may stay without its administrator.
        try {
            // Takes back the insert above, which no transaction covers. Without it the code would
            // stay taken by a center nobody can sign in to, and a second try would fail with
            // CODE_TAKEN.
            _center_repo.collection()->delete_one(
                Document{{QStringLiteral("_id"), *to_object_id(QStringView(center_id))}});
        } catch (const std::exception& removal) {
            // A failed removal is only logged. The operator still gets the reason the
            // administrator was refused, which the code below works out from the first error.
            qCCritical(lc_center_service, "Removing the center %s without an admin failed: %s",
                       qUtf8Printable(center_id), removal.what());
        }
        // Duplicates are told apart here and not in a catch of their own, so that the removal
        // above runs for every kind of database error.
        if (dynamic_cast<const DuplicateKeyError*>(&e)) {
            // The error text is the only hint at which unique field clashed. Email is tested
            // first, so a text holding both words is reported as an email clash; one naming only
            // username gives the username message, and one naming neither gets the general
            // message.
            const QString text = QString::fromUtf8(e.what()).toLower();
            if (text.contains(u"email"))
                return ServiceResult::failure(ADMIN_EMAIL_TAKEN);
            if (text.contains(u"username"))
                return ServiceResult::failure(ADMIN_USERNAME_TAKEN);
            return ServiceResult::failure(
                QStringLiteral("Tài khoản admin trùng dữ liệu đã có (username/email)."));
        }
        qCCritical(lc_center_service, "Storing the new center's admin failed: %s", e.what());
        return ServiceResult::failure(failed);
    }

    // Comes after both inserts because it copies the stored documents. It is noexcept and returns
    // nothing, so the creation counts as done whatever happens inside.
    _bootstrap_new_center(center_id);
    _audit.log(actor.actor_id, actor.actor_name, QStringLiteral("Tạo trung tâm %1 (%2)").arg(name, code),
               CENTER_AUDIT_MODULE, Document{{QStringLiteral("center_id"), center_id}});
    ServiceResult result = ServiceResult::success(QStringLiteral("Tạo trung tâm '%1' thành công.").arg(name));
    result.id = center_id;
    return result;
}

// Works in two stages: the version record first, in either mode, then the local copy, only when
// online and only when the copy is free or already this center's. Each early return leaves the
// copy as it was.
void CenterService::_bootstrap_new_center(const QString& center_id) noexcept {
    const QString id = center_id.trimmed();
    if (id.isEmpty())
        return;
    try {
        // Must stay before the mode test, otherwise a center created in local mode would get no
        // version record here.
        ensure_mongo_version(id);
        if (is_local_mode())
            return;
        // The copy names its center in this meta entry. Writing a second center into a copy that
        // belongs to another would mix the data of two centers.
        const QString copy_center = get_meta(QStringLiteral("center_id")).trimmed();
        if (!copy_center.isEmpty() && copy_center != id)
            return;  // the copy belongs to another center
        // An unnamed copy that already holds center users is in use too, so it is treated like one
        // that belongs to someone else.
        if (copy_center.isEmpty() && has_local_center_users())
            return;

        const ObjectId oid = *to_object_id(QStringView(id));
        auto server = get_mongo_database();
        // Reads the center back from the server, so the copy receives the document as stored, with
        // its id.
        if (std::optional<Document> center = server->collection(QStringLiteral("centers"))
                                                 ->find_one(Document{{QStringLiteral("_id"), oid}})) {
            // Added to the copied document only; the one on the server is not changed.
            if (document_center_id(*center).isEmpty())
                center->set(QStringLiteral("center_id"), id);
            upsert_document(QStringLiteral("centers"), *center);
        }
        // Brings over the accounts of the center, among them the administrator inserted a moment
        // ago.
        for (Document& user : server->collection(QStringLiteral("users"))->find(center_id_filter(oid)))
            upsert_document(QStringLiteral("users"), user);
        // The copy must count as behind, so the next sync fetches the whole center.
        if (get_meta(QStringLiteral("center_id")).trimmed() == id)
            set_local_data_version(0);
    } catch (...) {
        // Any exception ends here. One leaving a noexcept function would terminate the program
        // after the center was already created.
        qCWarning(lc_center_service, "Preparing the new center %s failed: %s", qUtf8Printable(id),
                  qUtf8Printable(error_text(std::current_exception())));
    }
}

// Filters the change map, checks rights, loads the center, checks file paths and cleans the
// accounts, in that order, then writes everything in a single update. A refusal at any step leaves
// the stored center unchanged.
ServiceResult CenterService::update_center(const QString& center_id, const Document& changes,
                                           const CenterActor& actor) {
    Document kept;
    for (const auto& [key, value] : changes) {
        if (updatable_fields().contains(key))
            kept.set(key, value);
    }
    // Also reached when the map held nothing but fields that may not be changed: a map with only
    // "code" ends up empty and is refused instead of reporting a success that changed nothing.
    if (kept.empty())
        return ServiceResult::failure(QStringLiteral("Không có thông tin cần cập nhật."));

    // Besides the operator only a center's owners and administrators edit its
    // details (the center information and settings screens are theirs); other
    // roles of the same center, and no role at all, are refused.
    if (actor.actor_role != UserRole::SUPER_ADMIN) {
        // The test for an empty id matters: without it an actor without a center would match an
        // empty center_id.
        const bool own_center = !actor.actor_center_id.trimmed().isEmpty() &&
                                actor.actor_center_id.trimmed() == center_id.trimmed();
        if (!own_center || !actor.actor_role || !OWNER_ROLES.contains(*actor.actor_role))
            return ServiceResult::failure(QStringLiteral("Không có quyền cập nhật trung tâm khác."));
    }

    // Read before the write, so the audit text below carries the old name even when the edit
    // renames the center.
    const std::optional<Document> center = _center_repo.find_by_id(Value(center_id));
    if (!center)
        return ServiceResult::failure(CENTER_NOT_FOUND);
    if (std::optional<QString> refusal = check_data_file_path(kept, u"logo_path", QStringLiteral("logo")))
        return ServiceResult::failure(*refusal);
    if (std::optional<QString> refusal =
            check_data_file_path(kept, u"signature_path", QStringLiteral("chữ ký")))
        return ServiceResult::failure(*refusal);
    // Runs before the update so that the account list and the fields derived from it reach the
    // database together.
    clean_bank_accounts(kept);
    if (!_center_repo.update(Value(center_id), kept))
        return ServiceResult::failure(QStringLiteral("Không thể cập nhật trung tâm."));

    // Logs kept and not the caller's map: the entry shows what was written, with dropped fields
    // gone and the bank fields in their cleaned form.
    _audit.log(actor.actor_id, actor.actor_name,
               QStringLiteral("Cập nhật trung tâm ") + (*center)[u"name"].text(), CENTER_AUDIT_MODULE, kept,
               center_id.trimmed());
    return ServiceResult::success(QStringLiteral("Cập nhật trung tâm thành công."));
}

// Writes the single field directly instead of going through update_center, so roles other than
// owners and administrators can store it for their own center, and no audit entry is made for each
// receipt.
void CenterService::remember_last_receipt_number(const ActorScope& actor, const QString& center_id,
                                                 const QString& receipt_number) noexcept {
    const QString id = center_id.trimmed();
    const QString number = receipt_number.trimmed();
    if (id.isEmpty() || number.isEmpty())
        return;
    try {
        const std::optional<ObjectId> target = to_object_id(QStringView(id));
        const std::optional<ObjectId> own = to_object_id(QStringView(actor.center_id));
        // Compares parsed ids, so a difference in letter case does not matter. An id that cannot
        // be parsed on either side is refused for everyone but the operator.
        if (actor.role != UserRole::SUPER_ADMIN && (!target || !own || *target != *own)) {
            qCWarning(lc_center_service, "Refused to store a receipt number for another center");
            return;
        }
        _center_repo.update(Value(id), Document{{QStringLiteral("last_receipt_number"), number}});
    } catch (const std::exception& e) {
        qCWarning(lc_center_service, "Could not store the last receipt number: %s", e.what());
    } catch (...) {
        // Needed besides the handler above because the function is noexcept: an exception of
        // another type would otherwise end the program.
        qCWarning(lc_center_service, "Could not store the last receipt number");
    }
}

// The new state comes from the stored one, not from the caller, so two calls in a row bring the
// center back to where it started.
ServiceResult CenterService::toggle_lock(const QString& center_id, const CenterActor& actor) {
    if (const std::optional<QString> refusal = _require_super_admin(actor.actor_role))
        return ServiceResult::failure(*refusal);
    const std::optional<Document> center = _center_repo.find_by_id(Value(center_id));
    if (!center)
        return ServiceResult::failure(QStringLiteral("Không tìm thấy trung tâm."));

    // A missing, null or false flag counts as unlocked. A center that never had the field
    // therefore gets locked = true on the first call, and false on the next.
    const Value* current = center->find(u"is_locked");
    const bool locked = !(current && current->truthy());
    if (!_center_repo.lock_center(Value(center_id), locked))
        return ServiceResult::failure(QStringLiteral("Không thể thay đổi trạng thái trung tâm."));

    // From here on locked is the new state, so the texts name what was just done: true gives the
    // word for locking.
    const QString action = locked ? QStringLiteral("Khóa") : QStringLiteral("Mở khóa");
    _audit.log(actor.actor_id, actor.actor_name,
               action + QStringLiteral(" trung tâm ") + (*center)[u"name"].text(), CENTER_AUDIT_MODULE,
               Document{{QStringLiteral("is_locked"), locked}});
    return ServiceResult::success(QStringLiteral("Đã ") +
                                  (locked ? QStringLiteral("khóa") : QStringLiteral("mở khóa")) +
                                  QStringLiteral(" trung tâm."));
}

// Works from the outside in: lock, dependent documents, the center document, the local copy, the
// audit entry. As long as the center document exists the deletion can be started again, so it must
// go after everything that refers to it.
ServiceResult CenterService::delete_center(const QString& center_id, const CenterActor& actor) {
    if (const std::optional<QString> refusal = _require_super_admin(actor.actor_role))
        return ServiceResult::failure(*refusal);
    // The server still holds the center, so the next sync would bring it back
    // while the screen had said it was gone.
    if (is_local_mode())
        return ServiceResult::failure(QStringLiteral(
            "Không thể xóa trung tâm khi đang dùng dữ liệu trên thiết bị: máy chủ vẫn giữ trung tâm và sẽ "
            "khôi phục nó ở lần đồng bộ tiếp theo. Hãy kết nối máy chủ rồi thử lại."));
    const std::optional<Document> center = _center_repo.find_by_id(Value(center_id));
    const std::optional<ObjectId> oid = to_object_id(QStringView(center_id.trimmed()));
    if (!center || !oid)
        return ServiceResult::failure(CENTER_NOT_FOUND);
    // The id in its one hex form, without blanks or capitals from the caller. The comparison with
    // the local copy's center below depends on that form.
    const QString id = oid->hex();
    const QString name = (*center)[u"name"].text();
    const QString failed = QStringLiteral("Không thể xóa trung tâm.");

    // Locked first: nobody signs in to or writes into a center half deleted.
    try {
        // A database error at this point ends the call before any document was deleted.
        _center_repo.lock_center(Value(*oid), true);
    } catch (const DatabaseError& e) {
        qCCritical(lc_center_service, "Locking the center before deletion failed: %s", e.what());
        return ServiceResult::failure(failed);
    }

    // Goes to the server database directly, which is why local mode was refused above.
    const ScopedDeletion deletion = delete_center_scoped_data(*get_mongo_database(), *oid);
    qint64 extra = 0;
    Document counts;
    // Adds up the total for the message and keeps the single counts for the audit entry: 40
    // students and 3 rooms give 43 in the text and two separate numbers in the log.
    for (auto it = deletion.deleted.cbegin(); it != deletion.deleted.cend(); ++it) {
        extra += it.value();
        counts.set(it.key(), it.value());
    }
    if (!deletion.failed.isEmpty()) {
        // The center stays, locked, so the deletion can be run again.
        return ServiceResult::failure(
            QStringLiteral("Không thể xóa hết dữ liệu của trung tâm (lỗi ở: %1). Trung tâm vẫn được giữ lại "
                           "và đang bị khóa; hãy thử xóa lại.")
                .arg(deletion.failed.join(QStringLiteral(", "))));
    }

    // Straight on the server: a counted delete would make the version record again.
    try {
        // A count of 0 means the document was no longer there, for instance because another
        // operator deleted the center meanwhile; this call then does not claim the deletion as its
        // own.
        if (_center_repo.collection()->delete_one(Document{{QStringLiteral("_id"), *oid}}).deleted_count == 0)
            return ServiceResult::failure(failed);
    } catch (const DatabaseError& e) {
        qCCritical(lc_center_service, "Deleting the center document failed: %s", e.what());
        return ServiceResult::failure(failed);
    }
    // The server no longer has the center by now, so trouble with the local copy is logged and
    // does not turn the result into a failure.
    try {
        // Only a wipe of the copy's own center drops its local-mode writes
        // (they are kept in a file first, or the copy stays as it is); the
        // wipe of another center leaves them, and the copy, alone.
        if (get_meta(QStringLiteral("center_id")).trimmed() != id)
            wipe_local_center(id);
        else if (const ServiceResult kept = keep_local_changes(nullptr, KeepReason::CENTER_DELETED); kept.ok)
            wipe_local_center(id);
        else
            qCWarning(lc_center_service, "Local copy not wiped: %s", qUtf8Printable(kept.message));
    } catch (...) {
        qCWarning(lc_center_service, "Wiping the local copy of the center failed: %s",
                  qUtf8Printable(error_text(std::current_exception())));
    }
    // Versions cached before the deletion must not go on answering for a center that is gone.
    invalidate_version_cache();

    // Uses the name and code read at the start, as the document can no longer be fetched. The
    // counts are the lasting record of what was removed.
    _audit.log(
        actor.actor_id, actor.actor_name,
        QStringLiteral("Xóa trung tâm ") + name + QStringLiteral(" (") + (*center)[u"code"].text() + u')',
        CENTER_AUDIT_MODULE,
        Document{{QStringLiteral("center_id"), id}, {QStringLiteral("deleted_collections"), counts}});
    const QString suffix = extra > 0 ? QStringLiteral(" và %1 bản ghi liên quan").arg(extra)
                                     : QStringLiteral(" và các tài khoản liên quan");
    return ServiceResult::success(QStringLiteral("Đã xóa trung tâm '") + name + u'\'' + suffix +
                                  QStringLiteral(". Các file trong thư mục dữ liệu vẫn được giữ trên máy."));
}

// Finds or makes the default campus, binds administrators and then older records to it, and sets
// the flag last. Until the flag is set the call is not refused as already done, and each earlier
// step skips what a former run completed.
ServiceResult CenterService::upgrade_to_multi_campus(const QString& center_id, const CenterActor& actor) {
    if (const std::optional<QString> refusal = _require_super_admin(actor.actor_role))
        return ServiceResult::failure(*refusal);
    const std::optional<Document> center = _center_repo.find_by_id(Value(center_id));
    const std::optional<ObjectId> oid = to_object_id(QStringView(center_id.trimmed()));
    if (!center || !oid)
        return ServiceResult::failure(CENTER_NOT_FOUND);
    // A center without the field counts as not upgraded yet.
    const Value* flag = center->find(u"multi_campus");
    if (flag && flag->truthy())
        return ServiceResult::failure(QStringLiteral("Trung tâm đã được nâng cấp nhiều cơ sở."));
    const QString id = oid->hex();

    QString default_branch;
    const std::vector<Document> campuses = _branch_repo.find_by_center(id);
    // Reuses the first campus found. This keeps a second run after an interruption from adding
    // another main campus.
    if (!campuses.empty()) {
        default_branch = campuses.front()[u"_id"].text();
    } else {
        // The main campus starts with the center's own address and phone; later changes to the
        // center do not pass through here.
        Document campus = build_branch_doc(id, QStringLiteral("Cơ sở chính"), QStringLiteral("MAIN"),
                                           (*center)[u"address"].text(), (*center)[u"phone"].text());
        default_branch = _branch_repo.insert(campus);
    }

    // Matches only owners and administrators without a campus, so an account already bound to
    // another campus keeps it.
    const Document unbound{{QStringLiteral("role"),
                            Document{{QStringLiteral("$in"), Array{role_value(UserRole::CENTER_ADMIN),
                                                                   role_value(UserRole::CENTER_OWNER)}}}},
                           {QStringLiteral("branch_id"), Value()}};
    // The campus is stored as an ObjectId and not as text, the same form assign_unplaced_records
    // gives to the records.
    for (const Document& user : _user_repo.find_all(and_filter(center_id_filter(*oid), unbound)))
        _user_repo.update(user[u"_id"], Document{{QStringLiteral("branch_id"),
                                                  *to_object_id(QStringView(default_branch))}});

    // Once the center has campuses, a record of no campus is out of reach
    // of every campus-bound account, the administrators bound just now
    // included: what the center holds from before belongs to the default
    // campus. Done before the flag is set, and only to records still without
    // a campus, so an upgrade that stops halfway is finished by running it
    // again.
    assign_unplaced_records(*oid, *to_object_id(QStringView(default_branch)));

    // This write makes the upgrade final: afterwards the test near the top refuses another run, so
    // nothing that still has to be done may come after it except the audit entry.
    if (!_center_repo.update(Value(*oid), Document{{QStringLiteral("multi_campus"), true},
                                                   {QStringLiteral("multi_campus_at"), DateTime::now_utc()}}))
        return ServiceResult::failure(QStringLiteral("Không thể nâng cấp trung tâm."));

    _audit.log(
        actor.actor_id, actor.actor_name,
        QStringLiteral("Nâng cấp trung tâm %1 thành nhiều cơ sở").arg((*center)[u"name"].text()),
        CENTER_AUDIT_MODULE,
        Document{{QStringLiteral("center_id"), id}, {QStringLiteral("default_branch_id"), default_branch}},
        id);
    return ServiceResult::success(
        QStringLiteral("Đã nâng cấp trung tâm thành nhiều cơ sở. Admin hiện tại đã chuyển thành admin cơ sở. "
                       "Vui lòng tạo tài khoản Quản trị tổng."));
}

// Builds one filter for the center, narrows it to a campus if asked, and runs a separate count for
// each figure. Database errors are not caught here and reach the caller.
QMap<QString, qint64> CenterService::get_center_stats(const QString& center_id,
                                                      const QString& branch_id) const {
    QMap<QString, qint64> stats;
    // Puts in every key before the id is checked, so callers can read any of them even after the
    // early return. Keys that no count below assigns, such as revenue_month, stay 0.
    for (const char* key :
         {"total_students", "active_students", "total_teachers", "total_classes", "active_classes",
          "attendance_sessions", "grade_entries", "left_students", "new_students", "tuition_collected",
          "tuition_pending", "revenue_month", "expense_month", "profit", "teacher_income"})
        stats.insert(QString::fromLatin1(key), 0);
    const std::optional<ObjectId> oid = to_object_id(QStringView(center_id.trimmed()));
    if (!oid)
        return stats;

    Document scope = center_id_filter(*oid);
    // Only a valid campus id narrows the counts. An empty or malformed one leaves the filter on
    // the whole center, so the caller gets the center's totals and no error.
    if (const std::optional<ObjectId> branch = to_object_id(QStringView(branch_id.trimmed())))
        scope = and_filter(scope, Document{{QStringLiteral("branch_id"), either_id_form(*branch)}});
    // "Not false" instead of "true": a record without is_active counts as active.
    const Document active{{QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}}}};
    auto db = get_read_database();
    auto count = [&](const QString& collection, const Document& filter) {
        return db->collection(collection)->count_documents(filter);
    };
    const QString students = QStringLiteral("students");
    const QString classes = QStringLiteral("classrooms");
    stats[QStringLiteral("total_students")] = count(students, scope);
    stats[QStringLiteral("active_students")] = count(students, and_filter(scope, active));
    // Derived by subtraction, so both counts must be stored first: 120 students with 95 active
    // give 25 who left.
    stats[QStringLiteral("left_students")] =
        stats[QStringLiteral("total_students")] - stats[QStringLiteral("active_students")];
    // Unlike the student and class totals, this one leaves out inactive teachers.
    stats[QStringLiteral("total_teachers")] =
        count(QStringLiteral("teacher_profiles"), and_filter(scope, active));
    stats[QStringLiteral("total_classes")] = count(classes, scope);
    // A class counts when it is active and its status is not "finished"; one without any status is
    // included, since $ne also matches an absent field.
    stats[QStringLiteral("active_classes")] =
        count(classes, and_filter(and_filter(scope, active),
                                  Document{{QStringLiteral("class_status"),
                                            Document{{QStringLiteral("$ne"), QStringLiteral("finished")}}}}));
    stats[QStringLiteral("attendance_sessions")] = count(QStringLiteral("attendance_sessions"), scope);
    stats[QStringLiteral("grade_entries")] = count(QStringLiteral("grade_entries"), scope);
    return stats;
}

QString CenterService::allocate_unique_code(const QString& name, const QString& fallback) const {
    // The leading :: picks the free function from center_codes.h. Without it the name would
    // resolve to this member, which hides the free one.
    return ::allocate_unique_code(_center_repo, name, fallback);
}

QString CenterService::ensure_unique_code(const QString& code, const QString& name,
                                          const QString& fallback) const {
    // Needs the :: for the same reason; the member only adds the repository against which codes
    // are compared.
    return ::ensure_unique_code(_center_repo, code, name, fallback);
}
