/*
 * Checks the dashboard page on seeded data for a center, with the clock fixed in May 2025. A test
 * signs a user in, builds the page on that session and waits for the page's reload counter to rise
 * before it reads cards, filters, charts or campus cards. The expected figures follow from the few
 * rows stored in the fixture, so changing one of those rows changes the numbers asserted here.
 * Tests that measure layout put the page into a styled window and take it out again before they
 * end, because the fixture keeps owning it.
 */
#include "views/dashboard/dashboard_view.h"

#include "core/date_time.h"
#include "db/file_server/file_server.h"
#include "services/tuition_fixture.h"
#include "support/seams.h"
#include "support/wait.h"
#include "widgets/stat_card.h"
#include "widgets/styles.h"
#include "widgets/yearly_finance_panel.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <optional>

namespace {

// A caption is a prefix, two spaces and the title, and only the part after the first pair of
// spaces is kept. With a one-character prefix, indexOf gives 1 and the title starts at 3.
QStringList card_titles(const std::vector<StatCard*>& cards) {
    QStringList titles;
    for (const StatCard* card : cards) {
        const QString caption = card->caption_label()->text();
        titles << caption.mid(caption.indexOf(QStringLiteral("  ")) + 2);
    }
    return titles;
}

// The two spaces are part of the match, so a title that is merely the tail of a longer one does
// not match. A missing card yields a marker text, which makes the comparison fail with a readable
// value instead of following a null pointer.
QString card_value(const std::vector<StatCard*>& cards, const QString& title) {
    for (const StatCard* card : cards)
        if (card->caption_label()->text().endsWith(QStringLiteral("  ") + title))
            return card->value_label()->text();
    return QStringLiteral("<no card>");
}

// Takes the first button found anywhere below the card and gives null when there is none. The
// callers use the result directly, so a campus card needs its view button as its first one.
QPushButton* campus_button(const QFrame* card) {
    return card->findChild<QPushButton*>();
}

}  // namespace

// One multi-campus center in May 2025: students on campuses A and B, a
// class of the teacher on campus A with a May bill, and a May expense larger
// than the money that came in.
class DashboardViewTest : public TuitionTest {
protected:
    // The base fixture has to run first: the center, the campuses and the teacher profile used
    // below come from it.
    void SetUp() override {
        TuitionTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function. Without this check the
        // seeding would go on with half a fixture.
        if (HasFatalFailure())
            return;
        // The date decides the period the page opens with: month 5 of 2025, which lies in quarter
        // 2.
        clock.emplace([] { return DateTime::from_civil(2025, 5, 15, 9).msecs(); });
        const QString s1 = add_student(QStringLiteral("An"), {{QStringLiteral("branch_id"), oid(campus_a)}});
        const QString s2 =
            add_student(QStringLiteral("Bình"), {{QStringLiteral("branch_id"), oid(campus_a)}});
        const QString s3 = add_student(QStringLiteral("Chi"), {{QStringLiteral("branch_id"), oid(campus_b)}});
        // Both students of campus A sit in the teacher's only class, which gives the teacher 1
        // class and 2 students. The class on campus B has no teacher and must stay out of those
        // figures.
        const QString a1 = add_class(QStringLiteral("Lớp A1"), campus_a,
                                     {{QStringLiteral("student_ids"), Array{oid(s1), oid(s2)}},
                                      {QStringLiteral("expected_start_date"), QStringLiteral("01/01/2025")},
                                      {QStringLiteral("teacher_id"), oid(teacher_profile)}});
        add_class(QStringLiteral("Lớp B1"), campus_b,
                  {{QStringLiteral("student_ids"), Array{oid(s3)}},
                   {QStringLiteral("expected_start_date"), QStringLiteral("01/01/2025")}});
        TuitionBillFields bill;
        bill.branch_id = campus_a;
        // Two lines of 1,000,000 are due and only the first is paid, so 1,000,000 has come in and
        // one student still owes.
        store(QStringLiteral("tuition_bills"))
            ->insert_one(build_tuition_bill_doc(
                center, oid(a1), 2025, 5, CALC_MODE_FULL_MONTH, 0,
                {build_tuition_line(
                     oid(s1),
                     {.amount_due = 1'000'000, .amount_paid = 1'000'000, .line_status = LINE_STATUS_PAID}),
                 build_tuition_line(oid(s2), {.amount_due = 1'000'000, .amount_paid = 0})},
                bill));
        // With 1,000,000 received, an expense of 3,000,000 brings the profit to -2,000,000, so the
        // display of a negative amount can be checked.
        store(QStringLiteral("expenses"))
            ->insert_one(Document{{QStringLiteral("center_id"), oid(center)},
                                  {QStringLiteral("year"), 2025},
                                  {QStringLiteral("month"), 5},
                                  {QStringLiteral("amount"), 3'000'000},
                                  {QStringLiteral("category"), QStringLiteral("Điện nước")},
                                  {QStringLiteral("is_active"), true}});

        add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
        add_user(QStringLiteral("quanly"), UserRole::BRANCH_MANAGER, center, campus_a,
                 {QStringLiteral("finance"), QStringLiteral("tuition")});
        add_user(QStringLiteral("nhom"), UserRole::GROUP_ADMIN, center);
        add_user(QStringLiteral("vanhanh"), UserRole::SUPER_ADMIN);
        add_user(QStringLiteral("ketoan"), UserRole::STAFF, center, {}, {QStringLiteral("finance")});
    }
    // The page goes first, while the session and the clock it was used with are still there. The
    // injected faults and the campus context are static state and would otherwise leak into the
    // next test.
    void TearDown() override {
        page.reset();
        FileServerFaults::clear();
        BranchContext::clear();
        clock.reset();
        TuitionTest::TearDown();
    }

