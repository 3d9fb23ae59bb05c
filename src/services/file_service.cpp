/*
 * Takes files into a center's records, either as a stored copy or as a link to a path on this
 * machine, and later opens, reveals or removes them by record id. Both intakes share one routine:
 * the file manager handles the file first, then the record is inserted, then the audit is written.
 * Opening, revealing and deleting load the record and check the actor's center before the file
 * manager is called.
 */
#include "services/file_service.h"

#include "config/settings.h"
#include "core/center_id.h"
#include "files/file_manager.h"
#include "models/file_record.h"

#include <QFileInfo>

#include <exception>

namespace {

const QString FILES_MODULE = QStringLiteral("files");
const QString FILE_NOT_FOUND = QStringLiteral("Không tìm thấy file.");

// The lower-case extension with its dot, as the intake judged it.
QString extension_of(const QString& path) {
    // The folder part is cut off first, so a dot in a folder name does not count. "Report.tar.GZ"
    // gives ".gz"; ".profile", whose only dot is at position 0, gives an empty text, as does a
    // name without a dot.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot).toLower() : QString();
}

}  // namespace

// The operator passes for every record. Anyone else needs a center of their own that equals the
// record's exactly, so a record without a center is open to the operator alone.
bool FileService::can_access(const Document& record, const QString& actor_center_id, bool is_operator) {
    if (is_operator)
        return true;
    const QString actor_center = actor_center_id.trimmed();
    if (actor_center.isEmpty())
        return false;
    const QString record_center = document_center_id(record);
    return !record_center.isEmpty() && record_center == actor_center;
}

ServiceResult FileService::upload_file(const QString& source_path, const QString& center_id,
                                       const QString& module, const QString& uploader_id,
                                       const FileUploadOptions& options) {
    return _store(source_path, center_id, module, uploader_id, options, false);
}

ServiceResult FileService::register_local_file(const QString& source_path, const QString& center_id,
                                               const QString& module, const QString& uploader_id,
                                               const FileUploadOptions& options) {
    return _store(source_path, center_id, module, uploader_id, options, true);
}

ServiceResult FileService::_store(const QString& source_path, const QString& center_id, const QString& module,
                                  const QString& uploader_id, const FileUploadOptions& options,
                                  bool is_local) {
    FileManager& manager = FileManager::instance();
    // The intake runs before anything is stored: a file it refuses leaves neither a record nor an
    // audit entry.
    const FileResult intake =
        is_local ? manager.register_local_path(source_path) : manager.save_file(source_path, module);
    if (!intake.ok)
        return ServiceResult::failure(intake.message);

    Document info = intake.info;
    const QString file_name = info[u"file_name"].text();
    // Path, name, type and size come from the intake's answer, not from `source_path`, because a
    // stored copy lies elsewhere than its source. The `is_local` flag kept here later tells
    // delete_file which kind it has.
    Document record = build_file_doc({
        .file_path = info[u"file_path"].text(),
        .file_name = file_name,
        .file_type = info[u"file_type"].text(),
        .file_size = info[u"file_size"].as_int(),
        .center_id = center_id,
        .uploaded_by = uploader_id,
        .module = module,
        .is_local = is_local,
        .related_id = options.related_id,
    });

    QString file_id;
    try {
        file_id = _repo.insert(record);
    } catch (...) {
        // A copy that no record points at could never be found or removed
        // through the program again.
        if (!is_local)
            manager.delete_file(info[u"file_path"].text());
        // The insert's own error goes on to the caller; the result of the cleanup is not looked
        // at. A linked file stays untouched, since it is the user's original and not a copy.
        throw;
    }
    // The id exists only after the insert. Adding it lets the caller use the returned document
    // without reading the record again.
    info.set(QStringLiteral("_id"), file_id);

    Document data{{QStringLiteral("file_id"), file_id}, {QStringLiteral("module"), module}};
    // The key is set for links only, so its absence in an audit entry means an uploaded copy.
    if (is_local)
        data.set(QStringLiteral("is_local"), true);
    _audit.log(uploader_id, options.uploader_name,
               (is_local ? QStringLiteral("Liên kết file ") : QStringLiteral("Upload file ")) + file_name,
               FILES_MODULE, data, center_id);

    ServiceResult result = ServiceResult::success(is_local ? QStringLiteral("Đã liên kết file trên máy.")
                                                           : QStringLiteral("Upload file thành công."));
    result.id = file_id;
    // This is the intake's information plus the id, not the stored record: fields such as the
    // center and the uploader are not added to it here.
    result.document = info;
    return result;
}

