/*
 * Runs the gateway client against an HTTP server on loopback and checks its requests, its address
 * rules, its failure messages, the snapshot pull and what it writes to the log. The settings come
 * from environment variables, so a change to one is followed by load_settings() before the client
 * is called. Tests script the server's replies by path or by the collection asked for, call the
 * client, and then compare its result with the requests that the server recorded. The snapshot
 * pull makes one call for each sync collection in a fixed order, so the number of recorded
 * requests tells where it stopped.
 */
#include "sync/gateway_client.h"
#include "config/settings.h"
#include "core/json_codec.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/seams.h"
#include "support/test_env.h"
#include "sync/backup_payload.h"

#include <QDir>
#include <QMutex>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using Answer = LoopbackHttpServer::Answer;
using namespace std::chrono_literals;

// The user name and password hold letters outside ASCII, so the encoding of request bodies is
// tested with them. The log test searches for these same values.
const QString USER = QStringLiteral("Nguyễn Văn An");
const QString PASSWORD = QStringLiteral("Mật-khẩu-Bí-9x");
const QString API_KEY = QStringLiteral("khoa-api-123");

// Builds a reply without a delay; a test that needs a slow one sets delay_ms on the result.
Answer json_answer(int status, const char* body) {
    return Answer{status, QByteArray(body), "application/json", 0};
}

// Records what the program logs while a test runs, from any thread.

// A gateway on loopback, configured through the environment as a deployment
// would, with a program folder of its own so no .env file interferes.
class GatewayClientTest : public TempEnvTest {
protected:
    // The base class comes first because it creates the program folder that both overrides point
    // to. The key is set before use_gateway(), whose reload of the settings then picks up the key
    // and the address together.
    void SetUp() override {
        TempEnvTest::SetUp();
        ASSERT_TRUE(server.listening());
        set_base_dir_override(program_dir());
        set_source_root_override(program_dir());
        qputenv("DESKTOP_GATEWAY_API_KEY", API_KEY.toUtf8());
        use_gateway(server.url());
    }
    void TearDown() override {
        qunsetenv("DESKTOP_GATEWAY_URL");
        qunsetenv("DESKTOP_GATEWAY_API_KEY");
        // Reloaded after the variables are gone, so the test's gateway does not stay in the
        // settings, and before the folder overrides are lifted, so the reload still looks in the
        // test's own folder.
        load_settings();
        set_base_dir_override({});
        set_source_root_override({});
        set_gateway_timeout_scale(1.0);
        TempEnvTest::TearDown();
    }
    // May be called again within a test to move the client to another address, since it also
    // reloads the settings.
    static void use_gateway(const QString& url) {
        qputenv("DESKTOP_GATEWAY_URL", url.toUtf8());
        load_settings();
    }
    // Answers every sync call with the documents the function gives for its collection.
    void answer_sync(std::function<Answer(const QString& collection)> by_collection) {
        // The function is captured by value because the handler is used after this call has
        // returned. A body that cannot be parsed is passed on as an empty collection name.
        server.set_handler([by_collection](const LoopbackHttpServer::Request& request) {
            const auto body = parse_json_document(request.body);
            return by_collection(body ? body->string("collection") : QString());
        });
    }
    // Keeps the order in which the server recorded the calls. A request without a readable body
    // adds an empty name, so the length still equals the number of requests.
    QStringList pulled_collections() const {
        QStringList names;
        for (const auto& request : server.requests())
            names.append(parse_json_document(request.body).value_or(Document{}).string("collection"));
        return names;
    }

    LoopbackHttpServer server;
};

