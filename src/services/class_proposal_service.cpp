/*
 * Takes a class proposal from filing to decision: an actor files a form, edits or deletes it while
 * the rules allow, and a center owner rejects it or turns it into a real class. Edits, decisions
 * and deletions start from get_proposal, so the page right, center and campus are checked before
 * anything is written. Create and update share one path: normalise the schedule, check the slots,
 * check the references, then store. Approval opens the class, books its slots, adds the students
 * and marks the proposal last; a failed slot or a lost mark removes the class again. Refusals
 * travel back as failed results.
 */
#include "services/class_proposal_service.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "diagnostics/logging.h"
#include "models/class_proposal.h"
#include "models/schedule_slot.h"
#include "services/own_references.h"
#include "services/page_rights.h"
#include "services/room_service.h"
#include "utils/display_dates.h"

#include <QMap>
#include <QSet>

#include <exception>

TESMORA_LOGGING_CATEGORY(lc_proposals, "tesmora.services.proposals")

namespace {

const QString PROPOSAL_AUDIT_MODULE = QStringLiteral("proposals");
const QString PROPOSALS_PAGE = QStringLiteral("proposals");
const QString PROPOSAL_NOT_FOUND = QStringLiteral("Không tìm thấy phiếu.");
const QString NAME_REQUIRED = QStringLiteral("Nhập tên lớp đề xuất.");
const QString STUDENTS_REQUIRED = QStringLiteral("Chọn ít nhất một học viên xác nhận nhập học.");
const QString CLASH_REFUSAL = QStringLiteral("Trùng lịch phòng/giờ — không mở lớp.");
// How many skipped students the approval message names before it counts the rest.
constexpr qsizetype SKIPPED_NAMES_SHOWN = 8;

// The whitelist that update_proposal copies from a form; a key outside it, such as status or
// proposer_user_id, is dropped without a word. proposer_name is outside it too, so that name is
// taken when the proposal is filed and not on a later edit.
const QStringList EDITABLE_KEYS = {
    QStringLiteral("class_name"),    QStringLiteral("opening_date"),   QStringLiteral("teacher_id"),
    QStringLiteral("teacher_name"),  QStringLiteral("room_id"),        QStringLiteral("room_name"),
    QStringLiteral("schedule_text"), QStringLiteral("schedule_slots"), QStringLiteral("students"),
    QStringLiteral("preparation"),   QStringLiteral("notes"),          QStringLiteral("admin_note"),
};

// Reading is wider than writing: an oversight role reads without holding the page, while filing,
// and a proposer's own edits and deletions, ask for the page itself.
bool may_read_proposals(const ActorScope& actor) {
    return is_oversight_viewer(actor.role) || actor_holds_any_page(actor, {PROPOSALS_PAGE});
}

// The two decided states. list_history asks the repository for the same pair, so a new decided
// status has to be added in both places.
bool is_history(const QString& status) {
    return status == PROPOSAL_STATUS_APPROVED || status == PROPOSAL_STATUS_REJECTED;
}

// The empty check matters: without it an actor that has no user id would equal a proposal whose
// proposer text is empty and pass as its author.
bool is_proposer(const ActorScope& actor, const Document& proposal) {
    return !actor.user_id.isEmpty() && proposal.value(u"proposer_user_id").text() == actor.user_id;
}

// Text that is no valid id is stored as null, so an emptied teacher or room choice clears the
// field instead of leaving an empty string in it.
Value id_or_null(const Value& value) {
    if (const std::optional<ObjectId> oid = to_object_id(value))
        return *oid;
    return Value();
}

// The kind of refusal is read from its wording, since a result carries only a message. Rewording
// the schedule checks so that neither word appears would move a clash from the clash text to the
// caller's prefix. Lowering the case first lets a message that begins with "Trùng" match.
bool mentions_clash(const QString& message) {
    const QString lower = message.toLower();
    return lower.contains(QStringLiteral("trùng")) || lower.contains(QStringLiteral("conflict"));
}

// Tuned to the texts that ClassroomService::add_student returns: "Không tìm thấy học viên."
// matches the first phrase and "Học viên không thuộc cơ sở này." the second. If those texts
// change, the approval message starts to show the reason beside the name.
bool means_student_gone(const QString& message) {
    const QString lower = message.toLower();
    return lower.contains(QStringLiteral("không tìm thấy")) ||
           lower.contains(QStringLiteral("không thuộc")) || lower.contains(QStringLiteral("not found"));
}

// A clash keeps the schedule's own lines under the refusal; any other
// schedule problem follows the caller's prefix.
QString schedule_refusal(const QString& message, const QString& prefix) {
    if (mentions_clash(message))
        return CLASH_REFUSAL + u'\n' + message;
    return prefix + message;
}

// Approval and rejection both stamp the decision through here, so the stored text has one format:
// the current UTC time in ISO form with the Z added.
QString decided_now() {
    return DateTime::now_utc().to_iso() + u'Z';
}

}  // namespace

