#include "core/errors.h"
#include "core/json_codec.h"
#include "db/local/query_engine.h"
#include "db/local/sqlite_database.h"
#include "support/object_ids.h"
#include "support/test_env.h"

#include <sqlite3.h>

#include <optional>
#include <random>

// Finds by `_id` are answered from the cached collection's sorted ids, kept up
// by every write, and finds of a field equal to numbers from an index of the
// cached collection that every write drops. Whatever happened before, such a
// find must give what a scan of the file would: random writes (inserts,
// updates, replacements, deletes, whole-collection replacements, batches that
// roll back, writes of another connection, ids that are not plain) are each
// followed by finds by id and by number, also inside `$and`, answered beside
// a scan of a store opened afresh on the same file.

namespace {

const QString COLLECTION = QStringLiteral("students");
// A batch holding a document of this id fails inside its transaction.
const QString POISON = QStringLiteral("poison");

QStringList texts(const std::vector<Document>& docs) {
    QStringList out;
    for (const Document& doc : docs)
        out << QString::fromUtf8(dump_json(doc));
    return out;
}

class IdLookupRun : public TempEnvTest {
protected:
    void SetUp() override {
        TempEnvTest::SetUp();
        _path = root() + QStringLiteral("/ids.sqlite");
        _store = std::make_shared<SqliteStore>(_path);
        _db = std::make_unique<SqliteDatabase>(_store);
        _students = _db->collection(COLLECTION);
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(_path.toUtf8().constData(), &raw), SQLITE_OK);
        const std::string trigger =
            "CREATE TRIGGER refuse_poison BEFORE INSERT ON documents WHEN NEW.doc_id = '" +
            POISON.toStdString() + "' BEGIN SELECT RAISE(ABORT, 'poisoned'); END;";
        ASSERT_EQ(sqlite3_exec(raw, trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }

    // An id of a small pool, so that writes hit the same documents again:
    // ObjectIds, their hex as text, and other text.
    Value some_id() {
        const int n = int(_rng() % 24);
        switch (_rng() % 3) {
            case 0:
                return Value(oid(n));
            case 1:
                return Value(oid(n).hex());
            default:
                return Value(QStringLiteral("k%1").arg(n));
        }
    }
    Document some_doc(const Value& id) {
        Document doc{{QStringLiteral("_id"), id},
                     {QStringLiteral("v"), qint64(_rng() % 10)},
                     {QStringLiteral("name"), QStringLiteral("n%1").arg(_rng() % 5)}};
        if (std::optional<Value> w = some_w())
            doc.set(QStringLiteral("w"), *w);
        return doc;
    }
    // A field held in every form a number may be compared with; nothing: missing.
    std::optional<Value> some_w() {
        const qint64 n = qint64(_rng() % 4);
        switch (_rng() % 10) {
            case 0:
                return std::nullopt;
            case 1:
                return Value(double(n));
            case 2:
                return Value(double(n) + 0.5);
            case 3:
                return Value(QString::number(n));
            case 4:
                return Value(Array{n, qint64(_rng() % 4)});
            case 5:
                return Value(n == 1);
            case 6:
                return Value();
            case 7:
                return Value(Document{{QStringLiteral("x"), n}});
            case 8:
                return Value(-double(n));  // -0.0 for 0
            default:
                return Value(n);
        }
    }
    // A number or a list of them, as a filter names them for `v` or `w`.
    Value some_number() {
        const qint64 n = qint64(_rng() % 11);
        switch (_rng() % 3) {
            case 0:
                return Value(double(n));
            case 1:
                return Value(n == 0 ? -0.0 : double(n) + 0.5);
            default:
                return Value(n);
        }
    }
    Document number_filter() {
        const QString field = _rng() % 2 ? QStringLiteral("v") : QStringLiteral("w");
        switch (_rng() % 3) {
            case 0:
                return Document{{field, some_number()}};
            case 1:
                return Document{{field, Document{{QStringLiteral("$eq"), some_number()}}}};
            default: {
                Array numbers;
                for (int i = int(_rng() % 4); i > 0; --i)
                    numbers.push_back(some_number());
                return Document{{field, Document{{QStringLiteral("$in"), numbers}}}};
            }
        }
    }

    void step() {
        switch (_rng() % 12) {
            case 0:
            case 1:
                _students->insert_one(some_doc(some_id()));
                break;
            case 2: {
                std::vector<Document> batch;
                for (int i = int(_rng() % 5); i >= 0; --i)
                    batch.push_back(some_doc(some_id()));
                _students->insert_many(batch);
                break;
            }
            case 3:
                _students->update_one(
                    Document{{QStringLiteral("_id"), some_id()}},
                    Document{{QStringLiteral("$set"), Document{{QStringLiteral("v"), qint64(_rng() % 10)}}}});
                break;
            case 4:
                _students->update_many(
                    Document{{QStringLiteral("v"), Document{{QStringLiteral("$gt"), qint64(_rng() % 10)}}}},
                    Document{{QStringLiteral("$inc"), Document{{QStringLiteral("v"), qint64(1)}}}});
                break;
            case 5:
                _students->replace_one(Document{{QStringLiteral("_id"), some_id()}},
                                       Document{{QStringLiteral("name"), QStringLiteral("replaced")}});
                break;
            case 6:
                _students->delete_one(Document{{QStringLiteral("_id"), some_id()}});
                break;
            case 7:
                _students->delete_many(Document{
                    {QStringLiteral("_id"), Document{{QStringLiteral("$in"), Array{some_id(), some_id()}}}}});
                break;
            case 8: {
                // Rolled back whole: the poisoned row fails after the others were written.
                std::vector<Document> batch{some_doc(some_id()), some_doc(some_id()),
                                            some_doc(Value(POISON))};
                EXPECT_THROW(_students->insert_many(batch), DatabaseError);
                // An update that fails on one match changes none.
                _students->insert_one(some_doc(Value(QStringLiteral("k1"))));
                _students->update_one(
                    Document{{QStringLiteral("_id"), QStringLiteral("k1")}},
                    Document{{QStringLiteral("$set"), Document{{QStringLiteral("v"), "text"}}}});
                EXPECT_THROW(
                    _students->update_many(
                        Document{}, Document{{QStringLiteral("$inc"), Document{{QStringLiteral("v"), 1}}}}),
                    QueryError);
                break;
            }
            case 9: {
                // Another connection's commit: this store's cache must not outlive it.
                SqliteStore other(_path);
                Document doc = some_doc(some_id());
                other.upsert_document(COLLECTION, doc);
                break;
            }
            case 10: {
                if (_rng() % 4 != 0)
                    break;
                // A replacement names each row once.
                std::vector<Document> all;
                QSet<QString> filed;
                for (int i = int(_rng() % 12); i >= 0; --i)
                    if (const Value id = some_id(); !filed.contains(id.text())) {
                        filed.insert(id.text());
                        all.push_back(some_doc(id));
                    }
                _store->replace_collection(COLLECTION, all);
                break;
            }
            default:
                // An id that is no plain text: finds by id must not miss it while it is there.
                if (_rng() % 2)
                    _students->insert_one(some_doc(Value(qint64(_rng() % 3))));
                else
                    _students->delete_many(Document{
                        {QStringLiteral("_id"),
                         Document{{QStringLiteral("$in"), Array{qint64(0), qint64(1), qint64(2)}}}}});
                break;
        }
    }

    Document some_filter() {
        switch (_rng() % 9) {
            case 0:
                return Document{{QStringLiteral("_id"), some_id()}};
            case 1:
                return Document{{QStringLiteral("_id"), Document{{QStringLiteral("$eq"), some_id()}}}};
            case 2: {
                Array ids;
                for (int i = int(_rng() % 8); i >= 0; --i)
                    ids.push_back(some_id());
                return Document{{QStringLiteral("_id"), Document{{QStringLiteral("$in"), ids}}}};
            }
            case 3:
                return Document{
                    {QStringLiteral("_id"), Document{{QStringLiteral("$in"), Array{some_id(), some_id()}},
                                                     {QStringLiteral("$ne"), some_id()}}},
                    {QStringLiteral("v"), Document{{QStringLiteral("$gte"), qint64(_rng() % 10)}}}};
            case 4:
                return Document{{QStringLiteral("_id"), Document{{QStringLiteral("$in"), Array{}}}}};
            case 5:
                return number_filter();
            case 6:
                // Ids inside a top-level `$and`, beside other terms and a nested `$and`.
                return Document{
                    {QStringLiteral("$and"),
                     Array{Document{{QStringLiteral("name"), QStringLiteral("n%1").arg(_rng() % 5)}},
                           Document{{QStringLiteral("$and"),
                                     Array{Document{{QStringLiteral("_id"),
                                                     Document{{QStringLiteral("$in"),
                                                               Array{some_id(), some_id(), some_id()}}}}}}}},
                           number_filter()}}};
            case 7:
                return Document{{QStringLiteral("$and"), Array{number_filter(), some_filter_without_and()}}};
            default:
                return Document{
                    {QStringLiteral("$and"),
                     Array{Document{{QStringLiteral("_id"), some_id()}},
                           Document{{QStringLiteral("_id"),
                                     Document{{QStringLiteral("$in"), Array{some_id(), some_id()}}}}}}}};
        }
    }
    Document some_filter_without_and() {
        switch (_rng() % 3) {
            case 0:
                return Document{{QStringLiteral("_id"), some_id()}};
            case 1:
                return Document{{QStringLiteral("name"), QStringLiteral("n%1").arg(_rng() % 5)}};
            default:
                return number_filter();
        }
    }

    void check_finds(int seed, int step_number) {
        SqliteStore cold(_path);
        const SqliteStore::Snapshot scanned = cold.documents(COLLECTION);
        for (int i = 0; i < 6; ++i) {
            const Document filter = some_filter();
            const query_engine::Matcher matcher(filter);
            const std::vector<Document> expected = query_engine::find(*scanned, matcher);
            SCOPED_TRACE(QStringLiteral("seed %1 step %2 filter %3")
                             .arg(seed)
                             .arg(step_number)
                             .arg(QString::fromUtf8(dump_json(filter)))
                             .toStdString());
            ASSERT_EQ(texts(_students->find(filter)), texts(expected));
            ASSERT_EQ(_students->count_documents(filter), qint64(expected.size()));
            const std::optional<Document> first = _students->find_one(filter);
            ASSERT_EQ(first.has_value(), !expected.empty());
            if (first) {
                ASSERT_EQ(texts({*first}), texts({expected.front()}));
            }
        }
    }

    QString _path;
    std::shared_ptr<SqliteStore> _store;
    std::unique_ptr<SqliteDatabase> _db;
    std::shared_ptr<Collection> _students;
    std::mt19937 _rng;
};

}  // namespace

TEST_F(IdLookupRun, FindsByIdAgreeWithAScanOfTheFileAfterRandomWrites) {
    for (const int seed : {1, 2, 3}) {
        _rng.seed(seed);
        _store->replace_collection(COLLECTION, {});
        for (int n = 0; n < 250; ++n) {
            step();
            check_finds(seed, n);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(IdLookupRun, AFindByIdsReadsOnlyWhatItNames) {
    std::vector<Document> many;
    for (int n = 0; n < 2000; ++n)
        many.push_back(Document{{QStringLiteral("_id"), oid(n)}, {QStringLiteral("v"), qint64(n)}});
    _store->replace_collection(COLLECTION, many);
    // The ids in any order and twice: the answer is each document once, in the store's order.
    const std::vector<Document> found = _students->find(Document{
        {QStringLiteral("_id"), Document{{QStringLiteral("$in"), Array{oid(1500).hex(), oid(7), oid(1500),
                                                                       oid(99999), oid(3).hex()}}}}});
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0][u"v"].as_int(), 3);
    EXPECT_EQ(found[1][u"v"].as_int(), 7);
    EXPECT_EQ(found[2][u"v"].as_int(), 1500);
    const std::optional<std::vector<Document>> looked_up =
        _store->documents_with_ids(COLLECTION, {oid(5).hex().toLatin1(), QByteArray("missing")});
    ASSERT_TRUE(looked_up.has_value());
    ASSERT_EQ(looked_up->size(), 1u);
    // A document filed under an id that is no text or ObjectId turns the lookup off until it goes.
    _students->insert_one(Document{{QStringLiteral("_id"), qint64(5)}});
    EXPECT_FALSE(_store->documents_with_ids(COLLECTION, {QByteArray("5")}).has_value());
    EXPECT_EQ(_students->count_documents(Document{{QStringLiteral("_id"), qint64(5)}}), 1);
    _students->delete_one(Document{{QStringLiteral("_id"), qint64(5)}});
    EXPECT_TRUE(_store->documents_with_ids(COLLECTION, {QByteArray("5")}).has_value());
}
