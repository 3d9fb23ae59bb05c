#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/schedule_repository.h"
#include "services/audit_service.h"
#include "services/classroom_service.h"
#include "services/room_service.h"
#include "services/service_result.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One active slot of a visible class, for the timetable page.
struct TimetableEntry {
    QString slot_id;
    QString class_id;
    QString class_name;
    int day_of_week = 0;
    QString start_time;
    QString end_time;
    QString room;
    QString subject;
    QString notes;
    QString teacher_name;
    qint64 student_count = 0;
    Document class_row;
    Document slot_row;
};

struct TimetableOptions {
    QString class_id{};
    int class_month = 0;  // 0: not given
    int class_year = 0;
};

// The weekly slots of classes, under the actor's rights: the classes an actor
// may see through the classroom service are the classes whose slots it may
// read and (unless it is the group administrator) change. Slots refer to
// their room by name; every new or edited slot passes the room clash check
// unless the caller forces it.
class ScheduleService {
public:
    ScheduleService() = default;

    std::vector<Document> list_classes(const ActorScope& actor, const ListClassesOptions& options = {}) const;
    // The class's active slots (at most 100, by day and start); nothing for
    // a class the actor may not see.
    std::vector<Document> list_slots(const ActorScope& actor, const QString& class_id) const;
    std::optional<Document> get_slot(const ActorScope& actor, const QString& slot_id) const;
    // ok, or the clash text (it always holds "trùng"). The class's own other
    // slots never clash.
    ServiceResult check_conflicts(const ActorScope& actor, const QString& class_id, const Document& data,
                                  const QString& exclude_slot_id = {}) const;

    // `data`: day_of_week, start_time, end_time, subject, room, notes,
    // is_active. The result's id is the new slot's.
    ServiceResult create_slot(const ActorScope& actor, const QString& class_id, const Document& data,
                              bool force = false);
    // Takes only the slot fields; the day and times, as they will be, must be valid.
    ServiceResult update_slot(const ActorScope& actor, const QString& slot_id, const Document& data,
                              bool force = false);
    ServiceResult delete_slot(const ActorScope& actor, const QString& slot_id);
    // The class's schedule becomes the given slots. The whole set is checked
    // (days, times, clashes) before anything changes, and a storage error
    // while writing puts the old schedule back: never half a schedule.
    ServiceResult replace_slots(const ActorScope& actor, const QString& class_id,
                                const std::vector<Document>& slot_data);

    // Class id to its active slots, an entry for every given id; no rights
    // are checked (the caller passes classes it listed for the actor).
    QMap<QString, std::vector<Document>> map_slots_by_class_ids(const QStringList& class_ids) const;

    // Every active slot of the actor's running classes, by day, start and
    // class name, in four store reads whatever the number of classes.
    std::vector<TimetableEntry> list_timetable(const ActorScope& actor,
                                               const TimetableOptions& options = {}) const;

private:
    // The day and times of a slot form; an error text when unusable.
    std::optional<QString> invalid_slot(int day, const QString& start, const QString& end) const;

    ScheduleRepository _repo;
    ClassroomService _classes;
    RoomService _rooms;
    AuditService _audit;
};
