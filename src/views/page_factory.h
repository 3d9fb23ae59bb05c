#pragma once

#include <QString>

#include <functional>
#include <map>

class AuthService;
class QWidget;

// A page of the menu as the main window holds it: the widget (made without a
// parent; the page stack adopts it) and its reload, which runs on the GUI
// thread and may throw. An empty reload means the page has nothing to reload.
struct Page {
    QWidget* widget = nullptr;
    std::function<void()> refresh;
    // Asked before the page is left or reloaded; false keeps it as it is
    // (a page with unsaved changes asks its user). None: always leaves.
    std::function<bool()> confirm_leave{};
};

// What a page may ask of the main window. The factory connects a page's own
// signals to these, so the window never needs to know the page classes.
struct PageHooks {
    // The operator's dashboard asks to create a center.
    std::function<void()> create_center_requested;
    // The dashboard or the reports page stored another campus selection.
    std::function<void()> campus_changed;
    // The settings page saved the sidebar mode ("fixed" or "auto").
    std::function<void(const QString& mode)> sidebar_mode_changed;
};

// Builds the page of one menu key for the signed-in session.
using PageFactory = std::function<Page(AuthService& auth, const PageHooks& hooks)>;

// Menu key -> the function that builds its page: one entry for each of the 23
// menu keys. Pages whose screens are not written yet are placeholders; this
// table is the one place where a real screen takes a key over.
std::map<QString, PageFactory> make_page_factories();
