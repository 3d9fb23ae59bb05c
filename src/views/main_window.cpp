/*
 * Runs the frameless main window: a title bar on top, a sidebar at the left and a stack of pages
 * that are built on their first visit. Navigation passes a permission check and the current page's
 * consent, switches the stack, then reloads the page in a later event loop turn behind a loading
 * overlay. The sidebar is either fixed or slides away on a timer and returns when the cursor
 * reaches the left edge. Callers construct the window, then call initialize(), which opens the
 * dashboard and starts the background scheduler. Logging out and closing share one flag, so the
 * session ends once.
 */
#include "views/main_window.h"

#include "access/permissions.h"
#include "config/app_config.h"
#include "config/settings.h"
#include "core/center_id.h"
#include "db/connection.h"
#include "diagnostics/crash_log.h"
#include "diagnostics/logging.h"
#include "services/auth_service.h"
#include "services/local_changes_keeper.h"
#include "views/local_changes_dialog.h"
#include "views/sidebar.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/loading_overlay.h"
#include "widgets/message_box.h"
#include "widgets/stat_card.h"
#include "widgets/styles.h"
#include "widgets/title_bar.h"
#include "widgets/tours/tour_manager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

TESMORA_LOGGING_CATEGORY(lc_main_window, "tesmora.views.main_window")

namespace {

const QString DASHBOARD_KEY = QStringLiteral("dashboard");
const QString CENTERS_KEY = QStringLiteral("centers");
const QString DEFAULT_CENTER_NAME = QStringLiteral("Cơ sở dạy học");
const QString NO_DATA_FOLDER_TITLE = QStringLiteral("Chưa cài đặt");
const QString NO_DATA_FOLDER_MESSAGE = QStringLiteral(
    "Phải chọn thư mục dữ liệu để sử dụng phần mềm.\nBạn có thể cấu hình lại trong Cài đặt sau khi đăng "
    "nhập.");
// The reload that _navigate queues at 0 ms falls due before this delay ends, so the dialog opens
// over a page that is already filled.
constexpr int CREATE_CENTER_DIALOG_DELAY_MS = 50;
// Below this width the sidebar counts as hidden: no rounded corners, no hover.
constexpr int SIDEBAR_MIN_VISIBLE_WIDTH = 8;

// One prompt for the whole program, kept outside any window so that it can be set before the first
// one exists. While it is unset, initialize() treats the folder choice as cancelled.
MainWindow::DataFolderPrompt& data_folder_prompt() {
    static MainWindow::DataFolderPrompt prompt;
    return prompt;
}

// Widgets with WA_Hover receive HoverMove and widgets with mouse tracking receive MouseMove
// without a pressed button; either one tells that the cursor moved.
bool is_pointer_event(QEvent::Type type) {
    return type == QEvent::MouseMove || type == QEvent::HoverMove;
}

}  // namespace

void MainWindow::set_data_folder_prompt(DataFolderPrompt prompt) {
    data_folder_prompt() = std::move(prompt);
}

MainWindow::MainWindow(AuthService& auth, QWidget* parent)
    : QWidget(parent), _auth(auth), _page_factories(make_page_factories()) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowTitle(APP_TITLE);
    apply_main_window_minimum(this);
    setStyleSheet(global_style());
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);

    // Pages reach the window through these hooks, which _navigate hands to the page factories, so
    // they must be filled before the first navigation.
    _hooks.create_center_requested = [this] { _on_create_center_requested(); };
    _hooks.campus_changed = [this] { _on_campus_changed(); };
    _hooks.sidebar_mode_changed = [this](const QString& mode) { apply_sidebar_mode(mode); };

    // Single shot: each start allows one attempt to collapse, and an attempt that is turned down
    // does not repeat by itself.
    _hide_timer.setSingleShot(true);
    connect(&_hide_timer, &QTimer::timeout, this, &MainWindow::_collapse_sidebar_auto);

    // Only created and connected here; its timers wait for initialize().
    _scheduler = new BackgroundScheduler(_auth, this);
    connect(_scheduler, &BackgroundScheduler::sync_finished, this, &MainWindow::_on_sync_finished);
    connect(_scheduler, &BackgroundScheduler::backup_finished, this, &MainWindow::_on_backup_finished);

    _build_layout();
    // The callbacks use the sidebar, so the layout must be built first. Tours navigate without a
    // forced refresh, which spares the reload and the loading overlay on each step.
    _tours = new TourManager(
        this, [this](const QString& name) { return _find_tour_target(name); },
        [this](const QString& key) { _navigate(key, false); },
        [this](const QString& key) { _sidebar->ensure_nav_visible(key); });
    apply_sidebar_mode();
    _refresh_title_center_info();

    // Queued rather than called, so the corners are drawn after the layout has given the panels
    // their sizes.
    _schedule_round_overlays();
    QTimer::singleShot(0, this,
                       [this] { apply_window_caption_color(this, Palette::current().PRIMARY_COLOR); });

    // Syncs run on worker threads (and one may have run before this window
    // existed): the box about kept local changes goes through the event loop.
    const QPointer<MainWindow> window(this);
    // The listener may be called on a worker thread, so it touches no widget itself. It posts to
    // qApp, which outlives the window, and carries a guarded pointer instead of a bare this.
    _kept_changes_listener = set_kept_changes_listener([window](const KeptLocalChanges& kept) {
        QMetaObject::invokeMethod(
            qApp,
            [window, kept] {
                // Runs on the GUI thread, where the window is also destroyed, so the pointer
                // cannot become null between this test and its use below.
                if (!window)
                    return;
                if (kept.reason == KeepReason::NOT_SENT)
                    window->_show_unsent_local_changes();
                else
                    show_info(window, QStringLiteral("Thay đổi trên máy đã được giữ lại"),
                              kept_changes_message(kept));
            },
            Qt::QueuedConnection);
    });
}

