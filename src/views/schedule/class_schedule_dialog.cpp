/*
 * Shows one class's weekly slots in a modal table and lets the user add, edit or delete them,
 * while a box below tells which planned sessions meet a holiday. Saving and deleting go through
 * the schedule service at once, and a success runs _load(), which reads the slots again, rebuilds
 * the table and repeats the holiday check quietly. Adding and editing share
 * _save_with_clash_check(), which asks before it forces a clashing slot. The holiday check takes
 * its dates from the class row handed in at construction and its weekdays from the stored slots.
 */
#include "views/schedule/class_schedule_dialog.h"

#include "models/class_calendar.h"
#include "models/schedule_slot.h"
#include "models/weekdays.h"
#include "services/room_service.h"
#include "services/schedule_service.h"
#include "utils/display_dates.h"
#include "views/schedule/schedule_kit.h"
#include "views/schedule/schedule_slot_dialog.h"
#include "views/schedule/session_status.h"
#include "views/view_helpers.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// Column indexes of the slot table. The header labels and the column count of 6 in the constructor
// follow this order, so a new column has to be added in all three places.
enum SlotColumn { SLOT_DAY = 0, START, END, SUBJECT, SLOT_ROOM, SLOT_ACTIONS };

constexpr int SCHEDULE_MAX_NOTICE_LINES = 12;

}  // namespace

