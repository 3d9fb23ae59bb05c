/*
 * Manages the data folder: copies files into its subfolders under random names, links files that
 * stay where they are, and deletes, opens or reveals them. The singleton holds the root and the
 * local store path derived from it; _set_root replaces both under one lock, and the file
 * operations work on a copy of the root. save_file passes a source through check_intake,
 * get_subdir and copy_with_metadata before it builds the record. Paths are resolved before they
 * are compared with the root, so links and ".." steps are judged by where they lead. Most failures
 * come back as a FileResult with a message, while get_subdir throws and save_file translates.
 */
#include "files/file_manager.h"

#include "config/app_config.h"
#include "config/settings.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "diagnostics/logging.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const QString NOT_CONFIGURED = QStringLiteral("Thư mục dữ liệu chưa được cấu hình.");

// Uses QFile's own name encoding, so std::filesystem sees the same bytes as Qt's file classes.
// Both helpers rely on the POSIX path type, whose native string is made of bytes.
fs::path to_fs(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString from_fs(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

bool is_permission_error(const std::error_code& ec) {
    // Comparing with std::errc goes through the category's mapping, so EACCES and EPERM match in
    // the system category as well as the generic one.
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

// The operating system's error in the form people see from other tools:
// "[Errno 13] Permission denied: '/path'".
QString os_error_text(const std::error_code& ec, const QString& path, const QString& other_path = {}) {
    QString text = QStringLiteral("[Errno %1] %2").arg(ec.value()).arg(QString::fromStdString(ec.message()));
    // Null means "leave this part out"; an empty but non-null path would still print as ''. Paths
    // are formatted apart and appended, so a "%1" inside one is not taken for a placeholder.
    if (!path.isNull())
        text += QStringLiteral(": '%1'").arg(path);
    if (!other_path.isNull())
        text += QStringLiteral(" -> '%1'").arg(other_path);
    return text;
}

// The path with every link that exists resolved, the rest taken as written;
// a path ending in a separator loses it so that prefixes compare cleanly.
QString resolve_path(const QString& path) {
    std::error_code ec;
    // The weak form accepts a path whose tail does not exist yet, which get_subdir needs because
    // it checks a subfolder before creating it.
    const fs::path resolved = fs::weakly_canonical(to_fs(QFileInfo(path).absoluteFilePath()), ec);
    if (ec)
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return QDir::cleanPath(from_fs(resolved));
}

bool lies_below(const QString& path, const QString& folder) {
    // The separator keeps siblings apart: for folder "/data/files" the prefix is "/data/files/",
    // which "/data/files2/a.pdf" does not start with. An empty folder would give the prefix "/",
    // matching any absolute path, so callers must rule out an empty root first. The comparison is
    // plain text and expects both sides resolved, and the folder itself does not count as below.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.size() > prefix.size() && path.startsWith(prefix);
}

// The extension as the file's name carries it, with the dot; a name made of
// leading dots only (".bashrc") has none.
QString split_extension(const QString& file_name) {
    const qsizetype dot = file_name.lastIndexOf(u'.');
    // Covers a name without a dot (-1) and one whose last dot is its first character (0).
    if (dot <= 0)
        return {};
    // Looks for something other than a dot before the last one: "a.tar.gz" gives ".gz" and
    // "..a.txt" gives ".txt", but "..bashrc" has only a dot in front and gives nothing.
    for (qsizetype i = 0; i < dot; ++i) {
        if (file_name[i] != u'.')
            return file_name.mid(dot);
    }
    return {};
}

// The local store's file for a root; a root that is not a folder now counts
// as none. Only worked out: the folder is made when the store is opened, so
// merely starting the program leaves no folder behind in the home folder.
QString local_store_path_for(const QString& root) {
    QString folder;
    // The root "/srv/data" gives "/srv/data/sqlite/tesmora_local.db"; without a usable root the
    // path lies under TesmoraData in the home folder.
    if (!root.isEmpty() && QFileInfo(root).isDir())
        folder = QDir(root).filePath(QStringLiteral("sqlite"));
    else
        folder = QDir::homePath() + QStringLiteral("/TesmoraData/sqlite");
    return QDir::cleanPath(folder + QStringLiteral("/tesmora_local.db"));
}

QString random_stored_name(const QString& extension) {
    // Id128 is 32 hex digits without braces or hyphens. The extension brings its own dot, and the
    // user's file name plays no part, so uploads with equal names do not collide.
    return QUuid::createUuid().toString(QUuid::Id128).toLower() + extension;
}

// Copies through a temporary name beside the target, so that a copy cut off
// half way never appears under the name a record will point at. The copy
// keeps the source's permission bits and modification time.
std::error_code copy_with_metadata(const fs::path& source, const fs::path& target) {
    fs::path partial = target;
    partial += ".part";
    std::error_code ec;
    // Removes the partial file when a step has failed. The removal reports into a separate code,
    // so the caller gets the error that stopped the copy and not one from the cleanup.
    const auto finish = [&]() {
        if (ec) {
            std::error_code ignored;
            fs::remove(partial, ignored);
        }
        return ec;
    };
    // Status and time are read before the partial file exists, so these early returns have nothing
    // to clean up.
    const fs::file_status status = fs::status(source, ec);
    if (ec)
        return ec;
    const fs::file_time_type modified = fs::last_write_time(source, ec);
    if (ec)
        return ec;
    // With no options set, a file already present under the partial name is an error and is not
    // overwritten.
    fs::copy_file(source, partial, fs::copy_options::none, ec);
    if (ec)
        return finish();
    fs::permissions(partial, status.permissions(), ec);
    if (ec)
        return finish();
    // Must follow the copy, because writing the content sets a new modification time.
    fs::last_write_time(partial, modified, ec);
    if (ec)
        return finish();
    // Both names are in one folder, so this is a rename within one file system and the finished
    // file appears in a single step.
    fs::rename(partial, target, ec);
    return finish();
}

}  // namespace

FileManager& FileManager::instance() {
    // The first call runs the constructor, which reads the configured folder, so AppConfig has to
    // be usable by then. Concurrent first calls still construct one object.
    static FileManager manager;
    return manager;
}

FileManager::FileManager() {
    reload_from_config();
}

void FileManager::reload_from_config() {
    const QString folder = AppConfig::get_data_folder();
    // A configured folder that is absent now, such as one on an unmounted drive, counts as not
    // configured: the root becomes empty and the store path falls back to the home folder until
    // the root is set again.
    const bool usable = !folder.isEmpty() && QFileInfo(folder).isDir();
    _set_root(usable ? folder : QString());
}

void FileManager::_set_root(const QString& root) {
    // Worked out before locking because it looks at the disk; the lock then covers just the two
    // assignments.
    const QString store_path = local_store_path_for(root);
    std::lock_guard lock(_mutex);
    _data_root = root;
    _local_store_path = store_path;
}

QString FileManager::local_store_path() const {
    std::lock_guard lock(_mutex);
    return _local_store_path;
}

QString FileManager::data_root() const {
    std::lock_guard lock(_mutex);
    return _data_root;
}

bool FileManager::is_configured() const {
    const QString root = data_root();
    // Asks the disk on each call, since the folder can disappear after the root was set.
    return !root.isEmpty() && QFileInfo(root).isDir();
}

FileResult FileManager::set_data_folder(const QString& folder_path) {
    const QString folder =
        folder_path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder_path).absoluteFilePath());
    auto failure = [](const std::error_code& ec, const QString& path) -> FileResult {
        // A refused permission gets a fixed message and no log entry; other errors are logged and
        // shown with the system's text.
        if (is_permission_error(ec))
            return {false, QStringLiteral("Không có quyền ghi vào thư mục đã chọn."), {}};
        const QString text = os_error_text(ec, path);
        qCCritical(lc_files, "Failed to set data folder: %s", qUtf8Printable(text));
        return {false, QStringLiteral("Không thể tạo thư mục dữ liệu: %1").arg(text), {}};
    };

    std::error_code ec;
    // A folder that already exists is not an error here or in the loop below, so choosing an
    // existing data folder again works and just fills in missing subfolders.
    fs::create_directories(to_fs(folder), ec);
    if (ec)
        return failure(ec, folder);
    for (const QString& name : DATA_SUBDIRS) {
        const QString sub = folder + u'/' + name;
        fs::create_directory(to_fs(sub), ec);
        if (ec)
            return failure(ec, sub);
    }

    // Reached once all subfolders exist; a failure above returns with the previous root still in
    // use.
    _set_root(folder);

    try {
        AppConfig::save(Document{{QStringLiteral("data_folder"), folder}});
    } catch (const FileError& e) {
        if (e.permission_denied())
            return {false, QStringLiteral("Không có quyền ghi vào thư mục đã chọn."), {}};
        qCCritical(lc_files, "Failed to set data folder: %s", qUtf8Printable(e.message()));
        return {false, QStringLiteral("Không thể tạo thư mục dữ liệu: %1").arg(e.message()), {}};
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        qCCritical(lc_files, "Failed to set data folder: %s", qUtf8Printable(text));
        return {false, QStringLiteral("Không thể tạo thư mục dữ liệu: %1").arg(text), {}};
    }
    return {true, QStringLiteral("Đã thiết lập thư mục dữ liệu: %1").arg(folder), {}};
}

