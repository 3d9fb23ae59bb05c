/*
 * Keeps a center's teaching plans and the session lists inside them, and copies those lists into
 * classes. A plan's rows pass through cleaning and the file check, then are stored under a fresh
 * revision that the plan document is switched to, so a reader finds one complete list. Attaching a
 * plan gives the class its own copies of the sessions, and a class that names a plan but has no
 * copies yet gets them when its list is first read by someone who may write. Owners,
 * administrators and branch managers work on the plans of their center; a teacher reads shared
 * plans and edits only its own. Class rights are left to the class service, which is asked for the
 * class before its sessions are touched.
 */
#include "services/curriculum_service.h"

#include "core/center_id.h"
#include "core/document_helpers.h"
#include "diagnostics/logging.h"
#include "models/curriculum.h"
#include "services/own_references.h"
#include "sync/data_version.h"

#include <QMap>

#include <cmath>
#include <exception>
#include <stdexcept>

TESMORA_LOGGING_CATEGORY(lc_curriculum, "tesmora.services.curriculum")

namespace {

const QString CURRICULUM_AUDIT_MODULE = QStringLiteral("curriculum");
const QString NO_RIGHT_TO_WRITE = QStringLiteral("Không có quyền soạn giáo trình.");
const QString NO_ROWS = QStringLiteral("Thêm ít nhất một buổi học với nội dung hoặc file đính kèm.");

// The three roles that may edit any plan of their center, shared ones included, and choose whose
// plan it is. The rules for teachers are tested separately, so adding a role here gives it full
// rights over plans at once.
bool is_plan_admin(UserRole role) {
    return role == UserRole::CENTER_OWNER || role == UserRole::CENTER_ADMIN ||
           role == UserRole::BRANCH_MANAGER;
}

// Lecture files are the center's own: a file of another center named in a
// row would be shown and opened from this center's lessons.
bool rows_name_foreign_files(const ActorScope& actor, const std::vector<Document>& rows) {
    // Gathers the ids of all rows first, so one check covers the whole list however many rows name
    // files.
    QStringList files;
    for (const Document& row : rows)
        files << reference_ids(row.value(u"file_ids"));
    return names_foreign_documents(actor, QStringLiteral("files"), files);
}

const QString FOREIGN_FILE = QStringLiteral("Không tìm thấy file bài giảng trong cơ sở.");

// A value that is missing or not a whole number becomes 0, which clean_sessions reads as "no
// number given". The clamp comes before the cast, so a number too large for int ends at the limit
// instead of wrapping round to some other session number.
int whole_int(const Value& value) {
    return int(std::clamp<qint64>(read_whole_number(value).value_or(0), INT_MIN, INT_MAX));
}

}  // namespace

// A plan that names no teacher belongs to the whole center. Teachers may read and attach such a
// plan but not change it; see can_manage_plan.
bool CurriculumService::is_shared_plan(const Document& plan) {
    return trimmed_field(plan, u"teacher_profile_id").isEmpty();
}

// Joins the two texts as "label. content": label "Buổi 1" with content "Greetings" gives "Buổi 1.
// Greetings", and with no content just "Buổi 1". Null fields are turned into empty text before
// they are joined.
QString CurriculumService::display_label(const Document& session) {
    const QString label = session.value(u"label").is_null() ? QString() : session.value(u"label").text();
    const QString content =
        session.value(u"content").is_null() ? QString() : session.value(u"content").text();
    return content.isEmpty() ? label : label + QStringLiteral(". ") + content;
}

// Plans name their teacher by profile id, not by account id, so ownership tests must go through
// this look-up. Empty text means the account has no profile; callers must treat that as owning
// nothing, since a shared plan's teacher field reads as empty too.
QString CurriculumService::teacher_profile_id(const ActorScope& actor) const {
    if (actor.user_id.isEmpty())
        return {};
    const std::optional<Document> profile = _teacher_profiles.find_by_user(actor.user_id);
    return profile ? profile->value(u"_id").text() : QString();
}

