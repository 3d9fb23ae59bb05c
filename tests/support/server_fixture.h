#pragma once

#include "access/actor_scope.h"
#include "access/passwords.h"
#include "core/document_helpers.h"
#include "db/database.h"
#include "db/file_server/file_server.h"
#include "db/local/sqlite_store.h"
#include "files/file_manager.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "sync/data_version.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The program running online against the file-backed server stand-in, with
// seeding helpers. A plain class so that tools seed the same data as tests;
// ServerTest below is the form tests use.
//
// start(): MONGODB_URI is `file://<root>/server.db`, MONGODB_DATABASE is
// "tesmora", MONGODB_SRV_URI and DESKTOP_GATEWAY_URL are unset, the program
// folder is `program_dir` and the settings are loaded again; the runtime mode
// is ONLINE with no client made yet; every TCP probe goes to a fake that
// refuses (set_reachable changes that); the stand-in has no faults; nobody is
// signed in, no version is cached, no branch is chosen and the file manager
// reads its configuration afresh; background sync requests are recorded
// instead of run; password hashes are cheap; the stand-in carries the
// program's start-up index set (create_index_set), so every write meets the
// uniqueness a real server enforces (`with_index_set` turns that off for the
// tests of the index set itself).
// stop(): waits for background jobs, closes the shared client and the local
// store, and clears every seam start() set.
//
// Faults are injected with the static calls of FileServerFaults
// (db/file_server/file_server.h); start() and stop() clear them.
class ServerStandIn {
public:
    // The password of every account the helpers add.
    static inline const QString PASSWORD = QStringLiteral("matkhau123");

    ServerStandIn() = default;
    ServerStandIn(const ServerStandIn&) = delete;
    ServerStandIn& operator=(const ServerStandIn&) = delete;
    virtual ~ServerStandIn() = default;

    void start(const QString& root, const QString& program_dir);
    void stop();

    // Read by start(): whether the stand-in gets the start-up index set.
    bool with_index_set = true;

    // The stand-in's file and the connection string that selects it.
    QString server_path() const;
    QString server_uri() const;

    // The database MONGODB_DATABASE on the stand-in, reached directly (not
    // through the runtime mode or read routing), and one of its collections.
    std::shared_ptr<Database> server_db();
    std::shared_ptr<Collection> server_collection(const QString& name);

    // The program's own local store, through its query facade.
    std::shared_ptr<Database> local_db();

    // Which endpoints the fake TCP probe answers; the default answers none.
    void set_reachable(std::function<bool(const QString& host, int port)> reachable);
    // Every endpoint probed so far, as "host:port", in order.
    QStringList probed() const;
    void clear_probed();

    // Centers of the background sync requests made so far, in order.
    QStringList sync_requests() const;

    // --- Seeding the stand-in -------------------------------------------

    // A center: the name, code "TT01" (the next one "TT02" and so on, since
    // codes are unique), unlocked, then `extra` on top (an "_id" there
    // chooses the id). Returns its id as hex text.
    QString add_center(const QString& name, bool multi_campus = false, const Document& extra = {});
    // A campus of the center; returns its id as hex text.
    QString add_branch(const QString& center_id, const QString& name, const QString& code = {});
    // An active account with PASSWORD, named "Người dùng <username>"; returns
    // its id as hex text.
    QString add_user(const QString& username, UserRole role, const QString& center_id = {},
                     const QString& branch_id = {}, const QStringList& permissions = {});

    // The center's data version as the stand-in holds it; 0 without a record.
    qint64 server_version(const QString& center_id);
    void set_server_version(const QString& center_id, qint64 version);

    // --- Seeding the local copy -----------------------------------------

    // A local copy of the center at the version, holding one account
    // ("admin") when asked.
    void seed_copy(const QString& center_id, qint64 local_version, bool with_user = true);

    // Signs `username` in with PASSWORD through `auth`.
    ServiceResult sign_in_as(const QString& username, bool remember = false);

    AuthService auth;

private:
    QString _root;
    int _centers_added = 0;
    std::shared_ptr<DatabaseClient> _server;
    mutable QMutex _requests_mutex;
    QStringList _sync_requests;
};

// The document with a value of its own under each key of its collection's
// unique start-up indexes that it leaves unset, so that bare documents seeded
// side by side are taken as a server with those indexes takes them. A
// `center_id` is never made up: the center a document names is the test's.
Document with_own_unique_keys(const QString& collection, Document doc);

// A test on the stand-in inside a temporary program folder and home. Widget
// tests also get automatic answers to every dialog (see widgets_main.cpp).
class ServerTest : public TempEnvTest, public ServerStandIn {
protected:
    void SetUp() override;
    void TearDown() override;

    // Signs in and fails the test when that is refused.
    void sign_in(const QString& username, bool remember = false) {
        const ServiceResult result = sign_in_as(username, remember);
        ASSERT_TRUE(result.ok) << result.message.toStdString();
    }

    // Ids for tests that only need distinct centers and a user id.
    const QString center_a = new_id().hex();
    const QString center_b = new_id().hex();
    const QString user_id = new_id().hex();
};

// A multi-campus center with campuses A and B, and another center with a
// campus of its own, stored on the stand-in.
class TwoCentersTest : public ServerTest {
protected:
    void SetUp() override;

    QString center;
    QString other_center;
    QString campus_a;
    QString campus_b;
    QString foreign_campus;
};