QString FileManager::subdir_name_for_module(const QString& module) {
    // Maps a module key to its subfolder. The match is exact and case-sensitive, and "center"
    // shares "images" with "image".
    static const QHash<QString, QString> MODULE_SUBDIRS = {
        {QStringLiteral("student"), QStringLiteral("students")},
        {QStringLiteral("teacher"), QStringLiteral("teachers")},
        {QStringLiteral("class"), QStringLiteral("classes")},
        {QStringLiteral("assignment"), QStringLiteral("assignments")},
        {QStringLiteral("test"), QStringLiteral("tests")},
        {QStringLiteral("admission"), QStringLiteral("admissions")},
        {QStringLiteral("report"), QStringLiteral("reports")},
        {QStringLiteral("certificate"), QStringLiteral("certificates")},
        {QStringLiteral("image"), QStringLiteral("images")},
        {QStringLiteral("video"), QStringLiteral("videos")},
        {QStringLiteral("document"), QStringLiteral("documents")},
        {QStringLiteral("backup"), QStringLiteral("backups")},
        {QStringLiteral("center"), QStringLiteral("images")},
    };
    if (const auto it = MODULE_SUBDIRS.constFind(module); it != MODULE_SUBDIRS.cend())
        return *it;

    // A key from outside the table can only ever name one of the fixed
    // subfolders, never a path of its own.
    QString cleaned;
    // Drops separators and dots: "a/../b" becomes "ab", which counts only if DATA_SUBDIRS lists it
    // and otherwise ends up as "documents".
    for (const QChar c : module) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_')
            cleaned.append(c);
    }
    return DATA_SUBDIRS.contains(cleaned) ? cleaned : QStringLiteral("documents");
}

