/*
 * Stores curriculum plans and the session lists that belong to them or to classes. A plan names
 * its current list by a revision, and its templates carry the same revision, so swapping the one
 * value on the plan changes which list find_by_plan returns. New templates can be staged under a
 * separate field and later promoted to plan_id. The filter helpers keep finding and deleting in
 * step, and yield nothing for an invalid id, which the callers turn into an empty list or a count
 * of zero.
 */
#include "repositories/curriculum_repositories.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "models/curriculum.h"

namespace {

const SortSpec BY_NUMBER{{QStringLiteral("session_number"), 1}};

// Accepts the class id in either stored form, so finding and deleting by class cover the same
// sessions.
std::optional<Document> class_filter(const QString& class_id) {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    if (!id)
        return std::nullopt;
    return Document{{QStringLiteral("class_id"), either_id_form(*id)}};
}

// Templates carry the plan, as `plan_id` or still staged, and no class.
std::optional<Document> plan_filter(const QString& plan_id) {
    const std::optional<ObjectId> id = to_object_id(QStringView(plan_id));
    if (!id)
        return std::nullopt;
    // The null class_id matches a missing or null field. It keeps class copies out, which matters
    // most for the deletes: a copy that also names the plan must survive them.
    return Document{{QStringLiteral("$or"), Array{Document{{QStringLiteral("plan_id"), either_id_form(*id)}},
                                                  Document{{SESSION_STAGED_PLAN_ID, either_id_form(*id)}}}},
                    {QStringLiteral("class_id"), Value()}};
}

// A revision as stored: its text, or null for the lists saved before revisions.
Value revision_value(const QString& revision) {
    // Finding, deleting and swapping all use this mapping, so an empty revision means the same to
    // each of them. As a condition, null also matches records without the field.
    return revision.isEmpty() ? Value() : Value(revision);
}

// Narrows plan_filter to one list. An empty revision selects only the templates without one, not
// those of every revision.
std::optional<Document> revision_filter(const QString& plan_id, const QString& revision) {
    std::optional<Document> filter = plan_filter(plan_id);
    if (filter)
        filter->set(SESSION_PLAN_REVISION, revision_value(revision));
    return filter;
}

}  // namespace

CurriculumPlanRepository::CurriculumPlanRepository() : BaseRepository(QStringLiteral("curriculum_plans")) {}

std::vector<Document> CurriculumPlanRepository::find_scoped(const Document& query) const {
    return find_all(query, 0, 500, SortSpec{{QStringLiteral("name"), 1}});
}

CurriculumSessionRepository::CurriculumSessionRepository()
    : BaseRepository(QStringLiteral("class_curriculum_sessions")) {}

std::vector<Document> CurriculumSessionRepository::find_by_class(const QString& class_id) const {
    const std::optional<Document> filter = class_filter(class_id);
    return filter ? find_all(*filter, 0, 500, BY_NUMBER) : std::vector<Document>{};
}

bool CurriculumPlanRepository::swap_sessions_revision(const QString& plan_id, const QString& from,
                                                      const QString& to) {
    const std::optional<ObjectId> id = to_object_id(QStringView(plan_id));
    if (!id)
        return false;
    const Document set{{PLAN_SESSIONS_REVISION, revision_value(to)}};
    // Compare and swap. If two saves both start from revision A and the first moves the plan to B,
    // the second no longer matches A and returns false instead of replacing B.
    return _update_atomically(*id, Document{{PLAN_SESSIONS_REVISION, revision_value(from)}},
                              Document{{QStringLiteral("$set"), set}}, set);
}

std::optional<QString> CurriculumPlanRepository::current_sessions_revision(const QString& plan_id) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(plan_id));
    if (!id)
        return std::nullopt;
    // Reads through collection() instead of the base class finders, so the answer reflects the
    // database that swap_sessions_revision changes.
    const std::optional<Document> plan = collection()->find_one(Document{{QStringLiteral("_id"), *id}});
    if (!plan)
        return std::nullopt;
    return plan->value(PLAN_SESSIONS_REVISION).text();
}

// Takes the whole plan document because both the id and the revision come from it. The result
// follows the revision in that document, so a plan read before a swap still asks for the old list.
std::vector<Document> CurriculumSessionRepository::find_by_plan(const Document& plan) const {
    const std::optional<Document> filter =
        revision_filter(plan.value(u"_id").text(), plan.value(PLAN_SESSIONS_REVISION).text());
    return filter ? find_all(*filter, 0, 500, BY_NUMBER) : std::vector<Document>{};
}

qint64 CurriculumSessionRepository::delete_by_class(const QString& class_id) {
    const std::optional<Document> filter = class_filter(class_id);
    return filter ? delete_many(*filter) : 0;
}

qint64 CurriculumSessionRepository::delete_by_plan(const QString& plan_id) {
    const std::optional<Document> filter = plan_filter(plan_id);
    return filter ? delete_many(*filter) : 0;
}

qint64 CurriculumSessionRepository::delete_plan_revision(const QString& plan_id, const QString& revision) {
    const std::optional<Document> filter = revision_filter(plan_id, revision);
    return filter ? delete_many(*filter) : 0;
}

qint64 CurriculumSessionRepository::promote_plan_revision(const QString& plan_id, const QString& revision) {
    const std::optional<ObjectId> id = to_object_id(QStringView(plan_id));
    // Promotion needs a named revision; an empty one returns before any write, unlike in
    // delete_plan_revision, where it selects the templates without a revision.
    if (!id || revision.isEmpty())
        return 0;
    // Only templates still staged match. Once promoted they lose the staged field, so repeating
    // the call passes over them and handles just the ones left.
    const Document filter{{SESSION_STAGED_PLAN_ID, either_id_form(*id)},
                          {QStringLiteral("class_id"), Value()},
                          {SESSION_PLAN_REVISION, revision}};
    // Setting plan_id and removing the staged field in the same update means a template never
    // loses its link to the plan, and plan_filter finds it before and after.
    const Document update{
        {QStringLiteral("$set"),
         Document{{QStringLiteral("plan_id"), *id}, {QStringLiteral("updated_at"), DateTime::now_utc()}}},
        {QStringLiteral("$unset"), Document{{SESSION_STAGED_PLAN_ID, QString()}}}};
    // The count is of matched templates, taken from the update that runs on the collection
    // _write_many supplies.
    return _write_many(filter, {}, "promote_plan_revision",
                       [&](Collection& target) { return target.update_many(filter, update).matched_count; });
}
