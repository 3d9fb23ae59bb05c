/*
 * Builds the form that creates or edits a class and turns its fields back into a document. The
 * constructor copies the stored class and the options into the private state, builds an info card
 * and a schedule card from them, and only then connects the signals that record which fields the
 * user touched. Later edits of the dates, the session count or the slots refresh the holiday
 * preview, which in session-count mode also rewrites the end date. Saving validates the slots and
 * accepts the dialog; the caller then takes the values with get_data and the slots with
 * get_schedule_slots, while the dialog still exists.
 */
#include "views/classes/class_dialog.h"

#include "core/document_helpers.h"
#include "models/class_calendar.h"
#include "models/classroom.h"
#include "models/transfer_note.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "views/classes/class_schedule_draft_widget.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/dialog_utils.h"
#include "widgets/field_pair_grid.h"
#include "widgets/icons.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/period_filters.h"
#include "widgets/profile_shells.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Bounds of the year field. A stored year outside them is shown clamped but saved as it was: 2045
// appears as 2040 and goes back as 2045 until the year's text changes.
constexpr int MIN_YEAR = 2020;
constexpr int MAX_YEAR = 2040;
// Limits the listed notices only; the line that introduces them gives the full number.
constexpr int CLASS_MAX_NOTICE_LINES = 10;
// A longer teacher name is cut in its field but whole in the open list.
constexpr int MAX_CHOICE_WIDTH = 300;
// These two texts are the item data of the end-mode combo, so the mode test depends neither on the
// visible captions nor on the order of the items.
const QString END_DATE_MODE = QStringLiteral("end_date");
const QString SESSION_COUNT_MODE = QStringLiteral("session_count");
const QString SESSION_COUNT_HINT =
    QStringLiteral("Nhập ngày bắt đầu, chọn thứ học, rồi nhập số buổi để tự tính ngày kết thúc.");
// Added by save() only when the validation message speaks of a clash; other slot errors are shown
// without it.
const QString CLASH_SAVE_NOTE = QStringLiteral("\n\nKhông thể lưu lớp khi còn trùng phòng/giờ với lớp khác.");

// A stored field that holds nothing: missing, null or blank text.
bool is_blank(const Value& value) {
    // A stored number 0 does not count as blank, so a fee of 0 is kept as a real value.
    return value.is_null() || (value.is_string() && value.as_string().trimmed().isEmpty());
}

// The ids of a stored list as text, blanks dropped, each once, in order.
QStringList id_texts(const Value& ids) {
    // For example "a", " a ", "" and "b" give a, b: each id is trimmed before it is compared with
    // those already taken.
    QStringList out;
    for (const Value& id : ids.as_array())
        if (const QString text = id.text().trimmed(); !text.isEmpty() && !out.contains(text))
            out << text;
    return out;
}

// What the holiday preview shows, in one of its two forms.
struct HolidayPreview {
    // Also decides the form: the renderer tests whether this is set, so the end-date form must
    // leave it empty.
    std::optional<int> session_count{};  // set in the session-count form
    QDate start{};
    QDate end{};
    qsizetype sessions = 0;
    QList<HolidayNotice> notices{};
    QString message{};  // end-date form: the proposal to extend
    QDate suggested_end{};
};

// Turns the figures into the pane's text, one line per fact. It computes nothing, so the callers
// must fill in the dates, the number of sessions and the notices first.
QString render_holiday_preview(const HolidayPreview& preview) {
    QStringList lines;
    if (preview.session_count)
        lines << QStringLiteral("Theo số buổi (%1): ngày kết thúc dự kiến = %2.")
                     .arg(*preview.session_count)
                     .arg(format_vn_date(preview.end));
    lines << QStringLiteral("Khoảng %1 – %2: %3 buổi học dự kiến (theo lịch học).")
                 .arg(format_vn_date(preview.start), format_vn_date(preview.end))
                 .arg(preview.sessions);
    if (preview.notices.isEmpty()) {
        lines << QStringLiteral("Không có buổi nào trùng ngày nghỉ.");
    } else {
        // With 13 notices this line says 13, while the list after it is asked for at most 10
        // lines.
        lines << QStringLiteral("Có %1 buổi trùng ngày nghỉ (đã đối chiếu lịch học → ngày nghỉ):")
                     .arg(preview.notices.size());
        lines << format_holiday_notice_lines(preview.notices, CLASS_MAX_NOTICE_LINES);
    }
    // Only the end-date form proposes a later end. In the session-count form the end was itself
    // computed from the calendar, so there is nothing to propose. An empty message means that no
    // extension is needed.
    if (!preview.session_count) {
        if (!preview.message.isEmpty())
            lines << preview.message
                  << QStringLiteral("Ngày kết thúc đề xuất: ") + format_vn_date(preview.suggested_end);
        else
            lines << QStringLiteral("Không cần lùi ngày kết thúc.");
    }
    return lines.join(u'\n');
}

