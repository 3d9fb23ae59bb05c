/*
 * Drives a real AppTitleBar with setter calls, button clicks and hand-built mouse events, then
 * reads back what a user would notice: texts, tooltips, pixmap sizes, window position and opened
 * addresses. The fixture swaps process-wide hooks for the brand file root, the address opener and
 * the theme colours, and puts them back after each test. A logo file therefore has to be written
 * before the bar that should show it is built. The caption colour and the logo label are free
 * functions beside the bar, checked through a fake platform and through the child labels of the
 * returned widget.
 */
#include "widgets/title_bar.h"

#include "config/settings.h"
#include "support/fake_platform.h"
#include "support/test_env.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Builds a plain image in memory and returns it PNG-encoded, so tests can choose exact dimensions
// and check the scaling. A new QImage holds uninitialised pixels, hence the fill.
QByteArray png(int width, int height, const QColor& color = Qt::red) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named outright because a buffer has no file suffix from which Qt could pick
    // one.
    image.save(&buffer, "PNG");
    return bytes;
}

// Delivers one mouse event straight to the target, before returning and without hit testing, so
// the caller decides which widget receives it. The position is given in global coordinates because
// a drag moves the window, and with it the meaning of local ones.
void send_mouse(QWidget* target, QEvent::Type type, const QPoint& global,
                Qt::MouseButton button = Qt::LeftButton) {
    // Qt reports the buttons still down after the event, so a release carries none. A move has no
    // button of its own but does report the given one as held, even when no press came before it.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    const QPoint local = target->mapFromGlobal(global);
    QMouseEvent event(type, QPointF(local), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Finds a button by its exact tooltip at any depth below the bar and returns the first match, or
// null. The window buttons have no object name in these tests, and the maximize button changes its
// tooltip, so a lookup by the old one stops finding it.
QToolButton* button_with_tooltip(QWidget* bar, const QString& tooltip) {
    for (QToolButton* button : bar->findChildren<QToolButton*>())
        if (button->toolTip() == tooltip)
            return button;
    return nullptr;
}

// Matches the label's full text, not the elided form it may paint. An empty search text would
// match the first label without text, such as one holding just a pixmap.
QLabel* label_with_text(QWidget* bar, const QString& text) {
    for (QLabel* label : bar->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

// Fills a CenterInfo from the name onwards, leaving later fields empty and the part visible, so
// each case spells out just the fields it is about.
AppTitleBar::CenterInfo center(const QString& name, const QString& address = {}, const QString& tax_code = {},
                               const QString& logo_path = {}, bool visible = true) {
    AppTitleBar::CenterInfo info;
    info.name = name;
    info.address = address;
    info.tax_code = tax_code;
    info.logo_path = logo_path;
    info.visible = visible;
    return info;
}

// A title bar over a host window, with brand files looked up in a temporary
// folder and every opened address recorded instead of reaching a browser.
class TitleBarTest : public TempEnvTest {
protected:
    // The base set-up runs first because root() is used right after it. The opener captures this
    // fixture, so it must not outlive the test.
    void SetUp() override {
        TempEnvTest::SetUp();
        set_frozen_runtime_override(false);
        set_source_root_override(root());
        set_url_opener([this](const QUrl& url) { opened.append(url.toString()); });
    }
    // Undoes the hooks in the reverse order of SetUp, before the base class tears down its own
    // environment. The colours are reset for every test because some apply another theme, and
    // BuildsTheRow-style tests expect the default look.
    void TearDown() override {
        set_url_opener({});
        set_source_root_override({});
        set_frozen_runtime_override(std::nullopt);
        apply_theme_colors(DEFAULT_THEME);
        TempEnvTest::TearDown();
    }

    // Addresses in the order they were opened, duplicates included, so a test can check both the
    // count and the sequence.
    QStringList opened;
};

}  // namespace

TEST_F(TitleBarTest, BuildsTheRow) {
    QWidget host;
    AppTitleBar bar(&host);
    EXPECT_EQ(bar.objectName(), QStringLiteral("appTitleBar"));
    EXPECT_EQ(bar.height(), 40);
    // The bar itself is not shown here, so isVisible() would be false for every child.
    // isVisibleTo() asks whether the part would appear once the bar does.
    EXPECT_FALSE(bar.center_part()->isVisibleTo(&bar));

    auto* community = bar.findChild<QToolButton*>(QStringLiteral("tourCommunityLink"));
    ASSERT_TRUE(community);
    EXPECT_EQ(community->toolTip(), QStringLiteral("Cộng đồng Tesmora · ") + COMMUNITY_URL);
    EXPECT_FALSE(community->icon().isNull());
    EXPECT_EQ(community->size(), QSize(28, 28));

    QToolButton* help = button_with_tooltip(&bar, QStringLiteral("Hướng dẫn sử dụng"));
    ASSERT_TRUE(help);
    EXPECT_FALSE(help->icon().isNull());
    EXPECT_EQ(help->popupMode(), QToolButton::InstantPopup);

    struct WindowButton {
        QString tooltip;
        QString text;
    };
    for (const WindowButton& w : {WindowButton{QStringLiteral("Thu nhỏ"), QStringLiteral("\u2013")},
                                  WindowButton{QStringLiteral("Phóng to"), QStringLiteral("\u25A1")},
                                  WindowButton{QStringLiteral("Đóng"), QStringLiteral("\u2715")}}) {
        QToolButton* button = button_with_tooltip(&bar, w.tooltip);
        ASSERT_TRUE(button) << w.tooltip.toStdString();
        EXPECT_EQ(button->text(), w.text);
        EXPECT_EQ(button->size(), QSize(36, 28));
    }

    // Without a logo file the brand shows the book sign; the link shows the domain.
    EXPECT_TRUE(label_with_text(&bar, QStringLiteral("\U0001F4DA")));
    EXPECT_TRUE(label_with_text(&bar, APP_NAME));
    // The label lookup below needs a non-empty text, since an empty one could match a label that
    // has nothing to do with the link.
    ASSERT_FALSE(website_domain().isEmpty());
    QLabel* link = label_with_text(&bar, website_domain());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->toolTip(), WEBSITE_URL);
}

TEST_F(TitleBarTest, ShowsTheProgramLogoWhenPresent) {
    // The file must exist before the bar is built. At 300 by 150 the image is twice as wide as
    // high, so fitting it to a width of 26 gives 26 * 150 / 300 = 13 for the height.
    write_file(QStringLiteral("assets/logo.png"), png(300, 150));
    QWidget host;
    AppTitleBar bar(&host);
    EXPECT_FALSE(label_with_text(&bar, QStringLiteral("\U0001F4DA")));
    auto* logo = bar.findChild<QLabel*>(QStringLiteral("titleBarLogo"));
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->pixmap().size(), QSize(26, 13));
}

TEST_F(TitleBarTest, CenterDetails) {
    // One input and the look expected from it. For a hidden part the two strings stay empty and
    // are not compared.
    struct Case {
        AppTitleBar::CenterInfo info;
        bool shown;
        QString text;
        QString tooltip;
    };
    const QString name = QStringLiteral("Trung tâm Ánh Dương");
    const QString address = QStringLiteral("12 Lê Lợi, Quận 1");
    const QString tax = QStringLiteral("0312345678");
    // The name decides whether the part appears: with an address and a tax code but no name it
    // stays hidden, and so it does when visible is false. An empty address drops its caption and
    // separator too, so the tax code follows the name directly. The tooltip holds the same fields,
    // one to a line.
    const Case cases[] = {
        {center(name), true, name, name},
        {center(name, address, tax), true,
         name + QStringLiteral("  ·  Địa chỉ: ") + address + QStringLiteral("  ·  MST: ") + tax,
         name + QStringLiteral("\nĐịa chỉ: ") + address + QStringLiteral("\nMST: ") + tax},
        {center(name, {}, tax), true, name + QStringLiteral("  ·  MST: ") + tax,
         name + QStringLiteral("\nMST: ") + tax},
        {center({}, address, tax), false, {}, {}},
        {center(name, address, tax, {}, false), false, {}, {}},
    };
    for (const Case& c : cases) {
        // A new bar for each case keeps the texts of the previous one from making a later case
        // pass.
        QWidget host;
        AppTitleBar bar(&host);
        bar.set_center_info(c.info);
        SCOPED_TRACE(c.info.name.toStdString() + "|" + c.info.address.toStdString());
        EXPECT_EQ(bar.center_part()->isVisibleTo(&bar), c.shown);
        if (!c.shown)
            continue;
        EXPECT_EQ(bar.center_info_label()->text(), c.text);
        EXPECT_EQ(bar.center_info_label()->toolTip(), c.tooltip);
        EXPECT_EQ(bar.center_logo()->text(), QStringLiteral("Logo"));
    }

    // A shown part is hidden again by a later call without a name.
    QWidget host;
    AppTitleBar bar(&host);
    bar.set_center_info(center(name));
    bar.set_center_info({});
    EXPECT_FALSE(bar.center_part()->isVisibleTo(&bar));
}

// On a 1024 px screen the line used to be cut at the label's edge
// ("MST: 0312345", or a lone "·" where the tax code began): the address gives
// way now, elided, and the tax code stays whole; the tooltip keeps it all.
TEST_F(TitleBarTest, TheTaxCodeStaysWholeAndTheAddressGivesWay) {
    const QString name = QStringLiteral("Trung tâm Ngoại ngữ Ánh Dương");
    const QString address = QStringLiteral("12 Đường Lê Lợi, Phường Bến Nghé, Quận 1, TP. Hồ Chí Minh");
    const QString tax = QStringLiteral("0312345678");
    const QString sep = QStringLiteral("  ·  ");
    // What should become of the address at a given width: painted in full, cut short with an
    // ellipsis, or dropped together with its caption.
    enum class Address { Whole, Elided, Left_out };
    struct Case {
        int width;
        QString tax_code;
        Address address;
    };
    // The same name and address at shrinking widths. At 1366 all of it fits, at 1024 the address
    // is shortened with or without a tax code, and at 900 nothing of the address is left while the
    // tax code remains. These limits depend on the font's measured widths.
    const Case cases[] = {
        {1366, tax, Address::Whole},
        {1024, tax, Address::Elided},
        {1024, {}, Address::Elided},
        {900, tax, Address::Left_out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + c.tax_code.toStdString());
        QWidget host;
        AppTitleBar bar(&host);
        bar.set_center_info(center(name, address, c.tax_code));
        bar.resize(c.width, 40);
        bar.show();
        // The label gets its final width from the layout, so the bar is shown and pending events
        // are handled before the painted text is read.
        QCoreApplication::processEvents();
        const CenterInfoLabel* label = bar.center_info_label();
        const QString shown = label->shown_text();
        // The part that must survive whole, separator included. Without a tax code it is empty,
        // and the text then ends with the address or its ellipsis.
        const QString tail = c.tax_code.isEmpty() ? QString() : sep + QStringLiteral("MST: ") + c.tax_code;
        EXPECT_TRUE(shown.startsWith(name)) << shown.toStdString();
        // For a shortened address the ellipsis must stand directly before the tail, as in "…  ·
        // MST: 0312345678", which proves that the cut fell inside the address and not in the tax
        // code.
        EXPECT_TRUE(shown.endsWith(
            c.address == Address::Whole || c.address == Address::Left_out ? tail : u'…' + tail))
            << shown.toStdString();
        // A shortened address must still show at least its caption and the first two characters.
        // An ellipsis right after the caption would tell the reader nothing.
        EXPECT_EQ(shown.contains(QStringLiteral("Địa chỉ: 12")), c.address != Address::Left_out);
        // A separator at the very end would announce a field that is not there.
        EXPECT_FALSE(shown.trimmed().endsWith(u'·')) << shown.toStdString();
        if (c.address == Address::Whole) {
            EXPECT_EQ(shown, label->text());
        }
        EXPECT_TRUE(label->toolTip().contains(address));
        // What is painted fits the label, and the label keeps clear of the brand.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
        const QLabel* brand = label_with_text(&bar, APP_NAME);
        ASSERT_TRUE(brand);
        // Both points are mapped into the bar's coordinates, as the two labels may have different
        // parents. The right edge of the details must lie to the left of the brand's left edge.
        EXPECT_LT(label->mapTo(&bar, QPoint(label->width(), 0)).x(), brand->mapTo(&bar, QPoint()).x());
    }
}

TEST_F(TitleBarTest, CenterLogo) {
    const QString good = write_file(QStringLiteral("center/logo.png"), png(48, 24));
    // The suffix promises a PNG but the content cannot be decoded, so this file exists and still
    // yields no image.
    const QString broken = write_file(QStringLiteral("center/broken.png"), QByteArray("nope"));
    QWidget host;
    AppTitleBar bar(&host);

    bar.set_center_info(center(QStringLiteral("A"), {}, {}, good));
    // The 48 by 24 source is halved to 24 by 12, keeping its proportions, and the placeholder word
    // gives way to the picture.
    EXPECT_EQ(bar.center_logo()->pixmap().size(), QSize(24, 12));
    EXPECT_TRUE(bar.center_logo()->text().isEmpty());

    // The same bar is used on purpose: the first round has to clear the good logo set above. An
    // undecodable file, a missing one and an empty path all lead back to the placeholder.
    for (const QString& path : QStringList{broken, root() + QStringLiteral("/missing.png"), QString()}) {
        bar.set_center_info(center(QStringLiteral("A"), {}, {}, path));
        EXPECT_TRUE(bar.center_logo()->pixmap().isNull()) << path.toStdString();
        EXPECT_EQ(bar.center_logo()->text(), QStringLiteral("Logo"));
    }
}

TEST_F(TitleBarTest, HelpMenuListsTheToursAndReportsTheChoice) {
    QWidget host;
    AppTitleBar bar(&host);
    QStringList requested;
    QObject::connect(&bar, &AppTitleBar::tour_requested, [&](const QString& id) { requested.append(id); });

    QToolButton* help = button_with_tooltip(&bar, QStringLiteral("Hướng dẫn sử dụng"));
    ASSERT_TRUE(help && help->menu());
    const QList<QAction*> actions = help->menu()->actions();
    // Stops the test on a wrong count, because the code below indexes both lists by position and
    // triggers the eighth action.
    ASSERT_EQ(actions.size(), 11);
    const QStringList titles = {
        QStringLiteral("1. Import học viên từ Excel"),
        QStringLiteral("2. Tạo lớp"),
        QStringLiteral("3. Thêm học viên mới"),
        QStringLiteral("4. Thêm học viên vào lớp"),
        QStringLiteral("5. Thêm giáo viên"),
        QStringLiteral("6. Tạo phiếu học phí"),
        QStringLiteral("7. Điểm danh lớp"),
        QStringLiteral("8. Xem và xuất báo cáo"),
        QStringLiteral("9. Ghi nhận chi phí / lương"),
        QStringLiteral("10. Cộng đồng Tesmora"),
        QStringLiteral("11. Thao tác trong mục xổ xuống"),
    };
    for (int i = 0; i < actions.size(); ++i)
        EXPECT_EQ(actions[i]->text(), titles[i]);

    // Triggered out of menu order, so the recorded ids show that each of these actions reports its
    // own tour: index 7 is title 8, the reports, and index 0 is the student import.
    actions[7]->trigger();
    actions[0]->trigger();
    EXPECT_EQ(requested, (QStringList{QStringLiteral("reports"), QStringLiteral("import_students")}));
}

TEST_F(TitleBarTest, WindowButtonsAndDoubleClickToggleMaximize) {
    QWidget host;
    host.resize(800, 600);
    AppTitleBar bar(&host);
    host.show();
    int minimized = 0, closed = 0;
    QObject::connect(&bar, &AppTitleBar::minimize_requested, [&] { ++minimized; });
    QObject::connect(&bar, &AppTitleBar::close_requested, [&] { ++closed; });
    // Wired as the main window wires it: toggle, then show the new state.
    QObject::connect(&bar, &AppTitleBar::maximize_requested, [&] {
        host.isMaximized() ? host.showNormal() : host.showMaximized();
        bar.sync_maximize_state();
    });

    button_with_tooltip(&bar, QStringLiteral("Thu nhỏ"))->click();
    button_with_tooltip(&bar, QStringLiteral("Đóng"))->click();
    EXPECT_EQ(minimized, 1);
    EXPECT_EQ(closed, 1);

    // The click runs the handler above before it returns, so the window state, the sign and the
    // tooltip can be checked at once without running the event loop.
    bar.maximize_button()->click();
    EXPECT_TRUE(host.isMaximized());
    // The accessor is used from here on because the tooltip has changed with the state, and a
    // search for the old one would find nothing.
    EXPECT_EQ(bar.maximize_button()->text(), QStringLiteral("\u2750"));
    EXPECT_EQ(bar.maximize_button()->toolTip(), QStringLiteral("Khôi phục"));

    const QPoint on_bar = bar.mapToGlobal(QPoint(200, 20));
    send_mouse(&bar, QEvent::MouseButtonDblClick, on_bar);
    EXPECT_FALSE(host.isMaximized());
    EXPECT_EQ(bar.maximize_button()->text(), QStringLiteral("\u25A1"));
    EXPECT_EQ(bar.maximize_button()->toolTip(), QStringLiteral("Phóng to"));

    send_mouse(&bar, QEvent::MouseButtonDblClick, on_bar);
    EXPECT_TRUE(host.isMaximized());
    // The restore look still counts as a window button after a theme refresh.
    bar.refresh_theme();
    EXPECT_EQ(bar.maximize_button()->size(), QSize(36, 28));

    // The window is maximized at this point, so a right double click that wrongly toggled it would
    // show up as a restored window.
    send_mouse(&bar, QEvent::MouseButtonDblClick, on_bar, Qt::RightButton);
    EXPECT_TRUE(host.isMaximized());
}

TEST_F(TitleBarTest, DraggingMovesANormalWindowOnly) {
    QWidget host;
    host.setGeometry(100, 100, 800, 600);
    auto* bar = new AppTitleBar(&host, &host);
    bar->setGeometry(0, 0, 800, 40);
    host.show();
    // Positions are compared through the frame, as the offset of a drag applies to the whole
    // window, including any frame the platform adds.
    const QPoint start = host.frameGeometry().topLeft();

    const QPoint press = bar->mapToGlobal(QPoint(300, 20));
    send_mouse(bar, QEvent::MouseButtonPress, press);
    // A move of 120 across and 45 down from the press point must shift the window by exactly that
    // much, wherever on the bar it was grabbed.
    send_mouse(bar, QEvent::MouseMove, press + QPoint(120, 45));
    EXPECT_EQ(host.frameGeometry().topLeft(), start + QPoint(120, 45));
    send_mouse(bar, QEvent::MouseButtonRelease, press + QPoint(120, 45));
    // After the release a move without a new press does nothing.
    send_mouse(bar, QEvent::MouseMove, press + QPoint(300, 300));
    EXPECT_EQ(host.frameGeometry().topLeft(), start + QPoint(120, 45));

    // The right button starts no drag.
    const QPoint moved = host.frameGeometry().topLeft();
    send_mouse(bar, QEvent::MouseButtonPress, bar->mapToGlobal(QPoint(300, 20)), Qt::RightButton);
    send_mouse(bar, QEvent::MouseMove, bar->mapToGlobal(QPoint(350, 60)), Qt::RightButton);
    EXPECT_EQ(host.frameGeometry().topLeft(), moved);

    host.showMaximized();
    const QPoint maximized_at = host.frameGeometry().topLeft();
    // Taken after maximizing, because the bar may then be somewhere else on the screen and the
    // earlier press point no longer fits.
    const QPoint grab = bar->mapToGlobal(QPoint(300, 20));
    send_mouse(bar, QEvent::MouseButtonPress, grab);
    send_mouse(bar, QEvent::MouseMove, grab + QPoint(50, 50));
    send_mouse(bar, QEvent::MouseButtonRelease, grab + QPoint(50, 50));
    EXPECT_TRUE(host.isMaximized());
    EXPECT_EQ(host.frameGeometry().topLeft(), maximized_at);
}

TEST_F(TitleBarTest, BrandLinkAndCommunityOpenTheirPages) {
    QWidget host;
    host.setGeometry(100, 100, 900, 600);
    auto* bar = new AppTitleBar(&host, &host);
    bar->setGeometry(0, 0, 900, 40);
    host.show();
    const QPoint start = host.frameGeometry().topLeft();

    QLabel* name = label_with_text(bar, APP_NAME);
    QLabel* link = label_with_text(bar, website_domain());
    ASSERT_TRUE(name && link);

    // A left press on the brand opens the website and starts no drag.
    const QPoint on_name = name->mapToGlobal(QPoint(2, 2));
    // The press goes to the label and the move to the bar. Had the press also reached the bar as
    // the start of a drag, the host would have shifted by 80 in both directions.
    send_mouse(name, QEvent::MouseButtonPress, on_name);
    send_mouse(bar, QEvent::MouseMove, on_name + QPoint(80, 80));
    send_mouse(bar, QEvent::MouseButtonRelease, on_name + QPoint(80, 80));
    EXPECT_EQ(host.frameGeometry().topLeft(), start);

    send_mouse(link, QEvent::MouseButtonPress, link->mapToGlobal(QPoint(2, 2)));
    send_mouse(link, QEvent::MouseButtonRelease, link->mapToGlobal(QPoint(2, 2)));
    // A double click on the link is a second press there, not a maximize.
    int maximize = 0;
    // Counted instead of acted on: no handler maximizes the host here, so a stray request is seen
    // only through this counter.
    QObject::connect(bar, &AppTitleBar::maximize_requested, [&] { ++maximize; });
    send_mouse(link, QEvent::MouseButtonDblClick, link->mapToGlobal(QPoint(2, 2)));
    EXPECT_EQ(maximize, 0);
    // Another button on the link is passed on to the bar and opens nothing.
    send_mouse(link, QEvent::MouseButtonPress, link->mapToGlobal(QPoint(2, 2)), Qt::RightButton);

    bar->findChild<QToolButton*>(QStringLiteral("tourCommunityLink"))->click();
    // Three website openings are expected: the press on the name, the press on the link and the
    // double click. The releases and the right press add none, and the community button comes
    // last. Passing the constants through QUrl gives them the same text form as the recorded
    // addresses.
    EXPECT_EQ(opened, (QStringList{QUrl(WEBSITE_URL).toString(), QUrl(WEBSITE_URL).toString(),
                                   QUrl(WEBSITE_URL).toString(), QUrl(COMMUNITY_URL).toString()}));
}

TEST_F(TitleBarTest, ThemeRefreshTakesTheNewColours) {
    QWidget host;
    host.resize(900, 600);
    auto* bar = new AppTitleBar(&host, &host);
    bar->setGeometry(0, 0, 900, 40);
    host.show();
    // Renders the bar into an image and reads a pixel near its corner. QColor::name() returns
    // lower-case digits, hence the conversion before comparing.
    auto background = [&] { return QColor(bar->grab().toImage().pixel(3, 3)).name().toUpper(); };
    EXPECT_EQ(background(), QStringLiteral("#007ACC"));

    apply_theme_colors(Theme{QStringLiteral("#8E24AA"), {}, {}});
    bar->refresh_theme();
    EXPECT_EQ(background(), QStringLiteral("#8E24AA"));
    // Read after the new theme is applied, so it is the dark shade belonging to #8E24AA and not
    // the default one.
    const QString dark = Palette::current().PRIMARY_DARK;
    for (const QString& tooltip :
         {QStringLiteral("Hướng dẫn sử dụng"),
          bar->findChild<QToolButton*>(QStringLiteral("tourCommunityLink"))->toolTip()}) {
        QToolButton* round = button_with_tooltip(bar, tooltip);
        ASSERT_TRUE(round);
        // Compares literal style sheet text, so the spacing in the hover rule matters as well as
        // the colour.
        EXPECT_TRUE(round->styleSheet().contains(QStringLiteral("hover { background: ") + dark))
            << round->styleSheet().toStdString();
        EXPECT_FALSE(round->icon().isNull());
    }
}

TEST_F(TitleBarTest, FollowsTheApplicationWideRestyling) {
    QWidget host;
    host.resize(900, 600);
    auto* bar = new AppTitleBar(&host, &host);
    bar->setGeometry(0, 0, 900, 40);
    host.show();

    apply_theme_colors(Theme{QStringLiteral("#C2185B"), {}, {}});
    // No refresh_theme() call follows: restyling the application must reach the bar by itself.
    apply_theme_to_application(qApp);
    EXPECT_EQ(QColor(bar->grab().toImage().pixel(3, 3)).name().toUpper(), QStringLiteral("#C2185B"));
}

// Uses no fixture, as it needs neither brand files nor a recorded opener. The fake platform stands
// in for the operating system and records each caption request.
TEST(WindowCaptionColour, GoesThroughThePlatformOnWindowsOnly) {
    struct Case {
        Platform::Os os;
        QString color;
        // The value the platform should receive, or nothing when no call may be made at all.
        std::optional<quint32> caption;
    };
    // The caption has its bytes in blue, green, red order: #007ACC is red 00, green 7A, blue CC
    // and becomes 0xCC7A00. The hash is optional, but exactly six hex digits are needed. "0x12AB"
    // has six characters and would pass a number parser that accepts the 0x prefix, so it must be
    // refused by its characters.
    const Case cases[] = {
        {Platform::Os::Windows, QStringLiteral("#007ACC"), 0xCC7A00},
        {Platform::Os::Windows, QStringLiteral("123456"), 0x563412},
        {Platform::Os::Windows, QStringLiteral("#abcdef"), 0xEFCDAB},
        {Platform::Os::Windows, QStringLiteral("#12345"), std::nullopt},
        {Platform::Os::Windows, QStringLiteral("#1234567"), std::nullopt},
        {Platform::Os::Windows, QStringLiteral("#GG0000"), std::nullopt},
        {Platform::Os::Windows, QStringLiteral("0x12AB"), std::nullopt},
        {Platform::Os::Windows, QString(), std::nullopt},
        {Platform::Os::Linux, QStringLiteral("#007ACC"), std::nullopt},
        {Platform::Os::MacOS, QStringLiteral("#007ACC"), std::nullopt},
    };
    for (const Case& c : cases) {
        FakePlatformScope fake;
        fake->os_value = c.os;
        QWidget window;
        apply_window_caption_color(&window, c.color);
        SCOPED_TRACE(c.color.toStdString());
        if (!c.caption) {
            EXPECT_TRUE(fake->caption_colors.empty());
            continue;
        }
        ASSERT_EQ(fake->caption_colors.size(), 1u);
        // A window handle must be passed even though the widget was not shown before the call.
        EXPECT_NE(fake->caption_colors[0].window, 0u);
        EXPECT_EQ(fake->caption_colors[0].caption, *c.caption);
        // 16777215 is 0xFFFFFF, white, which reads the same in either byte order.
        EXPECT_EQ(fake->caption_colors[0].text, 16777215u);
    }
    FakePlatformScope fake;
    fake->os_value = Platform::Os::Windows;
    // A null window must be ignored even on Windows, where a call would otherwise be recorded.
    apply_window_caption_color(nullptr);
    EXPECT_TRUE(fake->caption_colors.empty());
}

TEST_F(TitleBarTest, LogoLabelForLoginAndSetup) {
    // Size 64, no program name beside the logo, stacked vertically. With the name left out,
    // exactly one label is expected below.
    const LogoLabelOptions login{64, false, Qt::Vertical};
    {
        std::unique_ptr<QWidget> widget(make_logo_label(login));
        const QList<QLabel*> labels = widget->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0]->text(), QStringLiteral("\U0001F4DA"));
        EXPECT_TRUE(qobject_cast<QVBoxLayout*>(widget->layout()));
    }
    // Written between two calls with the same options: the second must find the file, so the
    // absence seen by the first may not be remembered. The 2:1 image scales to 64 by 32.
    write_file(QStringLiteral("assets/logo.png"), png(300, 150));
    std::unique_ptr<QWidget> widget(make_logo_label(login));
    const QList<QLabel*> labels = widget->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->pixmap().size(), QSize(64, 32));

    // Default options include the program name, unlike the login set above.
    std::unique_ptr<QWidget> named(make_logo_label({}));
    EXPECT_TRUE(label_with_text(named.get(), APP_NAME));
}
