/*
 * Shows a class's curriculum sessions beside those already taught and lets the user settle on one
 * curriculum session and a teaching day. The constructor builds the widgets, then _load reads both
 * lists, works out the closed ids, fills the tables and preselects a session. Picks made by hand,
 * through a taught row or by _load end in _on_curriculum_selection, which keeps _selected_id and
 * the footer line in step. confirm checks that id before accepting, and get_selection reads it
 * together with the date field. Table rows share their index with _items and _taught, so searching
 * hides rows instead of removing them.
 */
#include "views/lessons/select_session_dialog.h"

#include "core/document_helpers.h"
#include "utils/display_dates.h"
#include "utils/search_text.h"
#include "views/inventory/stock_form_kit.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/list_page_shell.h"
#include "widgets/message_box.h"
#include "widgets/plain_text.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Roles on the column 0 item of a curriculum row: the session's id as text, and whether the row is
// locked. The row lookup and the double-click handler read them there, so each row needs that
// item.
constexpr int ID_ROLE = Qt::UserRole;
constexpr int LOCKED_ROLE = Qt::UserRole + 1;
constexpr int TAUGHT_INDEX_ROLE = Qt::UserRole;
const QString LOCKED_COLOR = QStringLiteral("#94A3B8");
const QString LOCKED_TOOLTIP = QStringLiteral("Buổi đã kết thúc và có nhận xét — không chọn lại.");
// These marks are added to a label for display. select_taught_session strips the same strings
// again, so both places have to go on using these constants.
const QString CHECK_MARK = QStringLiteral("✓  ");
const QString LOCK_MARK = QStringLiteral("🔒  ");
const QString CLOSED_SUFFIX = QStringLiteral(" · Đã kết thúc");
constexpr int DATE_FIELD_WIDTH = 170;
const QString NONE_LEFT = QStringLiteral("Không còn buổi nào chưa kết thúc để vào lớp.");

// Drops every flag but enabled, so the row can no longer be selected, and greys it with a tooltip.
// Cells without an item are skipped, so this has to run after the row's items are set.
void lock_row(QTableWidget* table, int row) {
    for (int column = 0; column < table->columnCount(); ++column) {
        QTableWidgetItem* item = table->item(row, column);
        if (!item)
            continue;
        // Still enabled, so that a click on a locked taught row can say why
        // it cannot be picked.
        item->setFlags(Qt::ItemIsEnabled);
        item->setForeground(QColor(LOCKED_COLOR));
        item->setToolTip(LOCKED_TOOLTIP);
    }
}

// Returns the same item, so the call can wrap a new one right inside setItem.
QTableWidgetItem* centred(QTableWidgetItem* item) {
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// Frames a table under a caption with a count label at the right and an optional note below. The
// new label comes back through count, so the caller's member stays null until this has run. The
// table is reparented into the panel, which owns it from then on.
QWidget* make_panel(QWidget* parent, const QString& title, QLabel*& count, QTableWidget* table,
                    const QString& note = {}) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("sessionPanel"));
    // The selector names this one object, so the border does not spread to the labels inside the
    // panel.
    panel->setStyleSheet(QStringLiteral("#sessionPanel { background: #FFFFFF; border: 1px solid %1; "
                                        "border-radius: 10px; }")
                             .arg(Palette::current().BORDER_COLOR));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(14, 12, 14, 12);
    auto* head = new QHBoxLayout();
    auto* caption = new QLabel(title, panel);
    caption->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    head->addWidget(caption);
    head->addStretch(1);
    count = new QLabel(panel);
    count->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::current().TEXT_SECONDARY));
    head->addWidget(count);
    layout->addLayout(head);
    table->setParent(panel);
    layout->addWidget(table, 1);
    if (!note.isEmpty()) {
        auto* hint = new QLabel(note, panel);
        hint->setWordWrap(true);
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::current().TEXT_MUTED));
        layout->addWidget(hint);
    }
    return panel;
}

}  // namespace

// _build has to run before _load, which writes into the labels and tables made there. The window
// is fitted last, with the content in place.
SelectSessionDialog::SelectSessionDialog(const ActorScope& actor, const QString& class_id,
                                         const QString& class_name, QWidget* parent)
    : QDialog(parent), _actor(actor), _class_id(class_id) {
    setWindowTitle(QStringLiteral("Chọn buổi học — ") + class_name);
    setModal(true);
    style_dialog(this);
    _build(class_name);
    _load();
    fit_dialog_to_window(this, parent, {.maximize = true});
}

