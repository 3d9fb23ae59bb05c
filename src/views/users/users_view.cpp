/*
 * Shows the accounts the signed-in operator may see in one table, and runs the dialogs that
 * create, edit, lock, reset or delete them. A reload picks one of two layouts from the operator's
 * role, records it in _mode, fetches the accounts into a cached list and hands over to
 * _apply_filter, which selects rows from that cache and fills the table. Searching therefore never
 * fetches the accounts again. Row buttons carry their own copy of the account to a handler, which
 * asks the user, calls the service and, where the list may have changed, refreshes. The column
 * setup must run before the matching fill method, because both use fixed column numbers.
 */
#include "views/users/users_view.h"

#include "services/auth_service.h"
#include "services/branch_service.h"
#include "views/users/account_dialogs.h"
#include "views/users/password_dialogs.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>

namespace {

// Stands in the action column for accounts that offer no buttons. The colour is read from the
// current palette when the cell is built, so a later palette change shows only after the table is
// filled again.
QLabel* view_only_cell() {
    auto* view_only = new QLabel(QStringLiteral("Chỉ xem"));
    view_only->setStyleSheet(QStringLiteral("color: %1; padding: 4px; background: transparent;")
                                 .arg(Palette::current().TEXT_SECONDARY));
    return view_only;
}

const QString COUNT_UNIT = QStringLiteral("tài khoản");
constexpr int SUPER_ACTION_WIDTH = 280;
constexpr int CENTER_ACTION_WIDTH = 188;

// Nothing comes back when the stored text names no role. Code that decides on actions uses this
// form, while display code goes through shown_role and its STAFF fallback.
std::optional<UserRole> role_of(const Document& user) {
    return role_from_field(user.value(u"role"));
}

// A role text that names no role reads as STAFF.
UserRole shown_role(const Document& user) {
    return role_of(user).value_or(UserRole::STAFF);
}

// An account without the field counts as active; only a stored value that is falsy, such as false,
// marks it as locked. The status cell and the label of the toggle button both depend on this, so
// they agree.
bool user_is_active(const Document& user) {
    const Value* value = user.find(u"is_active");
    return !value || value->truthy();
}

// Gives an empty string when the account has no id, and the handlers pass that on to the service
// as it is.
QString user_id_text(const Document& user) {
    const Value* id = user.find(u"_id");
    return id ? id->text() : QString();
}

}  // namespace

// The first entry's empty value means no role filter. The other values are compared with the
// stored role text in _apply_filter, so they must match its spelling exactly; the labels are free
// to change.
const std::vector<UsersView::RoleFilter> UsersView::ROLE_FILTERS = {
    {QStringLiteral("Tất cả"), QString()},
    {QStringLiteral("Quản trị tổng"), QStringLiteral("GROUP_ADMIN")},
    {QStringLiteral("Admin cơ sở"), QStringLiteral("CENTER_OWNER")},
    {QStringLiteral("Admin cơ sở (legacy)"), QStringLiteral("CENTER_ADMIN")},
    {QStringLiteral("Quản lý chi nhánh"), QStringLiteral("BRANCH_MANAGER")},
    {QStringLiteral("Giáo viên"), QStringLiteral("TEACHER")},
    {QStringLiteral("Kế toán"), QStringLiteral("ACCOUNTANT")},
    {QStringLiteral("Nhân viên"), QStringLiteral("STAFF")},
};

