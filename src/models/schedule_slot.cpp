/*
 * Builds weekly slot records and condenses a class's slots into text or grouped sessions. The
 * readers share one weekday rule and trim the stored text fields again, so stray blanks do not
 * split a group or upset the order. The schedule summary leaves out inactive slots, while the room
 * list and the grouping take every slot they are given.
 */
#include "models/schedule_slot.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "models/weekdays.h"

#include <QSet>

#include <algorithm>

namespace {}  // namespace

Document build_schedule_slot_doc(const QString& center_id, const QString& class_id, int day_of_week,
                                 const QString& start_time, const QString& end_time,
                                 const ScheduleSlotFields& fields) {
    if (day_of_week < 0 || day_of_week > 6)
        throw ValidationError(QStringLiteral("Invalid day_of_week"));
    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("class_id"), to_object_id(QStringView(class_id)));
    doc.set(QStringLiteral("day_of_week"), day_of_week);
    doc.set(QStringLiteral("start_time"), start_time.trimmed());
    doc.set(QStringLiteral("end_time"), end_time.trimmed());
    doc.set(QStringLiteral("subject"), fields.subject.trimmed());
    doc.set(QStringLiteral("room"), fields.room.trimmed());
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    doc.set(QStringLiteral("is_active"), fields.is_active);
    return doc;
}

// Text such as " 3 " reads as 3. The range is not checked here, and 0 is also Monday, so a slot
// with an unreadable day is listed and grouped as a Monday slot.
int slot_day(const Document& slot) {
    const Value day = slot.value(u"day_of_week");
    if (day.is_number())
        return int(day.as_int());
    bool ok = false;
    const int parsed = day.text().trimmed().toInt(&ok);
    return ok ? parsed : 0;
}

QString format_schedule_summary(const std::vector<Document>& slot_docs) {
    std::vector<const Document*> active;
    // Only a stored false drops a slot; one without the flag counts as active.
    for (const Document& slot : slot_docs)
        if (slot.value(u"is_active") != Value(false))
            active.push_back(&slot);
    // Times compare as text, which matches clock order only while hours have two digits: "08:00"
    // sorts before "13:30", but "8:00" would sort after it. Slots equal in day and start keep
    // their input order.
    std::stable_sort(active.begin(), active.end(), [](const Document* a, const Document* b) {
        const int day_a = slot_day(*a), day_b = slot_day(*b);
        return day_a != day_b ? day_a < day_b
                              : trimmed_field(*a, u"start_time") < trimmed_field(*b, u"start_time");
    });
    QStringList pieces;
    for (const Document* slot : active) {
        QString piece = weekday_label(slot_day(*slot));
        const QString start = trimmed_field(*slot, u"start_time");
        const QString end = trimmed_field(*slot, u"end_time");
        // An end time is shown only beside a start; without a start the piece is the weekday
        // alone.
        if (!start.isEmpty())
            piece += u' ' + start + (end.isEmpty() ? QString() : u'-' + end);
        pieces << piece;
    }
    return pieces.join(QStringLiteral(", "));
}

QString summarize_schedule_rooms(const std::vector<Document>& slot_docs) {
    QStringList rooms;
    for (const Document& slot : slot_docs)
        if (const QString room = trimmed_field(slot, u"room"); !room.isEmpty() && !rooms.contains(room))
            rooms << room;
    rooms.sort();
    return rooms.join(QStringLiteral(", "));
}

QList<SlotSession> group_schedule_slots_by_session(const std::vector<Document>& slot_docs) {
    QList<SlotSession> sessions;
    for (const Document& slot : slot_docs) {
        const QString start = trimmed_field(slot, u"start_time");
        const QString end = trimmed_field(slot, u"end_time");
        const QString room = trimmed_field(slot, u"room");
        // Sessions match on exact text, so "8:00" and "08:00" make two groups. Monday and
        // Wednesday slots with the same times and room make one, with weekdays 0 and 2.
        auto it = std::find_if(sessions.begin(), sessions.end(), [&](const SlotSession& s) {
            return s.start_time == start && s.end_time == end && s.room == room;
        });
        if (it == sessions.end()) {
            sessions.push_back({start, end, room, {}});
            // Appending may move the list's storage, so the iterator is taken again before it is
            // used below.
            it = sessions.end() - 1;
        }
        if (const int day = slot_day(slot); !it->weekdays.contains(day)) {
            it->weekdays.push_back(day);
            std::sort(it->weekdays.begin(), it->weekdays.end());
        }
    }
    return sessions;
}
