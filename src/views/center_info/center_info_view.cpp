/*
 * Shows and edits one center's own record through a form and a working list of bank accounts. The
 * constructor builds empty widgets, and refresh loads the center into them and then takes a
 * snapshot of the form. The row operations change the working list in memory and rebuild the
 * table, while save checks, cleans and writes the whole form in one update and renews the
 * snapshot. Comparing the current form with that snapshot is how unsaved changes are found, so it
 * has to be taken after the fields and the list are in place.
 */
#include "views/center_info/center_info_view.h"

#include "services/auth_service.h"
#include "views/center_info/bank_account_dialog.h"
#include "views/centers/center_form_kit.h"
#include "views/view_texts.h"
#include "widgets/file_picker.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"
#include "widgets/unsaved_changes.h"

#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Builds the first table column: a label "TK chính" at bank "B" gives "TK chính — B", no label
// gives just "B", and with neither a lone dash keeps the cell from looking blank.
QString account_title(const BankAccount& account) {
    const QString label = account.label.trimmed();
    const QString bank = account.bank_name.trimmed();
    if (!label.isEmpty())
        return label + QStringLiteral(" — ") + bank;
    return bank.isEmpty() ? QStringLiteral("—") : bank;
}

// Used for the snapshot as well as for the stored record, so both hold the accounts in the same
// form and order.
Array to_array(const std::vector<BankAccount>& accounts) {
    Array list;
    for (const BankAccount& account : accounts)
        list.push_back(account.to_document());
    return list;
}

}  // namespace

CenterInfoView::CenterInfoView(AuthService& auth, QWidget* parent) : QWidget(parent), _auth(auth) {
    setObjectName(QStringLiteral("pageContainer"));
    const Palette& palette = Palette::current();
    QVBoxLayout* footer_layout = nullptr;
    // The call also hands back the footer's layout through its second argument; the save button is
    // put there further down, outside the form's body.
    QVBoxLayout* body = build_scrolling_frame(this, footer_layout);
    QWidget* content = body->parentWidget();
    auto* title = new QLabel(QStringLiteral("Thông tin cơ sở"), content);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 800;"));
    body->addWidget(title);
    auto* subtitle =
        new QLabel(QStringLiteral("Cập nhật tên cơ sở, địa chỉ, MST, logo và danh sách tài khoản ngân "
                                  "hàng dùng tạo QR chuyển khoản."),
                   content);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(palette.TEXT_SECONDARY));
    body->addWidget(subtitle);

    QFormLayout* basics = add_form_group(body, QStringLiteral("Thông tin cơ bản"));
    _name = new QLineEdit(content);
    _address = new QLineEdit(content);
    _tax_code = new QLineEdit(content);
    _tax_code->setPlaceholderText(QStringLiteral("Mã số thuế"));
    basics->addRow(QStringLiteral("Cơ sở dạy học *"), _name);
    basics->addRow(QStringLiteral("Địa chỉ"), _address);
    basics->addRow(QStringLiteral("MST"), _tax_code);

    auto* bank_group = new QGroupBox(QStringLiteral("Tài khoản ngân hàng (QR chuyển khoản)"), content);
    auto* bank_layout = new QVBoxLayout(bank_group);
    auto* hint =
        new QLabel(QStringLiteral("Một trung tâm có thể có nhiều tài khoản. Khi tạo học phí sẽ chọn tài "
                                  "khoản nhận; có thể đổi lại theo từng lớp sau khi tạo."),
                   bank_group);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(palette.TEXT_SECONDARY));
    bank_layout->addWidget(hint);
    auto* add_row = new QHBoxLayout();
    _add = new QPushButton(QStringLiteral("Thêm tài khoản"), bank_group);
    style_outline_button(_add, 140);
    connect(_add, &QPushButton::clicked, this, [this] { add_account(); });
    add_row->addWidget(_add);
    add_row->addStretch(1);
    bank_layout->addLayout(add_row);
    _table = new QTableWidget(0, 5, bank_group);
    _table->setObjectName(QStringLiteral("bankAccountsTable"));
    _table->setHorizontalHeaderLabels({QStringLiteral("Nhãn / Ngân hàng"), QStringLiteral("Số TK"),
                                       QStringLiteral("Chủ thể"), QStringLiteral("Mặc định"),
                                       QStringLiteral("Thao tác")});
    // Cells are for display; an account changes through the dialog or the row's buttons.
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    configure_balanced_table(_table,
                             {{0, QHeaderView::Stretch, {}},
                              {1, QHeaderView::Fixed, 140},
                              {2, QHeaderView::Stretch, {}},
                              {3, QHeaderView::Fixed, 90}},
                             {.action_col = 4, .action_width = 220});
    _table->setMinimumHeight(180);
    bank_layout->addWidget(_table);
    body->addWidget(bank_group);

    QFormLayout* logo_form = add_form_group(body, QStringLiteral("Logo"));
    _logo = new FilePickerWidget(QStringLiteral("Chọn logo"),
                                 QStringLiteral("Ảnh (*.png *.jpg *.jpeg *.webp)"), true, content);
    logo_form->addRow(QStringLiteral("Logo"), _logo);
    body->addStretch(1);

    // Created without a parent: adding it to the footer layout gives it one, and with that an
    // owner.
    _save = new QPushButton(QStringLiteral("Lưu thông tin"));
    style_primary_button(_save, 160);
    _save->setMinimumHeight(40);
    connect(_save, &QPushButton::clicked, this, [this] { save(); });
    footer_layout->addWidget(_save, 0, Qt::AlignRight);

    // The role is read once here for the fixed widgets. _rebuild_table and save ask for it again
    // when they run.
    const bool editable = _can_edit();
    for (QLineEdit* field : {_name, _address, _tax_code})
        field->setReadOnly(!editable);
    _logo->setEnabled(editable);
    _add->setVisible(editable);
    _save->setVisible(editable);
}

