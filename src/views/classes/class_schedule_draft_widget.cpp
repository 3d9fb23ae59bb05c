#include "views/classes/class_schedule_draft_widget.h"

#include "models/schedule_slot.h"
#include "models/weekdays.h"
#include "services/room_service.h"
#include "widgets/field_pair_grid.h"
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
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString NEW_ROW_START = QStringLiteral("08:00");
const QString NEW_ROW_END = QStringLiteral("09:30");
// A longer room name is elided in its field, whole in its tooltip and in
// the open list.
constexpr int MAX_ROOM_WIDTH = 200;
constexpr int DAY_WIDTH = 116;
constexpr int ROOM_WIDTH = 120;
constexpr int ROW_SPACING = 8;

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

// The fields of one slot row. Where rows may wrap, it is as narrow as its
// fields one a line: the form around it may make it that narrow, and it then
// stands them one a line instead of being cut.
class SlotRowFields : public FieldPairGrid {
public:
    SlotRowFields(bool may_wrap, QWidget* parent) : FieldPairGrid(0, parent), _may_wrap(may_wrap) {}
    void set_parts(QWidget* when, QWidget* where) {
        _when = when;
        _where = where;
        add_pair(when, where);
        keep_times_at_their_width();
    }
    QSize minimumSizeHint() const override {
        const QSize current = FieldPairGrid::minimumSizeHint();
        if (!_may_wrap || !_when || !_where)
            return current;
        return {std::max(_when->minimumSizeHint().width(), _where->minimumSizeHint().width()),
                current.height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        FieldPairGrid::resizeEvent(event);
        keep_times_at_their_width();
    }

private:
    // Side by side, what the row has over its fields goes to the room, as
    // on a row of one line.
    void keep_times_at_their_width() {
        if (auto* grid = qobject_cast<QGridLayout*>(layout()); grid && two_columns())
            grid->setColumnStretch(0, 0);
    }

    bool _may_wrap;
    const QWidget* _when = nullptr;
    const QWidget* _where = nullptr;
};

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

void ClassScheduleDraftWidget::add_slot(const Document& given) {
    // A new row follows the one before it: the next day at the same times
    // in the same room, as a class's week is usually set up.
    Document slot = given;
    if (slot.empty() && !_rows.empty()) {
        const Row& last = _rows.back();
        slot = Document{{QStringLiteral("day_of_week"),
                         (last.day->currentData().toInt() + 1) % int(WEEKDAY_LABELS.size())},
                        {QStringLiteral("start_time"), time_edit_text(last.start)},
                        {QStringLiteral("end_time"), time_edit_text(last.end)},
                        {QStringLiteral("room"), last.room->currentText().trimmed()}};
    }
    const Palette& palette = Palette::current();
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("slotRow"));
    frame->setStyleSheet(
        QStringLiteral("QFrame#slotRow { background: #F8FAFC; border: 1px solid %1; border-radius: 10px; }")
            .arg(palette.BORDER_COLOR));
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(10, 8, 10, 10);
    Row row;
    row.frame = frame;
    // Day and times on one side, room and removal on the other: side by side
    // where the row is wide enough for both, else one under the other.
    auto* fields = new SlotRowFields(_options.wrap_rows, frame);
    row.fields = fields;
    row.fields->setAttribute(Qt::WA_TranslucentBackground);
    if (auto* pairs = qobject_cast<QGridLayout*>(row.fields->layout()))
        pairs->setSpacing(ROW_SPACING);
    frame_layout->addWidget(row.fields);
    row.when = new QWidget(row.fields);
    row.when->setAttribute(Qt::WA_TranslucentBackground);
    // The times never take more than their own width.
    row.when->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* when = new QGridLayout(row.when);
    when->setContentsMargins(0, 0, 0, 0);
    when->setHorizontalSpacing(8);
    when->setVerticalSpacing(4);
    row.where = new QWidget(row.fields);
    row.where->setAttribute(Qt::WA_TranslucentBackground);
    auto* where = new QGridLayout(row.where);
    where->setContentsMargins(0, 0, 0, 0);
    where->setHorizontalSpacing(8);
    where->setVerticalSpacing(4);