TEST_F(GatewayClientTest, CallsCarryTheCommonHeadersAndAUtf8JsonBody) {
    // Spaces around the address and slashes at its end are dropped, so that adding
    // "/api/desktop/ping" gives no doubled slash.
    use_gateway(QStringLiteral("  ") + server.url() + QStringLiteral("//  "));
    EXPECT_EQ(gateway_base_url(), server.url());
    server.set_answer("/api/desktop/ping", json_answer(200, R"({"ok": true})"));
    server.set_answer("/api/desktop/login", json_answer(200, R"({"ok": true, "user": {"username": "an"},
                                                                "center": {"name": "Trung tâm Ánh Dương"}})"));

    EXPECT_TRUE(gateway_reachable());
    const GatewayLoginResult login = gateway_login(USER, PASSWORD);
    EXPECT_TRUE(login.ok);
    EXPECT_EQ(login.message, QString());
    EXPECT_EQ(login.answer["center"].as_document().string("name"), QStringLiteral("Trung tâm Ánh Dương"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("X-API-Key"), API_KEY.toUtf8());
        EXPECT_EQ(request.header("User-Agent"), "Tesmora-Desktop/1.0.4");
    }
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/desktop/ping");
    // The GET has no body, so it declares no content type either.
    EXPECT_EQ(requests[0].header("Content-Type"), QByteArray());
    EXPECT_TRUE(requests[0].body.isEmpty());

    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/api/desktop/login");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json; charset=utf-8");
    // Vietnamese letters travel as raw UTF-8, not as \u escapes.
    EXPECT_TRUE(requests[1].body.contains(USER.toUtf8()));
    EXPECT_FALSE(requests[1].body.contains("\\u"));
    const auto sent = parse_json_document(requests[1].body);
    ASSERT_TRUE(sent.has_value());
    // Comparing the lists also fixes the order of the keys and rules out extra ones.
    EXPECT_EQ(sent->keys(), (QStringList{QStringLiteral("username"), QStringLiteral("password")}));
    EXPECT_EQ(sent->string("username"), USER);
    EXPECT_EQ(sent->string("password"), PASSWORD);

    // Without a configured key the header still goes out, empty.
    qunsetenv("DESKTOP_GATEWAY_API_KEY");
    load_settings();
    EXPECT_TRUE(gateway_reachable());
    const auto unkeyed = server.requests().back();
    // header() gives an empty value for an absent header too, as the ping's Content-Type shows, so
    // only the map can prove that the header was sent. The map holds header names in lower case.
    EXPECT_TRUE(unkeyed.headers.contains("x-api-key"));
    EXPECT_EQ(unkeyed.header("X-API-Key"), QByteArray());
}

TEST_F(GatewayClientTest, LoginFailureMessages) {
    struct Case {
        int status;
        const char* body;
        QByteArray content_type;
        QString message;
    };
    // An error text in a JSON object comes first, as in the 401 row. An error status without
    // usable text gives "HTTP" and the number, which covers the HTML page, the empty error and the
    // JSON array. With status 200 an array is an invalid reply, while an empty body is treated
    // like {"ok": false} without a text and gives the general login failure.
    const Case cases[] = {
        {401, R"({"error": "x"})", "application/json", QStringLiteral("x")},
        {502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html", QStringLiteral("HTTP 502")},
        {500, R"({"error": ""})", "application/json", QStringLiteral("HTTP 500")},
        {403, R"(["error"])", "application/json", QStringLiteral("HTTP 403")},
        {200, "[1, 2]", "application/json", QStringLiteral("Phản hồi gateway không hợp lệ.")},
        {200, R"({"ok": false, "error": "Tài khoản đã bị khóa"})", "application/json",
         QStringLiteral("Tài khoản đã bị khóa")},
        {200, R"({"ok": false})", "application/json", QStringLiteral("Đăng nhập gateway thất bại.")},
        {200, "", "application/json", QStringLiteral("Đăng nhập gateway thất bại.")},
    };
    for (const Case& c : cases) {
        // Several rows share status 200, so a failure is traced with the body as well.
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.body);
        server.set_answer("/api/desktop/login", Answer{c.status, c.body, c.content_type, 0});
        const GatewayLoginResult result = gateway_login(USER, PASSWORD);
        EXPECT_FALSE(result.ok);
        // A failed login hands on nothing of the reply, even when the server sent a readable
        // object.
        EXPECT_TRUE(result.answer.empty());
        EXPECT_EQ(result.message, c.message);
    }
}