MainWindow::~MainWindow() {
    // Unregistered first, so that no new notice is addressed to a window being torn down. Notices
    // already queued find their guarded pointer null.
    clear_kept_changes_listener(_kept_changes_listener);
    _scheduler->stop();
}

// Opens the list of unsent changes for the signed-in user. Without a user, an empty Document
// stands in when the center id is read.
void MainWindow::_show_unsent_local_changes() {
    // One dialog at a time: further notices that arrive while it is open add no second one.
    if (_unsent_changes_dialog)
        return;
    const std::optional<Document> user = _auth.current_user();
    auto* dialog = new LocalChangesDialog(ActorScope::from_user(user),
                                          document_center_id(user.value_or(Document())), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog itself counts the changes, so it has to be built before it is known to be empty.
    // It was never shown, hence WA_DeleteOnClose would not free it and it is deleted by hand.
    if (dialog->change_count() == 0) {
        delete dialog;
        return;
    }
    _unsent_changes_dialog = dialog;
    // open() returns at once, unlike exec(), so the queued call that led here does not hold up the
    // event loop.
    dialog->open();
}

void MainWindow::_build_layout() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _title_bar = new AppTitleBar(this, this);
    connect(_title_bar, &AppTitleBar::tour_requested, this, &MainWindow::_start_guided_tour);
    // Uses the same check as _navigate, so the tour menu and navigation agree on which pages the
    // user may see.
    _title_bar->set_tour_filter([this](const QString& key) { return _may_open(key); });
    connect(_title_bar, &AppTitleBar::minimize_requested, this, &QWidget::showMinimized);
    connect(_title_bar, &AppTitleBar::maximize_requested, this, &MainWindow::_toggle_maximize);
    connect(_title_bar, &AppTitleBar::close_requested, this, &QWidget::close);
    root->addWidget(_title_bar);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(12, 10, 12, 12);
    body->setSpacing(12);
    root->addLayout(body, 1);

    _sidebar = new Sidebar(_auth, this);
    _sidebar->setFixedWidth(SIDEBAR_WIDTH);
    connect(_sidebar, &Sidebar::menu_clicked, this, [this](const QString& key) { _navigate(key, true); });
    connect(_sidebar, &Sidebar::logout_requested, this, &MainWindow::_logout);
    connect(_sidebar, &Sidebar::branch_changed, this, &MainWindow::_on_campus_changed);
    body->addWidget(_sidebar);

    _content_shell = new QWidget(this);
    _content_shell->setObjectName(QStringLiteral("contentShell"));
    _content_shell->setAttribute(Qt::WA_StyledBackground, true);
    _content_shell->setStyleSheet(
        QStringLiteral("QWidget#contentShell { background-color: %1; border: none; }")
            .arg(Palette::current().CONTENT_BG));
    _content_shell->setMouseTracking(true);
    auto* shell_layout = new QVBoxLayout(_content_shell);
    shell_layout->setContentsMargins(0, 0, 0, 0);
    shell_layout->setSpacing(0);
    body->addWidget(_content_shell, 1);

    const QString content_style =
        QStringLiteral("#contentArea { background-color: %1; }").arg(Palette::current().CONTENT_BG);
    _page_host = new QWidget(_content_shell);
    _page_host->setObjectName(QStringLiteral("contentArea"));
    _page_host->setStyleSheet(content_style);
    auto* stacked = new QStackedLayout(_page_host);
    stacked->setContentsMargins(0, 0, 0, 0);
    // StackAll keeps both layers visible together, which lets the overlay cover the page. The
    // default mode would hide the page whenever the overlay became current.
    stacked->setStackingMode(QStackedLayout::StackAll);
    _stack = new QStackedWidget(_page_host);
    _stack->setObjectName(QStringLiteral("contentArea"));
    _stack->setStyleSheet(content_style);
    stacked->addWidget(_stack);
    _loading_overlay = new PageLoadingOverlay(_page_host);
    stacked->addWidget(_loading_overlay);
    _loading_overlay->hide();
    shell_layout->addWidget(_page_host, 1);

    // Belongs to no layout: _place_reveal_strip sets its geometry by hand, and resizeEvent has to
    // repeat that while the strip is in use.
    _reveal_strip = new QWidget(this);
    _reveal_strip->setObjectName(QStringLiteral("sidebarEdgeReveal"));
    _reveal_strip->setAttribute(Qt::WA_TranslucentBackground, true);
    _reveal_strip->setAttribute(Qt::WA_Hover, true);
    _reveal_strip->setMouseTracking(true);
    _reveal_strip->setCursor(Qt::PointingHandCursor);
    _reveal_strip->setStyleSheet(QStringLiteral("background: transparent;"));
    _reveal_strip->hide();

    // Mouse events go to the widget under the cursor, so the window would miss moves over its
    // children without these filters. eventFilter decides from them when the sidebar slides in or
    // out.
    for (QWidget* watched :
         {static_cast<QWidget*>(this), _content_shell, static_cast<QWidget*>(_sidebar), _reveal_strip})
        watched->installEventFilter(this);
}