// The right to change a plan, narrower than the right to read it in get_plan: a teacher passes
// only for a plan that names its own profile. The center test comes first, so an administrator's
// role counts only inside its own center.
bool CurriculumService::can_manage_plan(const ActorScope& actor, const Document& plan) const {
    if (!assert_same_center(actor, &plan))
        return false;
    if (is_plan_admin(actor.role))
        return true;
    if (actor.role != UserRole::TEACHER || is_shared_plan(plan))
        return false;
    const QString own = teacher_profile_id(actor);
    return !own.isEmpty() && trimmed_field(plan, u"teacher_profile_id") == own;
}

// The right to read a plan. A missing plan, one of another center and one owned by a different
// teacher all give the same empty result, so the caller cannot tell them apart.
std::optional<Document> CurriculumService::get_plan(const ActorScope& actor, const QString& plan_id) const {
    std::optional<Document> plan = _plans.find_by_id(plan_id);
    // This also covers a plan that was not found; the dereferences below rely on it.
    if (!assert_same_center(actor, plan))
        return std::nullopt;
    if (is_plan_admin(actor.role))
        return plan;
    if (actor.role == UserRole::TEACHER) {
        if (is_shared_plan(*plan))
            return plan;
        const QString own = teacher_profile_id(actor);
        if (!own.isEmpty() && trimmed_field(*plan, u"teacher_profile_id") == own)
            return plan;
    }
    return std::nullopt;
}

std::optional<Document> CurriculumService::get_plan_for_manage(const ActorScope& actor,
                                                               const QString& plan_id) const {
    std::optional<Document> plan = _plans.find_by_id(plan_id);
    if (!plan || !can_manage_plan(actor, *plan))
        return std::nullopt;
    return plan;
}

// A list for choosing a plan, each entry carrying a computed session_count. The count takes one
// more query per plan and is set only on the returned documents, not stored.
std::vector<Document> CurriculumService::list_plans(const ActorScope& actor) const {
    const std::optional<ObjectId> center = to_object_id(QStringView(actor.center_id));
    if (!center)
        return {};
    // "Not false" rather than "true" keeps plans that have no is_active field at all; only those
    // switched off by delete_plan drop out.
    Array conditions{center_id_filter(*center),
                     Document{{QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}}}}};
    if (actor.role == UserRole::TEACHER) {
        const QString own = teacher_profile_id(actor);
        if (own.isEmpty())
            return {};
        // Applies get_plan's rule for teachers inside the query: own plans plus shared ones. A
        // shared plan may lack the teacher field or hold null in it, which is what update_plan
        // writes when the owner is cleared. The own id is matched in either stored form.
        conditions.push_back(
            Document{{QStringLiteral("$or"),
                      Array{Document{{QStringLiteral("teacher_profile_id"), either_id_form(own)}},
                            Document{{QStringLiteral("teacher_profile_id"),
                                      Document{{QStringLiteral("$exists"), false}}}},
                            Document{{QStringLiteral("teacher_profile_id"), Value()}}}}});
    }
    std::vector<Document> plans = _plans.find_scoped(Document{{QStringLiteral("$and"), conditions}});
    for (Document& plan : plans)
        plan.set(QStringLiteral("session_count"), qint64(_sessions.find_by_plan(plan).size()));
    return plans;
}

// Reads the sessions through the plan document rather than the bare id, because the plan says
// which revision of its list is the current one.
std::vector<Document> CurriculumService::list_plan_sessions(const ActorScope& actor,
                                                            const QString& plan_id) const {
    const std::optional<Document> plan = get_plan(actor, plan_id);
    if (!plan)
        return {};
    return _sessions.find_by_plan(*plan);
}

