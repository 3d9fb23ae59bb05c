/*
 * Reads and writes the attendance sessions of classes on behalf of an actor. Session reads give
 * back only what belongs to a class the classroom service lets the actor have, and a refused class
 * looks the same as one without sessions. A save builds and checks the whole document first,
 * leaves out students not enrolled on that day, then makes a single update or insert, and only
 * afterwards logs the change and words the answer. The same closed-session test guards both update
 * routes of a save, and the date and summary helpers are static because they need no repository.
 */
#include "services/attendance_service.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/attendance.h"
#include "models/classroom.h"
#include "repositories/base_repository.h"
#include "utils/display_dates.h"

#include <QHash>
#include <QMap>

#include <algorithm>

namespace {

const QString ATTENDANCE_AUDIT_MODULE = QStringLiteral("attendance");
const QString SESSION_CLOSED = QStringLiteral("Buổi học đã kết thúc, không thể sửa điểm danh.");
const QString SESSION_NOT_FOUND = QStringLiteral("Không tìm thấy buổi điểm danh.");
const QString SAVED = QStringLiteral("Lưu điểm danh thành công.");
// How many names a message lists before it stops.
constexpr int NAMES_SHOWN = 5;

// The lesson of a session must be the class's own copy, or a lesson of the
// plan the class names while its copies are not made yet.
bool is_lesson_of_class(const Document& classroom, const QString& lesson_id) {
    // Text that does not convert to an ObjectId is refused here, before the repository is asked.
    const std::optional<ObjectId> id = to_object_id(QStringView(lesson_id));
    if (!id)
        return false;
    const std::optional<Document> lesson =
        BaseRepository(QStringLiteral("class_curriculum_sessions")).find_by_id(*id);
    if (!lesson)
        return false;
    const QString class_id = trimmed_field(classroom, u"_id");
    // A lesson that carries a class_id is judged by that alone. For class A, a lesson owned by
    // class B is refused even when both classes name the same plan; only a lesson without an owner
    // goes on to the plan comparison.
    if (const QString owner = trimmed_field(*lesson, u"class_id"); !owner.isEmpty())
        return owner == class_id;
    const QString plan = trimmed_field(*lesson, u"plan_id");
    // The emptiness test is needed: a lesson without a plan and a class without a plan would
    // otherwise compare as two equal empty texts and be accepted.
    return !plan.isEmpty() && plan == trimmed_field(classroom, u"curriculum_plan_id");
}

// Seven names give the first five joined by commas and then " (+2)"; five names or fewer are
// listed in full with no suffix.
QString listed_names(const QStringList& names) {
    QString text = names.mid(0, NAMES_SHOWN).join(QStringLiteral(", "));
    if (names.size() > NAMES_SHOWN)
        text += QStringLiteral(" (+%1)").arg(names.size() - NAMES_SHOWN);
    return text;
}

}  // namespace

std::vector<Document> AttendanceService::list_classes(const ActorScope& actor, const QString& school_year,
                                                      const QString& semester) const {
    ListClassesOptions options;
    options.school_year = school_year;
    options.semester = semester;
    return _classes.list_classes(actor, options);
}

std::optional<Document> AttendanceService::get_class(const ActorScope& actor, const QString& class_id) const {
    return _classes.get_class(actor, class_id);
}

std::vector<Document> AttendanceService::get_class_students(const ActorScope& actor, const QString& class_id,
                                                            bool active_only) const {
    return _classes.get_class_students(actor, class_id, active_only);
}

std::vector<Document> AttendanceService::list_sessions(const ActorScope& actor,
                                                       const QString& class_id) const {
    if (!get_class(actor, class_id))
        return {};
    std::vector<Document> sessions = _repo.find_by_class(class_id);
    // Whatever the repository matched on, only sessions whose stored class_id equals the trimmed
    // id stay in the result.
    std::erase_if(sessions,
                  [&](const Document& s) { return s.value(u"class_id").text() != class_id.trimmed(); });
    return sessions;
}

