#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Fixed program settings.
inline const QString APP_NAME = QStringLiteral("Tesmora");
inline const QString APP_VERSION = QStringLiteral("1.0.8");
inline const QString APP_TITLE = QStringLiteral("Tesmora – Quản lý cơ sở dạy học");
extern const QString WEBSITE_URL;
extern const QString COMMUNITY_URL;
inline const QString LOCAL_CONFIG_FILE_NAME = QStringLiteral("tesmora_config.json");
inline const QString LEGACY_CONFIG_FILE_NAME = QStringLiteral("varneth_config.json");

inline constexpr qint64 MAX_FILE_SIZE = 104857600;  // 100 MiB
extern const QStringList ALLOWED_IMAGE_EXTENSIONS;
extern const QStringList ALLOWED_VIDEO_EXTENSIONS;
extern const QStringList ALLOWED_DOCUMENT_EXTENSIONS;
extern const QSet<QString> ALLOWED_EXTENSIONS;  // lower case, with the dot
extern const QStringList DATA_SUBDIRS;          // in the order they are created
// The support phone number that ends the messages of the Windows gate.
extern const QString SUPPORT_PHONE;

// Settings read from the environment and the .env files, once per process.
struct Settings {
    QString BASE_DIR;  // the program folder
    QString MONGODB_URI;
    QString MONGODB_SRV_URI;
    QString MONGODB_DATABASE;
    QString LOCAL_MONGODB_URI;
    QStringList MONGO_BACKUP_SOURCE_DBS;
    QString DESKTOP_GATEWAY_URL;
    QString DESKTOP_GATEWAY_API_KEY;
    QString DEFAULT_SUPER_ADMIN_USERNAME;
    QString DEFAULT_SUPER_ADMIN_PASSWORD;
    bool TESMORA_QT5 = false;
    bool SUPER_ADMIN_DEV_ENABLED = false;
};

// The settings, loaded on first use. A copy, so a worker reading it is never
// disturbed by a reload.
Settings settings();
// Loads the settings again from the environment and the .env files.
void load_settings();
// The program folder: in a development run the source root.
QString base_dir();
// The source root (the folder of the .env file that a development run also reads).
QString source_root();

// True in the packaged program, false in a development run.
bool is_frozen_runtime();

// Overrides of the answers above, for a run whose program folder, source
// tree or packaging is not where the rules look (a sandbox, a relocated
// tree). An empty value restores the rule.
void set_base_dir_override(const QString& dir);
void set_source_root_override(const QString& dir);
void set_frozen_runtime_override(std::optional<bool> frozen);
