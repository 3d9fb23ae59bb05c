/*
 * Runs a list of personnel profiles and the dialogs that change them, with texts, service, list
 * call and dialog makers all taken from the config. A reload fills _rows from the config's list
 * call, looks up the linked accounts, asks for the columns and then filters; the filter copies
 * matches into _shown, and drawing builds the table with its row buttons from that copy. Each
 * button starts a flow that asks the user, calls a service and reloads after a change, so the
 * table is not patched in place. Typing in the search field filters and redraws without loading
 * again.
 */
#include "views/personnel/personnel_page.h"

#include "access/permissions.h"
#include "services/auth_service.h"
#include "services/user_service.h"
#include "utils/search_text.h"
#include "views/users/account_dialogs.h"
#include "views/users/password_dialogs.h"
#include "views/view_texts.h"
#include "widgets/colored_item_delegate.h"
#include "widgets/message_box.h"
#include "widgets/table_kit.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <exception>

namespace {

// The action column's width before any row is drawn, and its floor afterwards: _draw() only widens
// it.
constexpr int PERSONNEL_ACTION_WIDTH = 150;

// The profile names an account; whether that account still exists is the
// account cache's question.
bool has_link(const Document& profile) {
    // A missing key, a null value and an empty text all mean that no account is linked.
    const Value* link = profile.find(u"user_id");
    return link && !link->is_null() && !link->text().isEmpty();
}

QString quoted_name(const Document& profile) {
    return u'"' + profile.value(u"full_name").text() + u'"';
}

}  // namespace

// The same text keys _accounts and is sent to the services, so a row and its account are matched
// through this function.
QString profile_id(const Document& profile) {
    return profile.value(u"_id").text();
}

// Only a stored boolean false makes a profile inactive. A value of another type, such as the
// number 0, still counts as active.
bool profile_active(const Document& profile) {
    const Value* value = profile.find(u"is_active");
    return !(value && value->is_bool() && !value->as_bool());
}

PersonnelPage::PersonnelPage(AuthService& auth, PersonnelPageConfig config, QWidget* parent)
    : QWidget(parent), _auth(auth), _shell(this, config.texts), _config(std::move(config)) {
    setObjectName(_config.object_name);
    _shell.set_panel_caption(_config.panel_caption);

    _search = style_search_field(new QLineEdit(this), _config.search_min_width);
    _search->setPlaceholderText(_config.search_placeholder);
    _shell.add_filter_widget(_search);
    _search_button = make_icon_tool_button(QStringLiteral("search"), QStringLiteral("Tìm kiếm"),
                                           [this] { _apply_filter(); }, {.tone = QStringLiteral("outline")});
    _search_button->setParent(this);
    _shell.add_filter_widget(_search_button);
    // The search runs over the loaded rows only, so it can follow every key.
    connect(_search, &QLineEdit::textChanged, this, [this] { _apply_filter(); });
    connect(_search, &QLineEdit::returnPressed, this, [this] { _apply_filter(); });

    // Without a tooltip no button is made and _export_button stays null, so users of
    // export_button() have to test it.
    if (!_config.export_tooltip.isEmpty()) {
        _export_button = make_icon_tool_button(QStringLiteral("download"), _config.export_tooltip,
                                               [this] { _on_export(); }, {.tone = QStringLiteral("outline")});
        _export_button->setParent(this);
        _shell.add_action(_export_button);
    }
    _create_button = make_icon_tool_button(QStringLiteral("plus"), _config.create_tooltip,
                                           [this] { _on_add(); }, {.tone = QStringLiteral("primary")});
    _create_button->setParent(this);
    if (!_config.create_object_name.isEmpty())
        _create_button->setObjectName(_config.create_object_name);
    _shell.add_action(_create_button);

    _table = new QTableWidget(this);
    _table->setObjectName(_config.object_name + QStringLiteral("Table"));
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells can't be edited in place; profiles change only through the dialogs and the services
    // behind them.
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setItemDelegate(new ColoredItemDelegate(_table));
    _shell.add_table(_table);

    // refresh() calls this stored function rather than _reload(), and the shell is given it here
    // for the loading cover. The flows therefore call refresh(); a direct _reload() would go round
    // the cover.
    _reload_method = [this] { _reload(); };
    _shell.enable_busy_refresh(_reload_method);
}

void PersonnelPage::refresh() {
    _reload_method();
}

