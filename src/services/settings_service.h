#pragma once

#include "repositories/settings_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QString>

#include <functional>

class FileManager;

// Center and deployment settings, the machine's data folder and the
// program's name and version for the settings screen.
class SettingsService {
public:
    SettingsService();

    // The data folder; empty when none is configured.
    QString get_data_folder() const;
    // Answers the file manager's verdict; only when it accepts the folder is
    // the path stored as the deployment-wide `data_folder` and audited.
    // An error while storing the setting reaches the caller.
    ServiceResult set_data_folder(const QString& folder_path, const QString& actor_id = {},
                                  const QString& actor_name = {});
    bool is_data_folder_configured() const;

    // The setting's value; null when none is stored.
    Value get_setting(const QString& key, const QString& center_id = {}) const;
    // Stores the value and audits the change; a failure is answered as a message.
    ServiceResult set_setting(const QString& key, const Value& value, const QString& center_id = {},
                              const QString& actor_id = {}, const QString& actor_name = {});

    // Adds the item to the setting's list (a missing setting, or one whose
    // value is no list, becomes a list of the item) and audits it as
    // set_setting does; a failure is answered as a message.
    ServiceResult add_to_setting_list(const QString& key, const Value& item, const QString& center_id = {},
                                      const QString& actor_id = {}, const QString& actor_name = {});

    // `app_name`, `version` and `data_folder` ("Chưa cấu hình" when none).
    Document get_app_info() const;

private:
    // Runs the write and audits it; a failed write is answered as a message.
    ServiceResult _store(const QString& key, const QString& center_id, const QString& actor_id,
                         const QString& actor_name, const std::function<void()>& write);

    SettingsRepository _repo;
    FileManager& _file_manager;
    AuditService _audit;
};
