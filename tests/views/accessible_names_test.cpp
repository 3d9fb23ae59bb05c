/*
 * Walks the accessibility tree of the login screen and of the pages listed in the main window's
 * sidebar, and fails on visible controls without a name. walk_tree fills a Walk; the login test
 * needs only its names and count, while the page test also hands the reached objects to
 * unreached_row_buttons, which compares them with the buttons Qt finds inside tables. Counts are
 * asserted beside the lists, because an empty list of faults also results from a walk that met
 * nothing. Rows must be seeded before a window opens, and a page is walked only once its loading
 * covers are gone.
 */
#include "widgets/accessible_names.h"
#include "views/login/login_view.h"
#include "views/main_window.h"
#include "views/sidebar.h"
#include "widgets/loading_overlay.h"

#include "files/file_manager.h"
#include "models/classroom.h"
#include "models/room.h"
#include "models/staff_profile.h"
#include "models/student.h"
#include "models/teacher_profile.h"
#include "support/automatic_dialogs.h"
#include "support/server_fixture.h"
#include "support/wait.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLineEdit>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Decides which nodes must have a name and are counted. Other roles, such as labels and cells, are
// still walked through for the controls below them.
bool is_control_role(QAccessible::Role role) {
    switch (role) {
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::SpinBox:
        case QAccessible::Slider:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::ButtonDropGrid:
            return true;
        default:
            return false;
    }
}

// Builds the line that identifies an unnamed control in a failure. It has no name to print, so
// class, object name, placeholder and parent have to do.
QString describe(QAccessibleInterface* node) {
    QString text = QStringLiteral("role %1").arg(int(node->role()));
    // A node may stand for something that is no QObject, such as an item of a view; then only the
    // role is known.
    if (QObject* object = node->object()) {
        text += QStringLiteral(" %1 \"%2\"")
                    .arg(QString::fromUtf8(object->metaObject()->className()), object->objectName());
        if (const auto* edit = qobject_cast<const QLineEdit*>(object))
            text += QStringLiteral(" placeholder \"%1\"").arg(edit->placeholderText());
        if (const auto* widget = qobject_cast<const QWidget*>(object); widget && widget->parentWidget())
            text += QStringLiteral(" in %1 \"%2\"")
                        .arg(QString::fromUtf8(widget->parentWidget()->metaObject()->className()),
                             widget->parentWidget()->objectName());
    }
    return text;
}

// What a walk of the accessibility tree met: the controls in sight without
// a name, how many controls it walked (so an empty walk cannot pass) and
// the widgets it reached.
struct Walk {
    QStringList unnamed;
    int seen = 0;
    QSet<const QObject*> reached;
};

// Goes depth first and adds to the same Walk throughout, so one walk object collects the whole
// tree.
void walk_tree(QAccessibleInterface* node, Walk& walk, int depth = 0) {
    // The depth limit ends the recursion even if the tree should lead back into itself.
    if (!node || !node->isValid() || depth > 80)
        return;
    // Leaves out the whole branch, so controls below a hidden node are neither checked nor
    // counted.
    if (node->state().invisible)
        return;
    // Recorded for every role, before the control check, since the row buttons are later looked up
    // by object.
    if (QObject* object = node->object())
        walk.reached.insert(object);
    if (is_control_role(node->role())) {
        ++walk.seen;
        // A name made of blanks is as good as none to a listener.
        if (node->text(QAccessible::Name).trimmed().isEmpty())
            walk.unnamed << describe(node);
    }
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        // A cell read by its text alone holds nothing to walk.
        if (child && child->role() == QAccessible::Cell && child->childCount() == 0)
            continue;
        walk_tree(child, walk, depth + 1);
    }
}

// Adds to the caller's count instead of setting it, so the count has to start at a known value.
QStringList unnamed_controls(QWidget* root, int* seen = nullptr) {
    Walk walk;
    walk_tree(QAccessible::queryAccessibleInterface(root), walk);
    if (seen)
        *seen += walk.seen;
    return walk.unnamed;
}

// The buttons shown inside the tables' rows (set into cells or held at the
// table's edge) that the walk did not reach.
QStringList unreached_row_buttons(QWidget* root, const Walk& walk, int& row_buttons) {
    QStringList unreached;
    // Searches the widget tree, independently of the accessibility tree, so that a button missing
    // from the latter can be noticed.
    for (const QAbstractItemView* table : root->findChildren<QAbstractItemView*>()) {
        if (!table->isVisible())
            continue;
        // Widgets set into cells are children of the viewport; searching there leaves out buttons
        // in the headers.
        for (const QAbstractButton* button : table->viewport()->findChildren<QAbstractButton*>()) {
            if (!button->isVisible())
                continue;
            // Runs on over all the pages of an account, as the caller passes the same counter each
            // time.
            ++row_buttons;
            if (!walk.reached.contains(button))
                unreached
                    << QStringLiteral("\"%1\" in table \"%2\"").arg(button->text(), table->objectName());
        }
    }
    return unreached;
}

