#pragma once

#include "access/actor_scope.h"
#include "core/document_helpers.h"

#include <QString>

// What the services share about the center they work for.

inline const QString CENTER_NOT_FOUND = QStringLiteral("Không tìm thấy trung tâm.");
inline const QString NO_CENTER = QStringLiteral("Không xác định được cơ sở.");

// No cap: a report covers every document it asks for.
inline constexpr qint64 EVERY_DOCUMENT = 0;

// True when the actor works for one center (its id is a valid id).
inline bool has_center(const ActorScope& actor) {
    return to_object_id(QStringView(actor.center_id)).has_value();
}
