/*
 * Posts receipts, issues and product edits through InventoryService, then reads the stored
 * documents back to check quantities, prices, messages and audit entries. The fixture's helpers
 * seed products and post forms as the center's owner unless another actor is passed, and reads
 * made with them go to the store directly, past the service's own scope rules. A bool parameter
 * picks the store, so one test body covers both; the undo tests at the end run with false alone
 * because they rest on write faults raised by the file server. Those faults outlive a test that
 * stops early, so teardown clears them before the base fixture does its own work.
 */
#include "services/inventory_service.h"

#include "core/errors.h"
#include "db/local/sqlite_store.h"
#include "models/stock.h"
#include "services/classroom_fixture.h"
#include "support/collections.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace {

StockLineInput line_by_id(const QString& id, const Value& quantity, const Value& price = 0,
                          const char* unit = "") {
    // product_name is left out and so stays empty: the service has the id alone to go by.
    // Designated initializers must follow the order in which StockLineInput declares its fields.
    return {.product_id = id, .unit = QString::fromUtf8(unit), .quantity = quantity, .unit_price = price};
}

// Leaves the id and the unit empty, which makes a receipt look the product up by its trimmed name
// and create it when the name is unknown. An issue refuses such a line.
StockLineInput by_name(const char* name, const Value& quantity, const Value& price = 0) {
    return {.product_name = QString::fromUtf8(name), .quantity = quantity, .unit_price = price};
}

}  // namespace

// The rules with the stock on the server stand-in and in the local copy.
class InventoryServiceTest : public ClassroomServiceTest, public ::testing::WithParamInterface<bool> {
protected:
    bool use_local_store() const override { return GetParam(); }

    // The faults go first, so a refused connection or an armed write failure left by a test that
    // stopped at an ASSERT cannot hit the base teardown.
    void TearDown() override {
        FileServerFaults::clear();
        ClassroomServiceTest::TearDown();
    }

    // Seeds one product through the service and returns its id, or an empty string when creation
    // was refused. The check is an EXPECT because an ASSERT returns void and cannot stand in a
    // function that returns a value.
    QString product(const char* name, qint64 quantity, qint64 price = 1000, const char* unit = "cái",
                    const ActorScope* actor = nullptr) {
        const ServiceResult result =
            stock.create_product(actor ? *actor : owner(), {.name = QString::fromUtf8(name),
                                                            .unit = QString::fromUtf8(unit),
                                                            .quantity = Value(quantity),
                                                            .unit_price = Value(price)});
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        return result.id.value_or(QString());
    }

    // A missing product comes back as an empty document, so the caller's comparison fails instead
    // of an empty optional being read. The id itself must parse, since its conversion is
    // dereferenced without a check.
    Document stored(const QString& id) {
        return store(PRODUCTS)
            ->find_one(Document{{"_id", *to_object_id(QStringView(id))}})
            .value_or(Document{});
    }
    // Reads past the service, so it also works for a deleted product and for one on a campus the
    // actor cannot see.
    qint64 on_hand(const QString& id) { return stored(id).value(u"quantity").as_int(); }

    // The supplier carries outer spaces on purpose: the stored receipt and the audit text are
    // expected to show it trimmed.
    ServiceResult receive(std::vector<StockLineInput> lines, const ActorScope* actor = nullptr) {
        return stock.create_receipt(actor ? *actor : owner(),
                                    {.supplier = " Nhà sách ", .receipt_date = "01/03/2025", .lines = lines});
    }

    // Gives no payment method, which the service accepts. Tests that need a method or an issue
    // code call create_issue themselves.
    ServiceResult issue(std::vector<StockLineInput> lines, const ActorScope* actor = nullptr) {
        return stock.create_issue(actor ? *actor : owner(),
                                  {.recipient = "Lớp A", .issue_date = "02/03/2025", .lines = lines});
    }