TEST_F(GatewayClientTest, PingIsTrueOnlyForAnOkAnswer) {
    struct Case {
        int status;
        const char* body;
        bool reachable;
    };
    // It takes both status 200 and a JSON object whose ok is true. The 503 row has the right body
    // but the wrong status, and "[true]" is valid JSON but not an object.
    const Case cases[] = {
        {200, R"({"ok": true})", true}, {200, "", false},     {200, R"({"ok": false})", false},
        {200, "[true]", false},         {200, "pong", false}, {503, R"({"ok": true})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        server.set_answer("/api/desktop/ping", json_answer(c.status, c.body));
        EXPECT_EQ(gateway_reachable(), c.reachable);
    }

    // Nothing listens on a port whose server has gone.
    quint16 closed_port = 0;
    {
        LoopbackHttpServer gone;
        closed_port = gone.port();
    }
    use_gateway(QStringLiteral("http://127.0.0.1:%1").arg(closed_port));
    EXPECT_FALSE(gateway_reachable());

    use_gateway(QString());
    // Starts as true, so the false checked below must have come from the call.
    bool reachable = true;
    EXPECT_NO_THROW(reachable = gateway_reachable());
    EXPECT_FALSE(reachable);
    EXPECT_FALSE(gateway_login(USER, PASSWORD).message.isEmpty());
}

TEST_F(GatewayClientTest, OnlyHttpsOrLoopbackAddressesAreUsed) {
    struct Case {
        const char* url;
        bool usable;
    };
    // Plain http is accepted for loopback hosts only, and the case of the scheme and host does not
    // matter. The host is compared as a whole: 127.0.0.1.example.com begins like a loopback
    // address but is refused. An address without a scheme is refused too.
    const Case cases[] = {
        {"https://gateway.example.com", true},
        {"https://gateway.example.com/prefix", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost", true},
        {"HTTP://LOCALHOST:9000/api", true},
        {"http://[::1]:9000", true},
        {"http://gateway.example.com", false},
        {"http://10.0.0.5:8080", false},
        {"http://0.0.0.0:8080", false},
        {"http://127.0.0.1.example.com", false},
        {"ftp://gateway.example.com", false},
        {"gateway.example.com", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The function answers with a description of the problem, so an empty text means that the
        // address is usable.
        EXPECT_EQ(gateway_address_problem(QString::fromUtf8(c.url)).isEmpty(), c.usable);
    }

    // Linux connects 0.0.0.0 to this machine, so a request would reach the
    // server if the address were not refused first.
    server.set_answer("/api/desktop/login", json_answer(200, R"({"ok": true})"));
    use_gateway(QStringLiteral("http://0.0.0.0:%1").arg(server.port()));
    const GatewayLoginResult result = gateway_login(USER, PASSWORD);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.contains(u"https")) << result.message.toStdString();
    EXPECT_FALSE(gateway_reachable());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(GatewayClientTest, PullBuildsASnapshotPayload) {
    // The replies come in three kinds: a full center document, an ok answer without docs for
    // rooms, and for the other collections one document whose "from" repeats the name asked for.
    // That name lets an entry in the payload be traced back to its call.
    answer_sync([](const QString& collection) {
        if (collection == u"center")
            return json_answer(200, R"({"ok": true, "docs": [{"_id": "65a000000000000000000001",
                                        "code": "TT01", "name": "Trung tâm Ánh Dương"}]})");
        if (collection == u"rooms")
            return json_answer(200, R"({"ok": true})");
        return Answer{200, R"({"ok": true, "docs": [{"_id": "65a000000000000000000002", "from": ")" +
                               collection.toUtf8() + R"("}]})"};
    });
    QStringList progress;
    const GatewayPullResult result =
        gateway_pull_snapshot(USER, PASSWORD, [&progress](const QString& text) { progress.append(text); });

    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, QString());
    // The comparison covers order as well as content: three leading keys, then the keys of
    // BACKUP_KEY_TO_COLLECTION in table order.
    QStringList expected_keys{QStringLiteral("center"), QStringLiteral("backup_time"),
                              QStringLiteral("actor_name")};
    for (const BackupKeyCollection& row : BACKUP_KEY_TO_COLLECTION)
        expected_keys.append(row.key);
    EXPECT_EQ(result.payload.keys(), expected_keys);
    EXPECT_EQ(result.payload["center"].as_document().string("name"), QStringLiteral("Trung tâm Ánh Dương"));
    EXPECT_EQ(result.payload["backup_time"], Value(QString()));
    EXPECT_EQ(result.payload.string("actor_name"), USER);
    const Array sessions = result.payload["curriculum_sessions"].as_array();
    ASSERT_EQ(sessions.size(), 1);
    // The call asks for the payload key and not for class_curriculum_sessions, the collection
    // behind it, so the key is what the server sends back.
    EXPECT_EQ(sessions[0].as_document().string("from"), QStringLiteral("curriculum_sessions"));
    // An ok answer without docs still gives the key an empty array, so the payload has the same
    // keys whatever the server leaves out.
    EXPECT_TRUE(result.payload["rooms"].is_array());
    EXPECT_TRUE(result.payload["rooms"].as_array().empty());

    EXPECT_EQ(pulled_collections(), SYNC_COLLECTIONS);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/desktop/sync");
        const Document body = parse_json_document(request.body).value_or(Document{});
        EXPECT_EQ(body.string("username"), USER);
        EXPECT_EQ(body.string("password"), PASSWORD);
    }
    // One text per call, numbered from 1 while the list counts from 0: curriculum_sessions at
    // index 8 is shown as 9/30.
    ASSERT_EQ(progress.size(), 30);
    EXPECT_EQ(progress.first(), QStringLiteral("Đang tải qua kênh HTTPS (1/30): center…"));
    EXPECT_EQ(progress[8], QStringLiteral("Đang tải qua kênh HTTPS (9/30): curriculum_sessions…"));
    EXPECT_EQ(progress.last(), QStringLiteral("Đang tải qua kênh HTTPS (30/30): audit_logs…"));
}

