#pragma once

#include "repositories/base_repository.h"

#include <QString>
#include <QStringList>

#include <vector>

// The class proposals (`class_proposals`) of each center.
class ClassProposalRepository : public BaseRepository {
public:
    ClassProposalRepository();

    // Newest first. A non-empty `statuses` list wins over `status`; neither
    // gives every proposal of the center. Nothing for an invalid center id.
    std::vector<Document> find_by_center(const QString& center_id, const QString& status = {},
                                         const QStringList& statuses = {}, qint64 limit = 200) const;

    // Records the approval only while the proposal is still pending and has
    // opened no class, in one atomic write; false when someone else decided
    // it (or deleted it) meanwhile.
    bool mark_approved(const ObjectId& id, const ObjectId& class_id, const QString& decided_at,
                       const QString& admin_note);
};
