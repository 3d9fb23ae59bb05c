/*
 * Collects the backup payload of a center from a test server or from the local copy and checks its
 * contents, order and counts. The fixture stores one center, and each test adds the documents it
 * needs before calling the service. Online reads leave out account secrets unless asked and limit
 * the audit log, while local reads take the copy as it is. The last test checks the permission
 * rule alone, without a database.
 */
#include "services/backup_service.h"

#include "core/clock.h"
#include "core/document_helpers.h"
#include "core/errors.h"
#include "db/connection.h"
#include "db/file_server/file_server.h"
#include "db/local/sqlite_store.h"
#include "support/collections.h"
#include "support/object_ids.h"
#include "support/server_fixture.h"
#include "sync/backup_payload.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString CENTER_NOT_FOUND = QStringLiteral("Không tìm thấy trung tâm.");

// Keeps the order of the list, so a caller for whom order does not matter has to sort the result.
QStringList ids_of(const Value& list) {
    QStringList ids;
    for (const Value& doc : list.as_array())
        ids << doc.as_document().value(u"_id").text();
    return ids;
}

// The order counts, as the list is compared whole with the keys of the payload's counts. Besides
// the collected lists it names derived entries such as tuition_lines, which are counted inside the
// documents of another list.
const QStringList COUNT_KEYS = {
    "branches",
    "users",
    "students",
    "teacher_profiles",
    "staff_profiles",
    "classrooms",
    "curriculum_plans",
    "curriculum_sessions",
    "schedule_slots",
    "rooms",
    "holidays",
    "class_transfers",
    "class_leaves",
    "tuition_bills",
    "tuition_lines",
    "tuition_adjustments",
    "tuition_notices",
    "class_proposals",
    "abnormal_reports",
    "placement_records",
    "attendance_sessions",
    "attendance_records",
    "grade_entries",
    "grade_records",
    "grade_remarks",
    "assessments",
    "files",
    "settings",
    "inventory_products",
    "inventory_receipts",
    "inventory_issues",
    "expenses",
    "audit_logs",
};

}  // namespace

class BackupCollectTest : public ServerTest {
protected:
    // Only center A gets a document. Center B is a well-formed id without one, and the tests for a
    // missing center rely on that.
    void SetUp() override {
        ServerTest::SetUp();
        server_collection(QStringLiteral("centers"))
            ->insert_one(Document{{QStringLiteral("_id"), oid(center_a)},
                                  {QStringLiteral("name"), QStringLiteral("Trung tâm A")},
                                  {QStringLiteral("code"), QStringLiteral("TTA")},
                                  {QStringLiteral("created_at"), DateTime::from_civil(2025, 1, 2, 3, 4, 5)}});
    }
    // Takes away a clock that a test may have fixed, so the next test sees the real time again.
    void TearDown() override {
        set_clock_source({});
        ServerTest::TearDown();
    }

    // The center is passed as a value and its field by name, so a test can store the id as an
    // object id, as text or under the older field name. The document is returned as it was stored,
    // for comparison with the payload.
    Document server_doc(const QString& collection, const Value& center,
                        const char* center_field = "center_id",
                        std::initializer_list<Document::Entry> fields = {}) {
        Document doc{{QStringLiteral("_id"), new_id()}, {QString::fromLatin1(center_field), center}};
        for (const auto& [key, value] : fields)
            doc.set(key, value);
        doc = with_own_unique_keys(collection, doc);
        server_collection(collection)->insert_one(doc);
        return doc;
    }

    BackupService service;
};

