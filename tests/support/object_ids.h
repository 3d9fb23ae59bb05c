#pragma once

#include "core/document_helpers.h"

#include <QString>

// The ObjectId a test spells as 24 hex digits.
inline ObjectId oid(const QString& hex) {
    return *to_object_id(QStringView(hex));
}

// The n-th of a run of ObjectIds that differ in their last digits only.
inline ObjectId oid(int n) {
    return *ObjectId::from_hex(QStringLiteral("65c000000000000000%1").arg(n, 6, 10, QChar(u'0')));
}

// Two centers and two campuses that the access and storage tests keep apart.
inline const QString CENTER_A = QStringLiteral("65a0000000000000000000a1");
inline const QString CENTER_B = QStringLiteral("65a0000000000000000000b2");
inline const QString CAMPUS_1 = QStringLiteral("65b000000000000000000001");
inline const QString CAMPUS_2 = QStringLiteral("65b000000000000000000002");