    // The sign-in comes before the construction, so the page starts with the right user. The page
    // is sized but not shown, which is why the tests ask isVisibleTo(page) rather than
    // isVisible().
    void open_page(const QString& username) {
        sign_in(username);
        page = std::make_unique<DashboardView>(auth);
        page->resize(1300, 900);
        reload();
    }
    // The counter is read before refresh(), so a reload that completes inside the call is counted
    // as well. Read afterwards, it could already include that reload and the wait would run out.
    void reload() {
        const int before = page->reload_count();
        page->refresh();
        ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    }
    // Chooses the item of the combo and waits for the reload it starts.
    void choose(QComboBox* combo, const QVariant& value) {
        const int before = page->reload_count();
        // Items are found by their data, not their label, and an invalid QVariant stands for the
        // entry without a value. The value has to differ from the current one: setting the same
        // index again emits no change signal, and the wait would time out.
        combo->setCurrentIndex(combo->findData(value));
        ASSERT_TRUE(wait_until([&] { return page->reload_count() > before; }));
    }

    // Optional, so that the fixed time can begin in the middle of SetUp and end at a chosen point
    // of TearDown.
    std::optional<ScopedClock> clock;
    // Sole owner of the page. A test that places it in a window has to detach it before that
    // window is destroyed.
    std::unique_ptr<DashboardView> page;
};