void ClassProposalService::_log(const ActorScope& actor, const QString& action) {
    _audit.log(actor.user_id, {}, action, PROPOSAL_AUDIT_MODULE, {}, actor.center_id);
}

std::vector<Document> ClassProposalService::list_proposals(const ActorScope& actor, const QString& status,
                                                           const QStringList& statuses) const {
    // An actor without a center or without the right to read gets an empty list and no query is
    // run; the caller cannot tell this from a center that has no proposals.
    if (actor.center_id.isEmpty() || !may_read_proposals(actor))
        return {};
    std::vector<Document> visible;
    // The campus test runs after the query, so the list can be shorter than what the repository
    // returned. The documents are moved out of the returned vector, which lives until the loop
    // ends.
    for (Document& proposal : _repo.find_by_center(actor.center_id, status, statuses))
        if (assert_branch_access(actor, &proposal))
            visible.push_back(std::move(proposal));
    return visible;
}

std::vector<Document> ClassProposalService::list_pending(const ActorScope& actor) const {
    return list_proposals(actor, PROPOSAL_STATUS_PENDING);
}

std::vector<Document> ClassProposalService::list_history(const ActorScope& actor) const {
    // The single status stays empty here and the pair goes in the list argument; list_pending does
    // the reverse.
    return list_proposals(actor, {}, {PROPOSAL_STATUS_APPROVED, PROPOSAL_STATUS_REJECTED});
}

std::optional<Document> ClassProposalService::get_proposal(const ActorScope& actor,
                                                           const QString& proposal_id) const {
    if (!may_read_proposals(actor))
        return std::nullopt;
    std::optional<Document> proposal = _repo.find_by_id(proposal_id);
    // A missing proposal, one of another center and one of a hidden campus give the same empty
    // answer, which the callers all turn into PROPOSAL_NOT_FOUND.
    if (!proposal || !assert_same_center(actor, proposal) || !assert_branch_access(actor, proposal))
        return std::nullopt;
    return proposal;
}

Document ClassProposalService::_normalize_schedule_data(const Document& data) const {
    // Works on a copy and sets schedule_slots and schedule_text whether or not the form had them.
    // An update therefore writes both each time, and an edit has to send its slots even when it
    // only changes the notes.
    Document normalized = data;
    const std::vector<Document> slot_list = proposal_slots(data.value(u"schedule_slots"));
    Array stored;
    for (const Document& slot : slot_list)
        stored.push_back(slot);
    normalized.set(QStringLiteral("schedule_slots"), stored);
    // The summary always follows the slots, whatever text came with them.
    normalized.set(QStringLiteral("schedule_text"), format_schedule_summary(slot_list));
    // A room name that came with the form is kept as it is, even when the slots name other rooms;
    // only a blank one is filled from them.
    if (field_text(data, u"room_name").trimmed().isEmpty())
        normalized.set(QStringLiteral("room_name"), summarize_schedule_rooms(slot_list));
    return normalized;
}

