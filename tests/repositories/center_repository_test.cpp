/*
 * Checks how a center is found by id across the two stores, then the finders by code and lock
 * state. Online, find_by_id asks the server first and refreshes the copy where the copy may hold
 * that center; if the server read fails, the normal routed read decides who answers. In local mode
 * the copy alone is read. The first fixture gives the two stores different contents so the answer
 * reveals its source, while the second works on server data only.
 */
#include "repositories/center_repository.h"

#include "core/document_helpers.h"
#include "core/errors.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "db/local/sqlite_store.h"
#include "support/collections.h"
#include "support/object_ids.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <gtest/gtest.h>

namespace {

Document center_doc(const QString& id, const char* name) {
    return Document{{QStringLiteral("_id"), oid(id)}, {QStringLiteral("name"), QString::fromUtf8(name)}};
}

}  // namespace

class CenterRepositoryTest : public ServerTest {
protected:
    std::optional<Document> local_center(const QString& id) {
        return local_db()->collection(CENTERS)->find_one(Document{{QStringLiteral("_id"), oid(id)}});
    }
    // Signed in to A with a copy of A that read routing admits, holding A's
    // center document under the given name.
    void current_copy_of_a(const char* name) {
        set_hybrid_session(user_id, center_a);
        seed_copy(center_a, 3);
        set_server_version(center_a, 3);
        Document center = center_doc(center_a, name);
        // Written to the copy alone. A test that wants the server to know the center inserts it
        // there itself, often under another name, so the name found tells which store answered.
        upsert_document(CENTERS, center);
    }

    CenterRepository centers;
};

TEST_F(CenterRepositoryTest, InvalidIdGivesNothingWithoutAnyRead) {
    FileServerFaults::refuse_connections();
    // Malformed, empty and null ids are turned down before any store is involved, which is why
    // refused connections do no harm here.
    for (const Value& id : {Value(QStringLiteral("not-an-id")), Value(QString()), Value()})
        EXPECT_FALSE(centers.find_by_id(id)) << id.text().toStdString();
}

TEST_F(CenterRepositoryTest, OnlineTheServerIsReadFirstAndTheCopyKeepsWhatItAdmits) {
    struct Case {
        const char* name;
        QString copy_center;  // empty: a fresh copy
        bool stored;
    };
    const Case cases[] = {
        {"fresh copy", QString(), true},
        {"copy of the same center", center_a, true},
        {"copy of another center", center_b, false},
    };
    server_collection(CENTERS)->insert_one(center_doc(center_a, "Trung tâm A"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the collection keeps a center stored in one round from passing as the result of
        // the next. The meta entry then says whose copy it is.
        replace_collection(CENTERS, {});
        set_meta(QStringLiteral("center_id"), c.copy_center);
        // The caller gets the server's document in all three cases. What differs is only whether
        // it is also stored, which a copy belonging to another center must not do.
        const auto found = centers.find_by_id(center_a);
        ASSERT_TRUE(found);
        EXPECT_EQ((*found)[u"name"], Value("Trung tâm A"));
        EXPECT_EQ(local_center(center_a).has_value(), c.stored);
    }
}

TEST_F(CenterRepositoryTest, OnlineTheServersVersionWinsOverTheCopys) {
    current_copy_of_a("Tên cũ");
    server_collection(CENTERS)->insert_one(center_doc(center_a, "Tên mới"));
    const auto found = centers.find_by_id(oid(center_a));
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[u"name"], Value("Tên mới"));
    // A plain read is enough to replace the old name in the copy; no sync is run in this test.
    EXPECT_EQ((*local_center(center_a))[u"name"], Value("Tên mới")) << "the copy is refreshed";
}

TEST_F(CenterRepositoryTest, FailingServerFallsBackToTheRoutedRead) {
    current_copy_of_a("Trung tâm A");
    // Reads fail for the centers collection only. The copy is at version 3 like the server, so
    // routing may still choose it.
    FileServerFaults::fail_reads(CENTERS);
    const auto found = centers.find_by_id(center_a);
    ASSERT_TRUE(found) << "served by the copy that routing admits";
    EXPECT_EQ((*found)[u"name"], Value("Trung tâm A"));

    // Routed to the failing server itself: that error is the caller's.
    clear_hybrid_session();
    // Without a session the routed read no longer goes to the copy, although the copy still holds
    // the document. There is no further fallback, so the error must surface rather than look like
    // a center that does not exist.
    EXPECT_THROW(centers.find_by_id(center_a), DatabaseError);
}

