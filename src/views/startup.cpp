#include "views/startup.h"

#include "access/session.h"
#include "config/app_config.h"
#include "config/settings.h"
#include "db/connection.h"
#include "db/local/sqlite_store.h"
#include "diagnostics/crash_log.h"
#include "diagnostics/logging.h"
#include "files/file_manager.h"
#include "jobs/background_jobs.h"
#include "services/auth_service.h"
#include "services/background_worker.h"
#include "services/backup_service.h"
#include "services/settings_service.h"
#include "services/sqlite_sync_service.h"
#include "sync/gateway_client.h"
#include "views/data_folder_dialog.h"
#include "views/login/login_view.h"
#include "views/main_window.h"
#include "views/setup/setup_wizard.h"
#include "widgets/application.h"
#include "widgets/branding.h"
#include "widgets/dialog_utils.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"

#include <QEventLoopLocker>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QSplashScreen>
#include <QTranslator>

#include <memory>
#include <optional>

namespace startup {

TESMORA_LOGGING_CATEGORY(lc_startup_language, "tesmora.startup")

namespace {

// Qt's own dialogs (the file choosers and their buttons) speak Vietnamese
// where the system ships Qt's Vietnamese translation; elsewhere they stay in
// English and the log says why.
void install_qt_translation(QApplication& app) {
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QLocale(QLocale::Vietnamese, QLocale::Vietnam), QStringLiteral("qtbase"),
                         QStringLiteral("_"), folder)) {
        QApplication::installTranslator(translator);
        return;
    }
    delete translator;
    qCInfo(lc_startup_language).noquote()
        << QStringLiteral(
               "Qt's Vietnamese translation (qtbase_vi.qm) is not in %1; Qt's own dialogs stay in English")
               .arg(folder);
}

StepHook& step_hook() {
    static StepHook hook;
    return hook;
}

void run_step_hook(const QString& step) {
    if (const auto& hook = step_hook())
        hook(step);
}

// The trail is a diagnostic aid: a program folder that cannot be written must
// not change what start-up does.
void trail(const QString& text) {
    try {
        write_crash_log(text);
    } catch (...) {
    }
}

QString current_error() {
    return describe_exception(std::current_exception());
}

void close_connection_quietly() {
    try {
        close_connection();
    } catch (...) {
    }
}

// Jobs write into the stores, so they are stopped and joined before the
// stores close. One that is still running when the wait ends keeps the
// stores open: the process ends around it, which the local copy survives,
// while closing them under it would free what it is writing through.
void shut_down_stores() {
    bool jobs_ended = false;
    try {
        jobs_ended = stop_background_jobs(5000) && wait_for_detached_background_workers(5000);
    } catch (...) {
    }
    if (!jobs_ended) {
        qCWarning(lc_app, "Background work still running at exit: the stores are left open");
        return;
    }
    try {
        shutdown_connection();
    } catch (...) {
    }
    try {
        close_sqlite();
    } catch (...) {
    }
}

void close_splash(const std::unique_ptr<QSplashScreen>& splash) {
    if (splash)
        splash->close();
}

// A local copy that cannot be opened counts as holding no accounts.
bool local_data_ready() {
    try {
        return SqliteSyncService::local_ready();
    } catch (...) {
        return false;
    }
}

QString gateway_hint() {
    try {
        if (has_internet(2.0) && gateway_reachable(3.0))
            return GATEWAY_HINT;
    } catch (...) {
    }
    return {};
}

void prompt_data_folder_without_parent() {
    SettingsService settings;
    DataFolderDialog::prompt_if_needed(nullptr, settings);
}

// The main window and the login screen take turns. While a main window
// exists the event loop is held open: the login screen is hidden then, and
// closing the main window would otherwise count as closing the last window
// before the login screen is back.
class UiLoop {
public:
    explicit UiLoop(AuthService& auth) : _auth(auth), _login(auth) {
        QObject::connect(&_login, &LoginView::login_success, &_login, [this] { _on_login_success(); });
    }

    ~UiLoop() {
        if (_main_window) {
            QObject::disconnect(_main_window, nullptr, &_login, nullptr);
            _main_window->close();
            delete _main_window;
        }
    }

