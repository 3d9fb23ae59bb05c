/*
 * Searches and pages students, and moves their class pointer, the pair of current class and
 * teacher, between classes. The searches share one query builder, so a page and its total use the
 * same conditions. Pointer changes are conditional updates: point_to_class returns the pair it
 * replaced, and restore_class_pointer takes that pair to undo the move. Both pointer fields are
 * written together, so class and teacher stay in step.
 */
#include "repositories/student_repository.h"

#include "core/date_range_filter.h"
#include "core/date_time.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "utils/search_text.h"

#include <algorithm>

namespace {

// A keyword matches a student when any one of these fields contains it.
const QStringList KEYWORD_FIELDS = {QStringLiteral("full_name"), QStringLiteral("student_code"),
                                    QStringLiteral("contact_phone"), QStringLiteral("school_name")};

Document regex_condition(const QString& field, const QString& pattern, bool ignore_case = false) {
    Document condition{{QStringLiteral("$regex"), pattern}};
    if (ignore_case)
        condition.set(QStringLiteral("$options"), QStringLiteral("i"));
    return Document{{field, condition}};
}

// Dates are stored as dd/mm/yyyy, yyyy-mm-dd (maybe with a time),
// dd-mm-yyyy or a datetime; each form places the year differently.
std::optional<Document> admission_year_clause(std::optional<int> year_from, std::optional<int> year_to) {
    if (!year_from && !year_to)
        return std::nullopt;
    int low = year_from.value_or(*year_to);
    int high = year_to.value_or(*year_from);
    // Bounds given in reverse are swapped: 2024 to 2021 searches 2021 to 2024.
    if (high < low)
        std::swap(low, high);
    const QString field = QStringLiteral("admission_date");
    Array alternatives;
    // Each year adds four alternatives, so a span of three years makes twelve.
    for (int year = low; year <= high; ++year) {
        // Padded to four digits to fit the stored text: 987 becomes 0987.
        const QString digits = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
        // For 2023 the three patterns match 05/09/2023, 2023-09-05 (also with a time after it) and
        // 05-09-2023. The anchors and separators tie the digits to the year's place in each form.
        alternatives.push_back(regex_condition(field, u'/' + digits + u'$'));
        alternatives.push_back(regex_condition(field, u'^' + digits + u'-'));
        alternatives.push_back(regex_condition(field, u'-' + digits + u'$'));
        // A date stored as a datetime holds no text for the patterns.
        alternatives.push_back(
            date_range_filter(field, DateTime::from_civil(year, 1, 1), DateTime::from_civil(year + 1, 1, 1)));
    }
    return Document{{QStringLiteral("$or"), alternatives}};
}

// Keyword and years must both match when both are given. With neither, the base query comes back
// unchanged.
Document build_search_query(const Document& base_query, const QString& keyword, std::optional<int> year_from,
                            std::optional<int> year_to) {
    Array clauses;
    // The keyword is matched as typed: regex characters in a name such as
    // "Lê (A)" must not act as operators.
    // Composed like the stored names, however the keyword was typed.
    if (const QString trimmed = to_nfc(keyword.trimmed()); !trimmed.isEmpty()) {
        const QString pattern = escape_mongo_regex(trimmed);
        Array alternatives;
        for (const QString& field : KEYWORD_FIELDS)
            alternatives.push_back(regex_condition(field, pattern, true));
        clauses.push_back(Document{{QStringLiteral("$or"), alternatives}});
    }
    if (std::optional<Document> years = admission_year_clause(year_from, year_to))
        clauses.push_back(*years);
    if (clauses.empty())
        return base_query;
    Array all;
    // An empty base query restricts nothing and is left out of the list.
    if (!base_query.empty())
        all.push_back(base_query);
    for (const Value& clause : clauses)
        all.push_back(clause);
    // Joining under $and keeps an $or in the base query apart from those built here.
    return Document{{QStringLiteral("$and"), all}};
}

}  // namespace

StudentRepository::StudentRepository() : BaseRepository(QStringLiteral("students")) {}

// The _id settles ties between equal creation times. Without it their order could change between
// reads, and a page could repeat or skip a student.
SortSpec StudentRepository::newest_first() {
    return {{QStringLiteral("created_at"), -1}, {QStringLiteral("_id"), -1}};
}

std::vector<Document> StudentRepository::find_scoped(const Document& query, qint64 skip, qint64 limit,
                                                     const SortSpec& sort) const {
    return find_all(query, skip, limit, sort.empty() ? newest_first() : sort);
}

std::vector<Document> StudentRepository::find_by_ids(const QStringList& ids) const {
    // The texts are only wrapped as values here; the overload that takes an Array does the lookup.
    Array values;
    for (const QString& id : ids)
        values.push_back(id);
    return find_by_ids(values);
}

std::vector<Document> StudentRepository::find_by_class(const QString& class_id) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    // An invalid id would match every student without a class if taken as null.
    if (!id)
        return {};
    // Reads at most 500 students and asks for no particular order.
    return find_all(Document{{QStringLiteral("current_class_id"), either_id_form(*id)}}, 0, 500);
}

