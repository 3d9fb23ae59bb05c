/*
 * Keeps a center's stock: the products, the receipts that add to them and the issues that take
 * from them. Receipts and issues are posted in two passes. The first checks the lines and writes
 * nothing; the second changes the stock product by product, registers an undo step in StockUndo
 * after each change, and stores the receipt or issue last. When a change is refused or an error is
 * thrown, the registered steps run backwards. Changes start with _write_refusal, and products
 * named by id are looked up through get_product or _movable_product, which hold the center and
 * campus limits.
 */
#include "services/inventory_service.h"

#include "access/permissions.h"
#include "core/document_helpers.h"
#include "models/stock.h"
#include "services/center_scope.h"
#include "services/new_record_campus.h"
#include "services/page_rights.h"
#include "utils/money.h"
#include "utils/search_text.h"

#include <QDate>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

namespace {

const QString INVENTORY_AUDIT_MODULE = QStringLiteral("inventory");
const QString INVENTORY_PAGE = QStringLiteral("inventory");
const QString PRODUCT_NOT_FOUND = QStringLiteral("Không tìm thấy sản phẩm.");
const QString NO_NAME = QStringLiteral("Nhập tên sản phẩm.");
const QString TOO_LARGE = QStringLiteral("Thành tiền quá lớn.");

// Quantities the forms send, made whole units: halves to the even
// neighbour, negative or unreadable as 0, as money is read.
qint64 whole_units(const Value& value) {
    return parse_money(value);
}

// A stored quantity that cannot be read counts as 0, so the stock check refuses to issue such a
// product.
qint64 stored_quantity(const Document& product) {
    return read_whole_number(product.value(u"quantity")).value_or(0);
}

// The index is the number the user sees, counted from 1; callers pass their loop index plus one.
QString line_message(qsizetype index, const QString& text) {
    return QStringLiteral("Dòng %1: %2").arg(index).arg(text);
}

// Empty when the document's _id is no object id, so test the answer before dereferencing it.
std::optional<ObjectId> id_of(const Document& doc) {
    return to_object_id(doc.value(u"_id"));
}

// The quantity wanted is the sum of the issue's lines for this product, so it can be larger than
// the number on a single line. A product without a unit is shown with "sp".
QString shortage(const Document& product, qint64 wanted) {
    const QString unit = product.value(u"unit").text().trimmed();
    return QStringLiteral("«%1» chỉ còn %2 %3 trong kho (cần xuất %4).")
        .arg(product.value(u"name").text())
        .arg(stored_quantity(product))
        .arg(unit.isEmpty() ? QStringLiteral("sp") : unit)
        .arg(wanted);
}

// (year, month, day) of text written as three whole numbers between "/";
// the calendar is not consulted, so filters never fail on odd stored dates.
std::optional<std::tuple<int, int, int>> day_key(const QString& text) {
    const QStringList parts = text.split(u'/');
    if (parts.size() != 3)
        return std::nullopt;
    int numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Year first, because tuples compare from the left: 28/02/2025 becomes (2025, 2, 28) and sorts
    // before 01/03/2025 as (2025, 3, 1), although its text would sort after.
    return std::tuple{numbers[2], numbers[1], numbers[0]};
}

// Receipt and issue days as the forms write them: dd/MM/yyyy, a real day.
bool is_form_date(const QString& text) {
    // Stricter than day_key: 31/02/2025 is refused here, while a filter would still read and
    // compare it.
    return QDate::fromString(text, QStringLiteral("dd/MM/yyyy")).isValid();
}

// Joins the searchable texts and folds them with the same fold_case as the keyword in
// issue_matches_filter; folding one side differently would make matches fail.
QString issue_search_text(const Document& issue) {
    QStringList parts;
    for (const char16_t* key : {u"recipient", u"issue_code", u"notes", u"payment_method_label"})
        parts << issue.value(QStringView(key)).text();
    // A named copy, so that the array the loop walks stays alive until the loop ends.
    const Value lines = issue.value(u"lines");
    for (const Value& line : lines.as_array())
        parts << line.as_document().value(u"product_name").text();
    return fold_case(parts.join(u' '));
}

// The receipt form's line as it will be posted.
struct PlannedReceiptLine {
    // Empty while the line gives just a name. The posting replaces it with the id of the product
    // found or created, which the receipt line then carries.
    QString product_id;
    QString name;
    QString unit;
    qint64 quantity = 0;
    qint64 price = 0;
};

// One product of an issue, its lines merged.
struct PlannedIssueLine {
    QString product_id;
    qint64 quantity = 0;
    // The last price above 0 among the merged lines, or 0 when none has one.
    qint64 price = 0;
    QString unit;
    // The product as the check read it. The posting takes its id and name from here but not its
    // quantity, which may have changed since.
    Document product;
};

// Runs the undo steps newest first. A step that cannot be done says what
// stays changed; a step that throws must not hide the error that made the
// posting fail, so its own error is dropped.
class StockUndo {
public:
    // `left` says what stays changed when the step cannot be done.
    void add(std::function<bool()> step, QString left) {
        // Call this after the change has succeeded. A step registered for a change that was
        // refused would give back stock that was never moved.
        _steps.push_back({std::move(step), std::move(left)});
    }
    // The notes of the steps that could not be done, oldest first.
    QStringList run() noexcept {
        // Must not throw, since it also runs inside catch blocks that still have to pass on the
        // first error.
        QStringList left;
        for (auto step = _steps.rbegin(); step != _steps.rend(); ++step) {
            bool done = false;
            try {
                // When the step throws, `done` stays false, so its note is reported just like that
                // of a step that answered no.
                done = step->first();
            } catch (...) {
            }
            // The steps run backwards, so putting each note in front restores the order of
            // posting.
            if (!done)
                left.prepend(step->second);
        }
        // Makes a second run harmless: if an error is thrown after a refusal has already run the
        // steps, the catch block finds none left and does not move the stock twice.
        _steps.clear();
        return left;
    }

private:
    std::vector<std::pair<std::function<bool()>, QString>> _steps;
};

// The refusal, followed by what an undo could not take back.
ServiceResult failure_after_undo(const QString& message, const QStringList& left) {
    // With no notes the message stands alone. Otherwise the notes follow it, parted by semicolons,
    // so that the user knows which stock to correct by hand.
    if (left.isEmpty())
        return ServiceResult::failure(message);
    return ServiceResult::failure(message + QStringLiteral(" Không hoàn tác được: ") +
                                  left.join(QStringLiteral("; ")) + u'.');
}

// A receipt line's stock that could not be taken back.
QString receipt_left(const QString& name, qint64 quantity) {
    return QStringLiteral("«%1» vẫn giữ %2 đã nhập vì tồn kho đã xuất bớt").arg(name).arg(quantity);
}

}  // namespace

