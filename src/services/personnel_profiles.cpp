/*
 * Manages personnel profiles of one kind, where the kind given at construction supplies labels,
 * form fields, checklist keys and audit module, so the same code serves different kinds. A change
 * is first put to oversight_mutation_denied, and one to an existing profile then loads it through
 * get_profile, which checks access. A profile may be linked to a login account; toggling and
 * deleting handle the account before the profile, so a refusal there leaves the profile as it was.
 * Checklist flags and file paths are kept in two maps under the same keys, written one key at a
 * time and read together by the staff summary.
 */
#include "services/personnel_profiles.h"

#include "access/permissions.h"
#include "core/center_id.h"
#include "core/document_helpers.h"
#include "repositories/branch_repository.h"
#include "services/file_service.h"
#include "services/user_service.h"
#include "utils/money.h"

namespace {

const QString ACTIVE = QStringLiteral("is_active");
const QString CHECKLIST = QStringLiteral("document_checklist");
const QString FILES = QStringLiteral("document_files");

// Only a stored boolean false makes a profile inactive; a missing field or a value of another type
// counts as active. The filter in _list follows the same rule, and the two must stay in step.
bool profile_stored_active(const Document& profile) {
    const Value* value = profile.find(ACTIVE);
    return !(value && value->is_bool() && !value->as_bool());
}

bool is_true(const Value& flag) {
    return flag.is_bool() && flag.as_bool();
}

// A key that can stand as one segment of a stored path.
bool is_plain_key(const QString& key) {
    // Keys are joined into dotted paths, so a key "a.b" would be stored as a nested "a" holding
    // "b" instead of one flag, and a leading "$" is reserved for operators in MongoDB-style
    // updates.
    return !key.isEmpty() && !key.contains(u'.') && !key.startsWith(u'$');
}

UserActor account_actor(const ActorScope& actor) {
    // The accounts service records these steps under an empty actor name.
    return UserActor{.actor_id = actor.user_id,
                     .actor_name = {},
                     .actor_role = actor.role,
                     .actor_center_id = actor.center_id,
                     .actor_branch_id = actor.branch_id};
}

// The linked account's id when the account still exists.
QString live_account_id(const Document& profile) {
    const Value* link = profile.find(u"user_id");
    if (!link || link->is_null() || link->text().isEmpty())
        return {};
    const QString id = link->text();
    // A link to an account that no longer exists reads as no link, so toggling or deleting such a
    // profile skips the account step instead of failing on it.
    return UserService().get_user_by_id(id) ? id : QString();
}

}  // namespace

QStringList text_items(const Value& value) {
    QStringList out;
    // One text per entry in the stored order, with empty ones kept.
    for (const Value& item : value.as_array())
        out << item.text();
    return out;
}

Document profile_scope_filter(const ActorScope& actor, const QString& branch_id) {
    Document filter = build_scope_filter(actor);
    const bool may_pick_campus = is_center_owner(actor.role) || actor.role == UserRole::BRANCH_MANAGER;
    // A requested campus can only narrow the scope: it is ignored when the scope already fixes a
    // campus or an id, since setting it then could replace that limit. A campus id that cannot be
    // read leaves the filter as wide as the scope.
    if (may_pick_campus && !filter.contains(u"branch_id") && !filter.contains(u"_id")) {
        if (const std::optional<ObjectId> branch = to_object_id(QStringView(branch_id)))
            filter.set(QStringLiteral("branch_id"), either_id_form(*branch));
    }
    return filter;
}

// The service takes ownership of the repository. A non-null one is a precondition, as the methods
// dereference it directly.
PersonnelProfileService::PersonnelProfileService(PersonnelKind kind, std::unique_ptr<ProfileRepository> repo)
    : _kind(std::move(kind)), _repo(std::move(repo)) {}

std::vector<Document> PersonnelProfileService::_list(const ActorScope& actor, const QString& branch_id,
                                                     bool active_only) const {
    Document filter = profile_scope_filter(actor, branch_id);
    // Asks for "not false" rather than "true", so profiles stored without the field are listed as
    // active.
    if (active_only)
        filter.set(ACTIVE, Document{{QStringLiteral("$ne"), false}});
    return _repo->find_scoped(filter);
}

// A malformed id, an unknown profile and one outside the actor's reach all come back as nothing,
// so callers answer them with the same message and do not reveal which it was.
std::optional<Document> PersonnelProfileService::get_profile(const ActorScope& actor,
                                                             const QString& profile_id) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(profile_id));
    if (!id)
        return std::nullopt;
    std::optional<Document> doc = _repo->find_by_id(*id);
    if (!assert_branch_access(actor, doc))
        return std::nullopt;
    return doc;
}