    // Matches the whole action text, so a changed count, date or name in the entry makes the
    // result 0.
    qint64 audits(const QString& action) {
        return store(QStringLiteral("audit_logs"))->count_documents(Document{{"action", action}});
    }

    InventoryService stock;
};

// The four lines cover two products, each met twice, so later lines must build on what earlier
// ones did. Pens go 5 + 2 + 2 = 9 and notebooks 10 + 1 = 11.
TEST_P(InventoryServiceTest, AReceiptAddsStockAndCreatesUnknownProducts) {
    const QString pen = product("Bút", 5, 3000);
    // The first line creates the unknown notebook under its trimmed name, and the third has to
    // find that same product rather than create a second one. The prices of 0 stand for lines
    // without a price.
    const ServiceResult result = receive({by_name(" Vở ", 10, 5000), line_by_id(pen, 2, 0),
                                          by_name("Vở", 1, 0), line_by_id(pen, "1.5", 3500)});
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    // Counts receipt lines, not distinct products: 4 lines for 2 products. An issue merges its
    // lines first and counts what is left.
    EXPECT_EQ(result.message, QStringLiteral("Đã nhập kho 4 sản phẩm."));

    const std::optional<Document> notebook = store(PRODUCTS)->find_one(
        Document{{"name", "Vở"}, {"center_id", *to_object_id(QStringView(center))}});
    ASSERT_TRUE(notebook);
    EXPECT_EQ(notebook->value(u"quantity").as_int(), 11);
    // The third line came with price 0, which does not overwrite the 5000 set when the product was
    // created.
    EXPECT_EQ(notebook->value(u"unit_price").as_int(), 5000);
    // 1.5 units round to 2; what was paid stays on the receipt line.
    EXPECT_EQ(on_hand(pen), 9);
    EXPECT_EQ(stored(pen).value(u"unit_price").as_int(), 3000);

    const Document receipt = *store(RECEIPTS)->find_one({});
    const Array lines = receipt.value(u"lines").as_array();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(to_object_id(lines[0].as_document().value(u"product_id")),
              to_object_id(notebook->value(u"_id")));
    // This line was entered by id alone, so the name on the receipt was taken from the product.
    EXPECT_EQ(lines[1].as_document().string(u"product_name"), QStringLiteral("Bút"));
    // A price of 0 on the line stays 0 on the receipt; the product's 3000 is not filled in for it.
    EXPECT_EQ(lines[1].as_document().value(u"line_total").as_int(), 0);
    // 10 × 5000 = 50000 for the notebooks, and 1.5 rounded to 2 × 3500 = 7000 for the pens. The
    // two lines priced 0 add nothing.
    EXPECT_EQ(receipt.value(u"total_amount").as_int(), 50000 + 7000);
    EXPECT_EQ(receipt.string(u"supplier"), QStringLiteral("Nhà sách"));
    // One entry for a name that appears on two lines shows that the product was created once.
    EXPECT_EQ(audits(QStringLiteral("Thêm SP kho: Vở")), 1);
    EXPECT_EQ(audits(QStringLiteral("Nhập kho 01/03/2025: 4 SP — Nhà sách")), 1);
}

