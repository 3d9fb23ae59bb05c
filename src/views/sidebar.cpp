/*
 * Builds the navigation column: a scrolling menu of collapsible groups above a fixed footer with
 * the campus selector and the logout button. Permissions and role decide the visible keys,
 * _grouped_keys sorts them into groups, and _build_menu turns these into SidebarSection and
 * SidebarButton widgets. A press on a button travels through its clicked signal to Sidebar, which
 * moves the highlight and then emits menu_clicked. _active_key and _expanded_groups outlive a
 * rebuild, while the widgets and the lookup tables pointing to them are replaced. Call refresh()
 * after the user or the permissions change and refresh_theme() after the palette changes.
 */
#include "views/sidebar.h"

#include "access/permissions.h"
#include "services/auth_service.h"
#include "services/branch_service.h"
#include "widgets/icons.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

const QString LOGOUT_TEXT = QStringLiteral("Đăng xuất");
const QString ALL_CAMPUSES_TEXT = QStringLiteral("Toàn bộ cơ sở");

// Fills @NAME@ placeholders with the live palette's colours.
QString themed(QString text) {
    const Palette& p = Palette::current();
    const std::pair<const char*, const QString*> entries[] = {
        {"SIDEBAR_BG", &p.SIDEBAR_BG},
        {"SIDEBAR_GROUP_BG", &p.SIDEBAR_GROUP_BG},
        {"SIDEBAR_HOVER", &p.SIDEBAR_HOVER},
        {"SIDEBAR_ACTIVE", &p.SIDEBAR_ACTIVE},
        {"SIDEBAR_TEXT_ACTIVE", &p.SIDEBAR_TEXT_ACTIVE},
        {"SIDEBAR_TEXT", &p.SIDEBAR_TEXT},
        {"PRIMARY_COLOR", &p.PRIMARY_COLOR},
        {"PRIMARY_DARK", &p.PRIMARY_DARK},
        {"PRIMARY_LIGHT", &p.PRIMARY_LIGHT},
        {"PRIMARY_SOFT", &p.PRIMARY_SOFT},
        {"BORDER_COLOR", &p.BORDER_COLOR},
        {"CARD_BG", &p.CARD_BG},
        {"TEXT_PRIMARY", &p.TEXT_PRIMARY},
    };
    // The closing @ is part of the match, so @SIDEBAR_TEXT@ does not hit the start of
    // @SIDEBAR_TEXT_ACTIVE@ and the order of entries is free. A placeholder missing from the table
    // stays in the sheet as text.
    for (const auto& [name, value] : entries)
        text.replace(u'@' + QLatin1String(name) + u'@', *value);
    return text;
}

