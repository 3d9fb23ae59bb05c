/*
 * Builds two roll-call dialogs on a shared base: one saves attendance, the other also takes a note
 * and ends the session. The base offers the layout pieces, and each derived constructor adds them
 * in screen order, then calls load_rows to fill the table. load_rows leaves behind the student id
 * of each row and the id of a stored session; save reads the row widgets back, pairs them with
 * those ids and sends everything in one save_session call. The table must therefore exist before
 * loading, and its row order must not change before saving.
 */
#include "views/lessons/session_attendance_dialogs.h"

#include "models/attendance.h"
#include "utils/display_dates.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Column positions of the roll table. The header labels in add_table follow the same order, and
// status_combo and note_edit find their widgets by these numbers.
constexpr int ROLL_NAME_COL = 0;
constexpr int ROLL_PHONE_COL = 1;
constexpr int STATUS_COL = 2;
constexpr int NOTE_COL = 3;
constexpr int INPUT_MIN_HEIGHT = 36;

}  // namespace

// Lookup and save both build their date here, so a session is searched for under the same day
// value it is stored with.
Value session_day_value(const QDate& day) {
    return Value(DateTime::from_civil(day.year(), day.month(), day.day()));
}

// Stops days after today with a warning. With today the 10th, the 10th passes and the 11th does
// not. An invalid day passes as well, so a true result does not prove that there is a date.
bool accept_attendance_day(QWidget* parent, const QDate& day) {
    if (!day.isValid() || day <= local_today())
        return true;
    show_warning(parent, QStringLiteral("Ngày chưa tới"),
                 QStringLiteral("Ngày %1 chưa tới: chỉ điểm danh buổi học đã diễn ra (đến hôm nay %2).")
                     .arg(day.toString(QStringLiteral("dd/MM/yyyy")),
                          local_today().toString(QStringLiteral("dd/MM/yyyy"))));
    return false;
}

// A result can be ok and still carry a count above zero, which turns the message into a warning
// that not everything was recorded. A missing count is read as zero.
void show_attendance_saved(QWidget* parent, const ServiceResult& result) {
    if (result.count.value_or(0) > 0)
        show_warning(parent, QStringLiteral("Chưa ghi đủ"), result.message);
    else
        show_info(parent, QStringLiteral("Thành công"), result.message);
}

// Sets up just the dialog and an empty layout; the derived constructors add the parts. The bottom
// margin is zero because the footer brings its own spacing.
SessionRollDialog::SessionRollDialog(AttendanceService& service, const ActorScope& actor,
                                     const QString& class_id, const QString& class_name,
                                     const SessionContext& session, QWidget* parent)
    : FormDialog(parent),
      _service(service),
      _actor(actor),
      _class_id(class_id),
      _class_name(class_name),
      _session(session) {
    setModal(true);
    style_dialog(this);
    _root = new QVBoxLayout(this);
    _root->setContentsMargins(20, 20, 20, 0);
    _root->setSpacing(10);
}

// Shows the display text, or the label when there is none. The text is escaped because the line is
// rich text, where a "<" in a label would otherwise start a tag.
void SessionRollDialog::add_session_line() {
    const QString shown = _session.display_text.isEmpty() ? _session.label : _session.display_text;
    auto* line =
        new QLabel(QStringLiteral("<b>%1</b><br>Ngày: %2")
                       .arg(shown.toHtmlEscaped(), _session.day.toString(QStringLiteral("dd/MM/yyyy"))),
                   this);
    line->setObjectName(QStringLiteral("sessionLine"));
    line->setTextFormat(Qt::RichText);
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("font-size: 15px;"));
    _root->addWidget(line);
}

// Puts a caption at the left and the given buttons at the right, in list order. Auto-default is
// switched off so that Enter in the dialog does not press one of them.
void SessionRollDialog::add_caption_row(const QString& caption, const QList<QPushButton*>& buttons) {
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(caption, this);
    label->setStyleSheet(QStringLiteral("font-weight: 700;"));
    row->addWidget(label);
    row->addStretch(1);
    for (QPushButton* button : buttons) {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    _root->addLayout(row);
}

// Creates the table without rows. It has to run before load_rows, mark_all_present and save, which
// use _table without a null check.
void SessionRollDialog::add_table() {
    _table = new QTableWidget(this);
    _table->setObjectName(QStringLiteral("attendanceTable"));
    _table->setColumnCount(4);
    _table->setHorizontalHeaderLabels({QStringLiteral("Họ tên"), QStringLiteral("SĐT"),
                                       QStringLiteral("Trạng thái"), QStringLiteral("Ghi chú")});
    configure_balanced_table(_table, {{ROLL_NAME_COL, QHeaderView::Stretch, {}},
                                      {ROLL_PHONE_COL, QHeaderView::Fixed, 120},
                                      {STATUS_COL, QHeaderView::Fixed, 130},
                                      {NOTE_COL, QHeaderView::Stretch, {}}});
    // Names and phones are read-only; the status and note widgets edit themselves.
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _root->addWidget(_table, 1);
}

// Adds the cancel button and takes over the primary one, which becomes a child of the footer. Only
// cancel is connected here; the derived dialog connects the primary button, as each saves in its
// own way.
void SessionRollDialog::add_footer(QPushButton* primary) {
    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("dialogFooter"));
    footer->setStyleSheet(QStringLiteral("#dialogFooter { background: #FFFFFF; border-top: 1px solid %1; }")
                              .arg(Palette::current().BORDER_COLOR));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 12, 0, 12);
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), footer);
    style_outline_button(cancel);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    primary->setParent(footer);
    primary->setAutoDefault(false);
    row->addWidget(primary);
    _root->addWidget(footer);
    watch_unsaved_changes(primary);
}

