/*
 * Runs the classes page against a test server as an owner, a staff member, a teacher and the group
 * administrator. A test stores its classes first, calls open_page(), then works the page through
 * its buttons and row menus. Reloads finish later than the action that asks for them, so the tests
 * note reload_count() beforehand and wait for it to rise before they read the table. The class
 * form and the curriculum dialog are replaced by openers set on ClassesView itself, while message
 * boxes are answered and recorded by MessageBoxSeam. Results are checked in the table, in the
 * recorded boxes and directly in the repositories.
 */
#include "views/classes/classes_view.h"

#include "models/tuition.h"
#include "repositories/tuition_repository.h"
#include "utils/formatting.h"
#include "views/classes/class_history_dialog.h"
#include "views/classes/finish_class_dialog.h"
#include "views/classes_view_fixture.h"
#include "views/personnel_view_fixture.h"
#include "widgets/message_box.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace {

// act() finds its button or menu entry by these texts and actions() is compared with them, so they
// must match the page's labels exactly.
const QString ENTER = QStringLiteral("Vào lớp");
const QString ATTACH = QStringLiteral("Gắn Khung");
const QString EDIT = QStringLiteral("Sửa");
const QString FINISH = QStringLiteral("Kết thúc");
const QString REMOVE = QStringLiteral("Xóa");

// The page is not built in SetUp(), since its first load should already find what the test has
// stored and it depends on who is signed in.
class ClassesViewTest : public ClassesFixture {
protected:
    // The page goes first, while the session it was built with and the server still exist. The
    // openers are static and may capture this fixture or a test's locals, so they must be dropped
    // before the next test runs.
    void TearDown() override {
        page.reset();
        ClassesView::set_class_form_opener({});
        ClassesView::set_curriculum_opener({});
        ClassesFixture::TearDown();
    }

    void open_page(const QString& username) {
        // A test may open the page several times as different users, so the earlier session is
        // ended first.
        auth.logout();
        sign_in(username);
        // Replaces and destroys any earlier page; widget pointers taken from it are invalid from
        // here on.
        page = std::make_unique<ClassesView>(auth);
        page->resize(1300, 800);
        reload();
    }

    // Refreshes and waits until that reload ran.
    void reload() {
        // Read before refresh(): taken afterwards, the count might already include the reload, and
        // the wait would be for another that nobody asked for.
        const int before = page->reload_count();
        page->refresh();
        // An assertion in a helper leaves just the helper. The test goes on, so later failures may
        // be mere consequences of this one.
        ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    }
    // Waits for the reload that an action asked for.
    void await_reload(int before) {
        // `before` must be read ahead of the action, otherwise a reload that has already run is
        // missed and the wait times out.
        ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    }

    // Each combo box starts a reload of its own, so the two are awaited one after the other. Both
    // must stand on another entry at the start: setting the current index again emits nothing, and
    // no reload would follow.
    void choose_all_periods() {
        const int before = page->reload_count();
        page->month_combo()->setCurrentIndex(0);
        await_reload(before);
        const int again = page->reload_count();
        page->year_combo()->setCurrentIndex(0);
        await_reload(again);
    }

