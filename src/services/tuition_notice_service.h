#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "models/tuition_notice.h"
#include "repositories/tuition_notice_repository.h"
#include "repositories/tuition_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

struct NoticeDefaultsOptions {
    const Document* center = nullptr;
    const Document* bill = nullptr;
    const Document* line = nullptr;
    const Document* student = nullptr;
    const Document* classroom = nullptr;
};

struct SaveNoticeOptions {
    Document bill{};
    QString student_id{};
    NoticePayload payload{};
    QString image_path{};
};

struct NoticeBatchItem {
    QString student_id;
    NoticePayload payload;
};

// Told the number of notices done and the batch's size before the first and
// after each one; answering false stops the batch before the next.
using NoticeBatchProgress = std::function<bool(int done, int total)>;

struct NoticeBatchOptions {
    Document center{};
    Document bill{};
    std::vector<NoticeBatchItem> items{};
    QString output_dir{};
    bool save_history = true;
    NoticeBatchProgress progress{};
};

struct NoticeBatchResult {
    bool ok = false;
    QString message;
    QStringList paths;
    // One entry per notice not written: the student's name, then why.
    QStringList errors{};
};

// Tuition notices: the payload proposed for a bill line, the picture with
// its payment code, batches of pictures in a folder, and the history of
// what was sent. Writing history and exporting batches need the tuition
// right and a bill of the actor's center and campus; the group
// administrator only reads.
class TuitionNoticeService {
public:
    TuitionNoticeService() = default;

    // The payload proposed for one line of a bill. A line paid in part asks
    // for what it still owes.
    NoticePayload build_defaults(const NoticeDefaultsOptions& options) const;

    // The notices of the bill, newest first, at most 500; empty when the
    // bill is not within the actor's reach.
    std::vector<Document> list_for_bill(const ActorScope& actor, const QString& bill_id) const;
    // The result's id is the new notice's.
    ServiceResult save_notice(const ActorScope& actor, const SaveNoticeOptions& options);
    // Paints one notice; the result's path is the file written.
    ServiceResult export_notice_image(const Document& center, const NoticePayload& payload,
                                      const QString& output_path, const Document* bill = nullptr) const;
    // One picture per item into the folder, painted one at a time; each gets
    // a name of its own there, never one of a file already in the folder.
    NoticeBatchResult export_batch(const ActorScope& actor, const NoticeBatchOptions& options);
    // The notice when it belongs to the actor's center and campus.
    std::optional<Document> get_notice(const ActorScope& actor, const QString& notice_id) const;

private:
    // The refusal of the actor's change (`action` names it), or nothing.
    std::optional<QString> _refusal(const ActorScope& actor, const QString& action) const;
    // The stored bill named by the document's `_id`, when the actor reaches it.
    std::optional<Document> _reachable_bill(const ActorScope& actor, const Document& bill) const;
    ServiceResult _store(const ActorScope& actor, const Document& bill, const QString& student_id,
                         const NoticePayload& payload, const QString& image_path);

    TuitionNoticeRepository _repo;
    TuitionRepository _bills;
    AuditService _audit;
};
