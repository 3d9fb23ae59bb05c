/*
 * Checks the guided tours on three levels: the static tour list, the pure geometry that places a
 * tour's card, and the running overlay. The overlay is first driven over a bare host with two
 * known widgets, then over a real main window with signed-in users of two roles. A tour step names
 * a page and a target; the overlay opens the page, finds the target through a callback, cuts a
 * hole around it and puts the card near it. Steps apply and advance on timers, so the tests wait
 * for a step to be shown before they read geometry or click, and run events past the delay to
 * prove that nothing moved.
 */
#include "widgets/tours/tour_manager.h"

#include "config/settings.h"
#include "support/automatic_dialogs.h"
#include "support/server_fixture.h"
#include "support/wait.h"
#include "views/main_window.h"
#include "views/sidebar.h"
#include "widgets/title_bar.h"
#include "widgets/tours/tour_targets.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

namespace t = tour_targets;

// Waits until the overlay shows step `index` of the tour it runs: the step
// applied (after its delay and any retry) and its card placed.
::testing::AssertionResult shows_step(const GuidedTourOverlay* overlay, int index) {
    // All three conditions are needed: a tour counts as running, and its index is set, before the
    // step's card is on screen, so the index alone would let a test read the geometry too early.
    return wait_until([overlay, index] {
        return overlay->is_running() && overlay->step_index() == index && overlay->step_shown();
    });
}

// Longer than a click's move to the next step takes (280 ms): for proving
// that a click does NOT move the tour on, once the step is shown.
constexpr int NO_MOVE_MS = GuidedTourOverlay::ADVANCE_DELAY_MS + 120;

// QRect::center() works from the inclusive right and bottom edges and lands a pixel short for even
// sizes. For the button at 100 with width 34 it gives 116, while this gives 100 + 17 = 117, the
// value the hole tests expect.
QPoint centre_of(const QRect& rect) {
    return rect.topLeft() + QPoint(rect.width() / 2, rect.height() / 2);
}

// Centred up to the pixel that halving an odd size loses.
void expect_centred(const QRect& inner, const QRect& outer) {
    const QPoint offset = centre_of(inner) - centre_of(outer);
    EXPECT_LE(std::abs(offset.x()), 1) << offset.x();
    EXPECT_LE(std::abs(offset.y()), 1) << offset.y();
}

// ---------------------------------------------------------------------------
// The tour list

