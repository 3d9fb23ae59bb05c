/*
 * Finds tuition bills by class and start month, by class for full-course bills, or by a filter the
 * caller supplies. The class lookups turn the id text into an object id first and start their
 * filter from of_class, so they share one way of matching the class.
 */
#include "repositories/tuition_repository.h"

#include "core/document_helpers.h"
#include "models/tuition.h"

namespace {

constexpr qint64 COURSE_BILL_LIMIT = 50;

// The year must come first: sorted by month alone, December 2023 would precede January 2024.
const SortSpec NEWEST_MONTH_FIRST{{QStringLiteral("year"), -1}, {QStringLiteral("month"), -1}};

// Bills written by the local copy or older versions may hold the class id as text.
Document of_class(const ObjectId& class_id) {
    return Document{{QStringLiteral("class_id"), either_id_form(class_id)}};
}

}  // namespace

TuitionRepository::TuitionRepository() : BaseRepository(QStringLiteral("tuition_bills")) {}

std::optional<Document> TuitionRepository::find_by_class_period(const QString& class_id, qint64 year,
                                                                qint64 month) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    if (!id)
        return std::nullopt;
    Document filter = of_class(*id);
    filter.set(QStringLiteral("year"), year);
    filter.set(QStringLiteral("month"), month);
    return find_one(filter);
}

std::vector<Document> TuitionRepository::find_course_bills_for_class(const QString& class_id) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    if (!id)
        return {};
    Document filter = of_class(*id);
    // Without this condition the list would also hold the class's bills of other calc modes.
    filter.set(QStringLiteral("calc_mode"), CALC_MODE_FULL_COURSE);
    return find_all(filter, 0, COURSE_BILL_LIMIT, NEWEST_MONTH_FIRST);
}

std::vector<Document> TuitionRepository::find_scoped(const Document& filter, qint64 limit) const {
    // Works on a copy, as the shared order is constant; the class name only settles the order of
    // bills from the same month.
    SortSpec order = NEWEST_MONTH_FIRST;
    order.push_back({QStringLiteral("class_name"), 1});
    return find_all(filter, 0, limit, order);
}
