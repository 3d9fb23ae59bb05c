#pragma once

#include "access/actor_scope.h"
#include "core/value.h"

#include <QFrame>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <vector>

class AuthService;
class MenuIcon;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The chevron of a section header: pointing down while the section is open,
// right while it is closed.
class SidebarChevron : public QWidget {
    Q_OBJECT
public:
    explicit SidebarChevron(QWidget* parent = nullptr);
    void set_expanded(bool expanded);
    bool expanded() const { return _expanded; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _expanded = false;
};

// One menu item: the painted icon of its key and its label. Any mouse button
// pressed on it counts as a click.
class SidebarButton : public QFrame {
    Q_OBJECT
    Q_PROPERTY(bool active READ is_active)
public:
    SidebarButton(const QString& key, const QString& label, QWidget* parent = nullptr);

    const QString& key() const { return _key; }
    bool is_active() const { return _active; }
    void set_active(bool active);
    // The icon's colour follows the state and the live palette.
    void refresh_theme();

    QLabel* label() const { return _label; }
    MenuIcon* icon() const { return _icon; }

signals:
    void clicked(const QString& key);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString _key;
    bool _active = false;
    MenuIcon* _icon = nullptr;
    QLabel* _label = nullptr;
};

// A collapsible group of menu items under a header that toggles it.
class SidebarSection : public QFrame {
    Q_OBJECT
public:
    SidebarSection(const QString& group_id, const QString& title, QWidget* parent = nullptr);

    const QString& group_id() const { return _group_id; }
    const QString& title() const { return _title; }
    bool is_expanded() const { return _expanded; }
    void set_expanded(bool expanded);
    void toggle() { set_expanded(!_expanded); }

    void add_item(SidebarButton* item);
    const QList<SidebarButton*>& items() const { return _items; }
    bool contains(const QString& key) const;

    QWidget* header() const { return _header; }
    QLabel* title_label() const { return _title_label; }
    QWidget* body() const { return _body; }
    SidebarChevron* chevron() const { return _chevron; }

signals:
    void toggled(const QString& group_id, bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString _group_id;
    QString _title;
    bool _expanded = false;
    QList<SidebarButton*> _items;
    QWidget* _header = nullptr;
    QLabel* _title_label = nullptr;
    SidebarChevron* _chevron = nullptr;
    QWidget* _body = nullptr;
    QVBoxLayout* _body_layout = nullptr;
};

// The navigation menu on the left of the main window: the items the signed-in
// user may open, in collapsible sections, the logout row and, for a group
// administrator of a multi-campus center, the campus selector. It only
// reports clicks; opening pages and refusing keys is the main window's work.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int WIDTH = 248;

    explicit Sidebar(AuthService& auth, QWidget* parent = nullptr);

    void set_active(const QString& key);
    // Opens the section holding the key and scrolls its item into view.
    void ensure_nav_visible(const QString& key);
    // Rebuilds the menu and the campus selector (after a campus change).
    void refresh();
    void refresh_branch_selector();
    // Every look of the sidebar again from the live palette; the
    // application-wide restyling calls it by name.
    Q_INVOKABLE void refresh_theme();

    const QString& active_key() const { return _active_key; }
    const QSet<QString>& expanded_groups() const { return _expanded_groups; }
    SidebarButton* button(const QString& key) const;
    SidebarSection* section(const QString& group_id) const;
    // The sections of the current build, in menu order.
    const QList<SidebarSection*>& sections() const { return _section_list; }
    QPushButton* logout_button() const { return _logout_button; }
    QComboBox* branch_combo() const { return _branch_combo; }
    QWidget* footer() const { return _footer; }
    QScrollArea* scroll_area() const { return _scroll; }

signals:
    // An item was clicked; it is already marked active.
    void menu_clicked(const QString& key);
    void logout_requested();
    // The campus selection changed and is already stored through the sign-in service.
    void branch_changed();

private:
    struct Group {
        QString id;
        QString title;
        QStringList keys;
    };

    QStringList _visible_keys() const;
    std::vector<Group> _grouped_keys() const;
    void _build_menu();
    void _clear_menu();
    void _on_branch_selected(int index);

    AuthService& _auth;
    std::map<QString, SidebarButton*> _buttons;
    std::map<QString, SidebarSection*> _sections;
    QList<SidebarSection*> _section_list;
    QString _active_key = QStringLiteral("dashboard");
    QSet<QString> _expanded_groups;

    QScrollArea* _scroll = nullptr;
    QWidget* _menu = nullptr;
    QVBoxLayout* _menu_layout = nullptr;
    QPushButton* _logout_button = nullptr;
    QFrame* _footer = nullptr;
    QComboBox* _branch_combo = nullptr;
};
