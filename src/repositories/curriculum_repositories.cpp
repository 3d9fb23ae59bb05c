#include "repositories/curriculum_repositories.h"

#include "core/document_helpers.h"

namespace {

const SortSpec BY_NUMBER{{QStringLiteral("session_number"), 1}};

std::optional<Document> class_filter(const QString& class_id) {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    if (!id)
        return std::nullopt;
    return Document{{QStringLiteral("class_id"), either_id_form(*id)}};
}

// Templates carry the plan and no class.
std::optional<Document> plan_filter(const QString& plan_id) {
    const std::optional<ObjectId> id = to_object_id(QStringView(plan_id));
    if (!id)
        return std::nullopt;
    return Document{{QStringLiteral("plan_id"), either_id_form(*id)}, {QStringLiteral("class_id"), Value()}};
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

std::vector<Document> CurriculumSessionRepository::find_by_plan(const QString& plan_id) const {
    const std::optional<Document> filter = plan_filter(plan_id);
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
