/*
 * Loads the centers with their administrators into _rows, filters them by the search text and
 * rebuilds the table with action buttons for each row. An action typically opens a dialog or a
 * question, passes the answer to the center or user service and, on success, calls refresh, which
 * loads the list again. The status reading, the server checks, the Mongo copy and the backup
 * before a deletion run on other threads, with results brought back to the GUI thread.
 * _status_reader, _status_again and _mongo_worker record what is running, so that work is not
 * started twice.
 */
#include "views/centers/centers_view.h"

#include "core/clock.h"
#include "core/errors.h"
#include "core/json_codec.h"
#include "jobs/background_jobs.h"
#include "models/center_features.h"
#include "reports/center_accounts_excel.h"
#include "services/auth_service.h"
#include "services/backup_service.h"
#include "services/mongo_local_backup_service.h"
#include "services/mongo_local_backup_worker.h"
#include "views/centers/admin_account_dialogs.h"
#include "views/centers/campus_dialogs.h"
#include "views/centers/center_dialogs.h"
#include "views/centers/center_import_dialog.h"
#include "views/personnel/save_file_chooser.h"
#include "views/users/account_dialogs.h"
#include "views/view_helpers.h"
#include "views/view_texts.h"
#include "widgets/loading_overlay.h"
#include "widgets/message_box.h"
#include "widgets/off_thread.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

// The narrowest the action column gets; _fill_table widens it when a row needs more.
constexpr int CENTER_LIST_ACTION_WIDTH = 260;
constexpr int CENTER_ACTION_SLACK = 24;
// Index of the last of the eight columns; it must follow the header labels if a column is added or
// moved.
constexpr int COLUMN_ACTIONS = 7;

// A center without the field counts as unlocked.
bool is_locked(const Document& center) {
    const Value* value = center.find(u"is_locked");
    return value && value->truthy();
}

// A center with campuses is described by its group administrators: none gives a placeholder, one
// gives the username, and three give "3 quản trị tổng". Other centers show their single
// administrator or a placeholder of their own.
QString admin_display(const CentersView::CenterRow& row) {
    if (is_multi_campus(&row.center)) {
        if (row.group_admins.empty())
            return QStringLiteral("— Chưa có QT tổng —");
        if (row.group_admins.size() == 1)
            return row.group_admins.front().value(u"username").text();
        return QString::number(row.group_admins.size()) + QStringLiteral(" quản trị tổng");
    }
    return row.admin ? row.admin->value(u"username").text() : QStringLiteral("— Chưa có —");
}

// Joins the searchable fields into one case-folded string, so the keyword must be case-folded as
// well before it is compared. Because the parts are separated by single spaces, a keyword can span
// two fields: name "An Bình" and code "AB01" give "an bình ab01", which "bình ab01" matches.
QString center_search_text(const CentersView::CenterRow& row) {
    QStringList parts;
    auto add = [&parts](const Document& doc, std::initializer_list<QStringView> fields) {
        for (QStringView field : fields) {
            // Empty values are left out so that they do not add extra spaces between the other
            // parts.
            const QString value = doc.value(field).text();
            if (!value.isEmpty())
                parts << value;
        }
    };
    add(row.center, {u"name", u"code", u"phone", u"email", u"address"});
    if (row.admin)
        add(*row.admin, {u"username", u"full_name", u"email"});
    for (const Document& admin : row.group_admins)
        add(admin, {u"username", u"full_name"});
    return parts.join(u' ').toCaseFolded();
}