ServiceResult ClassProposalService::_validate_schedule(const ActorScope& actor,
                                                       const std::vector<Document>& slot_list) const {
    // The cheap checks come first: at least one slot, then a room in each, and only then the class
    // list is read and the slots are compared. Creating, editing and approving all pass through
    // here.
    if (slot_list.empty())
        return ServiceResult::failure(
            QStringLiteral("Nhập ít nhất một ca học (thứ, giờ bắt đầu, giờ kết thúc, phòng)."));
    // Slots are numbered from one in the message: a missing room in the slot at index 0 is
    // reported as "Ca 1".
    for (size_t i = 0; i < slot_list.size(); ++i)
        if (trimmed_field(slot_list[i], u"room").isEmpty())
            return ServiceResult::failure(QStringLiteral("Ca %1: Chọn phòng học.").arg(i + 1));
    // Maps class id text to class name for the slot check. It holds just the classes that
    // list_classes returns to this actor with its default options.
    QMap<QString, QString> class_names;
    for (const Document& classroom : _classes.list_classes(actor))
        class_names.insert(classroom.value(u"_id").text(), classroom.value(u"name").text());
    return validate_schedule_slots(actor, slot_list, {}, class_names);
}

namespace {

// Why the teacher, room or students a proposal form names cannot be taken;
// nothing when each is one of the actor's center (the students within its campus).
std::optional<QString> foreign_proposal_reference(const ActorScope& actor, const Document& form) {
    // The key test lets an edit that does not mention the teacher or the room skip that check.
    // update_proposal passes only the whitelisted fields, so ids outside them are not looked at.
    if (form.contains(u"teacher_id") &&
        names_foreign_document(actor, QStringLiteral("teacher_profiles"), form.value(u"teacher_id")))
        return QStringLiteral("Không tìm thấy giáo viên trong cơ sở.");
    if (form.contains(u"room_id") &&
        names_foreign_document(actor, QStringLiteral("rooms"), form.value(u"room_id")))
        return QStringLiteral("Không tìm thấy phòng học.");
    QStringList students;
    // Kept in a named value so that the array stays alive for the whole loop; a range over the
    // inner array of a temporary could be left dangling.
    const Value listed = form.value(u"students");
    for (const Value& entry : listed.as_array())
        students << entry.as_document().value(u"student_id").text();
    if (names_foreign_documents(actor, QStringLiteral("students"), students, ReferenceReach::CAMPUS))
        return QStringLiteral("Học viên không thuộc cơ sở này.");
    return std::nullopt;
}

}  // namespace