// Nothing means the actor may write. The role is tested before the page, so a barred role gets the
// general text about `action`, and an actor who merely lacks the inventory page gets the caller's
// `refusal`.
std::optional<QString> InventoryService::_write_refusal(const ActorScope& actor, const QString& action,
                                                        const QString& refusal) const {
    if (std::optional<QString> denied = oversight_mutation_denied(actor.role, action))
        return denied;
    if (!actor_holds_any_page(actor, {INVENTORY_PAGE}))
        return refusal;
    return std::nullopt;
}

void InventoryService::_log(const ActorScope& actor, const QString& action) {
    _audit.log(actor.user_id, {}, action, INVENTORY_AUDIT_MODULE, {}, actor.center_id);
}

std::vector<Document> InventoryService::list_products(const ActorScope& actor, bool active_only) const {
    if (!has_center(actor))
        return {};
    std::vector<Document> out;
    for (Document& product : _products.find_by_center(actor.center_id, {.active_only = active_only}))
        if (assert_branch_access(actor, &product))
            out.push_back(std::move(product));
    return out;
}

// An unknown id, another center's product and another campus's product all give nothing, so
// callers answer the three alike.
std::optional<Document> InventoryService::get_product(const ActorScope& actor,
                                                      const QString& product_id) const {
    std::optional<Document> product = _products.find_by_id(product_id);
    if (!assert_same_center(actor, product) || !assert_branch_access(actor, product))
        return std::nullopt;
    return product;
}

std::optional<Document> InventoryService::_movable_product(const ActorScope& actor,
                                                           const QString& product_id) const {
    std::optional<Document> product = get_product(actor, product_id);
    // An explicit false is what blocks a product; one without the is_active field still moves.
    if (!product || product->value(u"is_active") == Value(false))
        return std::nullopt;
    return product;
}

