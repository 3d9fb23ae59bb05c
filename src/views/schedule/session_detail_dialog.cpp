/*
 * Shows one slot in a read-only form and leads on to three further dialogs: the class's students,
 * the slot's edit form and the class's whole schedule. It works on its own copy of the entry and
 * never refreshes its labels. An action that may have changed the slot therefore closes the dialog
 * with accept(), and the caller is expected to load the slots again. Looking at the students
 * leaves it open.
 */
#include "views/schedule/session_detail_dialog.h"

#include "models/weekdays.h"
#include "services/classroom_service.h"
#include "services/room_service.h"
#include "views/schedule/class_schedule_dialog.h"
#include "views/schedule/schedule_kit.h"
#include "views/schedule/schedule_slot_dialog.h"
#include "views/schedule/session_status.h"
#include "views/schedule/timetable_views.h"
#include "widgets/message_box.h"
#include "widgets/plain_text.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

// Copies the entry and the actor, so the caller's list may change while the dialog is open; the
// service is held by reference. The status arrives ready-made and stays as it was on opening, even
// if the slot begins or ends meanwhile.
SessionDetailDialog::SessionDetailDialog(const TimetableEntry& entry, const ActorScope& actor,
                                         ScheduleService& service, const QString& status,
                                         const QString& date_label, QWidget* parent)
    : QDialog(parent), _entry(entry), _actor(actor), _service(service) {
    const Palette& palette = Palette::current();
    setWindowTitle(QStringLiteral("Thông tin ca học"));
    setModal(true);
    style_dialog(this);
    setMinimumWidth(440);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 20);
    root->setSpacing(14);

    auto* heading = make_plain_label(dash_if_blank(entry.class_name), this);
    heading->setObjectName(QStringLiteral("sessionClassName"));
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 800; background: transparent;"));
    root->addWidget(heading);

    auto* form = new QFormLayout();
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);
    const QString label_style =
        QStringLiteral("color: %1; font-weight: 600; background: transparent;").arg(palette.TEXT_SECONDARY);
    const QString value_style =
        QStringLiteral("color: %1; font-weight: 600; background: transparent;").arg(palette.TEXT_PRIMARY);
    // This helper and the next capture the constructor's locals by reference, so they must not be
    // stored or connected to a signal.
    const auto add_row = [&](const QString& label, QWidget* value) {
        auto* caption = new QLabel(label, this);
        caption->setStyleSheet(label_style);
        form->addRow(caption, value);
    };
    // For values that come from data. They may be long, so they wrap and do not widen the dialog.
    const auto add_text_row = [&](const QString& label, const QString& text) {
        auto* value = make_plain_label(text, this);
        value->setWordWrap(true);
        value->setStyleSheet(value_style);
        add_row(label, value);
    };
    const QString when = date_label.isEmpty() ? weekday_label(entry.day_of_week) : date_label;
    // The three values go in with one arg call, which fills all the places in a single pass: a
    // percent sign inside a time cannot be mistaken for a place still to be filled.
    add_text_row(QStringLiteral("Thời gian"),
                 QStringLiteral("%1 · %2 – %3")
                     .arg(when, dash_if_blank(entry.start_time), dash_if_blank(entry.end_time)));
    add_text_row(QStringLiteral("Giáo viên"), dash_if_blank(entry.teacher_name));
    add_text_row(QStringLiteral("Số học sinh"), QString::number(entry.student_count));
    add_text_row(QStringLiteral("Phòng học"), dash_if_blank(entry.room));
    add_text_row(QStringLiteral("Chương trình / môn"), dash_if_blank(entry.subject));
    add_row(QStringLiteral("Trạng thái"), make_status_badge(status, 96, this));
    root->addLayout(form);

    auto* notes_caption = new QLabel(QStringLiteral("Ghi chú"), this);
    notes_caption->setStyleSheet(label_style);
    root->addWidget(notes_caption);
    // Trimmed, so that notes made only of spaces count as empty and let the placeholder show.
    auto* notes = new QPlainTextEdit(entry.notes.trimmed(), this);
    notes->setObjectName(QStringLiteral("sessionNotes"));
    notes->setReadOnly(true);
    notes->setMaximumHeight(72);
    notes->setPlaceholderText(QStringLiteral("Không có ghi chú"));
    notes->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; color: %3; "
                                        "border-radius: 8px; }")
                             .arg(palette.CARD_BG, palette.BORDER_COLOR, palette.TEXT_MUTED));
    root->addWidget(notes);

    auto* buttons = new QHBoxLayout();
    _students = new QPushButton(QStringLiteral("Xem danh sách học sinh"), this);
    style_primary_button(_students, 180);
    _edit = new QPushButton(QStringLiteral("Chỉnh sửa"), this);
    style_outline_button(_edit, 110);
    _schedule = new QPushButton(QStringLiteral("Lịch lớp"), this);
    style_outline_button(_schedule, 100);
    auto* close = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(close, 90);
    // Push buttons in a dialog are auto-default, so pressing Enter would trigger one of them.
    // Switching this off for all four leaves Enter without an action.
    for (QPushButton* button : {_students, _edit, _schedule, close})
        button->setAutoDefault(false);
    buttons->addWidget(_students);
    buttons->addWidget(_edit);
    buttons->addWidget(_schedule);
    buttons->addStretch(1);
    buttons->addWidget(close);
    root->addLayout(buttons);

    connect(_students, &QPushButton::clicked, this, &SessionDetailDialog::_show_students);
    connect(_edit, &QPushButton::clicked, this, &SessionDetailDialog::_edit_slot);
    connect(_schedule, &QPushButton::clicked, this, &SessionDetailDialog::_open_class_schedule);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// Lists the students in the order of the class row's student_ids. With a roster of A, B, C and a
