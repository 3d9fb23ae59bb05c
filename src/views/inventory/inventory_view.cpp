/*
 * Builds the stock page and carries its buttons through to the inventory service. The constructor
 * only lays out widgets; the rows appear when `refresh` reads the products. A write action opens a
 * dialog or a question, stops unless the user accepts, calls the service and hands the answer to
 * `_show_result`, which refreshes the table after a success. The histories and the workbook export
 * only read stock, so they leave the table as it is. The actor and role are taken from the auth
 * service at each use, not kept in the page.
 */
#include "views/inventory/inventory_view.h"

#include "access/permissions.h"
#include "models/stock.h"
#include "platform/platform.h"
#include "services/auth_service.h"
#include "services/stock_report_service.h"
#include "utils/formatting.h"
#include "views/inventory/inventory_history_dialogs.h"
#include "views/inventory/inventory_issue_dialog.h"
#include "views/inventory/inventory_product_dialog.h"
#include "views/inventory/inventory_receipt_dialog.h"
#include "views/inventory/inventory_xnt_export_dialog.h"
#include "views/inventory/stock_form_kit.h"
#include "views/personnel/save_file_chooser.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// The order must match the header labels set in the constructor, and the table's column count of 6
// must match the number of entries. The action column stays last.
enum StockColumn { STOCK_NAME = 0, STOCK_UNIT, STOCK_QUANTITY, STOCK_PRICE, VALUE, STOCK_ACTIONS };

const QString ISSUE_TITLE = QStringLiteral("Xuất hàng");

// A quantity or price that holds no whole number enters as 0. The dash appears when
// `stock_line_total` yields no figure, so a cell never shows a wrong number for a product whose
// value cannot be computed.
QString stock_value_text(const Document& product) {
    const std::optional<qint64> value =
        stock_line_total(stock_number(product, u"quantity"), stock_number(product, u"unit_price"));
    return value ? format_money_vnd(*value) : QStringLiteral("—");
}

}  // namespace

