#pragma once

#include "services/background_scheduler.h"
#include "services/settings_service.h"
#include "views/page_factory.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class AppTitleBar;
class AuthService;
class QStackedWidget;
class Sidebar;
class TourManager;

// The shell a signed-in user works in: a frameless window with its own title
// bar, the sidebar and the content panel, in which each menu page is built on
// first use and kept for the rest of the session. Every opening of a page
// through the menu reloads it under a loading overlay. Closing the window, in
// any way, ends the session; `logged_out` then tells the start-up loop to
// show the login screen again.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int SIDEBAR_WIDTH = 248;
    static constexpr int REVEAL_WIDTH = 28;
    static constexpr int AUTO_HIDE_DELAY_MS = 350;
    static constexpr int LEAVE_HIDE_DELAY_MS = 180;

    // Asks the user for the data folder; the chosen folder, or empty text when
    // none was chosen.
    using DataFolderPrompt = std::function<QString(QWidget* parent)>;
    // The folder dialog registers itself here; without one, a missing data
    // folder cannot be set from the main window and initialize refuses.
    static void set_data_folder_prompt(DataFolderPrompt prompt);

    explicit MainWindow(AuthService& auth, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Data-folder test, the first page and the background work. False when
    // the user chose no data folder; the caller then closes the window.
    bool initialize();

    // "fixed" or "auto" (any other text means "fixed"); nothing reads the
    // mode saved in the local settings file.
    void apply_sidebar_mode(const std::optional<QString>& mode = std::nullopt);

    // Opens the page of a menu key; refused keys change nothing, silently.
    // Without force_refresh the page is shown as it is (guided tours).
    void _navigate(const QString& key, bool force_refresh = true);
    // Rounded corners of the sidebar and the content panel in the live
    // colours; the application-wide restyling calls it by name.
    Q_INVOKABLE void _refresh_round_overlays();
    // The first widget of the window with exactly this object name; a menu
    // item's name (nav_<key>) first opens its section.
    QWidget* _find_tour_target(const QString& object_name);

    // Replaces the page builder of a key before the page is first opened.
    void set_page_factory(const QString& key, PageFactory factory);

    // The sync, backup and version poll that run while the window is open:
    // started by initialize, stopped when the window closes.
    BackgroundScheduler* background_scheduler() const { return _scheduler; }
    // When the background work runs; set before initialize.
    void set_background_schedule(const BackgroundSchedule& schedule) { _scheduler->set_schedule(schedule); }
    // The call the sync worker makes; an empty function restores the real sync.
    void set_sqlite_sync_runner(SqliteSyncRunner runner) {
        _scheduler->set_sqlite_sync_runner(std::move(runner));
    }
    // Whether any timer of the background work is still set to fire.
    bool background_timers_active() const { return _scheduler->timers_active(); }

    Sidebar* sidebar() const { return _sidebar; }
    AppTitleBar* title_bar() const { return _title_bar; }
    QStackedWidget* page_stack() const { return _stack; }
    QWidget* loading_overlay() const { return _loading_overlay; }
    QWidget* reveal_strip() const { return _reveal_strip; }
    QWidget* content_shell() const { return _content_shell; }
    // The page of a key once it has been built; nullptr before.
    QWidget* page(const QString& key) const;
    int page_count() const { return static_cast<int>(_pages.size()); }
    const QString& current_key() const { return _current_key; }
    const QString& sidebar_mode() const { return _sidebar_mode; }
    bool sidebar_expanded() const { return _sidebar_expanded; }
    bool hide_timer_active() const { return _hide_timer.isActive(); }

signals:
    // The session has ended; emitted once per window.
    void logged_out();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build_layout();
    void _deferred_refresh(const QString& key, int generation);
    void _hide_loading_overlay();
    void _logout();
    // Asks the shown page whether it may be left; true when it may.
    bool _may_leave_current_page();
    // Whether the signed-in user may open the page of this menu key.
    bool _may_open(const QString& key) const;
    void _on_campus_changed();
    void _on_create_center_requested();
    void _refresh_title_center_info();
    // The changes made offline that were not sent, for the user to choose;
    // one dialog at a time.
    void _show_unsent_local_changes();
    void _toggle_maximize();
    void _start_guided_tour(const QString& tour_id);
    // What the background work reports goes to the log; nothing of it is on screen.
    void _on_sync_finished(bool ok, const QString& message);
    void _on_backup_finished(bool ok, const QString& message, const QString& path);
    void _schedule_round_overlays();

    void _expand_sidebar(bool forced = false);
    void _collapse_sidebar_auto();
    void _reveal_sidebar();
    bool _cursor_in_reveal_zone() const;
    bool _cursor_over_sidebar() const;
    void _place_reveal_strip();

    AuthService& _auth;
    SettingsService _settings;
    PageHooks _hooks;
    std::map<QString, PageFactory> _page_factories;
    std::map<QString, Page> _pages;

    AppTitleBar* _title_bar = nullptr;
    Sidebar* _sidebar = nullptr;
    TourManager* _tours = nullptr;
    QWidget* _content_shell = nullptr;
    QWidget* _page_host = nullptr;
    QStackedWidget* _stack = nullptr;
    QWidget* _loading_overlay = nullptr;
    QWidget* _reveal_strip = nullptr;

    bool _logging_out = false;
    int _nav_generation = 0;
    QString _current_key;
    QString _sidebar_mode = QStringLiteral("fixed");
    bool _sidebar_expanded = true;
    QTimer _hide_timer;

    BackgroundScheduler* _scheduler = nullptr;
    int _kept_changes_listener = 0;
    QPointer<QDialog> _unsent_changes_dialog;
};
