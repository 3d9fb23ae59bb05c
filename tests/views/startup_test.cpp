/*
 * Runs the program's real start sequence inside the test process against the fixture's server, and
 * checks which screens and boxes appear, what the crash log records and which code comes back. The
 * sequence blocks in its event loop, so faults, queued box answers and a UiWatcher must be in
 * place before it is called. The watcher notes the first screen, runs the test's check while that
 * screen is up, and ends the loop. Settings, hooks and overrides belong to the whole process, so
 * SetUp and TearDown put them back around each test.
 */
#include "views/startup.h"

#include "config/app_config.h"
#include "config/settings.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "diagnostics/crash_log.h"
#include "diagnostics/logging.h"
#include "files/file_manager.h"
#include "support/automatic_dialogs.h"
#include "support/seams.h"
#include "support/server_fixture.h"
#include "views/data_folder_dialog.h"
#include "views/login/login_view.h"
#include "views/main_window.h"
#include "views/setup/setup_wizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// Expected twice: as the start of the notice and, word for word, as the reason for local mode in
// the crash log.
const QString NOT_CONFIGURED =
    QStringLiteral("Chưa cấu hình kết nối cơ sở dữ liệu.\nLiên hệ quản trị viên phần mềm.");
// Follows the main message after a blank line. The hyphen in "Wi-Fi" is the non-breaking one,
// U+2011, and a plain hyphen would not compare equal.
const QString NO_LOCAL_DATA_HINT = QStringLiteral(
    "Máy này chưa có dữ liệu local đồng bộ.\nMáy mới: đăng nhập tài khoản trung tâm để đồng bộ lần đầu.\n"
    "Gợi ý: thử hotspot 4G nếu Wi\u2011Fi chặn MongoDB.");
// These two are button labels, and a queued answer has to match one exactly; an answer that names
// no button makes the notice fail.
const QString RETRY = QStringLiteral("Thử lại");
const QString GO_ON = QStringLiteral("Tiếp tục / Đăng nhập");

// What the UI loop showed when the test ended it.
struct UiSeen {
    bool login = false;        // the login screen was on screen
    bool main_window = false;  // a main window was on screen
};

// Ends the event loop of the code under test as soon as the login screen or
// a main window is on screen, after running `check`; a loop that shows
// neither ends after a while with code 99, so a test never hangs.
class UiWatcher {
public:
    // Create it before the code under test runs. The timer fires only once an event loop turns,
    // but the deadline counts from here, so slow work before the loop uses up part of it.
    explicit UiWatcher(std::function<void()> check = {}) : _check(std::move(check)) {
        // The connection goes away with _poll, a member, so the captured pointer is not used after
        // the watcher is destroyed.
        QObject::connect(&_poll, &QTimer::timeout, [this] { _look(); });
        _poll.start(10);
        _deadline.start();
    }

    // Read by the tests once the loop has ended; the flags are only ever raised, so a new run
    // needs a new watcher.
    UiSeen seen;

private:
    void _look() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Qt lists hidden top-level widgets too, and a window that exists but is not shown
            // must not count as seen.
            if (!widget->isVisible())
                continue;
            if (qobject_cast<LoginView*>(widget))
                seen.login = true;
            if (qobject_cast<MainWindow*>(widget))
                seen.main_window = true;
        }
        if (seen.login || seen.main_window) {
            // Polling stops before the check runs, so the check is called once even if it lets
            // events through.
            _poll.stop();
            if (_check)
                _check();
            // The check has already run at this point, while the screen was up; the mode and the
            // session may change once the loop ends. The code 0 is what the tests expect back from
            // a normal start.
            QCoreApplication::exit(0);
        } else if (_deadline.elapsed() > 20000) {
            // Reached after 20000 ms without either screen. The code 99 then fails the test's
            // comparison with the expected result.
            _poll.stop();
            QCoreApplication::exit(99);
        }
    }

    std::function<void()> _check;
    QTimer _poll;
    QElapsedTimer _deadline;
};

class StartupTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // Cleared before load_settings, so that values from the developer's own environment cannot
        // seed an operator in these tests.
        qunsetenv("DEFAULT_SUPER_ADMIN_USERNAME");
        qunsetenv("DEFAULT_SUPER_ADMIN_PASSWORD");
        // False means a development run; the tests that need a packaged one set it themselves.
        set_frozen_runtime_override(false);
        load_settings();
        startup::set_startup_step_hook({});
        // Every folder chooser is cancelled unless a test answers it.
        set_folder_chooser([](QWidget*, const QString&, const QString&) { return QString(); });
        // The name belongs to the process and a start may change it, so it is kept here for
        // TearDown to restore.
        _app_name = QCoreApplication::applicationName();
    }

    void TearDown() override {
        QCoreApplication::setApplicationName(_app_name);
        startup::set_startup_step_hook({});
        MainWindow::set_data_folder_prompt({});
        set_folder_chooser({});
        qunsetenv("DEFAULT_SUPER_ADMIN_USERNAME");
        qunsetenv("DEFAULT_SUPER_ADMIN_PASSWORD");
        // An empty value takes the override away altogether, unlike the false that SetUp sets.
        set_frozen_runtime_override(std::nullopt);
        shutdown_logging();
        ServerTest::TearDown();
    }

    // Calls the start sequence as main would and returns its exit code once the UI loop has ended.
    // The arrays are static and writable because argv is a list of plain char pointers that Qt may
    // go on using, and it ends with a null pointer as in a real main.
    static int run_main_sequence() {
        static char arg0[] = "tesmora";
        static char* argv[] = {arg0, nullptr};
        int argc = 1;
        return startup::main_sequence(argc, argv);
    }

    // The order matters: the variable goes first, then the settings are read without it, and last
    // the connection state is dropped so that the next start does not go on with what it knew
    // before.
    static void forget_connection_string() {
        qunsetenv("MONGODB_URI");
        load_settings();
        reset_connection_state();
    }

    // Puts a start past both the setup wizard and the folder prompt, so that the boxes a test
    // counts come from the step under test. A failed ASSERT in here leaves this helper and not the
    // calling test.
    void complete_setup() {
        AppConfig::mark_setup_completed();
        ASSERT_TRUE(FileManager::instance().set_data_folder(root() + QStringLiteral("/data")).ok);
    }

    // Returns the whole crash log as text, or an empty string when it cannot be opened, for
    // example because nothing has been written yet.
    static QString trail() {
        QFile file(crash_log_path());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    // A reference to the live record, not a copy: it grows as boxes open and is emptied by a
    // reset.
    static const std::vector<MessageBoxSeam::Shown>& boxes() { return MessageBoxSeam::shown(); }

private:
    QString _app_name;
};

