/*
 * Checks the side menu: which sections and items a signed-in user gets, how they open and become
 * active, the campus selector, the colours and the layout. Apart from one test that asks
 * BranchService directly, a test seeds a center and accounts, signs in through auth and then
 * builds a Sidebar, which fills itself from that session in its constructor. The active item and
 * the open sections live in the sidebar and the chosen campus in auth, and refresh() rebuilds the
 * menu from them. The two describe() functions turn a menu into text so that one comparison covers
 * sections, items and order.
 */
#include "views/sidebar.h"
#include "services/branch_service.h"

#include "support/automatic_dialogs.h"
#include "support/server_fixture.h"
#include "widgets/icons.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct ExpectedSection {
    QString group_id;
    QStringList keys;
};

// Writes a menu as one line, such as overview[dashboard] accounts[users], with a blank after each
// section. The overload below must use the same format, or equal menus would compare as different.
QString describe(const Sidebar& sidebar) {
    QString text;
    for (const SidebarSection* section : sidebar.sections()) {
        QStringList keys;
        for (const SidebarButton* item : section->items())
            keys << item->key();
        text += section->group_id() + u'[' + keys.join(u',') + QStringLiteral("] ");
    }
    return text;
}

QString describe(const std::vector<ExpectedSection>& sections) {
    QString text;
    for (const ExpectedSection& section : sections)
        text += section.group_id + u'[' + section.keys.join(u',') + QStringLiteral("] ");
    return text;
}

// Returns a list rather than one key, so that a second item left active by mistake makes a
// comparison fail.
QStringList active_keys(const Sidebar& sidebar) {
    QStringList keys;
    for (const SidebarSection* section : sidebar.sections())
        for (const SidebarButton* item : section->items())
            if (item->is_active())
                keys << item->key();
    return keys;
}

// In menu order, as describe() compares it. Shared by the owner, center administrator and branch
// manager rows, so a change here alters what four users are expected to see.
const QStringList OWNER_TEACHING = {
    QStringLiteral("classes"),    QStringLiteral("rooms"),    QStringLiteral("attendance"),
    QStringLiteral("curriculum"), QStringLiteral("schedule"), QStringLiteral("holidays"),
    QStringLiteral("files"),      QStringLiteral("learning"), QStringLiteral("placement"),
};

}  // namespace

class SidebarTest : public ServerTest {};

