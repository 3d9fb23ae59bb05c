#include "repositories/placement_repository.h"

#include "core/center_id.h"
#include "core/document_helpers.h"

namespace {

const SortSpec& newest_assessment_first() {
    static const SortSpec sort{{QStringLiteral("assessment_date"), -1}, {QStringLiteral("created_at"), -1}};
    return sort;
}

void narrow_to_type(Document& filter, const QString& placement_type) {
    if (!placement_type.isEmpty())
        filter.set(QStringLiteral("placement_type"), placement_type);
}

}  // namespace

PlacementRepository::PlacementRepository() : BaseRepository(QStringLiteral("placement_records")) {}

std::vector<Document> PlacementRepository::find_by_student(const QString& student_id,
                                                           const QString& placement_type,
                                                           qint64 limit) const {
    const std::optional<ObjectId> student = to_object_id(QStringView(student_id));
    if (!student)
        return {};
    Document filter{{QStringLiteral("student_id"), *student}};
    narrow_to_type(filter, placement_type);
    return find_all(filter, 0, limit, newest_assessment_first());
}

std::vector<Document> PlacementRepository::find_by_center(const QString& center_id,
                                                          const QString& placement_type, qint64 limit) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    Document filter = center_id_filter(*center);
    narrow_to_type(filter, placement_type);
    return find_all(filter, 0, limit, newest_assessment_first());
}
