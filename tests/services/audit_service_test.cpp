/*
 * Checks how audit entries are built, stored and read back. Most tests write through
 * AuditService::log and then look at the server's audit collection directly, so that writing is
 * judged apart from get_logs. The two directions treat failure differently: a failed write is
 * logged and swallowed, while a failed read reaches the caller. Entries also go to the local copy
 * without moving the data version, and a missing user name is looked up from the acting account's
 * id.
 */
#include "services/audit_service.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "db/file_server/file_server.h"
#include "models/audit_log.h"
#include "services/room_service.h"
#include "support/collections.h"
#include "support/seams.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"

#include <gtest/gtest.h>

namespace {}  // namespace

class AuditServiceTest : public ServerTest {
protected:
    // Reads everything in the collection, unsorted and unfiltered. The tests that check single
    // positions sort for themselves or expect one entry.
    std::vector<Document> stored() { return server_collection(AUDIT_LOGS)->find({}); }
};

// Compares the key list in order, so moving a field fails the test. The center comes last because
// it is the one field an entry may lack.
TEST(BuildAuditDoc, FieldsInOrderWithIdsConverted) {
    const ObjectId user = new_id();
    const ObjectId center = new_id();
    const Document doc =
        build_audit_doc(user.hex(), QStringLiteral("Lan"), QStringLiteral("Thêm học viên: An"),
                        QStringLiteral("students"), Document{{QStringLiteral("id"), "1"}}, center.hex());
    EXPECT_EQ(doc.keys(),
              (QStringList{"user_id", "user_name", "action", "module", "data", "created_at", "center_id"}));
    // The ids went in as hex text and must come out as ObjectIds, or comparing them with the ids
    // in other collections would not match.
    EXPECT_EQ(doc[u"user_id"], Value(user));
    EXPECT_EQ(doc[u"center_id"], Value(center));
    EXPECT_EQ(doc[u"data"], Value(Document{{QStringLiteral("id"), "1"}}));
    EXPECT_TRUE(doc[u"created_at"].is_date_time());
}

