#include "services/mongo_local_backup_service.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "db/file_server/file_server.h"
#include "db/mongo/bson_codec.h"
#include "db/mongo/bson_documents.h"
#include "support/counting_database.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QMutex>

#include <gtest/gtest.h>

#include <functional>

namespace {

const ActorScope OPERATOR{UserRole::SUPER_ADMIN};
const QStringList SOURCES = {QStringLiteral("varneth"), QStringLiteral("varneth2")};

// Records the size of every batch written into each database, and lets a
// test act just before a batch is written ("database.collection", number of
// batches written there before) or add to the indexes a collection lists.
struct BatchLog {
    QMutex mutex;
    QMap<QString, QList<qsizetype>> sizes;  // "database.collection" -> batch sizes
    std::function<void(const QString& full_name, qsizetype written_before)> before_insert;
    QMap<QString, std::vector<Document>> extra_indexes;  // "database.collection" -> listed too
};

class BatchCollection : public CountingCollection {
public:
    BatchCollection(std::shared_ptr<Collection> inner, QString full_name, std::shared_ptr<BatchLog> log)
        : CountingCollection(std::move(inner), {}), _full_name(std::move(full_name)), _log(std::move(log)) {}
    InsertManyResult insert_many(const std::vector<Document>& docs, bool ordered) override {
        qsizetype written_before = 0;
        {
            QMutexLocker lock(&_log->mutex);
            written_before = _log->sizes.value(_full_name).size();
        }
        if (_log->before_insert)
            _log->before_insert(_full_name, written_before);
        {
            QMutexLocker lock(&_log->mutex);
            _log->sizes[_full_name] << qsizetype(docs.size());
        }
        return CountingCollection::insert_many(docs, ordered);
    }
    std::vector<Document> list_indexes() override {
        std::vector<Document> indexes = CountingCollection::list_indexes();
        for (const Document& extra : _log->extra_indexes.value(_full_name))
            indexes.push_back(extra);
        return indexes;
    }

    static void dropped(BatchLog&, const QString&) {}

private:
    QString _full_name;
    std::shared_ptr<BatchLog> _log;
};

// A file stand-in whose collections are wrapped in `Wrapped`, which is made
// from the stand-in's collection, "database.collection" and the shared `State`.
template <class Wrapped, class State>
class WrappingDatabase : public Database {
public:
    WrappingDatabase(std::shared_ptr<Database> inner, std::shared_ptr<State> state)
        : _inner(std::move(inner)), _state(std::move(state)) {}
    QString name() const override { return _inner->name(); }
    std::shared_ptr<Collection> collection(const QString& name) override {
        return std::make_shared<Wrapped>(_inner->collection(name), _inner->name() + u'.' + name, _state);
    }
    QStringList list_collection_names() override { return _inner->list_collection_names(); }

private:
    std::shared_ptr<Database> _inner;
    std::shared_ptr<State> _state;
};

template <class Wrapped, class State>
class WrappingClient : public DatabaseClient {
public:
    WrappingClient(const QString& uri, std::shared_ptr<State> state)
        : _inner(uri), _state(std::move(state)) {}
    std::shared_ptr<Database> database(const QString& name) override {
        return std::make_shared<WrappingDatabase<Wrapped, State>>(_inner.database(name), _state);
    }
    void ping() override { _inner.ping(); }
    QStringList list_database_names() override { return _inner.list_database_names(); }
    void drop_database(const QString& name) override {
        _inner.drop_database(name);
        Wrapped::dropped(*_state, name);
    }

private:
    FileServerClient _inner;
    std::shared_ptr<State> _state;
};

// A server that keeps each document's BSON as it was given, as a MongoDB
// server does: the file stand-in answers the queries, the bytes are kept
// beside it under the document's namespace and id.
struct KeptBson {
    QMutex mutex;
    QHash<QString, QByteArray> bytes;
};

QString kept_key(const QString& full_name, const Value& id) {
    return full_name + u'/' + QString::number(int(id.type())) + u'/' + id.text();
}

class BsonKeepingCollection : public CountingCollection, public BsonCollection {
public:
    BsonKeepingCollection(std::shared_ptr<Collection> inner, QString full_name,
                          std::shared_ptr<KeptBson> kept)
        : CountingCollection(std::move(inner), {}),
          _full_name(std::move(full_name)),
          _kept(std::move(kept)) {}