    QTableWidget* table() const { return page->table(); }
    // Counted from the end, because the teacher's table has one column fewer and the actions shift
    // with it.
    int action_column() const { return table()->columnCount() - 1; }
    QStringList headers() const { return table_headers(table()); }
    QStringList column(int index) const { return table_column(table(), index); }
    // Finds the row by the name in column 1, so that tests need not rely on the sort order. A
    // missing name is recorded as a failure and gives -1.
    int row_named(const QString& name) const {
        for (int row = 0; row < table()->rowCount(); ++row)
            if (table()->item(row, 1)->text() == name)
                return row;
        ADD_FAILURE() << "no row " << name.toStdString();
        return -1;
    }
    // Null means either that the cell holds no widget or that the row has no menu, as with the
    // group administrator's single action.
    QToolButton* drop_down(int row) const {
        QWidget* cell = table()->cellWidget(row, action_column());
        return cell ? cell->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME) : nullptr;
    }
    // The visible buttons of the row's cell, then the drop-down's entries.
    QStringList actions(int row) const {
        QStringList texts;
        // The drop-down is a QToolButton and so is not among the push buttons; its entries follow
        // with ▾ in front, which lets a test tell a direct button from a menu entry.
        if (QWidget* cell = table()->cellWidget(row, action_column()))
            for (QPushButton* button : cell->findChildren<QPushButton*>())
                if (!button->isHidden())
                    texts << button->text();
        if (QToolButton* drop = drop_down(row))
            for (QAction* action : drop->menu()->actions())
                texts << u"▾" + action->text();
        return texts;
    }
    // Presses the first visible button with this text, or else triggers the menu entry. It returns
    // straight after that, touching nothing more of the row, since the action may rebuild the
    // table.
    void act(int row, const QString& text) {
        QWidget* cell = table()->cellWidget(row, action_column());
        ASSERT_NE(cell, nullptr);
        for (QPushButton* button : cell->findChildren<QPushButton*>())
            if (!button->isHidden() && button->text() == text)
                return button->click();
        if (QToolButton* drop = drop_down(row))
            for (QAction* action : drop->menu()->actions())
                if (action->text() == text)
                    return action->trigger();
        ADD_FAILURE() << "row " << row << " offers no " << text.toStdString();
    }

    // Joins each recorded box as "title: text", oldest first, so one comparison covers both the
    // wording and the number of boxes.
    static QStringList boxes() {
        QStringList texts;
        for (const MessageBoxSeam::Shown& shown : MessageBoxSeam::shown())
            texts << shown.title + u": " + shown.text;
        return texts;
    }

    // The class form answers with `data` and `slots`, and keeps what it was asked.
    void answer_form(const Document& data, const std::vector<Document>& schedule_slots) {
        // The answer is captured by value because the opener outlives this call. It stays in force
        // until replaced, so several forms can be answered alike.
        ClassesView::set_class_form_opener(
            [this, data, schedule_slots](QWidget*, const ClassFormRequest& request) {
                requests.push_back(request);
                return std::optional<ClassFormAnswer>(ClassFormAnswer{data, schedule_slots});
            });
    }

    // Has all six keys, with subject and notes empty, as the schedule editor returns them.
    static Document slot(int day, const QString& room, const QString& start = QStringLiteral("08:00"),
                         const QString& end = QStringLiteral("09:30")) {
        return Document{{QStringLiteral("day_of_week"), day},   {QStringLiteral("start_time"), start},
                        {QStringLiteral("end_time"), end},      {QStringLiteral("room"), room},
                        {QStringLiteral("subject"), QString()}, {QStringLiteral("notes"), QString()}};
    }
    // A complete form answer whose fee is optional: left out, the monthly_fee key is missing
    // altogether, while 0 is stored under the key as a value. The create test needs both.
    static Document form(const QString& name, const Value& fee = {}) {
        Document data{{QStringLiteral("name"), name},
                      {QStringLiteral("class_code"), QStringLiteral("L6A")},
                      {QStringLiteral("class_month"), 6},
                      {QStringLiteral("class_year"), 2026},
                      {QStringLiteral("school_year"), QStringLiteral("2026")},
                      {QStringLiteral("semester"), QStringLiteral("Tháng 06")},
                      {QStringLiteral("expected_start_date"), QStringLiteral("01/06/2026")},
                      {QStringLiteral("expected_end_date"), QString()},
                      {QStringLiteral("course_level"), QString()},
                      {QStringLiteral("teacher_id"), Value()},
                      {QStringLiteral("teacher_ids"), Array{}},
                      {QStringLiteral("notes"), QString()},
                      {QStringLiteral("transfer_note_parts"), Array{QStringLiteral("name")}}};
        if (!fee.is_null())
            data.set(QStringLiteral("monthly_fee"), fee);
        return data;
    }

    // Matches the exact name, so 0 proves that a refused or undone creation left no class behind.
    qint64 classes_named(const QString& name) const {
        return ClassroomRepository().count(Document{{QStringLiteral("name"), name}});
    }

    std::unique_ptr<ClassesView> page;
    // Grows over the whole test, across pages and users; back() is the latest request.
    std::vector<ClassFormRequest> requests;
};