// Returning nothing lets delete_profile go on; a text returned here would stop it before the
// account or the profile is touched, and would be shown as the reason.
std::optional<QString> PersonnelProfileService::_delete_guard(const ActorScope&, const Document&) const {
    return std::nullopt;
}

ServiceResult PersonnelProfileService::create_profile(const ActorScope& actor, const Document& data) {
    if (const std::optional<QString> denied = oversight_mutation_denied(actor.role, u"thêm " + _kind.noun))
        return ServiceResult::failure(*denied);
    if (actor.center_id.isEmpty() || !to_object_id(QStringView(actor.center_id)))
        return ServiceResult::failure(QStringLiteral("Không xác định được cơ sở."));

    // A campus-bound actor always creates on their own campus; a center-wide
    // one may name a campus, which must be one of the center's.
    QString branch = get_scope_branch_id(actor);
    if (actor.role == UserRole::BRANCH_MANAGER)
        branch = actor.branch_id;
    // The requested campus is looked at only when the actor brings none. If it is blank too, the
    // profile is created without a campus.
    if (branch.isEmpty()) {
        const QString given = data.value(u"branch_id").text().trimmed();
        if (!given.isEmpty()) {
            const std::optional<Document> campus = BranchRepository().find_by_id(given);
            if (!campus || document_center_id(*campus) != actor.center_id)
                return ServiceResult::failure(QStringLiteral("Cơ sở đã chọn không thuộc trung tâm."));
            branch = given;
        }
    }

    // The resolved campus is passed separately because data may still carry the branch_id the
    // caller asked for, which can differ from it.
    Document doc = _build(actor.center_id, branch, data);
    const QString id = _repo->insert(doc);
    // Logged after the insert, so an insert that throws leaves no audit entry for a profile that
    // was never stored.
    _audit.log(actor.user_id, {}, u"Tạo hồ sơ " + _kind.audit_label + u": " + data.value(u"full_name").text(),
               _kind.audit_module, {}, actor.center_id);
    ServiceResult result = ServiceResult::success(u"Tạo hồ sơ " + _kind.noun + u" thành công.");
    result.id = id;
    return result;
}

ServiceResult PersonnelProfileService::update_profile(const ActorScope& actor, const QString& profile_id,
                                                      const Document& updates) {
    if (const std::optional<QString> denied = oversight_mutation_denied(actor.role, u"sửa " + _kind.noun))
        return ServiceResult::failure(*denied);
    const std::optional<Document> profile = get_profile(actor, profile_id);
    if (!profile)
        return ServiceResult::failure(QStringLiteral("Không có quyền cập nhật."));

    Document fields;
    // Only the kind's form fields are taken over, so other keys in the updates are ignored, and a
    // form field that is absent keeps its stored value.
    for (const QString& key : _kind.form_fields) {
        const Value* value = updates.find(key);
        if (!value)
            continue;
        // Salary goes through parse_money before it is stored, while the other fields are kept as
        // given.
        if (key == u"salary")
            fields.set(key, parse_money(*value));
        else
            fields.set(key, *value);
    }
    // Flags are set one by one by path, so {"cv": true} becomes "document_checklist.cv" and leaves
    // the other flags alone; setting the map as a whole would drop them. Entries that are not
    // booleans are skipped without an error.
    if (const Value* flags = updates.find(CHECKLIST); flags && flags->is_document())
        for (const auto& [key, flag] : flags->as_document())
            if (is_plain_key(key) && flag.is_bool())
                fields.set(CHECKLIST + u'.' + key, flag);
    // With nothing to change no write is made and the call still succeeds. A false from the
    // repository is reported as the profile not being found.
    if (!fields.empty() && !_repo->update((*profile)[u"_id"], fields))
        return ServiceResult::failure(u"Không tìm thấy " + _kind.noun + u'.');
    return ServiceResult::success(u"Cập nhật hồ sơ " + _kind.noun + u" thành công.");
}

