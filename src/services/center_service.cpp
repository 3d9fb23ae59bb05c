#include "services/center_service.h"

#include "diagnostics/logging.h"
#include "services/center_codes.h"

#include <exception>

TESMORA_LOGGING_CATEGORY(lc_center_service, "tesmora.services")

namespace {

const QString MODULE = QStringLiteral("centers");

// The fields a center update may write; everything else in a change map is dropped.
const QStringList& updatable_fields() {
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

}  // namespace

std::optional<QString> CenterService::_require_super_admin(std::optional<UserRole> actor_role) {
    if (actor_role == UserRole::SUPER_ADMIN)
        return std::nullopt;
    return QStringLiteral("Chỉ quản trị hệ thống mới được thực hiện thao tác này.");
}

std::optional<Document> CenterService::get_center(const QString& center_id) const {
    return _center_repo.find_by_id(Value(center_id));
}

std::vector<Document> CenterService::get_all_centers() const {
    return _center_repo.find_all({}, 0, 2000, {{QStringLiteral("name"), 1}});
}

ServiceResult CenterService::update_center(const QString& center_id, const Document& changes,
                                           const CenterActor& actor) {
    Document kept;
    for (const auto& [key, value] : changes) {
        if (updatable_fields().contains(key))
            kept.set(key, value);
    }
    if (kept.empty())
        return ServiceResult::failure(QStringLiteral("Không có thông tin cần cập nhật."));

    // Besides the operator only a center's owners and administrators edit its
    // details (the center information and settings screens are theirs); other
    // roles of the same center, and no role at all, are refused.
    if (actor.actor_role != UserRole::SUPER_ADMIN) {
        const bool own_center = !actor.actor_center_id.trimmed().isEmpty() &&
                                actor.actor_center_id.trimmed() == center_id.trimmed();
        if (!own_center || !actor.actor_role || !OWNER_ROLES.contains(*actor.actor_role))
            return ServiceResult::failure(QStringLiteral("Không có quyền cập nhật trung tâm khác."));
    }

    const std::optional<Document> center = _center_repo.find_by_id(Value(center_id));
    if (!center)
        return ServiceResult::failure(QStringLiteral("Không tìm thấy trung tâm."));
    if (!_center_repo.update(Value(center_id), kept))
        return ServiceResult::failure(QStringLiteral("Không thể cập nhật trung tâm."));

    _audit.log(actor.actor_id, actor.actor_name,
               QStringLiteral("Cập nhật trung tâm ") + (*center)[u"name"].text(), MODULE, kept,
               center_id.trimmed());
    return ServiceResult::success(QStringLiteral("Cập nhật trung tâm thành công."));
}

void CenterService::remember_last_receipt_number(const QString& center_id,
                                                 const QString& receipt_number) noexcept {
    const QString id = center_id.trimmed();
    const QString number = receipt_number.trimmed();
    if (id.isEmpty() || number.isEmpty())
        return;
    try {
        _center_repo.update(Value(id), Document{{QStringLiteral("last_receipt_number"), number}});
    } catch (const std::exception& e) {
        qCWarning(lc_center_service, "Could not store the last receipt number: %s", e.what());
    } catch (...) {
        qCWarning(lc_center_service, "Could not store the last receipt number");
    }
}

ServiceResult CenterService::toggle_lock(const QString& center_id, const CenterActor& actor) {
    if (const std::optional<QString> refusal = _require_super_admin(actor.actor_role))
        return ServiceResult::failure(*refusal);
    const std::optional<Document> center = _center_repo.find_by_id(Value(center_id));
    if (!center)
        return ServiceResult::failure(QStringLiteral("Không tìm thấy trung tâm."));

    const Value* current = center->find(u"is_locked");
    const bool locked = !(current && current->truthy());
    if (!_center_repo.lock_center(Value(center_id), locked))
        return ServiceResult::failure(QStringLiteral("Không thể thay đổi trạng thái trung tâm."));

    const QString action = locked ? QStringLiteral("Khóa") : QStringLiteral("Mở khóa");
    _audit.log(actor.actor_id, actor.actor_name,
               action + QStringLiteral(" trung tâm ") + (*center)[u"name"].text(), MODULE,
               Document{{QStringLiteral("is_locked"), locked}});
    return ServiceResult::success(QStringLiteral("Đã ") +
                                  (locked ? QStringLiteral("khóa") : QStringLiteral("mở khóa")) +
                                  QStringLiteral(" trung tâm."));
}

QString CenterService::allocate_unique_code(const QString& name, const QString& fallback) const {
    return ::allocate_unique_code(_center_repo, name, fallback);
}

QString CenterService::ensure_unique_code(const QString& code, const QString& name,
                                          const QString& fallback) const {
    return ::ensure_unique_code(_center_repo, code, name, fallback);
}