TEST_F(ClassesViewTest, ListsTheRunningClassesOfTodaysPeriodAndSearchesCodeNamePlanAndTeachers) {
    // The main teacher is in teacher_ids too, beside an assistant, so the column and the search
    // can be told apart below.
    const QString toan =
        add_class(QStringLiteral("Toán 6A"), {{QStringLiteral("class_code"), QStringLiteral("T6A")},
                                              {QStringLiteral("teacher_id"), oid(an)},
                                              {QStringLiteral("teacher_ids"), ids({an, binh})}});
    add_class(QStringLiteral("Anh văn B1"),
              {{QStringLiteral("class_month"), 1}, {QStringLiteral("teacher_id"), oid(cuong)}});
    // Ended on 30/04/2025, long before the fixture's day, so it shows up only once the period
    // filter is lifted.
    add_class(QStringLiteral("Lý 9"), {{QStringLiteral("class_month"), 3},
                                       {QStringLiteral("class_year"), 2025},
                                       {QStringLiteral("expected_end_date"), QStringLiteral("30/04/2025")}});
    add_class(QStringLiteral("Hóa 8"), {{QStringLiteral("class_status"), CLASS_STATUS_FINISHED},
                                        {QStringLiteral("is_active"), false}});
    open_page(QStringLiteral("chu"));

    EXPECT_EQ(headers(), (QStringList{"Mã lớp", "Tên lớp", "Khung chương trình", "Tháng", "Năm", "Số HV",
                                      "GV phụ trách", "Thao tác"}));
    // The period starts at the month and year of the fixture's clock, 15/06/2026.
    EXPECT_EQ(page->month_combo()->currentText(), QStringLiteral("Tháng 06"));
    EXPECT_EQ(page->year_combo()->currentText(), QStringLiteral("2026"));
    EXPECT_EQ(page->year_combo()->count(), 8);  // "Tất cả", 2027 down to 2021
    EXPECT_EQ(page->year_combo()->itemText(1), QStringLiteral("2027"));
    // A class opened in January without an end still runs in June; the
    // finished one and last year's do not.
    QStringList shown = column(1);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Anh văn B1", "Toán 6A"}));
    EXPECT_EQ(page->shell().meta_label()->text(), QStringLiteral("Hiển thị 2 lớp"));
    const int row = row_named(QStringLiteral("Toán 6A"));
    EXPECT_EQ(table()->item(row, 0)->text(), QStringLiteral("T6A"));
    EXPECT_EQ(table()->item(row, 2)->text(), QStringLiteral("—"));
    EXPECT_EQ(table()->item(row, 3)->text(), QStringLiteral("06"));
    EXPECT_EQ(table()->item(row, 4)->text(), QStringLiteral("2026"));
    // Only the main teacher is shown, although the class also has an assistant.
    EXPECT_EQ(table()->item(row, 6)->text(), QStringLiteral("Nguyễn Văn An"));
    EXPECT_EQ(table()->item(row_named(QStringLiteral("Anh văn B1")), 0)->text(), QStringLiteral("—"));
    EXPECT_EQ(actions(row), (QStringList{ENTER, u"▾" + ATTACH, u"▾" + EDIT, u"▾" + FINISH, u"▾" + REMOVE}));
    EXPECT_FALSE(page->create_button()->isHidden());
    EXPECT_EQ(page->create_button()->objectName(), QStringLiteral("tourCreateClass"));
    EXPECT_FALSE(page->history_button()->isHidden());
    EXPECT_EQ(page->shell().texts().title, QStringLiteral("Quản lý lớp học"));
    EXPECT_GE(table()->columnWidth(action_column()), 230);

    choose_all_periods();
    // Lifting the period brings in last year's class, so two become three. The finished class
    // stays out, as it belongs to the history.
    EXPECT_EQ(table()->rowCount(), 3);
    // The chosen period outlives a new day.
    const ScopedClock later([] { return DateTime::from_civil(2026, 9, 2, 9).msecs(); });
    reload();
    EXPECT_EQ(page->month_combo()->currentIndex(), 0);
    EXPECT_EQ(table()->rowCount(), 3);

    struct Case {
        QString text;
        QStringList names;
    };
    // Matching ignores letter case, also in Vietnamese, and blanks around the text: "  ANH văn "
    // finds "Anh văn B1". Every search replaces the previous one, and the last shows that no match
    // gives an empty table.
    for (const Case& c :
         {Case{QStringLiteral("t6a"), {"Toán 6A"}}, Case{QStringLiteral("  ANH văn "), {"Anh văn B1"}},
          // An assistant's name finds the class too.
          Case{QStringLiteral("thị bình"), {"Toán 6A"}}, Case{QStringLiteral("cường"), {"Anh văn B1"}},
          Case{QStringLiteral("không có"), {}}}) {
        SCOPED_TRACE(c.text.toStdString());
        // Taken ahead of both the typing and the Return key, so a reload started by either is
        // noticed.
        const int before = page->reload_count();
        page->search_field()->setText(c.text);
        QTest::keyClick(page->search_field(), Qt::Key_Return);
        await_reload(before);
        EXPECT_EQ(column(1), c.names);
    }
    (void)toan;
}