// Expects a trimmed name that the caller has already looked up in the center, since no duplicate
// test is made here. Returns the id of the new product.
QString InventoryService::_insert_product(const ActorScope& actor, const QString& name,
                                          const ProductData& data) {
    InventoryProductFields fields;
    // An empty campus id is left out, which stores a product of no campus.
    if (data.branch_id && !data.branch_id->isEmpty())
        fields.branch_id = data.branch_id;
    fields.unit = data.unit;
    fields.quantity = whole_units(data.quantity.value_or(0));
    fields.unit_price = data.unit_price.value_or(0);
    fields.notes = data.notes;
    Document doc = build_inventory_product_doc(actor.center_id, name, fields);
    return _products.insert(doc);
}

ServiceResult InventoryService::create_product(const ActorScope& actor, const ProductData& data) {
    if (std::optional<QString> refusal = _write_refusal(actor, QStringLiteral("quản lý kho"),
                                                        QStringLiteral("Không có quyền quản lý kho.")))
        return ServiceResult::failure(*refusal);
    if (!has_center(actor))
        return ServiceResult::failure(NO_CENTER);
    const QString name = data.name.trimmed();
    if (name.isEmpty())
        return ServiceResult::failure(NO_NAME);
    // Names are compared across the whole center, so the name may be taken by a product of a
    // campus that the actor does not see.
    if (_products.find_by_name(actor.center_id, name))
        return ServiceResult::failure(QStringLiteral("Sản phẩm «%1» đã tồn tại.").arg(name));
    // A campus-bound actor keeps the stock of its own campus.
    ProductData settled = data;
    settled.branch_id = campus_for_new_record(actor, data.branch_id.value_or(QString()));
    // No value means that the campus was refused. An empty id is a value: it passes and gives a
    // product of no campus.
    if (!settled.branch_id)
        return ServiceResult::failure(QStringLiteral("Không tìm thấy cơ sở."));
    const QString id = _insert_product(actor, name, settled);
    _log(actor, QStringLiteral("Thêm SP kho: %1").arg(name));
    ServiceResult result = ServiceResult::success(QStringLiteral("Đã thêm sản phẩm vào kho."));
    result.id = id;
    return result;
}