// Turns form rows into the rows to be stored, without writing anything. Callers must test
// `refusal` before using `rows`: on a repeated number the rows accepted so far are still in the
// result.
CurriculumService::CleanRows CurriculumService::clean_sessions(const std::vector<Document>& rows) const {
    CleanRows cleaned;
    QSet<int> numbers;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Document& row = rows[i];
        int number = whole_int(row.value(u"session_number"));
        // The fallback is the row's place in the form, counting blank rows too. If row 1 is blank
        // and row 2 has content but no number, row 2 becomes session 2. A fallback can also
        // collide: a first row numbered 2 followed by an unnumbered second row gives 2 twice and
        // is refused.
        if (number == 0)
            number = int(i) + 1;
        const QString content = trimmed_field(row, u"content");
        QString label = trimmed_field(row, u"label");
        if (label.isEmpty())
            label = default_session_label(number);
        const QStringList files = normalize_file_ids(row);
        // A row with neither content nor files is dropped, even when it has a label or hours. This
        // happens before the duplicate test, so a blank row never uses up a number or causes a
        // refusal.
        if (content.isEmpty() && files.isEmpty())
            continue;
        // Two sessions with one number would break the plan's numbering;
        // refused before anything is written.
        if (numbers.contains(number)) {
            cleaned.refusal = QStringLiteral("Buổi số %1 bị trùng: mỗi buổi cần một số riêng.").arg(number);
            return cleaned;
        }
        numbers.insert(number);
        Array file_ids;
        for (const QString& id : files)
            file_ids.push_back(id);
        cleaned.rows.push_back(Document{{QStringLiteral("session_number"), number},
                                        {QStringLiteral("label"), label},
                                        {QStringLiteral("content"), content},
                                        {QStringLiteral("hours"), curriculum_hours(row.value(u"hours"))},
                                        {QStringLiteral("file_ids"), file_ids}});
    }
    if (cleaned.rows.empty())
        cleaned.refusal = NO_ROWS;
    return cleaned;
}

// Decides whose plan is being saved. The text result is a teacher profile id, or empty for a
// shared plan; the other alternative is a refusal to hand back unchanged. A teacher's `chosen` is
// ignored, so it cannot save a plan under another name or as a shared one.
std::variant<QString, ServiceResult> CurriculumService::resolve_plan_owner(const ActorScope& actor,
                                                                           const QString& chosen) const {
    if (actor.role == UserRole::TEACHER) {
        const QString own = teacher_profile_id(actor);
        if (own.isEmpty())
            return ServiceResult::failure(QStringLiteral("Tài khoản giáo viên chưa gắn hồ sơ giáo viên."));
        return own;
    }
    if (!is_plan_admin(actor.role))
        return ServiceResult::failure(NO_RIGHT_TO_WRITE);
    const QString owner = chosen.trimmed();
    if (owner.isEmpty())
        return QString();
    // The chosen profile is looked up, not just taken from the form, so a plan cannot be given to
    // a missing teacher or to one of another center.
    if (!assert_same_center(actor, _teacher_profiles.find_by_id(owner)))
        return ServiceResult::failure(QStringLiteral("Không tìm thấy giáo viên trong cơ sở."));
    return owner;
}

// Stores a complete new list beside the one in use and returns its revision. Nothing changes for
// readers until adopt_plan_sessions makes the plan name that revision, so each successful call
// must be followed by an adoption or by delete_plan_revision.
QString CurriculumService::stage_plan_sessions(const ActorScope& actor, const QString& plan_id,
                                               const std::vector<Document>& rows, const QString& campus) {
    // A freshly generated id keeps two saves of the same plan apart even when they run at once, so
    // each can later drop its own rows without touching the other's.
    const QString revision = ObjectId::generate().hex();
    try {
        for (const Document& row : rows) {
            CurriculumSessionFields fields;
            fields.content = row.value(u"content").text();
            if (!campus.isEmpty())
                fields.branch_id = campus;
            fields.label = row.value(u"label").text();
            fields.hours = row.value(u"hours");
            for (const Value& id : row[u"file_ids"].as_array())
                fields.file_ids << id.text();
            fields.plan_id = plan_id;
            Document doc = build_curriculum_session_doc(actor.center_id,
                                                        int(row.value(u"session_number").as_int()), fields);
            // Beside the old list under `plan_id`, the new one would repeat
            // its session numbers: it waits under the staged key.
            doc.set(SESSION_STAGED_PLAN_ID, doc.take(u"plan_id"));
            doc.set(SESSION_PLAN_REVISION, revision);
            _sessions.insert(doc);
        }
    } catch (const std::exception&) {
        // Unseen while the plan names another revision, but not to be kept.
        try {
            _sessions.delete_plan_revision(plan_id, revision);
        } catch (const std::exception& e) {
            qCWarning(lc_curriculum, "Dropping a half-saved session list failed: %s", e.what());
        }
        // The inner handler has ended by now, so this rethrows the insert's error and not one from
        // the clean-up. The caller reports that first cause.
        throw;
    }
    return revision;
}

