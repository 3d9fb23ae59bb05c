#include "widgets/list_page_shell.h"
#include "widgets/wrap_row.h"

#include "widgets/loading_overlay.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

#include <gtest/gtest.h>

namespace {

// A list page as the screens build one: the shell as a member, the reload
// kept in a member that the public refresh calls.
class ProbePage : public QWidget {
public:
    ProbePage() {
        search = style_search_field(new QLineEdit(this));
        shell.add_filter_label(QStringLiteral("Tìm"));
        shell.add_filter_widget(search);
        shell.add_extra_filter_label(QStringLiteral("Trạng thái"));
        shell.add_extra_stretch();
        action = new QToolButton(this);
        shell.add_action(action);
        table = new QTableWidget(this);
        shell.add_table(table);
        shell.enable_busy_refresh(_reload);
    }

    void refresh() { _reload(); }

    ListPageShell shell{this,
                        {QStringLiteral("Quản lý lớp"), QStringLiteral("Mô tả"), QStringLiteral("Đào tạo")}};
    QLineEdit* search = nullptr;
    QToolButton* action = nullptr;
    QTableWidget* table = nullptr;
    int reloads = 0;

private:
    std::function<void()> _reload = [this] {
        ++reloads;
        shell.set_result_count(reloads, QStringLiteral("lớp"));
    };
};

QStringList visible_texts(const QWidget& page) {
    QStringList texts;
    for (const QLabel* label : page.findChildren<QLabel*>())
        if (label->isVisibleTo(&page) && !label->text().isEmpty())
            texts << label->text();
    texts.sort();
    return texts;
}

class ListPageShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        apply_theme_colors(DEFAULT_THEME);
        page.resize(900, 600);
        page.show();
    }
    ProbePage page;
};

