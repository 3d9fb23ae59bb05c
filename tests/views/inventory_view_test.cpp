/*
 * Drives the inventory page and its dialogs through their own widgets, then compares what they
 * show with what the database holds. A page test usually seeds products for one center, signs in
 * through open_page and clicks a button or a row action. The DialogScript that fills and answers
 * the resulting form is created before that click, because the form runs inside it. Afterwards the
 * test reads the table, the recorded message boxes and the repositories. Dialog tests skip the
 * page and build a form from documents in memory, so they can inspect single widgets without a
 * script.
 */
#include "views/inventory/inventory_view.h"
#include "config/source_dir.h"
#include "support/automatic_dialogs.h"

#include "core/date_time.h"
#include "db/connection.h"
#include "models/stock.h"
#include "reports/workbook_reader.h"
#include "repositories/inventory_repositories.h"
#include "support/collections.h"
#include "support/fake_platform.h"
#include "support/item_ink.h"
#include "support/layout_checks.h"
#include "support/seams.h"
#include "views/inventory/inventory_history_dialogs.h"
#include "views/inventory/inventory_issue_dialog.h"
#include "views/inventory/inventory_product_dialog.h"
#include "views/inventory/inventory_receipt_dialog.h"
#include "views/inventory/inventory_xnt_export_dialog.h"
#include "views/personnel_view_fixture.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

namespace {

// Gives each test one center with two accounts: "chu", who owns it, and "tong", a group
// administrator. The page does not exist until open_page is called, so tests that build a dialog
// directly leave it null.
class InventoryViewTest : public ServerTest {
protected:
    // The base set-up goes first because the center and the users are added on top of it. The
    // center comes before the users, who are created with its id. The file chooser seam is reached
    // through static calls, so answers queued by an earlier test have to be dropped here.
    void SetUp() override {
        ServerTest::SetUp();
        SaveFileChooserSeam::reset();
        center = add_center(QStringLiteral("Hoa Mai"), false,
                            Document{{QStringLiteral("address"), QStringLiteral("12 Lê Lợi")}});
        owner_id = add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
        add_user(QStringLiteral("tong"), UserRole::GROUP_ADMIN, center);
    }
    // The page is built on the fixture's auth, so it is destroyed before the base takes its part
    // down. Left to the unique_ptr, it would outlive ServerTest::TearDown.
    void TearDown() override {
        page.reset();
        SaveFileChooserSeam::reset();
        ServerTest::TearDown();
    }

    // Inserts the product straight through the repository, with no form and no receipt behind it,
    // and returns the new id. An empty unit is allowed and stands for a product without one.
    // Quantity and price are whole numbers.
    QString product(const QString& name, const QString& unit, qint64 quantity, qint64 price) {
        Document doc = build_inventory_product_doc(
            center, name, {.unit = unit, .quantity = Value(quantity), .unit_price = Value(price)});
        return InventoryProductRepository().insert(doc);
    }
    // Reads the database again on each call, so a test sees what was saved and not what the page
    // still displays. The result is empty when no product has the id.
    static std::optional<Document> stored(const QString& id) {
        return InventoryProductRepository().find_by_id(id);
    }
    // Dereferences the lookup without checking it, so the product must still exist; it cannot be
    // used to confirm a deletion.
    static qint64 stock_of(const QString& id) { return stored(id)->value(u"quantity").as_int(); }
    // The same owner as the "chu" account, for calling InventoryService directly while the page or
    // a form is left untouched.
    ActorScope owner() const { return {UserRole::CENTER_OWNER, center, {}, owner_id}; }

    // Signing in comes before the page is built, since the page is handed auth and what it offers
    // depends on the user. The single refresh loads what the test has inserted so far. The page is
    // given a size here but is not shown.
    void open_page(const QString& username) {
        sign_in(username);
        page = std::make_unique<InventoryView>(auth);
        page->resize(1300, 800);
        page->refresh();
    }

    QTableWidget* table() const { return page->table(); }
    // Texts come in display order, so comparing the list checks the sorting too. Each cell of the
    // column needs an item; column 5 is read through its cell widget instead.
    QStringList column_texts(int column) const {
        QStringList texts;
        for (int row = 0; row < table()->rowCount(); ++row)
            texts << table()->item(row, column)->text();
        return texts;
    }
    // The operations offered by a row's action cell.
    QStringList actions(int row) const {
        // A row without a cell widget or without the menu button yields an empty list, so a row
        // that offers nothing can be compared like the others.
        QStringList texts;
        if (QWidget* cell = table()->cellWidget(row, 5))
            if (auto* drop = cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME))
                for (QAction* action : drop->menu()->actions())
                    texts << action->text();
        return texts;
    }
    // Triggers the first action with this text and returns when its handling is over, including
    // any dialog it runs. The row must have the menu button, as it does for the owner. An unknown
    // text marks the test as failed but does not stop it.
    void act(int row, const QString& text) {
        auto* drop = table()->cellWidget(row, 5)->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME);
        for (QAction* action : drop->menu()->actions())
            if (action->text() == text)
                return action->trigger();
        ADD_FAILURE() << "no action " << text.toStdString();
    }

    // Id of the center that both accounts and the seeded products belong to.
    QString center;
    QString owner_id;
    // Null until open_page, and dropped in TearDown ahead of the base.
    std::unique_ptr<InventoryView> page;
};

// A line's editors in the receipt form.
QLineEdit* unit_of(InventoryReceiptDialog& dialog, int row) {
    // In the receipt form column 1 is the unit, 2 the quantity, 3 the price and 4 the line total,
    // which is a plain item and not an editor.
    return qobject_cast<QLineEdit*>(dialog.line_table()->cellWidget(row, 1));
}
// The column is a parameter because the two forms differ: the quantity is column 2 in the receipt
// form but column 3 in the issue form, where column 2 shows the stock.
QSpinBox* quantity_of(QTableWidget* table, int row, int column) {
    return qobject_cast<QSpinBox*>(table->cellWidget(row, column));
}
// Column 3 in the receipt form, column 4 in the issue form. A wrong column makes the cast return
// null.
MoneyLineEdit* price_of(QTableWidget* table, int row, int column) {
    return qobject_cast<MoneyLineEdit*>(table->cellWidget(row, column));
}
// The remove button sits in the last column of both forms, whatever their column count. The rows
// below move up after the click, so removing row 0 twice takes away two lines.
void remove_line(QTableWidget* table, int row) {
    qobject_cast<QPushButton*>(table->cellWidget(row, table->columnCount() - 1))->click();
}

