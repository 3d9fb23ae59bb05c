/*
 * Reads and changes student records for an actor whose role, center and campus bound each call.
 * The list calls share _list_query, which gives a filter or nothing, and nothing means an empty
 * result without a search. Calls that change an existing student first load it through
 * get_student, so within one call a student out of reach gets the same answer as a missing one.
 * Refusals come back as failed results; exceptions are caught only around the roster removal, and
 * elsewhere they reach the caller.
 */
#include "services/student_service.h"

#include "core/center_id.h"
#include "core/date_time.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "diagnostics/logging.h"
#include "models/student.h"
#include "repositories/branch_repository.h"
#include "repositories/classroom_repository.h"
#include "services/own_references.h"
#include "utils/display_dates.h"
#include "utils/search_text.h"

#include <QDate>

#include <algorithm>
#include <iterator>

TESMORA_LOGGING_CATEGORY(lc_students, "tesmora.services.students")

namespace {

const QString STUDENT_AUDIT_MODULE = QStringLiteral("students");
const QString STUDENT_NOT_FOUND = QStringLiteral("Không tìm thấy học viên.");

// What the student form edits. The active flag, the learning notes, the
// class and teacher links and the center change only through their own
// calls, so a stray key from a caller can never move or reset them.
const QStringList TEXT_FIELDS = {
    QStringLiteral("full_name"),      QStringLiteral("student_code"),    QStringLiteral("date_of_birth"),
    QStringLiteral("admission_date"), QStringLiteral("school_name"),     QStringLiteral("school_class"),
    QStringLiteral("address"),        QStringLiteral("contact_phone"),   QStringLiteral("contact_email"),
    QStringLiteral("fee_exemption"),  QStringLiteral("pipeline_status"), QStringLiteral("notes")};

const QString STUDENT_CAMPUS_NOT_FOUND = QStringLiteral("Không tìm thấy chi nhánh.");

// A campus id given by a caller must name a campus of the actor's own
// center; otherwise the student would be filed where nobody of the center can see it.
bool is_campus_of_center(const ObjectId& branch_id, const QString& center_id) {
    const std::optional<Document> branch = BranchRepository().find_by_id(branch_id);
    const std::optional<ObjectId> own = to_object_id(QStringView(center_id));
    const std::optional<ObjectId> stored =
        to_object_id(QStringView(branch ? document_center_id(*branch) : QString()));
    // Both ids must be present before they are compared, since two empty optionals are equal: a
    // missing campus, or one without a center, would otherwise match an actor whose center id
    // cannot be read.
    return own && stored && *own == *stored;
}

}  // namespace

// The result has three meanings that callers must keep apart: no value means nothing may be
// listed, an empty document means no restriction at all, and anything else is the filter to apply.
// Treating no value as an empty filter would show a teacher every student.
std::optional<Document> StudentService::_list_query(const ActorScope& actor,
                                                    const StudentListFilter& filter) const {
    // Teachers reach students only through a class they name.
    if (actor.role == UserRole::TEACHER && filter.class_id.trimmed().isEmpty())
        return std::nullopt;
    // Conditions are gathered as separate documents and joined by $and instead of being merged
    // into one, so two conditions on the same field both hold and a requested filter can never
    // replace the actor's scope.
    Array clauses;
    if (const Document scope = build_scope_filter(actor); !scope.empty())
        clauses.push_back(scope);
    // Testing for "not false" also keeps records that have no is_active field, which toggle_active
    // counts as active too.
    if (filter.active_only)
        clauses.push_back(Document{{QStringLiteral("is_active"), Document{{QStringLiteral("$ne"), false}}}});
    // A campus-bound actor keeps its own campus whatever is asked for.
    if (actor.role != UserRole::TEACHER && get_scope_branch_id(actor).isEmpty()) {
        // Without a branch id no clause is added, and the list spans all campuses within the
        // actor's scope.
        if (const std::optional<ObjectId> branch = to_object_id(QStringView(filter.branch_id)))
            clauses.push_back(Document{{QStringLiteral("branch_id"), either_id_form(*branch)}});
    }
    if (!filter.class_id.trimmed().isEmpty()) {
        const std::optional<ObjectId> cls = to_object_id(QStringView(filter.class_id.trimmed()));
        // An invalid class id names no class; it must not widen to students without one.
        if (!cls)
            return std::nullopt;
        clauses.push_back(Document{{QStringLiteral("current_class_id"), either_id_form(*cls)}});
    }
    if (clauses.empty())
        return Document{};
    // A single clause needs no $and around it and is used as the whole filter.
    if (clauses.size() == 1)
        return clauses[0].as_document();
    return Document{{QStringLiteral("$and"), clauses}};
}

