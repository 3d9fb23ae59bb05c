/*
 * Drives a real LoginView through its own widgets and judges it by the message boxes it raises,
 * its login_success signal and the state of the session. Tests put accounts and documents on the
 * server or in the local copy, then build the view, type a name and password and read the outcome.
 * The view is built by the first call to view(), so the runtime mode, faults and remembered name
 * set before that call are what its constructor meets. The gateway fixture at the end runs the
 * same form with the file server refusing connections and a loopback HTTP server answering sign-in
 * and sync.
 */
#include "views/login/login_view.h"

#include "config/settings.h"
#include "core/json_codec.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "db/local/sqlite_store.h"
#include "services/remember_login.h"
#include "services/sqlite_sync_service.h"
#include "support/automatic_dialogs.h"
#include "support/loopback_http_server.h"
#include "support/server_fixture.h"
#include "support/wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Vietnamese wording the view hands to its message boxes. The comparisons are exact, so a change
// of a title or text in the view has to be repeated here.
const QString FAILED = QStringLiteral("Đăng nhập thất bại");
const QString EMPTY_FIELDS = QStringLiteral("Vui lòng nhập tên đăng nhập và mật khẩu.");
const QString DEVICE_SYNC = QStringLiteral("Đồng bộ thiết bị");
const QString DEVICE_DATA = QStringLiteral("Dữ liệu thiết bị");
const QString SYNC_DONE = QStringLiteral("Đồng bộ thành công");
const QString SYNC_UNFINISHED = QStringLiteral("Đồng bộ chưa xong");
// The tail of the unfinished-sync warning. The tests match it with endsWith after a blank line and
// leave the text in front of it, which tells the cause, unchecked.
const QString ADVICE = QStringLiteral(
    "Bạn vẫn vào hệ thống được nếu đã có dữ liệu local.\nHãy đồng bộ lại trong Cài đặt khi mạng ổn định.");

class LoginViewTest : public ServerTest {
protected:
    // The view was built on auth and on the server set-up, so it is destroyed while the base
    // fixture still stands. The spy may outlive it: a QSignalSpy keeps its count when its sender
    // is deleted.
    void TearDown() override {
        _view.reset();
        ServerTest::TearDown();
    }

    // Builds the view on the first call and again after _view.reset(). A new spy comes with each
    // new view, so a count belongs to the present view and starts at zero. Because of this, asking
    // view() for anything after a reset creates a fresh screen.
    LoginView& view() {
        if (!_view) {
            _view = std::make_unique<LoginView>(auth);
            _spy = std::make_unique<QSignalSpy>(_view.get(), &LoginView::login_success);
        }
        return *_view;
    }
    // Gives 0 while no view has been built, so a test may ask at any moment.
    int successes() const { return _spy ? int(_spy->count()) : 0; }

    // Submits with Return in the password field, as a user would, not by calling the view's slot.
    // keyClick delivers the key before it returns, which lets the tests check a sign-in that needs
    // no download on the very next line.
    void type_and_submit(const QString& username, const QString& password, bool remember = false) {
        view().username_edit()->setText(username);
        view().password_edit()->setText(password);
        view().remember_box()->setChecked(remember);
        QTest::keyClick(view().password_edit(), Qt::Key_Return);
    }

    // Runs the event loop until the screen has handed over or the first sync
    // has ended without handing over.
    void wait_for_first_sync(int timeout_ms = 60000) {
        // A null sync_worker() is the sign that the download ended, with or without success.
        // ASSERT_TRUE leaves just this helper: after a timeout the failure is recorded, settle()
        // is skipped and the calling test goes on to its own checks.
        ASSERT_TRUE(wait_until([this] { return !view().sync_worker(); }, timeout_ms))
            << "the first sync did not end";
        settle();
    }

    // Finds the first recorded box with that title, or null when there is none, so callers assert
    // the pointer before reading through it. When a title was shown twice the earlier box wins,
    // hence the reset between cases that expect the same title.
    const MessageBoxSeam::Shown* box(const QString& title) const {
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            if (shown.title == title)
                return &shown;
        return nullptr;
    }

