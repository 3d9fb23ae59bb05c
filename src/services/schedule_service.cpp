/*
 * Manages the weekly slots of classes and builds the timetable from them. Access to a slot goes
 * through its class: the class must be reachable for the actor before its slots are read or
 * changed. Writes check the role first, then access, then the slot's values and its room clashes,
 * the last through `RoomService`. Slots are switched off rather than removed, which lets
 * `replace_slots` bring the old set back when saving the new one fails. The timetable joins slots
 * with classes, teacher names and student counts in memory.
 */
#include "services/schedule_service.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/schedule_slot.h"
#include "services/teacher_profile_service.h"
#include "utils/time_range.h"

#include <QSet>

#include <algorithm>
#include <exception>

namespace {

const QString SCHEDULE_AUDIT_MODULE = QStringLiteral("schedule");
const QString NO_SCHEDULE_RIGHT = QStringLiteral("Không có quyền quản lý lịch lớp này.");
const QString SLOT_NOT_FOUND = QStringLiteral("Không tìm thấy ca học.");
const QString EDIT_ACTION = QStringLiteral("sửa lịch học");

// A form's day number; nothing when it is no whole number.
std::optional<int> day_of(const Document& data) {
    const Value day = data.value(u"day_of_week");
    if (day.is_int())
        return int(day.as_int());
    if (day.is_double() && day.as_double() == double(qint64(day.as_double())))
        return int(day.as_double());
    bool ok = false;
    const int parsed = day.text().trimmed().toInt(&ok);
    return ok ? std::optional<int>(parsed) : std::nullopt;
}

}  // namespace

std::vector<Document> ScheduleService::list_classes(const ActorScope& actor,
                                                    const ListClassesOptions& options) const {
    return _classes.list_classes(actor, options);
}

// The slots carry no check of their own here, so the class lookup is what keeps an actor from
// reading the schedule of a class out of reach.
std::vector<Document> ScheduleService::list_slots(const ActorScope& actor, const QString& class_id) const {
    if (!_classes.get_class(actor, class_id))
        return {};
    return _repo.find_by_class(class_id);
}

std::optional<Document> ScheduleService::get_slot(const ActorScope& actor, const QString& slot_id) const {
    std::optional<Document> slot = _repo.find_by_id(slot_id);
    // Both the slot's branch and its class must be open to the actor. The branch check has to stay
    // first, because the second half reads through `slot`, which may be empty.
    if (!assert_branch_access(actor, slot) || !_classes.get_class(actor, slot->value(u"class_id").text()))
        return std::nullopt;
    return slot;
}

// Returns success when the room is free, otherwise a failure whose message lists the clashes.
// Nothing is written.
ServiceResult ScheduleService::check_conflicts(const ActorScope& actor, const QString& class_id,
                                               const Document& data, const QString& exclude_slot_id) const {
    SlotQuery query;
    query.day_of_week = day_of(data).value_or(0);
    query.start_time = trimmed_field(data, u"start_time");
    query.end_time = trimmed_field(data, u"end_time");
    query.room = trimmed_field(data, u"room");
    query.exclude_slot_id = exclude_slot_id;
    // The class's own slots are left out. `replace_slots` depends on this: it checks the new set
    // while the old one is still active, and would otherwise clash with the very slots it is about
    // to replace.
    query.exclude_class_id = class_id;
    const std::vector<Document> clashes = _rooms.find_schedule_conflicts(actor, query);
    if (clashes.empty())
        return ServiceResult::success();
    ListClassesOptions every_status;
    // The status filter is lifted because these names label clashes, not a choice of classes. A
    // class absent from this list is still looked up by `format_conflict_message`.
    every_status.class_status = std::nullopt;
    QMap<QString, QString> names;
    for (const Document& classroom : _classes.list_classes(actor, every_status))
        names.insert(classroom.value(u"_id").text(), classroom.value(u"name").text());
    return ServiceResult::failure(_rooms.format_conflict_message(clashes, names));
}