// Reads the current pair, then writes the new one only if that pair is still in place. A lost race
// starts another round with a fresh read. The pair returned is the one read before the write,
// which a caller needs for undoing the move.
std::optional<ClassPointer> StudentRepository::point_to_class(const ObjectId& student_id,
                                                              const ObjectId& class_id,
                                                              const Value& teacher_id) {
    const Document pointed{{QStringLiteral("current_class_id"), class_id},
                           {QStringLiteral("teacher_id"), teacher_id}};
    const Document by_id{{QStringLiteral("_id"), student_id}};
    // Each round loses only to a write that landed between its read and its
    // write; after a few such rounds the write goes through unconditionally.
    constexpr int ROUNDS = 8;
    for (int round = 0;; ++round) {
        const std::optional<Document> now = collection()->find_one(by_id);
        if (!now)
            return std::nullopt;
        const ClassPointer seen{now->value(u"current_class_id"), now->value(u"teacher_id")};
        // Rounds 0 to 6 write conditionally; round 7, the eighth, takes this branch and ends the
        // loop.
        if (round + 1 == ROUNDS) {
            if (!update(student_id, pointed))
                return std::nullopt;
            return seen;
        }
        // Null also matches a missing field, in both stores.
        const Document unchanged{
            {QStringLiteral("current_class_id"), Document{{QStringLiteral("$eq"), seen.class_id}}},
            {QStringLiteral("teacher_id"), Document{{QStringLiteral("$eq"), seen.teacher_id}}}};
        // False can also mean the student was deleted meanwhile; the next round's read finds
        // nothing and returns nullopt.
        if (_update_atomically(student_id, unchanged, Document{{QStringLiteral("$set"), pointed}}, pointed))
            return seen;
    }
}

bool StudentRepository::restore_class_pointer(const ObjectId& student_id, const ObjectId& class_id,
                                              const ClassPointer& previous) {
    const Document restored{{QStringLiteral("current_class_id"), previous.class_id},
                            {QStringLiteral("teacher_id"), previous.teacher_id}};
    // Applies only while the student still points to `class_id`. If the student was moved from A
    // to B and then on to C, undoing the move to B matches nothing, returns false and leaves C in
    // place.
    return _update_atomically(student_id,
                              Document{{QStringLiteral("current_class_id"), either_id_form(class_id)}},
                              Document{{QStringLiteral("$set"), restored}}, restored);
}

bool StudentRepository::leave_current_class(const ObjectId& student_id, const ObjectId& class_id) {
    const Document cleared{{QStringLiteral("current_class_id"), Value()},
                           {QStringLiteral("teacher_id"), Value()}};
    // The class condition protects a later move: a student who already points to another class
    // keeps that class and teacher, and the result is false.
    return _update_atomically(student_id,
                              Document{{QStringLiteral("current_class_id"), either_id_form(class_id)}},
                              Document{{QStringLiteral("$set"), cleared}}, cleared);
}

std::vector<Document> StudentRepository::search(const Document& base_query, const QString& keyword) const {
    // No year bounds are passed, and the list stops at 2000 students.
    return find_all(build_search_query(base_query, keyword, std::nullopt, std::nullopt), 0, 2000,
                    newest_first());
}

std::vector<Document> StudentRepository::search(const Document& base_query, const QString& keyword,
                                                std::optional<int> year_from, std::optional<int> year_to,
                                                qint64 limit, qint64 skip) const {
    // A limit of 0 would read every match at the storage layer.
    return find_all(build_search_query(base_query, keyword, year_from, year_to), std::max<qint64>(skip, 0),
                    std::max<qint64>(limit, 1), newest_first());
}

StudentPageResult StudentRepository::search_page(const Document& base_query, const QString& keyword,
                                                 const StudentSearchPage& options) const {
    const Document query = build_search_query(base_query, keyword, options.year_from, options.year_to);
    // A missing size and a size of 0 both take the default. Other values are clamped: 500 becomes
    // 200 and -5 becomes 1.
    qint64 page_size = options.page_size.value_or(0);
    if (page_size == 0)
        page_size = DEFAULT_PAGE_SIZE;
    page_size = std::clamp<qint64>(page_size, 1, 200);
    // Pages count from 0, and a missing or negative page is the first. Page 2 at size 50 skips 100
    // rows.
    const qint64 page = std::max<qint64>(options.page.value_or(0), 0);

    StudentPageResult result;
    // The total covers every match, not just this page. It is a separate read, so a write between
    // the two can make total and rows differ slightly.
    result.total = count(query);
    result.rows =
        find_all(query, page * page_size, page_size, options.sort.empty() ? newest_first() : options.sort);
    return result;
}

bool StudentRepository::push_learning_note(const QString& student_id, const Document& note) {
    const std::optional<ObjectId> id = to_object_id(QStringView(student_id));
    if (!id)
        return false;
    // $push appends inside the store, so a note added from elsewhere since the caller's last read
    // is kept. MongoDB creates the array when the student has none yet.
    return _update_atomically(
        *id, {}, Document{{QStringLiteral("$push"), Document{{QStringLiteral("learning_history"), note}}}},
        Document{{QStringLiteral("learning_history"), Array{}}});
}