TEST_F(ListPageShellTest, LaysThePageOutAsToolbarAboveTableCard) {
    const Palette& palette = Palette::current();
    EXPECT_EQ(page.objectName(), QStringLiteral("pageContainer"));
    EXPECT_EQ(page.shell.root->contentsMargins(), QMargins(20, 16, 20, 16));
    EXPECT_EQ(page.shell.root->spacing(), 12);
    EXPECT_EQ(page.shell.toolbar->objectName(), QStringLiteral("listToolbar"));
    EXPECT_TRUE(page.shell.toolbar->styleSheet().contains(palette.BORDER_COLOR));
    EXPECT_EQ(page.shell.table_card()->objectName(), QStringLiteral("listTableCard"));
    EXPECT_EQ(page.shell.panel_caption_label()->text(), QStringLiteral("Danh sách"));
    EXPECT_TRUE(page.shell.meta_label()->text().isEmpty());

    // Toolbar above the table card, which takes the remaining height.
    EXPECT_LT(page.shell.toolbar->geometry().bottom(), page.shell.table_card()->geometry().top());
    EXPECT_GT(page.shell.table_card()->height(), page.shell.toolbar->height() * 3);
    EXPECT_TRUE(page.shell.table_card()->geometry().contains(
        page.table->geometry().translated(page.shell.table_card()->pos())));

    // Each control went into its own group, the actions at the right end.
    EXPECT_GE(page.shell.filters->indexOf(page.search), 0);
    EXPECT_GE(page.shell.actions->indexOf(page.action), 0);
    EXPECT_EQ(page.shell.extra_filters->count(), 2);
    EXPECT_GT(page.action->mapTo(&page, QPoint()).x(),
              page.search->mapTo(&page, QPoint(page.search->width(), 0)).x());
    EXPECT_EQ(page.table->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

// On a narrow window the groups wrap onto new lines: no control is painted
// over another or cut by the toolbar's edge, and the table moves down.
TEST_F(ListPageShellTest, ANarrowToolbarWrapsItsGroupsInsteadOfOverlapping) {
    for (int i = 0; i < 5; ++i) {
        auto* tool = new QToolButton(&page);
        tool->setFixedSize(34, 34);
        page.shell.add_action(tool);
    }
    auto* year = new QLineEdit(&page);
    year->setMinimumWidth(180);
    page.shell.add_filter_label(QStringLiteral("Năm ghi danh"));
    page.shell.add_filter_widget(year);
    struct Case {
        int width;
        bool one_line;
    };
    for (const Case c : {Case{1100, true}, Case{560, false}}) {
        SCOPED_TRACE(c.width);
        page.resize(c.width, 600);
        QCoreApplication::processEvents();
        QList<QRect> boxes;
        for (QWidget* widget : page.shell.toolbar->findChildren<QWidget*>()) {
            if (!widget->isVisible() || widget->layout())
                continue;
            const QRect box(widget->mapTo(&page, QPoint()), widget->size());
            EXPECT_TRUE(page.shell.toolbar->geometry().contains(box)) << widget->metaObject()->className();
            for (const QRect& other : boxes)
                EXPECT_FALSE(box.intersects(other)) << widget->metaObject()->className();
            boxes << box;
        }
        const int action_top = page.action->mapTo(&page, QPoint()).y();
        const int search_top = page.search->mapTo(&page, QPoint()).y();
        EXPECT_EQ(std::abs(action_top - search_top) < 20, c.one_line);
        EXPECT_LT(page.shell.toolbar->geometry().bottom(), page.shell.table_card()->geometry().top());
    }
}

// The operator's centers page on a 1024 px screen: five labelled actions
// wider than the page's 720 px used to be squeezed together as one group
// ("ạo nhanl", "ıport Exc"); they wrap among themselves now, each as wide as
// its text asks, all inside the toolbar card.
TEST(ListPageToolbarTest, LabelledActionsWrapWholeOnANarrowPage) {
    apply_theme_colors(DEFAULT_THEME);
    QWidget page;
    ListPageShell shell(&page);
    auto* heading = new QLabel(QStringLiteral("Quản lý trung tâm"), &page);
    shell.add_filter_widget(heading);
    QList<QPushButton*> buttons;
    for (const QString& text : {QStringLiteral("Tạo nhanh"), QStringLiteral("Import Excel"),
                                QStringLiteral("Backup Mongo (2 ngày)"), QStringLiteral("Xuất tài khoản"),
                                QStringLiteral("+  Tạo trung tâm mới")}) {
        auto* button = new QPushButton(text, &page);
        button->setFixedHeight(42);
        button->setMinimumWidth(110);
        shell.add_action(button);
        buttons << button;
    }
    shell.add_table(new QTableWidget(&page));
    for (const int width : {1060, 720, 420}) {
        SCOPED_TRACE(width);
        page.resize(width, 600);
        page.show();
        QCoreApplication::processEvents();
        QList<QRect> boxes;
        for (const QPushButton* button : buttons) {
            const QRect box(button->mapTo(&page, QPoint()), button->size());
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
            EXPECT_TRUE(shell.toolbar->geometry().contains(box)) << button->text().toStdString();
            for (const QRect& other : boxes)
                EXPECT_FALSE(box.intersects(other)) << button->text().toStdString();
            boxes << box;
        }
        EXPECT_LT(shell.toolbar->geometry().bottom(), shell.table_card()->geometry().top());
    }
}

// A search, a period and two icon actions a little too wide for one line:
// the icons used to go down alone while the search kept only its minimum
// width. The period goes down with them, and the search takes the line.
TEST(ListPageToolbarTest, IconActionsNeverWrapAloneBelowTheirFilters) {
    apply_theme_colors(DEFAULT_THEME);
    QWidget page;
    ListPageShell shell(&page);
    QLineEdit* search = style_search_field(new QLineEdit(&page), 220);
    search->setPlaceholderText(QStringLiteral("Tìm nội dung, loại, đối tượng..."));
    shell.add_filter_widget(search);
    auto* period = new QLineEdit(&page);
    period->setFixedWidth(260);
    shell.add_extra_filter_label(QStringLiteral("Tháng"));
    shell.add_extra_filter_widget(period);
    QList<QToolButton*> tools;
    for (int i = 0; i < 2; ++i) {
        auto* tool = new QToolButton(&page);
        tool->setFixedSize(34, 34);
        shell.add_action(tool);
        tools << tool;
    }
    shell.add_table(new QTableWidget(&page));
    // One line is a little short of what the three groups ask for together,
    // and roomy for the search and the period. Page and toolbar margins and
    // the card's border come off the page's width.
    page.show();
    QCoreApplication::processEvents();
    const int filters = search->parentWidget()->sizeHint().width();
    const int extras = period->parentWidget()->sizeHint().width();
    const int actions = tools.front()->parentWidget()->sizeHint().width();
    const int line = filters + 8 + extras + 8 + actions - 10;
    page.resize(line + 40 + 28 + 2, 600);
    QCoreApplication::processEvents();
    ASSERT_EQ(search->parentWidget()->parentWidget()->contentsRect().width() - 28, line);
    const int search_top = search->mapTo(&page, QPoint()).y();
    const int period_top = period->mapTo(&page, QPoint()).y();
    const int tool_top = tools.front()->mapTo(&page, QPoint()).y();
    EXPECT_GT(period_top, search_top);
    EXPECT_LT(std::abs(tool_top - period_top), 20);
    // The search has the first line to itself.
    EXPECT_GT(search->width(), search->minimumWidth() + period->width());
}

TEST_F(ListPageShellTest, MetaTextShowsTheResultCountInThePagesUnit) {
    struct Case {
        qint64 count;
        QString unit;
        QString expected;
    };
    const Case cases[] = {
        {12, QStringLiteral("lớp"), QStringLiteral("Hiển thị 12 lớp")},
        {0, QStringLiteral("giáo viên"), QStringLiteral("Hiển thị 0 giáo viên")},
        {12, QString(), QStringLiteral("Hiển thị 12 bản ghi")},
    };
    for (const Case& c : cases) {
        if (c.unit.isEmpty())
            page.shell.set_result_count(c.count);
        else
            page.shell.set_result_count(c.count, c.unit);
        EXPECT_EQ(page.shell.meta_label()->text(), c.expected);
    }
    page.shell.set_meta_text(QString());
    EXPECT_TRUE(page.shell.meta_label()->text().isEmpty());
    page.shell.set_panel_caption(QStringLiteral("Danh sách lớp"));
    EXPECT_EQ(page.shell.panel_caption_label()->text(), QStringLiteral("Danh sách lớp"));
}

TEST_F(ListPageShellTest, TitlesAreRecordedButNeverShown) {
    const QStringList before = visible_texts(page);
    EXPECT_FALSE(before.contains(QStringLiteral("Quản lý lớp")));
    page.shell.set_title(QStringLiteral("Quản lý lớp (chỉ xem)"));
    page.shell.set_subtitle(QStringLiteral("Chế độ chỉ xem"));
    EXPECT_EQ(visible_texts(page), before);
    EXPECT_EQ(page.shell.texts().title, QStringLiteral("Quản lý lớp (chỉ xem)"));
    EXPECT_EQ(page.shell.texts().eyebrow, QStringLiteral("Đào tạo"));
}

TEST_F(ListPageShellTest, RefreshReturnsAtOnceAndReloadsUnderThePagesCover) {
    page.refresh();
    page.refresh();
    EXPECT_EQ(page.reloads, 0);
    PageLoadingOverlay* overlay = page.shell.busy()->overlay();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), page.rect());

    QCoreApplication::processEvents();
    EXPECT_EQ(page.reloads, 1);
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(page.shell.meta_label()->text(), QStringLiteral("Hiển thị 1 lớp"));

    page.refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(page.reloads, 2);
}

