#pragma once

#include "config/data_version.h"
#include "config/file_manager.h"
#include "config/sqlite_store.h"
#include "core/document_helpers.h"
#include "support/online_fixture.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Collects the program's log records while it exists, so a test can check
// that a failure was written to the log.
class LogCapture {
public:
    struct Record {
        QtMsgType type;
        QString category;
        QString message;
    };

    LogCapture() {
        current() = this;
        _previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // True when a record of that type holds the text.
    bool has(QtMsgType type, const QString& text) const {
        QMutexLocker lock(&_mutex);
        for (const Record& r : _records)
            if (r.type == type && r.message.contains(text))
                return true;
        return false;
    }

private:
    static LogCapture*& current() {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (LogCapture* self = current()) {
            QMutexLocker lock(&self->_mutex);
            self->_records.push_back({type, QString::fromUtf8(context.category), message});
        }
    }

    mutable QMutex _mutex;
    QList<Record> _records;
    QtMessageHandler _previous = nullptr;
};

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
        set_background_sync_requester([this](const QString& center_id) {
            QMutexLocker lock(&_requests_mutex);
            _sync_requests << center_id;
        });
    }
    void TearDown() override {
        set_background_sync_requester({});
        set_version_clock_for_tests({});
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
        const auto doc =
            server_collection(CENTER_SYNC_STATE_COLLECTION)
                ->find_one(Document{{QStringLiteral("center_id"), *to_object_id(QStringView(center_id))}});
        return doc ? (*doc)[u"data_version"].as_int() : 0;
    }
    void set_server_version(const QString& center_id, qint64 version) {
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
        set_meta(QStringLiteral("center_id"), center_id);
        set_local_data_version(local_version);
        if (with_user) {
            Document user{{QStringLiteral("_id"), new_id()},
                          {QStringLiteral("username"), QStringLiteral("admin")},
                          {QStringLiteral("center_id"), *to_object_id(QStringView(center_id))}};
            upsert_document(QStringLiteral("users"), user);
        }
    }

    const QString center_a = new_id().hex();
    const QString center_b = new_id().hex();
    const QString user_id = new_id().hex();

private:
    mutable QMutex _requests_mutex;
    QStringList _sync_requests;
};
