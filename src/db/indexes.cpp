/*
 * Brings the server's indexes in line with a fixed table, and replaces two curriculum-session
 * indexes when their stored definitions differ. `create_index_set` drives it: it walks the steps
 * parsed once from the table, sends each to `create_logged` or, when a step has no keys, to the
 * migration, and throws at the end with the collected names of what failed. The migration reads
 * the stored indexes back into models, compares them with the wanted ones and swaps them through
 * `rebuild_index`, which uses the same reading to restore an old index. Each handler lets a lost
 * connection or failed login pass through and turns other errors into a log record.
 */
#include "db/indexes.h"

#include "core/errors.h"
#include "db/mongo/mongo_database.h"
#include "diagnostics/logging.h"

#include <QMap>

#include <exception>
#include <utility>

namespace {

// Bits that a table row joins with `|` and `index_steps` tests one by one: `UNIQUE | SPARSE` is 3
// and sets both flags.
enum Option { NONE = 0, UNIQUE = 1, SPARSE = 2 };

// One line of the table, held as plain literals. `index_steps` converts them with `fromLatin1`, so
// collection and field names must stay within Latin-1.
struct Row {
    const char* collection;
    const char* keys;  // nullptr: the curriculum-session migration
    // Read only when `keys` is set; on the migration row it has no effect.
    int options;
};

// clang-format off
const Row INDEX_TABLE[] = {
    {"users", "username", UNIQUE},
    {"users", "email", UNIQUE | SPARSE},
    {"users", "center_id", NONE},
    {"centers", "code", UNIQUE},
    {"files", "center_id", NONE},
    {"files", "module", NONE},
    {"settings", "key asc, center_id asc", UNIQUE},
    {"audit_logs", "center_id", NONE},
    {"audit_logs", "created_at", NONE},
    {"branches", "center_id asc, code asc", UNIQUE},
    {"students", "center_id", NONE},
    {"students", "branch_id", NONE},
    {"students", "current_class_id", NONE},
    {"students", "center_id asc, full_name asc", NONE},
    {"students", "center_id asc, created_at desc", NONE},
    {"students", "center_id asc, student_code asc", SPARSE},
    {"students", "center_id asc, contact_phone asc", SPARSE},
    {"students", "center_id asc, admission_date asc", SPARSE},
    {"assessments", "student_id", NONE},
    {"assessments", "center_id", NONE},
    {"teacher_profiles", "center_id", NONE},
    {"teacher_profiles", "user_id", SPARSE},
    {"staff_profiles", "center_id", NONE},
    {"staff_profiles", "user_id", SPARSE},
    {"classrooms", "center_id", NONE},
    {"classrooms", "center_id asc, school_year asc, semester asc", NONE},
    {"attendance_sessions", "center_id", NONE},
    {"attendance_sessions", "class_id", NONE},
    {"attendance_sessions", "class_id asc, session_date desc", NONE},
    {"attendance_sessions", "class_id asc, session_date asc, session_label asc", UNIQUE},
    {"schedule_slots", "center_id", NONE},
    {"schedule_slots", "class_id", NONE},
    {"schedule_slots", "class_id asc, day_of_week asc, start_time asc", NONE},
    {"holidays", "center_id", NONE},
    {"holidays", "center_id asc, year asc, start_date asc", NONE},
    {"class_transfers", "center_id", NONE},
    {"class_transfers", "student_id", NONE},
    {"class_transfers", "from_class_id asc, to_class_id asc", NONE},
    {"tuition_adjustments", "center_id", NONE},
    {"tuition_adjustments", "class_id asc, year asc, month asc", NONE},
    {"tuition_adjustments", "student_id asc, year asc, month asc", NONE},
    {"abnormal_reports", "center_id", NONE},
    {"abnormal_reports", "class_id", NONE},
    {"abnormal_reports", "class_id asc, report_date desc", NONE},
    {"classrooms", "center_id asc, class_year asc, class_month asc", NONE},
    {"grade_entries", "center_id", NONE},
    {"grade_entries", "class_id", NONE},
    {"grade_entries", "class_id asc, grade_date desc", NONE},
    {"grade_entries", "class_id asc, grade_date asc, grade_name asc", UNIQUE},
    {"class_curriculum_sessions", "class_id", NONE},
    {"class_curriculum_sessions", "plan_id", SPARSE},
    {"class_curriculum_sessions", nullptr, NONE},
    {"curriculum_plans", "center_id", NONE},
    {"curriculum_plans", "teacher_profile_id", SPARSE},
    {"classrooms", "curriculum_plan_id", SPARSE},
    {"attendance_sessions", "curriculum_session_id", SPARSE},
    {"users", "branch_id", SPARSE},
    {"tuition_bills", "center_id", NONE},
    {"tuition_bills", "class_id", NONE},
    {"tuition_bills", "class_id asc, year asc, month asc", UNIQUE},
    {"tuition_notices", "center_id", NONE},
    {"tuition_notices", "bill_id", NONE},
    {"tuition_notices", "student_id", NONE},
    {"tuition_notices", "bill_id asc, created_at desc", NONE},
    {"rooms", "center_id", NONE},
    {"rooms", "center_id asc, name asc", NONE},
    {"inventory_products", "center_id", NONE},
    {"inventory_products", "center_id asc, name asc", NONE},
    {"inventory_receipts", "center_id", NONE},
    {"inventory_receipts", "center_id asc, receipt_date desc", NONE},
    {"inventory_issues", "center_id", NONE},
    {"inventory_issues", "center_id asc, issue_date desc", NONE},
    {"expenses", "center_id", NONE},
    {"expenses", "center_id asc, year asc, month asc", NONE},
    {"expenses", "center_id asc, expense_date desc", NONE},
    {"placement_records", "center_id", NONE},
    {"placement_records", "student_id", NONE},
    {"placement_records", "student_id asc, placement_type asc", NONE},
    {"class_proposals", "center_id", NONE},
    {"class_proposals", "status", NONE},
    {"class_proposals", "created_class_id", NONE},
    {"students", "pipeline_status", NONE},
    {"students", "center_id asc, import_key asc", NONE},
    {"center_sync_state", "center_id", UNIQUE},
};
// clang-format on

const QString CURRICULUM_SESSIONS = QStringLiteral("class_curriculum_sessions");
// These names are also the lookup keys into the stored indexes. After a rename, the index stored
// under the former name would be neither compared nor dropped by the migration.
const QString CLASS_SESSION_INDEX = QStringLiteral("curriculum_class_session_unique");
const QString PLAN_SESSION_INDEX = QStringLiteral("curriculum_plan_session_unique");

// Builds the wanted model for one owner field, `class_id` or `plan_id`; the two differ only in
// that field and in their name.
IndexModel session_index(const QString& name, const QString& owner_field) {
    IndexModel model;
    model.keys = {{owner_field, 1}, {QStringLiteral("session_number"), 1}};
    model.name = name;
    model.unique = true;
    // Limits uniqueness to documents that have the owner field. Two plan sessions numbered 3
    // without a `class_id` do not collide in the class index, while two with the same `class_id`
    // do. A field stored as null still exists for `$exists`, so such a document is indexed too.
    model.partial_filter = Document{{owner_field, Document{{QStringLiteral("$exists"), true}}}};
    return model;
}

// Table rows carry no name, so log records and failure lists derive one from the keys.
QString index_name(const IndexModel& index) {
    return index.name.isEmpty() ? default_index_name(index.keys) : index.name;
}

// Meant for use inside a catch block, where the bare `throw` that follows keeps the original
// exception type for the caller. The pointer form of `dynamic_cast` gives nullptr on a mismatch
// instead of throwing.
bool is_connection_loss(const std::exception& e) {
    return dynamic_cast<const ConnectionFailure*>(&e) || dynamic_cast<const AuthenticationFailed*>(&e);
}

// Creates one index; false (after an error record) when it fails for any
// reason but a lost connection, which is thrown on.
bool create_logged(Database& db, const QString& collection, const IndexModel& index) {
    try {
        // The collection is looked up inside the try as well, so a failure there is logged like a
        // failed creation.
        db.collection(collection)->create_index(index);
        return true;
    } catch (const std::exception& e) {
        if (is_connection_loss(e))
            throw;
        qCCritical(lc_database, "Index creation failed on %s (%s): %s", qUtf8Printable(collection),
                   qUtf8Printable(index_name(index)), e.what());
        return false;
    }
}

}  // namespace

