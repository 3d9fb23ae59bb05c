/*
 * Checks how ExpenseService creates, lists and deletes expenses, and what each role may do with
 * them. Most expenses go in through the service under an actor's scope, so its validation and
 * audit entries are exercised on the way; the range test inserts its bulk directly. Lists are
 * compared by title in order, which also pins the sorting. The suite runs once on the server store
 * and once on the local copy.
 */
#include "services/expense_service.h"

#include "models/expense.h"
#include "services/classroom_fixture.h"
#include "support/collections.h"

namespace {

// Keeps the order of the list, so comparing titles checks the sorting as well as the contents.
QStringList titles(const std::vector<Document>& expenses) {
    QStringList out;
    for (const Document& expense : expenses)
        out << expense.string(u"title");
    return out;
}

}  // namespace

// The rules with the expenses on the server stand-in and in the local copy.
class ExpenseServiceTest : public ClassroomServiceTest, public ::testing::WithParamInterface<bool> {
protected:
    bool use_local_store() const override { return GetParam(); }

    // Creates an expense through the service and returns its id; without an actor the owner
    // creates it. A refusal fails the test but does not stop it, and the id is then empty.
    QString add(const char* date, const char* title, const Value& amount = 100000, Array payroll = {},
                const ActorScope* actor = nullptr) {
        ExpenseData data;
        data.expense_date = QString::fromUtf8(date);
        data.title = QString::fromUtf8(title);
        data.amount = amount;
        data.payroll_items = std::move(payroll);
        const ServiceResult result = expenses.create_expense(actor ? *actor : owner(), data);
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        return result.id.value_or(QString());
    }

    // Matches the whole action text, so the title and the amount inside it are checked too.
    qint64 audits(const QString& action) {
        return store(QStringLiteral("audit_logs"))->count_documents(Document{{"action", action}});
    }

    ActorScope group_admin() const { return {UserRole::GROUP_ADMIN, center, {}, user_id}; }

    ExpenseService expenses;
};

TEST_P(ExpenseServiceTest, CreatingStoresThePayrollSumAndRefusesBadDates) {
    // The amount passed is 0 and the payroll decides: 8000000 of salary plus a bonus given as the
    // text "500000" makes 8500000. The audit entry below carries this sum as well.
    const QString id =
        add("05-03-2025", "Lương tháng 3", 0,
            Array{Document{{"kind", "teacher"}, {"full_name", "Nguyễn Văn An"}, {"salary", 8000000}},
                  Document{{"full_name", "Thưởng"}, {"bonus", "500000"}}});
    const std::optional<Document> stored = expenses.get_expense(owner(), id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value(u"amount").as_int(), 8500000);
    // Year and month are stored as numbers taken from the date text, here written with dashes.
    EXPECT_EQ(stored->value(u"year"), Value(2025));
    EXPECT_EQ(stored->value(u"month"), Value(3));
    EXPECT_EQ(stored->string(u"created_by"), user_id);
    EXPECT_EQ(audits(QStringLiteral("Thêm chi phí: Lương tháng 3 (8500000)")), 1);

    // A day that does not exist, a year-first date and a two-digit year are refused with one
    // message.
    for (const char* date : {"31/02/2025", "2025-03-05", "", "05/03/25"}) {
        ExpenseData data;
        data.expense_date = QString::fromUtf8(date);
        data.title = QStringLiteral("Điện");
        data.amount = 1000;
        EXPECT_EQ(expenses.create_expense(owner(), data).message,
                  QStringLiteral("Ngày chi không hợp lệ (dd/MM/yyyy)."))
            << date;
    }
    ExpenseData no_amount;
    no_amount.expense_date = QStringLiteral("01/03/2025");
    no_amount.title = QStringLiteral("Điện");
    // Text with a thousands separator is not read as 1000; it is refused like an amount of 0.
    no_amount.amount = QStringLiteral("1,000");
    EXPECT_EQ(expenses.create_expense(owner(), no_amount).message, QStringLiteral("Số tiền phải lớn hơn 0."));
    // The same bad amount, yet the missing center is reported: that check comes before the amount.
    EXPECT_EQ(expenses.create_expense({UserRole::CENTER_OWNER, {}, {}, user_id}, no_amount).message,
              QStringLiteral("Không xác định được cơ sở."));
    // Only the payroll expense was stored, so the refused attempts left nothing behind.
    EXPECT_EQ(store(EXPENSES)->count_documents({}), 1);
}

