/*
 * Builds main windows for a teacher, an owner, a group administrator and an operator, and checks
 * which pages they may open, how pages are built and reloaded and how closing ends the session.
 * PageProbe replaces a real page through set_page_factory: it counts builds and reloads and keeps
 * the hooks the window gave, so a test can call back as that page would. Navigation switches the
 * page at once and leaves the reload to a later turn of the event loop. Tests therefore look at
 * the overlay before settle() and at the reload after it.
 */
#include "views/main_window.h"

#include "config/app_config.h"
#include "files/file_manager.h"
#include "services/remember_login.h"
#include "support/automatic_dialogs.h"
#include "support/list_helpers.h"
#include "support/server_fixture.h"
#include "views/dashboard/dashboard_view.h"
#include "views/placeholder_view.h"
#include "views/sidebar.h"
#include "widgets/stat_card.h"
#include "widgets/title_bar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// A page that counts its reloads and can be told to fail.
struct PageProbe {
    int built = 0;
    int refreshed = 0;
    bool fail = false;
    // The hooks from the latest build, empty until the window has built the page; a test navigates
    // to the page before it calls one.
    PageHooks hooks;

    // Both lambdas hold the probe's address, so the probe must stay where it is once its factory
    // is installed, and no reload may run after it is gone.
    PageFactory factory(const QString& key) {
        return [this, key](AuthService& auth, const PageHooks& given) {
            ++built;
            hooks = given;
            auto* view = new PlaceholderView(key, auth);
            return Page{view, [this] {
                            // Counted before the throw, so a failed reload shows up in the number
                            // as well.
                            ++refreshed;
                            if (fail)
                                throw std::runtime_error("reload failed");
                        }};
        };
    }
};

// Collects the key of each menu item in the window, whether its section is open or not, since
// findChildren does not ask for visibility. Sorting makes the result independent of the order of
// the widgets; the expected lists are sorted too.
QStringList nav_keys(const QWidget& window) {
    QStringList keys;
    for (const SidebarButton* item : window.findChildren<SidebarButton*>())
        keys << item->key();
    keys.sort();
    return keys;
}

// Stands in for the centers page, which opens its create form on request.
class CentersPageStub : public QWidget {
    Q_OBJECT
public:
    // Invokable by name, so the window can open the form without knowing this class; the name has
    // to stay as it is. The Q_OBJECT class lives in a .cpp, which is why the moc output is
    // included at the end.
    Q_INVOKABLE void open_create_dialog() { ++opened; }
    int opened = 0;
};

// Counts on the server's collection, so it shows what was really written and not what the window
// believes.
int audit_entries(const std::shared_ptr<Collection>& audit, const QString& action) {
    return static_cast<int>(audit->count_documents(Document{{QStringLiteral("action"), action}}));
}

}  // namespace

// Supplies one center and three roles: a teacher, its owner and an operator who belongs to no
// center. FileManager is a singleton that outlives a test, so it is reloaded after the base set-up
// and once more after the base tear-down, which keeps one test's folder out of the next.
class MainWindowTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        FileManager::instance().reload_from_config();
        // An empty prompt means that nobody can choose a folder, so a missing one leads to a
        // refusal and not to a dialog.
        MainWindow::set_data_folder_prompt({});
        center = add_center(QStringLiteral("Trung tâm Ánh Dương"), false,
                            Document{{QStringLiteral("address"), QStringLiteral(" 12 Lê Lợi ")},
                                     {QStringLiteral("tax_code"), QStringLiteral("0101")}});
        add_user(QStringLiteral("giaovien"), UserRole::TEACHER, center);
        add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
        add_user(QStringLiteral("vanhanh"), UserRole::SUPER_ADMIN);
    }
    void TearDown() override {
        MainWindow::set_data_folder_prompt({});
        ServerTest::TearDown();
        FileManager::instance().reload_from_config();
    }

    // Kept out of SetUp because one test needs the folder to be missing. A test that expects
    // initialize() to succeed calls this first.
    void configure_data_folder() {
        const FileResult result = FileManager::instance().set_data_folder(root() + QStringLiteral("/data"));
        ASSERT_TRUE(result.ok) << result.message.toStdString();
    }

    QString center;
};

