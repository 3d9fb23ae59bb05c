#include "services/curriculum_service.h"
#include "services/file_service.h"
#include "services/schedule_service.h"
#include "views/curriculum/curriculum_files_dialog.h"
#include "views/lessons/enter_class.h"
#include "views/schedule/class_schedule_dialog.h"
#include "widgets/message_box.h"

ClassDetailTools default_class_detail_tools() {
    ClassDetailTools tools;
    tools.curriculum_files = [](const ClassToolContext& ctx) {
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
    return tools;
}
