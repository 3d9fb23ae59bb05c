#pragma once

#include "access/actor_scope.h"
#include "models/grade_report.h"
#include "services/attendance_service.h"
#include "services/center_service.h"
#include "services/classroom_service.h"
#include "services/curriculum_service.h"
#include "services/grade_service.h"
#include "services/schedule_service.h"
#include "services/service_result.h"
#include "services/stock_report_service.h"
#include "services/teacher_profile_service.h"
#include "services/tuition_adjustment_service.h"
#include "services/tuition_service.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

struct MonthPackageOptions {
    int month = 0;
    int year = 0;
    // Called before each stage: the stage's number from 0, the number of
    // stages (one per class, the journal and the stock) and its text.
    std::function<void(int done, int total, const QString& label)> progress{};
    // Asked between classes and stages; true ends the package there.
    std::function<bool()> cancelled{};
};

// A folder name for a class that no earlier class of the package uses:
// characters Windows forbids become "_", white space runs one blank, outer
// blanks and dots go, at most 80 characters, "_2", "_3"... on a repeat.
QString package_class_folder_name(const QString& class_name, QSet<QString>& used);

// The report with only the grade columns dated in the month, each student's
// average the plain mean of those scores; nothing when no column is left.
std::optional<ClassGradeReport> grade_report_for_month(const ClassGradeReport& report, int month, int year);

// A goods receipt dated d/m/yyyy on a real day of the month.
bool receipt_in_month(const Document& receipt, int month, int year);

// One month of the center's reports written into a folder tree: per running
// class its teaching log, attendance and grade workbooks, the business
// journal from January to the month, and the stock workbooks. Reading for a
// report never changes stored data. The result's path is the package folder;
// it fails, with the files written so far left in place, when a stage fails,
// when any class step failed (the message then ends with their number) or
// when it was cancelled.
class MonthlyReportExportService {
public:
    MonthlyReportExportService() = default;

    ServiceResult export_month_package(const ActorScope& actor, const QString& output_dir,
                                       const MonthPackageOptions& options);

private:
    ClassroomService _classes;
    AttendanceService _attendance;
    GradeService _grades;
    CurriculumService _curriculum;
    ScheduleService _schedule;
    TeacherProfileService _teachers;
    CenterService _centers;
    TuitionService _tuition;
    TuitionAdjustmentService _adjustments;
    StockReportService _stock;
};
