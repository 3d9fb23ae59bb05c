/*
 * Drives sign-in, sign-out, the remembered sign-in, seeding of the operator, menu permissions and
 * the change of one's own password, on a server fixture with a local copy and a loopback gateway.
 * A test prepares accounts on the server or in the copy, sets the mode and the faults, then calls
 * AuthService and checks the exact message, the runtime mode, the session, the audit and the
 * remember file. The sign-in lives in one shared session, which ends with the service that opened
 * it. Clock, machine identity, hash cost and run type are process-wide overrides that SetUp sets
 * and TearDown removes.
 */
#include "services/auth_service.h"

#include "access/actor_scope.h"
#include "access/passwords.h"
#include "config/settings.h"
#include "core/clock.h"
#include "core/document_helpers.h"
#include "core/json_codec.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "db/local/sqlite_store.h"
#include "models/user.h"
#include "services/remember_login.h"
#include "support/collections.h"
#include "support/loopback_http_server.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Holds accented letters, so each hash and check in these tests also carries text outside ASCII.
const QString ACCOUNT_PASSWORD = QStringLiteral("Mật-khẩu-đúng-1");
const QString WRONG_PASSWORD = QStringLiteral("mat-khau-sai-2");
// The tests' clock starts here. One case below sets an end time of 07:59:59Z on this day, one
// second earlier.
const DateTime NOW = DateTime::from_civil(2026, 3, 1, 8, 0, 0);
// 64 bits are needed for the products made from it: 30 days are 2,592,000,000 ms, more than a
// 32-bit int can hold.
constexpr qint64 DAY_MS = 24LL * 60 * 60 * 1000;

// The texts the user sees, written out here so that a typo in the code shows.
const QString INVALID = QStringLiteral("Tên đăng nhập hoặc mật khẩu không đúng.");
const QString LOCKED = QStringLiteral("Tài khoản đã bị khóa. Vui lòng liên hệ quản trị viên.");
const QString CENTER_LOCKED = QStringLiteral("Trung tâm đã bị khóa. Vui lòng liên hệ quản trị hệ thống.");
const QString DEV_ONLY = QStringLiteral("Tài khoản quản trị hệ thống chỉ dùng khi chạy bản phát triển.");
const QString NO_LOCAL_DATA = QStringLiteral(
    "Máy này chưa có dữ liệu local.\nCần kết nối máy chủ (hoặc kênh HTTPS dự phòng) và đăng nhập online để "
    "đồng "
    "bộ lần đầu.");
const QString LOCAL_NOTICE = QStringLiteral("Bạn đang đăng nhập trên dữ liệu thiết bị");

// The defaults describe an ordinary active center owner, so a test names only what differs.
// Designated initializers must follow the order of these members.
struct UserSpec {
    QString username = QStringLiteral("lan");
    UserRole role = UserRole::CENTER_OWNER;
    QString center_id{};
    QString branch_id{};
    QStringList permissions{};
    // Without a value the field is left out of the document altogether, which is a different case
    // from an empty name.
    std::optional<QString> full_name = QStringLiteral("Nguyễn Thị Lan");
    bool active = true;
};

// Goes through the program's own builder so the fields have their real shape, then adjusts what
// the builder does not take. The document is returned and not stored, so the same helper serves
// the server and the copy.
Document make_user(const UserSpec& spec) {
    Document doc = build_user_doc(
        spec.username, hash_password(ACCOUNT_PASSWORD), spec.full_name.value_or(QString()), spec.role,
        {.center_id = spec.center_id, .permissions = spec.permissions, .branch_id = spec.branch_id});
    if (!spec.full_name)
        doc.remove(u"full_name");
    doc.set(QStringLiteral("is_active"), spec.active);
    // The id is set here and not left to the insert, so the caller holds it and can find the
    // stored account again.
    doc.set(QStringLiteral("_id"), new_id());
    return doc;
}

}  // namespace

// Online against the server stand-in, at a fixed time, with cheap hashes, a
// development run and this test's own machine identity.
class AuthServiceTest : public ServerTest {
protected:
    static inline const QString PASSWORD = ACCOUNT_PASSWORD;

    // The base comes first because add_center writes to the server it prepares. The overrides must
    // be in place before a test hashes a password or signs in.
    void SetUp() override {
        ServerTest::SetUp();
        center = add_center();
        // Each account and each sign-in hashes a password, so the lowered cost is what keeps the
        // many cases below quick.
        set_password_hash_cost(4);
        set_frozen_runtime_override(false);
        set_machine_identity_override(QStringLiteral("machine-a|lan"));
        // The lambda holds this fixture, so the clock source has to be taken away again before the
        // object is destroyed.
        set_clock_source([this] { return _now; });
        BranchContext::clear();
    }
    void TearDown() override {
        BranchContext::clear();
        set_clock_source({});
        set_machine_identity_override({});
        set_frozen_runtime_override(std::nullopt);
        set_password_hash_cost(0);
        // The gateway tests set this variable. It is removed before the settings are read again,
        // or later tests would still find a gateway address.
        qunsetenv("DESKTOP_GATEWAY_URL");
        load_settings();
        ServerTest::TearDown();
    }

    // The only way time moves here: the clock does not run by itself, so end times can be compared
    // exactly.
    void advance_days(int days) { _now += days * DAY_MS; }

    // The name is the same for each center, but the code carries the id, so several centers in one
    // test stay distinct. Returns the id as hex text.
    QString add_center(bool locked = false, bool multi_campus = false) {
        const ObjectId id = new_id();
        server_collection(CENTERS)->insert_one(Document{{QStringLiteral("_id"), id},
                                                        {QStringLiteral("name"), "Trung tâm Ánh Dương"},
                                                        {QStringLiteral("code"), QString(u"AD-" + id.hex())},
                                                        {QStringLiteral("is_locked"), locked},
                                                        {QStringLiteral("multi_campus"), multi_campus}});
        return id.hex();
    }
    Document add_user(UserSpec spec) {
        // Fills in the fixture's center unless the test chose one. The operator gets none, and the
        // tests rely on that account having no center.
        if (spec.center_id.isEmpty() && spec.role != UserRole::SUPER_ADMIN)
            spec.center_id = center;
        const Document doc = make_user(spec);
        server_collection(USERS)->insert_one(doc);
        return doc;
    }
    // The local copy of the center, holding the account (and the center, locked or not).
    Document add_local_user(UserSpec spec, bool center_locked = false) {
        // The copy gets a center id of its own, not the fixture's. A sign-in that ended on the
        // wrong store can therefore be told by its center id. Each call also points the copy at
        // its new center.
        const QString center_id = new_id().hex();
        set_meta(QStringLiteral("center_id"), center_id);
        Document center_doc{{QStringLiteral("_id"), *to_object_id(QStringView(center_id))},
                            {QStringLiteral("name"), "Trung tâm trên máy"},
                            {QStringLiteral("is_locked"), center_locked}};
        upsert_document(CENTERS, center_doc);
        // Replaces whatever center the caller put in the spec, so that account, center document
        // and meta entry agree.
        spec.center_id = center_id;
        Document doc = make_user(spec);
        upsert_document(USERS, doc);
        return doc;
    }
    // Reads the server at each call, since the document a test holds is the account as it was
    // inserted and not as the service has changed it.
    std::optional<Document> server_user(const Document& user) {
        return server_collection(USERS)->find_one(Document{{QStringLiteral("_id"), user[u"_id"]}});
    }
    std::vector<Document> server_audit() { return server_collection(AUDIT_LOGS)->find({}); }
    std::vector<Document> local_audit() { return local_db()->collection(AUDIT_LOGS)->find({}); }