// Builds a product as the dialogs receive it, without touching the database. The id must be a
// valid object id, since the conversion is dereferenced unchecked.
Document product_doc(const QString& id, const QString& name, const QString& unit, qint64 quantity,
                     qint64 price) {
    return Document{{QStringLiteral("_id"), *to_object_id(QStringView(id))},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("unit"), unit},
                    {QStringLiteral("quantity"), quantity},
                    {QStringLiteral("unit_price"), price}};
}

// Fixed ids let a test find a picker entry with findData and later recognise the same product in
// the data a form returns.
const QString PEN_ID = QStringLiteral("65a000000000000000000001");
const QString BOOK_ID = QStringLiteral("65a000000000000000000002");
const QString BAG_ID = QStringLiteral("65a000000000000000000003");

// Each product stands for a case: the pen has unit, price and a small stock of 4, the notebook has
// no unit and no stock, the bag has plenty. The order matters as well: the issue form leaves the
// notebook out, so its list holds the pen at 0 and the bag at 1.
std::vector<Document> three_products() {
    return {product_doc(PEN_ID, QStringLiteral("Bút bi"), QStringLiteral("cây"), 4, 5000),
            product_doc(BOOK_ID, QStringLiteral("Vở kẻ ô"), QString(), 0, 12000),
            product_doc(BAG_ID, QStringLiteral("Balo"), QStringLiteral("cái"), 10, 250000)};
}

}  // namespace

TEST_F(InventoryViewTest, TableShowsStockValueAndTheOwnersActions) {
    // Inserted before the pen but expected after it, so the table does not simply repeat the order
    // of insertion.
    product(QStringLiteral("Vở kẻ ô"), QString(), 7, 15000);
    product(QStringLiteral("Bút bi"), QStringLiteral("cây"), 3, 5000);
    open_page(QStringLiteral("chu"));

    EXPECT_EQ(column_texts(0), (QStringList{QStringLiteral("Bút bi"), QStringLiteral("Vở kẻ ô")}));
    // The notebook was stored without a unit, which the table shows as a dash.
    EXPECT_EQ(column_texts(1), (QStringList{QStringLiteral("cây"), QStringLiteral("—")}));
    EXPECT_EQ(column_texts(2), (QStringList{QStringLiteral("3"), QStringLiteral("7")}));
    EXPECT_EQ(column_texts(3), (QStringList{QStringLiteral("5,000 đ"), QStringLiteral("15,000 đ")}));
    // Stock value is quantity times price: 3 × 5,000 = 15,000 for the pen and 7 × 15,000 = 105,000
    // for the notebook.
    EXPECT_EQ(column_texts(4), (QStringList{QStringLiteral("15,000 đ"), QStringLiteral("105,000 đ")}));
    EXPECT_EQ(table()->item(1, 4)->toolTip(), QStringLiteral("105,000 đ"));
    // isHidden() tells whether the button itself was hidden. isVisible() would be false for them
    // all here, because open_page does not show the page.
    for (QToolButton* button :
         {page->receipt_button(), page->issue_button(), page->create_button(), page->receipt_history_button(),
          page->issue_history_button(), page->xnt_button()})
        EXPECT_FALSE(button->isHidden()) << button->toolTip().toStdString();
    EXPECT_EQ(actions(0), (QStringList{QStringLiteral("Sửa"), QStringLiteral("Xóa")}));

    // A button without a label is told apart by its icon alone: no other
    // button of the bar shares it, and it names itself in its tooltip.
    const QList<QToolButton*> bar = page->shell().toolbar->findChildren<QToolButton*>();
    // Six matches the buttons checked above. Without this the loops below would pass on an empty
    // bar.
    ASSERT_EQ(bar.size(), 6);
    for (const QToolButton* button : bar) {
        EXPECT_FALSE(button->toolTip().isEmpty());
        EXPECT_FALSE(button->accessibleName().isEmpty());
        // A labelled button needs no icon of its own, so it is skipped here. It still takes part
        // as "other" below, so an icon-only button may not share a labelled button's icon either.
        if (!button->text().isEmpty())
            continue;
        const QString kind = button->property(ICON_KIND_PROPERTY).toString();
        for (const QToolButton* other : bar) {
            if (other != button) {
                EXPECT_NE(other->property(ICON_KIND_PROPERTY).toString(), kind)
                    << button->toolTip().toStdString() << " / " << other->toolTip().toStdString();
            }
        }
    }
}

TEST_F(InventoryViewTest, GroupAdministratorOnlyLooks) {
    product(QStringLiteral("Vở kẻ ô"), QString(), 7, 15000);
    // Same center and same data as the owner; the account's role is what makes the difference.
    open_page(QStringLiteral("tong"));

    EXPECT_EQ(column_texts(0), QStringList{QStringLiteral("Vở kẻ ô")});
    EXPECT_TRUE(page->receipt_button()->isHidden());
    EXPECT_TRUE(page->issue_button()->isHidden());
    EXPECT_TRUE(page->create_button()->isHidden());
    // The histories and the export change no stock, so they stay within reach while the three
    // buttons that do change it are hidden.
    EXPECT_FALSE(page->receipt_history_button()->isHidden());
    EXPECT_FALSE(page->issue_history_button()->isHidden());
    EXPECT_FALSE(page->xnt_button()->isHidden());
    QWidget* cell = table()->cellWidget(0, 5);
    // Either form is accepted: no widget in the action cell, or a widget that holds no button.
    EXPECT_TRUE(!cell || cell->findChildren<QAbstractButton*>().isEmpty());
}