TEST_F(SidebarTest, EachRoleSeesItsSectionsInMenuOrder) {
    const QString single = add_center(QStringLiteral("Một cơ sở"));
    // The flag true marks several campuses. With it the branches item appears for an administrator
    // of the whole center but not for an owner tied to one campus.
    const QString multi = add_center(QStringLiteral("Nhiều cơ sở"), true);
    const QString campus = add_branch(multi, QStringLiteral("Cơ sở 1"));

    // An empty center or branch means the account is tied to none. An empty permission list leaves
    // the role's own menu in place.
    struct Case {
        const char* username;
        UserRole role;
        QString center;
        QString branch;
        QStringList permissions;
        std::vector<ExpectedSection> sections;
    };
    // In the last row the granted list replaces the role's items: students, schedule and the
    // others disappear and tuition comes in. users is granted as well but stays out of the menu
    // for staff. Compare nhanvien, the same role with no list.
    const std::vector<Case> cases = {
        {"giaovien",
         UserRole::TEACHER,
         single,
         {},
         {},
         {{"overview", {"dashboard"}},
          {"teaching", {"classes", "attendance", "curriculum", "schedule", "learning", "placement"}}}},
        {"vanhanh",
         UserRole::SUPER_ADMIN,
         {},
         {},
         {},
         {{"overview", {"dashboard"}}, {"accounts", {"users"}}, {"other", {"centers", "settings"}}}},
        {"chumotcoso",
         UserRole::CENTER_OWNER,
         single,
         {},
         {},
         {{"overview", {"dashboard", "staff", "teachers", "reports"}},
          {"admissions", {"students", "proposals"}},
          {"teaching", OWNER_TEACHING},
          {"finance", {"tuition", "finance", "inventory"}},
          {"accounts", {"users"}},
          {"other", {"center_info", "settings"}}}},
        {"chunhieucoso",
         UserRole::CENTER_ADMIN,
         multi,
         {},
         {},
         {{"overview", {"dashboard", "branches", "staff", "teachers", "reports"}},
          {"admissions", {"students", "proposals"}},
          {"teaching", OWNER_TEACHING},
          {"finance", {"tuition", "finance", "inventory"}},
          {"accounts", {"users"}},
          {"other", {"center_info", "settings"}}}},
        {"chucoso1",
         UserRole::CENTER_OWNER,
         multi,
         campus,
         {},
         {{"overview", {"dashboard", "staff", "teachers", "reports"}},
          {"admissions", {"students", "proposals"}},
          {"teaching", OWNER_TEACHING},
          {"finance", {"tuition", "finance", "inventory"}},
          {"accounts", {"users"}},
          {"other", {"center_info", "settings"}}}},
        {"quantritong",
         UserRole::GROUP_ADMIN,
         multi,
         {},
         {},
         {{"overview", {"dashboard", "branches", "teachers", "reports"}},
          {"admissions", {"students"}},
          {"teaching", {"attendance"}},
          {"finance", {"inventory"}}}},
        {"quanlycoso",
         UserRole::BRANCH_MANAGER,
         multi,
         campus,
         {},
         {{"overview", {"dashboard", "staff", "teachers"}},
          {"admissions", {"students", "proposals"}},
          {"teaching", OWNER_TEACHING},
          {"finance", {"inventory"}}}},
        {"ketoan",
         UserRole::ACCOUNTANT,
         single,
         {},
         {},
         {{"overview", {"dashboard", "reports"}},
          {"teaching", {"files"}},
          {"finance", {"tuition", "finance", "inventory"}}}},
        {"nhanvien",
         UserRole::STAFF,
         single,
         {},
         {},
         {{"overview", {"dashboard"}},
          {"admissions", {"students", "proposals"}},
          {"teaching", {"schedule", "placement"}},
          {"finance", {"inventory"}}}},
        {"nhanvienhocphi",
         UserRole::STAFF,
         single,
         {},
         {"tuition", "users", "dashboard"},
         {{"overview", {"dashboard"}}, {"finance", {"tuition"}}}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.username);
        const QString username = QString::fromUtf8(c.username);
        add_user(username, c.role, c.center, c.branch, c.permissions);
        sign_in(username);
        Sidebar sidebar(auth);

        EXPECT_EQ(describe(sidebar).toStdString(), describe(c.sections).toStdString());
        for (const ExpectedSection& expected : c.sections) {
            for (const QString& key : expected.keys) {
                // An item's object name is nav_ plus its key, for example nav_classes. The null
                // check has to stop the test here, since the line after it follows the pointer.
                auto* item = sidebar.findChild<SidebarButton*>(QStringLiteral("nav_") + key);
                ASSERT_NE(item, nullptr) << key.toStdString();
                EXPECT_EQ(item->label()->text(), find_menu_item(key)->label);
            }
        }
        EXPECT_EQ(sidebar.findChild<QWidget*>(QStringLiteral("nav_legal")), nullptr);
        ASSERT_NE(sidebar.logout_button(), nullptr);
        EXPECT_EQ(sidebar.logout_button()->text(), QStringLiteral("Đăng xuất"));
        auth.logout();
    }
}