TEST_F(ListPageShellTest, TypingQuicklyIntoADebouncedSearchReloadsOnceAfterTheLastKey) {
    int reloads = 0;
    QElapsedTimer since_last_key;
    qint64 reloaded_after_ms = -1;
    page.shell.connect_debounced(page.search, &QLineEdit::textChanged, [&] {
        ++reloads;
        reloaded_after_ms = since_last_key.elapsed();
    });

    QObject::connect(page.search, &QLineEdit::textChanged, [&] { since_last_key.start(); });

    page.search->setFocus();
    QTest::keyClicks(page.search, QStringLiteral("abc"), Qt::NoModifier, 30);
    EXPECT_EQ(reloads, 0);

    QElapsedTimer waited;
    waited.start();
    while (reloads == 0 && waited.elapsed() < 2000)
        QTest::qWait(5);
    EXPECT_EQ(reloads, 1);
    // Timed from the last key, not the first (Qt's coarse timers may fire a
    // few percent early).
    EXPECT_GE(reloaded_after_ms, 300);
    QTest::qWait(450);
    EXPECT_EQ(reloads, 1);
}

TEST(SearchFieldTest, IsStyledForTheFilterRow) {
    apply_theme_colors(DEFAULT_THEME);
    struct Case {
        std::optional<int> min_width;
        int expected;
    };
    for (const Case& c : {Case{std::nullopt, 240}, Case{280, 280}}) {
        QLineEdit field;
        QLineEdit* styled =
            c.min_width ? style_search_field(&field, *c.min_width) : style_search_field(&field);
        EXPECT_EQ(styled, &field);
        EXPECT_EQ(field.minimumHeight(), 36);
        EXPECT_EQ(field.maximumHeight(), 36);
        EXPECT_EQ(field.minimumWidth(), c.expected);
        EXPECT_TRUE(field.isClearButtonEnabled());
        EXPECT_TRUE(field.styleSheet().contains(Palette::current().BORDER_COLOR));
    }
}

}  // namespace

namespace {

// How far the placeholder's ink reaches, in the field's own pixels: an
// elided placeholder ends early with "…".
int placeholder_ink_width(QLineEdit& field) {
    const QImage image = field.grab().toImage();
    int left = image.width();
    int right = -1;
    for (int y = 6; y < image.height() - 6; ++y)
        for (int x = 4; x < image.width() - 4; ++x)
            if (qGray(image.pixel(x, y)) < 200) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < left ? 0 : right - left + 1;
}

// The toolbar lays groups out by their hints: a search field whose hint is
// narrower than its placeholder shows "Tìm theo tên lớp, giáo viê…" while a
// whole group of actions waits on the next line.
TEST(SearchFieldTest, AFilterFieldOfTheShellShowsItsPlaceholderWhole) {
    apply_theme_colors(DEFAULT_THEME);
    qApp->setStyleSheet(global_style());
    for (const QString& placeholder : {QStringLiteral("Tìm người nhận, mã phiếu, sản phẩm…"),
                                       QStringLiteral("Tìm theo tên lớp, giáo viên..."),
                                       QStringLiteral("Tìm theo tên, tài khoản, email, trung tâm...")}) {
        SCOPED_TRACE(placeholder.toStdString());
        QWidget page;
        ListPageShell shell(&page);
        QLineEdit* field = style_search_field(new QLineEdit(&page), 220);
        field->setPlaceholderText(placeholder);
        shell.add_filter_widget(field);
        field->resize(field->minimumWidth(), field->height());
        QFontMetrics metrics(field->font());
        EXPECT_GE(placeholder_ink_width(*field), metrics.tightBoundingRect(placeholder).width() - 2);
    }
    qApp->setStyleSheet(QString());
}

}  // namespace