QPlainTextEdit* make_pane(const QString& name, const QString& placeholder, QWidget* parent) {
    auto* pane = new QPlainTextEdit(parent);
    pane->setObjectName(name);
    pane->setReadOnly(true);
    style_report_box(pane);
    pane->setPlaceholderText(placeholder);
    pane->setMinimumHeight(110);
    pane->setMaximumHeight(140);
    return pane;
}

}  // namespace

// The dialog's state and logic. The widget pointers do not own: Qt parents do. Signal handlers
// capture this object, so it has to outlive the widgets that can still emit.
struct ClassDialog::Impl {
    explicit Impl(ClassDialog* dialog) : self(dialog) {}

    ClassDialog* self;
    // Empty when a new class is being created. The title, the stored values and the teacher rules
    // all depend on this.
    std::optional<Document> cls{};
    ClassDialogOptions options{};

    QLineEdit* name = nullptr;
    QLineEdit* code = nullptr;
    QComboBox* month = nullptr;
    QSpinBox* year = nullptr;
    QLineEdit* start = nullptr;
    QComboBox* end_mode = nullptr;
    FieldPairGrid* info_grid = nullptr;
    // The combos whose longest item decides between one and two columns: end mode, teacher and
    // assistant. The month combo is not among them.
    std::vector<QComboBox*> choices;
    QLineEdit* end = nullptr;
    QLabel* count_label = nullptr;
    QSpinBox* count = nullptr;
    QLineEdit* level = nullptr;
    QComboBox* teacher = nullptr;
    QComboBox* assistant = nullptr;
    // Stays null when the options do not let the fee be edited, so every use has to test it first.
    MoneyLineEdit* fee = nullptr;
    QLineEdit* notes = nullptr;
    // The check boxes in their fixed display order. The order in which parts enter the note is
    // kept apart, in part_order.
    std::vector<std::pair<QString, QCheckBox*>> part_boxes{};
    QStringList part_order{};
    QLabel* transfer_preview = nullptr;
    ClassScheduleDraftWidget* editor = nullptr;
    QPlainTextEdit* schedule_notice = nullptr;
    QPlainTextEdit* holiday_preview = nullptr;
    // False while the widgets are being made. The preview methods return early until then, because
    // a callback during the build could reach them before the fields they read exist.
    bool built = false;

    // Stored values the form cannot show as they are. They go back unchanged
    // unless the user changes the field, so opening and saving a class never
    // rewrites what nobody touched.
    std::optional<Value> kept_month{};
    std::optional<Value> kept_year{};
    std::optional<Value> kept_fee{};
    std::optional<QString> kept_start{};
    std::optional<QString> kept_end{};
    bool month_touched = false;
    bool year_touched = false;
    bool fee_touched = false;
    bool start_touched = false;
    bool end_touched = false;
    bool teachers_touched = false;
    bool assistant_touched = false;

    // Gives a null value for a new class, so the field builders treat "no class" and "nothing
    // stored" alike.
    Value stored(QStringView key) const { return cls ? cls->value(key) : Value(); }

    void build(const std::vector<Document>& teachers);
    // Two fields a line only where each of the card's choices reads whole,
    // measured in the look the dialog is shown with.
    void fit_choices();
    QWidget* build_info(const std::vector<Document>& teachers);
    QWidget* build_transfer_chooser(QWidget* parent);
    QWidget* build_schedule();
    void watch_user_changes();

    bool session_count_mode() const { return end_mode->currentData().toString() == SESSION_COUNT_MODE; }
    // Reads the weekdays from the editor at each call, so a preview follows the slots as they are
    // now and no copy can go stale.
    ClassCalendarInput calendar_input() const {
        return {editor->get_weekdays(), options.holiday_days, options.holiday_titles, true};
    }
    void switch_end_mode();
    void update_holiday_preview();
    void recompute_end();
    void check_clashes();
    void save();
    QStringList selected_parts() const;
    void update_transfer_preview();
    void teacher_fields(Document& data) const;
};

ClassDialog::ClassDialog(const std::optional<Document>& cls, const std::vector<Document>& teachers,
                         ClassDialogOptions options, QWidget* parent)
    : FormDialog(parent), impl_(std::make_unique<Impl>(this)) {
    // The class and the options have to be in place before build(), which reads both while it
    // creates the fields.
    impl_->cls = cls;
    impl_->options = std::move(options);
    // A class being edited must not clash with its own stored slots, so its id is the default
    // exclusion. An id given by the caller wins, even an empty one; a new class gets an empty
    // text.
    if (!impl_->options.exclude_class_id)
        impl_->options.exclude_class_id = cls ? cls->value(u"_id").text() : QString();
    impl_->build(teachers);
}

// Qt would delete the child widgets in the base class destructor, which runs after impl_ is gone.
// Deleting them here keeps their last signals away from freed state.
ClassDialog::~ClassDialog() {
    // The fields go before the state that their signals write into.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void ClassDialog::showEvent(QShowEvent* event) {
    FormDialog::showEvent(event);
    // build_info() measured the combos once already, before the dialog was shown. This second
    // measurement replaces that width with one taken after the base class has handled the show
    // event.
    impl_->fit_choices();
}

