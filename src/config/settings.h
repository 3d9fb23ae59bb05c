#pragma once

#include <QString>

// Fixed program settings.
inline const QString APP_NAME = QStringLiteral("Tesmora");
inline const QString APP_VERSION = QStringLiteral("1.0.8");
inline const QString APP_TITLE = QStringLiteral("Tesmora – Quản lý cơ sở dạy học");