// Gives each test a server with one center, its owner and an operator. The file manager and the
// folder prompt belong to the process, not to the test, so both are reset before and after.
class AccessibleNamesTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        FileManager::instance().reload_from_config();
        MainWindow::set_data_folder_prompt({});
        center = add_center(QStringLiteral("Trung tâm Ánh Dương"));
        add_user(QStringLiteral("chu"), UserRole::CENTER_OWNER, center);
        add_user(QStringLiteral("vanhanh"), UserRole::SUPER_ADMIN);
    }
    void TearDown() override {
        MainWindow::set_data_folder_prompt({});
        // The base goes first so that the reload below reads the configuration as it stands after
        // the test.
        ServerTest::TearDown();
        FileManager::instance().reload_from_config();
    }
    QString center;
};

TEST_F(AccessibleNamesTest, EveryControlOfTheLoginScreenHasAName) {
    LoginView login(auth);
    login.resize(1000, 700);
    // A window not shown is invisible in the tree, and the walk would end at its root.
    login.show();
    settle();
    int seen = 0;
    const QStringList unnamed = unnamed_controls(&login, &seen);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
    EXPECT_GE(seen, 3) << "the user name, the password and its show button at least";
}

// Each page a center's owner or the operator can open, walked through the
// accessibility tree as a screen reader reads it: every control has a name,
// and every button in a table's rows is reached through the row's cell.
TEST_F(AccessibleNamesTest, EveryControlOnEveryPageHasAName) {
    ASSERT_TRUE(FileManager::instance().set_data_folder(root() + QStringLiteral("/data")).ok);
    // Rows with their buttons on the owner's lists.
    const auto seed = [this](const char* collection, const Document& doc) {
        server_collection(QString::fromUtf8(collection))->insert_one(doc);
    };
    seed("students", build_student_doc(center, QStringLiteral("Nguyễn Ngọc Bảo Trâm")));
    seed("classrooms", build_classroom_doc(center, QStringLiteral("Tiếng Anh A1 — Tối"), 9, 2026));
    seed("teacher_profiles", build_teacher_profile_doc(center, QStringLiteral("Phạm Thu Hà")));
    seed("staff_profiles",
         build_staff_profile_doc(center, QStringLiteral("Lê Thị Hồng"), QStringLiteral("Kế toán")));
    seed("rooms", build_room_doc(center, QStringLiteral("Phòng B201")));
    add_user(QStringLiteral("giaovien"), UserRole::TEACHER, center);
    for (const char* username : {"chu", "vanhanh"}) {
        SCOPED_TRACE(username);
        sign_in(QString::fromUtf8(username));
        // Built anew for each account after signing in, and destroyed at the end of the pass
        // before the next one signs in.
        MainWindow window(auth);
        ASSERT_TRUE(window.initialize());
        window.resize(1366, 768);
        window.show();
        settle();
        QStringList keys;
        // The pages come from the sidebar itself, so a new entry is covered without a change here.
        // Keys are copied out, so the loop doesn't hold on to button pointers while navigating.
        for (const SidebarButton* item : window.findChildren<SidebarButton*>())
            keys << item->key();
        ASSERT_FALSE(keys.isEmpty());
        int walked = 0;
        int row_buttons = 0;
        for (const QString& key : keys) {
            SCOPED_TRACE(key.toStdString());
            window._navigate(key);
            settle();
            // Pages load their rows a moment after they are opened.
            EXPECT_TRUE(wait_until([&] {
                // One visible cover anywhere in the window means that loading goes on.
                for (const PageLoadingOverlay* cover : window.findChildren<PageLoadingOverlay*>())
                    if (cover->isVisible())
                        return false;
                return true;
            }));
            // Lets the events that follow the end of loading run before the tree is read.
            settle();
            Walk walk;
            walk_tree(QAccessible::queryAccessibleInterface(&window), walk);
            EXPECT_TRUE(walk.unnamed.isEmpty()) << walk.unnamed.join(u'\n').toStdString();
            // Checked for each page, because the sum below could hide a page whose walk found
            // nothing.
            EXPECT_GT(walk.seen, 0) << "the page's controls are in the tree";
            const QStringList unreached = unreached_row_buttons(&window, walk, row_buttons);
            EXPECT_TRUE(unreached.isEmpty()) << "row buttons outside the tree:\n"
                                             << unreached.join(u'\n').toStdString();
            walked += walk.seen;
        }
        // Asks for more than ten controls a page on average: with 5 pages, at least 51.
        EXPECT_GT(walked, 10 * keys.size());
        // Summed over the pages of one account, since a page without rows may rightly have no such
        // buttons.
        EXPECT_GT(row_buttons, 0) << "the seeded rows show their buttons";
        window.close();
        settle();
    }
}

}  // namespace