// The order matters: the fields take their stored values first, then the touch flags are
// connected, then the previews are enabled and run for the first time.
void ClassDialog::Impl::build(const std::vector<Document>& teachers) {
    const QString title = cls ? QStringLiteral("Sửa lớp") : QStringLiteral("Tạo lớp mới");
    self->setWindowTitle(title);
    self->setModal(true);
    style_dialog(self);

    auto* root = new QVBoxLayout(self);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(12);
    auto* heading = new QLabel(title, self);
    heading->setObjectName(QStringLiteral("classDialogHeading"));
    heading->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 18px; font-weight: 800;")
            .arg(Palette::current().TEXT_PRIMARY));
    root->addWidget(heading);

    auto* cards = new QHBoxLayout();
    cards->setSpacing(14);
    cards->addWidget(build_info(teachers), 1);
    cards->addWidget(build_schedule(), 1);
    root->addLayout(cards, 1);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    QPushButton* cancel = make_form_button(QStringLiteral("Hủy"), QStringLiteral("cancelButton"), self);
    QObject::connect(cancel, &QPushButton::clicked, self, &QDialog::reject);
    QPushButton* save_button =
        make_form_button(QStringLiteral("Lưu"), QStringLiteral("saveButton"), self, true);
    QObject::connect(save_button, &QPushButton::clicked, self, [this] { save(); });
    self->watch_unsaved_changes(save_button);
    footer->addWidget(cancel);
    footer->addWidget(save_button);
    root->addLayout(footer);

    apply_responsive_minimum(self, self->parentWidget(), {.preferred_width = 1100, .preferred_height = 720});
    fit_dialog_to_window(self, self->parentWidget());

    watch_user_changes();
    built = true;
    // The end mode starts on its first item, the end-date mode, so these first runs fill the
    // previews without writing to the end field. An opened class therefore keeps its end date
    // untouched.
    switch_end_mode();
    update_holiday_preview();
    update_transfer_preview();
}

