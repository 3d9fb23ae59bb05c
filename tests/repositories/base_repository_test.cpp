/*
 * Exercises the read and write path that BaseRepository gives a collection. An online write lands
 * on the server, is mirrored into the local SQLite copy if that copy may hold the document, and
 * raises the data version of one center. Many tests start with server and copy both at version 7,
 * so an expected version is 7 plus the counted writes. The later tests cover a failing version
 * counter, an unusable copy, plain reads, and local mode, in which the server is left alone.
 */
#include "repositories/base_repository.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "db/local/sqlite_store.h"
#include "support/collections.h"
#include "support/object_ids.h"
#include "support/seams.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <gtest/gtest.h>

namespace {

Document id_filter(const Value& id) {
    return Document{{QStringLiteral("_id"), id}};
}

}  // namespace

class BaseRepositoryTest : public ServerTest {
protected:
    // A signed-in user of center A whose local copy of A is current at 7.
    void sign_in_with_current_copy() {
        set_hybrid_session(user_id, center_a);
        seed_copy(center_a, 7);
        // The server's version must equal the one the copy was seeded with; the tests rely on this
        // to see both move in step from 7.
        set_server_version(center_a, 7);
    }
    Document student(const QString& center_id, const QString& name) const {
        Document doc{{QStringLiteral("name"), name}};
        // An empty center leaves the field out altogether instead of storing a blank one, which is
        // the case the "no center" tests need.
        if (!center_id.isEmpty())
            doc.set(QStringLiteral("center_id"), oid(center_id));
        return doc;
    }
    // Reads the copy directly, not through the repository under test, so a faulty mirror cannot
    // hide behind the repository's own routing.
    std::optional<Document> local_doc(const QString& collection, const Value& id) {
        return local_db()->collection(collection)->find_one(id_filter(id));
    }
    std::optional<Document> server_doc(const QString& collection, const Value& id) {
        return server_collection(collection)->find_one(id_filter(id));
    }

    BaseRepository students{STUDENTS};
};

