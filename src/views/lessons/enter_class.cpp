/*
 * Runs the modal steps from a class id to the class screen: load the class as the current user,
 * settle which lesson is meant, then hand the options to the detail dialog. Each early exit
 * returns false before that dialog is built; once it has run, the result is true however it was
 * closed.
 */
#include "views/lessons/enter_class.h"

#include "access/permissions.h"
#include "services/auth_service.h"
#include "services/classroom_service.h"
#include "services/curriculum_service.h"
#include "utils/display_dates.h"
#include "views/lessons/select_session_dialog.h"
#include "widgets/message_box.h"

bool enter_class(QWidget* parent, AuthService& auth, const QString& class_id, bool read_only,
                 bool read_only_students) {
    const ActorScope actor = ActorScope::from_user(auth.current_user());
    const bool oversight = is_oversight_viewer(actor.role);
    const std::optional<Document> classroom = ClassroomService().get_class(actor, class_id);
    if (!classroom) {
        show_warning(parent, QStringLiteral("Lỗi"), QStringLiteral("Không tìm thấy lớp."));
        return false;
    }
    const QString class_name = classroom->value(u"name").text();

    ClassDetailOptions options;
    // Today is the default: a class without sessions keeps this day and label, while a picked
    // session overwrites both and adds its id.
    options.session_day = local_today();
    options.session_label =
        QStringLiteral("Buổi ") + options.session_day->toString(QStringLiteral("dd/MM/yyyy"));
    // With no sessions, an oversight viewer goes straight in without the question.
    if (!CurriculumService().list_sessions(actor, class_id).empty()) {
        SelectSessionDialog picker(actor, class_id, class_name, parent);
        if (MessageBoxSeam::run(picker) != QDialog::Accepted)
            return false;
        const SessionSelection selection = picker.get_selection();
        options.curriculum_session_id = selection.curriculum_session_id;
        options.session_label = selection.label;
        options.session_day = selection.day;
    } else if (!oversight &&
               !confirm(parent, QStringLiteral("Vào lớp"),
                        QStringLiteral(
                            "Lớp chưa gắn khung chương trình.\nBạn vẫn có thể vào lớp và điểm danh theo "
                            "ngày.\n\nTiếp tục?"))) {
        return false;
    }

    // The role decides as well as the caller: a screen reached from another
    // list must not give the group administrator or a teacher more.
    options.read_only = read_only || oversight;
    // Must come after read_only is settled, since it builds on the combined value.
    options.read_only_students = read_only_students || options.read_only || actor.role == UserRole::TEACHER;
    options.tools = default_class_detail_tools();
    ClassDetailDialog detail(auth, actor, class_id, *classroom, std::move(options), parent);
    MessageBoxSeam::run(detail);
    return true;
}