    std::vector<QByteArray> find_bson(const Document& filter, const FindOptions& options) override {
        std::vector<QByteArray> out;
        QMutexLocker lock(&_kept->mutex);
        for (const Document& doc : find(filter, options)) {
            const QByteArray kept = _kept->bytes.value(kept_key(_full_name, doc.value(u"_id")));
            out.push_back(kept.isEmpty() ? bson_bytes(to_bson(doc).get()) : kept);
        }
        return out;
    }
    void insert_many_bson(const std::vector<QByteArray>& docs, bool ordered) override {
        std::vector<Document> decoded;
        for (const QByteArray& bytes : docs)
            decoded.push_back(
                from_bson(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
        insert_many(decoded, ordered);
        QMutexLocker lock(&_kept->mutex);
        for (size_t i = 0; i < docs.size(); ++i)
            _kept->bytes.insert(kept_key(_full_name, decoded[i].value(u"_id")), docs[i]);
    }

    static void dropped(KeptBson& kept, const QString& database) {
        QMutexLocker lock(&kept.mutex);
        kept.bytes.removeIf([&](const auto& entry) { return entry.key().startsWith(database + u'.'); });
    }

private:
    QString _full_name;
    std::shared_ptr<KeptBson> _kept;
};

using BatchClient = WrappingClient<BatchCollection, BatchLog>;
using BsonKeepingClient = WrappingClient<BsonKeepingCollection, KeptBson>;

// A student as another program may have stored it, with kinds a Document
// does not carry: a decimal fee, a UUID, a pattern and a small int64.
QByteArray typed_student(int n) {
    bson_t* doc = bson_new();
    bson_oid_t oid;
    bson_oid_init(&oid, nullptr);
    BSON_APPEND_OID(doc, "_id", &oid);
    BSON_APPEND_INT32(doc, "n", n);
    bson_decimal128_t fee;
    bson_decimal128_from_string("1250000.50", &fee);
    BSON_APPEND_DECIMAL128(doc, "fee", &fee);
    const uint8_t uuid[16] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0x4d, 0xef,
                              0x81, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, uint8_t(n)};
    BSON_APPEND_BINARY(doc, "token", BSON_SUBTYPE_UUID, uuid, 16);
    bson_t history;
    BSON_APPEND_DOCUMENT_BEGIN(doc, "history", &history);
    BSON_APPEND_REGEX(&history, "code", "^HV\\d+$", "i");
    BSON_APPEND_INT64(&history, "visits", 5);
    bson_append_document_end(doc, &history);
    const QByteArray bytes = bson_bytes(doc);
    bson_destroy(doc);
    return bytes;
}

std::vector<Document> backup_students(int count, int from = 0) {
    std::vector<Document> docs;
    for (int i = 0; i < count; ++i)
        docs.push_back(Document{{QStringLiteral("_id"), new_id()}, {QStringLiteral("n"), from + i}});
    return docs;
}

}  // namespace

class MongoLocalBackupTest : public TempEnvTest {
protected:
    void SetUp() override {
        TempEnvTest::SetUp();
        remote_uri = QStringLiteral("file://") + root() + QStringLiteral("/remote.db");
        local_uri = QStringLiteral("file://") + root() + QStringLiteral("/local.db");
        remote = std::make_unique<FileServerClient>(remote_uri);
        local = std::make_unique<FileServerClient>(local_uri);
        MongoLocalBackupService::set_client_maker(
            [log = batches](const QString& uri, int) { return std::make_unique<BatchClient>(uri, log); });

        const std::shared_ptr<Database> source = remote->database(QStringLiteral("varneth"));
        IndexModel by_n;
        by_n.keys = {{QStringLiteral("n"), -1}};
        by_n.name = QStringLiteral("by_n");
        by_n.unique = true;
        source->collection(QStringLiteral("students"))->insert_many(backup_students(1234));
        source->collection(QStringLiteral("students"))->create_index(by_n);
        source->collection(QStringLiteral("centers"))
            ->insert_many({Document{{QStringLiteral("name"), "A"}}, Document{{QStringLiteral("name"), "B"}}});
    }
    void TearDown() override {
        MongoLocalBackupService::set_client_maker({});
        FileServerFaults::clear();
        TempEnvTest::TearDown();
    }