// Creates the widgets without reading any data. Both tables must exist before make_panel takes
// them, and the signals are connected at the end, when the widgets their handlers touch are all
// there.
void SelectSessionDialog::_build(const QString& class_name) {
    const Palette& palette = Palette::current();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 16);
    root->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    auto* name = make_plain_label(class_name, this);
    name->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    titles->addWidget(name);
    _plan_line = make_plain_label({}, this);
    _plan_line->setStyleSheet(QStringLiteral("color: %1;").arg(palette.TEXT_SECONDARY));
    titles->addWidget(_plan_line);
    header->addLayout(titles, 1);
    header->addWidget(new QLabel(QStringLiteral("Ngày dạy"), this));
    _date = make_stock_date_edit(local_today(), this);
    _date->setMinimumWidth(DATE_FIELD_WIDTH);
    header->addWidget(_date);
    _search = style_search_field(new QLineEdit(this), 240);
    _search->setPlaceholderText(QStringLiteral("Tìm buổi học, nội dung…"));
    header->addWidget(_search);
    root->addLayout(header);

    auto* hint =
        new QLabel(QStringLiteral("Khung CTDH lấy nội dung từ giáo trình đã gắn, nhưng mỗi lớp có bản buổi "
                                  "riêng. Đã dạy / đã kết thúc chỉ tính theo lớp này. Buổi đã kết thúc + "
                                  "nhận xét bị khóa."),
                   this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(palette.TEXT_MUTED));
    root->addWidget(hint);

    _curriculum_table = new QTableWidget(this);
    _curriculum_table->setObjectName(QStringLiteral("curriculumSessionTable"));
    _curriculum_table->setColumnCount(3);
    _curriculum_table->setHorizontalHeaderLabels(
        {QStringLiteral("#"), QStringLiteral("Buổi học"), QStringLiteral("Nội dung bài giảng")});
    configure_balanced_table(_curriculum_table, {{0, QHeaderView::Fixed, 44},
                                                 {1, QHeaderView::ResizeToContents, 120},
                                                 {2, QHeaderView::Stretch, {}}});
    _curriculum_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _curriculum_table->setTextElideMode(Qt::ElideRight);

    _taught_table = new QTableWidget(this);
    _taught_table->setObjectName(QStringLiteral("taughtSessionTable"));
    _taught_table->setColumnCount(5);
    _taught_table->setHorizontalHeaderLabels({QStringLiteral("Ngày"), QStringLiteral("Buổi học"),
                                              QStringLiteral("X"), QStringLiteral("P"), QStringLiteral("T")});
    // Wide enough for a whole dd/mm/yyyy.
    constexpr int day_width = 112;
    std::max(92, _taught_table->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + 28);
    configure_balanced_table(_taught_table, {{0, QHeaderView::Fixed, day_width},
                                             {1, QHeaderView::Stretch, {}},
                                             {2, QHeaderView::Fixed, 64},
                                             {3, QHeaderView::Fixed, 56},
                                             {4, QHeaderView::Fixed, 56}});
    _taught_table->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* panels = new QHBoxLayout();
    panels->setSpacing(12);
    panels->addWidget(
        make_panel(this, QStringLiteral("Buổi CTDH của lớp"), _curriculum_count, _curriculum_table), 3);
    panels->addWidget(
        make_panel(this, QStringLiteral("Tiến độ lớp này (đã dạy)"), _taught_count, _taught_table,
                   QStringLiteral("Buổi đã kết thúc (có nhận xét) không chọn lại được.")),
        2);
    root->addLayout(panels, 1);

    auto* footer = new QHBoxLayout();
    _selection_line = make_plain_label({}, this);
    _selection_line->setObjectName(QStringLiteral("selectionLine"));
    _selection_line->setWordWrap(true);
    _selection_line->setStyleSheet(QStringLiteral("font-weight: 700;"));
    footer->addWidget(_selection_line, 1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), this);
    style_outline_button(cancel);
    // Push buttons in a dialog are auto-default unless told otherwise. Turning that off here and
    // on the other button keeps Enter in the search field from pressing one of them that way.
    cancel->setAutoDefault(false);
    footer->addWidget(cancel);
    auto* enter = new QPushButton(QStringLiteral("Vào lớp"), this);
    style_primary_button(enter, 120);
    enter->setAutoDefault(false);
    footer->addWidget(enter);
    root->addLayout(footer);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(enter, &QPushButton::clicked, this, [this] { confirm(); });
    connect(_search, &QLineEdit::textChanged, this, [this] { _apply_search(); });
    connect(_curriculum_table, &QTableWidget::itemSelectionChanged, this,
            [this] { _on_curriculum_selection(); });
    // confirm works on _selected_id, not on the row that was double-clicked. The first click has
    // already selected an open row; a locked one cannot be selected, so the double click must not
    // go on to confirm some other choice.
    connect(_curriculum_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* item = _curriculum_table->item(row, 0);
        if (item && !item->data(LOCKED_ROLE).toBool())
            confirm();
    });
    // Listens to clicks and not to selection changes, because locked rows cannot be selected and
    // would not report themselves that way. It also lets a second click on the same row apply its
    // date again.
    connect(_taught_table, &QTableWidget::cellClicked, this,
            [this](int row, int) { select_taught_session(row); });
}