    // A center whose main collections hold that many students on the server.
    QString add_center_with_students(int students) {
        const QString center = add_center(QStringLiteral("Trung tâm lớn"));
        std::vector<Document> docs;
        docs.reserve(students);
        // add_center gives the id as text, while the students carry it as an ObjectId. The
        // conversion is dereferenced unchecked because the text has just come from add_center.
        const ObjectId center_oid = *to_object_id(QStringView(center));
        for (int i = 0; i < students; ++i)
            docs.push_back(Document{{QStringLiteral("_id"), new_id()},
                                    {QStringLiteral("center_id"), center_oid},
                                    {QStringLiteral("full_name"), QStringLiteral("Học viên %1").arg(i)}});
        // The students go to the server in one insert, which matters for thousands of them. With
        // zero students the center is left alone and no insert is sent.
        if (!docs.empty())
            server_collection(QStringLiteral("students"))->insert_many(docs);
        return center;
    }

    // An account with PASSWORD in the local copy, of a center the copy holds.
    void add_local_account(const QString& username) {
        // One new id ties three things together: the center document, the copy's center_id meta
        // entry and the account's own center_id. They have to agree for the copy to count as this
        // account's center.
        const ObjectId center = new_id();
        Document center_doc{{QStringLiteral("_id"), center}, {QStringLiteral("name"), "Trung tâm trên máy"}};
        upsert_document(QStringLiteral("centers"), center_doc);
        set_meta(QStringLiteral("center_id"), center.hex());
        UserDocOptions options;
        options.center_id = center.hex();
        Document user = build_user_doc(username, hash_password(PASSWORD), QStringLiteral("Người dùng máy"),
                                       UserRole::CENTER_OWNER, options);
        user.set(QStringLiteral("_id"), new_id());
        upsert_document(QStringLiteral("users"), user);
    }

    // Both steps are needed. The mode makes the app work on the local copy; the refused
    // connections make a reconnect attempt fail, which it would otherwise not do. Call it before
    // view() when the banner matters.
    void go_offline() {
        FileServerFaults::refuse_connections(true);
        set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    }

    std::unique_ptr<LoginView> _view;
    std::unique_ptr<QSignalSpy> _spy;
};

TEST_F(LoginViewTest, OnALaptopSizedWindowEveryFeatureRowShowsAllItsLines) {
    view().resize(1024, 640);
    view().show();
    // Sizes are final once the window has been shown and the pending layout events have run, so
    // the measuring waits for both.
    ASSERT_TRUE(wait_until([this] { return view().isVisible(); }));
    settle();
    EXPECT_LE(view().height(), 640) << "the screen fits the window";
    int rows = 0;
    for (const LoginFeature& feature : login_system_features()) {
        for (QLabel* label : view().findChildren<QLabel*>()) {
            if (label->text() != feature.text)
                continue;
            ++rows;
            // heightForWidth gives the height the wrapped text needs at the label's present width.
            // A label lower than that would cut off its last line.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << feature.text.toStdString();
        }
    }
    // The height check sits inside the text match and would pass with no label found at all. The
    // count proves that the feature rows were really measured, and shows a row drawn twice as
    // well.
    EXPECT_EQ(rows, 9);
}

// A laptop window, with and without a window manager's title bar, online
// and in local mode on an empty copy (the tallest form: banner of three
// lines and the reconnect button): no field is squeezed under its own
// height and no control of the form is drawn over the next.
TEST_F(LoginViewTest, OnALaptopSizedWindowTheFormKeepsEveryFieldWhole) {
    // 616 is the 640 pixel window less 24 pixels for a title bar.
    struct Case {
        int height;
        bool local;
    };
    for (const Case& c : {Case{640, false}, Case{616, false}, Case{640, true}, Case{616, true}}) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << (c.local ? " local" : " online"));
        // The mode is switched before the old view is dropped and the next one built, because the
        // new view chooses its banner and reconnect button from the mode it finds.
        if (c.local)
            go_offline();
        _view.reset();
        view().resize(1024, c.height);
        view().show();
        ASSERT_TRUE(wait_until([this] { return view().isVisible(); }));
        settle();
        // Ties the banner to the mode in both directions: hidden when online, present in local
        // mode.
        EXPECT_EQ(view().offline_banner()->isHidden(), !c.local);
        EXPECT_LE(view().height(), c.height) << "the window grew past the screen";
        // Hidden labels get no place in the layout, and a label that does not wrap has no height
        // that depends on its width, so both are left out.
        for (QLabel* label : view().findChildren<QLabel*>())
            if (label->isVisible() && label->wordWrap()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << label->text().toStdString();
            }
        for (QLineEdit* field : {view().username_edit(), view().password_edit()})
            EXPECT_GE(field->height(), field->minimumSizeHint().height())
                << field->objectName().toStdString();
        // The order is the order on screen from top to bottom, since each control is compared with
        // the one before it. A control added to the form belongs at its own place in this list.
        std::vector<QWidget*> column{view().offline_banner(), view().username_edit(),
                                     view().password_edit(),  view().remember_box(),
                                     view().login_button(),   view().reconnect_button()};
        // The password hint is found by the start of its text and goes last, as the lowest control
        // of the form.
        for (QLabel* label : view().findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("Quên mật khẩu?")))
                column.push_back(label);
        int bottom = 0;
        for (QWidget* widget : column) {
            if (widget->isHidden())
                continue;
            // The controls may sit in different parents, so their corners are mapped to the view
            // before they are compared. QRect::bottom() is top + height - 1: a field at 100 with
            // height 40 ends at 139, so a neighbour at 140 passes and one at 130 fails.
            const QRect box(widget->mapTo(&view(), QPoint(0, 0)), widget->size());
            EXPECT_GE(box.top(), bottom)
                << widget->objectName().toStdString() << " overlaps the control above";
            EXPECT_LE(box.bottom(), view().height()) << widget->objectName().toStdString();
            bottom = box.bottom();
        }
        // Puts the server and the mode back for the next case. After an online case this changes
        // nothing.
        view().hide();
        FileServerFaults::refuse_connections(false);
        set_runtime_mode(RuntimeMode::ONLINE);
    }
}