// In the first four rows good lines stand before the bad one, so a service that applied lines as
// it read them would leave more than 5 pens, or a product named Mới, behind.
TEST_P(InventoryServiceTest, ARefusedReceiptChangesNoStock) {
    const QString pen = product("Bút", 5);
    // Deleted before the receipts, yet its document and its quantity stay in the store. That is
    // why the product count at the end is 2.
    const QString gone = product("Thước", 5);
    ASSERT_TRUE(stock.delete_product(owner(), gone).ok);
    // Line numbers in the messages count from 1. A quantity of 0.4 rounds to 0 and is refused as
    // not above 0. 4000000000000000000 still fits a signed 64-bit integer, but times 10 it does
    // not, so the line total is refused instead of wrapping around.
    const struct {
        std::vector<StockLineInput> lines;
        const char* message;
    } rows[] = {
        {{line_by_id(pen, 2), by_name("Mới", 1), line_by_id(new_id().hex(), 1)},
         "Dòng 3: không tìm thấy sản phẩm."},
        {{line_by_id(pen, 2), by_name("Mới", 1), line_by_id(gone, 1)}, "Dòng 3: không tìm thấy sản phẩm."},
        {{line_by_id(pen, 2), by_name("Mới", "0.4")}, "Dòng 2: số lượng nhập phải > 0."},
        {{line_by_id(pen, 2), by_name("  ", 1)}, "Dòng 2: chọn hoặc nhập tên sản phẩm."},
        {{by_name("Mới", "4000000000000000000", 10)}, "Dòng 1: thành tiền quá lớn."},
        {{}, "Thêm ít nhất một sản phẩm vào phiếu nhập."},
    };
    // The stock is checked once after the whole loop, so a leak from an earlier row still shows in
    // the final counts.
    for (const auto& row : rows)
        EXPECT_EQ(receive(row.lines).message, QString::fromUtf8(row.message));
    // A date of spaces counts as not given, while a date in another format gets its own message.
    // The line itself is valid in both calls, so the date alone causes the refusal.
    EXPECT_EQ(stock.create_receipt(owner(), {.receipt_date = " ", .lines = {line_by_id(pen, 1)}}).message,
              QStringLiteral("Chọn ngày nhập."));
    EXPECT_EQ(
        stock.create_receipt(owner(), {.receipt_date = "2025-03-01", .lines = {line_by_id(pen, 1)}}).message,
        QStringLiteral("Ngày nhập không hợp lệ (dd/MM/yyyy)."));
    EXPECT_EQ(on_hand(pen), 5);
    EXPECT_EQ(on_hand(gone), 5);
    EXPECT_EQ(store(PRODUCTS)->count_documents({}), 2);
    EXPECT_EQ(store(RECEIPTS)->count_documents({}), 0);
}

// Lines of one product are added up before the stock is checked: 2 + 3 = 5 pens, exactly what is
// on hand, goes through and leaves 0.
TEST_P(InventoryServiceTest, AnIssueMergesLinesAndTakesNoMoreThanIsOnHand) {
    // Created without a unit, so the issue has to find one on its lines and the later shortage
    // message has to do without.
    const QString pen = product("Bút", 5, 1000, "");
    const QString ruler = product("Thước", 4);
    const ServiceResult merged = stock.create_issue(
        owner(), {.recipient = " Lớp A ",
                  .issue_date = "02/03/2025",
                  .payment_method = "cash",
                  .issue_code = " PX01 ",
                  .lines = {line_by_id(pen, 2, 1200), line_by_id(ruler, 1), line_by_id(pen, 3, 0, "hộp")}});
    ASSERT_TRUE(merged.ok) << merged.message.toStdString();
    EXPECT_EQ(merged.message, QStringLiteral("Đã xuất kho 2 sản phẩm cho «Lớp A»."));
    EXPECT_EQ(on_hand(pen), 0);
    EXPECT_EQ(on_hand(ruler), 3);
    const Document posted = *store(ISSUES)->find_one({});
    const Array lines = posted.value(u"lines").as_array();
    ASSERT_EQ(lines.size(), 2);
    // The merged line keeps the place of the product's first line, which puts pens before rulers.
    EXPECT_EQ(lines[0].as_document().value(u"quantity").as_int(), 5);
    // The second pen line has price 0, which leaves the 1200 of the first in place.
    EXPECT_EQ(lines[0].as_document().value(u"unit_price").as_int(), 1200);
    // Neither the product nor its first line has a unit, so the one on the later line is used.
    EXPECT_EQ(lines[0].as_document().string(u"unit"), QStringLiteral("hộp"));
    // The ruler's line gave no unit; this one comes from the product.
    EXPECT_EQ(lines[1].as_document().string(u"unit"), QStringLiteral("cái"));
    // For a cash issue the evidence is the issue code, trimmed.
    EXPECT_EQ(posted.string(u"payment_evidence"), QStringLiteral("PX01"));
    EXPECT_EQ(audits(QStringLiteral("Xuất kho 02/03/2025: 2 SP → Lớp A")), 1);

    // One unit more than on hand: refused, and the other line's stock stays.
    EXPECT_EQ(issue({line_by_id(ruler, 1), line_by_id(pen, 1)}).message,
              QStringLiteral("«Bút» chỉ còn 0 sp trong kho (cần xuất 1)."));
    EXPECT_EQ(issue({line_by_id(ruler, 4)}).message,
              QStringLiteral("«Thước» chỉ còn 3 cái trong kho (cần xuất 4)."));
    EXPECT_EQ(on_hand(ruler), 3);
    EXPECT_EQ(store(ISSUES)->count_documents({}), 1);
}

