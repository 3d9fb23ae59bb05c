#include "core/document_helpers.h"
#include "db/file_server/file_server.h"
#include "db/local/sqlite_store.h"
#include "jobs/background_jobs.h"
#include "repositories/student_repository.h"
#include "services/sqlite_sync_service.h"
#include "support/object_ids.h"
#include "support/seams.h"
#include "support/server_fixture.h"
#include "sync/backup_payload.h"
#include "sync/data_version.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

// A copy whose replacement has begun is nobody's copy until the store ends:
// stopped at any of its steps, it must never read as current, neither for the
// center it is becoming nor for the one it held.

namespace {

// The center, then every collection of the payload: 30 store steps. (A
// function: the payload's table is another source's global, not yet made
// while this file's globals are.)
int store_steps() {
    return 1 + int(BACKUP_KEY_TO_COLLECTION.size());
}

QString step_text(int step) {
    if (step == 1)
        return QStringLiteral("Đang lưu trung tâm vào SQLite…");
    return QStringLiteral("Đang lưu %1 (%2/%3)…")
        .arg(BACKUP_KEY_TO_COLLECTION[step - 2].collection)
        .arg(step - 1)
        .arg(BACKUP_KEY_TO_COLLECTION.size());
}

Document doc_of(const QString& center_id) {
    return Document{{QStringLiteral("_id"), new_id()}, {QStringLiteral("center_id"), oid(center_id)}};
}

// One document in every collection (`students` given), so each step replaces something.
BackupPayload payload_of(const QString& center_id, const QString& code, const Array& students) {
    BackupPayload payload{{QStringLiteral("center"),
                           Document{{QStringLiteral("_id"), center_id},
                                    {QStringLiteral("code"), code},
                                    {QStringLiteral("name"), QString(QStringLiteral("Trung tâm ") + code)}}}};
    for (const BackupKeyCollection& row : BACKUP_KEY_TO_COLLECTION)
        payload.set(row.key, row.collection == u"students" ? students : Array{doc_of(center_id)});
    return payload;
}

enum class Interrupt { CALLBACK_ERROR, STORE_ERROR, PROGRAM_CLOSING };

struct InterruptCase {
    const char* name;
    Interrupt how;
};
const InterruptCase INTERRUPTS[] = {
    {"the store reports an error", Interrupt::CALLBACK_ERROR},
    {"SQLite refuses the collection", Interrupt::STORE_ERROR},
    {"the program closes", Interrupt::PROGRAM_CLOSING},
};

}  // namespace

class CopyReplacementTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        center = add_center(QStringLiteral("Trung tâm Ánh Dương"), false,
                            Document{{QStringLiteral("code"), QStringLiteral("TTA")}});
        owner = add_user(QStringLiteral("chu_a"), UserRole::CENTER_OWNER, center);
        for (int i = 0; i < 3; ++i) {
            Document student = doc_of(center);
            student.set(QStringLiteral("full_name"), QStringLiteral("Học viên %1").arg(i + 1));
            server_collection(QStringLiteral("students"))->insert_one(student);
            server_students.push_back(student);
        }
        set_server_version(center, 5);
    }
    void TearDown() override {
        FileServerFaults::clear();
        reset_background_jobs();
        ServerTest::TearDown();
    }

    // The copy made whole for `copy_center` and stamped at `version`.
    void make_copy(const QString& copy_center, const QString& code, const Array& students, qint64 version) {
        reset_background_jobs();
        const ServiceResult stored =
            service.sync_from_backup_payload(payload_of(copy_center, code, students));
        ASSERT_TRUE(stored.ok) << stored.message.toStdString();
        set_local_data_version(version);
        ASSERT_EQ(get_meta(QStringLiteral("center_id")), copy_center);
    }

    // Stores `payload`, interrupted as asked at the step.
    ServiceResult store_interrupted(BackupPayload payload, int step, Interrupt how) {
        if (how == Interrupt::STORE_ERROR) {
            // Two documents with one id: the collection's transaction fails.
            const QString key = BACKUP_KEY_TO_COLLECTION[step - 2].key;
            const Document twice = doc_of(center);
            payload.set(key, Array{twice, twice});
        }
        const QString at = step_text(step);
        return service.sync_from_backup_payload(payload, [&](const QString& text) {
            if (text != at)
                return;
            if (how == Interrupt::CALLBACK_ERROR)
                throw std::runtime_error("ổ đĩa đầy");
            if (how == Interrupt::PROGRAM_CLOSING)
                stop_background_jobs(0);
        });
    }

    qint64 routed_student_count() {
        return StudentRepository().count(Document{{QStringLiteral("center_id"), oid(center)}});
    }

    // Whatever was left, the copy names no center or is whole; never a mix
    // that names one.
    // Only an error before the first collection leaves the copy untouched.
    static bool leaves_copy_untouched(Interrupt how, int step) {
        return how == Interrupt::CALLBACK_ERROR && step == 1;
    }

    void expect_not_served_as_current(const ServiceResult& result, bool untouched) {
        EXPECT_FALSE(result.ok);
        if (untouched) {
            // Nothing was replaced: the copy is A's, whole, as it was.
            EXPECT_EQ(get_meta(QStringLiteral("center_id")), center);
            EXPECT_EQ(local_data_version(), 5);
            return;
        }
        EXPECT_TRUE(result.message.startsWith(QStringLiteral("Đồng bộ dừng giữa chừng: ")))
            << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(QStringLiteral("có phần vẫn còn cũ")));
        EXPECT_EQ(get_meta(QStringLiteral("center_id")), QString());
        EXPECT_EQ(get_meta(QStringLiteral("center_name")), QString());
        EXPECT_EQ(local_data_version(), 0);
    }

    QString center;
    QString owner;
    Array server_students;
    SqliteSyncService service;
};

