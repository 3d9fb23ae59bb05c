/*
 * Lists a center's expenses by gathering conditions in an array, one for each option that is set,
 * and joining them with $and. The center and active conditions are always present, so options can
 * only narrow the result.
 */
#include "repositories/expense_repository.h"

#include "core/center_id.h"
#include "core/document_helpers.h"

ExpenseRepository::ExpenseRepository() : BaseRepository(QStringLiteral("expenses")) {}

std::vector<Document> ExpenseRepository::find_by_center(const QString& center_id,
                                                        const ExpenseFindOptions& options) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    Array conditions{center_id_filter(*center),
                     Document{{QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}}}}};
    // Each year condition is its own entry, so an exact year and both bounds can apply together
    // without sharing one key. Bounds 2022 and 2024 give 2022 to 2024; adding year 2025 gives
    // nothing.
    if (options.year)
        conditions.push_back(Document{{QStringLiteral("year"), *options.year}});
    // A month without a year matches that month in every year.
    if (options.month)
        conditions.push_back(Document{{QStringLiteral("month"), *options.month}});
    if (options.from_year)
        conditions.push_back(
            Document{{QStringLiteral("year"), Document{{QStringLiteral("$gte"), *options.from_year}}}});
    if (options.to_year)
        conditions.push_back(
            Document{{QStringLiteral("year"), Document{{QStringLiteral("$lte"), *options.to_year}}}});
    return find_all(Document{{QStringLiteral("$and"), conditions}}, 0, options.limit,
                    SortSpec{{QStringLiteral("expense_date"), -1}, {QStringLiteral("created_at"), -1}});
}