// Makes one row per student of the class and fills it from the session stored for this day and
// label, if there is one. The student list decides the rows, so a stored record of somebody not on
// it is not shown and not sent by save. Returns the stored session, or nothing for a first roll
// call.
std::optional<Document> SessionRollDialog::load_rows() {
    const std::vector<Document> students = _service.get_class_students(_actor, _class_id, true);
    // Looked up even for a blank label: the service stores that one under its
    // default label, and a second opening must find it again.
    const std::optional<Document> stored =
        _service.get_session_for_date(_actor, _class_id, session_day_value(_session.day), _session.label);
    // Keyed by student id, so each row finds its record directly. If a student has two records,
    // the later one counts.
    QHash<QString, Document> records;
    if (stored) {
        // Kept so that save names this session in its input.
        _session_id = stored->value(u"_id").text();
        for (const Value& entry : (*stored)[u"records"].as_array()) {
            const Document record = entry.as_document();
            records.insert(record.value(u"student_id").text(), record);
        }
    }

    // Going through zero first removes the old rows together with their cell widgets before new
    // ones are made.
    _table->setRowCount(0);
    _table->setRowCount(int(students.size()));
    _student_ids.clear();
    for (int row = 0; row < int(students.size()); ++row) {
        const Document& student = students[size_t(row)];
        const QString id = student.value(u"_id").text();
        // Entry n belongs to table row n; save indexes this list by row.
        _student_ids.push_back(id);
        _table->setItem(row, ROLL_NAME_COL, make_table_item(student.value(u"full_name").text()));
        _table->setItem(row, ROLL_PHONE_COL, make_table_item(student.value(u"contact_phone").text()));

        // A student without a stored record starts as present with an empty note.
        QString status = ATTENDANCE_PRESENT;
        QString note;
        if (const auto it = records.constFind(id); it != records.cend()) {
            status = attendance_record_status(*it);
            note = it->value(u"note").text();
        }
        auto* combo = new QComboBox(_table);
        // Each choice carries its status key as data. Loading and saving go by the key, so the
        // wording of a choice can change without touching stored records.
        for (const auto& [key, label] : ATTENDANCE_STATUSES)
            combo->addItem(attendance_status_choice_label(key), key);
        combo->setMinimumHeight(INPUT_MIN_HEIGHT);
        style_combo_box(combo);
        // A status that is not among the choices gives -1 here and falls back to the first choice.
        const int index = combo->findData(status);
        combo->setCurrentIndex(index < 0 ? 0 : index);
        _table->setCellWidget(row, STATUS_COL, combo);
        // The longest choice stays readable in the column.
        if (const int wanted = combo->sizeHint().width() + 12; wanted > _table->columnWidth(STATUS_COL))
            _table->setColumnWidth(STATUS_COL, wanted);

        auto* edit = new QLineEdit(note, _table);
        edit->setMinimumHeight(INPUT_MIN_HEIGHT);
        _table->setCellWidget(row, NOTE_COL, edit);
    }
    return stored;
}

// Null when the cell has no widget or one of another type, which the callers check for.
QComboBox* SessionRollDialog::status_combo(int row) const {
    return qobject_cast<QComboBox*>(_table->cellWidget(row, STATUS_COL));
}

QLineEdit* SessionRollDialog::note_edit(int row) const {
    return qobject_cast<QLineEdit*>(_table->cellWidget(row, NOTE_COL));
}

// Overwrites every status, including ones already set by hand, but leaves the notes alone. Nothing
// is stored until save.
void SessionRollDialog::mark_all_present() {
    for (int row = 0; row < _table->rowCount(); ++row)
        if (QComboBox* combo = status_combo(row))
            combo->setCurrentIndex(combo->findData(ATTENDANCE_PRESENT));
}

