#include "widgets/accessible_names.h"
#include "views/login/login_view.h"
#include "views/main_window.h"
#include "views/sidebar.h"

#include "files/file_manager.h"
#include "support/automatic_dialogs.h"
#include "support/server_fixture.h"
#include "support/wait.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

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

QString describe(QAccessibleInterface* node) {
    QString text = QStringLiteral("role %1").arg(int(node->role()));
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

// Every control in sight that the accessibility tree holds without a name;
// `seen` counts the controls walked, so an empty walk cannot pass.
void collect_unnamed(QAccessibleInterface* node, QStringList& unnamed, int& seen, int depth = 0) {
    if (!node || !node->isValid() || depth > 80)
        return;
    if (node->state().invisible)
        return;
    if (is_control_role(node->role())) {
        ++seen;
        if (node->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << describe(node);
    }
    // A table's cells are read by their text; their count is no walk's business.
    if (node->role() == QAccessible::Table)
        return;
    for (int i = 0; i < node->childCount(); ++i)
        collect_unnamed(node->child(i), unnamed, seen, depth + 1);
}

QStringList unnamed_controls(QWidget* root, int* seen = nullptr) {
    QStringList unnamed;
    int count = 0;
    collect_unnamed(QAccessible::queryAccessibleInterface(root), unnamed, count);
    if (seen)
        *seen += count;
    return unnamed;
}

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
        ServerTest::TearDown();
        FileManager::instance().reload_from_config();
    }
    QString center;
};

TEST_F(AccessibleNamesTest, EveryControlOfTheLoginScreenHasAName) {
    LoginView login(auth);
    login.resize(1000, 700);
    login.show();
    settle();
    int seen = 0;
    const QStringList unnamed = unnamed_controls(&login, &seen);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
    EXPECT_GE(seen, 3) << "the user name, the password and its show button at least";
}

// Each page a center's owner or the operator can open, walked through the
// accessibility tree as a screen reader reads it.
TEST_F(AccessibleNamesTest, EveryControlOnEveryPageHasAName) {
    ASSERT_TRUE(FileManager::instance().set_data_folder(root() + QStringLiteral("/data")).ok);
    for (const char* username : {"chu", "vanhanh"}) {
        SCOPED_TRACE(username);
        sign_in(QString::fromUtf8(username));
        MainWindow window(auth);
        ASSERT_TRUE(window.initialize());
        window.resize(1366, 768);
        window.show();
        settle();
        QStringList keys;
        for (const SidebarButton* item : window.findChildren<SidebarButton*>())
            keys << item->key();
        ASSERT_FALSE(keys.isEmpty());
        int walked = 0;
        for (const QString& key : keys) {
            SCOPED_TRACE(key.toStdString());
            window._navigate(key);
            settle();
            int seen = 0;
            const QStringList unnamed = unnamed_controls(&window, &seen);
            EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
            EXPECT_GT(seen, 0) << "the page's controls are in the tree";
            walked += seen;
        }
        EXPECT_GT(walked, 10 * keys.size());
        window.close();
        settle();
    }
}

}  // namespace