TEST_F(BaseRepositoryTest, InsertSetsTheNewIdAndMirrorsDocumentsTheCopyMayHold) {
    sign_in_with_current_copy();
    struct Case {
        const char* name;
        QString center;
        bool mirrored;
    };
    // Only a document that names a different center than the copy's is kept out of the copy. One
    // without a center is mirrored, and the server receives all three.
    const Case cases[] = {
        {"own center", center_a, true},
        {"no center", QString(), true},
        {"another center", center_b, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = student(c.center, QString::fromUtf8(c.name));
        const QString id = students.insert(doc);
        ASSERT_TRUE(ObjectId::is_valid_hex(id));
        EXPECT_EQ(doc[u"_id"], Value(oid(id))) << "the caller's map carries the new id";
        EXPECT_TRUE(server_doc(STUDENTS, oid(id)));
        EXPECT_EQ(local_doc(STUDENTS, oid(id)).has_value(), c.mirrored);
    }
}

// Nobody is signed in here and the document has no center, yet the insert stands. The id supplied
// by the caller comes back as hex text.
TEST_F(BaseRepositoryTest, InsertWithAnIdKeepsIt) {
    const ObjectId id = new_id();
    Document doc{{QStringLiteral("_id"), id}, {QStringLiteral("name"), "An"}};
    EXPECT_EQ(students.insert(doc), id.hex());
    EXPECT_TRUE(server_doc(STUDENTS, id));
}

TEST_F(BaseRepositoryTest, CountedInsertMovesServerAndCurrentCopyTogether) {
    sign_in_with_current_copy();
    Document doc = student(center_a, QStringLiteral("An"));
    students.insert(doc);
    // One insert takes the server from 7 to 8. The copy already holds that write, so it is stamped
    // 8 as well, the user is recorded as synced to 8, and no sync has to be requested.
    EXPECT_EQ(server_version(center_a), 8);
    EXPECT_EQ(local_data_version(), 8);
    EXPECT_EQ(user_synced_version(center_a, user_id, false), 8);
    EXPECT_TRUE(sync_requests().isEmpty());
}

TEST_F(BaseRepositoryTest, UpdateMirrorsTheServersWholeDocumentAndBumpsOnlyForCountedFields) {
    sign_in_with_current_copy();
    Document doc = student(center_a, QStringLiteral("An"));
    doc.set(QStringLiteral("phone"), "0901");
    const QString id = students.insert(doc);
    ASSERT_EQ(server_version(center_a), 8);
    // Make the copy differ from the server so the re-mirror shows.
    server_collection(STUDENTS)->update_one(
        id_filter(oid(id)), Document{{QStringLiteral("$set"), Document{{QStringLiteral("phone"), "0999"}}}});

    // The insert above left the version at 8. A change of last_login alone does not count even
    // with touch_sync on, and touch_sync off keeps a name change from counting, so only the third
    // case reaches 9.
    struct Case {
        const char* name;
        Document fields;
        bool touch_sync;
        qint64 version_after;
    };
    const Case cases[] = {
        {"last_login only", {{QStringLiteral("last_login"), DateTime::now_utc()}}, true, 8},
        {"touch_sync false", {{QStringLiteral("name"), "Bình"}}, false, 8},
        {"counted field", {{QStringLiteral("name"), "Chi"}}, true, 9},
    };
    qint64 previous_updated_at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock reads previous_updated_at by reference and stays one minute ahead of the last
        // write. The three rounds therefore expect 60000, 120000 and 180000 ms, which shows that
        // uncounted updates write the timestamp too.
        const ScopedClock clock([&] { return previous_updated_at + 60'000; });
        EXPECT_TRUE(students.update(id, c.fields, c.touch_sync));
        EXPECT_EQ(server_version(center_a), c.version_after);

        const auto server = server_doc(STUDENTS, oid(id));
        ASSERT_TRUE(server);
        const qint64 updated_at = (*server)[u"updated_at"].as_date_time().msecs();
        EXPECT_EQ(updated_at, previous_updated_at + 60'000) << "updated_at is always written";
        previous_updated_at = updated_at;

        const auto local = local_doc(STUDENTS, oid(id));
        ASSERT_TRUE(local);
        // 0999 was set on the server behind the repository's back and is in none of the updates.
        // It can reach the copy only if the document is read back from the server, not if just the
        // changed fields are merged.
        EXPECT_EQ((*local)[u"phone"], Value("0999")) << "the copy holds the server's whole document";
        for (const auto& [key, value] : c.fields)
            EXPECT_TRUE(local->contains(key)) << qPrintable(key);
    }
    EXPECT_EQ(local_data_version(), 9);
    EXPECT_TRUE(sync_requests().isEmpty());
}

TEST_F(BaseRepositoryTest, UpdateOfAMissingOrInvalidIdChangesNothing) {
    sign_in_with_current_copy();
    // A well-formed id that matches nothing is tried both as an ObjectId and as hex text, followed
    // by malformed text and a null value. All four give false and no exception.
    const ObjectId missing = new_id();
    EXPECT_FALSE(students.update(missing, Document{{QStringLiteral("name"), "X"}}));
    EXPECT_FALSE(students.update(missing.hex(), Document{{QStringLiteral("name"), "X"}}));
    EXPECT_FALSE(students.update(QStringLiteral("not-an-id"), Document{{QStringLiteral("name"), "X"}}));
    EXPECT_FALSE(students.update(Value(), Document{{QStringLiteral("name"), "X"}}));
    EXPECT_FALSE(local_doc(STUDENTS, missing));
    // The update must not create the document it failed to find, neither here nor in the copy, and
    // a write that changed nothing leaves both versions at 7.
    EXPECT_EQ(server_collection(STUDENTS)->count_documents({}), 0);
    EXPECT_EQ(server_version(center_a), 7);
    EXPECT_EQ(local_data_version(), 7);
    EXPECT_TRUE(sync_requests().isEmpty());
}

TEST_F(BaseRepositoryTest, RemoveCountsTheWriteForTheDocumentsOwnCenter) {
    set_hybrid_session(user_id, center_a);
    seed_copy(center_a, 7);
    set_server_version(center_a, 7);
    set_server_version(center_b, 20);
    const ObjectId id = new_id();
    // Inserted past the repository, so this setup counts no write and center B still stands at 20
    // when the removal starts.
    server_collection(STUDENTS)->insert_one(
        Document{{QStringLiteral("_id"), id}, {QStringLiteral("center_id"), oid(center_b)}});

    // The caller passes only an id, so the center to count for has to come from the stored
    // document. That takes B from 20 to 21.
    EXPECT_TRUE(students.remove(id.hex()));
    EXPECT_FALSE(server_doc(STUDENTS, id));
    EXPECT_EQ(server_version(center_b), 21);
    EXPECT_EQ(server_version(center_a), 7) << "not the signed-in user's center";
    EXPECT_EQ(local_data_version(), 7) << "a copy of A is not stamped for B's write";
    EXPECT_TRUE(sync_requests().isEmpty()) << "nor replaced by B: B is not the signed-in user's center";

    // A second removal and a malformed id both report false, and B stays at 21 because nothing was
    // deleted.
    EXPECT_FALSE(students.remove(id)) << "already gone";
    EXPECT_FALSE(students.remove(QStringLiteral("bad")));
    EXPECT_EQ(server_version(center_b), 21);
}

TEST_F(BaseRepositoryTest, RemoveDropsTheLocalCopyOfTheDocument) {
    sign_in_with_current_copy();
    Document doc = student(center_a, QStringLiteral("An"));
    const QString id = students.insert(doc);
    ASSERT_TRUE(local_doc(STUDENTS, oid(id)));
    EXPECT_TRUE(students.remove(oid(id)));
    EXPECT_FALSE(local_doc(STUDENTS, oid(id)));
    // The insert made it 8 and the removal 9, on the server and in the copy alike.
    EXPECT_EQ(server_version(center_a), 9);
    EXPECT_EQ(local_data_version(), 9);
}

TEST_F(BaseRepositoryTest, DeleteManyCountsTheGivenCenterAndReportsTheLargerCount) {
    set_hybrid_session(user_id, center_a);
    seed_copy(center_a, 7);
    set_server_version(center_a, 7);
    const Document filter{{QStringLiteral("grade"), 5}};
    // Two on the server; three in the copy (one the server no longer has).
    for (int i = 0; i < 3; ++i) {
        // These documents carry no center, so the center that is counted below can come only from
        // the argument of delete_many.
        Document doc{{QStringLiteral("_id"), new_id()}, {QStringLiteral("grade"), 5}};
        if (i < 2)
            server_collection(STUDENTS)->insert_one(doc);
        upsert_document(STUDENTS, doc);
    }
    Document other{{QStringLiteral("grade"), 6}};
    server_collection(STUDENTS)->insert_one(other);

    // The server deletes two documents and the copy three, and the larger number is reported. The
    // grade 6 document does not match the filter and is the one left on the server.
    EXPECT_EQ(students.delete_many(filter, center_b), 3);
    EXPECT_EQ(server_collection(STUDENTS)->count_documents({}), 1);
    EXPECT_EQ(local_db()->collection(STUDENTS)->count_documents(filter), 0);
    // A call counts as one write however many documents it deletes: B stands at 1 after two server
    // deletions.
    EXPECT_EQ(server_version(center_b), 1) << "the given center, though the sample has none";
    EXPECT_EQ(server_version(center_a), 7);

    EXPECT_EQ(students.delete_many(filter, center_b), 0);
    EXPECT_EQ(server_version(center_b), 1) << "nothing deleted: nothing counted";
}

TEST_F(BaseRepositoryTest, AuditLogWritesAreMirroredButNeverCounted) {
    sign_in_with_current_copy();
    // The collection's name is what sets these writes apart. The entry does name center A, and an
    // insert, an update and a delete still leave its version at 7.
    BaseRepository audit_logs(QStringLiteral("audit_logs"));
    Document entry{{QStringLiteral("action"), "x"}, {QStringLiteral("center_id"), oid(center_a)}};
    const QString id = audit_logs.insert(entry);
    EXPECT_TRUE(local_doc(QStringLiteral("audit_logs"), oid(id)));
    EXPECT_TRUE(audit_logs.update(id, Document{{QStringLiteral("action"), "y"}}));
    EXPECT_EQ(audit_logs.delete_many({}), 1);
    EXPECT_EQ(server_version(center_a), 7);
    EXPECT_EQ(local_data_version(), 7);
    EXPECT_TRUE(sync_requests().isEmpty());
}

TEST_F(BaseRepositoryTest, WriteWithoutCenterCountsForTheSessionCenterOrNobody) {
    Document doc{{QStringLiteral("name"), "no center"}};
    students.insert(doc);  // nobody signed in
    // With neither a center in the document nor a session there is nobody to count for, so not
    // even a state document is created.
    EXPECT_EQ(server_collection(CENTER_SYNC_STATE_COLLECTION)->count_documents({}), 0);

    set_hybrid_session(user_id, center_a);
    Document second{{QStringLiteral("name"), "still no center"}};
    students.insert(second);
    // The session's center takes the count when the document names none. The value is 1, so the
    // earlier write is not credited afterwards.
    EXPECT_EQ(server_version(center_a), 1);
}

TEST_F(BaseRepositoryTest, CenterDocumentCountsForItsOwnId) {
    set_hybrid_session(user_id, center_a);
    BaseRepository centers(QStringLiteral("centers"));
    // A center document has no center_id; its own _id says which center the write belongs to,
    // ahead of the signed-in user's center A.
    Document center{{QStringLiteral("_id"), oid(center_b)}, {QStringLiteral("name"), "B"}};
    centers.insert(center);
    EXPECT_EQ(server_version(center_b), 1);
    EXPECT_EQ(server_version(center_a), 0);
}

TEST_F(BaseRepositoryTest, FailedIncrementIsLoggedAndTheWriteStands) {
    sign_in_with_current_copy();
    // Only the increment of the version state is made to fail; the insert and its mirror go
    // through.
    FileServerFaults::fail_inc_writes(CENTER_SYNC_STATE_COLLECTION);
    LogCapture log;
    Document doc = student(center_a, QStringLiteral("An"));
    const QString id = students.insert(doc);
    EXPECT_TRUE(server_doc(STUDENTS, oid(id)));
    EXPECT_TRUE(local_doc(STUDENTS, oid(id)));
    EXPECT_TRUE(log.has(QtCriticalMsg, QStringLiteral("Failed to bump center data_version")));
    FileServerFaults::clear();
    EXPECT_EQ(server_version(center_a), 7);
    // The copy holds the new document but is not stamped 8, since the server never reached 8. A
    // copy stamped ahead of the server would claim a version that does not exist there.
    EXPECT_EQ(local_data_version(), 7);
}

TEST_F(BaseRepositoryTest, MirroringErrorsAreIgnored) {
    sign_in_with_current_copy();
    // The store is closed before its file is replaced, because an open handle could go on serving
    // the old file.
    close_sqlite();
    // A folder where the store's file should be: the copy cannot be opened.
    const QString path = resolve_sqlite_path();
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
    Document doc = student(center_a, QStringLiteral("An"));
    // Declared outside the macro because the assignment happens inside EXPECT_NO_THROW and the id
    // is needed afterwards.
    QString id;
    EXPECT_THROW(local_data_version(), std::exception) << "the copy is really unusable";
    EXPECT_NO_THROW(id = students.insert(doc)) << "nor does the mirror's failure reach the caller";
    EXPECT_TRUE(server_doc(STUDENTS, oid(id)));
}

TEST_F(BaseRepositoryTest, ReadsFindCountSortSkipAndLimit) {
    // n runs from 0 to 504, five more than the default cap. That gives 252 odd numbers (1 to 503)
    // and 253 even ones.
    for (int i = 0; i < 505; ++i)
        server_collection(STUDENTS)->insert_one(
            Document{{QStringLiteral("n"), i}, {QStringLiteral("odd"), i % 2}});
    EXPECT_EQ(students.find_all().size(), 500u) << "the default cap";
    EXPECT_EQ(students.find_all({}, 0, 0).size(), 505u) << "a limit of 0 returns all";
    EXPECT_EQ(students.count(), 505);
    EXPECT_EQ(students.count(Document{{QStringLiteral("odd"), 1}}), 252);

    // The arguments after the filter are skip, then limit. The even numbers descend as 504, 502,
    // 500, 498, 496; skipping two and taking three leaves 500, 498, 496.
    const auto page =
        students.find_all(Document{{QStringLiteral("odd"), 0}}, 2, 3, {{QStringLiteral("n"), -1}});
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[0][u"n"], Value(500));
    EXPECT_EQ(page[2][u"n"], Value(496));

    const auto one = students.find_one(Document{{QStringLiteral("n"), 42}});
    ASSERT_TRUE(one);
    // An id may be given as an ObjectId or as its hex text. Malformed, null and unknown ids give
    // an empty result instead of an error.
    EXPECT_EQ(students.find_by_id((*one)[u"_id"]), one);
    EXPECT_EQ(students.find_by_id((*one)[u"_id"].text()), one);
    EXPECT_FALSE(students.find_by_id(QStringLiteral("bad")));
    EXPECT_FALSE(students.find_by_id(Value()));
    EXPECT_FALSE(students.find_by_id(new_id()));
}

TEST_F(BaseRepositoryTest, LocalModeWritesOnlyTheCopyAndCountsNothing) {
    seed_copy(center_a, 7);
    set_hybrid_session(user_id, center_a);
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    // The server is out of reach in local mode; nothing may try it.
    FileServerFaults::refuse_connections();

    Document doc = student(center_a, QStringLiteral("An"));
    const QString id = students.insert(doc);
    EXPECT_EQ(doc[u"_id"], Value(oid(id)));
    const auto all = students.find_all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][u"_id"], Value(oid(id)));

    // From here on the results can come only from the copy, and update, delete_many and remove
    // report the same kind of values as they do online.
    EXPECT_TRUE(students.update(id, Document{{QStringLiteral("name"), "Bình"}}));
    EXPECT_EQ(students.find_by_id(id).value()[u"name"], Value("Bình"));
    EXPECT_EQ(students.delete_many(Document{{QStringLiteral("name"), "Bình"}}), 1);
    Document again = student(center_a, QStringLiteral("Chi"));
    EXPECT_TRUE(students.remove(students.insert(again)));
    EXPECT_EQ(students.count(), 0);

    // Five writes have been made and the copy's version is still 7, so local changes leave no
    // trace in the version or in the sync requests.
    EXPECT_EQ(local_data_version(), 7);
    EXPECT_TRUE(sync_requests().isEmpty());
    // The faults are cleared and online mode restored before the server is inspected, because it
    // would still refuse the two counts below.
    FileServerFaults::clear();
    set_runtime_mode(RuntimeMode::ONLINE);
    EXPECT_EQ(server_collection(STUDENTS)->count_documents({}), 0);
    EXPECT_EQ(server_collection(CENTER_SYNC_STATE_COLLECTION)->count_documents({}), 0);
}
