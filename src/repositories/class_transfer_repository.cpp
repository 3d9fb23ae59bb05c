/*
 * Finds transfer records by center through the shared history query, and by class with a filter of
 * its own that looks at both ends of the move.
 */
#include "repositories/class_transfer_repository.h"

#include "core/document_helpers.h"

ClassTransferRepository::ClassTransferRepository()
    : ClassHistoryRepository(QStringLiteral("class_transfers")) {}

std::vector<Document> ClassTransferRepository::find_by_center(const QString& center_id, qint64 limit) const {
    return find_newest_in_center(center_id, limit);
}

std::vector<Document> ClassTransferRepository::find_by_class(const QString& class_id, qint64 limit) const {
    const std::optional<ObjectId> classroom = to_object_id(QStringView(class_id));
    if (!classroom)
        return {};
    // A move from class A to class B is found by either class, whether its id is stored as an
    // ObjectId or as text. It is one record, so it is listed once. find_newest adds the active
    // condition beside the $or.
    return find_newest(
        Document{{QStringLiteral("$or"),
                  Array{Document{{QStringLiteral("from_class_id"), either_id_form(*classroom)}},
                        Document{{QStringLiteral("to_class_id"), either_id_form(*classroom)}}}}},
        limit);
}