// Collects one record per row, checks that there are any and that the day has come, then makes a
// single service call. Any refusal returns before accept, so the dialog stays open with what was
// typed.
void SessionRollDialog::save(const QString& notes, bool ending) {
    std::vector<Document> records;
    for (int row = 0; row < _table->rowCount(); ++row) {
        const QComboBox* combo = status_combo(row);
        const QLineEdit* edit = note_edit(row);
        records.push_back(Document{
            {QStringLiteral("student_id"), _student_ids[size_t(row)]},
            {QStringLiteral("status"), combo ? combo->currentData().toString() : ATTENDANCE_PRESENT},
            {QStringLiteral("note"), edit ? edit->text().trimmed() : QString()},
        });
    }
    // Without students there is nothing to record, so the service is not called.
    if (records.empty()) {
        show_warning(this, ERROR_TITLE, QStringLiteral("Lớp chưa có học viên để điểm danh."));
        return;
    }
    if (!accept_attendance_day(this, _session.day))
        return;
    SaveSessionInput input;
    input.session_date = session_day_value(_session.day);
    input.session_label = _session.label;
    input.records = std::move(records);
    input.notes = notes;
    // Empty when load_rows found no stored session.
    input.session_id = _session_id.value_or(QString());
    input.curriculum_session_id = _session.curriculum_session_id;
    input.is_ended = ending;
    const ServiceResult result = _service.save_session(_actor, _class_id, input);
    // The service's own message is shown.
    if (!result.ok) {
        show_warning(this, ERROR_TITLE, result.message);
        return;
    }
    if (result.id)
        _session_id = result.id;
    // A partly recorded result warns here, but the dialog still closes as accepted because the
    // call itself succeeded.
    show_attendance_saved(this, result);
    accept();
}

// ---- ClassAttendanceDialog ---------------------------------------------------------

ClassAttendanceDialog::ClassAttendanceDialog(AttendanceService& service, const ActorScope& actor,
                                             const QString& class_id, const QString& class_name,
                                             const SessionContext& session, QWidget* parent)
    : SessionRollDialog(service, actor, class_id, class_name, session, parent) {
    // The parts are added from top to bottom, and load_rows comes after add_table because it fills
    // that table.
    setWindowTitle(QStringLiteral("Điểm danh — ") + class_name);
    add_session_line();
    _history = new QPushButton(QStringLiteral("Lịch sử điểm danh"), this);
    style_outline_button(_history, 140);
    auto* all_present = new QPushButton(QStringLiteral("Tất cả có học (X)"), this);
    style_outline_button(all_present, 120);
    add_caption_row(QStringLiteral("Danh sách điểm danh"), {_history, all_present});
    add_table();
    _save = new QPushButton(QStringLiteral("Lưu điểm danh"), this);
    style_primary_button(_save, 130);
    add_footer(_save);

    connect(all_present, &QPushButton::clicked, this, [this] { mark_all_present(); });
    // The hook is looked at on each click, so it can be set after construction. Until then the
    // button does nothing.
    connect(_history, &QPushButton::clicked, this, [this] {
        if (_history_hook)
            _history_hook(this);
    });
    // Saves with an empty note and without ending the session.
    connect(_save, &QPushButton::clicked, this, [this] { save({}, false); });

    load_rows();
    fit_dialog_to_window(this, parent, {.maximize = true});
}

// ---- EndSessionDialog --------------------------------------------------------------

EndSessionDialog::EndSessionDialog(AttendanceService& service, const ActorScope& actor,
                                   const QString& class_id, const QString& class_name,
                                   const SessionContext& session, QWidget* parent)
    : SessionRollDialog(service, actor, class_id, class_name, session, parent) {
    // Same parts as the plain roll call, with the note box above the table and no history button.
    setWindowTitle(QStringLiteral("Kết thúc buổi học — ") + class_name);
    add_session_line();
    auto* caption = new QLabel(QStringLiteral("Nhận xét của giáo viên về buổi học:"), this);
    caption->setStyleSheet(QStringLiteral("font-weight: 700;"));
    root()->addWidget(caption);
    _note = new QPlainTextEdit(this);
    _note->setObjectName(QStringLiteral("sessionNote"));
    _note->setPlaceholderText(
        QStringLiteral("Ghi nhận xét, đánh giá buổi học, tiến độ lớp khi kết thúc buổi..."));
    _note->setMinimumHeight(88);
    _note->setMaximumHeight(120);
    root()->addWidget(_note);
    auto* all_present = new QPushButton(QStringLiteral("Tất cả có học (X)"), this);
    style_outline_button(all_present, 120);
    add_caption_row(QStringLiteral("Điểm danh buổi học"), {all_present});
    add_table();
    _end = new QPushButton(QStringLiteral("Kết thúc buổi học"), this);
    style_primary_button(_end, 150);
    add_footer(_end);

    connect(all_present, &QPushButton::clicked, this, [this] { mark_all_present(); });
    connect(_end, &QPushButton::clicked, this, [this] { _on_end(); });

    // When the day already has a stored session, it is read again by id and its note is put in the
    // box, so ending it starts from the earlier text. Otherwise the box stays empty.
    if (const std::optional<Document> stored = load_rows())
        if (const std::optional<Document> fresh = _service.get_session(_actor, stored->value(u"_id").text()))
            _note->setPlainText(fresh->value(u"notes").text());
    fit_dialog_to_window(this, parent, {.maximize = true});
}

// A note of nothing but spaces counts as missing. With text in it, the trimmed note goes to save
// with the ending flag set, and the checks on students and day follow there.
void EndSessionDialog::_on_end() {
    const QString note = _note->toPlainText().trimmed();
    if (note.isEmpty()) {
        show_warning(this, QStringLiteral("Thiếu nhận xét"),
                     QStringLiteral("Vui lòng nhập nhận xét giáo viên trước khi kết thúc buổi học."));
        return;
    }
    save(note, true);
}
