/*
 * Fills a table from menu key to a function that builds that key's page. Each key in MENU_ITEMS
 * first gets a placeholder, and the assignments that follow put written screens over their
 * entries. No view exists until its factory is called; the factory then returns the new widget
 * together with callbacks that hold a raw pointer to it, so those callbacks must not run after the
 * widget is destroyed. Pages reach the main window just through the hooks, which their signals are
 * connected to. Filling the table also registers the editor that the attendance matrix uses, an
 * effect outside the returned map.
 */
#include "views/page_factory.h"

#include "access/permissions.h"
#include "views/attendance/attendance_session_dialog.h"
#include "views/attendance/attendance_view.h"
#include "views/branches/branches_view.h"
#include "views/center_info/center_info_view.h"
#include "views/centers/centers_view.h"
#include "views/classes/classes_view.h"
#include "views/curriculum/assign_curriculum_dialog.h"
#include "views/curriculum/curriculum_plans_view.h"
#include "views/dashboard/dashboard_view.h"
#include "views/files/files_view.h"
#include "views/finance/finance_view.h"
#include "views/inventory/inventory_view.h"
#include "views/learning/learning_view.h"
#include "views/lessons/attendance_matrix_dialog.h"
#include "views/lessons/enter_class.h"
#include "views/placeholder_view.h"
#include "views/placement/placement_view.h"
#include "views/proposals/proposals_view.h"
#include "views/reports/reports_view.h"
#include "views/schedule/holidays_view.h"
#include "views/schedule/rooms_view.h"
#include "views/schedule/schedule_view.h"
#include "views/settings/settings_view.h"
#include "views/staff/staff_view.h"
#include "views/students/students_view.h"
#include "views/teachers/teachers_view.h"
#include "views/tuition/tuition_view.h"
#include "views/users/users_view.h"
#include "widgets/message_box.h"

namespace {

// The key is captured by value, since the returned factory may run after the caller's reference
// has ended. Placeholders ignore the hooks because they connect no signals.
PageFactory placeholder(const QString& key) {
    return [key](AuthService& auth, const PageHooks&) {
        auto* view = new PlaceholderView(key, auth);
        return Page{view, [view] { view->refresh(); }};
    };
}

}  // namespace

std::map<QString, PageFactory> make_page_factories() {
    std::map<QString, PageFactory> factories;
    // This loop must come before the assignments: emplace leaves an existing entry alone, so
    // running it later would not restore or replace anything, while operator[] overwrites the
    // placeholder. An assigned key has to match the menu's spelling exactly, or it adds an extra
    // entry and the menu key keeps its placeholder.
    for (const MenuItem& item : MENU_ITEMS)
        factories.emplace(item.key, placeholder(item.key));
    // A written screen replaces its key's entry here, and connects its
    // signals to the hooks (dashboard, reports, settings).
    factories[QStringLiteral("dashboard")] = [](AuthService& auth, const PageHooks& hooks) {
        auto* view = new DashboardView(auth);
        // The hooks are copied into the slot because the reference passed to the factory need not
        // outlive this call, while the signal can come much later. Passing the view as context
        // object drops the connection when the view is destroyed. Each hook is tested before the
        // call, as calling an empty std::function throws.
        QObject::connect(view, &DashboardView::create_center_requested, view, [hooks] {
            if (hooks.create_center_requested)
                hooks.create_center_requested();
        });
        QObject::connect(view, &DashboardView::campus_filter_requested, view, [hooks] {
            if (hooks.campus_changed)
                hooks.campus_changed();
        });
        return Page{view, [view] { view->refresh(); }};
    };
    // The plain screens repeat this pattern: an unnamed hooks parameter shows that the page asks
    // nothing of the window, and leaving out the third member of Page means it can be left without
    // a question.
    factories[QStringLiteral("centers")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new CentersView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("classes")] = [](AuthService& auth, const PageHooks&) {
        // The opener is set on the class, not on an instance, and before the view is constructed,
        // so it is in place by the time the view can need it. Each build of this page passes the
        // same function.
        ClassesView::set_curriculum_opener(&open_assign_curriculum_dialog);
        auto* view = new ClassesView(auth);
        // The slot keeps a reference to auth and not a copy, so the AuthService must outlive the
        // view.
        QObject::connect(view, &ClassesView::enter_class_requested, view,
                         [view, &auth](const QString& class_id, bool read_only) {
                             // The page reloads only when enter_class returns true. Whether this
                             // is the teacher's view is asked at the moment of the signal, not
                             // when the page is built.
                             if (enter_class(view, auth, class_id, read_only, view->is_teacher_view()))
                                 view->refresh();
                         });
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("curriculum")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new CurriculumPlansView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("users")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new UsersView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("teachers")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new TeachersView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("staff")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new StaffView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("finance")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new FinanceView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("inventory")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new InventoryView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("learning")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new LearningView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("rooms")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new RoomsView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("holidays")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new HolidaysView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("schedule")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new ScheduleView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("placement")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new PlacementView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("proposals")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new ProposalsView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("students")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new StudentsView(auth);
        // The same path as on the classes page, except that the last argument is fixed to false
        // because this page has no teacher view to ask about.
        QObject::connect(view, &StudentsView::enter_class_requested, view,
                         [view, &auth](const QString& class_id, bool read_only) {
                             if (enter_class(view, auth, class_id, read_only, false))
                                 view->refresh();
                         });
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("attendance")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new AttendanceView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    // The class attendance matrix corrects a session through the attendance dialog.
    set_attendance_session_editor([](QWidget* parent, AttendanceService& service, const ActorScope& actor,
                                     const QString& class_id, const QString& class_name,
                                     const QString& session_id) {
        // Registered while the table is filled, so the matrix can correct a session even if the
        // attendance page was never opened. The dialog lives on the stack and is gone when the
        // call returns; roles that is_oversight_viewer accepts get it read-only.
        AttendanceSessionDialog dialog(service, actor, class_id, class_name, session_id, parent,
                                       {.read_only = is_oversight_viewer(actor.role)});
        // Only an accepted dialog reports true; cancelling or closing it reports false.
        return MessageBoxSeam::run(dialog) == QDialog::Accepted;
    });
    factories[QStringLiteral("reports")] = [](AuthService& auth, const PageHooks& hooks) {
        auto* view = new ReportsView(auth);
        // Copies just the one hook this page uses, the same one the dashboard calls for its campus
        // filter, so both pages notify the window in the same way.
        QObject::connect(view, &ReportsView::branch_scope_changed, view,
                         [campus_changed = hooks.campus_changed] {
                             if (campus_changed)
                                 campus_changed();
                         });
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("branches")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new BranchesView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("center_info")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new CenterInfoView(auth);
        // The third callback lets the page refuse: when confirm_leave returns false, the window
        // must neither leave nor reload it.
        return Page{view, [view] { view->refresh(); }, [view] { return view->confirm_leave(); }};
    };
    factories[QStringLiteral("settings")] = [](AuthService& auth, const PageHooks& hooks) {
        auto* view = new SettingsView(auth);
        // Here the hook itself is the slot, so it is tested once, before connecting; an empty
        // function connected this way would throw when the signal fires. A hook filled in after
        // the page is built has no effect, since connect keeps its own copy.
        if (hooks.sidebar_mode_changed)
            QObject::connect(view, &SettingsView::sidebar_mode_changed, view, hooks.sidebar_mode_changed);
        return Page{view, [view] { view->refresh(); }, [view] { return view->confirm_leave(); }};
    };
    factories[QStringLiteral("files")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new FilesView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("tuition")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new TuitionView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    // Any key without an assignment above still holds its placeholder here.
    return factories;
}
