#pragma once

#include <QString>

// Object names through which the guided tours find the controls they light
// up. The pages carry these names; a renamed control silently drops out of its
// tour (the step then shows its card in the middle of the window), so pages
// and tours both take the names from here.
namespace tour_targets {

// Sidebar menu entries are "nav_" followed by the menu key.
inline const QString NAV_PREFIX = QStringLiteral("nav_");
inline QString nav(const QString& key) {
    return NAV_PREFIX + key;
}

// Title bar.
inline const QString COMMUNITY_LINK = QStringLiteral("tourCommunityLink");

// Students page.
inline const QString IMPORT_STUDENTS = QStringLiteral("tourImportStudents");
inline const QString CREATE_STUDENT = QStringLiteral("tourCreateStudent");
inline const QString ASSIGN_CLASS = QStringLiteral("tourAssignClass");
inline const QString STUDENTS_TABLE = QStringLiteral("tblStudentsTable");

// Classes page.
inline const QString CREATE_CLASS = QStringLiteral("tourCreateClass");

// Teachers page.
inline const QString CREATE_TEACHER = QStringLiteral("tourCreateTeacher");

// Tuition page.
inline const QString CREATE_TUITION = QStringLiteral("tourCreateTuition");

// Attendance page.
inline const QString ATTENDANCE_PANEL = QStringLiteral("tourAttendancePanel");

// Reports page.
inline const QString REPORTS_PANEL = QStringLiteral("tourReportsPanel");
inline const QString EXPORT_ALL_MONTHLY = QStringLiteral("tourExportAllMonthly");

// Finance page.
inline const QString ADD_EXPENSE = QStringLiteral("tourAddExpense");

// The overlay's own parts.
inline const QString OVERLAY = QStringLiteral("tourOverlay");
inline const QString COACH_CARD = QStringLiteral("tourCoachCard");
inline const QString POINTER = QStringLiteral("tourPointer");
inline const QString DISMISS_BUTTON = QStringLiteral("tourDismissButton");
inline const QString FORWARD_BUTTON = QStringLiteral("tourForwardButton");

}  // namespace tour_targets