TEST_F(ClassesViewTest, TeachersAndTheGroupAdministratorGetTheirOwnColumnsActionsAndTexts) {
    const QString own = add_class(QStringLiteral("Toán 6A"), {{QStringLiteral("teacher_id"), oid(an)}});
    add_class(QStringLiteral("Anh văn B1"), {{QStringLiteral("teacher_id"), oid(cuong)}});

    // This account is tied to the profile `an` through user_id, which is how the page knows which
    // classes are this teacher's.
    open_page(QStringLiteral("gv.an"));
    EXPECT_TRUE(page->is_teacher_view());
    EXPECT_EQ(headers(),
              (QStringList{"Mã lớp", "Tên lớp", "Khung chương trình", "Tháng", "Năm", "Số HV", "Thao tác"}));
    EXPECT_EQ(column(1), QStringList{"Toán 6A"});
    EXPECT_EQ(actions(0), (QStringList{ENTER, u"▾" + ATTACH}));
    EXPECT_TRUE(page->create_button()->isHidden());
    // Not merely hidden like the create button: a teacher's page has no history button at all, so
    // callers must expect null.
    EXPECT_EQ(page->history_button(), nullptr);
    EXPECT_EQ(page->shell().texts().title, QStringLiteral("Lớp học của tôi"));
    QSignalSpy teacher_entered(page.get(), &ClassesView::enter_class_requested);
    act(0, ENTER);
    ASSERT_EQ(teacher_entered.count(), 1);
    EXPECT_EQ(teacher_entered.at(0).at(0).toString(), own);
    // The signal's second argument asks for read-only entry: false for the teacher, true for the
    // group administrator further down.
    EXPECT_FALSE(teacher_entered.at(0).at(1).toBool());

    open_page(QStringLiteral("tong"));
    EXPECT_TRUE(page->is_oversight_view());
    // Eight columns again, since the one for the responsible teacher is back.
    EXPECT_EQ(table()->columnCount(), 8);
    EXPECT_EQ(table()->rowCount(), 2);
    const int row = row_named(QStringLiteral("Toán 6A"));
    EXPECT_EQ(actions(row), QStringList{ENTER});
    // With a single action left there is nothing to fold away, so the cell gets no menu.
    EXPECT_EQ(drop_down(row), nullptr);
    EXPECT_TRUE(page->create_button()->isHidden());
    EXPECT_FALSE(page->history_button()->isHidden());
    EXPECT_EQ(page->shell().texts().title, QStringLiteral("Danh sách lớp học"));
    EXPECT_EQ(page->shell().texts().subtitle,
              QStringLiteral("Xem lớp của toàn bộ hoặc từng cơ sở — chỉ xem."));
    QSignalSpy entered(page.get(), &ClassesView::enter_class_requested);
    act(row, ENTER);
    ASSERT_EQ(entered.count(), 1);
    EXPECT_EQ(entered.at(0).at(0).toString(), own);
    EXPECT_TRUE(entered.at(0).at(1).toBool()) << "the group administrator enters read-only";
}

