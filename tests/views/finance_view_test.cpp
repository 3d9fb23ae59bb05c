/*
 * Drives the finance page, its expense form, payroll editor and export dialog through their
 * widgets, then checks the screen, the message boxes and the stored or exported data. A typical
 * test seeds a center through repositories or the expense service, opens the page, sets up a
 * DialogScript and clicks a button that opens the scripted dialog. The page's total label doubles
 * as the reload signal: it is emptied before a reload and has text again once the reload ran. The
 * clock is fixed in June 2025, so default months, years and titles are predictable. Signing in
 * must come before anything that needs an actor, and a script must exist before the click it
 * answers.
 */
#include "views/finance/finance_view.h"

#include "models/staff_profile.h"
#include "models/teacher_profile.h"
#include "reports/workbook_reader.h"
#include "repositories/expense_repository.h"
#include "repositories/staff_profile_repository.h"
#include "repositories/teacher_profile_repository.h"
#include "support/seams.h"
#include "views/finance/expense_dialogs.h"
#include "views/finance/payroll_editor.h"
#include "views/personnel_view_fixture.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

namespace {

// The one teacher of the first form test; the same constant seeds the profile and is compared with
// the editor's first row.
const QString SALARY_MODE_TEACHER = QStringLiteral("Nguyễn Văn An");

// Gives each test a fresh center with one owner account, and the helpers that seed data, read the
// table and wait for reloads. Nobody is signed in and no page exists until a test asks for it, so
// a test can seed profiles first or work on a dialog alone.
class FinanceViewTest : public ServerTest {
protected:
    // The base set-up runs first because the center and the user are stored through what it
    // prepares. The center comes before the user, which is created with the center's id. The
    // chooser seam is reset so that no answer or request from another test is left in it.
    void SetUp() override {
        ServerTest::SetUp();
        SaveFileChooserSeam::reset();
        center = add_center(QStringLiteral("Hoa Mai"));
        add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    }
    // The page is destroyed before the base fixture is torn down, because it was built on the
    // fixture's auth object and must not outlive what that depends on.
    void TearDown() override {
        page.reset();
        SaveFileChooserSeam::reset();
        ServerTest::TearDown();
    }

    // The actor is whoever is signed in at the moment of the call, whatever the helper's name
    // says. Sign in first; the scope is built anew on each call, so it follows a later change of
    // user.
    ActorScope owner() { return ActorScope::from_user(auth.current_user()); }

    // Without a salary the profile is stored with an empty value, which the payroll list turns
    // into the default pay. The returned id is text; wrap it in oid() before handing it to a
    // repository update.
    QString teacher(const QString& name, const Value& salary = {}) {
        Document doc = build_teacher_profile_doc(center, name, {.salary = salary});
        return TeacherProfileRepository().insert(doc);
    }
    // Writes straight to the repository, so no service rule applies. An empty position is allowed
    // and is one of the cases the payroll list has to name by itself.
    void staff(const QString& name, const QString& position, bool active = true) {
        Document doc = build_staff_profile_doc(center, name, position, {.is_active = active});
        StaffProfileRepository().insert(doc);
    }

    // Goes through the service as the signed-in user, so its permission checks and derived amounts
    // apply; a refusal fails the test with the service's message and yields an empty id. With
    // payroll items the amount may be passed as 0: items worth 9,500,000 and 300,000 end up as an
    // expense of 9,800,000.
    QString expense(const QString& date, const QString& title, qint64 amount,
                    const QString& category = QStringLiteral("Khác"), Array payroll = {}) {
        ExpenseData data;
        data.expense_date = date;
        data.title = title;
        data.amount = amount;
        data.category = category;
        data.payroll_items = std::move(payroll);
        const ServiceResult result = ExpenseService().create_expense(owner(), data);
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        return result.id.value_or(QString());
    }

    // Signs in only when the current user is another one or nobody, so a test that signed in early
    // to seed expenses keeps its session. The page is built after the sign-in, and the helper
    // returns once the first load has filled the total label.
    void open_page(const QString& username = QStringLiteral("chu")) {
        const std::optional<Document> user = auth.current_user();
        if (!user || user->string(u"username") != username)
            sign_in(username);
        page = std::make_unique<FinanceView>(auth);
        page->resize(1300, 800);
        reload();
    }

    // Refreshes and waits until the reload ran.
    void reload() {
        // Emptying the label before refresh() makes any later text proof of a new load. In the
        // reverse order a load that finished at once would have its text wiped, and the wait would
        // run out.
        page->total_label()->clear();
        page->refresh();
        ASSERT_TRUE(wait_until([this] { return !page->total_label()->text().isEmpty(); }));
    }
    // Waits for the reload that an action started.
    void await_reload() {
        // The wait ends immediately if the label still has text. To see the result of an action,
        // clear the label before triggering it, as choose() does.
        ASSERT_TRUE(wait_until([this] { return !page->total_label()->text().isEmpty(); }));
    }
    // An invalid value, written {} by callers, selects the first entry, "Tất cả" (no filter);
    // other values are matched against the item data, not the shown text. The value must differ
    // from the current choice: setting the same index emits no change signal, so nothing would
    // refill the cleared label.
    void choose(QComboBox* box, const QVariant& value) {
        page->total_label()->clear();
        box->setCurrentIndex(value.isValid() ? box->findData(value) : 0);
        await_reload();
    }