ServiceResult ClassProposalService::create_proposal(const ActorScope& actor, const Document& data) {
    // Each check below returns before the insert, so a refused form leaves nothing stored. Role,
    // identity and page come first because they need nothing from the form.
    if (const std::optional<QString> denied = oversight_mutation_denied(actor.role))
        return ServiceResult::failure(*denied);
    // Both ids are written into the proposal. Without a user id nobody could later pass
    // is_proposer for it.
    if (actor.center_id.isEmpty() || actor.user_id.isEmpty())
        return ServiceResult::failure(QStringLiteral("Không xác định được người đề xuất."));
    if (!actor_holds_any_page(actor, {PROPOSALS_PAGE}))
        return ServiceResult::failure(QStringLiteral("Không có quyền."));
    const QString class_name = field_text(data, u"class_name").trimmed();
    if (class_name.isEmpty())
        return ServiceResult::failure(NAME_REQUIRED);
    // Taken from the raw form, which is the same list as in the normalised one, since normalising
    // touches only the slots, the summary and the room name.
    const Array students = data.value(u"students").as_array();
    if (students.empty())
        return ServiceResult::failure(STUDENTS_REQUIRED);

    const Document form = _normalize_schedule_data(data);
    // The slots are read back from the normalised form, so what is checked is what gets stored.
    if (ServiceResult check = _validate_schedule(actor, proposal_slots(form.value(u"schedule_slots")));
        !check.ok)
        return check;
    if (const std::optional<QString> refused = foreign_proposal_reference(actor, form))
        return ServiceResult::failure(*refused);

    // The document is built from named fields, not from the form as a whole: the proposer comes
    // from the actor, the status is fixed to pending, and an admin_note sent with the form is
    // ignored.
    ClassProposalFields fields;
    // Left unset for an actor without a campus. On approval such a proposal takes the campus of
    // the administrator who approves it.
    if (!actor.branch_id.isEmpty())
        fields.branch_id = actor.branch_id;
    fields.proposer_name = field_text(form, u"proposer_name");
    fields.students = students;
    fields.teacher_id = field_text(form, u"teacher_id");
    fields.teacher_name = field_text(form, u"teacher_name");
    fields.room_id = field_text(form, u"room_id");
    fields.room_name = field_text(form, u"room_name");
    fields.schedule_text = field_text(form, u"schedule_text");
    fields.schedule_slots = form.value(u"schedule_slots").as_array();
    fields.opening_date = field_text(form, u"opening_date");
    fields.preparation = field_text(form, u"preparation");
    fields.notes = field_text(form, u"notes");
    fields.status = PROPOSAL_STATUS_PENDING;
    Document doc = build_class_proposal_doc(actor.center_id, class_name, actor.user_id, fields);
    const QString id = _repo.insert(doc);
    _log(actor, QStringLiteral("Tạo phiếu đề xuất mở lớp: ") + class_name);
    ServiceResult result = ServiceResult::success(QStringLiteral("Đã tạo phiếu đề xuất."));
    result.id = id;
    return result;
}