TEST_F(LoginViewTest, FormStartsOnlineWithTheRememberedNameAndHiddenBanner) {
    const QString center = add_center(QStringLiteral("Trung tâm A"));
    add_user(QStringLiteral("lan"), UserRole::CENTER_OWNER, center);
    sign_in(QStringLiteral("lan"), /*remember=*/true);
    auth.logout();

    // The view is built after the logout, so it meets a saved name but no open session. Built
    // earlier, it would have had no name to fill in.
    LoginView& screen = view();
    EXPECT_EQ(screen.objectName(), QStringLiteral("loginRoot"));
    for (const char* name :
         {"loginLeftPanel", "loginRightPanel", "loginCard", "loginPwdWrap", "loginPwdEye", "loginInfoBox"})
        EXPECT_TRUE(screen.findChild<QWidget*>(QString::fromLatin1(name))) << name;
    EXPECT_EQ(screen.username_edit()->text(), QStringLiteral("lan"));
    EXPECT_TRUE(screen.remember_box()->isChecked());
    // isHidden() is asked because this view is never shown: isVisible() would be false for every
    // child and prove nothing about the banner.
    EXPECT_TRUE(screen.offline_banner()->isHidden());
    EXPECT_TRUE(screen.reconnect_button()->isHidden());
    EXPECT_EQ(screen.password_edit()->echoMode(), QLineEdit::Password);

    // The eye shows the password and hides it again.
    QToolButton* eye = screen.password_eye();
    // The tooltip names what the next click does, not the present state: it offers to show while
    // the password is hidden and to hide while it is readable.
    EXPECT_EQ(eye->toolTip(), QStringLiteral("Hiện mật khẩu"));
    eye->click();
    EXPECT_EQ(screen.password_edit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(eye->toolTip(), QStringLiteral("Ẩn mật khẩu"));
    eye->click();
    EXPECT_EQ(screen.password_edit()->echoMode(), QLineEdit::Password);
}

TEST_F(LoginViewTest, RefusedSignInsWarnAndKeepTheScreen) {
    const QString center = add_center(QStringLiteral("Trung tâm A"));
    add_user(QStringLiteral("lan"), UserRole::CENTER_OWNER, center);
    // The first case has a valid password but no name and is told to fill in the fields; the
    // second has a known name with a wrong password.
    struct Case {
        QString username;
        QString password;
        QString message;
    } cases[] = {
        {QString(), PASSWORD, EMPTY_FIELDS},
        {QStringLiteral("lan"), QStringLiteral("sai-mat-khau"),
         QStringLiteral("Tên đăng nhập hoặc mật khẩu không đúng.")},
    };
    for (const Case& c : cases) {
        // Without the reset, box(FAILED) would find the warning of the first case again and
        // compare its text with the second message. Automatic answers are switched on after the
        // reset so that the box waits for no user.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        type_and_submit(c.username, c.password);
        const MessageBoxSeam::Shown* warning = box(FAILED);
        ASSERT_TRUE(warning) << c.message.toStdString();
        EXPECT_EQ(warning->kind, MessageBoxSeam::Kind::Warning);
        EXPECT_EQ(warning->text, c.message);
        EXPECT_TRUE(view().login_button()->isEnabled());
    }
    // The same view serves both cases, so this count covers both refusals.
    EXPECT_EQ(successes(), 0);
    EXPECT_FALSE(auth.is_logged_in());
}

TEST_F(LoginViewTest, OperatorWithoutCenterHandsOverAtOnceWhateverTheCopyHolds) {
    add_user(QStringLiteral("root"), UserRole::SUPER_ADMIN);
    // The account has no center and therefore nothing to download: the screen hands over within
    // the key press, with no box and no worker.
    type_and_submit(QStringLiteral("root"), PASSWORD);
    EXPECT_EQ(successes(), 1);
    EXPECT_TRUE(MessageBoxSeam::shown().empty());
    EXPECT_FALSE(view().sync_worker());
}

TEST_F(LoginViewTest, SignInWithoutRememberForgetsTheSavedName) {
    const QString center = add_center(QStringLiteral("Trung tâm A"));
    add_user(QStringLiteral("lan"), UserRole::CENTER_OWNER, center);
    sign_in(QStringLiteral("lan"), /*remember=*/true);
    auth.logout();
    // Proves that there is a saved name to forget; without it the empty form at the end would say
    // nothing.
    ASSERT_EQ(RememberLoginStore::get_saved_username(), QStringLiteral("lan"));

    type_and_submit(QStringLiteral("lan"), PASSWORD, /*remember=*/false);
    ASSERT_EQ(successes(), 1);
    auth.logout();
    // The outcome is read from the form as clear_fields() leaves it: no name, no password and an
    // unticked box.
    view().clear_fields();
    EXPECT_TRUE(view().username_edit()->text().isEmpty());
    EXPECT_TRUE(view().password_edit()->text().isEmpty());
    EXPECT_FALSE(view().remember_box()->isChecked());
}

TEST_F(LoginViewTest, SmallCenterOnAnEmptyCopyHandsOverAfterTheBackgroundNotice) {
    // By the count noted beside the user, 3,999 students and the user make 4,000 documents. That
    // is still a small center, so the sync is left to the background; the next test adds one
    // student and falls on the other side.
    const QString center = add_center_with_students(int(SqliteSyncService::LARGE_SYNC_DOCS) - 1);
    add_user(QStringLiteral("lan"), UserRole::CENTER_OWNER, center);  // the 4,000th document
    type_and_submit(QStringLiteral("lan"), PASSWORD);
    EXPECT_EQ(successes(), 1);
    ASSERT_TRUE(box(DEVICE_SYNC));
    EXPECT_EQ(box(DEVICE_SYNC)->text,
              QStringLiteral("Đăng nhập thành công. Dữ liệu trung tâm đang đồng bộ nền trên máy này."));
    EXPECT_FALSE(view().sync_worker());
}

TEST_F(LoginViewTest, LargeCenterOnAnEmptyCopyDownloadsBeforeHandingOver) {
    const QString center = add_center_with_students(int(SqliteSyncService::LARGE_SYNC_DOCS));
    add_user(QStringLiteral("lan"), UserRole::CENTER_OWNER, center);  // the 4,001st document
    type_and_submit(QStringLiteral("lan"), PASSWORD);
    // The handover is held back while the worker downloads; a modal dialog keeps the user from
    // acting meanwhile.
    EXPECT_EQ(successes(), 0);
    ASSERT_TRUE(view().sync_worker());
    ASSERT_TRUE(view().sync_dialog());
    EXPECT_TRUE(view().sync_dialog()->isVisible());
    EXPECT_EQ(view().sync_dialog()->windowModality(), Qt::ApplicationModal);

    wait_for_first_sync();
    EXPECT_EQ(successes(), 1);
    ASSERT_TRUE(box(SYNC_DONE)) << (MessageBoxSeam::shown().empty() ? std::string("no box")
                                                                    : last_box().text.toStdString());
    // The background notice belongs to small centers; a user who waited for the download is told
    // that it is done instead.
    EXPECT_FALSE(box(DEVICE_SYNC));
    EXPECT_TRUE(SqliteSyncService::local_ready());
    EXPECT_FALSE(view().sync_dialog());
}

TEST_F(LoginViewTest, FailedServerDownloadStillHandsOver) {
    const QString center = add_center_with_students(int(SqliteSyncService::LARGE_SYNC_DOCS));
    add_user(QStringLiteral("lan"), UserRole::CENTER_OWNER, center);
    // One unreadable collection is enough to leave the download unfinished. The fault is set
    // before the submit because the download starts from it. Online, the user is warned and still
    // let in; the gateway test at the end gets the same warning without the handover.
    FileServerFaults::fail_reads(QStringLiteral("classrooms"));
    type_and_submit(QStringLiteral("lan"), PASSWORD);
    wait_for_first_sync();
    EXPECT_EQ(successes(), 1);
    const MessageBoxSeam::Shown* warning = box(SYNC_UNFINISHED);
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->text.endsWith(QStringLiteral("\n\n") + ADVICE));
}