// Returns the message of the first broken rule, or nothing for a valid slot. Callers pass -1 for a
// day they cannot read, which falls outside 0 to 6 and is refused here.
std::optional<QString> ScheduleService::invalid_slot(int day, const QString& start,
                                                     const QString& end) const {
    if (day < 0 || day > 6)
        return QStringLiteral("Invalid day_of_week");
    if (const TimeRangeCheck times = validate_time_range(start, end); !times.ok)
        return times.message;
    return std::nullopt;
}

// `force` skips only the clash search. The role check, the access check and the validation while
// building the document still apply.
ServiceResult ScheduleService::create_slot(const ActorScope& actor, const QString& class_id,
                                           const Document& data, bool force) {
    if (const std::optional<QString> denied = oversight_mutation_denied(actor.role, EDIT_ACTION))
        return ServiceResult::failure(*denied);
    const std::optional<Document> classroom = _classes.get_class(actor, class_id);
    if (!classroom || actor.center_id.isEmpty())
        return ServiceResult::failure(NO_SCHEDULE_RIGHT);
    if (!force)
        if (ServiceResult clash = check_conflicts(actor, class_id, data); !clash.ok)
            return clash;

    ScheduleSlotFields fields;
    // The campus is taken from the class, not from `data`, so a slot cannot be filed under a
    // different campus than its class.
    if (const QString campus = classroom->value(u"branch_id").text(); !campus.isEmpty())
        fields.branch_id = campus;
    fields.subject = trimmed_field(data, u"subject");
    fields.room = trimmed_field(data, u"room");
    fields.notes = trimmed_field(data, u"notes");
    if (const Value* active = data.find(u"is_active"))
        fields.is_active = active->truthy();
    const QString start = trimmed_field(data, u"start_time");
    const QString end = trimmed_field(data, u"end_time");
    Document doc;
    try {
        // Only a `ValidationError` becomes a failed result. Other exceptions, including those of
        // the insert below, go on to the caller.
        doc =
            build_schedule_slot_doc(actor.center_id, class_id, day_of(data).value_or(-1), start, end, fields);
    } catch (const ValidationError& e) {
        return ServiceResult::failure(QString::fromUtf8(e.what()));
    }
    const QString id = _repo.insert(doc);
    _audit.log(
        actor.user_id, {},
        QStringLiteral("Thêm lịch học lớp %1: %2-%3").arg(classroom->value(u"name").text(), start, end),
        SCHEDULE_AUDIT_MODULE, {}, actor.center_id);
    ServiceResult result = ServiceResult::success(QStringLiteral("Đã thêm ca học."));
    // `replace_slots` reads this id without testing it, so each successful return must set it.
    result.id = id;
    return result;
}