// The form opened on 7 in stock; a receipt of 5 lands while it is open. A
// save that leaves the figure alone keeps the 12; a figure the user typed wins.
TEST_F(InventoryViewTest, ProductEditSendsTheStockOnlyWhenTheUserChangedIt) {
    const QString notebook = product(QStringLiteral("Vở kẻ ô"), QString(), 7, 15000);
    open_page(QStringLiteral("chu"));
    {
        DialogScript script({DialogScript::fill<InventoryProductDialog>(
            [this, notebook](InventoryProductDialog& form) {
                // Runs while the edit form is open, before the script presses "Lưu". The form was
                // filled from the stock of 7.
                EXPECT_EQ(form.windowTitle(), QStringLiteral("Sửa sản phẩm"));
                EXPECT_EQ(form.quantity_spin()->value(), 7);
                EXPECT_EQ(form.price_edit()->text(), QStringLiteral("15,000"));
                // The dot is read as a thousands separator, so "18.000" must be stored as 18000.
                // The spaces around the unit must be gone as well.
                form.price_edit()->setText(QStringLiteral("18.000"));
                form.unit_edit()->setText(QStringLiteral(" quyển "));
                // An empty quantity is how the form says that the stock was left alone. Price and
                // unit have been edited by now, which must not make the quantity count as changed.
                EXPECT_FALSE(form.get_data().quantity.has_value());
                // Posted through the service behind the form's back, so the database holds 7 + 5 =
                // 12 while the spin box still reads 7.
                ASSERT_TRUE(InventoryService()
                                .create_receipt(owner(), {.receipt_date = QStringLiteral("05/03/2026"),
                                                          .lines = {{.product_id = notebook, .quantity = 5}}})
                                .ok);
            },
            QStringLiteral("Lưu"))});
        act(0, QStringLiteral("Sửa"));
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")), QStringLiteral("Đã cập nhật sản phẩm."));
    // Writing back the 7 from the form would have lost the receipt of 5.
    EXPECT_EQ(stock_of(notebook), 12);
    EXPECT_EQ(stored(notebook)->value(u"unit_price").as_int(), 18000);
    EXPECT_EQ(stored(notebook)->value(u"unit").text(), QStringLiteral("quyển"));
    // The table was loaded with 7, so showing 12 means that the page reloaded after the save.
    EXPECT_EQ(column_texts(2), QStringList{QStringLiteral("12")});

    {
        // The form now opens on 12. Setting 3 is a change by the user, so it replaces the stock
        // and is not added to it.
        DialogScript script({DialogScript::fill<InventoryProductDialog>(
            [](InventoryProductDialog& form) { form.quantity_spin()->setValue(3); }, QStringLiteral("Lưu"))});
        act(0, QStringLiteral("Sửa"));
    }
    EXPECT_EQ(stock_of(notebook), 3);
}

// The stock count and the notes take the form's own face, like its lines;
// the count once stood out larger and bolder, the notes in the platform's.
TEST_F(InventoryViewTest, ProductFormFieldsShareOneFace) {
    // Set on the whole application, as fonts come from the style sheet. It has to be cleared at
    // the end, or later tests in the same process would run with it.
    qApp->setStyleSheet(global_style());
    {
        // The inner block destroys the form before the application style sheet is taken away
        // again.
        InventoryProductDialog form(Document{{QStringLiteral("name"), QStringLiteral("Balo Hoa Mai")},
                                             {QStringLiteral("quantity"), 11}});
        // Style sheet fonts are settled when a widget is polished, which showing the form and
        // handling its events brings about. Reading them earlier could compare default fonts.
        form.show();
        QApplication::processEvents();
        const QFont line = form.name_edit()->font();
        for (QWidget* field : std::initializer_list<QWidget*>{form.quantity_spin(), form.notes_edit()}) {
            SCOPED_TRACE(field->metaObject()->className());
            EXPECT_EQ(field->font().pixelSize(), line.pixelSize());
            EXPECT_EQ(field->font().weight(), line.weight());
        }
    }
    qApp->setStyleSheet(QString());
}

TEST_F(InventoryViewTest, NewProductNeedsANameAndDeletingAsksFirst) {
    open_page(QStringLiteral("chu"));
    {
        DialogScript script({DialogScript::fill<InventoryProductDialog>(
            [](InventoryProductDialog& form) {
                EXPECT_EQ(form.windowTitle(), QStringLiteral("Thêm sản phẩm"));
                // The quantity is filled in and the name left empty, so the name is what the save
                // has to complain about.
                form.quantity_spin()->setValue(4);
            },
            QStringLiteral("Lưu"))});
        page->create_button()->click();
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Lỗi")), QStringLiteral("Nhập tên sản phẩm."));
    // The warning alone is not enough: nothing may have been written either.
    EXPECT_EQ(get_database()->collection(PRODUCTS)->count_documents(), 0);

    {
        DialogScript script({DialogScript::fill<InventoryProductDialog>(
            [](InventoryProductDialog& form) {
                // Name and price are typed untidily on purpose. The name is stored without its
                // outer spaces and "15.000" is read as 15000, which gives a stock value of 4 ×
                // 15,000 = 60,000.
                form.name_edit()->setText(QStringLiteral("  Thước kẻ "));
                form.quantity_spin()->setValue(4);
                form.price_edit()->setText(QStringLiteral("15.000"));
                form.notes_edit()->setPlainText(QStringLiteral("Hộp 10 cái"));
            },
            QStringLiteral("Lưu"))});
        page->create_button()->click();
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")), QStringLiteral("Đã thêm sản phẩm vào kho."));
    EXPECT_EQ(column_texts(0), QStringList{QStringLiteral("Thước kẻ")});
    EXPECT_EQ(column_texts(4), QStringList{QStringLiteral("60,000 đ")});

    {
        // Answering "Không" to the question must leave the product in place; the row count below
        // confirms it.
        DialogScript script({DialogScript::press(QStringLiteral("Không"))});
        act(0, QStringLiteral("Xóa"));
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Xác nhận")),
              QStringLiteral("Xóa sản phẩm «Thước kẻ» khỏi kho?"));
    EXPECT_EQ(table()->rowCount(), 1);
    {
        DialogScript script({DialogScript::press(QStringLiteral("Có"))});
        act(0, QStringLiteral("Xóa"));
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")), QStringLiteral("Đã xóa sản phẩm khỏi kho."));
    EXPECT_EQ(table()->rowCount(), 0);
}

TEST_F(InventoryViewTest, ReceiptLinesFollowTheirPickerAndKeepOneLine) {
    // The form is neither run nor shown here; its widgets react to the calls directly.
    InventoryReceiptDialog form(three_products());
    QTableWidget* lines = form.line_table();
    EXPECT_EQ(form.total_label()->text(), QStringLiteral("Tổng tiền: 0đ"));
    ASSERT_EQ(lines->rowCount(), 1);
    EXPECT_EQ(lines->item(0, 4)->text(), QStringLiteral("0đ"));
    // The hint is a placeholder: nothing is chosen and typing starts from an
    // empty field instead of being appended to the hint.
    EXPECT_EQ(form.picker(0)->currentIndex(), -1);
    EXPECT_EQ(form.picker(0)->count(), 3);
    EXPECT_EQ(form.picker(0)->lineEdit()->placeholderText(), QStringLiteral("— Chọn / nhập tên —"));
    form.picker(0)->lineEdit()->setFocus();
    // Typed key by key to go through the editable picker as a user would. The text must stay "Gi",
    // neither completed to a product nor joined to the hint.
    QTest::keyClicks(form.picker(0)->lineEdit(), QStringLiteral("Gi"));
    EXPECT_EQ(form.picker(0)->currentText(), QStringLiteral("Gi"));
    form.picker(0)->setEditText(QString());
    // The form keeps at least one line, so removing the sole one leaves the count at 1.
    remove_line(lines, 0);
    EXPECT_EQ(lines->rowCount(), 1);

    // Choosing a product copies its unit and price into the line's editors.
    form.picker(0)->setCurrentIndex(form.picker(0)->findData(PEN_ID));
    EXPECT_EQ(unit_of(form, 0)->text(), QStringLiteral("cây"));
    EXPECT_EQ(price_of(lines, 0, 3)->value(), 5000);
    form.add_line_button()->click();
    ASSERT_EQ(lines->rowCount(), 2);
    // Removing the first line moves the second to row 0. A picker that remembered its old row
    // number would now fill the wrong line.
    remove_line(lines, 0);
    ASSERT_EQ(lines->rowCount(), 1);
    // The former second line, now the first, takes the product picked on it.
    form.picker(0)->setCurrentIndex(form.picker(0)->findData(BAG_ID));
    EXPECT_EQ(unit_of(form, 0)->text(), QStringLiteral("cái"));
    EXPECT_EQ(price_of(lines, 0, 3)->value(), 250000);
    // 2 × 250,000 = 500,000 must reach both the line total and the form's total.
    quantity_of(lines, 0, 2)->setValue(2);
    EXPECT_EQ(lines->item(0, 4)->text(), QStringLiteral("500,000 đ"));
    EXPECT_EQ(form.total_label()->text(), QStringLiteral("Tổng tiền: 500,000 đ"));

    // A product without unit or price leaves what the line holds.
    form.picker(0)->setCurrentIndex(form.picker(0)->findData(BOOK_ID));
    EXPECT_EQ(unit_of(form, 0)->text(), QStringLiteral("cái"));
    // The notebook has no unit but does have a price, so "cái" remains from the bag while 250,000
    // gives way to 12,000.
    EXPECT_EQ(price_of(lines, 0, 3)->value(), 12000);
}

TEST_F(InventoryViewTest, ReceiptDataNamesChosenProductsByTheirStoredName) {
    InventoryReceiptDialog form(three_products());
    form.supplier_edit()->setText(QStringLiteral(" Nhà sách Fahasa "));
    form.date_edit()->setDate(QDate(2026, 3, 5));
    form.picker(0)->setCurrentIndex(form.picker(0)->findData(PEN_ID));
    // Overwrites the text while the pen stays the chosen entry, since setEditText does not move
    // the current index. The choice wins: the data names the pen by its id and stored name.
    form.picker(0)->setEditText(QStringLiteral("Bút chì"));
    form.add_line_button()->click();
    // Free text that matches no product. It is returned with an empty product id and the trimmed
    // name.
    form.picker(1)->setEditText(QStringLiteral("  Thước kẻ  "));
    form.add_line_button()->click();  // left empty: skipped

    const ReceiptData data = form.get_data();
    EXPECT_EQ(data.supplier, QStringLiteral("Nhà sách Fahasa"));
    EXPECT_EQ(data.receipt_date, QStringLiteral("05/03/2026"));
    // The form has three lines, but the empty one is left out of the data.
    ASSERT_EQ(data.lines.size(), 2u);
    EXPECT_EQ(data.lines[0].product_id, PEN_ID);
    EXPECT_EQ(data.lines[0].product_name, QStringLiteral("Bút bi"));
    EXPECT_EQ(data.lines[0].unit, QStringLiteral("cây"));
    EXPECT_EQ(data.lines[1].product_id, QString());
    EXPECT_EQ(data.lines[1].product_name, QStringLiteral("Thước kẻ"));

    // A fresh form has one empty line, which is not enough to save. The warning appears and the
    // dialog is not accepted.
    InventoryReceiptDialog empty(three_products());
    empty.save_button()->click();
    EXPECT_EQ(last_shown_text(QStringLiteral("Thiếu dữ liệu")),
              QStringLiteral("Thêm ít nhất một sản phẩm hợp lệ."));
    EXPECT_NE(empty.result(), QDialog::Accepted);
}

// Two lines of one product are posted one after the other: 3 and 2 add 5.
TEST_F(InventoryViewTest, ReceiptOfOneProductOnTwoLinesAddsBoth) {
    const QString pen = product(QStringLiteral("Bút bi"), QStringLiteral("cây"), 4, 5000);
    open_page(QStringLiteral("chu"));
    {
        DialogScript script({DialogScript::fill<InventoryReceiptDialog>(
            [&pen](InventoryReceiptDialog& form) {
                // The page builds the picker from the database, so the entry is found by the id
                // that the insert returned.
                form.picker(0)->setCurrentIndex(form.picker(0)->findData(pen));
                quantity_of(form.line_table(), 0, 2)->setValue(3);
                form.add_line_button()->click();
                form.picker(1)->setCurrentIndex(form.picker(1)->findData(pen));
                quantity_of(form.line_table(), 1, 2)->setValue(2);
                // The two lines carry different prices, so the receipt's total shows whether each
                // line kept its own.
                price_of(form.line_table(), 1, 3)->setText(QStringLiteral("6,000"));
            },
            QStringLiteral("Lưu phiếu nhập"))});
        page->receipt_button()->click();
    }
    // The message counts lines, not distinct products: one pen on two lines is reported as 2.
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")), QStringLiteral("Đã nhập kho 2 sản phẩm."));
    // 4 in stock plus 3 plus 2. If both lines were worked out from the original 4, one of them
    // would be lost.
    EXPECT_EQ(stock_of(pen), 9);
    // What was paid for the goods stays on the receipt; the selling price is kept.
    EXPECT_EQ(stored(pen)->value(u"unit_price").as_int(), 5000);
    EXPECT_EQ(column_texts(2), QStringList{QStringLiteral("9")});
    const std::vector<Document> receipts = InventoryService().list_receipts(owner());
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0].value(u"lines").as_array().size(), 2u);
    // 15,000 + 12,000 = 27,000, each line at the price entered on it.
    EXPECT_EQ(receipts[0].value(u"total_amount").as_int(), 3 * 5000 + 2 * 6000);
}

TEST_F(InventoryViewTest, IssuePickerAddsEachProductOnceWithinItsStock) {
    InventoryIssueDialog form(three_products());
    QListWidget* list = form.product_list();
    QTableWidget* lines = form.line_table();
    // Out of stock products are not offered.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Bút bi  ·  tồn 4 cây  ·  5,000 đ"));
    EXPECT_EQ(lines->rowCount(), 0);
    EXPECT_EQ(form.total_label()->text(), QStringLiteral("Tổng tiền: 0đ"));

    // Nothing is ticked yet, so the button explains itself and adds no line.
    form.add_selected_button()->click();
    EXPECT_EQ(last_shown_text(QStringLiteral("Xuất hàng")),
              QStringLiteral("Chọn ít nhất một sản phẩm trong danh sách."));

    list->item(0)->setCheckState(Qt::Checked);
    form.add_selected_button()->click();
    ASSERT_EQ(lines->rowCount(), 1);
    // Adding clears the ticks, so the next click does not send the same products again.
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(lines->item(0, 2)->text(), QStringLiteral("4"));
    // The spin box is limited to the 4 in stock, so the form itself prevents a larger issue.
    EXPECT_EQ(quantity_of(lines, 0, 3)->maximum(), 4);
    EXPECT_EQ(price_of(lines, 0, 4)->value(), 5000);
    // Differs from the starting quantity, so the next step can show whether adding the pen again
    // resets it.
    quantity_of(lines, 0, 3)->setValue(3);

    // Ticking it again adds no line and leaves its quantity.
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Checked);
    form.add_selected_button()->click();
    ASSERT_EQ(lines->rowCount(), 2);
    EXPECT_EQ(quantity_of(lines, 0, 3)->value(), 3);
    EXPECT_EQ(lines->item(1, 0)->text(), QStringLiteral("Balo"));
    // 3 × 5,000 for the pen plus one bag at 250,000, as a new line starts with a quantity of 1.
    EXPECT_EQ(form.total_label()->text(), QStringLiteral("Tổng tiền: 265,000 đ"));

    // A new search shows its entries unticked.
    list->item(1)->setCheckState(Qt::Checked);
    // The search ignores the leading space and the letter case, so " BA" finds "Balo" and nothing
    // else.
    form.search_edit()->setText(QStringLiteral(" BA"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    // The bag was ticked before the search. Clearing the search must not bring that tick back, or
    // a product could be added without the user noticing.
    form.search_edit()->clear();
    for (int i = 0; i < list->count(); ++i)
        EXPECT_EQ(list->item(i)->checkState(), Qt::Unchecked);

    // Any line may go, the last one too.
    remove_line(lines, 0);
    remove_line(lines, 0);
    EXPECT_EQ(lines->rowCount(), 0);
}

// A product's tick box is drawn once and clear of its name.
TEST_F(InventoryViewTest, IssuePickerTickBoxesLeaveTheNamesWhole) {
    InventoryIssueDialog form(three_products());
    form.setStyleSheet(global_style());
    // Positions are measured on the drawn list, so the form has to be shown and its events handled
    // first.
    form.show();
    QApplication::processEvents();
    QListWidget* list = form.product_list();
    ASSERT_GE(list->count(), 1);
    const ItemInk ink = list_item_ink(list, 0);
    // Both edges belong to the box, hence the + 1. A second box drawn beside the first would
    // stretch the span beyond 20 pixels.
    EXPECT_LE(ink.box_right - ink.box_left + 1, 20);
    // At least 3 pixels must separate the box from the first letter.
    EXPECT_GE(ink.text_left - ink.box_right, 3);
}

TEST_F(InventoryViewTest, IssueSaveChecksRecipientThenCashCodeThenLines) {
    InventoryIssueDialog form(three_products());
    // Transfer is the starting choice, and the issue code is locked until cash is chosen.
    EXPECT_TRUE(form.transfer_button()->isChecked());
    EXPECT_FALSE(form.code_edit()->isEnabled());
    form.cash_button()->setChecked(true);
    EXPECT_TRUE(form.code_edit()->isEnabled());
    EXPECT_EQ(form.code_edit()->placeholderText(), QStringLiteral("vd: PX-2026-001 (bắt buộc)"));

    // Clicks save and returns the text of the last warning, or an empty string if there was none.
    // The reset drops earlier boxes, so an old warning cannot pass for a new one. The form must
    // stay unaccepted each time.
    const auto save_warning = [&form] {
        AutomaticDialogs::reset();
        form.save_button()->click();
        EXPECT_NE(form.result(), QDialog::Accepted);
        return MessageBoxSeam::shown().empty() ? QString() : MessageBoxSeam::shown().back().text;
    };
    // All three inputs are missing at first. Each step fills in one of them, so the next warning
    // reveals which check comes after it.
    EXPECT_EQ(save_warning(), QStringLiteral("Nhập «Xuất cho ai»."));
    form.recipient_edit()->setText(QStringLiteral("Lớp IELTS 6.5"));
    EXPECT_EQ(save_warning(), QStringLiteral("Tiền mặt phải nhập mã phiếu xuất."));
    form.code_edit()->setText(QStringLiteral("PX-01"));
    EXPECT_EQ(save_warning(), QStringLiteral("Thêm ít nhất một sản phẩm để xuất."));
    EXPECT_EQ(last_box().title, QStringLiteral("Thiếu dữ liệu"));

    // Back to transfer: the code goes.
    form.transfer_button()->setChecked(true);
    // "PX-01" was typed while cash was chosen. It must not remain in the locked field and end up
    // on a transfer.
    EXPECT_EQ(form.code_edit()->text(), QString());
    EXPECT_FALSE(form.code_edit()->isEnabled());
    EXPECT_EQ(form.code_edit()->placeholderText(), QStringLiteral("Chỉ cần khi thu tiền mặt"));

    // Index 1 is the bag, since the notebook without stock is not listed.
    form.product_list()->item(1)->setCheckState(Qt::Checked);
    form.add_selected_button()->click();
    form.date_edit()->setDate(QDate(2026, 3, 5));
    AutomaticDialogs::reset();
    form.save_button()->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    const IssueData data = form.get_data();
    EXPECT_EQ(data.payment_method, QStringLiteral("transfer"));
    // The code is not required for a transfer, so the save went through and the data carries an
    // empty one.
    EXPECT_EQ(data.issue_code, QString());
    EXPECT_EQ(data.issue_date, QStringLiteral("05/03/2026"));
    ASSERT_EQ(data.lines.size(), 1u);
    EXPECT_EQ(data.lines[0].product_id, BAG_ID);
    EXPECT_EQ(data.lines[0].unit, QStringLiteral("cái"));
}

TEST_F(InventoryViewTest, IssueThroughThePageSubtractsStock) {
    const QString bag = product(QStringLiteral("Balo"), QStringLiteral("cái"), 10, 250000);
    // Out of stock, so the form does not offer it and the bag is entry 0 of the list.
    const QString empty = product(QStringLiteral("Vở kẻ ô"), QString(), 0, 12000);
    open_page(QStringLiteral("chu"));
    {
        DialogScript script({DialogScript::fill<InventoryIssueDialog>(
            [](InventoryIssueDialog& form) {
                form.recipient_edit()->setText(QStringLiteral("Nguyễn Văn An"));
                // Cash makes the code mandatory; without the next line the save would stop at a
                // warning.
                form.cash_button()->setChecked(true);
                form.code_edit()->setText(QStringLiteral("PX-2026-001"));
                form.product_list()->item(0)->setCheckState(Qt::Checked);
                form.add_selected_button()->click();
                quantity_of(form.line_table(), 0, 3)->setValue(4);
            },
            QStringLiteral("Lưu phiếu xuất"))});
        page->issue_button()->click();
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Kết quả")),
              QStringLiteral("Đã xuất kho 1 sản phẩm cho «Nguyễn Văn An»."));
    // 10 − 4 = 6.
    EXPECT_EQ(stock_of(bag), 6);
    const std::vector<Document> issues = InventoryService().list_issues(owner());
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].value(u"issue_code").text(), QStringLiteral("PX-2026-001"));

    // With nothing in stock the form does not open.
    InventoryProductRepository().update(*to_object_id(QStringView(bag)),
                                        Document{{QStringLiteral("quantity"), qint64(0)}});
    // Clears the boxes of the successful issue, so that exactly one message can be expected below.
    AutomaticDialogs::reset();
    page->issue_button()->click();
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_EQ(MessageBoxSeam::shown()[0].title, QStringLiteral("Xuất hàng"));
    EXPECT_EQ(MessageBoxSeam::shown()[0].text, QStringLiteral("Không có sản phẩm còn tồn để xuất."));
    EXPECT_EQ(stock_of(empty), 0);
}

TEST_F(InventoryViewTest, IssueHistoryFiltersByDayMethodAndText) {
    // Builds an issue with a single line whose amount equals the total, so a row's tooltip and the
    // summary can be predicted from one number.
    const auto issue = [](const QString& date, const QString& recipient, const QString& method,
                          qint64 total) {
        Document line{{QStringLiteral("product_name"), QStringLiteral("Balo")},
                      {QStringLiteral("quantity"), qint64(2)},
                      {QStringLiteral("line_total"), total}};
        return Document{{QStringLiteral("issue_date"), date},
                        {QStringLiteral("recipient"), recipient},
                        {QStringLiteral("payment_method"), method},
                        {QStringLiteral("total_amount"), total},
                        {QStringLiteral("lines"), Array{line}}};
    };
    // The second and third rows name the same day in two spellings, and both must count as 5
    // March. The fourth writes it as "2026-03-05", which the list shows but the day filter does
    // not match. The last has no recipient or method, which gives dashes.
    const std::vector<Document> rows{
        issue(QStringLiteral("06/03/2026"), QStringLiteral("Lớp A"), QStringLiteral("cash"), 100000),
        issue(QStringLiteral("05/03/2026"), QStringLiteral("Lớp B"), QStringLiteral("transfer"), 200000),
        issue(QStringLiteral("5/3/2026"), QStringLiteral("Lớp C"), QStringLiteral("cash"), 50000),
        issue(QStringLiteral("2026-03-05"), QStringLiteral("Lớp D"), QStringLiteral("cash"), 70000),
        issue(QStringLiteral("04/03/2026"), QString(), QString(), 30000)};
    InventoryIssueHistoryDialog dialog(rows);
    QTableWidget* table = dialog.table();
    ASSERT_EQ(table->rowCount(), 5);
    // 100,000 + 200,000 + 50,000 + 70,000 + 30,000 = 450,000.
    EXPECT_EQ(dialog.summary_label()->text(), QStringLiteral("5 phiếu xuất  ·  Tổng: 450,000 đ"));
    EXPECT_EQ(table->item(0, 4)->text(), QStringLiteral("Tiền mặt"));
    EXPECT_EQ(table->item(4, 1)->text(), QStringLiteral("—"));
    EXPECT_EQ(table->item(4, 4)->text(), QStringLiteral("—"));
    EXPECT_EQ(table->item(0, 2)->toolTip(), QStringLiteral("Balo × 2 = 100,000 đ"));
    EXPECT_EQ(dialog.from_edit()->text(), QStringLiteral("—"));

    dialog.from_edit()->setDate(QDate(2026, 3, 5));
    EXPECT_EQ(table->rowCount(), 5);  // not ticked yet
    dialog.from_check()->setChecked(true);
    // From and to are the same day, so the result also shows that both bounds are inclusive.
    dialog.to_edit()->setDate(QDate(2026, 3, 5));
    dialog.to_check()->setChecked(true);
    QStringList shown;
    for (int row = 0; row < table->rowCount(); ++row)
        shown << table->item(row, 1)->text();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Lớp B"), QStringLiteral("Lớp C")}));
    // 200,000 + 50,000 = 250,000. Once the list is filtered, the summary adds the unfiltered count
    // of 5 at the end.
    EXPECT_EQ(dialog.summary_label()->text(),
              QStringLiteral("2 phiếu xuất  ·  Tổng: 250,000 đ  ·  / 5 phiếu"));

    // Narrows the two rows left by the date filter: "Lớp B" was paid by transfer, so "Lớp C"
    // remains.
    dialog.method_combo()->setCurrentIndex(dialog.method_combo()->findData(QStringLiteral("cash")));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("Lớp C"));
    // The method and the dates are released before the search is tried. Unticking is enough for
    // the dates, though their fields keep the day that was set.
    dialog.method_combo()->setCurrentIndex(0);
    dialog.from_check()->setChecked(false);
    dialog.to_check()->setChecked(false);
    // Leading space and letter case are ignored, so " lớp a" matches "Lớp A".
    dialog.search_edit()->setText(QStringLiteral(" lớp a"));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("06/03/2026"));
}