// Each row breaks one rule and keeps the rest of the form valid, so the message can be put down to
// that rule. The form's own fields come first, then the lines, then the lookup of the product.
TEST_P(InventoryServiceTest, IssueFormsAreCheckedInOrder) {
    const QString pen = product("Bút", 5);
    const QString gone = product("Thước", 5);
    ASSERT_TRUE(stock.delete_product(owner(), gone).ok);
    // A line that would pass, shared by the rows whose fault lies in the form's other fields.
    const std::vector<StockLineInput> one{line_by_id(pen, 1)};
    // 31/02/2025 has the right shape but is no real day, so it is refused like a malformed date.
    // An issue line needs an id: the name of an existing product is not enough, unlike on a
    // receipt.
    const struct {
        IssueData data;
        const char* message;
    } rows[] = {
        {{.recipient = " ", .issue_date = "02/03/2025", .lines = one},
         "Nhập người / đơn vị nhận hàng (xuất cho ai)."},
        {{.recipient = "A", .issue_date = "", .lines = one}, "Chọn ngày xuất."},
        {{.recipient = "A", .issue_date = "31/02/2025", .lines = one},
         "Ngày xuất không hợp lệ (dd/MM/yyyy)."},
        {{.recipient = "A", .issue_date = "02/03/2025", .payment_method = "card", .lines = one},
         "Chọn hình thức: chuyển khoản hoặc tiền mặt."},
        {{.recipient = "A",
          .issue_date = "02/03/2025",
          .payment_method = "cash",
          .issue_code = " ",
          .lines = one},
         "Xuất tiền mặt phải nhập mã phiếu xuất."},
        {{.recipient = "A", .issue_date = "02/03/2025"}, "Chọn ít nhất một sản phẩm để xuất."},
        {{.recipient = "A", .issue_date = "02/03/2025", .lines = {line_by_id(pen, 1), by_name("Bút", 1)}},
         "Dòng 2: chọn sản phẩm trong kho."},
        {{.recipient = "A", .issue_date = "02/03/2025", .lines = {line_by_id(pen, -2)}},
         "Dòng 1: số lượng xuất phải > 0."},
        {{.recipient = "A", .issue_date = "02/03/2025", .lines = {line_by_id(gone, 1)}},
         "Không tìm thấy sản phẩm (id %1)."},
    };
    // Only the last message has a %1 for the deleted product's id. For the others arg leaves the
    // text as it is and Qt logs a warning.
    for (const auto& row : rows)
        EXPECT_EQ(stock.create_issue(owner(), row.data).message, QString::fromUtf8(row.message).arg(gone));
    // The row with quantity -2 would have raised this to 7 had it been subtracted unchecked.
    EXPECT_EQ(on_hand(pen), 5);
    EXPECT_EQ(store(ISSUES)->count_documents({}), 0);

    ASSERT_TRUE(stock
                    .create_issue(owner(), {.recipient = "A",
                                            .issue_date = "02/03/2025",
                                            .payment_method = "transfer",
                                            .issue_code = "PX09",
                                            .lines = one})
                    .ok);
    const Document posted = *store(ISSUES)->find_one({});
    // A code sent along with a transfer is dropped rather than stored, and the evidence names the
    // method instead.
    EXPECT_EQ(posted.string(u"issue_code"), QString());
    EXPECT_EQ(posted.string(u"payment_evidence"), QStringLiteral("Chuyển khoản"));
}