std::vector<Document> StudentService::list_students(const ActorScope& actor, const QString& keyword,
                                                    const StudentListFilter& filter, qint64 limit) const {
    const std::optional<Document> query = _list_query(actor, filter);
    if (!query)
        return {};
    // The limit is forced into 1 to 10000: a limit of 0 asks for one student, and 50000 asks for
    // 10000. Callers that need everything use list_all_students.
    return _repo.search(*query, keyword, filter.year_from, filter.year_to,
                        std::clamp<qint64>(limit, 1, 10000));
}

std::vector<Document> StudentService::list_all_students(const ActorScope& actor, const QString& keyword,
                                                        const StudentListFilter& filter) const {
    constexpr qint64 BATCH = 2000;
    // Built once and used for every page, so all batches are cut from the same filter.
    const std::optional<Document> query = _list_query(actor, filter);
    std::vector<Document> all;
    if (!query)
        return all;
    // The order holds a unique key last, so consecutive pages neither repeat nor skip a student.
    for (qint64 skip = 0;; skip += BATCH) {
        std::vector<Document> batch =
            _repo.search(*query, keyword, filter.year_from, filter.year_to, BATCH, skip);
        // A short batch marks the end. With 4500 students the batches hold 2000, 2000 and 500;
        // with exactly 4000 a third, empty batch is needed to see that nothing follows.
        const bool last = qint64(batch.size()) < BATCH;
        std::move(batch.begin(), batch.end(), std::back_inserter(all));
        if (last)
            return all;
    }
}

StudentPageResult StudentService::list_students_page(const ActorScope& actor, const QString& keyword,
                                                     const StudentListFilter& filter, qint64 page,
                                                     qint64 page_size) const {
    const std::optional<Document> query = _list_query(actor, filter);
    if (!query)
        return {};
    StudentSearchPage options;
    options.year_from = filter.year_from;
    options.year_to = filter.year_to;
    options.page = page;
    options.page_size = page_size;
    return _repo.search_page(*query, keyword, options);
}

std::optional<Document> StudentService::get_student(const ActorScope& actor,
                                                    const QString& student_id) const {
    std::optional<Document> student = _repo.find_by_id(student_id);
    // The lookup goes by id alone, so these two checks on the loaded record are what keep students
    // of another center or campus out. The update, toggle, delete and note calls rely on them and
    // do not repeat them.
    if (!student || !assert_same_center(actor, student) || !assert_branch_access(actor, student))
        return std::nullopt;
    return student;
}