TEST_F(InventoryViewTest, ReceiptHistoryListsTheReceiptsGiven) {
    const Document line{{QStringLiteral("product_name"), QStringLiteral("Bút bi")},
                        {QStringLiteral("quantity"), qint64(3)}};
    // The receipt has no supplier, which gives the dash in column 1. Its two lines carry no line
    // total, so the tooltip ends at the quantity, unlike the issue history's "= 100,000 đ".
    InventoryReceiptHistoryDialog dialog(
        {Document{{QStringLiteral("receipt_date"), QStringLiteral("05/03/2026")},
                  {QStringLiteral("total_amount"), qint64(15000)},
                  {QStringLiteral("lines"), Array{line, line}}}});
    ASSERT_EQ(dialog.table()->rowCount(), 1);
    EXPECT_EQ(dialog.table()->item(0, 1)->text(), QStringLiteral("—"));
    // Counts the lines, not the 6 pieces on them.
    EXPECT_EQ(dialog.table()->item(0, 2)->text(), QStringLiteral("2"));
    EXPECT_EQ(dialog.table()->item(0, 2)->toolTip(), QStringLiteral("Bút bi × 3\nBút bi × 3"));
    EXPECT_EQ(dialog.table()->item(0, 3)->text(), QStringLiteral("15,000 đ"));
}

