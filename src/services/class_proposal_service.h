#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/class_proposal_repository.h"
#include "services/audit_service.h"
#include "services/classroom_service.h"
#include "services/schedule_service.h"
#include "services/service_result.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The rules of class proposals: who may file, edit, decide and delete them,
// the room check every proposal's slots pass, and the approval, which opens
// the class with its weekly slots and its roster. Refusals come back as
// results; database errors reach the caller.
class ClassProposalService {
public:
    ClassProposalService() = default;

    // Newest first, at most 200, only those whose campus the actor may see.
    std::vector<Document> list_proposals(const ActorScope& actor, const QString& status = {},
                                         const QStringList& statuses = {}) const;
    std::vector<Document> list_pending(const ActorScope& actor) const;
    std::vector<Document> list_history(const ActorScope& actor) const;
    std::optional<Document> get_proposal(const ActorScope& actor, const QString& proposal_id) const;

    // `data`: the proposal form (class_name, opening_date, teacher_id,
    // teacher_name, schedule_slots, students, preparation, notes,
    // proposer_name, room_id, room_name, admin_note). The result's id is the
    // new proposal's.
    ServiceResult create_proposal(const ActorScope& actor, const Document& data);
    // Writes only the form's fields; proposer, status and the opened class
    // never change here.
    ServiceResult update_proposal(const ActorScope& actor, const QString& proposal_id, const Document& data);
    // Approving opens the class (the result's id); rejecting closes the
    // proposal; draft and pending only relabel it.
    ServiceResult set_status(const ActorScope& actor, const QString& proposal_id, const QString& status,
                             const QString& admin_note = {});
    ServiceResult delete_proposal(const ActorScope& actor, const QString& proposal_id);

private:
    // The form with its slots as a list, the summary recomputed from them and
    // the rooms filled in when blank.
    Document _normalize_schedule_data(const Document& data) const;
    ServiceResult _validate_schedule(const ActorScope& actor, const std::vector<Document>& slot_list) const;
    ServiceResult _create_class_from_proposal(const ActorScope& actor, const Document& proposal);
    void _rollback_opened_class(const ActorScope& actor, const QString& class_id);
    void _log(const ActorScope& actor, const QString& action);

    ClassProposalRepository _repo;
    ClassroomService _classes;
    ScheduleService _schedule;
    AuditService _audit;
};
