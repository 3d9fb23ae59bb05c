/*
 * Decides where the program keeps its files and builds the Settings value from environment
 * variables, after applying one or two .env files. settings() does this on first use and hands out
 * copies, while load_settings() replaces the stored value later. Overrides sit behind a mutex of
 * their own, and the path and packaging functions consult them before their usual rules. A first
 * load takes the overrides lock while it holds the settings lock, so code holding the overrides
 * lock must not ask for settings. The log folder is set again after a load or a base folder
 * override, once those locks are released.
 */
#include "config/settings.h"
#include "config/source_dir.h"

#include "config/env_file.h"
#include "diagnostics/logging.h"
#include "platform/platform.h"

#include <QDir>
#include <QMutex>

#include <mongoc/mongoc.h>

#include <mutex>

const QString WEBSITE_URL = QStringLiteral("https://tesmora.vn");
const QString COMMUNITY_URL = QStringLiteral("https://tesmora.vn/cong-dong");
const QString SUPPORT_PHONE = QStringLiteral("0900 000 000");

const QStringList ALLOWED_IMAGE_EXTENSIONS = {QStringLiteral(".bmp"),  QStringLiteral(".gif"),
                                              QStringLiteral(".jpg"),  QStringLiteral(".png"),
                                              QStringLiteral(".jpeg"), QStringLiteral(".webp")};
const QStringList ALLOWED_VIDEO_EXTENSIONS = {QStringLiteral(".avi"), QStringLiteral(".mkv"),
                                              QStringLiteral(".mov"), QStringLiteral(".mp4"),
                                              QStringLiteral(".wmv")};
const QStringList ALLOWED_DOCUMENT_EXTENSIONS = {
    QStringLiteral(".csv"),  QStringLiteral(".doc"),  QStringLiteral(".pdf"),
    QStringLiteral(".ppt"),  QStringLiteral(".txt"),  QStringLiteral(".xls"),
    QStringLiteral(".docx"), QStringLiteral(".pptx"), QStringLiteral(".xlsx")};
// Must stay below the three lists: objects in one source file are initialised in order, so
// building this set earlier would read lists that do not exist yet.
const QSet<QString> ALLOWED_EXTENSIONS = [] {
    QSet<QString> all;
    for (const QStringList* list :
         {&ALLOWED_IMAGE_EXTENSIONS, &ALLOWED_VIDEO_EXTENSIONS, &ALLOWED_DOCUMENT_EXTENSIONS})
        for (const QString& ext : *list)
            all.insert(ext);
    return all;
}();
const QStringList DATA_SUBDIRS = {
    QStringLiteral("students"),    QStringLiteral("teachers"),     QStringLiteral("classes"),
    QStringLiteral("assignments"), QStringLiteral("tests"),        QStringLiteral("admissions"),
    QStringLiteral("reports"),     QStringLiteral("certificates"), QStringLiteral("images"),
    QStringLiteral("videos"),      QStringLiteral("documents"),    QStringLiteral("backups"),
    QStringLiteral("sqlite")};

namespace {

// The mutex guards the three values and is not recursive, so a function that locks it must let go
// before calling another that does. Empty text or an empty optional means that no override is set.
struct Overrides {
    QMutex mutex;
    QString base_dir;
    QString source_root;
    std::optional<bool> frozen;
};

Overrides& overrides() {
    static Overrides o;
    return o;
}

// Surrounding blanks, then double quotes, then single quotes, as people
// write values in shells and .env files.
QString clean_value(QString value) {
    value = value.trimmed();
    // Removes every leading and trailing copy of q, paired or not; text made only of q ends up
    // empty. As double quotes go first, "'abc'" becomes abc, while '"abc"' keeps its double
    // quotes. Blanks inside the quotes stay.
    auto strip = [&value](QChar q) {
        qsizetype start = 0;
        qsizetype end = value.size();
        while (start < end && value[start] == q)
            ++start;
        while (end > start && value[end - 1] == q)
            --end;
        value = value.mid(start, end - start);
    };
    strip(u'"');
    strip(u'\'');
    return value;
}

// An unset variable reads as empty text, so callers treat unset and blank alike.
QString env_value(const char* name) {
    return clean_value(qEnvironmentVariable(name));
}

QString database_from_uri(const QString& uri) {
    if (uri.isEmpty())
        return {};
    static std::once_flag init_once;
    // The driver must be initialised once per process before use, and several threads may arrive
    // here together.
    std::call_once(init_once, [] { mongoc_init(); });
    bson_error_t error;
    mongoc_uri_t* parsed = mongoc_uri_new_with_error(uri.toUtf8().constData(), &error);
    if (!parsed)
        return {};
    const char* name = mongoc_uri_get_database(parsed);
    const QString database = name ? QString::fromUtf8(name) : QString();
    mongoc_uri_destroy(parsed);
    return database;
}

QString compute_base_dir() {
    {
        // The lock ends with this block because is_frozen_runtime() locks the same mutex.
        QMutexLocker lock(&overrides().mutex);
        if (!overrides().base_dir.isEmpty())
            return overrides().base_dir;
    }
    if (!is_frozen_runtime())
        return QStringLiteral(TESMORA_SOURCE_DIR);
    Platform& p = platform();
    if (p.is_windows())
        return p.executable_dir();
    // A packaged program on macOS and Linux may sit in a read-only place, so it
    // keeps its files in the user's own folder.
    const QString dir = p.user_program_dir();
    QDir().mkpath(dir);
    return dir;
}

Settings read_settings() {
    Settings s;
    s.BASE_DIR = compute_base_dir();
    apply_env_file(QDir(s.BASE_DIR).filePath(QStringLiteral(".env")));
    // The source root's file is applied only if the connection string is still blank after the
    // program folder's file. Both must be applied before the variables below are read.
    if (qEnvironmentVariable("MONGODB_URI").trimmed().isEmpty())
        apply_env_file(QDir(source_root()).filePath(QStringLiteral(".env")));

    s.MONGODB_URI = env_value("MONGODB_URI");
    s.MONGODB_SRV_URI = env_value("MONGODB_SRV_URI");
    s.MONGODB_DATABASE = env_value("MONGODB_DATABASE");
    // An explicit name wins, then the one inside MONGODB_URI, then the fixed default.
    // MONGODB_SRV_URI is not searched for a name.
    if (s.MONGODB_DATABASE.isEmpty())
        s.MONGODB_DATABASE = database_from_uri(s.MONGODB_URI);
    if (s.MONGODB_DATABASE.isEmpty())
        s.MONGODB_DATABASE = QStringLiteral("tesmora");
    s.LOCAL_MONGODB_URI = env_value("LOCAL_MONGODB_URI");
    if (s.LOCAL_MONGODB_URI.isEmpty())
        s.LOCAL_MONGODB_URI = QStringLiteral("mongodb://127.0.0.1:27017");
    QString backup_dbs = env_value("MONGO_BACKUP_SOURCE_DBS");
    if (backup_dbs.isEmpty())
        backup_dbs = QStringLiteral("varneth,varneth2");
    // Blank parts are dropped, so "a, ,b" gives a and b. The default applies only to an empty
    // value: a lone comma gives an empty list.
    for (const QString& part : backup_dbs.split(u',')) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            s.MONGO_BACKUP_SOURCE_DBS.append(name);
    }
    s.DESKTOP_GATEWAY_URL = env_value("DESKTOP_GATEWAY_URL");
    s.DESKTOP_GATEWAY_API_KEY = env_value("DESKTOP_GATEWAY_API_KEY");
    s.DEFAULT_SUPER_ADMIN_USERNAME = env_value("DEFAULT_SUPER_ADMIN_USERNAME");
    s.DEFAULT_SUPER_ADMIN_PASSWORD = env_value("DEFAULT_SUPER_ADMIN_PASSWORD");
    const QString qt5 = env_value("TESMORA_QT5").toLower();
    s.TESMORA_QT5 = qt5 == u"1" || qt5 == u"yes" || qt5 == u"true";
    // Needs a development run and both credentials; a packaged run leaves it off even when both
    // are set.
    s.SUPER_ADMIN_DEV_ENABLED = !is_frozen_runtime() && !s.DEFAULT_SUPER_ADMIN_USERNAME.isEmpty() &&
                                !s.DEFAULT_SUPER_ADMIN_PASSWORD.isEmpty();
    return s;
}