// Runs one table of expectations over six users, each with a fresh page and session, so that
// nothing shown to one role carries over to the next.
TEST_F(DashboardViewTest, CardsByRole) {
    const QStringList center_cards{QStringLiteral("Học viên / lượt học"),
                                   QStringLiteral("HV đang học"),
                                   QStringLiteral("Giáo viên"),
                                   QStringLiteral("Lớp học"),
                                   QStringLiteral("Lớp hoạt động"),
                                   QStringLiteral("Số học viên bình quân/lớp"),
                                   QStringLiteral("Số học viên chưa đóng học phí"),
                                   QStringLiteral("HV nghỉ học")};
    struct Case {
        QString username;
        QStringList cards;
        bool filter_bar;
        bool banner;
        bool finance;
        int campus_cards;
    };
    // The permission alone does not open the finance part: the branch manager holds "finance" and
    // gets none, while the staff member holding it does. Campus cards appear just for the group
    // administrator, one for each of the two campuses.
    const std::vector<Case> cases{
        {QStringLiteral("giaovien"),
         {QStringLiteral("Lớp phụ trách"), QStringLiteral("Lớp hoạt động"),
          QStringLiteral("Học viên / lượt học"), QStringLiteral("Số học viên bình quân/lớp"),
          QStringLiteral("Số học viên chưa đóng học phí")},
         true,
         false,
         false,
         0},
        {QStringLiteral("vanhanh"),
         {QStringLiteral("Tổng trung tâm"), QStringLiteral("Đang hoạt động"), QStringLiteral("Đã khóa")},
         false,
         true,
         false,
         0},
        {QStringLiteral("nhom"), center_cards, true, false, false, 2},
        {QStringLiteral("quanly"), center_cards, true, false, false, 0},
        {QStringLiteral("chu"), center_cards, true, false, true, 0},
        {QStringLiteral("ketoan"), center_cards, true, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.username.toStdString());
        open_page(c.username);
        EXPECT_EQ(card_titles(page->activity_cards()), c.cards);
        // isVisible() would be false for everything here because the page itself is hidden.
        // isVisibleTo() tells whether the widget would appear once the page is shown.
        EXPECT_EQ(page->filter_bar()->isVisibleTo(page.get()), c.filter_bar);
        EXPECT_EQ(page->quick_banner()->isVisibleTo(page.get()), c.banner);
        EXPECT_EQ(page->finance_shown(), c.finance);
        // The finance cards are all there or not there at all; a user without finance must not get
        // an empty set of nine.
        EXPECT_EQ(page->finance_cards().size(), c.finance ? 9u : 0u);
        EXPECT_EQ(int(page->campus_cards().size()), c.campus_cards);
        EXPECT_EQ(page->campus_title()->isVisibleTo(page.get()), c.campus_cards > 0);
        // The page works on the session, so it is destroyed before the logout. It also keeps the
        // next page from being built while this one still exists, since make_unique runs before
        // the old pointer is released.
        page.reset();
        auth.logout();
    }
}

TEST_F(DashboardViewTest, TeacherAndOperatorFigures) {
    open_page(QStringLiteral("giaovien"));
    // Five cards: four in the first row, one in the second.
    int row = 0, column = 0, row_span = 0, column_span = 0;
    page->activity_grid()->getItemPosition(4, &row, &column, &row_span, &column_span);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(card_value(page->activity_cards(), QStringLiteral("Lớp phụ trách")), QStringLiteral("1"));
    // Two different students and two enrolments, as each of them attends one class. The unpaid
    // count checked next is 1, for the student whose line has 0 of 1,000,000 paid.
    EXPECT_EQ(card_value(page->activity_cards(), QStringLiteral("Học viên / lượt học")),
              QStringLiteral("2 / 2"));
    EXPECT_EQ(card_value(page->activity_cards(), QStringLiteral("Số học viên chưa đóng học phí")),
              QStringLiteral("1"));
    page.reset();
    auth.logout();

    open_page(QStringLiteral("vanhanh"));
    EXPECT_EQ(card_value(page->activity_cards(), QStringLiteral("Tổng trung tâm")), QStringLiteral("2"));
    // The operator starts without a chosen year, unlike the owner, whose page opens on the year of
    // the clock.
    EXPECT_EQ(page->year_box()->currentText(), QStringLiteral("Tất cả"));
    // The spy must be connected before the click, or the signal would be missed. The page only
    // announces the wish, and that signal is all this test looks at.
    QSignalSpy create(page.get(), &DashboardView::create_center_requested);
    page->create_center_button()->click();
    EXPECT_EQ(create.count(), 1);
}