// "class_id asc, session_date desc" becomes {class_id, 1}, {session_date, -1}. The order of the
// parts is the key order of the index. Blank text gives no keys, which `create_index_set` would
// take for the migration mark.
SortSpec parse_index_keys(const QString& text) {
    SortSpec keys;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(u' ');
        // `SkipEmptyParts` drops only parts of zero length. In "a, ,b" the middle part is a blank,
        // which `simplified` reduces to empty text, and this check skips it.
        if (words.isEmpty() || words.front().isEmpty())
            continue;
        // Only a second word "desc", in either case, reverses the direction; another word or none
        // means ascending, and further words are ignored.
        const bool descending = words.size() > 1 && words[1].compare(u"desc", Qt::CaseInsensitive) == 0;
        keys.push_back({words.front(), descending ? -1 : 1});
    }
    return keys;
}

const std::vector<IndexStep>& index_steps() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The steps keep the order of the table.
    static const std::vector<IndexStep> steps = [] {
        std::vector<IndexStep> out;
        for (const Row& row : INDEX_TABLE) {
            IndexStep step;
            step.collection = QString::fromLatin1(row.collection);
            // A row without keys still becomes a step, with its collection set and its index model
            // left empty, so the migration runs at its place in the order.
            if (row.keys) {
                step.index.keys = parse_index_keys(QString::fromLatin1(row.keys));
                step.index.unique = row.options & UNIQUE;
                step.index.sparse = row.options & SPARSE;
            }
            out.push_back(std::move(step));
        }
        return out;
    }();
    return steps;
}