    void start(bool allow_auto_login) {
        if (allow_auto_login && is_online_mode()) {
            if (!_login.try_auto_login()) {
                _login.showMaximized();
                _login.set_focus();
            }
            return;
        }
        _login.showMaximized();
        _login.set_focus();
    }

private:
    void _on_login_success() {
        MainWindow* window = nullptr;
        try {
            _login.hide();
            _hold.emplace();
            window = new MainWindow(_auth);
            _main_window = window;
            QObject::connect(window, &MainWindow::logged_out, &_login,
                             [this, window] { _on_logged_out(window); });
            if (window->initialize()) {
                window->showMaximized();
                return;
            }
            // Closing the window signs the user out; the login screen takes over here.
            QObject::disconnect(window, nullptr, &_login, nullptr);
            window->close();
            _forget_main_window();
            _show_login_again();
        } catch (...) {
            const QString error = current_error();
            qCCritical(lc_app).noquote() << QStringLiteral("Login success / main window failed: ") + error;
            trail(QStringLiteral("Login success failed"));
            if (window) {
                try {
                    QObject::disconnect(window, nullptr, &_login, nullptr);
                    window->close();
                } catch (...) {
                }
            }
            _forget_main_window();
            show_system_error(nullptr);
            _show_login_again();
        }
    }

    void _on_logged_out(MainWindow* window) {
        if (_main_window != window)
            return;
        _forget_main_window();
        _show_login_again();
    }

    void _forget_main_window() {
        if (_main_window) {
            QObject::disconnect(_main_window, nullptr, &_login, nullptr);
            // It may be in the middle of its own close event.
            _main_window->deleteLater();
        }
        _main_window = nullptr;
    }

    void _show_login_again() {
        _login.showMaximized();
        _login.clear_fields();
        _login.set_focus();
        _hold.reset();
    }

    AuthService& _auth;
    LoginView _login;
    QPointer<MainWindow> _main_window;
    std::optional<QEventLoopLocker> _hold;
};

// Steps after the connection loop; anything they throw sends start-up down
// the local fallback.
int run_online_or_local(QApplication& app, bool online, std::unique_ptr<QSplashScreen>& splash,
                        std::unique_ptr<AuthService>& auth) {
    QCoreApplication::processEvents();

    if (online) {
        try {
            ensure_indexes();
        } catch (...) {
            // The operator reads the trail: it names the indexes that are missing or were kept as they were.
            const QString error = QStringLiteral("ensure_indexes failed: ") + current_error();
            qCCritical(lc_app).noquote() << error;
            trail(error);
        }
    }

    auth = std::make_unique<AuthService>();
    run_step_hook(QStringLiteral("auth_service"));

    const Settings& config = settings();
    if (online && config.SUPER_ADMIN_DEV_ENABLED) {
        try {
            auth->seed_super_admin(config.DEFAULT_SUPER_ADMIN_USERNAME, config.DEFAULT_SUPER_ADMIN_PASSWORD);
        } catch (...) {
            qCCritical(lc_app).noquote() << QStringLiteral("seed_super_admin failed: ") + current_error();
        }
    }

    const bool folder_configured = FileManager::instance().is_configured();
    if (online && !AppConfig::is_setup_completed()) {
        close_splash(splash);
        SetupWizard wizard;
        if (MessageBoxSeam::run(wizard) != QDialog::Accepted) {
            close_connection_quietly();
            return 0;
        }
    } else if (online && !folder_configured) {
        close_splash(splash);
        SettingsService settings_service;
        if (!DataFolderDialog::prompt_if_needed(nullptr, settings_service)) {
            close_connection_quietly();
            return 0;
        }
    } else if (!online && !folder_configured) {
        close_splash(splash);
        prompt_data_folder_without_parent();
    }

    close_splash(splash);
    return _run_ui(app, *auth, online);
}

int fall_back_to_local(QApplication& app, const QString& error, std::unique_ptr<QSplashScreen>& splash) {
    close_splash(splash);
    trail(QStringLiteral("Startup error: ") + error);
    qCCritical(lc_app).noquote() << QStringLiteral("Startup error — falling back to local login: ") + error;
    show_system_error(nullptr);
    try {
        _enter_local_mode(QStringLiteral("startup exception: ") + error);
        _show_offline_startup_notice(STARTUP_FALLBACK_DETAIL);
        AuthService auth;
        if (!FileManager::instance().is_configured())
            prompt_data_folder_without_parent();
        return _run_ui(app, auth, false);
    } catch (...) {
        trail(QStringLiteral("Local login fallback failed: ") + current_error());
        show_system_error(nullptr);
        close_connection_quietly();
        return 1;
    }
}

}  // namespace