// Makes a staged list the plan's current one by compare-and-swap: the write succeeds only while
// the plan still names the revision just read. Say the plan names R1 and this call brings R3. If
// another save switches to R2 in between, the swap from R1 fails, the next round reads R2, swaps
// it for R3 and deletes R2's rows. The last save to swap wins. False means the list was not
// adopted and its staged rows have been removed.
bool CurriculumService::adopt_plan_sessions(const QString& plan_id, const QString& revision) {
    // Another save may land between the read and the swap: swap again over
    // the list that one left, so each list is replaced whole, never mixed.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::optional<QString> current = _plans.current_sessions_revision(plan_id);
        // No value means the plan itself is gone, so further attempts would be pointless; the
        // staged rows are dropped below.
        if (!current)
            break;
        const QString previous = *current;
        if (_plans.swap_sessions_revision(plan_id, previous, revision)) {
            try {
                _sessions.delete_plan_revision(plan_id, previous);
                // Only now may the new list hold the numbers under `plan_id`.
                _sessions.promote_plan_revision(plan_id, revision);
            } catch (const std::exception& e) {
                // The plan names the new list already and finds it staged or
                // not; a list left over is only unseen.
                qCWarning(lc_curriculum, "Tidying the session lists of a plan failed: %s", e.what());
            }
            // Still a success when the tidying failed: the swap has already decided which list the
            // plan shows.
            return true;
        }
    }
    // Reached when the plan has disappeared or twenty swaps in a row lost to other saves. Without
    // this the staged rows would stay behind with no plan naming them.
    _sessions.delete_plan_revision(plan_id, revision);
    return false;
}

// Runs every check before the first write, then inserts the plan, because the sessions need its
// id, and then stages and adopts the sessions. Success is reported only once the list is adopted.
ServiceResult CurriculumService::create_plan(const ActorScope& actor, const QString& name,
                                             const QString& description, const std::vector<Document>& rows,
                                             const QString& teacher_profile_id) {
    if (actor.center_id.isEmpty())
        return ServiceResult::failure(QStringLiteral("Không xác định được cơ sở."));
    if (!is_plan_admin(actor.role) && actor.role != UserRole::TEACHER)
        return ServiceResult::failure(NO_RIGHT_TO_WRITE);
    const CleanRows cleaned = clean_sessions(rows);
    if (!cleaned.refusal.isEmpty())
        return ServiceResult::failure(cleaned.refusal);
    if (rows_name_foreign_files(actor, cleaned.rows))
        return ServiceResult::failure(FOREIGN_FILE);
    const auto owner = resolve_plan_owner(actor, teacher_profile_id);
    if (const ServiceResult* refusal = std::get_if<ServiceResult>(&owner))
        return *refusal;
    const QString owner_id = std::get<QString>(owner);

    CurriculumPlanFields fields;
    if (!owner_id.isEmpty())
        fields.teacher_profile_id = owner_id;
    if (!actor.branch_id.isEmpty())
        fields.branch_id = actor.branch_id;
    fields.description = description;
    fields.created_by = actor.user_id;
    Document plan = build_curriculum_plan_doc(actor.center_id, name, fields);
    const QString id = _plans.insert(plan);
    try {
        // A false result is turned into an exception so that a vanished plan and a failed insert
        // share the one clean-up path below.
        if (!adopt_plan_sessions(id, stage_plan_sessions(actor, id, cleaned.rows, actor.branch_id)))
            throw std::runtime_error("the new plan is gone");
    } catch (const std::exception& e) {
        qCWarning(lc_curriculum, "Saving the sessions of a new plan failed: %s", e.what());
        try {
            // Sessions go before the plan, so that an interruption between the two leaves a plan
            // without sessions rather than sessions without a plan.
            _sessions.delete_by_plan(id);
            _plans.remove(id);
        } catch (const std::exception&) {
            // The first error is the one to report.
        }
        return ServiceResult::failure(QStringLiteral("Không thể lưu danh sách buổi học: ") +
                                      QString::fromUtf8(e.what()));
    }
    _audit.log(actor.user_id, {},
               QStringLiteral("Tạo giáo trình: %1 (%2 buổi)").arg(name).arg(cleaned.rows.size()),
               CURRICULUM_AUDIT_MODULE, {}, actor.center_id);
    ServiceResult result = ServiceResult::success(QStringLiteral("Đã lưu giáo trình."));
    result.id = id;
    return result;
}

