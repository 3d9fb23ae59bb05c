/*
 * Keeps classes and their rosters: listing, creating, editing, finishing and deleting classes, and
 * adding, removing or moving students. Most methods first load the class through get_class, which
 * applies the campus and teacher limits, so an actor changes only what it can see. Membership
 * lives in two places, the class's roster and the student's pointer to a current class, and
 * _add_to_roster and _remove_from_roster write the roster first and the pointer second. A transfer
 * adds before it removes and undoes its own additions if the removal fails. Ids may be stored as
 * ObjectIds or as text, so comparisons and filters here handle both.
 */
#include "services/classroom_service.h"

#include "core/center_id.h"
#include "core/date_time.h"
#include "core/document_helpers.h"
#include "diagnostics/logging.h"
#include "models/class_leave.h"
#include "models/class_transfer.h"
#include "models/transfer_note.h"
#include "repositories/branch_repository.h"
#include "repositories/schedule_repository.h"
#include "services/center_scope.h"
#include "services/own_references.h"
#include "services/teacher_profile_service.h"
#include "utils/display_dates.h"
#include "utils/search_text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <exception>
#include <variant>

TESMORA_LOGGING_CATEGORY(lc_classes, "tesmora.services.classes")

namespace {

const QString CLASS_AUDIT_MODULE = QStringLiteral("classes");
const QString CLASS_NOT_FOUND = QStringLiteral("Không tìm thấy lớp.");
const QString NO_RIGHT_TO_UPDATE = QStringLiteral("Không có quyền cập nhật lớp này.");
const QString NOT_IN_CLASS = QStringLiteral("Học viên không thuộc lớp này.");
const QString NOT_OF_THIS_CENTER = QStringLiteral("Học viên không thuộc cơ sở này.");
const QString CLASS_OR_STUDENT_NOT_FOUND = QStringLiteral("Không tìm thấy lớp hoặc học viên.");
const QString TEACHER_NOT_OF_THIS_CENTER = QStringLiteral("Không tìm thấy giáo viên trong cơ sở.");
const QString PLAN_NOT_FOUND = QStringLiteral("Không tìm thấy giáo trình.");
const QString PROFILES = QStringLiteral("teacher_profiles");

// Finds classes where the profile is the main teacher or one of the listed ones, with the id in
// either stored form. class_names_teacher asks the same of a loaded class; the two must agree, or
// a teacher could list a class that get_class then refuses.
Document names_teacher(const QString& profile_id) {
    const Document forms = either_id_form(profile_id);
    return Document{{QStringLiteral("$or"), Array{Document{{QStringLiteral("teacher_id"), forms}},
                                                  Document{{QStringLiteral("teacher_ids"), forms}}}}};
}

bool class_names_teacher(const Document& classroom, const QString& profile_id) {
    if (classroom.value(u"teacher_id").text() == profile_id)
        return true;
    const Array& teachers = classroom[u"teacher_ids"].as_array();
    return std::any_of(teachers.begin(), teachers.end(),
                       [&](const Value& id) { return id.text() == profile_id; });
}

// Unlike a conversion that falls back to null, this keeps a value that is no valid id as it was.
Value id_or_text(const Value& value) {
    if (const std::optional<ObjectId> oid = to_object_id(value))
        return *oid;
    return value;
}

// Absent and null both mean nothing was given, while an empty text is returned as a value. Callers
// rely on that difference.
std::optional<QString> optional_text(const Document& data, QStringView key) {
    const Value* value = data.find(key);
    if (!value || value->is_null())
        return std::nullopt;
    return value->text();
}

// A stored id as text: the hex of a valid id, else the trimmed text (empty
// for nothing). Rosters and scope fields hold either form.
QString id_str(const Value& value) {
    if (const std::optional<ObjectId> oid = to_object_id(value))
        return oid->hex();
    return value.is_null() ? QString() : value.text().trimmed();
}

// Expects the id as id_str writes it. The empty test keeps a blank id from matching a null entry,
// whose id_str is empty too.
bool roster_contains(const Document& classroom, const QString& id_text) {
    const Array& roster = classroom[u"student_ids"].as_array();
    return !id_text.isEmpty() && std::any_of(roster.begin(), roster.end(),
                                             [&](const Value& entry) { return id_str(entry) == id_text; });
}

// Every stored form of the student's id in the roster, and the id's own two
// forms, so an entry added meanwhile in either form goes too.
Array roster_forms(const Document& classroom, const QString& id_text) {
    // An entry saved as upper-case hex equals neither of the two standard forms, yet id_str reads
    // it as the same id, so the loop adds it. Without that the removal would leave the entry
    // behind.
    Array forms;
    if (const std::optional<ObjectId> oid = to_object_id(QStringView(id_text)))
        forms = either_id_form(*oid)[u"$in"].as_array();
    for (const Value& entry : classroom[u"student_ids"].as_array())
        if (id_str(entry) == id_text && std::find(forms.begin(), forms.end(), entry) == forms.end())
            forms.push_back(entry);
    return forms;
}

// A filled result is the refusal to show; nothing means the actor may go on. The oversight refusal
// has one text, while each caller supplies its own words for teachers.
std::optional<QString> roster_change_denied(const ActorScope& actor, const QString& teacher_refusal) {
    if (std::optional<QString> denied = oversight_mutation_denied(actor.role))
        return denied;
    if (actor.role == UserRole::TEACHER)
        return teacher_refusal;
    return std::nullopt;
}

// The campus a history record is filed under: the class's, else the actor's own.
std::optional<QString> record_campus(const Document& classroom, const ActorScope& actor) {
    QString campus = id_str(classroom.value(u"branch_id"));
    if (campus.isEmpty())
        campus = actor.branch_id;
    return campus.isEmpty() ? std::nullopt : std::optional<QString>(campus);
}

QString day_or_today(const QString& day) {
    const QString trimmed = day.trimmed();
    return trimmed.isEmpty() ? today_display_date() : trimmed;
}

Document by_class(const QString& class_id) {
    return Document{{QStringLiteral("class_id"), either_id_form(class_id)}};
}

// Runs one step of a cascade; a failure is logged and the cascade goes on.
template <typename Step>
void guarded(const char* what, const QString& class_id, Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        qCWarning(lc_classes, "%s failed for class %s: %s", what, qUtf8Printable(class_id), e.what());
    }
}