// The user and the center differ when absent: an empty user id is stored as null, while an empty
// center id leaves the field out. An unreadable id becomes null in both fields.
TEST_F(AuditServiceTest, StoredEntryShapeForMissingAndInvalidIds) {
    struct Case {
        const char* name;
        QString user_id;
        QString center_id;
        bool user_is_null;
        bool has_center;
        bool center_is_null;
    };
    const Case cases[] = {
        {"empty user, no center", QString(), QString(), true, false, false},
        {"invalid user and center", QStringLiteral("xyz"), QStringLiteral("bad"), true, true, true},
        {"valid ids", new_id().hex(), new_id().hex(), false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty collection, which makes docs[0] the entry of this case.
        server_collection(AUDIT_LOGS)->delete_many({});
        AuditService().log(c.user_id, QStringLiteral("Lan"), QStringLiteral("Đăng nhập"),
                           QStringLiteral("auth"), {}, c.center_id);
        const auto docs = stored();
        ASSERT_EQ(docs.size(), 1u);
        const Document& doc = docs[0];
        EXPECT_EQ(doc[u"user_id"].is_null(), c.user_is_null);
        EXPECT_EQ(doc.contains("center_id"), c.has_center);
        // Null is asked about only where the key is expected, since a missing key is a different
        // result from a null one.
        if (c.has_center) {
            EXPECT_EQ(doc[u"center_id"].is_null(), c.center_is_null);
        }
        EXPECT_EQ(doc[u"data"], Value(Document{})) << "data defaults to an empty map";
        EXPECT_EQ(doc[u"action"], Value(QStringLiteral("Đăng nhập")));
        EXPECT_EQ(doc[u"module"], Value("auth"));
    }
}

// An entry must reach both stores, yet it is no change that other devices have to fetch, so
// neither version moves and no sync is requested.
TEST_F(AuditServiceTest, EntryIsMirroredButLeavesTheDataVersionAlone) {
    set_hybrid_session(user_id, center_a);
    // The copy and the server start at the same version, 3. A raised version on either side would
    // then show as another number.
    seed_copy(center_a, 3);
    set_server_version(center_a, 3);
    AuditService().log(user_id, QStringLiteral("Lan"), QStringLiteral("Sao lưu"), QStringLiteral("backup"),
                       {}, center_a);
    EXPECT_EQ(local_db()->collection(AUDIT_LOGS)->count_documents({}), 1);
    EXPECT_EQ(server_version(center_a), 3);
    EXPECT_EQ(local_data_version(), 3);
    EXPECT_TRUE(sync_requests().isEmpty());
}

// Callers log after their own work is done, so a failing audit must not turn into an exception
// there. It leaves a critical log line.
TEST_F(AuditServiceTest, LogNeverThrowsWhenTheServerFails) {
    FileServerFaults::refuse_connections();
    LogCapture log;
    EXPECT_NO_THROW(
        AuditService().log(user_id, QStringLiteral("Lan"), QStringLiteral("x"), QStringLiteral("auth")));
    EXPECT_TRUE(log.has(QtCriticalMsg, QStringLiteral("Failed to write audit log: ")));
    // The refusal has to be lifted before stored() can read. The collection is then empty, so the
    // lost entry was not written later.
    FileServerFaults::clear();
    EXPECT_TRUE(stored().empty());
}

TEST_F(AuditServiceTest, GetLogsNewestFirstPerCenterOrAllWithALimit) {
    // The clock's lambda reads this variable by reference. It is declared first and so outlives
    // the clock that uses it.
    qint64 now_ms = 1'800'000'000'000;
    const ScopedClock clock([&now_ms] { return now_ms; });
    AuditService audit;
    for (int i = 0; i < 25; ++i) {
        // One second per entry gives each its own created_at, which makes newest first a definite
        // order.
        now_ms += 1000;
        // Odd numbers go to one center and even numbers to the other, so a filter that lets the
        // wrong center through shows up as an even number.
        audit.log(user_id, QStringLiteral("Lan"), QStringLiteral("a%1").arg(i), QStringLiteral("students"),
                  {}, i % 2 ? center_a : center_b);
    }

    // With no arguments both centers are returned, and all 25 entries fit within the default
    // limit.
    const auto all = audit.get_logs();
    ASSERT_EQ(all.size(), 25u);
    EXPECT_EQ(all.front()[u"action"], Value("a24"));
    EXPECT_EQ(all.back()[u"action"], Value("a0"));

    // The limit keeps the newest: 20 entries counted down from a24 end at a5.
    const auto latest = audit.get_logs({}, 20);
    ASSERT_EQ(latest.size(), 20u);
    EXPECT_EQ(latest.back()[u"action"], Value("a5"));

    // The limit applies after the filter: the three newest odd entries are a23, a21 and a19.
    // Limiting first would leave fewer.
    const auto of_a = audit.get_logs(center_a, 3);
    ASSERT_EQ(of_a.size(), 3u);
    EXPECT_EQ(of_a[0][u"action"], Value("a23"));
    EXPECT_EQ(of_a[2][u"action"], Value("a19"));
}

// A reader has to learn that the history could not be loaded, since an empty list would look like
// no activity.
TEST_F(AuditServiceTest, GetLogsLetsReadErrorsThrough) {
    FileServerFaults::fail_reads(AUDIT_LOGS);
    EXPECT_THROW(AuditService().get_logs(), std::exception);
}

TEST_F(AuditServiceTest, EveryEntryNamesTheActingAccount) {
    const QString center = add_center(QStringLiteral("Sao Mai"));
    const QString owner = add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    const QString other = add_user(QStringLiteral("ketoan"), UserRole::ACCOUNTANT, center);
    sign_in(QStringLiteral("chu"));
    // Signing in has written an entry of its own. It is removed so that the names below match the
    // five writes of this test.
    server_collection(AUDIT_LOGS)->delete_many({});

    // A service that passes only the actor's id, as most do.
    const ActorScope actor = ActorScope::from_user(auth.current_user());
    ASSERT_TRUE(RoomService().create_room(actor, Document{{QStringLiteral("name"), "P.101"}}).ok);
    // An account other than the signed-in one, read from the store.
    AuditService().log(other, {}, QStringLiteral("Xuất kho"), QStringLiteral("inventory"), {}, center);
    // A name given by the writer is kept; nobody and an unknown id stay empty.
    AuditService().log(owner, QStringLiteral("Tên riêng"), QStringLiteral("a"), QStringLiteral("x"));
    AuditService().log({}, {}, QStringLiteral("b"), QStringLiteral("x"));
    AuditService().log(new_id().hex(), {}, QStringLiteral("c"), QStringLiteral("x"));

    FindOptions in_order;
    // Sorting by _id gives the entries in the order they were written, which the list of names
    // relies on.
    in_order.sort = {{QStringLiteral("_id"), 1}};
    QStringList names;
    for (const Document& entry : server_collection(AUDIT_LOGS)->find({}, in_order))
        names << entry[u"user_name"].text();
    // In order: the signed-in account, another account looked up in the store, the name that was
    // given, no user, and an id that no account has.
    EXPECT_EQ(names, (QStringList{"Người dùng chu", "Người dùng ketoan", "Tên riêng", "", ""}));
}