// Replaces the name, the description and the whole session list; rows left out of `rows` are gone
// afterwards. The order is to stage the new list, write the plan's fields, then adopt the list.
ServiceResult CurriculumService::update_plan(const ActorScope& actor, const QString& plan_id,
                                             const QString& name, const QString& description,
                                             const std::vector<Document>& rows,
                                             const QString& teacher_profile_id) {
    const std::optional<Document> plan = get_plan_for_manage(actor, plan_id);
    if (!plan)
        return ServiceResult::failure(QStringLiteral("Không có quyền cập nhật giáo trình này."));
    const CleanRows cleaned = clean_sessions(rows);
    if (!cleaned.refusal.isEmpty())
        return ServiceResult::failure(cleaned.refusal);
    if (rows_name_foreign_files(actor, cleaned.rows))
        return ServiceResult::failure(FOREIGN_FILE);

    Document fields{{QStringLiteral("name"), name.trimmed()},
                    {QStringLiteral("description"), description.trimmed()}};
    // Only administrators write the owner field. For a teacher it is left out of the update, so
    // the plan stays with the profile that can_manage_plan has just matched. An administrator who
    // leaves the teacher empty stores null, which makes the plan shared.
    if (is_plan_admin(actor.role)) {
        const auto owner = resolve_plan_owner(actor, teacher_profile_id);
        if (const ServiceResult* refusal = std::get_if<ServiceResult>(&owner))
            return *refusal;
        const QString owner_id = std::get<QString>(owner);
        fields.set(QStringLiteral("teacher_profile_id"),
                   owner_id.isEmpty() ? Value() : Value(*to_object_id(QStringView(owner_id))));
    }
    // The plan's own campus wins over the editor's, so an edit from another campus does not move
    // the sessions there. The editor's campus only fills in for a plan that has none.
    QString campus = trimmed_field(*plan, u"branch_id");
    if (campus.isEmpty())
        campus = actor.branch_id;
    // The new list is stored beside the old one and replaces it in one write:
    // a failure on the way leaves the plan with its old list, whole.
    QString revision;
    try {
        revision = stage_plan_sessions(actor, plan_id, cleaned.rows, campus);
    } catch (const std::exception& e) {
        qCWarning(lc_curriculum, "Saving the sessions of a plan failed: %s", e.what());
        return ServiceResult::failure(QStringLiteral("Không thể lưu danh sách buổi học: ") +
                                      QString::fromUtf8(e.what()));
    }
    // The plan can vanish between the rights check and this write. The staged rows are then
    // dropped here, because adopt_plan_sessions, which would otherwise clear them, is not reached.
    if (!_plans.update(plan_id, fields)) {
        _sessions.delete_plan_revision(plan_id, revision);
        return ServiceResult::failure(QStringLiteral("Không có quyền cập nhật giáo trình này."));
    }
    // Needs no clean-up of its own: adopt_plan_sessions removes the staged rows before it returns
    // false.
    if (!adopt_plan_sessions(plan_id, revision))
        return ServiceResult::failure(QStringLiteral("Không có quyền cập nhật giáo trình này."));
    _audit.log(actor.user_id, {},
               QStringLiteral("Cập nhật giáo trình: %1 (%2 buổi)").arg(name).arg(cleaned.rows.size()),
               CURRICULUM_AUDIT_MODULE, {}, actor.center_id);
    return ServiceResult::success(
        QStringLiteral("Đã cập nhật giáo trình (%1 buổi).").arg(cleaned.rows.size()));
}