// Why the teachers that a class form names cannot be taken; nothing when
// every one is a teacher of the actor's center.
std::optional<QString> foreign_teachers(const ActorScope& actor, const Document& data) {
    if (names_foreign_document(actor, PROFILES, data.value(u"teacher_id")) ||
        names_foreign_documents(actor, PROFILES, reference_ids(data.value(u"teacher_ids"))))
        return TEACHER_NOT_OF_THIS_CENTER;
    return std::nullopt;
}

}  // namespace

// The whitelist for update_class. The roster, the status and the curriculum plan are not in it
// because add and remove, finish_class and attach_curriculum_plan change them with checks or
// follow-up steps that a plain field write would skip.
const QStringList& ClassroomService::editable_fields() {
    // The class dialog's fields, and the tuition account the tuition screens set.
    static const QStringList fields{
        QStringLiteral("name"),
        QStringLiteral("class_code"),
        QStringLiteral("class_month"),
        QStringLiteral("class_year"),
        QStringLiteral("school_year"),
        QStringLiteral("semester"),
        QStringLiteral("expected_start_date"),
        QStringLiteral("expected_end_date"),
        QStringLiteral("course_level"),
        QStringLiteral("teacher_id"),
        QStringLiteral("teacher_ids"),
        QStringLiteral("notes"),
        QStringLiteral("transfer_note_parts"),
        QStringLiteral("monthly_fee"),
        QStringLiteral("bank_account_id"),
    };
    return fields;
}

// Empty when the actor has no user id or no profile. Callers take an empty id as a teacher with no
// classes and never put it into a filter.
QString ClassroomService::_teacher_profile_id(const ActorScope& actor) const {
    if (actor.user_id.isEmpty())
        return {};
    const std::optional<Document> profile = _teacher_profiles.find_by_user(actor.user_id);
    return profile ? profile->value(u"_id").text() : QString();
}

std::vector<Document> ClassroomService::list_classes(const ActorScope& actor,
                                                     const ListClassesOptions& options) const {
    // The conditions are joined with $and at the end, so each one can only narrow what the actor's
    // scope allows.
    Array conditions{profile_scope_filter(actor, options.branch_id)};
    // Zero means not given. A calendar year takes the place of the school year, and a month the
    // place of the semester, so the two ways of naming a period are not combined.
    if (!options.school_year.isEmpty() && options.class_year == 0)
        conditions.push_back(Document{{QStringLiteral("school_year"), options.school_year}});
    if (!options.semester.isEmpty() && options.class_month == 0)
        conditions.push_back(Document{{QStringLiteral("semester"), options.semester}});

    // Three cases: finished, active, or no status condition at all when class_status is unset. The
    // active case uses $ne, which also matches documents that lack the field, so a class stored
    // without a status or an is_active flag counts as active.
    const bool active_only = options.class_status == CLASS_STATUS_ACTIVE;
    if (options.class_status == CLASS_STATUS_FINISHED) {
        conditions.push_back(Document{{QStringLiteral("class_status"), CLASS_STATUS_FINISHED}});
    } else if (active_only) {
        conditions.push_back(Document{
            {QStringLiteral("class_status"), Document{{QStringLiteral("$ne"), CLASS_STATUS_FINISHED}}}});
        conditions.push_back(
            Document{{QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}}}});
    }

    // A teacher without a profile gets an empty list before any query runs; otherwise the profile
    // becomes one more condition.
    if (actor.role == UserRole::TEACHER) {
        const QString profile_id = _teacher_profile_id(actor);
        if (profile_id.isEmpty())
            return {};
        conditions.push_back(names_teacher(profile_id));
    }

    std::vector<Document> classes = _repo.find_scoped(Document{{QStringLiteral("$and"), conditions}});

    // Year and month can be given separately. The period is tested on the loaded documents, after
    // the store has applied the other conditions.
    ClassPeriodFilter period;
    if (options.class_year != 0)
        period.year = options.class_year;
    if (options.class_month != 0)
        period.month = options.class_month;
    const bool by_period = period.year || period.month;
    std::erase_if(classes, [&](const Document& classroom) {
        if (by_period && !class_operating_in_period(classroom, period))
            return true;
        // The store compares the status exactly; "Finished " is finished too.
        return active_only && (is_class_finished(classroom) || classroom.value(u"is_active") == Value(false));
    });
    return classes;
}

std::vector<Document> ClassroomService::list_finished_classes(const ActorScope& actor) const {
    ListClassesOptions options;
    options.class_status = CLASS_STATUS_FINISHED;
    return list_classes(actor, options);
}

std::vector<Document> ClassroomService::list_classes_for_student(const ActorScope& actor,
                                                                 const QString& student_id,
                                                                 bool active_only) const {
    // Goes through list_classes so that the actor's scope and the teacher limit hold here too; the
    // roster is looked at only in what comes back.
    ListClassesOptions options;
    if (!active_only)
        options.class_status = std::nullopt;
    std::vector<Document> classes = list_classes(actor, options);
    std::erase_if(classes, [&](const Document& classroom) {
        const Array& roster = classroom[u"student_ids"].as_array();
        return std::none_of(roster.begin(), roster.end(),
                            [&](const Value& id) { return id.text() == student_id; });
    });
    return classes;
}