// store answer of C, X, A, the places are 2, 3 and 0, so the list reads A, C, X.
void SessionDetailDialog::_show_students() {
    std::vector<Document> students = ClassroomService().get_class_students(_actor, _entry.class_id, true);
    // The store gives them in its own order; the list follows the roster.
    QStringList roster;
    // Held in a named local so that the value lives as long as the loop over its array.
    const Value roster_ids = _entry.class_row.value(u"student_ids");
    for (const Value& id : roster_ids.as_array())
        roster << id.text();
    // An id missing from the roster gets the roster's size, one past the last real place, so that
    // student goes to the end and is not dropped. The stable sort keeps several such students in
    // the store's order.
    const auto place = [&roster](const Document& student) {
        const qsizetype index = roster.indexOf(student.value(u"_id").text());
        return index < 0 ? roster.size() : index;
    };
    std::stable_sort(students.begin(), students.end(),
                     [&place](const Document& a, const Document& b) { return place(a) < place(b); });
    if (students.empty()) {
        show_info(this, QStringLiteral("Học sinh"), QStringLiteral("Lớp chưa có học sinh."));
        return;
    }
    QStringList lines;
    // The number is filled in first and the name last, because a second arg call scans the text
    // again and would treat a "%1" inside a name as a place. Numbering starts at 1.
    for (size_t i = 0; i < students.size(); ++i)
        lines << QStringLiteral("%1. %2").arg(i + 1).arg(
            dash_if_blank(students[i].value(u"full_name").text()));
    show_info(this, QStringLiteral("Học sinh — ") + dash_if_blank(_entry.class_name), lines.join(u'\n'));
}

// Opens the form on the slot's stored row and saves only when the form is accepted; cancelling
// returns to this dialog unchanged.
void SessionDetailDialog::_edit_slot() {
    ScheduleSlotDialog form(_entry.class_id, _entry.slot_row, RoomService().list_rooms(_actor), this);
    if (MessageBoxSeam::run(form) != QDialog::Accepted)
        return;
    // No forced save here: only the class's own schedule offers to keep a clash.
    const ServiceResult result = _service.update_slot(_actor, _entry.slot_id, form.get_data());
    // On success the labels here would show the old slot, so the dialog closes. Otherwise it stays
    // open and the user can try again, with the form starting from the stored slot once more.
    if (show_result(this, result, QStringLiteral("Thành công")))
        accept();
}

// Closes this dialog whatever happened in the schedule, because the slot shown here may have been
// changed or removed there.
void SessionDetailDialog::_open_class_schedule() {
    ClassScheduleDialog dialog(_service, _actor, _entry.class_id, _entry.class_name, _entry.class_row, this);
    MessageBoxSeam::run(dialog);
    accept();
}