TEST_F(SidebarTest, ATeacherStartsWithTheOverviewOpenAndTheDashboardActive) {
    const QString center = add_center(QStringLiteral("Trung tâm"));
    add_user(QStringLiteral("giaovien"), UserRole::TEACHER, center);
    sign_in(QStringLiteral("giaovien"));
    Sidebar sidebar(auth);

    ASSERT_EQ(sidebar.sections().size(), 2);
    const SidebarSection* overview = sidebar.sections()[0];
    const SidebarSection* teaching = sidebar.sections()[1];
    EXPECT_EQ(overview->title_label()->text(), QStringLiteral("TỔNG QUAN"));
    EXPECT_EQ(teaching->title_label()->text(), QStringLiteral("TỔ CHỨC DẠY HỌC"));
    EXPECT_TRUE(overview->is_expanded());
    // isHidden() is used because the sidebar is never shown in this test: isVisible() would be
    // false for the open body as well.
    EXPECT_FALSE(overview->body()->isHidden());
    EXPECT_FALSE(teaching->is_expanded());
    EXPECT_TRUE(teaching->body()->isHidden());
    EXPECT_EQ(active_keys(sidebar), QStringList{QStringLiteral("dashboard")});
    EXPECT_EQ(sidebar.objectName(), QStringLiteral("sidebarRoot"));
    EXPECT_EQ(sidebar.width(), Sidebar::WIDTH);
}

TEST_F(SidebarTest, SectionsKeepTheirStateThroughARebuildUnlessTheyHoldTheActiveItem) {
    const QString center = add_center(QStringLiteral("Trung tâm"));
    add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    sign_in(QStringLiteral("chu"));
    Sidebar sidebar(auth);

    // The user closes the overview (it holds the active dashboard), opens
    // admissions and teaching, then closes teaching again.
    QTest::mouseClick(sidebar.section(QStringLiteral("overview"))->header(), Qt::LeftButton);
    QTest::mouseClick(sidebar.section(QStringLiteral("admissions"))->header(), Qt::LeftButton);
    QTest::mouseClick(sidebar.section(QStringLiteral("teaching"))->header(), Qt::LeftButton);
    // The right button also toggles a header, so this closes what the line above opened.
    QTest::mouseClick(sidebar.section(QStringLiteral("teaching"))->header(), Qt::RightButton);
    EXPECT_FALSE(sidebar.section(QStringLiteral("overview"))->is_expanded());
    // The overview is closed although it holds the active dashboard; being active reopens a
    // section at a rebuild, not at once.
    EXPECT_EQ(sidebar.expanded_groups(), QSet<QString>{QStringLiteral("admissions")});

    // Sections are looked up by name again after the rebuild instead of being kept in pointers.
    // The overview reopens for the dashboard, admissions stays open, and teaching and finance stay
    // closed.
    sidebar.refresh();
    EXPECT_TRUE(sidebar.section(QStringLiteral("overview"))->is_expanded()) << "it holds the active item";
    EXPECT_TRUE(sidebar.section(QStringLiteral("admissions"))->is_expanded());
    EXPECT_FALSE(sidebar.section(QStringLiteral("teaching"))->is_expanded());
    EXPECT_FALSE(sidebar.section(QStringLiteral("finance"))->is_expanded());
    EXPECT_EQ(active_keys(sidebar), QStringList{QStringLiteral("dashboard")});
}