TEST_F(LoginViewTest, RememberedSignInIsSilentAndRefusalGivesFalse) {
    EXPECT_FALSE(view().try_auto_login());
    EXPECT_EQ(successes(), 0);

    const QString center = add_center(QStringLiteral("Trung tâm A"));
    add_user(QStringLiteral("lan"), UserRole::CENTER_OWNER, center);
    sign_in(QStringLiteral("lan"), /*remember=*/true);
    auth.logout();
    // This view was built before the account existed, so try_auto_login() has to look up the saved
    // sign-in when called and not when the screen is made.
    EXPECT_TRUE(view().try_auto_login());
    EXPECT_EQ(successes(), 1);
    EXPECT_TRUE(MessageBoxSeam::shown().empty());
}

TEST_F(LoginViewTest, LocalModeShowsTheBannerAndSignsInOnTheCopy) {
    add_local_account(QStringLiteral("lan"));
    go_offline();
    // The Internet probe runs inside the sign-in: the button must be disabled by then.
    std::vector<bool> enabled_during_login;
    // Replaces the Internet probe with one that reports no connection and notes the button's
    // state. It reads _view directly: while the constructor runs the pointer is still null, and
    // view() would then start building a second screen.
    set_reachable([this, &enabled_during_login](const QString&, int) {
        if (_view)
            enabled_during_login.push_back(_view->login_button()->isEnabled());
        return false;
    });

    LoginView& screen = view();
    EXPECT_FALSE(screen.offline_banner()->isHidden());
    EXPECT_FALSE(screen.reconnect_button()->isHidden());
    EXPECT_EQ(
        screen.offline_banner()->text(),
        QStringLiteral("Không kết nối máy chủ — đang ở chế độ local.\nĐăng nhập bằng tài khoản trung tâm "
                       "(mật khẩu thật)."));

    type_and_submit(QStringLiteral("lan"), PASSWORD);
    EXPECT_EQ(successes(), 1);
    ASSERT_TRUE(box(DEVICE_DATA));
    EXPECT_EQ(box(DEVICE_DATA)->text, QStringLiteral("Bạn đang đăng nhập trên dữ liệu thiết bị"));
    // The loop below would pass on an empty list, so at least one probe must have been seen during
    // the sign-in.
    ASSERT_FALSE(enabled_during_login.empty());
    for (bool enabled : enabled_during_login)
        EXPECT_FALSE(enabled);
    EXPECT_TRUE(screen.login_button()->isEnabled());
}