// All checks run before anything is written, so a refusal leaves no trace: first the role, then
// the center, the campus, and the class and teacher the data points to. The import depends on the
// id in the result to join classes.
ServiceResult StudentService::create_student(const ActorScope& actor, const Document& data) {
    if (std::optional<QString> denied =
            oversight_mutation_denied(actor.role, QStringLiteral("thêm học viên")))
        return ServiceResult::failure(*denied);
    // The center id must be readable as an object id, not merely non-empty, because the campus
    // check below compares ids and the new record is filed under it.
    if (!to_object_id(QStringView(actor.center_id)))
        return ServiceResult::failure(QStringLiteral("Không xác định được cơ sở."));

    // A campus-bound actor can only add to its own campus: a student placed
    // elsewhere would vanish from its own lists at once.
    QString branch_id = get_scope_branch_id(actor);
    if (branch_id.isEmpty()) {
        // For an actor not bound to a campus, the requested campus comes first and the actor's own
        // branch_id is the fallback, which may itself be empty. Only a requested campus is checked
        // against the center.
        branch_id = field_text(data, u"branch_id").trimmed();
        if (branch_id.isEmpty())
            branch_id = actor.branch_id;
        else if (const std::optional<ObjectId> id = to_object_id(QStringView(branch_id));
                 id && !is_campus_of_center(*id, actor.center_id))
            return ServiceResult::failure(STUDENT_CAMPUS_NOT_FOUND);
    }

    // The class and teacher a new record points to must be the center's own.
    if (names_foreign_document(actor, QStringLiteral("classrooms"), data.value(u"current_class_id"),
                               ReferenceReach::CAMPUS))
        return ServiceResult::failure(QStringLiteral("Không tìm thấy lớp."));
    if (names_foreign_document(actor, QStringLiteral("teacher_profiles"), data.value(u"teacher_id")))
        return ServiceResult::failure(QStringLiteral("Không tìm thấy giáo viên trong cơ sở."));

    StudentFields fields;
    fields.branch_id = branch_id;
    fields.student_code = field_text(data, u"student_code");
    fields.date_of_birth = field_text(data, u"date_of_birth");
    fields.school_name = field_text(data, u"school_name");
    fields.school_class = field_text(data, u"school_class");
    fields.address = field_text(data, u"address");
    fields.contact_phone = field_text(data, u"contact_phone");
    fields.contact_email = field_text(data, u"contact_email");
    fields.guardians = data.value(u"guardians").as_array();
    fields.fee_exemption = field_text(data, u"fee_exemption");
    fields.learning_history = data.value(u"learning_history").as_array();
    fields.current_class_id = field_text(data, u"current_class_id");
    fields.teacher_id = field_text(data, u"teacher_id");
    // Set only when the caller sends it, so a missing key keeps the default of StudentFields while
    // an empty text that was sent replaces it.
    if (data.contains(u"tuition_status"))
        fields.tuition_status = field_text(data, u"tuition_status");
    fields.pipeline_status = field_text(data, u"pipeline_status");
    fields.admission_date = field_text(data, u"admission_date");
    if (fields.admission_date.trimmed().isEmpty())
        fields.admission_date = today_display_date();
    fields.notes = field_text(data, u"notes");
    // The import key enters a record only here. It is not among the fields update_student copies,
    // so editing a student cannot break the link to its workbook row.
    fields.import_key = field_text(data, IMPORT_KEY_FIELD);
    // Only a real boolean counts; a text such as "false" is ignored and the default of
    // StudentFields stays.
    if (const Value* active = data.find(u"is_active"); active && active->is_bool())
        fields.is_active = active->as_bool();

    const QString full_name = field_text(data, u"full_name");
    Document doc = build_student_doc(actor.center_id, full_name, fields);
    // The record is stored before the audit entry is written, so an insert that throws leaves no
    // entry for a student that does not exist.
    const QString id = _repo.insert(doc);
    _audit.log(actor.user_id, {}, QStringLiteral("Tạo hồ sơ HV: ") + full_name, STUDENT_AUDIT_MODULE, {},
               actor.center_id);
    ServiceResult result = ServiceResult::success(QStringLiteral("Tạo hồ sơ học viên thành công."));
    result.id = id;
    return result;
}