    QTableWidget* table() const { return page->table(); }
    // Expects an item in each cell of the column. Column 6 holds widgets instead and is read
    // through actions().
    QStringList column(int index) const {
        QStringList texts;
        for (int row = 0; row < table()->rowCount(); ++row)
            texts << table()->item(row, index)->text();
        return texts;
    }
    // Matches the whole title and gives the first hit, or -1 when no row has it; check the result
    // before using it as an index.
    int row_titled(const QString& title) const { return column(2).indexOf(title); }

    // The row's visible buttons, then the drop-down's items after "|".
    QStringList actions(int row) const {
        // Uses isHidden() because open_page() never shows the page, and isVisible() is false for
        // the children of an unshown window. The drop-down is a QToolButton, so the QPushButton
        // search does not list it twice. A salary row gives "Chi tiết", "|", "Xem dữ liệu", "Xóa";
        // a plain row gives just "Xóa".
        QStringList texts;
        QWidget* cell = table()->cellWidget(row, 6);
        for (QPushButton* button : cell->findChildren<QPushButton*>())
            if (!button->isHidden())
                texts << button->text();
        if (auto* drop = cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME)) {
            texts << QStringLiteral("|") << drop->text();
            for (QAction* action : drop->menu()->actions())
                texts << action->text();
        }
        return texts;
    }
    // Looks in the drop-down first and then among the buttons that are not hidden, so callers need
    // not know where an action sits: "Xóa" is a menu item on a salary row but a button on a plain
    // one. A text found in neither place fails the test instead of passing silently.
    void act(int row, const QString& text) {
        QWidget* cell = table()->cellWidget(row, 6);
        if (auto* drop = cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME))
            for (QAction* action : drop->menu()->actions())
                if (action->text() == text)
                    return action->trigger();
        for (QPushButton* button : cell->findChildren<QPushButton*>())
            if (button->text() == text && !button->isHidden())
                return button->click();
        ADD_FAILURE() << "row " << row << " offers no " << text.toStdString();
    }

    // Lists recorded message boxes as "title: text" in the order shown and leaves out entries of
    // kind Dialog. The record grows over the test, so a loop that compares the whole list has to
    // reset the seam in each round.
    static QStringList boxes() {
        QStringList texts;
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            if (shown.kind != MessageBoxSeam::Kind::Dialog)
                texts << shown.title + u": " + shown.text;
        return texts;
    }

    // Noon of 10 June 2025: the page and the forms open on June 2025.
    const ScopedClock clock{[] { return DateTime::from_civil(2025, 6, 10, 12, 0, 0).msecs(); }};
    QString center;
    std::unique_ptr<FinanceView> page;
};

// ---- the form and the payroll editor ---------------------------------------