// Creates the fields in display order and fills them from the stored class. The name field has to
// exist before the transfer chooser is built, because the chooser connects to its signal.
QWidget* ClassDialog::Impl::build_info(const std::vector<Document>& teachers) {
    QVBoxLayout* body = nullptr;
    QFrame* card = make_titled_panel(QStringLiteral("Thông tin lớp"), self, body);
    // Two captioned fields a line, the caption over its field, where each
    // field of a line keeps its longest choice whole; one a line on a
    // narrower card.
    auto* content = new FieldPairGrid(0);
    content->layout()->setContentsMargins(0, 0, 8, 0);
    const auto wide = [&](const QString& caption, QWidget* field, const QString& hint = {}) {
        QWidget* cell = labeled_field(caption, field, false, hint);
        for (QLabel* text : cell->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            text->setWordWrap(true);
        content->add_wide(cell);
    };
    const auto pair = [&](const QString& left, QWidget* left_field, const QString& right,
                          QWidget* right_field) {
        // Returns the caption of the right-hand field, so that the session count's caption can be
        // enabled and disabled together with its spin box.
        QWidget* left_cell = labeled_field(left, left_field);
        QWidget* right_cell = labeled_field(right, right_field);
        content->add_pair(left_cell, right_cell);
        return right_cell->findChild<QLabel*>();
    };
    // Long items must not widen the card; the open list shows them whole,
    // and the grid goes to one field a line before a choice is cut.
    info_grid = content;
    const auto compact = [this](QComboBox* combo) {
        // Being in this list makes a combo count in fit_choices(). Its own size hint now rests on
        // five characters, not on its items, so one long teacher name cannot stretch the card.
        choices.push_back(combo);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(5);
    };
    const auto text_field = [&](const QString& key, const QString& object, const QString& placeholder) {
        auto* edit = new QLineEdit(stored(key).text(), content);
        edit->setCursorPosition(0);  // a long stored text shows its start
        edit->setObjectName(object);
        edit->setPlaceholderText(placeholder);
        return edit;
    };

    name = text_field(QStringLiteral("name"), QStringLiteral("nameEdit"),
                      QStringLiteral("VD: Toán 6A — Ca sáng"));
    code = text_field(QStringLiteral("class_code"), QStringLiteral("codeEdit"),
                      QStringLiteral("VD: L6A-S (không bắt buộc)"));
    pair(QStringLiteral("Tên lớp *"), name, QStringLiteral("Mã lớp"), code);

    month = new QComboBox(content);
    month->setObjectName(QStringLiteral("monthCombo"));
    // The item data is the month number from 1 to 12. get_data() reads that number and not the
    // label.
    for (qsizetype i = 0; i < MONTH_LABELS.size(); ++i)
        month->addItem(MONTH_LABELS[i], int(i + 1));
    // A blank month starts on the current one and a stored 3 selects the third item. A stored 13
    // shows the first item, while the 13 itself is kept and returned unless the user picks a
    // month.
    const Value stored_month = stored(u"class_month");
    const std::optional<qint64> month_number = read_whole_number(stored_month);
    if (is_blank(stored_month)) {
        month->setCurrentIndex(today_month() - 1);
    } else if (month_number && *month_number >= 1 && *month_number <= 12) {
        month->setCurrentIndex(int(*month_number) - 1);
    } else {
        month->setCurrentIndex(0);
        kept_month = stored_month;
    }

    year = new QSpinBox(content);
    year->setObjectName(QStringLiteral("yearSpin"));
    year->setRange(MIN_YEAR, MAX_YEAR);
    // Three cases: a blank year starts on the current one, a year in range is shown as it is, and
    // anything else is shown as the nearest allowed year, or the current one when it is no number,
    // with the stored value kept aside.
    const Value stored_year = stored(u"class_year");
    const std::optional<qint64> year_number = read_whole_number(stored_year);
    if (is_blank(stored_year)) {
        year->setValue(today_year());
    } else {
        year->setValue(int(std::clamp<qint64>(year_number.value_or(today_year()), MIN_YEAR, MAX_YEAR)));
        if (!year_number || *year_number != year->value())
            kept_year = stored_year;
    }
    pair(QStringLiteral("Tháng"), month, QStringLiteral("Năm"), year);

    const auto date_field = [&](const QString& key, const QString& object, std::optional<QString>& kept) {
        const Value value = stored(key);
        QLineEdit* edit = make_date_line_edit(value, false, content);
        edit->setObjectName(object);
        // Text that names no day cannot sit in the date mask.
        if (date_line_edit_text(edit).isEmpty() && !is_blank(value))
            kept = value.text();
        return edit;
    };
    start = date_field(QStringLiteral("expected_start_date"), QStringLiteral("startDateEdit"), kept_start);
    end_mode = new QComboBox(content);
    end_mode->setObjectName(QStringLiteral("endModeCombo"));
    // The first item is the mode in which the dialog opens. The mode is not part of the saved
    // data, so an edited class opens in this mode again.
    end_mode->addItem(QStringLiteral("Ngày kết thúc dự kiến"), END_DATE_MODE);
    end_mode->addItem(QStringLiteral("Số buổi học → ngày KT"), SESSION_COUNT_MODE);
    compact(end_mode);
    pair(QStringLiteral("Ngày bắt đầu"), start, QStringLiteral("Cách tính KT"), end_mode);

    end = date_field(QStringLiteral("expected_end_date"), QStringLiteral("endDateEdit"), kept_end);
    count = new QSpinBox(content);
    count->setObjectName(QStringLiteral("sessionCountSpin"));
    // At least one session is asked for, so the end-date calculation never gets zero. The count is
    // not saved either; only the end date that comes from it is.
    count->setRange(1, 500);
    count->setValue(24);
    count->setSuffix(QStringLiteral(" buổi"));
    count_label = pair(QStringLiteral("Ngày kết thúc"), end, QStringLiteral("Số buổi học"), count);

    level = text_field(QStringLiteral("course_level"), QStringLiteral("levelEdit"),
                       QStringLiteral("VD: Tiếng Anh A1 / Khóa 3 tháng"));
    wide(QStringLiteral("Khóa / Cấp độ"), level);

    // The stored id list may contain the main teacher too. The first id that differs is shown as
    // the assistant: with main t1 and the list t1, t2, t3, that is t2.
    const QString main_id = stored(u"teacher_id").text().trimmed();
    QString first_assistant;
    for (const QString& id : id_texts(stored(u"teacher_ids")))
        if (id != main_id) {
            first_assistant = id;
            break;
        }
    const auto teacher_combo = [&](const QString& object, const QString& none, const QString& current) {
        auto* combo = new QComboBox(content);
        combo->setObjectName(object);
        // The "none" item carries an empty id and stays at index 0. get_data() relies on the empty
        // text to mean that nobody was chosen.
        combo->addItem(none, QString());
        for (const Document& teacher : teachers)
            combo->addItem(teacher.value(u"full_name").text(), teacher.value(u"_id").text());
        // A stored teacher who is not in the list leaves the combo on "none". The id is not lost,
        // because teacher_fields() goes back to the stored one until the user touches the combo.
        if (const int index = current.isEmpty() ? -1 : combo->findData(current); index > 0)
            combo->setCurrentIndex(index);
        compact(combo);
        return combo;
    };
    teacher = teacher_combo(QStringLiteral("teacherCombo"), QStringLiteral("— Chọn GV —"), main_id);
    assistant = teacher_combo(QStringLiteral("assistantCombo"), QStringLiteral("— Không có trợ giảng —"),
                              first_assistant);
    pair(QStringLiteral("Giáo viên PH"), teacher, QStringLiteral("Trợ giảng"), assistant);

    const Value stored_fee = stored(u"monthly_fee");
    // Three outcomes: an editable field, a plain label when the fee is fixed and above zero, or
    // nothing at all. In the last two the fee is left out of the returned data.
    if (options.fee_editable) {
        fee = new MoneyLineEdit(stored_fee, content);
        fee->setObjectName(QStringLiteral("feeEdit"));
        fee->setPlaceholderText(QStringLiteral("VND / tháng (vd: 1,500,000)"));
        // The field rounds what it reads; an untouched fee goes back as stored.
        if (!is_blank(stored_fee))
            kept_fee = stored_fee;
        wide(QStringLiteral("Mức thu HP/tháng *"), fee,
             QStringLiteral("Quy định mức thu học phí theo tháng — cơ sở để phần mềm tự động tính thu phí "
                            "theo buổi học, theo tháng, theo khóa (3 tháng, 6 tháng, …)."));
    } else if (const qint64 amount = read_monthly_fee(stored_fee); amount > 0) {
        auto* shown = new QLabel(format_money_vnd(amount), content);
        shown->setObjectName(QStringLiteral("feeLabel"));
        wide(QStringLiteral("Mức thu HP/tháng"), shown);
    }

    notes = text_field(QStringLiteral("notes"), QStringLiteral("notesEdit"),
                       QStringLiteral("Ghi chú thêm (không bắt buộc)"));
    wide(QStringLiteral("Ghi chú"), notes);

    wide(QStringLiteral("Nội dung CK"), build_transfer_chooser(content));
    content->add_stretch();
    fit_choices();

    body->addWidget(make_dialog_scroll_body(content, card), 1);
    return card;
}

// Finds the width from which two fields fit on a line. If the widest choice needs 260, the limit
// is 2 * 260 + 12 + 8 = 540; if it needs 400, it counts as 300 and the limit is 620.
void ClassDialog::Impl::fit_choices() {
    int widest = 0;
    for (QComboBox* combo : choices) {
        // Applies the style sheet's font to the combo first; without it the texts could be
        // measured in a different font from the one they are drawn in.
        combo->ensurePolished();
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        widest = std::max(widest, std::min(combo_width_for(combo, texts), MAX_CHOICE_WIDTH));
    }
    // Both columns, the spacing between them and the room left for the scroll bar.
    info_grid->set_two_column_width(2 * widest + 12 + 8);
}

// Builds the check boxes that choose the parts of the transfer note, with an example below them
// that follows each tick and each change of the class name.
QWidget* ClassDialog::Impl::build_transfer_chooser(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* hint =
        new QLabel(QStringLiteral("Chọn giá trị để ghép nội dung chuyển khoản (QR / thông báo học phí), "
                                  "cách nhau bởi dấu _. Mục tích trước sẽ đứng đầu chuỗi."),
                   box);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("background: transparent; color: %1; font-size: 11px;")
                            .arg(Palette::current().TEXT_MUTED));
    column->addWidget(hint);

    // Starts from the stored order, or from what normalising a null value gives for a new class.
    // From here on this list records the order of ticking.
    part_order = normalize_transfer_note_parts(cls ? stored(u"transfer_note_parts") : Value());
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    int index = 0;
    // Fills two columns row by row: the box with index 3 lands in row 1, column 1.
    for (const auto& [key, text] : TRANSFER_NOTE_TOKENS) {
        auto* check = new QCheckBox(text, box);
        check->setObjectName(QStringLiteral("transferPart_") + key);
        // Set before the handler is connected, so restoring the stored ticks does not run it and
        // cannot change the stored order.
        check->setChecked(part_order.contains(key));
        // A newly ticked part goes to the end and an unticked one leaves the list. With A and B
        // ticked, clearing A and ticking it again gives B, A. The key is copied because the
        // handler outlives the loop.
        QObject::connect(check, &QCheckBox::toggled, self, [this, key = key](bool on) {
            if (on && !part_order.contains(key))
                part_order << key;
            else if (!on)
                part_order.removeAll(key);
            update_transfer_preview();
        });
        grid->addWidget(check, index / 2, index % 2);
        part_boxes.emplace_back(key, check);
        ++index;
    }
    column->addLayout(grid);

    transfer_preview = new QLabel(box);
    transfer_preview->setObjectName(QStringLiteral("transferPreview"));
    transfer_preview->setWordWrap(true);
    transfer_preview->setStyleSheet(QStringLiteral("background: transparent; font-weight: 700;"));
    column->addWidget(transfer_preview);
    QObject::connect(name, &QLineEdit::textChanged, self, [this] { update_transfer_preview(); });
    return box;
}

