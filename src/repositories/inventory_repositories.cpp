/*
 * Keeps product stock and lists the goods movements of a center. The three stock methods each send
 * one update whose condition and increment are applied together, and they return false when the
 * condition matches no product. The finders build their filters from the same small helpers.
 * Receipts and issues share one finder and differ only in the collection they are constructed
 * with.
 */
#include "repositories/inventory_repositories.h"

#include "core/center_id.h"
#include "core/document_helpers.h"

#include <limits>

namespace {

// $ne false also matches records that have no is_active field, so those count as active.
Document not_deleted() {
    return Document{{QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}}}};
}

// Under $and each condition stays a separate document, so two conditions on the same field cannot
// overwrite each other.
Document all_conditions(const Array& conditions) {
    return Document{{QStringLiteral("$and"), conditions}};
}

// The change of quantity and the other fields travel in one update. `fields` must not hold
// `quantity`, as MongoDB rejects $inc and $set on the same path. $set is left out when empty
// because some servers refuse an empty one.
Document increment(qint64 delta, const Document& fields) {
    Document update{{QStringLiteral("$inc"), Document{{QStringLiteral("quantity"), delta}}}};
    if (!fields.empty())
        update.set(QStringLiteral("$set"), fields);
    return update;
}

}  // namespace

InventoryProductRepository::InventoryProductRepository()
    : BaseRepository(QStringLiteral("inventory_products")) {}

std::vector<Document> InventoryProductRepository::find_by_center(const QString& center_id,
                                                                 const ProductFindOptions& options) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    Array conditions{center_id_filter(*center)};
    if (options.active_only)
        conditions.push_back(not_deleted());
    return find_all(all_conditions(conditions), 0, options.limit, SortSpec{{QStringLiteral("name"), 1}});
}

std::optional<Document> InventoryProductRepository::find_by_name(const QString& center_id,
                                                                 const QString& name) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    const QString trimmed = name.trimmed();
    if (!center || trimmed.isEmpty())
        return std::nullopt;
    return find_one(all_conditions(
        Array{center_id_filter(*center), Document{{QStringLiteral("name"), trimmed}}, not_deleted()}));
}

bool InventoryProductRepository::add_stock(const ObjectId& id, qint64 quantity, const Document& fields) {
    // The bound is moved to the stored side so that the sum is never computed past the range:
    // adding 10 requires a quantity of at most 9223372036854775797. This expects a quantity that
    // is not negative.
    const Document room{{QStringLiteral("quantity"),
                         Document{{QStringLiteral("$lte"), std::numeric_limits<qint64>::max() - quantity}}}};
    Document written = fields;
    // Here `quantity` holds the amount added, not the resulting stock.
    written.set(QStringLiteral("quantity"), quantity);
    return _update_atomically(id, all_conditions(Array{not_deleted(), room}), increment(quantity, fields),
                              written);
}

bool InventoryProductRepository::take_stock(const ObjectId& id, qint64 quantity) {
    // With 5 on hand, taking 3 matches and leaves 2, while taking 6 matches nothing and returns
    // false.
    const Document enough{{QStringLiteral("quantity"), Document{{QStringLiteral("$gte"), quantity}}}};
    return _update_atomically(id, all_conditions(Array{not_deleted(), enough}), increment(-quantity, {}),
                              Document{{QStringLiteral("quantity"), -quantity}});
}

bool InventoryProductRepository::restore_stock(const ObjectId& id, qint64 delta, const Document& fields) {
    Document written = fields;
    written.set(QStringLiteral("quantity"), delta);
    // The condition stays empty for a delta of zero or more. A delta of -4 requires at least 4 on
    // hand. Unlike the other two methods, not_deleted() is left out, so a deactivated product can
    // be restored too.
    Document enough;
    if (delta < 0)
        enough.set(QStringLiteral("quantity"), Document{{QStringLiteral("$gte"), -delta}});
    return _update_atomically(id, enough, increment(delta, fields), written);
}

std::vector<Document> InventoryMovementRepository::find_by_center(const QString& center_id,
                                                                  qint64 limit) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    return find_all(all_conditions(Array{center_id_filter(*center), not_deleted()}), 0, limit,
                    SortSpec{{QStringLiteral("created_at"), -1}});
}

InventoryReceiptRepository::InventoryReceiptRepository()
    : InventoryMovementRepository(QStringLiteral("inventory_receipts")) {}

InventoryIssueRepository::InventoryIssueRepository()
    : InventoryMovementRepository(QStringLiteral("inventory_issues")) {}
