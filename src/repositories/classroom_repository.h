#pragma once

#include "repositories/base_repository.h"

#include <QString>
#include <QStringList>

#include <vector>

// The classes (`classrooms`). The student, room, curriculum and grade
// services write to it directly through the base class.
//
// A roster (`student_ids`) may hold a student's id as an ObjectId or as its
// text; `student_joined_at` maps id text to the day the student joined.
// Roster changes are single atomic updates (`$addToSet`, `$pull`, one key of
// the join map), never a rewrite of the whole list, so two people changing
// one roster at the same moment both keep their change.
class ClassroomRepository : public BaseRepository {
public:
    ClassroomRepository();

    // The classes matching the caller's query, at most 500, in the given
    // order, else newest school year first, then semester and name.
    std::vector<Document> find_scoped(const Document& query, const SortSpec& sort = {}) const;

    // The center's classes taught by the teacher profile, as main teacher or
    // as one of its teachers, finished and inactive ones included; at most
    // 200. Nothing for a center or profile text that is no valid id.
    std::vector<Document> find_by_teacher(const QString& center_id, const QString& teacher_profile_id) const;

    // Appends the student (as an ObjectId) unless the roster holds it in
    // either form, and with a `join_day` records it under the student's id
    // text while that entry is still `seen_entry` (nullptr: absent), so a day
    // recorded meanwhile is never overwritten. True when this call appended
    // the student (false when the roster held it already).
    bool add_to_roster(const ObjectId& class_id, const ObjectId& student_id, const QString& join_day = {},
                       const Value* seen_entry = nullptr);

    // Takes every roster entry in one of the `forms` out of the class, with
    // the join days under `join_keys`, only while the roster still holds
    // one. True when it did.
    bool remove_from_roster(const ObjectId& class_id, const Array& forms, const QStringList& join_keys);

    // Takes the students out of every roster that names them (as an ObjectId
    // or as the given text), with their join days, whatever the class's
    // center or status. Ids that are no valid ObjectId are skipped. Returns
    // the number of classes changed.
    qint64 remove_students(const QStringList& student_ids);
};