// Widgets are selected by class name or object name, so renaming either one, or an objectName set
// below, silently drops its rules. Each placeholder needs an entry in themed().
const QString SIDEBAR_STYLE = QStringLiteral(R"(
QWidget#sidebarRoot { background-color: @SIDEBAR_BG@; border: none; }
QScrollArea#sidebarScroll, QScrollArea#sidebarScroll > QWidget#qt_scrollarea_viewport, QWidget#sidebarMenu { background-color: @SIDEBAR_BG@; border: none; }
QScrollArea#sidebarScroll QScrollBar:vertical { background: transparent; width: 6px; margin: 4px 1px; border: none; }
QScrollArea#sidebarScroll QScrollBar::handle:vertical { background: @PRIMARY_LIGHT@; border-radius: 3px; min-height: 24px; }
QScrollArea#sidebarScroll QScrollBar::add-line:vertical, QScrollArea#sidebarScroll QScrollBar::sub-line:vertical { height: 0px; width: 0px; border: none; background: transparent; }
QScrollArea#sidebarScroll QScrollBar::add-page:vertical, QScrollArea#sidebarScroll QScrollBar::sub-page:vertical { background: transparent; }
QFrame#sidebarSection, QWidget#sidebarSectionBody { background: transparent; border: none; }
QWidget#sidebarSectionHeader { background-color: @SIDEBAR_GROUP_BG@; border: none; border-radius: 8px; }
QWidget#sidebarSectionHeader:hover { background-color: @PRIMARY_DARK@; }
QLabel#sidebarSectionTitle { background: transparent; color: @SIDEBAR_TEXT@; font-size: 12px; font-weight: bold; }
SidebarChevron, MenuIcon { background: transparent; }
SidebarButton { background-color: @SIDEBAR_BG@; border: none; border-radius: 8px; }
SidebarButton:hover { background-color: @SIDEBAR_HOVER@; }
SidebarButton[active="true"], SidebarButton[active="true"]:hover { background-color: @SIDEBAR_ACTIVE@; }
SidebarButton QLabel { background: transparent; color: @SIDEBAR_TEXT@; font-size: 14px; font-weight: 600; }
SidebarButton[active="true"] QLabel { color: @SIDEBAR_TEXT_ACTIVE@; font-size: 14px; font-weight: bold; }
QPushButton#sidebarLogout { background-color: @SIDEBAR_ACTIVE@; color: @SIDEBAR_TEXT_ACTIVE@; font-size: 14px; font-weight: 600; text-align: left; border: 1px solid rgba(255,255,255,0.55); border-radius: 8px; padding: 8px 12px; }
QPushButton#sidebarLogout:hover { background-color: @PRIMARY_SOFT@; border: 1px solid @PRIMARY_DARK@; }
QFrame#sidebarFooter { background-color: @SIDEBAR_BG@; border: none; border-top: 1px solid @BORDER_COLOR@; }
QComboBox#sidebarBranchCombo { background-color: @PRIMARY_SOFT@; color: @PRIMARY_DARK@; font-size: 13px; font-weight: 600; border: 1px solid @BORDER_COLOR@; border-radius: 8px; padding: 6px 28px 6px 12px; }
QComboBox#sidebarBranchCombo:hover, QComboBox#sidebarBranchCombo:on, QComboBox#sidebarBranchCombo:focus { background-color: @PRIMARY_LIGHT@; border: 1px solid @PRIMARY_COLOR@; }
QComboBox#sidebarBranchCombo::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 28px; border: none; background: transparent; }
QComboBox#sidebarBranchCombo::down-arrow { image: none; width: 0px; height: 0px; border: none; }
QComboBox#sidebarBranchCombo QAbstractItemView { background-color: @CARD_BG@; color: @TEXT_PRIMARY@; padding: 4px; border-radius: 8px; border: 1px solid @BORDER_COLOR@; outline: none; }
QComboBox#sidebarBranchCombo QAbstractItemView::item { min-height: 32px; padding: 6px 12px; }
QComboBox#sidebarBranchCombo QAbstractItemView::item:hover { background-color: @PRIMARY_LIGHT@; color: @TEXT_PRIMARY@; }
QComboBox#sidebarBranchCombo QAbstractItemView::item:selected { background-color: @PRIMARY_COLOR@; color: #FFFFFF; }
)");

// Where a style sheet does not reach (native popups, plain painting), the
// widget's palette carries the same background.
void set_background_palette(QWidget* widget, const QString& color, bool button_role = false) {
    QPalette palette = widget->palette();
    const QColor background(color);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    if (button_role)
        palette.setColor(QPalette::Button, background);
    widget->setPalette(palette);
}

// The campus selector paints its own arrow: a style sheet can only give it an image.
class BranchCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override {
        QComboBox::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Palette::current().PRIMARY_COLOR));
        // The arrow lies inside the 28 pixels that the sheet reserves for the drop-down. In a box
        // 200 wide and 38 high, right is 190 and top is 16, giving the corners (180,16), (190,16)
        // and (185,22).
        const qreal right = width() - 10;
        const qreal top = (height() - 6) / 2.0;
        const QPointF triangle[] = {{right - 10, top}, {right, top}, {right - 5, top + 6}};
        painter.drawPolygon(triangle, 3);
    }
};

void discard(QWidget* widget) {
    // Out of the tree at once, so no lookup by name finds the old build; the
    // object itself may still be on the call stack (a click that rebuilt the
    // menu), so it is deleted later.
    widget->hide();
    // Without a parent nothing else would free the widget, so the deleteLater below is what ends
    // its life, together with its children.
    widget->setParent(nullptr);
    widget->deleteLater();
}

}  // namespace

// ---------------------------------------------------------------------------