TEST_F(FinanceViewTest, FormOpensOnThePayrollAndSavesTheDefaultSalaryAsTheMonthsPay) {
    // A stored salary of 0 counts as not set: the editor below offers 10,000,000 for this teacher.
    teacher(SALARY_MODE_TEACHER, 0);
    open_page();
    EXPECT_EQ(page->add_button()->objectName(), QStringLiteral("tourAddExpense"));
    const DialogScript script({DialogScript::fill<ExpenseFormDialog>(
        [](ExpenseFormDialog& form) {
            EXPECT_EQ(form.category_box()->currentText(), QStringLiteral("Lương"));
            EXPECT_EQ(form.date_field()->text(), QStringLiteral("10/06/2025"));
            EXPECT_FALSE(form.payroll_editor()->isHidden());
            EXPECT_TRUE(form.title_field()->isHidden());
            EXPECT_TRUE(form.amount_field()->isHidden());
            PayrollEditor* editor = form.payroll_editor();
            ASSERT_EQ(editor->table()->rowCount(), 1);
            EXPECT_EQ(editor->table()->item(0, 0)->text(), SALARY_MODE_TEACHER);
            EXPECT_EQ(editor->salary_field(0)->text(), QStringLiteral("10,000,000"));
            EXPECT_EQ(editor->row_total_label(0)->text(), QStringLiteral("10,000,000 đ"));
            EXPECT_EQ(editor->total_label()->text(), QStringLiteral("Tổng: 10,000,000 đ"));
            // Typed simple fields play no part in a salary expense.
            form.title_field()->setText(QStringLiteral("bỏ qua"));
            // The month in the saved title comes from this date and not from the clock: 05/03/2025
            // gives "Lương tháng 03/2025" although the form opened in June. The title typed just
            // before must not appear in the stored expense.
            form.date_field()->setText(QStringLiteral("05/03/2025"));
        },
        QStringLiteral("Lưu chi phí"))});
    page->add_button()->click();
    await_reload();

    EXPECT_EQ(boxes(), QStringList{QStringLiteral("Thành công: Đã lưu chi phí.")});
    // Reads the repository directly, so these checks cover what was stored and do not depend on
    // how the page displays it.
    const std::vector<Document> stored = ExpenseRepository().find_by_center(center);
    ASSERT_EQ(stored.size(), 1u);
    const Document& saved = stored.front();
    EXPECT_EQ(saved.string(u"title"), QStringLiteral("Lương tháng 03/2025"));
    EXPECT_EQ(saved.string(u"party"), QStringLiteral("Nhân sự"));
    EXPECT_EQ(saved.string(u"category"), QStringLiteral("Lương"));
    EXPECT_EQ(saved.value(u"amount").as_int(), 10000000);
    EXPECT_EQ(saved.string(u"created_by_name"), QStringLiteral("Người dùng chu"));
    const Array items = saved.value(u"payroll_items").as_array();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].as_document().string(u"kind"), QStringLiteral("teacher"));
    EXPECT_EQ(items[0].as_document().string(u"role"), QStringLiteral("Giáo viên"));
    EXPECT_EQ(items[0].as_document().value(u"total").as_int(), 10000000);
}

// Covers order, default role and default pay together. Teachers come before staff, each group
// sorted by name and not by insertion. "Vũ Hà" precedes "Đỗ Lan", which fits code point order,
// where Đ (U+0110) lies after V, and not the Vietnamese alphabet.
TEST_F(FinanceViewTest, PayrollListsActiveTeachersThenActiveStaffByName) {
    teacher(QStringLiteral("Trần Bình"), 12000000);
    teacher(QStringLiteral("Lê Cường"));
    const QString gone = teacher(QStringLiteral("An Nghỉ"));
    // The teacher() helper has no active flag, so the profile is switched off by an update after
    // the insert.
    TeacherProfileRepository().update(oid(gone), Document{{QStringLiteral("is_active"), false}});
    staff(QStringLiteral("Vũ Hà"), QString());
    staff(QStringLiteral("Đỗ Lan"), QStringLiteral("Lễ tân"));
    staff(QStringLiteral("Bảo Vệ Cũ"), QStringLiteral("Bảo vệ"), false);
    sign_in(QStringLiteral("chu"));

    QStringList rows;
    for (const PayrollPerson& person : _load_payroll_people(owner()))
        rows << person.kind + u' ' + person.full_name + u' ' + person.role + u' ' +
                    QString::number(person.salary);
    // A salary that is set is kept (12,000,000); a missing one is filled in, 10,000,000 for a
    // teacher. For staff the default depends on the position: 7,000,000 for "Lễ tân", and
    // 8,000,000 with the role "Nhân viên" when the position is empty.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("teacher Lê Cường Giáo viên 10000000"),
                                 QStringLiteral("teacher Trần Bình Giáo viên 12000000"),
                                 QStringLiteral("staff Vũ Hà Nhân viên 8000000"),
                                 QStringLiteral("staff Đỗ Lan Lễ tân 7000000")}));
}