// Builds the slot editor, the two check buttons and the panes for their results. A change in the
// editor refreshes the holiday preview, since the weekdays come from the slots.
QWidget* ClassDialog::Impl::build_schedule() {
    QVBoxLayout* body = nullptr;
    QFrame* card = make_titled_panel(QStringLiteral("Lịch học dự kiến"), self, body);

    editor = new ClassScheduleDraftWidget({.rooms = options.rooms,
                                           .actor = options.actor,
                                           .class_names = options.class_names,
                                           .exclude_class_id = options.exclude_class_id.value_or(QString()),
                                           .wrap_rows = true,
                                           .on_change = [this] { update_holiday_preview(); }});
    editor->setObjectName(QStringLiteral("scheduleEditor"));
    // Runs before the result panes exist. If loading reports a change, the built flag makes the
    // preview return before it reaches them.
    if (!options.existing_slots.empty())
        editor->load_slots(options.existing_slots);
    // The slot rows scroll down but are never cut at the side.
    body->addWidget(make_dialog_scroll_body(editor, card), 1);

    auto* buttons = new QHBoxLayout();
    QPushButton* clash =
        make_form_button(QStringLiteral("Kiểm tra trùng lịch"), QStringLiteral("checkClashButton"), card);
    QObject::connect(clash, &QPushButton::clicked, self, [this] { check_clashes(); });
    QPushButton* holidays = make_form_button(QStringLiteral("Kiểm tra trùng ngày nghỉ"),
                                             QStringLiteral("checkHolidayButton"), card);
    QObject::connect(holidays, &QPushButton::clicked, self, [this] { update_holiday_preview(); });
    buttons->addWidget(clash);
    buttons->addWidget(holidays);
    buttons->addStretch(1);
    body->addLayout(buttons);

    auto* panes = new QHBoxLayout();
    panes->setSpacing(10);
    schedule_notice =
        make_pane(QStringLiteral("scheduleNotice"),
                  QStringLiteral("Nhấn «Kiểm tra trùng lịch» để xem phòng/giờ trùng với lớp khác…"), card);
    holiday_preview = make_pane(QStringLiteral("holidayPreview"),
                                QStringLiteral("Kiểm tra trùng lịch nghỉ sẽ hiện ở đây…"), card);
    panes->addWidget(schedule_notice, 1);
    panes->addWidget(holiday_preview, 1);
    body->addLayout(panes);
    return card;
}

