/*
 * Finds classes and changes their rosters. The helpers build the conditions and updates that the
 * roster methods share, and each roster change goes through _update_atomically with a condition on
 * the stored roster or join day, so the check and the write cannot be separated by another writer.
 * Student ids are matched in more than one form throughout, because a roster can mix them.
 */
#include "repositories/classroom_repository.h"

#include "core/center_id.h"
#include "core/date_time.h"
#include "core/document_helpers.h"

#include <algorithm>

namespace {
constexpr qint64 CLASS_LIST_LIMIT = 500;
constexpr qint64 TEACHER_CLASS_LIMIT = 200;

// What a roster write changes, for the data version.
const Document ROSTER_WRITE{{QStringLiteral("student_ids"), Array{}}};

// Serves two purposes. As a query it matches a class whose roster has at least one of the forms;
// under $pull it removes every entry equal to one of them.
Document roster_holds(const Array& forms) {
    return Document{{QStringLiteral("student_ids"), Document{{QStringLiteral("$in"), forms}}}};
}

// A join-map key is written into a field path: one holding a dot or starting
// with '$' could name another field, and no stored id looks like that.
bool usable_join_key(const QString& key) {
    return !key.isEmpty() && !key.contains(u'.') && !key.startsWith(u'$');
}

// Builds one update that takes out the roster entries and their join days together, so neither is
// left behind alone. A key that usable_join_key refuses is skipped, but the roster entries are
// still pulled.
Document roster_removal(const Array& forms, const QStringList& join_keys) {
    Document unset;
    for (const QString& key : join_keys)
        if (usable_join_key(key))
            unset.set(QStringLiteral("student_joined_at.") + key, QString());
    Document update{{QStringLiteral("$pull"), roster_holds(forms)}};
    // The operator is added only when it has a field to remove, since some MongoDB servers refuse
    // an empty $unset.
    if (!unset.empty())
        update.set(QStringLiteral("$unset"), unset);
    return update;
}
}  // namespace

ClassroomRepository::ClassroomRepository() : BaseRepository(QStringLiteral("classrooms")) {}

std::vector<Document> ClassroomRepository::find_scoped(const Document& query, const SortSpec& sort) const {
    // The default order applies only when the caller gives no sort at all; a given sort is used as
    // it is, with nothing appended.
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
    const Document either_form = either_id_form(*teacher);
    // A condition on an array field matches when one element does, so the same id condition works
    // for the single teacher_id and for the teacher_ids list.
    const Document teaches{
        {QStringLiteral("$or"), Array{Document{{QStringLiteral("teacher_id"), either_form}},
                                      Document{{QStringLiteral("teacher_ids"), either_form}}}}};
    return find_all(Document{{QStringLiteral("$and"), Array{center_id_filter(*center), teaches}}}, 0,
                    TEACHER_CLASS_LIMIT);
}

bool ClassroomRepository::add_to_roster(const ObjectId& class_id, const ObjectId& student_id,
                                        const QString& join_day, const Value* seen_entry) {
    // $nin on an array matches only when no element is in the list, so this holds while neither
    // form of the id is on the roster. $addToSet alone would not be enough: it compares exact
    // values and would add the ObjectId beside the same id stored as text.
    const Document absent{{QStringLiteral("student_ids"),
                           Document{{QStringLiteral("$nin"), either_id_form(student_id)[u"$in"]}}}};
    const Document append{
        {QStringLiteral("$addToSet"), Document{{QStringLiteral("student_ids"), student_id}}}};
    if (join_day.isEmpty())
        return _update_atomically(class_id, absent, append, ROSTER_WRITE);

    // The dotted path addresses one entry of the join map, so the write leaves the other students'
    // days alone.
    const QString key = QStringLiteral("student_joined_at.") + student_id.hex();
    // No entry is a missing field or a null, in both stores alike.
    const Document unchanged{{key, Document{{QStringLiteral("$eq"), seen_entry ? *seen_entry : Value()}}}};
    const Document record{{QStringLiteral("$set"), Document{{key, join_day}}}};
    Document both = append;
    both.set(QStringLiteral("$set"), record.value(u"$set"));
    // One step in the usual case; when the roster or the entry changed
    // meanwhile, each part on its own condition.
    if (_update_atomically(class_id, Document{{QStringLiteral("$and"), Array{absent, unchanged}}}, both,
                           ROSTER_WRITE))
        return true;
    // The two results are independent. If only the join day changed meanwhile, the student is
    // appended and the newer day stays. If the student is already on the roster but the entry is
    // as seen, the day is recorded and the call still returns false.
    const bool appended = _update_atomically(class_id, absent, append, ROSTER_WRITE);
    _update_atomically(class_id, unchanged, record, ROSTER_WRITE);
    return appended;
}

bool ClassroomRepository::remove_from_roster(const ObjectId& class_id, const Array& forms,
                                             const QStringList& join_keys) {
    return _update_atomically(class_id, roster_holds(forms), roster_removal(forms, join_keys), ROSTER_WRITE);
}

// Collects the forms of all valid ids first, then sends one update per affected class. Two
// students in the same class therefore cost one write and count as one changed class.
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
        // The given text is kept beside the ObjectId's own hex text because a roster or join map
        // may use either. When they are equal the key is added once.
        for (const QString& key : {id->hex(), text})
            if (!keys.contains(key)) {
                keys << key;
                forms.push_back(key);
            }
    }
    // With no valid id there is nothing to look for, so no class is read.
    if (valid == 0)
        return 0;

    FindOptions options;
    // The limit grows with the input: 10 valid ids give 5000, 3000 give 6000. A repeated id is
    // counted again, which can only raise it.
    options.limit = std::max<qint64>(5000, 2 * valid);
    const std::vector<Document> classes = collection()->find(roster_holds(forms), options);
    const Document update = roster_removal(forms, keys);
    qint64 changed = 0;
    for (const Document& cls : classes) {
        // The roster condition is repeated so that a class whose roster lost
        // the students meanwhile is left untouched.
        if (const std::optional<ObjectId> id = to_object_id(cls.value(u"_id"));
            id && _update_atomically(*id, roster_holds(forms), update, ROSTER_WRITE))
            ++changed;
    }
    return changed;
}