// The sessions are really deleted, while the plan document stays and is only marked inactive.
// Classes that already hold copies keep them, since copies are stored under the class and not
// under the plan.
ServiceResult CurriculumService::delete_plan(const ActorScope& actor, const QString& plan_id) {
    const std::optional<Document> plan = get_plan_for_manage(actor, plan_id);
    if (!plan)
        return ServiceResult::failure(QStringLiteral("Không có quyền xóa giáo trình này."));
    _sessions.delete_by_plan(plan_id);
    _plans.update(plan_id, Document{{QStringLiteral("is_active"), false}});
    _audit.log(actor.user_id, {}, QStringLiteral("Xóa giáo trình: ") + plan->value(u"name").text(),
               CURRICULUM_AUDIT_MODULE, {}, actor.center_id);
    return ServiceResult::success(QStringLiteral("Đã xóa giáo trình."));
}

// Replaces the class's sessions with copies of the templates and makes the class name the plan.
// Returns nothing when that fails, after trying to put the earlier sessions back. With
// `move_attendance_links`, attendance records that point at a template are then pointed at its
// copy.
std::optional<std::vector<Document>> CurriculumService::copy_plan_sessions_to_class(
    const ActorScope& actor, const Document& classroom, const QString& plan_id,
    const std::vector<Document>& templates, bool move_attendance_links) {
    const QString class_id = classroom.value(u"_id").text();
    const QString campus = trimmed_field(classroom, u"branch_id");
    const QString center = actor.center_id.isEmpty() ? document_center_id(classroom) : actor.center_id;

    // Must be read before the delete below; it is the only source for putting the class's sessions
    // back after a failure.
    const std::vector<Document> previous = _sessions.find_by_class(class_id);
    std::vector<Document> copies;
    QMap<QString, QString> by_template_id;
    QMap<QString, QString> by_label;
    try {
        _sessions.delete_by_class(class_id);
        for (const Document& template_session : templates) {
            CurriculumSessionFields fields;
            fields.content = template_session.value(u"content").is_null()
                                 ? QString()
                                 : template_session.value(u"content").text();
            if (!campus.isEmpty())
                fields.branch_id = campus;
            fields.label = trimmed_field(template_session, u"label");
            fields.hours = template_session.value(u"hours");
            fields.file_ids = normalize_file_ids(template_session);
            fields.class_id = class_id;
            const int number = template_session.contains(u"session_number")
                                   ? int(template_session.value(u"session_number").as_int())
                                   : 1;
            Document copy = build_curriculum_session_doc(center, number, fields);
            const QString copy_id = _sessions.insert(copy);
            // Two ways to find a copy again later. Template T1 labelled "Buổi 1" and copied as C1
            // gives T1 to C1 and "Buổi 1" to C1. If two templates share a label, the later copy
            // takes that label's entry.
            by_template_id.insert(template_session.value(u"_id").text(), copy_id);
            if (const QString label = trimmed_field(template_session, u"label"); !label.isEmpty())
                by_label.insert(label, copy_id);
            copies.push_back(copy);
        }
        // Comes after the copies, so a refusal by the class service undoes them through the same
        // handler as a failed insert.
        if (!_classes.attach_curriculum_plan(actor, class_id, plan_id).ok)
            throw std::runtime_error("the class refused the plan");
    } catch (const std::exception& e) {
        qCWarning(lc_curriculum, "Copying a plan into class %s failed: %s", qUtf8Printable(class_id),
                  e.what());
        // Put the class's previous copies back, as they were.
        try {
            _sessions.delete_by_class(class_id);
            for (Document old : previous)
                _sessions.insert(old);
        } catch (const std::exception& restore) {
            qCWarning(lc_curriculum, "Restoring the sessions of class %s failed: %s",
                      qUtf8Printable(class_id), restore.what());
        }
        return std::nullopt;
    }

    if (move_attendance_links && !by_template_id.isEmpty()) {
        for (const Document& session : _attendance.find_by_class(class_id, 500)) {
            const QString current = trimmed_field(session, u"curriculum_session_id");
            // The template id decides first; the label is tried only when the record has no link
            // or one that matches no template. With T1 copied as C1, a record linked to T1 moves
            // to C1, and an unlinked one labelled "Buổi 1" does too. A record that matches neither
            // way, or already points at C1, is left alone.
            QString target = by_template_id.value(current);
            if (current.isEmpty() || target.isEmpty())
                target = by_label.value(trimmed_field(session, u"session_label"));
            const std::optional<ObjectId> target_id = to_object_id(QStringView(target));
            if (!target_id || target == current)
                continue;
            _attendance.update(session.value(u"_id"),
                               Document{{QStringLiteral("curriculum_session_id"), *target_id}});
        }
    }
    return copies;
}

