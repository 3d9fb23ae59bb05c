#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/profile_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// How complete one profile's paper documents are.
struct ChecklistSummary {
    QString id;
    QString full_name;
    QString position;  // staff profiles only
    int done = 0;
    int total = 0;
    bool complete = false;  // done equals total and total is above 0
};

// Checklist key and the local file chosen for it, in the order to upload.
using ChecklistUploads = std::vector<std::pair<QString, QString>>;

// What sets the teacher and the staff profiles apart; the two services share
// every rule through PersonnelProfileService.
struct PersonnelKind {
    QString noun;           // "giáo viên", "nhân viên": the messages' word
    QString audit_label;    // "GV", "NV": the audit entries' word
    QString audit_module;   // "teachers", "staff"
    QString upload_module;  // the file service's module: "teacher", "staff"
    QStringList checklist_keys;
    // The keys an update may store, besides `document_checklist`.
    QStringList form_fields;
    // Staff summaries count a stored file as done and carry the position.
    bool staff_summary = false;
};

// The rules that teacher and staff profiles share: scoped reads, create,
// update, switching on and off, deleting, the document checklist and its
// uploads, and the account a profile is linked to.
//
// The account steps run before the profile changes, so an account that the
// actor may not touch leaves the profile as it was and the call says so.
// Storage errors of the repository reach the caller.
class PersonnelProfileService {
public:
    std::optional<Document> get_profile(const ActorScope& actor, const QString& profile_id) const;

    // The result's id is the new profile's id.
    ServiceResult create_profile(const ActorScope& actor, const Document& data);
    // Stores only the form's fields (PersonnelKind::form_fields and the
    // checklist flags); `salary` goes through parse_money. Never the owner,
    // center, campus, active flag or stored file paths.
    ServiceResult update_profile(const ActorScope& actor, const QString& profile_id, const Document& updates);
    // Carries the new state to the linked account first.
    ServiceResult toggle_active(const ActorScope& actor, const QString& profile_id);
    // Permanent; deletes the linked account first. The uploaded files stay.
    ServiceResult delete_profile(const ActorScope& actor, const QString& profile_id);
    // Sets the given flags (keys with a boolean value) and leaves the others.
    ServiceResult update_checklist(const ActorScope& actor, const QString& profile_id, const Document& flags);
    // Copies each file into the data folder through the file service and
    // records its stored path and flag; a failed file does not stop the others.
    ServiceResult attach_checklist_files(const ActorScope& actor, const QString& profile_id,
                                         const ChecklistUploads& pending_uploads,
                                         const QString& uploader_name = {});
    std::vector<ChecklistSummary> checklist_summary(const ActorScope& actor) const;

protected:
    PersonnelProfileService(PersonnelKind kind, std::unique_ptr<ProfileRepository> repo);
    virtual ~PersonnelProfileService() = default;
    PersonnelProfileService(const PersonnelProfileService&) = delete;
    PersonnelProfileService& operator=(const PersonnelProfileService&) = delete;

    // The profiles of the actor's scope by full name, at most 500.
    std::vector<Document> _list(const ActorScope& actor, const QString& branch_id, bool active_only) const;
    // The document to insert, for the actor's center and the chosen campus.
    virtual Document _build(const QString& center_id, const QString& branch_id,
                            const Document& data) const = 0;
    // A refusal that keeps the profile from being deleted; nothing when it may go.
    virtual std::optional<QString> _delete_guard(const ActorScope& actor, const Document& profile) const;

private:
    PersonnelKind _kind;
    std::unique_ptr<ProfileRepository> _repo;
    AuditService _audit;
};

// The items of a list value as text; nothing for a value of another kind.
QStringList text_items(const Value& value);

// The scope filter of the actor, narrowed to the campus an owner,
// administrator or branch manager asks for when the filter has none yet.
Document profile_scope_filter(const ActorScope& actor, const QString& branch_id);