// Gives up on the whole index rather than return a model that lacks part of it, because
// `rebuild_index` creates a dropped index again from this result. `why` may be null and is written
// only on refusal.
std::optional<IndexModel> index_model_of(const Document& listed, QString* why) {
    // The fields a listed index has besides its creation options.
    static const QStringList OWN_FIELDS = {
        QStringLiteral("v"),      QStringLiteral("key"),       QStringLiteral("name"),
        QStringLiteral("unique"), QStringLiteral("sparse"),    QStringLiteral("partialFilterExpression"),
        QStringLiteral("ns"),     QStringLiteral("background")};
    IndexModel model;
    // Kept in a local so that the document the loop walks outlives the range expression.
    const Value keys = listed.value(u"key");
    for (const auto& [field, direction] : keys.as_document()) {
        if (!direction.is_number()) {
            if (why)
                *why = QStringLiteral("khóa «%1: %2» không chép được").arg(field, direction.text());
            return std::nullopt;
        }
        // Directions are reduced to their sign, since a store may list them as doubles: -1.0
        // becomes -1, and 1.0 becomes 1.
        model.keys.push_back({field, direction.as_double(1) < 0 ? -1 : 1});
    }
    model.name = listed.value(u"name").text();
    model.unique = listed.value(u"unique").truthy();
    model.sparse = listed.value(u"sparse").truthy();
    if (const Value* partial = listed.find(u"partialFilterExpression"); partial && partial->is_document())
        model.partial_filter = partial->as_document();
    // Gathers all unknown options first, so that `why` names them together. An index with
    // `expireAfterSeconds`, for instance, is refused, because one made from the model would no
    // longer expire documents. `v`, `ns` and `background` are accepted but not carried over.
    QStringList others;
    for (const auto& [option, value] : listed)
        if (!OWN_FIELDS.contains(option))
            others << option;
    if (!others.isEmpty()) {
        if (why)
            *why = QStringLiteral("tùy chọn %1 không chép được").arg(others.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    return model;
}

// The name is not compared. An index that cannot be read as a model counts as different, so the
// migration will try to replace it.
bool same_index_definition(const Document& listed, const IndexModel& wanted) {
    const std::optional<IndexModel> stored = index_model_of(listed);
    // Equal key counts are required before the loop, which indexes both lists with the same `i`.
    if (!stored || stored->keys.size() != wanted.keys.size())
        return false;
    // Compared position by position: (class_id, session_number) is not the same index as
    // (session_number, class_id).
    for (size_t i = 0; i < wanted.keys.size(); ++i)
        if (stored->keys[i].field != wanted.keys[i].field ||
            (stored->keys[i].direction < 0) != (wanted.keys[i].direction < 0))
            return false;
    return stored->unique == wanted.unique && stored->sparse == wanted.sparse &&
           stored->partial_filter == wanted.partial_filter;
}

namespace {

// Puts `wanted` in the place of `old`: drops the old index, creates the new
// one and, when that fails, creates the old definition again, so that the
// collection never stays without it. False after an error record.
bool rebuild_index(Collection& collection, const std::optional<Document>& old, const IndexModel& wanted) {
    try {
        // Dropped under its listed name, which for the older class index is not the name of
        // `wanted`. The drop comes first because the server refuses a second index that has the
        // same name but another definition.
        if (old)
            collection.drop_index(old->value(u"name").text());
    } catch (const std::exception& e) {
        if (is_connection_loss(e))
            throw;
        qCCritical(lc_database, "Index removal failed on %s (%s): %s", qUtf8Printable(collection.name()),
                   qUtf8Printable(old->value(u"name").text()), e.what());
        // Nothing has been changed at this point: the old index was not dropped, so there is
        // nothing to put back.
        return false;
    }
    // Creation can fail on the data itself, for instance when stored documents already repeat a
    // pair that a unique index forbids. Control then falls through to the restoring step below.
    try {
        collection.create_index(wanted);
        return true;
    } catch (const std::exception& e) {
        if (is_connection_loss(e))
            throw;
        qCCritical(lc_database, "Index creation failed on %s (%s): %s", qUtf8Printable(collection.name()),
                   qUtf8Printable(index_name(wanted)), e.what());
    }
    if (old) {
        const std::optional<IndexModel> previous = index_model_of(*old);
        try {
            // Thrown only to reach the handler below, so that an unreadable definition and a
            // failed creation end in the same log record.
            if (!previous)
                throw DatabaseError(QStringLiteral("its definition cannot be read back"));
            collection.create_index(*previous);
            qCCritical(lc_database, "Index %s on %s kept as it was", qUtf8Printable(previous->name),
                       qUtf8Printable(collection.name()));
        } catch (const std::exception& e) {
            if (is_connection_loss(e))
                throw;
            qCCritical(lc_database, "Index %s on %s could not be put back: %s",
                       qUtf8Printable(old->value(u"name").text()), qUtf8Printable(collection.name()),
                       e.what());
        }
    }
    // Also false when the old index was restored, because the wanted one is still not in place.
    return false;
}

}  // namespace

// Works from one listing taken at the start. The older index is either handed to the class index
// as the one to replace, dropped after the loop once the class index is in place, or kept when
// that index could not be built.
QStringList _migrate_curriculum_session_indexes(Database& db) {
    const std::shared_ptr<Collection> sessions = db.collection(CURRICULUM_SESSIONS);
    QMap<QString, Document> existing;
    try {
        for (const Document& index : sessions->list_indexes())
            existing.insert(index.string("name"), index);
    } catch (const std::exception& e) {
        if (is_connection_loss(e))
            throw;
        // Without the stored definitions nothing is dropped.
        qCCritical(lc_database, "Listing the indexes of %s failed: %s", qUtf8Printable(CURRICULUM_SESSIONS),
                   e.what());
        // Neither index was attempted, so both are reported as failed.
        return {QStringLiteral("%1.%2").arg(CURRICULUM_SESSIONS, CLASS_SESSION_INDEX),
                QStringLiteral("%1.%2").arg(CURRICULUM_SESSIONS, PLAN_SESSION_INDEX)};
    }
    // The older index made a session number unique per class for every
    // document, which plan sessions (without a class) cannot satisfy.
    const QString legacy = QStringLiteral("class_id_1_session_number_1");
    std::optional<Document> legacy_index;
    if (existing.contains(legacy))
        legacy_index = existing.value(legacy);

    QStringList failed;
    for (const IndexModel& index : {session_index(CLASS_SESSION_INDEX, QStringLiteral("class_id")),
                                    session_index(PLAN_SESSION_INDEX, QStringLiteral("plan_id"))}) {
        std::optional<Document> old;
        if (existing.contains(index.name))
            old = existing.value(index.name);
        // With both indexes stored as wanted, each pass ends here and a normal start changes
        // nothing.
        if (old && same_index_definition(*old, index))
            continue;
        // The older index stands in for the class index until that one is built.
        if (!old && index.name == CLASS_SESSION_INDEX && legacy_index)
            old = std::exchange(legacy_index, std::nullopt);
        // When the older index was passed on as `old`, `legacy_index` is already empty, so the
        // step after the loop cannot drop it again, even if `rebuild_index` has just restored it.
        if (!rebuild_index(*sessions, old, index))
            failed << QStringLiteral("%1.%2").arg(CURRICULUM_SESSIONS, index.name);
    }
    // Reached with a value when an index with the class name was already stored. If that one
    // matched or was rebuilt, the older index is surplus; if its rebuild failed, the older one
    // stays.
    if (legacy_index &&
        !failed.contains(QStringLiteral("%1.%2").arg(CURRICULUM_SESSIONS, CLASS_SESSION_INDEX))) {
        try {
            sessions->drop_index(legacy);
        } catch (const std::exception& e) {
            if (is_connection_loss(e))
                throw;
            // Logged but not added to `failed`, whose names stand for wanted indexes that are not
            // in place.
            qCCritical(lc_database, "Index removal failed on %s (%s): %s",
                       qUtf8Printable(CURRICULUM_SESSIONS), qUtf8Printable(legacy), e.what());
        }
    }
    return failed;
}

void create_index_set(Database& db) {
    QStringList failed;
    for (const IndexStep& step : index_steps()) {
        if (step.index.keys.empty()) {
            // Appends zero, one or two names, already in the "collection.index" form used for the
            // other steps.
            failed << _migrate_curriculum_session_indexes(db);
            continue;
        }
        if (!create_logged(db, step.collection, step.index))
            failed << QStringLiteral("%1.%2").arg(step.collection, index_name(step.index));
    }
    // Checked only after the whole table has run, so one exception names the failures of every
    // step.
    if (!failed.isEmpty())
        throw DatabaseError(QStringLiteral("Indexes not created: %1").arg(failed.join(QStringLiteral(", "))));
}