ServiceResult PersonnelProfileService::toggle_active(const ActorScope& actor, const QString& profile_id) {
    if (const std::optional<QString> denied =
            oversight_mutation_denied(actor.role, u"đổi trạng thái " + _kind.noun))
        return ServiceResult::failure(*denied);
    const std::optional<Document> profile = get_profile(actor, profile_id);
    if (!profile)
        return ServiceResult::failure(u"Không tìm thấy " + _kind.noun + u'.');

    // The old state is kept because it is needed again to put the account back if the profile
    // cannot be stored.
    const bool was_active = profile_stored_active(*profile);
    const bool active = !was_active;
    const QString account = live_account_id(*profile);
    UserService users;
    // The account is switched first because the accounts service may refuse; at this point the
    // profile has not been written, so there is nothing to undo. Without a live account only the
    // profile changes.
    if (!account.isEmpty()) {
        const ServiceResult step = users.set_active_state(account, active, account_actor(actor));
        if (!step.ok)
            return ServiceResult::failure(step.message + u" Hồ sơ " + _kind.noun + u" chưa thay đổi.");
    }
    bool stored = false;
    try {
        stored = _repo->update((*profile)[u"_id"], Document{{ACTIVE, active}});
    } catch (...) {
        // The account was already switched, so it is set back before the error goes on. For an
        // active profile that means the account goes to inactive, the profile write throws, and
        // the account is asked to become active again.
        if (!account.isEmpty())
            users.set_active_state(account, was_active, account_actor(actor));
        throw;
    }
    // The same step back when the write did not throw but found no profile to change.
    if (!stored) {
        if (!account.isEmpty())
            users.set_active_state(account, was_active, account_actor(actor));
        return ServiceResult::failure(u"Không tìm thấy " + _kind.noun + u'.');
    }

    const QString name = profile->string(u"full_name");
    _audit.log(actor.user_id, {},
               (active ? QStringLiteral("Kích hoạt") : QStringLiteral("Vô hiệu hóa")) + u" hồ sơ " +
                   _kind.audit_label + u": " + name,
               _kind.audit_module, {}, actor.center_id);
    return ServiceResult::success(u"Đã " +
                                  (active ? QStringLiteral("kích hoạt") : QStringLiteral("vô hiệu hóa")) +
                                  u" hồ sơ " + _kind.noun + u'.');
}

ServiceResult PersonnelProfileService::delete_profile(const ActorScope& actor, const QString& profile_id) {
    if (const std::optional<QString> denied = oversight_mutation_denied(actor.role, u"xóa " + _kind.noun))
        return ServiceResult::failure(*denied);
    const std::optional<Document> profile = get_profile(actor, profile_id);
    if (!profile)
        return ServiceResult::failure(u"Không tìm thấy " + _kind.noun + u'.');
    // Asked before anything is deleted, because this method has no way to bring back a removed
    // account.
    if (const std::optional<QString> refusal = _delete_guard(actor, *profile))
        return ServiceResult::failure(*refusal);

    // The account goes first: when it may not be deleted, the profile stays.
    // Its delete unlinks the profile, which is then removed for good.
    if (const QString account = live_account_id(*profile); !account.isEmpty()) {
        const ServiceResult step = UserService().delete_user_record(account, account_actor(actor));
        if (!step.ok)
            return ServiceResult::failure(step.message + u" Hồ sơ " + _kind.noun + u" chưa bị xóa.");
    }
    if (!_repo->remove((*profile)[u"_id"]))
        return ServiceResult::failure(u"Không thể xóa hồ sơ " + _kind.noun + u'.');

    // The name comes from the copy loaded at the start, which is still available after the stored
    // profile is gone.
    _audit.log(actor.user_id, {},
               u"Xóa vĩnh viễn hồ sơ " + _kind.audit_label + u": " + profile->string(u"full_name"),
               _kind.audit_module, {}, actor.center_id);
    return ServiceResult::success(u"Đã xóa hồ sơ " + _kind.noun + u" vĩnh viễn.");
}

ServiceResult PersonnelProfileService::update_checklist(const ActorScope& actor, const QString& profile_id,
                                                        const Document& flags) {
    if (const std::optional<QString> denied = oversight_mutation_denied(actor.role, u"sửa " + _kind.noun))
        return ServiceResult::failure(*denied);
    const std::optional<Document> profile = get_profile(actor, profile_id);
    if (!profile)
        return ServiceResult::failure(QStringLiteral("Không tìm thấy hồ sơ."));
    Document fields;
    // Follows the same rules as the checklist part of update_profile: unusable keys and
    // non-boolean values are skipped, and if none are left the call succeeds without writing.
    for (const auto& [key, flag] : flags)
        if (is_plain_key(key) && flag.is_bool())
            fields.set(CHECKLIST + u'.' + key, flag);
    if (!fields.empty() && !_repo->update((*profile)[u"_id"], fields))
        return ServiceResult::failure(QStringLiteral("Không tìm thấy hồ sơ."));
    return ServiceResult::success(QStringLiteral("Cập nhật checklist thành công."));
}

