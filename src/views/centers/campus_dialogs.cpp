/*
 * Lets an operator manage a center's campuses and the accounts that administer them. The main
 * dialog lists each campus beside its administrator; its buttons open a small form or a question,
 * call the branch or user service, and reload the table when the service's result was good. Since
 * the table is refilled from the services and not patched, what it shows is the state at the last
 * reload. The actor given at construction is passed on with the service calls, so the services can
 * judge the role themselves. Resetting a password is one free function shared by the campus list
 * and the list of group administrators.
 */
#include "views/centers/campus_dialogs.h"

#include "views/centers/admin_account_dialogs.h"
#include "views/centers/center_form_kit.h"
#include "views/users/password_dialogs.h"
#include "views/view_helpers.h"
#include "views/view_texts.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString CAMPUS_RESULT_TITLE = QStringLiteral("Kết quả");
// The least width of the action column; _reload may widen it but does not go below it.
constexpr int CAMPUS_ACTION_WIDTH = 320;
constexpr int CAMPUS_ACTION_SLACK = 40;

// A missing `is_active` counts as active.
bool campus_is_active(const Document& doc) {
    // Null is treated like a missing field, so it takes a value that is present and falsy to mean
    // locked. The same test serves campuses and user accounts.
    const Value* value = doc.find(u"is_active");
    return !value || value->is_null() || value->truthy();
}

// Closing is wired to reject, as these dialogs have no result for the caller to read.
QPushButton* add_campus_close_row(QVBoxLayout* root, QDialog* dialog) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), dialog);
    style_outline_button(close);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(close);
    root->addLayout(row);
    return close;
}

}  // namespace

// Asks for a new password and sets it for the given account. Returns true only after the service
// reported success; a cancelled dialog gives false without a message, a refusal gives false after
// a warning.
bool reset_admin_password(QWidget* parent, UserService& users, const Document& account,
                          const UserActor& actor) {
    const QString username = account.value(u"username").text();
    ResetPasswordDialog dialog(username, parent);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return false;
    const ServiceResult result = users.change_password(id_of(account), dialog.get_password(), actor);
    if (!result.ok) {
        show_warning(parent, QStringLiteral("Lỗi"), result.message);
        return false;
    }
    // Repeats the user name so that the operator can pass on the right account together with the
    // new password.
    show_info(parent, SUCCESS_TITLE, result.message + QStringLiteral("\n\nTài khoản: ") + username);
    return true;
}

// ---- GroupAdminsDialog ------------------------------------------------------

GroupAdminsDialog::GroupAdminsDialog(const QString& center_name, const std::vector<Document>& admins,
                                     const UserActor& actor, QWidget* parent)
    : QDialog(parent), _actor(actor) {
    QVBoxLayout* root = start_center_form(this, QStringLiteral("Quản trị tổng"), 560, 12);
    auto* heading = new QLabel(QStringLiteral("Trung tâm: ") + center_name, this);
    heading->setStyleSheet(QStringLiteral("font-weight: 700;"));
    root->addWidget(heading);

    // With no administrators this line stands in for the list, and the loop below adds nothing.
    if (admins.empty())
        root->addWidget(new QLabel(QStringLiteral("Chưa có tài khoản Quản trị tổng."), this));
    for (const Document& admin : admins) {
        auto* row = new QHBoxLayout();
        QString text = QStringLiteral("• ") + admin.value(u"full_name").text() + QStringLiteral(" — ") +
                       admin.value(u"username").text();
        if (!campus_is_active(admin))
            text += QStringLiteral(" (khóa)");
        auto* label = new QLabel(text, this);
        // A QLabel guesses whether its text is rich text; plain format shows a name containing
        // tags exactly as it is written.
        label->setTextFormat(Qt::PlainText);
        row->addWidget(label, 1);
        auto* reset = new QPushButton(QStringLiteral("Cấp lại MK"), this);
        style_outline_button(reset);
        // Push buttons in a QDialog are auto-default, so without this the Enter key could start a
        // password reset.
        reset->setAutoDefault(false);
        // Copies the account into the handler, because the loop's reference is gone by the time
        // the button is clicked and the caller's list may be too.
        connect(reset, &QPushButton::clicked, this,
                [this, admin] { reset_admin_password(this, _users, admin, _actor); });
        row->addWidget(reset);
        _reset_buttons.push_back(reset);
        root->addLayout(row);
    }
    root->addStretch(1);
    add_campus_close_row(root, this);
}