// Built anew from the signed-in user on each call instead of being kept, so every service call
// carries the scope of that moment.
ActorScope PersonnelPage::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

UserActor PersonnelPage::_user_actor() const {
    return user_actor_of(_auth);
}

QString PersonnelPage::_user_full_name() const {
    const std::optional<Document> user = _auth.current_user();
    return user ? user->value(u"full_name").text() : QString();
}

// Null means either that the profile has no link or that its account was not found at the last
// reload. The pointer leads into _accounts, which the next reload clears, so copy the account
// before anything that can reload.
const LinkedAccount* PersonnelPage::_account_of(const Document& profile) const {
    const auto it = _accounts.find(profile_id(profile));
    return it == _accounts.end() ? nullptr : &it->second;
}

// Both conditions are needed: on a page without the read-only mode a group administrator keeps the
// editing buttons.
bool PersonnelPage::_read_only() const {
    return _config.read_only_mode && is_group_admin(_auth.get_role());
}

bool PersonnelPage::_may_manage_accounts() const {
    const std::optional<UserRole> role = _auth.get_role();
    return is_center_owner(role) || role == UserRole::BRANCH_MANAGER;
}

// A row may be older than the stored profile. When the service returns nothing for this actor, the
// copy that was passed in is used, so callers always get a document.
Document PersonnelPage::_fresh(const Document& profile) const {
    return _config.service->get_profile(_actor(), profile_id(profile)).value_or(profile);
}

// ---- loading and drawing --------------------------------------------------

void PersonnelPage::_reload() {
    const bool read_only = _read_only();
    // The role is asked at each reload, not once in the constructor, so the button follows the
    // user who is signed in at that time.
    _create_button->setVisible(!read_only);
    if (read_only) {
        _shell.set_title(_config.read_only_title);
        _shell.set_subtitle(_config.read_only_subtitle);
    }

    const ActorScope actor = _actor();
    _rows = _config.list(actor);
    // The extras and the accounts are filled before _columns() is asked and before any cell is
    // drawn, so a subclass can rely on both in its columns and their texts.
    _load_extras(actor);
    _accounts.clear();
    UserService users;
    for (const Document& profile : _rows) {
        if (!has_link(profile))
            continue;
        // One lookup per linked profile. A link whose account no longer exists leaves no entry, so
        // _account_of() answers null for it.
        const std::optional<Document> user = users.get_user_by_id(profile.value(u"user_id").text());
        if (!user)
            continue;
        const Value* active = user->find(u"is_active");
        // Keyed by the profile's id, not the user's, because rows are looked up by profile. An
        // account without is_active counts as active, as a profile does.
        _accounts[profile_id(profile)] = {.id = user->value(u"_id").text(),
                                          .username = user->value(u"username").text(),
                                          .full_name = user->value(u"full_name").text(),
                                          .active = !active || active->truthy(),
                                          .email = user->value(u"email").text(),
                                          .manageable = UserService().can_manage(_user_actor(), *user)};
    }

    _current_columns = _columns();
    // The action column comes after the data columns, so their count is its index: with five
    // columns they take 0 to 4, the actions take 5, and the table has six.
    const int action_col = int(_current_columns.size());
    // clear() drops items and headers but keeps the table's dimensions, so the row and column
    // counts are set separately.
    _table->clear();
    _table->setRowCount(0);
    _table->setColumnCount(action_col + 1);
    QStringList headers;
    std::vector<ColumnSpec> layout;
    for (int i = 0; i < action_col; ++i) {
        const PersonnelColumn& column = _current_columns[size_t(i)];
        headers << column.header;
        layout.push_back({i, column.mode, column.width});
    }
    headers << QStringLiteral("Thao tác");
    _table->setHorizontalHeaderLabels(headers);
    configure_balanced_table(_table, layout,
                             {.action_col = action_col, .action_width = PERSONNEL_ACTION_WIDTH});
    // Filtering again rather than drawing _rows directly keeps the typed search in force across a
    // reload.
    _apply_filter();
}