// Null until the page has been visited once, since _navigate builds pages on demand.
QWidget* MainWindow::page(const QString& key) const {
    const auto found = _pages.find(key);
    return found == _pages.end() ? nullptr : found->second.widget;
}

// Takes effect for pages not built yet; a page already in _pages stays as it is.
void MainWindow::set_page_factory(const QString& key, PageFactory factory) {
    _page_factories[key] = std::move(factory);
}

// False means that no page was opened and the scheduler was not started. The folder returned by
// the prompt is only tested for being empty here.
bool MainWindow::initialize() {
    if (!_settings.is_data_folder_configured()) {
        QString folder;
        if (const DataFolderPrompt& prompt = data_folder_prompt())
            folder = prompt(this);
        if (folder.isEmpty()) {
            show_error(this, NO_DATA_FOLDER_TITLE, NO_DATA_FOLDER_MESSAGE);
            return false;
        }
    }
    _navigate(DASHBOARD_KEY, true);
    _scheduler->start();
    return true;
}

// Results of scheduled syncs go to the log and raise no box: success at info level, failure at
// debug level, and a failure without text is not logged.
void MainWindow::_on_sync_finished(bool ok, const QString& message) {
    if (ok)
        qCInfo(lc_main_window).noquote() << QStringLiteral("Scheduled SQLite sync: %1").arg(message);
    else if (!message.isEmpty())
        qCDebug(lc_main_window).noquote() << QStringLiteral("Scheduled SQLite sync: %1").arg(message);
}

void MainWindow::_on_backup_finished(bool ok, const QString& message, const QString& path) {
    if (ok && !path.isEmpty())
        qCInfo(lc_main_window).noquote() << QStringLiteral("Auto backup completed: %1").arg(path);
    else if (!message.isEmpty())
        qCDebug(lc_main_window).noquote() << QStringLiteral("Auto backup skipped: %1").arg(message);
}

// ---------------------------------------------------------------------------
// Navigation