    // Local mode with a server that refuses, as after a start without a connection.
    void go_offline() {
        // Refusing alone is not enough: the mode is switched too, so that a sign-in starts from
        // local mode. Accounts for the server have to be added before this.
        FileServerFaults::refuse_connections(true);
        set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    }
    QString remember_path() const { return RememberLoginStore::file_path(); }
    bool remember_file_exists() const { return QFileInfo::exists(remember_path()); }
    // A missing file reads as empty, so comparing contents before and after also notices a file
    // that was deleted.
    QByteArray remember_file() const {
        QFile file(remember_path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The account as it signs in with the box ticked.
    Document remembered_user(UserSpec spec = {}) {
        // The sign-in leaves traces that later counts include: one audit entry and a last_login
        // write. The local service ends its session on return, while the file and the account's
        // token hash stay.
        const Document user = add_user(spec);
        AuthService auth;
        EXPECT_TRUE(auth.login(spec.username, PASSWORD, {.remember = true}).ok);
        EXPECT_TRUE(remember_file_exists());
        return user;
    }
    // Ended means empty text and a null end time, not removed fields.
    static bool remember_fields_empty(const Document& account) {
        return account[u"remember_token_hash"] == Value(QString()) && account[u"remember_expires"].is_null();
    }

    QString center;

private:
    qint64 _now = NOW.msecs();
};

// ---- Online sign-in ----

TEST_F(AuthServiceTest, OnlineRefusalsInTheirOrder) {
    // Three accounts separate the reasons: one in order, one locked itself, and one in order whose
    // center is locked.
    const QString locked_center = add_center(true);
    add_user({.username = QStringLiteral("lan")});
    add_user({.username = QStringLiteral("khoa"), .active = false});
    add_user({.username = QStringLiteral("minh"), .center_id = locked_center});

    struct Case {
        const char* name;
        QString username;
        QString password;
        QString message;
    };
    // Together the cases fix the order: missing input, the account's lock, the password, then the
    // center's lock. So minh with a wrong password learns nothing of the locked center, and khoa
    // with a wrong password is told of the lock.
    const Case cases[] = {
        {"empty user name", QString(), PASSWORD, QStringLiteral("Vui lòng nhập tên đăng nhập và mật khẩu.")},
        {"empty password", QStringLiteral("lan"), QString(),
         QStringLiteral("Vui lòng nhập tên đăng nhập và mật khẩu.")},
        {"wrong password", QStringLiteral("lan"), WRONG_PASSWORD, INVALID},
        {"unknown account", QStringLiteral("ai.do"), PASSWORD, INVALID},
        {"password of blanks is not trimmed", QStringLiteral("lan"), QStringLiteral("   "), INVALID},
        // The lock is told before the password is tested, whatever was typed.
        {"locked account, wrong password", QStringLiteral("khoa"), WRONG_PASSWORD, LOCKED},
        {"locked account, right password", QStringLiteral("khoa"), PASSWORD, LOCKED},
        {"locked center", QStringLiteral("minh"), PASSWORD, CENTER_LOCKED},
        {"locked center, wrong password", QStringLiteral("minh"), WRONG_PASSWORD, INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthService auth;
        const ServiceResult result = auth.login(c.username, c.password);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(auth.is_logged_in());
        EXPECT_TRUE(is_online_mode());
    }
    // None of the nine refusals leaves an audit entry.
    EXPECT_TRUE(server_audit().empty());
}

TEST_F(AuthServiceTest, OnlineSignInOpensTheSessionWithoutMovingTheDataVersion) {
    const Document user = add_user({.username = QStringLiteral("lan")});
    // Puts a stale campus choice in place, so that the empty selection checked after the sign-in
    // means it was reset.
    BranchContext::set_selected(new_id().hex());

    AuthService auth;
    // The typed name is trimmed and lowered before the lookup: "  LAN " finds lan.
    const ServiceResult result = auth.login(QStringLiteral("  LAN "), PASSWORD);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, QStringLiteral("Xin chào, Nguyễn Thị Lan!"));
    EXPECT_TRUE(is_online_mode());
    EXPECT_TRUE(auth.is_logged_in());
    EXPECT_EQ(auth.get_username(), QStringLiteral("lan"));
    EXPECT_EQ(auth.get_center_id(), center);
    EXPECT_EQ(auth.get_role(), UserRole::CENTER_OWNER);
    // The ids held for the rest of the program must be those of the account, in text form.
    EXPECT_EQ(session_user_id(), user[u"_id"].text());
    EXPECT_EQ(session_center_id(), center);
    EXPECT_EQ(BranchContext::get_selected(), QString());
    EXPECT_FALSE(auth.uses_gateway_sync());

    // The account was written, yet the version below stays 0: signing in is not a change that
    // other devices need to fetch.
    EXPECT_EQ((*server_user(user))[u"last_login"], Value(NOW));
    EXPECT_EQ(server_version(center), 0);
    const auto audit = server_audit();
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0][u"action"], Value("Đăng nhập"));
    EXPECT_EQ(audit[0][u"module"], Value("auth"));
    // The entry takes its user name from the account's full name, and both ids are stored as the
    // account's own ObjectIds.
    EXPECT_EQ(audit[0][u"user_name"], Value("Nguyễn Thị Lan"));
    EXPECT_EQ(audit[0][u"user_id"], user[u"_id"]);
    EXPECT_EQ(audit[0][u"center_id"], user[u"center_id"]);
}

TEST_F(AuthServiceTest, AccountWithoutFullNameIsGreetedWithTheTypedName) {
    add_user({.username = QStringLiteral("binh"), .full_name = std::nullopt});
    AuthService auth;
    // The greeting uses the name as typed, with its capital, and not the stored binh.
    EXPECT_EQ(auth.login(QStringLiteral("Binh"), PASSWORD).message, QStringLiteral("Xin chào, Binh!"));
    EXPECT_EQ(server_audit().at(0)[u"user_name"], Value("Binh"));
}

TEST_F(AuthServiceTest, FailedLastLoginWriteDoesNotStopTheSignIn) {
    add_user({});
    // Only the next write to the accounts fails, and that is last_login. The audit goes to another
    // collection and is still written.
    FileServerFaults::fail_next_writes(1, USERS);
    LogCapture log;
    AuthService auth;
    EXPECT_TRUE(auth.login(QStringLiteral("lan"), PASSWORD).ok);
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("Failed to update last_login")));
    EXPECT_EQ(server_audit().size(), 1u);
}