std::vector<AttendanceHistoryRow> AttendanceService::list_all_sessions(const ActorScope& actor,
                                                                       const QString& class_id,
                                                                       const QString& school_year,
                                                                       const QString& semester) const {
    // Maps class id to class name. It supplies the row names and is also the access list: a class
    // that is not in it is not shown to this actor for the chosen term.
    QMap<QString, QString> names;
    for (const Document& classroom : list_classes(actor, school_year, semester))
        names.insert(classroom.value(u"_id").text(), classroom.value(u"name").text());
    QStringList ids;
    if (!class_id.isEmpty()) {
        // The id is compared as given, without trimming. A class outside the actor's list gives an
        // empty history, not an error.
        if (!names.contains(class_id))
            return {};
        ids << class_id;
    } else {
        ids = names.keys();
    }
    // An actor without classes is answered here, so the session query does not run with an empty
    // id list.
    if (ids.isEmpty())
        return {};
    std::vector<AttendanceHistoryRow> rows;
    for (const Document& session : _repo.find_by_classes(ids)) {
        AttendanceHistoryRow row;
        row.id = session.value(u"_id").text();
        row.class_id = session.value(u"class_id").text();
        // QMap::value returns an empty text for an id that is not in the map, so such a row would
        // simply have no class name.
        row.class_name = names.value(row.class_id);
        row.session_date = format_session_date(session.value(u"session_date"));
        row.session_label = session.value(u"session_label").text();
        row.notes = session.value(u"notes").text();
        row.summary = summarize_session(session);
        rows.push_back(row);
    }
    return rows;
}

std::optional<Document> AttendanceService::get_session(const ActorScope& actor,
                                                       const QString& session_id) const {
    std::optional<Document> session = _repo.find_by_id(session_id);
    // The branch test must come first: the right-hand side dereferences the session, so it relies
    // on that test refusing an empty one. A session that is missing, out of the actor's reach or
    // of a hidden class gives the same empty answer.
    if (!assert_branch_access(actor, session) || !get_class(actor, session->value(u"class_id").text()))
        return std::nullopt;
    return session;
}

std::optional<Document> AttendanceService::get_session_for_date(const ActorScope& actor,
                                                                const QString& class_id,
                                                                const Value& session_date,
                                                                const QString& session_label) const {
    // A date that cannot be normalized ends the search here, so the repository is asked only with
    // a readable day.
    if (!get_class(actor, class_id) || !normalize_session_date(session_date))
        return std::nullopt;
    return _repo.find_by_class_and_session(class_id, session_date, session_label);
}

std::vector<Document> AttendanceService::list_curriculum_sessions(const ActorScope& actor,
                                                                  const QString& class_id) {
    return _curriculum.list_sessions(actor, class_id);
}

// Being a set, it holds a label once even when sessions of several days share it. It does no
// access check of its own; both callers ask get_class first.
QSet<QString> AttendanceService::used_labels(const QString& class_id) const {
    QSet<QString> labels;
    for (const Document& session : _repo.find_by_class(class_id))
        labels.insert(session.value(u"session_label").text());
    return labels;
}

std::optional<Document> AttendanceService::suggest_curriculum_session(const ActorScope& actor,
                                                                      const QString& class_id) {
    if (!get_class(actor, class_id))
        return std::nullopt;
    return _curriculum.suggest_next_session(actor, class_id, used_labels(class_id));
}

// Prefers the label of the next curriculum lesson and falls back to a running number when the
// curriculum suggests nothing. A class the actor may not see gets the plain first label, so the
// caller always has a text to show.
QString AttendanceService::suggest_session_label(const ActorScope& actor, const QString& class_id) {
    if (!get_class(actor, class_id))
        return QStringLiteral("Buổi 1");
    const QSet<QString> labels = used_labels(class_id);
    if (const std::optional<Document> next = _curriculum.suggest_next_session(actor, class_id, labels)) {
        const QString label = next->value(u"label").text();
        return label.isEmpty() ? QStringLiteral("Buổi 1") : label;
    }
    // Counts stored sessions, not labels: a class with three sessions is offered number 4.
    return QStringLiteral("Buổi %1").arg(_repo.count_by_class(class_id) + 1);
}