// The gate for reading and changing a single class. A malformed id, a class not found, a campus
// out of reach and a teacher whom the class does not name all give nothing, so callers have one
// case to handle. The dereference in the teacher branch relies on assert_branch_access refusing an
// empty result.
std::optional<Document> ClassroomService::get_class(const ActorScope& actor, const QString& class_id) const {
    const std::optional<ObjectId> id = to_object_id(QStringView(class_id));
    if (!id)
        return std::nullopt;
    std::optional<Document> classroom = _repo.find_by_id(*id);
    if (!assert_branch_access(actor, classroom))
        return std::nullopt;
    if (actor.role == UserRole::TEACHER) {
        const QString profile_id = _teacher_profile_id(actor);
        if (profile_id.isEmpty() || !class_names_teacher(*classroom, profile_id))
            return std::nullopt;
    }
    return classroom;
}

std::vector<Document> ClassroomService::get_class_students(const ActorScope& actor, const QString& class_id,
                                                           bool active_only) const {
    const std::optional<Document> classroom = get_class(actor, class_id);
    if (!classroom)
        return {};
    std::vector<Document> students = _students.find_by_ids((*classroom)[u"student_ids"].as_array());
    // Only a stored false hides a student; one without the flag stays in the list.
    if (active_only)
        std::erase_if(students,
                      [](const Document& student) { return student.value(u"is_active") == Value(false); });
    return students;
}

ServiceResult ClassroomService::create_class(const ActorScope& actor, const Document& data) {
    if (actor.role == UserRole::GROUP_ADMIN)
        return ServiceResult::failure(QStringLiteral("Quản trị tổng chỉ được xem, không được tạo lớp."));
    if (actor.role == UserRole::TEACHER)
        return ServiceResult::failure(QStringLiteral("Giáo viên không được tạo lớp."));
    if (!to_object_id(QStringView(actor.center_id)))
        return ServiceResult::failure(QStringLiteral("Không xác định được cơ sở."));

    // A campus-bound actor always creates in its own campus, so that the new
    // class is one it can see; others may name a campus of their center.
    QString branch_id = get_scope_branch_id(actor);
    if (branch_id.isEmpty())
        branch_id = field_text(data, u"branch_id").trimmed();
    if (branch_id.isEmpty())
        branch_id = actor.branch_id;
    // Whichever step supplied it, the campus has to exist and belong to the actor's center. With
    // none at all the class is created without a campus.
    if (!branch_id.isEmpty()) {
        const std::optional<Document> branch = BranchRepository().find_by_id(branch_id);
        if (!branch || document_center_id(*branch) != actor.center_id)
            return ServiceResult::failure(QStringLiteral("Không tìm thấy cơ sở."));
    }

    // The teachers, students and plan named by the form are checked before the document is built,
    // so a refused form stores nothing. Students must be within the actor's campus, while teachers
    // and the plan need only pass the default reach.
    if (const std::optional<QString> refused = foreign_teachers(actor, data))
        return ServiceResult::failure(*refused);
    if (names_foreign_documents(actor, QStringLiteral("students"), reference_ids(data.value(u"student_ids")),
                                ReferenceReach::CAMPUS))
        return ServiceResult::failure(NOT_OF_THIS_CENTER);
    if (names_foreign_document(actor, QStringLiteral("curriculum_plans"), data.value(u"curriculum_plan_id")))
        return ServiceResult::failure(PLAN_NOT_FOUND);

    ClassroomFields fields;
    if (!branch_id.isEmpty())
        fields.branch_id = branch_id;
    fields.class_code = field_text(data, u"class_code");
    fields.teacher_id = optional_text(data, u"teacher_id");
    fields.teacher_ids = data.value(u"teacher_ids").as_array();
    fields.student_ids = data.value(u"student_ids").as_array();
    fields.notes = field_text(data, u"notes");
    // Only a center owner sets the fee. From anyone else it is dropped without a refusal and the
    // class is still created.
    if (is_center_owner(actor.role))
        fields.monthly_fee = data.value(u"monthly_fee");
    fields.expected_start_date = field_text(data, u"expected_start_date");
    fields.expected_end_date = field_text(data, u"expected_end_date");
    fields.course_level = field_text(data, u"course_level");
    fields.transfer_note_parts = data.value(u"transfer_note_parts");
    fields.school_year = field_text(data, u"school_year");
    fields.semester = field_text(data, u"semester");
    fields.curriculum_plan_id = optional_text(data, u"curriculum_plan_id");

    const QString name = field_text(data, u"name");
    Document doc = build_classroom_doc(actor.center_id, name, data.value(u"class_month"),
                                       data.value(u"class_year"), fields);
    // The audit entry follows the insert, so a class that could not be stored leaves no trace in
    // the log.
    const QString id = _repo.insert(doc);
    _audit.log(actor.user_id, {}, QStringLiteral("Tạo lớp: ") + name, CLASS_AUDIT_MODULE, {},
               actor.center_id);
    ServiceResult result = ServiceResult::success(QStringLiteral("Tạo lớp học thành công."));
    // The id is needed by callers that go on to fill the new class, such as the approval of a
    // proposal.
    result.id = id;
    return result;
}