void PersonnelPage::_apply_filter() {
    // Nothing to filter before the first load.
    if (_current_columns.empty())
        return;
    // The keyword and the row's text go through the same folding, otherwise they could not be
    // compared. A keyword of blanks only trims to nothing and shows every row.
    const QString keyword = fold_case(_search->text().trimmed());
    _shown.clear();
    for (const Document& profile : _rows) {
        if (!keyword.isEmpty()) {
            QStringList parts;
            for (const QString& key : _config.search_fields)
                parts << profile.value(key).text();
            // The fields are joined by a space before the test, so one keyword may run across two
            // neighbouring fields: "Lan" and "0901" become "Lan 0901", which "Lan 09" matches.
            if (!fold_case(parts.join(u' ')).contains(keyword))
                continue;
        }
        _shown.push_back(profile);
    }
    _draw(_shown);
}

void PersonnelPage::_draw(const std::vector<Document>& rows) {
    const int action_col = int(_current_columns.size());
    // Going down to zero rows first discards the old cells together with their button widgets, so
    // nothing from the previous drawing stays behind.
    _table->setRowCount(0);
    _table->setRowCount(int(rows.size()));
    // Starts from the floor at every drawing and grows to the widest need of any row. With a
    // recommendation of 180 and a size hint of 196, the whole column becomes 196.
    int action_width = PERSONNEL_ACTION_WIDTH;
    for (int row = 0; row < int(rows.size()); ++row) {
        const Document& profile = rows[size_t(row)];
        const bool muted = !profile_active(profile);
        for (int column = 0; column < action_col; ++column) {
            const PersonnelColumn& shape = _current_columns[size_t(column)];
            QTableWidgetItem* item = make_table_item(shape.text(profile), muted);
            if (shape.centered)
                item->setTextAlignment(Qt::AlignCenter);
            // The table takes ownership of the item here, as it does of the button widget set
            // below.
            _table->setItem(row, column, item);
        }
        QWidget* actions = _row_actions(profile);
        _table->setCellWidget(row, action_col, actions);
        // A drop-down needs more room than a single button: the kit's
        // recommendation, or what it asks for under the table's style sheet.
        if (actions->findChild<QToolButton*>(DATA_MENU_BUTTON_NAME)) {
            // The style sheet has to be applied before sizeHint() is read, or the hint would be
            // measured without its paddings and fonts.
            actions->ensurePolished();
            action_width =
                std::max({action_width, recommended_action_width({}), actions->sizeHint().width()});
        }
        _table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }
    _table->setColumnWidth(action_col, action_width);
    // A fixed width is a floor: a phone number or a user name longer than the
    // column was drawn for is shown whole.
    for (int column = 0; column < action_col; ++column) {
        const PersonnelColumn& shape = _current_columns[size_t(column)];
        // Columns in other resize modes keep their layout, and with no rows there is no content to
        // measure.
        if (shape.mode != QHeaderView::Fixed || !shape.width || rows.empty())
            continue;
        // Resizing to the contents may also shrink the column, so the larger of the two widths is
        // set afterwards: a floor of 110 with contents of 134 gives 134, with contents of 80 it
        // stays 110.
        _table->resizeColumnToContents(column);
        _table->setColumnWidth(column, std::max(*shape.width, _table->columnWidth(column)));
    }
    // Counts the rows that passed the search, not all the loaded ones.
    _shell.set_result_count(qint64(rows.size()), _config.noun);
}

// The button handlers capture the profile by value, because _rows and _shown are replaced by a
// reload or a new search while the buttons and their flows may still be in use.
QWidget* PersonnelPage::_row_actions(const Document& profile) {
    QList<QPushButton*> buttons{
        make_outline_action(QStringLiteral("Xem"), [this, profile] { _on_view(profile); })};
    if (!_read_only())
        buttons << make_outline_action(QStringLiteral("Sửa"), [this, profile] { _on_edit(profile); });
    if (_may_manage_accounts()) {
        // An accountant's account on her staff profile is past a campus
        // manager's rights: its password is not offered to one.
        if (const LinkedAccount* account = _account_of(profile)) {
            if (account->manageable)
                buttons << make_outline_action(QStringLiteral("Mật khẩu"),
                                               [this, profile] { _on_reset_password(profile); });
        } else {
            buttons << make_outline_action(QStringLiteral("Tạo tài khoản"),
                                           [this, profile] { _on_make_login(profile); });
        }
    }
    if (!_read_only()) {
        // The label uses the same test as _on_toggle(), so the button that says "Vô hiệu" is the
        // one that asks before acting.
        buttons << make_outline_action(
            profile_active(profile) ? QStringLiteral("Vô hiệu") : QStringLiteral("Kích hoạt"),
            [this, profile] { _on_toggle(profile); });
        buttons << make_danger_action(QStringLiteral("Xóa"), [this, profile] { _on_delete(profile); });
    }
    return make_action_widget(buttons);
}