TEST_F(MainWindowTest, ATeacherGetsTheDashboardAndOnlyTheItemsTheRoleAllows) {
    configure_data_folder();
    sign_in(QStringLiteral("giaovien"));
    MainWindow window(auth);
    ASSERT_TRUE(window.initialize());

    EXPECT_EQ(window.objectName(), QStringLiteral("mainWindow"));
    EXPECT_EQ(window.current_key(), QStringLiteral("dashboard"));
    // Pages are built when first opened; sign-in pays for one of the seven the teacher can reach.
    EXPECT_EQ(window.page_count(), 1) << "only the dashboard is built at sign-in";
    EXPECT_EQ(nav_keys(window), sorted({"dashboard", "classes", "attendance", "curriculum", "schedule",
                                        "learning", "placement"}));
    for (const char* name : {"contentArea", "contentShell", "sidebarRoot", "appTitleBar"})
        EXPECT_NE(window.findChild<QWidget*>(QString::fromUtf8(name)), nullptr) << name;
    // The dashboard's first load is still pending when initialize() returns, so the overlay is
    // checked after the events have run.
    settle();
    EXPECT_TRUE(window.loading_overlay()->isHidden());

    // No probe is installed here, so the cast also proves that the window builds the real
    // dashboard.
    const auto* dashboard = qobject_cast<DashboardView*>(window.page(QStringLiteral("dashboard")));
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(window.page_stack()->currentWidget(), dashboard);
}

TEST_F(MainWindowTest, RefusedKeysChangeNothingAndAllowedOnesOpen) {
    struct Case {
        const char* username;
        const char* key;
        bool opens;
    };
    // Pairs of role and page key with the expected decision. An unknown key is refused just like a
    // forbidden one, and the operator's wide rights do not include a center's students.
    const Case cases[] = {
        {"giaovien", "tuition", false}, {"giaovien", "users", false},
        {"giaovien", "centers", false}, {"giaovien", "no_such_page", false},
        {"giaovien", "classes", true},  {"chu", "centers", false},
        {"chu", "tuition", true},       {"chu", "center_info", true},
        {"vanhanh", "centers", true},   {"vanhanh", "students", false},
        {"vanhanh", "dashboard", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.username) + " -> " + c.key);
        sign_in(QString::fromUtf8(c.username));
        {
            MainWindow window(auth);
            const QString key = QString::fromUtf8(c.key);
            // The window is not initialized here and starts without a page. The dashboard is
            // opened first so that a refused key has a page to stay on, except where the dashboard
            // is itself the key under test.
            if (key != u"dashboard")
                window._navigate(QStringLiteral("dashboard"), false);
            // Taken before the attempt: a refusal must neither build a page nor move the mark in
            // the menu.
            const int pages_before = window.page_count();
            const QString active_before = window.sidebar()->active_key();

            window._navigate(key);
            if (c.opens) {
                EXPECT_EQ(window.current_key(), key);
                EXPECT_NE(window.page(key), nullptr);
                EXPECT_EQ(window.page_stack()->currentWidget(), window.page(key));
                EXPECT_EQ(window.sidebar()->active_key(), key);
            } else {
                // A refusal leaves no trace: same page, same page count, same menu mark and no
                // overlay left up.
                EXPECT_EQ(window.current_key(), QStringLiteral("dashboard"));
                EXPECT_EQ(window.page(key), nullptr);
                EXPECT_EQ(window.page_count(), pages_before);
                EXPECT_EQ(window.sidebar()->active_key(), active_before);
                EXPECT_TRUE(window.loading_overlay()->isHidden());
            }
            // Runs the pending reload while the window still exists. The inner block then destroys
            // the window before the logout takes its session away.
            settle();
        }
        auth.logout();
    }
}