// The global sheet gives every button a min-height that replaced the
// button's own 40 px, and the "➕" symbol came out grey from the emoji font.
TEST_F(DashboardViewTest, TheOperatorsCreateButtonIsFullHeightWithAWhiteIcon) {
    open_page(QStringLiteral("vanhanh"));
    QWidget window;
    window.setStyleSheet(global_style());
    auto* layout = new QVBoxLayout(&window);
    // Adding the page to the layout makes the window its parent, which is what lets the sheet
    // reach it, and also makes the window delete it unless it is detached.
    layout->addWidget(page.get());
    window.resize(1060, 680);
    window.show();
    // Lets the pending layout work run, so that the height read below is the real one and not the
    // size from before the window was shown.
    QCoreApplication::processEvents();
    const QPushButton* button = page->create_center_button();
    ASSERT_TRUE(button->isVisible());
    EXPECT_GE(button->height(), 40);
    EXPECT_EQ(button->text().trimmed(), QStringLiteral("Tạo trung tâm mới"));
    // Rendered at the size the button uses, so the pixels examined are those of the icon as drawn.
    const QImage icon = button->icon().pixmap(button->iconSize()).toImage();
    int drawn = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QColor pixel = icon.pixelColor(x, y);
            // Pixels less than half opaque are background or soft edges and say little about the
            // colour of the symbol.
            if (pixel.alpha() < 128)
                continue;
            ++drawn;
            // The darkest channel must reach 240, which only a near-white passes: a grey of 160,
            // 160, 160 gives 160, and a yellow of 255, 255, 0 gives 0.
            EXPECT_GE(std::min({pixel.red(), pixel.green(), pixel.blue()}), 240) << x << "," << y;
        }
    // An empty icon would pass the loop without a single check.
    EXPECT_GT(drawn, 0);
    // The window on the stack deletes its children when the test ends. Without these two lines it
    // would delete the page, and the unique_ptr would do so a second time.
    layout->removeWidget(page.get());
    page->setParent(nullptr);
}

// On the pages of a 1366×768 and a 1024×640 screen the filters and the cards
// wrap onto more rows: none is cut at the right edge, the period hint is
// shown whole and nothing scrolls sideways.
TEST_F(DashboardViewTest, FiltersAndCardsWrapOnALaptopScreen) {
    open_page(QStringLiteral("chu"));
    QWidget window;
    window.setStyleSheet(global_style());
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page.get());
    // The same window is narrowed from one width to the next, so the second pass also checks that
    // a page already laid out wraps again.
    for (const int width : {1060, 776}) {
        SCOPED_TRACE(width);
        window.resize(width, 680);
        window.show();
        QCoreApplication::processEvents();
        auto* scroll = page->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // A maximum of 0 means that the content is no wider than the viewport, so there is nothing
        // to scroll to.
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        for (const StatCard* card : page->activity_cards()) {
            // Mapped to the viewport, because positions inside the parent would not show a card
            // that sticks out. QRect::right() is left + width - 1, so a card of 300 at x = 500
            // ends at 799.
            const QRect box(card->mapTo(scroll->viewport(), QPoint()), card->size());
            EXPECT_LE(box.right(), scroll->viewport()->width())
                << card->caption_label()->text().toStdString();
            // Staying inside the edge is not enough: a card squeezed below its minimum hint would
            // fit and still clip its text.
            EXPECT_GE(card->width(), card->minimumSizeHint().width());
        }
        const auto* hint = page->findChild<QLabel*>(QStringLiteral("dashboardPeriodHint"));
        ASSERT_NE(hint, nullptr);
        // An empty hint would need hardly any width and make the two checks below meaningless.
        EXPECT_FALSE(hint->text().isEmpty());
        EXPECT_GE(hint->width(), hint->sizeHint().width());
        // The point at x = width lies just past the label's last pixel, so it may equal the
        // viewport's width but not exceed it.
        EXPECT_LE(hint->mapTo(scroll->viewport(), QPoint(hint->width(), 0)).x(), scroll->viewport()->width());
    }
    layout->removeWidget(page.get());
    page->setParent(nullptr);
}

