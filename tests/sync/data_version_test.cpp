/*
 * Checks how a center's version on the server and the version of the local copy move together:
 * which writes are counted, when the local copy may step forward with the server, and when a
 * background sync is requested instead. The tests seed a local copy and a server record, call the
 * functions and then read both sides back. The session, the version cache and the injected server
 * faults outlive a single call, so the order of the steps matters: a fault is cleared before the
 * server is read again, and the cache is dropped or skipped where a fresh number is needed.
 */
#include "sync/data_version.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "db/local/sqlite_store.h"
#include "support/seams.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

namespace {

// The parsed id is dereferenced without a check, so the argument must be a valid object id.
Document center_filter(const QString& center_id) {
    return Document{{QStringLiteral("center_id"), *to_object_id(QStringView(center_id))}};
}

}  // namespace

// The answer depends on the collection name and the changed fields alone, so no server is needed.
// For users, an update made up of login and sync bookkeeping fields does not count, but one more
// field is enough: last_login with full_name counts. An empty update does not count even for
// students.
TEST(DataVersionRules, ShouldBumpForUpdate) {
    struct Case {
        const char* collection;
        Document fields;
        bool bump;
    };
    const Case cases[] = {
        {"students", {{QStringLiteral("name"), "An"}}, true},
        {"users", {{QStringLiteral("last_login"), 1}, {QStringLiteral("updated_at"), 2}}, false},
        {"users",
         {{QStringLiteral("remember_expires"), 1},
          {QStringLiteral("sqlite_synced_at"), 1},
          {QStringLiteral("remember_token_hash"), "h"},
          {QStringLiteral("sqlite_sync_version"), 3}},
         false},
        {"users", {{QStringLiteral("last_login"), 1}, {QStringLiteral("full_name"), "B"}}, true},
        {"students", {}, false},
        {"audit_logs", {{QStringLiteral("action"), "x"}}, false},
        {"center_sync_state", {{QStringLiteral("data_version"), 4}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(should_bump_for_update(QString::fromUtf8(c.collection), c.fields), c.bump) << c.collection;
}

// Versions and the hybrid session against the server stand-in.
class DataVersionTest : public ServerTest {};

TEST_F(DataVersionTest, SessionIsStoredTrimmedAndClearedAtLogout) {
    set_hybrid_session(QStringLiteral("  u1 "), QStringLiteral(" c1\t"));
    EXPECT_EQ(session_user_id(), QStringLiteral("u1"));
    EXPECT_EQ(session_center_id(), QStringLiteral("c1"));
    clear_hybrid_session();
    EXPECT_EQ(session_user_id(), QString());
    EXPECT_EQ(session_center_id(), QString());
}

// Stored text is trimmed and must then be a whole number: " 7 " reads as 7, while "2.5", "abc" and
// empty text read as 0, just like an absent value.
TEST_F(DataVersionTest, LocalVersionReadsWholeNumbersOnlyAndNeverStoresBelowZero) {
    EXPECT_EQ(local_data_version(), 0);  // absent
    struct Case {
        const char* stored;
        qint64 read;
    };
    for (const Case& c : {Case{"12", 12}, Case{" 7 ", 7}, Case{"abc", 0}, Case{"2.5", 0}, Case{"", 0}}) {
        set_meta(QStringLiteral("local_data_version"), QString::fromUtf8(c.stored));
        EXPECT_EQ(local_data_version(), c.read) << c.stored;
    }
    set_local_data_version(-4);
    // Compared as raw text, because a reader that turns unusable values into 0 would hide what was
    // really stored.
    EXPECT_EQ(get_meta(QStringLiteral("local_data_version")), QStringLiteral("0"));
    set_local_data_version(9);
    EXPECT_EQ(get_meta(QStringLiteral("local_data_version")), QStringLiteral("9"));
}

TEST_F(DataVersionTest, ServerVersionAndUserVersionsAreReadFromTheStateRecord) {
    Document doc = center_filter(center_a);
    doc.set(QStringLiteral("data_version"), 6);
    // A user's entry may be a document with a version (u1 reads as 4) or a bare number (u2 reads
    // as 5). Text, or a document without a version, reads as 0, the same as a user who has no
    // entry.
    doc.set(QStringLiteral("user_sync"),
            Document{{QStringLiteral("u1"), Document{{QStringLiteral("version"), 4}}},
                     {QStringLiteral("u2"), 5},
                     {QStringLiteral("u3"), "not a number"},
                     {QStringLiteral("u4"), Document{{QStringLiteral("synced_at"), DateTime::now_utc()}}}});
    server_collection(CENTER_SYNC_STATE_COLLECTION)->insert_one(doc);

    EXPECT_EQ(mongo_data_version(center_a), 6);
    EXPECT_EQ(mongo_data_version(QStringLiteral("  ") + center_a + QStringLiteral(" ")), 6);
    EXPECT_EQ(user_synced_version(center_a, QStringLiteral("u1")), 4);
    EXPECT_EQ(user_synced_version(center_a, QStringLiteral("u2")), 5);
    EXPECT_EQ(user_synced_version(center_a, QStringLiteral("u3")), 0);
    EXPECT_EQ(user_synced_version(center_a, QStringLiteral("u4")), 0);
    EXPECT_EQ(user_synced_version(center_a, QStringLiteral("nobody")), 0);

    // Zero means that there is no version to read, whether the record is absent or the id is empty
    // or malformed. A server that cannot be read answers -1 instead.
    EXPECT_EQ(mongo_data_version(center_b), 0);  // no record
    EXPECT_EQ(mongo_data_version(QString()), 0);
    EXPECT_EQ(mongo_data_version(QStringLiteral("not-an-id")), 0);
}

TEST_F(DataVersionTest, VersionIsCachedForTwoSecondsOfTheMonotonicClock) {
    qint64 now_ms = 1'000'000;
    // The clock captures now_ms by reference, so adding to the variable moves the time the cache
    // sees and the test never sleeps.
    const ScopedVersionClock clock([&now_ms] { return now_ms; });
    set_server_version(center_a, 3);
    EXPECT_EQ(mongo_data_version(center_a), 3);

    set_server_version(center_a, 4);
    now_ms += 1999;
    EXPECT_EQ(mongo_data_version(center_a), 3) << "younger than 2 s: from the cache";
    EXPECT_EQ(mongo_data_version(center_a, false), 4) << "use_cache false always reads";
    // The uncached read at 1,001,999 ms stored 4 with a new time, so the next cached read still
    // gives 4 although the server holds 5. At 1,003,999 ms that entry is exactly 2000 ms old and
    // no longer used: an age must be below 2000 ms to count as fresh.
    set_server_version(center_a, 5);
    EXPECT_EQ(mongo_data_version(center_a), 4) << "the uncached read refreshed the cache";
    now_ms += 2000;
    EXPECT_EQ(mongo_data_version(center_a), 5) << "expired";

    // The cache holds one center: another center is read from the server.
    set_server_version(center_b, 8);
    EXPECT_EQ(mongo_data_version(center_b), 8);

    // Dropped by invalidation, by a new session and by a new local version.
    set_server_version(center_b, 9);
    // The clock stands still during these steps, so the older number would still be fresh; only a
    // dropped entry explains the newer one.
    invalidate_version_cache();
    EXPECT_EQ(mongo_data_version(center_b), 9);
    set_server_version(center_b, 10);
    set_hybrid_session(user_id, center_b);
    EXPECT_EQ(mongo_data_version(center_b), 10);
    set_server_version(center_b, 11);
    set_local_data_version(1);
    EXPECT_EQ(mongo_data_version(center_b), 11);
}

TEST_F(DataVersionTest, UnreadableServerReadsAsMinusOneAndIsNotCached) {
    // With a fixed clock a stored -1 would still be fresh after the fault is cleared, so reading 3
    // proves that the failure was not kept.
    const ScopedVersionClock clock([] { return qint64(5000); });
    set_server_version(center_a, 3);
    FileServerFaults::fail_reads(CENTER_SYNC_STATE_COLLECTION);
    EXPECT_EQ(mongo_data_version(center_a), -1);
    FileServerFaults::clear();
    EXPECT_EQ(mongo_data_version(center_a), 3);
}

// A counted write of center A. The local copy may follow the server without
// a download only when it is A's copy, holds accounts, was current (above 0)
// and nobody else wrote in between.
TEST_F(DataVersionTest, BumpAdvancesTheLocalCopyOnlyWhenItFollowsByExactlyOne) {
    struct Case {
        const char* name;
        bool copy_of_a;  // else the copy belongs to center B
        bool with_user;
        qint64 local;   // local version before the write
        qint64 server;  // server version before the write (0: no record)
        qint64 new_local;
        bool sync_requested;
    };
    // In the first row both sides stand at 7; the write makes the server 8, which is 7 + 1, so the
    // copy moves to 8. In the second the server goes from 9 to 10, the copy stays at 7 and a sync
    // is requested. In the fourth the server goes from 0 to 1, yet the copy stays at 0 although
    // the numbers follow each other.
    const Case cases[] = {
        {"current copy follows", true, true, 7, 7, 8, false},
        {"another device wrote", true, true, 7, 9, 7, true},
        {"copy holds no accounts", true, false, 7, 7, 7, true},
        {"copy never synced", true, true, 0, 0, 0, true},
        {"copy of another center with the same number", false, true, 7, 7, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows must not see each other's data. The store is closed before its file goes, so that
        // the next use opens a new one, and the cache is dropped because the server record changes
        // without it.
        close_sqlite();
        QFile::remove(resolve_sqlite_path());
        server_collection(CENTER_SYNC_STATE_COLLECTION)->delete_many({});
        invalidate_version_cache();
        set_hybrid_session(user_id, center_a);
        seed_copy(c.copy_of_a ? center_a : center_b, c.local, c.with_user);
        // Version 0 leaves the server without a record, so the bump has to create one and answer
        // 1.
        if (c.server > 0)
            set_server_version(center_a, c.server);
        // Requests pile up over the rows, so only the difference made by this one bump is
        // compared.
        const QStringList requests_before = sync_requests();

        BumpOptions options;
        options.collection_name = QStringLiteral("students");
        EXPECT_EQ(bump_data_version(center_a, options), c.server + 1);

        EXPECT_EQ(server_version(center_a), c.server + 1);
        EXPECT_EQ(local_data_version(), c.new_local);
        EXPECT_EQ(sync_requests().size() - requests_before.size(), c.sync_requested ? 1 : 0);
        if (c.sync_requested) {
            EXPECT_EQ(sync_requests().last(), center_a);
        }
        const bool advanced = c.new_local != c.local;
        // A bump that advances the copy also records the session's user at the new version.
        // Otherwise the user has no entry and reads as 0, since the state records were deleted at
        // the start of the row.
        EXPECT_EQ(user_synced_version(center_a, user_id, false), advanced ? c.new_local : 0);
        const auto state = server_collection(CENTER_SYNC_STATE_COLLECTION)->find_one(center_filter(center_a));
        ASSERT_TRUE(state);
        EXPECT_EQ((*state)[u"updated_collection"], Value("students"));
        EXPECT_TRUE((*state)[u"updated_at"].is_date_time());
        // The center is kept as an object id and not as text; center_filter() finds the record
        // only because both use the same type.
        EXPECT_EQ((*state)[u"center_id"], Value(*to_object_id(QStringView(center_a))));
    }
}

TEST_F(DataVersionTest, ExpectedLocalOverridesTheStoredLocalVersion) {
    set_hybrid_session(user_id, center_a);
    seed_copy(center_a, 3);
    set_server_version(center_a, 5);
    BumpOptions options;
    // The stored 3 would not do, since 3 + 1 is not the server's new 6. With 5 as the starting
    // point, 5 + 1 matches and the copy advances to 6.
    options.expected_local = 5;  // the version the caller saw before its write
    EXPECT_EQ(bump_data_version(center_a, options), 6);
    EXPECT_EQ(local_data_version(), 6);
}

TEST_F(DataVersionTest, NothingIsCountedForSkippedCollectionsOrWithoutAValidCenter) {
    struct Case {
        QString center;
        const char* collection;
    };
    // The first two rows are refused for their collection, the other three for a center that is
    // empty, blank or not an object id. The answer 0 means that nothing was counted.
    const Case cases[] = {
        {center_a, "audit_logs"},
        {center_a, "center_sync_state"},
        {QString(), "students"},
        {QStringLiteral("   "), "students"},
        {QStringLiteral("bad-id"), "students"},
    };
    for (const Case& c : cases) {
        BumpOptions options;
        options.collection_name = QString::fromUtf8(c.collection);
        EXPECT_EQ(bump_data_version(c.center, options), 0) << c.collection;
    }
    // Refused calls must not leave a new record behind either, so the whole collection is counted.
    EXPECT_EQ(server_collection(CENTER_SYNC_STATE_COLLECTION)->count_documents({}), 0);
    EXPECT_TRUE(sync_requests().isEmpty());
}

TEST_F(DataVersionTest, FailedIncrementIsLoggedCountsNothingAndDropsTheCache) {
    // The clock is fixed so that the cached 4 cannot expire by itself; reading 6 later then proves
    // that the failed bump dropped it.
    const ScopedVersionClock clock([] { return qint64(5000); });
    seed_copy(center_a, 4);
    set_server_version(center_a, 4);
    EXPECT_EQ(mongo_data_version(center_a), 4);  // cached
    FileServerFaults::fail_inc_writes(CENTER_SYNC_STATE_COLLECTION);
    LogCapture log;
    EXPECT_EQ(bump_data_version(center_a), 0);
    EXPECT_TRUE(log.has(QtCriticalMsg, QStringLiteral("Failed to bump center data_version")));
    FileServerFaults::clear();
    set_server_version(center_a, 6);
    EXPECT_EQ(mongo_data_version(center_a), 6) << "the cache was dropped";
    // Nothing was counted, so the copy is not behind: it keeps its 4 and no sync is requested.
    EXPECT_EQ(local_data_version(), 4);
    EXPECT_TRUE(sync_requests().isEmpty());
}

TEST_F(DataVersionTest, UnreadableVersionAfterTheIncrementAnswersMinusOne) {
    seed_copy(center_a, 4);
    set_server_version(center_a, 4);
    FileServerFaults::fail_reads(CENTER_SYNC_STATE_COLLECTION);
    // The increment succeeds and only reading the new number fails, so -1 differs from 0, which
    // means nothing was counted. The server does move from 4 to 5, but the copy cannot be shown to
    // follow it, so it stays at 4 and a sync is requested.
    EXPECT_EQ(bump_data_version(center_a), -1);
    FileServerFaults::clear();
    EXPECT_EQ(server_version(center_a), 5);
    EXPECT_EQ(local_data_version(), 4);
    EXPECT_EQ(sync_requests(), QStringList{center_a});
}

TEST_F(DataVersionTest, MarkUserSyncedRecordsTheUserAndCreatesAMissingRecord) {
    set_hybrid_session(user_id, center_a);
    MarkUserSyncedOptions options;
    options.version = 12;
    mark_user_synced(center_a, options);  // no record yet: made with that version
    EXPECT_EQ(server_version(center_a), 12);
    EXPECT_EQ(user_synced_version(center_a, user_id, false), 12);

    set_server_version(center_a, 14);
    // An explicit user_id takes the place of the session's user, and a missing version is filled
    // in from the server's 14.
    mark_user_synced(center_a, {.user_id = QStringLiteral("other"), .version = std::nullopt});
    EXPECT_EQ(user_synced_version(center_a, QStringLiteral("other"), false), 14)
        << "defaults to the server's";
    EXPECT_EQ(server_version(center_a), 14) << "an existing record keeps its version";

    // Nothing without a user, a valid center or a positive version.
    clear_hybrid_session();
    mark_user_synced(center_b, {.user_id = std::nullopt, .version = 3});
    mark_user_synced(QStringLiteral("bad"), {.user_id = QStringLiteral("u"), .version = 3});
    mark_user_synced(center_b, {.user_id = QStringLiteral("u"), .version = 0});
    // The one record is center A's from the steps above; none of the three refused calls made one
    // for center B.
    EXPECT_EQ(server_collection(CENTER_SYNC_STATE_COLLECTION)->count_documents({}), 1);
}

TEST_F(DataVersionTest, MarkUserSyncedIgnoresServerFailures) {
    FileServerFaults::refuse_connections();
    LogCapture log;
    // The failure ends as a debug message and no exception leaves the call, so a caller need not
    // guard it.
    mark_user_synced(center_a, {.user_id = user_id, .version = 3});
    EXPECT_TRUE(log.has(QtDebugMsg, QStringLiteral("Failed to mark user sqlite sync status")));
}

TEST_F(DataVersionTest, EnsureMongoVersionMakesAVersionOfAtLeastOne) {
    EXPECT_EQ(ensure_mongo_version(center_a), 1);  // no record
    EXPECT_EQ(server_version(center_a), 1);
    set_server_version(center_a, 5);
    EXPECT_EQ(ensure_mongo_version(center_a), 5);  // kept
    // The version must be added to the record that is already there: a second record for the
    // center would make the count below 2.
    server_collection(CENTER_SYNC_STATE_COLLECTION)
        ->insert_one(center_filter(center_b));  // a record without a version
    EXPECT_EQ(ensure_mongo_version(center_b), 1);
    EXPECT_EQ(server_collection(CENTER_SYNC_STATE_COLLECTION)->count_documents(center_filter(center_b)), 1);
    EXPECT_EQ(ensure_mongo_version(QStringLiteral("bad")), 0);

    FileServerFaults::refuse_connections();
    LogCapture log;
    // A new id has no version from the earlier steps, so the 0 can only come from the refused
    // connection.
    EXPECT_EQ(ensure_mongo_version(new_id().hex()), 0);
    EXPECT_TRUE(log.has(QtCriticalMsg, QStringLiteral("Failed to initialize center data_version")));
}

TEST_F(DataVersionTest, BackgroundSyncRequestGoesToTheGivenOrSessionCenterOnlineOnly) {
    // Four calls leave two requests. This one has no center to use, and the one in local mode is
    // dropped even though it names a center. A given center is trimmed and takes precedence over
    // the session's.
    request_background_sync();  // nobody signed in
    set_hybrid_session(user_id, center_a);
    request_background_sync();
    request_background_sync(QStringLiteral(" ") + center_b + QStringLiteral(" "));
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    request_background_sync(center_b);
    set_runtime_mode(RuntimeMode::ONLINE);
    EXPECT_EQ(sync_requests(), (QStringList{center_a, center_b}));
}