TEST_F(BackupCollectTest, OnlineSnapshotHoldsTheCentersDocumentsInPayloadOrder) {
    // The clock is fixed so that the backup time can be compared exactly.
    const qint64 now = DateTime::from_civil(2026, 5, 6, 7, 8, 9).msecs();
    set_clock_source([now] { return now; });
    // Three students belong to center A, each tied to it in another form: object id, text, and
    // object id under centerId. The fourth belongs to center B and must stay out.
    const Document own = server_doc(STUDENTS, oid(center_a));
    const Document as_text = server_doc(STUDENTS, center_a);
    const Document legacy = server_doc(STUDENTS, oid(center_a), "centerId");
    server_doc(STUDENTS, oid(center_b));
    const Document account =
        server_doc(USERS, oid(center_a), "center_id",
                   {{QStringLiteral("password_hash"), "$2b$12$x"},
                    {QStringLiteral("remember_token_hash"), "ab12"},
                    {QStringLiteral("remember_expires"), DateTime::from_civil(2026, 6, 1)}});
    // This collection appears in the payload under another name, curriculum_sessions.
    server_doc(QStringLiteral("class_curriculum_sessions"), oid(center_a));

    QStringList texts;
    CollectCenterDataOptions options;
    options.actor_name = QStringLiteral("Nguyễn Văn A");
    // The text is stored before the throw, so the full list of eight checked below proves that the
    // collection went on and called back after each failure.
    options.progress = [&texts](const QString& text) {
        texts << text;
        throw std::runtime_error("a status line that fails changes nothing");
    };
    const BackupPayload payload = service.collect_center_data(center_a, options);

    // The payload begins with three header entries, follows the key table row by row and ends with
    // the counts. A new row in the table is picked up here by itself.
    QStringList keys{"center", "backup_time", "actor_name"};
    for (const BackupKeyCollection& row : BACKUP_KEY_TO_COLLECTION)
        keys << row.key;
    keys << "counts";
    EXPECT_EQ(payload.keys(), keys);

    const Document center = payload[u"center"].as_document();
    EXPECT_EQ(center[u"_id"], Value(center_a)) << "serialised";
    EXPECT_EQ(center[u"code"], Value("TTA"));
    EXPECT_TRUE(center[u"created_at"].is_string());
    // The expected text is built from the same instant in the machine's own time zone, so the test
    // holds in any zone.
    EXPECT_EQ(payload[u"backup_time"], Value(QDateTime::fromMSecsSinceEpoch(now).toLocalTime().toString(
                                           QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
    EXPECT_EQ(payload[u"actor_name"], Value("Nguyễn Văn A"));

    // Both sides are sorted because the order of the students is not part of what is checked.
    QStringList students = ids_of(payload[u"students"]);
    students.sort();
    QStringList expected{own[u"_id"].text(), as_text[u"_id"].text(), legacy[u"_id"].text()};
    expected.sort();
    EXPECT_EQ(students, expected) << "every form of the center's id, and nothing of another center";
    // The listed documents keep their object ids, unlike the center above, whose id and date have
    // become text.
    EXPECT_TRUE(payload[u"students"].as_array()[0].as_document()[u"_id"].is_object_id())
        << "left unconverted";
    EXPECT_EQ(payload[u"curriculum_sessions"].as_array().size(), 1);

    const Document user = payload[u"users"].as_array()[0].as_document();
    EXPECT_EQ(user[u"_id"], account[u"_id"]);
    for (const char* secret : {"password_hash", "remember_token_hash", "remember_expires"})
        EXPECT_FALSE(user.contains(QString::fromLatin1(secret))) << secret << " not asked for";
    // The remaining field shows that the secrets are left out by name and the rest of the account
    // is kept.
    EXPECT_TRUE(user.contains("center_id"));

    EXPECT_EQ(texts, (QStringList{
                         QStringLiteral("Đang tải thông tin trung tâm…"),
                         QStringLiteral("Đang tải chi nhánh & tài khoản…"),
                         QStringLiteral("Đang tải học viên & nhân sự…"),
                         QStringLiteral("Đang tải lớp học & lịch…"),
                         QStringLiteral("Đang tải học phí…"),
                         QStringLiteral("Đang tải điểm danh & điểm số…"),
                         QStringLiteral("Đang tải kho & chi phí…"),
                         QStringLiteral("Đang tải nhật ký hệ thống…"),
                     }));

    // The hash comes back only through this option, which is off in the first call.
    CollectCenterDataOptions with_hashes;
    with_hashes.include_password_hashes = true;
    const BackupPayload full = service.collect_center_data(center_a, with_hashes);
    EXPECT_EQ(full[u"users"].as_array()[0].as_document()[u"password_hash"], Value("$2b$12$x"));
}

TEST_F(BackupCollectTest, AuditLogsAreTheNewestTwoThousandNewestFirst) {
    std::vector<Document> entries;
    const qint64 base = DateTime::from_civil(2026, 1, 1).msecs();
    // Entry i is stamped i minutes after the base, so n doubles as its place in time: 0 is the
    // oldest and 2499 the newest.
    for (int i = 0; i < 2500; ++i)
        entries.push_back(Document{{QStringLiteral("_id"), new_id()},
                                   {QStringLiteral("center_id"), oid(center_a)},
                                   {QStringLiteral("n"), i},
                                   {QStringLiteral("created_at"), DateTime(base + i * 60'000)}});
    // Stored out of time order, so the order of the list is the sort's.
    std::reverse(entries.begin(), entries.begin() + 1000);
    server_collection(QStringLiteral("audit_logs"))->insert_many(entries);

    const BackupPayload payload = service.collect_center_data(center_a);
    const Array logs = payload[u"audit_logs"].as_array();
    ASSERT_EQ(logs.size(), 2000);
    // With 2000 kept out of 2500, the list runs from 2499 down to 500, and the oldest 500 entries
    // are dropped.
    EXPECT_EQ(logs[0].as_document()[u"n"].as_int(), 2499);
    EXPECT_EQ(logs[1999].as_document()[u"n"].as_int(), 500);
    // The count is that of the list in the payload, not of the 2500 entries stored.
    EXPECT_EQ(payload[u"counts"].as_document()[u"audit_logs"].as_int(), 2000);
}

TEST_F(BackupCollectTest, CountsHoldEveryListAndTheDerivedEntries) {
    const Value a = oid(center_a);
    // The three bills give 3 + 0 + 0 lines: a missing field and a null both count as none. The
    // attendance sessions give 2 + 0 records in the same way.
    server_doc(QStringLiteral("tuition_bills"), a, "center_id", {{QStringLiteral("lines"), Array{1, 2, 3}}});
    server_doc(QStringLiteral("tuition_bills"), a);  // no lines
    server_doc(QStringLiteral("tuition_bills"), a, "center_id", {{QStringLiteral("lines"), Value()}});
    server_doc(QStringLiteral("attendance_sessions"), a, "center_id",
               {{QStringLiteral("records"), Array{1, 2}}});
    server_doc(QStringLiteral("attendance_sessions"), a);
    server_doc(QStringLiteral("grade_entries"), a, "center_id", {{QStringLiteral("records"), Array{1}}});
    // Of the three remarks only "Tiến bộ" counts, as the others are blank or empty. The second
    // classroom holds text where a document belongs and adds nothing, so the total is 1.
    server_doc(QStringLiteral("classrooms"), a, "center_id",
               {{QStringLiteral("grade_report_remarks"), Document{{QStringLiteral("s1"), "Tiến bộ"},
                                                                  {QStringLiteral("s2"), "   "},
                                                                  {QStringLiteral("s3"), ""}}}});
    server_doc(QStringLiteral("classrooms"), a, "center_id",
               {{QStringLiteral("grade_report_remarks"), "text"}});

    const Document counts = service.collect_center_data(center_a)[u"counts"].as_document();
    // Compares the keys with their order, so a count that is added, lost or moved fails here.
    EXPECT_EQ(counts.keys(), COUNT_KEYS);
    struct Expect {
        const char* key;
        qint64 count;
    };
    for (const Expect& e :
         {Expect{"tuition_bills", 3}, Expect{"tuition_lines", 3}, Expect{"attendance_sessions", 2},
          Expect{"attendance_records", 2}, Expect{"grade_entries", 1}, Expect{"grade_records", 1},
          Expect{"classrooms", 2}, Expect{"grade_remarks", 1}, Expect{"students", 0}})
        EXPECT_EQ(counts.value(QString::fromLatin1(e.key)).as_int(), e.count) << e.key;
}

// The center itself exists, so this is an empty backup and not an error. Each list must be present
// as an empty array, and the derived counts must be there with zero too.
TEST_F(BackupCollectTest, CenterWithoutDocumentsGivesEmptyListsAndZeroCounts) {
    const BackupPayload payload = service.collect_center_data(center_a);
    for (const BackupKeyCollection& row : BACKUP_KEY_TO_COLLECTION) {
        ASSERT_TRUE(payload[row.key].is_array()) << row.key.toStdString();
        EXPECT_TRUE(payload[row.key].as_array().empty()) << row.key.toStdString();
    }
    for (const auto& [key, count] : payload[u"counts"].as_document())
        EXPECT_EQ(count, Value(0)) << key.toStdString();
}

TEST_F(BackupCollectTest, LocalModeReadsTheCopyOnly) {
    Document center{{QStringLiteral("_id"), oid(center_a)}, {QStringLiteral("code"), QStringLiteral("TTA")}};
    // These documents go into the local copy only. The server has the center from SetUp but no
    // accounts, so a user in the payload must come from the copy.
    upsert_document(QStringLiteral("centers"), center);
    Document user{{QStringLiteral("_id"), new_id()},
                  {QStringLiteral("center_id"), oid(center_a)},
                  {QStringLiteral("password_hash"), "$2b$12$local"}};
    upsert_document(USERS, user);
    Document other{{QStringLiteral("_id"), new_id()}, {QStringLiteral("center_id"), oid(center_b)}};
    upsert_document(USERS, other);
    set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
    // With connections refused, a read that still went to the server would fail instead of quietly
    // supplying data.
    FileServerFaults::refuse_connections();

    const BackupPayload payload = service.collect_center_data(center_a);
    ASSERT_EQ(payload[u"users"].as_array().size(), 1);
    EXPECT_EQ(payload[u"users"].as_array()[0].as_document()[u"password_hash"], Value("$2b$12$local"))
        << "the copy applies no field exclusions";
    EXPECT_EQ(payload[u"center"].as_document()[u"code"], Value("TTA"));

    // The copy holds an account of center B but not the center's own document, and it is that
    // document which decides.
    EXPECT_THROW(service.collect_center_data(center_b), ValidationError) << "not in the copy";
    set_runtime_mode(RuntimeMode::ONLINE);
}

TEST_F(BackupCollectTest, MissingCenterAndDatabaseErrors) {
    // A text that is no id, an empty one and a valid id without a document must all end in the
    // same message.
    for (const QString& id : {QStringLiteral("not-an-id"), QString(), center_b}) {
        // The exception is caught by hand because its message is compared too. An error of another
        // type is not caught here and fails the test.
        try {
            service.collect_center_data(id);
            ADD_FAILURE() << "no error for " << id.toStdString();
        } catch (const ValidationError& e) {
            EXPECT_EQ(e.message(), CENTER_NOT_FOUND);
        }
    }
    // The center can still be read, so the failure comes in the middle of the collection. It must
    // end the call and not give a payload with an empty student list.
    FileServerFaults::fail_reads(STUDENTS);
    EXPECT_THROW(service.collect_center_data(center_a), DatabaseError) << "store failures reach the caller";
}

TEST(BackupServiceRules, CanBackup) {
    const QString center = new_id().hex();
    struct Case {
        UserRole role;
        QString center_id;
        bool allowed;
    };
    // Owners and center admins need a center, and one made only of spaces counts as missing. The
    // super admin is allowed with or without one, and the other roles listed are refused even with
    // a center.
    const Case cases[] = {
        {UserRole::CENTER_OWNER, center, true},     {UserRole::CENTER_ADMIN, center, true},
        {UserRole::CENTER_OWNER, QString(), false}, {UserRole::CENTER_ADMIN, QStringLiteral("  "), false},
        {UserRole::SUPER_ADMIN, QString(), true},   {UserRole::SUPER_ADMIN, center, true},
        {UserRole::GROUP_ADMIN, center, false},     {UserRole::BRANCH_MANAGER, center, false},
        {UserRole::TEACHER, center, false},         {UserRole::ACCOUNTANT, center, false},
        {UserRole::STAFF, center, false},
    };
    for (const Case& c : cases) {
        // Only the role and the center are set, so the expected answers rest on these two alone.
        ActorScope actor;
        actor.role = c.role;
        actor.center_id = c.center_id;
        EXPECT_EQ(BackupService().can_backup(actor), c.allowed) << role_value(c.role).toStdString();
    }
}