void ClassDialog::Impl::watch_user_changes() {
    // Connected once the stored values are in, so only the user's own
    // changes (and the computed end date) count as touching a field.
    QObject::connect(month, &QComboBox::currentIndexChanged, self, [this] { month_touched = true; });
    // Picking the month already shown changes no index and is reported only here. It still counts
    // as a choice: a stored 13 shown as the first month is then replaced by 1.
    QObject::connect(month, &QComboBox::activated, self, [this] { month_touched = true; });
    // Text, not value: typing the bound already shown changes no value but
    // still chooses that year.
    QObject::connect(year, &QSpinBox::textChanged, self, [this] { year_touched = true; });
    if (fee)
        QObject::connect(fee, &QLineEdit::textChanged, self, [this] { fee_touched = true; });
    QObject::connect(start, &QLineEdit::textChanged, self, [this] { start_touched = true; });
    QObject::connect(end, &QLineEdit::textChanged, self, [this] { end_touched = true; });
    // `activated` also reports the item that was already chosen: picking
    // "— Chọn GV —" on purpose gives up a teacher the list does not offer.
    for (QComboBox* combo : {teacher, assistant}) {
        // Refers to a member of this object and not to a loop variable, so the handlers may keep
        // the reference after the loop ends.
        bool& touched = combo == teacher ? teachers_touched : assistant_touched;
        QObject::connect(combo, &QComboBox::currentIndexChanged, self, [&touched] { touched = true; });
        QObject::connect(combo, &QComboBox::activated, self, [&touched] { touched = true; });
    }

    QObject::connect(end_mode, &QComboBox::currentIndexChanged, self, [this] { switch_end_mode(); });
    for (QLineEdit* date : {start, end})
        QObject::connect(date, &QLineEdit::editingFinished, self, [this] { update_holiday_preview(); });
    QObject::connect(count, &QSpinBox::valueChanged, self, [this] {
        // The count has no effect in end-date mode, where a recalculation would overwrite the date
        // the user typed.
        if (session_count_mode())
            recompute_end();
    });
}

void ClassDialog::Impl::switch_end_mode() {
    const bool by_count = session_count_mode();
    count->setEnabled(by_count);
    count_label->setEnabled(by_count);
    // Read-only stops typing but not the date written by recompute_end(). On return to end-date
    // mode the last computed date stays in the field as an ordinary, editable value.
    end->setReadOnly(by_count);
    end->setToolTip(by_count
                        ? QStringLiteral("Tự tính từ ngày bắt đầu + số buổi + lịch học (có xét ngày nghỉ).")
                        : QString());
    update_holiday_preview();
}