TEST_F(SidebarTest, AnyMouseButtonOnAnItemActivatesItAndReportsTheClick) {
    const QString center = add_center(QStringLiteral("Trung tâm"));
    add_user(QStringLiteral("giaovien"), UserRole::TEACHER, center);
    sign_in(QStringLiteral("giaovien"));
    Sidebar sidebar(auth);
    QSignalSpy clicked(&sidebar, &Sidebar::menu_clicked);

    for (const Qt::MouseButton mouse : {Qt::LeftButton, Qt::RightButton}) {
        SCOPED_TRACE(int(mouse));
        // Each button gets a different item, so the second click has to move the active mark from
        // classes to schedule.
        const QString key = mouse == Qt::LeftButton ? QStringLiteral("classes") : QStringLiteral("schedule");
        clicked.clear();
        // On the first pass teaching is still collapsed, so the click must also open the section
        // around the item.
        QTest::mouseClick(sidebar.button(key), mouse);
        ASSERT_EQ(clicked.size(), 1);
        EXPECT_EQ(clicked.front().front().toString(), key);
        EXPECT_EQ(active_keys(sidebar), QStringList{key});
        EXPECT_EQ(sidebar.active_key(), key);
        EXPECT_TRUE(sidebar.section(QStringLiteral("teaching"))->is_expanded());
    }

    // A key without an item (a teacher has no tuition) leaves every item inactive.
    sidebar.set_active(QStringLiteral("tuition"));
    EXPECT_TRUE(active_keys(sidebar).isEmpty());
    sidebar.set_active(QStringLiteral("dashboard"));
    EXPECT_EQ(active_keys(sidebar), QStringList{QStringLiteral("dashboard")});
}

TEST_F(SidebarTest, TheActiveItemTakesTheActiveColoursAndTheOthersTheMenuColours) {
    const QString center = add_center(QStringLiteral("Trung tâm"));
    add_user(QStringLiteral("giaovien"), UserRole::TEACHER, center);
    sign_in(QStringLiteral("giaovien"));
    Sidebar sidebar(auth);
    // As tall as in a window on a 768 px screen, with Đăng xuất below the menu.
    sidebar.resize(Sidebar::WIDTH, 700);
    sidebar.show();
    sidebar.set_active(QStringLiteral("classes"));
    settle();  // lays out the section that just opened

    const Palette& p = Palette::current();
    const SidebarButton* active = sidebar.button(QStringLiteral("classes"));
    // The dashboard was active when the sidebar was built, so this also checks that an item gets
    // its ordinary colours back.
    const SidebarButton* inactive = sidebar.button(QStringLiteral("dashboard"));
    EXPECT_EQ(active->icon()->color(), p.SIDEBAR_TEXT_ACTIVE);
    EXPECT_EQ(inactive->icon()->color(), p.SIDEBAR_TEXT);
    EXPECT_EQ(active->label()->palette().color(QPalette::WindowText), QColor(p.SIDEBAR_TEXT_ACTIVE));
    EXPECT_EQ(inactive->label()->palette().color(QPalette::WindowText), QColor(p.SIDEBAR_TEXT));

    const QImage image = sidebar.grab().toImage();
    // The point lies 6 px in from the right edge at half height, where the background is expected
    // and not the icon or text. For a button 200 wide and 36 high that is (194, 18), moved into
    // the sidebar's coordinates. Using it as an image pixel assumes a device pixel ratio of 1.
    const auto centre_of = [&](const QWidget* w) {
        return w->mapTo(&sidebar, QPoint(w->width() - 6, w->height() / 2));
    };
    EXPECT_EQ(image.pixelColor(centre_of(active)), QColor(p.SIDEBAR_ACTIVE));
    EXPECT_EQ(image.pixelColor(centre_of(inactive)), QColor(p.SIDEBAR_BG));
}