ServiceResult PersonnelProfileService::attach_checklist_files(const ActorScope& actor,
                                                              const QString& profile_id,
                                                              const ChecklistUploads& pending_uploads,
                                                              const QString& uploader_name) {
    // Returns before the rights check, so a form can call this after a save even when no file was
    // chosen.
    if (pending_uploads.empty())
        return ServiceResult::success();
    if (const std::optional<QString> denied = oversight_mutation_denied(actor.role, u"sửa " + _kind.noun))
        return ServiceResult::failure(*denied);
    const std::optional<Document> profile = get_profile(actor, profile_id);
    if (!profile || actor.center_id.isEmpty())
        return ServiceResult::failure(u"Không tìm thấy hồ sơ " + _kind.noun + u'.');

    const QString id = (*profile)[u"_id"].text();
    FileService files;
    Document fields;
    QStringList errors;
    // Uploads are independent: one that fails is noted with its key and the loop goes on with the
    // next.
    for (const auto& [key, path] : pending_uploads) {
        if (!is_plain_key(key)) {
            errors << key + u": " + QStringLiteral("Mục hồ sơ không hợp lệ.");
            continue;
        }
        const ServiceResult upload =
            files.upload_file(path, actor.center_id, _kind.upload_module, actor.user_id,
                              {.uploader_name = uploader_name, .related_id = id});
        const QString stored_path = upload.document ? upload.document->value(u"file_path").text() : QString();
        // An upload counts only when it succeeded and also gave a path, since an empty path would
        // leave a ticked item without a file behind it.
        if (!upload.ok || stored_path.isEmpty()) {
            errors << key + u": " + upload.message;
            continue;
        }
        // Path and flag are set together, so an uploaded document is also ticked in the checklist.
        fields.set(FILES + u'.' + key, stored_path);
        fields.set(CHECKLIST + u'.' + key, true);
    }
    // Successful uploads are stored in one write even when others failed. With three files of
    // which one fails, two paths and two flags are saved and the result is still a failure naming
    // the third, so a failure here does not mean that nothing changed.
    if (!fields.empty())
        _repo->update((*profile)[u"_id"], fields);
    if (!errors.isEmpty())
        return ServiceResult::failure(u"Một số file không tải được: " + errors.join(u"; "));
    return ServiceResult::success(QStringLiteral("Đã tải hồ sơ checklist."));
}

std::vector<ChecklistSummary> PersonnelProfileService::checklist_summary(const ActorScope& actor) const {
    std::vector<ChecklistSummary> out;
    // Inactive profiles are included, and no campus is requested beyond the actor's own scope.
    for (const Document& profile : _list(actor, {}, false)) {
        const Document checklist = profile.value(CHECKLIST).as_document();
        const Document files = profile.value(FILES).as_document();
        ChecklistSummary row;
        row.id = profile[u"_id"].text();
        row.full_name = profile.string(u"full_name");
        if (_kind.staff_summary) {
            row.position = profile.string(u"position");
            // For staff the items are the union of flag keys and file keys, and an item is done
            // when it is ticked or has a file. Flags {cv: true, id: false} with files for id and
            // diploma give three items, all done.
            QStringList keys = checklist.keys();
            for (const QString& key : files.keys())
                if (!keys.contains(key))
                    keys << key;
            // A profile with neither flags nor files is measured against the kind's standard list,
            // so it shows 0 of that number instead of 0 of 0.
            if (keys.isEmpty())
                keys = _kind.checklist_keys;
            row.total = int(keys.size());
            for (const QString& key : keys)
                if (is_true(checklist.value(key)) || !files.value(key).text().isEmpty())
                    ++row.done;
        } else {
            // Here files do not count. A stored checklist sets its own total, so {a: true, b:
            // false} is 1 of 2, and the kind's list is used only when no flag is stored.
            row.total = checklist.empty() ? int(_kind.checklist_keys.size()) : int(checklist.keys().size());
            for (const auto& [key, flag] : checklist)
                if (is_true(flag))
                    ++row.done;
        }
        // The test for a positive total keeps an empty list from passing as complete through 0 ==
        // 0.
        row.complete = row.total > 0 && row.done == row.total;
        out.push_back(std::move(row));
    }
    return out;
}
