#pragma once

#include "db/database.h"
#include "db/file_server/file_server.h"
#include "support/test_env.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A test that runs online against the file-backed server stand-in.
//
// SetUp: a temporary program folder and home (TempEnvTest); MONGODB_URI is
// `file://<root>/server.db`, MONGODB_DATABASE is "tesmora", MONGODB_SRV_URI
// and DESKTOP_GATEWAY_URL are unset, the settings are loaded again; the
// runtime mode is ONLINE with no client made yet; every TCP probe goes to a
// fake that refuses (tests can change that with set_reachable); the stand-in
// has no faults.
// TearDown: closes the shared client and the local store, clears the faults,
// the probe and the client factory seams, and resets the runtime mode.
//
// Faults are injected with the static calls of FileServerFaults
// (config/file_server.h); the fixture clears them before and after each test.
class OnlineTest : public TempEnvTest {
protected:
    void SetUp() override;
    void TearDown() override;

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

private:
    std::shared_ptr<DatabaseClient> _server;
};