    MongoLocalBackupService service(const QStringList& sources = SOURCES) const {
        MongoLocalBackupOptions options;
        options.remote_uri = remote_uri;
        options.local_uri = local_uri;
        options.sources = sources;
        return MongoLocalBackupService(options);
    }
    qint64 local_count(const QString& db) {
        return local->database(db)->collection(QStringLiteral("students"))->count_documents({});
    }

    std::shared_ptr<BatchLog> batches = std::make_shared<BatchLog>();
    QString remote_uri;
    QString local_uri;
    std::unique_ptr<FileServerClient> remote;
    std::unique_ptr<FileServerClient> local;
};

TEST(MongoLocalBackupChecks, RefusesUnsafeOrIncompleteConfigurations) {
    const QString same_cluster = QStringLiteral(
        "LOCAL_MONGODB_URI trùng cluster nguồn (Atlas). Backup 2 ngày chỉ được ghi vào mongod local, không "
        "được "
        "ghi lên Atlas.");
    const QString not_near = QStringLiteral(
        "LOCAL_MONGODB_URI phải là Mongo trên máy này hoặc trong mạng nội bộ (không dùng mongodb+srv). Đặt "
        "LOCAL_MONGODB_ALLOW_REMOTE=1 nếu thật sự cần ghi sang máy khác.");
    const struct {
        const char* name;
        QString remote;
        QString local;
        QStringList sources;
        bool allow_remote;
        QString message;  // empty: accepted
    } cases[] = {
        {"no source server", "", "mongodb://127.0.0.1", SOURCES, false,
         "Chưa cấu hình MONGODB_URI (nguồn Atlas)."},
        {"no destination", "mongodb://a.example:27017", " ", SOURCES, false,
         "Chưa cấu hình LOCAL_MONGODB_URI (Mongo local)."},
        {"no database",
         "mongodb://a.example",
         "mongodb://127.0.0.1",
         {" "},
         false,
         "Chưa cấu hình danh sách database cần backup."},
        {"same hosts in another order, other account", "mongodb://u:p@H1:27017,h2:27018/db",
         "mongodb://x:y@h2:27018,h1/?w=1", SOURCES, true, same_cluster},
        {"protected source",
         "mongodb://a.example",
         "mongodb://127.0.0.1",
         {"varneth", "config"},
         false,
         "Tên database «config» không được dùng cho backup."},
        {"srv destination", "mongodb://a.example", "mongodb+srv://u:p@backup.example", SOURCES, false,
         not_near},
        {"public destination", "mongodb://a.example", "mongodb://203.0.113.5:27017", SOURCES, false,
         not_near},
        {"named destination", "mongodb://a.example", "mongodb://backup.example", SOURCES, false, not_near},
        {"public destination allowed", "mongodb://a.example", "mongodb://203.0.113.5", SOURCES, true, ""},
        {"private network", "mongodb://a.example", "mongodb://192.168.1.20:27017,10.0.0.2", SOURCES, false,
         ""},
        {"this machine", "mongodb://a.example", "'mongodb://localhost'", SOURCES, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MongoLocalBackupOptions options;
        options.remote_uri = c.remote;
        options.local_uri = c.local;
        options.sources = c.sources;
        options.allow_remote_destination = c.allow_remote;
        const CheckResult result = MongoLocalBackupService(options).can_run();
        EXPECT_EQ(result.first, c.message.isEmpty());
        EXPECT_EQ(result.second, c.message);
    }
}

TEST(MongoLocalBackupChecks, UnreachableLocalServerTimesOutWithoutShowingTheConnectionString) {
    MongoLocalBackupOptions options;
    options.remote_uri = QStringLiteral("mongodb://a.example");
    // A loopback port nobody listens on.
    options.local_uri =
        QStringLiteral("mongodb://nguoidung:matkhau@127.0.0.1:1/?serverSelectionTimeoutMS=300");
    const MongoLocalBackupService service(options);
    QElapsedTimer timer;
    timer.start();
    const CheckResult ping = service.ping_local();
    EXPECT_FALSE(ping.first);
    EXPECT_TRUE(ping.second.startsWith(
        QStringLiteral("Không kết nối được Mongo local (127.0.0.1:1). Hãy bật mongod")))
        << ping.second.toStdString();
    EXPECT_FALSE(ping.second.contains(QStringLiteral("matkhau")));
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_EQ(service.status_text(), ping.second);
    EXPECT_FALSE(service.last_run().has_value());
}

TEST_F(MongoLocalBackupTest, CopiesInBatchesRotatesEachRunAndSkipsAMissingSource) {
    QStringList texts;
    const CheckResult first = service().run_backup(OPERATOR, [&texts](const QString& t) { texts << t; });

    ASSERT_TRUE(first.first) << first.second.toStdString();
    EXPECT_TRUE(first.second.endsWith(QStringLiteral(
        "varneth: 1,236 docs / 2 collections / 2 trung tâm; varneth2: bỏ qua (Chưa có trên Atlas)")))
        << first.second.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Bỏ qua «varneth2»: chưa có trên Atlas.")));
    EXPECT_EQ(batches->sizes.value(QStringLiteral("varneth_dangchep.students")),
              (QList<qsizetype>{500, 500, 234}));
    EXPECT_EQ(local_count(QStringLiteral("varneth_homnay")), 1234);
    EXPECT_FALSE(local->list_database_names().contains(QStringLiteral("varneth_homqua")));
    EXPECT_FALSE(local->list_database_names().contains(QStringLiteral("varneth_dangchep")));
    bool index_copied = false;
    for (const Document& index : local->database(QStringLiteral("varneth_homnay"))
                                     ->collection(QStringLiteral("students"))
                                     ->list_indexes())
        index_copied |= index.value(u"name").text() == u"by_n" && index.value(u"unique").truthy();
    EXPECT_TRUE(index_copied);

    remote->database(QStringLiteral("varneth"))
        ->collection(QStringLiteral("students"))
        ->insert_many(backup_students(1, 10000));
    ASSERT_TRUE(service().run_backup(OPERATOR).first);
    EXPECT_EQ(local_count(QStringLiteral("varneth_homnay")), 1235);
    EXPECT_EQ(local_count(QStringLiteral("varneth_homqua")), 1234);

    const std::optional<Document> run = service().last_run();
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->value(u"ok").as_bool());
    EXPECT_TRUE(run->value(u"started_at").is_date_time());
    const Array sources = run->value(u"sources").as_array();
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0].as_document().value(u"docs"), Value(1237));
    EXPECT_EQ(sources[1].as_document().value(u"reason"), Value("Chưa có trên Atlas"));
    const QString status = service().status_text();
    EXPECT_TRUE(status.contains(QStringLiteral("Lần backup gần nhất: "))) << status.toStdString();
    EXPECT_FALSE(status.contains(root())) << "no connection string on screen";
}

