#include "repositories/classroom_repository.h"

#include "core/center_id.h"
#include "core/document_helpers.h"

namespace {
constexpr qint64 CLASS_LIST_LIMIT = 500;
constexpr qint64 TEACHER_CLASS_LIMIT = 200;
}  // namespace

ClassroomRepository::ClassroomRepository() : BaseRepository(QStringLiteral("classrooms")) {}

std::vector<Document> ClassroomRepository::find_scoped(const Document& query, const SortSpec& sort) const {
    const SortSpec order = sort.empty() ? SortSpec{{QStringLiteral("school_year"), -1},
                                                   {QStringLiteral("semester"), 1},
                                                   {QStringLiteral("name"), 1}}
                                        : sort;
    return find_all(query, 0, CLASS_LIST_LIMIT, order);
}

std::vector<Document> ClassroomRepository::find_by_teacher(const QString& center_id,
                                                           const QString& teacher_profile_id) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(center_id));
    const std::optional<ObjectId> teacher = to_object_id(QStringView(teacher_profile_id));
    if (!center || !teacher)
        return {};
    // Rosters written by the local copy or older versions hold the id as text.
    const Document either_form{{QStringLiteral("$in"), Array{Value(*teacher), Value(teacher->hex())}}};
    const Document teaches{
        {QStringLiteral("$or"), Array{Document{{QStringLiteral("teacher_id"), either_form}},
                                      Document{{QStringLiteral("teacher_ids"), either_form}}}}};
    return find_all(Document{{QStringLiteral("$and"), Array{center_id_filter(*center), teaches}}}, 0,
                    TEACHER_CLASS_LIMIT);
}