TEST_F(InventoryViewTest, ExportDialogOpensOnTheCurrentPeriod) {
    // The date is passed in, so the expected periods do not depend on the day the test runs.
    InventoryXntExportDialog dialog(nullptr, QDate(2026, 8, 20));
    // Eight years, from the current one back: 2026 down to 2019.
    EXPECT_EQ(dialog.year_combo()->count(), 8);
    EXPECT_EQ(dialog.year_combo()->itemText(0), QStringLiteral("2026"));
    EXPECT_EQ(dialog.year_combo()->itemText(7), QStringLiteral("2019"));
    EXPECT_EQ(dialog.month_combo()->currentText(), QStringLiteral("Tháng 08"));
    EXPECT_TRUE(dialog.month_combo()->isEnabled());
    EXPECT_FALSE(dialog.quarter_combo()->isEnabled());

    // August lies in the third quarter, so that one is already selected when the mode changes. The
    // month list is locked in exchange.
    dialog.mode_combo()->setCurrentIndex(dialog.mode_combo()->findData(QStringLiteral("quarter")));
    EXPECT_EQ(dialog.quarter_combo()->currentText(), QStringLiteral("Quý 3 (07–09)"));
    EXPECT_FALSE(dialog.month_combo()->isEnabled());
    EXPECT_TRUE(dialog.quarter_combo()->isEnabled());
    const XntExportChoice choice = dialog.get_data();
    // The range covers the quarter from its first day to its last, both included.
    EXPECT_EQ(choice.date_from, QDate(2026, 7, 1));
    EXPECT_EQ(choice.date_to, QDate(2026, 9, 30));
    EXPECT_EQ(choice.period_label, QStringLiteral("Quý 3/2026 (07–09/2026)"));
}