ServiceResult ClassProposalService::update_proposal(const ActorScope& actor, const QString& proposal_id,
                                                    const Document& data) {
    const std::optional<Document> proposal = get_proposal(actor, proposal_id);
    if (!proposal)
        return ServiceResult::failure(PROPOSAL_NOT_FOUND);
    // Tested before the rights, so a decided proposal is closed to the center owner as well as to
    // its proposer.
    if (is_history(proposal->string(u"status")))
        return ServiceResult::failure(QStringLiteral("Phiếu đã vào lịch sử — không thể sửa."));
    // A proposer whose account has since lost the page edits no more.
    if (!is_center_owner(actor.role) &&
        !(is_proposer(actor, *proposal) && actor_holds_any_page(actor, {PROPOSALS_PAGE})))
        return ServiceResult::failure(QStringLiteral("Không có quyền sửa phiếu này."));

    const Document form = _normalize_schedule_data(data);
    if (ServiceResult check = _validate_schedule(actor, proposal_slots(form.value(u"schedule_slots")));
        !check.ok)
        return check;

    // Built from the normalised form, so the recomputed summary is written along with the slots.
    // Keys that the form lacks stay out of the update.
    Document fields;
    for (const QString& key : EDITABLE_KEYS)
        if (const Value* value = form.find(key))
            fields.set(key, *value);
    // Has to run before the ids are converted below: once an unusable id has become null, there is
    // nothing left to check.
    if (const std::optional<QString> refused = foreign_proposal_reference(actor, fields))
        return ServiceResult::failure(*refused);
    // On an edit the name and the students may be left out, but when sent they may not be empty;
    // creating asks for both.
    if (fields.contains(u"class_name")) {
        const QString class_name = field_text(fields, u"class_name").trimmed();
        if (class_name.isEmpty())
            return ServiceResult::failure(NAME_REQUIRED);
        fields.set(QStringLiteral("class_name"), class_name);
    }
    if (const Value* students = fields.find(u"students"); students && students->as_array().empty())
        return ServiceResult::failure(STUDENTS_REQUIRED);
    for (const QString& key : {QStringLiteral("teacher_id"), QStringLiteral("room_id")})
        if (const Value* id = fields.find(key))
            fields.set(key, id_or_null(*id));

    // The proposal may have been deleted since it was read.
    if (!_repo.update(proposal_id, fields))
        return ServiceResult::failure(PROPOSAL_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã cập nhật phiếu đề xuất."));
}

ServiceResult ClassProposalService::set_status(const ActorScope& actor, const QString& proposal_id,
                                               const QString& status, const QString& admin_note) {
    // The role is settled before the proposal is read, so anyone else gets this refusal whether or
    // not the proposal exists.
    if (!is_center_owner(actor.role))
        return ServiceResult::failure(QStringLiteral("Chỉ quản trị viên được duyệt phiếu."));
    if (!is_proposal_status(status))
        return ServiceResult::failure(QStringLiteral("Trạng thái không hợp lệ."));
    const std::optional<Document> proposal = get_proposal(actor, proposal_id);
    if (!proposal)
        return ServiceResult::failure(PROPOSAL_NOT_FOUND);
    const QString current = proposal->string(u"status");
    const QString class_name = proposal->value(u"class_name").text();
    const QString note = admin_note.trimmed();

    if (status == PROPOSAL_STATUS_APPROVED) {
        if (current != PROPOSAL_STATUS_PENDING)
            return ServiceResult::failure(QStringLiteral("Chỉ duyệt được phiếu đang chờ duyệt."));
        // The status alone is not enough. The last branch of this method can put a decided
        // proposal back to pending, and one that already carries a class id must not open a second
        // class.
        if (!proposal->value(u"created_class_id").text().isEmpty())
            return ServiceResult::failure(QStringLiteral("Phiếu đã được duyệt và lớp đã được tạo trước đó."));
        ServiceResult opened = _create_class_from_proposal(actor, *proposal);
        if (!opened.ok)
            return opened;
        // Both dereferences rest on _create_class_from_proposal, which sets the id on its one
        // successful return; a path added there has to set it too.
        const ObjectId class_id = *to_object_id(QStringView(*opened.id));
        // Another administrator may have approved it while this class was
        // opening: one proposal never keeps two classes.
        bool marked = false;
        // The class exists already but the proposal does not know it yet. Whatever is thrown here,
        // the class is taken away and the same exception goes on to the caller.
        try {
            marked =
                _repo.mark_approved(*to_object_id(proposal->value(u"_id")), class_id, decided_now(), note);
        } catch (...) {
            _rollback_opened_class(actor, *opened.id);
            throw;
        }
        // Say two administrators both read the proposal as pending and both open a class. The
        // first mark succeeds; the second returns false, so the second class is removed and its
        // administrator is told that the proposal was already approved.
        if (!marked) {
            _rollback_opened_class(actor, *opened.id);
            return ServiceResult::failure(QStringLiteral("Phiếu đã được duyệt và lớp đã được tạo trước đó."));
        }
        _log(actor, QStringLiteral("Duyệt và mở lớp từ phiếu: ") + class_name);
        // Returned as it came, because its message names the students that were skipped.
        return opened;
    }

    // Shared by rejection and relabelling. A blank note is left out, so it does not wipe a note
    // stored earlier.
    Document fields{{QStringLiteral("status"), status}};
    if (!note.isEmpty())
        fields.set(QStringLiteral("admin_note"), note);
    if (status == PROPOSAL_STATUS_REJECTED) {
        if (current != PROPOSAL_STATUS_PENDING)
            return ServiceResult::failure(QStringLiteral("Chỉ từ chối được phiếu đang chờ duyệt."));
        fields.set(QStringLiteral("decided_at"), decided_now());
        if (!_repo.update(proposal_id, fields))
            return ServiceResult::failure(PROPOSAL_NOT_FOUND);
        _log(actor, QStringLiteral("Từ chối phiếu mở lớp: ") + class_name);
        return ServiceResult::success(QStringLiteral("Đã từ chối phiếu. Phiếu đã chuyển vào lịch sử."));
    }

    // What is left is a plain relabel: no test of the current status and no decision time, so a
    // rejected proposal can be set to pending and decided again.
    if (!_repo.update(proposal_id, fields))
        return ServiceResult::failure(PROPOSAL_NOT_FOUND);
    const QString label = proposal_status_label(status);
    _log(actor, QStringLiteral("%1 phiếu mở lớp: %2").arg(label, class_name));
    return ServiceResult::success(QStringLiteral("Đã cập nhật trạng thái: %1.").arg(label));
}

ServiceResult ClassProposalService::delete_proposal(const ActorScope& actor, const QString& proposal_id) {
    const std::optional<Document> proposal = get_proposal(actor, proposal_id);
    if (!proposal)
        return ServiceResult::failure(PROPOSAL_NOT_FOUND);
    const QString status = proposal->string(u"status");
    // A proposer may withdraw a draft or pending proposal and only while still holding the page.
    // The center owner may delete one in any state, and a class already opened from it is not
    // touched.
    const bool proposer_may = is_proposer(actor, *proposal) &&
                              actor_holds_any_page(actor, {PROPOSALS_PAGE}) &&
                              (status == PROPOSAL_STATUS_DRAFT || status == PROPOSAL_STATUS_PENDING);
    if (!is_center_owner(actor.role) && !proposer_may)
        return ServiceResult::failure(QStringLiteral("Không có quyền xóa phiếu này."));
    if (!_repo.remove(proposal_id))
        return ServiceResult::failure(PROPOSAL_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã xóa phiếu đề xuất."));
}

void ClassProposalService::_rollback_opened_class(const ActorScope& actor, const QString& class_id) {
    // Two attempts. delete_class runs the full cascade, which also releases the students; if it
    // refuses or throws, discard_new_class removes just the slots and the class. Failures are
    // logged and not passed on, so the caller's own refusal or exception is the one that surfaces.
    try {
        if (_classes.delete_class(actor, class_id).ok)
            return;
    } catch (const std::exception& e) {
        qCWarning(lc_proposals, "Deleting class %s failed: %s", qUtf8Printable(class_id), e.what());
    }
    try {
        _classes.discard_new_class(actor, class_id);
    } catch (const std::exception& e) {
        qCWarning(lc_proposals, "Discarding class %s failed: %s", qUtf8Printable(class_id), e.what());
    }
}

ServiceResult ClassProposalService::_create_class_from_proposal(const ActorScope& actor,
                                                                const Document& proposal) {
    QStringList student_ids;
    QMap<QString, QString> display_names;
    const Array entries = proposal.value(u"students").as_array();
    // Blank and repeated ids are dropped and the first name met is kept. Entries A, A and a blank
    // one make one student, so the final message counts out of 1, not 3.
    for (const Value& entry : entries) {
        const Document student = entry.as_document();
        const QString id = student.value(u"student_id").text().trimmed();
        if (id.isEmpty() || student_ids.contains(id))
            continue;
        student_ids << id;
        const QString name = trimmed_field(student, u"full_name");
        display_names.insert(id, name.isEmpty() ? id : name);
    }
    if (student_ids.isEmpty())
        return ServiceResult::failure(QStringLiteral("Phiếu không có học viên — không thể mở lớp."));

    const std::vector<Document> slot_list = proposal_slots(proposal.value(u"schedule_slots"));
    // The slots passed this check when the proposal was filed, but a room may have been booked
    // since, so it is repeated before anything is created.
    if (const ServiceResult check = _validate_schedule(actor, slot_list); !check.ok)
        return ServiceResult::failure(schedule_refusal(check.message, QStringLiteral("Không thể mở lớp — ")));

    const QString opening_date = proposal.value(u"opening_date").text().trimmed();
    // Only the month and year depend on this day. A date in September gives class month 9; a blank
    // or unreadable one gives the current month and year, while expected_start_date keeps the text
    // as written.
    const QDate opening_day = parse_vn_date(Value(opening_date)).value_or(local_today());
    QString branch_id = proposal.value(u"branch_id").text();
    if (branch_id.isEmpty())
        branch_id = actor.branch_id;
    Document class_data{{QStringLiteral("name"), proposal.value(u"class_name").text()},
                        {QStringLiteral("class_month"), opening_day.month()},
                        {QStringLiteral("class_year"), opening_day.year()},
                        {QStringLiteral("expected_start_date"), opening_date},
                        {QStringLiteral("notes"), proposal.value(u"notes").text().trimmed()}};
    // The key is added only when there is a teacher: create_class takes an absent key as no
    // teacher, but an empty text as a value.
    if (const QString teacher = proposal.value(u"teacher_id").text(); !teacher.isEmpty())
        class_data.set(QStringLiteral("teacher_id"), teacher);
    if (!branch_id.isEmpty())
        class_data.set(QStringLiteral("branch_id"), branch_id);
    const ServiceResult created = _classes.create_class(actor, class_data);
    // Nothing has been stored at this point, so this refusal needs no rollback; those further down
    // do.
    if (!created.ok || !created.id)
        return ServiceResult::failure(created.message.isEmpty() ? QStringLiteral("Không thể tạo lớp.")
                                                                : created.message);
    const QString class_id = *created.id;

    // A class without its slots would keep the students and the room time
    // nobody booked: any failure here, a storage error too, takes it away.
    try {
        // The first refused slot ends the approval. If the third of three clashes, the rollback
        // removes the class together with the two slots already booked.
        for (const Document& slot : slot_list) {
            const ServiceResult made = _schedule.create_slot(actor, class_id, slot);
            if (made.ok)
                continue;
            _rollback_opened_class(actor, class_id);
            return ServiceResult::failure(
                schedule_refusal(made.message, QStringLiteral("Không mở lớp — lỗi lịch học: ")));
        }
    } catch (...) {
        _rollback_opened_class(actor, class_id);
        throw;
    }

    // From here on a failure costs only the student concerned: the class stays open and the reason
    // goes into the message.
    qsizetype added = 0;
    QStringList skipped;
    for (const QString& student_id : student_ids) {
        const QString name = display_names.value(student_id);
        QString message;
        try {
            // The opening date becomes the join day; when it is blank, add_student records today
            // for a student new to the class.
            const ServiceResult result = _classes.add_student(actor, class_id, student_id, opening_date);
            if (result.ok) {
                ++added;
                continue;
            }
            message = result.message;
        } catch (const std::exception& e) {
            // The class is open by now: a student that could not be stored is
            // reported like any other refusal rather than lost without a word.
            qCWarning(lc_proposals, "Adding student %s failed: %s", qUtf8Printable(student_id), e.what());
            message = QString::fromUtf8(e.what());
        }
        // A student who is gone is listed by name alone. Any other refusal is added in brackets,
        // so the reader can tell what has to be put right.
        if (means_student_gone(message) || message.isEmpty())
            skipped << name;
        else
            skipped << QStringLiteral("%1 (%2)").arg(name, message);
    }

    QStringList sentences{QStringLiteral("Đã duyệt phiếu, mở lớp «%1» với %2/%3 học viên.")
                              .arg(proposal.value(u"class_name").text())
                              .arg(added)
                              .arg(student_ids.size())};
    if (!skipped.isEmpty()) {
        QString more;
        // With 11 skipped students the message names 8 and ends with " (+3)"; with 8 or fewer, all
        // are named and nothing is added.
        if (skipped.size() > SKIPPED_NAMES_SHOWN)
            more = QStringLiteral(" (+%1)").arg(skipped.size() - SKIPPED_NAMES_SHOWN);
        sentences << QStringLiteral("Đã bỏ qua %1 học viên không còn trong danh sách: %2%3.")
                         .arg(skipped.size())
                         .arg(skipped.mid(0, SKIPPED_NAMES_SHOWN).join(QStringLiteral(", ")), more);
    }
    // Composed before set_status marks the proposal. It still holds true for the reader, since a
    // failed mark makes set_status return its own refusal instead.
    sentences << QStringLiteral("Phiếu đã chuyển vào lịch sử.");
    ServiceResult result = ServiceResult::success(sentences.join(u' '));
    result.id = class_id;
    return result;
}
