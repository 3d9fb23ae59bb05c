/*
 * Stores audit entries and reads them back. When the writer gives no name, the signed-in account
 * is tried first and the stored accounts after it, and the result goes into the entry before it is
 * inserted. A failed write ends in the program log, while a failed read reaches the caller.
 */
#include "services/audit_service.h"

#include "access/session.h"
#include "core/document_helpers.h"
#include "diagnostics/logging.h"
#include "models/audit_log.h"
#include "repositories/user_repository.h"

#include <exception>

TESMORA_LOGGING_CATEGORY(lc_audit, "tesmora.services.audit")

namespace {

QString account_name(const Document& user) {
    const QString full_name = user.value(u"full_name").text().trimmed();
    return full_name.isEmpty() ? user.value(u"username").text().trimmed() : full_name;
}

// The name of the acting account for an entry whose writer passed only its
// id: the signed-in account's when it is the one acting, else the stored
// account's. Empty when neither is found.
QString acting_account_name(const QString& user_id) {
    const QString id = user_id.trimmed();
    if (id.isEmpty())
        return {};
    // Trying the session first spares a repository lookup when the signed-in account is the one
    // acting.
    if (const std::shared_ptr<Session> session = Session::current())
        if (const std::optional<Document> user = session->user();
            user && user->value(u"_id").text().trimmed() == id)
            return account_name(*user);
    if (!to_object_id(QStringView(id)))
        return {};
    const std::optional<Document> user = UserRepository().find_by_id(id);
    return user ? account_name(*user) : QString();
}

}  // namespace

void AuditService::log(const QString& user_id, const QString& user_name, const QString& action,
                       const QString& module, const Document& data, const QString& center_id) noexcept {
    try {
        QString name = user_name.trimmed();
        // The lookup runs inside the try block: if it throws, the entry is not stored and the
        // error is logged.
        if (name.isEmpty())
            name = acting_account_name(user_id);
        Document doc = build_audit_doc(user_id, name, action, module, data, center_id);
        _repo.insert(doc);
    } catch (const std::exception& e) {
        qCCritical(lc_audit, "Failed to write audit log: %s", e.what());
    } catch (...) {
        // The function is noexcept, so an exception of any other type that got out would terminate
        // the program.
        qCCritical(lc_audit, "Failed to write audit log: %s", "unknown error");
    }
}

std::vector<Document> AuditService::get_logs(const QString& center_id, qint64 limit) const {
    return _repo.find_by_center(center_id, 0, limit);
}
