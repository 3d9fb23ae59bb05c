#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <optional>
#include <vector>

// The curriculum plans (`curriculum_plans`).
class CurriculumPlanRepository : public BaseRepository {
public:
    CurriculumPlanRepository();

    // At most 500, by name.
    std::vector<Document> find_scoped(const Document& query) const;
    // Points the plan at the sessions of revision `to` while it still names
    // `from` (empty: none); false when another save moved it meanwhile or
    // the plan is gone.
    bool swap_sessions_revision(const QString& plan_id, const QString& from, const QString& to);
    // The revision the plan names now, read from where writes go (empty:
    // none); nothing when the plan is gone.
    std::optional<QString> current_sessions_revision(const QString& plan_id) const;
};

// Plan templates and class copies of sessions (`class_curriculum_sessions`).
// A plan's templates are found, replaced and deleted whether staged or not.
// Every finder gives at most 500 by session number and nothing for an
// invalid id.
class CurriculumSessionRepository : public BaseRepository {
public:
    CurriculumSessionRepository();

    std::vector<Document> find_by_class(const QString& class_id) const;
    // The plan's current templates (of the revision it names), never the
    // class copies made from it.
    std::vector<Document> find_by_plan(const Document& plan) const;
    qint64 delete_by_class(const QString& class_id);
    // Every template of the plan, of any revision.
    qint64 delete_by_plan(const QString& plan_id);
    // The plan's templates of one revision (empty: those of none).
    qint64 delete_plan_revision(const QString& plan_id, const QString& revision);
    // The staged templates of the revision take `plan_id` (see
    // models/curriculum.h); returns how many matched. Throws what the write
    // database throws, a duplicate key among them when another list of the
    // plan still holds their numbers.
    qint64 promote_plan_revision(const QString& plan_id, const QString& revision);
};