TEST_F(FinanceViewTest, PayrollTotalOfZeroIsRefusedAndANamelessBonusIsSavedAsThuong) {
    teacher(QStringLiteral("Lê Cường"));
    teacher(QStringLiteral("Trần Bình"));
    sign_in(QStringLiteral("chu"));
    ExpenseFormDialog form(owner());
    PayrollEditor* editor = form.payroll_editor();
    // Both rows start with the default pay, so both have to be emptied to bring the total to 0.
    // The refusal must leave the form open, because the rest of the test continues in the same
    // one.
    editor->salary_field(0)->clear();
    editor->salary_field(1)->clear();
    EXPECT_EQ(editor->total(), 0);
    form.save_button()->click();
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("Chi phí: Nhập lương hoặc thưởng lớn hơn 0.")});

    // Three bonus lines; removing the first leaves each other button on its own row.
    for (int i = 0; i < 3; ++i)
        editor->add_bonus_button()->click();
    // Two teachers plus three bonus lines make five rows, with the bonus lines at 2, 3 and 4. A
    // bonus line has no salary to type, and a person's row has no remove button, hence the
    // nullptr.
    ASSERT_EQ(editor->table()->rowCount(), 5);
    EXPECT_FALSE(editor->salary_field(2)->isEnabled());
    EXPECT_EQ(editor->remove_button(0), nullptr);
    // The text marks row 3 so it can be followed as it moves up to row 2. The second click then
    // uses a button created for another index: it must remove the row it sits in now, not the one
    // it was created for.
    editor->name_field(3)->setText(QStringLiteral("xoá sau"));
    editor->remove_button(2)->click();
    EXPECT_EQ(editor->name_field(2)->text(), QStringLiteral("xoá sau"));
    editor->remove_button(2)->click();
    ASSERT_EQ(editor->table()->rowCount(), 3);
    // A dot is a thousands separator, so "200.000" is 200,000, and with the bonus of 500000 the
    // total is 700,000.
    editor->bonus_field(2)->setText(QStringLiteral("500000"));
    editor->note_field(2)->setText(QStringLiteral("  chuyên cần "));
    editor->bonus_field(1)->setText(QStringLiteral("200.000"));
    EXPECT_EQ(editor->total_label()->text(), QStringLiteral("Tổng: 700,000 đ"));

    const std::vector<PayrollItem> items = editor->items();
    // Three rows but two items: Lê Cường has neither salary nor bonus and is dropped, which moves
    // Trần Bình to index 0. The nameless bonus line takes "Thưởng" as its name, and its note loses
    // the outer spaces.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].full_name, QStringLiteral("Trần Bình"));
    EXPECT_EQ(items[0].total, 200000);
    EXPECT_EQ(items[1].full_name, QStringLiteral("Thưởng"));
    EXPECT_EQ(items[1].kind, QStringLiteral("bonus"));
    EXPECT_EQ(items[1].role, QStringLiteral("Thưởng"));
    EXPECT_EQ(items[1].salary, 0);
    EXPECT_EQ(items[1].total, 500000);
    EXPECT_EQ(items[1].note, QStringLiteral("chuyên cần"));
    form.save_button()->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.get_data().amount, Value(qint64(700000)));
}

// The simple form sends whole đồng: thousands written with dots or commas are
// one amount, and an empty amount is left for the service to refuse.
TEST_F(FinanceViewTest, SimpleExpenseAmountsReachTheServiceAsWholeDong) {
    open_page();
    const struct {
        const char* typed;
        qint64 stored;  // 0: refused
    } cases[] = {{"1.500.000", 1500000}, {"1,500,000", 1500000}, {"1500000", 1500000}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Clears the boxes of the previous case so that boxes() holds this case's alone; automatic
        // answering is switched on again after the reset.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        const DialogScript script({DialogScript::fill<ExpenseFormDialog>(
            [&c](ExpenseFormDialog& form) {
                form.category_box()->setCurrentText(QStringLiteral("Điện nước"));
                EXPECT_TRUE(form.payroll_editor()->isHidden());
                EXPECT_FALSE(form.amount_field()->isHidden());
                form.date_field()->setText(QStringLiteral("05/06/2025"));
                // The typed amount becomes part of the title, which keeps the titles of the cases
                // apart although three of them store the same sum.
                form.title_field()->setText(QString::fromUtf8(c.typed) + QStringLiteral(" tiền điện"));
                // Sends key events instead of setText(), so whatever the field does on each
                // keystroke takes part. The empty case sends no key and leaves the field as it
                // opened.
                QTest::keyClicks(form.amount_field(), QString::fromUtf8(c.typed));
            },
            QStringLiteral("Lưu chi phí"))});
        page->total_label()->clear();
        page->add_button()->click();
        // A refused expense starts no reload and the label was just cleared, so waiting here would
        // time out.
        if (c.stored == 0) {
            EXPECT_EQ(boxes(), QStringList{QStringLiteral("Chi phí: Số tiền phải lớn hơn 0.")});
            continue;
        }
        await_reload();
        EXPECT_EQ(boxes(), QStringList{QStringLiteral("Thành công: Đã lưu chi phí.")});
        const int row = row_titled(QString::fromUtf8(c.typed) + QStringLiteral(" tiền điện"));
        ASSERT_GE(row, 0);
        // rows() runs parallel to the table, so the table's row number also indexes the documents.
        // The document proves the number itself, the cell its formatting.
        EXPECT_EQ(page->rows()[size_t(row)].value(u"amount").as_int(), c.stored);
        EXPECT_EQ(table()->item(row, 4)->text(), QStringLiteral("1,500,000 đ"));
    }
    // Three accepted cases give three rows; the refused one must not have added any.
    EXPECT_EQ(table()->rowCount(), 3);
}

