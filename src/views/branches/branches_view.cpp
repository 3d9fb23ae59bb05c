/*
 * Shows a table of branches in one of two forms, chosen once at construction from the signed-in
 * role: a group administrator gets a campus overview with a button to see its people, anyone else
 * a register with a button to edit the branch. A refresh runs the stored reload function, which
 * asks the matching service for the list and rebuilds the rows. Adding and editing run a dialog,
 * hand its data to the branch service and refresh depending on the outcome.
 */
#include "views/branches/branches_view.h"

#include "services/auth_service.h"
#include "views/branches/branch_dialogs.h"
#include "views/schedule/schedule_kit.h"
#include "widgets/message_box.h"
#include "widgets/table_kit.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

namespace {

// A free function, so the constructor can call it in its initializer list before the object is
// complete.
bool signed_in_as_group_admin(const AuthService& auth) {
    return ActorScope::from_user(auth.current_user()).role == UserRole::GROUP_ADMIN;
}

ListPageTexts page_texts(bool overview) {
    if (overview)
        return {QStringLiteral("Cơ sở quản lý"),
                QStringLiteral("Danh sách cơ sở, admin và nhân sự theo từng cơ sở."),
                QStringLiteral("Tổ chức")};
    return {QStringLiteral("Quản lý chi nhánh"),
            QStringLiteral("Mỗi chi nhánh có không gian dữ liệu riêng biệt."), QStringLiteral("Tổ chức")};
}

// Writes the cells from column 0 and puts the button in the column right after them. The number of
// cells must therefore equal the table's action_col: 7 cells for the overview, 5 for the register.
void set_row(QTableWidget* table, int row, const QStringList& cells, QPushButton* action) {
    for (int column = 0; column < cells.size(); ++column)
        table->setItem(row, column, make_table_item(cells[column]));
    table->setCellWidget(row, int(cells.size()), make_action_widget({action}));
    table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
}

}  // namespace

// The shell's texts depend on _overview, so that member has to be initialized before _shell. The
// column layout is fixed here too, which is why later reloads follow _overview and do not look at
// the role again to pick a list.
BranchesView::BranchesView(AuthService& auth, QWidget* parent)
    : QWidget(parent),
      _auth(auth),
      _overview(signed_in_as_group_admin(auth)),
      _shell(this, page_texts(_overview)) {
    setObjectName(QStringLiteral("branchesView"));
    _shell.set_panel_caption(_overview ? QStringLiteral("Danh sách cơ sở")
                                       : QStringLiteral("Danh sách chi nhánh"));
    _create = make_icon_tool_button(QStringLiteral("plus"), QStringLiteral("Thêm chi nhánh"),
                                    [this] { _create_branch(); }, {.tone = QStringLiteral("primary")});
    _create->setParent(this);
    _shell.add_action(_create);

    if (_overview) {
        _table = make_list_table(
            this, {QStringLiteral("Tên cơ sở"), QStringLiteral("Mã"), QStringLiteral("Admin cơ sở"),
                   QStringLiteral("Nhân viên"), QStringLiteral("Giáo viên"), QStringLiteral("Học viên"),
                   QStringLiteral("Địa chỉ"), QStringLiteral("Thao tác")});
        configure_balanced_table(_table,
                                 {{0, QHeaderView::Stretch, {}},
                                  {1, QHeaderView::Fixed, 80},
                                  {2, QHeaderView::Stretch, {}},
                                  {3, QHeaderView::Fixed, 90},
                                  {4, QHeaderView::Fixed, 90},
                                  {5, QHeaderView::Fixed, 80},
                                  {6, QHeaderView::Stretch, {}, ColumnText::Free}},
                                 {.action_col = 7, .action_width = 168});
    } else {
        _table =
            make_list_table(this, {QStringLiteral("Tên"), QStringLiteral("Mã"), QStringLiteral("Địa chỉ"),
                                   QStringLiteral("SĐT"), QStringLiteral("QL"), QStringLiteral("Thao tác")});
        configure_balanced_table(_table,
                                 {{0, QHeaderView::Stretch, {}},
                                  {1, QHeaderView::Fixed, 90},
                                  {2, QHeaderView::Stretch, {}, ColumnText::Free},
                                  {3, QHeaderView::Fixed, 120},
                                  {4, QHeaderView::Fixed, 140}},
                                 {.action_col = 5, .action_width = 150});
    }
    _table->setObjectName(QStringLiteral("branchesTable"));
    _shell.add_table(_table);

    // Keeps the reload in a member so that refresh and the shell's busy handling work with the
    // same function.
    _reload_method = [this] { _reload(); };
    _shell.enable_busy_refresh(_reload_method);
}

