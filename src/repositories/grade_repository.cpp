#include "repositories/grade_repository.h"

#include "core/document_helpers.h"
#include "models/attendance.h"
#include "models/grade_column.h"

GradeRepository::GradeRepository() : BaseRepository(QStringLiteral("grade_entries")) {}

std::vector<Document> GradeRepository::find_by_class(const QString& class_id, qint64 limit) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    if (!id)
        return {};
    return find_all(Document{{QStringLiteral("class_id"), *id}}, 0, limit,
                    {{QStringLiteral("grade_date"), -1},
                     {QStringLiteral("grade_name"), 1},
                     {QStringLiteral("created_at"), -1}});
}

std::optional<Document> GradeRepository::find_by_class_and_entry(const QString& class_id,
                                                                 const Value& grade_date,
                                                                 const QString& grade_name) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    const std::optional<DateTime> day = normalize_grade_date(grade_date);
    if (!id || !day)
        return std::nullopt;
    return find_one(Document{{QStringLiteral("class_id"), *id},
                             {QStringLiteral("grade_date"), within_day(*day)},
                             {QStringLiteral("grade_name"), grade_name.trimmed()}});
}
