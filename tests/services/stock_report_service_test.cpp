/*
 * Checks that the stock reports cover the whole collection and not just the newest part of it. The
 * test writes one product, 520 receipts and one issue straight into their collections, then reads
 * them back through StockReportService by period, in full and as stock on a past day.
 */
#include "services/stock_report_service.h"

#include "core/date_time.h"
#include "core/document_helpers.h"
#include "models/stock.h"
#include "services/classroom_fixture.h"
#include "support/collections.h"
#include "support/seams.h"

namespace {}  // namespace

class StockReportServiceTest : public ClassroomServiceTest {
protected:
    QString product(const QString& name, qint64 quantity) {
        Document doc = build_inventory_product_doc(center, name, {.quantity = Value(quantity)});
        const ObjectId id = new_id();
        // The id is set before the insert so that its hex form can be returned and used as
        // product_id in receipt and issue lines.
        doc.set(QStringLiteral("_id"), id);
        store(PRODUCTS)->insert_one(doc);
        return id.hex();
    }

    StockReportService reports;
};

// The stock screens show the newest 500 receipts only; the reports must not
// stop there.
TEST_F(StockReportServiceTest, ReportsReadEveryDocumentBeyondTheScreenCaps) {
    const ScopedClock clock([] { return DateTime::from_civil(2026, 4, 5, 12, 0, 0).msecs(); });
    const QString pen = product(QStringLiteral("Bút"), 1000);
    // Dates are day first: i from 0 to 509 gives 510 receipts on 10 March, and the last 10 fall on
    // 10 February, outside the period asked for below.
    for (int i = 0; i < 520; ++i) {
        Document doc = build_inventory_receipt_doc(
            center, {.receipt_date = i < 510 ? QStringLiteral("10/03/2026") : QStringLiteral("10/02/2026"),
                     .lines = {build_receipt_line({.product_id = pen, .quantity = 1, .unit_price = 100})}});
        // Inserting the document directly leaves the product's quantity at 1000, the present stock
        // from which stock_as_of works back.
        store(RECEIPTS)->insert_one(doc);
    }
    Document sold = build_inventory_issue_doc(
        center, {.recipient = QStringLiteral("Lớp A"),
                 .issue_date = QStringLiteral("20/03/2026"),
                 .lines = {build_issue_line({.product_id = pen, .quantity = 7, .unit_price = 100})}});
    store(ISSUES)->insert_one(sold);

    EXPECT_EQ(reports.period_receipts(owner(), QDate(2026, 3, 1), QDate(2026, 3, 31)).size(), 510u);
    EXPECT_EQ(reports.all_receipts(owner()).size(), 520u);
    // Before every movement: 1000 − 520 received + 7 issued.
    const auto rows = reports.stock_as_of(owner(), QDate(2026, 1, 31));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].quantity, 487);

    // A scope with no role and no center gets an empty list, although 520 receipts exist.
    EXPECT_TRUE(reports.all_receipts(ActorScope{}).empty());
}
