#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <vector>

// The stock collections. A product's quantity changes only by atomic
// increments, each guarded by a condition, so two workstations posting at
// once can neither lose a change nor take more than is on hand.

struct ProductFindOptions {
    bool active_only = true;
    qint64 limit = 1000;
};

class InventoryProductRepository : public BaseRepository {
public:
    InventoryProductRepository();

    // The center's products by name. Empty for a center id that is no valid id.
    std::vector<Document> find_by_center(const QString& center_id,
                                         const ProductFindOptions& options = {}) const;
    // The center's active product of exactly that (trimmed) name; nothing for a blank name.
    std::optional<Document> find_by_name(const QString& center_id, const QString& name) const;

    // Adds to the stock of the active product and sets `fields` with it,
    // unless the sum would pass the largest 64-bit number. True when it did.
    bool add_stock(const ObjectId& id, qint64 quantity, const Document& fields = {});
    // Takes from the stock of the active product while at least that much is
    // on hand. True when it did.
    bool take_stock(const ObjectId& id, qint64 quantity);
    // Undoes add_stock or take_stock whatever the product's state: `delta` is
    // added and `fields` set again as they were. A negative `delta` is taken
    // only while at least that much is on hand, so stock issued since the
    // add is never driven below zero. True when it was written.
    bool restore_stock(const ObjectId& id, qint64 delta, const Document& fields = {});
};

// Goods receipts (`inventory_receipts`) or issues (`inventory_issues`).
class InventoryMovementRepository : public BaseRepository {
public:
    using BaseRepository::BaseRepository;

    // The center's posted documents, newest created first. Empty for a
    // center id that is no valid id.
    std::vector<Document> find_by_center(const QString& center_id, qint64 limit) const;
};

class InventoryReceiptRepository : public InventoryMovementRepository {
public:
    InventoryReceiptRepository();
    std::vector<Document> find_by_center(const QString& center_id, qint64 limit = 500) const {
        return InventoryMovementRepository::find_by_center(center_id, limit);
    }
};

class InventoryIssueRepository : public InventoryMovementRepository {
public:
    InventoryIssueRepository();
    std::vector<Document> find_by_center(const QString& center_id, qint64 limit = 1000) const {
        return InventoryMovementRepository::find_by_center(center_id, limit);
    }
};
