#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "repositories/classroom_repository.h"
#include "repositories/room_repository.h"
#include "repositories/schedule_repository.h"
#include "services/audit_service.h"
#include "services/service_result.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The asked slot of a clash search.
struct SlotQuery {
    int day_of_week = 0;
    QString start_time{};
    QString end_time{};
    QString room{};
    QString exclude_slot_id{};
    QString exclude_class_id{};
};

// The rooms of a center, and the room clash rule: two running classes may
// not meet in the same room (names compared trimmed, letter case ignored) at
// overlapping times. The rule reads the room names stored in the slots and
// never the rooms themselves.
class RoomService {
public:
    RoomService() = default;

    std::vector<Document> list_rooms(const ActorScope& actor, bool active_only = true) const;
    std::optional<Document> get_room(const ActorScope& actor, const QString& room_id) const;
    // `data`: name, capacity, location, notes, optional branch_id.
    ServiceResult create_room(const ActorScope& actor, const Document& data);
    // `data`: name, capacity, location, notes, optional is_active.
    ServiceResult update_room(const ActorScope& actor, const QString& room_id, const Document& data);
    // Deactivates; the document stays.
    ServiceResult delete_room(const ActorScope& actor, const QString& room_id);

    // The active slots of other running classes that clash with the asked
    // slot, each with `conflict_kind` "room". An empty room never clashes.
    std::vector<Document> find_schedule_conflicts(const ActorScope& actor, const SlotQuery& query) const;
    // The same for many asked slots at once, each answer in its place: the
    // slots of each day asked and their classes are read once for all.
    std::vector<std::vector<Document>> find_schedule_conflicts(const ActorScope& actor,
                                                               const std::vector<SlotQuery>& queries) const;
    // The clash text; empty for no clash. Names missing from `class_names`
    // (class id text to name) are read from the classes.
    QString format_conflict_message(const std::vector<Document>& clashes,
                                    const QMap<QString, QString>& class_names = {}) const;

private:
    RoomRepository _repo;
    ScheduleRepository _slots;
    ClassroomRepository _classes;
    AuditService _audit;
};

// The clash lines inside one form's set of slots, one per clashing pair.
QStringList find_internal_room_conflicts(const std::vector<Document>& slot_docs);

// Checks a whole set of slots typed into one form: times and rooms of each,
// clashes inside the set and with other classes. (true, "") or (false, text).
ServiceResult validate_schedule_slots(const ActorScope& actor, const std::vector<Document>& slot_docs,
                                      const QString& exclude_class_id = {},
                                      const QMap<QString, QString>& class_names = {});
