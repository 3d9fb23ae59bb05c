/*
 * Draws the same kind of slot list in three ways: a grid of weekdays by start time, a table of one
 * day, and a column for each room on one day. Every set_data call rebuilds the contents from the
 * entries it is given; filtering by class is left to the caller. The grid and the room columns
 * consist of SessionBlock frames, whose click the view passes on with the date it belongs to,
 * while the table turns a clicked row back into an entry by its index. All three report through
 * session_activated, so their owner decides what a click does.
 */
#include "views/schedule/timetable_views.h"

#include "models/weekdays.h"
#include "utils/display_dates.h"
#include "views/schedule/schedule_kit.h"
#include "views/schedule/session_status.h"
#include "widgets/plain_text.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QSet>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

// Serves both as a column heading and as the key under which RoomTimetable groups slots without a
// room, so the two must stay the same string.
const QString NO_ROOM = QStringLiteral("(Chưa gán phòng)");

QString day_month(const QDate& date) {
    return date.toString(QStringLiteral("dd/MM"));
}

// A centred cell whose text is data or a heading; the colours come entirely from the style passed
// in.
QLabel* cell_label(const QString& text, const QString& style, QWidget* parent) {
    auto* label = make_plain_label(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(style);
    return label;
}

// The entries of one weekday, by start time as text.
std::vector<TimetableEntry> entries_of_day(const std::vector<TimetableEntry>& entries, const QDate& date) {
    // Copies the entries, so the result stays valid when the caller's list goes. Blank start times
    // sort first, and slots with the same start keep the order they came in.
    std::vector<TimetableEntry> day;
    for (const TimetableEntry& entry : entries)
        if (entry.day_of_week == weekday_of(date))
            day.push_back(entry);
    std::stable_sort(day.begin(), day.end(), [](const TimetableEntry& a, const TimetableEntry& b) {
        return a.start_time.trimmed() < b.start_time.trimmed();
    });
    return day;
}

// A fresh widget for a scroll area's contents. The old one goes once control
// is back in the event loop: a redraw may be asked from one of its blocks'
// own click.
QWidget* replace_body(QScrollArea* area) {
    // takeWidget hands the old body over to this function, which then has to dispose of it.
    // Calling setWidget straight away would delete it at once, along with a block that may still
    // be handling its click.
    if (QWidget* old = area->takeWidget())
        old->deleteLater();
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("timetableBody"));
    body->setStyleSheet(
        QStringLiteral("QWidget#timetableBody { background: %1; }").arg(Palette::current().CONTENT_BG));
    area->setWidget(body);
    return body;
}

// A resizable body follows the size of the visible area, which lets the stretch of the columns
// share out the width. Scroll bars appear when the contents' minimum size no longer fits.
void configure_scroll_area(QScrollArea* area) {
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setStyleSheet(
        QStringLiteral("QScrollArea { background: %1; border: none; }").arg(Palette::current().CONTENT_BG));
}

}  // namespace

// ---- slot block -----------------------------------------------------------

SessionBlock::SessionBlock(const TimetableEntry& entry, const QString& date_label, QWidget* parent)
    : QFrame(parent), _entry(entry) {
    // Derived from the class id and not the name, so the slots of a class match in every view and
    // keep their colours when it is renamed.
    const BlockColors colors = block_colors(entry.class_id);
    setObjectName(QStringLiteral("sessionBlock"));
    setMinimumHeight(52);
    setCursor(Qt::PointingHandCursor);
    // The frame rule is tied to the object name, so it does not draw borders around the labels
    // inside, which are frames too. The darker colour marks the left edge and the text.
    setStyleSheet(QStringLiteral("QFrame#sessionBlock { background: %1; border: 1px solid %1; "
                                 "border-left: 4px solid %2; border-radius: 8px; }"
                                 "QLabel { background: transparent; color: %2; }")
                      .arg(colors.background, colors.text));
    setToolTip(plain_tooltip(entry_tooltip(entry, date_label)));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 5, 6, 5);
    column->setSpacing(1);
    auto* name = make_plain_label(dash_if_blank(entry.class_name), this);
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("font-weight: 800; font-size: 12px;"));
    auto* teachers = make_plain_label(dash_if_blank(entry.teacher_name), this);
    teachers->setStyleSheet(QStringLiteral("font-size: 11px;"));
    // The room joins the time line only when there is one, as in "08:00-09:30 · P1".
    QString time = entry.start_time + u'-' + entry.end_time;
    if (!entry.room.trimmed().isEmpty())
        time += QStringLiteral(" · ") + entry.room.trimmed();
    auto* when = make_plain_label(time, this);
    when->setStyleSheet(QStringLiteral("font-size: 10px;"));
    // Teachers and the room wrap like the name: unwrapped, one long room
    // name widened its whole day, and a laptop's week showed three days.
    for (QLabel* label : {name, teachers, when}) {
        label->setWordWrap(true);
        column->addWidget(label);
    }
}