// The file goes first and the record last. If the file cannot be removed, the record survives and
// the deletion can be tried again; the other order could leave a copy that no record points at.
ServiceResult FileService::delete_file(const QString& file_id, const FileActor& actor) {
    const std::optional<Document> record = _repo.find_by_id(file_id);
    if (!record)
        return ServiceResult::failure(FILE_NOT_FOUND);
    if (!can_access(*record, actor.actor_center_id, actor.is_operator))
        return ServiceResult::failure(QStringLiteral("Không có quyền xóa file của trung tâm khác."));

    const bool is_local = (*record)[u"is_local"].truthy();
    const QString path = (*record)[u"file_path"].text();
    // A copy that has vanished from disk leaves nothing to delete; refusing
    // would keep a record that can never be removed.
    if (is_local || QFileInfo::exists(path)) {
        // A link gets here even when its path no longer exists, and the flag tells the manager
        // that it is a link. For a copy, this runs only while the file is on disk.
        const FileResult removed = FileManager::instance().delete_file(path, is_local);
        if (!removed.ok)
            return ServiceResult::failure(removed.message);
    }

    _repo.remove(file_id);
    const QString file_name = (*record)[u"file_name"].text();
    // The entry is filed under the record's center, not the actor's, so a deletion by the operator
    // shows up with the center that held the file.
    _audit.log(actor.actor_id, actor.actor_name,
               (is_local ? QStringLiteral("Gỡ liên kết file ") : QStringLiteral("Xóa file ")) + file_name,
               FILES_MODULE, {}, document_center_id(*record));
    return ServiceResult::success(is_local ? QStringLiteral("Đã gỡ liên kết file.")
                                           : QStringLiteral("Đã xóa file."));
}

ServiceResult FileService::open_file(const QString& file_id, const FileActor& actor) {
    const std::optional<Document> record = _repo.find_by_id(file_id);
    if (!record)
        return ServiceResult::failure(FILE_NOT_FOUND);
    if (!can_access(*record, actor.actor_center_id, actor.is_operator))
        return ServiceResult::failure(QStringLiteral("Không có quyền mở file của trung tâm khác."));
    const QString path = (*record)[u"file_path"].text();
    // The record's path is handed to the desktop, which would also start a
    // program or script; only the kinds of file that the intake admits open.
    const QString extension = extension_of(path);
    // The test reads the stored path, not the record's `file_name` or `file_type`, because the
    // path is what gets opened. A path ending in "Plan.PDF" is looked up as ".pdf".
    if (!ALLOWED_EXTENSIONS.contains(extension))
        return ServiceResult::failure(
            QStringLiteral("Định dạng file '%1' không được hỗ trợ.").arg(extension));
    const FileResult opened = FileManager::instance().open_file(path);
    // The values are positional: success and message first, the remaining four left empty. A
    // change to the field order of ServiceResult has to be carried over here and in
    // open_file_location.
    return {opened.ok, opened.message, {}, {}, {}, {}};
}

ServiceResult FileService::open_file_location(const QString& file_id, const FileActor& actor) {
    const std::optional<Document> record = _repo.find_by_id(file_id);
    if (!record)
        return ServiceResult::failure(FILE_NOT_FOUND);
    if (!can_access(*record, actor.actor_center_id, actor.is_operator))
        return ServiceResult::failure(QStringLiteral("Không có quyền mở file của trung tâm khác."));
    // No extension test comes before this call, unlike in open_file: the path is passed on to show
    // where the file lies, not to open it.
    const FileResult revealed = FileManager::instance().open_file_location((*record)[u"file_path"].text());
    return {revealed.ok, revealed.message, {}, {}, {}, {}};
}

std::vector<Document> FileService::get_files(const QString& center_id, const QString& module) const {
    return _repo.find_by_center(center_id, module);
}

std::vector<Document> FileService::search_files(const QString& center_id, const QString& keyword) const {
    return _repo.search(center_id, keyword);
}

std::optional<Document> FileService::get_file(const QString& file_id) const {
    return _repo.find_by_id(file_id);
}
