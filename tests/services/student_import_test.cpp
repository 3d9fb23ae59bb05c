/*
 * Runs import_student_rows against the server fixture and checks both the returned
 * StudentImportRun and what ends up in the students and classrooms collections. Items go in with a
 * file key and a sheet row number; each valid one becomes a student who joins the listed classes,
 * and a repeated run recognises rows it has already imported. Several tests stop a run through its
 * progress callback and start it again with the same items. A separate test checks how the file
 * key follows the contents of the rows.
 */
#include "services/student_import.h"

#include "core/document_helpers.h"
#include "models/classroom.h"
#include "services/classroom_service.h"
#include "services/student_service.h"
#include "support/collections.h"
#include "support/counting_database.h"
#include "support/seams.h"
#include "support/server_fixture.h"

#include <QSet>

#include <map>

#include <gtest/gtest.h>

namespace {

// Builds an item as if read from a sheet. All the items it makes share one file key, so repeating
// the same items counts as running the same file again; a test that needs a second file must
// change file_key itself.
StudentImportItem import_item(int excel_row, const QString& name, const QString& dob = {},
                              const QString& phone = {}, const QStringList& class_ids = {}) {
    StudentImportItem result;
    result.row.excel_row = excel_row;
    // Each header column gets an empty text first, so a row holds the full set of fields even
    // where the test gives no value.
    for (const StudentImportColumn& column : student_import::HEADERS)
        result.row.values.insert(column.field, QString());
    result.row.values["full_name"] = name;
    result.row.values["date_of_birth"] = dob;
    result.row.values["contact_phone"] = phone;
    result.row.values["pipeline_status"] = QStringLiteral("potential");
    // The error is put on the row here, as nothing in this helper validates it. The import refuses
    // such a row and hands this text back as the row's message.
    if (name.isEmpty())
        result.row.errors << QStringLiteral("Thiếu Họ tên *.");
    result.class_ids = class_ids;
    result.file_key = QStringLiteral("tep-1");
    return result;
}

}  // namespace

// Gives each test one center, one class and four items for sheet rows 3 to 6. Row 4 has no name
// and is refused, so a full run creates 3 students. Rows 3 and 6 list the class, so 2 are
// enrolled. Rows 3 and 5 share name and birth date and differ in phone.
class StudentImportRunTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        center = add_center(QStringLiteral("Trung tâm Sao Mai"));
        Document classroom = build_classroom_doc(center, QStringLiteral("Toán 6"), 4, 2026);
        const ObjectId id = new_id();
        // Choosing the id before the insert lets class_id be kept for the items below, which must
        // name a class that exists.
        classroom.set(QStringLiteral("_id"), id);
        server_collection(QStringLiteral("classrooms"))->insert_one(classroom);
        class_id = id.hex();
        items = {import_item(3, "Lê An", "12/03/2015", "0912345678", {class_id}),
                 import_item(4, "", "01/01/2015"), import_item(5, "Lê An", "12/03/2015", "0987654321"),
                 import_item(6, "Trần Bình", {}, {}, {class_id})};
    }

    ActorScope owner() const { return {UserRole::CENTER_OWNER, center, {}, user_id}; }
    qint64 students() { return server_collection(STUDENTS)->count_documents({}); }
    // Reads the class afresh on each call, so it shows the state after the latest run. The results
    // are dereferenced unchecked, so class_id must be the hex id of a stored class, as SetUp
    // leaves it.
    Array roster() {
        return server_collection(QStringLiteral("classrooms"))
            ->find_one(Document{{"_id", *to_object_id(QStringView(class_id))}})
            ->value(u"student_ids")
            .as_array();
    }

    StudentService student_service;
    ClassroomService classroom_service;
    QString center;
    QString class_id;
    std::vector<StudentImportItem> items;
};