TEST_F(StartupTest, WithoutConnectionStringTheNoticeOffersLocalModeAndEscapeTakesIt) {
    // Escape and "Tiếp tục / Đăng nhập" both continue on the local copy.
    for (const QString& answer : {MessageBoxSeam::DISMISS, GO_ON}) {
        SCOPED_TRACE(answer.toStdString());
        // The log and the recorded boxes are cleared in each round, so the second answer cannot
        // pass on traces of the first.
        QFile::remove(crash_log_path());
        MessageBoxSeam::reset();
        // Set again after the reset, so that a box without a queued answer is dismissed and does
        // not wait for a user.
        MessageBoxSeam::set_automatic(true);
        forget_connection_string();
        MessageBoxSeam::set_next_answer(answer);

        bool local_at_login = false;
        // The mode is read while the login screen is up, not after the sequence has returned.
        UiWatcher watcher([&] { local_at_login = is_local_mode(); });
        EXPECT_EQ(run_main_sequence(), 0);

        EXPECT_TRUE(watcher.seen.login);
        EXPECT_TRUE(local_at_login);
        ASSERT_FALSE(boxes().empty());
        // The connection notice comes first; others may follow, as no data folder is set here.
        const MessageBoxSeam::Shown& notice = boxes().front();
        EXPECT_EQ(notice.kind, MessageBoxSeam::Kind::Warning);
        EXPECT_EQ(notice.title, QStringLiteral("Không kết nối được máy chủ"));
        EXPECT_EQ(notice.text, NOT_CONFIGURED + QStringLiteral("\n\n") + NO_LOCAL_DATA_HINT);
        EXPECT_EQ(notice.answer, answer);

        const QString written = trail();
        EXPECT_TRUE(written.contains(QStringLiteral("Tesmora startup\n"))) << written.toStdString();
        // The log entry gives the same reason that the user was shown, without the hint about
        // local data.
        EXPECT_TRUE(written.contains(QStringLiteral("Enter local mode: ") + NOT_CONFIGURED))
            << written.toStdString();
        EXPECT_FALSE(auth.is_logged_in());
    }
}

TEST_F(StartupTest, RetryRunsTheWholeCheckAgainUntilTheServerAnswers) {
    complete_setup();
    // The first check fails; its classification probes the Internet, and by
    // then the server is back, so only the retry can find it.
    FileServerFaults::refuse_connections(true);
    // Stands in for the Internet probe. It brings the server back as a side effect, and its false
    // result is what makes the notice say that there is no Internet.
    set_reachable([](const QString&, int) {
        FileServerFaults::refuse_connections(false);
        return false;
    });
    MessageBoxSeam::set_next_answer(RETRY);

    bool online_at_login = false;
    UiWatcher watcher([&] { online_at_login = is_online_mode(); });
    EXPECT_EQ(run_main_sequence(), 0);

    EXPECT_TRUE(watcher.seen.login);
    EXPECT_TRUE(online_at_login);
    // One box in all: the retry found the server, and with setup complete nothing else asks.
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, QStringLiteral("Không có Internet"));
    EXPECT_TRUE(boxes()[0].text.startsWith(NO_INTERNET_MESSAGE + QStringLiteral("\n\n")));
    // Three tries that were refused, then the retry's first try.
    EXPECT_EQ(FileServerFaults::pings(), 4);
    // A retry that succeeds must leave no trace of local mode.
    EXPECT_FALSE(trail().contains(QStringLiteral("Enter local mode")));
}

TEST_F(StartupTest, AnIndexThatCannotBeRebuiltIsNamedInTheTrailAndKept) {
    complete_setup();
    // Two sessions of one class share a number under an older, looser index
    // (in place of the one the program makes).
    const std::shared_ptr<Collection> sessions =
        server_collection(QStringLiteral("class_curriculum_sessions"));
    // The unique index has to go before the two equal rows are inserted, as it would refuse the
    // second one.
    sessions->drop_index(QStringLiteral("curriculum_class_session_unique"));
    const ObjectId klass = ObjectId::generate();
    sessions->insert_many(
        {Document{{QStringLiteral("class_id"), klass}, {QStringLiteral("session_number"), 1}},
         Document{{QStringLiteral("class_id"), klass}, {QStringLiteral("session_number"), 1}}});
    // Takes the name of the index just dropped but leaves uniqueness unset, so it can be built
    // over the duplicates. A unique one cannot, which is the failure this test needs.
    IndexModel loose;
    loose.keys = {{QStringLiteral("class_id"), 1}, {QStringLiteral("session_number"), 1}};
    loose.name = QStringLiteral("curriculum_class_session_unique");
    sessions->create_index(loose);

    UiWatcher watcher;
    // The index failure is logged and the start goes on to the login screen with code 0.
    EXPECT_EQ(run_main_sequence(), 0);

    EXPECT_TRUE(watcher.seen.login);
    const QString written = trail();
    EXPECT_TRUE(written.contains(QStringLiteral("ensure_indexes failed: ")) &&
                written.contains(QStringLiteral("class_curriculum_sessions.curriculum_class_session_unique")))
        << written.toStdString();
    // Adds one for each index with that name, so 1 means that the old index is still there after
    // the failed rebuild, and not doubled.
    qsizetype kept = 0;
    for (const Document& index : sessions->list_indexes())
        kept += index.string("name") == u"curriculum_class_session_unique";
    EXPECT_EQ(kept, 1);
}