// The single entry point for every change that can affect the calendar. In session-count mode it
// hands over to recompute_end(), which also writes the end date; in end-date mode it only reports.
void ClassDialog::Impl::update_holiday_preview() {
    if (!built)
        return;
    if (session_count_mode()) {
        recompute_end();
        return;
    }
    const std::optional<QDate> first = parse_vn_date(date_line_edit_text(start));
    const std::optional<QDate> last = parse_vn_date(date_line_edit_text(end));
    const ClassCalendarInput input = calendar_input();
    // Without both dates and at least one weekday there are no sessions to count, so the pane asks
    // for the missing input.
    if (!first || !last || input.weekdays.isEmpty()) {
        holiday_preview->setPlainText(
            QStringLiteral("Nhập ngày bắt đầu/kết thúc và chọn ít nhất một thứ học."));
        return;
    }
    // The later end is only shown as a proposal. The end field keeps the user's date until the
    // user changes it.
    const ExtendedEnd extended = suggest_extended_end_date(*first, *last, input);
    HolidayPreview preview;
    preview.start = *first;
    preview.end = *last;
    preview.sessions = compute_class_session_dates(*first, *last, input).days.size();
    preview.notices = extended.notices;
    preview.message = extended.message;
    preview.suggested_end = extended.end;
    holiday_preview->setPlainText(render_holiday_preview(preview));
}

// Computes the end date from the start, the weekdays and the count, then writes it into the end
// field. That write marks the field as touched, so the computed date replaces any unreadable
// stored text that was being kept.
void ClassDialog::Impl::recompute_end() {
    const std::optional<QDate> first = parse_vn_date(date_line_edit_text(start));
    const ClassCalendarInput input = calendar_input();
    // When the input is incomplete only the hint appears; the end field keeps the date it had. The
    // same holds when no end date can be found.
    if (!first || input.weekdays.isEmpty()) {
        holiday_preview->setPlainText(SESSION_COUNT_HINT);
        return;
    }
    const SessionCountEnd found = compute_end_date_for_session_count(*first, input, count->value());
    if (!found.end) {
        holiday_preview->setPlainText(SESSION_COUNT_HINT);
        return;
    }
    // setText never reports editingFinished, so this write starts no new round.
    end->setText(format_vn_date(*found.end));
    HolidayPreview preview;
    preview.session_count = count->value();
    preview.start = *first;
    preview.end = *found.end;
    preview.sessions = found.found.days.size();
    preview.notices = found.found.notices;
    holiday_preview->setPlainText(render_holiday_preview(preview));
}

// Reports on request only. The result is not remembered and does not decide whether the class can
// be saved; save() runs its own validation.
void ClassDialog::Impl::check_clashes() {
    const ServiceResult result = editor->check_conflicts();
    if (result.ok) {
        schedule_notice->setPlainText(
            QStringLiteral("Không phát hiện trùng phòng/giờ với lớp khác trong các ca đã nhập."));
        return;
    }
    schedule_notice->setPlainText(result.message);
    show_warning(self, QStringLiteral("Trùng lịch phòng/giờ"), result.message);
}

// Accepts the dialog only when the editor finds its slots valid. On failure the message goes to
// the notice pane and to a warning, and the dialog stays open with all its input.
void ClassDialog::Impl::save() {
    const ServiceResult result = editor->validate_slots();
    if (!result.ok) {
        schedule_notice->setPlainText(result.message);
        QString message = result.message;
        // Compared in lower case so that the word is also found at the start of a sentence.
        if (message.toLower().contains(QStringLiteral("trùng")))
            message += CLASH_SAVE_NOTE;
        show_warning(self, QStringLiteral("Lịch học"), message);
        return;
    }
    // In session-count mode this brings the end date in line with the current start, slots and
    // count before the caller reads it, even if the last edit of the start date has not been
    // reported as finished.
    update_holiday_preview();
    self->accept();
}

// Returns the ticked parts in the order they were ticked, or the default parts when none is
// ticked. The preview and get_data() both use it, so the example shows the order that is saved.
QStringList ClassDialog::Impl::selected_parts() const {
    QStringList parts;
    for (const QString& key : part_order)
        for (const auto& [box_key, box] : part_boxes)
            if (box_key == key && box->isChecked())
                parts << key;
    return parts.isEmpty() ? DEFAULT_TRANSFER_NOTE_PARTS : parts;
}

void ClassDialog::Impl::update_transfer_preview() {
    if (!built)
        return;
    Array parts;
    for (const QString& part : selected_parts())
        parts.push_back(part);
    // The sample name stands in only in the preview while the name is empty; get_data() returns
    // the empty name.
    const QString class_name = name->text().trimmed();
    QString note = preview_transfer_note(parts, class_name.isEmpty() ? QStringLiteral("Toan10") : class_name);
    // A note is one long word; a zero-width space after each "_" lets the
    // line wrap there instead of widening the card.
    note.replace(u'_', QStringLiteral("_\u200B"));
    transfer_preview->setText(QStringLiteral("Ví dụ: ") + note);
}