// Reads the role from the session at each call, so the answer follows the account signed in at
// that moment.
bool CenterInfoView::_can_edit() const {
    return is_center_owner(_auth.get_role());
}

// Overwrites the fields and the working list with the stored values, so edits not yet saved are
// lost; confirm_leave relies on this to drop them. Without a center id, or when the center is not
// found, it returns before touching the form or the snapshot.
void CenterInfoView::refresh() {
    const QString center_id = _auth.get_center_id();
    if (center_id.isEmpty())
        return;
    const std::optional<Document> center = _centers.get_center(center_id);
    if (!center)
        return;
    _name->setText(center->value(u"name").text());
    _address->setText(center->value(u"address").text());
    _tax_code->setText(center->value(u"tax_code").text());
    // The list has to be replaced before the table is rebuilt, because the rows and their buttons
    // are made from it.
    _accounts = list_bank_accounts(center);
    _rebuild_table();
    const QString logo = center->value(u"logo_path").text().trimmed();
    if (!logo.isEmpty())
        _logo->set_file_path(logo);
    // Taken last and read back from the form, not from the loaded center. Trimming or normalizing
    // done on the way in therefore does not show up as a change by the user.
    _stored_state = _form_state();
}

// Text is trimmed as it is in save, so a space typed after the name does not count as a change.
// The accounts come from the working list, which makes an added, edited or removed account count
// even before anything is written.
Document CenterInfoView::_form_state() const {
    return Document{
        {QStringLiteral("name"), _name->text().trimmed()},
        {QStringLiteral("address"), _address->text().trimmed()},
        {QStringLiteral("tax_code"), _tax_code->text().trimmed()},
        {QStringLiteral("bank_accounts"), to_array(_accounts)},
        {QStringLiteral("logo"), _logo->file_path().trimmed()},
    };
}

// Roles that may not edit are answered with false at once, and the form is compared only when
// there is a snapshot to compare it with.
bool CenterInfoView::has_unsaved_changes() const {
    // A page that never loaded a center has nothing to lose.
    return _can_edit() && !_stored_state.empty() && _form_state() != _stored_state;
}