SidebarChevron::SidebarChevron(QWidget* parent) : QWidget(parent) {
    setFixedSize(14, 14);
    // Presses pass through to the section header, whose event filter does the toggling. The fixed
    // size also lets paintEvent use constant coordinates.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void SidebarChevron::set_expanded(bool expanded) {
    _expanded = expanded;
    update();
}

void SidebarChevron::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(
        QPen(QColor(Palette::current().SIDEBAR_TEXT), 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // Both strokes fit the 14 by 14 box: down runs (3,5), (7,9), (11,5) for an open section, right
    // runs (5,3), (9,7), (5,11) for a closed one.
    const QPointF down[] = {{3, 5}, {7, 9}, {11, 5}};
    const QPointF right[] = {{5, 3}, {9, 7}, {5, 11}};
    painter.drawPolyline(_expanded ? down : right, 3);
}

// ---------------------------------------------------------------------------

SidebarButton::SidebarButton(const QString& key, const QString& label, QWidget* parent)
    : QFrame(parent), _key(key) {
    // Gives each entry a name to look it up by, for example nav_centers for the key centers.
    setObjectName(QStringLiteral("nav_") + key);
    setFixedHeight(42);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground, true);
    setAttribute(Qt::WA_Hover, true);
    setAutoFillBackground(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 12, 0);
    row->setSpacing(12);
    _icon = new MenuIcon(icon_kind_for(key), Palette::current().SIDEBAR_TEXT, this);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    _label = new QLabel(label, this);
    _label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    row->addWidget(_label, 1, Qt::AlignVCenter);
    refresh_theme();
}

void SidebarButton::set_active(bool active) {
    // Skips the costly re-polish for unchanged buttons, which matters because Sidebar::set_active
    // calls this on the whole menu.
    if (_active == active)
        return;
    _active = active;
    refresh_theme();
}

void SidebarButton::refresh_theme() {
    const Palette& p = Palette::current();
    _icon->set_color(_active ? p.SIDEBAR_TEXT_ACTIVE : p.SIDEBAR_TEXT);
    const QString background = _active ? p.SIDEBAR_ACTIVE : p.SIDEBAR_BG;
    set_background_palette(this, background, true);
    // The `active` property selects the rules; they are only re-read on a polish.
    repolish_widget(this);
    // The label's colour and weight depend on its parent's property, so it is polished in its own
    // right after the button.
    repolish_widget(_label);
}

void SidebarButton::mousePressEvent(QMouseEvent* event) {
    // Accepted before the signal goes out, because a receiver may rebuild the menu and discard
    // this button. discard() defers the deletion, so the object survives until this handler has
    // returned.
    event->accept();
    emit clicked(_key);
}

// ---------------------------------------------------------------------------