TEST_F(MainWindowTest, ClickingTheItemOnShowReloadsTheSamePageUnderTheOverlay) {
    configure_data_folder();
    sign_in(QStringLiteral("giaovien"));
    MainWindow window(auth);
    PageProbe classes;
    window.set_page_factory(QStringLiteral("classes"), classes.factory(QStringLiteral("classes")));
    ASSERT_TRUE(window.initialize());
    // Lets the dashboard finish its own load, so the overlay seen after the click belongs to the
    // click.
    settle();

    QWidget* item = window.findChild<QWidget*>(QStringLiteral("nav_classes"));
    ASSERT_NE(item, nullptr);
    // The first click builds and opens the page, the second lands on the page already on show. In
    // round 2 the count is still 1 right after the click and becomes 2 once the events have run.
    for (int click = 1; click <= 2; ++click) {
        SCOPED_TRACE(click);
        QTest::mouseClick(item, Qt::LeftButton);
        EXPECT_FALSE(window.loading_overlay()->isHidden()) << "the overlay is up before the reload runs";
        EXPECT_EQ(classes.refreshed, click - 1);
        settle();
        EXPECT_EQ(classes.refreshed, click);
        EXPECT_TRUE(window.loading_overlay()->isHidden());
    }
    EXPECT_EQ(classes.built, 1) << "the page is kept, not built again";
    EXPECT_EQ(window.current_key(), QStringLiteral("classes"));
}

TEST_F(MainWindowTest, OnlyTheLastOfTwoQuickNavigationsReloads) {
    sign_in(QStringLiteral("giaovien"));
    MainWindow window(auth);
    PageProbe classes, schedule;
    window.set_page_factory(QStringLiteral("classes"), classes.factory(QStringLiteral("classes")));
    window.set_page_factory(QStringLiteral("schedule"), schedule.factory(QStringLiteral("schedule")));

    // No events run between the two calls, so the first reload is still waiting when the second
    // navigation replaces it. Had both run, the user would have paid for a page no longer on show.
    window._navigate(QStringLiteral("classes"));
    window._navigate(QStringLiteral("schedule"));
    settle();
    EXPECT_EQ(classes.refreshed, 0);
    EXPECT_EQ(schedule.refreshed, 1);
    EXPECT_EQ(window.current_key(), QStringLiteral("schedule"));
    EXPECT_TRUE(window.loading_overlay()->isHidden());
}

TEST_F(MainWindowTest, ATourOpensAPageWithoutReloadingIt) {
    sign_in(QStringLiteral("giaovien"));
    MainWindow window(auth);
    PageProbe schedule;
    window.set_page_factory(QStringLiteral("schedule"), schedule.factory(QStringLiteral("schedule")));

    // With false as second argument the page is built and shown, but no reload is planned and the
    // overlay stays down.
    window._navigate(QStringLiteral("schedule"), false);
    EXPECT_EQ(schedule.built, 1);
    EXPECT_TRUE(window.loading_overlay()->isHidden());
    settle();
    EXPECT_EQ(schedule.refreshed, 0);

    // Tour targets are found by object name; a menu item's section opens first.
    window.sidebar()->section(QStringLiteral("teaching"))->set_expanded(false);
    QWidget* target = window._find_tour_target(QStringLiteral("nav_learning"));
    EXPECT_EQ(target, window.sidebar()->button(QStringLiteral("learning")));
    EXPECT_TRUE(window.sidebar()->section(QStringLiteral("teaching"))->is_expanded());
    // An empty name and an item this teacher's menu does not have both give null, not some other
    // widget.
    EXPECT_EQ(window._find_tour_target(QString()), nullptr);
    EXPECT_EQ(window._find_tour_target(QStringLiteral("nav_tuition")), nullptr);
}