TEST(GuidedToursList, ElevenToursComposedFromTheSharedEndings) {
    // The count is an assertion that stops the test, while the checks per tour merely record
    // failures, so one run reports every bad step. The pad of 10 matters to the overlay tests
    // below, whose hole sizes are the target's size plus 10 on each side.
    const QList<GuidedTour>& tours = guided_tours();
    ASSERT_EQ(tours.size(), 11);
    for (int i = 0; i < tours.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(tours[i].steps.isEmpty());
        for (const TourStep& step : tours[i].steps) {
            EXPECT_EQ(step.pad, 10);
            EXPECT_FALSE(step.body.contains(u"  ")) << "parts are joined by single blanks";
        }
    }

    // One step picked from a named tour. An empty page means the step opens no page, and
    // click_advances tells whether a click in the hole moves the tour on.
    struct Case {
        const char* tour;
        int step;
        QString body;
        QString page;
        QString target;
        bool click_advances;
    };
    // The bodies are rebuilt from the shared endings, so these rows pin both the wording and the
    // order of the parts: tuition puts TOUR_CLICK before TOUR_DROPDOWN, attendance the other way
    // round. Steps pointing at a panel or a table do not advance on a click, those pointing at a
    // menu entry or a button do.
    const Case cases[] = {
        {"import_students",
         0,
         QStringLiteral("Bấm «Học viên» trên menu trái. ") + TOUR_MENU_GROUP,
         {},
         QStringLiteral("nav_students"),
         true},
        {"tuition", 1,
         QStringLiteral("Bấm biểu tượng \uFF0B (Tạo học phí) trên thanh trên trang. ") + TOUR_CLICK + u' ' +
             TOUR_DROPDOWN,
         QStringLiteral("tuition"), QStringLiteral("tourCreateTuition"), true},
        {"attendance", 1,
         QStringLiteral(
             "Trên bảng điểm danh, dùng nút «Xem dữ liệu» (mục xổ xuống) ở cột Thao tác để mở Điểm danh / "
             "xem buổi học. ") +
             TOUR_DROPDOWN + u' ' + TOUR_CLICK,
         QStringLiteral("attendance"), QStringLiteral("tourAttendancePanel"), false},
        {"community",
         0,
         QStringLiteral("Bấm biểu tượng quả địa cầu trên thanh cửa sổ để mở ") + COMMUNITY_URL +
             QStringLiteral(". ") + TOUR_CLICK,
         {},
         QStringLiteral("tourCommunityLink"),
         true},
        {"row_actions", 1,
         QStringLiteral(
             "Trên mỗi dòng bảng, bấm «Xem dữ liệu» để xổ các mục con (xem / sửa / xóa / gán lớp…). Đây "
             "là nơi chứa nhiều chức năng phụ."),
         QStringLiteral("students"), QStringLiteral("tblStudentsTable"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tour);
        const GuidedTour* tour = find_guided_tour(QString::fromUtf8(c.tour));
        // An assertion, not an expectation, because the next line dereferences the pointer.
        ASSERT_NE(tour, nullptr);
        const TourStep& step = tour->steps.at(c.step);
        EXPECT_EQ(step.body, c.body);
        EXPECT_EQ(step.page, c.page);
        EXPECT_EQ(step.target, c.target);
        EXPECT_EQ(step.click_advances, c.click_advances);
    }
    EXPECT_EQ(find_guided_tour(QStringLiteral("reports"))->steps.size(), 3);
    // An unknown id yields null instead of a default tour; TourManager::start is expected to turn
    // the same id into false further down.
    EXPECT_EQ(find_guided_tour(QStringLiteral("no_such_tour")), nullptr);
}

// ---------------------------------------------------------------------------
// Card placement

TEST(TourCardPlacement, GoesBesideTheMenuElseBelowThenAboveThenInTheMiddle) {
    // Input and expected result of one placement. All rectangles are in host coordinates, and an
    // empty hole stands for a step without a visible target.
    struct Case {
        const char* what;
        QSize host;
        QRect hole;
        int card_height;
        QRect card;
        QString pointer;  // empty: hidden
        QPoint pointer_pos;
    };
    // The card is 360 wide, stays 16 from the host's edges and 36 from the hole. "Room below": the
    // hole ends at y 160, so the card starts at 196; centred on x 130 it would start at -50 and is
    // pushed to 16. "Above": 600 - 36 - 200 = 364. "Tall hole": below would need 600 + 36 + 200 =
    // 836 of 700 and above is negative, so the card is centred in height and the arrow is hidden.
    // Beside a menu entry that ends at x 258, the card starts at 258 + 36 = 294.
    const Case cases[] = {
        {"no hole: centred", {1000, 700}, {}, 200, {320, 250, 360, 200}, {}, {}},
        {"room below",
         {1000, 700},
         {100, 100, 60, 60},
         200,
         {16, 196, 360, 200},
         QStringLiteral("\u25B2"),
         {116, 166}},
        {"near the bottom: above",
         {1000, 700},
         {600, 600, 60, 60},
         200,
         {450, 364, 360, 200},
         QStringLiteral("\u25BC"),
         {616, 570}},
        {"right edge keeps the card and the arrow inside",
         {1000, 700},
         {980, 100, 40, 40},
         200,
         {624, 176, 360, 200},
         QStringLiteral("\u25B2"),
         {970, 146}},
        {"tall hole: no room either side",
         {1000, 700},
         {300, 100, 60, 500},
         200,
         {150, 250, 360, 200},
         {},
         {}},
        {"tiny host counts as 400 x 300", {100, 100}, {}, 160, {20, 70, 360, 160}, {}, {}},
        // A menu entry: below it the arrow sat on the next entry's text.
        {"menu entry at the left edge: beside it",
         {1366, 728},
         {12, 352, 246, 62},
         210,
         {294, 278, 360, 210},
         QStringLiteral("\u25C0"),
         {262, 369}},
        {"menu entry near the bottom: beside it, kept inside",
         {1024, 600},
         {12, 520, 246, 62},
         210,
         {294, 374, 360, 210},
         QStringLiteral("\u25C0"),
         {262, 537}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CardPlacement placed = place_tour_card(c.host, c.hole, c.card_height);
        EXPECT_EQ(placed.card, c.card);
        EXPECT_EQ(placed.pointer_visible, !c.pointer.isEmpty());
        // A hidden arrow has no meaningful text or position, so those are compared just for the
        // cases that show one.
        if (!c.pointer.isEmpty()) {
            EXPECT_EQ(placed.pointer_text, c.pointer);
            EXPECT_EQ(placed.pointer_pos, c.pointer_pos);
        }
    }
}

// ---------------------------------------------------------------------------
// The overlay over a plain host

class TourOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The host is shown before the overlay is made: isVisible() is true for a child only if
        // its parents are shown as well, and a child created after its parent was shown stays
        // hidden until something shows it. The overlay gets two callbacks, a lookup by object name
        // and a navigation that merely records the key it was given.
        apply_theme_colors(DEFAULT_THEME);
        host.resize(1000, 700);
        small = new QToolButton(&host);
        small->setObjectName(QStringLiteral("smallButton"));
        small->setGeometry(100, 100, 34, 34);
        connect_counter(small, &small_clicks);
        table = new QFrame(&host);
        table->setObjectName(QStringLiteral("bigTable"));
        table->setGeometry(200, 200, 500, 120);
        host.show();
        overlay = new GuidedTourOverlay(&host);
        overlay->configure([this](const QString& name) { return host.findChild<QWidget*>(name); },
                           [this](const QString& key) { navigated << key; });
    }

    static void connect_counter(QToolButton* button, int* counter) {
        // The lambda keeps the bare pointer, so the counter has to live as long as the button can
        // be clicked.
        QObject::connect(button, &QToolButton::clicked, [counter] { ++*counter; });
    }

    // The first step leaves page and click_advances at their defaults, and the tests rely on a
    // click in its hole moving on. The second names a page, which leaves one entry in `navigated`,
    // and turns the advance off.
    static GuidedTour two_steps() {
        TourStep first;
        first.title = QStringLiteral("Một");
        first.body = QStringLiteral("Bước đầu.");
        first.target = QStringLiteral("smallButton");
        TourStep second;
        second.title = QStringLiteral("Hai");
        second.body = QStringLiteral("Bước cuối.");
        second.page = QStringLiteral("classes");
        second.target = QStringLiteral("bigTable");
        second.click_advances = false;
        return {QStringLiteral("demo"), QStringLiteral("Thử"), {first, second}};
    }

    QWidget host;
    QToolButton* small = nullptr;
    QFrame* table = nullptr;
    GuidedTourOverlay* overlay = nullptr;
    int small_clicks = 0;
    // Page keys in the order the overlay asked for them; no real page changes.
    QStringList navigated;
};

