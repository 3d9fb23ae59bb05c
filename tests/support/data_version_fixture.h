/*
 * Prepares both sides of a data version comparison: one helper writes the server's record for a
 * center, another the local copy's version and account. Setup swaps in a recorder for sync
 * requests, which tests read back through a locked copy. Teardown removes the hooks before the
 * base fixture shuts down.
 */
#pragma once

#include "core/document_helpers.h"
#include "db/local/sqlite_store.h"
#include "files/file_manager.h"
#include "support/log_capture.h"
#include "support/online_fixture.h"
#include "sync/data_version.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Online against the server stand-in, with nobody signed in, no cached
// version, a fresh file manager and every background sync request recorded
// instead of run.
class DataVersionTest : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        FileManager::instance().reload_from_config();
        clear_hybrid_session();
        invalidate_version_cache();
        // The recorder captures this fixture, so it must not stay installed after the test ends.
        // The lock lets requests arrive from another thread.
        set_background_sync_requester([this](const QString& center_id) {
            QMutexLocker lock(&_requests_mutex);
            _sync_requests << center_id;
        });
    }
    void TearDown() override {
        set_background_sync_requester({});
        // Setup installs no clock; this drops one a test may have set, so it cannot leak into the
        // next.
        set_version_clock_source({});
        clear_hybrid_session();
        invalidate_version_cache();
        OnlineTest::TearDown();
    }

    QStringList sync_requests() const {
        QMutexLocker lock(&_requests_mutex);
        return _sync_requests;
    }

    // The center's version as the server holds it; 0 without a record.
    qint64 server_version(const QString& center_id) {
        // The id is dereferenced unchecked, so center_id must be a valid object id in hex, as
        // center_a and center_b are.
        const auto doc =
            server_collection(CENTER_SYNC_STATE_COLLECTION)
                ->find_one(Document{{QStringLiteral("center_id"), *to_object_id(QStringView(center_id))}});
        return doc ? (*doc)[u"data_version"].as_int() : 0;
    }
    void set_server_version(const QString& center_id, qint64 version) {
        // Upsert creates the record on the first call; later calls change only data_version.
        UpdateOptions upsert;
        upsert.upsert = true;
        server_collection(CENTER_SYNC_STATE_COLLECTION)
            ->update_one(
                Document{{QStringLiteral("center_id"), *to_object_id(QStringView(center_id))}},
                Document{{QStringLiteral("$set"), Document{{QStringLiteral("data_version"), version}}}},
                upsert);
    }

    // A local copy of the center at the version, holding one account when asked.
    void seed_copy(const QString& center_id, qint64 local_version, bool with_user = true) {
        // The server's record is untouched: seed_copy(center_a, 3) after
        // set_server_version(center_a, 5) leaves the copy two versions behind.
        set_meta(QStringLiteral("center_id"), center_id);
        set_local_data_version(local_version);
        if (with_user) {
            Document user{{QStringLiteral("_id"), new_id()},
                          {QStringLiteral("username"), QStringLiteral("admin")},
                          {QStringLiteral("center_id"), *to_object_id(QStringView(center_id))}};
            upsert_document(QStringLiteral("users"), user);
        }
    }

    // GoogleTest builds a new fixture for each test, so these ids are fresh every time.
    const QString center_a = new_id().hex();
    const QString center_b = new_id().hex();
    const QString user_id = new_id().hex();

private:
    // Mutable so that the const sync_requests can lock it.
    mutable QMutex _requests_mutex;
    QStringList _sync_requests;
};