TEST_F(SidebarTest, AGroupAdministratorOfAMultiCampusCenterPicksACampus) {
    const QString center = add_center(QStringLiteral("Nhiều cơ sở"), true);
    // B is added before A, so the order A, B in the list shows that it is sorted. B has a code and
    // A has none, which covers both forms of the label.
    const QString campus_b = add_branch(center, QStringLiteral("Cơ sở B"), QStringLiteral("CSB"));
    const QString campus_a = add_branch(center, QStringLiteral("Cơ sở A"));
    const QString other_center = add_center(QStringLiteral("Khác"), true);
    add_branch(other_center, QStringLiteral("Cơ sở ngoài"));
    add_user(QStringLiteral("quantritong"), UserRole::GROUP_ADMIN, center);
    sign_in(QStringLiteral("quantritong"));

    Sidebar sidebar(auth);
    QComboBox* combo = sidebar.branch_combo();
    ASSERT_FALSE(combo->isHidden());
    EXPECT_FALSE(sidebar.footer()->isHidden());
    EXPECT_EQ(combo->objectName(), QStringLiteral("sidebarBranchCombo"));
    // The entry for all campuses plus the two of this center; the campus of the other center must
    // not be listed.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Toàn bộ cơ sở"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Cơ sở A"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("Cơ sở B (CSB)"));
    EXPECT_EQ(combo->itemData(1).toString(), campus_a);
    EXPECT_EQ(combo->currentIndex(), 0);

    QSignalSpy changed(&sidebar, &Sidebar::branch_changed);
    // Changing the index from code counts as a choice: it stores the campus id in auth and reports
    // it once.
    combo->setCurrentIndex(2);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(auth.get_view_branch_id(), campus_b);

    // What the main window does after a campus change: the rebuilt selector
    // shows the stored campus and reports nothing.
    sidebar.refresh();
    // combo was fetched before the rebuild and is still used here, so refresh() has to refill the
    // same selector rather than replace it. A signal while refilling would lead the window to
    // refresh again.
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(changed.size(), 1);

    combo->setCurrentIndex(0);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_TRUE(auth.get_view_branch_id().isEmpty()) << "all campuses";
}

TEST_F(SidebarTest, OnlyAGroupAdministratorOfAMultiCampusCenterGetsTheCampusSelector) {
    const QString single = add_center(QStringLiteral("Một cơ sở"));
    const QString multi = add_center(QStringLiteral("Nhiều cơ sở"), true);
    add_branch(multi, QStringLiteral("Cơ sở A"));
    // Each account meets one of the two conditions: a group administrator without several
    // campuses, and several campuses without a group administrator.
    add_user(QStringLiteral("tongmot"), UserRole::GROUP_ADMIN, single);
    add_user(QStringLiteral("chunhieu"), UserRole::CENTER_OWNER, multi);

    for (const QString& username : {QStringLiteral("tongmot"), QStringLiteral("chunhieu")}) {
        SCOPED_TRACE(username.toStdString());
        sign_in(username);
        Sidebar sidebar(auth);
        EXPECT_TRUE(sidebar.branch_combo()->isHidden());
        // The footer stays for Đăng xuất alone.
        EXPECT_FALSE(sidebar.footer()->isHidden());
        EXPECT_TRUE(sidebar.footer()->isAncestorOf(sidebar.logout_button()));
        auth.logout();
    }
}