TEST_F(TourOverlayTest, ASmallHiddenTargetIsShownInASixtyPixelSquareAndAClickThereMovesOn) {
    small->hide();  // as a page does for a read-only role
    // The spy must exist before start(), because entering the first step already counts as a
    // change.
    QSignalSpy steps(overlay, &GuidedTourOverlay::step_changed);
    overlay->start(two_steps());
    EXPECT_TRUE(overlay->is_running());
    EXPECT_EQ(overlay->geometry(), host.rect());
    ASSERT_TRUE(shows_step(overlay, 0));

    // The tour itself makes the hidden target visible; otherwise there would be nothing to light
    // up.
    EXPECT_TRUE(small->isVisible());
    // 34 + 2 * 10 = 54 is below the minimum of 60, so the hole grows to 60 x 60 while staying
    // centred on the button, at 100 + 17 = 117 both ways.
    EXPECT_EQ(overlay->hole().size(), QSize(60, 60));
    EXPECT_EQ(centre_of(overlay->hole()), QPoint(117, 117));
    EXPECT_EQ(overlay->meta_label()->text(), QStringLiteral("Bước 1/2 \u00B7 Thử"));
    EXPECT_EQ(overlay->forward_button()->text(), QStringLiteral("Bỏ qua bước"));
    EXPECT_TRUE(overlay->pointer()->isVisible());
    EXPECT_EQ(overlay->pointer()->text(), QStringLiteral("\u25B2"));
    EXPECT_GE(overlay->card()->height(), GuidedTourOverlay::CARD_MIN_HEIGHT);
    EXPECT_EQ(overlay->card()->width(), GuidedTourOverlay::CARD_WIDTH);

    // Outside the hole and the card nothing happens.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(900, 40));
    run_events_for(NO_MOVE_MS);
    EXPECT_EQ(small_clicks, 0);
    EXPECT_EQ(overlay->step_index(), 0);

    // Two quick clicks in the hole run the control once and move on once.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, centre_of(overlay->hole()));
    QTest::mouseClick(overlay, Qt::LeftButton, {}, centre_of(overlay->hole()));
    // The click reaches the button synchronously, so the counter can be read at once, whereas the
    // move to the next step is still waiting on its timer.
    EXPECT_EQ(small_clicks, 1);
    EXPECT_EQ(overlay->step_index(), 0) << "the move waits 280 ms";
    ASSERT_TRUE(wait_until([this] { return overlay->step_index() == 1; }));
    // The first step has no page, so the single recorded key comes from the second step.
    EXPECT_EQ(navigated, QStringList{QStringLiteral("classes")});
    // One signal for the first step at start and one for the move. A second count from the quick
    // second click would show up here as 3.
    EXPECT_EQ(steps.count(), 2);

    ASSERT_TRUE(shows_step(overlay, 1));
    EXPECT_EQ(small_clicks, 1) << "the second click ran nothing";
    EXPECT_EQ(steps.count(), 2) << "and moved on no further";
    // The frame at (200, 200), 500 x 120, plus 10 on each side. It is well above the minimum, so
    // no further growth applies.
    EXPECT_EQ(overlay->hole(), QRect(190, 190, 520, 140));
    EXPECT_EQ(overlay->forward_button()->text(), QStringLiteral("Hoàn tất"));
    // A step whose click does not advance swallows clicks in its hole.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, centre_of(overlay->hole()));
    run_events_for(NO_MOVE_MS);
    EXPECT_EQ(overlay->step_index(), 1);
    EXPECT_TRUE(overlay->is_running());

    QSignalSpy finished(overlay, &GuidedTourOverlay::finished);
    // The forward button acts without the delay of a click in the hole, so the end of the tour can
    // be checked on the very next line.
    QTest::mouseClick(overlay->forward_button(), Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(overlay->is_running());
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_TRUE(overlay->hole().isEmpty());
}

TEST_F(TourOverlayTest, TimersOfAnEarlierRunOrAnEarlierStepDoNothing) {
    overlay->start(two_steps());
    ASSERT_TRUE(shows_step(overlay, 0));
    // A click in the hole schedules the move; a new start must not inherit it.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, centre_of(overlay->hole()));
    EXPECT_EQ(small_clicks, 1);
    // Stopped while the 280 ms move is still pending. If that timer outlived the run, it would
    // push the new run from step 0 to step 1, which the wait of 400 ms below would reveal.
    overlay->stop();
    overlay->start(two_steps());
    ASSERT_TRUE(shows_step(overlay, 0));
    run_events_for(NO_MOVE_MS);
    EXPECT_EQ(overlay->step_index(), 0);
    EXPECT_EQ(overlay->meta_label()->text(), QStringLiteral("Bước 1/2 \u00B7 Thử"));

    // Going on before the first step's card is shown: the late apply of the
    // first step does not bring its card back.
    overlay->stop();
    overlay->start(two_steps());
    // Pressed straight after start(), with no wait for the first step, so its delayed apply is
    // still outstanding when the index is already 1.
    QTest::mouseClick(overlay->forward_button(), Qt::LeftButton);
    // The second step applies after the first one's apply was due.
    ASSERT_TRUE(shows_step(overlay, 1));
    EXPECT_EQ(overlay->step_index(), 1);
    // The title and the hole tell whose content is on the card; the index alone would not notice a
    // late apply of the first step writing over the second.
    EXPECT_EQ(overlay->title_label()->text(), QStringLiteral("Hai"));
    EXPECT_EQ(overlay->hole(), QRect(190, 190, 520, 140));
}

TEST_F(TourOverlayTest, DismissEndsAtOnceAndATourWithoutStepsIsIgnored) {
    QSignalSpy finished(overlay, &GuidedTourOverlay::finished);
    // The spy is already listening here, so the count of 1 after the dismissal below also proves
    // that the ignored start emitted no end signal.
    overlay->start(GuidedTour{QStringLiteral("empty"), QStringLiteral("Rỗng"), {}});
    EXPECT_FALSE(overlay->is_running());
    EXPECT_TRUE(overlay->isHidden());

    overlay->start(two_steps());
    ASSERT_TRUE(shows_step(overlay, 0));
    QTest::mouseClick(overlay->dismiss_button(), Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(overlay->is_running());
    // Waits past the advance delay, long enough for a timer left over from the dismissed run to
    // bring the overlay back.
    run_events_for(NO_MOVE_MS);
    EXPECT_TRUE(overlay->isHidden()) << "no timer brings it back";
    EXPECT_TRUE(overlay->card()->isHidden());
}

// ---------------------------------------------------------------------------
// Tours over the main window

// A classes page whose create button the tour lights up; hidden, as a
// read-only role's page keeps it.
PageFactory classes_page_with_button(int* created) {
    // The factory keeps a pointer to the caller's counter, so the counter must be valid whenever
    // the button is clicked.
    return [created](AuthService&, const PageHooks&) {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* toolbar = new QHBoxLayout;
        toolbar->addStretch(1);
        auto* create = new QToolButton(page);
        create->setObjectName(t::CREATE_CLASS);
        create->setText(QStringLiteral("+"));
        create->setFixedSize(34, 34);
        // A child hidden explicitly stays hidden when its page is shown, so the button can become
        // visible only if someone shows it on purpose. The layout gives it no space until then, so
        // its final position exists only after the tour has shown it and the layout has run again.
        create->hide();
        QObject::connect(create, &QToolButton::clicked, [created] { ++*created; });
        toolbar->addWidget(create);
        column->addLayout(toolbar);
        auto* body = new QLabel(QStringLiteral("Danh sách lớp"), page);
        column->addWidget(body, 1);
        return Page{page, {}};
    };
}

// Signs in against the fixture's server and runs tours over a real MainWindow. The two users
// differ in role: the accountant's menu lacks the entry for students, the owner's has the entries
// the tours point at.
class MainWindowTourTest : public ServerTest {
protected:
    void SetUp() override {
        // The base runs first, and the centre must exist before the users, since both are added
        // with its id.
        ServerTest::SetUp();
        center = add_center(QStringLiteral("Trung tâm Ánh Dương"));
        add_user(QStringLiteral("ketoan"), UserRole::ACCOUNTANT, center);
        add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    }

    // What the window will hand its tours.
    static std::unique_ptr<TourManager> tours_for(MainWindow& window) {
        // The three callbacks find a target by name, open a page, and bring a menu entry into
        // view. They hold the window by reference, so the manager must not be used after the
        // window is gone; the tests declare it after the window, so it is destroyed first.
        return std::make_unique<TourManager>(
            &window, [&window](const QString& name) { return window._find_tour_target(name); },
            [&window](const QString& key) { window._navigate(key, false); },
            [&window](const QString& key) { window.sidebar()->ensure_nav_visible(key); });
    }

    static void open(MainWindow& window) {
        // Starting on the dashboard gives a known page to compare with: it is the key the
        // accountant's test expects to find unchanged after a step that names a page closed to
        // that role.
        window._navigate(QStringLiteral("dashboard"), false);
        window.resize(1280, 800);
        window.show();
        settle();
    }

    QString center;
};

TEST_F(MainWindowTourTest, TheAccountantsFirstTourShowsCentredCardsAndEndsOnDone) {
    sign_in(QStringLiteral("ketoan"));
    MainWindow window(auth);
    open(window);
    // The precondition of the whole test: without this menu entry the first step has no target,
    // which is what forces the centred card.
    ASSERT_EQ(window.findChild<QWidget*>(QStringLiteral("nav_students")), nullptr);
    auto tours = tours_for(window);
    GuidedTourOverlay* overlay = tours->overlay();
    QSignalSpy finished(overlay, &GuidedTourOverlay::finished);

    ASSERT_TRUE(tours->start(QStringLiteral("import_students")));
    // The first apply names the step; missing its menu entry, it waits for a retry.
    ASSERT_TRUE(wait_until([overlay] { return !overlay->meta_label()->text().isEmpty(); }));
    EXPECT_TRUE(overlay->card()->isHidden()) << "the first miss waits 220 ms for a retry";
    ASSERT_TRUE(shows_step(overlay, 0));
    ASSERT_TRUE(overlay->card()->isVisible());
    // With the target still missing after the retry, the step is shown anyway, with no hole and no
    // arrow, so the tour stays usable for a role that cannot see the control.
    EXPECT_TRUE(overlay->hole().isEmpty());
    EXPECT_TRUE(overlay->pointer()->isHidden());
    expect_centred(overlay->card()->geometry(), overlay->rect());
    EXPECT_EQ(overlay->meta_label()->text(), QStringLiteral("Bước 1/2 \u00B7 1. Import học viên từ Excel"));
    EXPECT_EQ(overlay->title_label()->text(), QStringLiteral("Mở menu Học viên"));
    EXPECT_EQ(overlay->forward_button()->text(), QStringLiteral("Bỏ qua bước"));

    // Without a hole there is nothing to click through, so the forward button is the way on.
    QTest::mouseClick(overlay->forward_button(), Qt::LeftButton);
    ASSERT_TRUE(shows_step(overlay, 1));
    EXPECT_EQ(window.page(QStringLiteral("students")), nullptr) << "the role may not open the page";
    EXPECT_EQ(window.current_key(), QStringLiteral("dashboard"));
    EXPECT_TRUE(overlay->hole().isEmpty());
    expect_centred(overlay->card()->geometry(), overlay->rect());
    EXPECT_EQ(overlay->forward_button()->text(), QStringLiteral("Hoàn tất"));

    QTest::mouseClick(overlay->forward_button(), Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(tours->is_running());
}

TEST_F(MainWindowTourTest, ClickingTheLitMenuEntryOpensThePageAndLightsItsButton) {
    sign_in(QStringLiteral("chu"));
    MainWindow window(auth);
    int created = 0;
    // Set before the tour opens "classes", so that the page with the counting button is the one
    // that gets built. Opening the window visits the dashboard, not this page.
    window.set_page_factory(QStringLiteral("classes"), classes_page_with_button(&created));
    open(window);
    auto tours = tours_for(window);
    GuidedTourOverlay* overlay = tours->overlay();
    QSignalSpy steps(overlay, &GuidedTourOverlay::step_changed);

    ASSERT_TRUE(tours->start(QStringLiteral("create_class")));
    EXPECT_EQ(overlay->geometry(), window.rect()) << "the overlay covers the title bar too";
    ASSERT_TRUE(shows_step(overlay, 0));
    QWidget* item = window.findChild<QWidget*>(QStringLiteral("nav_classes"));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(overlay->current_target(), item);
    EXPECT_TRUE(overlay->pointer()->isVisible());
    // Neither the arrow nor the card covers another entry of the menu.
    const QRect arrow(overlay->pointer()->mapTo(&window, QPoint()), overlay->pointer()->size());
    const QRect card(overlay->card()->mapTo(&window, QPoint()), overlay->card()->size());
    for (QWidget* entry : window.findChildren<QWidget*>()) {
        // Skips the lit entry itself and hidden ones, whose leftover geometry could report an
        // overlap nobody sees.
        if (!entry->objectName().startsWith(QStringLiteral("nav_")) || entry == item || !entry->isVisible())
            continue;
        const QRect box(entry->mapTo(&window, QPoint()), entry->size());
        EXPECT_FALSE(arrow.intersects(box)) << entry->objectName().toStdString();
        EXPECT_FALSE(card.intersects(box)) << entry->objectName().toStdString();
    }

    QTest::mouseClick(overlay, Qt::LeftButton, {}, centre_of(overlay->hole()));
    EXPECT_EQ(steps.count(), 1) << "the move waits 280 ms";
    // Lets the navigation triggered by the entry finish. The page therefore opens through the
    // click itself, before the tour's own move to the next step.
    settle();
    EXPECT_EQ(window.current_key(), QStringLiteral("classes"))
        << "the entry opened its page as a click would";
    ASSERT_TRUE(wait_until([&steps] { return steps.count() == 2; }));
    ASSERT_TRUE(shows_step(overlay, 1));
    // Still 2 once the step is shown: the page was opened by the click and is named by the step
    // too, yet the tour advanced just once.
    EXPECT_EQ(steps.count(), 2);
    auto* create = window.findChild<QToolButton*>(t::CREATE_CLASS);
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(overlay->current_target(), create);
    EXPECT_TRUE(create->isVisible()) << "the tour shows a button its page keeps hidden";
    EXPECT_EQ(overlay->hole().size(), QSize(60, 60));
    const QRect button(create->mapTo(&window, QPoint(0, 0)), create->size());
    // Compares the hole with the button's place after the tour has shown it, so a hole measured
    // before the layout moved the button would fail here.
    expect_centred(overlay->hole(), button);
    EXPECT_EQ(overlay->forward_button()->text(), QStringLiteral("Hoàn tất"));

    // The window grows: the overlay follows it.
    window.resize(1320, 840);
    settle();
    EXPECT_EQ(overlay->geometry(), window.rect());

    QSignalSpy finished(overlay, &GuidedTourOverlay::finished);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, centre_of(overlay->hole()));
    // The click runs the control even on the last step. The end comes after the delay, hence the
    // wait for the signal.
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(wait_until([&finished] { return finished.count() == 1; }))
        << "moving on from the last step ends the tour";
}

TEST_F(MainWindowTourTest, StartingATourWhileOneRunsEndsTheFirst) {
    sign_in(QStringLiteral("chu"));
    MainWindow window(auth);
    open(window);
    auto tours = tours_for(window);
    GuidedTourOverlay* overlay = tours->overlay();
    QSignalSpy finished(overlay, &GuidedTourOverlay::finished);
    QList<bool> running_when_finished;
    QObject::connect(overlay, &GuidedTourOverlay::finished,
                     [&] { running_when_finished << overlay->is_running(); });

    ASSERT_TRUE(tours->start(QStringLiteral("reports")));
    ASSERT_TRUE(shows_step(overlay, 0));
    // Must be refused before the running tour is touched: the next two lines would fail if the
    // manager stopped first and looked up the id afterwards.
    EXPECT_FALSE(tours->start(QStringLiteral("no_such_tour")));
    EXPECT_TRUE(tours->is_running()) << "an unknown id changes nothing";
    EXPECT_EQ(finished.count(), 0);

    ASSERT_TRUE(tours->start(QStringLiteral("create_teacher")));
    EXPECT_EQ(finished.count(), 1);
    // The overlay has to leave the running state before it emits the signal, even though start()
    // goes on to begin another run. A listener that asks is_running() would otherwise take the old
    // tour for active.
    EXPECT_EQ(running_when_finished, QList<bool>{false});
    EXPECT_TRUE(tours->is_running());
    ASSERT_TRUE(shows_step(overlay, 0));
    // "reports" has three steps, so a label reading 1/2 cannot be left over from it.
    EXPECT_EQ(overlay->meta_label()->text(), QStringLiteral("Bước 1/2 \u00B7 5. Thêm giáo viên"));
    EXPECT_EQ(overlay->current_target(), window.findChild<QWidget*>(QStringLiteral("nav_teachers")));
}

}  // namespace