UsersView::UsersView(AuthService& auth, QWidget* parent)
    : QWidget(parent),
      _auth(auth),
      _shell(this,
             {QStringLiteral("Quản lý tài khoản"),
              QStringLiteral("Tạo, sửa và phân quyền tài khoản đăng nhập — giao diện rõ ràng, dễ thao tác."),
              QStringLiteral("Hệ thống")}) {
    setObjectName(QStringLiteral("usersView"));
    _shell.set_panel_caption(QStringLiteral("Danh sách tài khoản"));

    _search = style_search_field(new QLineEdit(this), 280);
    _search->setPlaceholderText(QStringLiteral("Tìm theo tên, tài khoản, email, trung tâm..."));
    _shell.add_filter_widget(_search);
    _search_button = make_icon_tool_button(QStringLiteral("search"), QStringLiteral("Tìm kiếm"),
                                           [this] { _apply_filter(); }, {.tone = QStringLiteral("outline")});
    _search_button->setParent(this);
    _shell.add_filter_widget(_search_button);
    // Clearing the field does not filter by itself, because text changes are not connected, so the
    // filter is applied explicitly. The role choice is left as it is.
    _clear_button = make_icon_tool_button(QStringLiteral("close"), QStringLiteral("Xóa lọc"),
                                          [this] {
                                              _search->clear();
                                              _apply_filter();
                                          },
                                          {.tone = QStringLiteral("danger")});
    _clear_button->setParent(this);
    _shell.add_filter_widget(_clear_button);
    // Typing alone does not filter: only Enter and the search button do.
    connect(_search, &QLineEdit::returnPressed, this, [this] { _apply_filter(); });

    _role_filter = new QComboBox(this);
    _role_filter->setMinimumHeight(36);
    for (const RoleFilter& filter : ROLE_FILTERS)
        _role_filter->addItem(filter.label, filter.value);
    _role_filter->hide();
    // Connected after the entries are added: the first addItem on an empty combo box already
    // changes the current index and would otherwise trigger a filter run while the table does not
    // exist yet.
    connect(_role_filter, &QComboBox::currentIndexChanged, this, [this] { _apply_filter(); });
    _shell.add_action(_role_filter);
    _create_button = make_icon_tool_button(QStringLiteral("plus"), QStringLiteral("Tạo tài khoản"),
                                           [this] { _on_create(); }, {.tone = QStringLiteral("primary")});
    _create_button->setParent(this);
    _shell.add_action(_create_button);

    _table = new QTableWidget(this);
    _table->setObjectName(QStringLiteral("usersTable"));
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _shell.add_table(_table);

    // The function must be set before it is handed to the shell. refresh() calls through this
    // member instead of calling _reload directly, so both use the same entry point.
    _reload_method = [this] { _reload(); };
    _shell.enable_busy_refresh(_reload_method);
}

void UsersView::refresh() {
    _reload_method();
}

// Only a super administrator or a center owner gets a list; with no role, or any other one, the
// title, table and cached accounts stay as they were. In both branches _mode and the columns are
// set before the accounts are fetched and filtered, since _apply_filter chooses its list and fill
// method from _mode.
void UsersView::_reload() {
    const std::optional<UserRole> role = _auth.get_role();
    if (!role)
        return;
    if (*role == UserRole::SUPER_ADMIN) {
        _shell.set_title(QStringLiteral("Tất cả tài khoản"));
        _shell.set_subtitle(QStringLiteral("Cấp lại mật khẩu cho Admin cơ sở và Quản trị tổng"));
        _create_button->hide();
        _role_filter->show();
        _mode = role;
        _setup_super_table();
        _all_users = _service.list_all_users();
        _apply_filter();
    } else if (is_center_owner(role)) {
        _shell.set_title(QStringLiteral("Quản lý tài khoản"));
        _shell.set_subtitle(QStringLiteral("Giáo viên · Kế toán · Nhân viên"));
        _create_button->show();
        _role_filter->hide();
        _mode = role;
        _setup_center_table();
        _center_users = _service.list_manageable_users(role, _auth.get_center_id(), _actor().actor_branch_id);
        _apply_filter();
    }
}

// Clearing also removes the headers and cells of the other layout, as both share one table widget.
// Column 0 holds the center name, so the common cells start at column 1 and the actions land in
// column 6; _fill_super_table uses the same numbers.
void UsersView::_setup_super_table() {
    _table->clear();
    _table->setRowCount(0);
    _table->setColumnCount(7);
    _table->setHorizontalHeaderLabels({QStringLiteral("Trung tâm"), QStringLiteral("Họ tên"),
                                       QStringLiteral("Tên đăng nhập"), QStringLiteral("Vai trò"),
                                       QStringLiteral("Email"), QStringLiteral("Trạng thái"),
                                       QStringLiteral("Thao tác")});
    configure_balanced_table(
        _table,
        {{0, QHeaderView::Stretch, {}, ColumnText::Free},
         {1, QHeaderView::Stretch, {}},
         {2, QHeaderView::Interactive, 120},
         {3, QHeaderView::Interactive, 110},
         {4, QHeaderView::Stretch, {}},
         {5, QHeaderView::Fixed, 110}},
        {.action_col = 6, .action_width = SUPER_ACTION_WIDTH, .row_height = action_row_height(4)});
}