// A failed lookup is not the same as an unknown account: the sign-in tries the copy, and with
// nothing there it reports the connection and not the password.
TEST_F(AuthServiceTest, ServerLookupFailureFallsBackAndThenNamesTheNetwork) {
    add_user({});
    struct Case {
        bool internet;
        QString message;
    };
    const Case cases[] = {{false, NO_INTERNET_MESSAGE}, {true, SERVER_UNAVAILABLE_MESSAGE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.internet);
        FileServerFaults::fail_reads(USERS);
        // Decides which of the two messages is due: without internet the network is named, with it
        // the server is.
        set_reachable([&c](const QString&, int) { return c.internet; });
        LogCapture log;
        AuthService auth;
        const ServiceResult result = auth.login(QStringLiteral("lan"), PASSWORD);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("Login Mongo lookup failed: ")));
        // The warning about the lookup must not carry what the user typed as the password.
        EXPECT_FALSE(log.has(QtWarningMsg, PASSWORD));
    }

    // With the account in the local copy, the failed lookup signs in on the copy.
    FileServerFaults::fail_reads(USERS);
    // Goes to the copy alone, so the server's read fault does not touch it. The copy had no
    // account during the loop, which is why those sign-ins ended in a message.
    add_local_user({.username = QStringLiteral("lan")});
    AuthService auth;
    EXPECT_EQ(auth.login(QStringLiteral("lan"), PASSWORD).message, LOCAL_NOTICE);
    EXPECT_TRUE(is_local_mode());
}

// The server answers here and simply lacks the account. The sign-in then continues on the copy and
// takes the program into local mode.
TEST_F(AuthServiceTest, AccountOnlyTheLocalCopyHoldsSignsInOnTheCopyWhileOnline) {
    const Document local = add_local_user({.username = QStringLiteral("thu")});
    AuthService auth;
    const ServiceResult result = auth.login(QStringLiteral("THU"), PASSWORD);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, LOCAL_NOTICE);
    EXPECT_TRUE(is_local_mode());
    EXPECT_EQ(auth.current_user()->value(u"_id"), local[u"_id"]);
    // A sign-in on the copy is entered in neither audit, on the server or on the device.
    EXPECT_TRUE(server_audit().empty());
    EXPECT_TRUE(local_audit().empty());

    // A local account the server does not know, refused on the copy: the server's answer stands.
    set_runtime_mode(RuntimeMode::ONLINE);
    // The copy would refuse for the locked center, but the user gets the server's answer for an
    // unknown account. The mode is online afterwards, so trying the copy has no lasting effect
    // when it fails.
    add_local_user({.username = QStringLiteral("vy")}, /*center_locked=*/true);
    AuthService refused;
    EXPECT_EQ(refused.login(QStringLiteral("vy"), PASSWORD).message, INVALID);
    EXPECT_TRUE(is_online_mode());
}

// ---- Offline sign-in ----

TEST_F(AuthServiceTest, OfflineWithTheAccountInTheCopyRunsInLocalModeWithoutAudit) {
    // The account has a campus, so get_branch_id can be checked against a real value and not an
    // empty one.
    const Document local = add_local_user({.username = QStringLiteral("lan"), .branch_id = new_id().hex()});
    go_offline();
    BranchContext::set_selected(new_id().hex());

    AuthService auth;
    // Asks for remembering although the sign-in will be local, to show below that no file comes of
    // it.
    const ServiceResult result = auth.login(QStringLiteral("Lan"), PASSWORD, {.remember = true});
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, LOCAL_NOTICE);
    EXPECT_TRUE(is_local_mode());
    EXPECT_EQ(auth.get_center_id(), local[u"center_id"].text());
    EXPECT_EQ(auth.get_branch_id(), local[u"branch_id"].text());
    EXPECT_EQ(session_user_id(), local[u"_id"].text());
    EXPECT_EQ(session_center_id(), local[u"center_id"].text());
    EXPECT_EQ(BranchContext::get_selected(), QString());
    EXPECT_TRUE(local_audit().empty());
    // Signing in on the copy leaves last_login unset, so the copy is not changed merely by being
    // used.
    const auto stored =
        local_db()->collection(USERS)->find_one(Document{{QStringLiteral("_id"), local[u"_id"]}});
    EXPECT_TRUE((*stored)[u"last_login"].is_null());
    // The box has no effect on the local channel.
    EXPECT_FALSE(remember_file_exists());

    // The server has to answer again before its audit can be read.
    FileServerFaults::clear();
    EXPECT_TRUE(server_audit().empty());
}

TEST_F(AuthServiceTest, OfflineRefusalsKeepLocalMode) {
    // One inactive account serves two cases: a wrong password and the right one get the same
    // answer offline, whereas the same account online is told of the lock.
    add_local_user({.username = QStringLiteral("khoa"), .active = false});
    go_offline();
    struct Case {
        const char* name;
        QString username;
        QString password;
        QString message;
    };
    const Case cases[] = {
        {"wrong password", QStringLiteral("khoa"), WRONG_PASSWORD, INVALID},
        // The copy may be older than the lock: an inactive local account is not told so.
        {"inactive local account", QStringLiteral("khoa"), PASSWORD, INVALID},
        {"unknown account", QStringLiteral("ai.do"), PASSWORD, INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthService auth;
        const ServiceResult result = auth.login(c.username, c.password);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        // A failed attempt leaves the mode as it was, so the next attempt starts from the same
        // state.
        EXPECT_TRUE(is_local_mode());
        EXPECT_FALSE(auth.is_logged_in());
    }
}

TEST_F(AuthServiceTest, OfflineAccountOfALockedCenterIsToldSoAndStaysLocal) {
    // Unlike an inactive account, a locked center in the copy is named to the user even offline,
    // once the password is right.
    add_local_user({.username = QStringLiteral("lan")}, /*center_locked=*/true);
    go_offline();
    AuthService auth;
    const ServiceResult result = auth.login(QStringLiteral("lan"), PASSWORD);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, CENTER_LOCKED);
    EXPECT_TRUE(is_local_mode());
    EXPECT_FALSE(auth.is_logged_in());
}

TEST_F(AuthServiceTest, OfflineWithAnEmptyCopyAndNoGatewayAsksForAFirstOnlineSignIn) {
    go_offline();
    // The sign-in message begins with the text of the recovery attempt. It is taken from the same
    // function, so this test checks how the parts are joined. The text has to be non-empty for
    // that to mean anything.
    const QString recovery = try_recover_online().message;
    ASSERT_FALSE(recovery.isEmpty());
    ASSERT_TRUE(is_local_mode());

    AuthService auth;
    const ServiceResult result = auth.login(QStringLiteral("lan"), PASSWORD);
    EXPECT_FALSE(result.ok);
    // First why the server could not be reached, then a blank line, then what the user has to do
    // on a device without data.
    EXPECT_EQ(result.message, recovery + QStringLiteral("\n\n") + NO_LOCAL_DATA);
    EXPECT_TRUE(is_local_mode());
}

TEST_F(AuthServiceTest, OfflineSignInReturnsOnlineWhenTheServerAnswersAgain) {
    add_user({});
    // Only the mode is local and the server answers. The sign-in recovers the connection first and
    // then runs as an ordinary online one, audit included.
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    AuthService auth;
    EXPECT_EQ(auth.login(QStringLiteral("lan"), PASSWORD).message,
              QStringLiteral("Xin chào, Nguyễn Thị Lan!"));
    EXPECT_TRUE(is_online_mode());
    EXPECT_EQ(server_audit().size(), 1u);
}

// ---- The gateway ----