TEST_F(MongoLocalBackupTest, FailedRunLeavesBothCopiesAndRecordsTheFailure) {
    EXPECT_TRUE(service().status_text().endsWith(QStringLiteral("Chưa có bản backup trên Mongo local.")));
    ASSERT_TRUE(service().run_backup(OPERATOR).first);
    remote->database(QStringLiteral("varneth"))
        ->collection(QStringLiteral("students"))
        ->insert_many(backup_students(1, 20000));
    ASSERT_TRUE(service().run_backup(OPERATOR).first);
    remote->database(QStringLiteral("varneth"))
        ->collection(QStringLiteral("students"))
        ->insert_many(backup_students(1, 30000));

    FileServerFaults::fail_next_writes(1, QStringLiteral("students"));
    const CheckResult failed = service().run_backup(OPERATOR);

    EXPECT_FALSE(failed.first);
    EXPECT_TRUE(failed.second.startsWith(QStringLiteral("Backup thất bại: "))) << failed.second.toStdString();
    EXPECT_EQ(local_count(QStringLiteral("varneth_homnay")), 1235);
    EXPECT_EQ(local_count(QStringLiteral("varneth_homqua")), 1234);
    const std::optional<Document> run = service().last_run();
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->value(u"ok").as_bool(true));
    EXPECT_FALSE(run->value(u"error").text().isEmpty());
    EXPECT_TRUE(service().status_text().contains(QStringLiteral("Lỗi lần trước: ")));
}