// Without the center column everything moves one place left: the common cells start at column 0
// and the actions sit in column 5.
void UsersView::_setup_center_table() {
    _table->clear();
    _table->setRowCount(0);
    _table->setColumnCount(6);
    _table->setHorizontalHeaderLabels({QStringLiteral("Họ tên"), QStringLiteral("Tên đăng nhập"),
                                       QStringLiteral("Vai trò"), QStringLiteral("Email"),
                                       QStringLiteral("Trạng thái"), QStringLiteral("Thao tác")});
    configure_balanced_table(
        _table,
        {{0, QHeaderView::Stretch, {}},
         {1, QHeaderView::Interactive, 120},
         {2, QHeaderView::Interactive, 110},
         {3, QHeaderView::Stretch, {}},
         {4, QHeaderView::Fixed, 110}},
        {.action_col = 5, .action_width = CENTER_ACTION_WIDTH, .row_height = action_row_height(4)});
    // Each owner refresh reads the campuses afresh.
    _branch_names.clear();
    // Reset together with the map, otherwise _ensure_branch_names would return early and leave
    // every assigned campus without a name.
    _branch_names_loaded = false;
}

// Fits the column to its content but keeps a lower bound. With a minimum of 120, content needing
// 80 gives 120, and content needing 160 keeps 160.
void UsersView::_fit_column(int column, int min_width) {
    _table->resizeColumnToContents(column);
    if (_table->columnWidth(column) < min_width)
        _table->setColumnWidth(column, min_width);
}

// Loads campus names on first need and keeps them for later rows and searches. _setup_center_table
// drops them again.
void UsersView::_ensure_branch_names() {
    if (_branch_names_loaded)
        return;
    // Set before the early return and the read, so an operator without a center, or a center
    // without campuses, is not looked up again for each row.
    _branch_names_loaded = true;
    _branch_names.clear();
    const ActorScope scope = ActorScope::from_user(_auth.current_user());
    // An operator without a center has no campuses to name.
    if (scope.center_id.isEmpty())
        return;
    for (const Document& branch : BranchService().list_branches(scope))
        _branch_names[branch.value(u"_id").text()] = branch.string(u"name");
}

// An account with no campus is answered before any names are loaded. A campus id that is not in
// the map gives a dash, which keeps it distinct from an account that has none.
QString UsersView::_campus_label(const Document& user) {
    const Value* branch = user.find(u"branch_id");
    if (!branch || !branch->truthy())
        return QStringLiteral("Chưa gán cơ sở");
    _ensure_branch_names();
    const auto it = _branch_names.find(branch->text());
    return it == _branch_names.end() ? QStringLiteral("—") : it->second;
}

// Joins what can be searched into one case-folded line, including the role label and campus name
// as displayed, not the raw ids. Name "An" and user name "AN01" give a text containing "an an01",
// so the keyword "An01" finds it once folded.
QString UsersView::_search_text(const Document& user) {
    QStringList parts;
    for (const QString& part :
         {user.string(u"_center_name"), user.string(u"full_name"), user.string(u"username"),
          user.string(u"email"), role_label(shown_role(user)), _campus_label(user)})
        if (!part.isEmpty())
            parts << part;
    return parts.join(u' ').toCaseFolded();
}

void UsersView::_apply_filter() {
    // Before the first successful reload there is no layout to fill, so an early Enter or button
    // press does nothing.
    if (!_mode)
        return;
    const QString keyword = _search->text().trimmed().toCaseFolded();
    std::vector<Document> rows;
    if (*_mode == UserRole::SUPER_ADMIN) {
        const QString wanted = _role_filter->currentData().toString();
        for (const Document& user : _all_users) {
            // Compares the raw role text, not shown_role, so an account whose role is not
            // recognised is not listed under STAFF although its cell reads that way.
            if (!wanted.isEmpty() && user.string(u"role") != wanted)
                continue;
            if (!keyword.isEmpty() && !_search_text(user).contains(keyword))
                continue;
            rows.push_back(user);
        }
        _fill_super_table(rows);
    } else {
        // The empty keyword is tested first, so a plain refresh lists everything without building
        // search texts, and thus without reading the campus names.
        for (const Document& user : _center_users)
            if (keyword.isEmpty() || _search_text(user).contains(keyword))
                rows.push_back(user);
        _fill_center_table(rows);
    }
    // Counts the rows shown, not the accounts loaded: 40 cached accounts with 3 matches give 3.
    _shell.set_result_count(qint64(rows.size()), COUNT_UNIT);
}