TEST_F(LoginViewTest, ReconnectFromAnEmptyLocalCopy) {
    go_offline();
    LoginView& screen = view();
    EXPECT_EQ(
        screen.offline_banner()->text(),
        QStringLiteral("Chưa kết nối máy chủ và máy này chưa có dữ liệu local.\nBấm «Thử kết nối máy chủ "
                       "lại» hoặc đổi mạng (4G/hotspot) rồi thử lại."));

    screen.reconnect_button()->click();
    ASSERT_TRUE(box(QStringLiteral("Vẫn chưa kết nối được")));
    EXPECT_FALSE(box(QStringLiteral("Vẫn chưa kết nối được"))->text.isEmpty());
    // After a failed attempt the button has to be usable and carry its usual caption, or the user
    // could not try again.
    EXPECT_TRUE(screen.reconnect_button()->isEnabled());
    EXPECT_EQ(screen.reconnect_button()->text(), QStringLiteral("Thử kết nối máy chủ lại"));
    EXPECT_FALSE(screen.offline_banner()->isHidden());

    // Just the fault is lifted; the mode is still local until the click itself brings the app back
    // online.
    FileServerFaults::refuse_connections(false);
    screen.reconnect_button()->click();
    ASSERT_TRUE(box(QStringLiteral("Đã kết nối")));
    EXPECT_TRUE(is_online_mode());
    EXPECT_TRUE(screen.offline_banner()->isHidden());
    EXPECT_TRUE(screen.reconnect_button()->isHidden());
}

// ---- Through the gateway ----

