/*
 * Lists a center's exported tuition notices, newest first, by bill or by student. The two public
 * methods differ only in the field name they pass to `_find_by`, which checks the ids, builds the
 * filter and runs the query.
 */
#include "repositories/tuition_notice_repository.h"

#include "core/center_id.h"
#include "core/document_helpers.h"

TuitionNoticeRepository::TuitionNoticeRepository() : BaseRepository(QStringLiteral("tuition_notices")) {}

std::vector<Document> TuitionNoticeRepository::find_for_bill(const QString& center_id, const QString& bill_id,
                                                             qint64 limit) const {
    return _find_by(center_id, QStringLiteral("bill_id"), bill_id, limit);
}

std::vector<Document> TuitionNoticeRepository::find_for_student(const QString& center_id,
                                                                const QString& student_id,
                                                                qint64 limit) const {
    return _find_by(center_id, QStringLiteral("student_id"), student_id, limit);
}

std::vector<Document> TuitionNoticeRepository::_find_by(const QString& center_id, const QString& field,
                                                        const QString& id, qint64 limit) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    const std::optional<ObjectId> wanted = to_object_id(QStringView(id));
    // Both ids must be valid: dropping a bad bill or student id from the filter instead would list
    // notices of the whole center.
    if (!center || !wanted)
        return {};
    // `$ne` false keeps notices that have no `is_active` field; only those explicitly turned off
    // are skipped.
    const Document filter{
        {QStringLiteral("$and"),
         Array{center_id_filter(*center), Document{{field, either_id_form(*wanted)}},
               Document{{QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}}}}}}};
    return find_all(filter, 0, limit, {{QStringLiteral("created_at"), -1}});
}