TEST_P(ExpenseServiceTest, ListsByMonthRangeDayAndKeyword) {
    // The dates mix years, months and the spellings 05/03 and 5/3, so that each filter below
    // leaves out something a looser one would let through.
    add("05/03/2025", "Điện tháng 3");
    add("5/3/2024", "Điện tháng 3 năm trước");
    add("20/11/2024", "Thuê nhà tháng 11");
    add("01/02/2025", "Văn phòng phẩm");
    add("15/04/2025", "Quảng cáo");
    add("10/12/2023", "Lương tháng 12", 0, Array{Document{{"full_name", "Trần Thị Bích"}, {"salary", 1000}}});

    const auto list = [&](ExpenseListOptions options) {
        return titles(expenses.list_expenses(owner(), options));
    };
    // The date text sorts descending, so the day comes first.
    EXPECT_EQ(list({.month = 3}), (QStringList{"Điện tháng 3 năm trước", "Điện tháng 3"}));
    EXPECT_EQ(list({.year = 2025, .month = 3}), QStringList{"Điện tháng 3"});
    // Once a range is given, year 2099 and month 1 are ignored. The range crosses New Year, so
    // comparing months without their year would miss November 2024 to February 2025.
    EXPECT_EQ(
        list({.year = 2099, .month = 1, .from_year = 2024, .from_month = 11, .to_year = 2025, .to_month = 2}),
        (QStringList{"Thuê nhà tháng 11", "Văn phòng phẩm"}));
    // Without a month the end covers the whole of 2024, and without a start the range reaches back
    // to 2023.
    EXPECT_EQ(list({.to_year = 2024}),
              (QStringList{"Điện tháng 3 năm trước", "Thuê nhà tháng 11", "Lương tháng 12"}));
    // The day is compared as a number, so 5 finds both "05/03/2025" and "5/3/2024".
    EXPECT_EQ(list({.day = 5}), (QStringList{"Điện tháng 3 năm trước", "Điện tháng 3"}));
    // The keyword is trimmed and matched without regard to case, and it also searches the names in
    // the payroll: the title here does not contain it. The next check finds an expense by part of
    // its date text.
    EXPECT_EQ(list({.keyword = QStringLiteral("  thị BÍCH ")}), QStringList{"Lương tháng 12"});
    EXPECT_EQ(list({.keyword = QStringLiteral("11/2024")}), QStringList{"Thuê nhà tháng 11"});
    EXPECT_TRUE(expenses.list_expenses({UserRole::CENTER_OWNER, {}, {}, user_id}).empty());
}

// Exports read a range: its months come whole, however many expenses other
// years hold and however many fall inside it.
TEST_P(ExpenseServiceTest, RangeReadsEveryExpenseOfItsMonths) {
    // Both flood dates sort above 01/03/2025 as text, so the expense added last comes at the very
    // end. A limit of 1000 on the range would cut off exactly that one.
    std::vector<Document> flood;
    for (const char* date : {"31/12/2026", "31/03/2025"})
        for (int i = 0; i < 1000; ++i)
            flood.push_back(build_expense_doc(
                center,
                {.expense_date = QString::fromUtf8(date), .title = QStringLiteral("Khác"), .amount = 1}));
    store(EXPENSES)->insert_many(flood);
    add("01/03/2025", "Trong kỳ");

    const std::vector<Document> march =
        expenses.list_expenses(owner(), {.from_year = 2025, .from_month = 3, .to_year = 2025, .to_month = 3});
    // The 1000 expenses of 31 March plus the one of 1 March; the 1000 of December 2026 stay out.
    ASSERT_EQ(march.size(), 1001u);
    EXPECT_EQ(march.back().string(u"title"), QStringLiteral("Trong kỳ"));
    // The screen's month list keeps its cap.
    EXPECT_EQ(expenses.list_expenses(owner(), {.year = 2025, .month = 3}).size(), 1000u);
}

TEST_P(ExpenseServiceTest, DeletingHidesFromListsButNotFromGet) {
    const QString id = add("05/03/2025", "Điện");
    // The owner's expense carries no campus, while the manager's belongs to campus A. The manager
    // may therefore neither see nor delete the first, but may do both with the second.
    const ActorScope manager{UserRole::BRANCH_MANAGER, center, campus_a, user_id};
    const QString campus_expense = add("06/03/2025", "Nước", 5000, {}, &manager);

    EXPECT_EQ(titles(expenses.list_expenses(group_admin())), (QStringList{"Nước", "Điện"}));
    EXPECT_EQ(expenses
                  .create_expense(group_admin(), {.expense_date = QStringLiteral("05/03/2025"),
                                                  .title = QStringLiteral("X"),
                                                  .amount = 5})
                  .message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được thêm chi phí."));
    EXPECT_EQ(expenses.delete_expense(group_admin(), id).message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được xóa chi phí."));
    EXPECT_EQ(expenses.delete_expense(manager, id).message,
              QStringLiteral("Không có quyền xóa khoản chi này."));
    // An owner of another center is told that the expense does not exist, while the manager of the
    // same center is told that the right is missing.
    EXPECT_EQ(expenses.delete_expense({UserRole::CENTER_OWNER, other_center, {}, user_id}, id).message,
              QStringLiteral("Không tìm thấy khoản chi."));
    EXPECT_FALSE(expenses.get_expense({UserRole::CENTER_OWNER, other_center, {}, user_id}, id));
    EXPECT_FALSE(expenses.get_expense(manager, id));
    EXPECT_EQ(titles(expenses.list_expenses(manager)), QStringList{"Nước"});

    const ServiceResult deleted = expenses.delete_expense(owner(), id);
    EXPECT_TRUE(deleted.ok);
    EXPECT_EQ(deleted.message, QStringLiteral("Đã xóa khoản chi."));
    EXPECT_EQ(audits(QStringLiteral("Xóa chi phí: Điện")), 1);
    EXPECT_EQ(titles(expenses.list_expenses(owner())), QStringList{"Nước"});
    // Deleting only sets is_active to false. The lists leave the expense out, but it can still be
    // read by its id.
    const std::optional<Document> kept = expenses.get_expense(owner(), id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->value(u"is_active"), Value(false));
    EXPECT_TRUE(expenses.delete_expense(manager, campus_expense).ok);
}

// The parameter goes to use_local_store, and the generated name shows which store a failing run
// used.
INSTANTIATE_TEST_SUITE_P(Stores, ExpenseServiceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LocalCopy" : "Server";
                         });