TEST_F(StartupTest, EveryRetryRunsTheFullCheck) {
    complete_setup();
    // The server stays away for the whole run, unlike in the single retry test above.
    FileServerFaults::refuse_connections(true);
    // Answers are used in the order they are queued: two retries, then on to local mode.
    MessageBoxSeam::set_next_answer(RETRY);
    MessageBoxSeam::set_next_answer(RETRY);
    MessageBoxSeam::set_next_answer(GO_ON);

    UiWatcher watcher;
    EXPECT_EQ(run_main_sequence(), 0);

    EXPECT_TRUE(watcher.seen.login);
    EXPECT_TRUE(is_local_mode());
    ASSERT_EQ(boxes().size(), 3u);
    // Three checks with three tries each give 9. A retry that tried just once would give 5.
    EXPECT_EQ(FileServerFaults::pings(), 9);
    // Each check logs its third failure, so three entries show that none of them stopped early.
    EXPECT_EQ(trail().count(QStringLiteral("Mongo ping fail try 3: ")), 3);
}

TEST_F(StartupTest, RememberedSignInIsTriedOnlyOnlineAndWhenAllowed) {
    complete_setup();
    const QString center = add_center(QStringLiteral("Trung tâm Ánh Dương"));
    add_user(QStringLiteral("lan"), UserRole::CENTER_ADMIN, center);
    // Leaves a remembered sign-in behind. The logout that follows must not remove it, since the
    // first case below signs in from it.
    sign_in(QStringLiteral("lan"), /*remember=*/true);
    auth.logout();

    struct Case {
        const char* name;
        RuntimeMode mode;
        bool allow_auto_login;
        bool signs_in;
    };
    // The first case meets both conditions, and each of the others drops one of them.
    const Case cases[] = {
        {"online and allowed", RuntimeMode::ONLINE, true, true},
        {"local mode", RuntimeMode::LOCAL_SQLITE, true, false},
        {"not allowed", RuntimeMode::ONLINE, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_runtime_mode(c.mode);
        // A new session for each case, so a login from the round before cannot count as an
        // automatic one.
        AuthService session;
        bool signed_in = false;
        UiWatcher watcher([&] { signed_in = session.is_logged_in(); });
        // Calls the UI step directly, past the connection check, which would otherwise choose the
        // mode itself.
        EXPECT_EQ(startup::_run_ui(*qApp, session, c.allow_auto_login), 0);
        EXPECT_EQ(signed_in, c.signs_in);
        // A session that was restored goes straight to the main window; otherwise the login screen
        // comes first.
        EXPECT_EQ(watcher.seen.main_window, c.signs_in);
        // The mode is shared by the whole process, so the local case must not leak into the next
        // round.
        set_runtime_mode(RuntimeMode::ONLINE);
    }
}

TEST_F(StartupTest, FirstOnlineStartRunsTheSetupAndEndsWhenItIsCancelled) {
    const QString folder = root() + QStringLiteral("/data");
    // Drives the real wizard once its modal loop runs: closes it, or goes
    // through every step without shortcuts.
    const auto drive_wizard = [&](bool finish) {
        MessageBoxSeam::reset();
        // The hook outlives this call, so it copies the flag and the folder; a reference to the
        // parameter would dangle by the time a dialog opens.
        MessageBoxSeam::set_open_hook([finish, folder](QDialog& dialog) {
            auto* wizard = qobject_cast<SetupWizard*>(&dialog);
            // The hook is called for other dialogs too, and those are left alone.
            if (!wizard)
                return;
            // Whatever opens after the wizard is dismissed, never waited on.
            MessageBoxSeam::set_automatic(true);
            // The hook runs before the wizard's own loop, so the clicks are put off until that
            // loop turns. With the wizard as context, the call is dropped if the wizard is gone by
            // then.
            QTimer::singleShot(0, wizard, [wizard, finish, folder] {
                if (!finish) {
                    wizard->reject();
                    return;
                }
                // One button moves through all the steps, and each field is set just before the
                // click that leaves its page. The fourth click completes the wizard.
                auto* next = wizard->findChild<QPushButton*>(QStringLiteral("setupNextButton"));
                next->click();
                wizard->findChild<QLineEdit*>(QStringLiteral("setupFolderEdit"))->setText(folder);
                next->click();
                // Both boxes are cleared so that the test puts no shortcuts on the machine it runs
                // on.
                wizard->findChild<QCheckBox*>(QStringLiteral("setupDesktopCheck"))->setChecked(false);
                wizard->findChild<QCheckBox*>(QStringLiteral("setupMenuCheck"))->setChecked(false);
                next->click();
                next->click();
            });
        });
    };
    // Recognises the wizard by its full window title, with the en dash after the program's name.
    const auto wizard_shown = [] {
        for (const auto& shown : boxes()) {
            if (shown.title == APP_TITLE + QStringLiteral(" – Cài đặt"))
                return true;
        }
        return false;
    };

    struct Case {
        const char* name;
        bool finish;
    };
    // Cancelled twice: setup stays not completed, so the wizard comes back.
    const Case cases[] = {{"cancelled", false}, {"cancelled again", false}, {"finished", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Done in each round because it also empties the recorded boxes, which wizard_shown reads.
        drive_wizard(c.finish);
        UiWatcher watcher;
        EXPECT_EQ(run_main_sequence(), 0);

        EXPECT_TRUE(wizard_shown());
        // A cancelled wizard ends the program before the login screen, still with code 0, and
        // leaves neither the completed mark nor a folder behind.
        EXPECT_EQ(watcher.seen.login, c.finish);
        EXPECT_EQ(AppConfig::is_setup_completed(), c.finish);
        EXPECT_EQ(FileManager::instance().is_configured(), c.finish);
    }

    // Reads the file itself, since the checks above go through the classes that wrote it.
    QFile file(AppConfig::config_path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(config.value(QStringLiteral("setup_completed")), QJsonValue(true));
    // The path is cleaned before comparing, because the stored text may be written differently and
    // still name the same folder.
    EXPECT_EQ(QDir::cleanPath(config.value(QStringLiteral("data_folder")).toString()), folder);
    // True although both shortcut boxes were cleared, so it does not mean that a shortcut exists.
    EXPECT_EQ(config.value(QStringLiteral("shortcuts_created")), QJsonValue(true));

    // Setup done: the next start goes straight to the login screen.
    drive_wizard(true);
    MessageBoxSeam::set_automatic(true);
    UiWatcher watcher;
    EXPECT_EQ(run_main_sequence(), 0);
    EXPECT_TRUE(watcher.seen.login);
    EXPECT_FALSE(wizard_shown());
}

TEST_F(StartupTest, OnlineWithoutDataFolderEndsWhenThePromptIsRefused) {
    // Marks setup as done without choosing a folder, so the prompt comes up and not the wizard.
    // SetUp's chooser then answers it with no folder.
    AppConfig::mark_setup_completed();
    UiWatcher watcher;
    EXPECT_EQ(run_main_sequence(), 0);
    // Online, a data folder is a condition for going on: the program ends with code 0 before any
    // login screen.
    EXPECT_FALSE(watcher.seen.login);
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].title, QStringLiteral("Thiết lập thư mục dữ liệu"));
    EXPECT_EQ(boxes()[1].title, QStringLiteral("Bắt buộc"));
}

TEST_F(StartupTest, LocalModeOpensTheLoginScreenEvenWhenTheFolderPromptIsRefused) {
    forget_connection_string();
    // Answers the connection notice. The folder prompt after it has no queued answer and is
    // dismissed.
    MessageBoxSeam::set_next_answer(GO_ON);
    UiWatcher watcher;
    EXPECT_EQ(run_main_sequence(), 0);
    // The same refusal that ends an online start does not stop a local one.
    EXPECT_TRUE(watcher.seen.login);
    ASSERT_EQ(boxes().size(), 3u);
    EXPECT_EQ(boxes()[1].title, QStringLiteral("Thiết lập thư mục dữ liệu"));
}

TEST_F(StartupTest, DevelopmentRunSeedsTheOperatorAndPackagedRunNever) {
    complete_setup();
    qputenv("DEFAULT_SUPER_ADMIN_USERNAME", "admin");
    qputenv("DEFAULT_SUPER_ADMIN_PASSWORD", "phattrien-2024");
    // The packaged round goes first: the operator that the development round creates stays on the
    // server and would spoil the check for none.
    for (const bool packaged : {true, false}) {
        SCOPED_TRACE(packaged ? "packaged" : "development");
        set_frozen_runtime_override(packaged);
        // The settings are read again for the new override, and the connection state is dropped so
        // that the second start goes through its server work afresh.
        load_settings();
        reset_connection_state();

        UiWatcher watcher;
        EXPECT_EQ(run_main_sequence(), 0);
        EXPECT_TRUE(watcher.seen.login);
        // Asks the server itself, so the count does not depend on what the program believes it
        // seeded.
        const auto admins = server_collection(QStringLiteral("users"))
                                ->find(Document{{QStringLiteral("username"), QStringLiteral("admin")}});
        EXPECT_EQ(admins.size(), packaged ? 0u : 1u);
        // Setup done and a data folder there: neither the wizard nor the prompt.
        EXPECT_TRUE(boxes().empty());
    }
}

TEST_F(StartupTest, StartupErrorFallsBackToLocalLogin) {
    complete_setup();
    // Fails at one named step and lets the others pass, so the connection check has already
    // succeeded when the error comes.
    startup::set_startup_step_hook([](const QString& step) {
        if (step == QStringLiteral("auth_service"))
            throw std::runtime_error("service unavailable");
    });

    bool local_at_login = false;
    UiWatcher watcher([&] { local_at_login = is_local_mode(); });
    EXPECT_EQ(run_main_sequence(), 0);

    EXPECT_TRUE(watcher.seen.login);
    EXPECT_TRUE(local_at_login);
    // The system error box comes first, then the notice about local mode. Neither has a queued
    // answer, and dismissing the notice continues locally.
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].kind, MessageBoxSeam::Kind::Critical);
    EXPECT_EQ(boxes()[0].title, QStringLiteral("Thông báo"));
    EXPECT_EQ(boxes()[1].title, QStringLiteral("Không kết nối được máy chủ"));
    EXPECT_TRUE(boxes()[1].text.startsWith(
        QStringLiteral("Không khởi tạo được kết nối máy chủ. Chuyển sang chế độ local.\n\n")));
    const QString written = trail();
    EXPECT_TRUE(written.contains(QStringLiteral("Startup error: "))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("service unavailable")));
    // The reason in the log marks a start that broke, as opposed to a server that did not answer.
    EXPECT_TRUE(written.contains(QStringLiteral("Enter local mode: startup exception: ")));
}

