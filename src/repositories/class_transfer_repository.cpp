#include "repositories/class_transfer_repository.h"

#include "core/center_id.h"
#include "core/document_helpers.h"

namespace {

const SortSpec NEWEST_FIRST{{QStringLiteral("created_at"), -1}};

Document with_active(Document filter) {
    filter.set(QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}});
    return filter;
}

}  // namespace

ClassTransferRepository::ClassTransferRepository() : BaseRepository(QStringLiteral("class_transfers")) {}

std::vector<Document> ClassTransferRepository::find_by_student(const QString& student_id,
                                                               qint64 limit) const {
    const std::optional<ObjectId> student = to_object_id(QStringView(student_id));
    if (!student)
        return {};
    return find_all(with_active(Document{{QStringLiteral("student_id"), *student}}), 0, limit, NEWEST_FIRST);
}

std::vector<Document> ClassTransferRepository::find_by_center(const QString& center_id, qint64 limit) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    if (!center)
        return {};
    return find_all(with_active(center_id_filter(*center)), 0, limit, NEWEST_FIRST);
}

std::vector<Document> ClassTransferRepository::find_by_class(const QString& class_id, qint64 limit) const {
    const std::optional<ObjectId> classroom = to_object_id(QStringView(class_id));
    if (!classroom)
        return {};
    const Document either_side{
        {QStringLiteral("$or"), Array{Document{{QStringLiteral("from_class_id"), *classroom}},
                                      Document{{QStringLiteral("to_class_id"), *classroom}}}}};
    return find_all(with_active(either_side), 0, limit, NEWEST_FIRST);
}