QString FileManager::file_type_for_extension(const QString& extension) {
    // The comparison is exact; callers here pass the extension in lower case with its dot, as
    // split_extension and toLower leave it.
    if (ALLOWED_IMAGE_EXTENSIONS.contains(extension))
        return QStringLiteral("image");
    if (ALLOWED_VIDEO_EXTENSIONS.contains(extension))
        return QStringLiteral("video");
    if (ALLOWED_DOCUMENT_EXTENSIONS.contains(extension))
        return QStringLiteral("document");
    return QStringLiteral("other");
}

QString FileManager::get_subdir(const QString& module) const {
    const QString root = data_root();
    if (root.isEmpty())
        throw ValidationError(NOT_CONFIGURED);
    // Resolving both sides lets the root itself be a link, yet refuses a subfolder that links to
    // somewhere outside it. The check comes before create_directories, so nothing is created
    // outside the root.
    const QString resolved_root = resolve_path(root);
    const QString resolved_sub = resolve_path(root + u'/' + subdir_name_for_module(module));
    if (resolved_sub != resolved_root && !lies_below(resolved_sub, resolved_root)) {
        throw ValidationError(QStringLiteral("Đường dẫn lưu file không hợp lệ."));
    }
    std::error_code ec;
    // Brings back a subfolder that was removed after the data folder was set up.
    fs::create_directories(to_fs(resolved_sub), ec);
    if (ec)
        throw FileError(os_error_text(ec, resolved_sub), is_permission_error(ec));
    return resolved_sub;
}