// Refusals come back as failed results with a message for the user. Of the exceptions, only a
// ValidationError from building the document is turned into such a result; an error thrown by a
// repository reaches the caller.
ServiceResult AttendanceService::save_session(const ActorScope& actor, const QString& class_id,
                                              const SaveSessionInput& input) {
    if (is_oversight_viewer(actor.role))
        return ServiceResult::failure(
            QStringLiteral("Quản trị tổng chỉ được xem điểm danh, không được sửa."));
    const std::optional<Document> classroom = get_class(actor, class_id);
    if (!classroom)
        return ServiceResult::failure(QStringLiteral("Không có quyền điểm danh lớp này."));
    // The center id goes into the new document and into the audit entry, so a save without one
    // stops before anything is built.
    if (actor.center_id.isEmpty())
        return ServiceResult::failure(QStringLiteral("Không xác định được cơ sở."));

    AttendanceSessionFields fields;
    // The campus comes from the class, not from the actor, so a session stays with its class
    // whoever saves it. A class without a campus leaves the field at its default.
    if (const QString campus = trimmed_field(*classroom, u"branch_id"); !campus.isEmpty())
        fields.branch_id = campus;
    // The teacher is whoever saves. The field is also among those copied on update, so a later
    // save by another account replaces it.
    fields.teacher_user_id = actor.user_id;
    fields.notes = input.notes;
    if (!input.curriculum_session_id.isEmpty())
        fields.curriculum_session_id = input.curriculum_session_id;
    Document built;
    try {
        // From here on the day, label and records are read from the built document and not from
        // the input, so the values that are checked and searched for are the ones that get stored.
        built = build_attendance_session_doc(actor.center_id, class_id, input.session_date,
                                             input.session_label, input.records, fields);
    } catch (const ValidationError& e) {
        return ServiceResult::failure(QString::fromUtf8(e.what()));
    }

    // A session need not be tied to a lesson: an empty lesson id skips this test. It comes after
    // the build, so invalid input is reported before a wrong lesson.
    if (!input.curriculum_session_id.isEmpty() &&
        !is_lesson_of_class(*classroom, input.curriculum_session_id))
        return ServiceResult::failure(QStringLiteral("Không tìm thấy buổi học trong giáo trình của lớp."));

    // Every record must name a student of the actor's center; one who joins
    // the class after this day is left out (a record there would count for
    // nothing) and named in the answer.
    QStringList record_ids;
    // Gathers the ids first so that one query fetches the students, not one query per record.
    for (const Value& record : built[u"records"].as_array())
        record_ids << record.as_document().value(u"student_id").text();
    QHash<QString, Document> students;
    for (Document& student : _students.find_by_ids(record_ids))
        students.insert(student.value(u"_id").text(), std::move(student));
    Array kept;
    QStringList late_names;
    QString late_day;
    for (const Value& record : built[u"records"].as_array()) {
        const QString id = record.as_document().value(u"student_id").text();
        const auto found = students.constFind(id);
        // The pointer refers into the hash, which must not be changed while this loop runs.
        const Document* student = found == students.cend() ? nullptr : &*found;
        // One student of another center refuses the whole save, whereas a student not enrolled on
        // that day only loses the record.
        if (student && !assert_same_center(actor, student))
            return ServiceResult::failure(QStringLiteral("Học viên không thuộc cơ sở này."));
        if (is_student_enrolled_on(*classroom, id, built.value(u"session_date"), student)) {
            kept.push_back(record);
            continue;
        }
        // An id for which no student was loaded is listed by the id itself.
        late_names << (student ? student->value(u"full_name").text() : id);
    }
    const QString day_text = format_session_date(built.value(u"session_date"));
    // Refuses only when there were records and none is left. With three records all left out the
    // save fails, with two of three left out it stores one, and with an empty record list it goes
    // on, because late_names is empty too.
    if (kept.empty() && !late_names.isEmpty())
        return ServiceResult::failure(
            QStringLiteral("Chưa lưu điểm danh: ngày %1 trước ngày vào lớp của cả %2 học viên được điểm danh "
                           "(%3). Chọn ngày học khác, hoặc xếp lại học viên vào lớp với ngày vào lớp đúng.")
                .arg(day_text)
                .arg(late_names.size())
                .arg(listed_names(late_names)));
    // Must come before the update is filled and before the insert, since both take their records
    // from the built document, as does the count for the audit entry.
    built.set(QStringLiteral("records"), kept);

    // Holds just the fields a later save may change. Class, center and campus are not copied, so
    // an existing session keeps the ones it has.
    Document update;
    for (const QString& key : {QStringLiteral("session_date"), QStringLiteral("session_label"),
                               QStringLiteral("records"), QStringLiteral("notes"),
                               QStringLiteral("teacher_user_id"), QStringLiteral("curriculum_session_id")})
        update.set(key, built.value(key));
    // The end fields are added only for an ending save; any other save leaves them out, so it
    // cannot reset a stored ending. Ending a session again sets a new ended_at.
    if (input.is_ended) {
        update.set(QStringLiteral("is_ended"), true);
        update.set(QStringLiteral("ended_at"), DateTime::now_utc());
    }

    // The class's session of that day and label, if any: the key is checked
    // here because the local copy has no unique index to refuse a second one.
    const std::optional<Document> same_key = _repo.find_by_class_and_session(
        class_id, built.value(u"session_date"), built.value(u"session_label").text());
    // Three routes follow. A given id updates that session, no id but a session of the same day
    // and label updates that one, and otherwise a new session is inserted.
    QString session_id = input.session_id.trimmed();
    QString action;
    if (!session_id.isEmpty()) {
        // The class just read serves for the usual case of a session of this class.
        std::optional<Document> existing = same_key && same_key->value(u"_id").text() == session_id
                                               ? same_key
                                               : _repo.find_by_id(session_id);
        // Only a session of this class is changed through this class.
        if (existing && (existing->value(u"class_id").text() != classroom->value(u"_id").text() ||
                         !assert_branch_access(actor, existing)))
            existing.reset();
        // A missing session, one of another class and one out of the actor's reach get the same
        // message, so the answer does not tell them apart.
        if (!existing)
            return ServiceResult::failure(SESSION_NOT_FOUND);
        // The test reads the stored session, not the one being saved. An open session saved with a
        // comment therefore goes through, and it is the next save without is_ended that is
        // refused.
        if (is_session_closed(existing) && !input.is_ended)
            return ServiceResult::failure(SESSION_CLOSED);
        // Stops a session from being moved onto a day and label that another session of the class
        // holds. If A is edited to the day and label of B, same_key is B and its id differs from
        // A's; saving A under its own key passes.
        if (same_key && same_key->value(u"_id").text() != existing->value(u"_id").text())
            return ServiceResult::failure(QStringLiteral("Lớp đã có buổi «%1» ngày %2.")
                                              .arg(built.value(u"session_label").text(),
                                                   format_session_date(built.value(u"session_date"))));
        if (!_repo.update(session_id, update))
            return ServiceResult::failure(SESSION_NOT_FOUND);
        action = input.is_ended ? QStringLiteral("Kết thúc buổi học") : QStringLiteral("Cập nhật điểm danh");
    } else if (same_key) {
        // Saving the same day and label again without an id lands here and updates the stored
        // session instead of making a second one. The closed rule holds on this route as well.
        if (is_session_closed(same_key) && !input.is_ended)
            return ServiceResult::failure(SESSION_CLOSED);
        session_id = same_key->value(u"_id").text();
        if (!_repo.update(session_id, update))
            return ServiceResult::failure(SESSION_NOT_FOUND);
        action = input.is_ended ? QStringLiteral("Kết thúc buổi học") : QStringLiteral("Cập nhật điểm danh");
    } else {
        // The insert stores the built document and not the update, so the end fields have to be
        // set on it separately.
        if (input.is_ended) {
            built.set(QStringLiteral("is_ended"), true);
            built.set(QStringLiteral("ended_at"), DateTime::now_utc());
        }
        session_id = _repo.insert(built);
        action = input.is_ended ? QStringLiteral("Kết thúc buổi học") : QStringLiteral("Tạo điểm danh");
    }

    // Counted after the records were filtered, so students left out are not in the figures. Trial
    // counts as attended and excused in neither: two present, one trial, one absent and one
    // excused are logged as 3 and 1.
    qint64 attended = 0;
    qint64 absent = 0;
    for (const Value& record : built[u"records"].as_array()) {
        const QString status = record.as_document().value(u"status").text();
        if (status == ATTENDANCE_PRESENT || status == ATTENDANCE_TRIAL)
            ++attended;
        else if (status == ATTENDANCE_ABSENT)
            ++absent;
    }
    // Comes after the write, so refused saves leave no entry. The log call is noexcept, so a
    // failing audit cannot turn a stored session into a failed save.
    _audit.log(actor.user_id, {},
               QStringLiteral("%1 lớp %2 (%3): %4 đi học, %5 vắng học")
                   .arg(action, classroom->value(u"name").text(), built.value(u"session_label").text())
                   .arg(attended)
                   .arg(absent),
               ATTENDANCE_AUDIT_MODULE, {}, actor.center_id);
    ServiceResult result = ServiceResult::success(SAVED);
    if (!late_names.isEmpty()) {
        result.message =
            QStringLiteral(
                "Đã lưu điểm danh cho %1 học viên. Không ghi cho %2 học viên vào lớp sau ngày %3: %4.")
                .arg(kept.size())
                .arg(late_names.size())
                .arg(day_text, listed_names(late_names));
        // Set only when someone was left out, together with the message that names them.
        result.count = late_names.size();
    }
    // Lets the caller send the id with its next save, which then takes the route by id.
    result.id = session_id;
    return result;
}

