/*
 * Checks which store answers a repository read, the local SQLite copy or the server, and when a
 * background sync is asked for. The fixture plants one student id with different contents in both
 * stores, so a read reveals its source, and its client factory counts lookups of the version
 * records. Tests shift the local stamp, the server version, the session or the sync flag, then
 * compare the routing with what was read and requested. Server versions are cached for a short
 * time, so a test that changes one after it was read has to drop the cache before a new decision
 * can show.
 */
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "db/local/sqlite_store.h"
#include "jobs/background_jobs.h"
#include "repositories/base_repository.h"
#include "services/sqlite_sync_service.h"
#include "support/collections.h"
#include "support/counting_database.h"
#include "support/object_ids.h"
#include "support/seams.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {}  // namespace

// Online, signed in to center A, with a student that exists in the local copy
// and on the server under one id but with different contents, so every read
// tells where it was served from.
class ReadRoutingTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        set_database_client_factory([this](const QString& uri) {
            return std::make_unique<CountingClient>(uri, [this](const QString& collection, bool write) {
                // Writes to the version records are left out, so the count says only how often a
                // version was looked up.
                if (collection == CENTER_SYNC_STATE_COLLECTION && !write)
                    ++_version_reads;
            });
        });
        reset_connection_state();
    }
    void TearDown() override {
        // The flag and the jobs are reached through free functions and not through the fixture, so
        // they would outlive it and steer the routing of the next test.
        mark_sync_in_progress(false);
        reset_background_jobs();
        ServerTest::TearDown();
    }

    // The copy of A at the local version, with an account, the center document
    // and the marker student; the server at its own version. Signed in to A.
    void seed(qint64 local, qint64 server) {
        set_hybrid_session(user_id, center_a);
        seed_copy(center_a, local);
        Document center{{QStringLiteral("_id"), oid(center_a)},
                        {QStringLiteral("name"), QStringLiteral("A")}};
        upsert_document(QStringLiteral("centers"), center);
        Document local_marker{{QStringLiteral("_id"), marker},
                              {QStringLiteral("center_id"), oid(center_a)},
                              {QStringLiteral("where"), QStringLiteral("local")}};
        upsert_document(STUDENTS, local_marker);
        // Goes straight into the server collection, because an insert through BaseRepository would
        // also raise the version of the center.
        server_collection(STUDENTS)->insert_one(
            Document{{QStringLiteral("_id"), marker},
                     {QStringLiteral("center_id"), oid(center_a)},
                     {QStringLiteral("where"), QStringLiteral("server")}});
        // With 0 no version record is written here, which is not the same as a record that holds a
        // number.
        if (server > 0)
            set_server_version(center_a, server);
        // Comes last, so that a version cached before the seeding cannot decide the first read of
        // the test.
        invalidate_version_cache();
    }

    // "local" or "server": where a repository read of the marker was served from.
    QString read_source() {
        // This read has side effects: when routed to the server it can ask for a sync, and when
        // served locally it can mark the user as synced. Tests that count requests or check the
        // mark depend on that.
        const auto doc = BaseRepository(STUDENTS).find_by_id(marker);
        return doc ? doc->string("where") : QStringLiteral("none");
    }

    int version_reads() const { return _version_reads.load(); }

    // Waits until the background jobs have ended.
    static ::testing::AssertionResult wait_for_jobs() {
        return wait_until([] { return running_background_jobs().isEmpty(); });
    }

    // GoogleTest builds a new fixture object for each test, so the id is shared by both stores
    // within a test but not between tests.
    const ObjectId marker = new_id();
    QStringList _requests;  // for tests that install their own recorder

private:
    std::atomic<int> _version_reads{0};
};

