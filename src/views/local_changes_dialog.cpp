/*
 * Shows the changes made on this machine that are still unsent and lets the user send or drop each
 * of them. reload() reads the list into _changes, and _fill() then rebuilds the summary and the
 * whole table from it. The buttons of a change hold its index in _changes, so send_row() and
 * drop_row() act on the list as it was last read. _after() reports a failure and reloads after
 * each choice made by a button, which replaces the list, the indexes and the buttons together.
 */
#include "views/local_changes_dialog.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "widgets/dialog_utils.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/table_kit.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace {

// The values are column numbers of the table: they must follow the order of the header labels and
// stay within the six columns the constructor asks for.
enum LocalChangeColumn {
    CHANGE_RECORD = 0,
    CHANGE_AUTHOR,
    CHANGE_FIELDS,
    CHANGE_LOCAL,
    CHANGE_SERVER,
    CHANGE_ACTIONS
};

const QString DIALOG_TITLE = QStringLiteral("Thay đổi chưa gửi lên máy chủ");

// The time of the change as people read it (the stored text is UTC).
QString change_time(const QString& written_at) {
    const std::optional<DateTime> time = DateTime::from_iso(written_at);
    // A text that does not parse as an ISO time is shown as it was stored instead of leaving the
    // line without a time.
    if (!time)
        return written_at;
    // The milliseconds are read as UTC and then moved to the machine's zone: 18:30 UTC appears as
    // 01:30 of the next day at UTC+7.
    return QDateTime::fromMSecsSinceEpoch(time->msecs(), QTimeZone::utc())
        .toLocalTime()
        .toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

}  // namespace

