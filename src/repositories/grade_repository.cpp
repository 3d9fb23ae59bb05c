/*
 * Reads grade columns for one class, for many classes in one query, or for one class, day and
 * name. Class id text is parsed first, so text that is no valid id never reaches a query. Both
 * list finders ask for the same sort order, so a class's columns come out alike whichever one
 * reads them.
 */
#include "repositories/grade_repository.h"

#include "core/date_range_filter.h"
#include "core/document_helpers.h"
#include "models/attendance.h"
#include "models/grade_column.h"

GradeRepository::GradeRepository() : BaseRepository(QStringLiteral("grade_entries")) {}

namespace {

// The spec is built on the first call and shared by reference afterwards.
const SortSpec& grade_column_order() {
    static const SortSpec order{{QStringLiteral("grade_date"), -1},
                                {QStringLiteral("grade_name"), 1},
                                {QStringLiteral("created_at"), -1}};
    return order;
}

}  // namespace

std::map<QString, std::vector<Document>> GradeRepository::find_by_classes(const QStringList& class_ids,
                                                                          qint64 limit_each) const {
    // Each valid id goes in twice, as an ObjectId and as hex text, because $in compares by type
    // and a class_id may be stored in either form.
    Array forms;
    for (const QString& text : class_ids)
        if (const std::optional<ObjectId> id = to_object_id(QStringView(text))) {
            forms.push_back(*id);
            forms.push_back(id->hex());
        }
    std::map<QString, std::vector<Document>> columns;
    if (forms.empty())
        return columns;
    // One sorted read: each class's columns keep the order its own read would give.
    for (Document& column :
         find_all(Document{{QStringLiteral("class_id"), Document{{QStringLiteral("$in"), forms}}}}, 0, 0,
                  grade_column_order())) {
        // The key is the stored class_id as text, not the caller's string; a class without columns
        // gets no entry.
        std::vector<Document>& of_class = columns[column.value(u"class_id").text()];
        // The limit is applied here because a limit on the query would cap all classes together.
        // Zero or less keeps everything.
        if (limit_each <= 0 || qint64(of_class.size()) < limit_each)
            of_class.push_back(std::move(column));
    }
    return columns;
}

std::vector<Document> GradeRepository::find_by_class(const QString& class_id, qint64 limit) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    if (!id)
        return {};
    return find_all(Document{{QStringLiteral("class_id"), either_id_form(*id)}}, 0, limit,
                    grade_column_order());
}

std::optional<Document> GradeRepository::find_by_class_and_entry(const QString& class_id,
                                                                 const Value& grade_date,
                                                                 const QString& grade_name) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    const std::optional<DateTime> day = normalize_grade_date(grade_date);
    if (!id || !day)
        return std::nullopt;
    Document filter{{QStringLiteral("class_id"), either_id_form(*id)}};
    // The range runs from the normalized day to 24 hours later, 86,400,000 ms.
    filter.set(QStringLiteral("$and"), Array{date_range_filter(QStringLiteral("grade_date"), *day,
                                                               DateTime(day->msecs() + 24LL * 3600 * 1000))});
    filter.set(QStringLiteral("grade_name"), grade_name.trimmed());
    return find_one(filter);
}