TEST_F(ClassesViewTest, NameTooltipSummarisesTheClassAndListsTwelveUnpaidLines) {
    // The values are chosen to be tidied: blanks around the code, one teacher listed twice and an
    // inactive student. The tooltip must show "T6A", two teachers and a count of 1.
    const QString toan =
        add_class(QStringLiteral("Toán 6A"),
                  {{QStringLiteral("class_code"), QStringLiteral(" T6A ")},
                   {QStringLiteral("expected_start_date"), QStringLiteral("01/06/2026")},
                   {QStringLiteral("teacher_id"), oid(an)},
                   {QStringLiteral("teacher_ids"), ids({an, binh, an})},
                   {QStringLiteral("student_ids"),
                    ids({add_student(QStringLiteral("Hà")), add_student(QStringLiteral("Vy"), false)})}});
    add_slot(toan, 0, QStringLiteral("P101"));
    add_slot(toan, 2, QStringLiteral("P102"), QStringLiteral("18:00"), QStringLiteral("19:30"));
    const QString bare = add_class(QStringLiteral("Anh văn B1"));
    Array lines;
    // Line i owes 100000 * i. The first has 40000 paid already and the second has a blank student
    // name, which affects both its text and its place in the order.
    for (int i = 1; i <= 15; ++i)
        lines.push_back(Document{
            {QStringLiteral("student_id"), new_id()},
            {QStringLiteral("student_name"),
             i == 2 ? QStringLiteral("  ") : QStringLiteral("HV %1").arg(i, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("amount_due"), 100000 * i},
            {QStringLiteral("amount_paid"), i == 1 ? 40000 : 0},
            {QStringLiteral("line_status"), LINE_STATUS_UNPAID}});
    // The 1000000 passed here plays no part in the expected total, which comes from the lines.
    // Year and month reappear as "Tháng 06/2026" behind each student.
    Document bill = build_tuition_bill_doc(center, oid(toan), 2026, 6, CALC_MODE_FULL_MONTH, 1000000, lines);
    TuitionRepository().insert(bill);
    open_page(QStringLiteral("chu"));

    const QStringList tip = table()->item(row_named(QStringLiteral("Toán 6A")), 1)->toolTip().split(u'\n');
    // Guards the indexing below, which would otherwise run past the end of a shorter tooltip.
    ASSERT_GE(tip.size(), 13);
    EXPECT_EQ(tip.mid(0, 10),
              (QStringList{"Mã lớp: T6A", "Tên lớp: Toán 6A", "Khung chương trình: —",
                           "Tháng/Năm mở lớp: Tháng 06/2026", "Thời gian dự kiến: 01/06/2026 → —",
                           "Lịch học: Thứ 2 08:00-09:30, Thứ 4 18:00-19:30", "Phòng: P101, P102",
                           "Số học viên: 1", "Giáo viên: Nguyễn Văn An, Trần Thị Bình", ""}));
    // The dues add up to 100000 * (1 + 2 + ... + 15) = 12000000; less the 40000 paid, 11960000
    // remains. All fifteen lines count, not just the twelve that are listed.
    EXPECT_EQ(tip[10], QStringLiteral("Tổng học phí chưa đóng: ") + format_money_vnd(qint64(11960000)));
    EXPECT_EQ(tip[11], QStringLiteral("Học sinh chưa đóng: 15 dòng"));
    // In the order of the lines: by student name, the blank one first.
    EXPECT_EQ(tip[12], QStringLiteral("  • — (Tháng 06/2026) — ") + format_money_vnd(qint64(200000)));
    // Each line shows what is still open, not what was due: 100000 - 40000 = 60000.
    EXPECT_EQ(tip[13], QStringLiteral("  • HV 01 (Tháng 06/2026) — ") + format_money_vnd(qint64(60000)));
    // The twelve places go to the blank name, HV 01 and HV 03 to HV 12, since number 02 is the
    // blank one. HV 12 is thus the last listed, and 13 to 15 make up the three others.
    EXPECT_EQ(tip[23], QStringLiteral("  • HV 12 (Tháng 06/2026) — ") + format_money_vnd(qint64(1200000)));
    // Ten lines of summary including the empty one, two of totals, twelve students and the closing
    // line.
    EXPECT_EQ(tip.size(), 10 + 2 + 12 + 1);
    EXPECT_EQ(tip.last(), QStringLiteral("  … và 3 dòng khác"));
    // The column agrees with the tooltip: the inactive student is not counted here either.
    EXPECT_EQ(table()->item(row_named(QStringLiteral("Toán 6A")), 5)->text(), QStringLiteral("1"));

    const QStringList other =
        table()->item(row_named(QStringLiteral("Anh văn B1")), 1)->toolTip().split(u'\n');
    EXPECT_TRUE(other.contains(QStringLiteral("Lịch học: —")));
    EXPECT_TRUE(other.contains(QStringLiteral("Phòng: —")));
    EXPECT_TRUE(other.contains(QStringLiteral("Giáo viên: —")));
    // Without debts, one line with a zero amount takes the place of the total, the count and the
    // list.
    EXPECT_EQ(other.last(), QStringLiteral("Học phí chưa đóng: 0 đ"));
    (void)bare;
}

TEST_F(ClassesViewTest, CreateChecksNameFeeAndSlotsBeforeStoringAnything) {
    struct Case {
        QString user;
        Document data;
        std::vector<Document> schedule_slots;
        QString box;
    };
    // A complete slot, used where the name or the fee is at fault, so the schedule cannot be the
    // reason for the refusal.
    const std::vector<Document> one{slot(0, QStringLiteral("P101"))};
    // An owner's fee of 0 and a missing fee are refused alike. The cases also fix the order of the
    // checks as far as each box names a single reason: it is the only one shown, even where more
    // could be said.
    for (const Case& c : {
             Case{QStringLiteral("chu"), form(QStringLiteral("  ")), one,
                  QStringLiteral("Lỗi: Nhập tên lớp.")},
             Case{QStringLiteral("chu"), form(QStringLiteral("Toán 6A"), 0), one,
                  QStringLiteral(
                      "Lỗi: Nhập mức thu học phí theo tháng của lớp (cơ sở tính theo buổi / tháng / "
                      "khóa).")},
             Case{QStringLiteral("chu"), form(QStringLiteral("Toán 6A")), one,
                  QStringLiteral(
                      "Lỗi: Nhập mức thu học phí theo tháng của lớp (cơ sở tính theo buổi / tháng / "
                      "khóa).")},
             Case{QStringLiteral("chu"),
                  form(QStringLiteral("Toán 6A"), 1500000),
                  {},
                  QStringLiteral("Lịch học: Thêm ít nhất một ca học (chọn thứ, giờ và phòng).")},
             Case{QStringLiteral("chu"),
                  form(QStringLiteral("Toán 6A"), 1500000),
                  {slot(0, QString())},
                  // The room hint names "trùng" too, so the closing line follows.
                  QStringLiteral("Lịch học: Ca 1: chọn phòng học (bắt buộc để kiểm tra trùng lịch).\n\nKhông "
                                 "thể tạo lớp khi còn trùng phòng/giờ với lớp khác.")},
         }) {
        SCOPED_TRACE(c.box.toStdString());
        open_page(c.user);
        // Clears the boxes of the previous case, so exactly one is expected below, and then turns
        // automatic answering on again.
        MessageBoxSeam::reset();
        MessageBoxSeam::set_automatic(true);
        answer_form(c.data, c.schedule_slots);
        // The form opener and the checks run within the click, so the box can be read straight
        // away without waiting.
        page->create_button()->click();
        EXPECT_EQ(boxes(), QStringList{c.box});
        // Counted without a filter, because this test stores no class or slot of its own.
        EXPECT_EQ(ClassroomRepository().count(), 0);
        EXPECT_EQ(ScheduleRepository().count(), 0);
    }
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests.back().options.fee_editable);
    // No class in the request means that a new one is being created; an edit passes the stored
    // document.
    EXPECT_FALSE(requests.back().cls.has_value());
    // The fixture's three profiles, including the two that have no account.
    EXPECT_EQ(requests.back().teachers.size(), 3u);
}