// Hands over both ways out as callbacks: save, whose result tells whether everything was stored,
// and refresh, which puts the stored values back. The button text is taken from the page's own
// save button so that both read the same.
bool CenterInfoView::confirm_leave() {
    // Dropped: the page shows the stored values again when it is next opened.
    return confirm_leaving_changes(
        this, has_unsaved_changes(),
        QStringLiteral("Thông tin cơ sở có thay đổi chưa được lưu (tài khoản ngân hàng, tên, địa chỉ, MST "
                       "hoặc logo). Lưu lại trước khi rời trang?"),
        _save->text(), [this] { return save(); }, [this] { refresh(); });
}

// Must run after each change to the working list. The buttons remember their row number, not the
// account: after removing the first of three accounts, an old button for row 2 would point past
// the end of the list.
void CenterInfoView::_rebuild_table() {
    const bool editable = _can_edit();
    // Going through zero rows clears the old items and action cells before the new ones are set.
    _table->setRowCount(0);
    _table->setRowCount(int(_accounts.size()));
    for (int row = 0; row < int(_accounts.size()); ++row) {
        const BankAccount& account = _accounts[size_t(row)];
        _table->setItem(row, 0, make_table_item(account_title(account)));
        _table->setItem(row, 1, make_table_item(account.account_number));
        _table->setItem(row, 2, make_table_item(account.account_holder));
        _table->setItem(row, 3, make_table_item(account.is_default ? QStringLiteral("Có") : QString()));
        QList<QPushButton*> actions;
        if (editable) {
            actions << make_outline_action(QStringLiteral("Sửa"), [this, row] { edit_account(row); });
            // The account that is already the default gets no button to make it so.
            if (!account.is_default)
                actions << make_outline_action(QStringLiteral("Mặc định"),
                                               [this, row] { make_default(row); });
            actions << make_danger_action(QStringLiteral("Xóa"), [this, row] { remove_account(row); });
        }
        _table->setCellWidget(row, 4, make_action_widget(actions));
        _table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }
}