// The template folder of a test run is its empty program folder.
TEST_F(InventoryViewTest, ExportWithoutTemplateNamesTheMissingFile) {
    // Records the files that would be opened, so the end of the test can check that there were
    // none.
    FakePlatformScope fake;
    // Holds the time at 20 August 2026, so the list of years is known to contain 2025.
    const ScopedClock clock([] { return DateTime::from_civil(2026, 8, 20, 9, 0, 0).msecs(); });
    open_page(QStringLiteral("chu"));
    const QString path = root() + QStringLiteral("/out/xnt.xlsx");
    // Answers are used in order: the empty one stands for a cancelled chooser in the first run,
    // the path serves the second.
    SaveFileChooserSeam::set_next_answer(QString());
    SaveFileChooserSeam::set_next_answer(path);
    // Kept in a variable because both runs give the same answers to a newly opened dialog.
    const auto year_2025 = DialogScript::fill<InventoryXntExportDialog>(
        [](InventoryXntExportDialog& dialog) {
            dialog.mode_combo()->setCurrentIndex(dialog.mode_combo()->findData(QStringLiteral("year")));
            dialog.year_combo()->setCurrentIndex(dialog.year_combo()->findData(2025));
        },
        QStringLiteral("Xuất Excel"));
    {
        DialogScript script({year_2025});
        page->xnt_button()->click();
    }
    // One request so far, from the cancelled run. The proposed file name is made from the chosen
    // period.
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].proposed, QStringLiteral("Xuat_Nhap_Ton_Năm_2025.xlsx"));
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].title, QStringLiteral("Lưu báo cáo Xuất – Nhập – Tồn"));

    {
        DialogScript script({year_2025});
        page->xnt_button()->click();
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Lỗi")),
              QStringLiteral(
                  "Không thể xuất báo cáo: Không tìm thấy mẫu «Xuất nhập tồn.xlsx» trong thư mục mau/."));
    // A failed export may neither leave a file behind nor try to open one.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(fake->opened_files.isEmpty());
}