// Switching the type away from salary makes the form smaller about its own
// middle: it once kept the salary form's top left corner, over the sidebar.
TEST_F(FinanceViewTest, ChangingTheTypeResizesTheOpenFormAboutItsMiddleInsideTheScreen) {
    sign_in(QStringLiteral("chu"));
    ExpenseFormDialog form(owner());
    // The form has to be shown and its events processed before its frame and size mean anything;
    // the same applies after the type change below.
    form.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form.salary_mode());
    const QPoint middle = form.frameGeometry().center();
    const QSize salary_size = form.size();
    // Picks an index other than the current one. The form opens on salary, so the new type is a
    // simple one, which the assertion below confirms.
    form.category_box()->setCurrentIndex(form.category_box()->currentIndex() == 0 ? 1 : 0);
    QCoreApplication::processEvents();
    ASSERT_FALSE(form.salary_mode());
    EXPECT_LT(form.width(), salary_size.width());
    // Allows 2 pixels because the center of a rectangle is rounded to whole pixels, and an odd
    // change in size cannot be split evenly.
    EXPECT_LE((form.frameGeometry().center() - middle).manhattanLength(), 2);
    const QRect area = available_rect(&form);
    EXPECT_TRUE(area.contains(form.frameGeometry())) << "inside the screen";
}

// Saves the same form twice: first without a title, which is refused and keeps it open, then with
// one. The dialog stands alone here, so acceptance only makes get_data() ready and nothing is
// stored. Title and party come back without their outer spaces.
TEST_F(FinanceViewTest, SimpleFormWithoutTitleStaysOpen) {
    sign_in(QStringLiteral("chu"));
    ExpenseFormDialog form(owner());
    form.category_box()->setCurrentText(QStringLiteral("Marketing"));
    form.amount_field()->setText(QStringLiteral("100000"));
    form.save_button()->click();
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("Chi phí: Vui lòng nhập nội dung chi phí.")});
    form.title_field()->setText(QStringLiteral(" Tờ rơi "));
    form.party_field()->setText(QStringLiteral(" In Nhanh "));
    form.save_button()->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    const ExpenseData data = form.get_data();
    EXPECT_EQ(data.title, QStringLiteral("Tờ rơi"));
    EXPECT_EQ(data.party, QStringLiteral("In Nhanh"));
    EXPECT_EQ(data.category, QStringLiteral("Marketing"));
    EXPECT_EQ(data.amount, Value(qint64(100000)));
    EXPECT_TRUE(data.payroll_items.empty());
}

// The form itself opens and accepts valid input for this role; the refusal comes from the service
// after saving. There is no reload to wait for, so the message is checked directly after the click
// and the repository must still be empty.
TEST_F(FinanceViewTest, GroupAdministratorsNewExpenseIsRefusedWithTheServiceMessage) {
    add_user(QStringLiteral("tong"), UserRole::GROUP_ADMIN, center);
    open_page(QStringLiteral("tong"));
    const DialogScript script({DialogScript::fill<ExpenseFormDialog>(
        [](ExpenseFormDialog& form) {
            form.category_box()->setCurrentText(QStringLiteral("Khác"));
            form.title_field()->setText(QStringLiteral("Nước uống"));
            form.amount_field()->setText(QStringLiteral("50000"));
        },
        QStringLiteral("Lưu chi phí"))});
    page->add_button()->click();
    EXPECT_EQ(boxes(),
              QStringList{QStringLiteral("Chi phí: Quản trị tổng chỉ được xem, không được thêm chi phí.")});
    EXPECT_TRUE(ExpenseRepository().find_by_center(center).empty());
}

// ---- the list ----------------------------------------------------------------

