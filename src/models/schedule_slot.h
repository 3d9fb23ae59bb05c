#pragma once

#include "core/value.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// One weekly meeting of a class (`schedule_slots`): a weekday (0 Monday ..
// 6 Sunday), "HH:MM" start and end, and the room by name.
struct ScheduleSlotFields {
    std::optional<QString> branch_id{};
    QString subject{};
    QString room{};
    QString notes{};
    bool is_active = true;
};

// Throws ValidationError "Invalid day_of_week" outside 0..6; checks nothing else.
Document build_schedule_slot_doc(const QString& center_id, const QString& class_id, int day_of_week,
                                 const QString& start_time, const QString& end_time,
                                 const ScheduleSlotFields& fields = {});

// A slot's weekday as a number: 0 when missing or unreadable.
int slot_day(const Document& slot);

// "Thứ 2 08:00-09:30, Thứ 4 08:00-09:30" over the active slots, by day and start.
QString format_schedule_summary(const std::vector<Document>& slot_docs);
// The distinct room names of all the slots, sorted, joined by ", ".
QString summarize_schedule_rooms(const std::vector<Document>& slot_docs);

struct SlotSession {
    QString start_time;
    QString end_time;
    QString room;
    QList<int> weekdays;  // sorted, distinct
};
// One entry per distinct (start, end, room), in order of first appearance.
QList<SlotSession> group_schedule_slots_by_session(const std::vector<Document>& slot_docs);