// ---- flows ----------------------------------------------------------------

std::optional<PersonnelFormData> PersonnelPage::_run_form(PersonnelEditDialog& dialog) {
    // The dialog keeps what was typed, so a refused form opens again as it was.
    while (MessageBoxSeam::run(dialog) == QDialog::Accepted) {
        PersonnelFormData data = dialog.get_data();
        // Only emptiness is checked here; other rules are left to the service. With no required
        // fields configured, all_of is true and every form passes.
        const bool complete =
            std::all_of(_config.required_fields.begin(), _config.required_fields.end(),
                        [&data](const QString& key) { return !data.fields.value(key).text().isEmpty(); });
        if (complete)
            return data;
        show_warning(this, ERROR_TITLE, _config.missing_fields_message);
    }
    // Reached when the user closes the dialog without accepting; callers take it as a cancel and
    // leave everything unchanged.
    return std::nullopt;
}

void PersonnelPage::_on_add() {
    const std::unique_ptr<PersonnelEditDialog> dialog = _config.edit_dialog(std::nullopt, this);
    const std::optional<PersonnelFormData> form = _run_form(*dialog);
    if (!form)
        return;
    const ActorScope actor = _actor();
    const ServiceResult created = _config.service->create_profile(actor, form->fields);
    if (!created.ok) {
        show_warning(this, ERROR_TITLE, created.message);
        return;
    }
    const QString new_id = created.id.value_or(QString());
    // Files can be attached only after the profile exists, since they are stored under its new id.
    // A failed upload is reported but does not end the flow: the profile is already created.
    if (!form->pending_uploads.empty()) {
        const ServiceResult uploaded =
            _config.service->attach_checklist_files(actor, new_id, form->pending_uploads, _user_full_name());
        if (!uploaded.ok)
            show_warning(this, QStringLiteral("Hồ sơ"), uploaded.message);
    }
    if (!_may_manage_accounts()) {
        refresh();
        return;
    }
    const QString question = u"Đã tạo hồ sơ " + _config.noun + u' ' + quoted_name(form->fields) +
                             u".\nBạn có muốn tạo luôn tài khoản đăng nhập cho " + _config.noun +
                             u" này không?";
    if (!confirm(this, QStringLiteral("Tạo tài khoản đăng nhập?"), question, {.default_yes = true})) {
        refresh();
        return;
    }
    // _rows still holds the list from before the creation, so the profile is looked up in a new
    // list call. It is copied out, which keeps it usable after the refresh below.
    std::optional<Document> added;
    for (const Document& profile : _config.list(_actor()))
        if (profile_id(profile) == new_id)
            added = profile;
    refresh();
    if (added && !has_link(*added))
        _on_make_login(*added);
    else
        show_info(this, QStringLiteral("Thông báo"),
                  QStringLiteral("Hồ sơ này đã có tài khoản hoặc không tìm thấy để liên kết."));
}

void PersonnelPage::_on_edit(const Document& profile) {
    const std::unique_ptr<PersonnelEditDialog> dialog = _config.edit_dialog(profile, this);
    const std::optional<PersonnelFormData> form = _run_form(*dialog);
    if (!form)
        return;
    const ActorScope actor = _actor();
    const QString id = profile_id(profile);
    const ServiceResult saved = _config.service->update_profile(actor, id, form->fields);
    // Files are sent only once the fields are saved. A refused save skips this block and is
    // reported by show_result() below.
    if (saved.ok && !form->pending_uploads.empty()) {
        const ServiceResult uploaded =
            _config.service->attach_checklist_files(actor, id, form->pending_uploads, _user_full_name());
        if (!uploaded.ok) {
            show_warning(this, QStringLiteral("Hồ sơ"), uploaded.message);
            // The profile itself was saved: the list must show it.
            refresh();
            return;
        }
    }
    if (show_result(this, saved, RESULT_TITLE))
        refresh();
}

void PersonnelPage::_on_view(const Document& profile) {
    // Shows the stored profile rather than the row's copy. Viewing changes nothing, so no reload
    // follows.
    const std::unique_ptr<QDialog> dialog = _config.view_dialog(_fresh(profile), this);
    MessageBoxSeam::run(*dialog);
}

