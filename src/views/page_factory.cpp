#include "views/page_factory.h"

#include "access/permissions.h"
#include "views/centers/centers_view.h"
#include "views/classes/classes_view.h"
#include "views/finance/finance_view.h"
#include "views/inventory/inventory_view.h"
#include "views/placeholder_view.h"
#include "views/staff/staff_view.h"
#include "views/students/students_view.h"
#include "views/teachers/teachers_view.h"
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
        auto* view = new ClassesView(auth);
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
    factories[QStringLiteral("students")] = [](AuthService& auth, const PageHooks&) {
        auto* view = new StudentsView(auth);
        return Page{view, [view] { view->refresh(); }};
    };
    return factories;
}