// The center's whole data set, collected on a worker thread so that the
// window keeps painting while a large center is read; the progress box shows
// the collector's steps. Errors of the collection reach the caller.
BackupPayload collect_with_progress(QWidget* parent, const QString& center_id, const QString& actor_name) {
    // With minimum and maximum both 0 the bar shows activity without a percentage; the text alone
    // tells which step is running.
    QProgressDialog progress(QStringLiteral("Đang sao lưu dữ liệu trung tâm…"), QString(), 0, 0, parent);
    progress.setWindowTitle(QStringLiteral("Sao lưu"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    progress.show();

    // The worker writes these two and this function reads them only after wait(), so they need no
    // lock. The thread holds references to them, so the function must not return before the join.
    BackupPayload payload;
    std::exception_ptr error;
    QProgressDialog* label = &progress;
    std::unique_ptr<QThread> worker(QThread::create([&payload, &error, label, center_id, actor_name] {
        try {
            CollectCenterDataOptions options;
            options.actor_name = actor_name;
            options.progress = [label](const QString& text) {
                // A label may only be changed on the GUI thread, so the text is posted to it. A
                // text still queued when the box is destroyed is dropped by Qt together with its
                // receiver.
                QMetaObject::invokeMethod(
                    label, [label, text] { label->setLabelText(text); }, Qt::QueuedConnection);
            };
            // The service object is created inside the thread and is not shared with the page.
            payload = BackupService().collect_center_data(center_id, options);
        } catch (...) {
            // An exception that left the thread's function would end the program; it is stored
            // here and carried over to the caller's thread.
            error = std::current_exception();
        }
    }));
    QEventLoop loop;
    // The queued call waits in this thread's event queue, so a worker that ends before exec() is
    // entered still stops the loop.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start(QThread::LowPriority);
    loop.exec();
    worker->wait();
    progress.close();
    // Rethrown after the join and with the box closed, so _backup_before_delete can report the
    // error and stop the deletion.
    if (error)
        std::rethrow_exception(error);
    return payload;
}

// The rows of the accounts workbook: every loaded center, whatever the
// search hides; a center with campuses gives one row per group administrator.
QList<CenterAccountRow> account_rows(const std::vector<CentersView::CenterRow>& rows) {
    QList<CenterAccountRow> out;
    // The account may be null, which leaves the name and username blank. The phone is always the
    // center's, while the email is the account's and falls back to the center's when the account
    // has none.
    const auto account_row = [](const Document& center, const Document* account, const QString& role_label) {
        const QString center_email = center.value(u"email").text();
        const QString email = account ? account->value(u"email").text() : QString();
        return CenterAccountRow{
            {QStringLiteral("center_name"), center.value(u"name").text()},
            {QStringLiteral("full_name"), account ? account->value(u"full_name").text() : QString()},
            {QStringLiteral("email"), email.isEmpty() ? center_email : email},
            {QStringLiteral("phone"), center.value(u"phone").text()},
            {QStringLiteral("username"), account ? account->value(u"username").text() : QString()},
            {QStringLiteral("role_label"), role_label},
        };
    };
    for (const CentersView::CenterRow& row : rows) {
        // A center with campuses but no group administrator adds no row here, so the result can be
        // empty although centers are loaded. A center without campuses always adds one row, with
        // or without an account.
        if (is_multi_campus(&row.center)) {
            for (const Document& admin : row.group_admins)
                out << account_row(row.center, &admin, QStringLiteral("Quản trị tổng"));
        } else if (row.admin) {
            out << account_row(row.center, &*row.admin, QStringLiteral("Admin trung tâm"));
        } else {
            out << account_row(row.center, nullptr, QStringLiteral("Chưa có tài khoản"));
        }
    }
    return out;
}

QPushButton* toolbar_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFixedHeight(42);
    // Auto-default is on for buttons inside a dialog; turning it off keeps Enter from pressing one
    // of these.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// The shell gets its texts in the initializer list because the heading built below reads the title
// and subtitle back from it.
CentersView::CentersView(AuthService& auth, QWidget* parent)
    : QWidget(parent),
      _auth(auth),
      _shell(this, {QStringLiteral("Quản lý trung tâm"),
                    QStringLiteral("Thêm, sửa, xóa trung tâm và quản lý tài khoản Admin."), QString()}) {
    setObjectName(QStringLiteral("centersView"));
    const Palette& palette = Palette::current();

    auto* heading = new QWidget(this);
    auto* heading_layout = new QVBoxLayout(heading);
    heading_layout->setContentsMargins(0, 0, 0, 0);
    heading_layout->setSpacing(2);
    auto* title = new QLabel(_shell.texts().title, heading);
    title->setStyleSheet(
        QStringLiteral("font-size: 20px; font-weight: 700; color: %1; background: transparent;")
            .arg(palette.TEXT_PRIMARY));
    auto* subtitle = new QLabel(_shell.texts().subtitle, heading);
    subtitle->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(palette.TEXT_SECONDARY));
    heading_layout->addWidget(title);
    heading_layout->addWidget(subtitle);
    _shell.add_filter_widget(heading);

    _quick_button = toolbar_button(QStringLiteral("Tạo nhanh"), this);
    style_accent_button(_quick_button, 110);
    connect(_quick_button, &QPushButton::clicked, this, [this] { _on_quick_create(); });
    _import_button = toolbar_button(QStringLiteral("Import Excel"), this);
    style_outline_button(_import_button);
    connect(_import_button, &QPushButton::clicked, this, [this] { _on_import_excel(); });
    _mongo_backup_button = toolbar_button(QStringLiteral("Backup Mongo (2 ngày)"), this);
    style_outline_button(_mongo_backup_button);
    // The first placeholder lists the configured sources, so two of them read as "a + b". The {db}
    // parts are meant for the reader and stay in the text as written.
    _mongo_backup_button->setToolTip(
        QStringLiteral("Sao lưu TOÀN BỘ Atlas (%1, mọi trung tâm) lên Mongo local.\n"
                       "Mỗi DB: hôm nay ← mới nhất; hôm qua ← bản hôm nay trước đó.\n"
                       "Ghi vào {db}_homnay / {db}_homqua — không đè Atlas, không trộn hai DB.")
            .arg(MongoLocalBackupService().sources().join(QStringLiteral(" + "))));
    connect(_mongo_backup_button, &QPushButton::clicked, this, [this] { _on_mongo_backup(); });
    _export_button = toolbar_button(QStringLiteral("Xuất tài khoản"), this);
    style_outline_button(_export_button);
    connect(_export_button, &QPushButton::clicked, this, [this] { _on_export_accounts(); });
    _create_button = toolbar_button(QStringLiteral("+  Tạo trung tâm mới"), this);
    style_primary_button(_create_button);
    connect(_create_button, &QPushButton::clicked, this, [this] { _on_create(); });
    // The buttons start hidden and _reload shows them by role, so a user who is not the operator
    // does not see them appear and vanish.
    for (QPushButton* button :
         {_quick_button, _import_button, _mongo_backup_button, _export_button, _create_button}) {
        button->hide();
        _shell.add_action(button);
    }

    auto* search_row = new QWidget(this);
    auto* search_layout = new QHBoxLayout(search_row);
    search_layout->setContentsMargins(0, 0, 0, 0);
    search_layout->setSpacing(8);
    _search = style_search_field(new QLineEdit(search_row), 280);
    _search->setPlaceholderText(QStringLiteral("Tìm theo tên, mã, email, SĐT, admin..."));
    search_layout->addWidget(_search, 1);
    _search_button = make_icon_tool_button(QStringLiteral("search"), QStringLiteral("Tìm kiếm"),
                                           [this] { _apply_search(); });
    _search_button->setParent(search_row);
    search_layout->addWidget(_search_button);
    _clear_button = make_icon_tool_button(QStringLiteral("close"), QStringLiteral("Xóa lọc"),
                                          [this] {
                                              // Emptying the field does not filter by itself, so
                                              // the search has to be applied again to bring all
                                              // rows back.
                                              _search->clear();
                                              _apply_search();
                                          },
                                          {.tone = QStringLiteral("danger")});
    _clear_button->setParent(search_row);
    search_layout->addWidget(_clear_button);
    // Typing alone does not filter: only Enter and the search button do.
    connect(_search, &QLineEdit::returnPressed, this, [this] { _apply_search(); });
    _shell.root->insertWidget(1, search_row);

    _empty_panel = new QFrame(this);
    _empty_panel->setObjectName(QStringLiteral("centersEmptyPanel"));
    auto* empty_layout = new QVBoxLayout(_empty_panel);
    empty_layout->setContentsMargins(24, 48, 24, 48);
    empty_layout->setSpacing(16);
    auto* empty_text = new QLabel(
        QStringLiteral("Chưa có trung tâm nào.\nNhấn nút bên dưới để tạo trung tâm đầu tiên."), _empty_panel);
    empty_text->setAlignment(Qt::AlignCenter);
    empty_text->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(palette.TEXT_SECONDARY));
    empty_layout->addWidget(empty_text);
    auto* first = new QPushButton(QStringLiteral("Tạo trung tâm đầu tiên"), _empty_panel);
    style_primary_button(first, 200);
    // No role check is needed on this button, since _apply_search shows its panel to an operator
    // only.
    connect(first, &QPushButton::clicked, this, [this] { _on_create(); });
    empty_layout->addWidget(first, 0, Qt::AlignHCenter);
    empty_layout->addStretch(1);
    _empty_panel->hide();
    _shell.root->insertWidget(2, _empty_panel, 1);

    _mongo_status = new QLabel(this);
    _mongo_status->setObjectName(QStringLiteral("mongoBackupStatus"));
    _mongo_status->setWordWrap(true);
    _mongo_status->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(palette.TEXT_SECONDARY));
    _mongo_status->hide();
    // Inserting at 1 after the two earlier inserts moves the search row to 2 and the empty panel
    // to 3, so the status line ends up above the search row. Changing the order of these inserts
    // changes the layout.
    _shell.root->insertWidget(1, _mongo_status);

    _shell.set_panel_caption(QStringLiteral("Danh sách trung tâm"));
    _table = new QTableWidget(this);
    _table->setObjectName(QStringLiteral("centersTable"));
    _table->setColumnCount(8);
    _table->setHorizontalHeaderLabels({QStringLiteral("Tên"), QStringLiteral("Mã"), QStringLiteral("Loại"),
                                       QStringLiteral("Admin"), QStringLiteral("Điện thoại"),
                                       QStringLiteral("Email"), QStringLiteral("Trạng thái"),
                                       QStringLiteral("Thao tác")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list covers columns 0 to 6; the action column is set through the separate options, and
    // its width is recalculated each time the table is filled.
    configure_balanced_table(_table,
                             {{0, QHeaderView::Stretch, {}},
                              {1, QHeaderView::ResizeToContents, 90},
                              {2, QHeaderView::ResizeToContents, 100},
                              {3, QHeaderView::ResizeToContents, 120},
                              {4, QHeaderView::ResizeToContents, 110},
                              {5, QHeaderView::Stretch, {}},
                              {6, QHeaderView::Fixed, 120}},
                             {.action_col = COLUMN_ACTIONS, .action_width = CENTER_LIST_ACTION_WIDTH});
    _shell.add_table(_table);

    // It must be set before the shell receives it, and refresh calls this member instead of
    // calling _reload directly.
    _reload_method = [this] { _reload(); };
    _shell.enable_busy_refresh(_reload_method);
}

// Two threads may still be running when the page goes, and they are treated differently: the copy
// is let go to finish alone, while the status reader is waited for.
CentersView::~CentersView() {
    if (_mongo_worker) {
        // The copy runs to its end without its page; the worker frees the
        // slot itself when it finishes.
        _mongo_worker->disconnect(this);
        _mongo_worker->detach();
    }
    // The disconnect comes first because the finished handler also deletes the reader and uses the
    // page's labels. The wait is needed because destroying a QThread that is still running aborts
    // the program.
    if (_status_reader) {
        _status_reader->disconnect(this);
        _status_reader->wait();
        delete _status_reader;
    }
}

void CentersView::refresh() {
    _reload_method();
}

// The role is asked from the auth service on each call and not cached, so the answer follows the
// current session.
bool CentersView::_is_operator() const {
    return _auth.get_role() == UserRole::SUPER_ADMIN;
}

// Built from the user actor, so the center service and the user service are told about the same
// person.
CenterActor CentersView::_center_actor() const {
    const UserActor actor = _user_actor();
    return CenterActor{actor.actor_id, actor.actor_name, actor.actor_role, actor.actor_center_id};
}

UserActor CentersView::_user_actor() const {
    return user_actor_of(_auth);
}

// Reads the centers and then makes one more lookup per center for its administrators, so 50
// centers mean 50 further calls. The new rows are collected in a local vector, so a read that
// throws leaves the previous _rows complete.
void CentersView::_reload() {
    const bool operator_view = _is_operator();
    for (QPushButton* button :
         {_quick_button, _import_button, _mongo_backup_button, _export_button, _create_button})
        button->setVisible(operator_view);
    if (operator_view)
        _read_mongo_status();

    std::vector<CenterRow> rows;
    for (Document& center : _centers.get_all_centers()) {
        CenterRow row;
        // The id and the campus test must come before the document is moved into the row, since a
        // moved-from document can no longer be relied on.
        const QString id = id_of(center);
        // Just one of the two fields is filled for a center, and admin_display and _row_actions
        // make the same distinction when they read them.
        if (is_multi_campus(&center))
            row.group_admins = _users.list_group_admins(id);
        else
            row.admin = _users.get_center_admin(id);
        row.center = std::move(center);
        rows.push_back(std::move(row));
    }
    // The old rows go away here, so the table is rebuilt straight afterwards from the new ones.
    _rows = std::move(rows);
    _apply_search();
}

// Works on the loaded rows without asking the services. The kept pointers refer into _rows, so
// they are valid only until the next reload and are not stored beyond this call.
void CentersView::_apply_search() {
    // Trimmed and folded like the text it is compared with, so " AB01 " finds "ab01". A blank
    // keyword keeps all centers.
    const QString keyword = _search->text().trimmed().toCaseFolded();
    std::vector<const CenterRow*> kept;
    for (const CenterRow& row : _rows)
        if (keyword.isEmpty() || center_search_text(row).contains(keyword))
            kept.push_back(&row);
    // Decided by the loaded rows, not by the filtered ones: a search without hits shows an empty
    // table with a count of 0, while the panel that invites to create the first center appears
    // only when there are none at all.
    const bool empty_state = _is_operator() && _rows.empty();
    _empty_panel->setVisible(empty_state);
    _shell.table_card()->setVisible(!empty_state);
    _fill_table(kept);
    _shell.set_result_count(qint64(kept.size()), QStringLiteral("trung tâm"));
}

void CentersView::_fill_table(const std::vector<const CenterRow*>& rows) {
    // Dropping to zero rows first removes the old items and action widgets, so no button of a
    // previous row survives into the new list.
    _table->setRowCount(0);
    _table->setRowCount(int(rows.size()));
    // Starts at the minimum and grows to the widest row: needs of 240 and 310 give 310, while
    // needs that all stay below 260 leave the column at 260.
    int action_width = CENTER_LIST_ACTION_WIDTH;
    for (int r = 0; r < int(rows.size()); ++r) {
        const CenterRow& row = *rows[size_t(r)];
        const Document& center = row.center;
        _table->setItem(r, 0, make_table_item(center.value(u"name").text()));
        _table->setItem(r, 1, make_table_item(center.value(u"code").text()));
        _table->setItem(r, 2,
                        make_table_item(is_multi_campus(&center) ? QStringLiteral("Nhiều cơ sở")
                                                                 : QStringLiteral("Một cơ sở")));
        _table->setItem(r, 3, make_table_item(admin_display(row)));
        _table->setItem(r, 4, make_table_item(center.value(u"phone").text()));
        _table->setItem(r, 5, make_table_item(center.value(u"email").text()));
        _table->setItem(
            r, 6,
            make_table_item(is_locked(center) ? QStringLiteral("🔒 Đã khóa") : QStringLiteral("✅ Hoạt động")));
        int width = 0;
        // The table takes ownership of the cell widget and deletes it when the row is removed. The
        // width comes back through the reference.
        _table->setCellWidget(r, COLUMN_ACTIONS, _row_actions(row, width));
        action_width = std::max(action_width, width);
        _table->setRowHeight(r, table_kit::ACTION_ROW_HEIGHT);
    }
    _table->setColumnWidth(COLUMN_ACTIONS, action_width);
}

// Builds the buttons that fit the center's kind and reports through width how much room they need.
// With an estimate of 230 and a size hint of 250 the result is 250 plus the slack of 24, so 274,
// which makes _fill_table widen the column beyond its minimum.
QWidget* CentersView::_row_actions(const CenterRow& row, int& width) {
    // The buttons capture copies of the documents, because a reload replaces _rows while a dialog
    // opened from a button may still be using its center.
    const Document center = row.center;
    const QString lock_text = is_locked(center) ? QStringLiteral("Mở") : QStringLiteral("Khóa");
    QList<QPushButton*> menu{
        make_outline_action(QStringLiteral("Sửa"), [this, center] { _on_edit(center); })};
    // Stays empty for a center without campuses; the width is then estimated from the menu and not
    // from this list.
    QList<QPushButton*> leading;
    if (is_multi_campus(&center)) {
        leading << make_primary_action(
            QStringLiteral("Xem cơ sở"), [this, center] { _on_campuses(center); }, 96);
        menu << make_outline_action(QStringLiteral("QT tổng"), [this, row] { _on_group_admins(row); })
             << make_outline_action(QStringLiteral("+ QT tổng"),
                                    [this, center] { _on_add_group_admin(center); });
    } else {
        menu << make_outline_action(QStringLiteral("Nâng cấp"), [this, center] { _on_upgrade(center); });
        // The menu depends on whether an account exists: with one it can be edited or given a new
        // password, without one it can be added.
        if (row.admin) {
            const Document admin = *row.admin;
            menu << make_outline_action(QStringLiteral("Admin"), [this, admin] { _on_edit_admin(admin); })
                 << make_outline_action(QStringLiteral("Cấp lại MK"),
                                        [this, admin] { _on_reset_admin_password(admin); });
        } else {
            menu << make_outline_action(QStringLiteral("+ Admin"), [this, center] { _on_add_admin(center); });
        }
    }
    menu << make_outline_action(lock_text, [this, center] { _on_toggle_lock(center); })
         << make_danger_action(QStringLiteral("Xóa"), [this, center] { _on_delete(center); });
    QWidget* cell = make_action_widget(menu, {.leading = leading});
    // The styled bold texts come out wider than both estimates before the
    // cell is shown; the slack keeps the drop-down whole.
    width = std::max(leading.isEmpty() ? recommended_action_width(menu)
                                       : recommended_leading_action_width(leading),
                     cell->sizeHint().width()) +
            CENTER_ACTION_SLACK;
    return cell;
}

// ---- actions ------------------------------------------------------------------

void CentersView::open_create_dialog() {
    // This entry can be called while the create button is hidden, so it checks the role itself.
    if (_is_operator())
        _on_create();
}

// Follows the pattern of the other form actions: a cancelled dialog changes nothing, the service's
// answer is shown either way, and the list is reloaded only after a success.
void CentersView::_on_create() {
    CreateCenterDialog dialog(this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const CenterFormData data = dialog.get_data();
    CenterDocFields fields;
    fields.address = data.value(QStringLiteral("address"));
    fields.phone = data.value(QStringLiteral("phone"));
    fields.email = data.value(QStringLiteral("email"));
    const ServiceResult result = _centers.create_center(
        data.value(QStringLiteral("name")), data.value(QStringLiteral("code")),
        data.value(QStringLiteral("admin_username")), data.value(QStringLiteral("admin_password")),
        data.value(QStringLiteral("admin_full_name")), fields, _center_actor());
    if (show_result(this, result, SUCCESS_TITLE, ERROR_TITLE))
        refresh();
}

void CentersView::_on_quick_create() {
    QuickCreateCenterDialog dialog(this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const CenterFormData data = dialog.get_data();
    const QString name = data.value(QStringLiteral("name"));
    const QString username = data.value(QStringLiteral("admin_username"));
    const QString password = data.value(QStringLiteral("admin_password"));
    // The code from the form is a proposal; create_center receives what this call returns. It
    // therefore has to run before the creation.
    const QString code = _centers.ensure_unique_code(data.value(QStringLiteral("code")), name, username);
    CenterDocFields fields;
    fields.address = data.value(QStringLiteral("address"));
    fields.phone = data.value(QStringLiteral("phone"));
    fields.email = data.value(QStringLiteral("email"));
    const ServiceResult result =
        _centers.create_center(name, code, username, password, data.value(QStringLiteral("admin_full_name")),
                               fields, _center_actor());
    // Handled without show_result because the success message needs the login details added. The
    // username is shown trimmed and in lower case, so " Admin01 " appears as "admin01".
    if (!result.ok) {
        show_warning(this, ERROR_TITLE, result.message);
        return;
    }
    // The only place the initial password is ever shown; it is stored only as its hash.
    show_info(this, SUCCESS_TITLE,
              result.message + QStringLiteral("\n\nTên đăng nhập: ") + username.trimmed().toLower() +
                  QStringLiteral("\nMật khẩu: ") + password);
    refresh();
}

void CentersView::_on_import_excel() {
    if (!_is_operator())
        return;
    const UserActor actor = _user_actor();
    // The dialog keeps a reference to the page's service, which outlives it because the dialog is
    // local to this call.
    CenterImportDialog dialog(_centers, actor.actor_id, actor.actor_name, this);
    if (MessageBoxSeam::run(dialog) == QDialog::Accepted)
        refresh();
}

void CentersView::_on_export_accounts() {
    if (!_is_operator())
        return;
    // Uses the rows of the last load and ignores the search text, without reading the database
    // again.
    const QList<CenterAccountRow> rows = account_rows(_rows);
    // Happens without any centers, and also when all of them have campuses but no group
    // administrator yet.
    if (rows.isEmpty()) {
        show_warning(this, QStringLiteral("Xuất tài khoản"),
                     QStringLiteral("Chưa có trung tâm / tài khoản để xuất."));
        return;
    }
    const QString path = choose_xlsx_save_path(this, QStringLiteral("Xuất danh sách tài khoản"),
                                               QStringLiteral("danh_sach_tai_khoan_trung_tam.xlsx"));
    if (path.isEmpty())
        return;
    try {
        export_center_accounts_excel(path, rows);
    } catch (const std::exception& e) {
        // Returning from here keeps the success message below from following a failed export.
        show_warning(this, ERROR_TITLE,
                     QStringLiteral("Không thể xuất file: ") + QString::fromUtf8(e.what()));
        return;
    }
    show_info(this, SUCCESS_TITLE,
              QStringLiteral("Đã xuất %1 dòng (tên, email, SĐT, đăng nhập).").arg(rows.size()));
}

// True from the start of a reading until its handler has run on the GUI thread. If another reading
// was requested meanwhile, the handler starts it before returning, so callers see no gap between
// the two.
bool CentersView::mongo_status_pending() const {
    return _status_reader != nullptr;
}

// At most one reader runs at a time. Requests that arrive meanwhile are merged into a flag, so
// three calls during one reading lead to a single further reading.
void CentersView::_read_mongo_status() {
    if (_status_reader) {
        _status_again = true;
        return;
    }
    // The thread and the finished handler share ownership of the text, so it lives as long as
    // either needs it. The thread writes it and the handler reads it after the join.
    auto text = std::make_shared<QString>();
    _status_reader = QThread::create([text] {
        // Failures become the status text, because an exception leaving the thread's function
        // would end the program.
        try {
            *text = MongoLocalBackupService().status_text();
        } catch (...) {
            *text = QStringLiteral("Không đọc được trạng thái backup: ") +
                    exception_text(std::current_exception());
        }
    });
    _status_reader->setObjectName(QStringLiteral("mongo-backup-status"));
    connect(_status_reader, &QThread::finished, this, [this, text] {
        // The signal is emitted just before the thread really ends; without the wait the delete
        // could hit a QThread that is still running.
        _status_reader->wait();
        delete _status_reader;
        _status_reader = nullptr;
        // A copy that started meanwhile owns the line until it ends.
        if (!_mongo_worker) {
            _mongo_status->setText(*text);
            // The role is asked at this moment and not when the reading began, so the line stays
            // hidden if the session no longer belongs to an operator.
            _mongo_status->setVisible(_is_operator());
        }
        // The flag is cleared before the new reading so that later requests can set it again.
        // _status_reader must already be null here, or the call would merely set the flag and
        // start nothing.
        if (std::exchange(_status_again, false))
            _read_mongo_status();
    });
    _status_reader->start();
}

// Goes through its gates in a fixed order: role, no copy already running, settings and local
// server reachable, the user's consent, and last the slot for heavy jobs. Each gate that fails
// ends the action with nothing copied.
void CentersView::_on_mongo_backup() {
    if (!_is_operator())
        return;
    if (_mongo_worker) {
        show_warning(this, QStringLiteral("Đang chạy"),
                     QStringLiteral("Backup Mongo đang chạy, vui lòng đợi."));
        return;
    }
    // Reaching the servers takes seconds: the checks run on a worker under
    // the page's busy cover, and the window keeps painting meanwhile.
    const QPointer<CentersView> alive(this);
    // The page still handles events during the checks, so the button is disabled to keep a second
    // click from starting them again.
    _mongo_backup_button->setEnabled(false);
    PageLoadingOverlay* cover = _shell.busy()->overlay();
    cover->show();
    cover->raise();
    // The local server is pinged only if the first check passes. Otherwise an empty result is
    // returned, which is never looked at because the failed check returns first.
    const auto [check, ping] = run_off_gui_thread([] {
        const MongoLocalBackupService service;
        const CheckResult ready = service.can_run();
        return std::pair{ready, ready.first ? service.ping_local() : CheckResult{}};
    });
    // The page may have been destroyed while events were processed. In that case not even the
    // cover or the button may be touched, so this test comes before both.
    if (!alive)
        return;
    cover->hide();
    _mongo_backup_button->setEnabled(true);
    if (!check.first) {
        show_warning(this, QStringLiteral("Chưa sẵn sàng"), check.second);
        return;
    }
    if (!ping.first) {
        show_warning(this, QStringLiteral("Mongo local"), ping.second);
        return;
    }
    // The box names what is configured, as the status line does.
    const MongoLocalBackupService service;
    QStringList sources;
    QStringList copies;
    // With sources a and b the question reads "«a» + «b»", followed by one "today / yesterday"
    // pair of database names for each, separated by commas.
    for (const QString& source : service.sources()) {
        sources << u'«' + source + u'»';
        copies << MongoLocalBackupService::today_db_name(source) + QStringLiteral(" / ") +
                      MongoLocalBackupService::yesterday_db_name(source);
    }
    if (!confirm(this, QStringLiteral("Backup Mongo local (2 ngày)"),
                 QStringLiteral("Sao lưu TOÀN BỘ Atlas %1 (mọi trung tâm) lên Mongo local?\n\n"
                                "• Bản hôm nay -> chuyển thành hôm qua\n"
                                "• Bản hôm nay <- dữ liệu mới nhất từ Atlas\n"
                                "• Mỗi DB snapshot riêng (%2) — không ghi đè Atlas\n"
                                "• Không khôi phục tự động\n\n"
                                "Mongo local: %3.\n"
                                "DB nào chưa có trên Atlas sẽ được bỏ qua.")
                     .arg(sources.join(QStringLiteral(" + ")), copies.join(QStringLiteral(", ")),
                          service.local_display())))
        return;
    // Taken after the user has agreed, so an unanswered question does not keep other heavy jobs
    // waiting. From here on the slot has to be released again, which _on_mongo_backup_finished
    // does when the copy ends.
    if (!try_acquire_heavy(MONGO_LOCAL_BACKUP_JOB)) {
        show_warning(this, QStringLiteral("Đang bận"),
                     QStringLiteral("Có tác vụ nặng khác đang chạy. Thử lại sau."));
        return;
    }
    _mongo_backup_button->setEnabled(false);
    _mongo_status->setText(QStringLiteral("Đang backup…"));
    _mongo_status->show();
    // The scope is taken from the signed-in user when the copy starts. From this point the pointer
    // also marks the copy as running, for the second-click test and for the status handler.
    _mongo_worker = new MongoLocalBackupWorker(ActorScope::from_user(_auth.current_user()), this);
    // With the page as receiver, lines sent from the worker thread are written to the label on the
    // GUI thread.
    connect(_mongo_worker, &MongoLocalBackupWorker::progress, this,
            [this](const QString& line) { _mongo_status->setText(line); });
    connect(_mongo_worker, &MongoLocalBackupWorker::finished_ok, this,
            [this](bool ok, const QString& message) { _on_mongo_backup_finished(ok, message); });
    _mongo_worker->start();
}

// Releases what the copy held before any message appears, because the box at the end blocks until
// the user closes it and would otherwise keep the slot and the button tied up.
void CentersView::_on_mongo_backup_finished(bool ok, const QString& message) {
    MongoLocalBackupWorker* worker = _mongo_worker.data();
    // The guarded pointer is null if the worker is already gone or was handled before, and then
    // there is nothing left to release.
    if (!worker)
        return;
    worker->release_slot();
    // Must be cleared before the status is read again, since that handler leaves the label alone
    // while a worker is set.
    _mongo_worker.clear();
    // The thread ends right after its last signal; the object goes once it has.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // If the thread ended before the connection above was made, its signal was missed, so the
    // deletion is requested directly. Asking twice does no harm, as Qt deletes the object once.
    if (worker->isFinished())
        worker->deleteLater();
    _mongo_backup_button->setEnabled(true);
    // Replaces the last progress line with the stored state of the copies.
    _read_mongo_status();
    if (ok)
        show_info(this, QStringLiteral("Backup xong"), message);
    else
        show_warning(this, QStringLiteral("Backup lỗi"), message);
}

// The form starts from the document captured when the table was filled, while the update is
// addressed by the center's id.
void CentersView::_on_edit(const Document& center) {
    EditCenterDialog dialog(center, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const ServiceResult result = _centers.update_center(id_of(center), dialog.get_data(), _center_actor());
    if (show_result(this, result, SUCCESS_TITLE, ERROR_TITLE))
        refresh();
}

void CentersView::_on_add_admin(const Document& center) {
    AddCenterAdminDialog dialog(center.value(u"name").text(), center.value(u"code").text(), this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const AdminAccountData data = dialog.get_data();
    // The new account is tied to this center by its id, and its role is fixed here and does not
    // come from the form.
    const ServiceResult result =
        _users.create_user(data.value(QStringLiteral("username")), data.value(QStringLiteral("password")),
                           data.value(QStringLiteral("full_name")), UserRole::CENTER_ADMIN, id_of(center),
                           {.email = data.value(QStringLiteral("email"))}, _user_actor());
    if (show_result(this, result, SUCCESS_TITLE, ERROR_TITLE))
        refresh();
}

void CentersView::_on_edit_admin(const Document& admin) {
    // The dialog is given a fixed operator role, while the update below is made in the name of the
    // signed-in user.
    EditUserDialog dialog(admin, UserRole::SUPER_ADMIN, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const ServiceResult result = _users.update_user(id_of(admin), dialog.get_data(), _user_actor());
    if (show_result(this, result, SUCCESS_TITLE, ERROR_TITLE))
        refresh();
}

// The list shows nothing about passwords, so no reload follows. For other roles the call does
// nothing.
void CentersView::_on_reset_admin_password(const Document& admin) {
    if (_is_operator())
        reset_admin_password(this, _users, admin, _user_actor());
}

// After the upgrade the reload treats the center as one with campuses, so its row offers the
// campus and group administrator actions. The administrator column shows a placeholder until a
// group administrator has been created.
void CentersView::_on_upgrade(const Document& center) {
    const QString question = QStringLiteral(
                                 "Nâng cấp trung tâm '%1' thành trung tâm nhiều cơ sở?\n\n"
                                 "• Admin hiện tại sẽ trở thành admin cơ sở\n"
                                 "• Tạo cơ sở mặc định nếu chưa có\n"
                                 "• Sau đó cần tạo tài khoản Quản trị tổng")
                                 .arg(center.value(u"name").text());
    if (!confirm(this, QStringLiteral("Nâng cấp nhiều cơ sở"), question))
        return;
    const ServiceResult result = _centers.upgrade_to_multi_campus(id_of(center), _center_actor());
    if (show_result(this, result, SUCCESS_TITLE, ERROR_TITLE))
        refresh();
}

void CentersView::_on_add_group_admin(const Document& center) {
    AddGroupAdminDialog dialog(center.value(u"name").text(), center.value(u"code").text(), this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const AdminAccountData data = dialog.get_data();
    // Differs from _on_add_admin in the role: this account belongs to the center as a whole and is
    // listed among its group administrators after the reload.
    const ServiceResult result =
        _users.create_user(data.value(QStringLiteral("username")), data.value(QStringLiteral("password")),
                           data.value(QStringLiteral("full_name")), UserRole::GROUP_ADMIN, id_of(center),
                           {.email = data.value(QStringLiteral("email"))}, _user_actor());
    if (show_result(this, result, SUCCESS_TITLE, ERROR_TITLE))
        refresh();
}

// The dialog receives the administrators that were loaded with the row, without a new lookup.
void CentersView::_on_group_admins(const CenterRow& row) {
    GroupAdminsDialog dialog(row.center.value(u"name").text(), row.group_admins, _user_actor(), this);
    MessageBoxSeam::run(dialog);
}

void CentersView::_on_campuses(const Document& center) {
    SuperAdminCampusesDialog dialog(center, _user_actor(), this);
    MessageBoxSeam::run(dialog);
    // Reloads whatever the dialog's result was, because changes made inside it do not depend on
    // how it is closed.
    refresh();
}

void CentersView::_on_toggle_lock(const Document& center) {
    // The center is read again because the service flips the stored state, and the list may be
    // behind it. If the row still says open but the center has been locked meanwhile, the question
    // correctly asks about unlocking. A center that no longer exists ends the action without a
    // message.
    const std::optional<Document> fresh = _centers.get_center(id_of(center));
    if (!fresh)
        return;
    const QString question = QStringLiteral("Bạn có chắc muốn %1 trung tâm '%2'?")
                                 .arg(is_locked(*fresh) ? QStringLiteral("mở khóa") : QStringLiteral("khóa"),
                                      fresh->value(u"name").text());
    if (!confirm(this, QStringLiteral("Xác nhận"), question))
        return;
    const ServiceResult result = _centers.toggle_lock(id_of(center), _center_actor());
    if (show_result(this, result, SUCCESS_TITLE, ERROR_TITLE))
        refresh();
}

// Returns true only once the file is completely written. A cancelled file chooser and a failed
// backup both give false, and _on_delete then stops.
bool CentersView::_backup_before_delete(const Document& center) {
    const QString code = center.value(u"code").text();
    // Code "AB01" gives a name that starts with "sao_luu_AB01_" and ends with the current date and
    // time; a center without a code gets "trung_tam" in its place.
    const QString proposed =
        QStringLiteral("sao_luu_%1_%2.json")
            .arg(code.isEmpty() ? QStringLiteral("trung_tam") : code,
                 QDateTime::fromMSecsSinceEpoch(clock_now_ms()).toString(u"yyyyMMdd_HHmmss"));
    QString path = SaveFileChooserSeam::get_save_file_name(this, QStringLiteral("Lưu bản sao lưu trung tâm"),
                                                           proposed, QStringLiteral("JSON (*.json)"));
    if (path.isEmpty())
        return false;
    // A name typed as "copy" becomes "copy.json", while "copy.JSON" is left as it is.
    if (!path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
        path += QStringLiteral(".json");
    try {
        // Without password hashes: the file leaves the program's hands.
        const BackupPayload payload = collect_with_progress(this, id_of(center), _user_actor().actor_name);
        // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed
        // write leaves an existing file of that name unchanged.
        QSaveFile file(path);
        // The steps run in order and stop at the first failure, whose text is then thrown. The
        // handler below reports it in the same way as an error of the collection.
        if (!file.open(QIODevice::WriteOnly) || file.write(dump_json(payload, {.indent = 2})) < 0 ||
            !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
    } catch (const std::exception& e) {
        show_warning(this, ERROR_TITLE,
                     QStringLiteral("Không sao lưu được dữ liệu trung tâm: %1\nTrung tâm chưa bị xóa.")
                         .arg(QString::fromUtf8(e.what())));
        return false;
    }
    show_info(this, QStringLiteral("Đã sao lưu"), QStringLiteral("Đã lưu bản sao lưu:\n") + path);
    return true;
}

// Several answers stand between the button and the deletion: the offer of a backup, the warning
// about permanent loss and the dialog that is given the center's code. Backing out of either of
// the last two leaves the center untouched.
void CentersView::_on_delete(const Document& center) {
    const QString name = center.value(u"name").text();
    const QString code = center.value(u"code").text();
    // Deleting wipes every document of the center: a copy first is offered
    // before anything else is asked.
    if (confirm(this, QStringLiteral("Sao lưu trước khi xóa"),
                QStringLiteral("Sao lưu toàn bộ dữ liệu của trung tâm '%1' ra file trước khi xóa?").arg(name),
                {.default_yes = true})) {
        // Declining the backup goes on to the next question, but once it has been accepted the
        // deletion depends on it: a cancelled or failed backup ends the action here.
        if (!_backup_before_delete(center))
            return;
    }
    if (!confirm_permanent_delete(
            this, QStringLiteral("trung tâm \"%1\"").arg(name),
            QStringLiteral("Toàn bộ dữ liệu của trung tâm sẽ bị xóa (học viên, lớp, học phí, "
                           "tài khoản, …) và không ảnh hưởng trung tâm khác.")))
        return;
    // Comes last, directly before the deletion, so nothing else is asked once this dialog has been
    // accepted.
    DeleteCenterCodeDialog typed(code, this);
    if (MessageBoxSeam::run(typed) != QDialog::Accepted)
        return;
    const ServiceResult result = _centers.delete_center(id_of(center), _center_actor());
    if (show_result(this, result, SUCCESS_TITLE, ERROR_TITLE))
        refresh();
}
