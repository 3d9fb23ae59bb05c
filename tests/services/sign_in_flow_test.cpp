/*
 * Drives the sign-in flow as a login screen would and checks the step it answers with: stay, hand
 * over to the program, or run a first sync. The answer depends on the password, on whether the
 * local copy already holds accounts, and on how many documents the center has on the server. When
 * a first sync is due, the step goes back into start_first_sync, and the outcome arrives later
 * through a signal that the fixture collects in a list. The event loop has to run for that to
 * happen. Tests with several cases empty the server and the local copy between them, since
 * leftover accounts would change the next answer.
 */
#include "services/sign_in_flow.h"

#include "access/passwords.h"
#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "services/sqlite_sync_service.h"
#include "support/server_fixture.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

class SignInFlowTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // Cheap hashes: the tests sign in often.
        set_password_hash_cost(4);
        // The slot only stores the step, so a test can wait for it and then check how many arrived
        // as well as what they say.
        QObject::connect(&flow, &SignInFlow::first_sync_finished,
                         [this](const SignInStep& step) { finished.push_back(step); });
    }
    void TearDown() override {
        // A download still running has to end before the base fixture takes the databases down. It
        // could otherwise also report into the list of finished steps while the fixture is going
        // away.
        flow.abandon_first_sync();
        // The hash cost is not part of the fixture and outlives it, so the cheap value is taken
        // back here for the tests that follow.
        set_password_hash_cost(0);
        ServerTest::TearDown();
    }

    // A center whose students collection holds that many documents on the server.
    QString add_center(int students = 0) {
        const QString center = ServerStandIn::add_center(QStringLiteral("Trung tâm A"));
        const ObjectId id = *ObjectId::from_hex(center);
        std::vector<Document> docs;
        for (int i = 0; i < students; ++i)
            docs.push_back(Document{{QStringLiteral("_id"), new_id()},
                                    {QStringLiteral("center_id"), id},
                                    {QStringLiteral("full_name"), QStringLiteral("Học viên %1").arg(i)}});
        // With no students nothing is sent, so the bulk insert never gets an empty list.
        if (!docs.empty())
            server_collection(QStringLiteral("students"))->insert_many(docs);
        return center;
    }

    // Leaves the local copy without accounts, as before any sign-in.
    void close_sqlite_copy() { local_db()->collection(QStringLiteral("users"))->delete_many(Document{}); }

    // Runs the event loop until the first sync has reported.
    ::testing::AssertionResult wait_for_first_sync(int timeout_ms = 60000) {
        // The wait ends on the first step in the list. A test that syncs more than once has to
        // clear the list first, or it would return at once with the old outcome.
        return wait_until([this] { return !finished.empty(); }, timeout_ms);
    }

    SignInFlow flow{auth};
    std::vector<SignInStep> finished;
};

using Next = SignInStep::Next;
using Notice = SignInStep::Notice;

