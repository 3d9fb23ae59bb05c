/*
 * Reads and writes the assessment records of students, putting rights and scope checks before the
 * reads and writes of the repository. Each public call first tests the actor's role or page right.
 * It then narrows to what the actor may see, through the student lookup or the center and campus
 * checks. Saving and deleting both fetch an existing record through get_record, so a record
 * outside the actor's scope gives the same answer as a missing one. Results go back as messages in
 * a ServiceResult, while reads give an empty list or nothing.
 */
#include "services/placement_service.h"

#include "access/permissions.h"
#include "core/document_helpers.h"
#include "models/placement.h"
#include "services/own_references.h"
#include "services/page_rights.h"

namespace {

const QString PLACEMENT_AUDIT_MODULE = QStringLiteral("placement");
const QString PLACEMENT_PAGE = QStringLiteral("placement");
// The center list shows at most this many records of the actor's scope.
constexpr size_t CENTER_LIST_CAP = 300;
const QString RECORD_NOT_FOUND = QStringLiteral("Không tìm thấy bản ghi.");

// Oversight roles may read without holding the page; writes take the stricter path through
// _write_denied.
bool may_read_placements(const ActorScope& actor) {
    return is_oversight_viewer(actor.role) || actor_holds_any_page(actor, {PLACEMENT_PAGE});
}

QString text_of(const Document& doc, QStringView field) {
    return doc.value(field).text();
}

}  // namespace

std::optional<QString> PlacementService::_write_denied(const ActorScope& actor, const QString& action) const {
    // The role test comes before the page test, so an oversight role that is refused gets its own
    // message even when it also lacks the page.
    if (std::optional<QString> denied = oversight_mutation_denied(actor.role, action))
        return denied;
    if (!actor_holds_any_page(actor, {PLACEMENT_PAGE}))
        return QStringLiteral("Không có quyền.");
    return std::nullopt;
}

std::vector<Document> PlacementService::list_records(const ActorScope& actor, const QString& placement_type,
                                                     const QString& student_id) const {
    if (!may_read_placements(actor))
        return {};
    if (!student_id.isEmpty()) {
        // The student lookup is the scope check on this path: once the student is visible, the
        // student's records are returned without a campus test of each.
        if (!_students.get_student(actor, student_id))
            return {};
        return _repo.find_by_student(student_id, placement_type);
    }
    if (actor.center_id.isEmpty())
        return {};
    std::vector<Document> records;
    for (Document& record : _repo.find_by_center(actor.center_id, placement_type)) {
        // The cap counts records kept, not records read. With 1000 records in the center and 250
        // of them in the actor's campus scope, the loop reads all 1000 and returns 250.
        if (records.size() == CENTER_LIST_CAP)
            break;
        // The check must come before the move, which leaves the loop's record without its content.
        if (assert_branch_access(actor, &record))
            records.push_back(std::move(record));
    }
    return records;
}

std::optional<Document> PlacementService::get_record(const ActorScope& actor,
                                                     const QString& record_id) const {
    if (!may_read_placements(actor))
        return std::nullopt;
    std::optional<Document> record = _repo.find_by_id(record_id);
    // A missing record and one of another center or campus both end here, so callers cannot tell
    // them apart.
    if (!record || !assert_same_center(actor, record) || !assert_branch_access(actor, record))
        return std::nullopt;
    return record;
}

