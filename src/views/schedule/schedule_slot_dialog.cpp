/*
 * Edits one weekly slot in a form: day, times, subject, room and notes. The constructor loads the
 * given slot or defaults, _save() accepts the form only when the time range is valid, and
 * get_data() turns the fields into a document for the caller. Room clashes aren't checked here;
 * the dialog only collects the values. The rooms passed in are suggestions, as the room field also
 * takes free text.
 */
#include "views/schedule/schedule_slot_dialog.h"

#include "models/schedule_slot.h"
#include "models/weekdays.h"
#include "utils/time_range.h"
#include "views/centers/center_form_kit.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

ScheduleSlotDialog::ScheduleSlotDialog(const QString&, const std::optional<Document>& slot,
                                       const std::vector<Document>& rooms, QWidget* parent)
    : FormDialog(parent) {
    const Document stored = slot.value_or(Document());
    QVBoxLayout* root =
        start_center_form(this, slot ? QStringLiteral("Sửa ca học") : QStringLiteral("Thêm ca học"), 420);

    auto* form = new QFormLayout();
    form->setSpacing(10);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    _day = new QComboBox(this);
    // The item data is the index into WEEKDAY_LABELS, and get_data() returns it as day_of_week, so
    // reordering the labels would change what stored numbers mean.
    for (qsizetype day = 0; day < WEEKDAY_LABELS.size(); ++day)
        _day->addItem(WEEKDAY_LABELS[day], int(day));
    // findData() gives -1 for a day that isn't in the list; the lower limit of 0 then selects the
    // first weekday instead of leaving the box without a choice.
    if (slot)
        _day->setCurrentIndex(std::max(0, _day->findData(slot_day(stored))));
    form->addRow(QStringLiteral("Thứ *"), _day);

    const QString start = stored.value(u"start_time").text().trimmed();
    const QString end = stored.value(u"end_time").text().trimmed();
    // A new slot, or one with a blank time, starts from 08:00 to 09:30. The two defaults apply
    // separately, so a stored start is kept even when the end is missing.
    _start = make_time_edit(start.isEmpty() ? QStringLiteral("08:00") : start, this);
    _end = make_time_edit(end.isEmpty() ? QStringLiteral("09:30") : end, this);
    form->addRow(QStringLiteral("Giờ bắt đầu *"), _start);
    form->addRow(QStringLiteral("Giờ kết thúc *"), _end);

    _subject = add_form_text_row(form, QStringLiteral("Môn / nội dung"), stored.value(u"subject").text());

    _room = new QComboBox(this);
    use_eliding_edit(_room);
    // A typed name stays free text; it must not grow the offered list.
    _room->setInsertPolicy(QComboBox::NoInsert);
    // A blank entry comes first, so a slot can be saved without a room.
    _room->addItem(QString(), QString());
    for (const Document& room : rooms) {
        const QString name = room.value(u"name").text();
        _room->addItem(name, name);
    }
    widen_combo_popup(_room);
    // A slot may carry a room that is no longer registered: it stays typed in.
    const QString room = stored.value(u"room").text();
    // The index is tested against 0 because findData() returns -1 when nothing matches.
    // setEditText() changes only the visible text and leaves the current index where it was, which
    // is why get_data() must not rely on the item data for the room.
    if (const int index = _room->findData(room); index >= 0)
        _room->setCurrentIndex(index);
    else
        _room->setEditText(room);
    form->addRow(QStringLiteral("Phòng"), _room);

    _notes = add_form_text_row(form, QStringLiteral("Ghi chú"), stored.value(u"notes").text());
    root->addLayout(form);

    auto* hint =
        new QLabel(QStringLiteral("Hệ thống cảnh báo trùng phòng/giờ. Nếu khoảng ngày dự kiến có ngày "
                                  "nghỉ trùng thứ học, sẽ thông báo và đề xuất lùi ngày."),
                   this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px; background: transparent;"));
    root->addWidget(hint);

    QPushButton* save = add_form_footer(root, this, QStringLiteral("Lưu"));

    watch_unsaved_changes(save);
    connect(save, &QPushButton::clicked, this, &ScheduleSlotDialog::_save);
}

// Checks only the two times and shows the validator's own message, keeping the form open so the
// user can correct them.
void ScheduleSlotDialog::_save() {
    const TimeRangeCheck check = validate_time_range(time_edit_text(_start), time_edit_text(_end));
    if (!check.ok) {
        show_warning(this, QStringLiteral("Lỗi"), check.message);
        return;
    }
    accept();
}

// The room comes from the visible text, not from the selected item, so a typed name is returned
// just like a listed one. The day is the opposite case: its stored number is returned, not its
// label.
Document ScheduleSlotDialog::get_data() const {
    return Document{{QStringLiteral("day_of_week"), qint64(_day->currentData().toInt())},
                    {QStringLiteral("start_time"), time_edit_text(_start)},
                    {QStringLiteral("end_time"), time_edit_text(_end)},
                    {QStringLiteral("subject"), _subject->text().trimmed()},
                    {QStringLiteral("room"), _room->currentText().trimmed()},
                    {QStringLiteral("notes"), _notes->text().trimmed()}};
}