TEST_F(ClassesViewTest, CreateStoresTheClassWithItsSlotsOrNothingAtAll) {
    // Holds P101 on Tuesday from 08:00 to 09:30, which the last part of this test runs into.
    const QString other = add_class(QStringLiteral("Anh văn B1"));
    add_slot(other, 1, QStringLiteral("P101"));

    // Staff sets no fee: the class is stored with 0 and its two slots.
    open_page(QStringLiteral("nv"));
    // The form answers with 900000 all the same, so the page must drop the fee itself rather than
    // rely on a locked field.
    answer_form(form(QStringLiteral("Toán 6A"), 900000),
                {slot(0, QStringLiteral("P101")), slot(3, QStringLiteral("P102"))});
    int before = page->reload_count();
    page->create_button()->click();
    EXPECT_EQ(boxes().last(), QStringLiteral("Kết quả: Tạo lớp học thành công."));
    await_reload(before);
    EXPECT_FALSE(requests.back().options.fee_editable);
    const std::optional<Document> made =
        ClassroomRepository().find_one(Document{{QStringLiteral("name"), QStringLiteral("Toán 6A")}});
    ASSERT_TRUE(made);
    // The fallback of -1 tells a missing or unreadable fee from one stored as 0.
    EXPECT_EQ(made->value(u"monthly_fee").as_int(-1), 0);
    // Compared with the stored _id as it is, so the slots must refer to the class by the same type
    // of value.
    EXPECT_EQ(ScheduleRepository().count(Document{{QStringLiteral("class_id"), made->value(u"_id")}}), 2);
    // The earlier class and the new one.
    EXPECT_EQ(table()->rowCount(), 2);

    // The second slot is refused when it is written: neither the class nor
    // its first slot stays.
    open_page(QStringLiteral("chu"));
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
    // Day 9 lies outside the week, while the slot on day 4 is valid and comes first. That gives
    // the undo something to take back: both the class and the P201 slot must be gone afterwards.
    answer_form(form(QStringLiteral("Lý 9"), 1200000),
                {slot(4, QStringLiteral("P201")), slot(9, QStringLiteral("P202"))});
    page->create_button()->click();
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_EQ(MessageBoxSeam::shown()[0].title, QStringLiteral("Lịch học"));
    EXPECT_EQ(classes_named(QStringLiteral("Lý 9")), 0);
    EXPECT_EQ(ScheduleRepository().count(Document{{QStringLiteral("room"), QStringLiteral("P201")}}), 0);

    // A store failure while the slots are written leaves nothing either.
    answer_form(form(QStringLiteral("Sinh 7"), 1200000),
                {slot(4, QStringLiteral("P301")), slot(5, QStringLiteral("P302"))});
    // Naming the collection lets the class itself be written, so the failure strikes at the slots.
    FileServerFaults::fail_next_writes(1, QStringLiteral("schedule_slots"));
    // Called directly and not through a click, because Qt does not support exceptions thrown
    // through its signal and slot handling.
    EXPECT_ANY_THROW(page->open_create_dialog());
    // Ends the fault injection so that it cannot reach the part below.
    FileServerFaults::clear();
    EXPECT_EQ(classes_named(QStringLiteral("Sinh 7")), 0);
    EXPECT_EQ(ScheduleRepository().count(Document{{QStringLiteral("room"), QStringLiteral("P301")}}), 0);

    // A clash with another running class blocks before anything is written.
    MessageBoxSeam::reset();
    MessageBoxSeam::set_automatic(true);
    // Starts at 09:00, before the stored slot ends at 09:30, and names the same room once case and
    // outer blanks are ignored.
    answer_form(form(QStringLiteral("Văn 8"), 1200000),
                {slot(1, QStringLiteral(" p101 "), QStringLiteral("09:00"), QStringLiteral("10:00"))});
    page->create_button()->click();
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_TRUE(MessageBoxSeam::shown()[0].text.contains(QStringLiteral("«Anh văn B1»")));
    // The closing line is appended to the clash report, so the user learns that the class was not
    // created.
    EXPECT_TRUE(MessageBoxSeam::shown()[0].text.endsWith(
        QStringLiteral("\n\nKhông thể tạo lớp khi còn trùng phòng/giờ với lớp khác.")));
    EXPECT_EQ(classes_named(QStringLiteral("Văn 8")), 0);
}