// The class's session list, and the place where missing copies are made. Existing copies are
// returned as they are, so later edits of the plan do not reach a class that has its own. Empty
// for a class the actor may not see, one without a plan, or when copying fails.
std::vector<Document> CurriculumService::list_sessions(const ActorScope& actor, const QString& class_id,
                                                       bool may_write) {
    const std::optional<Document> classroom = _classes.get_class(actor, class_id);
    if (!classroom)
        return {};
    std::vector<Document> copies = _sessions.find_by_class(class_id);
    if (!copies.empty())
        return copies;
    const QString plan_id = trimmed_field(*classroom, u"curriculum_plan_id");
    if (plan_id.isEmpty())
        return {};
    // Looked up by id with only the center test, not through get_plan: that would refuse a teacher
    // whose class carries another teacher's plan. The right to the class has already been settled
    // above.
    const std::optional<Document> plan = _plans.find_by_id(plan_id);
    if (!assert_same_center(actor, plan))
        return {};
    const std::vector<Document> templates = _sessions.find_by_plan(*plan);
    if (templates.empty())
        return {};
    // Callers that may not write get the plan's own templates. Their ids are template ids, so an
    // attendance record saved with one needs the link move that happens when the copies are made.
    if (!may_write || is_oversight_viewer(actor.role))
        return templates;
    return copy_plan_sessions_to_class(actor, *classroom, plan_id, templates, true)
        .value_or(std::vector<Document>{});
}

// How many attendance sessions an attach would delete, for asking before it is done. A class the
// actor may not see counts as 0, the same as one with no attendance.
qint64 CurriculumService::progress_lost_on_attach(const ActorScope& actor, const QString& class_id) const {
    return _classes.get_class(actor, class_id) ? _attendance.count_by_class(class_id) : 0;
}