TEST_F(MainWindowTest, TheHelpMenuStartsATourOverTheWindow) {
    configure_data_folder();
    sign_in(QStringLiteral("giaovien"));
    MainWindow window(auth);
    ASSERT_TRUE(window.initialize());
    // A child counts as visible when its window is shown, so without show() the overlay check
    // below could not pass.
    window.resize(1200, 800);
    window.show();
    settle();

    auto* title_bar = window.findChild<AppTitleBar*>(QStringLiteral("appTitleBar"));
    ASSERT_NE(title_bar, nullptr);
    // Sends the title bar's signal directly, in place of opening the menu and choosing the entry.
    emit title_bar->tour_requested(QStringLiteral("create_class"));
    auto* overlay = window.findChild<QWidget*>(QStringLiteral("tourOverlay"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    window.close();
}

// The help menu offers only the tours a user can follow: a teacher has no
// tuition, expense or student pages to be led through.
TEST_F(MainWindowTest, TheHelpMenuListsOnlyToursThroughPagesTheUserMayOpen) {
    configure_data_folder();
    struct Case {
        QString user;
        QStringList listed;
        QStringList absent;
    };
    const std::vector<Case> cases{
        {QStringLiteral("giaovien"),
         {QStringLiteral("7. Điểm danh lớp"), QStringLiteral("10. Cộng đồng Tesmora")},
         {QStringLiteral("1. Import học viên từ Excel"), QStringLiteral("6. Tạo phiếu học phí"),
          QStringLiteral("8. Xem và xuất báo cáo"), QStringLiteral("9. Ghi nhận chi phí / lương"),
          QStringLiteral("11. Thao tác trong mục xổ xuống")}},
        {QStringLiteral("chu"),
         {QStringLiteral("1. Import học viên từ Excel"), QStringLiteral("6. Tạo phiếu học phí"),
          QStringLiteral("9. Ghi nhận chi phí / lương"), QStringLiteral("10. Cộng đồng Tesmora")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.toStdString());
        // Ends the previous case's session; in the first round there is none to end.
        auth.logout();
        sign_in(c.user);
        MainWindow window(auth);
        // initialize() is not called: the menu is filled from the signed-in role when the window
        // is constructed.
        auto* title_bar = window.findChild<AppTitleBar*>(QStringLiteral("appTitleBar"));
        ASSERT_NE(title_bar, nullptr);
        QStringList titles;
        // A tour entry carries its key as the action's data. Separators and other entries without
        // data are skipped.
        for (const QMenu* menu : title_bar->findChildren<QMenu*>())
            for (const QAction* action : menu->actions())
                if (!action->data().toString().isEmpty())
                    titles << action->text();
        for (const QString& title : c.listed)
            EXPECT_TRUE(titles.contains(title)) << title.toStdString();
        for (const QString& title : c.absent)
            EXPECT_FALSE(titles.contains(title)) << title.toStdString();
        // A case with nothing absent stands for a user who may follow every tour, so the total is
        // checked too; the titles are numbered up to 11.
        if (c.absent.isEmpty()) {
            EXPECT_EQ(titles.size(), 11);
        }
    }
}

TEST_F(MainWindowTest, AReloadThatThrowsShowsTheSystemErrorOnceAndTheProgramGoesOn) {
    configure_data_folder();
    sign_in(QStringLiteral("giaovien"));
    MainWindow window(auth);
    PageProbe classes;
    classes.fail = true;
    window.set_page_factory(QStringLiteral("classes"), classes.factory(QStringLiteral("classes")));
    ASSERT_TRUE(window.initialize());
    settle();
    // Clears what sign-in and start-up may have shown, so the single box counted below comes from
    // the failing reload.
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);

    QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("nav_classes")), Qt::LeftButton);
    settle();
    EXPECT_EQ(classes.refreshed, 1);
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_EQ(first_box().title, SYSTEM_ERROR_TITLE);
    EXPECT_EQ(first_box().kind, MessageBoxSeam::Kind::Critical);
    // The overlay has to come down although the reload threw, or it would go on covering the
    // window.
    EXPECT_TRUE(window.loading_overlay()->isHidden());
    EXPECT_EQ(window.page_stack()->currentWidget(), window.page(QStringLiteral("classes")))
        << "the page stays on show";

    // The schedule page is a real one and loads normally. The box count stays at 1, so the earlier
    // error is neither repeated nor carried over.
    QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("nav_schedule")), Qt::LeftButton);
    settle();
    EXPECT_EQ(window.current_key(), QStringLiteral("schedule"));
    EXPECT_EQ(MessageBoxSeam::shown().size(), 1u);
}