TEST_F(FinanceViewTest, ListFollowsPeriodDayAndKeywordInTheServicesOrder) {
    sign_in(QStringLiteral("chu"));
    expense(QStringLiteral("05/03/2025"), QStringLiteral("Tiền điện tháng 3"), 1200000,
            QStringLiteral("Điện nước"));
    expense(QStringLiteral("15/03/2025"), QStringLiteral("Lương tháng 03/2025"), 9000000,
            QStringLiteral("Lương"),
            Array{Document{{"kind", "teacher"}, {"full_name", "Phạm Thu Hà"}, {"salary", 9000000}}});
    // The day is written without a leading zero on purpose. Dates are ordered as text, descending,
    // so "5/04/2025" comes before "31/01/2025" because the character 5 is greater than 3.
    expense(QStringLiteral("5/04/2025"), QStringLiteral("Thuê nhà"), 5000000,
            QStringLiteral("Thuê mặt bằng"));
    expense(QStringLiteral("31/01/2025"), QStringLiteral("Giấy in"), 300000,
            QStringLiteral("Văn phòng phẩm"));
    expense(QStringLiteral("10/06/2025"), QStringLiteral("Sửa máy lạnh"), 700000, QStringLiteral("Bảo trì"));
    open_page();
    // Today's month and year until the user chooses.
    EXPECT_EQ(page->month_box()->currentText(), QStringLiteral("Tháng 06"));
    EXPECT_EQ(page->year_box()->currentText(), QStringLiteral("2025"));
    EXPECT_EQ(column(2), QStringList{QStringLiteral("Sửa máy lạnh")});

    choose(page->month_box(), {});
    // The text order of the dates, day first, as the service gives it.
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("5/04/2025"), QStringLiteral("31/01/2025"),
                                      QStringLiteral("15/03/2025"), QStringLiteral("10/06/2025"),
                                      QStringLiteral("05/03/2025")}));
    EXPECT_EQ(page->shell().meta_label()->text(), QStringLiteral("Hiển thị 5 khoản"));
    EXPECT_EQ(page->total_label()->text(), QStringLiteral("Tổng tiền: 16,200,000 đ"));
    reload();  // the user's "Tất cả" stays
    EXPECT_EQ(table()->rowCount(), 5);

    // The day filter compares the number and not the text: 5 finds both "5/04/2025" and
    // "05/03/2025", together 5,000,000 + 1,200,000 = 6,200,000.
    choose(page->day_box(), 5);
    EXPECT_EQ(column(2), (QStringList{QStringLiteral("Thuê nhà"), QStringLiteral("Tiền điện tháng 3")}));
    EXPECT_EQ(page->total_label()->text(), QStringLiteral("Tổng tiền: 6,200,000 đ"));
    choose(page->day_box(), {});

    // A payroll person's name finds the salary expense; Enter searches at once.
    page->total_label()->clear();
    // Lower case on purpose: "thu hà" has to find "Phạm Thu Hà", a name that occurs only in the
    // payroll items and not in the expense's title.
    page->search_field()->setText(QStringLiteral("thu hà"));
    QTest::keyClick(page->search_field(), Qt::Key_Return);
    await_reload();
    EXPECT_EQ(column(2), QStringList{QStringLiteral("Lương tháng 03/2025")});
    EXPECT_EQ(column(3), QStringList{QString()});
    EXPECT_EQ(column(4), QStringList{QStringLiteral("9,000,000 đ")});
}

TEST_F(FinanceViewTest, SalaryRowsOfferTheirPayrollAndDeletingTakesTheRowAway) {
    sign_in(QStringLiteral("chu"));
    // The amount is passed as 0 and comes from the items: 9,000,000 + 500,000 + 300,000 =
    // 9,800,000, the total expected at the end. The second item has no salary or note, which the
    // detail table has to show as "0 đ" and an empty cell.
    expense(QStringLiteral("28/06/2025"), QStringLiteral("Lương tháng 06/2025"), 0, QStringLiteral("Lương"),
            Array{Document{{"kind", "teacher"},
                           {"full_name", "Phạm Thu Hà"},
                           {"role", "Giáo viên"},
                           {"salary", 9000000},
                           {"bonus", 500000},
                           {"note", "Dạy thêm"}},
                  Document{{"full_name", "Thưởng"}, {"role", "Thưởng"}, {"bonus", 300000}}});
    expense(QStringLiteral("02/06/2025"), QStringLiteral("Tiền nước"), 150000, QStringLiteral("Điện nước"));
    open_page();
    const int salary = row_titled(QStringLiteral("Lương tháng 06/2025"));
    const int water = row_titled(QStringLiteral("Tiền nước"));
    EXPECT_EQ(actions(salary), (QStringList{QStringLiteral("Chi tiết"), QStringLiteral("|"),
                                            QStringLiteral("Xem dữ liệu"), QStringLiteral("Xóa")}));
    EXPECT_EQ(actions(water), QStringList{QStringLiteral("Xóa")});

    QStringList detail;
    {
        // Accepts a plain QDialog and checks its type, so a wrong dialog is reported and closed
        // instead of being cast blindly or left open. Cell texts are collected here because the
        // dialog has to be read while it is open.
        const DialogScript script({[&detail](QDialog& dialog) {
            auto* shown = qobject_cast<PayrollExpenseDetailDialog*>(&dialog);
            if (!shown) {
                ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
                dialog.reject();
                return;
            }
            detail << dialog.windowTitle();
            for (int row = 0; row < shown->table()->rowCount(); ++row) {
                QStringList cells;
                for (int col = 0; col < shown->table()->columnCount(); ++col)
                    cells << shown->table()->item(row, col)->text();
                detail << cells.join(u'|');
            }
            dialog.accept();
        }});
        act(salary, QStringLiteral("Chi tiết"));
    }
    EXPECT_EQ(detail,
              (QStringList{QStringLiteral("Chi tiết lương — Lương tháng 06/2025"),
                           QStringLiteral("Phạm Thu Hà|Giáo viên|9,000,000 đ|500,000 đ|Dạy thêm|9,500,000 đ"),
                           QStringLiteral("Thưởng|Thưởng|0 đ|300,000 đ||300,000 đ")}));

    // "Không" keeps the row; "Có" deletes it.
    {
        const DialogScript script({DialogScript::press(QStringLiteral("Không"))});
        act(water, QStringLiteral("Xóa"));
    }
    EXPECT_EQ(ExpenseRepository().find_by_center(center).size(), 2u);
    {
        // Two answers in order: "Có" for the question, then "OK" for the success message that
        // follows the deletion. The label is cleared before the action so that the wait sees the
        // reload it starts.
        const DialogScript script(
            {DialogScript::press(QStringLiteral("Có")), DialogScript::press(QStringLiteral("OK"))});
        page->total_label()->clear();
        act(water, QStringLiteral("Xóa"));
        await_reload();
    }
    EXPECT_TRUE(boxes().contains(QStringLiteral("Thành công: Đã xóa khoản chi.")));
    EXPECT_EQ(column(2), QStringList{QStringLiteral("Lương tháng 06/2025")});
    EXPECT_EQ(page->total_label()->text(), QStringLiteral("Tổng tiền: 9,800,000 đ"));
}