class LoginGatewayTest : public LoginViewTest {
protected:
    // The gateway's address is known once it listens, and load_settings() has to run after the
    // variable is set to pick it up. Going offline comes last, so the sign-in finds the file
    // server refusing and turns to the gateway.
    void SetUp() override {
        LoginViewTest::SetUp();
        ASSERT_TRUE(gateway.listening());
        qputenv("DESKTOP_GATEWAY_URL", gateway.url().toUtf8());
        load_settings();
        const Document user{{QStringLiteral("_id"), user_id},
                            {QStringLiteral("username"), "lan"},
                            {QStringLiteral("full_name"), "Lan Qua Cổng"},
                            {QStringLiteral("role"), "CENTER_OWNER"},
                            {QStringLiteral("center_id"), center_id},
                            {QStringLiteral("is_active"), true},
                            {QStringLiteral("password_hash"), hash_password(PASSWORD)}};
        const Document center{{QStringLiteral("_id"), center_id}, {QStringLiteral("name"), "Trung tâm xa"}};
        // The handler runs long after SetUp has returned, so it holds its own copies of user and
        // center. sync_works is reached through this instead, which lets a test change the answers
        // later.
        gateway.set_handler([=,
                             this](const LoopbackHttpServer::Request& request) -> LoopbackHttpServer::Answer {
            if (request.path == "/api/desktop/ping")
                return {200, R"({"ok": true})"};
            if (request.path == "/api/desktop/login") {
                // The sign-in answer leaves the password hash out; the sync answer for users below
                // sends the document with it.
                Document login_user = user;
                login_user.remove(u"password_hash");
                return {200, dump_json(Document{{QStringLiteral("ok"), true},
                                                {QStringLiteral("user"), login_user},
                                                {QStringLiteral("center"), center}})};
            }
            if (request.path == "/api/desktop/sync") {
                if (!sync_works)
                    return {500, R"({"ok": false, "error": "Máy chủ HTTPS đang bảo trì."})"};
                const QString collection = parse_json_document(request.body)->value(u"collection").text();
                // Collections other than these two get an empty list with ok set, so the download
                // passes over them without an error.
                Array docs;
                if (collection == u"center")
                    docs.push_back(center);
                else if (collection == u"users")
                    docs.push_back(user);
                return {200,
                        dump_json(Document{{QStringLiteral("ok"), true}, {QStringLiteral("docs"), docs}})};
            }
            return {404, {}};
        });
        go_offline();
    }
    // The base goes first, so the view is gone before its gateway address is. The variable belongs
    // to the whole process and would otherwise reach later tests.
    void TearDown() override {
        LoginViewTest::TearDown();
        qunsetenv("DESKTOP_GATEWAY_URL");
    }

    LoopbackHttpServer gateway;
    const QString center_id = new_id().hex();
    const QString user_id = new_id().hex();
    // Atomic because the request handler may read it on another thread than the test that sets it.
    std::atomic<bool> sync_works{true};
};

TEST_F(LoginGatewayTest, GatewaySignInOnAnEmptyCopyDownloadsTheCenterFirst) {
    type_and_submit(QStringLiteral("lan"), PASSWORD);
    ASSERT_TRUE(auth.uses_gateway_sync());
    // Two documents are far below the large-center limit, yet a worker runs at once: through the
    // gateway an empty copy is filled first whatever its size.
    ASSERT_TRUE(view().sync_worker());
    EXPECT_TRUE(view().sync_worker()->via_gateway());
    wait_for_first_sync();
    ASSERT_TRUE(box(SYNC_DONE)) << (MessageBoxSeam::shown().empty() ? std::string("no box")
                                                                    : last_box().text.toStdString());
    EXPECT_EQ(successes(), 1);
    EXPECT_TRUE(SqliteSyncService::local_ready());
}

TEST_F(LoginGatewayTest, FailedGatewayDownloadOnAnEmptyCopyKeepsTheScreen) {
    // The flag affects the sync path alone, so the sign-in still succeeds and the session uses the
    // gateway. With no data on the machine the screen has nothing to hand over to and stays.
    sync_works = false;
    type_and_submit(QStringLiteral("lan"), PASSWORD);
    ASSERT_TRUE(auth.uses_gateway_sync());
    wait_for_first_sync();
    EXPECT_EQ(successes(), 0);
    const MessageBoxSeam::Shown* warning = box(SYNC_UNFINISHED);
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->text.endsWith(QStringLiteral("\n\n") + ADVICE));
    EXPECT_FALSE(SqliteSyncService::local_ready());
}

}  // namespace