void MainWindow::_navigate(const QString& key, bool force_refresh) {
    // Brings the sidebar out and cancels a pending collapse, so the new selection can be seen. The
    // timer starts again when the cursor leaves the sidebar.
    if (_sidebar_mode == AUTO_MODE) {
        _hide_timer.stop();
        _expand_sidebar(false);
    }
    if (!_may_open(key))
        return;

    // Also asked when the key is that of the current page, because a forced refresh would reload
    // it. On refusal the highlight is put back, as a caller such as _on_create_center_requested
    // may have moved it already.
    if (!_may_leave_current_page()) {
        _sidebar->set_active(_current_key);
        return;
    }

    // The first visit builds the page and later visits reuse it with its state. A factory that
    // yields no widget is not remembered, so the old page stays and the next visit tries again.
    auto found = _pages.find(key);
    if (found == _pages.end()) {
        const auto factory = _page_factories.find(key);
        if (factory == _page_factories.end() || !factory->second)
            return;
        Page page = factory->second(_auth, _hooks);
        if (!page.widget)
            return;
        // The stack becomes the widget's parent and owner; _pages keeps a plain pointer to it.
        _stack->addWidget(page.widget);
        found = _pages.emplace(key, std::move(page)).first;
    }

    _stack->setCurrentWidget(found->second.widget);
    _current_key = key;
    _sidebar->set_active(key);

    // No reload will follow, so an overlay left by an earlier navigation whose reload is still
    // pending must be hidden here.
    if (!force_refresh || !found->second.refresh) {
        _hide_loading_overlay();
        return;
    }
    // Numbers each reload so that stale ones can be recognised. If page A is opened as 1 and page
    // B as 2 before the event loop runs, A's queued call finds 1 != 2 and does nothing, while B's
    // call reloads and hides the overlay.
    const int generation = ++_nav_generation;
    _loading_overlay->show();
    _loading_overlay->raise();
    // On screen before the reload blocks the GUI thread.
    _loading_overlay->repaint();
    // A zero timer lets the current click or signal finish before the reload starts. With this as
    // context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this, key, generation] { _deferred_refresh(key, generation); });
}

void MainWindow::_deferred_refresh(const QString& key, int generation) {
    // A later navigation owns the overlay.
    if (generation != _nav_generation || key != _current_key)
        return;
    const auto found = _pages.find(key);
    if (found == _pages.end()) {
        _hide_loading_overlay();
        return;
    }
    // Called from a timer, so an exception must be caught here: Qt does not support exceptions
    // that pass through its event loop.
    try {
        if (found->second.refresh)
            found->second.refresh();
    } catch (...) {
        qCCritical(lc_main_window).noquote() << QStringLiteral("Page refresh failed: %1: %2")
                                                    .arg(key, describe_exception(std::current_exception()));
        show_system_error(this);
    }
    // Checked again because the reload or the error box may have run an event loop in which the
    // user moved on; the overlay then belongs to the newer navigation.
    if (generation == _nav_generation)
        _hide_loading_overlay();
}

void MainWindow::_hide_loading_overlay() {
    _loading_overlay->hide();
}

// ---------------------------------------------------------------------------
// Session, campus and title

bool MainWindow::_may_open(const QString& key) const {
    // The centers page depends on the role alone; no permission opens it. The dashboard is open to
    // everybody, which initialize() relies on for its first page.
    if (key == CENTERS_KEY)
        return _auth.get_role() == UserRole::SUPER_ADMIN;
    if (key == DASHBOARD_KEY)
        return true;
    const MenuItem* item = find_menu_item(key);
    // A key without a menu item is used as the permission name itself.
    return _auth.has_permission(item ? item->permission : key);
}

// True when no page is open yet or the page has no confirm_leave; otherwise the page's own answer
// decides.
bool MainWindow::_may_leave_current_page() {
    const auto current = _pages.find(_current_key);
    return current == _pages.end() || !current->second.confirm_leave || current->second.confirm_leave();
}

void MainWindow::_logout() {
    if (!_may_leave_current_page())
        return;
    // Set before close(), so that closeEvent neither asks the page a second time nor logs out
    // again.
    _logging_out = true;
    _hide_timer.stop();
    _auth.logout(LogoutOptions{false});
    emit logged_out();
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Asks only when the user closes the window directly; after _logout() the question has already
    // been answered.
    if (_auth.is_logged_in() && !_logging_out && !_may_leave_current_page()) {
        event->ignore();
        return;
    }
    _hide_timer.stop();
    // The timers of a closed window must not act for a later session.
    _scheduler->stop();
    if (_auth.is_logged_in() && !_logging_out) {
        _logging_out = true;
        // A failing logout is logged and the window still closes.
        try {
            _auth.logout(LogoutOptions{false});
        } catch (...) {
            qCCritical(lc_main_window).noquote()
                << QStringLiteral("closeEvent failed: %1").arg(describe_exception(std::current_exception()));
        }
        // Queued, so the listeners hear of the logout after the close event has been handled, not
        // in the middle of it.
        QTimer::singleShot(0, this, [this] { emit logged_out(); });
    }
    event->accept();
}