// Walks the taught sessions and collects the curriculum ids that the closed ones stand for. It is
// computed afresh from _taught and _items on each call, so both must be loaded first; with nothing
// taught the set is empty.
QSet<QString> SelectSessionDialog::closed_curriculum_ids() const {
    QSet<QString> closed;
    for (const Document& session : _taught) {
        if (!AttendanceService::is_session_closed(session))
            continue;
        // A stored curriculum id settles the match, and the label is then not looked at.
        if (const QString id = session.value(u"curriculum_session_id").text(); !id.isEmpty()) {
            closed.insert(id);
            continue;
        }
        // Without an id the trimmed label has to do. A closed session with neither id nor label
        // locks nothing.
        const QString label = trimmed_field(session, u"session_label");
        if (label.isEmpty())
            continue;
        // There is no break on a match: if two curriculum sessions are both labelled "Buổi 3", a
        // closed session known just by that label locks both.
        for (const Document& item : _items)
            if (trimmed_field(item, u"label") == label)
                closed.insert(item.value(u"_id").text());
    }
    return closed;
}

// Loads the data and fills the screen, in an order that matters: the closed set needs both lists,
// the search needs the filled rows, and the preselection needs rows that carry their ids.
void SelectSessionDialog::_load() {
    const QString plan = _curriculum.get_attached_plan_name(_actor, _class_id);
    _plan_line->setText(QStringLiteral("Giáo trình: ") +
                        (plan.isEmpty() ? QStringLiteral("Chưa gắn") : plan));
    _items = _attendance.list_curriculum_sessions(_actor, _class_id);
    _taught = _attendance.list_sessions(_actor, _class_id);
    const QSet<QString> closed = closed_curriculum_ids();
    _fill_curriculum(closed);
    _fill_taught();
    _apply_search();

    const std::optional<Document> suggested = _attendance.suggest_curriculum_session(_actor, _class_id);
    // The service's suggestion is taken unless this class has already closed it. Otherwise the
    // first open session in list order is used: with A, B and C listed, A closed and A suggested,
    // the loop below picks B.
    if (suggested && !closed.contains(suggested->value(u"_id").text())) {
        select_curriculum_by_id(suggested->value(u"_id").text());
        return;
    }
    for (const Document& item : _items) {
        const QString id = item.value(u"_id").text();
        if (!closed.contains(id)) {
            select_curriculum_by_id(id);
            return;
        }
    }
    // Reached when every listed session is closed, and also when the class has no curriculum
    // sessions at all.
    _selection_line->setText(NONE_LEFT);
}

// Writes one row per entry of _items, in the same order. The closed set is passed in by _load, so
// it is worked out once here and not once per row.
void SelectSessionDialog::_fill_curriculum(const QSet<QString>& closed) {
    // Holds the labels of all taught sessions, closed or not. The check mark goes by exact label
    // and not by curriculum id.
    QSet<QString> taught_labels;
    for (const Document& session : _taught)
        taught_labels.insert(session.value(u"session_label").text());

    _curriculum_table->setRowCount(int(_items.size()));
    for (int row = 0; row < int(_items.size()); ++row) {
        const Document& item = _items[size_t(row)];
        const QString id = item.value(u"_id").text();
        const QString label = item.value(u"label").text();
        const QString content = item.value(u"content").text();
        // A session without a readable whole number shows its place in the list instead, so the
        // third row would show 3.
        const std::optional<qint64> number = read_whole_number(item.value(u"session_number"));
        const bool locked = closed.contains(id);

        auto* number_item = centred(new QTableWidgetItem(QString::number(number ? *number : row + 1)));
        number_item->setData(ID_ROLE, id);
        number_item->setData(LOCKED_ROLE, locked);
        _curriculum_table->setItem(row, 0, number_item);
        QString shown = label;
        // Closed wins over taught: a closed "Buổi 3" reads "🔒  Buổi 3 · Đã kết thúc", while one
        // that was taught but is still open reads "✓  Buổi 3".
        if (locked)
            shown = LOCK_MARK + label + CLOSED_SUFFIX;
        else if (taught_labels.contains(label))
            shown = CHECK_MARK + label;
        _curriculum_table->setItem(row, 1, make_table_item(shown));
        QTableWidgetItem* content_item = make_table_item(content.isEmpty() ? QStringLiteral("—") : content);
        content_item->setToolTip(plain_tooltip(content));
        _curriculum_table->setItem(row, 2, content_item);
        // Comes after the three setItem calls, since lock_row passes over cells that have no item
        // yet.
        if (locked)
            lock_row(_curriculum_table, row);
    }
    _curriculum_table->resizeRowsToContents();
}