TEST_F(MainWindowTest, ClosingTheWindowSignsOutOnceAndKeepsTheRememberedSignIn) {
    configure_data_folder();
    sign_in(QStringLiteral("giaovien"), /*remember=*/true);
    ASSERT_TRUE(QFile::exists(RememberLoginStore::file_path()));
    // Fetched while the server is set up and the session is open; the counts after closing are
    // read through it.
    const auto audit = server_collection(QStringLiteral("audit_logs"));

    MainWindow window(auth);
    ASSERT_TRUE(window.initialize());
    window.show();
    QSignalSpy logged_out(&window, &MainWindow::logged_out);

    // The close button is recognised by its tooltip among the title bar's buttons.
    QToolButton* close_button = nullptr;
    for (QToolButton* button : window.title_bar()->findChildren<QToolButton*>())
        if (button->toolTip() == QStringLiteral("Đóng"))
            close_button = button;
    ASSERT_NE(close_button, nullptr);
    QTest::mouseClick(close_button, Qt::LeftButton);

    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(auth.is_logged_in());
    // The session is over when the click returns, but the signal waits for a later turn of the
    // event loop; a test that expects it at once would fail.
    EXPECT_EQ(logged_out.size(), 0) << "announced one tick later";
    settle();
    EXPECT_EQ(logged_out.size(), 1);
    EXPECT_EQ(audit_entries(audit, QStringLiteral("Đăng xuất")), 1);
    // Closing ends the session and leaves the remembered sign-in on disk, so the next start can
    // use it.
    EXPECT_TRUE(QFile::exists(RememberLoginStore::file_path()));
    EXPECT_TRUE(RememberLoginStore::load().has_value());

    // Closing again (the start-up loop does at the end) ends nothing twice.
    window.close();
    settle();
    EXPECT_EQ(logged_out.size(), 1);
    EXPECT_EQ(audit_entries(audit, QStringLiteral("Đăng xuất")), 1);
}

