#include "services/student_import.h"

#include "core/document_helpers.h"
#include "models/classroom.h"
#include "services/classroom_service.h"
#include "services/student_service.h"
#include "support/server_fixture.h"

#include <gtest/gtest.h>

namespace {

const QString STUDENTS = QStringLiteral("students");

StudentImportItem item(int excel_row, const QString& name, const QString& dob = {}, const QString& phone = {},
                       const QStringList& class_ids = {}) {
    StudentImportItem result;
    result.row.excel_row = excel_row;
    for (const StudentImportColumn& column : student_import::HEADERS)
        result.row.values.insert(column.field, QString());
    result.row.values["full_name"] = name;
    result.row.values["date_of_birth"] = dob;
    result.row.values["contact_phone"] = phone;
    result.row.values["pipeline_status"] = QStringLiteral("potential");
    if (name.isEmpty())
        result.row.errors << QStringLiteral("Thiếu Họ tên *.");
    result.class_ids = class_ids;
    return result;
}

}  // namespace

class StudentImportRunTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        center = add_center(QStringLiteral("Trung tâm Sao Mai"));
        Document classroom = build_classroom_doc(center, QStringLiteral("Toán 6"), 4, 2026);
        const ObjectId id = new_id();
        classroom.set(QStringLiteral("_id"), id);
        server_collection(QStringLiteral("classrooms"))->insert_one(classroom);
        class_id = id.hex();
        items = {item(3, "Lê An", "12/03/2015", "0912345678", {class_id}), item(4, "", "01/01/2015"),
                 item(5, "Lê An", "12/03/2015", "0987654321"), item(6, "Trần Bình", {}, {}, {class_id})};
    }

    ActorScope owner() const { return {UserRole::CENTER_OWNER, center, {}, user_id}; }
    qint64 students() { return server_collection(STUDENTS)->count_documents({}); }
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
    std::vector<std::pair<qint64, qint64>> steps;
    const StudentImportRun run = import_student_rows(owner(), student_service, classroom_service, items,
                                                     [&](qint64 done, qint64 total) {
                                                         steps.emplace_back(done, total);
                                                         return true;
                                                     });
    EXPECT_FALSE(run.cancelled);
    EXPECT_EQ(run.created, 3);
    EXPECT_EQ(run.enrolled, 2);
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
    const StudentImportRun first = import_student_rows(owner(), student_service, classroom_service, items,
                                                       [](qint64 done, qint64) { return done < 1; });
    EXPECT_TRUE(first.cancelled);
    EXPECT_EQ(first.created, 1);
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(students(), 1);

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

TEST_F(StudentImportRunTest, RefusalsStayWithTheirRow) {
    const ActorScope admin{UserRole::GROUP_ADMIN, center, {}, user_id};
    const StudentImportRun run = import_student_rows(admin, student_service, classroom_service, items);
    ASSERT_EQ(run.rows.size(), 4u);
    EXPECT_EQ(run.created, 0);
    EXPECT_EQ(run.rows[0].message, "Quản trị tổng chỉ được xem, không được thêm học viên.");
    EXPECT_EQ(students(), 0);
}