// ---- the export --------------------------------------------------------------

TEST_F(FinanceViewTest, ExportOfAReversedRangeWritesTheSwappedMonthsWithATotalRow) {
    sign_in(QStringLiteral("chu"));
    // Two expenses lie inside March to May; the other two fall one day outside either end. Their
    // amount of 999 would show up in the total of 1,600,000 if a boundary let them in.
    expense(QStringLiteral("20/05/2025"), QStringLiteral("=SUM(A1:A9)"), 400000, QStringLiteral("Khác"));
    expense(QStringLiteral("05/03/2025"), QStringLiteral("Tiền điện"), 1200000, QStringLiteral("Điện nước"));
    expense(QStringLiteral("01/06/2025"), QStringLiteral("Ngoài kỳ"), 999, QStringLiteral("Khác"));
    expense(QStringLiteral("28/02/2025"), QStringLiteral("Trước kỳ"), 999, QStringLiteral("Khác"));
    open_page();
    // The name has no extension: the workbook is opened further down as this path plus ".xlsx", so
    // the export has to append it.
    const QString path = QDir(root()).filePath(QStringLiteral("xuat/chi phi"));
    SaveFileChooserSeam::set_next_answer(path);
    ExpenseExportRange range;
    const DialogScript script({DialogScript::fill<ExpenseExportDialog>(
                                   [&range](ExpenseExportDialog& dialog) {
                                       EXPECT_FALSE(dialog.year()->isEnabled());
                                       // Month boxes count from 0, so index 4 is May and index 2
                                       // is March. The range is therefore entered backwards, and
                                       // get_range() has to return 03/2025 – 05/2025. It is copied
                                       // out here because the dialog is gone once the click
                                       // returns.
                                       dialog.from_month()->setCurrentIndex(4);
                                       dialog.from_year()->setCurrentText(QStringLiteral("2025"));
                                       dialog.to_month()->setCurrentIndex(2);
                                       dialog.to_year()->setCurrentText(QStringLiteral("2025"));
                                       range = dialog.get_range();
                                   },
                                   QStringLiteral("Xuất")),
                               DialogScript::press(QStringLiteral("OK"))});
    page->export_button()->click();

    EXPECT_EQ(range.label, QStringLiteral("03/2025 – 05/2025"));
    ASSERT_EQ(SaveFileChooserSeam::requests().size(), 1u);
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].title, QStringLiteral("Xuất Excel chi phí"));
    EXPECT_EQ(SaveFileChooserSeam::requests()[0].proposed, QStringLiteral("chi_phi_202503_202505.xlsx"));
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("Xuất Excel: Đã xuất 2 khoản (03/2025 – 05/2025).\n"
                                                  "Tổng: 1,600,000 đ")});

    const WorkbookReader reader(path + QStringLiteral(".xlsx"));
    EXPECT_EQ(reader.sheet_names(), QStringList{QStringLiteral("Chi phí")});
    const WorkbookSheet* sheet = reader.sheet(QStringLiteral("Chi phí"));
    ASSERT_TRUE(sheet);
    QStringList headers;
    for (int col = 1; col <= 6; ++col)
        headers << sheet->cell(1, col).text();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("Ngày"), QStringLiteral("Loại"),
                                    QStringLiteral("Nội dung"), QStringLiteral("Đối tượng"),
                                    QStringLiteral("Số tiền"), QStringLiteral("Ghi chú")}));
    // One header row, two expenses and the total row. May comes first because the text
    // "20/05/2025" sorts above "05/03/2025" in descending order.
    EXPECT_EQ(sheet->max_row(), 4);
    EXPECT_EQ(sheet->cell(2, 1), Value(QStringLiteral("20/05/2025")));
    // A title that looks like a formula stays a text cell.
    EXPECT_TRUE(sheet->cell(2, 3).is_string());
    // Compares only the end of the text, which leaves the export free to put something before the
    // equals sign.
    EXPECT_TRUE(sheet->cell(2, 3).text().endsWith(QStringLiteral("=SUM(A1:A9)")));
    EXPECT_EQ(sheet->cell(2, 5).as_int(), 400000);
    EXPECT_EQ(sheet->cell(3, 3), Value(QStringLiteral("Tiền điện")));
    EXPECT_EQ(sheet->cell(4, 3), Value(QStringLiteral("TỔNG CỘNG")));
    EXPECT_EQ(sheet->cell(4, 5).as_int(), 1600000);
    EXPECT_TRUE(sheet->cell(4, 1).text().isEmpty());
}