TEST_F(MongoLocalBackupTest, NoSourceOnTheMainServerFailsAndOnlyTheOperatorMayRun) {
    const CheckResult none = service({QStringLiteral("khac")}).run_backup(OPERATOR);
    EXPECT_FALSE(none.first);
    EXPECT_EQ(none.second,
              QStringLiteral("Backup thất bại: Không backup được database nào. Kiểm tra Atlas có "
                             "varneth / varneth2."));
    ASSERT_TRUE(service().last_run());
    EXPECT_FALSE(service().last_run()->value(u"ok").as_bool(true));

    const CheckResult owner = service().run_backup({UserRole::CENTER_OWNER, new_id().hex()});
    EXPECT_FALSE(owner.first);
    EXPECT_EQ(owner.second, QStringLiteral("Chỉ quản trị hệ thống được chạy backup Mongo local."));
    EXPECT_FALSE(local->list_database_names().contains(QStringLiteral("varneth_homnay")));
}

TEST_F(MongoLocalBackupTest, ADocumentDeletedBetweenPagesShiftsNothing) {
    const std::shared_ptr<Collection> source =
        remote->database(QStringLiteral("varneth"))->collection(QStringLiteral("students"));
    batches->before_insert = [&source](const QString& full_name, qsizetype written_before) {
        // After the first page was read, before the second is.
        if (full_name == u"varneth_dangchep.students" && written_before == 0)
            source->delete_one(Document{{QStringLiteral("n"), 0}});
    };

    const CheckResult run = service().run_backup(OPERATOR);

    ASSERT_TRUE(run.first) << run.second.toStdString();
    const std::shared_ptr<Collection> copy =
        local->database(QStringLiteral("varneth_homnay"))->collection(QStringLiteral("students"));
    // n=0 was read before it went; every document that stayed is there once.
    EXPECT_EQ(copy->count_documents({}), 1234);
    for (const int n : {0, 499, 500, 501, 1233})
        EXPECT_EQ(copy->count_documents(Document{{QStringLiteral("n"), n}}), 1) << n;
}

TEST_F(MongoLocalBackupTest, EveryKindOfIdIsCopied) {
    const std::shared_ptr<Collection> mixed =
        remote->database(QStringLiteral("varneth"))->collection(QStringLiteral("settings"));
    std::vector<Document> docs;
    for (int i = 0; i < 600; ++i)
        docs.push_back(Document{{QStringLiteral("_id"), QStringLiteral("key%1").arg(i, 4, 10, QChar(u'0'))}});
    docs.push_back(Document{{QStringLiteral("_id"), 7}});
    docs.push_back(Document{{QStringLiteral("_id"), 2.5}});
    docs.push_back(Document{{QStringLiteral("_id"), new_id()}});
    docs.push_back(Document{{QStringLiteral("_id"), DateTime(1'700'000'000'000)}});
    mixed->insert_many(docs);

    ASSERT_TRUE(service().run_backup(OPERATOR).first);
    EXPECT_EQ(local->database(QStringLiteral("varneth_homnay"))
                  ->collection(QStringLiteral("settings"))
                  ->count_documents({}),
              604);
}