ActorScope BranchesView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

// Goes through the stored function rather than calling _reload directly, so it runs whatever
// _reload_method holds at that moment.
void BranchesView::refresh() {
    _reload_method();
}

// Reads the actor afresh each time, so the add button and the service call follow the current
// user.
void BranchesView::_reload() {
    ++_reload_count;
    const ActorScope actor = _actor();
    // Only a center's owner or administrator sees the add button; for other roles, group
    // administrators included, it is hidden.
    _create->setVisible(actor.role == UserRole::CENTER_OWNER || actor.role == UserRole::CENTER_ADMIN);
    if (_overview)
        _fill_overview(_oversight.list_campuses(actor, actor.center_id));
    else
        _fill_register(_branches.list_branches(actor));
}

void BranchesView::_fill_register(const std::vector<Document>& branches) {
    // Dropping to zero rows first clears the old items and buttons, so nothing from the previous
    // list remains when the new one is shorter or empty.
    _table->setRowCount(0);
    _table->setRowCount(int(branches.size()));
    for (int row = 0; row < int(branches.size()); ++row) {
        const Document& branch = branches[size_t(row)];
        // The button's handler captures its own copy of the branch, since the list passed in need
        // not outlive this call. The edit form thus opens with the values of the last reload.
        set_row(_table, row,
                {branch.value(u"name").text(), branch.value(u"code").text(), branch.value(u"address").text(),
                 branch.value(u"phone").text(), branch.value(u"manager_name").text()},
                make_outline_action(QStringLiteral("Sửa"), [this, branch] { _edit_branch(branch); }));
    }
    _shell.set_result_count(qint64(branches.size()), QStringLiteral("chi nhánh"));
}

void BranchesView::_fill_overview(const std::vector<CampusSummary>& campuses) {
    _table->setRowCount(0);
    _table->setRowCount(int(campuses.size()));
    for (int row = 0; row < int(campuses.size()); ++row) {
        const CampusSummary& campus = campuses[size_t(row)];
        // As in the register, the handler holds a copy of the campus. Viewing loads nothing again,
        // and since the dialog changes nothing, its result is ignored and no refresh follows.
        set_row(
            _table, row,
            {campus.name, campus.code, campus.admin_label, QString::number(campus.staff_count),
             QString::number(campus.teacher_count), QString::number(campus.student_count), campus.address},
            make_outline_action(QStringLiteral("Xem"), [this, campus] {
                CampusPeopleDialog dialog(campus, this);
                MessageBoxSeam::run(dialog);
            }));
    }
    _shell.set_result_count(qint64(campuses.size()), QStringLiteral("cơ sở"));
}

// Refreshes only if show_result returns true; otherwise the table keeps its rows.
void BranchesView::_show_result(const ServiceResult& result) {
    if (show_result(this, result, QStringLiteral("Kết quả"), QStringLiteral("Lỗi")))
        refresh();
}

// A dialog closed any other way than by accepting it ends here, before the service is called. The
// null branch makes the form include the code, which is read below.
void BranchesView::_create_branch() {
    BranchDialog dialog(nullptr, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const Document data = dialog.get_data();
    _show_result(_branches.create_branch(_actor(), data.value(u"name").text(), data.value(u"code").text(),
                                         data.value(u"address").text(), data.value(u"phone").text(),
                                         data.value(u"manager_name").text()));
}

// The identifier comes from the row's document, because the form neither shows nor returns it. The
// form's data goes to the service whole, without a code.
void BranchesView::_edit_branch(const Document& branch) {
    BranchDialog dialog(&branch, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    // The arguments are evaluated before _show_result can refresh the table and replace the button
    // whose handler holds this branch. Do not read branch after this call.
    _show_result(_branches.update_branch(_actor(), branch.value(u"_id").text(), dialog.get_data()));
}