// Reacts to the press and not to the release. The handler may open a dialog and redraw the view,
// which replaces the body this block sits in; the lines after the signal still run on a live
// object because replace_body deletes it later. Other buttons keep the frame's usual handling.
void SessionBlock::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit clicked(_entry);
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void SessionBlock::enterEvent(QEnterEvent* event) {
    // At once, where the mouse is: the usual delay hides it on a quick pass.
    QToolTip::showText(event->globalPosition().toPoint(), toolTip(), this);
    QFrame::enterEvent(event);
}

// The radius in the style is half the fixed height of 26, which gives the badge round ends. The
// width is the caller's choice, so that badges below each other line up whatever their text.
QLabel* make_status_badge(const QString& status, int width, QWidget* parent) {
    const StatusLook look = session_status_label(status);
    auto* badge = new QLabel(look.label, parent);
    badge->setObjectName(QStringLiteral("sessionStatusBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(width, 26);
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 13px; font-weight: 700;")
                             .arg(look.background, look.text));
    return badge;
}

// ---- week grid ------------------------------------------------------------

WeekTimetable::WeekTimetable(QWidget* parent) : QScrollArea(parent) {
    // Draws an empty week at once, so the area has a body and a grid before the first data
    // arrives.
    setObjectName(QStringLiteral("weekTimetable"));
    configure_scroll_area(this);
    set_data({}, local_today());
}

// Row 0 holds the day heads and column 0 the start times, so a slot sits at its start's index plus
// one and its weekday plus one. With starts 08:00 and 09:00, a Wednesday slot (weekday 2) at 09:00
// goes to row 2, column 3. The given day only chooses which week's dates are shown.
void WeekTimetable::set_data(const std::vector<TimetableEntry>& entries, const QDate& any_day) {
    const Palette& palette = Palette::current();
    _body = replace_body(this);
    _grid = new QGridLayout(_body);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(4);

    // The background is filled with the text "%1", which leaves one place open for a later arg
    // call. The first call works in a single pass and does not touch the inserted text; then
    // head_style.arg("#F1F5F9") turns "background: %1" into "background: #F1F5F9".
    const QString head_style =
        QStringLiteral("font-weight: 700; color: %1; background: %2; border: 1px solid %3; padding: 6px;")
            .arg(palette.PRIMARY_DARK, QStringLiteral("%1"), palette.BORDER_COLOR);
    QLabel* corner = cell_label(QStringLiteral("Giờ"), head_style.arg(QStringLiteral("#F1F5F9")), _body);
    _grid->addWidget(corner, 0, 0);
    _grid->setColumnMinimumWidth(0, 72);

    const QDate monday = monday_of(any_day);
    // The weekday becomes a column index, so values outside 0 to 6 are dropped here. Reading a day
    // without slots through by_day[day] creates an empty list, which gives a head with zero
    // counts.
    std::map<int, std::vector<TimetableEntry>> by_day;
    for (const TimetableEntry& entry : entries)
        if (entry.day_of_week >= 0 && entry.day_of_week <= 6)
            by_day[entry.day_of_week].push_back(entry);
    for (int day = 0; day < 7; ++day) {
        // Adds up students slot by slot, not person by person: a class of 12 with two slots that
        // day counts as 24.
        qint64 students = 0;
        for (const TimetableEntry& entry : by_day[day])
            students += entry.student_count;
        const QString text = QStringLiteral("%1\n%2\n%3 ca · %4 HS")
                                 .arg(WEEKDAY_LABELS[day], day_month(monday.addDays(day)))
                                 .arg(by_day[day].size())
                                 .arg(students);
        _grid->addWidget(cell_label(text, head_style.arg(QStringLiteral("#EFF6FF")), _body), 0, day + 1);
        _grid->setColumnStretch(day + 1, 1);
    }

    // Builds one row for each distinct start time, compared as trimmed text. Slots that begin
    // together share a row even when they end at different times.
    QStringList starts;
    for (const TimetableEntry& entry : entries)
        if (const QString start = entry.start_time.trimmed(); !start.isEmpty() && !starts.contains(start))
            starts << start;
    std::sort(starts.begin(), starts.end());
    if (starts.isEmpty()) {
        QLabel* empty =
            cell_label(QStringLiteral("Chưa có ca học trong tuần này."),
                       QStringLiteral("color: %1; padding: 24px;").arg(palette.TEXT_MUTED), _body);
        // Spans the time column and all seven days. The row below takes the spare height, so the
        // message stays right under the heads.
        _grid->addWidget(empty, 1, 0, 1, 8);
        _grid->setRowStretch(2, 1);
        return;
    }

    const QString cell_style =
        QStringLiteral("QFrame#timetableCell { background: %1; border: 1px solid %2; }")
            .arg(palette.CARD_BG, palette.BORDER_COLOR);
    for (int row = 0; row < starts.size(); ++row) {
        _grid->addWidget(cell_label(starts[row],
                                    QStringLiteral("font-weight: 700; color: %1; background: %2; border: 1px "
                                                   "solid %3;")
                                        .arg(palette.TEXT_SECONDARY, palette.CARD_BG, palette.BORDER_COLOR),
                                    _body),
                         row + 1, 0);
        for (int day = 0; day < 7; ++day) {
            // Each day gets a frame in each row, with or without slots, because the frames are
            // what draws the grid.
            auto* cell = new QFrame(_body);
            cell->setObjectName(QStringLiteral("timetableCell"));
            cell->setStyleSheet(cell_style);
            auto* stack = new QVBoxLayout(cell);
            stack->setContentsMargins(4, 4, 4, 4);
            stack->setSpacing(4);
            const QDate date = monday.addDays(day);
            // Slots of the same day and start are stacked in one cell, in the order of the entries
            // passed in.
            for (const TimetableEntry& entry : by_day[day]) {
                if (entry.start_time.trimmed() != starts[row])
                    continue;
                auto* block = new SessionBlock(entry, format_vn_date(date), cell);
                // The date is captured by value, since the loop's variable is gone by the time of
                // a click. The entry itself does not know its date, as it only holds a weekday.
                connect(block, &SessionBlock::clicked, this, [this, date](const TimetableEntry& clicked) {
                    emit session_activated(clicked, date);
                });
                stack->addWidget(block);
            }
            // Keeps the blocks at the top when another day makes the row taller.
            stack->addStretch(1);
            _grid->addWidget(cell, row + 1, day + 1);
        }
    }
    // An empty row after the last one takes the height left over, so a week with few start times
    // is not pulled apart.
    _grid->setRowStretch(int(starts.size()) + 1, 1);
}

// ---- day table ------------------------------------------------------------

namespace {
// The values are the column numbers of the day table. The header labels and the column widths in
// the constructor follow the same order, and DAY_COLUMNS, being last, is the count; a new column
// has to go before it.
enum DayColumn { NUMBER = 0, TIME, CLASS, TEACHERS, STUDENTS, ROOM, STATUS, DAY_COLUMNS };
}

// Sets up the head and an empty table once. Unlike the two scroll views, set_data keeps these
// widgets and replaces only the texts and the rows.
DayTimetable::DayTimetable(QWidget* parent) : QFrame(parent) {
    const Palette& palette = Palette::current();
    setObjectName(QStringLiteral("daySchedulePanel"));
    setStyleSheet(QStringLiteral("QFrame#daySchedulePanel { background: %1; border: 1px solid %2; "
                                 "border-radius: 12px; }")
                      .arg(palette.CARD_BG, palette.BORDER_COLOR));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(1, 1, 1, 1);
    root->setSpacing(0);

    auto* head = new QFrame(this);
    head->setObjectName(QStringLiteral("dayScheduleHead"));
    head->setStyleSheet(
        QStringLiteral("QFrame#dayScheduleHead { background: #F8FAFC; border: none; "
                       "border-top-left-radius: 12px; border-top-right-radius: 12px; }"));
    auto* head_column = new QVBoxLayout(head);
    head_column->setContentsMargins(16, 12, 16, 12);
    head_column->setSpacing(4);
    _title = new QLabel(QStringLiteral("CHI TIẾT CA HỌC"), head);
    _title->setStyleSheet(
        QStringLiteral("font-size: 14px; font-weight: 800; color: %1; background: transparent;")
            .arg(palette.PRIMARY_DARK));
    _summary = new QLabel(head);
    _summary->setStyleSheet(
        QStringLiteral("font-size: 13px; font-weight: 600; color: %1; background: transparent;")
            .arg(palette.TEXT_SECONDARY));
    head_column->addWidget(_title);
    head_column->addWidget(_summary);
    root->addWidget(head);

    _table = new QTableWidget(0, DAY_COLUMNS, this);
    _table->setObjectName(QStringLiteral("dayScheduleTable"));
    _table->setHorizontalHeaderLabels(
        {QStringLiteral("STT"), QStringLiteral("Giờ"), QStringLiteral("Lớp học"), QStringLiteral("Giáo viên"),
         QStringLiteral("Số HS"), QStringLiteral("Phòng"), QStringLiteral("Trạng thái")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->setShowGrid(true);
    _table->setAlternatingRowColors(true);
    _table->verticalHeader()->setVisible(false);
    _table->verticalHeader()->setDefaultSectionSize(48);
    _table->setStyleSheet(
        QStringLiteral(
            "QTableWidget { border: none; alternate-background-color: #F8FAFC; gridline-color: %1; }"
            "QTableWidget::item:selected { background: #E0F2FE; color: %2; }"
            "QHeaderView::section { background: #EEF2F7; color: %3; font-weight: 800; "
            "font-size: 12px; border: none; border-right: 1px solid %1; "
            "border-bottom: 1px solid %1; padding: 6px; }")
            .arg(palette.BORDER_COLOR, palette.TEXT_PRIMARY, palette.PRIMARY_DARK));
    QHeaderView* header = _table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignCenter);
    // A class name is drawn by a label, which cannot elide it: its column
    // holds it whole and the teachers take the spare room.
    fit_columns_to_contents(_table, {{NUMBER, QHeaderView::Fixed, 48},
                                     {TIME, QHeaderView::Fixed, 134},
                                     {CLASS, QHeaderView::Interactive, {}},
                                     {TEACHERS, QHeaderView::Stretch, {}},
                                     {STUDENTS, QHeaderView::Fixed, 72},
                                     {ROOM, QHeaderView::Fixed, 110},
                                     {STATUS, QHeaderView::Fixed, 110}});
    // Both signals lead to _activate, which ignores the column, so a click anywhere in a row opens
    // that row's slot.
    connect(_table, &QTableWidget::cellClicked, this, [this](int row, int) { _activate(row); });
    connect(_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { _activate(row); });
    root->addWidget(_table, 1);
}

// Keeps the date and the sorted entries because _activate needs them later: table row i is
// _shown[i]. The rows must therefore stay in this order, and sorting the table by itself would
// open the wrong slot.
void DayTimetable::set_data(const std::vector<TimetableEntry>& entries, const QDate& date) {
    const Palette& palette = Palette::current();
    _date = date;
    _shown = entries_of_day(entries, date);
    _title->setText(QStringLiteral("CHI TIẾT CA HỌC — %1, %2")
                        .arg(weekday_label(weekday_of(date)), format_vn_date(date)));

    // Students are added up per slot, while teachers and rooms are counted as distinct texts.
    // Three slots in two rooms, all with the same teacher text, give 3 slots, 1 teacher and 2
    // rooms. Blank texts and the dash used for no teacher are not counted.
    qint64 students = 0;
    QSet<QString> teachers;
    QSet<QString> rooms;
    for (const TimetableEntry& entry : _shown) {
        students += entry.student_count;
        if (const QString names = entry.teacher_name.trimmed(); !names.isEmpty() && names != u"—")
            teachers.insert(names);
        if (const QString room = entry.room.trimmed(); !room.isEmpty())
            rooms.insert(room);
    }
    _summary->setText(QStringLiteral("%1 ca học   ·   %2 học sinh   ·   %3 giáo viên   ·   %4 phòng học")
                          .arg(_shown.size())
                          .arg(students)
                          .arg(teachers.size())
                          .arg(rooms.size()));

    // An earlier empty day left a span over the whole first row, which would cover the cells of
    // the first slot. Setting the row count to 0 then removes the old items and cell widgets
    // before the new rows come in.
    _table->clearSpans();
    _table->setRowCount(0);
    if (_shown.empty()) {
        // The message takes up a real row although _shown is empty, so a click on it reaches
        // _activate with row 0 and is stopped by the check there.
        _table->setRowCount(1);
        auto* item = new QTableWidgetItem(QStringLiteral("Không có ca học trong ngày này."));
        item->setTextAlignment(Qt::AlignCenter);
        // Enabled but not selectable, so the message is never highlighted like a slot.
        item->setFlags(Qt::ItemIsEnabled);
        item->setForeground(QColor(palette.TEXT_MUTED));
        _table->setItem(0, 0, item);
        _table->setSpan(0, 0, 1, DAY_COLUMNS);
        _table->setRowHeight(0, 64);
        return;
    }
    _table->setRowCount(int(_shown.size()));
    const QString date_label = format_vn_date(date);
    for (int row = 0; row < int(_shown.size()); ++row) {
        // The reference stays valid because _shown does not change during the loop.
        const TimetableEntry& entry = _shown[size_t(row)];
        const auto centred = [](const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignCenter);
            return item;
        };
        _table->setItem(row, NUMBER, centred(QString::number(row + 1)));
        QTableWidgetItem* time =
            centred(dash_if_blank(entry.start_time) + QStringLiteral(" – ") + dash_if_blank(entry.end_time));
        // font() returns a copy, so the changed font has to be set back on the item.
        QFont bold = time->font();
        bold.setBold(true);
        time->setFont(bold);
        _table->setItem(row, TIME, time);

        // The item carries no text, as the widget placed over it shows the name. The tooltip goes
        // on both, since the mouse is over the widget and not over the item.
        auto* class_item = new QTableWidgetItem();
        class_item->setToolTip(plain_tooltip(entry_tooltip(entry, date_label)));
        _table->setItem(row, CLASS, class_item);
        auto* class_cell = new QWidget();
        class_cell->setToolTip(class_item->toolTip());
        auto* line = new QHBoxLayout(class_cell);
        line->setContentsMargins(10, 0, 8, 0);
        line->setSpacing(8);
        auto* bar = new QFrame(class_cell);
        bar->setFixedSize(4, 22);
        // The bar takes the darker of the class's two colours, the same one that marks the left
        // edge of its blocks in the other views.
        bar->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 2px;").arg(block_colors(entry.class_id).text));
        auto* name = make_plain_label(dash_if_blank(entry.class_name), class_cell);
        name->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 13px; background: transparent;"));
        line->addWidget(bar);
        line->addWidget(name, 1);
        // The table takes ownership of the cell widget and deletes it when the row is removed.
        _table->setCellWidget(row, CLASS, class_cell);

        _table->setItem(row, TEACHERS, new QTableWidgetItem(dash_if_blank(entry.teacher_name)));
        _table->setItem(row, STUDENTS, centred(QString::number(entry.student_count)));
        _table->setItem(row, ROOM, centred(dash_if_blank(entry.room)));
        _table->setItem(row, STATUS, new QTableWidgetItem());
        auto* status_cell = new QWidget();
        auto* status_line = new QHBoxLayout(status_cell);
        status_line->setContentsMargins(0, 0, 0, 0);
        // The status is worked out against the clock at the time of drawing, so a slot that begins
        // while the table is open changes its badge with the next set_data.
        status_line->addWidget(
            make_status_badge(resolve_session_status(date, entry.start_time, entry.end_time), 92,
                              status_cell),
            0, Qt::AlignCenter);
        _table->setCellWidget(row, STATUS, status_cell);
        _table->setRowHeight(row, 48);
    }
}

// The bounds check also covers the message row of an empty day, for which there is no entry.
void DayTimetable::_activate(int row) {
    if (row >= 0 && row < int(_shown.size()))
        emit session_activated(_shown[size_t(row)], _date);
}

// ---- room columns ---------------------------------------------------------

RoomTimetable::RoomTimetable(QWidget* parent) : QScrollArea(parent) {
    // The first drawing has neither rooms nor slots, so it shows the single column for slots
    // without a room.
    setObjectName(QStringLiteral("roomTimetable"));
    configure_scroll_area(this);
    set_data({}, local_today(), {});
}

// The columns are the given rooms in their order, then rooms found only in the day's slots by
// first start time, then the one for slots without a room. With rooms A and B and slots in C and
// in no room, that makes A, B, C and NO_ROOM. Names are compared exactly, apart from blanks around
// the slot's room.
void RoomTimetable::set_data(const std::vector<TimetableEntry>& entries, const QDate& date,
                             const QStringList& rooms) {
    const Palette& palette = Palette::current();
    const std::vector<TimetableEntry> day = entries_of_day(entries, date);
    _body = replace_body(this);
    _row = new QHBoxLayout(_body);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(12);

    _columns = rooms;
    bool roomless = false;
    std::map<QString, std::vector<TimetableEntry>> by_room;
    for (const TimetableEntry& entry : day) {
        const QString room = entry.room.trimmed();
        if (room.isEmpty())
            roomless = true;
        else if (!_columns.contains(room))
            _columns << room;
        // The key must equal the column's text, because the drawing loop below looks the slots up
        // by it.
        by_room[room.isEmpty() ? NO_ROOM : room].push_back(entry);
    }
    // Slots without a room get a column of their own, so no slot of the day
    // is missing from this view.
    if (_columns.isEmpty() || roomless)
        _columns << NO_ROOM;

    const QString date_label = format_vn_date(date);
    for (const QString& room : _columns) {
        // A room without slots gets an empty list here. Adding keys to the map does not move the
        // other lists, so the reference holds.
        const std::vector<TimetableEntry>& sessions = by_room[room];
        auto* column = new QFrame(_body);
        column->setObjectName(QStringLiteral("roomColumn"));
        // Columns share the width evenly but do not shrink below this; with many rooms the area
        // scrolls sideways.
        column->setMinimumWidth(200);
        column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        column->setStyleSheet(QStringLiteral("QFrame#roomColumn { background: %1; border: 1px solid %2; "
                                             "border-radius: 12px; }")
                                  .arg(palette.CARD_BG, palette.BORDER_COLOR));
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(8, 8, 8, 8);
        stack->setSpacing(6);
        QLabel* head = cell_label(QStringLiteral("%1\n%2 ca").arg(room).arg(sessions.size()),
                                  QStringLiteral("font-weight: 800; color: %1; background: #EFF6FF; "
                                                 "border-radius: 8px; padding: 6px;")
                                      .arg(palette.PRIMARY_DARK),
                                  column);
        head->setObjectName(QStringLiteral("roomColumnHeader"));
        stack->addWidget(head);
        // A free room keeps its column and says so, which lets the user find a room that is not in
        // use that day.
        if (sessions.empty()) {
            stack->addWidget(
                cell_label(QStringLiteral("Trống"),
                           QStringLiteral("color: %1; border: 1px dashed %2; border-radius: 8px; "
                                          "padding: 14px; background: transparent;")
                               .arg(palette.TEXT_MUTED, palette.BORDER_COLOR),
                           column));
        }
        for (const TimetableEntry& entry : sessions) {
            auto* block = new SessionBlock(entry, date_label, column);
            // The date is captured by value for the same reason as in the week grid: the block
            // outlives this call.
            connect(block, &SessionBlock::clicked, this,
                    [this, date](const TimetableEntry& clicked) { emit session_activated(clicked, date); });
            stack->addWidget(block);
        }
        // Pushes the blocks to the top, so that the columns begin at the same height whatever
        // their number of slots.
        stack->addStretch(1);
        _row->addWidget(column, 1);
    }
    _row->addStretch(0);
}
