#pragma once

#include <QString>

// Two centers whose rows the local store keeps apart.
inline const QString STORE_CENTER_A = QStringLiteral("65a1f0c2e4b0a1b2c3d4e5a1");
inline const QString STORE_CENTER_B = QStringLiteral("65a1f0c2e4b0a1b2c3d4e5b2");