TEST_F(MainWindowTest, TheLogoutRowSignsOutAndClosesTheWindow) {
    configure_data_folder();
    sign_in(QStringLiteral("chu"), /*remember=*/true);
    const auto audit = server_collection(QStringLiteral("audit_logs"));
    MainWindow window(auth);
    ASSERT_TRUE(window.initialize());
    window.show();
    QSignalSpy logged_out(&window, &MainWindow::logged_out);

    QTest::mouseClick(window.sidebar()->logout_button(), Qt::LeftButton);
    // Unlike the close button, the logout row announces the end at once. The window closes as a
    // consequence, and the check after settle() makes sure that this second path adds neither a
    // signal nor an audit entry.
    EXPECT_EQ(logged_out.size(), 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(auth.is_logged_in());
    settle();
    EXPECT_EQ(logged_out.size(), 1);
    EXPECT_EQ(audit_entries(audit, QStringLiteral("Đăng xuất")), 1);
    EXPECT_TRUE(RememberLoginStore::load().has_value());
}

TEST_F(MainWindowTest, WithoutADataFolderInitializeRefusesUnlessOneIsChosen) {
    sign_in(QStringLiteral("giaovien"));
    {
        MainWindow window(auth);
        // No folder is configured and the prompt is empty, so the window explains itself in one
        // box, builds no page and reports false.
        EXPECT_FALSE(window.initialize());
        ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
        EXPECT_EQ(first_box().title, QStringLiteral("Chưa cài đặt"));
        EXPECT_EQ(
            first_box().text,
            QStringLiteral("Phải chọn thư mục dữ liệu để sử dụng phần mềm.\nBạn có thể cấu hình lại trong "
                           "Cài đặt sau khi đăng nhập."));
        EXPECT_EQ(window.page_count(), 0);

        // What the start-up loop then does: closing the window ends the session.
        QSignalSpy logged_out(&window, &MainWindow::logged_out);
        window.close();
        settle();
        EXPECT_EQ(logged_out.size(), 1);
        EXPECT_FALSE(auth.is_logged_in());
    }

    // Closing the refused window ended the session, so the second half signs in anew.
    sign_in(QStringLiteral("giaovien"));
    int asked = 0;
    // Plays the folder dialog: it stores the folder itself and returns its path, or an empty
    // string if that failed, which counts as no choice. The prompt is static and refers to this
    // test's local counter, so TearDown has to clear it.
    MainWindow::set_data_folder_prompt([this, &asked](QWidget* parent) {
        ++asked;
        EXPECT_NE(parent, nullptr);
        return FileManager::instance().set_data_folder(root() + QStringLiteral("/chosen")).ok
                   ? root() + QStringLiteral("/chosen")
                   : QString();
    });
    MainWindow window(auth);
    EXPECT_TRUE(window.initialize());
    // One question is enough: the chosen folder is accepted without asking again.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window.current_key(), QStringLiteral("dashboard"));
}

TEST_F(MainWindowTest, TheOperatorsWindowOpensMaximizedWithTheOperatorsMenuAndNoCenter) {
    configure_data_folder();
    sign_in(QStringLiteral("vanhanh"));
    MainWindow window(auth);
    ASSERT_TRUE(window.initialize());
    window.showMaximized();
    settle();

    EXPECT_TRUE(window.isMaximized());
    // Once the window is maximized the button's tooltip has to offer the way back, so it follows
    // the window's state.
    EXPECT_EQ(window.title_bar()->maximize_button()->toolTip(), QStringLiteral("Khôi phục"));
    EXPECT_EQ(nav_keys(window), sorted({"dashboard", "users", "centers", "settings"}));
    // The operator has no center, so the part of the title bar that would name one is hidden, not
    // left blank.
    EXPECT_TRUE(window.title_bar()->center_part()->isHidden());
}

TEST_F(MainWindowTest, TheTitleBarShowsTheSignedInCenter) {
    struct Case {
        const char* name;
        Value center_name;
        QString shown;
    };
    // Blanks around a name are cut off. A name of blanks alone and a missing name both fall back
    // to the general wording, so the bar does not begin with an empty part.
    const Case cases[] = {
        {"named", Value(QStringLiteral("  Trung tâm Mặt Trời ")), QStringLiteral("Trung tâm Mặt Trời")},
        {"blank name", Value(QStringLiteral("   ")), QStringLiteral("Cơ sở dạy học")},
        {"no name", Value(), QStringLiteral("Cơ sở dạy học")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name travels in the extra fields and takes the place of the provisional one,
        // which makes a blank or missing name possible. Address and tax code carry blanks to show
        // that they are trimmed too.
        const QString id = add_center(QStringLiteral("tạm"), false,
                                      Document{{QStringLiteral("name"), c.center_name},
                                               {QStringLiteral("address"), QStringLiteral(" 5 Hàng Bài ")},
                                               {QStringLiteral("tax_code"), QStringLiteral(" 0202 ")}});
        // The counter gives chu1, chu2 and chu3, which clash neither with one another nor with the
        // owner from SetUp.
        const QString username = QStringLiteral("chu%1").arg(++n);
        add_user(username, UserRole::CENTER_OWNER, id);
        sign_in(username);
        {
            MainWindow window(auth);
            window.show();
            EXPECT_FALSE(window.title_bar()->center_part()->isHidden());
            EXPECT_EQ(window.title_bar()->center_info_label()->text(),
                      c.shown + QStringLiteral("  ·  Địa chỉ: 5 Hàng Bài  ·  MST: 0202"));
            window.hide();
        }
        auth.logout();
    }
}

TEST_F(MainWindowTest, ACampusChangeRebuildsTheSidebarAndReloadsTheCurrentPage) {
    configure_data_folder();
    const QString multi = add_center(QStringLiteral("Nhiều cơ sở"), true);
    const QString campus = add_branch(multi, QStringLiteral("Cơ sở A"), QStringLiteral("A"));
    add_user(QStringLiteral("tong"), UserRole::GROUP_ADMIN, multi);
    sign_in(QStringLiteral("tong"));

    MainWindow window(auth);
    PageProbe dashboard, reports;
    window.set_page_factory(QStringLiteral("dashboard"), dashboard.factory(QStringLiteral("dashboard")));
    window.set_page_factory(QStringLiteral("reports"), reports.factory(QStringLiteral("reports")));
    ASSERT_TRUE(window.initialize());
    settle();
    ASSERT_EQ(dashboard.refreshed, 1);

    // From the sidebar's campus selector.
    QPointer<QWidget> old_item = window.findChild<QWidget*>(QStringLiteral("nav_dashboard"));
    QComboBox* combo = window.sidebar()->branch_combo();
    // Entry 0 stands for no single campus, that is an empty branch id, and entry 1 is the campus
    // added above.
    ASSERT_EQ(combo->count(), 2);
    combo->setCurrentIndex(1);
    settle();
    EXPECT_EQ(auth.get_view_branch_id(), campus);
    EXPECT_EQ(dashboard.refreshed, 2);
    EXPECT_TRUE(old_item.isNull()) << "the menu was rebuilt";
    // The selector is fetched again because combo belonged to the old sidebar and may not be used
    // after the rebuild.
    EXPECT_EQ(window.sidebar()->branch_combo()->currentIndex(), 1);
    EXPECT_EQ(window.sidebar()->active_key(), QStringLiteral("dashboard"));

    // From a page that stored another campus itself (the reports page does).
    window._navigate(QStringLiteral("reports"));
    settle();
    ASSERT_EQ(reports.refreshed, 1);
    // Storing the campus in auth alone does not reach the window. The hook tells it, and it then
    // rebuilds the sidebar and reloads the page just as after a choice in the selector.
    auth.set_view_branch_id(QString());
    reports.hooks.campus_changed();
    settle();
    EXPECT_EQ(reports.refreshed, 2);
    EXPECT_EQ(window.sidebar()->branch_combo()->currentIndex(), 0);
}

TEST_F(MainWindowTest, TheOperatorsDashboardOpensTheCreateCenterForm) {
    for (const QString& username : {QStringLiteral("vanhanh"), QStringLiteral("chu")}) {
        SCOPED_TRACE(username.toStdString());
        const bool operator_role = username == u"vanhanh";
        sign_in(username);
        {
            MainWindow window(auth);
            PageProbe dashboard;
            window.set_page_factory(QStringLiteral("dashboard"),
                                    dashboard.factory(QStringLiteral("dashboard")));
            // Set by the factory, so null means that the centers page was never built. The window
            // owns the widget, so the pointer is good inside this block only.
            CentersPageStub* centers = nullptr;
            window.set_page_factory(QStringLiteral("centers"), [&centers](AuthService&, const PageHooks&) {
                centers = new CentersPageStub;
                return Page{centers, [] {}};
            });
            window._navigate(QStringLiteral("dashboard"));
            settle();

            // Calls the hook as the dashboard's own button would. Both roles are given the hook,
            // so the refusal has to come from the window.
            dashboard.hooks.create_center_requested();
            if (operator_role) {
                ASSERT_NE(centers, nullptr);
                EXPECT_EQ(window.current_key(), QStringLiteral("centers"));
                EXPECT_EQ(window.sidebar()->active_key(), QStringLiteral("centers"));
                settle();
                // settle() is not enough to open the form, which follows after a short delay; the
                // next line waits for it.
                EXPECT_EQ(centers->opened, 0) << "the form opens a moment after the page";
                EXPECT_TRUE(wait_until([&centers] { return centers->opened == 1; }));
            } else {
                run_events_for(80);  // longer than the operator's form takes to open
                EXPECT_EQ(centers, nullptr) << "only the operator creates centers";
                EXPECT_EQ(window.current_key(), QStringLiteral("dashboard"));
            }
        }
        auth.logout();
    }
}

TEST_F(MainWindowTest, TheSidebarModeIsReadFromTheSettingsFileInLowerCase) {
    sign_in(QStringLiteral("giaovien"));
    struct Case {
        Value stored;
        QString mode;
    };
    // Case is ignored for a known mode. An unknown word and a missing value both give the fixed
    // sidebar.
    const Case cases[] = {
        {Value(QStringLiteral("AUTO")), QStringLiteral("auto")},
        {Value(QStringLiteral("auto")), QStringLiteral("auto")},
        {Value(QStringLiteral("Fixed")), QStringLiteral("fixed")},
        {Value(QStringLiteral("sideways")), QStringLiteral("fixed")},
        {Value(), QStringLiteral("fixed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.text().toStdString());
        // Saved before the window is made, because the mode is read during construction.
        AppConfig::save(Document{{QStringLiteral("sidebar_mode"), c.stored}});
        MainWindow window(auth);
        EXPECT_EQ(window.sidebar_mode(), c.mode);
        // The timer that hides the sidebar runs in auto mode and must stay off in the fixed one.
        EXPECT_EQ(window.hide_timer_active(), c.mode == u"auto");
    }

    // The settings page hands over the mode it saved.
    AppConfig::save(Document{{QStringLiteral("sidebar_mode"), QStringLiteral("fixed")}});
    MainWindow window(auth);
    PageProbe settings_probe;
    // A teacher's menu has no settings page, so the hook is taken from a probe in the place of a
    // page the teacher may open.
    window.set_page_factory(QStringLiteral("classes"), settings_probe.factory(QStringLiteral("classes")));
    window._navigate(QStringLiteral("classes"), false);
    settings_probe.hooks.sidebar_mode_changed(QStringLiteral("auto"));
    EXPECT_EQ(window.sidebar_mode(), QStringLiteral("auto"));
    settings_probe.hooks.sidebar_mode_changed(QStringLiteral("fixed"));
    EXPECT_EQ(window.sidebar_mode(), QStringLiteral("fixed"));
    // Going back to fixed must also leave the sidebar open, since in that mode nothing would bring
    // a hidden one back.
    EXPECT_TRUE(window.sidebar_expanded());
}

TEST_F(MainWindowTest, AnAutoSidebarHidesAndComesBackAtTheLeftEdge) {
    AppConfig::save(Document{{QStringLiteral("sidebar_mode"), QStringLiteral("auto")}});
    sign_in(QStringLiteral("giaovien"));
    MainWindow window(auth);
    window.setGeometry(0, 0, 1200, 800);
    window.show();
    // Moves the cursor off the sidebar so that its position gives no reason to keep the sidebar
    // open.
    QCursor::setPos(window.mapToGlobal(QPoint(900, 400)));  // over the pages

    ASSERT_TRUE(wait_until([&window] { return !window.sidebar_expanded(); })) << "the sidebar never hid";
    EXPECT_TRUE(window.sidebar()->isHidden());
    ASSERT_FALSE(window.reveal_strip()->isHidden());
    // The strip covers the left edge from under the title bar to the bottom. With a title bar of
    // 40 pixels it would start at 40 and be 760 high in this 800 pixel window.
    EXPECT_EQ(
        window.reveal_strip()->geometry(),
        QRect(0, window.title_bar()->height(), MainWindow::REVEAL_WIDTH, 800 - window.title_bar()->height()));

    // The cursor reaches the left edge below the title bar.
    QCursor::setPos(window.mapToGlobal(QPoint(5, 300)));
    // Moving the cursor from code need not deliver a mouse event to the strip, so one is sent by
    // hand with the same position.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 300), window.mapToGlobal(QPointF(5, 300)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window.reveal_strip(), &move);
    EXPECT_TRUE(window.sidebar_expanded());
    EXPECT_FALSE(window.sidebar()->isHidden());
    EXPECT_TRUE(window.reveal_strip()->isHidden());
    EXPECT_FALSE(window.hide_timer_active()) << "a reveal alone starts no hide";

    // It hides again once the cursor has entered it and left it.
    QCursor::setPos(window.mapToGlobal(QPoint(100, 300)));
    // Enter and leave are sent by hand as well, each after the cursor has been moved to match, so
    // that event and cursor position tell the same story.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(window.sidebar(), &enter);
    QCursor::setPos(window.mapToGlobal(QPoint(900, 300)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(window.sidebar(), &leave);
    EXPECT_TRUE(window.hide_timer_active());
    EXPECT_TRUE(wait_until([&window] { return !window.sidebar_expanded(); })) << "the sidebar never hid";

    // Opening a page shows it again; the fixed mode keeps it.
    window._navigate(QStringLiteral("classes"), false);
    EXPECT_TRUE(window.sidebar_expanded());
    // The leave event that started the timer a moment ago is sent again and must now start
    // nothing, which shows that the mode decides and not the event.
    window.apply_sidebar_mode(QStringLiteral("fixed"));
    QApplication::sendEvent(window.sidebar(), &leave);
    EXPECT_FALSE(window.hide_timer_active());
}

TEST_F(MainWindowTest, ThePanelsGetRoundedCornersInTheShellColour) {
    sign_in(QStringLiteral("giaovien"));
    MainWindow window(auth);
    window.resize(1200, 800);
    window.show();
    settle();

    // The expected colours are read from the current palette, so the test holds for whichever
    // theme is active.
    const Palette& p = Palette::current();
    const auto* content = window.content_shell()->findChild<SmoothRoundOverlay*>();
    const auto* sidebar = window.sidebar()->findChild<SmoothRoundOverlay*>();
    ASSERT_NE(content, nullptr);
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(content->gutter(), QColor(p.SHELL_BG));
    EXPECT_EQ(content->border(), std::optional<QColor>(QColor(p.BORDER_COLOR)));
    // The sidebar's overlay has no border at all, which an empty optional expresses; the content
    // panel has one in the palette's border colour.
    EXPECT_EQ(sidebar->border(), std::nullopt);
    EXPECT_EQ(content->radius(), 16);
}

#include "main_window_test.moc"
