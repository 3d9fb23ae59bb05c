#pragma once

// Signed-in sessions for the shell's tests: a center, campuses and accounts
// seeded on the server stand-in, and an AuthService signed in online.

#include "access/actor_scope.h"
#include "access/passwords.h"
#include "core/document_helpers.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "support/online_fixture.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

class SignedInShellTest : public OnlineTest {
protected:
    static inline const QString PASSWORD = QStringLiteral("matkhau123");

    void SetUp() override {
        OnlineTest::SetUp();
        // Cheap hashes: the tests sign in often.
        set_password_hash_cost(4);
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        BranchContext::clear();
        apply_theme_colors(DEFAULT_THEME);
    }

    void TearDown() override {
        BranchContext::clear();
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        set_password_hash_cost(0);
        OnlineTest::TearDown();
    }

    // A center on the server; returns its id as hex text.
    QString add_center(const QString& name, bool multi_campus = false, const Document& extra = {}) {
        const ObjectId id = new_id();
        Document center{{QStringLiteral("_id"), id},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("code"), QStringLiteral("TT01")},
                        {QStringLiteral("is_locked"), false},
                        {QStringLiteral("multi_campus"), multi_campus}};
        for (const auto& [key, value] : extra)
            center.set(key, value);
        server_collection(QStringLiteral("centers"))->insert_one(center);
        return id.hex();
    }

    QString add_branch(const QString& center_id, const QString& name, const QString& code = {}) {
        const ObjectId id = new_id();
        Document branch{{QStringLiteral("_id"), id},
                        {QStringLiteral("center_id"), *to_object_id(QStringView(center_id))},
                        {QStringLiteral("name"), name}};
        if (!code.isEmpty())
            branch.set(QStringLiteral("code"), code);
        server_collection(QStringLiteral("branches"))->insert_one(branch);
        return id.hex();
    }

    // An active account with PASSWORD; returns its id as hex text.
    QString add_user(const QString& username, UserRole role, const QString& center_id = {},
                     const QString& branch_id = {}, const QStringList& permissions = {}) {
        UserDocOptions options;
        options.center_id = center_id;
        options.branch_id = branch_id;
        options.permissions = permissions;
        Document user = build_user_doc(username, hash_password(PASSWORD),
                                       QStringLiteral("Người dùng ") + username, role, options);
        const ObjectId id = new_id();
        user.set(QStringLiteral("_id"), id);
        server_collection(QStringLiteral("users"))->insert_one(user);
        return id.hex();
    }

    void sign_in(const QString& username, bool remember = false) {
        LoginOptions options;
        options.remember = remember;
        const ServiceResult result = auth.login(username, PASSWORD, options);
        ASSERT_TRUE(result.ok) << result.message.toStdString();
    }

    // Runs the event loop for a while (timers, deferred calls).
    static void wait_ms(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Runs what is already queued, zero-delay timers included.
    static void settle() { wait_ms(0); }

    // Message boxes recorded with this title.
    static int boxes_titled(const QString& title) {
        int count = 0;
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            if (shown.title == title)
                ++count;
        return count;
    }

    AuthService auth;
};
