#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <vector>

// The curriculum plans (`curriculum_plans`).
class CurriculumPlanRepository : public BaseRepository {
public:
    CurriculumPlanRepository();

    // At most 500, by name.
    std::vector<Document> find_scoped(const Document& query) const;
};

// Plan templates and class copies of sessions (`class_curriculum_sessions`).
// Every finder gives at most 500 by session number and nothing for an
// invalid id.
class CurriculumSessionRepository : public BaseRepository {
public:
    CurriculumSessionRepository();

    std::vector<Document> find_by_class(const QString& class_id) const;
    // A plan's templates only, never the class copies made from it.
    std::vector<Document> find_by_plan(const QString& plan_id) const;
    qint64 delete_by_class(const QString& class_id);
    qint64 delete_by_plan(const QString& plan_id);
};
