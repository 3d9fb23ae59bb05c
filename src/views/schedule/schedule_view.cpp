/*
 * Builds the timetable page and keeps its three views in step with one list of slots, one anchor
 * date, one mode and one class filter. A reload fetches the slots from the schedule service,
 * rebuilds the filter from them, then updates the range label and redraws. The arrows, the today
 * button, the filter and the mode buttons change that state and redraw from the slots already
 * held. Only the visible view receives data, so a change of mode has to go through set_mode, which
 * redraws. A clicked slot comes back from a view as a signal with its date, opens the detail
 * dialog and ends in another reload.
 */
#include "views/schedule/schedule_view.h"

#include "models/weekdays.h"
#include "services/auth_service.h"
#include "services/room_service.h"
#include "utils/display_dates.h"
#include "views/schedule/session_detail_dialog.h"
#include "views/schedule/session_status.h"
#include "views/schedule/timetable_views.h"
#include "widgets/busy_refresh.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/wrap_row.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <map>

namespace {

// The order carries meaning: MODE_LABELS is read by the same index, and set_mode uses the index as
// the page number of the stack. "room" gives 2, the third page.
const QStringList MODES{QStringLiteral("week"), QStringLiteral("day"), QStringLiteral("room")};
const QStringList MODE_LABELS{QStringLiteral("Tuần"), QStringLiteral("Ngày"), QStringLiteral("Phòng")};
constexpr const char* MODE_KEY_PROPERTY = "modeKey";

// Runs for every mode button on each change of mode, so exactly one ends up down. The checked
// state is set along with the look because a checkable button flips itself when clicked: a second
// click on the current mode would otherwise leave it unchecked.
void style_mode_button(QPushButton* button, bool down) {
    const Palette& palette = Palette::current();
    button->setProperty(THEME_BUTTON_PROPERTY, QString());
    button->setChecked(down);
    button->setStyleSheet(
        down ? QStringLiteral("QPushButton { background: %1; color: #FFFFFF; font-weight: 700; border: none; "
                              "border-radius: 8px; padding: 7px 16px; }")
                   .arg(palette.PRIMARY_COLOR)
             : QStringLiteral(
                   "QPushButton { background: %1; color: %2; font-weight: 600; border: 1px solid %3; "
                   "border-radius: 8px; padding: 7px 16px; }"
                   "QPushButton:hover { background: #D6EAF8; }")
                   .arg(palette.PRIMARY_SOFT, palette.PRIMARY_DARK, palette.BORDER_COLOR));
}

}  // namespace

