/*
 * Lists, creates, edits, locks and deletes the branches of the actor's own center. A change first
 * checks the role, and a change to an existing branch then loads it and compares its center with
 * the actor's before the repository is touched. Refusals come back as failure results with a
 * Vietnamese message. Creation also handles a code taken by someone else at the same moment, and
 * writes an audit entry once the branch is stored.
 */
#include "services/branch_service.h"

#include "core/center_id.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/branch.h"

namespace {

const QString BRANCH_AUDIT_MODULE = QStringLiteral("branches");
const QString DUPLICATE_CODE = QStringLiteral("Mã chi nhánh đã tồn tại.");
const QString BRANCH_NOT_FOUND = QStringLiteral("Không tìm thấy chi nhánh.");
const QString CAMPUS_NOT_FOUND = QStringLiteral("Không tìm thấy cơ sở.");

// What the campus forms edit; the code, the center, the active flag and the
// timestamps change only through their own calls.
const QStringList EDITABLE_FIELDS = {QStringLiteral("name"), QStringLiteral("address"),
                                     QStringLiteral("phone"), QStringLiteral("manager_name")};

// For these roles a branch id on the actor narrows list_branches to that one branch; other roles
// get the center's whole list.
bool is_campus_bound_role(UserRole role) {
    return role == UserRole::BRANCH_MANAGER || role == UserRole::CENTER_OWNER ||
           role == UserRole::CENTER_ADMIN;
}

// Ids compared as ids, so an upper-case hex text or a stored text id still
// names the same center.
bool same_center(const QString& a, const QString& b) {
    // Text that is not a valid id matches nothing, not even the same text, so a branch and an
    // actor that both lack a center are not taken as belonging together.
    const std::optional<ObjectId> left = to_object_id(QStringView(a));
    const std::optional<ObjectId> right = to_object_id(QStringView(b));
    return left && right && *left == *right;
}

}  // namespace

bool BranchService::can_manage_branches(const ActorScope& actor) {
    // The operator needs a valid center id, because each change applies to one center. Owners and
    // admins may manage branches only while they are not tied to a branch themselves.
    switch (actor.role) {
        case UserRole::SUPER_ADMIN:
            return to_object_id(QStringView(actor.center_id)).has_value();
        case UserRole::CENTER_OWNER:
        case UserRole::CENTER_ADMIN:
            return actor.branch_id.trimmed().isEmpty();
        default:
            return false;
    }
}

std::vector<Document> BranchService::list_branches(const ActorScope& actor) const {
    if (!to_object_id(QStringView(actor.center_id)))
        return {};
    // The branch id is checked against the actor's center as well, so an id from another center
    // gives an empty list instead of that branch.
    if (is_campus_bound_role(actor.role) && !actor.branch_id.isEmpty()) {
        if (std::optional<Document> own = _own_center_branch(actor, actor.branch_id))
            return {*own};
        return {};
    }
    return _repo.find_by_center(actor.center_id);
}

std::optional<Document> BranchService::_own_center_branch(const ActorScope& actor,
                                                          const QString& branch_id) const {
    // Gives nullopt both for an unknown branch and for one of another center, so callers answer
    // "not found" in either case and do not reveal that the other exists.
    std::optional<Document> branch = _repo.find_by_id(branch_id);
    if (!branch || !same_center(document_center_id(*branch), actor.center_id))
        return std::nullopt;
    return branch;
}

ServiceResult BranchService::create_branch(const ActorScope& actor, const QString& name, const QString& code,
                                           const QString& address, const QString& phone,
                                           const QString& manager_name) {
    if (!can_manage_branches(actor))
        return ServiceResult::failure(QStringLiteral("Bạn không có quyền tạo chi nhánh."));
    if (!to_object_id(QStringView(actor.center_id)))
        return ServiceResult::failure(QStringLiteral("Không xác định được cơ sở."));
    // Catches the usual duplicate before a document is built; the unique index below still has the
    // last word.
    if (_repo.code_exists(actor.center_id, code))
        return ServiceResult::failure(DUPLICATE_CODE);

    Document doc = build_branch_doc(actor.center_id, name, code, address, phone, manager_name);
    QString id;
    try {
        id = _repo.insert(doc);
    } catch (const DuplicateKeyError&) {
        // Another manager stored the same code between the check and the
        // insert; the unique index refused this one.
        return ServiceResult::failure(DUPLICATE_CODE);
    }
    // Logged after the insert, so a refused creation leaves no entry saying that the branch was
    // created.
    _audit.log(actor.user_id, {}, QStringLiteral("Tạo chi nhánh: ") + name, BRANCH_AUDIT_MODULE, {},
               actor.center_id);
    ServiceResult result = ServiceResult::success(QStringLiteral("Tạo chi nhánh thành công."));
    result.id = id;
    return result;
}

ServiceResult BranchService::update_branch(const ActorScope& actor, const QString& branch_id,
                                           const Document& changes) {
    if (!can_manage_branches(actor))
        return ServiceResult::failure(QStringLiteral("Bạn không có quyền sửa chi nhánh."));
    if (!_own_center_branch(actor, branch_id))
        return ServiceResult::failure(BRANCH_NOT_FOUND);

    // Only the listed keys are copied, trimmed, and other keys are ignored: changes of name " A "
    // and code "X" give just name "A". A key that is absent leaves the stored value alone, while
    // one with blank text stores empty text.
    Document fields;
    for (const QString& key : EDITABLE_FIELDS) {
        if (const Value* value = changes.find(key))
            fields.set(key, value->text().trimmed());
    }
    // The branch can disappear between the check above and this update, so a false result is
    // reported as not found too.
    if (!_repo.update(branch_id, fields))
        return ServiceResult::failure(BRANCH_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Cập nhật chi nhánh thành công."));
}

ServiceResult BranchService::set_active(const ActorScope& actor, const QString& branch_id, bool active) {
    if (!can_manage_branches(actor))
        return ServiceResult::failure(QStringLiteral("Bạn không có quyền khóa / mở cơ sở."));
    if (!_own_center_branch(actor, branch_id))
        return ServiceResult::failure(CAMPUS_NOT_FOUND);
    // Writes the flag alone, which update_branch does not accept, so locking a campus and editing
    // its details stay separate actions.
    if (!_repo.update(branch_id, Document{{QStringLiteral("is_active"), active}}))
        return ServiceResult::failure(CAMPUS_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã ") +
                                  (active ? QStringLiteral("mở khóa") : QStringLiteral("khóa")) +
                                  QStringLiteral(" cơ sở."));
}

ServiceResult BranchService::delete_branch(const ActorScope& actor, const QString& branch_id) {
    if (!can_manage_branches(actor))
        return ServiceResult::failure(QStringLiteral("Bạn không có quyền xóa chi nhánh."));
    // The repository removes by branch id alone, with no center passed, so this check is what
    // keeps a manager from deleting another center's branch.
    if (!_own_center_branch(actor, branch_id))
        return ServiceResult::failure(BRANCH_NOT_FOUND);
    if (!_repo.remove(branch_id))
        return ServiceResult::failure(BRANCH_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã xóa chi nhánh."));
}