TEST_F(GatewayClientTest, PullWithoutACenterRunsEveryCallThenFails) {
    // An ok answer with no documents is not a failed call, even for the center. The pull therefore
    // goes on through the whole list, and the missing center is reported only at the end.
    answer_sync([](const QString&) { return json_answer(200, R"({"ok": true, "docs": []})"); });
    // A failing progress display does not stop the download.
    const GatewayPullResult result = gateway_pull_snapshot(
        USER, PASSWORD, [](const QString&) -> void { throw std::runtime_error("hộp thoại đã đóng"); });
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.payload.empty());
    EXPECT_EQ(result.message, QStringLiteral("Gateway không trả về thông tin trung tâm."));
    EXPECT_EQ(pulled_collections(), SYNC_COLLECTIONS);
}

TEST_F(GatewayClientTest, PullStopsAtTheFirstFailingCall) {
    struct Case {
        Answer answer;
        QString message;
    };
    // With status 200 the message names the collection and leaves out the server's own error text,
    // as the first row shows. The second row fails although it has docs, because ok is missing.
    // With an error status the server's text is used, or "HTTP 502" when the reply is not JSON.
    const Case cases[] = {
        {json_answer(200, R"({"ok": false, "error": "Không có quyền"})"),
         QStringLiteral("Không tải được «students».")},
        {json_answer(200, R"({"docs": []})"), QStringLiteral("Không tải được «students».")},
        {json_answer(403, R"({"error": "Khóa API không đúng"})"), QStringLiteral("Khóa API không đúng")},
        {Answer{502, "<html>Bad Gateway</html>", "text/html", 0}, QStringLiteral("HTTP 502")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // A new server for each row starts with no recorded requests, so the count below belongs
        // to this pull alone.
        LoopbackHttpServer gateway;
        use_gateway(gateway.url());
        const Answer failing = c.answer;
        gateway.set_handler([failing](const LoopbackHttpServer::Request& request) {
            const QString collection =
                parse_json_document(request.body).value_or(Document{}).string("collection");
            if (collection == u"students")
                return failing;
            return json_answer(200, R"({"ok": true, "docs": [{"_id": "65a000000000000000000001"}]})");
        });
        const GatewayPullResult result = gateway_pull_snapshot(USER, PASSWORD);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.payload.empty());
        EXPECT_EQ(result.message, c.message);
        // students is the fourth collection, so four requests prove that nothing more was asked
        // after the failure.
        EXPECT_EQ(gateway.requests().size(), 4u);  // center, branches, users, students
    }
}

TEST_F(GatewayClientTest, PullStopsWhenACallTimesOut) {
    // The scale multiplies the normal limit: 120 s times 0.005 is 0.6 s.
    const ScopedGatewayTimeoutScale quick(0.005);  // 0.6 s for each pull call
    answer_sync([](const QString& collection) {
        Answer answer = json_answer(200, R"({"ok": true, "docs": [{"_id": "65a000000000000000000001"}]})");
        // The 10 s delay is longer than both the scaled limit and the 5 s allowed below, so a
        // client that waited for this reply would fail the time check.
        if (collection == u"classrooms")
            answer.delay_ms = 10000;
        return answer;
    });
    LogCapture log;
    QStringList progress;
    const auto begin = std::chrono::steady_clock::now();
    const GatewayPullResult result =
        gateway_pull_snapshot(USER, PASSWORD, [&progress](const QString& text) { progress.append(text); });

    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.payload.empty());
    EXPECT_TRUE(result.message.contains(u"timed out")) << result.message.toStdString();
    // The call that timed out had reached the server, so classrooms is the seventh and last name
    // in the list.
    EXPECT_EQ(pulled_collections(), SYNC_COLLECTIONS.mid(0, 7));
    EXPECT_EQ(progress.last(), QStringLiteral("Đang tải qua kênh HTTPS (7/30): classrooms…"));
    // The logged reason is the same text that the caller receives, with the method and path in
    // front of it.
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("tesmora.gateway: Gateway request failed: POST /api/desktop/sync — ") +
        result.message))
        << log.lines().join(u'\n').toStdString();
}