class AuthGatewayTest : public AuthServiceTest {
protected:
    // Adds a loopback gateway to the base setup. The address has to be in the environment before
    // the settings are loaded, and the ping is answered so that the gateway counts as reachable.
    void SetUp() override {
        AuthServiceTest::SetUp();
        // A gateway that does not listen would make the later refusals look like the service's
        // own, so the test stops here.
        ASSERT_TRUE(gateway.listening());
        qputenv("DESKTOP_GATEWAY_URL", gateway.url().toUtf8());
        load_settings();
        gateway.set_answer("/api/desktop/ping", {200, R"({"ok": true})"});
    }
    // Answers as the gateway would, with the ids as plain text. The account is sent with is_active
    // false and the sign-in below still succeeds, so that flag in the answer does not refuse
    // anyone.
    void answer_login(bool center_locked, const QString& role = QStringLiteral("CENTER_OWNER")) {
        const QByteArray body = dump_json(Document{
            {QStringLiteral("ok"), true},
            {QStringLiteral("user"), Document{{QStringLiteral("_id"), user_id},
                                              {QStringLiteral("username"), "lan"},
                                              {QStringLiteral("full_name"), "Lan Qua Cổng"},
                                              {QStringLiteral("role"), role},
                                              {QStringLiteral("center_id"), gateway_center},
                                              {QStringLiteral("is_active"), false}}},
            {QStringLiteral("center"), Document{{QStringLiteral("_id"), gateway_center},
                                                {QStringLiteral("name"), "Trung tâm xa"},
                                                {QStringLiteral("is_locked"), center_locked}}},
        });
        gateway.set_answer("/api/desktop/login", {200, body});
    }

    LoopbackHttpServer gateway;
    // Differs from the fixture's center, so the tests can tell a session opened through the
    // gateway from one opened on the server.
    const QString gateway_center = new_id().hex();
};

// The path used when the server refuses and the copy has nothing: the gateway confirms the
// account, the program stays in local mode, and the credentials are held for the download that
// follows.
TEST_F(AuthGatewayTest, OfflineWithAnEmptyCopySignsInThroughTheGateway) {
    answer_login(false);
    go_offline();
    AuthService auth;
    const ServiceResult result = auth.login(QStringLiteral("Lan"), PASSWORD, {.remember = true});
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message,
              QStringLiteral(
                  "Xin chào, Lan Qua Cổng!\nĐang dùng kênh HTTPS dự phòng — sẽ đồng bộ dữ liệu trung tâm."));
    EXPECT_TRUE(is_local_mode());
    EXPECT_TRUE(auth.uses_gateway_sync());
    ASSERT_TRUE(auth.gateway_credentials());
    // The name is kept as typed, not lowered, and the request body below carries it in the same
    // form.
    EXPECT_EQ(auth.gateway_credentials()->username, QStringLiteral("Lan"));
    EXPECT_EQ(auth.gateway_credentials()->password, PASSWORD);
    // Ids came as text and are ObjectIds now.
    EXPECT_TRUE(auth.current_user()->value(u"_id").is_object_id());
    EXPECT_TRUE(auth.current_user()->value(u"center_id").is_object_id());
    EXPECT_EQ(auth.get_center_id(), gateway_center);
    EXPECT_EQ(auth.get_center()->value(u"name"), Value("Trung tâm xa"));
    EXPECT_EQ(session_user_id(), user_id);
    // Remembering was asked for, but this channel does not save it either.
    EXPECT_FALSE(remember_file_exists());
    EXPECT_TRUE(local_audit().empty());

    // Two requests in this order: the ping first, then the sign-in, which is why the body is read
    // from index 1.
    const auto requests = gateway.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(parse_json_document(requests[1].body)->value(u"username"), Value("Lan"));

    // Signing out drops the held password and the center along with the session, so neither passes
    // to the next user.
    auth.logout();
    EXPECT_FALSE(auth.uses_gateway_sync());
    EXPECT_FALSE(auth.gateway_credentials());
    EXPECT_FALSE(auth.get_center());
}

// The gateway answers and confirms the account, but the service turns the sign-in down. The user
// then sees the text for a device without data, not the particular reason.
TEST_F(AuthGatewayTest, GatewayRefusalsAreReplacedByTheSignInsOwnMessage) {
    struct Case {
        const char* name;
        bool center_locked;
        QString role;
        bool frozen;
    };
    const Case cases[] = {
        {"locked center", true, QStringLiteral("CENTER_OWNER"), false},
        {"operator in a packaged run", false, QStringLiteral("SUPER_ADMIN"), true},
    };
    go_offline();
    // Computed once, before the loop, since both cases must end in the same text whatever the
    // reason was.
    const QString expected = try_recover_online().message + QStringLiteral("\n\n") + NO_LOCAL_DATA;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer_login(c.center_locked, c.role);
        // The operator's role is refused only in a packaged run, so the run type is part of the
        // case.
        set_frozen_runtime_override(c.frozen);
        AuthService auth;
        const ServiceResult result = auth.login(QStringLiteral("lan"), PASSWORD);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, expected);
        EXPECT_FALSE(auth.is_logged_in());
        EXPECT_FALSE(auth.uses_gateway_sync());
    }
}

TEST_F(AuthGatewayTest, LaterSignInOnAnotherChannelDropsTheHeldGatewaySession) {
    answer_login(false);
    go_offline();
    AuthService auth;
    // Leaves the service holding a gateway session. The same object is used for the next sign-in,
    // with no logout between them.
    ASSERT_TRUE(auth.login(QStringLiteral("lan"), PASSWORD).ok);
    ASSERT_TRUE(auth.uses_gateway_sync());

    // The login screen stayed open (its download failed); the server answers again.
    FileServerFaults::clear();
    // Can only be added once the refusal is lifted, because it is written to the server.
    add_user({.username = QStringLiteral("minh")});
    ASSERT_TRUE(auth.login(QStringLiteral("minh"), PASSWORD).ok);
    EXPECT_TRUE(is_online_mode());
    // The credentials belong to the earlier account. Had they stayed, a later sync could run
    // through the gateway under the wrong name.
    EXPECT_FALSE(auth.uses_gateway_sync());
    EXPECT_FALSE(auth.gateway_credentials());
    EXPECT_EQ(auth.get_center_id(), center);
    // The held center document must change too, or the session would show the gateway's center
    // beside the new account's id.
    EXPECT_EQ(auth.get_center()->value(u"_id").text(), center);
    EXPECT_EQ(server_audit().size(), 1u);
}

// ---- The packaged program ----

TEST_F(AuthServiceTest, PackagedRunRefusesAndNeverSeedsTheOperator) {
    add_user({.username = QStringLiteral("root"), .role = UserRole::SUPER_ADMIN});
    set_frozen_runtime_override(true);

    AuthService auth;
    // The password is right, so the refusal comes from the role and the run type.
    const ServiceResult login = auth.login(QStringLiteral("root"), PASSWORD);
    EXPECT_FALSE(login.ok);
    EXPECT_EQ(login.message, DEV_ONLY);
    EXPECT_FALSE(auth.is_logged_in());

    // Reports success although it creates nothing, so a start of the packaged program is not held
    // up. The lookup below confirms that no account was written.
    const ServiceResult seed =
        auth.seed_super_admin(QStringLiteral("operator"), QStringLiteral("Mat-khau-123"));
    EXPECT_TRUE(seed.ok);
    EXPECT_EQ(seed.message, QStringLiteral("Super admin seed bị tắt trên bản cài đặt."));
    EXPECT_FALSE(server_collection(USERS)->find_one(Document{{QStringLiteral("username"), "operator"}}));

    // The same account in a development run.
    set_frozen_runtime_override(false);
    // The same account and password now pass, which shows that only the run type made the
    // difference. An operator has no center, hence nullopt.
    EXPECT_TRUE(auth.login(QStringLiteral("root"), PASSWORD).ok);
    EXPECT_EQ(auth.get_center(), std::nullopt);
}