ServiceResult StudentService::update_student(const ActorScope& actor, const QString& student_id,
                                             const Document& changes) {
    if (std::optional<QString> denied = oversight_mutation_denied(actor.role, QStringLiteral("sửa học viên")))
        return ServiceResult::failure(*denied);
    if (!get_student(actor, student_id))
        return ServiceResult::failure(QStringLiteral("Không có quyền cập nhật học viên này."));

    // Only keys present in changes are written. A change holding just notes = " x " writes notes =
    // "x" and leaves the rest alone, while a key sent with an empty text clears that field.
    Document fields;
    for (const QString& key : TEXT_FIELDS)
        if (changes.contains(key))
            fields.set(key, field_text(changes, key).trimmed());
    // Names are stored composed, as the builder stores them.
    for (const QString& key : {QStringLiteral("full_name"), QStringLiteral("school_name")})
        if (fields.contains(key))
            fields.set(key, to_nfc(fields.value(key).text()));
    // The whole list is replaced, not merged, so a caller must send all guardians, including the
    // unchanged ones.
    if (const Value* guardians = changes.find(u"guardians"))
        fields.set(QStringLiteral("guardians"), guardians->as_array());
    if (const Value* status = changes.find(u"tuition_status"))
        fields.set(QStringLiteral("tuition_status"), status->text());
    // Moving a student between campuses is for actors that see every campus.
    if (const Value* branch = changes.find(u"branch_id"); branch && get_scope_branch_id(actor).isEmpty()) {
        // A readable id must belong to the actor's center; without one, a null is stored and the
        // student is left without a campus. For a campus-bound actor this block is skipped, and
        // the other changes are still saved.
        const std::optional<ObjectId> id = to_object_id(*branch);
        if (id && !is_campus_of_center(*id, actor.center_id))
            return ServiceResult::failure(STUDENT_CAMPUS_NOT_FOUND);
        fields.set(QStringLiteral("branch_id"), id ? Value(*id) : Value());
    }

    // The student may have been deleted since it was read.
    if (!_repo.update(student_id, fields))
        return ServiceResult::failure(STUDENT_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Cập nhật hồ sơ học viên thành công."));
}

ServiceResult StudentService::toggle_active(const ActorScope& actor, const QString& student_id) {
    if (std::optional<QString> denied =
            oversight_mutation_denied(actor.role, QStringLiteral("đổi trạng thái học viên")))
        return ServiceResult::failure(*denied);
    const std::optional<Document> student = get_student(actor, student_id);
    if (!student)
        return ServiceResult::failure(STUDENT_NOT_FOUND);

    const Value* current = student->find(u"is_active");
    // Holds the new state, not the current one. A missing flag, or one that is not a boolean,
    // reads as active, so the first toggle of such a record turns it off.
    const bool active = !(current ? current->as_bool(true) : true);
    if (!_repo.update(student_id, Document{{QStringLiteral("is_active"), active}}))
        return ServiceResult::failure(STUDENT_NOT_FOUND);
    const QString name = student->string(u"full_name");
    _audit.log(actor.user_id, {},
               (active ? QStringLiteral("Kích hoạt") : QStringLiteral("Vô hiệu hóa")) +
                   QStringLiteral(" hồ sơ HV: ") + name,
               STUDENT_AUDIT_MODULE, {}, actor.center_id);
    return ServiceResult::success(QStringLiteral("Đã ") +
                                  (active ? QStringLiteral("kích hoạt") : QStringLiteral("vô hiệu hóa")) +
                                  QStringLiteral(" hồ sơ học viên."));
}

// Gives the text of the refusal, or nothing when deletion is allowed. Single and bulk deletion
// both ask here first, so the two cannot drift apart. It judges the role only; whether the student
// is within reach is left to get_student.
std::optional<QString> StudentService::_deletion_denied(const ActorScope& actor) {
    if (std::optional<QString> denied = oversight_mutation_denied(actor.role, QStringLiteral("xóa học viên")))
        return denied;
    if (actor.role == UserRole::TEACHER)
        return QStringLiteral("Giáo viên không được xóa học viên.");
    return std::nullopt;
}

// Turns an exception into false so that a roster problem does not block the deletion: both callers
// log a warning and go on to remove the records.
bool StudentService::_remove_from_class_rosters(const QStringList& student_ids) {
    try {
        ClassroomRepository().remove_students(student_ids);
        return true;
    } catch (const std::exception& e) {
        qCWarning(lc_students, "Roster removal failed: %s", e.what());
        return false;
    }
}

// Makes no permission or scope check of its own, so callers must have passed _deletion_denied and
// get_student first. The name is handed in because the audit entry is written after the record is
// gone, and only if the removal succeeded.
ServiceResult StudentService::_purge_student_record(const ActorScope& actor, const QString& student_id,
                                                    const QString& name) {
    if (!_repo.remove(student_id))
        return ServiceResult::failure(QStringLiteral("Không thể xóa hồ sơ học viên."));
    _audit.log(actor.user_id, {}, QStringLiteral("Xóa vĩnh viễn hồ sơ HV: ") + name, STUDENT_AUDIT_MODULE, {},
               actor.center_id);
    return ServiceResult::success(QStringLiteral("Đã xóa hồ sơ học viên vĩnh viễn."));
}

ServiceResult StudentService::delete_student(const ActorScope& actor, const QString& student_id) {
    if (std::optional<QString> denied = _deletion_denied(actor))
        return ServiceResult::failure(*denied);
    const std::optional<Document> student = get_student(actor, student_id);
    if (!student)
        return ServiceResult::failure(STUDENT_NOT_FOUND);
    // Rosters come before the record. If the work stops in between, a student without a class
    // remains and can be deleted again, instead of classes that list a student who no longer
    // exists.
    if (!_remove_from_class_rosters({student_id}))
        qCWarning(lc_students, "Failed to remove student %s from class rosters", qUtf8Printable(student_id));
    return _purge_student_record(actor, student_id, student->string(u"full_name"));
}

ServiceResult StudentService::delete_students(const ActorScope& actor, const QStringList& student_ids,
                                              const StudentDeleteProgress& progress) {
    // Sets the count to zero, so a caller can read it after a failure just as after a success.
    const auto failed = [](const QString& message) {
        ServiceResult result = ServiceResult::failure(message);
        result.count = 0;
        return result;
    };
    if (std::optional<QString> denied = _deletion_denied(actor))
        return failed(*denied);
    if (student_ids.isEmpty())
        return failed(QStringLiteral("Chưa chọn học viên nào."));

    const auto report = [&progress](qint64 done, qint64 total, const QString& label) {
        if (progress)
            progress(done, total, label);
    };
    const qint64 requested = student_ids.size();
    // The extra step stands for the roster removal. The total is fixed from the requested ids,
    // before it is known how many can be deleted, so the scale does not change during the run.
    const qint64 total = requested + 1;
    report(0, total, QStringLiteral("Đang kiểm tra danh sách học viên…"));

    struct Target {
        QString id;
        QString name;
    };
    std::vector<Target> targets;
    QStringList failures;
    // Every id is checked on its own, and one that is unknown or out of reach is noted without
    // stopping the others. Repeated ids are not merged: each occurrence becomes its own target.
    for (const QString& id : student_ids) {
        const std::optional<Document> student = get_student(actor, id);
        if (!student) {
            failures << STUDENT_NOT_FOUND;
            continue;
        }
        const QString name = student->string(u"full_name");
        // The id stands in for an empty name, so progress and audit texts still tell which student
        // is meant.
        targets.push_back({id, name.isEmpty() ? id : name});
    }
    const QString nothing_deleted = QStringLiteral("Không xóa được học viên nào.");
    // The request was not empty, so having no targets means that each id failed and the first
    // failure can serve as the answer.
    if (targets.empty())
        return failed(failures.isEmpty() ? nothing_deleted : failures.first());

    const qint64 count = qint64(targets.size());
    report(0, total, QStringLiteral("Đang gỡ %1 học viên khỏi các lớp…").arg(count));
    QStringList ids;
    for (const Target& target : targets)
        ids << target.id;
    // One call covers all targets, and it runs before the first record is removed, in the same
    // order as a single deletion.
    if (!_remove_from_class_rosters(ids))
        qCWarning(lc_students, "Failed bulk roster removal for %lld students", count);
    report(1, total, QStringLiteral("Đã gỡ khỏi lớp. Đang xóa hồ sơ…"));

    qint64 deleted = 0;
    for (qint64 i = 0; i < count; ++i) {
        const Target& target = targets[std::size_t(i)];
        // The value i + 1 is the roster step plus the i records already handled. With three ids of
        // which one is unknown, the total is 4 and the reports run 0, 0, 1, 1, 2 and finally 4.
        report(i + 1, total, QStringLiteral("Đang xóa (%1/%2): ").arg(i + 1).arg(count) + target.name);
        const ServiceResult purged = _purge_student_record(actor, target.id, target.name);
        // A record that cannot be removed is counted as a failure and the loop goes on. Records
        // already removed stay removed, as there is no rollback.
        if (purged.ok)
            ++deleted;
        else
            failures << purged.message;
    }
    report(total, total, QStringLiteral("Hoàn tất xóa học viên."));

    if (deleted == 0)
        return failed(failures.isEmpty() ? nothing_deleted : failures.first());
    // A partial deletion is still a success. With five ids requested, one unknown and one not
    // removable, the text says 3/5 and the count is 3, so callers must compare the count with
    // their request to notice the rest.
    ServiceResult result = ServiceResult::success(
        failures.isEmpty() ? QStringLiteral("Đã xóa vĩnh viễn %1 học viên.").arg(deleted)
                           : QStringLiteral("Đã xóa %1/%2 học viên. Một số hồ sơ không xóa được.")
                                 .arg(deleted)
                                 .arg(requested));
    result.count = deleted;
    return result;
}

ServiceResult StudentService::add_learning_note(const ActorScope& actor, const QString& student_id,
                                                const QString& note) {
    if (std::optional<QString> denied = oversight_mutation_denied(actor.role, QStringLiteral("thêm ghi chú")))
        return ServiceResult::failure(*denied);
    // Serves only as the access check; the loaded record is not used further.
    if (!get_student(actor, student_id))
        return ServiceResult::failure(STUDENT_NOT_FOUND);
    // The time is kept in UTC and the author as a user id, so an entry depends neither on the
    // local clock zone nor on a later change of the author's name.
    const Document entry{{QStringLiteral("date"), DateTime::now_utc().to_iso()},
                         {QStringLiteral("note"), note.trimmed()},
                         {QStringLiteral("author_id"), actor.user_id}};
    // Only the new entry is handed over, not the list as read before, and a false answer is
    // reported as a student that no longer exists.
    if (!_repo.push_learning_note(student_id, entry))
        return ServiceResult::failure(STUDENT_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã thêm ghi chú lịch sử học tập."));
}