// Title and sidebar are brought up to date first, then the open page is reloaded through _navigate
// so that it shows the new campus.
void MainWindow::_on_campus_changed() {
    _refresh_title_center_info();
    _sidebar->refresh();
    if (!_current_key.isEmpty())
        _navigate(_current_key, true);
}

void MainWindow::_on_create_center_requested() {
    _sidebar->set_active(CENTERS_KEY);
    _navigate(CENTERS_KEY, true);
    QTimer::singleShot(CREATE_CENTER_DIALOG_DELAY_MS, this, [this] {
        QWidget* centers = page(CENTERS_KEY);
        // The centers page may be missing if navigation was refused, and a factory may supply a
        // widget without this method. The lookup needs the exact signature, with parentheses, and
        // avoids a failed invokeMethod.
        if (centers && centers->metaObject()->indexOfMethod("open_create_dialog()") >= 0)
            QMetaObject::invokeMethod(centers, "open_create_dialog", Qt::DirectConnection);
    });
}

// Without a center id, or when the center cannot be read, the center block is hidden. A center
// with a blank name still shows, under the default name.
void MainWindow::_refresh_title_center_info() {
    std::optional<Document> center;
    if (!_auth.get_center_id().isEmpty()) {
        try {
            center = _auth.get_center();
        } catch (...) {
            // An unreadable center shows like none.
            center.reset();
        }
    }
    AppTitleBar::CenterInfo info;
    if (!center) {
        info.visible = false;
        _title_bar->set_center_info(info);
        return;
    }
    info.name = (*center)[u"name"].text().trimmed();
    if (info.name.isEmpty())
        info.name = DEFAULT_CENTER_NAME;
    info.address = (*center)[u"address"].text().trimmed();
    info.tax_code = (*center)[u"tax_code"].text().trimmed();
    info.logo_path = (*center)[u"logo_path"].text().trimmed();
    _title_bar->set_center_info(info);
}

// The sidebar is forced out before the tour starts, because the steps may point at its entries.
// While the tour overlay is visible, _collapse_sidebar_auto leaves it alone.
void MainWindow::_start_guided_tour(const QString& tour_id) {
    _hide_timer.stop();
    _expand_sidebar(true);
    _tours->start(tour_id);
}

QWidget* MainWindow::_find_tour_target(const QString& object_name) {
    // A null name would make findChild match any child widget, so an empty one is answered with no
    // target.
    if (object_name.isEmpty())
        return nullptr;
    // The four characters of the prefix are cut off to get the menu key: "nav_centers" becomes
    // "centers". The sidebar must show the entry before the tour can point at it.
    if (object_name.startsWith(u"nav_"))
        _sidebar->ensure_nav_visible(object_name.mid(4));
    return findChild<QWidget*>(object_name, Qt::FindChildrenRecursively);
}

// ---------------------------------------------------------------------------
// Window state and looks

void MainWindow::_toggle_maximize() {
    if (isMaximized())
        showNormal();
    else
        showMaximized();
    _title_bar->sync_maximize_state();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _title_bar->sync_maximize_state();
    apply_window_caption_color(this, Palette::current().PRIMARY_COLOR);
    _refresh_title_center_info();
}

// Catches state changes made by the window system, such as a snap or a restore from the task bar,
// which do not pass through _toggle_maximize.
void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        _title_bar->sync_maximize_state();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _refresh_round_overlays();
    if (!_sidebar_expanded && _reveal_strip->isVisibleTo(this))
        _place_reveal_strip();
}

// Must run again whenever a panel changes size or the sidebar comes or goes. A collapsed sidebar
// has width 0 and is skipped.
void MainWindow::_refresh_round_overlays() {
    const Palette& p = Palette::current();
    _content_shell->clearMask();
    attach_smooth_round(_content_shell, {16, p.SHELL_BG, p.BORDER_COLOR});
    _sidebar->clearMask();
    if (_sidebar->isVisibleTo(this) && _sidebar->width() > SIDEBAR_MIN_VISIBLE_WIDTH)
        attach_smooth_round(_sidebar, {16, p.SHELL_BG, std::nullopt});
}

void MainWindow::_schedule_round_overlays() {
    QTimer::singleShot(0, this, [this] { _refresh_round_overlays(); });
}

// ---------------------------------------------------------------------------
// Sidebar display modes