TEST_F(AuthServiceTest, SeedSuperAdmin) {
    // Takes the name that one of the steps tries to use for the operator.
    add_user({.username = QStringLiteral("giaovien"), .role = UserRole::TEACHER});
    const QString pw = QStringLiteral("Mat-khau-123");
    const QString other_pw = QStringLiteral("Mat-khau-456");
    AuthService auth;
    struct Step {
        const char* name;
        QString username;
        QString password;
        bool ok;
        QString message;
    };
    // The steps share one database and build on each other. The name is trimmed before it is
    // measured: " ab " has four characters but counts as 2, below the minimum of 3. GiaoVien is
    // lowered and so meets the teacher's account, and " Root " is stored as root.
    const Step steps[] = {
        {"short name", QStringLiteral(" ab "), pw, false,
         QStringLiteral("Tên đăng nhập phải có ít nhất 3 ký tự.")},
        {"bad name", QStringLiteral("quản trị"), pw, false,
         QStringLiteral("Tên đăng nhập chỉ được chứa chữ, số, dấu _ và dấu .")},
        {"short password", QStringLiteral("root"), QStringLiteral("1234567"), false,
         QStringLiteral("Mật khẩu phải có ít nhất 8 ký tự.")},
        {"name of a teacher", QStringLiteral("GiaoVien"), pw, false,
         QStringLiteral("Tên đăng nhập super admin đã được dùng bởi tài khoản khác.")},
        {"created", QStringLiteral(" Root "), pw, true, QStringLiteral("Đã tạo tài khoản Super Admin.")},
        {"again", QStringLiteral("root"), pw, true, QStringLiteral("Super admin đã tồn tại.")},
        {"password changed in .env", QStringLiteral("root"), other_pw, true,
         QStringLiteral("Đã đồng bộ mật khẩu Super Admin từ .env.")},
        {"another name", QStringLiteral("root2"), pw, true,
         QStringLiteral("Super admin đã tồn tại (username khác trong .env).")},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const ServiceResult result = auth.seed_super_admin(s.username, s.password);
        EXPECT_EQ(result.ok, s.ok);
        EXPECT_EQ(result.message, s.message);
    }
    const auto teacher =
        server_collection(USERS)->find_one(Document{{QStringLiteral("username"), "giaovien"}});
    // The clash left the teacher alone: neither the role nor the password was taken over.
    EXPECT_EQ((*teacher)[u"role"], Value("TEACHER"));
    EXPECT_TRUE(verify_password(PASSWORD, (*teacher)[u"password_hash"].text()));

    const auto root = server_collection(USERS)->find_one(Document{{QStringLiteral("username"), "root"}});
    ASSERT_TRUE(root);
    EXPECT_EQ((*root)[u"role"], Value("SUPER_ADMIN"));
    EXPECT_EQ((*root)[u"full_name"], Value("Super Admin"));
    // The field is absent and not null, as befits an account outside any center.
    EXPECT_FALSE(root->contains("center_id"));
    // The stored password is the one from the sync step. The later step under the name root2 also
    // carried a password, and it changed nothing.
    EXPECT_TRUE(verify_password(other_pw, (*root)[u"password_hash"].text()));
    EXPECT_EQ(server_collection(USERS)->count_documents(Document{{QStringLiteral("role"), "SUPER_ADMIN"}}),
              1);

    // Re-storing the password unlocks; a matching password leaves a locked operator locked.
    server_collection(USERS)->update_one(
        Document{{QStringLiteral("username"), "root"}},
        Document{{QStringLiteral("$set"), Document{{QStringLiteral("is_active"), false}}}});
    // The password given matches the stored one, so nothing is written and the lock stays.
    EXPECT_EQ(auth.seed_super_admin(QStringLiteral("root"), other_pw).message,
              QStringLiteral("Super admin đã tồn tại."));
    EXPECT_EQ(server_collection(USERS)
                  ->find_one(Document{{QStringLiteral("username"), "root"}})
                  ->value(u"is_active"),
              Value(false));
    // The stored password is still the second one, so this one differs and is stored again, and
    // the account becomes active with it.
    auth.seed_super_admin(QStringLiteral("root"), pw);
    EXPECT_EQ(server_collection(USERS)
                  ->find_one(Document{{QStringLiteral("username"), "root"}})
                  ->value(u"is_active"),
              Value(true));
}

// ---- Remembered sign-in ----

TEST_F(AuthServiceTest, RememberedSignInRoundTrip) {
    // Follows one saved sign-in from the ticked box through an automatic sign-in to its end. Its
    // steps share one file and one account.
    const Document user = remembered_user({.username = QStringLiteral("lan")});
    const Document account = *server_user(user);
    const auto saved = RememberLoginStore::load();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->username, QStringLiteral("lan"));
    // The file holds the token and the account holds its hash, so the two have to be matched by
    // hashing the file's token.
    EXPECT_EQ(account[u"remember_token_hash"], Value(hash_remember_token(saved->token)));
    // Both sides keep an end time 30 days after the sign-in, and they must agree to the
    // millisecond.
    EXPECT_EQ(account[u"remember_expires"], Value(DateTime(NOW.msecs() + 30 * DAY_MS)));
    EXPECT_EQ(saved->expires_at, DateTime(NOW.msecs() + 30 * DAY_MS));
    EXPECT_EQ(server_version(center), 0);

    // One day short of the end, so the token is still good.
    advance_days(29);
    BranchContext::set_selected(new_id().hex());
    AuthService auth;
    const ServiceResult result = auth.try_remembered_login();
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, QStringLiteral("Xin chào, Nguyễn Thị Lan!"));
    EXPECT_TRUE(auth.is_logged_in());
    EXPECT_EQ(BranchContext::get_selected(), QString());
    const auto audit = server_audit();
    // The first entry is the sign-in that ticked the box, made by the helper. The second has an
    // action text of its own for the automatic one.
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[1][u"action"], Value("Đăng nhập tự động"));
    // Not renewed: the sign-in lasts 30 days from the one that saved it.
    EXPECT_EQ(server_user(user)->value(u"remember_token_hash"), account[u"remember_token_hash"]);
    EXPECT_EQ(RememberLoginStore::load()->expires_at, saved->expires_at);

    // Logging out keeps it; asking to clear it ends it.
    auth.logout();
    EXPECT_TRUE(remember_file_exists());
    // Works again after a plain logout because neither the file nor the stored hash was touched.
    ASSERT_TRUE(auth.try_remembered_login().ok);
    // Clears both sides: the file goes and the account's fields are emptied, so a copy of the file
    // would find no hash to match.
    auth.logout({.clear_remember = true});
    EXPECT_FALSE(remember_file_exists());
    EXPECT_TRUE(remember_fields_empty(*server_user(user)));
}