ServiceResult InventoryService::update_product(const ActorScope& actor, const QString& product_id,
                                               const ProductData& data) {
    if (std::optional<QString> refusal = _write_refusal(actor, QStringLiteral("quản lý kho"),
                                                        QStringLiteral("Không có quyền quản lý kho.")))
        return ServiceResult::failure(*refusal);
    const std::optional<Document> product = get_product(actor, product_id);
    if (!product)
        return ServiceResult::failure(PRODUCT_NOT_FOUND);
    QString name = data.name.trimmed();
    // A blank name in the form keeps the stored one.
    if (name.isEmpty())
        name = product->value(u"name").text().trimmed();
    if (name.isEmpty())
        return ServiceResult::failure(NO_NAME);
    const std::optional<Document> namesake = _products.find_by_name(actor.center_id, name);
    // The lookup also finds the product being edited, so a namesake counts as a duplicate when its
    // id differs. Without the id test, saving a product under its own name would be refused.
    if (namesake && id_of(*namesake) != id_of(*product))
        return ServiceResult::failure(QStringLiteral("Sản phẩm «%1» đã tồn tại.").arg(name));

    // Unit and notes are overwritten with what the form sends, even when blank. The price keeps
    // its stored value when the form sends none.
    Document fields{
        {QStringLiteral("name"), name},
        {QStringLiteral("unit"), data.unit.trimmed()},
        {QStringLiteral("unit_price"),
         data.unit_price ? parse_money(*data.unit_price) : parse_money(product->value(u"unit_price"))},
        {QStringLiteral("notes"), data.notes.trimmed()}};
    // Sets the stock to the number sent instead of adding to it: with 10 in stock, sending 4
    // leaves 4. Without a number the field is not written, so stock posted by others in the
    // meantime is kept.
    if (data.quantity)
        fields.set(QStringLiteral("quantity"), whole_units(*data.quantity));
    if (!_products.update(product->value(u"_id"), fields))
        return ServiceResult::failure(PRODUCT_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã cập nhật sản phẩm."));
}

ServiceResult InventoryService::delete_product(const ActorScope& actor, const QString& product_id) {
    if (std::optional<QString> refusal = _write_refusal(actor, QStringLiteral("quản lý kho"),
                                                        QStringLiteral("Không có quyền quản lý kho.")))
        return ServiceResult::failure(*refusal);
    const std::optional<Document> product = get_product(actor, product_id);
    // Deleting clears the active flag and keeps the document. From then on _movable_product gives
    // nothing for the id, so receipts and issues that name it are refused.
    if (!product || !_products.update(product->value(u"_id"), Document{{QStringLiteral("is_active"), false}}))
        return ServiceResult::failure(PRODUCT_NOT_FOUND);
    return ServiceResult::success(QStringLiteral("Đã xóa sản phẩm khỏi kho."));
}

std::vector<Document> InventoryService::list_receipts(const ActorScope& actor) const {
    if (!has_center(actor))
        return {};
    std::vector<Document> out;
    for (Document& receipt : _receipts.find_by_center(actor.center_id))
        if (assert_branch_access(actor, &receipt))
            out.push_back(std::move(receipt));
    return out;
}

// Checks every line before the first write, then posts them in order. A product that can no longer
// be changed ends in a failure result; an error while posting is thrown on, unless some stock
// could not be taken back.
ServiceResult InventoryService::create_receipt(const ActorScope& actor, const ReceiptData& data) {
    if (std::optional<QString> refusal =
            _write_refusal(actor, QStringLiteral("nhập kho"), QStringLiteral("Không có quyền nhập kho.")))
        return ServiceResult::failure(*refusal);
    if (!has_center(actor))
        return ServiceResult::failure(NO_CENTER);
    const QString supplier = data.supplier.trimmed();
    const QString date = data.receipt_date.trimmed();
    if (date.isEmpty())
        return ServiceResult::failure(QStringLiteral("Chọn ngày nhập."));
    if (!is_form_date(date))
        return ServiceResult::failure(QStringLiteral("Ngày nhập không hợp lệ (dd/MM/yyyy)."));
    if (data.lines.empty())
        return ServiceResult::failure(QStringLiteral("Thêm ít nhất một sản phẩm vào phiếu nhập."));

    const QString not_found = QStringLiteral("không tìm thấy sản phẩm.");
    std::vector<PlannedReceiptLine> planned;
    // Serves just to prove that the sum of the lines fits the number type; the receipt is built
    // from its lines.
    qint64 total = 0;
    for (qsizetype i = 0; i < qsizetype(data.lines.size()); ++i) {
        const StockLineInput& line = data.lines[size_t(i)];
        PlannedReceiptLine plan{line.product_id.trimmed(), line.product_name.trimmed(), line.unit.trimmed(),
                                whole_units(line.quantity), parse_money(line.unit_price)};
        // Negative and unreadable quantities were read as 0, so this test refuses them too.
        if (plan.quantity == 0)
            return ServiceResult::failure(line_message(i + 1, QStringLiteral("số lượng nhập phải > 0.")));
        if (plan.name.isEmpty() && plan.product_id.isEmpty())
            return ServiceResult::failure(
                line_message(i + 1, QStringLiteral("chọn hoặc nhập tên sản phẩm.")));
        // An id outranks the typed name: the name is not compared with the product's, and the
        // posting replaces it with the stored one.
        if (!plan.product_id.isEmpty()) {
            if (!_movable_product(actor, plan.product_id))
                return ServiceResult::failure(line_message(i + 1, not_found));
        } else if (const std::optional<Document> namesake =
                       _products.find_by_name(actor.center_id, plan.name);
                   namesake && !assert_branch_access(actor, namesake)) {
            // Another campus's product of that name: its stock is not the actor's to change.
            return ServiceResult::failure(line_message(i + 1, not_found));
        }
        const std::optional<qint64> line_total = stock_line_total(plan.quantity, plan.price);
        if (!line_total || __builtin_add_overflow(total, *line_total, &total))
            return ServiceResult::failure(line_message(i + 1, QStringLiteral("thành tiền quá lớn.")));
        planned.push_back(plan);
    }

    // Declared outside the try block so that the catch blocks can still run the steps.
    StockUndo undo;
    std::vector<Document> lines;
    // Names of the products this receipt creates. They are logged after the receipt is stored, so
    // a product that was undone leaves no audit entry.
    QStringList created;
    QString receipt_id;
    try {
        for (qsizetype i = 0; i < qsizetype(planned.size()); ++i) {
            PlannedReceiptLine& plan = planned[size_t(i)];
            // Looked up again, as the product may have changed since the check, and an earlier
            // line may have just created it. With no product "Pen" in stock, lines of 5 and 3
            // under that name insert it with 5 and then add 3, giving 8.
            const std::optional<Document> product = plan.product_id.isEmpty()
                                                        ? _products.find_by_name(actor.center_id, plan.name)
                                                        : _movable_product(actor, plan.product_id);
            if (product) {
                const std::optional<ObjectId> id = id_of(*product);
                // What was paid goes on the receipt line; the product keeps
                // its selling price, which the issue form proposes.
                Document fields;
                // The unit as it was, filled when the line is about to replace it, so that the
                // undo puts it back together with the stock.
                Document previous;
                if (!plan.unit.isEmpty()) {
                    fields.set(QStringLiteral("unit"), plan.unit);
                    previous.set(QStringLiteral("unit"), product->value(u"unit"));
                }
                // Deleted, moved out of reach or full since the check: nothing of the receipt stays.
                if (!id || !assert_branch_access(actor, product) ||
                    !_products.add_stock(*id, plan.quantity, fields))
                    return failure_after_undo(line_message(i + 1, not_found), undo.run());
                // Copied for the undo step, which runs after this iteration's references are gone;
                // the step captures its values by copy for the same reason.
                const qint64 quantity = plan.quantity;
                plan.product_id = id->hex();
                plan.name = product->value(u"name").text();
                // Stock issued since the add stays issued: the undo takes
                // back only what is still on hand, never below zero.
                undo.add([this, id, quantity,
                          previous] { return _products.restore_stock(*id, -quantity, previous); },
                         receipt_left(plan.name, quantity));
            } else {
                // The received quantity becomes the opening stock, so no add_stock follows. The
                // price paid also becomes the product's first selling price.
                plan.product_id = _insert_product(actor, plan.name,
                                                  {.name = plan.name,
                                                   .unit = plan.unit,
                                                   .quantity = Value(plan.quantity),
                                                   .unit_price = Value(plan.price),
                                                   .branch_id = campus_for_new_record(actor, {})});
                // Steps run newest first, so stock that later lines added to this product is taken
                // back before the product itself is removed.
                undo.add([this, id = plan.product_id] { return _products.remove(id); },
                         QStringLiteral("sản phẩm mới «%1» vẫn còn trong kho").arg(plan.name));
                created << plan.name;
            }
            // Built after the stock change, when the plan holds the product's final id and name.
            lines.push_back(build_receipt_line({.product_id = plan.product_id,
                                                .product_name = plan.name,
                                                .quantity = Value(plan.quantity),
                                                .unit_price = Value(plan.price),
                                                .unit = plan.unit}));
        }
        InventoryReceiptFields fields;
        fields.supplier = supplier;
        fields.receipt_date = date;
        fields.lines = lines;
        fields.notes = data.notes;
        if (!actor.branch_id.isEmpty())
            fields.branch_id = actor.branch_id;
        fields.created_by = actor.user_id;
        Document doc = build_inventory_receipt_doc(actor.center_id, fields);
        // Stored last, so a receipt that exists has had the stock of all its lines posted.
        receipt_id = _receipts.insert(doc);
    } catch (const std::exception& error) {
        // The receipt could not be stored: when its stock cannot all be
        // taken back, the user must hear what stayed, not a bare error.
        const QStringList left = undo.run();
        // Everything was taken back, so the caller gets the original error unchanged.
        if (left.isEmpty())
            throw;
        return failure_after_undo(
            QStringLiteral("Không lưu được phiếu nhập (%1).").arg(QString::fromUtf8(error.what())), left);
    } catch (...) {
        // An error of another type carries no text to show, so it is passed on as it is once the
        // steps have run.
        undo.run();
        throw;
    }

    for (const QString& name : created)
        _log(actor, QStringLiteral("Thêm SP kho: %1").arg(name));
    _log(actor, QStringLiteral("Nhập kho %1: %2 SP — %3")
                    .arg(date)
                    .arg(lines.size())
                    .arg(supplier.isEmpty() ? QStringLiteral("—") : supplier));
    ServiceResult result =
        ServiceResult::success(QStringLiteral("Đã nhập kho %1 sản phẩm.").arg(lines.size()));
    result.id = receipt_id;
    return result;
}

// Each condition that is set must hold; an empty filter lets every issue through.
bool issue_matches_filter(const Document& issue, const IssueFilter& filter) {
    const QString method = filter.payment_method.trimmed();
    if (!method.isEmpty() && issue.value(u"payment_method").text() != method)
        return false;
    // A bound that cannot be read sets no limit, just like a blank one.
    const std::optional<std::tuple<int, int, int>> from = day_key(filter.date_from.trimmed());
    const std::optional<std::tuple<int, int, int>> to = day_key(filter.date_to.trimmed());
    if (from || to) {
        const std::optional<std::tuple<int, int, int>> key = day_key(issue.value(u"issue_date").text());
        // Both bounds include their own day. An issue whose date cannot be read is left out as
        // soon as one bound is set, because it cannot be placed.
        if (!key || (from && *key < *from) || (to && *to < *key))
            return false;
    }
    const QString keyword = fold_case(filter.keyword.trimmed());
    return keyword.isEmpty() || issue_search_text(issue).contains(keyword);
}

std::vector<Document> InventoryService::list_issues(const ActorScope& actor,
                                                    const IssueFilter& filter) const {
    if (!has_center(actor))
        return {};
    std::vector<Document> out;
    for (Document& issue : _issues.find_by_center(actor.center_id))
        if (assert_branch_access(actor, &issue) && issue_matches_filter(issue, filter))
            out.push_back(std::move(issue));
    return out;
}

// Merges the lines by product, checks the merged quantities against the stock, then takes the
// stock and stores the issue. The check gives the user a clear answer early; take_stock decides
// again at the moment of the change, since others may issue the same product in between.
ServiceResult InventoryService::create_issue(const ActorScope& actor, const IssueData& data) {
    if (std::optional<QString> refusal =
            _write_refusal(actor, QStringLiteral("xuất kho"), QStringLiteral("Không có quyền xuất kho.")))
        return ServiceResult::failure(*refusal);
    if (!has_center(actor))
        return ServiceResult::failure(NO_CENTER);
    const QString recipient = data.recipient.trimmed();
    if (recipient.isEmpty())
        return ServiceResult::failure(QStringLiteral("Nhập người / đơn vị nhận hàng (xuất cho ai)."));
    const QString date = data.issue_date.trimmed();
    if (date.isEmpty())
        return ServiceResult::failure(QStringLiteral("Chọn ngày xuất."));
    if (!is_form_date(date))
        return ServiceResult::failure(QStringLiteral("Ngày xuất không hợp lệ (dd/MM/yyyy)."));
    QString method = data.payment_method.trimmed();
    if (method.isEmpty())
        method = PAYMENT_METHOD_TRANSFER;
    if (std::find(ISSUE_PAYMENT_METHODS.begin(), ISSUE_PAYMENT_METHODS.end(), method) ==
        ISSUE_PAYMENT_METHODS.end())
        return ServiceResult::failure(QStringLiteral("Chọn hình thức: chuyển khoản hoặc tiền mặt."));
    const QString code = data.issue_code.trimmed();
    // Cash needs a code. A transfer may go without one, but a code typed for it is stored as well.
    if (method == PAYMENT_METHOD_CASH && code.isEmpty())
        return ServiceResult::failure(QStringLiteral("Xuất tiền mặt phải nhập mã phiếu xuất."));
    if (data.lines.empty())
        return ServiceResult::failure(QStringLiteral("Chọn ít nhất một sản phẩm để xuất."));

    std::vector<PlannedIssueLine> planned;
    // Product id to its index in `planned`, which keeps the products in the order they first
    // appear.
    std::map<QString, size_t> position;
    for (qsizetype i = 0; i < qsizetype(data.lines.size()); ++i) {
        const StockLineInput& line = data.lines[size_t(i)];
        const QString id = line.product_id.trimmed();
        if (id.isEmpty())
            return ServiceResult::failure(line_message(i + 1, QStringLiteral("chọn sản phẩm trong kho.")));
        const qint64 quantity = whole_units(line.quantity);
        if (quantity == 0)
            return ServiceResult::failure(line_message(i + 1, QStringLiteral("số lượng xuất phải > 0.")));
        const qint64 price = parse_money(line.unit_price);
        const QString unit = line.unit.trimmed();
        // The size before the push is the index the new entry will get. Lines A 2, B 1, A 3 become
        // A 5 and B 1. Checked line by line, 2 and 3 would each pass against a stock of 4; merged,
        // the 5 is refused.
        const auto [at, first] = position.emplace(id, planned.size());
        if (first) {
            planned.push_back({id, quantity, price, unit, {}});
            continue;
        }
        PlannedIssueLine& merged = planned[at->second];
        // Saturating: no stock reaches the largest number, so the stock test refuses it.
        if (__builtin_add_overflow(merged.quantity, quantity, &merged.quantity))
            merged.quantity = std::numeric_limits<qint64>::max();
        // A later price above 0 replaces the earlier one for the whole merged quantity: 2 at 10000
        // and 3 at 12000 become 5 at 12000. A line without a price leaves it as it was.
        if (price > 0)
            merged.price = price;
        if (!unit.isEmpty())
            merged.unit = unit;
    }

    qint64 total = 0;
    // Still writes nothing, so a refusal here needs no undo.
    for (PlannedIssueLine& plan : planned) {
        std::optional<Document> product = _movable_product(actor, plan.product_id);
        if (!product)
            return ServiceResult::failure(
                QStringLiteral("Không tìm thấy sản phẩm (id %1).").arg(plan.product_id));
        // Issuing exactly what is left is allowed.
        if (plan.quantity > stored_quantity(*product))
            return ServiceResult::failure(shortage(*product, plan.quantity));
        const std::optional<qint64> line_total = stock_line_total(plan.quantity, plan.price);
        if (!line_total || __builtin_add_overflow(total, *line_total, &total))
            return ServiceResult::failure(TOO_LARGE);
        // A unit typed on a line wins; otherwise the issue shows the product's own.
        if (plan.unit.isEmpty())
            plan.unit = product->value(u"unit").text().trimmed();
        // Moved last, because the tests and the unit above still read the product.
        plan.product = std::move(*product);
    }

    StockUndo undo;
    std::vector<Document> lines;
    QString issue_id;
    try {
        for (const PlannedIssueLine& plan : planned) {
            const std::optional<ObjectId> id = id_of(plan.product);
            // The stock is taken under the id of the checked product. A plan whose product has no
            // usable id ends in the same refusal as one whose stock has run short.
            if (!id || !_products.take_stock(*id, plan.quantity)) {
                // Taken by someone else since the check: the other lines get their stock back.
                const QStringList left = undo.run();
                // Read again so that the message gives the stock as it is now, not as it was at
                // the check. If the product can no longer be moved, the refusal says that it was
                // not found.
                const std::optional<Document> now = _movable_product(actor, plan.product_id);
                return failure_after_undo(
                    now ? shortage(*now, plan.quantity)
                        : QStringLiteral("Không tìm thấy sản phẩm (id %1).").arg(plan.product_id),
                    left);
            }
            // Gives back the full quantity. Unlike the receipt's step it passes no earlier fields,
            // because an issue changes nothing but the stock.
            undo.add([this, id, quantity = plan.quantity] { return _products.restore_stock(*id, quantity); },
                     QStringLiteral("«%1» chưa được trả lại %2 vào kho")
                         .arg(plan.product.value(u"name").text())
                         .arg(plan.quantity));
            // The line carries its own copy of the product's name, unit and price, taken from the
            // plan.
            lines.push_back(build_issue_line({.product_id = id->hex(),
                                              .product_name = plan.product.value(u"name").text(),
                                              .quantity = Value(plan.quantity),
                                              .unit_price = Value(plan.price),
                                              .unit = plan.unit}));
        }
        InventoryIssueFields fields;
        fields.recipient = recipient;
        fields.issue_date = date;
        fields.lines = lines;
        fields.payment_method = method;
        fields.issue_code = code;
        fields.notes = data.notes;
        if (!actor.branch_id.isEmpty())
            fields.branch_id = actor.branch_id;
        fields.created_by = actor.user_id;
        Document doc = build_inventory_issue_doc(actor.center_id, fields);
        // Stored after all the stock has been taken, so a failed insert still has every step at
        // hand to give it back.
        issue_id = _issues.insert(doc);
    } catch (...) {
        undo.run();
        throw;
    }

    // The number of merged lines: A, B, A counts as 2 products.
    _log(actor, QStringLiteral("Xuất kho %1: %2 SP → %3").arg(date).arg(lines.size()).arg(recipient));
    ServiceResult result = ServiceResult::success(
        QStringLiteral("Đã xuất kho %1 sản phẩm cho «%2».").arg(lines.size()).arg(recipient));
    result.id = issue_id;
    return result;
}
