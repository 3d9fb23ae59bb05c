#pragma once

#include "repositories/base_repository.h"

#include <QString>

#include <vector>

// The classes (`classrooms`). The student, room, curriculum and grade
// services write to it directly through the base class.
class ClassroomRepository : public BaseRepository {
public:
    ClassroomRepository();

    // The classes matching the caller's query, at most 500, in the given
    // order, else newest school year first, then semester and name.
    std::vector<Document> find_scoped(const Document& query, const SortSpec& sort = {}) const;

    // The center's classes taught by the teacher profile, as main teacher or
    // as one of its teachers, finished and inactive ones included; at most
    // 200. Nothing for a center or profile text that is no valid id.
    // Takes the students out of every roster that names them (as an ObjectId
    // or as the given text), with their join days, whatever the class's
    // center or status. Each class changes in one atomic step, so a roster
    // edit made by someone else meanwhile is never overwritten. Ids that are
    // no valid ObjectId are skipped. Returns the number of classes changed.
    qint64 remove_students(const QStringList& student_ids);

    std::vector<Document> find_by_teacher(const QString& center_id, const QString& teacher_profile_id) const;
};
