/*
 * Keeps the rooms of a center and finds slots that would put two classes in one room at
 * overlapping times. Changes to rooms first pass the role check and then a lookup limited to what
 * the actor may reach, and deleting only clears `is_active`. The clash search takes a batch of
 * asked slots, reads the stored slots of the asked days, drops those of classes that no longer run
 * and compares the rest by room and time. `validate_schedule_slots` runs a form's slots through
 * their own checks, then against one another, then through that search, and merges all clash lines
 * into one message. Expected refusals come back as a failed `ServiceResult` with a text for the
 * user.
 */
#include "services/room_service.h"

#include "core/document_helpers.h"
#include "diagnostics/logging.h"
#include "models/room.h"
#include "models/schedule_slot.h"
#include "models/weekdays.h"
#include "services/new_record_campus.h"
#include "utils/time_range.h"

#include <QHash>
#include <QSet>

#include <exception>
#include <map>

TESMORA_LOGGING_CATEGORY(lc_rooms, "tesmora.services.rooms")

namespace {

const QString ROOM_AUDIT_MODULE = QStringLiteral("rooms");
const QString ROOM_NOT_FOUND = QStringLiteral("Không tìm thấy phòng học.");
const QString NAME_NEEDED = QStringLiteral("Nhập tên phòng học.");
// Ends the text of `format_conflict_message`. `validate_schedule_slots` recognises this line by
// its first words and drops it before adding it once at the end, so a new wording here must also
// be carried over to the literal there.
const QString CLOSING_ADVICE = QStringLiteral("Vui lòng điều chỉnh phòng hoặc khung giờ.");

QString name_taken(const QString& name) {
    return QStringLiteral("Phòng «%1» đã tồn tại.").arg(name);
}

// A form's day: a missing one counts as -1, so it matches only another missing one.
int form_day(const Document& slot) {
    // A stored null is treated like an absent key. Without this test, `slot_day` would decide what
    // day such a slot has.
    const Value* day = slot.find(u"day_of_week");
    return day && !day->is_null() ? slot_day(slot) : -1;
}

}  // namespace

// Without a center the answer is empty and the store is not asked. The branch check runs on the
// rows already read, so the list can be shorter than what the repository returned.
std::vector<Document> RoomService::list_rooms(const ActorScope& actor, bool active_only) const {
    if (actor.center_id.isEmpty())
        return {};
    std::vector<Document> rooms = _repo.find_by_center(actor.center_id, active_only);
    std::erase_if(rooms, [&](const Document& room) { return !assert_branch_access(actor, &room); });
    return rooms;
}

// A room that does not exist and one the actor may not reach both give nothing. `update_room` and
// `delete_room` build on this and answer "not found" in both cases, so they do not reveal which it
// was.
std::optional<Document> RoomService::get_room(const ActorScope& actor, const QString& room_id) const {
    std::optional<Document> room = _repo.find_by_id(room_id);
    if (!assert_branch_access(actor, room))
        return std::nullopt;
    return room;
}

// The checks run from the actor to the data: role, center, name, name already in use, campus. The
// insert and the audit entry come after the last of them, so a refused request leaves no trace in
// either.
ServiceResult RoomService::create_room(const ActorScope& actor, const Document& data) {
    if (const std::optional<QString> denied =
            oversight_mutation_denied(actor.role, QStringLiteral("tạo phòng học")))
        return ServiceResult::failure(*denied);
    if (actor.center_id.isEmpty())
        return ServiceResult::failure(QStringLiteral("Không xác định được cơ sở."));
    const QString name = trimmed_field(data, u"name");
    if (name.isEmpty())
        return ServiceResult::failure(NAME_NEEDED);
    // The name is looked up by center alone, before the campus is known, so two campuses of one
    // center cannot both use the same room name.
    if (_repo.find_by_name(actor.center_id, name))
        return ServiceResult::failure(name_taken(name));

    // A campus-bound actor creates on its own campus, whatever is sent.
    const std::optional<QString> campus = campus_for_new_record(actor, trimmed_field(data, u"branch_id"));
    // Two kinds of "none" are told apart here: no value at all refuses the request, while an empty
    // text is accepted and leaves `branch_id` unset.
    if (!campus)
        return ServiceResult::failure(QStringLiteral("Không tìm thấy cơ sở."));
    RoomFields fields;
    if (!campus->isEmpty())
        fields.branch_id = *campus;
    fields.capacity = data.value(u"capacity");
    fields.location = trimmed_field(data, u"location");
    fields.notes = trimmed_field(data, u"notes");
    Document doc = build_room_doc(actor.center_id, name, fields);
    const QString id = _repo.insert(doc);
    // Logged only once the insert has returned, so the entry describes a room that was really
    // written.
    _audit.log(actor.user_id, {}, QStringLiteral("Tạo phòng học: ") + name, ROOM_AUDIT_MODULE, {},
               actor.center_id);
    ServiceResult result = ServiceResult::success(QStringLiteral("Đã tạo phòng học."));
    result.id = id;
    return result;
}