LocalChangesDialog::LocalChangesDialog(const ActorScope& actor, const QString& center_id, QWidget* parent)
    : QDialog(parent), _actor(actor), _center_id(center_id) {
    setWindowTitle(DIALOG_TITLE);
    setObjectName(QStringLiteral("localChangesDialog"));
    setModal(true);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);
    _summary = new QLabel(this);
    _summary->setTextFormat(Qt::PlainText);
    _summary->setWordWrap(true);
    root->addWidget(_summary);
    auto* hint = new QLabel(
        QStringLiteral(
            "Các thay đổi này được làm trên máy này khi không có kết nối máy chủ, nhưng sau đó bản ghi "
            "trên máy chủ đã được sửa khác nên chưa được gửi. Với từng thay đổi, chọn \"Gửi\" để ghi "
            "giá trị trên máy này lên máy chủ, hoặc \"Bỏ\" để giữ dữ liệu của máy chủ. Đóng hộp thoại "
            "thì các thay đổi còn lại vẫn được giữ để quyết định sau."),
        this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #64748B;"));
    root->addWidget(hint);

    _table = new QTableWidget(0, 6, this);
    _table->setObjectName(QStringLiteral("localChangesTable"));
    _table->setHorizontalHeaderLabels({QStringLiteral("Bản ghi"), QStringLiteral("Người sửa, lúc"),
                                       QStringLiteral("Thông tin"), QStringLiteral("Trên máy này"),
                                       QStringLiteral("Trên máy chủ"), QStringLiteral("Thao tác")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The 170 for the buttons is a starting width: _fill() replaces it with a measured one as soon
    // as there is a change to show. It also fixes the widths of the record and author columns.
    configure_balanced_table(_table,
                             {{CHANGE_RECORD, QHeaderView::Stretch, {}, ColumnText::Free},
                              {CHANGE_AUTHOR, QHeaderView::ResizeToContents, {}},
                              {CHANGE_FIELDS, QHeaderView::ResizeToContents, {}},
                              {CHANGE_LOCAL, QHeaderView::Stretch, {}, ColumnText::Free},
                              {CHANGE_SERVER, QHeaderView::Stretch, {}, ColumnText::Free}},
                             {.action_col = CHANGE_ACTIONS, .action_width = 170, .row_height = 44});
    // Lines of one field each: a change of several fields spans as many.
    _table->verticalHeader()->setMinimumSectionSize(40);
    _table->verticalHeader()->setDefaultSectionSize(44);
    root->addWidget(_table, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(close);
    // A push button in a dialog is auto-default in Qt, so without this Enter could press it and
    // close the dialog.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    root->addLayout(buttons);

    resize(clamp_size_to_screen(1260, 620, parent));
    // Comes last because _fill() uses _summary and _table without checking them.
    reload();
}

void LocalChangesDialog::reload() {
    // The exception must stop here: this also runs inside a button's click, and Qt does not
    // support exceptions passing through its signal delivery.
    try {
        _changes = _sender.unsent_changes(_center_id);
    } catch (...) {
        _changes.clear();
        show_warning(
            this, DIALOG_TITLE,
            QStringLiteral("Không đọc được dữ liệu máy chủ: ") + exception_text(std::current_exception()));
    }
    _fill();
}

void LocalChangesDialog::_fill() {
    _summary->setText(
        _changes.empty()
            ? QStringLiteral("Không còn thay đổi nào chờ quyết định.")
            : QStringLiteral("%1 thay đổi làm trên máy này chưa được gửi lên máy chủ.").arg(_changes.size()));
    // Spans are set by line number, so the old ones are cleared before the lines are built again
    // for another list.
    _table->clearSpans();
    _table->setRowCount(0);
    int action_width = 0;
    // One line per differing field; the record, who and the choice span the
    // change's lines.
    for (size_t index = 0; index < _changes.size(); ++index) {
        const UnsentChange& unsent = _changes[index];
        std::vector<ChangedField> fields = changed_fields(unsent);
        // A change without a differing field still gets one line. With no line it would have no
        // buttons, and the user could not decide it.
        if (fields.empty())
            fields.push_back({QString(), QStringLiteral("(không khác)"), QString(), QString()});
        const int first = _table->rowCount();
        _table->setRowCount(first + int(fields.size()));
        for (int i = 0; i < int(fields.size()); ++i) {
            _table->setItem(first + i, CHANGE_FIELDS, make_table_item(fields[size_t(i)].label));
            for (const auto& [column, text, muted] :
                 {std::tuple{int(CHANGE_LOCAL), fields[size_t(i)].local_value, false},
                  std::tuple{int(CHANGE_SERVER), fields[size_t(i)].server_value, true}}) {
                QTableWidgetItem* item = make_table_item(text, muted);
                // The column may be too narrow for a long value, so the whole text is also kept in
                // the tooltip.
                item->setToolTip(text);
                _table->setItem(first + i, column, item);
            }
        }
        const QString who =
            unsent.change.author_name.isEmpty() ? QStringLiteral("(không rõ)") : unsent.change.author_name;
        _table->setItem(first, CHANGE_RECORD, make_table_item(describe_change(unsent.change)));
        // Name and time are joined by a line break; the width measured further down splits the
        // text at the same character.
        _table->setItem(first, CHANGE_AUTHOR,
                        make_table_item(who + u'\n' + change_time(unsent.change.written_at), true));
        const int row = int(index);
        QPushButton* send =
            make_primary_action(QStringLiteral("Gửi"), [this, row] { _after(send_row(row)); });
        QPushButton* drop = make_danger_action(QStringLiteral("Bỏ"), [this, row] {
            if (confirm(this, QStringLiteral("Bỏ thay đổi"),
                        QStringLiteral("Bỏ thay đổi của %1? Dữ liệu trên máy chủ được giữ nguyên.")
                            .arg(describe_change(_changes[size_t(row)].change))))
                _after(drop_row(row));
        });
        send->setObjectName(QStringLiteral("sendLocalChange"));
        drop->setObjectName(QStringLiteral("dropLocalChange"));
        // The widest pair of buttons among all the changes decides the width of the column.
        action_width = std::max(action_width, recommended_leading_action_width({send, drop}));
        _table->setCellWidget(first, CHANGE_ACTIONS, make_action_widget({}, {.leading = {send, drop}}));
        // Qt refuses a span of a single cell with a warning, so a change of one field sets none.
        if (fields.size() > 1)
            for (const int column : {int(CHANGE_RECORD), int(CHANGE_AUTHOR), int(CHANGE_ACTIONS)})
                _table->setSpan(first, column, int(fields.size()), 1);
    }
    if (action_width > 0)
        _table->setColumnWidth(CHANGE_ACTIONS, action_width);
    // Spanned cells do not size their columns: the record and who made it
    // are measured here, so names are never cut.
    const QFontMetrics metrics(_table->font());
    for (const int column : {int(CHANGE_RECORD), int(CHANGE_AUTHOR)}) {
        // Starts from what the header needs, then takes the widest text line plus 32 px. A header
        // of 90 with lines of 120 and 70 gives max(90, 152, 102) = 152. Lines below a change's
        // first have no item here and are passed over.
        int width = _table->horizontalHeader()->sectionSizeHint(column);
        for (int row = 0; row < _table->rowCount(); ++row)
            if (const QTableWidgetItem* item = _table->item(row, column))
                for (const QString& line : item->text().split(u'\n'))
                    width = std::max(width, metrics.horizontalAdvance(line) + 32);
        // In a stretching or content-sized mode the header would set the width itself and override
        // the one given next.
        _table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        _table->setColumnWidth(column, width);
    }
    // Long values wrap; a change of one line still has room for its two
    // lines of who and when, and for its buttons.
    _table->setWordWrap(true);
    // Row heights depend on where the text wraps, so this must follow the column widths and the
    // word wrap.
    _table->resizeRowsToContents();
    for (int row = 0; row < _table->rowCount(); ++row) {
        // A change of one field has a single line for its name, time and buttons, so it gets at
        // least 60 px. Lines of a longer change get at least 44 each, so three fields give the
        // spanned cells 132 or more.
        const bool alone = _table->rowSpan(row, CHANGE_RECORD) == 1 && _table->item(row, CHANGE_RECORD);
        _table->setRowHeight(row, std::max(_table->rowHeight(row), alone ? 60 : 44));
    }
}

// `row` is an index in _changes, not a line of the table. An index out of range gives a failure
// with an empty message instead of reading past the list.
ServiceResult LocalChangesDialog::send_row(int row) {
    if (row < 0 || row >= int(_changes.size()))
        return ServiceResult::failure(QString());
    return _sender.send_anyway(_actor, _changes[size_t(row)]);
}

// Takes the same index as send_row() and drops at once; the question to the user is asked by the
// button before this call.
ServiceResult LocalChangesDialog::drop_row(int row) {
    if (row < 0 || row >= int(_changes.size()))
        return ServiceResult::failure(QString());
    return _sender.drop(_actor, _changes[size_t(row)]);
}

// The list is read again after a failure too, so the table shows what is waiting now and not what
// was waiting before the attempt.
void LocalChangesDialog::_after(const ServiceResult& result) {
    if (!result.ok)
        show_warning(this, DIALOG_TITLE, result.message);
    reload();
}
