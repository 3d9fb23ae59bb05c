#include "repositories/classroom_repository.h"

#include "core/center_id.h"
#include "core/date_time.h"
#include "core/document_helpers.h"
#include "db/connection.h"

#include <algorithm>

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

qint64 ClassroomRepository::remove_students(const QStringList& student_ids) {
    Array forms;
    QStringList keys;
    qint64 valid = 0;
    for (const QString& text : student_ids) {
        const std::optional<ObjectId> id = to_object_id(QStringView(text));
        if (!id)
            continue;
        ++valid;
        forms.push_back(*id);
        // Rosters written by the local copy or older versions hold the id as text.
        for (const QString& key : {id->hex(), text})
            if (!keys.contains(key)) {
                keys << key;
                forms.push_back(key);
            }
    }
    if (valid == 0)
        return 0;

    const Document holds{{QStringLiteral("student_ids"), Document{{QStringLiteral("$in"), forms}}}};
    auto target = collection();
    FindOptions options;
    options.limit = std::max<qint64>(5000, 2 * valid);
    const std::vector<Document> classes = target->find(holds, options);

    Document unset;
    for (const QString& key : keys)
        unset.set(QStringLiteral("student_joined_at.") + key, QString());
    const Document update{
        {QStringLiteral("$pull"),
         Document{{QStringLiteral("student_ids"), Document{{QStringLiteral("$in"), forms}}}}},
        {QStringLiteral("$unset"), unset},
        {QStringLiteral("$set"), Document{{QStringLiteral("updated_at"), DateTime::now_utc()}}}};

    qint64 changed = 0;
    for (const Document& cls : classes) {
        const std::optional<ObjectId> id = to_object_id(cls.value(u"_id"));
        if (!id)
            continue;
        // The roster condition is repeated so that a class whose roster lost
        // the students meanwhile is left untouched.
        const Document filter{{QStringLiteral("$and"), Array{Document{{QStringLiteral("_id"), *id}}, holds}}};
        if (target->update_one(filter, update).matched_count == 0)
            continue;
        ++changed;
        if (is_online_mode()) {
            _mirror_sqlite_id(*id);
            _touch_sync_for_id(*id, Document{{QStringLiteral("student_ids"), Array{}}});
        }
    }
    return changed;
}