struct SettingsHolder {
    QMutex mutex;
    Settings value;
    bool loaded = false;
};

SettingsHolder& holder() {
    static SettingsHolder h;
    return h;
}

// The log and the start-up trail live in the program folder's logs folder.
void point_logs_at_program_folder() {
    set_logs_folder(QDir(base_dir()).filePath(QStringLiteral("logs")));
}

}  // namespace

Settings settings() {
    bool first_load = false;
    Settings copy;
    {
        SettingsHolder& h = holder();
        QMutexLocker lock(&h.mutex);
        if (!h.loaded) {
            // Read under the lock so that simultaneous first callers wait for a single load.
            // Nothing called from here may use settings(), which would wait for this same lock
            // forever.
            h.value = read_settings();
            h.loaded = true;
            first_load = true;
        }
        copy = h.value;
    }
    // Done after unlocking, since base_dir() may call settings() again. By then loaded is true, so
    // that inner call just returns a copy.
    if (first_load)
        point_logs_at_program_folder();
    return copy;
}

void load_settings() {
    // Read before locking, so other threads keep getting the old settings until the finished value
    // is swapped in.
    Settings fresh = read_settings();
    {
        SettingsHolder& h = holder();
        QMutexLocker lock(&h.mutex);
        h.value = std::move(fresh);
        h.loaded = true;
    }
    point_logs_at_program_folder();
}

QString base_dir() {
    {
        // An override shows here at once, whereas the stored BASE_DIR changes only with the next
        // load.
        QMutexLocker lock(&overrides().mutex);
        if (!overrides().base_dir.isEmpty())
            return overrides().base_dir;
    }
    return settings().BASE_DIR;
}

QString source_root() {
    {
        QMutexLocker lock(&overrides().mutex);
        if (!overrides().source_root.isEmpty())
            return overrides().source_root;
    }
    if (!is_frozen_runtime())
        return QStringLiteral(TESMORA_SOURCE_DIR);
    // The packaged program has no source tree: its files were unpacked here.
    const QString unpacked = platform().unpacked_dir();
    return unpacked.isEmpty() ? platform().executable_dir() : unpacked;
}

bool is_frozen_runtime() {
    {
        QMutexLocker lock(&overrides().mutex);
        // Tests whether an override is present, not its value, so an override of false is honoured
        // too.
        if (overrides().frozen)
            return *overrides().frozen;
    }
#ifdef TESMORA_PACKAGED
    return true;
#else
    return false;
#endif
}

void set_base_dir_override(const QString& dir) {
    {
        // Released before the log folder is set, because base_dir() takes this lock again.
        QMutexLocker lock(&overrides().mutex);
        overrides().base_dir = dir;
    }
    point_logs_at_program_folder();
}

void set_source_root_override(const QString& dir) {
    QMutexLocker lock(&overrides().mutex);
    overrides().source_root = dir;
}

void set_frozen_runtime_override(std::optional<bool> frozen) {
    QMutexLocker lock(&overrides().mutex);
    overrides().frozen = frozen;
}
