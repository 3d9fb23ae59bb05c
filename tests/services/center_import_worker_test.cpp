/*
 * Checks the background import of centers and the text that reports its result. The worker creates
 * one center per row on its own thread and signals after each, and a cancel request takes effect
 * between rows. The caller waits for the thread to end, takes the outcome, and turns it into a
 * message with the accounts made and a limited list of errors.
 */
#include "services/center_import_worker.h"

#include "support/server_fixture.h"

#include <gtest/gtest.h>

namespace {

// Fills just the center name and the administrator's user name; the other columns are present but
// empty, so the tests also show that these two are enough.
CenterImportRow valid_row(int excel_row, const QString& name, const QString& username) {
    CenterImportRow row;
    row.excel_row = excel_row;
    row.values = {{"name", name}, {"address", ""},         {"email", ""},
                  {"phone", ""},  {"admin_full_name", ""}, {"admin_username", username}};
    return row;
}

class CenterImportWorkerTest : public ServerTest {
protected:
    const CenterActor operator_actor{user_id, QStringLiteral("Quản trị"), UserRole::SUPER_ADMIN, {}};
};

TEST_F(CenterImportWorkerTest, StopsBetweenRowsWhenCancelled) {
    const QList<CenterImportRow> rows{valid_row(2, "Hoa Sen", "hoasen"), valid_row(3, "Sao Mai", "saomai"),
                                      valid_row(5, "Bình Minh", "binhminh")};
    CenterImportWorker worker(rows, operator_actor);
    // Runs on the worker's thread, after the first row is done.
    QObject::connect(
        &worker, &CenterImportWorker::row_done, &worker,
        [&worker](int done, int) {
            if (done == 1)
                worker.request_cancel();
        },
        Qt::DirectConnection);
    worker.start();
    ASSERT_TRUE(worker.wait(60000));

    // Taken only after wait() has returned, when the worker's thread no longer touches the
    // outcome.
    const CenterImportOutcome outcome = worker.take_outcome();
    EXPECT_EQ(outcome.tried, 1);
    ASSERT_EQ(outcome.created.size(), 1u);
    EXPECT_EQ(outcome.created[0].excel_row, 2);
    EXPECT_EQ(server_collection(QStringLiteral("centers"))->count_documents(), 1);
    // The total is the number of rows tried, not the three handed over, so a cancelled run reads
    // 1/1.
    EXPECT_EQ(compose_center_import_result(outcome).section(u'\n', 0, 0),
              QStringLiteral("Đã tạo 1/1 trung tâm."));
}

TEST_F(CenterImportWorkerTest, ResultListsEightErrorsAndCountsTheRest) {
    CenterImportOutcome outcome;
    outcome.tried = 12;
    outcome.created.push_back({4, "hoasen", "Abc123xyz9"});
    // Eleven errors for rows 5 to 15, which with the one created center make up the 12 tried.
    // Eight are listed, so the closing line counts 11 - 8 = 3.
    for (int i = 0; i < 11; ++i)
        outcome.errors << QStringLiteral("Dòng %1: Tên đăng nhập admin đã tồn tại.").arg(i + 5);
    EXPECT_EQ(compose_center_import_result(outcome),
              QStringLiteral("Đã tạo 1/12 trung tâm.\n\n"
                             "Dòng 4 · Tên đăng nhập: hoasen · Mật khẩu: Abc123xyz9\n\n"
                             "Lỗi:\n") +
                  outcome.errors.mid(0, 8).join(u'\n') + QStringLiteral("\n… và 3 lỗi khác"));

    // Exactly eight errors is the boundary: all of them fit and no closing line may follow.
    outcome.errors = outcome.errors.mid(0, 8);
    EXPECT_FALSE(compose_center_import_result(outcome).contains(QStringLiteral("lỗi khác")));
}

}  // namespace