void MainWindow::apply_sidebar_mode(const std::optional<QString>& mode) {
    QString chosen = mode ? *mode : AppConfig::load()[u"sidebar_mode"].text();
    chosen = chosen.trimmed().toLower();
    if (chosen.isEmpty())
        chosen = FIXED_MODE;
    _sidebar_mode = chosen == AUTO_MODE ? AUTO_MODE : FIXED_MODE;

    _hide_timer.stop();
    if (_sidebar_mode == FIXED_MODE) {
        _reveal_strip->hide();
        _expand_sidebar(true);
    } else {
        _expand_sidebar(true);
        // Automatic mode also begins with the sidebar out, and hides it after this delay unless
        // the cursor is on it.
        _hide_timer.start(AUTO_HIDE_DELAY_MS);
    }
}

// An unforced call returns early when the sidebar is already at full width, so repeated mouse
// events do not queue new corner work. A forced call applies everything again.
void MainWindow::_expand_sidebar(bool forced) {
    if (!forced && _sidebar_expanded && _sidebar->width() >= SIDEBAR_WIDTH)
        return;
    _sidebar_expanded = true;
    _sidebar->setFixedWidth(SIDEBAR_WIDTH);
    _sidebar->show();
    _reveal_strip->hide();
    _schedule_round_overlays();
}

void MainWindow::_collapse_sidebar_auto() {
    if (_sidebar_mode != AUTO_MODE)
        return;
    // The sidebar stays while a tour may point into it.
    if (_tours && _tours->overlay()->isVisible())
        return;
    // The single-shot timer is spent at this point. If the cursor rests on the sidebar, its later
    // Leave event starts the timer anew.
    if (_cursor_over_sidebar() || _cursor_in_reveal_zone())
        return;
    _sidebar_expanded = false;
    _sidebar->setFixedWidth(0);
    _sidebar->hide();
    _place_reveal_strip();
    _reveal_strip->show();
    // The strip overlaps the content area and must lie above it to receive the cursor.
    _reveal_strip->raise();
    _schedule_round_overlays();
}

void MainWindow::_reveal_sidebar() {
    _hide_timer.stop();
    _expand_sidebar(false);
}

// Covers the left edge below the title bar. With a window height of 700 and a title bar of 40, it
// starts at y = 40 and is 660 high; the lower bound of 0 prevents a negative height.
void MainWindow::_place_reveal_strip() {
    const int top = _title_bar->height();
    _reveal_strip->setGeometry(0, top, REVEAL_WIDTH, std::max(0, height() - top));
}

// Works from the global cursor position, so it holds whichever child widget received the event.
// Both x = 0 and x = REVEAL_WIDTH count as inside.
bool MainWindow::_cursor_in_reveal_zone() const {
    const QPoint pos = mapFromGlobal(QCursor::pos());
    return pos.x() >= 0 && pos.x() <= REVEAL_WIDTH && pos.y() >= _title_bar->height();
}

bool MainWindow::_cursor_over_sidebar() const {
    if (!_sidebar->isVisible() || _sidebar->width() < SIDEBAR_MIN_VISIBLE_WIDTH)
        return false;
    return _sidebar->rect().contains(_sidebar->mapFromGlobal(QCursor::pos()));
}

// Watches without consuming: each path ends in the base class, so the widgets still receive their
// events. In fixed mode nothing else happens.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (_sidebar_mode != AUTO_MODE)
        return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (watched == _reveal_strip &&
        (type == QEvent::Enter || type == QEvent::HoverEnter || is_pointer_event(type))) {
        // Entering the strip is enough. The branch below covers moves reported by the other
        // watched widgets while the cursor is at the edge.
        _reveal_sidebar();
    } else if (is_pointer_event(type) && !_sidebar_expanded && _cursor_in_reveal_zone()) {
        _reveal_sidebar();
    }
    if (watched == _sidebar) {
        if (type == QEvent::Enter) {
            _hide_timer.stop();
            _expand_sidebar(false);
        } else if (type == QEvent::Leave) {
            // An open drop-down (the campus list) takes the cursor without leaving the sidebar.
            const bool popup_open = QApplication::activePopupWidget() != nullptr;
            // A running timer is left alone, so repeated Leave events do not push the collapse
            // further away.
            if (!popup_open && !_cursor_in_reveal_zone() && !_hide_timer.isActive())
                _hide_timer.start(LEAVE_HIDE_DELAY_MS);
        }
    }
    return QWidget::eventFilter(watched, event);
}