TEST_F(MongoLocalBackupTest, AFailedLastStepNeverCostsTheLastWholeGeneration) {
    ASSERT_TRUE(service().run_backup(OPERATOR).first);
    ASSERT_EQ(local_count(QStringLiteral("varneth_homnay")), 1234);

    remote->database(QStringLiteral("varneth"))
        ->collection(QStringLiteral("students"))
        ->insert_many(backup_students(166, 50000));
    // A full disk on the second batch into the today copy.
    batches->before_insert = [](const QString& full_name, qsizetype written_before) {
        if (full_name == u"varneth_homnay.students" && written_before == 1)
            throw DatabaseError(QStringLiteral("No space left on device"));
    };
    batches->sizes.clear();
    const CheckResult failed = service().run_backup(OPERATOR);

    EXPECT_FALSE(failed.first);
    EXPECT_TRUE(failed.second.endsWith(QStringLiteral("\nBản sao còn nguyên: varneth_homqua.")))
        << failed.second.toStdString();
    EXPECT_EQ(local_count(QStringLiteral("varneth_homnay")), 500);
    EXPECT_EQ(local_count(QStringLiteral("varneth_homqua")), 1234);
    const std::optional<Document> record = service().last_run();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value(u"whole_copies"), Value(Array{QStringLiteral("varneth_homqua")}));
    EXPECT_TRUE(service().status_text().endsWith(QStringLiteral("\nBản sao còn nguyên: varneth_homqua.")));

    batches->before_insert = {};
    QStringList texts;
    const CheckResult next = service().run_backup(OPERATOR, [&texts](const QString& t) { texts << t; });

    ASSERT_TRUE(next.first) << next.second.toStdString();
    EXPECT_EQ(local_count(QStringLiteral("varneth_homnay")), 1400);
    EXPECT_EQ(local_count(QStringLiteral("varneth_homqua")), 1234);
    EXPECT_TRUE(texts.contains(
        QStringLiteral("  «varneth_homnay» chưa chép trọn ở lần trước — giữ nguyên «varneth_homqua».")));

    // Whole again, the today copy moves on as before.
    ASSERT_TRUE(service().run_backup(OPERATOR).first);
    EXPECT_EQ(local_count(QStringLiteral("varneth_homqua")), 1400);
}

TEST_F(MongoLocalBackupTest, IndexesKeepTheirFilterAndOnesThatCannotBeCopiedAreNamed) {
    const std::shared_ptr<Collection> source =
        remote->database(QStringLiteral("varneth"))->collection(QStringLiteral("students"));
    // Only students with a code must have distinct codes; the others share none.
    source->insert_many({Document{{QStringLiteral("n"), 5000}, {QStringLiteral("code"), "HV1"}},
                         Document{{QStringLiteral("n"), 5001}, {QStringLiteral("code"), "HV2"}}});
    IndexModel by_code;
    by_code.keys = {{QStringLiteral("code"), 1}};
    by_code.name = QStringLiteral("code_when_set");
    by_code.unique = true;
    by_code.partial_filter = Document{{QStringLiteral("code"), Document{{QStringLiteral("$exists"), true}}}};
    source->create_index(by_code);
    batches->extra_indexes[QStringLiteral("varneth.students")] = {
        Document{{QStringLiteral("v"), 2},
                 {QStringLiteral("key"), Document{{QStringLiteral("name"), "text"}}},
                 {QStringLiteral("name"), "name_text"}}};

    const CheckResult run = service().run_backup(OPERATOR);

    ASSERT_TRUE(run.first) << run.second.toStdString();
    std::optional<Document> copied;
    for (const Document& index : local->database(QStringLiteral("varneth_homnay"))
                                     ->collection(QStringLiteral("students"))
                                     ->list_indexes())
        if (index.value(u"name").text() == u"code_when_set")
            copied = index;
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->value(u"unique").truthy());
    EXPECT_EQ(copied->value(u"partialFilterExpression"), Value(*by_code.partial_filter));

    const QString warning = QStringLiteral(
        "Cảnh báo «varneth»: không chép được students: chỉ mục «name_text» (khóa «name: text» "
        "không chép được)");
    EXPECT_TRUE(run.second.endsWith(u'\n' + warning)) << run.second.toStdString();
    const Document result = service().last_run()->value(u"sources").as_array()[0].as_document();
    EXPECT_EQ(
        result.value(u"warnings"),
        Value(Array{QStringLiteral("students: chỉ mục «name_text» (khóa «name: text» không chép được)")}));
}

