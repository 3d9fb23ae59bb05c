/*
 * Covers the statistic card, with its texts, sizes, colours and heights, and the overlay that
 * gives a widget round corners by painting over them. Colours are checked through the palettes of
 * polished labels or by rendering the widget and reading single pixels. Theme colours are global,
 * so the StatCardTest fixture puts the default back after each case, while the SmoothRound cases
 * pass their own colours. Checks that depend on layout show the window and process events first.
 */
#include "widgets/stat_card.h"

#include "widgets/styles.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// grab() renders the widget even if it was never shown. Point and pixel agree only at a device
// pixel ratio of 1. QColor::name() gives lower case, hence the conversion before comparing.
QString colour_at(QWidget& widget, const QPoint& at) {
    return QColor(widget.grab().toImage().pixel(at)).name().toUpper();
}

class StatCardTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a theme set by one case does not reach the next.
    void TearDown() override { apply_theme_colors(DEFAULT_THEME); }
};

}  // namespace

TEST_F(StatCardTest, CaptionAndValue) {
    // An icon goes in front of the caption with two spaces between; without one the caption stays
    // as given. The value defaults to "0".
    StatCard with_icon(QStringLiteral("Số lớp"), QStringLiteral("12"), QStringLiteral("\U0001F4DA"));
    EXPECT_EQ(with_icon.objectName(), QStringLiteral("statCard"));
    EXPECT_EQ(with_icon.caption_label()->text(), QStringLiteral("\U0001F4DA  Số lớp"));
    EXPECT_EQ(with_icon.value_label()->text(), QStringLiteral("12"));
    EXPECT_TRUE(with_icon.caption_label()->wordWrap());
    EXPECT_TRUE(with_icon.value_label()->wordWrap());

    StatCard plain(QStringLiteral("Học viên"));
    EXPECT_EQ(plain.caption_label()->text(), QStringLiteral("Học viên"));
    EXPECT_EQ(plain.value_label()->text(), QStringLiteral("0"));
    plain.set_value(QStringLiteral("1.250"));
    EXPECT_EQ(plain.value_label()->text(), QStringLiteral("1.250"));
}

TEST_F(StatCardTest, TextSizesAndColours) {
    struct Case {
        StatCardOptions options;
        QString color;
        int value_px;
        int caption_px;
        QString value_color;  // empty: the live primary colour
    };
    // A requested value size of 8 is raised to 13, and a compact card has a 12 pixel caption
    // instead of 13. The value takes its own colour first, then the card's, then the theme's
    // primary: the last case shows #B91C1C although the card is #16A34A.
    const Case cases[] = {
        {{}, {}, 30, 13, {}},
        {{8, false, {}}, {}, 13, 13, {}},
        {{13, true, {}}, QStringLiteral("#16A34A"), 13, 12, QStringLiteral("#16A34A")},
        {{22, false, QStringLiteral("#B91C1C")},
         QStringLiteral("#16A34A"),
         22,
         13,
         QStringLiteral("#B91C1C")},
    };
    // Set before the cards are built, with a primary colour of its own, so the cases without a
    // colour must pick up the live theme.
    apply_theme_colors(Theme{QStringLiteral("#6D28D9"), {}, {}});
    for (const Case& c : cases) {
        StatCard card(QStringLiteral("Doanh thu"), QStringLiteral("5"), {}, c.color, nullptr, c.options);
        // Qt applies style sheets when a widget is polished, normally on first show. These cards
        // are never shown, so without the calls the fonts and palettes could still be unstyled.
        card.ensurePolished();
        card.value_label()->ensurePolished();
        card.caption_label()->ensurePolished();
        SCOPED_TRACE(c.value_px);
        EXPECT_EQ(card.value_label()->font().pixelSize(), c.value_px);
        EXPECT_EQ(card.caption_label()->font().pixelSize(), c.caption_px);
        EXPECT_EQ(card.value_label()->palette().color(QPalette::WindowText).name().toUpper(),
                  c.value_color.isEmpty() ? QStringLiteral("#6D28D9") : c.value_color);
        EXPECT_EQ(card.caption_label()->palette().color(QPalette::WindowText).name().toUpper(),
                  Palette::current().TEXT_SECONDARY.toUpper());
    }
}

TEST_F(StatCardTest, TopBorderInTheCardColour) {
    StatCard card(QStringLiteral("Lớp đang học"), QStringLiteral("7"), {}, QStringLiteral("#F88820"));
    card.resize(220, 120);
    // x 110 is the middle of the 220 pixel width, away from the corners; y 1 falls in the top
    // border and y 60 well below it.
    EXPECT_EQ(colour_at(card, QPoint(110, 1)), QStringLiteral("#F88820"));
    EXPECT_EQ(colour_at(card, QPoint(110, 60)), Palette::current().CARD_BG.toUpper());
}