// Lists the taught sessions in the order of _taught, which select_taught_session relies on when it
// uses the clicked row as an index.
void SelectSessionDialog::_fill_taught() {
    _taught_table->setRowCount(int(_taught.size()));
    qint64 locked_count = 0;
    for (int row = 0; row < int(_taught.size()); ++row) {
        const Document& session = _taught[size_t(row)];
        const bool closed = AttendanceService::is_session_closed(session);
        const QString label = session.value(u"session_label").text();
        const SessionSummary summary = AttendanceService::summarize_session(session);
        auto* day = make_table_item(AttendanceService::format_session_date(session.value(u"session_date")));
        day->setData(TAUGHT_INDEX_ROLE, row);
        _taught_table->setItem(row, 0, day);
        _taught_table->setItem(row, 1, make_table_item(closed ? QStringLiteral("🔒 ") + label : label));
        _taught_table->setItem(row, 2, centred(make_table_item(QString::number(summary.present))));
        _taught_table->setItem(row, 3, centred(make_table_item(QString::number(summary.excused))));
        _taught_table->setItem(row, 4, centred(make_table_item(QString::number(summary.trial))));
        if (closed) {
            lock_row(_taught_table, row);
            ++locked_count;
        }
    }
    const qint64 total = qint64(_taught.size());
    // Five taught sessions of which two are closed give "5 buổi · 2 đã khóa". This counts
    // sessions, whereas the curriculum panel counts distinct curriculum ids, so two closed
    // sessions of one curriculum id are 2 here and 1 there.
    if (total == 0)
        _taught_count->setText(QStringLiteral("Chưa có"));
    else if (locked_count > 0)
        _taught_count->setText(QStringLiteral("%1 buổi · %2 đã khóa").arg(total).arg(locked_count));
    else
        _taught_count->setText(QStringLiteral("%1 buổi").arg(total));
}

// Filters the curriculum rows by a substring of label and content, both sides folded by fold_case.
// A blank search shows every row. Hiding a row leaves _selected_id alone, so a choice survives a
// search that no longer shows it.
void SelectSessionDialog::_apply_search() {
    const QString needle = fold_case(_search->text().trimmed());
    int shown = 0;
    for (int row = 0; row < int(_items.size()); ++row) {
        const Document& item = _items[size_t(row)];
        const QString haystack =
            fold_case(item.value(u"label").text() + QLatin1Char(' ') + item.value(u"content").text());
        const bool visible = needle.isEmpty() || haystack.contains(needle);
        _curriculum_table->setRowHidden(row, !visible);
        if (visible)
            ++shown;
    }
    const int total = int(_items.size());
    // With 12 sessions, 3 matches and 4 locked ids the line reads "3/12 buổi · 4 đã khóa". The
    // locked part covers the whole class, not just the rows that match.
    QString text = needle.isEmpty() ? QStringLiteral("%1 buổi").arg(total)
                                    : QStringLiteral("%1/%2 buổi").arg(shown).arg(total);
    if (const qsizetype locked = closed_curriculum_ids().size(); locked > 0)
        text += QStringLiteral(" · %1 đã khóa").arg(locked);
    _curriculum_count->setText(text);
}

// The pointer leads into _items, so it must not be kept across a reload of that vector. An empty
// or unknown id gives null.
const Document* SelectSessionDialog::_item(const QString& id) const {
    for (const Document& item : _items)
        if (item.value(u"_id").text() == id)
            return &item;
    return nullptr;
}

void SelectSessionDialog::select_curriculum_by_id(const QString& id) {
    if (id.isEmpty() || closed_curriculum_ids().contains(id))
        return;
    for (int row = 0; row < _curriculum_table->rowCount(); ++row) {
        const QTableWidgetItem* item = _curriculum_table->item(row, 0);
        if (!item || item->data(ID_ROLE).toString() != id)
            continue;
        // Clearing the field emits textChanged, which runs _apply_search at once, so the row is
        // visible again before it is selected and scrolled to.
        if (_curriculum_table->isRowHidden(row))
            _search->clear();
        _curriculum_table->selectRow(row);
        _curriculum_table->scrollToItem(item);
        // Selecting a row that is already selected emits no change, so the handler is called
        // directly to bring the footer line up to date. When the signal did fire, the second run
        // sets the same values.
        _on_curriculum_selection();
        return;
    }
}