// Gives the class a plan and starts its progress again: the session copies are replaced and the
// class's attendance sessions are deleted. All refusals come before the first write.
ServiceResult CurriculumService::attach_plan_to_class(const ActorScope& actor, const QString& class_id,
                                                      const QString& plan_id) {
    const std::optional<Document> classroom = _classes.get_class(actor, class_id);
    if (!classroom)
        return ServiceResult::failure(QStringLiteral("Không có quyền gắn giáo trình cho lớp này."));
    const std::optional<Document> plan = get_plan(actor, plan_id);
    if (!plan)
        return ServiceResult::failure(QStringLiteral("Không tìm thấy giáo trình."));
    const std::vector<Document> templates = _sessions.find_by_plan(*plan);
    if (templates.empty())
        return ServiceResult::failure(QStringLiteral("Giáo trình chưa có buổi học nào."));
    const qint64 progress = _attendance.count_by_class(class_id);
    // A teacher may attach a plan only while no attendance has been taken, because attaching
    // deletes it. With 3 sessions recorded a teacher is refused, while a manager goes on and loses
    // those 3.
    if (actor.role == UserRole::TEACHER && progress > 0)
        return ServiceResult::failure(
            QStringLiteral("Lớp đã có %1 buổi điểm danh: chỉ quản lý mới được gắn lại giáo trình.")
                .arg(progress));

    // The copies first: until they are in place nothing of the class's progress is touched.
    const std::optional<std::vector<Document>> copies =
        copy_plan_sessions_to_class(actor, *classroom, plan_id, templates, false);
    if (!copies)
        return ServiceResult::failure(QStringLiteral("Không thể gắn giáo trình vào lớp."));
    QString center = document_center_id(*classroom);
    if (center.isEmpty())
        center = actor.center_id;
    // The id is certain to parse here: get_class returns nothing for a malformed one, and that
    // case has already been refused.
    const qint64 deleted = _attendance.delete_many(
        Document{{QStringLiteral("class_id"), *to_object_id(QStringView(class_id))}}, center);
    invalidate_version_cache();

    const QString plan_name = plan->value(u"name").text();
    QString action =
        QStringLiteral("Gắn giáo trình \"%1\" vào lớp %2").arg(plan_name, classroom->value(u"name").text());
    QString message =
        QStringLiteral("Đã gắn khung \"%1\" (%2 buổi) — tiến độ buổi học bắt đầu lại cho lớp này.")
            .arg(plan_name)
            .arg(copies->size());
    if (deleted > 0) {
        action += QStringLiteral(" (reset %1 buổi tiến độ)").arg(deleted);
        message += QStringLiteral(" Đã xóa %1 buổi điểm danh cũ.").arg(deleted);
    }
    _audit.log(actor.user_id, {}, action, CURRICULUM_AUDIT_MODULE, {}, actor.center_id);
    ServiceResult result = ServiceResult::success(message);
    // The number of attendance sessions deleted, not the number of sessions copied, which appears
    // only in the message.
    result.count = deleted;
    return result;
}

// Proposes the first session, in list order, whose label is not in `used_labels`. With "Buổi 1" to
// "Buổi 3" and 1 and 3 used, it proposes "Buổi 2", so gaps are filled first. When all are used it
// starts again at the first, so only an empty list gives nothing. Labels must match exactly,
// spaces included.
std::optional<Document> CurriculumService::suggest_next_session(const ActorScope& actor,
                                                                const QString& class_id,
                                                                const QSet<QString>& used_labels) {
    const std::vector<Document> sessions = list_sessions(actor, class_id);
    if (sessions.empty())
        return std::nullopt;
    for (const Document& session : sessions)
        if (!used_labels.contains(session.value(u"label").text()))
            return session;
    return sessions.front();
}

// Empty text stands for a hidden class, a class without a plan, or a plan that can no longer be
// found; the caller cannot tell which.
QString CurriculumService::get_attached_plan_name(const ActorScope& actor, const QString& class_id) const {
    const std::optional<Document> classroom = _classes.get_class(actor, class_id);
    if (!classroom)
        return {};
    const QString plan_id = trimmed_field(*classroom, u"curriculum_plan_id");
    if (plan_id.isEmpty())
        return {};
    const std::optional<Document> plan = _plans.find_by_id(plan_id);
    return plan ? plan->value(u"name").text() : QString();
}
