#include "views/classes/class_schedule_draft_widget.h"

#include "models/schedule_slot.h"
#include "models/weekdays.h"
#include "services/room_service.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString NEW_ROW_START = QStringLiteral("08:00");
const QString NEW_ROW_END = QStringLiteral("09:30");

// Rows offer the seven weekdays only; any other stored day starts on Monday.
int row_day(const Document& slot) {
    const int day = slot_day(slot);
    return day >= 0 && day < WEEKDAY_LABELS.size() ? day : 0;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 11px; font-weight: 700;")
            .arg(Palette::current().TEXT_SECONDARY));
    return label;
}

}  // namespace

ClassScheduleDraftWidget::ClassScheduleDraftWidget(ClassScheduleDraftOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    for (const Document& room : _options.rooms)
        if (const QString name = room.value(u"name").text(); !name.trimmed().isEmpty())
            _room_names << name;

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(8);

    auto* header = new QHBoxLayout();
    auto* hint = new QLabel(QStringLiteral("Mỗi dòng = một thứ (giờ và phòng riêng)"), this);
    hint->setStyleSheet(QStringLiteral("background: transparent; color: %1; font-size: 12px;")
                            .arg(Palette::current().TEXT_MUTED));
    // The hint wraps so the button beside it is never pushed out of view.
    hint->setWordWrap(true);
    header->addWidget(hint, 1);
    auto* add = new QPushButton(QStringLiteral("+ Thêm ca"), this);
    add->setObjectName(QStringLiteral("addSlotButton"));
    style_primary_button(add, 110);
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, [this] { add_slot(); });
    header->addWidget(add);
    root->addLayout(header);

    _rows_layout = new QVBoxLayout();
    _rows_layout->setContentsMargins(0, 0, 0, 0);
    _rows_layout->setSpacing(8);
    root->addLayout(_rows_layout);
    root->addStretch(1);

    add_slot();
}

void ClassScheduleDraftWidget::add_slot(const Document& slot) {
    const Palette& palette = Palette::current();
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("slotRow"));
    frame->setStyleSheet(
        QStringLiteral("QFrame#slotRow { background: #F8FAFC; border: 1px solid %1; border-radius: 10px; }")
            .arg(palette.BORDER_COLOR));
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 8, 10, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    Row row;
    row.frame = frame;
    row.day = new QComboBox(frame);
    row.day->setObjectName(QStringLiteral("slotDay"));
    row.day->setMinimumSize(116, 38);
    for (qsizetype day = 0; day < WEEKDAY_LABELS.size(); ++day)
        row.day->addItem(WEEKDAY_LABELS[day], int(day));
    row.day->setCurrentIndex(row_day(slot));

    const bool fresh = slot.empty();
    row.start = make_time_edit(fresh ? NEW_ROW_START : slot.value(u"start_time").text().trimmed(), frame);
    row.start->setObjectName(QStringLiteral("slotStart"));
    row.end = make_time_edit(fresh ? NEW_ROW_END : slot.value(u"end_time").text().trimmed(), frame);
    row.end->setObjectName(QStringLiteral("slotEnd"));
    // The shared sheet leaves no room for step arrows beside "08:00" in a
    // narrow row; keys and the wheel still step.
    for (QTimeEdit* time : {row.start, row.end}) {
        time->setButtonSymbols(QAbstractSpinBox::NoButtons);
        time->setMinimumSize(76, 38);
    }

    row.room = new QComboBox(frame);
    row.room->setObjectName(QStringLiteral("slotRoom"));
    row.room->setEditable(true);
    // A typed name stays free text; it must not grow the shared room list.
    row.room->setInsertPolicy(QComboBox::NoInsert);
    row.room->setMinimumSize(120, 38);
    row.room->addItem(QString());
    row.room->addItems(_room_names);
    const QString room = slot.value(u"room").text();
    if (const int index = row.room->findText(room); !room.isEmpty() && index > 0)
        row.room->setCurrentIndex(index);
    else
        row.room->setEditText(room);

    auto* remove = new QPushButton(QStringLiteral("Xóa ca"), frame);
    remove->setObjectName(QStringLiteral("removeSlotButton"));
    style_outline_button(remove, 90);
    remove->setAutoDefault(false);

    grid->addWidget(caption(QStringLiteral("Thứ"), frame), 0, 0);
    grid->addWidget(caption(QStringLiteral("Bắt đầu"), frame), 0, 1);
    grid->addWidget(caption(QStringLiteral("Kết thúc"), frame), 0, 2);
    grid->addWidget(caption(QStringLiteral("Phòng"), frame), 0, 3);
    grid->addWidget(row.day, 1, 0);
    grid->addWidget(row.start, 1, 1);
    grid->addWidget(row.end, 1, 2);
    grid->addWidget(row.room, 1, 3);
    grid->addWidget(remove, 1, 4);
    grid->setColumnStretch(3, 1);

    connect(row.day, &QComboBox::currentIndexChanged, this, [this] { _changed(); });
    connect(remove, &QPushButton::clicked, this, [this, frame] { _remove_row(frame); });

    _rows.push_back(row);
    _rows_layout->addWidget(frame);
    _changed();
}