TEST_F(StartupTest, FailedLocalFallbackEndsWithCodeOne) {
    complete_setup();
    // Throws at whichever step comes first, so the sequence fails before it gets anywhere.
    startup::set_startup_step_hook([](const QString&) { throw std::runtime_error("first failure"); });
    // The system error box is dismissed; an answer that names no button
    // makes the fallback's notice itself fail.
    MessageBoxSeam::set_next_answer(MessageBoxSeam::DISMISS);
    MessageBoxSeam::set_next_answer(QStringLiteral("không có nút này"));

    UiWatcher watcher;
    // With the fallback failed as well there is nothing left to open, and the code tells this
    // apart from a normal end.
    EXPECT_EQ(run_main_sequence(), 1);
    EXPECT_FALSE(watcher.seen.login);
    EXPECT_TRUE(trail().contains(QStringLiteral("Local login fallback failed: ")));
    // The system error box once for each failure.
    int system_errors = 0;
    // Counted by title, because the notice that failed may be among the recorded boxes too.
    for (const auto& shown : boxes())
        system_errors += shown.title == QStringLiteral("Thông báo") ? 1 : 0;
    EXPECT_EQ(system_errors, 2);
}

// Signs in through the login screen's signal, then closes or refuses the main
// window; the loop must bring the login screen back and keep running.
TEST_F(StartupTest, LoginScreenReturnsAfterTheMainWindowClosesOrIsRefused) {
    const QString center = add_center(QStringLiteral("Trung tâm Ánh Dương"));
    add_user(QStringLiteral("lan"), UserRole::CENTER_ADMIN, center);
    // Refused first: once a folder is set it stays set.
    for (const bool folder_configured : {false, true}) {
        SCOPED_TRACE(folder_configured ? "main window closed" : "data folder refused");
        if (folder_configured)
            complete_setup();
        // Asked for a missing folder, the user chooses none.
        MainWindow::set_data_folder_prompt([](QWidget*) { return QString(); });

        // The session and the login pointer are new in each round, since the widgets of the round
        // before are gone.
        AuthService session;
        LoginView* login = nullptr;
        bool main_window_seen = false;
        bool login_back = false;
        int step = 0;
        // A timer of its own and not a UiWatcher, which would end the loop at the first login
        // screen.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            MainWindow* window = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // The login screen is remembered even while hidden, whereas the main window counts
                // only when visible and is looked up again at each tick.
                if (auto* view = qobject_cast<LoginView*>(widget))
                    login = view;
                if (auto* shell = qobject_cast<MainWindow*>(widget); shell && shell->isVisible())
                    window = shell;
            }
            if (step == 0 && login && login->isVisible()) {
                ASSERT_TRUE(session.login(QStringLiteral("lan"), PASSWORD).ok);
                // Moved on before the signal is sent: its handlers may run events of their own,
                // and a tick in between must not sign in twice.
                step = 1;
                emit login->login_success();
            } else if (step == 1 && window) {
                main_window_seen = true;
                window->close();
                step = 2;
            } else if (step == 1 && !window && login->isVisible()) {
                // The refused case: signed in, yet no main window came and the login screen is
                // showing.
                step = 2;
            } else if (step == 2) {
                // Still inside the loop a turn later, with the login screen back.
                login_back = login->isVisible() && !window;
                poll.stop();
                QCoreApplication::exit(0);
            }
        });
        poll.start(20);
        // Goes with this round: once the loop has ended, an exit called later
        // would make every event loop of the tests after it end at once.
        QTimer::singleShot(20000, &poll, [] { QCoreApplication::exit(99); });
        // Automatic sign-in is off, so each round begins at the login screen.
        EXPECT_EQ(startup::_run_ui(*qApp, session, false), 0);

        // Signing in leads to a main window only with a data folder; without one the prompt's
        // empty answer sends the user back.
        EXPECT_EQ(main_window_seen, folder_configured);
        EXPECT_TRUE(login_back);
        // Both ways back also end the session, so the next user has to sign in.
        EXPECT_FALSE(session.is_logged_in());
    }
}

}  // namespace