// Creates and wires the widgets and ends with a first drawing without slots. Nothing is loaded
// here; the slots come with the first refresh().
ScheduleView::ScheduleView(AuthService& auth, QWidget* parent)
    : QWidget(parent), _auth(auth), _anchor(local_today()) {
    const Palette& palette = Palette::current();
    setObjectName(QStringLiteral("pageContainer"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#pageContainer { background: %1; }").arg(palette.CONTENT_BG));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(10);

    _title = new QLabel(this);
    _title->setStyleSheet(
        QStringLiteral("font-size: 20px; font-weight: 700; color: %1; background: transparent;")
            .arg(palette.TEXT_PRIMARY));
    _subtitle = new QLabel(this);
    _subtitle->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(palette.TEXT_MUTED));
    root->addWidget(_title);
    root->addWidget(_subtitle);

    // The modes, the period and the class filter are groups that wrap onto
    // a second line on a narrow page instead of being drawn over each other.
    auto* tools = new WrapRow(20);
    tools->set_pack_left(true);
    QHBoxLayout* modes = add_wrap_group(tools, this, false, 8);
    for (int i = 0; i < MODES.size(); ++i) {
        auto* button = new QPushButton(MODE_LABELS[i], this);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty(MODE_KEY_PROPERTY, MODES[i]);
        connect(button, &QPushButton::clicked, this, [this, mode = MODES[i]] { set_mode(mode); });
        _mode_buttons.push_back(button);
        modes->addWidget(button);
    }
    _previous = new QPushButton(QStringLiteral("‹"), this);
    _next = new QPushButton(QStringLiteral("›"), this);
    for (QPushButton* arrow : {_previous, _next}) {
        style_outline_button(arrow, 36);
        arrow->setFixedWidth(36);
    }
    _range = new QLabel(this);
    _range->setObjectName(QStringLiteral("scheduleRangeLabel"));
    _range->setMinimumWidth(160);
    _range->setAlignment(Qt::AlignCenter);
    _range->setStyleSheet(
        QStringLiteral("font-weight: 700; color: %1; background: transparent;").arg(palette.PRIMARY_DARK));
    _today = new QPushButton(QStringLiteral("Hôm nay"), this);
    style_primary_button(_today, 100);
    QHBoxLayout* period = add_wrap_group(tools, this, false, 8);
    period->addWidget(_previous);
    period->addWidget(_range);
    period->addWidget(_next);
    period->addWidget(_today);
    QHBoxLayout* filter = add_wrap_group(tools, this, false, 8);
    auto* filter_label = new QLabel(QStringLiteral("Lớp:"), this);
    filter_label->setStyleSheet(QStringLiteral("font-weight: 600; background: transparent;"));
    filter->addWidget(filter_label);
    _filter = new QComboBox(this);
    _filter->setObjectName(QStringLiteral("scheduleClassFilter"));
    _filter->setMinimumWidth(180);
    // The empty id stands for "no filter". The item is added before the box's signal is connected,
    // so it starts no redraw while the views do not exist yet.
    _filter->addItem(QStringLiteral("Tất cả lớp"), QString());
    filter->addWidget(_filter);
    root->addLayout(tools);

    _stack = new QStackedWidget(this);
    _week = new WeekTimetable(_stack);
    _day = new DayTimetable(_stack);
    _room = new RoomTimetable(_stack);
    // These must be added in the order of MODES, or a mode button would show another mode's view.
    for (QWidget* view : std::initializer_list<QWidget*>{_week, _day, _room})
        _stack->addWidget(view);
    root->addWidget(_stack, 1);

    connect(_previous, &QPushButton::clicked, this, [this] { _move(-1); });
    connect(_next, &QPushButton::clicked, this, [this] { _move(1); });
    connect(_today, &QPushButton::clicked, this, [this] {
        _anchor = local_today();
        _update_range();
        _redraw();
    });
    connect(_filter, &QComboBox::currentIndexChanged, this, [this] { _redraw(); });
    // One handler serves the three views, since each signal carries both the entry and the date it
    // was clicked on.
    const auto open = [this](const TimetableEntry& entry, const QDate& date) { open_entry(entry, date); };
    connect(_week, &WeekTimetable::session_activated, this, open);
    connect(_day, &DayTimetable::session_activated, this, open);
    connect(_room, &RoomTimetable::session_activated, this, open);

    _busy = new BusyRefresh(this);
    // refresh() calls this function object and not _reload() itself, so that the load runs inside
    // whatever wrap_method_with_busy puts around it. It has to be assigned before it is wrapped.
    _reload_method = [this] { _reload(); };
    wrap_method_with_busy(_reload_method, *_busy);
    // Comes last because it needs the buttons, the stack and the views: it marks the starting
    // mode's button, fills the range label and draws.
    set_mode(_mode);
}

// Made from the current user at each call and not stored, so a change of user takes effect with
// the next load.
ActorScope ScheduleView::_actor() const {
    return ActorScope::from_user(_auth.current_user());
}

void ScheduleView::refresh() {
    _reload_method();
}

QPushButton* ScheduleView::mode_button(const QString& mode) const {
    for (QPushButton* button : _mode_buttons)
        if (button->property(MODE_KEY_PROPERTY).toString() == mode)
            return button;
    return nullptr;
}

// An unknown mode changes nothing. The label and the drawing both read _mode, so they follow its
// assignment; the redraw also brings the newly shown view up to date with a date or filter that
// changed while it was hidden.
void ScheduleView::set_mode(const QString& mode) {
    if (!MODES.contains(mode))
        return;
    _mode = mode;
    for (QPushButton* button : _mode_buttons)
        style_mode_button(button, button->property(MODE_KEY_PROPERTY).toString() == mode);
    _stack->setCurrentIndex(int(MODES.indexOf(mode)));
    _update_range();
    _redraw();
}

void ScheduleView::_reload() {
    // Counted before the load, so a failed reload counts too.
    ++_reload_count;
    const bool teacher = _auth.get_role() == UserRole::TEACHER;
    _title->setText(teacher ? QStringLiteral("Lịch học của tôi") : QStringLiteral("Lịch học"));
    _subtitle->setText(teacher ? QStringLiteral("Chỉ các lớp đang hoạt động bạn phụ trách.")
                               : QStringLiteral("Toàn bộ lớp đang hoạt động (theo quyền truy cập)."));
    try {
        _entries = _service.list_timetable(_actor());
    } catch (const std::exception& error) {
        // The old slots are dropped and not kept on show. The steps below still run, so the page
        // ends up with no slots and a filter that offers just the entry for all classes.
        _entries.clear();
        show_warning(this, QStringLiteral("Lỗi"),
                     QStringLiteral("Không tải được lịch học: ") + QString::fromUtf8(error.what()));
    }
    _rebuild_filter();
    _update_range();
    _redraw();
}

// Offers the classes that have a slot in _entries, once each. The chosen class is found again by
// id because its place in the list may have moved; if it is gone, findData gives -1, which becomes
// 0, the entry for all classes.
void ScheduleView::_rebuild_filter() {
    const QString chosen = _filter->currentData().toString();
    std::map<QString, QString> names;  // class id to name
    for (const TimetableEntry& entry : _entries)
        names.emplace(entry.class_id,
                      entry.class_name.trimmed().isEmpty() ? QStringLiteral("—") : entry.class_name);
    std::vector<std::pair<QString, QString>> classes(names.begin(), names.end());
    // The map yields the classes by id and the stable sort keeps that order for names that differ
    // only in case, so equal names do not swap places between reloads.
    std::stable_sort(classes.begin(), classes.end(), [](const auto& a, const auto& b) {
        return a.second.compare(b.second, Qt::CaseInsensitive) < 0;
    });
    // clear() and addItem() change the current index, and each change would start a redraw.
    // _reload() redraws once after this method.
    const QSignalBlocker quiet(_filter);
    _filter->clear();
    _filter->addItem(QStringLiteral("Tất cả lớp"), QString());
    for (const auto& [id, name] : classes)
        _filter->addItem(name, id);
    _filter->setCurrentIndex(std::max(0, chosen.isEmpty() ? 0 : _filter->findData(chosen)));
}

void ScheduleView::_move(int direction) {
    // In week mode the anchor first drops to its Monday. From a Wednesday, the next arrow moves it
    // 5 days on (-2 + 7) and the previous one 9 days back (-2 - 7). The other modes step by one
    // day.
    _anchor = _mode == u"week" ? monday_of(_anchor).addDays(7 * direction) : _anchor.addDays(direction);
    _update_range();
    _redraw();
}

void ScheduleView::_update_range() {
    if (_mode == u"week") {
        const QDate monday = monday_of(_anchor);
        _range->setText(monday.toString(QStringLiteral("dd/MM")) + QStringLiteral(" – ") +
                        format_vn_date(monday.addDays(6)));
    } else {
        _range->setText(weekday_label(weekday_of(_anchor)) + QStringLiteral(", ") + format_vn_date(_anchor));
    }
}

// Compares ids and not names, so two classes of the same name stay apart.
std::vector<TimetableEntry> ScheduleView::_filtered() const {
    const QString chosen = _filter->currentData().toString();
    if (chosen.isEmpty())
        return _entries;
    std::vector<TimetableEntry> kept;
    for (const TimetableEntry& entry : _entries)
        if (entry.class_id == chosen)
            kept.push_back(entry);
    return kept;
}

void ScheduleView::_redraw() {
    const std::vector<TimetableEntry> entries = _filtered();
    if (_mode == u"week") {
        _week->set_data(entries, _anchor);
    } else if (_mode == u"day") {
        _day->set_data(entries, _anchor);
    } else {
        // The rooms are read again at each redraw in this mode and are not narrowed by the class
        // filter, so a room without a matching slot still gets its column.
        QStringList rooms;
        try {
            for (const Document& room : RoomService().list_rooms(_actor()))
                if (const QString name = room.value(u"name").text(); !name.isEmpty())
                    rooms << name;
        } catch (const std::exception&) {
            // The columns of the slots' own rooms still show the day.
            rooms.clear();
        }
        _room->set_data(entries, _anchor, rooms);
    }
}

// The status and the date label are both worked out for the same day, once, when the dialog opens.
// The reload follows however the dialog was closed. The entry may refer to data held by the view
// that sent it, which the redraw replaces, so it must not be read after refresh().
void ScheduleView::open_entry(const TimetableEntry& entry, const std::optional<QDate>& date) {
    const QDate day = date.value_or(_anchor);
    SessionDetailDialog dialog(entry, _actor(), _service,
                               resolve_session_status(day, entry.start_time, entry.end_time),
                               format_vn_date(day), this);
    MessageBoxSeam::run(dialog);
    refresh();
}