// Only the name falls back to the stored value. Capacity, location and notes are rewritten from
// `data` on each call, so a caller has to send the complete form and not just the fields that
// changed.
ServiceResult RoomService::update_room(const ActorScope& actor, const QString& room_id,
                                       const Document& data) {
    if (const std::optional<QString> denied =
            oversight_mutation_denied(actor.role, QStringLiteral("sửa phòng học")))
        return ServiceResult::failure(*denied);
    const std::optional<Document> room = get_room(actor, room_id);
    if (!room)
        return ServiceResult::failure(ROOM_NOT_FOUND);
    QString name = trimmed_field(data, u"name");
    // A blank name means "keep the old one". The request is refused only when the stored room has
    // no name either.
    if (name.isEmpty())
        name = trimmed_field(*room, u"name");
    if (name.isEmpty())
        return ServiceResult::failure(NAME_NEEDED);
    // Saving a room under its unchanged name finds the room itself, so a match counts as taken
    // only when its `_id` differs.
    if (const std::optional<Document> same = _repo.find_by_name(actor.center_id, name);
        same && same->value(u"_id") != room->value(u"_id"))
        return ServiceResult::failure(name_taken(name));

    Document fields{{QStringLiteral("name"), name},
                    {QStringLiteral("capacity"), room_capacity(data.value(u"capacity"))},
                    {QStringLiteral("location"), trimmed_field(data, u"location")},
                    {QStringLiteral("notes"), trimmed_field(data, u"notes")}};
    // Written only when sent, so editing the other fields does not switch an inactive room back
    // on.
    if (const Value* active = data.find(u"is_active"))
        fields.set(QStringLiteral("is_active"), active->truthy());
    if (!_repo.update(room_id, fields))
        return ServiceResult::failure(ROOM_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã cập nhật phòng học."));
}

ServiceResult RoomService::delete_room(const ActorScope& actor, const QString& room_id) {
    if (const std::optional<QString> denied =
            oversight_mutation_denied(actor.role, QStringLiteral("xóa phòng học")))
        return ServiceResult::failure(*denied);
    // The order matters: `||` stops at a failed `get_room`, so a room out of the actor's reach is
    // never updated.
    if (!get_room(actor, room_id) || !_repo.update(room_id, Document{{QStringLiteral("is_active"), false}}))
        return ServiceResult::failure(ROOM_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã vô hiệu hóa phòng học."));
}

// Runs the batch search with a single query. `front()` is valid even on the early returns there,
// because the answer list is sized to the number of queries before anything else happens.
std::vector<Document> RoomService::find_schedule_conflicts(const ActorScope& actor,
                                                           const SlotQuery& query) const {
    return std::move(find_schedule_conflicts(actor, std::vector<SlotQuery>{query}).front());
}

// Works in three passes: collect the asked rooms by day, read the slots and classes they need,
// then answer each query from memory. Queries with a blank room keep their empty answer, so
// `answers[q]` stays in step with `queries[q]`.
std::vector<std::vector<Document>> RoomService::find_schedule_conflicts(
    const ActorScope& actor, const std::vector<SlotQuery>& queries) const {
    std::vector<std::vector<Document>> answers(queries.size());
    if (actor.center_id.isEmpty())
        return answers;

    // The asked rooms (lower case) of each asked day.
    std::map<int, QSet<QString>> asked;
    for (const SlotQuery& query : queries)
        if (const QString room = query.room.trimmed().toLower(); !room.isEmpty())
            asked[query.day_of_week].insert(room);
    if (asked.empty())
        return answers;

    // Each asked day's active slots, read once (the store finds a day's
    // slots without reading the others), and within a day the slots of each
    // asked room, in store order: an asked slot meets only its room's, and
    // the others are let go at once.
    struct DaySlots {
        std::vector<Document> found;
        QHash<QString, std::vector<size_t>> by_room;
    };
    // An ordered map keyed by day. Two queries for day 2 and one for day 4 lead to two slot reads,
    // not three.
    std::map<int, DaySlots> days;
    const Document scope = build_scope_filter(actor);
    for (const auto& [number, rooms] : asked) {
        DaySlots& day = days[number];
        std::vector<Document> found = _slots.find_on_day(scope, number);
        for (Document& slot : found)
            if (const QString room = trimmed_field(slot, u"room").toLower(); rooms.contains(room)) {
                // The bucket stores the position the slot is about to take, so this line must come
                // before the `push_back`. Positions stay valid when `found` grows, where pointers
                // into it would not.
                day.by_room[room].push_back(day.found.size());
                day.found.push_back(std::move(slot));
            }
    }

    // Slots of classes that no longer run never clash. Only the classes of
    // slots that share a room with an asked one can matter.
    QSet<QString> not_running;
    try {
        Array ids;
        QSet<ObjectId> seen;
        for (const auto& [number, day] : days)
            for (const Document& slot : day.found)
                if (const std::optional<ObjectId> id = to_object_id(slot.value(u"class_id"));
                    id && !seen.contains(*id)) {
                    // A class with several slots on the asked days is sent once. Ids that are no
                    // valid object id are left out of the query.
                    seen.insert(*id);
                    ids.push_back(*id);
                }
        if (!ids.empty()) {
            // The actor's scope and the id list are separate clauses under `$and`, so both must
            // hold and neither can overwrite a key of the other.
            const Document filter{
                {QStringLiteral("$and"),
                 Array{scope, Document{{QStringLiteral("_id"), Document{{QStringLiteral("$in"), ids}}}}}}};
            for (const Document& cls : _classes.find_all(filter, 0, 0))
                if (trimmed_field(cls, u"class_status").toLower() == QStringLiteral("finished") ||
                    cls.value(u"is_active") == Value(false))
                    not_running.insert(cls.value(u"_id").text());
        }
    } catch (const std::exception& e) {
        // The search goes on after a failed read. Classes not yet marked as stopped are then
        // treated as running, so the result may name too many clashes but does not hide one.
        qCWarning(lc_rooms, "Reading the classes of a clash search failed: %s", e.what());
    }

    for (size_t q = 0; q < queries.size(); ++q) {
        const SlotQuery& query = queries[q];
        const QString room = query.room.trimmed().toLower();
        if (room.isEmpty())
            continue;
        // The entry already exists: a query with a non-empty room put its day into `asked`, and
        // each asked day was filled above.
        const DaySlots& day = days[query.day_of_week];
        const auto bucket = day.by_room.constFind(room);
        if (bucket == day.by_room.constEnd())
            continue;
        const QString excluded_class = query.exclude_class_id.trimmed();
        for (size_t i : *bucket) {
            const Document& slot = day.found[i];
            const QString class_id = slot.value(u"class_id").text();
            // Three reasons to pass over a slot: it is the one being edited, it belongs to the
            // class being scheduled, or its class has stopped. Empty exclusions are tested first,
            // so that they do not match slots whose id text is empty.
            if ((!query.exclude_slot_id.isEmpty() && slot.value(u"_id").text() == query.exclude_slot_id) ||
                (!excluded_class.isEmpty() && class_id == excluded_class) || not_running.contains(class_id))
                continue;
            if (!times_overlap(query.start_time, query.end_time, trimmed_field(slot, u"start_time"),
                               trimmed_field(slot, u"end_time")))
                continue;
            // Copied, not moved, because the same stored slot may also answer a later query. The
            // mark is set on the copy alone.
            Document clash = slot;
            clash.set(QStringLiteral("conflict_kind"), QStringLiteral("room"));
            answers[q].push_back(std::move(clash));
        }
    }
    return answers;
}

// Names come from `class_names` first, then from the classes, and at last from a fixed "unknown
// class" label, so each clash gets its line even when the lookup fails.
QString RoomService::format_conflict_message(const std::vector<Document>& clashes,
                                             const QMap<QString, QString>& class_names) const {
    if (clashes.empty())
        return {};
    QMap<QString, QString> names;
    // Trimming here makes a name of nothing but spaces count as missing, so it is looked up below
    // like an absent one.
    for (auto it = class_names.begin(); it != class_names.end(); ++it)
        names.insert(it.key(), it.value().trimmed());
    Array missing;
    for (const Document& clash : clashes)
        if (names.value(clash.value(u"class_id").text()).isEmpty())
            if (const std::optional<ObjectId> id = to_object_id(clash.value(u"class_id")))
                missing.push_back(*id);
    if (!missing.empty()) {
        try {
            for (const Document& cls : _classes.find_all(
                     Document{{QStringLiteral("_id"), Document{{QStringLiteral("$in"), missing}}}}, 0, 200))
                names.insert(cls.value(u"_id").text(), trimmed_field(cls, u"name"));
        } catch (const std::exception& e) {
            qCWarning(lc_rooms, "Reading the names of clashing classes failed: %s", e.what());
        }
    }

    QStringList lines{QStringLiteral("Phát hiện trùng lịch với các lớp sau:")};
    for (const Document& clash : clashes) {
        QString name = names.value(clash.value(u"class_id").text());
        if (name.isEmpty())
            name = QStringLiteral("Lớp không xác định");
        const Value day = clash.value(u"day_of_week");
        const QString room = trimmed_field(clash, u"room");
        // All texts go into one `arg` call, which fills the places in a single pass. With chained
        // calls, a class name containing "%2" would be taken for a place to fill.
        lines << QStringLiteral("• Trùng cùng phòng với lớp «%1» — %2 %3-%4, phòng %5")
                     .arg(name, weekday_label(day.is_number() ? int(day.as_int()) : -1),
                          clash.value(u"start_time").text(), clash.value(u"end_time").text(),
                          room.isEmpty() ? QStringLiteral("—") : room);
    }
    lines << CLOSING_ADVICE;
    return lines.join(u'\n');
}

// Compares each slot with those after it, so a pair is met once. Three slots overlapping in one
// room on one day give three lines: first with second, first with third, second with third.
QStringList find_internal_room_conflicts(const std::vector<Document>& slot_docs) {
    QStringList lines;
    for (size_t a = 0; a < slot_docs.size(); ++a) {
        const Document& first = slot_docs[a];
        const QString room = trimmed_field(first, u"room");
        if (room.isEmpty())
            continue;
        for (size_t b = a + 1; b < slot_docs.size(); ++b) {
            const Document& second = slot_docs[b];
            const QString other_room = trimmed_field(second, u"room");
            if (form_day(first) != form_day(second) || other_room.isEmpty() ||
                other_room.toLower() != room.toLower())
                continue;
            const QString start = trimmed_field(first, u"start_time");
            const QString end = trimmed_field(first, u"end_time");
            if (!times_overlap(start, end, trimmed_field(second, u"start_time"),
                               trimmed_field(second, u"end_time")))
                continue;
            lines << QStringLiteral("• Trong form: %1 %2-%3 trùng phòng «%4»")
                         .arg(weekday_label(form_day(first)), start, end, room);
        }
    }
    return lines;
}

// The first slot with a bad time range or no room ends the check, and its message carries its
// number counted from one. Clashes, in contrast, are collected completely before the answer is
// built.
ServiceResult validate_schedule_slots(const ActorScope& actor, const std::vector<Document>& slot_docs,
                                      const QString& exclude_class_id,
                                      const QMap<QString, QString>& class_names) {
    for (size_t i = 0; i < slot_docs.size(); ++i) {
        const Document& slot = slot_docs[i];
        const QString prefix = QStringLiteral("Ca %1: ").arg(i + 1);
        const TimeRangeCheck times =
            validate_time_range(trimmed_field(slot, u"start_time"), trimmed_field(slot, u"end_time"));
        if (!times.ok)
            return ServiceResult::failure(prefix + times.message);
        if (trimmed_field(slot, u"room").isEmpty())
            return ServiceResult::failure(
                prefix + QStringLiteral("chọn phòng học (bắt buộc để kiểm tra trùng lịch)."));
    }

    QStringList collected = find_internal_room_conflicts(slot_docs);
    RoomService rooms;
    std::vector<SlotQuery> queries;
    for (const Document& slot : slot_docs) {
        SlotQuery query;
        query.day_of_week = slot_day(slot);
        query.start_time = trimmed_field(slot, u"start_time");
        query.end_time = trimmed_field(slot, u"end_time");
        query.room = trimmed_field(slot, u"room");
        query.exclude_class_id = exclude_class_id;
        queries.push_back(std::move(query));
    }
    std::vector<Document> clashes;
    // One stored slot can clash with several slots of the form. It is listed once, under the first
    // query that found it.
    QSet<QString> seen;
    for (std::vector<Document>& found : rooms.find_schedule_conflicts(actor, queries))
        for (Document& clash : found)
            if (const QString id = clash.value(u"_id").text(); !seen.contains(id)) {
                seen.insert(id);
                clashes.push_back(std::move(clash));
            }
    // The text is cut back into lines so that they can be filtered and joined with the form's own
    // clashes below.
    if (!clashes.empty())
        collected << rooms.format_conflict_message(clashes, class_names).split(u'\n');
    if (collected.isEmpty())
        return ServiceResult::success();

    QStringList lines;
    QSet<QString> kept;
    for (const QString& raw : collected) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || kept.contains(line) || line.startsWith(QStringLiteral("Vui lòng điều chỉnh")))
            continue;
        kept.insert(line);
        lines << line;
    }
    // With clashes in the form, the first line is a bullet and gets this general heading. With
    // outside clashes only, the first line is already the heading from `format_conflict_message`,
    // which starts with the same words, so no second one is added.
    if (lines.isEmpty() || !lines.first().startsWith(QStringLiteral("Phát hiện")))
        lines.prepend(QStringLiteral("Phát hiện trùng lịch phòng/giờ:"));
    lines << QString() << CLOSING_ADVICE;
    return ServiceResult::failure(lines.join(u'\n'));
}