// In each case a good file is saved first, then one thing is changed, then the automatic sign-in
// must fail and delete the file. What remains on the account depends on the reason.
TEST_F(AuthServiceTest, EveryWayARememberedSignInEnds) {
    // What is expected of the account afterwards: fields cleared, hash left as the change set it,
    // or no account to look at.
    enum class Fields { Emptied, Kept, Gone };
    struct Case {
        const char* name;
        std::function<void(const Document&)> change;
        QString message;
        Fields fields;
    };
    // Exactly 30 days later the end time equals the clock, and that already counts as over. When
    // the hash does not match, the account is left alone, since its hash then belongs to some
    // other sign-in. Only the two locks give the user a message, and the other endings are silent.
    const Case cases[] = {
        {"30 days later", [this](const Document&) { advance_days(30); }, QString(), Fields::Emptied},
        {"token hash differs",
         [this](const Document& u) {
             server_collection(USERS)->update_one(
                 Document{{QStringLiteral("_id"), u[u"_id"]}},
                 Document{{QStringLiteral("$set"),
                           Document{{QStringLiteral("remember_token_hash"), hash_remember_token("other")}}}});
         },
         QString(), Fields::Kept},
        {"token hash missing",
         [this](const Document& u) {
             server_collection(USERS)->update_one(
                 Document{{QStringLiteral("_id"), u[u"_id"]}},
                 Document{{QStringLiteral("$unset"), Document{{QStringLiteral("remember_token_hash"), ""}}}});
         },
         QString(), Fields::Kept},
        {"account gone",
         [this](const Document& u) {
             server_collection(USERS)->delete_one(Document{{QStringLiteral("_id"), u[u"_id"]}});
         },
         QString(), Fields::Gone},
        {"account's end time passed (as ISO text with Z)",
         [this](const Document& u) {
             // End times are also accepted as ISO text. By this case the clock has moved 30 days
             // ahead, so this time lies well in the past.
             server_collection(USERS)->update_one(
                 Document{{QStringLiteral("_id"), u[u"_id"]}},
                 Document{{QStringLiteral("$set"),
                           Document{{QStringLiteral("remember_expires"), "2026-03-01T07:59:59Z"}}}});
         },
         QString(), Fields::Emptied},
        {"account locked",
         [this](const Document& u) {
             server_collection(USERS)->update_one(
                 Document{{QStringLiteral("_id"), u[u"_id"]}},
                 Document{{QStringLiteral("$set"), Document{{QStringLiteral("is_active"), false}}}});
         },
         LOCKED, Fields::Emptied},
        {"center locked",
         [this](const Document&) {
             // Has to be the last case: it locks the center that all these accounts share, and the
             // helper's own sign-in would fail after it.
             server_collection(CENTERS)->update_one(
                 Document{{QStringLiteral("_id"), *to_object_id(QStringView(center))}},
                 Document{{QStringLiteral("$set"), Document{{QStringLiteral("is_locked"), true}}}});
         },
         CENTER_LOCKED, Fields::Emptied},
    };
    // Each case has an account of its own; the clock and the center lock
    // only move forward, so the cases are ordered.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each round, because the accounts of earlier rounds remain on the server.
        const Document user = remembered_user({.username = QStringLiteral("u%1").arg(++n)});
        c.change(user);
        // Taken after the change, so Kept means what the change left there. For the deleted
        // account it is a null value that is not used.
        const Value hash_before =
            server_user(user) ? server_user(user)->value(u"remember_token_hash") : Value();

        AuthService auth;
        const ServiceResult result = auth.try_remembered_login();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(auth.is_logged_in());
        EXPECT_FALSE(remember_file_exists());
        // The case without an account matches neither branch, because there is nothing left to
        // read.
        if (c.fields == Fields::Emptied) {
            EXPECT_TRUE(remember_fields_empty(*server_user(user)));
        }
        if (c.fields == Fields::Kept) {
            EXPECT_EQ(server_user(user)->value(u"remember_token_hash"), hash_before);
        }
    }
}

TEST_F(AuthServiceTest, RememberFileCopiedToAnotherMachineDoesNotSignIn) {
    const Document user = remembered_user();
    // The file stays in place and only the machine's identity changes, which stands in for copying
    // the file elsewhere.
    set_machine_identity_override(QStringLiteral("machine-b|lan"));
    AuthService auth;
    const ServiceResult result = auth.try_remembered_login();
    EXPECT_FALSE(result.ok);
    // An empty message means the sign-in screen simply appears, with no explanation.
    EXPECT_EQ(result.message, QString());
    EXPECT_FALSE(auth.is_logged_in());
    // The one entry is from the sign-in that saved the file, so the failed attempt added none.
    EXPECT_TRUE(server_audit().size() == 1u);

    // Back on the machine that saved it, a file that survived still works.
    set_machine_identity_override(QStringLiteral("machine-a|lan"));
    // Whether the file survives the failed attempt is left open. If it does, it must still work
    // under the identity that saved it.
    if (remember_file_exists()) {
        EXPECT_TRUE(AuthService().try_remembered_login().ok);
    }
}

TEST_F(AuthServiceTest, PackagedRunEndsTheOperatorsRememberedSignIn) {
    // Saved while the run counts as development, since a packaged run would have refused that
    // sign-in.
    const Document user =
        remembered_user({.username = QStringLiteral("root"), .role = UserRole::SUPER_ADMIN});
    set_frozen_runtime_override(true);
    AuthService auth;
    const ServiceResult result = auth.try_remembered_login();
    EXPECT_FALSE(result.ok);
    // Unlike an expired token, this ending has a message, and it is the same one the typed sign-in
    // gives.
    EXPECT_EQ(result.message, DEV_ONLY);
    EXPECT_FALSE(remember_file_exists());
    EXPECT_TRUE(remember_fields_empty(*server_user(user)));
}

// An unticked box is an answer, not an omission: it takes back the earlier choice in the file and
// on the account.
TEST_F(AuthServiceTest, SignInWithoutTheBoxEndsARememberedSignIn) {
    const Document user = remembered_user();
    AuthService auth;
    ASSERT_TRUE(auth.login(QStringLiteral("lan"), PASSWORD).ok);
    EXPECT_FALSE(remember_file_exists());
    EXPECT_TRUE(remember_fields_empty(*server_user(user)));
    // Saving and clearing the token both leave the version at 0, like last_login.
    EXPECT_EQ(server_version(center), 0);
}

TEST_F(AuthServiceTest, LocalSignInLeavesTheRememberFileAsItWas) {
    remembered_user({.username = QStringLiteral("lan")});
    const QByteArray before = remember_file();
    // The same name also exists on the server, but with the server refusing it is this account
    // that signs in.
    add_local_user({.username = QStringLiteral("lan")});
    go_offline();
    // Neither value touches the file. It belongs to the server account, and a local sign-in cannot
    // update that account's side of it.
    for (const bool remember : {true, false}) {
        AuthService auth;
        ASSERT_TRUE(auth.login(QStringLiteral("lan"), PASSWORD, {.remember = remember}).ok);
        EXPECT_EQ(remember_file(), before);
    }
}