void set_startup_step_hook(StepHook hook) {
    step_hook() = std::move(hook);
}

void _enter_local_mode(const QString& reason) {
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    close_connection_quietly();
    if (!reason.isEmpty())
        trail(QStringLiteral("Enter local mode: ") + reason);
}

bool _show_offline_startup_notice(const QString& detail) {
    QString body = detail.trimmed();
    if (body.isEmpty())
        body = NO_INTERNET_MESSAGE;
    const QString hint = local_data_ready() ? LOCAL_DATA_HINT : NO_LOCAL_DATA_HINT + gateway_hint();
    const QString title = body == NO_INTERNET_MESSAGE ? NO_INTERNET_TITLE : SERVER_UNREACHABLE_TITLE;

    // Escape and the window's close button count as going on without the server.
    return choose_in_warning(nullptr, title, body + QStringLiteral("\n\n") + hint,
                             {OFFLINE_NOTICE_RETRY, OFFLINE_NOTICE_CONTINUE}, 1) == 0;
}

int _run_ui(QApplication& app, AuthService& auth, bool allow_auto_login) {
    int code = 0;
    {
        UiLoop loop(auth);
        loop.start(allow_auto_login);
        code = app.exec();
    }
    // Main windows forgotten during the last turn of the loop are still queued for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}

int main_sequence(int& argc, char** argv) {
    // The session outlives every window and store: made first, removed after
    // the stores close. One that is already installed is reused.
    std::shared_ptr<Session> owned_session;
    if (!Session::current()) {
        owned_session = std::make_shared<Session>();
        Session::install(owned_session);
    }

    trail(STARTUP_TRAIL_TEXT);
    setup_logging();
    SqliteSyncService::install_as_background_sync();
    install_center_auto_backup();

    std::unique_ptr<Application> owned_app;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        configure_application_display();
        owned_app = std::make_unique<Application>(argc, argv);
        app = owned_app.get();
    }
    app->setApplicationName(APP_TITLE);
    install_qt_translation(*app);

    load_saved_theme();
    apply_light_theme(app);
    apply_app_icon(*app);
    app->setStyleSheet(global_style());
    install_system_error_presenter();
    // The main window expects the prompt to store the folder it hands back.
    MainWindow::set_data_folder_prompt([](QWidget* parent) -> QString {
        SettingsService settings;
        if (!DataFolderDialog::prompt_if_needed(parent, settings))
            return {};
        return settings.get_data_folder();
    });

    std::unique_ptr<QSplashScreen> splash = create_splash_screen(*app);

    bool online = false;
    QString offline_detail = NO_INTERNET_MESSAGE;
    while (true) {
        try {
            const ConnectionCheck check = check_connection(3);
            online = check.ok;
            offline_detail = check.message;
        } catch (...) {
            const QString error = current_error();
            qCCritical(lc_app).noquote() << QStringLiteral("check_connection crashed: ") + error;
            trail(QStringLiteral("check_connection crashed: ") + error);
            online = false;
            offline_detail = NO_INTERNET_MESSAGE;
        }
        if (online) {
            set_runtime_mode(RuntimeMode::ONLINE);
            break;
        }
        splash->hide();
        if (_show_offline_startup_notice(offline_detail)) {
            close_connection();
            set_runtime_mode(RuntimeMode::ONLINE);
            splash->show();
            QCoreApplication::processEvents();
            continue;
        }
        _enter_local_mode(offline_detail.isEmpty() ? QStringLiteral("mongo unavailable") : offline_detail);
        break;
    }

    int code = 0;
    std::unique_ptr<AuthService> auth;
    try {
        code = run_online_or_local(*app, online, splash, auth);
    } catch (...) {
        code = fall_back_to_local(*app, current_error(), splash);
    }
    splash.reset();
    shut_down_stores();
    auth.reset();
    if (owned_session)
        Session::install(nullptr);
    return code;
}

}  // namespace startup