void ClassScheduleDraftWidget::clear_all_slots() {
    for (const Row& row : _rows)
        delete row.frame;
    _rows.clear();
}

void ClassScheduleDraftWidget::load_slots(const std::vector<Document>& slot_docs) {
    clear_all_slots();
    if (slot_docs.empty()) {
        add_slot();
        return;
    }
    std::vector<Document> ordered = slot_docs;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Document& a, const Document& b) {
        if (slot_day(a) != slot_day(b))
            return slot_day(a) < slot_day(b);
        return a.value(u"start_time").text() < b.value(u"start_time").text();
    });
    for (const Document& slot : ordered)
        add_slot(slot);
}

void ClassScheduleDraftWidget::_remove_row(QFrame* frame) {
    if (_rows.size() <= 1) {
        show_warning(this, QStringLiteral("Lỗi"), QStringLiteral("Cần ít nhất một ca học."));
        return;
    }
    const auto it =
        std::find_if(_rows.begin(), _rows.end(), [frame](const Row& row) { return row.frame == frame; });
    if (it == _rows.end())
        return;
    _rows.erase(it);
    _rows_layout->removeWidget(frame);
    frame->hide();
    // The row's own button is still delivering this click.
    frame->deleteLater();
    _changed();
}

void ClassScheduleDraftWidget::_changed() const {
    if (_options.on_change)
        _options.on_change();
}

std::vector<Document> ClassScheduleDraftWidget::get_schedule_slots() const {
    std::vector<Document> slot_docs;
    slot_docs.reserve(_rows.size());
    for (const Row& row : _rows)
        slot_docs.push_back(Document{{QStringLiteral("day_of_week"), row.day->currentData().toInt()},
                                     {QStringLiteral("start_time"), time_edit_text(row.start)},
                                     {QStringLiteral("end_time"), time_edit_text(row.end)},
                                     {QStringLiteral("room"), row.room->currentText().trimmed()},
                                     {QStringLiteral("subject"), QString()},
                                     {QStringLiteral("notes"), QString()}});
    return slot_docs;
}

QList<int> ClassScheduleDraftWidget::get_weekdays() const {
    QList<int> days;
    for (const Row& row : _rows)
        if (const int day = row.day->currentData().toInt(); !days.contains(day))
            days << day;
    std::sort(days.begin(), days.end());
    return days;
}

ServiceResult ClassScheduleDraftWidget::validate_slots() const {
    const std::vector<Document> slot_docs = get_schedule_slots();
    if (slot_docs.empty())
        return ServiceResult::failure(QStringLiteral("Thêm ít nhất một ca học (chọn thứ, giờ và phòng)."));
    // Every room before any time: without rooms no clash can be checked.
    for (size_t i = 0; i < slot_docs.size(); ++i)
        if (slot_docs[i].string(u"room").isEmpty())
            return ServiceResult::failure(
                QStringLiteral("Ca %1: chọn phòng học (bắt buộc để kiểm tra trùng lịch).").arg(i + 1));
    if (!_options.actor)
        return ServiceResult::failure(
            QStringLiteral("Không xác định được phạm vi dữ liệu để kiểm tra trùng lịch."));
    QMap<QString, QString> names;
    for (auto it = _options.class_names.cbegin(); it != _options.class_names.cend(); ++it)
        names.insert(it.key(), it.value());
    return validate_schedule_slots(*_options.actor, slot_docs, _options.exclude_class_id, names);
}

ServiceResult ClassScheduleDraftWidget::check_conflicts() const {
    return validate_slots();
}