TEST_F(AuthServiceTest, FailedRememberWriteSignsInWithoutRemembering) {
    struct Case {
        const char* name;
        bool file_blocked;
        // Two failures are needed in the second case, because the first is used up by last_login
        // and only the second hits the remember fields.
        int failing_user_writes;  // the first is last_login
    };
    const Case cases[] = {{"file cannot be written", true, 0}, {"account cannot be written", false, 2}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString username = QStringLiteral("u%1").arg(++n);
        const Document user = add_user({.username = username});
        // A folder in the file's place cannot be replaced, whoever runs the test.
        if (c.file_blocked) {
            // The folder gets a subfolder so that it is not empty and a file cannot simply take
            // its place.
            ASSERT_TRUE(QDir().mkpath(remember_path() + QStringLiteral("/inside")));
        }
        if (c.failing_user_writes)
            FileServerFaults::fail_next_writes(c.failing_user_writes, USERS);

        LogCapture log;
        AuthService auth;
        const ServiceResult result = auth.login(username, PASSWORD, {.remember = true});
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.message, QStringLiteral("Xin chào, Nguyễn Thị Lan!"));
        EXPECT_TRUE(auth.is_logged_in());
        EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("Could not save the remembered sign-in")));
        // Asks for a regular file and not for mere existence, since in the first case a folder
        // stands at this path.
        EXPECT_FALSE(QFileInfo(remember_path()).isFile());
        // Both sides have to fail together: when the file could not be written, the account must
        // not keep a hash that no file matches.
        EXPECT_TRUE(remember_fields_empty(*server_user(user)));
        // Searches each log level, because the failure path writes messages of its own and neither
        // the password nor its hash may be in them.
        for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg}) {
            EXPECT_FALSE(log.has(type, PASSWORD));
            EXPECT_FALSE(log.has(type, user[u"password_hash"].text()));
        }
        // Frees the path for the next round, where the file has to be writable so that the failure
        // comes from the account.
        QDir(remember_path()).removeRecursively();
    }
}

// ---- Logout ----

TEST_F(AuthServiceTest, LogoutResetsTheStateAndWritesItsAudit) {
    // A group admin can choose a campus to view, which gives the logout a selection to reset.
    add_user({.username = QStringLiteral("lan"), .role = UserRole::GROUP_ADMIN});
    AuthService auth;
    ASSERT_TRUE(auth.login(QStringLiteral("lan"), PASSWORD).ok);
    auth.set_view_branch_id(new_id().hex());
    // Without a real selection the empty one after the logout would prove nothing.
    ASSERT_FALSE(BranchContext::get_selected().isEmpty());

    auth.logout();
    EXPECT_FALSE(auth.is_logged_in());
    EXPECT_EQ(auth.get_username(), QString());
    EXPECT_EQ(BranchContext::get_selected(), QString());
    EXPECT_EQ(session_user_id(), QString());
    EXPECT_EQ(session_center_id(), QString());
    const auto audit = server_audit();
    ASSERT_EQ(audit.size(), 2u);
    // Index 0 is the sign-in. The logout's entry follows it, so it is written even though the
    // session is emptied by the same call.
    EXPECT_EQ(audit[1][u"action"], Value("Đăng xuất"));
    EXPECT_EQ(audit[1][u"module"], Value("auth"));

    // Nobody signed in: no entry.
    auth.logout();
    EXPECT_EQ(server_audit().size(), 2u);
}

// The session is shared by all services but owned by the one that signed in: others can read it,
// and it closes when the owner goes.
TEST_F(AuthServiceTest, TheSignInIsTheSessionsAndEndsWithTheServiceThatMadeIt) {
    const Document user = add_user({.username = QStringLiteral("lan")});
    {
        AuthService auth;
        ASSERT_TRUE(auth.login(QStringLiteral("lan"), PASSWORD).ok);
        const std::shared_ptr<Session> session = Session::current();
        EXPECT_EQ(session->user()->value(u"_id"), user[u"_id"]);
        EXPECT_EQ(session->user_id(), user[u"_id"].text());
        // The session and the service answer from the same state, so code without the service
        // object can ask the session directly.
        EXPECT_EQ(session->center_id(), center);
        // Another holder asks the same session.
        const AuthService reader;
        EXPECT_EQ(reader.get_username(), QStringLiteral("lan"));
    }
    // No logout was called. Leaving the block destroyed the service, and that alone ended the
    // sign-in.
    EXPECT_FALSE(Session::current()->user());
    EXPECT_EQ(session_user_id(), QString());
    EXPECT_TRUE(is_online_mode());
}

TEST_F(AuthServiceTest, LogoutFromLocalModeReturnsOnlineOnlyWhenTheServerAnswers) {
    struct Case {
        bool internet;
        bool server_answers;
        bool online_after;
    };
    // Both conditions are needed. Without internet the mode stays local even though the server
    // would answer, and internet without an answering server is not enough either.
    const Case cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.internet << c.server_answers);
        // Set in each round, because a successful return would otherwise leave the next one
        // starting online.
        set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
        set_reachable([&c](const QString&, int) { return c.internet; });
        FileServerFaults::refuse_connections(!c.server_answers);
        // Nobody is signed in here, so the attempt to go back online does not depend on there
        // being a session to end.
        AuthService().logout();
        EXPECT_EQ(is_online_mode(), c.online_after);
        FileServerFaults::clear();
    }
}

// ---- Questions about the account ----