// The copy is A's at A's server version; B's sync stops at a step; A's owner
// then works online: the copy must not serve A (it holds B's collections in
// part), whether the server's version can be read or not.
TEST_F(CopyReplacementTest, AnotherCentersStoreStoppedAtAnyStepNeverServesTheCopyAsTheFirstCenters) {
    const QString other = new_id().hex();
    for (const InterruptCase& interrupt : INTERRUPTS) {
        for (int step = 1; step <= store_steps(); ++step) {
            if (interrupt.how == Interrupt::STORE_ERROR && step == 1)
                continue;  // one center document cannot clash with itself
            SCOPED_TRACE(std::string(interrupt.name) + " at step " + std::to_string(step));
            make_copy(center, QStringLiteral("TTA"), server_students, 5);
            ASSERT_FALSE(HasFatalFailure());

            const Array b_students{doc_of(other)};
            const ServiceResult result =
                store_interrupted(payload_of(other, QStringLiteral("TTB"), b_students), step, interrupt.how);
            if (result.ok) {
                // Closing after the last collection lets the store finish: B's whole copy.
                EXPECT_EQ(interrupt.how, Interrupt::PROGRAM_CLOSING);
                EXPECT_EQ(step, store_steps());
                EXPECT_EQ(get_meta(QStringLiteral("center_id")), other);
                EXPECT_EQ(local_data_version(), 0);
            } else {
                expect_not_served_as_current(result, leaves_copy_untouched(interrupt.how, step));
            }

            set_hybrid_session(owner, center);
            EXPECT_EQ(routed_student_count(), 3) << "online, server readable";
            EXPECT_EQ(should_read_sqlite(), leaves_copy_untouched(interrupt.how, step));
            FileServerFaults::refuse_connections();
            invalidate_version_cache();
            EXPECT_EQ(should_read_sqlite(), leaves_copy_untouched(interrupt.how, step))
                << "server unreadable";
            FileServerFaults::clear();
            clear_hybrid_session();
        }
    }
}

// The same center's sync stopped half way leaves old and new collections: it
// must not read as current even when the server's version cannot be read, and
// the user is told the copy is now partly new.
TEST_F(CopyReplacementTest, OwnCentersStoreStoppedAtAnyStepIsNeverServedAndSaysTheCopyIsMixed) {
    for (const InterruptCase& interrupt : INTERRUPTS) {
        for (int step = 1; step <= store_steps(); ++step) {
            if (interrupt.how == Interrupt::STORE_ERROR && step == 1)
                continue;
            SCOPED_TRACE(std::string(interrupt.name) + " at step " + std::to_string(step));
            Array old_students;
            for (int i = 0; i < 3; ++i)
                old_students.push_back(doc_of(center));
            make_copy(center, QStringLiteral("TTA"), old_students, 5);
            ASSERT_FALSE(HasFatalFailure());

            const ServiceResult result = store_interrupted(
                payload_of(center, QStringLiteral("TTA"), server_students), step, interrupt.how);
            if (result.ok) {
                EXPECT_EQ(interrupt.how, Interrupt::PROGRAM_CLOSING);
                EXPECT_EQ(step, store_steps());
                EXPECT_EQ(get_meta(QStringLiteral("center_id")), center);
                EXPECT_EQ(local_data_version(), 0) << "stamped only by the caller that knows the version";
                continue;
            }
            const bool untouched = leaves_copy_untouched(interrupt.how, step);
            expect_not_served_as_current(result, untouched);

            set_hybrid_session(owner, center);
            FileServerFaults::refuse_connections();
            invalidate_version_cache();
            EXPECT_EQ(should_read_sqlite(), untouched) << "server unreadable";
            FileServerFaults::clear();
            invalidate_version_cache();
            EXPECT_EQ(should_read_sqlite(), untouched) << "server readable";
            NeedsAutoSyncOptions needs;
            needs.center_id = center;
            EXPECT_EQ(service.needs_auto_sync(needs), !untouched);
            clear_hybrid_session();
        }
    }
}