// The cards took widths from their captions: beside "Giáo viên" the card
// "Số học viên bình quân/lớp" was narrow and wrapped onto three lines, and
// the numbers of a row sat at different heights.
TEST_F(DashboardViewTest, TheCardsOfARowAreEquallyWideWithTheirValuesInLine) {
    open_page(QStringLiteral("chu"));
    QWidget window;
    window.setStyleSheet(global_style());
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page.get());
    window.show();
    for (const int tab : {0, 1}) {
        // The tab has to be current before anything is measured, since the contents of a hidden
        // tab are not laid out for the new size.
        page->tabs()->setCurrentIndex(tab);
        const std::vector<StatCard*>& cards = tab == 0 ? page->activity_cards() : page->finance_cards();
        ASSERT_FALSE(cards.empty());
        for (const int width : {1060, 776}) {
            SCOPED_TRACE(std::to_string(tab) + " " + std::to_string(width));
            window.resize(width, 680);
            // Handling a resize can post further layout requests, so a single round might measure
            // positions that are still about to move.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            // Cards whose tops share the same y in window coordinates form a row. That way the
            // test needs no knowledge of how many columns a width allows.
            std::map<int, std::vector<const StatCard*>> rows;
            for (const StatCard* card : cards)
                rows[card->mapTo(&window, QPoint()).y()].push_back(card);
            for (const auto& [top, row] : rows) {
                ASSERT_FALSE(row.empty());
                const int value_top = row.front()->value_label()->mapTo(&window, QPoint()).y();
                for (const StatCard* card : row) {
                    const std::string title = card->caption_label()->text().toStdString();
                    // One pixel of difference is allowed because a width rarely divides evenly:
                    // 1000 over three columns is 333, 333 and 334.
                    EXPECT_LE(std::abs(card->width() - row.front()->width()), 1) << title;
                    // The value tops must agree exactly, so a caption that takes more lines than
                    // its neighbours may not push its own number down.
                    EXPECT_EQ(card->value_label()->mapTo(&window, QPoint()).y(), value_top) << title;
                }
            }
        }
    }
    layout->removeWidget(page.get());
    page->setParent(nullptr);
}

