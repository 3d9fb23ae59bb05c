/*
 * Checks the state of a signed-in session, the installing and replacing of the current session,
 * and its use from two threads. BranchContext reads and writes through whichever session is
 * installed, so the tests swap sessions and watch its answers change. Readers hold a shared_ptr,
 * which keeps a replaced session alive until they let go of it.
 */
#include "access/session.h"

#include "access/actor_scope.h"
#include "support/seams.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

GatewaySession some_gateway() {
    return GatewaySession{Document{{QStringLiteral("name"), QStringLiteral("Trung tâm A")}},
                          GatewayCredentials{QStringLiteral("lan"), QStringLiteral("secret")}};
}

}  // namespace

TEST(SessionTest, SignOutForgetsEverythingButTheMode) {
    Session session;
    EXPECT_EQ(session.runtime_mode(), RuntimeMode::ONLINE);
    EXPECT_FALSE(session.user());
    EXPECT_FALSE(session.gateway());

    session.set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    session.set_user(Document{{QStringLiteral("username"), QStringLiteral("lan")}});
    // Both ids carry surrounding whitespace, which is trimmed on storing or reading: "\tc1\n"
    // comes back as "c1".
    session.set_routing_ids(QStringLiteral("  u1 "), QStringLiteral("\tc1\n"));
    session.set_selected_branch_id(QStringLiteral("b1"));
    session.set_gateway(some_gateway());
    EXPECT_EQ(session.user_id(), QStringLiteral("u1"));
    EXPECT_EQ(session.center_id(), QStringLiteral("c1"));
    EXPECT_EQ(session.gateway()->credentials.username, QStringLiteral("lan"));

    // Clears user, ids, campus and gateway together; the runtime mode describes the program, not
    // the user, and stays.
    session.clear_sign_in();
    EXPECT_FALSE(session.user());
    EXPECT_EQ(session.user_id(), QString());
    EXPECT_EQ(session.center_id(), QString());
    EXPECT_EQ(session.selected_branch_id(), QString());
    EXPECT_FALSE(session.gateway());
    EXPECT_EQ(session.runtime_mode(), RuntimeMode::LOCAL_SQLITE);
}

TEST(SessionTest, ReadersSeeTheInstalledSessionAndChangesNeedOne) {
    const ScopedSession outer;
    BranchContext::set_selected(QStringLiteral("b1"));
    {
        // A fresh session starts with no campus selected; the old one comes back after.
        const ScopedSession inner;
        EXPECT_EQ(BranchContext::get_selected(), QString());
    }
    EXPECT_EQ(BranchContext::get_selected(), QStringLiteral("b1"));

    // install returns the session it replaces, so the test can put it back. With none installed,
    // reading gives an empty campus while writing throws.
    const std::shared_ptr<Session> removed = Session::install(nullptr);
    EXPECT_EQ(BranchContext::get_selected(), QString());
    EXPECT_THROW(BranchContext::set_selected(QStringLiteral("b2")), std::logic_error);
    EXPECT_THROW(Session::required(), std::logic_error);
    Session::install(removed);
    EXPECT_EQ(BranchContext::get_selected(), QStringLiteral("b1"));
}

// Replacing the session while a worker reads it must not free it under the
// reader (the sanitizer build catches that).
TEST(SessionTest, AWorkerKeepsReadingWhileTheSessionChangesAndIsReplaced) {
    const ScopedSession scope;
    std::atomic<bool> stop{false};
    QThread* reader = QThread::create([&] {
        while (!stop.load()) {
            // Holding the pointer for the whole block keeps the session alive if the other thread
            // replaces it between the two reads.
            if (const std::shared_ptr<Session> session = Session::current()) {
                (void)session->user_id();
                (void)session->gateway();
            }
        }
    });
    reader->start();
    for (int i = 0; i < 2000; ++i) {
        const std::shared_ptr<Session> session = Session::current();
        session->set_routing_ids(QString::number(i), QStringLiteral("c"));
        session->set_gateway(some_gateway());
        QThread::yieldCurrentThread();
        session->clear_sign_in();
        // Replaces the session 200 times in 2000 rounds, while the local pointer still holds the
        // old one.
        if (i % 10 == 0)
            reset_session();
    }
    stop = true;
    // The thread must have finished before its object is deleted.
    reader->wait();
    delete reader;
}