TEST_F(StatCardTest, Heights) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    StatCardOptions compact_options;
    compact_options.compact = true;
    // Twenty amounts cannot fit on one line in a 240 pixel window, so the value wraps; the card
    // must still stay within its 86 pixel maximum.
    auto* compact =
        new StatCard(QStringLiteral("Nợ học phí"), QString(QStringLiteral("1.000.000 đ ")).repeated(20), {},
                     {}, nullptr, compact_options);
    auto* regular = new StatCard(QStringLiteral("Học viên"), QStringLiteral("3"));
    layout->addWidget(compact);
    layout->addWidget(regular);
    // The window is far taller than both cards need. The compact one is capped, so the regular one
    // can take up the spare height, which the last check relies on.
    window.resize(240, 600);
    window.show();
    QApplication::processEvents();

    EXPECT_EQ(compact->minimumHeight(), 72);
    EXPECT_EQ(compact->maximumHeight(), 86);
    EXPECT_LE(compact->height(), 86);
    EXPECT_GE(regular->height(), 108);
    EXPECT_EQ(compact->layout()->contentsMargins(), QMargins(14, 8, 14, 8));
    EXPECT_EQ(regular->layout()->contentsMargins(), QMargins(18, 14, 18, 14));
    // A tall regular card keeps its value right under the caption.
    EXPECT_LT(regular->value_label()->geometry().bottom(), regular->height() / 2 + 20);
}

TEST(SmoothRound, RepeatedAttachReusesOneOverlay) {
    QWidget host;
    host.resize(200, 120);
    // Attaching must clear this mask: the corners are painted, and a mask left on the host would
    // go on clipping it.
    host.setMask(QRegion(0, 0, 100, 100));
    SmoothRoundOverlay* first = attach_smooth_round(&host);
    ASSERT_TRUE(first);
    EXPECT_TRUE(host.mask().isEmpty());
    EXPECT_EQ(first->objectName(), QStringLiteral("smoothRoundOverlay"));

    // Attaching again returns the same overlay with the newest options. This call sets an outline
    // so that the next one, with nullopt, has something to remove.
    attach_smooth_round(&host, {20, QStringLiteral("#F0F0F0"), QStringLiteral("#E0E0E0")});
    SmoothRoundOverlay* last = attach_smooth_round(&host, {12, QStringLiteral("#112233"), std::nullopt});
    EXPECT_EQ(last, first);
    EXPECT_EQ(host.findChildren<SmoothRoundOverlay*>().size(), 1);
    EXPECT_EQ(last->radius(), 12);
    EXPECT_EQ(last->gutter(), QColor(QStringLiteral("#112233")));
    EXPECT_FALSE(last->border());
}

TEST(SmoothRound, PaintsTheGutterAndOptionalOutline) {
    struct Case {
        std::optional<QString> border;
        QString top_middle;  // what the middle of the top edge shows, inside the gutter
    };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("#FFFFFF")},
        {QStringLiteral("#0000FF"), QStringLiteral("#0000FF")},
    };
    for (const Case& c : cases) {
        QWidget host;
        // A plain white background makes each pixel the overlay leaves alone read #FFFFFF.
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, Qt::white);
        host.setPalette(palette);
        host.resize(120, 80);
        SmoothRoundOptions options;
        options.gutter = QStringLiteral("#FF0000");
        options.border = c.border;
        // Two pixels wide, the outline covers row 1, where the top edge is sampled; without a
        // border the host's white shows there.
        options.border_width = 2;
        // The host is the parent and deletes the overlay at the end of each round.
        new SmoothRoundOverlay(&host, options);
        const QImage image = host.grab().toImage();
        SCOPED_TRACE(c.border.value_or(QStringLiteral("none")).toStdString());
        EXPECT_EQ(QColor(image.pixel(0, 0)).name().toUpper(), QStringLiteral("#FF0000"));
        // (119, 79) is the last pixel of the 120 by 80 host, so two opposite corners are checked
        // for the gutter colour.
        EXPECT_EQ(QColor(image.pixel(119, 79)).name().toUpper(), QStringLiteral("#FF0000"));
        EXPECT_EQ(QColor(image.pixel(60, 1)).name().toUpper(), c.top_middle);
        EXPECT_EQ(QColor(image.pixel(60, 40)).name().toUpper(), QStringLiteral("#FFFFFF"));
    }
}

TEST(SmoothRound, FollowsItsHostAndLetsClicksThrough) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(QStringLiteral("Lưu"), &host);
    button->setMinimumHeight(60);
    layout->addWidget(button);
    host.resize(200, 100);
    SmoothRoundOverlay* overlay = attach_smooth_round(&host, {16, QStringLiteral("#F0F0F0"), std::nullopt});
    host.show();
    QApplication::processEvents();
    EXPECT_EQ(overlay->geometry(), host.rect());

    // The overlay has to take the new size by itself; nothing here resizes it.
    host.resize(320, 180);
    QApplication::processEvents();
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 320, 180));
    // A child added later does not cover the corners.
    auto* late = new QLabel(QStringLiteral("mới"), &host);
    // A child added to a visible parent stays hidden until it is shown.
    late->show();
    // Qt stacks siblings in the order of children(), the last on top, so the new label starts
    // above the overlay. After this call the overlay must be last again.
    overlay->fit_to_host();
    EXPECT_EQ(host.children().last(), overlay);

    // A click in the button's corner, under the overlay, goes through the
    // window's own routing and reaches the button.
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    const QPointF at(button->mapTo(&host, QPoint(4, 4)));
    // A button emits clicked on the release that follows a press on it, so both events are sent in
    // this order. The press lists the left button as held, the release lists none.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, at, host.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(host.windowHandle(), &event);
    }
    EXPECT_EQ(clicks, 1);
}
