/*
 * Makes two students conflict between the local store and the server, then settles one conflict
 * each way through the dialog's buttons. SetUp does the work in a fixed order: rows on the server,
 * a first sync, edits in local mode, different edits on the server, a second sync. The test then
 * reads the dialog's table and checks the result in the server's collection, not in the local
 * copy.
 */
#include "views/local_changes_dialog.h"

#include "core/document_helpers.h"
#include "db/connection.h"
#include "db/local/sqlite_store.h"
#include "repositories/student_repository.h"
#include "services/sqlite_sync_service.h"
#include "support/object_ids.h"
#include "support/server_fixture.h"
#include "sync/data_version.h"
#include "widgets/message_box.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

// The dialog of changes made offline that the server moved past: one line per
// differing field, and the row's buttons make the choice.
class LocalChangesDialogTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        center = add_center(QStringLiteral("Trung tâm Ánh Dương"));
        owner = add_user(QStringLiteral("chu_a"), UserRole::CENTER_OWNER, center);
        for (const QString& name : {QStringLiteral("Nguyễn Minh Khôi"), QStringLiteral("Lê Thị Bảo Ngân")}) {
            // The id is made here so that later steps can address the same row both locally and on
            // the server.
            Document student{{QStringLiteral("_id"), new_id()},
                             {QStringLiteral("center_id"), oid(center)},
                             {QStringLiteral("full_name"), name},
                             {QStringLiteral("phone"), QStringLiteral("0903112358")},
                             {QStringLiteral("address"), QStringLiteral("12 Trần Hưng Đạo")}};
            server_collection(QStringLiteral("students"))->insert_one(student);
            // Keeps the values as first inserted; later edits do not touch this list. Index 0 is
            // Khôi and index 1 is Ngân, which the test relies on.
            students.push_back(student);
        }
        set_server_version(center, 3);
        sign_in(QStringLiteral("chu_a"));
        // Brings the rows into the local store, where the offline updates below need to find them.
        ASSERT_TRUE(SqliteSyncService().sync_center(center).ok);

        // Offline, both students change; online meanwhile, so do the server's.
        set_runtime_mode(RuntimeMode::LOCAL_SQLITE);
        for (const Document& student : students)
            ASSERT_TRUE(StudentRepository().update(
                student[u"_id"].text(),
                Document{{QStringLiteral("phone"), QStringLiteral("0977450120")},
                         {QStringLiteral("address"), QStringLiteral("88 Lý Tự Trọng")}}));
        set_runtime_mode(RuntimeMode::ONLINE);
        // Written straight to the collection, to the same two fields but with other values, so
        // both fields of both students differ.
        for (const Document& student : students)
            server_collection(QStringLiteral("students"))
                ->update_one(Document{{QStringLiteral("_id"), student[u"_id"]}},
                             Document{{QStringLiteral("$set"),
                                       Document{{QStringLiteral("phone"), QStringLiteral("0909338664")},
                                                {QStringLiteral("address"), QStringLiteral("5 Lê Lợi")}}}});
        // Conflicts do not make the sync fail: it reports ok and leaves them for the dialog.
        ASSERT_TRUE(SqliteSyncService().sync_center(center).ok);
    }
    // Expects the student to exist on the server, as the found document is read without a check.
    QString server_phone(int i) {
        return server_collection(QStringLiteral("students"))
            ->find_one(Document{{QStringLiteral("_id"), students[size_t(i)][u"_id"]}})
            ->value(u"phone")
            .text();
    }
    // Finds a button by object name in the cell of column 5. Gives null when the cell has no
    // widget or no such button, so callers assert before clicking.
    QPushButton* row_button(QTableWidget* table, int row, const QString& name) {
        QWidget* cell = table->cellWidget(row, 5);
        return cell ? cell->findChild<QPushButton*>(name) : nullptr;
    }

    QString center;
    QString owner;
    std::vector<Document> students;
};

TEST_F(LocalChangesDialogTest, ListsEachFieldAndTheButtonsSendOrDrop) {
    const ActorScope actor{UserRole::CENTER_OWNER, center, {}, owner};
    LocalChangesDialog dialog(actor, center);
    ASSERT_EQ(dialog.change_count(), 2);
    QTableWidget* table = dialog.table();
    ASSERT_EQ(table->rowCount(), 4) << "two fields for each change";
    // Phone and address of one student take rows 0 and 1, joined in the first column; the other
    // student has rows 2 and 3.
    EXPECT_EQ(table->rowSpan(0, 0), 2);
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("Số điện thoại"));
    // Column 3 holds the offline value and column 4 the server's.
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("0977450120"));
    EXPECT_EQ(table->item(0, 4)->text(), QStringLiteral("0909338664"));
    EXPECT_TRUE(table->item(0, 1)->text().startsWith(QStringLiteral("Người dùng chu_a")));

    // Read before the click, because sending removes this student's rows. The test does not assume
    // which student is listed first.
    const QString first_name = table->item(0, 0)->text();
    QPushButton* send = row_button(table, 0, QStringLiteral("sendLocalChange"));
    ASSERT_TRUE(send);
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_EQ(dialog.change_count(), 1);
    // Turns the name into an index of students; the one left over is then 1 - sent.
    const int sent = first_name.contains(QStringLiteral("Khôi")) ? 0 : 1;
    EXPECT_EQ(server_phone(sent), QStringLiteral("0977450120"));

    // Dropping asks for confirmation, so the answer is queued before the click.
    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    // With the sent change gone, the remaining one has moved up to row 0. The button has to be
    // looked up again, as the earlier row is no longer there.
    QPushButton* drop = row_button(table, 0, QStringLiteral("dropLocalChange"));
    ASSERT_TRUE(drop);
    QTest::mouseClick(drop, Qt::LeftButton);
    EXPECT_EQ(dialog.change_count(), 0);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(server_phone(1 - sent), QStringLiteral("0909338664")) << "dropped: the server's stays";
}
