#include "views/page_factory.h"

#include "access/permissions.h"
#include "views/centers/centers_view.h"
#include "views/classes/classes_view.h"
#include "views/curriculum/assign_curriculum_dialog.h"
#include "views/curriculum/curriculum_plans_view.h"
#include "views/finance/finance_view.h"
#include "views/inventory/inventory_view.h"
#include "views/lessons/enter_class.h"
#include "views/placeholder_view.h"
#include "views/placement/placement_view.h"
#include "views/schedule/holidays_view.h"
#include "views/schedule/rooms_view.h"
#include "views/schedule/schedule_view.h"
#include "views/staff/staff_view.h"
#include "views/students/students_view.h"
#include "views/teachers/teachers_view.h"
#include "views/tuition/tuition_view.h"
#include "views/users/users_view.h"

namespace {

PageFactory placeholder(const QString& key) {
    return [key](AuthService& auth, const PageHooks&) {
        auto* view = new PlaceholderView(key, auth);
        return Page{view, [view] { view->refresh(); }};
    };
}

}  // namespace

std::map<QString, PageFactory> make_page_factories() {
    std::map<QString, PageFactory> factories;
    for (const MenuItem& item : MENU_ITEMS)
        factories.emplace(item.key, placeholder(item.key));
    // A written screen replaces its key's entry here, and connects its
    // signals to the hooks (dashboard, reports, settings).
    factories[QStringLiteral("centers")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new CentersView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("classes")] = [](AuthService& auth, const PageHooks&) {
        ClassesView::set_curriculum_opener(&open_assign_curriculum_dialog);
        auto* view = new ClassesView(auth);
        QObject::connect(view, &ClassesView::enter_class_requested, view,
                         [view, &auth](const QString& class_id, bool read_only) {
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
    factories[QStringLiteral("students")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new StudentsView(auth);
        QObject::connect(view, &StudentsView::enter_class_requested, view,
                         [view, &auth](const QString& class_id, bool read_only) {
                             if (enter_class(view, auth, class_id, read_only, false))
                                 view->refresh();
                         });
        return Page{view, [view] { view->refresh(); }};
    };
    factories[QStringLiteral("tuition")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new TuitionView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    return factories;
}
