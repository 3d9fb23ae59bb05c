#include "db/mongo/mongo_database.h"
#include "db/mongo/bson_codec.h"
#include "support/test_env.h"

#include <mongoc/mongoc.h>

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

int loopback_socket(sockaddr_in& addr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return -1;
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    return fd;
}

// A loopback port that nothing listens on: connections to it are refused.
quint16 closed_port() {
    sockaddr_in addr;
    const int fd = loopback_socket(addr);
    if (fd < 0)
        return 0;
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A loopback server that never says a word. The kernel completes the TCP
// handshake for connections in the listen backlog, so the client connects
// and then waits for an answer that never comes.
class SilentServer {
public:
    SilentServer() {
        sockaddr_in addr;
        _fd = loopback_socket(addr);
        if (_fd >= 0 && ::listen(_fd, 64) == 0)
            _port = ntohs(addr.sin_port);
    }
    ~SilentServer() {
        if (_fd >= 0)
            ::close(_fd);
    }
    quint16 port() const { return _port; }

private:
    int _fd = -1;
    quint16 _port = 0;
};

QString loopback_uri(quint16 port) {
    return QStringLiteral("mongodb://127.0.0.1:%1/").arg(port);
}

const MongoClientOptions QUICK{300, 300, 300, true};

enum class Kind { Connection, Authentication, DuplicateKey, Database, None };

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::Connection:
            return "ConnectionFailure";
        case Kind::Authentication:
            return "AuthenticationFailed";
        case Kind::DuplicateKey:
            return "DuplicateKeyError";
        case Kind::Database:
            return "DatabaseError";
        case Kind::None:
            return "nothing";
    }
    return "";
}

// The most derived error type thrown, and its message.
std::pair<Kind, QString> thrown_by(const std::function<void()>& call) {
    try {
        call();
    } catch (const ConnectionFailure& e) {
        return {Kind::Connection, e.message()};
    } catch (const AuthenticationFailed& e) {
        return {Kind::Authentication, e.message()};
    } catch (const DuplicateKeyError& e) {
        return {Kind::DuplicateKey, e.message()};
    } catch (const DatabaseError& e) {
        return {Kind::Database, e.message()};
    }
    return {Kind::None, {}};
}

bson_error_t make_error(uint32_t domain, uint32_t code, const char* message) {
    bson_error_t error;
    bson_set_error(&error, domain, code, "%s", message);
    return error;
}

}  // namespace

TEST(MongoErrorTest, MapsLibraryAndServerErrorsToOurKinds) {
    const Document duplicate_write_error{
        {QStringLiteral("insertedCount"), 0},
        {QStringLiteral("writeErrors"),
         Array{Document{
             {QStringLiteral("index"), 0},
             {QStringLiteral("code"), 11000},
             {QStringLiteral("errmsg"), QStringLiteral("E11000 duplicate key error index: username_1")}}}}};
    const Document validation_write_error{
        {QStringLiteral("writeErrors"),
         Array{Document{{QStringLiteral("index"), 0},
                        {QStringLiteral("code"), 121},
                        {QStringLiteral("errmsg"), QStringLiteral("validation")}}}}};
    const Document mixed_write_errors{
        {QStringLiteral("writeErrors"),
         Array{Document{{QStringLiteral("index"), 0},
                        {QStringLiteral("code"), 11000},
                        {QStringLiteral("errmsg"), QStringLiteral("E11000 duplicate key error")}},
               Document{{QStringLiteral("index"), 2},
                        {QStringLiteral("code"), 121},
                        {QStringLiteral("errmsg"), QStringLiteral("Document failed validation")}}}}};
    const Document index_build_reply{
        {QStringLiteral("ok"), 0.0},
        {QStringLiteral("code"), 11000},
        {QStringLiteral("errmsg"), QStringLiteral("E11000 duplicate key error")}};
    const struct {
        const char* name;
        uint32_t domain;
        uint32_t code;
        const char* message;
        std::optional<Document> reply;
        Kind expected;
    } cases[] = {
        {"server selection", MONGOC_ERROR_SERVER_SELECTION, MONGOC_ERROR_SERVER_SELECTION_FAILURE,
         "No suitable servers found: `serverselectiontimeoutms` timed out", std::nullopt, Kind::Connection},
        {"socket time-out", MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_SOCKET,
         "Failed to read 4 bytes: socket error or timeout", std::nullopt, Kind::Connection},
        {"refused", MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_CONNECT, "Failed to connect to target host",
         std::nullopt, Kind::Connection},
        {"name lookup", MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_NAME_RESOLUTION, "Failed to resolve",
         std::nullopt, Kind::Connection},
        {"not primary", MONGOC_ERROR_SERVER, 10107, "not primary", std::nullopt, Kind::Connection},
        {"shutting down", MONGOC_ERROR_SERVER, 91, "The server is in quiesce mode", std::nullopt,
         Kind::Connection},
        {"authentication", MONGOC_ERROR_CLIENT, MONGOC_ERROR_CLIENT_AUTHENTICATE, "Authentication failed.",
         std::nullopt, Kind::Authentication},
        {"bad auth", MONGOC_ERROR_CLIENT, MONGOC_ERROR_CLIENT_AUTHENTICATE,
         "bad auth : authentication failed", std::nullopt, Kind::Authentication},
        {"duplicate key code", MONGOC_ERROR_SERVER, 11000, "E11000 duplicate key error collection: t.users",
         std::nullopt, Kind::DuplicateKey},
        {"old duplicate key code", MONGOC_ERROR_SERVER, 11001, "E11001 duplicate key on update", std::nullopt,
         Kind::DuplicateKey},
        {"duplicate in write errors only", MONGOC_ERROR_COLLECTION, MONGOC_ERROR_COLLECTION_INSERT_FAILED,
         "write failed", duplicate_write_error, Kind::DuplicateKey},
        {"duplicate while building an index", MONGOC_ERROR_SERVER, 0, "", index_build_reply,
         Kind::DuplicateKey},
        {"duplicate among other write errors", MONGOC_ERROR_SERVER, 11000, "Multiple write errors",
         mixed_write_errors, Kind::Database},
        {"other write error", MONGOC_ERROR_SERVER, 121, "Document failed validation", validation_write_error,
         Kind::Database},
        {"not authorised", MONGOC_ERROR_SERVER, 13, "not authorized on tesmora to execute command",
         std::nullopt, Kind::Database},
        {"index conflict", MONGOC_ERROR_SERVER, 85, "Index already exists with a different name",
         std::nullopt, Kind::Database},
        {"bad update", MONGOC_ERROR_COMMAND, MONGOC_ERROR_COMMAND_INVALID_ARG,
         "Invalid key 'name': update only works with $ operators", std::nullopt, Kind::Database},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bson_error_t error = make_error(c.domain, c.code, c.message);
        const BsonPtr reply = c.reply ? to_bson(*c.reply) : BsonPtr();
        const auto [kind, message] = thrown_by([&] { throw_mongo_error(error, reply.get()); });
        EXPECT_STREQ(kind_name(c.expected), kind_name(kind));
        if (c.expected != Kind::DuplicateKey) {
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.message)));
        }
        EXPECT_FALSE(message.isEmpty());
    }
}