TEST_F(CenterRepositoryTest, MissingEverywhereGivesNothing) {
    current_copy_of_a("Trung tâm A");
    // The copy holds A and the server holds no center at all, so B is absent from both. That is an
    // empty result, not an error.
    EXPECT_FALSE(centers.find_by_id(center_b));
}

TEST_F(CenterRepositoryTest, LocalModeReadsTheCopyOnly) {
    // Center B is put on the server only, so finding it in local mode would prove that the server
    // had been read.
    server_collection(CENTERS)->insert_one(center_doc(center_b, "Chỉ trên máy chủ"));
    Document local = center_doc(center_a, "Trung tâm A");
    upsert_document(CENTERS, local);
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    FileServerFaults::refuse_connections();

    const auto found = centers.find_by_id(center_a);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[u"name"], Value("Trung tâm A"));
    EXPECT_FALSE(centers.find_by_id(center_b)) << "the server is never asked";
    set_runtime_mode(RuntimeMode::ONLINE);
}

class CenterRepositoryFindersTest : public ServerTest {
protected:
    QString add(const char* name, const char* code, const Value& locked) {
        Document doc{{QStringLiteral("_id"), new_id()},
                     {QStringLiteral("name"), QString::fromUtf8(name)},
                     {QStringLiteral("code"), QString::fromUtf8(code)}};
        // A null value leaves is_locked out of the document, which is different from storing false
        // and is needed for the test of active centers.
        if (!locked.is_null())
            doc.set(QStringLiteral("is_locked"), locked);
        server_collection(CENTERS)->insert_one(doc);
        return doc[u"_id"].text();
    }

    CenterRepository centers;
};

TEST_F(CenterRepositoryFindersTest, CodesAreComparedTrimmedAndUpperCase) {
    const QString sao_mai = add("Sao Mai", "SAOMAI", false);
    add("Hoa Sen", "HOASEN", false);

    // The optional second argument is the id of a center to leave out of the comparison, so a
    // center can be saved again with its own code. A malformed id there excludes nobody, and the
    // clash is still reported.
    EXPECT_TRUE(centers.code_exists(QStringLiteral(" saomai ")));
    EXPECT_FALSE(centers.code_exists(QStringLiteral("saomai"), sao_mai)) << "its own code is no clash";
    EXPECT_TRUE(centers.code_exists(QStringLiteral("HOASEN"), sao_mai));
    EXPECT_TRUE(centers.code_exists(QStringLiteral("saomai"), QStringLiteral("not-an-id")));
    EXPECT_FALSE(centers.code_exists(QStringLiteral("SAOMA")));

    const auto found = centers.find_by_code(QStringLiteral("  saomai"));
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[u"_id"].text(), sao_mai);
    // Only the ends are trimmed, so an inner space makes a different code. A code of nothing but
    // spaces matches no center.
    EXPECT_FALSE(centers.find_by_code(QStringLiteral("SAO MAI")));
    EXPECT_FALSE(centers.find_by_code(QStringLiteral("   ")));
}

TEST_F(CenterRepositoryFindersTest, ActiveCentersAreTheUnlockedOnesByName) {
    add("Cam", "C", false);
    add("Bưởi", "B", true);
    add("An", "A", Value());  // an older center that was never locked or unlocked
    add("Dừa", "D", false);

    QStringList names;
    for (const Document& doc : centers.find_active())
        names.append(doc[u"name"].text());
    // Added as Cam, Bưởi, An, Dừa and returned by name. The locked Bưởi is dropped, while An
    // counts as active although it has no flag at all.
    EXPECT_EQ(names, (QStringList{QStringLiteral("An"), QStringLiteral("Cam"), QStringLiteral("Dừa")}));
}

TEST_F(CenterRepositoryFindersTest, LockingSetsTheFlagAndReportsWhetherACenterMatched) {
    const QString id = add("Sao Mai", "SAOMAI", false);
    EXPECT_TRUE(centers.lock_center(id));
    EXPECT_EQ(
        (*server_collection(CENTERS)->find_one(Document{{QStringLiteral("_id"), oid(id)}}))[u"is_locked"],
        Value(true));
    EXPECT_TRUE(centers.find_active().empty());

    // The second argument defaults to locking, and false unlocks. The id is accepted as text or as
    // an ObjectId.
    EXPECT_TRUE(centers.lock_center(oid(id), false));
    EXPECT_EQ(centers.find_active().size(), 1u);

    // An unknown id and a malformed one both report false, so the caller can tell that nothing was
    // locked.
    EXPECT_FALSE(centers.lock_center(new_id().hex()));
    EXPECT_FALSE(centers.lock_center(QStringLiteral("not-an-id")));
}