TEST_F(StudentImportRunTest, CreatesValidRowsAndJoinsTheirClasses) {
    // The callback is called once with 0 before the first row and once after each row, the refused
    // one included. Four rows therefore give five steps, from 0 of 4 to 4 of 4.
    std::vector<std::pair<qint64, qint64>> steps;
    const StudentImportRun run = import_student_rows(owner(), student_service, classroom_service, items,
                                                     [&](qint64 done, qint64 total) {
                                                         steps.emplace_back(done, total);
                                                         return true;
                                                     });
    EXPECT_FALSE(run.cancelled);
    EXPECT_EQ(run.created, 3);
    EXPECT_EQ(run.enrolled, 2);
    // Refused rows keep their place in the result, so run.rows[i] belongs to items[i]. The size is
    // asserted first because the checks below index into it.
    ASSERT_EQ(run.rows.size(), 4u);
    EXPECT_TRUE(run.rows[0].imported);
    EXPECT_EQ(run.rows[0].joined_class_ids, QStringList{class_id});
    EXPECT_FALSE(run.rows[1].imported);
    EXPECT_EQ(run.rows[1].message, "Thiếu Họ tên *.");
    // The same name with another phone is another student.
    EXPECT_TRUE(run.rows[2].imported);
    EXPECT_NE(run.rows[2].student_id, run.rows[0].student_id);
    EXPECT_EQ(students(), 3);
    EXPECT_EQ(roster().size(), 2u);
    EXPECT_EQ(steps, (std::vector<std::pair<qint64, qint64>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
}

TEST_F(StudentImportRunTest, RestartAfterCancelSkipsRowsAlreadyImported) {
    // Returning false stops the run. The callback says true at 0 and false at 1, so the first row
    // is finished and the result holds that row alone.
    const StudentImportRun first = import_student_rows(owner(), student_service, classroom_service, items,
                                                       [](qint64 done, qint64) { return done < 1; });
    EXPECT_TRUE(first.cancelled);
    EXPECT_EQ(first.created, 1);
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(students(), 1);

    // Without a callback the run goes through all four items: row 3 is found again, row 4 is
    // refused again, and rows 5 and 6 are created, which makes 2 new and 3 in total.
    const StudentImportRun again = import_student_rows(owner(), student_service, classroom_service, items);
    EXPECT_FALSE(again.cancelled);
    EXPECT_EQ(again.created, 2);
    ASSERT_EQ(again.rows.size(), 4u);
    EXPECT_FALSE(again.rows[0].imported);
    EXPECT_TRUE(again.rows[0].already_imported);
    EXPECT_EQ(again.rows[0].student_id, first.rows[0].student_id);
    // Its class is joined once, however often the row is run.
    EXPECT_EQ(again.rows[0].joined_class_ids, QStringList{class_id});
    EXPECT_EQ(students(), 3);
    EXPECT_EQ(roster().size(), 2u);

    // A third run over the whole file creates nothing.
    EXPECT_EQ(import_student_rows(owner(), student_service, classroom_service, items).created, 0);
    EXPECT_EQ(students(), 3);
}

TEST_F(StudentImportRunTest, NamesakesAreNeverMerged) {
    // A child already on file under the name alone, in no class.
    const QString existing =
        *student_service.create_student(owner(), Document{{"full_name", QStringLiteral("Nguyễn Văn An")}}).id;
    // With a second class, each of the two new namesakes can be traced through the roster of its
    // own class.
    Document other_class = build_classroom_doc(center, QStringLiteral("Văn 6"), 4, 2026);
    const ObjectId literature = new_id();
    other_class.set(QStringLiteral("_id"), literature);
    server_collection(QStringLiteral("classrooms"))->insert_one(other_class);

    // Two rows of one file that carry nothing but the same name, in two classes.
    const std::vector<StudentImportItem> namesakes{
        import_item(3, "Nguyễn Văn An", {}, {}, {class_id}),
        import_item(4, "Nguyễn Văn An", {}, {}, {literature.hex()})};
    const StudentImportRun run = import_student_rows(owner(), student_service, classroom_service, namesakes);
    EXPECT_EQ(run.created, 2);
    ASSERT_EQ(run.rows.size(), 2u);
    EXPECT_TRUE(run.rows[0].imported);
    EXPECT_TRUE(run.rows[1].imported);
    EXPECT_FALSE(run.rows[1].already_imported);
    const QStringList ids{run.rows[0].student_id, run.rows[1].student_id, existing};
    // A set drops duplicates, so a size of 3 proves that the two new students and the one on file
    // all have different ids.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 3);
    EXPECT_EQ(students(), 3);
    // Each row's class went to its own child; the namesake on file joined none.
    EXPECT_EQ(roster(), Array{*to_object_id(QStringView(run.rows[0].student_id))});
    EXPECT_EQ(server_collection(QStringLiteral("classrooms"))
                  ->find_one(Document{{"_id", literature}})
                  ->value(u"student_ids")
                  .as_array(),
              Array{*to_object_id(QStringView(run.rows[1].student_id))});
    EXPECT_EQ(server_collection(STUDENTS)
                  ->find_one(Document{{"_id", *to_object_id(QStringView(existing))}})
                  ->value(u"current_class_id"),
              Value());

    // The same rows from another file are other students too.
    std::vector<StudentImportItem> other_file = namesakes;
    // Names, row numbers and classes stay as they were; the file key alone differs. That is enough
    // to make both rows new, taking the total from 3 to 5.
    for (StudentImportItem& row : other_file)
        row.file_key = QStringLiteral("tep-2");
    EXPECT_EQ(import_student_rows(owner(), student_service, classroom_service, other_file).created, 2);
    EXPECT_EQ(students(), 5);
}

// The three rows differ in nothing but their sheet row number, so a restart has to tell them apart
// by it. The first run stops after two, and the second must return the same ids for those and
// create just the third.
TEST_F(StudentImportRunTest, RestartOfNameOnlyRowsCreatesEachOnce) {
    const std::vector<StudentImportItem> namesakes{
        import_item(3, "Nguyễn Văn An"), import_item(4, "Nguyễn Văn An"), import_item(5, "Nguyễn Văn An")};
    const StudentImportRun first = import_student_rows(owner(), student_service, classroom_service, namesakes,
                                                       [](qint64 done, qint64) { return done < 2; });
    EXPECT_TRUE(first.cancelled);
    EXPECT_EQ(first.created, 2);
    const StudentImportRun again =
        import_student_rows(owner(), student_service, classroom_service, namesakes);
    ASSERT_EQ(again.rows.size(), 3u);
    EXPECT_EQ(again.created, 1);
    EXPECT_TRUE(again.rows[0].already_imported);
    EXPECT_EQ(again.rows[0].student_id, first.rows[0].student_id);
    EXPECT_TRUE(again.rows[1].already_imported);
    EXPECT_EQ(again.rows[1].student_id, first.rows[1].student_id);
    EXPECT_TRUE(again.rows[2].imported);
    EXPECT_EQ(students(), 3);
}

// Whether a row was imported before is known from one read of the file's
// keys, however many rows the file has.
TEST_F(StudentImportRunTest, TheFilesKeysAreReadOnceForTheWholeRun) {
    // Items 0 to 39 stand for sheet rows 3 to 42. The earlier run covers items 0 to 14, which
    // leaves 25 to create.
    std::vector<StudentImportItem> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(import_item(3 + i, QStringLiteral("Học viên %1").arg(i)));
    // An earlier run stopped after 15 rows.
    ASSERT_EQ(import_student_rows(owner(), student_service, classroom_service, rows,
                                  [](qint64 done, qint64) { return done < 15; })
                  .created,
              15);

    std::map<QString, int> reads;
    count_reads(reads);
    // Dropping the current connection makes the run below open a new one, through the client that
    // counts.
    reset_connection_state();
    const StudentImportRun again = import_student_rows(owner(), student_service, classroom_service, rows);
    // The ordinary client is restored before the checks, so that the query made by students() is
    // not added to the counted reads.
    set_database_client_factory({});
    reset_connection_state();

    EXPECT_EQ(again.created, 25);
    ASSERT_EQ(again.rows.size(), 40u);
    // Item 14 is the last one of the earlier run and item 15 the first new one, so the two checks
    // sit on either side of the boundary.
    EXPECT_TRUE(again.rows[14].already_imported);
    EXPECT_TRUE(again.rows[15].imported);
    EXPECT_EQ(students(), 40);
    // A lookup for each row would show here as many reads of the students collection instead of
    // one.
    EXPECT_EQ(reads[STUDENTS], 1);
}

// The key must be equal for equal rows and change with a cell's text, a row's number, the split of
// text between cells or the number of rows. Otherwise a changed file could be taken for one
// already imported, and its rows skipped.
TEST(StudentImportFileKey, FollowsEveryCellOfTheRows) {
    const QList<StudentImportRow> rows{import_item(3, "Lê An").row, import_item(4, "Lê An").row};
    QList<StudentImportRow> edited = rows;
    edited[1].values["contact_phone"] = QStringLiteral("0912345678");
    QList<StudentImportRow> moved = rows;
    moved[1].excel_row = 5;
    // The same texts cut at another place.
    QList<StudentImportRow> shifted = rows;
    // "Lê" and " An" still join to "Lê An", so a key made by running the cell texts together could
    // miss the change.
    shifted[0].values["full_name"] = QStringLiteral("Lê");
    shifted[0].values["guardian_name"] = QStringLiteral(" An");
    const QString key = student_import_file_key(rows);
    // A separate list with the same contents gives the same key, which is what lets a restart find
    // its earlier rows.
    EXPECT_EQ(key, student_import_file_key(QList<StudentImportRow>(rows)));
    EXPECT_NE(key, student_import_file_key(edited));
    EXPECT_NE(key, student_import_file_key(moved));
    EXPECT_NE(key, student_import_file_key(shifted));
    EXPECT_NE(key, student_import_file_key({rows[0]}));
}

// A group admin may not add students. The run still goes through all four items and returns
// normally, with the refusal as the message of the row, and nothing is stored.
TEST_F(StudentImportRunTest, RefusalsStayWithTheirRow) {
    const ActorScope admin{UserRole::GROUP_ADMIN, center, {}, user_id};
    const StudentImportRun run = import_student_rows(admin, student_service, classroom_service, items);
    ASSERT_EQ(run.rows.size(), 4u);
    EXPECT_EQ(run.created, 0);
    EXPECT_EQ(run.rows[0].message, "Quản trị tổng chỉ được xem, không được thêm học viên.");
    EXPECT_EQ(students(), 0);
}