InventoryView::InventoryView(AuthService& auth, QWidget* parent)
    : QWidget(parent), _auth(auth), _shell(this, {QStringLiteral("Quản lý kho"), {}, {}}) {
    setObjectName(QStringLiteral("inventoryView"));
    const Palette& palette = Palette::current();
    _shell.root->setContentsMargins(24, 24, 24, 24);
    _shell.root->setSpacing(12);

    auto* title = new QLabel(_shell.texts().title, this);
    title->setStyleSheet(
        QStringLiteral("font-size: 20px; font-weight: 700; color: %1; background: transparent;")
            .arg(palette.TEXT_PRIMARY));
    // Index 0 puts the title above whatever the shell has already placed in its layout.
    _shell.root->insertWidget(0, title);

    // Each icon-only button of the bar has an icon of its own; those that
    // share a kind of icon carry their names.
    _receipt_history_button = make_icon_tool_button(
        QStringLiteral("history"), QStringLiteral("Lịch sử nhập kho"), [this] { _show_receipts(); });
    _issue_history_button = make_icon_tool_button(QStringLiteral("file"), QStringLiteral("Lịch sử xuất hàng"),
                                                  [this] { _show_issues(); });
    const QString xnt_title = QStringLiteral("Xuất BC Xuất Nhập Tồn");
    _xnt_button = make_icon_tool_button(QStringLiteral("download"), xnt_title, [this] { _export_xnt(); },
                                        {.label = xnt_title});
    // The buttons are made without a parent, so the page takes ownership here, before the shell
    // places them.
    for (QToolButton* button : {_receipt_history_button, _issue_history_button, _xnt_button}) {
        button->setParent(this);
        _shell.add_filter_widget(button);
    }
    _shell.filters->addStretch(1);
    _receipt_button = make_icon_tool_button(
        QStringLiteral("download"), QStringLiteral("Nhập kho"), [this] { _import_stock(); },
        {.tone = QStringLiteral("primary"), .label = QStringLiteral("Nhập kho")});
    _issue_button = make_icon_tool_button(QStringLiteral("upload"), ISSUE_TITLE, [this] { _export_stock(); },
                                          {.tone = QStringLiteral("primary"), .label = ISSUE_TITLE});
    _create_button = make_icon_tool_button(QStringLiteral("plus"), QStringLiteral("Thêm sản phẩm"),
                                           [this] { _create_product(); });
    for (QToolButton* button : {_receipt_button, _issue_button, _create_button}) {
        button->setParent(this);
        _shell.add_action(button);
    }

    auto* note =
        new QLabel(QStringLiteral("Quản lý sản phẩm trong kho (tên, số lượng tồn, đơn giá). «Nhập kho» cộng "
                                  "tồn · «Xuất hàng» trừ tồn. «Xuất BC Xuất Nhập Tồn» theo tháng / quý / "
                                  "năm (mẫu Excel)."),
                   this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px; background: transparent;"));
    // The index counts the title inserted at 0 above, so the note lands behind the title and one
    // further item. Inserting anything else at the top, or dropping the title, means adjusting
    // this 2.
    _shell.root->insertWidget(2, note);

    _table = new QTableWidget(0, 6, this);
    _table->setObjectName(QStringLiteral("inventoryTable"));
    _table->setHorizontalHeaderLabels({QStringLiteral("Tên sản phẩm"), QStringLiteral("Đơn vị"),
                                       QStringLiteral("Số lượng tồn"), QStringLiteral("Đơn giá"),
                                       QStringLiteral("Giá trị tồn"), QStringLiteral("Thao tác")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The action column has no entry among the specs; it is described by `action_col` and
    // `action_width` instead. The name column is the one that stretches, so it absorbs the width
    // the others leave.
    configure_balanced_table(_table,
                             {{STOCK_NAME, QHeaderView::Stretch, {}},
                              {STOCK_UNIT, QHeaderView::Fixed, 90},
                              {STOCK_QUANTITY, QHeaderView::ResizeToContents, 110},
                              {STOCK_PRICE, QHeaderView::Fixed, 120},
                              {VALUE, QHeaderView::Fixed, 130}},
                             {.action_col = STOCK_ACTIONS, .action_width = 160});
    _shell.add_table(_table);
}

// Built anew on each call, so a change of the signed-in user takes effect with the next read or
// action.
ActorScope InventoryView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

// Decides what `refresh` shows: an oversight viewer gets neither the write buttons nor the row
// actions, but keeps the histories and the workbook export.
bool InventoryView::_read_only() const {
    return is_oversight_viewer(_auth.get_role());
}

// Rebuilds the whole table from a fresh read. The button visibility is set first, so it follows
// the current role even when the read then fails.
void InventoryView::refresh() {
    const bool read_only = _read_only();
    for (QToolButton* button : {_receipt_button, _issue_button, _create_button})
        button->setVisible(!read_only);
    // Loaded before the table is touched: a failing read leaves the rows shown.
    const std::vector<Document> products = _service.list_products(_actor());
    // Dropping to zero rows first removes the old items and action widgets. Going straight to the
    // new count would keep the widgets of surviving rows, and a read-only pass, which sets none,
    // would leave the old buttons standing.
    _table->setRowCount(0);
    _table->setRowCount(int(products.size()));
    for (int row = 0; row < int(products.size()); ++row) {
        const Document& product = products[size_t(row)];
        _table->setItem(row, STOCK_NAME, make_table_item(product.value(u"name").text()));
        _table->setItem(row, STOCK_UNIT, make_table_item(text_or_dash(product.value(u"unit").text())));
        // A quantity that holds no whole number shows as 0 here, while the price below goes to the
        // formatter as the stored value.
        _table->setItem(row, STOCK_QUANTITY,
                        make_table_item(QString::number(stock_number(product, u"quantity"))));
        _table->setItem(row, STOCK_PRICE, make_table_item(format_money_vnd(product.value(u"unit_price"))));
        _table->setItem(row, VALUE, make_table_item(stock_value_text(product)));
        if (!read_only)
            _table->setCellWidget(row, STOCK_ACTIONS, _row_actions(product));
        _table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }
}

// Each button captures its own copy of the product. The list in `refresh` is gone by the time of a
// click, so a captured reference would dangle. The copy is as old as the last refresh.
QWidget* InventoryView::_row_actions(const Document& product) {
    return make_action_widget({make_outline_action(
                                   QStringLiteral("Sửa"), [this, product] { _edit(product); }, 64),
                               make_danger_action(
                                   QStringLiteral("Xóa"), [this, product] { _delete(product); }, 64)});
}

// The actions call this last: the refresh removes the row buttons, and with them the captured
// product that `_edit` and `_delete` hold by reference.
void InventoryView::_show_result(const ServiceResult& result) {
    if (show_result(this, result, RESULT_TITLE, ERROR_TITLE))
        refresh();
}

void InventoryView::_create_product() {
    InventoryProductDialog dialog(std::nullopt, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const ProductData data = dialog.get_data();
    // An empty name ends the action with a warning before the service is called. The dialog has
    // closed by then, so the user starts again from an empty form.
    if (data.name.isEmpty()) {
        show_warning(this, ERROR_TITLE, QStringLiteral("Nhập tên sản phẩm."));
        return;
    }
    _show_result(_service.create_product(_actor(), data));
}

void InventoryView::_edit(const Document& product) {
    InventoryProductDialog dialog(product, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    // The id comes from the row's product and not from the form, so edits in the dialog cannot
    // point the update at another product.
    _show_result(_service.update_product(_actor(), stock_id(product), dialog.get_data()));
}

// The name serves only the question; the deletion itself goes by id.
void InventoryView::_delete(const Document& product) {
    if (!confirm(this, QStringLiteral("Xác nhận"),
                 QStringLiteral("Xóa sản phẩm «%1» khỏi kho?").arg(product.value(u"name").text())))
        return;
    _show_result(_service.delete_product(_actor(), stock_id(product)));
}

void InventoryView::_import_stock() {
    // The picker gets a list read at this moment rather than the rows of the table, which may be
    // older.
    InventoryReceiptDialog dialog(_service.list_products(_actor()), this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    _show_result(_service.create_receipt(_actor(), dialog.get_data()));
}

void InventoryView::_export_stock() {
    const std::vector<Document> products = _service.list_products(_actor());
    // `none_of` is also true for an empty list, so a center without products gets the same
    // warning. Quantities of 0 and 0 stop here; 0 and 5 open the dialog, which receives the whole
    // list, the empty product included.
    if (std::none_of(products.begin(), products.end(),
                     [](const Document& product) { return stock_number(product, u"quantity") > 0; })) {
        show_warning(this, ISSUE_TITLE, QStringLiteral("Không có sản phẩm còn tồn để xuất."));
        return;
    }
    InventoryIssueDialog dialog(products, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    _show_result(_service.create_issue(_actor(), dialog.get_data()));
}

void InventoryView::_show_receipts() {
    InventoryReceiptHistoryDialog dialog(_service.list_receipts(_actor()), this);
    MessageBoxSeam::run(dialog);
}

void InventoryView::_show_issues() {
    InventoryIssueHistoryDialog dialog(_service.list_issues(_actor()), this);
    MessageBoxSeam::run(dialog);
}

// Asks twice, first for the period and then for the file, and backing out of either ends the
// export before anything is written.
void InventoryView::_export_xnt() {
    InventoryXntExportDialog dialog(this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const XntExportChoice choice = dialog.get_data();
    const ActorScope actor = _actor();
    // Stays an empty document when the actor has no center or the lookup finds none; the export
    // goes ahead in both cases.
    Document center;
    if (!actor.center_id.isEmpty())
        center = _centers.get_center(actor.center_id).value_or(Document());

    // A slash in the label would be read as a folder separator in the path. A label like "Quý
    // 1/2025", for instance, gives "Xuat_Nhap_Ton_Quý_1-2025.xlsx". The label itself stays
    // untouched for the report and the message.
    QString proposed = choice.period_label;
    proposed.replace(u' ', u'_').replace(u'/', u'-');
    const QString path =
        choose_xlsx_save_path(this, QStringLiteral("Lưu báo cáo Xuất – Nhập – Tồn"),
                              QStringLiteral("Xuat_Nhap_Ton_") + proposed + QStringLiteral(".xlsx"));
    if (path.isEmpty())
        return;
    // A failed export is reported by exception, not by a `ServiceResult`. The handler returns, so
    // neither the success message nor the opening of the file follows a failure.
    try {
        // The whole period, not the newest documents the lists stop at: a
        // movement left out would drop from the sheets and skew past stock.
        StockReportService().export_inventory_xnt(actor, path, center, choice.date_from, choice.date_to,
                                                  choice.period_label);
    } catch (const std::exception& error) {
        show_warning(this, ERROR_TITLE,
                     QStringLiteral("Không thể xuất báo cáo: ") + QString::fromUtf8(error.what()));
        return;
    }
    show_info(this, QStringLiteral("Thành công"),
              QStringLiteral("Đã xuất BC Xuất – Nhập – Tồn (") + choice.period_label + QStringLiteral(")."));
    // The workbook is written; a desktop that cannot open it changes nothing.
    QString ignored;
    platform().open_with_default_app(path, &ignored);
}