TEST(ReadRoutingRules, CanReadSqliteDecidesFromTheVersionsAlone) {
    struct Case {
        const char* name;
        CanReadSqliteOptions in;
        bool expected;
    };
    // The values stand for local version, server version, user version, copy ready and sync
    // running. A server version of -1 means it could not be read: a copy at 5 is then good enough,
    // a copy at 0 is not. Otherwise the two versions must be equal and above 0, so 7 against 9
    // fails in both directions and 0 against 0 fails too.
    const Case cases[] = {
        {"equal versions", {7, 7, 0, true, false}, true},
        {"user version plays no part", {7, 7, 3, true, false}, true},
        {"sync running", {7, 7, 7, true, true}, false},
        {"copy not ready", {7, 7, 7, false, false}, false},
        {"server unreadable, copy synced", {5, -1, 0, true, false}, true},
        {"server unreadable, copy never synced", {0, -1, 0, true, false}, false},
        {"copy behind", {7, 9, 0, true, false}, false},
        {"copy ahead", {9, 7, 0, true, false}, false},
        {"nothing counted yet", {0, 0, 0, true, false}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(can_read_sqlite(c.in), c.expected) << c.name;
}

TEST_F(ReadRoutingTest, RoutingDecisionAndTheSyncItAsksFor) {
    struct Case {
        const char* name;
        // Runs after the seeding, so each case describes only how it departs from a copy and a
        // server that both stand at version 5.
        std::function<void()> arrange;
        bool local;
        bool sync_requested;
    };
    // A refused local read does not by itself mean a sync request. With the copy relabelled to
    // center B the versions still match at 5, yet a request goes out because the copy belongs to
    // someone else. With no session, no center or a sync already running, the read goes to the
    // server and nothing is asked for.
    const Case cases[] = {
        {"current copy", [] {}, true, false},
        {"nobody signed in", [] { clear_hybrid_session(); }, false, false},
        {"user without a center", [this] { set_hybrid_session(user_id, QString()); }, false, false},
        {"sync running", [] { mark_sync_in_progress(true); }, false, false},
        {"copy of another center", [this] { set_meta(QStringLiteral("center_id"), center_b); }, false, true},
        // The request that these two make finds the copy stamped at the
        // server's version and starts nothing; reads keep going to the server.
        {"copy without accounts", [] { replace_collection(QStringLiteral("users"), {}); }, false, false},
        {"copy without the center document", [] { replace_collection(QStringLiteral("centers"), {}); }, false,
         false},
        {"copy without accounts and behind",
         [this] {
             // Differs from the case without accounts above only in the version: the server is at
             // 6 and the copy at 5, so this time the request finds something to fetch.
             replace_collection(QStringLiteral("users"), {});
             set_server_version(center_a, 6);
         },
         false, true},
        {"session center is no valid id",
         [this] {
             // Session and copy carry the same bad id, so a mismatch between the two cannot be
             // what refuses the local read.
             set_hybrid_session(user_id, QStringLiteral("not-an-id"));
             set_meta(QStringLiteral("center_id"), QStringLiteral("not-an-id"));
         },
         false, false},
        {"copy behind the server", [this] { set_server_version(center_a, 9); }, false, true},
        {"server unreadable, copy synced", [] { FileServerFaults::fail_reads(CENTER_SYNC_STATE_COLLECTION); },
         true, false},
        {"server unreadable, copy never synced",
         [] {
             // The same fault as in the case before, but with the local stamp at 0 there is no
             // earlier sync to fall back on, so the read goes to the server and a sync is
             // requested.
             FileServerFaults::fail_reads(CENTER_SYNC_STATE_COLLECTION);
             set_local_data_version(0);
         },
         false, true},
        {"no version record on the server",
         [this] { server_collection(CENTER_SYNC_STATE_COLLECTION)->delete_many({}); }, false, true},
        {"local mode", [] { set_runtime_mode(RuntimeMode::LOCAL_SQLITE); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The database is closed before its files go. The -wal file can hold committed data that
        // is not yet in the main file, so all three are removed to keep rows of the previous case
        // out of this one.
        close_sqlite();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(resolve_sqlite_path() + QString::fromLatin1(suffix));
        // Undoes what an earlier case may have arranged. Mode and faults come before the server
        // calls below, which would otherwise run under the previous case's settings.
        set_runtime_mode(RuntimeMode::ONLINE);
        FileServerFaults::clear();
        server_collection(CENTER_SYNC_STATE_COLLECTION)->delete_many({});
        server_collection(STUDENTS)->delete_many({});
        mark_sync_in_progress(false);
        // This recorder only notes the center and starts no sync, so the copy stays as arranged
        // while the checks run.
        set_background_sync_requester([this](const QString& center) { _requests << center; });
        _requests.clear();

        seed(5, 5);
        c.arrange();
        // The arrangement may have changed the version record or made it unreadable; a cached 5
        // would hide that from the decision.
        invalidate_version_cache();

        // The decision and the read after it each go through the routing, so a case that wants a
        // sync has had two chances to ask and must still show a single request.
        EXPECT_EQ(should_read_sqlite(), c.local);
        EXPECT_EQ(read_source(), c.local ? QStringLiteral("local") : QStringLiteral("server"))
            << "get_read_database follows the decision";
        if (c.sync_requested) {
            EXPECT_EQ(_requests, QStringList{session_center_id()}) << "one request for many reads";
        } else {
            EXPECT_TRUE(_requests.isEmpty());
        }
    }
    // The last case leaves the runtime in local mode.
    set_runtime_mode(RuntimeMode::ONLINE);
}

TEST_F(ReadRoutingTest, LocalReadMarksTheUserCurrent) {
    seed(5, 5);
    // The mark starts at 0, and the one read between the two checks lifts it to 5, the version of
    // the copy.
    EXPECT_EQ(user_synced_version(center_a, user_id, false), 0);
    EXPECT_EQ(read_source(), QStringLiteral("local"));
    EXPECT_EQ(user_synced_version(center_a, user_id, false), 5);
}

TEST_F(ReadRoutingTest, RoutedReadsWithinTwoSecondsReadTheServerVersionOnce) {
    qint64 now_ms = 1'000'000;
    // The clock reads now_ms by reference, so the test ages the cached version by adding to it
    // instead of sleeping.
    const ScopedVersionClock clock([&now_ms] { return now_ms; });
    seed(5, 5);
    mark_user_synced(center_a, {.user_id = user_id, .version = 5});  // nothing left to mark

    // Seeding and marking may have looked up versions already, so only the difference from here
    // counts.
    const int before = version_reads();
    EXPECT_EQ(read_source(), QStringLiteral("local"));
    now_ms += 1500;
    EXPECT_EQ(read_source(), QStringLiteral("local"));
    EXPECT_EQ(version_reads() - before, 1);

    // The clock is now 2100 ms past the first lookup. The read at 1500 ms did not renew the entry;
    // had it done so, the entry would be only 600 ms old and the count would stay at 1.
    now_ms += 600;  // the first read is now older than 2 s
    EXPECT_EQ(read_source(), QStringLiteral("local"));
    EXPECT_EQ(version_reads() - before, 2);
}

// The copy follows the server without a download when nobody else wrote in
// between; otherwise reads go to the server until a sync catches up.
TEST_F(ReadRoutingTest, CountedWriteKeepsACurrentCopyCurrentAndABehindCopyBehind) {
    struct Case {
        const char* name;
        qint64 server_before;
        qint64 local_after;
        qint64 server_after;
        int requests;
        const char* reads_from;
    };
    // In the first row both sides are at 7, the insert takes the server to 8 and the copy may
    // follow. In the second the server is already at 9, the insert makes it 10 and the copy stays
    // at 7, since a stamp of 10 would claim the writes behind 8 and 9, which it does not have.
    const Case cases[] = {
        {"current copy", 7, 8, 8, 0, "local"},
        {"another device wrote", 9, 7, 10, 1, "server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        close_sqlite();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(resolve_sqlite_path() + QString::fromLatin1(suffix));
        server_collection(CENTER_SYNC_STATE_COLLECTION)->delete_many({});
        server_collection(STUDENTS)->delete_many({});
        set_background_sync_requester([this](const QString& center) { _requests << center; });
        _requests.clear();
        seed(7, c.server_before);

        BaseRepository students(STUDENTS);
        Document doc{{QStringLiteral("center_id"), oid(center_a)},
                     {QStringLiteral("name"), QStringLiteral("An")}};
        students.insert(doc);

        EXPECT_EQ(server_version(center_a), c.server_after);
        EXPECT_EQ(local_data_version(), c.local_after);
        EXPECT_EQ(read_source(), QString::fromUtf8(c.reads_from));
        // Read a second time to show that neither the source nor the number of requests changes.
        EXPECT_EQ(read_source(), QString::fromUtf8(c.reads_from));
        EXPECT_EQ(_requests.size(), c.requests) << "the write and the reads after it ask once";
        // The user mark is checked only where the copy kept up, here at 8.
        if (c.local_after == c.server_after) {
            EXPECT_EQ(user_synced_version(center_a, user_id, false), c.server_after);
        }
    }
}

// An operator signed in to A who edits center B: the copy of A stays A's.
TEST_F(ReadRoutingTest, WriteToAnotherCenterDoesNotSwitchTheCopy) {
    // The copy and the server agree on A at 7, so any change to A's routing would have to come
    // from the write to B.
    seed(7, 7);
    set_server_version(center_b, 3);
    BaseRepository students(STUDENTS);
    Document doc{{QStringLiteral("center_id"), oid(center_b)},
                 {QStringLiteral("name"), QStringLiteral("B1")}};
    students.insert(doc);

    EXPECT_EQ(server_version(center_b), 4);
    EXPECT_EQ(server_version(center_a), 7);
    EXPECT_TRUE(sync_requests().isEmpty());
    EXPECT_EQ(get_meta(QStringLiteral("center_id")), center_a);
    EXPECT_EQ(local_data_version(), 7);
    EXPECT_EQ(read_source(), QStringLiteral("local")) << "A's copy still serves A";

    // Signed in to B with A's copy: B's write does replace the copy.
    set_hybrid_session(user_id, center_b);
    Document own{{QStringLiteral("center_id"), oid(center_b)},
                 {QStringLiteral("name"), QStringLiteral("B2")}};
    // The copy still carries A's id while the session is now on B, so this write cannot stamp it
    // and asks for a sync of B instead.
    students.insert(own);
    EXPECT_EQ(sync_requests(), QStringList{center_b});
}

TEST_F(ReadRoutingTest, SyncRequestIsMadeOncePerCenterAndServerVersion) {
    set_hybrid_session(user_id, center_a);
    set_server_version(center_a, 4);
    set_server_version(center_b, 4);

    // Without an argument the request is for the session's center, so this call and the next name
    // the same center at the same version.
    request_background_sync();
    request_background_sync(center_a);
    EXPECT_EQ(sync_requests(), QStringList{center_a}) << "same version: asked once";

    request_background_sync(center_b);
    EXPECT_EQ(sync_requests(), (QStringList{center_a, center_b}))
        << "another center with the same version number is another sync";

    // The cache is dropped so that the request sees 5 instead of the 4 it was made for before.
    set_server_version(center_a, 5);
    invalidate_version_cache();
    request_background_sync(center_a);
    EXPECT_EQ(sync_requests().size(), 3) << "the version moved";

    // A completed sync forgets the request: the next one for A goes out.
    EXPECT_TRUE(on_full_sync_complete(center_a, {5, 5}));
    set_meta(QStringLiteral("center_id"), center_b);  // the copy is no longer A's
    // The server version is still 5. Had the completed sync not cleared the remembered request,
    // this one could be taken for a repeat.
    request_background_sync(center_a);
    EXPECT_EQ(sync_requests().size(), 4);
}

TEST_F(ReadRoutingTest, CurrentCopyIsNotSyncedButTheUserIsMarked) {
    seed(6, 6);
    request_background_sync(center_a);
    EXPECT_TRUE(sync_requests().isEmpty());
    EXPECT_EQ(user_synced_version(center_a, user_id, false), 6);

    // The same number on another center's copy is no proof of anything.
    set_server_version(center_b, 6);
    // Both versions are 6, but the copy is A's, so B still needs its own sync.
    request_background_sync(center_b);
    EXPECT_EQ(sync_requests(), QStringList{center_b});
}

TEST_F(ReadRoutingTest, BusySlotDropsTheRequestAndTheNextOneRunsTheSync) {
    // The real job, with a center the server holds and no version record yet.
    set_background_sync_requester({});
    SqliteSyncService::install_as_background_sync();
    set_hybrid_session(user_id, center_a);
    server_collection(QStringLiteral("centers"))
        ->insert_one(
            Document{{QStringLiteral("_id"), oid(center_a)}, {QStringLiteral("name"), QStringLiteral("A")}});
    server_collection(QStringLiteral("users"))
        ->insert_one(Document{{QStringLiteral("_id"), new_id()},
                              {QStringLiteral("center_id"), oid(center_a)},
                              {QStringLiteral("username"), QStringLiteral("owner")}});

    // Holding the heavy slot under another job's name keeps the sync from starting.
    ASSERT_TRUE(try_acquire_heavy(QStringLiteral("auto-backup")));
    {
        // This capture ends with its block, so the second one below sees only messages logged
        // after the slot was released.
        LogCapture log;
        request_background_sync(center_a);
        request_background_sync(center_a);
        EXPECT_FALSE(log.has(QtInfoMsg, QStringLiteral("Scheduled Mongo→SQLite sync")));
    }
    EXPECT_EQ(local_data_version(), 0);
    release_heavy(QStringLiteral("auto-backup"));

    LogCapture log;
    request_background_sync(center_a);
    EXPECT_TRUE(log.has(QtInfoMsg, QStringLiteral("Scheduled Mongo→SQLite sync (local=0 mongo=0)")))
        << "the busy slot forgot the version it was asked for";
    // The sync runs in the background; the checks below hold only once it has ended.
    ASSERT_TRUE(wait_for_jobs());
    EXPECT_EQ(server_version(center_a), 1) << "the sync made the first version";
    EXPECT_EQ(local_data_version(), 1);
    EXPECT_EQ(get_meta(QStringLiteral("center_id")), center_a);
    EXPECT_FALSE(is_sync_in_progress());
    EXPECT_EQ(read_source(), QStringLiteral("none")) << "the marker is nowhere; but reads are local now";
    EXPECT_TRUE(should_read_sqlite());
}

TEST_F(ReadRoutingTest, FullSyncStampsTheCopyOnlyWhenTheServerHeldStill) {
    set_hybrid_session(user_id, center_a);
    set_local_data_version(3);
    {
        LogCapture log;
        // The pair is the server version before and after the sync. A move from 12 to 13 means
        // that a write may have been missed, so the copy keeps its stamp of 3.
        EXPECT_FALSE(on_full_sync_complete(center_a, {12, 13}));
        EXPECT_TRUE(log.has(QtInfoMsg, QStringLiteral("Skip advancing local data_version (12 → 13)")));
    }
    EXPECT_EQ(local_data_version(), 3);

    LogCapture log;
    EXPECT_TRUE(on_full_sync_complete(center_a, {13, 13}));
    EXPECT_TRUE(log.has(QtInfoMsg, QStringLiteral("Local SQLite marked synced at data_version=13")));
    EXPECT_EQ(local_data_version(), 13);
    EXPECT_EQ(user_synced_version(center_a, user_id, false), 13);

    // No version on the server yet: made 1, and the copy stamped 1.
    EXPECT_TRUE(on_full_sync_complete(center_b, {0, 0}));
    EXPECT_EQ(server_version(center_b), 1);
    EXPECT_EQ(local_data_version(), 1);

    // With the server out of reach the first version cannot be made, so completion reports failure
    // and the stamp stays at 1.
    FileServerFaults::refuse_connections();
    EXPECT_FALSE(on_full_sync_complete(center_b, {0, 0}));
    EXPECT_EQ(local_data_version(), 1);
}

TEST_F(ReadRoutingTest, LoweringTheSyncFlagDropsTheVersionCache) {
    // The clock stands still, so the cached version cannot expire by age and only the sync flag
    // can drop it.
    const ScopedVersionClock clock([] { return qint64(5000); });
    set_server_version(center_a, 2);
    EXPECT_EQ(mongo_data_version(center_a), 2);
    // Changes the record on the server but not the cache, which still answers 2 until the flag is
    // lowered.
    set_server_version(center_a, 3);
    mark_sync_in_progress(true);
    EXPECT_TRUE(is_sync_in_progress());
    EXPECT_EQ(mongo_data_version(center_a), 2) << "raising keeps it";
    mark_sync_in_progress(false);
    EXPECT_EQ(mongo_data_version(center_a), 3);
}
