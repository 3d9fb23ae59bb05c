#include "widgets/list_page_shell.h"

#include "widgets/loading_overlay.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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
