/*
 * Builds room records, reducing whatever was given as capacity to a non-negative whole number
 * before it is stored.
 */
#include "models/room.h"

#include "core/document_helpers.h"

#include <algorithm>
#include <cmath>

qint64 room_capacity(const Value& value) {
    const double number = read_finite_number(value).value_or(0);
    // Capping at 1e15 before the cast keeps huge positive numbers within qint64 range. 30.9 gives
    // 30 and -5 gives 0.
    return std::max<qint64>(0, qint64(std::trunc(std::min(number, 1e15))));
}

Document build_room_doc(const QString& center_id, const QString& name, const RoomFields& fields) {
    Document doc = scope_fields(center_id, fields.branch_id);
    doc.set(QStringLiteral("name"), name.trimmed());
    doc.set(QStringLiteral("capacity"), room_capacity(fields.capacity));
    doc.set(QStringLiteral("location"), fields.location.trimmed());
    doc.set(QStringLiteral("notes"), fields.notes.trimmed());
    doc.set(QStringLiteral("is_active"), fields.is_active);
    return doc;
}