TEST(MongoLocalBackupBson, TheKindsADocumentWouldNotKeepAreNamed) {
    const QByteArray student = typed_student(1);
    EXPECT_EQ(bson_kinds_not_kept(student), (QStringList{"decimal128", "binary", "regex", "int64"}));
    EXPECT_EQ(bson_field(student, QStringLiteral("n")), Value(1));
    EXPECT_TRUE(bson_field(student, QStringLiteral("_id")).is_object_id());
    EXPECT_TRUE(bson_field(student, QStringLiteral("missing")).is_null());

    // What a Document carries comes through as it is.
    const Document plain{{QStringLiteral("_id"), new_id()},
                         {QStringLiteral("when"), DateTime(1'700'000'000'000)},
                         {QStringLiteral("big"), qint64(5'000'000'000LL)},
                         {QStringLiteral("rate"), 2.5},
                         {QStringLiteral("tags"), Array{QStringLiteral("a"), 1}}};
    const QByteArray bytes = bson_bytes(to_bson(plain).get());
    EXPECT_TRUE(bson_kinds_not_kept(bytes).isEmpty());
    EXPECT_EQ(from_bson(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), plain);
    EXPECT_TRUE(bson_kinds_not_kept(QByteArray("not bson")).isEmpty());
}

TEST_F(MongoLocalBackupTest, EveryValueKeepsItsKindOrTheCollectionIsNamed) {
    auto kept_remote = std::make_shared<KeptBson>();
    auto kept_local = std::make_shared<KeptBson>();
    bool local_keeps_bson = true;
    MongoLocalBackupService::set_client_maker(
        [&, log = batches](const QString& uri, int) -> std::unique_ptr<DatabaseClient> {
            if (uri == remote_uri)
                return std::make_unique<BsonKeepingClient>(uri, kept_remote);
            if (local_keeps_bson)
                return std::make_unique<BsonKeepingClient>(uri, kept_local);
            return std::make_unique<BatchClient>(uri, log);
        });
    std::vector<QByteArray> typed;
    for (int i = 0; i < 3; ++i)
        typed.push_back(typed_student(i));
    const std::shared_ptr<Collection> source = BsonKeepingClient(remote_uri, kept_remote)
                                                   .database(QStringLiteral("varneth"))
                                                   ->collection(QStringLiteral("typed"));
    ASSERT_NE(dynamic_cast<BsonCollection*>(source.get()), nullptr);
    dynamic_cast<BsonCollection&>(*source).insert_many_bson(typed, true);

    // Between two servers that keep BSON, every byte of every document comes across.
    const CheckResult kept = service().run_backup(OPERATOR);
    ASSERT_TRUE(kept.first) << kept.second.toStdString();
    EXPECT_FALSE(kept.second.contains(QStringLiteral("typed"))) << kept.second.toStdString();
    FindOptions by_n;
    by_n.sort = {{QStringLiteral("n"), 1}};
    const std::shared_ptr<Collection> copy = BsonKeepingClient(local_uri, kept_local)
                                                 .database(QStringLiteral("varneth_homnay"))
                                                 ->collection(QStringLiteral("typed"));
    EXPECT_EQ(read_bson(*copy, {}, by_n), typed);

    // A destination that takes documents only: the run says which collection
    // changed and how.
    local_keeps_bson = false;
    const CheckResult changed = service().run_backup(OPERATOR);
    ASSERT_TRUE(changed.first) << changed.second.toStdString();
    EXPECT_TRUE(changed.second.contains(
        QStringLiteral("không chép được typed: nguyên kiểu giá trị decimal128, binary, regex, int64")))
        << changed.second.toStdString();
    EXPECT_FALSE(changed.second.contains(QStringLiteral("không chép được students")))
        << changed.second.toStdString();
}