TEST_F(FinanceViewTest, ExportDialogGivesAWholeYearAndAnEmptyPeriodIsReported) {
    open_page();
    const DialogScript script({DialogScript::fill<ExpenseExportDialog>(
        [](ExpenseExportDialog& dialog) {
            EXPECT_EQ(dialog.from_month()->currentText(), QStringLiteral("Tháng 06"));
            // Seven years are offered, starting one year after the clock's 2025.
            EXPECT_EQ(dialog.year()->count(), 7);
            EXPECT_EQ(dialog.year()->itemText(0), QStringLiteral("2026"));
            // The two modes exclude each other: choosing the year enables its box and disables the
            // month boxes. get_range() still fills in months, 1 to 12, so its users can treat a
            // year as a range of months.
            dialog.year_choice()->setChecked(true);
            EXPECT_TRUE(dialog.year()->isEnabled());
            EXPECT_FALSE(dialog.from_month()->isEnabled());
            dialog.year()->setCurrentText(QStringLiteral("2024"));
            const ExpenseExportRange range = dialog.get_range();
            EXPECT_EQ(range.mode, QStringLiteral("year"));
            EXPECT_EQ(range.from_month, 1);
            EXPECT_EQ(range.to_month, 12);
        },
        QStringLiteral("Xuất"))});
    page->export_button()->click();
    EXPECT_EQ(boxes(), QStringList{QStringLiteral("Xuất Excel: Không có khoản chi trong năm 2024.")});
    // The empty period is noticed before a file name is asked for, so the chooser must have
    // received no request.
    EXPECT_TRUE(SaveFileChooserSeam::requests().empty());
}

}  // namespace

// A bonus line's name field shows its placeholder whole on a 1024x640
// laptop, its note field too where the form has room for it (1366x768), and
// every row's fields sit on the middle line of the row, as the names beside
// them do.
TEST_F(FinanceViewTest, PayrollFieldsShowTheirPlaceholdersWholeAndLineUpWithTheNames) {
    // Names shorter than the bonus line's placeholder.
    teacher(QStringLiteral("Lê An"), 12500000);
    staff(QStringLiteral("Hồ Văn Minh"), QStringLiteral("Kế toán trưởng"));
    sign_in(QStringLiteral("chu"));
    // The style sheet sets the padding that the width check counts on, so it has to be in force
    // before the forms are built.
    qApp->setStyleSheet(global_style());
    const struct {
        QRect area;
        bool note_whole;
    } screens[]{{QRect(0, 0, 1024, 640), false}, {QRect(0, 0, 1366, 768), true}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.area.width());
        // The area is set before the form is constructed so that the form can size itself for this
        // screen from the start.
        set_available_screen_area(screen.area);
        ExpenseFormDialog form(owner());
        PayrollEditor* editor = form.payroll_editor();
        editor->add_bonus_row();
        form.show();
        QCoreApplication::processEvents();
        QTableWidget* table = editor->table();
        // add_bonus_row() appends, so the bonus line is the last row, below the teacher and the
        // staff member.
        const int bonus = table->rowCount() - 1;
        QList<QLineEdit*> whole{editor->name_field(bonus)};
        if (screen.note_whole)
            whole << editor->note_field(bonus);
        for (QLineEdit* field : whole) {
            // The table's fields are padded 8 px a side inside a 1 px frame,
            // and a line edit keeps 2 px free beside its text.
            const int room = field->width() - 2 * (8 + 1 + 2);
            EXPECT_LE(field->fontMetrics().horizontalAdvance(field->placeholderText()), room)
                << field->placeholderText().toStdString();
        }
        for (int row = 0; row < table->rowCount(); ++row) {
            // The cell rectangle is in viewport coordinates, and the field's geometry is relative
            // to its parent, so the two are comparable as long as the field lies directly in the
            // table's viewport. Wrapping it in a container would require mapping the position
            // first.
            const QRect cell = table->visualRect(table->model()->index(row, 2));
            const QWidget* salary = editor->salary_field(row);
            EXPECT_EQ(salary->geometry().center().y(), cell.center().y()) << row;
        }
        form.close();
    }
    // Screen area and style sheet are shared by the whole process and would change the layout in
    // later tests, so both are put back. The loop uses EXPECT checks only, so a failed one does
    // not skip this.
    set_available_screen_area(std::nullopt);
    qApp->setStyleSheet(QString());
}