// `class_id` is not among the accepted keys, so a slot stays with its class whatever is sent.
ServiceResult ScheduleService::update_slot(const ActorScope& actor, const QString& slot_id,
                                           const Document& data, bool force) {
    if (const std::optional<QString> denied = oversight_mutation_denied(actor.role, EDIT_ACTION))
        return ServiceResult::failure(*denied);
    const std::optional<Document> slot = get_slot(actor, slot_id);
    if (!slot)
        return ServiceResult::failure(SLOT_NOT_FOUND);

    // The slot as it will be: the given fields over the stored ones.
    Document merged = *slot;
    // Two documents are kept side by side: `merged` is what gets checked, `fields` is what gets
    // written. If 08:00-10:00 is stored and only an end of 09:00 is sent, the check sees
    // 08:00-09:00 and the update holds just `end_time`.
    Document fields;
    for (const QString& key :
         {QStringLiteral("day_of_week"), QStringLiteral("start_time"), QStringLiteral("end_time"),
          QStringLiteral("subject"), QStringLiteral("room"), QStringLiteral("notes")})
        if (data.contains(key)) {
            // An unreadable day becomes -1 in both documents, but `invalid_slot` refuses it below
            // before anything is written.
            const Value value =
                key == u"day_of_week" ? Value(day_of(data).value_or(-1)) : Value(trimmed_field(data, key));
            fields.set(key, value);
            merged.set(key, value);
        }
    if (const std::optional<QString> invalid =
            invalid_slot(day_of(merged).value_or(-1), trimmed_field(merged, u"start_time"),
                         trimmed_field(merged, u"end_time")))
        return ServiceResult::failure(*invalid);
    if (!force)
        if (ServiceResult clash = check_conflicts(actor, slot->value(u"class_id").text(), merged, slot_id);
            !clash.ok)
            return clash;
    if (!_repo.update(slot_id, fields))
        return ServiceResult::failure(SLOT_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã cập nhật ca học."));
}

ServiceResult ScheduleService::delete_slot(const ActorScope& actor, const QString& slot_id) {
    if (const std::optional<QString> denied =
            oversight_mutation_denied(actor.role, QStringLiteral("xóa lịch học")))
        return ServiceResult::failure(*denied);
    // The access check comes first and stops the expression, so the update runs only for a slot
    // the actor may reach.
    if (!get_slot(actor, slot_id) || !_repo.update(slot_id, Document{{QStringLiteral("is_active"), false}}))
        return ServiceResult::failure(SLOT_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã xóa ca học."));
}

// An empty `slot_data` is valid and clears the schedule: both loops over it do nothing and the old
// slots are switched off. Refusals found beforehand are returned as failures, but an error while
// saving is thrown, so callers must handle both.
ServiceResult ScheduleService::replace_slots(const ActorScope& actor, const QString& class_id,
                                             const std::vector<Document>& slot_data) {
    if (const std::optional<QString> denied = oversight_mutation_denied(actor.role, EDIT_ACTION))
        return ServiceResult::failure(*denied);
    if (!_classes.get_class(actor, class_id) || actor.center_id.isEmpty())
        return ServiceResult::failure(NO_SCHEDULE_RIGHT);

    // The whole new set first: nothing changes unless every slot can be saved.
    for (const Document& data : slot_data) {
        if (const std::optional<QString> invalid =
                invalid_slot(day_of(data).value_or(-1), trimmed_field(data, u"start_time"),
                             trimmed_field(data, u"end_time")))
            return ServiceResult::failure(*invalid);
        if (ServiceResult clash = check_conflicts(actor, class_id, data); !clash.ok)
            return clash;
    }

    // Every active slot, however many: one left active would stay on the schedule.
    QStringList old_ids;
    for (const Document& slot : _repo.find_by_class(class_id, 0))
        old_ids << slot.value(u"_id").text();
    QStringList created;
    try {
        _repo.set_active(old_ids, false);
        for (const Document& data : slot_data) {
            // Forced, because the loop above has already searched for clashes with the same data.
            const ServiceResult made = create_slot(actor, class_id, data, true);
            if (!made.ok)
                throw DatabaseError(made.message);
            created << *made.id;
        }
    } catch (...) {
        // Put the old schedule back before the error goes on to the caller.
        try {
            // Undoes the steps in reverse, new slots off before old ones on. The inner `try` keeps
            // a second error from replacing the first, which the bare `throw` below passes on
            // unchanged.
            _repo.set_active(created, false);
            _repo.set_active(old_ids, true);
        } catch (const std::exception&) {
            // The first error is the one to report.
        }
        throw;
    }
    return ServiceResult::success(QStringLiteral("Đã cập nhật lịch học."));
}

// Each non-blank id gets an entry, if only an empty list, so a caller can tell "no slots" from
// "not asked". Keys are the trimmed ids.
QMap<QString, std::vector<Document>> ScheduleService::map_slots_by_class_ids(
    const QStringList& class_ids) const {
    QMap<QString, std::vector<Document>> by_class;
    QStringList ids;
    for (const QString& id : class_ids)
        if (const QString trimmed = id.trimmed(); !trimmed.isEmpty()) {
            ids << trimmed;
            by_class.insert(trimmed, {});
        }
    if (ids.isEmpty())
        return by_class;
    for (Document& slot : _repo.find_by_class_ids(ids)) {
        const QString class_id = slot.value(u"class_id").text();
        if (by_class.contains(class_id))
            by_class[class_id].push_back(std::move(slot));
    }
    return by_class;
}

// Everything but the slots is loaded into lookup tables first, so the loop over the slots needs no
// further reads.
std::vector<TimetableEntry> ScheduleService::list_timetable(const ActorScope& actor,
                                                            const TimetableOptions& options) const {
    ListClassesOptions filter;
    filter.class_month = options.class_month;
    filter.class_year = options.class_year;
    std::vector<Document> classes = _classes.list_classes(actor, filter);
    // Narrows the list the actor may see instead of fetching the class directly, so an id out of
    // reach gives an empty timetable.
    if (!options.class_id.isEmpty())
        std::erase_if(classes, [&](const Document& c) { return c.value(u"_id").text() != options.class_id; });
    if (classes.empty())
        return {};

    const std::map<QString, qint64> counts = _classes.roster_student_counts(classes);
    QMap<QString, QString> teacher_names;
    for (const Document& teacher : TeacherProfileService().list_teachers(actor))
        teacher_names.insert(teacher.value(u"_id").text(), trimmed_field(teacher, u"full_name"));
    // Points into `classes`, which must not be added to, filtered or sorted from here on, or the
    // pointers would dangle.
    QMap<QString, const Document*> by_id;
    QStringList ids;
    for (const Document& classroom : classes) {
        ids << classroom.value(u"_id").text();
        by_id.insert(ids.back(), &classroom);
    }

    std::vector<TimetableEntry> entries;
    for (const Document& slot : _repo.find_by_class_ids(ids)) {
        const Document* classroom = by_id.value(slot.value(u"class_id").text());
        if (!classroom)
            continue;
        QStringList names;
        // Skips ids without a known name and names already listed. With a main teacher A and
        // `teacher_ids` of A and B, the entry shows "A, B", the main teacher first.
        const auto add_name = [&](const Value& id) {
            const QString name = teacher_names.value(id.text());
            if (!name.isEmpty() && !names.contains(name))
                names << name;
        };
        add_name(classroom->value(u"teacher_id"));
        for (const Value& id : (*classroom)[u"teacher_ids"].as_array())
            add_name(id);

        TimetableEntry entry;
        entry.slot_id = slot.value(u"_id").text();
        entry.class_id = classroom->value(u"_id").text();
        entry.class_name = trimmed_field(*classroom, u"name");
        if (entry.class_name.isEmpty())
            entry.class_name = QStringLiteral("—");
        entry.day_of_week = slot_day(slot);
        entry.start_time = trimmed_field(slot, u"start_time");
        entry.end_time = trimmed_field(slot, u"end_time");
        entry.room = trimmed_field(slot, u"room");
        entry.subject = trimmed_field(slot, u"subject");
        entry.notes = trimmed_field(slot, u"notes");
        entry.teacher_name = names.isEmpty() ? QStringLiteral("—") : names.join(QStringLiteral(", "));
        const auto count = counts.find(entry.class_id);
        // A class without a count is shown with zero students.
        entry.student_count = count == counts.end() ? 0 : count->second;
        entry.class_row = *classroom;
        entry.slot_row = slot;
        entries.push_back(std::move(entry));
    }
    // Orders by day, start and class name, and leaves full ties in the order the store gave. Start
    // times are compared as text, which follows the clock as long as hours have two digits, as
    // with "08:00" before "10:00".
    std::stable_sort(entries.begin(), entries.end(), [](const TimetableEntry& a, const TimetableEntry& b) {
        if (a.day_of_week != b.day_of_week)
            return a.day_of_week < b.day_of_week;
        if (a.start_time != b.start_time)
            return a.start_time < b.start_time;
        return a.class_name < b.class_name;
    });
    return entries;
}
