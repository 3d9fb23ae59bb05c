/*
 * Shared constants spell each collection name once, so a test that seeds a collection and one that
 * reads it cannot drift apart; being inline, they can be included in several test sources without
 * duplicate definitions.
 */
#pragma once

#include <QString>

// Names of the server collections the tests read and seed directly.
inline const QString CENTERS = QStringLiteral("centers");
inline const QString USERS = QStringLiteral("users");
inline const QString AUDIT_LOGS = QStringLiteral("audit_logs");
inline const QString STUDENTS = QStringLiteral("students");
// The constant is shorter than the stored name here and in several lines below, so use the string
// when searching data.
inline const QString TEACHERS = QStringLiteral("teacher_profiles");
inline const QString STAFF = QStringLiteral("staff_profiles");
inline const QString SETTINGS = QStringLiteral("settings");
inline const QString EXPENSES = QStringLiteral("expenses");
inline const QString PRODUCTS = QStringLiteral("inventory_products");
inline const QString RECEIPTS = QStringLiteral("inventory_receipts");
inline const QString ISSUES = QStringLiteral("inventory_issues");
inline const QString BILLS = QStringLiteral("tuition_bills");
inline const QString ADJUSTMENTS = QStringLiteral("tuition_adjustments");
inline const QString SLOTS = QStringLiteral("schedule_slots");
