#include "db/indexes.h"

#include "core/errors.h"
#include "db/mongo/mongo_database.h"
#include "diagnostics/logging.h"

#include <exception>

namespace {

enum Option { NONE = 0, UNIQUE = 1, SPARSE = 2 };

struct Row {
    const char* collection;
    const char* keys;  // nullptr: the curriculum-session migration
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
    {"center_sync_state", "center_id", UNIQUE},
};
// clang-format on

const QString CURRICULUM_SESSIONS = QStringLiteral("class_curriculum_sessions");
const QString CLASS_SESSION_INDEX = QStringLiteral("curriculum_class_session_unique");
const QString PLAN_SESSION_INDEX = QStringLiteral("curriculum_plan_session_unique");

IndexModel session_index(const QString& name, const QString& owner_field) {
    IndexModel model;
    model.keys = {{owner_field, 1}, {QStringLiteral("session_number"), 1}};
    model.name = name;
    model.unique = true;
    model.partial_filter = Document{{owner_field, Document{{QStringLiteral("$exists"), true}}}};
    return model;
}

QString index_name(const IndexModel& index) {
    return index.name.isEmpty() ? default_index_name(index.keys) : index.name;
}

bool is_connection_loss(const std::exception& e) {
    return dynamic_cast<const ConnectionFailure*>(&e) || dynamic_cast<const AuthenticationFailed*>(&e);
}

// Creates one index; false (after an error record) when it fails for any
// reason but a lost connection, which is thrown on.
bool create_logged(Database& db, const QString& collection, const IndexModel& index) {
    try {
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

SortSpec parse_index_keys(const QString& text) {
    SortSpec keys;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(u' ');
        if (words.isEmpty() || words.front().isEmpty())
            continue;
        const bool descending = words.size() > 1 && words[1].compare(u"desc", Qt::CaseInsensitive) == 0;
        keys.push_back({words.front(), descending ? -1 : 1});
    }
    return keys;
}

const std::vector<IndexStep>& index_steps() {
    static const std::vector<IndexStep> steps = [] {
        std::vector<IndexStep> out;
        for (const Row& row : INDEX_TABLE) {
            IndexStep step;
            step.collection = QString::fromLatin1(row.collection);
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

QStringList _migrate_curriculum_session_indexes(Database& db) {
    const std::shared_ptr<Collection> sessions = db.collection(CURRICULUM_SESSIONS);
    QStringList existing;
    try {
        for (const Document& index : sessions->list_indexes())
            existing << index.string("name");
    } catch (const std::exception& e) {
        if (is_connection_loss(e))
            throw;
        qCCritical(lc_database, "Listing the indexes of %s failed: %s", qUtf8Printable(CURRICULUM_SESSIONS),
                   e.what());
    }
    // The older index made a session number unique per class for every
    // document, which plan sessions (without a class) cannot satisfy.
    for (const QString& name :
         {QStringLiteral("class_id_1_session_number_1"), CLASS_SESSION_INDEX, PLAN_SESSION_INDEX}) {
        if (!existing.contains(name))
            continue;
        try {
            sessions->drop_index(name);
        } catch (const std::exception& e) {
            if (is_connection_loss(e))
                throw;
            qCCritical(lc_database, "Index removal failed on %s (%s): %s",
                       qUtf8Printable(CURRICULUM_SESSIONS), qUtf8Printable(name), e.what());
        }
    }
    QStringList failed;
    for (const IndexModel& index : {session_index(CLASS_SESSION_INDEX, QStringLiteral("class_id")),
                                    session_index(PLAN_SESSION_INDEX, QStringLiteral("plan_id"))}) {
        if (!create_logged(db, CURRICULUM_SESSIONS, index))
            failed << QStringLiteral("%1.%2").arg(CURRICULUM_SESSIONS, index.name);
    }
    return failed;
}

void create_index_set(Database& db) {
    QStringList failed;
    for (const IndexStep& step : index_steps()) {
        if (step.index.keys.empty()) {
            failed << _migrate_curriculum_session_indexes(db);
            continue;
        }
        if (!create_logged(db, step.collection, step.index))
            failed << QStringLiteral("%1.%2").arg(step.collection, index_name(step.index));
    }
    if (!failed.isEmpty())
        throw DatabaseError(QStringLiteral("Indexes not created: %1").arg(failed.join(QStringLiteral(", "))));
}