TEST_F(SidebarTest, TheCampusListFollowsTheActorsScope) {
    const QString center = add_center(QStringLiteral("Trung tâm"), true);
    // Added in the order Z, A while the expected lists start with A, so the result cannot simply
    // follow the order of insertion.
    const QString campus_z = add_branch(center, QStringLiteral("Z cơ sở"), QStringLiteral("Z"));
    const QString campus_a = add_branch(center, QStringLiteral("A cơ sở"), QStringLiteral("A"));
    const QString other = add_center(QStringLiteral("Khác"));
    add_branch(other, QStringLiteral("B ngoài"));
    const QString missing = new_id().hex();

    struct Case {
        const char* name;
        ActorScope actor;
        QStringList ids;
    };
    // The braces give role, center and campus. For an owner, center administrator or branch
    // manager the campus narrows the list: campus_z gives just Z, and a missing campus gives an
    // empty list rather than the whole center. For a teacher the campus does not narrow it.
    const Case cases[] = {
        {"operator without a center", {UserRole::SUPER_ADMIN, {}, {}, {}}, {}},
        {"operator acting for a center", {UserRole::SUPER_ADMIN, center, {}, {}}, {campus_a, campus_z}},
        {"no center", {UserRole::TEACHER, {}, {}, {}}, {}},
        {"group administrator", {UserRole::GROUP_ADMIN, center, {}, {}}, {campus_a, campus_z}},
        {"owner of the whole center", {UserRole::CENTER_OWNER, center, {}, {}}, {campus_a, campus_z}},
        {"owner bound to a campus", {UserRole::CENTER_OWNER, center, campus_z, {}}, {campus_z}},
        {"administrator bound to a missing campus", {UserRole::CENTER_ADMIN, center, missing, {}}, {}},
        {"branch manager", {UserRole::BRANCH_MANAGER, center, campus_a, {}}, {campus_a}},
        {"teacher with a campus sees the center's",
         {UserRole::TEACHER, center, campus_a, {}},
         {campus_a, campus_z}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList ids;
        for (const Document& branch : BranchService().list_branches(c.actor))
            ids << branch[u"_id"].text();
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(SidebarTest, AThemeChangeReachesTheSidebarByName) {
    const QString center = add_center(QStringLiteral("Trung tâm"));
    add_user(QStringLiteral("giaovien"), UserRole::TEACHER, center);
    sign_in(QStringLiteral("giaovien"));
    Sidebar sidebar(auth);
    sidebar.set_active(QStringLiteral("classes"));

    // Sets the colours first; the next call then carries them to the widgets. The sidebar is not
    // refreshed by hand, so it has to pick up the new look itself.
    apply_theme_colors(
        Theme{QStringLiteral("#2E7D32"), QStringLiteral("#F88820"), QStringLiteral("#FFFFFF")});
    apply_theme_to_application();

    const Palette& p = Palette::current();
    EXPECT_TRUE(sidebar.styleSheet().contains(p.SIDEBAR_BG)) << sidebar.styleSheet().toStdString();
    EXPECT_TRUE(sidebar.styleSheet().contains(QStringLiteral("QPushButton#sidebarLogout")))
        << "the whole look came back after the restyling replaced the sheet";
    EXPECT_EQ(sidebar.button(QStringLiteral("classes"))->icon()->color(), p.SIDEBAR_TEXT_ACTIVE);
    EXPECT_EQ(sidebar.palette().color(QPalette::Window), QColor(p.SIDEBAR_BG));
    // The colours are shared by the whole process. A failed EXPECT does not end the test, so this
    // line is still reached.
    apply_theme_colors(DEFAULT_THEME);
}

// On a 640 px screen the window leaves the sidebar little height: with every
// section open the menu scrolls, and Đăng xuất stays whole and in sight below it.
TEST_F(SidebarTest, LogOutStaysInSightWhenTheMenuScrolls) {
    const QString center = add_center(QStringLiteral("Trung tâm"));
    add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
    sign_in(QStringLiteral("chu"));
    Sidebar sidebar(auth);
    for (SidebarSection* section : sidebar.sections())
        section->set_expanded(true);
    sidebar.resize(Sidebar::WIDTH, 560);
    sidebar.show();
    // The layouts and the scroll bar's range are worked out while events are handled, so the
    // checks have to come after this.
    QCoreApplication::processEvents();

    auto* scroll = sidebar.findChild<QScrollArea*>(QStringLiteral("sidebarScroll"));
    ASSERT_NE(scroll, nullptr);
    // Proves that the menu overflows; without that the checks below would pass for a sidebar that
    // has room for everything.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    QPushButton* logout = sidebar.logout_button();
    ASSERT_NE(logout, nullptr);
    EXPECT_TRUE(logout->isVisible());
    EXPECT_FALSE(scroll->isAncestorOf(logout));
    // The button's rectangle in the sidebar's coordinates. contains() wants all of it inside: a
    // button 40 high starting at 530 would reach 570, past 560, and fail.
    const QRect shown(logout->mapTo(&sidebar, QPoint(0, 0)), logout->size());
    EXPECT_TRUE(sidebar.rect().contains(shown));
    // A layout can squeeze a button to make it fit, which its position would not show.
    EXPECT_GE(logout->height(), logout->sizeHint().height());
}