// The list of receipts stops at the newest 500; the workbook covers the
// whole period, the oldest receipt included.
TEST_F(InventoryViewTest, ExportWritesTheWholePeriodAndOpensTheWorkbook) {
    FakePlatformScope fake;
    const ScopedClock clock([] { return DateTime::from_civil(2026, 8, 20, 9, 0, 0).msecs(); });
    // The folder has to exist first, since QFile::copy does not create it.
    ASSERT_TRUE(QDir().mkpath(program_dir() + QStringLiteral("/mau")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESMORA_SOURCE_DIR "/mau/Xuất nhập tồn.xlsx"),
                            program_dir() + QStringLiteral("/mau/Xuất nhập tồn.xlsx")));
    const QString pen = product(QStringLiteral("Bút bi"), QStringLiteral("cây"), 600, 5000);
    // Writes the receipt straight into the collection, which leaves the stock alone and lets the
    // test set created_at. The receipt date stays 10 March for each of them, so they all fall into
    // the exported month.
    const auto receipt = [this, &pen](const QString& name, qint64 created_ms) {
        Document doc = build_inventory_receipt_doc(
            center, {.supplier = QStringLiteral("Fahasa"),
                     .receipt_date = QStringLiteral("10/03/2026"),
                     .lines = {build_receipt_line(
                         {.product_id = pen, .product_name = name, .quantity = 1, .unit_price = 5000})}});
        doc.set(QStringLiteral("created_at"), DateTime(created_ms));
        get_database()->collection(RECEIPTS)->insert_one(doc);
    };
    const qint64 start = DateTime::from_civil(2026, 3, 10, 8, 0, 0).msecs();
    // The oldest receipt gets a name of its own, so it can be recognised in the workbook. The 500
    // after it follow one second apart.
    receipt(QStringLiteral("Bút bi (lô đầu)"), start);
    for (int i = 1; i <= 500; ++i)
        receipt(QStringLiteral("Bút bi"), start + i * 1000);
    // 501 receipts are stored but 500 are listed. This confirms that the limit is really exceeded;
    // otherwise the test would prove nothing.
    ASSERT_EQ(InventoryService().list_receipts(owner()).size(), 500u);

    open_page(QStringLiteral("chu"));
    // Given without an extension: the export must add ".xlsx" itself.
    const QString path = root() + QStringLiteral("/out/xnt");
    SaveFileChooserSeam::set_next_answer(path);
    {
        DialogScript script({DialogScript::fill<InventoryXntExportDialog>(
            [](InventoryXntExportDialog& dialog) {
                // The clock says August, so March has to be chosen by its month number.
                dialog.month_combo()->setCurrentIndex(dialog.month_combo()->findData(3));
            },
            QStringLiteral("Xuất Excel"))});
        page->xnt_button()->click();
    }
    EXPECT_EQ(last_shown_text(QStringLiteral("Thành công")),
              QStringLiteral("Đã xuất BC Xuất – Nhập – Tồn (Tháng 03/2026)."));
    EXPECT_EQ(fake->opened_files, QStringList{path + QStringLiteral(".xlsx")});
    const WorkbookReader reader(path + QStringLiteral(".xlsx"));
    const WorkbookSheet* received = reader.sheet(QStringLiteral("Nhập"));
    ASSERT_NE(received, nullptr);
    int first_lot = 0;
    int lines = 0;
    // Lines are read from row 8 down, with the product name in column 3.
    for (int row = 8; row <= received->max_row(); ++row) {
        const QString name = received->cell(row, 3).text();
        first_lot += name == QStringLiteral("Bút bi (lô đầu)") ? 1 : 0;
        // The first lot's name begins with "Bút bi" too, so it is counted here as well: 1 + 500 =
        // 501.
        lines += name.startsWith(QStringLiteral("Bút bi")) ? 1 : 0;
    }
    EXPECT_EQ(first_lot, 1);
    EXPECT_EQ(lines, 501);
    EXPECT_TRUE(received->cell("A1").text().contains(QStringLiteral("Hoa Mai")));
}

