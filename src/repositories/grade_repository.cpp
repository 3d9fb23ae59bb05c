#include "repositories/grade_repository.h"

#include "core/date_range_filter.h"
#include "core/document_helpers.h"
#include "models/attendance.h"
#include "models/grade_column.h"

GradeRepository::GradeRepository() : BaseRepository(QStringLiteral("grade_entries")) {}

std::vector<Document> GradeRepository::find_by_class(const QString& class_id, qint64 limit) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    if (!id)
        return {};
    return find_all(Document{{QStringLiteral("class_id"), either_id_form(*id)}}, 0, limit,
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
    Document filter{{QStringLiteral("class_id"), either_id_form(*id)}};
    filter.set(QStringLiteral("$and"), Array{date_range_filter(QStringLiteral("grade_date"), *day,
                                                               DateTime(day->msecs() + 24LL * 3600 * 1000))});
    filter.set(QStringLiteral("grade_name"), grade_name.trimmed());
    return find_one(filter);
}