bool AttendanceService::is_session_closed(const std::optional<Document>& session) {
    if (!session)
        return false;
    if (session->value(u"is_ended") == Value(true))
        return true;
    // A comment closes the session even when is_ended was not set.
    return !trimmed_field(*session, u"notes").isEmpty();
}

SessionSummary AttendanceService::summarize_session(const Document& session) {
    SessionSummary summary;
    for (const Value& entry : session[u"records"].as_array()) {
        // The status is taken through the model's helper, not from the raw field.
        const QString status = attendance_record_status(entry.as_document());
        if (status == ATTENDANCE_PRESENT)
            ++summary.present;
        else if (status == ATTENDANCE_EXCUSED)
            ++summary.excused;
        else if (status == ATTENDANCE_TRIAL)
            ++summary.trial;
        else if (status == ATTENDANCE_ABSENT)
            ++summary.absent;
        // Raised for every record, whatever its status, so total can exceed the sum of the four
        // counters: three present and one unrecognized status give a total of 4.
        ++summary.total;
    }
    return summary;
}

QString AttendanceService::format_session_date(const Value& value) {
    if (const std::optional<DateTime> day = normalize_session_date(value))
        return format_vn_date(day->to_qdatetime().date());
    // A value that is no readable day is shown as its first ten characters, so "unreadable-day"
    // becomes "unreadable"; null gives an empty text.
    return value.is_null() ? QString() : value.text().left(10);
}