// Without a class row an empty document stands in, so both dates read as blank and the holiday
// check stops at its "no dates" notice. The row is not read again while the dialog is open.
ClassScheduleDialog::ClassScheduleDialog(ScheduleService& service, const ActorScope& actor,
                                         const QString& class_id, const QString& class_name,
                                         const std::optional<Document>& class_row, QWidget* parent)
    : QDialog(parent),
      _service(service),
      _actor(actor),
      _class_id(class_id),
      _class_name(class_name),
      _class_row(class_row.value_or(Document())) {
    // Read once and handed to each add or edit dialog; _load() does not refresh it.
    _rooms = RoomService().list_rooms(_actor);
    setWindowTitle(QStringLiteral("Lịch học — ") + _class_name);
    setModal(true);
    style_dialog(this);
    setMinimumSize(820, 560);
    fit_dialog_to_window(this, parent);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    auto* info = new QLabel(QStringLiteral("Ngày dự kiến bắt đầu: %1   |   Ngày dự kiến kết thúc: %2")
                                .arg(dash_if_blank(_class_row.value(u"expected_start_date").text()),
                                     dash_if_blank(_class_row.value(u"expected_end_date").text())),
                            this);
    info->setObjectName(QStringLiteral("classDatesLabel"));
    info->setStyleSheet(QStringLiteral("color: #334155; font-weight: 600; background: transparent;"));
    root->addWidget(info);

    auto* tools = new QHBoxLayout();
    auto* caption = new QLabel(QStringLiteral("Ca học trong tuần của lớp"), this);
    caption->setStyleSheet(QStringLiteral("font-weight: 700; background: transparent;"));
    tools->addWidget(caption);
    tools->addStretch(1);
    _preview = new QPushButton(QStringLiteral("Xem lịch + ngày nghỉ"), this);
    style_outline_button(_preview, 160);
    // Inside a QDialog push buttons are auto-default, so Enter could press one of them unasked;
    // each button here turns that off.
    _preview->setAutoDefault(false);
    connect(_preview, &QPushButton::clicked, this, [this] { _preview_holidays(false); });
    tools->addWidget(_preview);
    _add = new QPushButton(QStringLiteral("+ Thêm ca học"), this);
    style_primary_button(_add, 130);
    _add->setAutoDefault(false);
    connect(_add, &QPushButton::clicked, this, [this] { _add_slot(); });
    tools->addWidget(_add);
    root->addLayout(tools);

    _table = new QTableWidget(0, 6, this);
    _table->setObjectName(QStringLiteral("classScheduleTable"));
    _table->setHorizontalHeaderLabels({QStringLiteral("Thứ"), QStringLiteral("Bắt đầu"),
                                       QStringLiteral("Kết thúc"), QStringLiteral("Môn / nội dung"),
                                       QStringLiteral("Phòng"), QStringLiteral("Thao tác")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The subject column takes the width the fixed columns leave over. The action column is at
    // least 150 wide, or more if the recommended width is larger.
    configure_balanced_table(
        _table,
        {{SLOT_DAY, QHeaderView::Fixed, 90},
         {START, QHeaderView::Fixed, 90},
         {END, QHeaderView::Fixed, 90},
         {SUBJECT, QHeaderView::Stretch, {}},
         {SLOT_ROOM, QHeaderView::Fixed, 100}},
        {.action_col = SLOT_ACTIONS, .action_width = std::max(150, recommended_action_width({}))});
    root->addWidget(_table, 1);

    _notice = new QPlainTextEdit(this);
    _notice->setObjectName(QStringLiteral("holidayNoticeBox"));
    _notice->setReadOnly(true);
    style_report_box(_notice);
    _notice->setMaximumHeight(110);
    _notice->setPlaceholderText(QStringLiteral("Thông báo trùng ngày nghỉ sẽ hiện ở đây…"));
    root->addWidget(_notice);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(close);
    close->setAutoDefault(false);
    // Closing has nothing to save, since each change was already sent to the service when it was
    // made.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    root->addLayout(footer);

    // Comes last because loading fills both _table and _notice, which must exist by then.
    _load();
}

// If the slots cannot be read, the user is warned and the table ends up empty; the holiday check
// still runs afterwards and reports its own failure in the notice box.
void ClassScheduleDialog::_load() {
    std::vector<Document> slot_docs;
    try {
        slot_docs = _service.list_slots(_actor, _class_id);
    } catch (const std::exception& error) {
        show_warning(this, ERROR_TITLE, QStringLiteral("Không tải được lịch học: ") + error_text(error));
    }
    // Dropping to zero rows first discards the old items and button widgets, so no cell of an
    // earlier load survives.
    _table->setRowCount(0);
    _table->setRowCount(int(slot_docs.size()));
    for (int row = 0; row < int(slot_docs.size()); ++row) {
        const Document& slot = slot_docs[size_t(row)];
        _table->setItem(row, SLOT_DAY, make_table_item(weekday_label(slot_day(slot))));
        _table->setItem(row, START, make_table_item(slot.value(u"start_time").text()));
        _table->setItem(row, END, make_table_item(slot.value(u"end_time").text()));
        _table->setItem(row, SUBJECT, make_table_item(slot.value(u"subject").text()));
        _table->setItem(row, SLOT_ROOM, make_table_item(slot.value(u"room").text()));
        _table->setCellWidget(row, SLOT_ACTIONS, _row_actions(slot));
        _table->setRowHeight(row, table_kit::ACTION_ROW_HEIGHT);
    }
    _preview_holidays(true);
}

// Both handlers capture the slot by value, because the list it comes from is gone once _load()
// returns and the buttons are clicked later.
QWidget* ClassScheduleDialog::_row_actions(const Document& slot) {
    return make_edit_delete_actions([this, slot] { _edit_slot(slot); }, [this, slot] { _delete_slot(slot); });
}

// `silent` holds back only the pop-ups; the notice box is written either way. _load() passes true
// so that opening or saving does not interrupt, and the preview button passes false.
void ClassScheduleDialog::_preview_holidays(bool silent) {
    try {
        const std::optional<QDate> start = parse_vn_date(_class_row.value(u"expected_start_date"));
        const std::optional<QDate> end = parse_vn_date(_class_row.value(u"expected_end_date"));
        if (!start || !end) {
            _notice->setPlainText(
                QStringLiteral("Chưa nhập ngày dự kiến bắt đầu/kết thúc trên thông tin lớp — "
                               "không kiểm tra được trùng ngày nghỉ."));
            return;
        }
        ClassCalendarInput input;
        // Two slots on the same day count as one weekday: days 2, 4 and 2 give the list 2, 4.
        for (const Document& slot : _service.list_slots(_actor, _class_id))
            if (!input.weekdays.contains(slot_day(slot)))
                input.weekdays << slot_day(slot);
        std::sort(input.weekdays.begin(), input.weekdays.end());
        if (input.weekdays.isEmpty()) {
            _notice->setPlainText(QStringLiteral("Chưa có ca học trong tuần."));
            return;
        }
        // Every year whose holidays can touch the class's days: a holiday is
        // filed under the year it starts, so one of the year before the start
        // may reach into it; then every year through the end, and through the
        // later end proposed, which more holidays can push further still.
        QList<int> years;
        // The first call starts one year before the earlier date, later calls just after the last
        // year read, so no year is fetched twice. For a class from 2024 to 2025 it reads 2023,
        // 2024 and 2025; if the proposed end falls in 2026, the next call adds 2026 alone.
        const auto read_through = [&](int last_year) {
            const int from = years.isEmpty() ? std::min(start->year(), end->year()) - 1 : years.last() + 1;
            for (int year = from; year <= last_year; ++year) {
                years << year;
                input.holidays.unite(_holidays.holiday_date_set(_actor, year));
            }
            // Dates accumulate across calls, but the titles are replaced, so they are asked for
            // with the whole list of years.
            input.holiday_titles = _holidays.holiday_title_map(_actor, years);
        };
        read_through(std::max(start->year(), end->year()));
        ExtendedEnd extended = suggest_extended_end_date(*start, *end, input);
        // A holiday spans at most a few years, so this settles in a round or two.
        for (int round = 0; round < 8 && extended.end.isValid() && extended.end.year() > years.last();
             ++round) {
            // Holidays of the newly reached years may move the end again, so the proposal is
            // worked out anew from the entered dates, not from the previous proposal. The loop
            // stops once the proposed year is already read, the date is invalid or eight rounds
            // have passed.
            read_through(extended.end.year());
            extended = suggest_extended_end_date(*start, *end, input);
        }
        // Counted between the entered dates, not up to the proposed end.
        const qsizetype class_days = compute_class_session_dates(*start, *end, input).days.size();
        QStringList lines{QStringLiteral("Trong khoảng %1 – %2: %3 buổi học dự kiến (theo lịch học).")
                              .arg(format_vn_date(*start), format_vn_date(*end))
                              .arg(class_days)};
        if (extended.notices.isEmpty()) {
            lines << QStringLiteral("Không có buổi nào trùng ngày nghỉ.");
        } else {
            lines << QStringLiteral("Có buổi trùng ngày nghỉ — đối chiếu lịch học với kỳ nghỉ:");
            lines << format_holiday_notice_lines(extended.notices, SCHEDULE_MAX_NOTICE_LINES);
        }
        // A proposed end date is shown only together with a message explaining it.
        if (!extended.message.isEmpty())
            lines << extended.message
                  << QStringLiteral("Ngày kết thúc đề xuất: ") + format_vn_date(extended.end);
        const QString text = lines.join(u'\n');
        _notice->setPlainText(text);
        // The pop-up needs both a click on the preview button and at least one overlap.
        if (!silent && !extended.notices.isEmpty())
            show_warning(this, QStringLiteral("Trùng ngày nghỉ"), text);
    } catch (const std::exception& error) {
        // A failed read becomes text in the box, so the slots stay usable without the holiday
        // check.
        const QString text = QStringLiteral("Không kiểm tra được lịch nghỉ: ") + error_text(error);
        _notice->setPlainText(text);
        if (!silent)
            show_warning(this, ERROR_TITLE, text);
    }
}

// Tries an unforced save first. A refusal whose message contains "trùng" in any letter case counts
// as a clash, so the service's wording matters here; the user may then save again with force.
// Other failures go straight to the result message, and declining leaves the table as it is.
// `save` can therefore run twice with the same data.
void ClassScheduleDialog::_save_with_clash_check(const std::function<ServiceResult(bool force)>& save) {
    ServiceResult result = save(false);
    if (!result.ok && result.message.toLower().contains(QStringLiteral("trùng"))) {
        if (!confirm(this, QStringLiteral("Trùng lịch"),
                     result.message + QStringLiteral("\n\nVẫn lưu ca học này?")))
            return;
        result = save(true);
    }
    if (show_result(this, result, RESULT_TITLE, ERROR_TITLE))
        _load();
}

void ClassScheduleDialog::_add_slot() {
    ScheduleSlotDialog dialog(_class_id, std::nullopt, _rooms, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const Document data = dialog.get_data();
    if (data.value(u"start_time").text().isEmpty() || data.value(u"end_time").text().isEmpty()) {
        show_warning(this, ERROR_TITLE, QStringLiteral("Nhập giờ bắt đầu và kết thúc."));
        return;
    }
    // Capturing `data` by reference works because the callback runs only before this method
    // returns.
    _save_with_clash_check(
        [this, &data](bool force) { return _service.create_slot(_actor, _class_id, data, force); });
}

// The id comes from the slot that was opened, not from the dialog's data, so the update targets
// that same record.
void ClassScheduleDialog::_edit_slot(const Document& slot) {
    ScheduleSlotDialog dialog(_class_id, slot, _rooms, this);
    if (MessageBoxSeam::run(dialog) != QDialog::Accepted)
        return;
    const Document data = dialog.get_data();
    const QString slot_id = slot.value(u"_id").text();
    _save_with_clash_check(
        [this, &data, &slot_id](bool force) { return _service.update_slot(_actor, slot_id, data, force); });
}

// Needs one confirmation and no clash check; the table reloads only when show_result() returns
// true.
void ClassScheduleDialog::_delete_slot(const Document& slot) {
    if (!confirm(this, QStringLiteral("Xác nhận"), QStringLiteral("Xóa ca học này?")))
        return;
    if (show_result(this, _service.delete_slot(_actor, slot.value(u"_id").text()), RESULT_TITLE, ERROR_TITLE))
        _load();
}