// The stock forms open maximized and may be restored down to their minimum.
// At that size, and maximized on a 1024x640 or a 1366x768 laptop, no caption,
// field or button is squeezed below what it needs or painted over another,
// and the lines' table keeps its header and two lines in sight.
TEST_F(InventoryViewTest, StockFormsHoldTheirLayoutAtEverySizeTheyAllow) {
    std::vector<Document> products = three_products();
    // A longer name and unit put more strain on the columns. Being fourth, it is the entry at
    // index 3 picked below.
    products.push_back(product_doc(QStringLiteral("65a000000000000000000004"),
                                   QStringLiteral("Giáo trình IELTS Foundation"), QStringLiteral("quyển"), 26,
                                   185000));
    for (const QRect& area : {QRect(0, 0, 1024, 640), QRect(0, 0, 1366, 768)}) {
        // The area is a setting outside the forms and is set before they are built. It is handed
        // back at the end, so later tests do not inherit it.
        set_available_screen_area(area);
        InventoryReceiptDialog receipt(products);
        receipt.picker(0)->setCurrentIndex(3);
        // A second line, because the check at the end needs two rows to measure.
        receipt.add_line_button()->click();
        InventoryIssueDialog stock_out(products);
        stock_out.recipient_edit()->setText(QStringLiteral("Lớp Tiếng Anh thiếu nhi - Starters"));
        stock_out.cash_button()->setChecked(true);
        // Ticks the three products in stock, so the issue table has more than the two lines it
        // must keep in sight.
        for (int i = 0; i < stock_out.product_list()->count(); ++i)
            stock_out.product_list()->item(i)->setCheckState(Qt::Checked);
        stock_out.add_selected_button()->click();
        // The casts give both forms their common base type, which the initializer list needs, so
        // one loop can check them alike.
        for (StockFormDialog* form :
             {static_cast<StockFormDialog*>(&receipt), static_cast<StockFormDialog*>(&stock_out)}) {
            form->setStyleSheet(global_style());
            layout_checks::show_restored(*form);
            // Even the minimum size must leave 24 pixels of the screen free in each direction.
            EXPECT_LE(form->minimumWidth(), area.width() - 24);
            EXPECT_LE(form->minimumHeight(), area.height() - 24);
            // The two extremes: the smallest size the form allows and the full screen area.
            for (const QSize& size : {form->minimumSize(), area.size()}) {
                SCOPED_TRACE(form->windowTitle().toStdString() + " at " + std::to_string(size.width()) + "x" +
                             std::to_string(size.height()));
                layout_checks::settle_at(form, size);
                // Compared with an empty list so that a failure prints the faults that were found.
                EXPECT_EQ(layout_checks::layout_faults(form), QStringList());
                QTableWidget* lines = form->line_table();
                // Top of the second row plus its height is its lower edge, which has to lie inside
                // the visible part of the table.
                EXPECT_GE(lines->viewport()->height(), lines->rowViewportPosition(1) + lines->rowHeight(1));
            }
            // Puts the form away before the next one is shown.
            form->hide();
        }
    }
    set_available_screen_area(std::nullopt);
}