TEST_F(GatewayClientTest, BodiesAndSecretsNeverReachTheLog) {
    const char* hash = "$2b$12$abcdefghijklmnopqrstuv";
    LogCapture log;
    // Two kinds of failure are tried, each with the hash in its body: a 200 reply that is not
    // JSON, and below it an error status whose JSON has no error field. Neither the parse failure
    // nor the status failure may quote what the server sent.
    server.set_answer("/api/desktop/login", Answer{200, QByteArray("not json ") + hash, "text/plain", 0});
    const GatewayLoginResult garbled = gateway_login(USER, PASSWORD);
    EXPECT_FALSE(garbled.ok);
    server.set_answer("/api/desktop/login",
                      json_answer(500, R"({"detail": "$2b$12$abcdefghijklmnopqrstuv"})"));
    EXPECT_FALSE(gateway_login(USER, PASSWORD).ok);

    const QStringList lines = log.lines();
    // Shows that the capture really received the failure; with an empty log the loop below would
    // pass without checking a line.
    EXPECT_TRUE(
        lines.contains(QStringLiteral("tesmora.gateway: Gateway request failed: POST /api/desktop/login — ") +
                       garbled.message))
        << lines.join(u'\n').toStdString();
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(PASSWORD)) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(hash))) << line.toStdString();
        EXPECT_FALSE(line.contains(API_KEY)) << line.toStdString();
        EXPECT_FALSE(line.contains(USER)) << line.toStdString();
    }
}

TEST(GatewaySyncCollections, FollowThePayloadKeysAfterTheCenter) {
    ASSERT_EQ(BACKUP_KEY_TO_COLLECTION.size(), 29);
    ASSERT_EQ(SYNC_COLLECTIONS.size(), 30);
    EXPECT_EQ(SYNC_COLLECTIONS.first(), QStringLiteral("center"));
    // The center stands before the table's keys, so entry i of the table is entry i + 1 of the
    // sync list: the 29 keys fill places 1 to 29 of 30.
    for (qsizetype i = 0; i < BACKUP_KEY_TO_COLLECTION.size(); ++i)
        EXPECT_EQ(SYNC_COLLECTIONS[i + 1], BACKUP_KEY_TO_COLLECTION[i].key);

    // The one key that differs from its collection, both ways; unknown names map to nothing.
    EXPECT_EQ(collection_for_backup_key(u"curriculum_sessions"), QStringLiteral("class_curriculum_sessions"));
    EXPECT_EQ(backup_key_for_collection(u"class_curriculum_sessions"), QStringLiteral("curriculum_sessions"));
    EXPECT_EQ(collection_for_backup_key(u"students"), QStringLiteral("students"));
    // Each lookup accepts names from its own side only. A collection name given as a key yields an
    // empty string and is not handed back unchanged.
    EXPECT_EQ(collection_for_backup_key(u"class_curriculum_sessions"), QString());
    EXPECT_EQ(backup_key_for_collection(u"curriculum_sessions"), QString());
    EXPECT_EQ(backup_key_for_collection(u"centers"), QString());
}

TEST_F(GatewayClientTest, CallsWorkOnAThreadWithoutAnEventLoop) {
    server.set_answer("/api/desktop/ping", json_answer(200, R"({"ok": true})"));
    bool reachable = false;
    // A plain std::thread runs no Qt event loop, so the client has to drive the request to its end
    // by itself. The join comes before the flag is read, which makes the unguarded bool valid to
    // share.
    std::thread worker([&reachable] { reachable = gateway_reachable(); });
    worker.join();
    EXPECT_TRUE(reachable);
}

}  // namespace