TEST(MongoErrorTest, AuthenticationTextIsAlwaysRecognisable) {
    const bson_error_t error =
        make_error(MONGOC_ERROR_CLIENT, MONGOC_ERROR_CLIENT_AUTHENTICATE, "Unable to use X509 for this user");
    const auto [kind, message] = thrown_by([&] { throw_mongo_error(error); });
    EXPECT_EQ(kind, Kind::Authentication);
    EXPECT_TRUE(message.toLower().contains(u"authentication failed")) << message.toStdString();
    EXPECT_TRUE(message.contains(u"Unable to use X509 for this user"));
}

TEST(MongoIndexNameTest, DerivesTheServersDefaultName) {
    const struct {
        SortSpec keys;
        const char* expected;
    } cases[] = {
        {{{QStringLiteral("username")}}, "username_1"},
        {{{QStringLiteral("center_id"), 1}, {QStringLiteral("created_at"), -1}}, "center_id_1_created_at_-1"},
        {{{QStringLiteral("class_id"), 1},
          {QStringLiteral("session_date"), 1},
          {QStringLiteral("session_label"), 1}},
         "class_id_1_session_date_1_session_label_1"},
        {{{QStringLiteral("a"), -7}, {QStringLiteral("b"), 0}}, "a_-1_b_1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(default_index_name(c.keys), QString::fromUtf8(c.expected));
}

class MongoUriTest : public TempEnvTest {};

TEST_F(MongoUriTest, AppliesTheClientOptionsOverTheConnectionString) {
    const MongoUriPtr defaults = make_client_uri(QStringLiteral("mongodb://127.0.0.1:27017/tesmora"));
    EXPECT_EQ(mongoc_uri_get_option_as_int32(defaults.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, 0), 25000);
    EXPECT_EQ(mongoc_uri_get_option_as_int32(defaults.get(), MONGOC_URI_CONNECTTIMEOUTMS, 0), 20000);
    EXPECT_EQ(mongoc_uri_get_option_as_int32(defaults.get(), MONGOC_URI_SOCKETTIMEOUTMS, 0), 20000);
    EXPECT_TRUE(mongoc_uri_get_option_as_bool(defaults.get(), MONGOC_URI_RETRYWRITES, false));
    EXPECT_STREQ(mongoc_uri_get_database(defaults.get()), "tesmora");

    const MongoUriPtr own = make_client_uri(
        QStringLiteral(
            " mongodb://127.0.0.1:27017/?serverSelectionTimeoutMS=1&connectTimeoutMS=2&retryWrites=false "),
        {}, MongoClientOptions{500, 300, 400, true});
    EXPECT_EQ(mongoc_uri_get_option_as_int32(own.get(), MONGOC_URI_SERVERSELECTIONTIMEOUTMS, 0), 500);
    EXPECT_EQ(mongoc_uri_get_option_as_int32(own.get(), MONGOC_URI_CONNECTTIMEOUTMS, 0), 300);
    EXPECT_EQ(mongoc_uri_get_option_as_int32(own.get(), MONGOC_URI_SOCKETTIMEOUTMS, 0), 400);
    EXPECT_TRUE(mongoc_uri_get_option_as_bool(own.get(), MONGOC_URI_RETRYWRITES, false));
}

TEST_F(MongoUriTest, UsesTheCaBundleOnlyWhenItExistsAndTlsIsOn) {
    const QString bundle = write_file(QStringLiteral("certs/cacert.pem"), "-----BEGIN CERTIFICATE-----\n");
    const QString missing = root() + QStringLiteral("/certs/none.pem");
    const struct {
        const char* name;
        const char* uri;
        QString ca_file;
        bool expect_ca;
        bool expect_tls;
    } cases[] = {
        {"tls and bundle", "mongodb://h1.invalid:27017,h2.invalid:27017/?tls=true&replicaSet=rs0", bundle,
         true, true},
        {"ssl and bundle", "mongodb://h1.invalid:27017/?ssl=true", bundle, true, true},
        {"srv and bundle", "mongodb+srv://cluster.example.invalid/", bundle, true, true},
        {"tls without bundle", "mongodb://h1.invalid:27017/?tls=true", QString(), false, true},
        {"tls and missing bundle", "mongodb://h1.invalid:27017/?tls=true", missing, false, true},
        {"plain local server", "mongodb://127.0.0.1:27017/", bundle, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MongoUriPtr uri = make_client_uri(QString::fromUtf8(c.uri), c.ca_file);
        const char* ca = mongoc_uri_get_option_as_utf8(uri.get(), MONGOC_URI_TLSCAFILE, nullptr);
        if (c.expect_ca) {
            ASSERT_NE(ca, nullptr);
            EXPECT_EQ(QString::fromUtf8(ca), bundle);
        } else {
            EXPECT_EQ(ca, nullptr);
        }
        EXPECT_EQ(mongoc_uri_get_tls(uri.get()), c.expect_tls);
    }
}

TEST_F(MongoUriTest, UnusableConnectionStringIsAConnectionFailure) {
    for (const char* text :
         {"", "   ", "http://127.0.0.1:27017", "mongodb://", "mongodb://127.0.0.1:27017/?tls=maybe"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(make_client_uri(QString::fromUtf8(text)), ConnectionFailure);
        EXPECT_THROW(MongoClient(QString::fromUtf8(text)), ConnectionFailure);
    }
    // The reason names the fault, never the credentials.
    const auto [kind, message] =
        thrown_by([] { MongoClient(QStringLiteral("mongodb://admin:s3cret@127.0.0.1:27017/?tls=maybe")); });
    EXPECT_EQ(kind, Kind::Connection);
    EXPECT_TRUE(message.contains(u"tls"));
    EXPECT_FALSE(message.contains(u"s3cret"));
}

TEST(MongoClientTest, RefusedConnectionFailsEveryCallQuickly) {
    const quint16 port = closed_port();
    ASSERT_NE(port, 0);
    QElapsedTimer timer;
    timer.start();
    MongoClient client(loopback_uri(port), {}, QUICK);
    EXPECT_LT(timer.elapsed(), 1000) << "making the client must not wait for a server";

    const std::shared_ptr<MongoDatabase> database = client.mongo_database(QStringLiteral("tesmora_test"));
    const std::shared_ptr<Collection> students = database->collection(QStringLiteral("students"));
    const Document filter{{QStringLiteral("center_id"), ObjectId::generate()}};
    const struct {
        const char* name;
        std::function<void()> call;
    } calls[] = {
        {"client ping", [&] { client.ping(); }},
        {"database ping", [&] { database->ping(); }},
        {"find",
         [&] {
             students->find(filter, FindOptions{std::nullopt, {{QStringLiteral("full_name"), 1}}, 5, 10});
         }},
        {"find_one", [&] { students->find_one(filter); }},
        {"count_documents", [&] { students->count_documents(filter); }},
        {"insert_one",
         [&] {
             students->insert_one(Document{{QStringLiteral("full_name"), QStringLiteral("An")}});
         }},
        {"update_one with upsert",
         [&] {
             students->update_one(filter,
                                  Document{{QStringLiteral("$set"), Document{{QStringLiteral("x"), 1}}}},
                                  UpdateOptions{true});
         }},
        {"delete_many", [&] { students->delete_many(filter); }},
        {"create_index",
         [&] {
             IndexModel index;
             index.keys = {{QStringLiteral("center_id")}};
             students->create_index(index);
         }},
        {"list_indexes", [&] { students->list_indexes(); }},
        {"list_collection_names", [&] { database->list_collection_names(); }},
        {"list_database_names", [&] { client.list_database_names(); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        timer.restart();
        const auto [kind, message] = thrown_by(c.call);
        EXPECT_STREQ(kind_name(kind), kind_name(Kind::Connection)) << message.toStdString();
        EXPECT_FALSE(message.isEmpty());
        EXPECT_LT(timer.elapsed(), 3000);
    }
}

TEST(MongoClientTest, SilentServerTimesOutAsAConnectionFailure) {
    SilentServer server;
    ASSERT_NE(server.port(), 0);
    MongoClient client(loopback_uri(server.port()), {}, MongoClientOptions{500, 300, 300, true});
    const std::shared_ptr<Collection> users =
        client.mongo_database(QStringLiteral("tesmora_test"))->collection(QStringLiteral("users"));

    for (const auto& [name, call] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
             {"ping", [&] { client.ping(); }},
             {"find", [&] { users->find(); }},
         }) {
        SCOPED_TRACE(name);
        QElapsedTimer timer;
        timer.start();
        const auto [kind, message] = thrown_by(call);
        EXPECT_STREQ(kind_name(kind), kind_name(Kind::Connection)) << message.toStdString();
        EXPECT_LT(timer.elapsed(), 5000);
    }
}

TEST(MongoClientTest, CallsFromManyThreadsShareThePool) {
    MongoClient client(loopback_uri(closed_port()), {}, QUICK);
    const std::shared_ptr<Collection> users =
        client.mongo_database(QStringLiteral("tesmora_test"))->collection(QStringLiteral("users"));
    std::atomic<int> connection_failures = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            try {
                if (i % 2) {
                    client.ping();
                } else {
                    users->count_documents();
                }
            } catch (const ConnectionFailure&) {
                ++connection_failures;
            } catch (...) {
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(connection_failures, 6);
}

TEST(MongoClientTest, HandlesKeepThePoolAfterTheClientIsGone) {
    std::shared_ptr<MongoDatabase> database;
    std::shared_ptr<Collection> users;
    {
        MongoClient client(loopback_uri(closed_port()), {}, QUICK);
        database = client.mongo_database(QStringLiteral("tesmora_test"));
        users = database->collection(QStringLiteral("users"));
    }
    EXPECT_EQ(database->name(), QStringLiteral("tesmora_test"));
    EXPECT_EQ(users->name(), QStringLiteral("users"));
    EXPECT_THROW(users->find_one(), ConnectionFailure);
    EXPECT_THROW(database->ping(), ConnectionFailure);
}

// ---- Through the wire, against a scripted loopback server ----

namespace {

// Just enough of a MongoDB server to let libmongoc connect without
// credentials: it answers the handshake as a standalone server, records every
// other command (with the document sequences of OP_MSG folded in as arrays)
// and answers it with the reply a test scripted for that command name.
class ScriptedServer {
public:
    ScriptedServer() {
        sockaddr_in addr;
        _listen_fd = loopback_socket(addr);
        if (_listen_fd < 0 || ::listen(_listen_fd, 16) != 0)
            return;
        _port = ntohs(addr.sin_port);
        _acceptor = std::thread([this] { accept_loop(); });
    }
    ~ScriptedServer() {
        _stop = true;
        if (_acceptor.joinable())
            _acceptor.join();
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(_mutex);
            connections.swap(_connections);
        }
        for (std::thread& t : connections)
            t.join();
        if (_listen_fd >= 0)
            ::close(_listen_fd);
    }

    quint16 port() const { return _port; }

    void reply(const QString& command, const Document& answer) {
        std::lock_guard lock(_mutex);
        _replies[command] = answer;
    }
    // The commands of that name received so far, oldest first.
    std::vector<Document> received(const QString& command) const {
        std::lock_guard lock(_mutex);
        std::vector<Document> out;
        for (const Document& doc : _received) {
            if (!doc.empty() && doc.begin()->first == command)
                out.push_back(doc);
        }
        return out;
    }
    Document last(const QString& command) const {
        const std::vector<Document> all = received(command);
        return all.empty() ? Document() : all.back();
    }

private:
    static constexpr int32_t OP_REPLY = 1;
    static constexpr int32_t OP_QUERY = 2004;
    static constexpr int32_t OP_MSG = 2013;

    void accept_loop() {
        while (!_stop) {
            pollfd pfd{_listen_fd, POLLIN, 0};
            if (::poll(&pfd, 1, 50) <= 0)
                continue;
            const int fd = ::accept(_listen_fd, nullptr, nullptr);
            if (fd < 0)
                continue;
            timeval timeout{0, 100 * 1000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            std::lock_guard lock(_mutex);
            _connections.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
        }
    }

    bool read_exactly(int fd, char* data, size_t length) {
        size_t done = 0;
        while (done < length) {
            const ssize_t n = ::recv(fd, data + done, length - done, 0);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && !_stop) {
                continue;
            } else {
                return false;
            }
        }
        return true;
    }

    static int32_t read_int32(const char* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }

    static void put_int32(QByteArray& out, int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

    static Document read_doc(const char* p, const char* end, const char** next) {
        const int32_t length = read_int32(p);
        *next = p + length;
        if (length < 5 || p + length > end)
            return Document();
        return from_bson(reinterpret_cast<const uint8_t*>(p), size_t(length));
    }

    static Document parse(int32_t opcode, const QByteArray& body) {
        const char* p = body.constData();
        const char* end = p + body.size();
        if (opcode == OP_QUERY) {
            p += 4;                       // flags
            p += std::strlen(p) + 1 + 8;  // collection name, skip, limit
            Document query = read_doc(p, end, &p);
            if (const Value* inner = query.find(u"$query"))
                return inner->as_document();
            return query;
        }
        const uint32_t flags = uint32_t(read_int32(p));
        p += 4;
        if (flags & 1u)
            end -= 4;  // checksum
        Document command;
        std::vector<std::pair<QString, Array>> sequences;
        while (p < end) {
            const char kind = *p++;
            if (kind == 0) {
                command = read_doc(p, end, &p);
            } else {
                const char* section_end = p + read_int32(p);
                p += 4;
                const QString identifier = QString::fromUtf8(p);
                p += std::strlen(p) + 1;
                Array docs;
                while (p < section_end)
                    docs.push_back(read_doc(p, section_end, &p));
                sequences.emplace_back(identifier, docs);
                p = section_end;
            }
        }
        for (const auto& [identifier, docs] : sequences)
            command.set(identifier, docs);
        return command;
    }

    Document answer(const Document& command) {
        const QString name = command.empty() ? QString() : command.begin()->first;
        if (name.compare(u"isMaster", Qt::CaseInsensitive) == 0 || name == u"hello") {
            return Document{{QStringLiteral("helloOk"), true},
                            {QStringLiteral("ismaster"), true},
                            {QStringLiteral("isWritablePrimary"), true},
                            {QStringLiteral("maxBsonObjectSize"), 16 * 1024 * 1024},
                            {QStringLiteral("maxMessageSizeBytes"), 48000000},
                            {QStringLiteral("maxWriteBatchSize"), 100000},
                            {QStringLiteral("localTime"), DateTime::now_utc()},
                            {QStringLiteral("minWireVersion"), 0},
                            {QStringLiteral("maxWireVersion"), 13},
                            {QStringLiteral("ok"), 1.0}};
        }
        std::lock_guard lock(_mutex);
        _received.push_back(command);
        const auto it = _replies.find(name);
        if (it != _replies.end())
            return it->second;
        if (name == u"ping" || name == u"endSessions")
            return Document{{QStringLiteral("ok"), 1.0}};
        return Document{{QStringLiteral("ok"), 0.0},
                        {QStringLiteral("errmsg"), QString(QStringLiteral("no such command: ") + name)},
                        {QStringLiteral("code"), 59}};
    }

    void serve(int fd) {
        while (!_stop) {
            char header[16];
            if (!read_exactly(fd, header, sizeof header))
                return;
            const int32_t length = read_int32(header);
            const int32_t request_id = read_int32(header + 4);
            const int32_t opcode = read_int32(header + 12);
            if (length < 16)
                return;
            QByteArray body(length - 16, Qt::Uninitialized);
            if (!read_exactly(fd, body.data(), size_t(body.size())))
                return;

            const BsonPtr reply = to_bson(answer(parse(opcode, body)));
            const QByteArray doc(reinterpret_cast<const char*>(bson_get_data(reply.get())), reply.get()->len);
            QByteArray payload;
            if (opcode == OP_QUERY) {
                put_int32(payload, 0);                // response flags
                payload.append(QByteArray(8, '\0'));  // cursor id
                put_int32(payload, 0);                // starting from
                put_int32(payload, 1);                // documents returned
            } else {
                put_int32(payload, 0);  // flag bits
                payload.append('\0');   // section kind 0
            }
            payload.append(doc);
            QByteArray message;
            put_int32(message, int32_t(16 + payload.size()));
            put_int32(message, request_id + 1000000);
            put_int32(message, request_id);
            put_int32(message, opcode == OP_QUERY ? OP_REPLY : OP_MSG);
            message.append(payload);
            if (::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL) != message.size())
                return;
        }
    }

    int _listen_fd = -1;
    quint16 _port = 0;
    std::atomic<bool> _stop = false;
    std::thread _acceptor;
    mutable std::mutex _mutex;
    std::vector<std::thread> _connections;
    std::vector<Document> _received;
    std::map<QString, Document> _replies;
};

Document ok(std::initializer_list<Document::Entry> fields = {}) {
    Document doc(fields);
    doc.set(QStringLiteral("ok"), 1.0);
    return doc;
}

Document cursor_reply(const QString& ns, const Array& batch) {
    return ok({{QStringLiteral("cursor"), Document{{QStringLiteral("firstBatch"), batch},
                                                   {QStringLiteral("id"), qint64(0)},
                                                   {QStringLiteral("ns"), ns}}}});
}

// A client on a scripted server; the server outlives the client.
class MongoWireTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(server.port(), 0);
        client = std::make_unique<MongoClient>(loopback_uri(server.port()), QString(),
                                               MongoClientOptions{3000, 1000, 3000, true});
        database = client->mongo_database(QStringLiteral("tesmora_test"));
        students = database->collection(QStringLiteral("students"));
    }
    void TearDown() override {
        students.reset();
        database.reset();
        client.reset();
    }

    ScriptedServer server;
    std::unique_ptr<MongoClient> client;
    std::shared_ptr<MongoDatabase> database;
    std::shared_ptr<Collection> students;
};

}  // namespace

TEST_F(MongoWireTest, FindSendsItsOptionsAndReadsTheBatch) {
    const ObjectId center = ObjectId::generate();
    const Document first{{QStringLiteral("_id"), ObjectId::generate()},
                         {QStringLiteral("full_name"), QStringLiteral("Trần Bảo Ngọc")},
                         {QStringLiteral("admission_date"), DateTime::from_civil(1965, 3, 1)},
                         {QStringLiteral("fees"), Array{qint64(5000000000LL), 1200000}}};
    const Document second{{QStringLiteral("_id"), ObjectId::generate()},
                          {QStringLiteral("full_name"), QStringLiteral("Lê Văn Ân")}};
    server.reply(QStringLiteral("find"),
                 cursor_reply(QStringLiteral("tesmora_test.students"), Array{first, second}));

    FindOptions options;
    options.projection = Document{{QStringLiteral("full_name"), 1}};
    options.sort = {{QStringLiteral("center_id"), 1}, {QStringLiteral("created_at"), -1}};
    options.skip = 5;
    options.limit = 10;
    const Document filter{{QStringLiteral("center_id"), center}};
    const std::vector<Document> found = students->find(filter, options);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], first);
    EXPECT_EQ(found[0].keys(), first.keys());
    EXPECT_TRUE(found[0]["fees"].as_array()[0].is_int());
    EXPECT_EQ(found[1], second);

    const Document sent = server.last(QStringLiteral("find"));
    EXPECT_EQ(sent.string("find"), QStringLiteral("students"));
    EXPECT_EQ(sent.string("$db"), QStringLiteral("tesmora_test"));
    EXPECT_EQ(sent["filter"], Value(filter));
    EXPECT_EQ(sent["sort"].as_document().keys(),
              (QStringList{QStringLiteral("center_id"), QStringLiteral("created_at")}));
    EXPECT_EQ(sent["sort"],
              Value(Document{{QStringLiteral("center_id"), 1}, {QStringLiteral("created_at"), -1}}));
    EXPECT_EQ(sent["projection"], Value(*options.projection));
    EXPECT_EQ(sent["skip"], Value(5));
    EXPECT_EQ(sent["limit"], Value(10));

    students->find();
    const Document plain = server.last(QStringLiteral("find"));
    for (const char* absent : {"sort", "projection", "skip", "limit"}) {
        EXPECT_EQ(plain.find(QLatin1StringView(absent)), nullptr) << absent;
    }

    const std::optional<Document> one = students->find_one(filter);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(*one, first);
    EXPECT_EQ(server.last(QStringLiteral("find"))["limit"], Value(1));

    server.reply(QStringLiteral("find"), cursor_reply(QStringLiteral("tesmora_test.students"), Array{}));
    EXPECT_FALSE(students->find_one(filter).has_value());
}

TEST_F(MongoWireTest, CountDocumentsReadsTheAggregateReply) {
    server.reply(QStringLiteral("aggregate"),
                 cursor_reply(QStringLiteral("tesmora_test.students"),
                              Array{Document{{QStringLiteral("_id"), 1}, {QStringLiteral("n"), 7}}}));
    const Document filter{{QStringLiteral("pipeline_status"), QStringLiteral("đang học")}};
    EXPECT_EQ(students->count_documents(filter), 7);
    const Array pipeline = server.last(QStringLiteral("aggregate"))["pipeline"].as_array();
    ASSERT_FALSE(pipeline.empty());
    EXPECT_EQ(pipeline[0], Value(Document{{QStringLiteral("$match"), filter}}));

    server.reply(QStringLiteral("aggregate"), cursor_reply(QStringLiteral("tesmora_test.students"), Array{}));
    EXPECT_EQ(students->count_documents(), 0);
}

TEST_F(MongoWireTest, InsertsGiveEveryDocumentAnIdFirst) {
    server.reply(QStringLiteral("insert"), ok({{QStringLiteral("n"), 1}}));
    const Document doc{{QStringLiteral("full_name"), QStringLiteral("Phạm Minh Khôi")},
                       {QStringLiteral("fee"), 900000}};
    const InsertOneResult inserted = students->insert_one(doc);
    ASSERT_TRUE(inserted.inserted_id.is_object_id());
    const Document sent = server.last(QStringLiteral("insert"))["documents"].as_array().at(0).as_document();
    EXPECT_EQ(sent.keys(),
              (QStringList{QStringLiteral("_id"), QStringLiteral("full_name"), QStringLiteral("fee")}));
    EXPECT_EQ(sent["_id"], inserted.inserted_id);

    const Document own{{QStringLiteral("code"), QStringLiteral("HV01")},
                       {QStringLiteral("_id"), QStringLiteral("custom")}};
    EXPECT_EQ(students->insert_one(own).inserted_id, Value(QStringLiteral("custom")));
    EXPECT_EQ(server.last(QStringLiteral("insert"))["documents"].as_array().at(0).as_document().keys(),
              own.keys());

    server.reply(QStringLiteral("insert"), ok({{QStringLiteral("n"), 3}}));
    const ObjectId kept = ObjectId::generate();
    const InsertManyResult many =
        students->insert_many({Document{{QStringLiteral("n"), 1}}, Document{{QStringLiteral("_id"), kept}},
                               Document{{QStringLiteral("n"), 3}}},
                              false);
    ASSERT_EQ(many.inserted_ids.size(), 3u);
    EXPECT_EQ(many.inserted_ids[1], Value(kept));
    EXPECT_NE(many.inserted_ids[0], many.inserted_ids[2]);
    const Document batch = server.last(QStringLiteral("insert"));
    EXPECT_EQ(batch["ordered"], Value(false));
    const Array docs = batch["documents"].as_array();
    ASSERT_EQ(docs.size(), 3);
    for (qsizetype i = 0; i < docs.size(); ++i)
        EXPECT_EQ(docs[i].as_document()["_id"], many.inserted_ids[size_t(i)]);

    const qsizetype inserts = qsizetype(server.received(QStringLiteral("insert")).size());
    EXPECT_TRUE(students->insert_many({}).inserted_ids.empty());
    EXPECT_EQ(qsizetype(server.received(QStringLiteral("insert")).size()), inserts);
}

TEST_F(MongoWireTest, DuplicateKeyWriteErrorsBecomeDuplicateKeyError) {
    const QString message = QStringLiteral(
        "E11000 duplicate key error collection: tesmora_test.users index: username_1 dup key: { username: "
        "\"an\" }");
    server.reply(QStringLiteral("insert"),
                 ok({{QStringLiteral("n"), 0},
                     {QStringLiteral("writeErrors"), Array{Document{{QStringLiteral("index"), 0},
                                                                    {QStringLiteral("code"), 11000},
                                                                    {QStringLiteral("errmsg"), message}}}}}));
    auto [kind, text] = thrown_by([&] {
        students->insert_one(Document{{QStringLiteral("username"), QStringLiteral("an")}});
    });
    EXPECT_EQ(kind, Kind::DuplicateKey);
    EXPECT_TRUE(text.contains(u"E11000")) << text.toStdString();

    std::tie(kind, text) = thrown_by([&] {
        students->insert_many({Document{{QStringLiteral("a"), 1}}, Document{{QStringLiteral("a"), 2}}},
                              false);
    });
    EXPECT_EQ(kind, Kind::DuplicateKey);

    server.reply(QStringLiteral("update"),
                 ok({{QStringLiteral("n"), 0},
                     {QStringLiteral("nModified"), 0},
                     {QStringLiteral("writeErrors"), Array{Document{{QStringLiteral("index"), 0},
                                                                    {QStringLiteral("code"), 11000},
                                                                    {QStringLiteral("errmsg"), message}}}}}));
    std::tie(kind, text) = thrown_by([&] {
        students->update_one(Document{},
                             Document{{QStringLiteral("$set"), Document{{QStringLiteral("username"), 1}}}});
    });
    EXPECT_EQ(kind, Kind::DuplicateKey);
}

TEST_F(MongoWireTest, UpdateResultsComeFromTheReply) {
    const Document filter{{QStringLiteral("key"), QStringLiteral("bank")}};
    const Document change{
        {QStringLiteral("$set"), Document{{QStringLiteral("value"), QStringLiteral("ACB")}}}};

    server.reply(QStringLiteral("update"), ok({{QStringLiteral("n"), 1}, {QStringLiteral("nModified"), 1}}));
    UpdateResult result = students->update_one(filter, change);
    EXPECT_EQ(result.matched_count, 1);
    EXPECT_EQ(result.modified_count, 1);
    EXPECT_TRUE(result.upserted_id.is_null());
    Document statement = server.last(QStringLiteral("update"))["updates"].as_array().at(0).as_document();
    EXPECT_EQ(statement["q"], Value(filter));
    EXPECT_EQ(statement["u"], Value(change));
    EXPECT_FALSE(statement["upsert"].truthy());
    EXPECT_FALSE(statement["multi"].truthy());

    const ObjectId upserted = ObjectId::generate();
    server.reply(QStringLiteral("update"),
                 ok({{QStringLiteral("n"), 1},
                     {QStringLiteral("nModified"), 0},
                     {QStringLiteral("upserted"),
                      Array{Document{{QStringLiteral("index"), 0}, {QStringLiteral("_id"), upserted}}}}}));
    result = students->update_one(filter, change, UpdateOptions{true});
    EXPECT_EQ(result.matched_count, 0);
    EXPECT_EQ(result.modified_count, 0);
    EXPECT_EQ(result.upserted_id, Value(upserted));
    EXPECT_EQ(server.last(QStringLiteral("update"))["updates"].as_array().at(0).as_document()["upsert"],
              Value(true));

    server.reply(QStringLiteral("update"), ok({{QStringLiteral("n"), 4}, {QStringLiteral("nModified"), 3}}));
    result = students->update_many(filter, change);
    EXPECT_EQ(result.matched_count, 4);
    EXPECT_EQ(result.modified_count, 3);
    EXPECT_EQ(server.last(QStringLiteral("update"))["updates"].as_array().at(0).as_document()["multi"],
              Value(true));

    const Document replacement{{QStringLiteral("key"), QStringLiteral("bank")},
                               {QStringLiteral("value"), QStringLiteral("VCB")}};
    server.reply(QStringLiteral("update"), ok({{QStringLiteral("n"), 1}, {QStringLiteral("nModified"), 1}}));
    result = students->replace_one(filter, replacement);
    EXPECT_EQ(result.modified_count, 1);
    statement = server.last(QStringLiteral("update"))["updates"].as_array().at(0).as_document();
    EXPECT_EQ(statement["u"], Value(replacement));
    EXPECT_EQ(statement["u"].as_document().keys(), replacement.keys());

    // libmongoc refuses these before sending; they must surface as database errors.
    EXPECT_THROW(students->update_one(filter, replacement), DatabaseError);
    EXPECT_THROW(students->replace_one(filter, change), DatabaseError);
}

TEST_F(MongoWireTest, AnUpdateWithoutOperatorsIsRefusedBeforeItIsSent) {
    const Document filter{{QStringLiteral("key"), QStringLiteral("bank")}};
    server.reply(QStringLiteral("update"), ok({{QStringLiteral("n"), 1}, {QStringLiteral("nModified"), 1}}));
    const size_t sent = server.received(QStringLiteral("update")).size();
    // A server takes either for a replacement: {} would leave the document as {_id}.
    for (const Document& update :
         {Document{}, Document{{QStringLiteral("value"), QStringLiteral("ACB")}},
          Document{{QStringLiteral("$set"), Document{{QStringLiteral("a"), 1}}}, {QStringLiteral("b"), 2}}}) {
        EXPECT_THROW(students->update_one(filter, update), QueryError);
        EXPECT_THROW(students->update_many(filter, update), QueryError);
        EXPECT_THROW(students->update_one(filter, update, UpdateOptions{true}), QueryError);
    }
    EXPECT_EQ(server.received(QStringLiteral("update")).size(), sent) << "nothing reached the server";
}

TEST_F(MongoWireTest, DeleteCountsComeFromTheReply) {
    const Document filter{{QStringLiteral("class_id"), ObjectId::generate()}};
    server.reply(QStringLiteral("delete"), ok({{QStringLiteral("n"), 1}}));
    EXPECT_EQ(students->delete_one(filter).deleted_count, 1);
    Document statement = server.last(QStringLiteral("delete"))["deletes"].as_array().at(0).as_document();
    EXPECT_EQ(statement["q"], Value(filter));
    EXPECT_EQ(statement["limit"], Value(1));

    server.reply(QStringLiteral("delete"), ok({{QStringLiteral("n"), 12}}));
    EXPECT_EQ(students->delete_many(filter).deleted_count, 12);
    statement = server.last(QStringLiteral("delete"))["deletes"].as_array().at(0).as_document();
    EXPECT_EQ(statement["limit"], Value(0));
}

TEST_F(MongoWireTest, IndexCallsSendTheirKeysAndOptions) {
    server.reply(QStringLiteral("createIndexes"),
                 ok({{QStringLiteral("numIndexesBefore"), 1}, {QStringLiteral("numIndexesAfter"), 2}}));
    IndexModel partial;
    partial.keys = {{QStringLiteral("class_id"), 1}, {QStringLiteral("session_number"), 1}};
    partial.name = QStringLiteral("curriculum_class_session_unique");
    partial.unique = true;
    partial.partial_filter =
        Document{{QStringLiteral("class_id"), Document{{QStringLiteral("$exists"), true}}}};
    EXPECT_EQ(students->create_index(partial), partial.name);
    Document command = server.last(QStringLiteral("createIndexes"));
    EXPECT_EQ(command.string("createIndexes"), QStringLiteral("students"));
    Document spec = command["indexes"].as_array().at(0).as_document();
    EXPECT_EQ(spec["key"].as_document().keys(),
              (QStringList{QStringLiteral("class_id"), QStringLiteral("session_number")}));
    EXPECT_EQ(spec.string("name"), partial.name);
    EXPECT_EQ(spec["unique"], Value(true));
    EXPECT_FALSE(spec.contains("sparse"));
    EXPECT_EQ(spec["partialFilterExpression"], Value(*partial.partial_filter));

    IndexModel sparse;
    sparse.keys = {{QStringLiteral("center_id"), 1}, {QStringLiteral("created_at"), -1}};
    sparse.sparse = true;
    EXPECT_EQ(students->create_index(sparse), QStringLiteral("center_id_1_created_at_-1"));
    spec = server.last(QStringLiteral("createIndexes"))["indexes"].as_array().at(0).as_document();
    EXPECT_EQ(spec["key"],
              Value(Document{{QStringLiteral("center_id"), 1}, {QStringLiteral("created_at"), -1}}));
    EXPECT_EQ(spec.string("name"), QStringLiteral("center_id_1_created_at_-1"));
    EXPECT_EQ(spec["sparse"], Value(true));
    EXPECT_FALSE(spec.contains("unique"));
    EXPECT_FALSE(spec.contains("partialFilterExpression"));

    server.reply(QStringLiteral("createIndexes"),
                 Document{{QStringLiteral("ok"), 0.0},
                          {QStringLiteral("errmsg"),
                           QStringLiteral("E11000 duplicate key error collection: tesmora_test.students")},
                          {QStringLiteral("code"), 11000}});
    EXPECT_THROW(students->create_index(partial), DuplicateKeyError);

    server.reply(QStringLiteral("dropIndexes"), ok());
    students->drop_index(QStringLiteral("code_1"));
    EXPECT_EQ(server.last(QStringLiteral("dropIndexes"))["index"], Value(QStringLiteral("code_1")));

    const Document id_index{{QStringLiteral("v"), 2},
                            {QStringLiteral("key"), Document{{QStringLiteral("_id"), 1}}},
                            {QStringLiteral("name"), QStringLiteral("_id_")}};
    server.reply(QStringLiteral("listIndexes"),
                 cursor_reply(QStringLiteral("tesmora_test.students"), Array{id_index}));
    const std::vector<Document> indexes = students->list_indexes();
    ASSERT_EQ(indexes.size(), 1u);
    EXPECT_EQ(indexes[0], id_index);
}

TEST_F(MongoWireTest, ServerErrorsKeepTheirKind) {
    server.reply(QStringLiteral("update"),
                 Document{{QStringLiteral("ok"), 0.0},
                          {QStringLiteral("errmsg"), QStringLiteral("Unknown modifier: $sett")},
                          {QStringLiteral("code"), 9}});
    auto [kind, text] = thrown_by([&] {
        students->update_one(Document{},
                             Document{{QStringLiteral("$sett"), Document{{QStringLiteral("a"), 1}}}});
    });
    EXPECT_EQ(kind, Kind::Database);
    EXPECT_TRUE(text.contains(u"Unknown modifier: $sett")) << text.toStdString();

    server.reply(QStringLiteral("delete"), Document{{QStringLiteral("ok"), 0.0},
                                                    {QStringLiteral("errmsg"), QStringLiteral("not primary")},
                                                    {QStringLiteral("code"), 10107}});
    std::tie(kind, text) = thrown_by([&] { students->delete_many(Document{}); });
    EXPECT_EQ(kind, Kind::Connection) << text.toStdString();
}

TEST_F(MongoWireTest, DatabaseCallsNameTheirDatabase) {
    database->ping();
    EXPECT_EQ(server.last(QStringLiteral("ping")).string("$db"), QStringLiteral("admin"));
    client->ping();
    EXPECT_EQ(server.received(QStringLiteral("ping")).size(), 2u);

    server.reply(QStringLiteral("listCollections"),
                 cursor_reply(QStringLiteral("tesmora_test.$cmd.listCollections"),
                              Array{Document{{QStringLiteral("name"), QStringLiteral("students")},
                                             {QStringLiteral("type"), QStringLiteral("collection")}},
                                    Document{{QStringLiteral("name"), QStringLiteral("users")},
                                             {QStringLiteral("type"), QStringLiteral("collection")}}}));
    EXPECT_EQ(database->list_collection_names(),
              (QStringList{QStringLiteral("students"), QStringLiteral("users")}));
    EXPECT_EQ(server.last(QStringLiteral("listCollections")).string("$db"), QStringLiteral("tesmora_test"));

    server.reply(QStringLiteral("listDatabases"),
                 ok({{QStringLiteral("databases"),
                      Array{Document{{QStringLiteral("name"), QStringLiteral("admin")}},
                            Document{{QStringLiteral("name"), QStringLiteral("tesmora")}}}}}));
    EXPECT_EQ(client->list_database_names(),
              (QStringList{QStringLiteral("admin"), QStringLiteral("tesmora")}));

    server.reply(QStringLiteral("dropDatabase"), ok());
    client->drop_database(QStringLiteral("tesmora_backup"));
    EXPECT_EQ(server.last(QStringLiteral("dropDatabase")).string("$db"), QStringLiteral("tesmora_backup"));

    server.reply(QStringLiteral("drop"), Document{{QStringLiteral("ok"), 0.0},
                                                  {QStringLiteral("errmsg"), QStringLiteral("ns not found")},
                                                  {QStringLiteral("code"), 26}});
    EXPECT_NO_THROW(database->drop_collection(QStringLiteral("missing")));
    EXPECT_EQ(server.last(QStringLiteral("drop")).string("drop"), QStringLiteral("missing"));

    server.reply(QStringLiteral("drop"),
                 Document{{QStringLiteral("ok"), 0.0},
                          {QStringLiteral("errmsg"), QStringLiteral("not authorized")},
                          {QStringLiteral("code"), 13}});
    EXPECT_THROW(database->drop_collection(QStringLiteral("users")), DatabaseError);
}