// Writes five neighbouring cells from first_column on, in the order both header lists use.
// Starting at 1 it fills columns 1 to 5, starting at 0 columns 0 to 4; a change of order here must
// be made in both setups.
void UsersView::_fill_common_cells(int row, int first_column, const Document& user) {
    _table->setItem(row, first_column, make_table_item(user.string(u"full_name")));
    _table->setItem(row, first_column + 1, make_table_item(user.string(u"username")));
    _table->setItem(row, first_column + 2, make_table_item(role_label(shown_role(user))));
    _table->setItem(row, first_column + 3, make_table_item(user.string(u"email")));
    _table->setItem(
        row, first_column + 4,
        make_table_item(user_is_active(user) ? QStringLiteral("✅ Hoạt động") : QStringLiteral("🔒 Đã khóa")));
}

void UsersView::_fill_super_table(const std::vector<Document>& rows) {
    // Going through zero rows discards the old items and button widgets, so no row keeps buttons
    // bound to an account from the previous result.
    _table->setRowCount(0);
    _table->setRowCount(int(rows.size()));
    int action_width = SUPER_ACTION_WIDTH;
    for (int row = 0; row < int(rows.size()); ++row) {
        const Document& user = rows[size_t(row)];
        _table->setItem(row, 0, make_table_item(user.string(u"_center_name")));
        _fill_common_cells(row, 1, user);
        const std::optional<UserRole> role = role_of(user);
        // Only accounts of center owners and group administrators get buttons here. A role that is
        // not recognised stays view only, because role_of yields nothing for it.
        if (role && (is_center_owner(role) || is_group_admin(role))) {
            int leading_width = 0;
            _table->setCellWidget(row, 6, _super_actions(user, leading_width));
            // The column takes the widest need of all rows but never less than the starting 280: a
            // row asking for 300 widens it to 300, one asking for 250 changes nothing.
            action_width = std::max(action_width, leading_width);
        } else {
            _table->setCellWidget(row, 6, view_only_cell());
        }
        _table->setRowHeight(row, action_row_height(4));
    }
    _table->setColumnWidth(6, action_width);
    _fit_column(2, 120);
    _fit_column(3, 110);
}

void UsersView::_fill_center_table(const std::vector<Document>& rows) {
    _table->setRowCount(0);
    _table->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        const Document& user = rows[size_t(row)];
        _fill_common_cells(row, 0, user);
        // An account the service would refuse every change to (a campus's
        // administrator looking at the group's) offers none.
        _table->setCellWidget(row, 5,
                              _service.can_manage(_actor(), user) ? _center_actions(user) : view_only_cell());
        _table->setRowHeight(row, action_row_height(4));
    }
    // The constant is a floor: a larger recommended width wins, a smaller one leaves 188.
    _table->setColumnWidth(5, std::max(CENTER_ACTION_WIDTH, recommended_action_width({})));
    _fit_column(1, 120);
    _fit_column(2, 110);
}

// Reports the space its leading reset button needs through leading_width, so the caller can size
// the shared column after seeing all rows. The callbacks capture the account by value because the
// filtered rows are local to _apply_filter and are gone by the time a button is pressed.
QWidget* UsersView::_super_actions(const Document& user, int& leading_width) {
    QPushButton* reset = make_primary_action(
        QStringLiteral("Cấp lại mật khẩu"), [this, user] { _on_reset_password(user); }, 148);
    QList<QPushButton*> menu{
        make_outline_action(QStringLiteral("Sửa"), [this, user] { _on_edit(user); }),
        make_outline_action(user_is_active(user) ? QStringLiteral("Vô hiệu") : QStringLiteral("Kích hoạt"),
                            [this, user] { _on_toggle_active(user); }),
        make_danger_action(QStringLiteral("Xóa"), [this, user] { _on_delete(user); }),
    };
    leading_width = recommended_leading_action_width({reset});
    return make_action_widget(menu, {.leading = {reset}});
}

