#pragma once

#include "repositories/file_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QString>

#include <optional>
#include <vector>

// Who asks to delete, open or reveal a stored file. The service takes these
// separate values rather than an actor scope, so callers outside the account
// system (the center's logo, profile documents) can pass what they hold.
struct FileActor {
    QString actor_id;
    QString actor_name;
    QString actor_center_id;
    bool is_operator = false;
};

struct FileUploadOptions {
    QString uploader_name;
    QString related_id;
};

// The one entry for attachments: copies a file into the data folder or links
// it where it is, remembers it in `files`, keeps every center to its own
// records and writes the audit trail.
class FileService {
public:
    FileService() = default;

    // Copies the file into the module's subfolder and stores its record; the
    // result's document is the description of the copy with `_id` added.
    // An error of the record insert reaches the caller, after the copy made
    // for it has been removed again.
    ServiceResult upload_file(const QString& source_path, const QString& center_id, const QString& module,
                              const QString& uploader_id, const FileUploadOptions& options = {});
    // Links the file where it is (nothing is copied) and stores its record.
    ServiceResult register_local_file(const QString& source_path, const QString& center_id,
                                      const QString& module, const QString& uploader_id,
                                      const FileUploadOptions& options = {});

    // Deletes the record and its copy (a linked file is only forgotten). A
    // copy that is already gone from disk does not keep the record alive.
    ServiceResult delete_file(const QString& file_id, const FileActor& actor = {});
    // Opens the file with the desktop's default application; only kinds of
    // file that could have been uploaded are opened.
    ServiceResult open_file(const QString& file_id, const FileActor& actor = {});
    ServiceResult open_file_location(const QString& file_id, const FileActor& actor = {});

    std::vector<Document> get_files(const QString& center_id, const QString& module = {}) const;
    std::vector<Document> search_files(const QString& center_id, const QString& keyword) const;
    // The record without any access check: the caller applies can_access.
    std::optional<Document> get_file(const QString& file_id) const;

    // The operator may reach every record; anyone else only the records of
    // their own center, and nothing without a center.
    static bool can_access(const Document& record, const QString& actor_center_id, bool is_operator);

private:
    ServiceResult _store(const QString& source_path, const QString& center_id, const QString& module,
                         const QString& uploader_id, const FileUploadOptions& options, bool is_local);

    FileRepository _repo;
    AuditService _audit;
};