ServiceResult ClassroomService::update_class(const ActorScope& actor, const QString& class_id,
                                             const Document& updates) {
    if (actor.role == UserRole::GROUP_ADMIN)
        return ServiceResult::failure(QStringLiteral("Quản trị tổng chỉ được xem, không được sửa lớp."));
    if (actor.role == UserRole::TEACHER)
        return ServiceResult::failure(QStringLiteral("Giáo viên không được sửa thông tin lớp."));
    // Loaded only to test the right: a class that is missing or out of reach is refused here,
    // before the form is read.
    if (!get_class(actor, class_id))
        return ServiceResult::failure(NO_RIGHT_TO_UPDATE);

    // Only the listed keys are taken over, and a key that the form lacks stays out of the update.
    Document fields;
    for (const QString& key : editable_fields()) {
        if (const Value* value = updates.find(key))
            fields.set(key, *value);
    }
    // Stored composed, as the builder stores it.
    if (const Value* name = fields.find(u"name"); name && name->is_string())
        fields.set(QStringLiteral("name"), to_nfc(name->text()));
    // Checked on the ids as they were sent, before they are converted for storage below.
    if (const std::optional<QString> refused = foreign_teachers(actor, fields))
        return ServiceResult::failure(*refused);
    // An empty text is left alone and so clears the main teacher; any other value is stored as an
    // ObjectId where it is a valid id. find returns a pointer into fields, so the new value has to
    // be worked out before set replaces the old one, as it is in each step below.
    if (const Value* teacher = fields.find(u"teacher_id"); teacher && !teacher->text().isEmpty())
        fields.set(QStringLiteral("teacher_id"), id_or_text(*teacher));
    // Blank and null entries are dropped, so a list of one id and one blank is stored with the id
    // alone, and a list of blanks is stored empty.
    if (const Value* teachers = fields.find(u"teacher_ids")) {
        Array ids;
        for (const Value& id : teachers->as_array())
            if (!id.is_null() && !id.text().isEmpty())
                ids.push_back(id_or_text(id));
        fields.set(QStringLiteral("teacher_ids"), ids);
    }
    // For anyone but the center owner the key is removed, not blanked, so the stored fee stays as
    // it was while the rest of the form is saved.
    if (const Value* fee = fields.find(u"monthly_fee")) {
        if (is_center_owner(actor.role))
            fields.set(QStringLiteral("monthly_fee"), read_monthly_fee(*fee));
        else
            fields.remove(u"monthly_fee");
    }
    if (const Value* parts = fields.find(u"transfer_note_parts")) {
        Array cleaned;
        for (const QString& part : normalize_transfer_note_parts(*parts))
            cleaned.push_back(part);
        fields.set(QStringLiteral("transfer_note_parts"), cleaned);
    }

    // The class may have been deleted since it was read.
    if (!_repo.update(class_id, fields))
        return ServiceResult::failure(CLASS_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Cập nhật lớp học thành công."));
}

ServiceResult ClassroomService::finish_class(const ActorScope& actor, const QString& class_id,
                                             const QString& finish_note) {
    if (actor.role == UserRole::GROUP_ADMIN)
        return ServiceResult::failure(QStringLiteral("Quản trị tổng chỉ được xem, không được kết thúc lớp."));
    if (actor.role == UserRole::TEACHER)
        return ServiceResult::failure(QStringLiteral("Giáo viên không được kết thúc lớp."));
    const std::optional<Document> classroom = get_class(actor, class_id);
    if (!classroom)
        return ServiceResult::failure(NO_RIGHT_TO_UPDATE);
    // A second finish is refused, which keeps the first note and finishing time from being
    // overwritten.
    if (classroom->string(u"class_status") == CLASS_STATUS_FINISHED)
        return ServiceResult::failure(QStringLiteral("Lớp đã được đánh dấu kết thúc."));

    // Both class_status and is_active are written because the active listing tests both. The
    // roster is not touched, so a finished class still shows who attended it.
    const Document fields{{QStringLiteral("class_status"), CLASS_STATUS_FINISHED},
                          {QStringLiteral("finish_note"), finish_note.trimmed()},
                          {QStringLiteral("finished_at"), DateTime::now_utc()},
                          {QStringLiteral("is_active"), false}};
    if (!_repo.update(class_id, fields))
        return ServiceResult::failure(CLASS_NOT_FOUND);
    // Runs after the class itself is marked. If the slots cannot be switched off, the failure is
    // logged and the class remains finished.
    guarded("Deactivating schedule slots", class_id, [&] { _deactivate_schedule_slots(class_id); });
    _audit.log(actor.user_id, {}, QStringLiteral("Kết thúc lớp: ") + classroom->value(u"name").text(),
               CLASS_AUDIT_MODULE, {}, actor.center_id);
    return ServiceResult::success(QStringLiteral("Đã kết thúc lớp và chuyển vào lịch sử."));
}

ServiceResult ClassroomService::delete_class(const ActorScope& actor, const QString& class_id) {
    if (actor.role == UserRole::GROUP_ADMIN)
        return ServiceResult::failure(QStringLiteral("Quản trị tổng chỉ được xem, không được xóa lớp."));
    if (actor.role == UserRole::TEACHER)
        return ServiceResult::failure(QStringLiteral("Giáo viên không được xóa lớp."));
    const std::optional<Document> classroom = get_class(actor, class_id);
    if (!classroom)
        return ServiceResult::failure(CLASS_NOT_FOUND);

    // Only where the student still points to this class: one that has since
    // moved keeps its new class.
    const ObjectId this_class = *to_object_id(classroom->value(u"_id"));
    for (const Value& entry : (*classroom)[u"student_ids"].as_array())
        if (const std::optional<ObjectId> student_id = to_object_id(entry))
            _students.leave_current_class(*student_id, this_class);

    // Each step stands alone, so a failure in the slots does not keep the sessions from being
    // deleted. The class goes last: while its document exists, get_class finds it and the deletion
    // can be run again.
    guarded("Deleting schedule slots", class_id, [&] { _delete_schedule_slots(actor, class_id); });
    guarded("Deleting curriculum sessions", class_id, [&] { _delete_curriculum_sessions(actor, class_id); });
    guarded("Deleting attendance sessions", class_id, [&] { _delete_attendance_sessions(actor, class_id); });

    if (!_repo.remove(class_id))
        return ServiceResult::failure(QStringLiteral("Không thể xóa lớp học."));
    _audit.log(actor.user_id, {}, QStringLiteral("Xóa vĩnh viễn lớp: ") + classroom->value(u"name").text(),
               CLASS_AUDIT_MODULE, {}, actor.center_id);
    return ServiceResult::success(QStringLiteral("Đã xóa lớp học vĩnh viễn."));
}

void ClassroomService::_deactivate_schedule_slots(const QString& class_id) const {
    // Every active slot, however many: a slot left active would keep booking
    // the room for a class that no longer runs.
    ScheduleRepository schedule;
    // Collects the ids first and then switches them all off in one call; the slots are kept,
    // unlike in _delete_schedule_slots.
    QStringList ids;
    for (const Document& slot : schedule.find_by_class(class_id, 0))
        ids << slot.value(u"_id").text();
    schedule.set_active(ids, false);
}

void ClassroomService::_delete_schedule_slots(const ActorScope& actor, const QString& class_id) const {
    // Matches the class id in either stored form and passes the actor's center along with the
    // filter. The two session methods below work the same way on their own collections.
    BaseRepository(QStringLiteral("schedule_slots")).delete_many(by_class(class_id), actor.center_id);
}

void ClassroomService::_delete_curriculum_sessions(const ActorScope& actor, const QString& class_id) const {
    BaseRepository(QStringLiteral("class_curriculum_sessions"))
        .delete_many(by_class(class_id), actor.center_id);
}

void ClassroomService::_delete_attendance_sessions(const ActorScope& actor, const QString& class_id) const {
    BaseRepository(QStringLiteral("attendance_sessions")).delete_many(by_class(class_id), actor.center_id);
}

// A shorter removal than delete_class, for a class opened a moment ago: it clears no student
// pointers, deletes no sessions and writes no audit entry. It therefore suits a class whose
// students are not yet attached, or serves as the last resort when delete_class has failed.
ServiceResult ClassroomService::discard_new_class(const ActorScope& actor, const QString& class_id) {
    if (actor.role == UserRole::GROUP_ADMIN || actor.role == UserRole::TEACHER)
        return ServiceResult::failure(QStringLiteral("Không có quyền."));
    if (!get_class(actor, class_id))
        return ServiceResult::failure(CLASS_NOT_FOUND);
    // Not guarded, in contrast to delete_class: if the slots cannot be deleted the exception
    // leaves the class stored, so no slots remain for a class that is gone.
    _delete_schedule_slots(actor, class_id);
    if (!_repo.remove(class_id))
        return ServiceResult::failure(CLASS_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã hủy lớp vừa tạo."));
}

ServiceResult ClassroomService::attach_curriculum_plan(const ActorScope& actor, const QString& class_id,
                                                       const QString& plan_id) {
    // There is no separate refusal for teachers as in update_class; a teacher who gets past this
    // check can change the plan of the classes that get_class returns, meaning those that name
    // them.
    if (const std::optional<QString> denied = oversight_mutation_denied(actor.role))
        return ServiceResult::failure(*denied);
    if (!get_class(actor, class_id))
        return ServiceResult::failure(NO_RIGHT_TO_UPDATE);
    const std::optional<ObjectId> plan = to_object_id(QStringView(plan_id));
    if (!plan)
        return ServiceResult::failure(QStringLiteral("Giáo trình không hợp lệ."));
    if (names_foreign_document(actor, QStringLiteral("curriculum_plans"), Value(*plan)))
        return ServiceResult::failure(PLAN_NOT_FOUND);
    // Written as an ObjectId whatever spelling the caller used. update_class cannot set this
    // field, so attaching and detaching are its only changes after creation.
    if (!_repo.update(class_id, Document{{QStringLiteral("curriculum_plan_id"), *plan}}))
        return ServiceResult::failure(CLASS_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("OK"));
}

ServiceResult ClassroomService::detach_curriculum_plan(const ActorScope& actor, const QString& class_id) {
    if (const std::optional<QString> denied = oversight_mutation_denied(actor.role))
        return ServiceResult::failure(*denied);
    if (!get_class(actor, class_id))
        return ServiceResult::failure(NO_RIGHT_TO_UPDATE);
    // Detaching stores null and keeps the field. Curriculum sessions already recorded for the
    // class are not touched.
    if (!_repo.update(class_id, Document{{QStringLiteral("curriculum_plan_id"), Value()}}))
        return ServiceResult::failure(CLASS_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("OK"));
}

namespace {

// The distinct roster ids of the classes, in the order first met.
// The ids that the rosters name, each once, as find_by_ids reads them.
Array distinct_roster_ids(const std::vector<Document>& classes) {
    Array ids;
    QSet<ObjectId> seen;
    for (const Document& classroom : classes)
        for (const Value& entry : classroom[u"student_ids"].as_array())
            if (const std::optional<ObjectId> id = to_object_id(entry); id && !seen.contains(*id)) {
                seen.insert(*id);
                ids.push_back(*id);
            }
    return ids;
}

// Texts of ids, held as ObjectIds where a text is an ObjectId's own hex, so
// that a roster of ObjectIds is counted without writing each one out.
class IdTexts {
public:
    // The key of a value's text: the ObjectId whose hex it is, else the text.
    static std::variant<ObjectId, QString> key_of(const Value& value) {
        if (value.is_object_id())
            return value.as_object_id();
        QString text = value.text();
        // Only text that is exactly the id's own hex becomes an ObjectId key. An ObjectId and its
        // lower-case hex text thus share one key and count once, while upper-case hex stays a text
        // of its own, because the comparison is by text and not by id.
        if (const std::optional<ObjectId> id = ObjectId::from_hex(text); id && id->hex() == text)
            return *id;
        return text;
    }

    // False when the text was there already.
    bool insert(const Value& value) {
        const std::variant<ObjectId, QString> key = key_of(value);
        if (const ObjectId* id = std::get_if<ObjectId>(&key)) {
            // The set does not say whether an insert was new, so its size before and after tells.
            const qsizetype before = _ids.size();
            _ids.insert(*id);
            return _ids.size() != before;
        }
        const QString& text = std::get<QString>(key);
        const qsizetype before = _texts.size();
        _texts.insert(text);
        return _texts.size() != before;
    }
    bool contains(const Value& value) const {
        const std::variant<ObjectId, QString> key = key_of(value);
        if (const ObjectId* id = std::get_if<ObjectId>(&key))
            return _ids.contains(*id);
        return _texts.contains(std::get<QString>(key));
    }
    // A key goes into just one of the two sets, so adding the sizes counts nothing twice.
    qint64 size() const { return _ids.size() + _texts.size(); }

private:
    QSet<ObjectId> _ids;
    QSet<QString> _texts;
};

// Only a stored boolean false makes a student inactive; a missing flag, a null or a value of
// another type counts as active.
bool counts_as_active(const Document& student) {
    const Value& active = student[u"is_active"];
    return !active.is_bool() || active.as_bool();
}

}  // namespace

std::map<QString, qint64> ClassroomService::roster_student_counts(const std::vector<Document>& classes,
                                                                  bool active_only) const {
    // A roster entry counts when its text is a found student's id text.
    IdTexts valid;
    // One read covers the rosters of all the classes. Ids with no student behind them never enter
    // the set, so they are not counted below.
    for (const Document& student : _students.find_by_ids(distinct_roster_ids(classes)))
        if (!active_only || counts_as_active(student))
            valid.insert(student[u"_id"]);

    std::map<QString, qint64> counts;
    for (const Document& classroom : classes) {
        // A fresh set for each class, so a student in two classes counts in both but only once in
        // each. A roster with student A as an ObjectId, A again as hex text and B, who no longer
        // exists, gives 1.
        IdTexts counted;
        for (const Value& entry : classroom[u"student_ids"].as_array())
            if (valid.contains(entry))
                counted.insert(entry);
        // Written for every class passed in, also when the count is 0, so a caller finds each
        // class in the map.
        counts[classroom.value(u"_id").text()] = counted.size();
    }
    return counts;
}

std::map<QString, std::vector<Document>> ClassroomService::roster_students(
    const std::vector<Document>& classes, bool active_only) const {
    // One read for every roster; each class then takes its students by
    // their place in that answer, which keeps the store's order. Only
    // ObjectIds name students (find_by_ids skips anything else).
    Array ids;
    // Used twice: first only to remember which ids have been met, with 0 as a filler, and later to
    // give each found student's position in the answer.
    QHash<ObjectId, size_t> place;
    for (const Document& classroom : classes)
        for (const Value& entry : classroom[u"student_ids"].as_array())
            if (const std::optional<ObjectId> id = to_object_id(entry); id && !place.contains(*id)) {
                place.insert(*id, 0);
                ids.push_back(*id);
            }
    const std::vector<Document> students = _students.find_by_ids(ids);
    // Must be emptied before it is filled again. Otherwise an id with no student would keep its
    // filler 0 and put the first student of the answer into that roster.
    place.clear();
    for (size_t i = 0; i < students.size(); ++i)
        if (const std::optional<ObjectId> id = to_object_id(students[i][u"_id"]))
            place.insert(*id, i);

    std::map<QString, std::vector<Document>> rosters;
    for (const Document& classroom : classes) {
        std::vector<size_t> rows;
        for (const Value& entry : classroom[u"student_ids"].as_array())
            if (const std::optional<ObjectId> id = to_object_id(entry))
                if (const auto it = place.constFind(*id); it != place.constEnd())
                    rows.push_back(*it);
        // Sorting brings back the store's order and puts repeats side by side, which unique needs
        // since it drops only neighbours: positions 4, 1, 4 become 1, 4.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        // Taking the reference creates the entry, so a class without students is in the result
        // with an empty list.
        std::vector<Document>& roster = rosters[classroom.value(u"_id").text()];
        for (size_t row : rows)
            if (!active_only || counts_as_active(students[row]))
                roster.push_back(students[row]);
    }
    return rosters;
}

// --- Rosters ---------------------------------------------------------------

ClassroomService::RosterAddition ClassroomService::_add_to_roster(const Document& classroom,
                                                                  const ObjectId& student_id,
                                                                  const QString& joined_at) {
    // Both write paths start from the class as the caller read it, so is_new and the stored join
    // days describe that moment and not the time of the write.
    const ObjectId class_id = *to_object_id(classroom.value(u"_id"));
    const QString key = student_id.hex();
    const bool is_new = !roster_contains(classroom, key);
    const Document stored_days = classroom[u"student_joined_at"].as_document();
    // An existing join day is never replaced; a student already on the roster
    // without one gets one only when a day is given.
    QString day;
    // Three outcomes: a new student with no day given gets today; one already on the roster
    // without a day gets one only if it was passed; one with a recorded day keeps it and the
    // passed day is ignored.
    if (!normalize_student_joined_at(stored_days).contains(key) && (is_new || !joined_at.trimmed().isEmpty()))
        day = day_or_today(joined_at);
    RosterAddition done;
    // Skipped when there is neither an entry nor a day to write. done.appended then keeps its
    // default, and the undo step sees that this call added nothing to the roster.
    if (is_new || !day.isEmpty())
        done.appended = _repo.add_to_roster(class_id, student_id, day, stored_days.find(key));

    const Value teacher = classroom.value(u"teacher_id");
    // Runs even when the roster was left alone, so adding a student again makes this class the
    // current one. What the pointer held before is kept in done.replaced for _undo_addition. A
    // class without a main teacher hands over null.
    done.replaced = _students.point_to_class(student_id, class_id,
                                             id_str(teacher).isEmpty() ? Value() : id_or_text(teacher));
    return done;
}

void ClassroomService::_undo_addition(const ObjectId& class_id, const ObjectId& student_id,
                                      const RosterAddition& done) {
    // A student who was in the class before the add must stay in it, so the entry is removed only
    // if this add put it there.
    if (done.appended)
        _repo.remove_from_roster(class_id, either_id_form(student_id)[u"$in"].as_array(), {student_id.hex()});
    // Ends here if the pointer was not changed by the add, or if the restore did not take effect
    // because it no longer names this class.
    if (!done.replaced || !_students.restore_class_pointer(student_id, class_id, *done.replaced))
        return;
    // The class the pointer went back to may have lost the student meanwhile
    // (a leave that found the pointer on this class and so left it alone):
    // then it names nothing. Checked after the write, so a removal landing
    // in between is caught by its own pointer step or by this one.
    const std::optional<ObjectId> previous = to_object_id(done.replaced->class_id);
    if (!previous)
        return;
    // Read straight from the collection by id, with no actor involved: the question is what is
    // stored, not what someone may see.
    const std::optional<Document> holder =
        _repo.collection()->find_one(Document{{QStringLiteral("_id"), *previous}});
    // For example, a move from A to B points the student at B; meanwhile a leave takes the student
    // off A and finds the pointer on B, so it leaves it. The undo puts the pointer back to A,
    // whose roster no longer holds the student, and this clears it.
    if (!holder || !roster_contains(*holder, student_id.hex()))
        _students.leave_current_class(student_id, *previous);
}

ServiceResult ClassroomService::_remove_from_roster(const Document& classroom, const QString& student_id) {
    // Brings the caller's spelling to the form that roster_contains compares.
    const QString id_text = id_str(student_id);
    if (!roster_contains(classroom, id_text))
        return ServiceResult::failure(NOT_IN_CLASS);
    // Join days are keyed by id text. If the caller wrote the id differently, that spelling is
    // removed as well, so no join day is left behind under it.
    QStringList join_keys{id_text};
    if (student_id != id_text)
        join_keys << student_id;
    const ObjectId class_id = *to_object_id(classroom.value(u"_id"));
    // Someone else may have taken the student off meanwhile.
    if (!_repo.remove_from_roster(class_id, roster_forms(classroom, id_text), join_keys))
        return ServiceResult::failure(NOT_IN_CLASS);
    // The pointer follows only after the roster write went through. Text that is no valid id can
    // sit in a roster but names no student document, so there is no pointer to clear.
    if (const std::optional<ObjectId> student = to_object_id(QStringView(id_text)))
        _students.leave_current_class(*student, class_id);
    return ServiceResult::success(QStringLiteral("Đã xóa học viên khỏi lớp."));
}

ServiceResult ClassroomService::add_student(const ActorScope& actor, const QString& class_id,
                                            const QString& student_id, const QString& joined_at) {
    // Passes no place for the record of changes; only transfer_student needs one, because it may
    // have to undo the add.
    return _add_student(actor, class_id, student_id, joined_at, nullptr);
}

ServiceResult ClassroomService::_add_student(const ActorScope& actor, const QString& class_id,
                                             const QString& student_id, const QString& joined_at,
                                             RosterAddition* done) {
    if (const std::optional<QString> denied =
            roster_change_denied(actor, QStringLiteral("Giáo viên không được thêm học viên vào lớp.")))
        return ServiceResult::failure(*denied);
    const std::optional<Document> classroom = get_class(actor, class_id);
    if (!classroom)
        return ServiceResult::failure(CLASS_NOT_FOUND);
    const std::optional<ObjectId> id = to_object_id(QStringView(student_id));
    // A malformed id is never looked up and ends in the same refusal as an unknown student.
    const std::optional<Document> student = id ? _students.find_by_id(*id) : std::nullopt;
    if (!student)
        return ServiceResult::failure(QStringLiteral("Không tìm thấy học viên."));

    const QString student_center = id_str(student->value(u"center_id"));
    const QString class_center = id_str(classroom->value(u"center_id"));
    // Centers are compared only when both sides have one, so a student or class stored without a
    // center is let through. transfer_student is stricter and asks for equal values.
    if (!student_center.isEmpty() && !class_center.isEmpty() && student_center != class_center)
        return ServiceResult::failure(NOT_OF_THIS_CENTER);
    // A campus-bound actor adds only students of its own campus.
    if (!get_scope_branch_id(actor).isEmpty() && !assert_branch_access(actor, student))
        return ServiceResult::failure(NOT_OF_THIS_CENTER);

    const RosterAddition added = _add_to_roster(*classroom, *id, joined_at);
    // Filled only on success; after a refusal the caller's record is as it was, and there is
    // nothing to undo.
    if (done)
        *done = added;
    return ServiceResult::success(QStringLiteral("Đã thêm học viên vào lớp."));
}

ServiceResult ClassroomService::remove_student(const ActorScope& actor, const QString& class_id,
                                               const QString& student_id) {
    if (const std::optional<QString> denied =
            roster_change_denied(actor, QStringLiteral("Giáo viên không được xóa học viên khỏi lớp.")))
        return ServiceResult::failure(*denied);
    const std::optional<Document> classroom = get_class(actor, class_id);
    if (!classroom)
        return ServiceResult::failure(CLASS_NOT_FOUND);
    // The student document is not loaded, so an entry whose student has since been deleted can
    // still be taken off the roster.
    return _remove_from_roster(*classroom, student_id);
}

ServiceResult ClassroomService::leave_student(const ActorScope& actor, const QString& class_id,
                                              const QString& student_id, const RosterEventDetails& details) {
    if (const std::optional<QString> denied =
            roster_change_denied(actor, QStringLiteral("Giáo viên không được ghi nhận nghỉ học.")))
        return ServiceResult::failure(*denied);
    if (actor.center_id.isEmpty())
        return ServiceResult::failure(NO_CENTER);
    // Both are loaded before the removal: their names go into the record and the message, and a
    // student who cannot be found is refused while the roster is still unchanged.
    const std::optional<Document> classroom = get_class(actor, class_id);
    const std::optional<Document> student = _students.find_by_id(student_id);
    if (!classroom || !student)
        return ServiceResult::failure(CLASS_OR_STUDENT_NOT_FOUND);

    // The removal decides who records the leave. If two people enter the same one, the second gets
    // the refusal here and no second history record is written.
    const ServiceResult removed = _remove_from_roster(*classroom, student_id);
    if (!removed.ok)
        return removed;

    const QString full_name = student->value(u"full_name").text();
    const QString class_name = classroom->value(u"name").text();
    ClassLeaveFields fields;
    fields.student_name = full_name;
    fields.class_name = class_name;
    fields.reason = details.reason;
    fields.notes = details.notes;
    fields.branch_id = record_campus(*classroom, actor);
    fields.recorded_by = actor.user_id;
    // The student id comes from the loaded document and not from the argument. A blank date
    // becomes today, and the record is filed under the class's campus, or the actor's if the class
    // has none.
    Document record = build_class_leave_doc(actor.center_id, student->value(u"_id").text(), class_id,
                                            day_or_today(details.date), fields);
    _leaves.insert(record);
    _audit.log(actor.user_id, {}, QStringLiteral("HV nghỉ học %1 — lớp %2").arg(full_name, class_name),
               CLASS_AUDIT_MODULE, {}, actor.center_id);
    return ServiceResult::success(QStringLiteral("Đã ghi nhận nghỉ học cho %1.").arg(full_name));
}

ServiceResult ClassroomService::transfer_student(const ActorScope& actor, const QString& student_id,
                                                 const QString& source_class_id,
                                                 const QString& target_class_id,
                                                 const RosterEventDetails& details) {
    if (const std::optional<QString> denied =
            roster_change_denied(actor, QStringLiteral("Giáo viên không được chuyển lớp học viên.")))
        return ServiceResult::failure(*denied);
    // One class however its id is written (letter case, blanks).
    const QString same_class = QStringLiteral("Lớp đích trùng lớp hiện tại.");
    // A first test on the ids as text, before anything is read. The one after loading compares the
    // stored ids, so it does not depend on how the caller wrote them.
    if (id_str(Value(source_class_id)) == id_str(Value(target_class_id)))
        return ServiceResult::failure(same_class);
    if (actor.center_id.isEmpty())
        return ServiceResult::failure(NO_CENTER);
    const std::optional<Document> source = get_class(actor, source_class_id);
    const std::optional<Document> target = get_class(actor, target_class_id);
    const std::optional<Document> student = _students.find_by_id(student_id);
    if (!source || !target || !student)
        return ServiceResult::failure(CLASS_OR_STUDENT_NOT_FOUND);
    if (id_str(source->value(u"_id")) == id_str(target->value(u"_id")))
        return ServiceResult::failure(same_class);
    // Ties the student to the source's center. The target's center is compared with the student's
    // later, inside _add_student.
    if (id_str(student->value(u"center_id")) != id_str(source->value(u"center_id")))
        return ServiceResult::failure(NOT_OF_THIS_CENTER);
    const QString id_text = id_str(student->value(u"_id"));
    // Tested before any write, so a student who is not in the source is never added to the target.
    if (!roster_contains(*source, id_text))
        return ServiceResult::failure(QStringLiteral("Học viên không thuộc lớp nguồn."));

    // Into the target first (joining it today, whatever day the move is
    // dated), then out of the source: a failure between the two leaves the
    // student in both classes, never in neither.
    RosterAddition addition;
    // addition collects what this step really changed, which may be less than a full add: a
    // student already in the target has no new entry there, and undoing must not take that one
    // away.
    const ServiceResult added = _add_student(actor, target_class_id, id_text, {}, &addition);
    if (!added.ok)
        return added;
    // Works from the source as loaded above. Its pointer step does nothing here in the usual case,
    // since the add has already pointed the student at the target.
    const ServiceResult removed = _remove_from_roster(*source, id_text);
    if (!removed.ok) {
        // Someone else took the student off the source meanwhile (another
        // transfer, a leave): take back only what this add changed, so the
        // other writer's roster and class pointer stay as it left them.
        _undo_addition(*to_object_id(target->value(u"_id")), *to_object_id(QStringView(id_text)), addition);
        return removed;
    }

    const QString full_name = student->value(u"full_name").text();
    const QString source_name = source->value(u"name").text();
    const QString target_name = target->value(u"name").text();
    ClassTransferFields fields;
    // The names are stored as they are at the time of the move, so the record stays readable after
    // a class is renamed or deleted.
    fields.student_name = full_name;
    fields.from_class_name = source_name;
    fields.to_class_name = target_name;
    fields.reason = details.reason;
    fields.notes = details.notes;
    // Filed under the campus the student leaves, not the one of the target class.
    fields.branch_id = record_campus(*source, actor);
    fields.transferred_by = actor.user_id;
    Document record = build_class_transfer_doc(actor.center_id, id_text, source_class_id, target_class_id,
                                               day_or_today(details.date), fields);
    _transfers.insert(record);
    _audit.log(actor.user_id, {},
               QStringLiteral("Chuyển lớp %1: %2 → %3").arg(full_name, source_name, target_name),
               CLASS_AUDIT_MODULE, {}, actor.center_id);
    return ServiceResult::success(QStringLiteral("Đã chuyển %1 sang lớp %2.").arg(full_name, target_name));
}

namespace {

// The three cases of a history read; the first that applies wins.
template <typename Repository>
std::vector<Document> history(const ClassroomService& service, const StudentRepository& students,
                              const Repository& records, const ActorScope& actor, const QString& student_id,
                              const QString& class_id) {
    // A student id takes precedence and a class id given with it is ignored. The limit here is the
    // center: the student's records are returned without a campus test.
    if (!student_id.isEmpty()) {
        if (!assert_same_center(actor, students.find_by_id(student_id)))
            return {};
        return records.find_by_student(student_id);
    }
    if (!class_id.isEmpty()) {
        // The right to a class's history follows the right to the class, so a teacher reads it
        // only for classes that name them.
        if (!service.get_class(actor, class_id))
            return {};
        return records.find_by_class(class_id);
    }
    if (actor.center_id.isEmpty())
        return {};
    // With neither id given, the whole center is read and the records of campuses the actor may
    // not see are dropped afterwards.
    std::vector<Document> found = records.find_by_center(actor.center_id);
    std::erase_if(found, [&](const Document& record) { return !assert_branch_access(actor, &record); });
    return found;
}

}  // namespace

std::vector<Document> ClassroomService::list_leave_history(const ActorScope& actor, const QString& student_id,
                                                           const QString& class_id) const {
    // Leaves and transfers share one template, so both repositories have to offer find_by_student,
    // find_by_class and find_by_center, and a change to the rules applies to both lists.
    return history(*this, _students, _leaves, actor, student_id, class_id);
}

std::vector<Document> ClassroomService::list_transfer_history(const ActorScope& actor,
                                                              const QString& student_id,
                                                              const QString& class_id) const {
    return history(*this, _students, _transfers, actor, student_id, class_id);
}