// Turns the table's selection into _selected_id and the footer text. No selection clears both,
// which makes confirm refuse.
void SelectSessionDialog::_on_curriculum_selection() {
    const QModelIndexList rows = _curriculum_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        _selected_id.clear();
        _selection_line->clear();
        return;
    }
    const QString id = _curriculum_table->item(rows.first().row(), 0)->data(ID_ROLE).toString();
    if (closed_curriculum_ids().contains(id)) {
        // clearSelection emits the selection signal and re-enters this method through its empty
        // branch, which wipes the footer line. The message therefore has to be set after it.
        _curriculum_table->clearSelection();
        _selected_id.clear();
        _selection_line->setText(QStringLiteral("Buổi này đã kết thúc — chọn buổi khác."));
        return;
    }
    _selected_id = id;
    const Document* item = _item(id);
    const QString label = item ? item->value(u"label").text() : QString();
    const QString content = item ? item->value(u"content").text() : QString();
    // Both texts go into one arg call, so a "%2" inside a label is not taken for a placeholder.
    _selection_line->setText(content.isEmpty() ? QStringLiteral("Đã chọn: %1").arg(label)
                                               : QStringLiteral("Đã chọn: %1. %2").arg(label, content));
}

// Carries a taught session over to the current choice: its day goes to the date field and its
// curriculum session is looked up by id, then by exact label, then by the text in the table. If
// none matches, the earlier selection stays, though the date has changed.
void SelectSessionDialog::select_taught_session(int row) {
    if (row < 0 || row >= int(_taught.size()))
        return;
    const Document& session = _taught[size_t(row)];
    if (AttendanceService::is_session_closed(session)) {
        _taught_table->clearSelection();
        show_warning(this, CLOSED_TITLE,
                     QStringLiteral("Buổi học này đã kết thúc và có nhận xét, không thể chọn lại."));
        return;
    }
    // A date that cannot be normalized leaves the date field as it is.
    if (const std::optional<DateTime> day = normalize_session_date(session.value(u"session_date")))
        _date->setDate(day->to_qdatetime().date());

    // A stored id ends the search even when no row carries it; labels are tried for sessions
    // without one.
    if (const QString id = session.value(u"curriculum_session_id").text(); !id.isEmpty()) {
        select_curriculum_by_id(id);
        return;
    }
    const QString label = session.value(u"session_label").text();
    for (const Document& item : _items)
        if (item.value(u"label").text() == label) {
            select_curriculum_by_id(item.value(u"_id").text());
            return;
        }
    // Older rows may carry a label only as shown, with its marks.
    for (int r = 0; r < _curriculum_table->rowCount(); ++r) {
        // Compares the table text without its marks and outer spaces. A curriculum label stored as
        // "Buổi 3 " with a trailing space misses the exact match above but meets a session's "Buổi
        // 3" here.
        QString shown = _curriculum_table->item(r, 1)->text();
        shown.remove(CHECK_MARK).remove(LOCK_MARK).remove(CLOSED_SUFFIX);
        if (shown.trimmed() == label) {
            _curriculum_table->selectRow(r);
            _on_curriculum_selection();
            return;
        }
    }
}

// Accepts once an id is selected and is not in the closed set. Each refusal warns and leaves the
// dialog open, so another session can be picked.
void SelectSessionDialog::confirm() {
    if (_selected_id.isEmpty()) {
        show_warning(this, QStringLiteral("Lỗi"),
                     QStringLiteral("Chọn buổi học trong giáo trình. Gắn giáo trình cho lớp nếu chưa có."));
        return;
    }
    if (closed_curriculum_ids().contains(_selected_id)) {
        show_warning(this, CLOSED_TITLE,
                     QStringLiteral("Buổi học này đã kết thúc và có nhận xét, không thể vào lại."));
        return;
    }
    accept();
}

// Reads the current state, so the caller should ask after the dialog was accepted. With nothing
// selected the id and label are empty, while the day still holds the date field's value.
SessionSelection SelectSessionDialog::get_selection() const {
    SessionSelection selection;
    selection.curriculum_session_id = _selected_id;
    if (const Document* item = _item(_selected_id))
        selection.label = item->value(u"label").text();
    selection.day = _date->date();
    return selection;
}
