#pragma once

#include <QStringList>

// "Tháng 01" … "Tháng 12": the month items of the class filters, standing
// for months 1..12.
inline const QStringList MONTH_LABELS = {
    QStringLiteral("Tháng 01"), QStringLiteral("Tháng 02"), QStringLiteral("Tháng 03"),
    QStringLiteral("Tháng 04"), QStringLiteral("Tháng 05"), QStringLiteral("Tháng 06"),
    QStringLiteral("Tháng 07"), QStringLiteral("Tháng 08"), QStringLiteral("Tháng 09"),
    QStringLiteral("Tháng 10"), QStringLiteral("Tháng 11"), QStringLiteral("Tháng 12"),
};