// An empty result means the file is accepted; otherwise the text is the refusal shown to the user.
// A file of exactly MAX_FILE_SIZE still passes.
QString FileManager::check_intake(const QString& extension, qint64 size) {
    if (!ALLOWED_EXTENSIONS.contains(extension)) {
        return QStringLiteral("Định dạng file '%1' không được hỗ trợ.").arg(extension);
    }
    if (size > MAX_FILE_SIZE) {
        return QStringLiteral("File vượt quá giới hạn %1 MB.").arg(MAX_FILE_SIZE / (1024 * 1024));
    }
    return {};
}

FileResult FileManager::save_file(const QString& source_path, const QString& module) {
    // get_subdir rejects just an empty root and would recreate a root folder that has vanished.
    // This check stops the save before that can happen.
    if (!is_configured())
        return {false, NOT_CONFIGURED, {}};
    const QFileInfo source(source_path);
    if (source_path.isEmpty() || !source.exists())
        return {false, QStringLiteral("File nguồn không tồn tại."), {}};

    // "Photo.JPG" is checked and stored as ".jpg", while file_name in the record keeps the
    // original spelling.
    const QString extension = split_extension(source.fileName()).toLower();
    const qint64 size = source.size();
    if (const QString refusal = check_intake(extension, size); !refusal.isEmpty())
        return {false, refusal, {}};

    auto write_failure = [](bool permission_denied, const QString& text) -> FileResult {
        if (permission_denied)
            return {false, QStringLiteral("Không có quyền ghi file vào thư mục dữ liệu."), {}};
        qCCritical(lc_files, "File save error: %s", qUtf8Printable(text));
        return {false, QStringLiteral("Lỗi khi lưu file: %1").arg(text), {}};
    };

    QString subdir;
    // get_subdir reports by throwing; both kinds of error become results here, a ValidationError
    // with its own message unchanged.
    try {
        subdir = get_subdir(module);
    } catch (const ValidationError& e) {
        return {false, e.message(), {}};
    } catch (const FileError& e) {
        return write_failure(e.permission_denied(), e.message());
    }

    const QString stored_name = random_stored_name(extension);
    const QString target = subdir + u'/' + stored_name;
    // A non-zero code converts to true. The record below is built only after the copy has its
    // final name.
    if (const std::error_code ec = copy_with_metadata(to_fs(source_path), to_fs(target))) {
        return write_failure(is_permission_error(ec), os_error_text(ec, source_path, target));
    }

    Document info{
        {QStringLiteral("file_path"), target},
        {QStringLiteral("file_name"), source.fileName()},
        {QStringLiteral("stored_name"), stored_name},
        {QStringLiteral("file_type"), file_type_for_extension(extension)},
        {QStringLiteral("file_size"), size},
        {QStringLiteral("extension"), extension},
        {QStringLiteral("upload_date"), DateTime::now_utc()},
    };
    return {true, QStringLiteral("Upload file thành công."), info};
}

FileResult FileManager::register_local_path(const QString& source_path) {
    const QFileInfo given(source_path);
    if (source_path.isEmpty() || !given.exists())
        return {false, QStringLiteral("File không tồn tại trên máy."), {}};
    // The record keeps the link's target, so it stays valid if the link is later removed.
    const QString resolved = given.canonicalFilePath();
    std::error_code ec;
    // Passing an error code makes a file that vanished in the meantime yield false instead of an
    // exception.
    if (!fs::is_regular_file(to_fs(resolved), ec))
        return {false, QStringLiteral("Đường dẫn không phải file."), {}};

    // Name, extension and size come from the resolved file: a link "a.pdf" that points to "b.exe"
    // is checked as ".exe".
    const QFileInfo file(resolved);
    const QString extension = split_extension(file.fileName()).toLower();
    const qint64 size = file.size();
    if (const QString refusal = check_intake(extension, size); !refusal.isEmpty())
        return {false, refusal, {}};

    Document info{
        {QStringLiteral("file_path"), resolved},
        {QStringLiteral("file_name"), file.fileName()},
        {QStringLiteral("stored_name"), file.fileName()},
        {QStringLiteral("file_type"), file_type_for_extension(extension)},
        {QStringLiteral("file_size"), size},
        {QStringLiteral("extension"), extension},
        {QStringLiteral("upload_date"), DateTime::now_utc()},
        {QStringLiteral("is_local"), true},
    };
    return {true, QStringLiteral("Đã liên kết file trên máy."), info};
}