// ---- CampusFormDialog -------------------------------------------------------

CampusFormDialog::CampusFormDialog(const Document* campus, QWidget* parent)
    : FormDialog(parent), _editing(campus != nullptr) {
    // Adding a campus reads from an empty document, so one set of rows serves both cases. It is a
    // named local because the reference below needs it to live until the fields are filled.
    const Document empty;
    const Document& source = campus ? *campus : empty;
    QVBoxLayout* root =
        start_center_form(this, _editing ? QStringLiteral("Sửa cơ sở") : QStringLiteral("Thêm cơ sở"), 460);
    auto* form = new QFormLayout();
    form->setSpacing(10);
    _name = add_form_text_row(form, QStringLiteral("Tên cơ sở *"), source.value(u"name").text());
    _code = add_form_text_row(form, QStringLiteral("Mã *"), source.value(u"code").text());
    // The code is fixed once a campus exists: it stays visible but cannot be typed into, and
    // get_data leaves it out.
    _code->setEnabled(!_editing);
    _address = add_form_text_row(form, QStringLiteral("Địa chỉ"), source.value(u"address").text());
    _phone = add_form_text_row(form, QStringLiteral("SĐT"), source.value(u"phone").text());
    root->addLayout(form);
    _save = add_form_footer(root, this, QStringLiteral("Lưu"));
    watch_unsaved_changes(_save);
    // Accepts without checks. SuperAdminCampusesDialog::add_campus tests the name and the code
    // itself; for an edit the answer is left to the branch service.
    connect(_save, &QPushButton::clicked, this, &QDialog::accept);
}

Document CampusFormDialog::get_data() const {
    Document data{
        {QStringLiteral("name"), _name->text().trimmed()},
        {QStringLiteral("address"), _address->text().trimmed()},
        {QStringLiteral("phone"), _phone->text().trimmed()},
    };
    // Included for a new campus only, so an update carries no code at all and cannot be read as a
    // request to change it.
    if (!_editing)
        data.set(QStringLiteral("code"), _code->text().trimmed());
    return data;
}

// ---- SuperAdminCampusesDialog -----------------------------------------------

