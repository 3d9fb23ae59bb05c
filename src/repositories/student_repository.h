#pragma once

#include "repositories/base_repository.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The students of every center (`students`). The repository adds no scope of
// its own: the base query that callers hand in carries the actor's scope.
// Reads go through read routing; database errors reach the caller.

// The rows of one page of the students page.
inline constexpr int DEFAULT_PAGE_SIZE = 50;

struct StudentSearchPage {
    std::optional<int> year_from{};
    std::optional<int> year_to{};
    std::optional<qint64> page{};
    // Nothing or 0 means DEFAULT_PAGE_SIZE; then kept within 1..200.
    std::optional<qint64> page_size{};
    // Empty means newest first.
    SortSpec sort{};
};

struct StudentPageResult {
    std::vector<Document> rows;
    // Every match, not just the page: a page past the end has no rows but the true total.
    qint64 total = 0;
};

// A student's class pointers as stored: `current_class_id` and `teacher_id`,
// each null when missing.
struct ClassPointer {
    Value class_id;
    Value teacher_id;
};

class StudentRepository : public BaseRepository {
public:
    StudentRepository();

    // `created_at` descending, then `_id` descending.
    static SortSpec newest_first();

    // The matches of the query, in the given order (newest first when none).
    std::vector<Document> find_scoped(const Document& query, qint64 skip = 0, qint64 limit = 2000,
                                      const SortSpec& sort = {}) const;
    using BaseRepository::find_by_ids;
    std::vector<Document> find_by_ids(const QStringList& ids) const;
    // The students last added to the class (`current_class_id`), at most 500.
    std::vector<Document> find_by_class(const QString& class_id) const;

    // The student's class pointers: `current_class_id` becomes the class and
    // `teacher_id` the class's main teacher (null when it has none). Returns
    // the pointers it replaced, read and replaced as one step (a change made
    // by someone else in between is read again), so an undo knows exactly
    // what this write changed; nothing when the student is gone.
    std::optional<ClassPointer> point_to_class(const ObjectId& student_id, const ObjectId& class_id,
                                               const Value& teacher_id);
    // Puts `previous` back only while the student still points to the class
    // (in either id form): a later move by someone else stays. True when it did.
    bool restore_class_pointer(const ObjectId& student_id, const ObjectId& class_id,
                               const ClassPointer& previous);
    // Clears `current_class_id` and `teacher_id` only while the student still
    // points to the class (in either id form): one that has moved on keeps
    // its new class. True when they were cleared.
    bool leave_current_class(const ObjectId& student_id, const ObjectId& class_id);

    // Appends the note to `learning_history` in one atomic step, so a note
    // added by someone else meanwhile is kept; true when the student exists.
    bool push_learning_note(const QString& student_id, const Document& note);

    // The keyword is a literal, case-insensitive substring of the full name,
    // code, contact phone or school; diacritics count. Newest first, at most 2000.
    std::vector<Document> search(const Document& base_query, const QString& keyword) const;
    // `limit` matches of the keyword and admission-year search after the
    // first `skip`, newest first; not held to the page cap, so exports can
    // read the whole list.
    std::vector<Document> search(const Document& base_query, const QString& keyword,
                                 std::optional<int> year_from, std::optional<int> year_to, qint64 limit,
                                 qint64 skip = 0) const;
    // One page of the keyword search, further narrowed to the admission years
    // (read from `admission_date` alone), with the number of all matches.
    StudentPageResult search_page(const Document& base_query, const QString& keyword = {},
                                  const StudentSearchPage& options = {}) const;
};