// Both managers share the center and the user id, so the campus alone decides what each of them
// sees.
TEST_P(InventoryServiceTest, ProductsNeedTheInventoryPageAndStayInTheirCampus) {
    const ActorScope manager_a{UserRole::BRANCH_MANAGER, center, campus_a, user_id};
    const ActorScope manager_b{UserRole::BRANCH_MANAGER, center, campus_b, user_id};
    const QString in_a = product("Bút", 5, 1000, "cái", &manager_a);
    // The form named no campus; the product took the manager's.
    EXPECT_EQ(stored(in_a).value(u"branch_id"), Value(*to_object_id(QStringView(campus_a))));
    EXPECT_FALSE(stock.get_product(manager_b, in_a));
    EXPECT_TRUE(stock.list_products(manager_b).empty());
    EXPECT_EQ(stock.list_products(manager_a).size(), 1u);
    // Another campus's product is neither found by name nor by id.
    EXPECT_EQ(receive({by_name("Bút", 1)}, &manager_b).message,
              QStringLiteral("Dòng 1: không tìm thấy sản phẩm."));
    EXPECT_EQ(issue({line_by_id(in_a, 1)}, &manager_b).message,
              QStringLiteral("Không tìm thấy sản phẩm (id %1).").arg(in_a));
    EXPECT_EQ(on_hand(in_a), 5);

    // The group admin belongs to the same center, so the refusals come from the role. Each action
    // words its own: managing products, receiving and issuing.
    const ActorScope group_admin{UserRole::GROUP_ADMIN, center, {}, user_id};
    const ProductData data{.name = "Vở"};
    EXPECT_EQ(stock.create_product(group_admin, data).message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được quản lý kho."));
    EXPECT_EQ(receive({line_by_id(in_a, 1)}, &group_admin).message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được nhập kho."));
    EXPECT_EQ(stock.create_product(teacher(), data).message, QStringLiteral("Không có quyền quản lý kho."));
    // Role and page are both needed: THU_KHO is refused even with the inventory page, STAFF is
    // refused without it, and STAFF with it passes below.
    EXPECT_EQ(stock.create_product(account(Value("THU_KHO"), {"inventory"}), data).message,
              QStringLiteral("Không có quyền quản lý kho."));
    EXPECT_EQ(stock.create_product(account(Value("STAFF"), {"classes"}), data).message,
              QStringLiteral("Không có quyền quản lý kho."));
    EXPECT_EQ(issue({line_by_id(in_a, 1)}, &group_admin).message,
              QStringLiteral("Quản trị tổng chỉ được xem, không được xuất kho."));
    const ActorScope storekeeper = account(Value("STAFF"), {"inventory"});
    EXPECT_TRUE(stock.create_product(storekeeper, data).ok);
    // The same product data was refused four times and accepted once, so a count of 2 shows that
    // the refusals wrote nothing.
    EXPECT_EQ(store(PRODUCTS)->count_documents({}), 2);
}

// Names are compared after trimming but with case kept: "  Bút " collides with "Bút", while "bút"
// may stand beside it.
TEST_P(InventoryServiceTest, ProductNamesAreUniqueAmongActiveProducts) {
    const QString pen = product("Bút", 5, 3000);
    EXPECT_EQ(stock.create_product(owner(), {.name = "  Bút "}).message,
              QStringLiteral("Sản phẩm «Bút» đã tồn tại."));
    EXPECT_TRUE(stock.create_product(owner(), {.name = "bút"}).ok);
    // A rename goes through the same check as a new product.
    EXPECT_EQ(stock.update_product(owner(), pen, {.name = "bút"}).message,
              QStringLiteral("Sản phẩm «bút» đã tồn tại."));
    EXPECT_EQ(stock.create_product(owner(), {.name = " "}).message, QStringLiteral("Nhập tên sản phẩm."));

    // Left-out fields keep the stored name, price and quantity.
    ASSERT_TRUE(stock.update_product(owner(), pen, {.unit = " hộp "}).ok);
    EXPECT_EQ(stored(pen).string(u"name"), QStringLiteral("Bút"));
    EXPECT_EQ(stored(pen).string(u"unit"), QStringLiteral("hộp"));
    EXPECT_EQ(stored(pen).value(u"unit_price").as_int(), 3000);
    EXPECT_EQ(on_hand(pen), 5);
    // 2.5 becomes 2 here while 1.5 became 2 on a receipt, which fits rounding a half to the even
    // neighbour.
    ASSERT_TRUE(stock.update_product(owner(), pen, {.name = "Bút bi", .quantity = Value(2.5)}).ok);
    EXPECT_EQ(on_hand(pen), 2);
    EXPECT_EQ(stock.update_product(owner(), new_id().hex(), {.name = "X"}).message,
              QStringLiteral("Không tìm thấy sản phẩm."));

    // Deleting hides the product from the default list but keeps the document, so it can still be
    // fetched by id and listed when false is passed. Its name becomes free for a new product.
    ASSERT_TRUE(stock.delete_product(owner(), pen).ok);
    EXPECT_EQ(stock.list_products(owner()).size(), 1u);
    EXPECT_EQ(stock.list_products(owner(), false).size(), 2u);
    EXPECT_TRUE(stock.get_product(owner(), pen));
    EXPECT_TRUE(stock.create_product(owner(), {.name = "Bút bi"}).ok);
}

TEST_P(InventoryServiceTest, IssuesFilterByMethodDaysAndKeyword) {
    const QString pen = product("Bút xanh", 100);
    ASSERT_TRUE(
        stock
            .create_issue(owner(),
                          {.recipient = "Lớp A", .issue_date = "01/03/2025", .lines = {line_by_id(pen, 1)}})
            .ok);
    ASSERT_TRUE(stock
                    .create_issue(owner(), {.recipient = "Lớp B",
                                            .issue_date = "28/02/2025",
                                            .payment_method = "cash",
                                            .issue_code = "PX7",
                                            .lines = {line_by_id(pen, 1)}})
                    .ok);
    // Built and inserted directly because create_issue would refuse such a date. It stands for a
    // stored issue whose day cannot be read.
    Document odd = build_inventory_issue_doc(center, {.recipient = "Cũ", .issue_date = "hôm qua"});
    store(ISSUES)->insert_one(odd);

    // Sorted, so the expectations do not depend on the order in which list_issues returns
    // documents.
    const auto recipients = [&](const IssueFilter& filter) {
        QStringList out;
        for (const Document& issue : stock.list_issues(owner(), filter))
            out << issue.string(u"recipient");
        out.sort();
        return out;
    };
    // A bound that cannot be read is ignored, and then even the issue with the unreadable date is
    // listed. With a readable bound that issue is left out.
    EXPECT_EQ(recipients({.date_from = "abc"}), (QStringList{"Cũ", "Lớp A", "Lớp B"}));
    // Dates are compared as days and the bound itself is included. Compared as text, "28/02/2025"
    // would sort after "01/03/2025" and Lớp B would slip in.
    EXPECT_EQ(recipients({.date_from = "01/03/2025"}), QStringList{"Lớp A"});
    EXPECT_EQ(recipients({.date_to = "28/02/2025"}), QStringList{"Lớp B"});
    EXPECT_EQ(recipients({.payment_method = " cash "}), QStringList{"Lớp B"});
    // Neither recipient contains the keyword; it is found in the product name on the issue's
    // lines, with outer spaces and case ignored.
    EXPECT_EQ(recipients({.keyword = " BÚT XANH "}), (QStringList{"Lớp A", "Lớp B"}));
    // The issue was posted with the method code cash and the evidence PX7, yet it is found by the
    // Vietnamese name of the method.
    EXPECT_EQ(recipients({.keyword = "tiền mặt"}), QStringList{"Lớp B"});
}

// If both threads read the quantity 1 before either wrote, both would report success. The number
// of successes, the stock and the number of stored issues are checked together, since a race could
// spoil one and leave another looking right.
TEST_P(InventoryServiceTest, TwoIssuesOfTheLastUnitAtOnceLetExactlyOneThrough) {
    const QString pen = product("Bút", 1);
    std::atomic<int> successes = 0;
    const auto issuer = [&] {
        return QThread::create([&] {
            // Each thread builds its own service instead of sharing the fixture's.
            InventoryService own;
            if (own.create_issue(
                       owner(),
                       {.recipient = "Lớp A", .issue_date = "02/03/2025", .lines = {line_by_id(pen, 1)}})
                    .ok)
                ++successes;
        });
    };
    // QThread::create hands ownership to the caller, so the pointers free the threads at the end
    // of the test.
    std::unique_ptr<QThread> one(issuer());
    std::unique_ptr<QThread> two(issuer());
    one->start();
    two->start();
    // Both threads must have ended before the counter and the store are read; the limit of 60
    // seconds for each keeps a deadlock from hanging the run.
    ASSERT_TRUE(one->wait(60000));
    ASSERT_TRUE(two->wait(60000));
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(on_hand(pen), 0);
    EXPECT_EQ(store(ISSUES)->count_documents({}), 1);
}

// The price on a receipt line is what was paid, and the product's is what it sells for: 20 ×
// 150000 = 3000000 goes on the line while 180000 stays on the product.
TEST_P(InventoryServiceTest, AReceiptKeepsTheSellingPrice) {
    const QString books = product("Sách", 5, 180000, "quyển");
    ASSERT_TRUE(receive({line_by_id(books, 20, 150000)}).ok);
    EXPECT_EQ(on_hand(books), 25);
    EXPECT_EQ(stored(books).value(u"unit_price").as_int(), 180000);
    const Document line = store(RECEIPTS)->find_one({})->value(u"lines").as_array()[0].as_document();
    EXPECT_EQ(line.value(u"unit_price").as_int(), 150000);
    EXPECT_EQ(line.value(u"line_total").as_int(), 3000000);
}

TEST_P(InventoryServiceTest, ANewProductLandsOnACampusOfTheActorsCenter) {
    // Checking a campus needs the branch documents, which are copied here from the server.
    // Connections are let through for that one read and refused again before the test goes on.
    if (use_local_store()) {
        // The campuses as a download leaves them in the local copy.
        FileServerFaults::refuse_connections(false);
        std::vector<Document> campuses = server_collection(QStringLiteral("branches"))->find({});
        FileServerFaults::refuse_connections();
        for (Document& campus : campuses)
            upsert_document(QStringLiteral("branches"), campus);
    }
    // Gives the campus as text, empty when the product has none, so it can be compared with the
    // fixture's ids.
    const auto campus_of = [&](const ServiceResult& result) {
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        return stored(result.id.value_or(QString())).value(u"branch_id").text();
    };
    // A campus-bound actor files on its own campus whatever it sends.
    const ActorScope manager_a{UserRole::BRANCH_MANAGER, center, campus_a, user_id};
    // The other campus in the form is overruled without an error.
    EXPECT_EQ(campus_of(stock.create_product(manager_a, {.name = "Bút", .branch_id = campus_b})), campus_a);
    // A center-wide actor names one of its center's campuses, or none.
    EXPECT_EQ(campus_of(stock.create_product(owner(), {.name = "Vở", .branch_id = campus_b})), campus_b);
    EXPECT_EQ(campus_of(stock.create_product(owner(), {.name = "Thước"})), QString());
    // A campus of another center, a text that is no id and an id that belongs to nothing get the
    // same message.
    for (const QString& wrong : {foreign_campus, QStringLiteral("not-an-id"), new_id().hex()})
        EXPECT_EQ(stock.create_product(owner(), {.name = "Sách", .branch_id = wrong}).message,
                  QStringLiteral("Không tìm thấy cơ sở."));
    EXPECT_EQ(store(PRODUCTS)->count_documents({}), 3);
}

INSTANTIATE_TEST_SUITE_P(Stores, InventoryServiceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LocalCopy" : "Server";
                         });

// A receipt or an issue whose document cannot be written gives back the
// stock it took or added, and removes the products it created.
using InventoryUndoTest = InventoryServiceTest;

// The fault hits the write of the receipt or issue document alone, so the product writes before it
// have gone through and there is something to undo. The database error still reaches the caller
// afterwards.
TEST_P(InventoryUndoTest, AFailedPostingLeavesTheStockAsItWas) {
    const QString pen = product("Bút", 5, 3000);
    FileServerFaults::fail_next_writes(1, RECEIPTS);
    EXPECT_THROW(receive({line_by_id(pen, 2, 4000, "hộp"), by_name("Mới", 1)}), DatabaseError);
    EXPECT_EQ(on_hand(pen), 5);
    EXPECT_EQ(stored(pen).value(u"unit_price").as_int(), 3000);
    EXPECT_EQ(stored(pen).string(u"unit"), QStringLiteral("cái"));
    // The count takes in inactive products too, so Mới was removed outright and not just marked as
    // deleted.
    EXPECT_EQ(store(PRODUCTS)->count_documents({}), 1);

    // The first fault was used up by the receipt; the issue needs one of its own.
    FileServerFaults::fail_next_writes(1, ISSUES);
    EXPECT_THROW(issue({line_by_id(pen, 3)}), DatabaseError);
    EXPECT_EQ(on_hand(pen), 5);
}

INSTANTIATE_TEST_SUITE_P(Server, InventoryUndoTest, ::testing::Values(false));

// Stock moves twice before the undo: pens 5 + 2 − 6 = 1, rulers 10 + 3 − 1 = 12. Taking back 3
// rulers gives 9, but taking back 2 pens would give −1.
TEST_P(InventoryUndoTest, AReceiptUndoNeverTakesStockBelowZero) {
    const QString pen = product("Bút", 5, 3000);
    const QString ruler = product("Thước", 10, 2000);
    // While the receipt is being stored, 6 of the 7 pens and 1 ruler are issued.
    FileServerFaults::before_next_write(RECEIPTS, [&] {
        InventoryService other;
        ASSERT_TRUE(other
                        .create_issue(owner(), {.recipient = "Lớp B",
                                                .issue_date = "02/03/2025",
                                                .lines = {line_by_id(pen, 6), line_by_id(ruler, 1)}})
                        .ok);
    });
    FileServerFaults::fail_next_writes(1, RECEIPTS);
    // With a full undo the error is thrown on; here, where one product could not be undone, the
    // caller gets a failed result whose message names that product and the quantity.
    const ServiceResult result = receive({line_by_id(pen, 2, 4000), line_by_id(ruler, 3)});
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.contains(u"Không hoàn tác được: «Bút» vẫn giữ 2 đã nhập"))
        << result.message.toStdString();
    EXPECT_FALSE(result.message.contains(u"Thước")) << result.message.toStdString();
    // 5 + 2 − 6 = 1 pen on hand: the undo could not take 2 and left it alone;
    // the rulers' 3 came back off.
    EXPECT_EQ(on_hand(pen), 1);
    EXPECT_EQ(on_hand(ruler), 9);
    EXPECT_EQ(store(RECEIPTS)->count_documents({}), 0);
}