TEST_F(ClassesViewTest, EditSavesTheFormAsReturnedAndReplacesTheSlots) {
    // The fee and the plan serve as markers: the form returns a fee, which must overwrite 1500000,
    // but carries no plan, which must therefore stay.
    const QString toan = add_class(
        QStringLiteral("Toán 6A"),
        {{QStringLiteral("monthly_fee"), 1500000}, {QStringLiteral("curriculum_plan_id"), new_id()}});
    const QString old_slot = add_slot(toan, 0, QStringLiteral("P101"));
    open_page(QStringLiteral("chu"));
    Document data = form(QStringLiteral("Toán 6A — Ca chiều"), 0);
    data.set(QStringLiteral("course_level"), QStringLiteral("Nâng cao"));
    // The form gives teacher ids as text, while the fixture stores them as object ids.
    data.set(QStringLiteral("teacher_id"), an);
    data.set(QStringLiteral("teacher_ids"), Array{an, binh});
    answer_form(data, {slot(0, QStringLiteral("P101")), slot(2, QStringLiteral("P103"))});
    const int before = page->reload_count();
    act(0, EDIT);
    EXPECT_EQ(boxes().last(), QStringLiteral("Kết quả: Cập nhật lớp học thành công."));
    await_reload(before);

    // Refers into a vector, so it holds only until another form is opened and a request is added.
    const ClassFormRequest& request = requests.back();
    ASSERT_TRUE(request.cls);
    EXPECT_EQ(request.cls->value(u"_id").text(), toan);
    EXPECT_EQ(request.options.exclude_class_id, toan);
    // The stored slot reaches the form with its day, times and room only. Its id is not passed on,
    // so the form's answer cannot say which stored slot a row came from.
    ASSERT_EQ(request.options.existing_slots.size(), 1u);
    EXPECT_EQ(request.options.existing_slots[0],
              (Document{{QStringLiteral("day_of_week"), 0},
                        {QStringLiteral("start_time"), QStringLiteral("08:00")},
                        {QStringLiteral("end_time"), QStringLiteral("09:30")},
                        {QStringLiteral("room"), QStringLiteral("P101")}}));

    const std::optional<Document> saved = ClassroomRepository().find_by_id(toan);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value(u"name").text(), QStringLiteral("Toán 6A — Ca chiều"));
    EXPECT_EQ(saved->value(u"course_level").text(), QStringLiteral("Nâng cao"));
    EXPECT_EQ(saved->value(u"monthly_fee").as_int(-1), 0) << "an owner's empty fee is saved as 0";
    EXPECT_EQ(saved->value(u"teacher_ids").as_array().size(), 2);
    EXPECT_FALSE(saved->value(u"curriculum_plan_id").is_null()) << "what the form does not carry stays";
    ScheduleService schedule;
    // Read through the service in the signed-in user's scope, so the new slots must also be
    // visible to the owner and not merely present in the store.
    const std::vector<Document> schedule_slots =
        schedule.list_slots(ActorScope::from_user(auth.current_user()), toan);
    ASSERT_EQ(schedule_slots.size(), 2u);
    // The Monday slot has the same day, times and room as before but a new id: an edit writes the
    // slots anew, so nothing should hold on to a slot's id across one.
    EXPECT_NE(schedule_slots[0].value(u"_id").text(), old_slot);
    EXPECT_EQ(schedule_slots[1].value(u"room").text(), QStringLiteral("P103"));
}

TEST_F(ClassesViewTest, FinishAsksThenTakesTheNoteAndMovesTheClassToTheHistory) {
    const QString toan = add_class(QStringLiteral("Toán 6A"));
    add_slot(toan, 0, QStringLiteral("P101"));
    open_page(QStringLiteral("chu"));

    // Answers are given by the text of the button. This one declines, so the single box below also
    // shows that the note was not asked for.
    MessageBoxSeam::set_next_answer(QStringLiteral("Không"));
    act(0, FINISH);
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_EQ(MessageBoxSeam::shown()[0].title, QStringLiteral("Kết thúc lớp"));
    EXPECT_EQ(MessageBoxSeam::shown()[0].text,
              QStringLiteral("Xác nhận kết thúc lớp «Toán 6A»?\nLớp sẽ chuyển sang Lịch sử lớp."));

    // Confirmed, then the note dialog cancelled: nothing changes.
    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    MessageBoxSeam::set_next_answer(QStringLiteral("Hủy"));
    act(0, FINISH);
    EXPECT_EQ(ClassroomRepository().find_by_id(toan)->value(u"class_status").text(), CLASS_STATUS_ACTIVE);

    // Removes the boxes and answers of the earlier attempts before the run that succeeds.
    MessageBoxSeam::reset();
    MessageBoxSeam::set_next_answer(QStringLiteral("Có"));
    {
        // Must be in place before act(), which does not return until the dialog has been closed.
        // The script types the note and then presses the button with the given text.
        DialogScript script({DialogScript::fill<FinishClassDialog>(
            [](FinishClassDialog& dialog) {
                EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kết thúc lớp — Toán 6A"));
                // The blanks and the line break around the note are there to be trimmed; the
                // stored note below has none.
                dialog.note_edit()->setPlainText(QStringLiteral("  Hoàn thành khóa \n"));
            },
            QStringLiteral("Kết thúc lớp"))});
        const int before = page->reload_count();
        act(0, FINISH);
        await_reload(before);
        // Shows that the dialog was really opened and its step carried out; otherwise the checks
        // inside the lambda could have been skipped unnoticed.
        EXPECT_TRUE(script.finished());
    }
    EXPECT_EQ(boxes().last(), QStringLiteral("Kết quả: Đã kết thúc lớp và chuyển vào lịch sử."));
    const std::optional<Document> finished = ClassroomRepository().find_by_id(toan);
    EXPECT_EQ(finished->value(u"class_status").text(), CLASS_STATUS_FINISHED);
    EXPECT_EQ(finished->value(u"finish_note").text(), QStringLiteral("Hoàn thành khóa"));
    // The class still belongs to the chosen month, so it is its new status that takes it off the
    // page.
    EXPECT_EQ(table()->rowCount(), 0);

    // The history lists it; the page is not reloaded afterwards.
    const int reloads = page->reload_count();
    // Set up before the click for the same reason. The closing reject() lets the click return.
    DialogScript history({[](QDialog& dialog) {
        auto* typed = qobject_cast<ClassHistoryDialog*>(&dialog);
        ASSERT_NE(typed, nullptr);
        EXPECT_EQ(typed->summary_label()->text(), QStringLiteral("1 lớp đã kết thúc"));
        EXPECT_EQ(typed->table()->item(0, 4)->text(), QStringLiteral("Hoàn thành khóa"));
        dialog.reject();
    }});
    page->history_button()->click();
    EXPECT_TRUE(history.finished());
    // A reload would come later, so comparing the counts at once would prove nothing. The events
    // get 50 ms to bring one.
    run_events_for(50);
    EXPECT_EQ(page->reload_count(), reloads);
}