    row.day = new QComboBox(row.when);
    row.day->setObjectName(QStringLiteral("slotDay"));
    row.day->setMinimumSize(DAY_WIDTH, 38);
    for (qsizetype day = 0; day < WEEKDAY_LABELS.size(); ++day)
        row.day->addItem(WEEKDAY_LABELS[day], int(day));
    row.day->setCurrentIndex(row_day(slot));

    const bool fresh = slot.empty();
    row.start = make_time_edit(fresh ? NEW_ROW_START : slot.value(u"start_time").text().trimmed(), row.when);
    row.start->setObjectName(QStringLiteral("slotStart"));
    row.end = make_time_edit(fresh ? NEW_ROW_END : slot.value(u"end_time").text().trimmed(), row.when);
    row.end->setObjectName(QStringLiteral("slotEnd"));
    // The shared sheet leaves no room for step arrows beside "08:00" in a
    // narrow row; keys and the wheel still step.
    for (QTimeEdit* time : {row.start, row.end}) {
        time->setButtonSymbols(QAbstractSpinBox::NoButtons);
        time->setMinimumSize(76, 38);
    }

    row.room = new QComboBox(row.where);
    row.room->setObjectName(QStringLiteral("slotRoom"));
    use_eliding_edit(row.room);
    // A typed name stays free text; it must not grow the shared room list.
    row.room->setInsertPolicy(QComboBox::NoInsert);
    row.room->setMinimumSize(ROOM_WIDTH, 38);
    row.room->addItem(QString());
    row.room->addItems(_room_names);
    widen_combo_popup(row.room);
    const QString room = slot.value(u"room").text();
    if (const int index = row.room->findText(room); !room.isEmpty() && index > 0)
        row.room->setCurrentIndex(index);
    else
        row.room->setEditText(room);
    // A name longer than the field shows its start, not its end.
    row.room->lineEdit()->setCursorPosition(0);

    auto* remove = new QPushButton(QStringLiteral("Xóa ca"), row.where);
    remove->setObjectName(QStringLiteral("removeSlotButton"));
    style_outline_button(remove, 90);
    remove->setAutoDefault(false);

    when->addWidget(caption(QStringLiteral("Thứ"), row.when), 0, 0);
    when->addWidget(caption(QStringLiteral("Bắt đầu"), row.when), 0, 1);
    when->addWidget(caption(QStringLiteral("Kết thúc"), row.when), 0, 2);
    when->addWidget(row.day, 1, 0);
    when->addWidget(row.start, 1, 1);
    when->addWidget(row.end, 1, 2);
    where->addWidget(caption(QStringLiteral("Phòng"), row.where), 0, 0);
    where->addWidget(row.room, 1, 0);
    where->addWidget(remove, 1, 1);
    where->setColumnStretch(0, 1);
    fields->set_parts(row.when, row.where);
    _measure_row(row);

    connect(row.day, &QComboBox::currentIndexChanged, this, [this] { _changed(); });
    connect(remove, &QPushButton::clicked, this, [this, frame] { _remove_row(frame); });

    _rows.push_back(row);
    _rows_layout->addWidget(frame);
    _changed();
}

void ClassScheduleDraftWidget::_measure_row(const Row& row) const {
    if (_options.wrap_rows) {
        // The day and the room show their names whole (a long room name up
        // to a limit), in the fonts the rows are shown with.
        row.day->setMinimumWidth(std::max(DAY_WIDTH, combo_width_for(row.day, WEEKDAY_LABELS)));
        row.room->setMinimumWidth(
            std::clamp(combo_width_for(row.room, QStringList(_room_names) << row.room->currentText()),
                       ROOM_WIDTH, MAX_ROOM_WIDTH));
    }
    row.fields->set_two_column_width(row.when->minimumSizeHint().width() + ROW_SPACING +
                                     row.where->minimumSizeHint().width());
}

void ClassScheduleDraftWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Rows made before the editor had its place in a form were measured
    // without the form's sheet.
    for (const Row& row : _rows)
        _measure_row(row);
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