FileResult FileManager::delete_file(const QString& file_path, bool is_local) {
    // Comes before the existence check, so unlinking succeeds even when the user's file is already
    // gone, and the file itself is left untouched.
    if (is_local)
        return {true, QStringLiteral("Đã gỡ liên kết file."), {}};
    const QFileInfo given(file_path);
    if (file_path.isEmpty() || !given.exists())
        return {false, QStringLiteral("File không tồn tại."), {}};

    // Judge and delete the resolved file: neither a ".." step nor a link may
    // carry a deletion out of the data folder.
    const QString resolved = given.canonicalFilePath();
    const QString root = data_root();
    const QString resolved_root = root.isEmpty() ? QString() : QFileInfo(root).canonicalFilePath();
    // canonicalFilePath is empty for a path that no longer exists, so both sides are tested first;
    // an empty root would otherwise let lies_below accept any absolute path. The root itself is
    // refused too, as it does not lie below itself.
    if (resolved.isEmpty() || resolved_root.isEmpty() || !lies_below(resolved, resolved_root)) {
        return {false, QStringLiteral("Không được phép xóa file ngoài thư mục dữ liệu."), {}};
    }

    if (::unlink(QFile::encodeName(resolved).constData()) != 0) {
        // errno is read here first, before another call can overwrite it.
        const QString text = os_error_text(std::error_code(errno, std::generic_category()), resolved);
        qCCritical(lc_files, "File delete error: %s", qUtf8Printable(text));
        return {false, QStringLiteral("Lỗi khi xóa file: %1").arg(text), {}};
    }
    return {true, QStringLiteral("Đã xóa file."), {}};
}

FileResult FileManager::open_file(const QString& file_path) {
    // Checks existence alone; open_stored_file adds the folder and extension checks before it
    // comes here.
    if (file_path.isEmpty() || !QFileInfo::exists(file_path))
        return {false, QStringLiteral("File không tồn tại."), {}};
    QString error;
    if (!platform().open_with_default_app(file_path, &error)) {
        qCCritical(lc_files, "File open error: %s", qUtf8Printable(error));
        return {false, QStringLiteral("Không thể mở file: %1").arg(error), {}};
    }
    return {true, QStringLiteral("Đã mở file."), {}};
}

FileResult FileManager::open_stored_file(const QString& file_path) {
    const QString root = data_root();
    const QFileInfo info(file_path);
    if (file_path.isEmpty() || !info.exists())
        return {false, QStringLiteral("File không tồn tại."), {}};
    const QString extension = split_extension(info.fileName()).toLower();
    // The empty-root test has to come first, because lies_below treats an empty folder as "/".
    // Both paths are resolved, so a link inside the data folder that leads out of it is refused.
    if (root.isEmpty() || !lies_below(resolve_path(file_path), resolve_path(root)) ||
        !ALLOWED_EXTENSIONS.contains(extension))
        return {false, QStringLiteral("Chỉ mở được file đã lưu trong thư mục dữ liệu."), {}};
    return open_file(file_path);
}

FileResult FileManager::open_file_location(const QString& file_path) {
    if (file_path.isEmpty() || !QFileInfo::exists(file_path)) {
        return {false, QStringLiteral("File không tồn tại trên máy. Có thể đã bị di chuyển hoặc xóa."), {}};
    }
    QString error;
    // For a link, the resolved path reveals the folder that really holds the file.
    if (!platform().reveal_in_folder(QFileInfo(file_path).canonicalFilePath(), &error)) {
        qCCritical(lc_files, "Open file location error: %s", qUtf8Printable(error));
        return {false, QStringLiteral("Không thể mở vị trí file: %1").arg(error), {}};
    }
    return {true, QStringLiteral("Đã mở vị trí file."), {}};
}