TEST_F(ClassesViewTest, DeleteConfirmsWithTheActiveRosterCountAndRemovesTheClass) {
    // Seven students in the roster, five of them active; both the column and the warning must say
    // 5.
    QStringList roster;
    for (int i = 0; i < 5; ++i)
        roster << add_student(QStringLiteral("HV %1").arg(i));
    roster << add_student(QStringLiteral("Nghỉ 1"), false) << add_student(QStringLiteral("Nghỉ 2"), false);
    const QString toan = add_class(QStringLiteral("Toán 6A"), {{QStringLiteral("student_ids"), ids(roster)}});
    add_slot(toan, 0, QStringLiteral("P101"));
    open_page(QStringLiteral("chu"));
    EXPECT_EQ(table()->item(0, 5)->text(), QStringLiteral("5"));

    act(0, REMOVE);  // dismissed
    ASSERT_EQ(MessageBoxSeam::shown().size(), 1u);
    EXPECT_TRUE(MessageBoxSeam::shown()[0].text.contains(QStringLiteral("lớp \"Toán 6A\"")));
    // The warning separates what goes with the class from what stays: the students keep their
    // records and merely leave this class.
    EXPECT_TRUE(MessageBoxSeam::shown()[0].text.contains(
        QStringLiteral("Lịch học, buổi chương trình và điểm danh của lớp sẽ bị xóa. Học viên trong lớp (5) "
                       "không bị xóa hồ sơ, chỉ gỡ khỏi lớp này.")));
    // With no answer prepared, the box is dismissed and the class must survive.
    EXPECT_TRUE(ClassroomRepository().find_by_id(toan));

    MessageBoxSeam::set_next_answer(QStringLiteral("Xóa vĩnh viễn"));
    const int before = page->reload_count();
    act(0, REMOVE);
    await_reload(before);
    EXPECT_EQ(boxes().last(), QStringLiteral("Kết quả: Đã xóa lớp học vĩnh viễn."));
    EXPECT_FALSE(ClassroomRepository().find_by_id(toan));
    // The class's single slot was the only one stored, so 0 means that it went together with the
    // class.
    EXPECT_EQ(ScheduleRepository().count(), 0);
    EXPECT_EQ(table()->rowCount(), 0);
}

TEST_F(ClassesViewTest, AttachingAPlanRefreshesOnlyWhenTheDialogAttachedOne) {
    const QString toan = add_class(QStringLiteral("Toán 6A"));
    open_page(QStringLiteral("chu"));
    QStringList asked;
    // Captured by reference, so the same opener can first report that nothing was attached and
    // later that something was. It must not be called once these locals are gone.
    bool attach = false;
    ClassesView::set_curriculum_opener([&](QWidget*, CurriculumService&, const ActorScope& actor,
                                           const QString& class_id, const QString& class_name) {
        // The dialog is to work in the scope of the signed-in owner.
        EXPECT_EQ(actor.role, UserRole::CENTER_OWNER);
        asked << class_id + u' ' + class_name;
        return attach;
    });
    int before = page->reload_count();
    act(0, ATTACH);
    // Gives an unwanted reload time to happen before the count is compared.
    run_events_for(50);
    EXPECT_EQ(page->reload_count(), before);
    attach = true;
    act(0, ATTACH);
    // `before` still serves, because the first attempt has been shown to leave the count
    // unchanged.
    await_reload(before);
    // The opener was asked both times, with the id and name of the row's class, whatever it
    // answered.
    EXPECT_EQ(asked, (QStringList{toan + u" Toán 6A", toan + u" Toán 6A"}));
}

}  // namespace
