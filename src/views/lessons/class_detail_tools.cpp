/*
 * Fills a ClassDetailTools with lambdas that open the tools of the class screen. A hook creates
 * the services its dialog needs as locals, passes them on with the actor and class from the
 * ClassToolContext, and blocks in MessageBoxSeam until the dialog closes. The lambdas capture
 * nothing, so the returned struct can be copied and kept without any lifetime to watch. Two hooks
 * report back: manage_students whether its dialog was accepted, and remark the text that was
 * saved.
 */
#include "services/attendance_service.h"
#include "services/classroom_service.h"
#include "services/curriculum_service.h"
#include "services/file_service.h"
#include "services/grade_service.h"
#include "services/schedule_service.h"
#include "services/student_service.h"
#include "views/attendance/attendance_history_dialog.h"
#include "views/curriculum/curriculum_files_dialog.h"
#include "views/learning/grade_board_dialog.h"
#include "views/lessons/attendance_matrix_dialog.h"
#include "views/lessons/class_results.h"
#include "views/lessons/enter_class.h"
#include "views/lessons/manage_class_students_dialog.h"
#include "views/schedule/class_schedule_dialog.h"
#include "widgets/message_box.h"

ClassDetailTools default_class_detail_tools() {
    ClassDetailTools tools;
    tools.curriculum_files = [](const ClassToolContext& ctx) {
        // Declared before the dialog, so the services are destroyed after it and references the
        // dialog holds stay valid to its end.
        CurriculumService curriculum;
        FileService files;
        CurriculumFilesDialog dialog(curriculum, files, ctx.actor,
                                     QStringLiteral("Bài giảng — ") + ctx.class_name,
                                     {.class_id = ctx.class_id}, ctx.parent);
        MessageBoxSeam::run(dialog);
    };
    tools.schedule = [](const ClassToolContext& ctx) {
        ScheduleService service;
        ClassScheduleDialog dialog(service, ctx.actor, ctx.class_id, ctx.class_name, ctx.class_row,
                                   ctx.parent);
        MessageBoxSeam::run(dialog);
    };
    tools.manage_students = [](const ClassToolContext& ctx) {
        ClassroomService classrooms;
        StudentService students;
        ManageClassStudentsDialog dialog(classrooms, students, ctx.actor, ctx.class_id, false, ctx.parent);
        return MessageBoxSeam::run(dialog) == QDialog::Accepted;
    };
    tools.grades = [](const ClassToolContext& ctx) {
        GradeService grades;
        GradeBoardDialog dialog(grades, ctx.actor, ctx.class_id, ctx.class_name, ctx.parent);
        MessageBoxSeam::run(dialog);
    };
    tools.attendance_matrix = [](const ClassToolContext& ctx) {
        AttendanceService attendance;
        AttendanceMatrixDialog dialog(attendance, ctx.actor, ctx.class_id, ctx.class_name, ctx.parent);
        MessageBoxSeam::run(dialog);
    };
    tools.attendance_history = [](const ClassToolContext& ctx) {
        AttendanceService attendance;
        AttendanceHistoryDialog dialog(attendance, ctx.actor, ctx.class_id, ctx.class_name, ctx.parent);
        MessageBoxSeam::run(dialog);
    };
    tools.export_results = [](const ClassToolContext& ctx) {
        // The remarks printed on the images are taken from this class row, so it has to carry
        // those saved since the screen read it.
        export_class_result_images(ctx.parent, ctx.actor, ctx.class_id, ctx.class_name, ctx.class_row,
                                   ctx.teacher_name);
    };
    tools.remark = [](const ClassToolContext& ctx, const RemarkRequest& request) {
        GradeService grades;
        // The context is const, while open_student_remark writes the saved remark into the row it
        // gets. This copy takes that write and is then dropped, so the caller learns of the new
        // remark only from the returned text.
        Document class_row = ctx.class_row;
        return open_student_remark(ctx.parent, grades, ctx.actor, ctx.class_id, class_row, request.student_id,
                                   request.student_name, request.remark, request.read_only);
    };
    return tools;
}