TEST_F(DashboardViewTest, OwnerPeriodAndFinance) {
    open_page(QStringLiteral("chu"));
    // Nothing has been chosen yet, so month and year come from the fixed clock.
    EXPECT_EQ(page->month_box()->currentData(), QVariant(5));
    EXPECT_EQ(page->year_box()->currentData(), QVariant(2025));
    EXPECT_EQ(page->period_hint()->text(), QStringLiteral("Đang xem: Tháng 05/2025 — lớp đang học trong kỳ"));
    EXPECT_EQ(card_value(page->finance_cards(), QStringLiteral("Học phí đã đóng")),
              QStringLiteral("1.000.000 ₫"));
    EXPECT_EQ(card_value(page->finance_cards(), QStringLiteral("Lợi nhuận")), QStringLiteral("-2.000.000 ₫"));
    const QString danger = Palette::current().DANGER_COLOR;
    // The colour checks look at the last finance card, so they depend on the order of the cards as
    // well as on the negative profit.
    EXPECT_TRUE(page->finance_cards().back()->value_label()->styleSheet().contains(danger));
    EXPECT_TRUE(page->finance_cards().back()->styleSheet().contains(QStringLiteral("border-top: 3px solid ") +
                                                                    danger));
    EXPECT_FALSE(page->incomplete_notice()->isVisibleTo(page.get()));
    EXPECT_EQ(page->tabs()->tabText(2), QStringLiteral("Biểu đồ tài chính 2025"));

    // A quarter clears the month and keeps the year; the table and chart
    // shrink to it.
    choose(page->quarter_box(), 2);
    EXPECT_FALSE(page->month_box()->currentData().isValid());
    EXPECT_EQ(page->period_hint()->text(),
              QStringLiteral("Đang xem: Quý 2/2025 (T04–T06) — lớp đang học trong kỳ"));
    // Quarter q covers months 3q - 2 to 3q, which for 2 is 4 to 6.
    EXPECT_EQ(page->finance_chart()->visible_months(), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(page->finance_table()->inner_table()->item(2, 1)->text(), QStringLiteral("-"));
    // The table shortens amounts to millions: "1 tr" stands for 1,000,000, while the cards above
    // write the sum in full.
    EXPECT_EQ(page->finance_table()->inner_table()->item(2, 5)->text(), QStringLiteral("1 tr"));

    // The chosen period survives a later visit; a month clears the quarter.
    reload();
    EXPECT_EQ(page->quarter_box()->currentData(), QVariant(2));
    choose(page->month_box(), 3);
    EXPECT_FALSE(page->quarter_box()->currentData().isValid());

    // All time, with the year at "Tất cả": the matrix is the current year's.
    choose(page->month_box(), QVariant());
    choose(page->year_box(), QVariant());
    EXPECT_EQ(page->period_hint()->text(), QStringLiteral("Đang xem: Toàn bộ"));
    EXPECT_EQ(page->tabs()->tabText(2), QStringLiteral("Biểu đồ tài chính 2025"));
    EXPECT_EQ(page->finance_chart()->visible_months().size(), 12u);
}

TEST_F(DashboardViewTest, FailedExpenseReadIsShown) {
    // Set before the page exists, so that its very first load meets the failure. open_page() still
    // waits for a completed reload, so a failed read must not keep the page from finishing.
    FileServerFaults::fail_reads(QStringLiteral("expenses"));
    open_page(QStringLiteral("chu"));
    EXPECT_TRUE(page->incomplete_notice()->isVisibleTo(page.get()));
    EXPECT_EQ(page->incomplete_notice()->text(),
              QStringLiteral("Một số số liệu chưa đọc được; các con số có thể chưa đầy đủ."));
}

TEST_F(DashboardViewTest, GroupAdminChoosesCampus) {
    open_page(QStringLiteral("nhom"));
    ASSERT_EQ(page->campus_cards().size(), 2u);
    // Without a chosen campus both count: two students of campus A and one of campus B.
    EXPECT_EQ(card_value(page->activity_cards(), QStringLiteral("Học viên / lượt học")),
              QStringLiteral("3 / 3"));
    QSignalSpy requested(page.get(), &DashboardView::campus_filter_requested);
    QFrame* second = page->campus_cards()[1];
    EXPECT_TRUE(second->findChildren<QLabel*>().first()->text().contains(QStringLiteral("Cơ sở B")));
    campus_button(second)->click();
    EXPECT_EQ(requested.count(), 1);
    // The choice is kept in the session and not just in the page, so the reload below picks it up
    // from there.
    EXPECT_EQ(auth.get_view_branch_id(), campus_b);

    reload();
    // The cards are fetched again after the reload, and just the chosen campus is left.
    ASSERT_EQ(page->campus_cards().size(), 1u);
    QPushButton* viewed = campus_button(page->campus_cards().front());
    EXPECT_EQ(viewed->text(), QStringLiteral("Đang xem"));
    EXPECT_FALSE(viewed->isEnabled());
    EXPECT_TRUE(page->campus_hint()->text().startsWith(QStringLiteral("Đang xem số liệu của Cơ sở B.")));
    // Campus B has a single student with a single class, so 3 / 3 shrinks to 1 / 1.
    EXPECT_EQ(card_value(page->activity_cards(), QStringLiteral("Học viên / lượt học")),
              QStringLiteral("1 / 1"));
    // Narrowing the view to one campus must not open the finance part to this role.
    EXPECT_FALSE(page->finance_shown());
}