ServiceResult PlacementService::save_record(const ActorScope& actor, const Document& data,
                                            const QString& record_id) {
    if (std::optional<QString> denied = _write_denied(actor, QStringLiteral("lưu đánh giá đầu vào/đầu ra")))
        return ServiceResult::failure(*denied);
    if (actor.center_id.isEmpty())
        return ServiceResult::failure(QStringLiteral("Không xác định được cơ sở."));

    // An edit keeps its student, whatever the form sends.
    std::optional<Document> existing;
    QString student_id = text_of(data, u"student_id").trimmed();
    if (!record_id.isEmpty()) {
        // Going through get_record applies the actor's scope to the edit before anything is read
        // from the record.
        existing = get_record(actor, record_id);
        if (!existing)
            return ServiceResult::failure(RECORD_NOT_FOUND);
        student_id = text_of(*existing, u"student_id");
    }
    // This runs for edits too: an edit is refused when the record's student is not visible to the
    // actor, even if the record itself is.
    const std::optional<Document> student = _students.get_student(actor, student_id);
    if (!student)
        return ServiceResult::failure(QStringLiteral("Không tìm thấy học viên."));

    QString placement_type = text_of(data, u"placement_type");
    // Only an empty type takes the first entry of PLACEMENT_TYPES; an unknown one is refused
    // below.
    if (placement_type.isEmpty())
        placement_type = PLACEMENT_TYPES.front().first;
    if (!is_placement_type(placement_type))
        return ServiceResult::failure(QStringLiteral("Loại đánh giá không hợp lệ."));
    // An empty optional means the score was refused; otherwise the Value inside is stored as it
    // was returned.
    const std::optional<Value> overall = read_placement_score(data.value(u"overall_score"));
    if (!overall)
        return ServiceResult::failure(QStringLiteral("Điểm tổng không hợp lệ."));

    // Checked before the document is built, so the record is not stored with a teacher reference
    // that this check rejects.
    if (names_foreign_document(actor, QStringLiteral("teacher_profiles"), data.value(u"teacher_id")))
        return ServiceResult::failure(QStringLiteral("Không tìm thấy giáo viên trong cơ sở."));

    PlacementFields fields;
    const QString student_branch = text_of(*student, u"branch_id");
    // The student's campus wins when it reads as an object id; otherwise the record takes the
    // actor's campus.
    fields.branch_id = to_object_id(QStringView(student_branch)) ? student_branch : actor.branch_id;
    fields.subject_scores = data.value(u"subject_scores").as_array();
    fields.overall_score = *overall;
    fields.level = text_of(data, u"level");
    fields.teacher_comment = text_of(data, u"teacher_comment");
    fields.teacher_id = text_of(data, u"teacher_id");
    fields.teacher_name = text_of(data, u"teacher_name");
    fields.assessment_date = text_of(data, u"assessment_date");
    fields.notes = text_of(data, u"notes");
    Document doc = build_placement_doc(actor.center_id, student_id, placement_type, fields);

    if (existing) {
        // The built document is complete, as for a new record. Center, student and both time
        // stamps are dropped from the changes, so an edit does not overwrite the stored ones with
        // freshly built values.
        Document changes;
        for (const auto& [key, value] : doc) {
            if (key != u"center_id" && key != u"created_at" && key != u"updated_at" && key != u"student_id")
                changes.set(key, value);
        }
        if (!_repo.update((*existing)[u"_id"], changes))
            return ServiceResult::failure(RECORD_NOT_FOUND);
        ServiceResult result = ServiceResult::success(QStringLiteral("Đã cập nhật đánh giá."));
        result.id = record_id;
        return result;
    }

    const QString id = _repo.insert(doc);
    // Logged after the insert, so an insert that throws leaves no audit entry.
    _audit.log(actor.user_id, {},
               QStringLiteral("Lưu ") + placement_type_label(placement_type) + QStringLiteral(": ") +
                   text_of(*student, u"full_name"),
               PLACEMENT_AUDIT_MODULE, {}, actor.center_id);
    ServiceResult result = ServiceResult::success(QStringLiteral("Đã lưu đánh giá."));
    result.id = id;
    return result;
}

ServiceResult PlacementService::delete_record(const ActorScope& actor, const QString& record_id) {
    if (std::optional<QString> denied = _write_denied(actor, QStringLiteral("xóa đánh giá")))
        return ServiceResult::failure(*denied);
    const std::optional<Document> record = get_record(actor, record_id);
    // The order matters: the record is dereferenced for its id only once it is known to exist.
    if (!record || !_repo.remove((*record)[u"_id"]))
        return ServiceResult::failure(RECORD_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã xóa đánh giá."));
}