SidebarSection::SidebarSection(const QString& group_id, const QString& title, QWidget* parent)
    : QFrame(parent), _group_id(group_id), _title(title) {
    setObjectName(QStringLiteral("sidebarSection"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(0);

    _header = new QWidget(this);
    _header->setObjectName(QStringLiteral("sidebarSectionHeader"));
    _header->setFixedHeight(36);
    _header->setCursor(Qt::PointingHandCursor);
    _header->setAttribute(Qt::WA_StyledBackground, true);
    _header->setAttribute(Qt::WA_Hover, true);
    auto* header_row = new QHBoxLayout(_header);
    header_row->setContentsMargins(12, 0, 10, 0);
    header_row->setSpacing(8);
    _title_label = new QLabel(title.toUpper(), _header);
    _title_label->setObjectName(QStringLiteral("sidebarSectionTitle"));
    QFont title_font = _title_label->font();
    title_font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    _title_label->setFont(title_font);
    _title_label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    header_row->addWidget(_title_label, 1, Qt::AlignVCenter);
    _chevron = new SidebarChevron(_header);
    header_row->addWidget(_chevron, 0, Qt::AlignVCenter);
    // The header is a plain QWidget without a click signal, so the section watches its events.
    // Title and chevron ignore the mouse, which makes the full header area react.
    _header->installEventFilter(this);
    layout->addWidget(_header);

    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("sidebarSectionBody"));
    _body_layout = new QVBoxLayout(_body);
    _body_layout->setContentsMargins(4, 2, 4, 2);
    _body_layout->setSpacing(1);
    // Sections start closed; _build_menu opens those remembered in _expanded_groups.
    _body->setVisible(false);
    layout->addWidget(_body);
}

// Body, chevron and the toggled signal change together here. A call with the current state emits
// nothing, so listeners hear only real changes.
void SidebarSection::set_expanded(bool expanded) {
    if (_expanded == expanded)
        return;
    _expanded = expanded;
    _body->setVisible(expanded);
    _chevron->set_expanded(expanded);
    emit toggled(_group_id, expanded);
}

void SidebarSection::add_item(SidebarButton* item) {
    // The button is created without a parent; from here the body owns it, and discarding the
    // section deletes it too. _items holds plain pointers for contains().
    item->setParent(_body);
    _body_layout->addWidget(item);
    _items.append(item);
}

bool SidebarSection::contains(const QString& key) const {
    return std::any_of(_items.begin(), _items.end(),
                       [&key](const SidebarButton* item) { return item->key() == key; });
}

bool SidebarSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _header && event->type() == QEvent::MouseButtonPress) {
        toggle();
        // Returning true stops the press here, so it does not travel on to the header or its
        // parents.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

Sidebar::Sidebar(AuthService& auth, QWidget* parent) : QWidget(parent), _auth(auth) {
    setObjectName(QStringLiteral("sidebarRoot"));
    setFixedWidth(WIDTH);
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("sidebarScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _menu = new QWidget(_scroll);
    _menu->setObjectName(QStringLiteral("sidebarMenu"));
    _menu->setAttribute(Qt::WA_StyledBackground, true);
    _menu_layout = new QVBoxLayout(_menu);
    _menu_layout->setContentsMargins(8, 10, 8, 10);
    _menu_layout->setSpacing(2);
    _scroll->setWidget(_menu);
    root->addWidget(_scroll, 1);

    _footer = new QFrame(this);
    _footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto* footer_layout = new QVBoxLayout(_footer);
    footer_layout->setContentsMargins(12, 10, 12, 12);
    footer_layout->setSpacing(8);
    _branch_combo = new BranchCombo(_footer);
    _branch_combo->setObjectName(QStringLiteral("sidebarBranchCombo"));
    _branch_combo->setMinimumHeight(38);
    _branch_combo->setCursor(Qt::PointingHandCursor);
    // The list's item rules only apply through a styled delegate.
    _branch_combo->setItemDelegate(new QStyledItemDelegate(_branch_combo));
    // Hidden by default; refresh_branch_selector shows it for users who may switch campus.
    _branch_combo->hide();
    footer_layout->addWidget(_branch_combo);
    // Log out sits below the scrolling menu, so a short screen never
    // scrolls it away or cuts it.
    _logout_button = new QPushButton(LOGOUT_TEXT, _footer);
    _logout_button->setObjectName(QStringLiteral("sidebarLogout"));
    _logout_button->setCursor(Qt::PointingHandCursor);
    _logout_button->setMinimumHeight(36);
    connect(_logout_button, &QPushButton::clicked, this, &Sidebar::logout_requested);
    footer_layout->addWidget(_logout_button);
    root->addWidget(_footer);
    connect(_branch_combo, &QComboBox::currentIndexChanged, this, &Sidebar::_on_branch_selected);

    // Must come after the footer exists: _build_menu ends in refresh_theme, which uses
    // _branch_combo without a null check.
    _build_menu();
    refresh_branch_selector();
}

QStringList Sidebar::_visible_keys() const {
    const std::optional<UserRole> role = _auth.get_role();
    // Comparing the optional directly makes a missing role count as not SUPER_ADMIN. That role
    // sees centers but not center_info, the others see center_info but not centers, and in both
    // cases the item's permission must be held as well.
    const bool operator_role = role == UserRole::SUPER_ADMIN;
    QStringList keys;
    for (const MenuItem& item : MENU_ITEMS) {
        if (operator_role && item.key == u"center_info")
            continue;
        if (!operator_role && item.key == u"centers")
            continue;
        if (!_auth.has_permission(item.permission))
            continue;
        keys << item.key;
    }
    return keys;
}

std::vector<Sidebar::Group> Sidebar::_grouped_keys() const {
    const QStringList visible = _visible_keys();
    // Groups follow MENU_GROUPS, and keys follow the order inside their group. Visible keys that
    // no group lists are gathered in the closing "other" group, so a new menu item cannot vanish
    // for lack of a group. Groups left without a visible key are dropped, which means no section
    // is ever empty.
    std::vector<Group> groups;
    QSet<QString> grouped;
    for (const MenuGroup& menu_group : MENU_GROUPS) {
        Group group{menu_group.id, menu_group.title, {}};
        for (const QString& key : menu_group.keys) {
            if (visible.contains(key)) {
                group.keys << key;
                grouped.insert(key);
            }
        }
        if (!group.keys.isEmpty())
            groups.push_back(std::move(group));
    }
    Group other{MENU_OTHER_GROUP_ID, MENU_OTHER_GROUP_TITLE, {}};
    for (const QString& key : visible)
        if (!grouped.contains(key))
            other.keys << key;
    if (!other.keys.isEmpty())
        groups.push_back(std::move(other));
    return groups;
}

void Sidebar::_clear_menu() {
    // takeAt hands over the layout item but not the widget in it, so the two are released
    // separately. The stretch at the end has no widget and only its item is deleted.
    while (QLayoutItem* item = _menu_layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            discard(widget);
        delete item;
    }
    // These tables hold plain pointers to widgets that discard() has just scheduled for deletion.
    // _expanded_groups is left alone so that the rebuilt menu can reopen the same groups.
    _buttons.clear();
    _sections.clear();
    _section_list.clear();
}

void Sidebar::_build_menu() {
    _clear_menu();
    const std::vector<Group> groups = _grouped_keys();

    // The group holding the active key is always opened. The first group opens only when no group
    // holds that key and none is remembered as open, so a first build without an active page still
    // shows some entries. Groups the user opened earlier stay open.
    const auto holding_active = std::find_if(groups.begin(), groups.end(),
                                             [this](const Group& g) { return g.keys.contains(_active_key); });
    if (holding_active != groups.end())
        _expanded_groups.insert(holding_active->id);
    else if (_expanded_groups.isEmpty() && !groups.empty())
        _expanded_groups.insert(groups.front().id);

    for (const Group& group : groups) {
        auto* section = new SidebarSection(group.id, group.title, _menu);
        for (const QString& key : group.keys) {
            // A key without a menu item still gets a button, labelled with the key itself.
            const MenuItem* item = find_menu_item(key);
            auto* button = new SidebarButton(key, item ? item->label : key);
            connect(button, &SidebarButton::clicked, this, [this](const QString& clicked_key) {
                // The highlight moves first, so receivers of menu_clicked find the sidebar already
                // showing the new page, and a rebuild they start picks up the new _active_key.
                set_active(clicked_key);
                emit menu_clicked(clicked_key);
            });
            button->set_active(key == _active_key);
            section->add_item(button);
            _buttons[key] = button;
        }
        // Done before the connect below, so restoring a section reports nothing back. From then on
        // toggled keeps _expanded_groups in step with what the user opens and closes.
        if (_expanded_groups.contains(group.id))
            section->set_expanded(true);
        connect(section, &SidebarSection::toggled, this, [this](const QString& group_id, bool expanded) {
            if (expanded)
                _expanded_groups.insert(group_id);
            else
                _expanded_groups.remove(group_id);
        });
        _menu_layout->addWidget(section);
        _sections[group.id] = section;
        _section_list.append(section);
    }

    _menu_layout->addStretch(1);

    refresh_theme();
}

// Moves the highlight and opens the section around it without emitting menu_clicked, so code can
// follow a page change without starting another. A key that has no button clears the highlight,
// yet is remembered and applies if a later rebuild offers it.
void Sidebar::set_active(const QString& key) {
    _active_key = key;
    for (const auto& [item_key, button] : _buttons)
        button->set_active(item_key == key);
    for (SidebarSection* section : _section_list) {
        if (section->contains(key)) {
            section->set_expanded(true);
            _expanded_groups.insert(section->group_id());
        }
    }
}

// Opens the section first, since a button in a closed body is hidden and cannot be scrolled to.
// The active key is not touched, and an unknown key does nothing.
void Sidebar::ensure_nav_visible(const QString& key) {
    const auto found = _buttons.find(key);
    if (found == _buttons.end())
        return;
    for (SidebarSection* section : _section_list) {
        if (section->contains(key)) {
            section->set_expanded(true);
            _expanded_groups.insert(section->group_id());
            break;
        }
    }
    _scroll->ensureWidgetVisible(found->second);
}

void Sidebar::refresh() {
    _build_menu();
    refresh_branch_selector();
}

void Sidebar::refresh_branch_selector() {
    // A missing role also fails this test. Hiding the combo additionally makes _on_branch_selected
    // ignore it.
    const bool offered = _auth.get_role() == UserRole::GROUP_ADMIN && _auth.is_multi_campus();
    if (!offered) {
        _branch_combo->hide();
        return;
    }
    // Clearing, filling and selecting would each change the index and run _on_branch_selected,
    // which would overwrite the very branch looked up below. The block lasts until the method
    // returns.
    const QSignalBlocker blocker(_branch_combo);
    _branch_combo->clear();
    _branch_combo->addItem(ALL_CAMPUSES_TEXT, QString());
    for (const Document& branch :
         BranchService().list_branches(ActorScope::from_user(_auth.current_user()))) {
        // A branch named "North" with code "N1" is listed as "North (N1)"; without a code the name
        // stands alone.
        QString text = branch[u"name"].text().trimmed();
        const QString code = branch[u"code"].text().trimmed();
        if (!code.isEmpty())
            text += QStringLiteral(" (") + code + u')';
        _branch_combo->addItem(text, branch[u"_id"].text());
    }
    const int selected = _branch_combo->findData(_auth.get_view_branch_id());
    // findData gives -1 for a branch that is no longer listed, and the selector then shows the
    // entry for all campuses.
    _branch_combo->setCurrentIndex(selected >= 0 ? selected : 0);
    _branch_combo->show();
}

void Sidebar::_on_branch_selected(int index) {
    // isVisibleTo asks whether the combo itself is hidden, not whether the sidebar is on screen
    // yet. The index is -1 when the list has no selection.
    if (!_branch_combo->isVisibleTo(this) || index < 0)
        return;
    // Stored before the signal, so listeners that reload their data already read the new branch.
    _auth.set_view_branch_id(_branch_combo->itemData(index).toString());
    emit branch_changed();
}

// Applies the live palette to the existing widgets without rebuilding them. It also runs at the
// end of each _build_menu, so new buttons and sections are covered.
void Sidebar::refresh_theme() {
    const Palette& p = Palette::current();
    setStyleSheet(themed(SIDEBAR_STYLE));
    set_background_palette(this, p.SIDEBAR_BG);
    set_background_palette(_scroll->viewport(), p.SIDEBAR_BG);
    set_background_palette(_menu, p.SIDEBAR_BG);

    QPalette combo_palette = _branch_combo->palette();
    combo_palette.setColor(QPalette::Button, QColor(p.PRIMARY_SOFT));
    for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText})
        combo_palette.setColor(role, QColor(p.PRIMARY_DARK));
    _branch_combo->setPalette(combo_palette);

    if (_logout_button) {
        _logout_button->setIcon(icon_qicon(QStringLiteral("logout"), ICON_BLUE, 18));
        _logout_button->setIconSize(QSize(18, 18));
    }
    // Icon colours and chevron strokes are set or painted in code, so a new style sheet alone
    // would leave them in the old colours.
    for (const auto& [key, button] : _buttons)
        button->refresh_theme();
    for (SidebarSection* section : _section_list)
        section->chevron()->update();
}

// Returns null when the user may not see the key. A pointer obtained here must not be kept across
// refresh(), which replaces the buttons.
SidebarButton* Sidebar::button(const QString& key) const {
    const auto found = _buttons.find(key);
    return found == _buttons.end() ? nullptr : found->second;
}

SidebarSection* Sidebar::section(const QString& group_id) const {
    const auto found = _sections.find(group_id);
    return found == _sections.end() ? nullptr : found->second;
}
