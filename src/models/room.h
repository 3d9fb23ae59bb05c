#pragma once

#include "core/value.h"

#include <QString>

#include <optional>

// A room of a center (`rooms`). Slots name their room by its name only, so
// renaming or deactivating a room never touches a slot.
struct RoomFields {
    std::optional<QString> branch_id{};
    Value capacity{};  // a whole number; missing, unreadable or negative is 0
    QString location{};
    QString notes{};
    bool is_active = true;
};

Document build_room_doc(const QString& center_id, const QString& name, const RoomFields& fields = {});

// A capacity as stored: the whole part of a number or numeric text, at least 0.
qint64 room_capacity(const Value& value);