TEST_F(SignInFlowTest, WhatFollowsASignInOnAnEmptyCopy) {
    struct Case {
        const char* name;
        UserRole role;
        int students;  // -1: no center
        QString password;
        bool local_mode;
        Next next;
        Notice notice;
        QString title;
        QString text;
    };
    // The last two rows sit on either side of the limit. With LARGE_SYNC_DOCS - 1 students the
    // account brings the total to exactly the limit, which is still small; one more student takes
    // it over, to 4,001, and a first sync is asked for.
    const Case cases[] = {
        {"refused", UserRole::CENTER_OWNER, 0, QStringLiteral("sai-mat-khau"), false, Next::Stay,
         Notice::Warning, LOGIN_FAILED_TITLE, QStringLiteral("Tên đăng nhập hoặc mật khẩu không đúng.")},
        {"operator without a center",
         UserRole::SUPER_ADMIN,
         -1,
         PASSWORD,
         false,
         Next::HandOver,
         Notice::None,
         {},
         {}},
        // The account makes the 4,000th document: still small.
        {"small center", UserRole::CENTER_OWNER, int(SqliteSyncService::LARGE_SYNC_DOCS) - 1, PASSWORD, false,
         Next::HandOver, Notice::Info, DEVICE_SYNC_TITLE, DEVICE_SYNC_BACKGROUND_MESSAGE},
        {"large center",
         UserRole::CENTER_OWNER,
         int(SqliteSyncService::LARGE_SYNC_DOCS),
         PASSWORD,
         false,
         Next::FirstSync,
         Notice::None,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zero and -1 differ: 0 makes a center without students, while -1 makes none and leaves
        // the account's center id empty.
        const QString center = c.students < 0 ? QString() : add_center(c.students);
        // The row's position in the table makes the name, u0 to u3, so no two cases share an
        // account.
        const QString username = QStringLiteral("u%1").arg(&c - cases);
        add_user(username, c.role, center);

        const SignInStep step = flow.sign_in(username, c.password, false);
        EXPECT_EQ(step.next, c.next);
        EXPECT_EQ(step.notice, c.notice);
        EXPECT_EQ(step.title, c.title);
        EXPECT_EQ(step.text, c.text);
        if (c.next == Next::FirstSync) {
            // The step carries the center and the route for start_first_sync, which is given
            // nothing else.
            EXPECT_EQ(step.center_id, center);
            EXPECT_FALSE(step.via_gateway);
        }
        // Signing in comes before the first sync: a large center's user already has a session
        // while the download is still to be started. Only the refused case leaves nobody signed
        // in.
        EXPECT_EQ(auth.is_logged_in(), c.next != Next::Stay);
        if (c.next == Next::HandOver && !center.isEmpty()) {
            // The sign-in itself put the account into the copy; the decision
            // was taken on the copy as it was before.
            EXPECT_TRUE(SqliteSyncService::local_ready());
        }
        if (auth.is_logged_in())
            auth.logout();
        server_collection(QStringLiteral("students"))->delete_many(Document{});
        server_collection(QStringLiteral("users"))->delete_many(Document{});
        // The next case must find a copy without accounts; one left behind would make its sign-in
        // hand over silently.
        close_sqlite_copy();
    }
}

TEST_F(SignInFlowTest, ACopyThatHoldsAccountsHandsOverSilently) {
    const QString center = add_center();
    add_user(QStringLiteral("lan"), UserRole::CENTER_OWNER, center);
    // The first sign-in is what puts the account into the copy, and its notice shows that the copy
    // was empty before.
    ASSERT_EQ(flow.sign_in(QStringLiteral("lan"), PASSWORD, false).notice, Notice::Info);
    auth.logout();
    // The center has grown large meanwhile; a copy with accounts needs no first sync.
    std::vector<Document> students;
    for (int i = 0; i < int(SqliteSyncService::LARGE_SYNC_DOCS); ++i)
        students.push_back(Document{{QStringLiteral("_id"), new_id()},
                                    {QStringLiteral("center_id"), *to_object_id(QStringView(center))}});
    server_collection(QStringLiteral("students"))->insert_many(students);

    const SignInStep again = flow.sign_in(QStringLiteral("lan"), PASSWORD, false);
    EXPECT_EQ(again.next, Next::HandOver);
    EXPECT_EQ(again.notice, Notice::None);
}

TEST_F(SignInFlowTest, InLocalModeTheCopyIsUsedWithItsNotice) {
    const QString center = add_center();
    add_user(QStringLiteral("lan"), UserRole::CENTER_OWNER, center);
    // The online sign-in has to come first: it stores the account in the copy, and the local
    // sign-in below has nothing else to check the password against.
    ASSERT_EQ(flow.sign_in(QStringLiteral("lan"), PASSWORD, false).next, Next::HandOver);
    auth.logout();

    // With the server refusing connections as well, the second sign-in can succeed only from the
    // copy.
    FileServerFaults::refuse_connections(true);
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    const SignInStep step = flow.sign_in(QStringLiteral("lan"), PASSWORD, false);
    EXPECT_EQ(step.next, Next::HandOver);
    EXPECT_EQ(step.notice, Notice::Info);
    EXPECT_EQ(step.title, DEVICE_DATA_TITLE);
    EXPECT_EQ(step.text, QStringLiteral("Bạn đang đăng nhập trên dữ liệu thiết bị"));
}

TEST_F(SignInFlowTest, TheFirstSyncOfALargeCenterReportsItsOutcomeAndHandsOver) {
    struct Case {
        const char* name;
        bool fails;
        Notice notice;
        QString title;
    };
    const Case cases[] = {
        {"download completes", false, Notice::Info, SYNC_DONE_TITLE},
        {"download fails", true, Notice::Warning, SYNC_UNFINISHED_TITLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would find the first one's step, stop waiting at once and
        // then count two steps.
        finished.clear();
        const QString center = add_center(int(SqliteSyncService::LARGE_SYNC_DOCS));
        add_user(QStringLiteral("lan"), UserRole::CENTER_OWNER, center);
        // Classrooms are read after accounts and students, so the download breaks midway. The size
        // estimate skips a count that fails, and 4,000 students plus one account still make 4,001
        // documents, enough for a first sync.
        if (c.fails)
            FileServerFaults::fail_reads(QStringLiteral("classrooms"));

        const SignInStep step = flow.sign_in(QStringLiteral("lan"), PASSWORD, false);
        ASSERT_EQ(step.next, Next::FirstSync);
        ASSERT_TRUE(flow.start_first_sync(step));
        EXPECT_FALSE(flow.start_first_sync(step)) << "one download at a time";
        ASSERT_TRUE(flow.sync_worker());
        ASSERT_TRUE(wait_for_first_sync()) << "the first sync did not end";
        // The worker is already released when the outcome is reported, so a receiver of the signal
        // does not find the old download still in place.
        EXPECT_FALSE(flow.sync_worker());

        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].next, Next::HandOver) << "a server session goes on either way";
        EXPECT_EQ(finished[0].notice, c.notice);
        EXPECT_EQ(finished[0].title, c.title);
        if (c.fails) {
            // The failure text ends with a blank line and the advice, after whatever describes the
            // failure.
            EXPECT_TRUE(finished[0].text.endsWith(QStringLiteral("\n\n") + SYNC_UNFINISHED_ADVICE));
        } else {
            EXPECT_FALSE(finished[0].text.isEmpty());
            EXPECT_TRUE(SqliteSyncService::local_ready());
        }
        auth.logout();
        // Both cases sign in as "lan" into an empty copy, so faults, accounts, students and the
        // local accounts are all cleared before the next round.
        FileServerFaults::clear();
        server_collection(QStringLiteral("students"))->delete_many(Document{});
        server_collection(QStringLiteral("users"))->delete_many(Document{});
        close_sqlite_copy();
    }
}

TEST_F(SignInFlowTest, TheRememberedSignInIsSilent) {
    EXPECT_EQ(flow.remembered_sign_in().next, Next::Stay) << "nothing remembered";

    const QString center = add_center();
    add_user(QStringLiteral("lan"), UserRole::CENTER_OWNER, center);
    ASSERT_EQ(flow.sign_in(QStringLiteral("lan"), PASSWORD, true).next, Next::HandOver);
    // Logging out ends the session but keeps what was remembered; the silent sign-in below depends
    // on that.
    auth.logout();

    const SignInStep step = flow.remembered_sign_in();
    EXPECT_EQ(step.next, Next::HandOver);
    EXPECT_EQ(step.notice, Notice::None);
    EXPECT_TRUE(auth.is_logged_in());
}

}  // namespace
