/*
 * Shows the curriculum plans the current user may list in a table and opens the dialogs that
 * create, edit, browse or delete them. A reload fetches plans and teacher names, then rebuilds
 * each row, with buttons that carry their own copy of the plan. Dialogs that write lead back to
 * refresh() once they succeed, so the table is read again from the service rather than patched.
 * The administrator flag is settled at construction, while the actor passed to the services is
 * built anew for each action.
 */
#include "views/curriculum/curriculum_plans_view.h"

#include "core/document_helpers.h"
#include "services/auth_service.h"
#include "views/curriculum/curriculum_files_dialog.h"
#include "views/curriculum/curriculum_plan_dialog.h"
#include "views/view_helpers.h"
#include "widgets/message_box.h"
#include "widgets/table_kit.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>

namespace {

// The order must match the header labels set in the constructor; the last entry is the number of
// columns.
enum PlanColumn { PLAN_NAME = 0, SCOPE, DESCRIPTION, PLAN_SESSIONS, PLAN_ACTIONS, PLAN_COLUMN_COUNT };
constexpr int PLAN_ACTION_WIDTH = 150;
// The bold drop-down comes out wider than its estimate before it is shown.
constexpr int PLAN_ACTION_SLACK = 24;

}  // namespace

// The initializers depend on the declaration order in the class: _actor() reads _auth, _plan_admin
// needs _actor(), and the shell's subtitle needs _plan_admin. Moving one of these members would
// make another read a value not yet set.
CurriculumPlansView::CurriculumPlansView(AuthService& auth, QWidget* parent)
    : QWidget(parent),
      _auth(auth),
      _plan_admin(is_curriculum_admin(_actor().role)),
      _shell(
          this,
          {QStringLiteral("Khung chương trình dạy học"),
           _plan_admin ? QStringLiteral("Khung CTDH admin tạo (dùng chung) mọi giáo viên đều có. Khung riêng "
                                        "của từng giáo viên chỉ giáo viên đó thấy — admin xem được tất cả.")
                       : QStringLiteral("Bạn thấy khung CTDH dùng chung của admin và khung riêng của mình. "
                                        "Mỗi buổi gồm: Nội dung, Số giờ, File đính kèm."),
           QStringLiteral("Chương trình")}) {
    setObjectName(QStringLiteral("curriculumView"));
    _shell.set_panel_caption(QStringLiteral("Danh sách khung CTDH"));

    _create_button =
        make_icon_tool_button(QStringLiteral("plus"), QStringLiteral("Thêm khung CTDH"),
                              [this] { open_create_dialog(); }, {.tone = QStringLiteral("primary")});
    _create_button->setParent(this);
    _shell.add_action(_create_button);

    _table = new QTableWidget(this);
    _table->setObjectName(QStringLiteral("curriculumPlansTable"));
    _table->setColumnCount(PLAN_COLUMN_COUNT);
    _table->setHorizontalHeaderLabels({QStringLiteral("Tên giáo trình"), QStringLiteral("Phạm vi"),
                                       QStringLiteral("Mô tả"), QStringLiteral("Số buổi"),
                                       QStringLiteral("Thao tác")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The scope and action widths given here are starting values; _reload() widens both to fit the
    // rows.
    configure_balanced_table(_table,
                             {{PLAN_NAME, QHeaderView::Stretch, {}},
                              {SCOPE, QHeaderView::Interactive, _plan_admin ? 160 : 120},
                              {DESCRIPTION, QHeaderView::Stretch, {}, ColumnText::Free},
                              {PLAN_SESSIONS, QHeaderView::Fixed, 80}},
                             {.action_col = PLAN_ACTIONS, .action_width = PLAN_ACTION_WIDTH});
    _shell.add_table(_table);

    // Filled before the shell receives it. refresh() calls this member instead of _reload(), which
    // is how the page's loading cover takes part.
    _reload_method = [this] { _reload(); };
    _shell.enable_busy_refresh(_reload_method);
}

void CurriculumPlansView::refresh() {
    _reload_method();
}

// Built from the signed-in user at each call, so a service call does not work with a scope kept
// from earlier.
ActorScope CurriculumPlansView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

void CurriculumPlansView::_reload() {
    const ActorScope actor = _actor();
    _plans = _curriculum.list_plans(actor);
    // Cleared first so that names from the previous load do not linger. Unlike the owner list of
    // the plan dialog, this call does not ask for active_only.
    _teacher_names.clear();
    for (const Document& teacher : _teachers.list_teachers(actor))
        _teacher_names.insert(id_of(teacher), teacher.value(u"full_name").text());
    _shell.set_result_count(qint64(_plans.size()), QStringLiteral("khung"));

    // Dropping to zero rows discards the old items and button cells before the new rows are
    // filled.
    _table->setRowCount(0);
    _table->setRowCount(int(_plans.size()));
    int action_width = PLAN_ACTION_WIDTH;
    for (int row = 0; row < int(_plans.size()); ++row) {
        const Document& plan = _plans[size_t(row)];
        // The shared test comes first. A private plan shows its teacher's name to an
        // administrator, with a general word when the id has no known name; other users see it as
        // their own.
        QString scope;
        if (CurriculumService::is_shared_plan(plan))
            scope = QStringLiteral("Dùng chung (admin)");
        else if (_plan_admin)
            scope =
                _teacher_names.value(trimmed_field(plan, u"teacher_profile_id"), QStringLiteral("Giáo viên"));
        else
            scope = QStringLiteral("Của tôi");
        _table->setItem(row, PLAN_NAME, make_table_item(plan.value(u"name").text()));
        _table->setItem(row, SCOPE, make_table_item(scope));
        _table->setItem(row, DESCRIPTION, make_table_item(plan.value(u"description").text()));
        _table->setItem(row, PLAN_SESSIONS, make_table_item(plan.value(u"session_count").text()));
        QWidget* actions = _row_actions(plan, actor);
        // The widest row decides. A hint of 140 gives 164 with the slack and widens the column,
        // while a hint of 120 gives 144 and leaves it at 150.
        action_width = std::max(action_width, actions->sizeHint().width() + PLAN_ACTION_SLACK);
        _table->setCellWidget(row, PLAN_ACTIONS, actions);
    }
    _table->setColumnWidth(PLAN_ACTIONS, action_width);
    // The scope column fits its names, never narrower than its floor.
    _table->resizeColumnToContents(SCOPE);
    // For an administrator, names needing 130 pixels still get 160, and names needing 210 get 210.
    _table->setColumnWidth(SCOPE, std::max(_table->columnWidth(SCOPE), _plan_admin ? 160 : 120));
    // Raised last, so it counts reloads that ran to the end.
    ++_reload_count;
}

// The handlers capture the plan by value because _plans is replaced on reload. Users who may not
// manage the plan get only the lecture files button.
QWidget* CurriculumPlansView::_row_actions(const Document& plan, const ActorScope& actor) {
    QList<QPushButton*> buttons;
    QPushButton* files = make_outline_action(QStringLiteral("Bài giảng"), [this, plan] { _on_files(plan); });
    if (_curriculum.can_manage_plan(actor, plan)) {
        buttons << make_outline_action(QStringLiteral("Sửa"), [this, plan] { _on_edit(plan); }) << files
                << make_danger_action(QStringLiteral("Xóa"), [this, plan] { _on_delete(plan); });
    } else {
        buttons << files;
    }
    return make_action_widget(buttons);
}

// Passing no plan puts the dialog in creation mode. Cancelling leaves the table as it is.
void CurriculumPlansView::open_create_dialog() {
    CurriculumPlanDialog dialog(_curriculum, _files, _auth, _actor(), std::nullopt, this);
    if (MessageBoxSeam::run(dialog) == QDialog::Accepted)
        refresh();
}

void CurriculumPlansView::_on_edit(const Document& plan) {
    CurriculumPlanDialog dialog(_curriculum, _files, _auth, _actor(), plan, this);
    if (MessageBoxSeam::run(dialog) == QDialog::Accepted)
        refresh();
}

// Only plan_id is set, so the dialog shows the plan's files and not a class's. No refresh follows,
// since browsing does not alter the plan list.
void CurriculumPlansView::_on_files(const Document& plan) {
    CurriculumFilesDialog dialog(_curriculum, _files, _actor(),
                                 QStringLiteral("Bài giảng — ") + plan.value(u"name").text(),
                                 {.plan_id = id_of(plan)}, this);
    MessageBoxSeam::run(dialog);
}

// Nothing is deleted until the user confirms, and a refused deletion leaves the table untouched.
// The prompt also says that classes keep the session data already copied from the plan.
void CurriculumPlansView::_on_delete(const Document& plan) {
    if (!confirm_permanent_delete(
            this, QStringLiteral("giáo trình \"%1\"").arg(plan.value(u"name").text()),
            QStringLiteral("Giáo trình đã gắn vào lớp vẫn giữ dữ liệu buổi học đã copy.")))
        return;
    if (show_result(this, _curriculum.delete_plan(_actor(), id_of(plan)), QStringLiteral("Kết quả")))
        refresh();
}