TEST_F(AuthServiceTest, MenuPermissions) {
    // The branches entry depends on the center as well as on the role, so some cases need a center
    // with several campuses.
    const QString multi = add_center(false, true);
    struct Case {
        const char* name;
        UserSpec spec;
        QStringList granted;
        QStringList refused;
    };
    // For staff, keys that cannot be given are ignored. When none remains, the default set
    // applies, which is how the first case gets students. One assignable key is enough to replace
    // that set, so the second case has tuition but no longer students. The two group admin cases
    // differ only in the center, and only the multi-campus one sees branches.
    const Case cases[] = {
        {"staff with keys that cannot be given",
         {.role = UserRole::STAFF, .permissions = {"users", "settings", "dashboard"}},
         {"dashboard", "students", "proposals", "schedule", "placement", "inventory"},
         {"users", "settings", "tuition", "classes"}},
        {"staff with assignable keys",
         {.role = UserRole::STAFF, .permissions = {"tuition", "finance"}},
         {"dashboard", "tuition", "finance"},
         {"students", "branches"}},
        {"owner of a multi-campus center",
         {.role = UserRole::CENTER_OWNER, .center_id = multi},
         {"branches", "tuition", "users", "center_info"},
         {"centers"}},
        {"campus owner",
         {.role = UserRole::CENTER_ADMIN, .center_id = multi, .branch_id = new_id().hex()},
         {"tuition", "users"},
         {"branches"}},
        {"group admin, single campus",
         {.role = UserRole::GROUP_ADMIN},
         {"reports", "students"},
         {"branches", "tuition"}},
        {"group admin, multi-campus", {.role = UserRole::GROUP_ADMIN, .center_id = multi}, {"branches"}, {}},
        {"operator",
         {.role = UserRole::SUPER_ADMIN},
         {"centers", "users", "settings", "dashboard"},
         {"branches", "center_info", "tuition"}},
        {"accountant", {.role = UserRole::ACCOUNTANT}, {"tuition", "finance", "reports"}, {"students"}},
        {"teacher",
         {.role = UserRole::TEACHER},
         {"classes", "learning"},
         {"income", "finance", "reports", "tuition"}},
        {"branch manager",
         {.role = UserRole::BRANCH_MANAGER, .center_id = multi},
         {"students", "staff"},
         {"income", "finance", "reports", "tuition", "branches"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserSpec spec = c.spec;
        // The names are numbered because all accounts stay on the server until the test ends.
        spec.username = QStringLiteral("acc%1").arg(++n);
        add_user(spec);
        AuthService auth;
        ASSERT_TRUE(auth.login(spec.username, PASSWORD).ok);
        for (const QString& key : c.granted)
            EXPECT_TRUE(auth.has_permission(key)) << key.toStdString();
        for (const QString& key : c.refused)
            EXPECT_FALSE(auth.has_permission(key)) << key.toStdString();
    }

    // An unknown role and nobody signed in hold nothing.
    add_user({.username = QStringLiteral("la")});
    // Written straight to the server, since the spec takes an enum value and cannot express a role
    // the program does not know.
    server_collection(USERS)->update_one(
        Document{{QStringLiteral("username"), "la"}},
        Document{{QStringLiteral("$set"), Document{{QStringLiteral("role"), "OWNER"}}}});
    AuthService auth;
    // Before the sign-in even the dashboard is refused, although most accounts above hold it.
    EXPECT_FALSE(auth.has_permission(QStringLiteral("dashboard")));
    ASSERT_TRUE(auth.login(QStringLiteral("la"), PASSWORD).ok);
    // The sign-in itself succeeds with an unknown role. The role then has no value, and the
    // permissions stay empty instead of falling back to a default.
    EXPECT_EQ(auth.get_role(), std::nullopt);
    EXPECT_FALSE(auth.has_permission(QStringLiteral("dashboard")));
}

TEST_F(AuthServiceTest, ViewedCampusFollowsTheRole) {
    const QString own_branch = new_id().hex();
    const QString picked = new_id().hex();
    add_user(
        {.username = QStringLiteral("quanly"), .role = UserRole::BRANCH_MANAGER, .branch_id = own_branch});
    add_user({.username = QStringLiteral("tong"), .role = UserRole::GROUP_ADMIN});

    AuthService auth;
    ASSERT_TRUE(auth.login(QStringLiteral("quanly"), PASSWORD).ok);
    // A branch manager is bound to one campus, so the choice is dropped without being stored and
    // the view stays on the account's own campus.
    auth.set_view_branch_id(picked);
    EXPECT_EQ(BranchContext::get_selected(), QString());
    EXPECT_EQ(auth.get_view_branch_id(), own_branch);

    // Signs in over the earlier session. The manager's campus must not carry over, so the view
    // starts empty for the group admin.
    ASSERT_TRUE(auth.login(QStringLiteral("tong"), PASSWORD).ok);
    EXPECT_EQ(auth.get_view_branch_id(), QString());
    auth.set_view_branch_id(picked);
    EXPECT_EQ(auth.get_view_branch_id(), picked);
    // An empty choice takes the selection back, which is how this role returns from one campus to
    // the view without a campus.
    auth.set_view_branch_id(QString());
    EXPECT_EQ(auth.get_view_branch_id(), QString());
}

// ---- Own password ----

TEST_F(AuthServiceTest, ChangeOwnPasswordChecksInOrder) {
    const QString new_pw = QStringLiteral("Mật-khẩu-mới-9");
    AuthService auth;
    // Asked before anyone signs in, so this check comes ahead of all checks on the passwords.
    EXPECT_EQ(auth.change_own_password(PASSWORD, new_pw).message, QStringLiteral("Bạn chưa đăng nhập."));

    const Document user = add_user({});
    ASSERT_TRUE(auth.login(QStringLiteral("lan"), PASSWORD).ok);
    struct Case {
        const char* name;
        QString current;
        QString next;
        QString message;
    };
    // The first case has two things wrong and shows which is reported. The second uses the right
    // current password, so that only the sameness can be at fault.
    const Case cases[] = {
        // Length comes before the current password is tested.
        {"seven characters, wrong current", WRONG_PASSWORD, QStringLiteral("1234567"),
         QStringLiteral("Mật khẩu phải có ít nhất 8 ký tự.")},
        {"same password", PASSWORD, PASSWORD, QStringLiteral("Mật khẩu mới phải khác mật khẩu hiện tại.")},
        {"wrong current", WRONG_PASSWORD, new_pw, QStringLiteral("Mật khẩu hiện tại không đúng.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServiceResult result = auth.change_own_password(c.current, c.next);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
    }
    // The checks pass and the write fails. The user gets a general message, and the old password
    // still fits the stored hash.
    FileServerFaults::fail_next_writes(1, USERS);
    EXPECT_EQ(auth.change_own_password(PASSWORD, new_pw).message, QStringLiteral("Không thể đổi mật khẩu."));
    EXPECT_TRUE(verify_password(PASSWORD, server_user(user)->value(u"password_hash").text()));

    // In local mode the change is refused before anything is stored. The mode is set back
    // afterwards, or the next answer would be this one again.
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    EXPECT_EQ(auth.change_own_password(PASSWORD, new_pw).message,
              QStringLiteral("Không thể đổi mật khẩu khi đang dùng chế độ offline (SQLite)."));
    set_runtime_mode(RuntimeMode::ONLINE);

    // The session still holds the user, but the account is looked up on the server again, so a
    // deletion in the meantime is noticed.
    server_collection(USERS)->delete_one(Document{{QStringLiteral("_id"), user[u"_id"]}});
    EXPECT_EQ(auth.change_own_password(PASSWORD, new_pw).message,
              QStringLiteral("Không tìm thấy tài khoản."));
}

TEST_F(AuthServiceTest, ChangeOwnPasswordStoresTheHashAndEndsTheRememberedSignIn) {
    const Document user = remembered_user();
    const QString new_pw = QStringLiteral("Mật-khẩu-mới-9");
    AuthService auth;
    // Signed in by the remembered token, to show that such a session can change the password as
    // well, and that the change then ends that very token.
    ASSERT_TRUE(auth.try_remembered_login().ok);
    // Taken after the sign-in and before the change, so that the comparison below measures the
    // change alone.
    const qint64 version_before = server_version(center);

    const ServiceResult result = auth.change_own_password(PASSWORD, new_pw);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, QStringLiteral("Đổi mật khẩu thành công."));
    const Document account = *server_user(user);
    EXPECT_TRUE(verify_password(new_pw, account[u"password_hash"].text()));
    // The session's copy of the account takes the new hash too, so it does not fall behind what
    // the server stores.
    EXPECT_EQ(auth.current_user()->value(u"password_hash"), account[u"password_hash"]);
    // A token saved under the old password must not outlive it, so both the account's fields and
    // the file are cleared.
    EXPECT_TRUE(remember_fields_empty(account));
    EXPECT_FALSE(remember_file_exists());
    // A password change is an ordinary update: other devices must see it.
    EXPECT_GT(server_version(center), version_before);
    EXPECT_EQ(server_audit().back()[u"action"], Value("Đổi mật khẩu tài khoản của mình"));

    auth.logout();
    // Ends with real sign-ins: the old password is answered like any wrong one, and the new one
    // opens a session.
    EXPECT_EQ(auth.login(QStringLiteral("lan"), PASSWORD).message, INVALID);
    EXPECT_TRUE(auth.login(QStringLiteral("lan"), new_pw).ok);
}