// Offers the same four operations as _super_actions, but with none marked as leading, so no width
// is reported back.
QWidget* UsersView::_center_actions(const Document& user) {
    return make_action_widget({
        make_outline_action(QStringLiteral("Sửa"), [this, user] { _on_edit(user); }),
        make_outline_action(QStringLiteral("Mật khẩu"), [this, user] { _on_reset_password(user); }),
        make_outline_action(user_is_active(user) ? QStringLiteral("Vô hiệu") : QStringLiteral("Kích hoạt"),
                            [this, user] { _on_toggle_active(user); }),
        make_danger_action(QStringLiteral("Xóa"), [this, user] { _on_delete(user); }),
    });
}

UserActor UsersView::_actor() const {
    return user_actor_of(_auth);
}

// The role, center and actor are read when the button is pressed, not taken from the last reload.
// Without a center record the name is empty and the multi-campus option is off.
void UsersView::_on_create() {
    const std::optional<UserRole> role = _auth.get_role();
    if (!role)
        return;
    const std::optional<Document> center = _auth.get_center();
    const QString center_name = center ? center->string(u"name") : QString();
    const bool multi_campus = center && center->value(u"multi_campus").truthy();
    const UserActor actor = _actor();
    const ActorScope scope{*role, actor.actor_center_id, _auth.get_branch_id(), actor.actor_id};

    CreateUserDialog dialog(*role, actor.actor_center_id, center_name, scope, multi_campus, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const NewAccountData data = dialog.get_data();
    CreateUserOptions options;
    options.email = data.email;
    options.permissions = data.permissions;
    // A profile that was not chosen becomes an empty string, as the options carry plain text here.
    // The center id comes from the dialog's data, not from the actor.
    options.teacher_profile_id = data.teacher_profile_id.value_or(QString());
    options.staff_profile_id = data.staff_profile_id.value_or(QString());
    const ServiceResult result = _service.create_user(data.username, data.password, data.full_name, data.role,
                                                      data.center_id, options, actor);
    // A failed creation leaves the list alone; only a successful one reloads it.
    if (show_result(this, result, SUCCESS_TITLE))
        refresh();
}

// The dialog gets the account as it was when the row was built. Its data goes to the service
// unchanged, so the dialog alone decides which fields are updated.
void UsersView::_on_edit(const Document& user) {
    const std::optional<UserRole> role = _auth.get_role();
    if (!role)
        return;
    EditUserDialog dialog(user, *role, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const ServiceResult result = _service.update_user(user_id_text(user), dialog.get_data(), _actor());
    if (show_result(this, result, SUCCESS_TITLE))
        refresh();
}

void UsersView::_on_reset_password(const Document& user) {
    const QString username = user.string(u"username");
    ResetPasswordDialog dialog(username, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const ServiceResult result =
        _service.change_password(user_id_text(user), dialog.get_password(), _actor());
    if (!result.ok) {
        show_warning(this, ERROR_TITLE, result.message);
        return;
    }
    // Names the account and never repeats the password; nothing on the list changed.
    show_info(this, SUCCESS_TITLE, result.message + QStringLiteral("\n\nTài khoản: ") + username);
}

// One question covers both directions, since the request carries only the id and no wanted state.
// The reload afterwards renews the status cell and the button label.
void UsersView::_on_toggle_active(const Document& user) {
    const QString question =
        QStringLiteral("Bạn có chắc muốn thay đổi trạng thái tài khoản '%1'?").arg(user.string(u"username"));
    if (!confirm(this, QStringLiteral("Xác nhận"), question))
        return;
    const ServiceResult result = _service.toggle_active(user_id_text(user), _actor());
    if (show_result(this, result, SUCCESS_TITLE))
        refresh();
}

void UsersView::_on_delete(const Document& user) {
    const QString subject = QStringLiteral("tài khoản \"%1\"").arg(user.string(u"username"));
    if (!confirm_permanent_delete(this, subject,
                                  QStringLiteral("Tài khoản sẽ bị xóa vĩnh viễn khỏi hệ thống.")))
        return;
    const ServiceResult result = _service.delete_user(user_id_text(user), _actor());
    if (!result.ok) {
        show_warning(this, ERROR_TITLE, result.message);
        return;
    }
    // The message is shown before the reload, so the user confirms the result first and then sees
    // the row disappear.
    show_info(this, QStringLiteral("Kết quả"), result.message);
    refresh();
}