void PersonnelPage::_on_toggle(const Document& profile) {
    // Only switching off asks first, because it can take the linked login with it; switching on
    // goes straight to the service.
    if (profile_active(profile)) {
        QString question = u"Vô hiệu hóa hồ sơ " + _config.noun + u' ' + quoted_name(profile) + u'?';
        if (has_link(profile))
            question += QStringLiteral("\nTài khoản đăng nhập liên kết cũng sẽ bị vô hiệu hóa.");
        if (!confirm(this, QStringLiteral("Xác nhận"), question))
            return;
    }
    const ServiceResult result = _config.service->toggle_active(_actor(), profile_id(profile));
    if (show_result(this, result, RESULT_TITLE))
        refresh();
}

void PersonnelPage::_on_delete(const Document& profile) {
    QString details = QStringLiteral("Hồ sơ, checklist và liên kết tài khoản sẽ bị xóa.");
    if (has_link(profile))
        details += QStringLiteral("\nTài khoản đăng nhập liên kết cũng sẽ bị xóa.");
    if (!confirm_permanent_delete(this, _config.noun + u' ' + quoted_name(profile), details))
        return;
    const ServiceResult result = _config.service->delete_profile(_actor(), profile_id(profile));
    if (show_result(this, result, RESULT_TITLE))
        refresh();
}

void PersonnelPage::_on_make_login(const Document& profile) {
    // Read again because a login may have been made since the row was loaded. If so, the flow
    // stops and reloads the outdated list instead of offering a second account.
    const Document current = _fresh(profile);
    if (has_link(current)) {
        show_info(this, QStringLiteral("Thông báo"),
                  u"Hồ sơ " + quoted_name(current) + u" đã có tài khoản đăng nhập.");
        refresh();
        return;
    }
    // The roles whose accounts this kind of profile holds and the user may
    // create: a staff profile holds a staff member's or an accountant's.
    QList<UserRole> roles;
    const std::optional<UserRole> actor_role = _auth.get_role();
    // The page's own role is tried first, then the accountant's, and a role is kept only if it
    // passes every test. A teachers page drops ACCOUNTANT for its different kind of profile. With
    // nobody signed in, the list stays empty.
    for (const UserRole role : {_config.account_role, UserRole::ACCOUNTANT})
        if (account_profile_of(role) == account_profile_of(_config.account_role) && actor_role &&
            can_create_role(*actor_role, role) && !roles.contains(role))
            roles << role;
    CreateAccountFromProfileDialog dialog(current, _config.account_role, _actor().center_id, this, roles);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const NewAccountData data = dialog.get_data();
    CreateUserOptions options;
    options.email = data.email;
    options.permissions = data.permissions;
    // The role chosen in the dialog decides which link is set, and exactly one of the two ids is
    // filled.
    if (account_profile_of(data.role) == AccountProfile::Teacher)
        options.teacher_profile_id = profile_id(current);
    else
        options.staff_profile_id = profile_id(current);
    ServiceResult result;
    // A refusal comes back as a result with a message, while a thrown error is caught here so that
    // it does not leave the button's handler; that path ends without a reload.
    try {
        result = UserService().create_user(data.username, data.password, data.full_name, data.role,
                                           data.center_id, options, _user_actor());
    } catch (const std::exception& error) {
        show_warning(this, ERROR_TITLE, u"Không thể tạo tài khoản: " + QString::fromUtf8(error.what()));
        return;
    }
    if (result.ok)
        show_info(this, QStringLiteral("Tạo tài khoản thành công"),
                  result.message + u"\nTên đăng nhập: " + data.username);
    else
        show_warning(this, ERROR_TITLE, result.message);
    // Runs after a refusal too, so the row shows the account's state as it is now.
    refresh();
}

void PersonnelPage::_on_reset_password(const Document& profile) {
    const LinkedAccount* cached = _account_of(profile);
    if (!cached) {
        show_warning(this, ERROR_TITLE, QStringLiteral("Không tìm thấy tài khoản liên kết."));
        return;
    }
    // A reload replaces the cache while the dialog is open.
    const LinkedAccount account = *cached;
    ResetPasswordDialog dialog(account.username, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    // Uses the copied id, so the password goes to the account named in the dialog even if the
    // cache has changed meanwhile.
    const ServiceResult result =
        UserService().change_password(account.id, dialog.get_password(), _user_actor());
    if (show_result(this, result, RESULT_TITLE, RESULT_TITLE))
        refresh();
}
