/*
 * Shows the saved attendance sessions of one class in a table and opens one of them on request.
 * The constructor builds the widgets and then calls reload, which fetches the sessions and fills
 * one row for each. Table rows and the stored session list share their index, and open_session
 * relies on that to find the session behind a button. When the session dialog is accepted, the
 * list is fetched again so that the rows show its current state.
 */
#include "views/attendance/attendance_history_dialog.h"

#include "access/permissions.h"
#include "services/attendance_service.h"
#include "views/attendance/attendance_session_dialog.h"
#include "views/view_helpers.h"
#include "widgets/dialog_utils.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/table_kit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The values are column indexes, so their order has to match the header labels and the column
// count of 9 set in the constructor. A new column means changing all three.
enum AttendanceHistoryColumn {
    HIST_DAY = 0,
    HIST_LABEL,
    HIST_COMMENT,
    HIST_TOTAL,
    PRESENT,
    EXCUSED,
    TRIAL,
    ABSENT,
    HIST_ACTIONS
};

}  // namespace

// The service is held by reference and must outlive the dialog, while the actor and the class
// texts are copied. The role is judged once, here; the result sets both the wording of the row
// button and the mode in which a session opens.
AttendanceHistoryDialog::AttendanceHistoryDialog(AttendanceService& service, const ActorScope& actor,
                                                 const QString& class_id, const QString& class_name,
                                                 QWidget* parent)
    : QDialog(parent),
      _service(service),
      _actor(actor),
      _class_id(class_id),
      _class_name(class_name),
      _read_only(is_oversight_viewer(actor.role)) {
    setWindowTitle(QStringLiteral("Lịch sử điểm danh — ") + class_name);
    setModal(true);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);
    auto* hint = new QLabel(QStringLiteral("Danh sách các buổi điểm danh đã lưu của lớp."), this);
    hint->setStyleSheet(QStringLiteral("color: #64748B;"));
    root->addWidget(hint);

    _table = new QTableWidget(0, 9, this);
    _table->setObjectName(QStringLiteral("attendanceHistoryTable"));
    _table->setHorizontalHeaderLabels(
        {QStringLiteral("Ngày"), QStringLiteral("Buổi"), QStringLiteral("Nhận xét GV"),
         QStringLiteral("Tổng HV"), QStringLiteral("Đi học"), QStringLiteral("Nghỉ có phép"),
         QStringLiteral("Học thử"), QStringLiteral("Nghỉ không phép"), QStringLiteral("Thao tác")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The action column is left out of the list and given through action_col with its own width,
    // since it holds buttons instead of text.
    configure_balanced_table(_table,
                             {{HIST_DAY, QHeaderView::ResizeToContents, 100},
                              {HIST_LABEL, QHeaderView::Stretch, {}},
                              {HIST_COMMENT, QHeaderView::Stretch, {}, ColumnText::Free},
                              {HIST_TOTAL, QHeaderView::ResizeToContents, {}},
                              {PRESENT, QHeaderView::ResizeToContents, {}},
                              {EXCUSED, QHeaderView::ResizeToContents, {}},
                              {TRIAL, QHeaderView::ResizeToContents, {}},
                              {ABSENT, QHeaderView::ResizeToContents, {}}},
                             {.action_col = HIST_ACTIONS, .action_width = 136});
    root->addWidget(_table, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(close);
    // Push buttons in a QDialog are auto-default, so without this Enter could press the button and
    // close the list.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    root->addLayout(buttons);

    apply_responsive_minimum(this, parent, {.preferred_width = 900, .preferred_height = 520});
    fit_dialog_to_window(this, parent, {.maximize = true});
    // Comes last because it fills _table, which has to exist with its columns by then.
    reload();
}

void AttendanceHistoryDialog::reload() {
    // Replaces the whole list, so row numbers and references into _sessions from before this call
    // no longer apply.
    _sessions = _service.list_sessions(_actor, _class_id);
    // Going through zero rows discards the old items and button widgets, so every row is built
    // afresh.
    _table->setRowCount(0);
    _table->setRowCount(int(_sessions.size()));
    for (int row = 0; row < int(_sessions.size()); ++row) {
        const Document& session = _sessions[size_t(row)];
        // The five counts are worked out from the session document just fetched, without another
        // service call for the row.
        const SessionSummary summary = AttendanceService::summarize_session(session);
        _table->setItem(
            row, HIST_DAY,
            make_table_item(AttendanceService::format_session_date(session.value(u"session_date"))));
        _table->setItem(row, HIST_LABEL, make_table_item(session.value(u"session_label").text()));
        _table->setItem(row, HIST_COMMENT, make_table_item(session.value(u"notes").text()));
        _table->setItem(row, HIST_TOTAL, count_item(summary.total));
        _table->setItem(row, PRESENT, count_item(summary.present));
        _table->setItem(row, EXCUSED, count_item(summary.excused));
        _table->setItem(row, TRIAL, count_item(summary.trial));
        _table->setItem(row, ABSENT, count_item(summary.absent));
        // The button remembers its row number, not the session's id. That holds as long as the
        // rows keep the order of _sessions; sorting the table on its own would make buttons open
        // the wrong session.
        _table->setCellWidget(row, HIST_ACTIONS,
                              make_action_widget({make_outline_action(
                                  _read_only ? QStringLiteral("Xem") : QStringLiteral("Xem / Sửa"),
                                  [this, row] { open_session(row); }, 96)}));
        _table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }
}

void AttendanceHistoryDialog::open_session(int row) {
    // The method is public, so a row number may come from outside the table's own buttons; one out
    // of range does nothing.
    if (row < 0 || row >= int(_sessions.size()))
        return;
    // Only the session's id is handed over, taken as text before any reload can replace _sessions.
    AttendanceSessionDialog dialog(_service, _actor, _class_id, _class_name,
                                   _sessions[size_t(row)].value(u"_id").text(), this,
                                   {.read_only = _read_only});
    // Any other result leaves the table as it is, which spares a fetch and keeps the scroll
    // position.
    if (MessageBoxSeam::run(dialog) == QDialog::Accepted)
        reload();
}
