/*
 * Reads and writes settings through the repository and passes data folder requests to the file
 * manager. Both setting writers hand their repository call to _store as a lambda, so error
 * handling and auditing are the same for each. Reads have no such guard: an exception from the
 * repository reaches the caller, which is why callers such as load_custom catch it themselves.
 */
#include "services/settings_service.h"

#include "config/settings.h"
#include "diagnostics/logging.h"
#include "files/file_manager.h"

#include <exception>

TESMORA_LOGGING_CATEGORY(lc_settings_service, "tesmora.services.settings")

namespace {

const QString SETTINGS_MODULE = QStringLiteral("settings");

}  // namespace

SettingsService::SettingsService() : _file_manager(FileManager::instance()) {}

QString SettingsService::get_data_folder() const {
    return _file_manager.data_root();
}

ServiceResult SettingsService::set_data_folder(const QString& folder_path, const QString& actor_id,
                                               const QString& actor_name) {
    const FileResult result = _file_manager.set_data_folder(folder_path);
    // The folder is a path on this machine: the file manager keeps it in the
    // local settings file. Storing it on the server would let one
    // installation's choice steer every other machine of every center.
    if (result.ok) {
        // Unlike the entries _store writes, this one carries no center id: the folder belongs to
        // the machine, not to a center.
        _audit.log(actor_id, actor_name, QStringLiteral("Thiết lập thư mục dữ liệu: ") + folder_path,
                   SETTINGS_MODULE);
    }
    return {result.ok, result.message, {}, {}, {}, {}};
}

bool SettingsService::is_data_folder_configured() const {
    return _file_manager.is_configured();
}

Value SettingsService::get_setting(const QString& key, const QString& center_id) const {
    return _repo.get_value(key, center_id);
}

ServiceResult SettingsService::set_setting(const QString& key, const Value& value, const QString& center_id,
                                           const QString& actor_id, const QString& actor_name) {
    // The lambda captures by reference, which holds because _store runs it before returning and
    // does not keep it.
    return _store(key, center_id, actor_id, actor_name, [&] { _repo.set_value(key, value, center_id); });
}

ServiceResult SettingsService::add_to_setting_list(const QString& key, const Value& item,
                                                   const QString& center_id, const QString& actor_id,
                                                   const QString& actor_name) {
    return _store(key, center_id, actor_id, actor_name, [&] {
        // False means there was no list to add to, so the setting becomes a list of one: with
        // nothing stored, adding "X" leaves ["X"]. Both attempts sit in one lambda and so share
        // one audit entry.
        if (!_repo.add_to_list(key, item, center_id))
            _repo.set_value(key, Array{item}, center_id);
    });
}

ServiceResult SettingsService::_store(const QString& key, const QString& center_id, const QString& actor_id,
                                      const QString& actor_name, const std::function<void()>& write) {
    // The try covers the write alone: a failed write returns before the audit call, so the log
    // does not record a change that was not stored.
    try {
        write();
    } catch (const std::exception& e) {
        qCCritical(lc_settings_service, "Settings save error: %s", e.what());
        return ServiceResult::failure(QStringLiteral("Lỗi khi lưu cài đặt: ") + QString::fromUtf8(e.what()));
    }
    // The entry names the key but not the new value.
    _audit.log(actor_id, actor_name, QStringLiteral("Cập nhật cài đặt: ") + key, SETTINGS_MODULE, {},
               center_id);
    return ServiceResult::success(QStringLiteral("Lưu cài đặt thành công."));
}

// `data_folder` may hold display text instead of a path; code that needs the path calls
// get_data_folder and tests for empty.
Document SettingsService::get_app_info() const {
    const QString folder = get_data_folder();
    return Document{
        {QStringLiteral("app_name"), APP_NAME},
        {QStringLiteral("version"), APP_VERSION},
        {QStringLiteral("data_folder"), folder.isEmpty() ? QStringLiteral("Chưa cấu hình") : folder},
    };
}