SuperAdminCampusesDialog::SuperAdminCampusesDialog(const Document& center, const UserActor& actor,
                                                   QWidget* parent)
    : QDialog(parent), _center(center), _center_id(id_of(center)), _actor(actor) {
    const QString name = center.value(u"name").text();
    QVBoxLayout* root = start_center_form(this, QStringLiteral("Cơ sở — ") + name, 920, 12);
    setMinimumHeight(480);
    auto* header = new QHBoxLayout();
    auto* title = new QLabel(name, this);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 800;"));
    header->addWidget(title, 1);
    _add = new QPushButton(QStringLiteral("+ Thêm cơ sở"), this);
    style_primary_button(_add);
    // Keeps the Enter key from opening the form for a new campus.
    _add->setAutoDefault(false);
    connect(_add, &QPushButton::clicked, this, [this] { add_campus(); });
    header->addWidget(_add);
    root->addLayout(header);
    auto* note = new QLabel(
        QStringLiteral("Danh sách cơ sở của trung tâm. Các cơ sở ngang hàng, không phân chính / phụ."), this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::current().TEXT_SECONDARY));
    root->addWidget(note);

    _table = new QTableWidget(this);
    _table->setObjectName(QStringLiteral("campusesTable"));
    _table->setColumnCount(6);
    _table->setHorizontalHeaderLabels({QStringLiteral("Tên cơ sở"), QStringLiteral("Mã"),
                                       QStringLiteral("Địa chỉ"), QStringLiteral("Admin"),
                                       QStringLiteral("Trạng thái"), QStringLiteral("Thao tác")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    configure_balanced_table(_table,
                             {{0, QHeaderView::Stretch, {}},
                              {1, QHeaderView::Fixed, 80},
                              {2, QHeaderView::Stretch, {}, ColumnText::Free},
                              {3, QHeaderView::Stretch, {}},
                              {4, QHeaderView::Fixed, 120}},
                             {.action_col = 5, .action_width = CAMPUS_ACTION_WIDTH});
    root->addWidget(_table, 1);
    add_campus_close_row(root, this);
    // Comes last because it fills the table and sets a column width, so the table and its six
    // columns must exist.
    _reload();
}

// An actor without a role is passed on as STAFF, so a missing role does not turn into an
// operator's rights.
ActorScope SuperAdminCampusesDialog::_scope() const {
    // The operator acting for this center; the role is the signed-in one, so
    // the campus service still refuses anyone else.
    return ActorScope{_actor.actor_role.value_or(UserRole::STAFF), _center_id, {}, {}};
}

// Reads the campuses and their administrators again and builds the rows from scratch, joining the
// two lists by the administrator's branch id. Runs once at construction and then after each
// operation that changed something.
void SuperAdminCampusesDialog::_reload() {
    // Kept in a member because delete_campus looks at its size to protect the last campus.
    _campuses = _branches.list_branches(_scope());
    const std::vector<Document> admins = _users.list_branch_admins(_center_id);
    _table->setRowCount(0);
    _table->setRowCount(int(_campuses.size()));
    int action_width = CAMPUS_ACTION_WIDTH;
    for (int row = 0; row < int(_campuses.size()); ++row) {
        const Document& campus = _campuses[size_t(row)];
        std::optional<Document> admin;
        // The first account whose branch id matches is taken, and any further match is not shown.
        // If none matches, admin stays empty, which decides the text and the buttons below.
        for (const Document& account : admins)
            if (account.value(u"branch_id").text() == id_of(campus)) {
                admin = account;
                break;
            }
        QString admin_text = QStringLiteral("— Chưa có —");
        if (admin) {
            admin_text = admin->value(u"username").text();
            if (!campus_is_active(*admin))
                admin_text += QStringLiteral(" (khóa)");
        }
        const bool active = campus_is_active(campus);
        _table->setItem(row, 0, make_table_item(campus.value(u"name").text()));
        _table->setItem(row, 1, make_table_item(campus.value(u"code").text()));
        _table->setItem(row, 2, make_table_item(campus.value(u"address").text()));
        _table->setItem(row, 3, make_table_item(admin_text));
        _table->setItem(
            row, 4, make_table_item(active ? QStringLiteral("✅ Hoạt động") : QStringLiteral("🔒 Đã khóa")));

        // The handlers copy the campus. The reference points into _campuses, which a reload
        // replaces, and a handler may trigger that reload itself.
        QList<QPushButton*> leading{
            make_outline_action(QStringLiteral("Sửa"), [this, campus] { edit_campus(campus); })};
        // A campus with an administrator offers a password reset, one without offers to create the
        // account, so the row does not invite a second administrator.
        if (admin)
            leading << make_primary_action(
                QStringLiteral("Cấp lại mật khẩu"),
                [this, account = *admin] { reset_campus_admin_password(account); }, 150);
        else
            leading << make_primary_action(QStringLiteral("+ Admin"),
                                           [this, campus] { add_campus_admin(campus); });
        // These handlers also take a copy of the administrator, which may be empty, so that
        // locking or deleting a campus can carry the account along.
        const QList<QPushButton*> menu{
            make_outline_action(active ? QStringLiteral("Khóa") : QStringLiteral("Mở"),
                                [this, campus, admin] { toggle_campus(campus, admin); }),
            make_danger_action(QStringLiteral("Xóa"),
                               [this, campus, admin] { delete_campus(campus, admin); }),
        };
        QWidget* cell = make_action_widget(menu, {.leading = leading});
        // The styled bold texts come out wider than the hint before the cell
        // is shown; the slack keeps the buttons apart.
        action_width = std::max(action_width, cell->sizeHint().width() + CAMPUS_ACTION_SLACK);
        _table->setCellWidget(row, 5, cell);
        _table->setRowHeight(row, action_row_height(4));
    }
    // Set after the loop, when the width needed by all rows is known.
    _table->setColumnWidth(5, action_width);
}

// Asks for a new campus and creates it. The form closes before its content is checked, so after a
// refusal the operator has to open it again.
void SuperAdminCampusesDialog::add_campus() {
    CampusFormDialog form(nullptr, this);
    if (MessageBoxSeam::run(form) != QDialog::Accepted)
        return;
    const Document data = form.get_data();
    const QString name = data.value(u"name").text();
    const QString code = data.value(u"code").text();
    // The values arrive trimmed, so a name or code made of spaces is refused here too.
    if (name.isEmpty() || code.isEmpty()) {
        show_warning(this, QStringLiteral("Lỗi"), QStringLiteral("Nhập tên và mã cơ sở."));
        return;
    }
    const ServiceResult result = _branches.create_branch(_scope(), name, code, data.value(u"address").text(),
                                                         data.value(u"phone").text());
    // A reload is needed only if something changed; otherwise the table still matches what was
    // read.
    if (show_result(this, result, CAMPUS_RESULT_TITLE))
        _reload();
}

// Fills the form from the row's copy of the campus, which is as old as the last reload. The form's
// data goes to the service as the changes to make.
void SuperAdminCampusesDialog::edit_campus(const Document& campus) {
    CampusFormDialog form(&campus, this);
    if (MessageBoxSeam::run(form) != QDialog::Accepted)
        return;
    const ServiceResult result = _branches.update_branch(_scope(), id_of(campus), form.get_data());
    if (show_result(this, result, CAMPUS_RESULT_TITLE))
        _reload();
}

// Creates the account that administers this campus. The list handed to the form holds this one
// campus, so its drop-down is locked on it.
void SuperAdminCampusesDialog::add_campus_admin(const Document& campus) {
    AddBranchAdminDialog form(_center.value(u"name").text(), _center.value(u"code").text(), {campus}, this);
    if (MessageBoxSeam::run(form) != QDialog::Accepted)
        return;
    const AdminAccountData data = form.get_data();
    CreateUserOptions options;
    options.email = data.value(QStringLiteral("email"));
    // Taken from the campus of the row and not from the form's data. This id is what _reload later
    // matches to show the account beside its campus.
    options.branch_id = id_of(campus);
    const ServiceResult result = _users.create_user(
        data.value(QStringLiteral("username")), data.value(QStringLiteral("password")),
        data.value(QStringLiteral("full_name")), UserRole::CENTER_ADMIN, _center_id, options, _actor);
    if (show_result(this, result, SUCCESS_TITLE))
        _reload();
}

// The table shows no password, so it is not reloaded, and the outcome has already been shown by
// the shared function.
void SuperAdminCampusesDialog::reset_campus_admin_password(const Document& admin) {
    reset_admin_password(this, _users, admin, _actor);
}

// Locks an open campus or opens a locked one. The question and the new state both come from the
// state at the last reload, so the operator confirms what is then sent: for an active campus the
// question says "khóa" and the service is told false.
void SuperAdminCampusesDialog::toggle_campus(const Document& campus, const std::optional<Document>& admin) {
    const bool active = campus_is_active(campus);
    const QString question =
        QStringLiteral("Bạn có chắc muốn %1 cơ sở '%2'?")
            .arg(active ? QStringLiteral("khóa") : QStringLiteral("mở khóa"), campus.value(u"name").text());
    if (!confirm(this, QStringLiteral("Xác nhận"), question))
        return;
    // The campus goes first, and the account follows only on success. A refused change therefore
    // leaves the administrator's access as it was.
    const ServiceResult result = _branches.set_active(_scope(), id_of(campus), !active);
    // A locked campus's administrator may not sign in; unlocking lets them
    // back. The campus result is what the operator asked about, so the
    // account's own outcome is not shown.
    if (result.ok && admin)
        _users.set_active_state(id_of(*admin), !active, UserActor{.actor_role = _actor.actor_role});
    if (show_result(this, result, CAMPUS_RESULT_TITLE))
        _reload();
}

void SuperAdminCampusesDialog::delete_campus(const Document& campus, const std::optional<Document>& admin) {
    // Checked before the question, so nobody confirms a deletion that is then refused. The count
    // is that of the last reload.
    if (_campuses.size() <= 1) {
        show_warning(this, QStringLiteral("Lỗi"), QStringLiteral("Trung tâm phải còn ít nhất một cơ sở."));
        return;
    }
    if (!confirm_permanent_delete(this, QStringLiteral("cơ sở \"%1\"").arg(campus.value(u"name").text()),
                                  QStringLiteral("Cơ sở sẽ bị xóa. Admin cơ sở (nếu có) sẽ bị vô hiệu hóa.")))
        return;
    const ServiceResult result = _branches.delete_branch(_scope(), id_of(campus));
    // The account is disabled, not deleted, and only once the campus is gone; if the deletion is
    // refused, its administrator can go on working. The outcome for the account is not shown, as
    // in toggle_campus.
    if (result.ok && admin)
        _users.set_active_state(id_of(*admin), false, UserActor{.actor_role = _actor.actor_role});
    if (show_result(this, result, CAMPUS_RESULT_TITLE))
        _reload();
}