// Changes the working list only; nothing is stored until save. A cancelled dialog, or an entry
// that normalize_bank_account turns down, leaves the list as it was.
void CenterInfoView::add_account() {
    BankAccountDialog dialog(std::nullopt, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    std::optional<BankAccount> account = normalize_bank_account(dialog.get_account());
    if (!account)
        return;
    // The first account in an empty list becomes the default, and later ones do not. This
    // overrides whatever flag came out of the dialog.
    account->is_default = _accounts.empty();
    _accounts.push_back(*account);
    _rebuild_table();
}

// Replaces the account in place, so its position in the list and its default flag stay the same.
// An index outside the list is ignored.
void CenterInfoView::edit_account(int row) {
    if (row < 0 || row >= int(_accounts.size()))
        return;
    BankAccountDialog dialog(_accounts[size_t(row)], this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    std::optional<BankAccount> account = normalize_bank_account(dialog.get_account());
    if (!account)
        return;
    // A reference into the list: the old flag and id have to be read before the assignment below
    // overwrites them.
    const BankAccount& current = _accounts[size_t(row)];
    account->is_default = current.is_default;
    // Keeps the account's identity across an edit. An account without an id takes the one that
    // normalizing produced, if there is one.
    if (!current.id.trimmed().isEmpty())
        account->id = current.id;
    _accounts[size_t(row)] = *account;
    _rebuild_table();
}

// Sets the flag on one account and clears it on the others in the same pass: for row 1 of three
// accounts the flags become false, true, false.
void CenterInfoView::make_default(int row) {
    if (row < 0 || row >= int(_accounts.size()))
        return;
    for (int i = 0; i < int(_accounts.size()); ++i)
        _accounts[size_t(i)].is_default = i == row;
    _rebuild_table();
}

void CenterInfoView::remove_account(int row) {
    if (row < 0 || row >= int(_accounts.size()))
        return;
    // Read before the erase, after which this index belongs to the next account or to none.
    const bool was_default = _accounts[size_t(row)].is_default;
    _accounts.erase(_accounts.begin() + row);
    // If the default is removed, the first account left takes over: from A, B (default) and C,
    // removing B makes A the default. An emptied list has no default.
    if (was_default && !_accounts.empty())
        _accounts.front().is_default = true;
    _rebuild_table();
}

// Runs its checks before anything is written, then uploads a new logo, then updates the center.
// The upload comes first because the path it returns is part of the same update. Each refusal
// shows a warning and returns false.
bool CenterInfoView::save() {
    // Returns false so that a check can warn and leave in one statement.
    const auto warn = [this](const QString& message) {
        show_warning(this, ERROR_TITLE, message);
        return false;
    };
    // Asked again although the button is hidden from other roles, since save can also be called
    // directly.
    if (!_can_edit())
        return warn(QStringLiteral("Bạn không có quyền chỉnh sửa thông tin cơ sở."));
    const QString center_id = _auth.get_center_id();
    if (center_id.isEmpty())
        return warn(QStringLiteral("Không xác định được trung tâm."));
    // Read afresh, both to make sure the center still exists and to compare the picked logo with
    // the path stored now.
    const std::optional<Document> center = _centers.get_center(center_id);
    if (!center)
        return warn(QStringLiteral("Không tìm thấy trung tâm."));
    const QString name = _name->text().trimmed();
    if (name.isEmpty())
        return warn(QStringLiteral("Vui lòng nhập tên cơ sở dạy học."));

    // Accounts that normalize_bank_account turns down are left out of what is stored. The page's
    // own list stays untouched until the update has succeeded.
    std::vector<BankAccount> cleaned;
    for (const BankAccount& account : _accounts)
        if (std::optional<BankAccount> kept = normalize_bank_account(account.to_document()))
            cleaned.push_back(*kept);
    // Dropping an account above may have dropped the default, so the first remaining one takes the
    // flag. An empty list is stored as it is.
    if (!cleaned.empty() && std::none_of(cleaned.begin(), cleaned.end(),
                                         [](const BankAccount& account) { return account.is_default; }))
        cleaned.front().is_default = true;

    Document changes{
        {QStringLiteral("name"), name},
        {QStringLiteral("address"), _address->text().trimmed()},
        {QStringLiteral("tax_code"), _tax_code->text().trimmed()},
        {QStringLiteral("bank_accounts"), to_array(cleaned)},
    };
    // Derived from the cleaned list, so these fields agree with the accounts written beside them
    // in the same update.
    for (const auto& [key, value] : sync_legacy_bank_fields(cleaned))
        changes.set(key, value);

    const std::optional<Document> user = _auth.current_user();
    // With no user record the id and the name stay empty, and the update is still attempted.
    const QString user_id = user ? user->value(u"_id").text() : QString();
    const QString user_name = user ? user->value(u"full_name").text() : QString();
    const QString logo = _logo->file_path().trimmed();
    // Skips the upload when the picker is empty or still shows the stored path, which is the case
    // after refresh loaded a logo and the user left it alone.
    if (!logo.isEmpty() && logo != center->value(u"logo_path").text().trimmed()) {
        // A logo that cannot be stored keeps the old one; the rest still saves.
        const ServiceResult stored =
            _files.upload_file(logo, center_id, QStringLiteral("center"), user_id,
                               {.uploader_name = user_name, .related_id = center_id});
        // Stores the path the file service reports, not the path the user picked on this computer.
        if (stored.ok && stored.document)
            changes.set(QStringLiteral("logo_path"), stored.document->value(u"file_path"));
    }

    const ServiceResult result = _centers.update_center(center_id, changes,
                                                        CenterActor{.actor_id = user_id,
                                                                    .actor_name = user_name,
                                                                    .actor_role = _auth.get_role(),
                                                                    .actor_center_id = center_id});
    // Returning here leaves the list and the snapshot as they were, so the edits still count as
    // unsaved and the user can try again.
    if (!result.ok)
        return warn(result.message);
    // The page takes over the cleaned list before the snapshot is renewed, because _form_state
    // reads that list. In the other order the page could look changed right after saving.
    _accounts = cleaned;
    _rebuild_table();
    _stored_state = _form_state();
    show_info(this, QStringLiteral("Thành công"), result.message);
    return true;
}