// Writes the main teacher and the id list together. What the user did not touch comes from the
// stored class and not from the combos, which cannot show a teacher missing from their list.
void ClassDialog::Impl::teacher_fields(Document& data) const {
    const Value stored_main = stored(u"teacher_id");
    const Value stored_ids = stored(u"teacher_ids");
    // Nothing was touched, so the stored ids are only trimmed and freed of blanks and repeats. The
    // main teacher is not added to the list: main t1 with the list t2 stays exactly that.
    if (cls && !teachers_touched && !assistant_touched) {
        const QString main_text = stored_main.text().trimmed();
        data.set(QStringLiteral("teacher_id"), main_text.isEmpty() ? Value() : Value(main_text));
        Array ids;
        for (const QString& id : id_texts(stored_ids))
            ids.push_back(id);
        data.set(QStringLiteral("teacher_ids"), ids);
        return;
    }
    const QString stored_main_text = stored_main.text().trimmed();
    // If only the assistant was touched, the teacher combo may stand on "none" for a teacher it
    // does not offer, so the stored id is used.
    const QString main_id =
        cls && !teachers_touched ? stored_main_text : teacher->currentData().toString().trimmed();
    // The form edits one assistant; further ones stored with the class stay.
    QStringList assistants;
    // The stored main teacher is taken out here. When another one is chosen, the former teacher
    // therefore does not remain in the list as an assistant.
    for (const QString& id : id_texts(stored_ids))
        if (id != stored_main_text)
            assistants << id;
    // The first assistant is the one the form showed, so that one is replaced. With main t1 and
    // the list t1, t2, t3, choosing t4 gives t1, t4, t3; choosing "none" gives t1, t3.
    if (!cls || assistant_touched) {
        if (!assistants.isEmpty())
            assistants.removeFirst();
        if (const QString chosen = assistant->currentData().toString().trimmed(); !chosen.isEmpty())
            assistants.prepend(chosen);
    }
    Array ids;
    QStringList seen;
    // The main teacher comes first and repeats are dropped, so a person chosen as both teacher and
    // assistant, or an assistant promoted to main teacher, appears once.
    for (const QString& id : QStringList{main_id} + assistants)
        if (!id.isEmpty() && !seen.contains(id)) {
            seen << id;
            ids.push_back(id);
        }
    data.set(QStringLiteral("teacher_id"), main_id.isEmpty() ? Value() : Value(main_id));
    data.set(QStringLiteral("teacher_ids"), ids);
}

// Collects the form's values without validating them or changing any field. Stored values the form
// could not show are returned in their original form unless their field was touched.
Document ClassDialog::get_data() const {
    const Impl& d = *impl_;
    Document data;
    data.set(QStringLiteral("name"), d.name->text().trimmed());
    data.set(QStringLiteral("class_code"), d.code->text().trimmed());

    Value class_month = d.month->currentData().toInt();
    Value semester = QString(QStringLiteral("Tháng ") + two_digits(d.month->currentData().toInt()));
    if (d.kept_month && !d.month_touched) {
        class_month = *d.kept_month;
        semester = d.stored(u"semester").text();
    }
    Value class_year = d.year->value();
    Value school_year = QString::number(d.year->value());
    // The school year follows the kept year: the stored text if there is one, otherwise the kept
    // year as text, and not the clamped number on the screen.
    if (d.kept_year && !d.year_touched) {
        class_year = *d.kept_year;
        const QString stored_school_year = d.stored(u"school_year").text();
        school_year = stored_school_year.isEmpty() ? d.kept_year->text() : stored_school_year;
    }
    data.set(QStringLiteral("class_month"), class_month);
    data.set(QStringLiteral("class_year"), class_year);
    data.set(QStringLiteral("school_year"), school_year);
    data.set(QStringLiteral("semester"), semester);

    // Once a field is touched its own text counts, even when empty, so the user can clear a date
    // that was stored in an unreadable form.
    const auto date_text = [](const QLineEdit* edit, const std::optional<QString>& kept, bool touched) {
        return kept && !touched ? *kept : date_line_edit_text(edit);
    };
    data.set(QStringLiteral("expected_start_date"), date_text(d.start, d.kept_start, d.start_touched));
    data.set(QStringLiteral("expected_end_date"), date_text(d.end, d.kept_end, d.end_touched));
    data.set(QStringLiteral("course_level"), d.level->text().trimmed());
    d.teacher_fields(data);
    data.set(QStringLiteral("notes"), d.notes->text().trimmed());
    Array parts;
    for (const QString& part : d.selected_parts())
        parts.push_back(part);
    data.set(QStringLiteral("transfer_note_parts"), parts);
    // Without a fee field the key is missing from the document, which differs from a fee of zero.
    // An untouched fee returns exactly as stored, without the field's rounding.
    if (d.fee)
        data.set(QStringLiteral("monthly_fee"),
                 d.kept_fee && !d.fee_touched ? *d.kept_fee : Value(d.fee->value()));
    return data;
}

// The slots are not part of get_data(), so a caller that saves the class has to read both.
std::vector<Document> ClassDialog::get_schedule_slots() const {
    return impl_->editor->get_schedule_slots();
}
