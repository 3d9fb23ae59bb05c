/*
 * Lists a center's class proposals and records approvals. Listing combines the center filter with
 * an optional status condition, while approval is a conditional update that checks the stored
 * state and changes it in one step, so no earlier read has to be relied on.
 */
#include "repositories/class_proposal_repository.h"

#include "core/center_id.h"
#include "core/document_helpers.h"
#include "models/class_proposal.h"

ClassProposalRepository::ClassProposalRepository() : BaseRepository(QStringLiteral("class_proposals")) {}

std::vector<Document> ClassProposalRepository::find_by_center(const QString& center_id, const QString& status,
                                                              const QStringList& statuses,
                                                              qint64 limit) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    Document filter = center_id_filter(*center);
    if (!statuses.isEmpty()) {
        Array listed;
        for (const QString& entry : statuses)
            listed.push_back(entry);
        // The center filter stays whole as one branch of $and, so the status condition cannot
        // replace a key in it.
        filter = Document{
            {QStringLiteral("$and"),
             Array{filter, Document{{QStringLiteral("status"), Document{{QStringLiteral("$in"), listed}}}}}}};
    } else if (!status.isEmpty()) {
        filter =
            Document{{QStringLiteral("$and"), Array{filter, Document{{QStringLiteral("status"), status}}}}};
    }
    return find_all(filter, 0, limit, SortSpec{{QStringLiteral("created_at"), -1}});
}

bool ClassProposalRepository::mark_approved(const ObjectId& id, const ObjectId& class_id,
                                            const QString& decided_at, const QString& admin_note) {
    Document set{{QStringLiteral("status"), PROPOSAL_STATUS_APPROVED},
                 {QStringLiteral("created_class_id"), class_id},
                 {QStringLiteral("decided_at"), decided_at}};
    // An empty note is left out of the update, so a note already stored is kept.
    if (!admin_note.isEmpty())
        set.set(QStringLiteral("admin_note"), admin_note);
    // A null condition also matches a missing field. If two people approve one proposal, the first
    // write sets the status and the class, so the second finds no match and returns false.
    const Document condition{{QStringLiteral("status"), PROPOSAL_STATUS_PENDING},
                             {QStringLiteral("created_class_id"), Value()}};
    return _update_atomically(id, condition, Document{{QStringLiteral("$set"), set}}, set);
}
