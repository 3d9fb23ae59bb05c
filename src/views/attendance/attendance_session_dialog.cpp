/*
 * Runs one attendance sheet for a class: it reads the class and its students, lets the user pick a
 * day and a lesson, and sends one record per enrolled student to the service. A session opened by
 * id gets its stored day, label and lesson link back, while a new one looks for a session already
 * stored for the chosen day and lesson. Both paths fill the same record map, the table rows are
 * rebuilt from that map, and saving reads the widgets. Setup order matters: widgets, stored
 * session, lesson list, adopted records, rows, and the change signals last.
 */
#include "views/attendance/attendance_session_dialog.h"

#include "models/attendance.h"
#include "models/classroom.h"
#include "services/curriculum_service.h"
#include "utils/display_dates.h"
#include "views/lessons/session_attendance_dialogs.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/message_box.h"
#include "widgets/plain_text.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values are column indexes, so their order has to match the header labels and the column
// count set in _build.
enum RollColumn { ROLL_NAME = 0, CONTACT, ROLL_STATUS, ROLL_NOTE };

// The letters explained here are the marks for the statuses offered in each row.
const QString LEGEND =
    QStringLiteral("Ký hiệu: X có học · P nghỉ có phép · T học thử · để trống nghỉ không phép");
const QString LATE_LEGEND =
    QStringLiteral("Dòng tô màu: học viên chưa vào lớp vào ngày học này (vào lớp sau), không điểm danh.");

// Shaded cells, the blank status cell and the legend all take their colour from here, so the
// legend matches the rows it explains.
QString not_enrolled_background() {
    return attendance_mark_bg_color(Value(ATTENDANCE_NOT_ENROLLED));
}

// The table's style sheet paints every item's background, so a shaded cell
// is a label laid over its item.
void set_shaded_cell(QTableWidget* table, int row, int column, const QString& text) {
    // The item keeps the text in the table's model even though the label covers it. The table
    // takes ownership of both the item and the label.
    table->setItem(row, column, make_table_item(text));
    auto* label = make_plain_label(text, table);
    label->setStyleSheet(
        QStringLiteral("QLabel { background: %1; padding: 0 2px; }").arg(not_enrolled_background()));
    table->setCellWidget(row, column, label);
}

// A value that cannot be read as a session date gives a null QDate, so callers test isValid()
// before using the result.
QDate date_of(const Value& value) {
    const std::optional<DateTime> day = normalize_session_date(value);
    return day ? day->to_qdatetime().date() : QDate();
}

}  // namespace

// An empty session id is treated like no id, so the dialog then works as a new session. Everything
// that asks whether a session is being edited can test _session_id alone.
AttendanceSessionDialog::AttendanceSessionDialog(AttendanceService& service, const ActorScope& actor,
                                                 const QString& class_id, const QString& class_name,
                                                 const std::optional<QString>& session_id, QWidget* parent,
                                                 AttendanceSessionOptions options)
    : FormDialog(parent),
      _service(service),
      _actor(actor),
      _class_id(class_id),
      _session_id(session_id && !session_id->isEmpty() ? session_id : std::nullopt),
      _read_only(options.read_only) {
    setModal(true);
    style_dialog(this);
    if (!_session_id)
        setWindowTitle(QStringLiteral("Điểm danh — ") + class_name);
    else
        setWindowTitle((_read_only ? QStringLiteral("Xem") : QStringLiteral("Sửa")) +
                       QStringLiteral(" điểm danh — ") + class_name);
    _build(class_name);

    // A class the service does not return becomes an empty document, so the enrolment check in
    // _rebuild_rows still has a document to work with.
    _classroom = _service.get_class(_actor, _class_id).value_or(Document{});
    _students = _service.get_class_students(_actor, _class_id, true);
    // The stored label and lesson id must be known before the lesson list is filled, because they
    // decide which entry is selected. Adopting needs that selection, and the rows need the records
    // that one of the two steps has left.
    _load_session();
    _fill_curriculum();
    if (!_session_id)
        _adopt_stored_session();
    _rebuild_rows();

    // Another day changes who counts as enrolled, so the rows are rebuilt even when no stored
    // session is found. A session opened by id keeps the records it was loaded with; a new one
    // looks them up again for the day.
    connect(_date, &QDateEdit::dateChanged, this, [this] {
        if (!_session_id)
            _adopt_stored_session();
        _rebuild_rows();
    });
    connect(_curriculum, &QComboBox::currentIndexChanged, this, [this] {
        _update_hint();
        // Another lesson of the same day may already be stored with its own records.
        if (!_session_id && !_read_only) {
            // Moving between two lessons that have nothing stored leaves the id empty both times,
            // so the statuses already chosen stay in the table. Moving from a stored session to a
            // lesson without one changes the id, and the rows start again as present.
            const std::optional<QString> before = _adopted_id;
            _adopt_stored_session();
            if (_adopted_id != before)
                _rebuild_rows();
        }
    });

    apply_responsive_minimum(this, parent, {.preferred_width = 760, .preferred_height = 480});
    fit_dialog_to_window(this, parent);
}

void AttendanceSessionDialog::_build(const QString& class_name) {
    Q_UNUSED(class_name);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    auto* top = new QHBoxLayout();
    top->addWidget(new QLabel(QStringLiteral("Ngày học:"), this));
    // Today is only the starting value; _load_session puts the stored day in its place when there
    // is one.
    _date = new QDateEdit(local_today(), this);
    _date->setObjectName(QStringLiteral("attendanceDate"));
    _date->setCalendarPopup(true);
    _date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    _date->setMinimumHeight(36);
    top->addWidget(_date);
    top->addSpacing(16);
    top->addWidget(new QLabel(QStringLiteral("Buổi học:"), this));
    _curriculum = new QComboBox(this);
    _curriculum->setObjectName(QStringLiteral("attendanceCurriculum"));
    _curriculum->setMinimumWidth(320);
    _curriculum->setMinimumHeight(36);
    style_combo_box(_curriculum);
    top->addWidget(_curriculum, 1);
    root->addLayout(top);

    _hint = make_plain_label({}, this);
    _hint->setObjectName(QStringLiteral("attendanceHint"));
    _hint->setWordWrap(true);
    _hint->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px;"));
    root->addWidget(_hint);

    root->addWidget(new QLabel(QStringLiteral("Nhận xét của giáo viên về buổi học:"), this));
    _comment = new QPlainTextEdit(this);
    _comment->setObjectName(QStringLiteral("attendanceComment"));
    _comment->setPlaceholderText(QStringLiteral("Ghi nhận xét, đánh giá buổi học, tiến độ lớp..."));
    _comment->setMaximumHeight(90);
    root->addWidget(_comment);

    _table = new QTableWidget(0, 4, this);
    _table->setObjectName(QStringLiteral("attendanceStudents"));
    _table->setHorizontalHeaderLabels({QStringLiteral("Họ tên"), QStringLiteral("Liên hệ"),
                                       QStringLiteral("Trạng thái"), QStringLiteral("Ghi chú")});
    configure_balanced_table(_table,
                             {{ROLL_NAME, QHeaderView::Stretch, {}},
                              {CONTACT, QHeaderView::ResizeToContents, 110},
                              {ROLL_STATUS, QHeaderView::Fixed, 200},
                              {ROLL_NOTE, QHeaderView::Stretch, {}}},
                             // The kit's row height: a styled status choice needs it.
                             {});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    root->addWidget(_table, 1);

    auto* tools = new QHBoxLayout();
    _mark_all = new QPushButton(QStringLiteral("Đánh dấu tất cả có học (X)"), this);
    style_outline_button(_mark_all, 220);
    // A QPushButton inside a dialog is an auto default button unless told otherwise, and Enter in
    // a note field could then click it. The other buttons of this dialog switch it off for the
    // same reason.
    _mark_all->setAutoDefault(false);
    _mark_all->setVisible(!_read_only);
    connect(_mark_all, &QPushButton::clicked, this, [this] { mark_all_present(); });
    tools->addWidget(_mark_all);
    auto* legend = new QLabel(LEGEND, this);
    legend->setStyleSheet(QStringLiteral("color: #64748B;"));
    tools->addWidget(legend);
    tools->addStretch(1);
    root->addLayout(tools);
    // The shaded rows say why they cannot be marked.
    _late_legend = new QLabel(LATE_LEGEND, this);
    _late_legend->setObjectName(QStringLiteral("attendanceLateLegend"));
    _late_legend->setWordWrap(true);
    _late_legend->setStyleSheet(
        QStringLiteral("QLabel { color: #475569; background: %1; border-radius: 6px; padding: 4px 8px; }")
            .arg(not_enrolled_background()));
    // Stays hidden until _rebuild_rows finds a student who is not enrolled on the chosen day.
    _late_legend->hide();
    root->addWidget(_late_legend);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* close = new QPushButton(_read_only ? QStringLiteral("Đóng") : QStringLiteral("Hủy"), this);
    style_outline_button(close);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    // The watch for unsaved changes is tied to the save button, so both are set up only when the
    // sheet can be edited.
    if (!_read_only) {
        _save = new QPushButton(QStringLiteral("Lưu điểm danh"), this);
        style_primary_button(_save, 140);
        _save->setAutoDefault(false);
        connect(_save, &QPushButton::clicked, this, [this] { save(); });
        buttons->addWidget(_save);
        watch_unsaved_changes(_save);
    }
    root->addLayout(buttons);

    // The comment is made read only instead of disabled, so a long text can still be scrolled,
    // selected and copied.
    if (_read_only) {
        _date->setEnabled(false);
        _curriculum->setEnabled(false);
        _comment->setReadOnly(true);
    }
}

// Replaces the whole map, so no record of an earlier session remains. The key is the trimmed
// student id, and if an id occurs twice the later record wins because insert() overwrites.
void AttendanceSessionDialog::_store_records(const Document& session) {
    _records.clear();
    const Value records = session.value(u"records");
    for (const Value& entry : records.as_array()) {
        const Document record = entry.as_document();
        _records.insert(record.value(u"student_id").text().trimmed(), record);
    }
}

void AttendanceSessionDialog::_load_session() {
    if (!_session_id)
        return;
    const std::optional<Document> session = _service.get_session(_actor, *_session_id);
    if (!session)
        return;
    // A stored day that cannot be read leaves the field on today's date. Signals are blocked
    // because restoring the day is not an edit by the user.
    if (const QDate day = date_of(session->value(u"session_date")); day.isValid()) {
        const QSignalBlocker blocker(_date);
        _date->setDate(day);
    }
    _comment->setPlainText(session->value(u"notes").text());
    _remembered_label = session->value(u"session_label").text();
    _remembered_curriculum_id = session->value(u"curriculum_session_id").text();
    _store_records(*session);
}

// Clearing and filling a combo box changes its current index several times, so its signals are
// blocked until the final choice is made. The hint would miss that choice and is therefore updated
// by hand at the end.
void AttendanceSessionDialog::_fill_curriculum() {
    const QSignalBlocker blocker(_curriculum);
    _curriculum->clear();
    _curriculum_items = _service.list_curriculum_sessions(_actor, _class_id);
    _kept_index = -1;
    int index = -1;
    // A stored lesson id decides alone, and the label is compared only when no id was stored. With
    // the id of a removed lesson, index stays -1 even if another lesson carries the same label,
    // and the session keeps its own entry below.
    if (!_remembered_curriculum_id.isEmpty()) {
        for (int i = 0; i < int(_curriculum_items.size()) && index < 0; ++i)
            if (_curriculum_items[size_t(i)].value(u"_id").text() == _remembered_curriculum_id)
                index = i;
    } else if (!_remembered_label.isEmpty()) {
        for (int i = 0; i < int(_curriculum_items.size()) && index < 0; ++i)
            if (_curriculum_items[size_t(i)].value(u"label").text() == _remembered_label)
                index = i;
    }
    // A stored session that no lesson of the curriculum names (labelled by
    // its day, or linked to a lesson since removed) keeps its own label and
    // link unless the user picks a lesson: saving a correction must not
    // rename it to the first lesson.
    const bool keep_own = _session_id && index < 0 && !_remembered_label.trimmed().isEmpty();
    // Without lessons the combo box holds a single entry: the stored session's own label at index
    // 0, or a placeholder whose empty id makes save() refuse.
    if (_curriculum_items.empty()) {
        if (keep_own) {
            _kept_index = 0;
            _curriculum->addItem(_remembered_label, _remembered_curriculum_id);
        } else {
            _curriculum->addItem(QStringLiteral("— Chưa có giáo trình —"), QString());
        }
        _hint->setText(
            QStringLiteral("Lớp chưa có giáo trình. Soạn tại Giáo trình, sau đó Lớp học → Gắn giáo trình."));
        return;
    }
    // The lessons are added in list order, so a combo index below the size of _curriculum_items
    // also indexes that list.
    for (const Document& item : _curriculum_items)
        _curriculum->addItem(CurriculumService::display_label(item), item.value(u"_id").text());
    if (keep_own) {
        // The kept entry comes after the lessons. With 5 lessons they take indexes 0 to 4 and this
        // one gets 5, which the size checks in the other methods recognise as not being a lesson.
        _kept_index = _curriculum->count();
        _curriculum->addItem(_remembered_label, _remembered_curriculum_id);
        index = _kept_index;
    }
    // The suggestion is meant for new sessions only, as an existing one must not move to another
    // lesson by being opened.
    if (index < 0 && !_session_id)
        if (const std::optional<Document> next = _service.suggest_curriculum_session(_actor, _class_id))
            index = _curriculum->findData(next->value(u"_id").text());
    // Without a match or a suggestion index is -1, and the first lesson is selected.
    _curriculum->setCurrentIndex(std::max(0, index));
    _update_hint();
}

void AttendanceSessionDialog::_update_hint() {
    const int index = _curriculum->currentIndex();
    // The text that _fill_curriculum sets for a class without lessons must stay.
    if (_curriculum_items.empty())
        return;
    // The kept entry has no lesson behind it, so there is no content to show.
    if (index < 0 || index >= int(_curriculum_items.size())) {
        _hint->clear();
        return;
    }
    const Document& item = _curriculum_items[size_t(index)];
    QString text = QStringLiteral("Giáo trình: ") + item.value(u"label").text();
    if (const QString content = item.value(u"content").text(); !content.isEmpty())
        text += QStringLiteral(". ") + content;
    _hint->setText(text);
}

// Looks up a session by class, day and lesson label. When nothing is found, or the current entry
// is no lesson, the records taken earlier are dropped so that they do not show up under another
// day or lesson.
void AttendanceSessionDialog::_adopt_stored_session() {
    const int index = _curriculum->currentIndex();
    std::optional<Document> stored;
    if (index >= 0 && index < int(_curriculum_items.size()))
        stored = _service.get_session_for_date(_actor, _class_id, session_day_value(_date->date()),
                                               _curriculum_items[size_t(index)].value(u"label").text());
    if (stored) {
        _adopted_id = stored->value(u"_id").text();
        _store_records(*stored);
    } else {
        _adopted_id.reset();
        _records.clear();
    }
}

// Builds one row per student from _records and the chosen day. What the old widgets held is not
// read back, so callers rebuild only when the day or the source of the records has changed.
void AttendanceSessionDialog::_rebuild_rows() {
    const Value day = session_day_value(_date->date());
    const QString shaded = not_enrolled_background();
    // Going down to zero rows first makes the table discard the old items and cell widgets. The
    // entries in _rows point to those widgets, so they are cleared before new ones are added.
    _table->setRowCount(0);
    _table->setRowCount(int(_students.size()));
    _rows.clear();
    for (int row = 0; row < int(_students.size()); ++row) {
        const Document& student = _students[size_t(row)];
        StudentRow entry;
        entry.student_id = student.value(u"_id").text();
        entry.enrolled = is_student_enrolled_on(_classroom, entry.student_id, day, &student);
        const QString name = student.value(u"full_name").text();
        const QString phone = student.value(u"contact_phone").text();
        // A student outside the class on this day gets no status box. The null pointer, together
        // with the enrolled flag, is what keeps the row out of save() and mark_all_present().
        if (!entry.enrolled) {
            set_shaded_cell(_table, row, ROLL_NAME, name);
            set_shaded_cell(_table, row, CONTACT, phone);
            auto* blank = new QLabel(_table);
            blank->setStyleSheet(
                QStringLiteral("QLabel { background: %1; border-radius: 6px; }").arg(shaded));
            _table->setCellWidget(row, ROLL_STATUS, blank);
            entry.note = new QLineEdit(_table);
            entry.note->setReadOnly(true);
            entry.note->setStyleSheet(QStringLiteral("QLineEdit { background: %1; }").arg(shaded));
            _table->setCellWidget(row, ROLL_NOTE, entry.note);
            _rows.push_back(entry);
            continue;
        }
        _table->setItem(row, ROLL_NAME, make_table_item(name));
        _table->setItem(row, CONTACT, make_table_item(phone));
        // Present is the default for a student without a record, which covers a wholly new session
        // as well as a student the stored session does not mention.
        QString status = ATTENDANCE_PRESENT;
        QString note;
        if (const auto found = _records.constFind(entry.student_id); found != _records.cend()) {
            status = attendance_record_status(*found);
            note = found->value(u"note").text();
        }
        entry.status = new QComboBox(_table);
        // The status key is stored as item data and is what save() reads, so the visible label
        // never ends up in a record.
        for (const auto& [key, label] : ATTENDANCE_STATUSES)
            entry.status->addItem(attendance_status_choice_label(key), key);
        style_combo_box(entry.status);
        // A status that is not among the choices gives -1 from findData, and the first choice is
        // shown.
        entry.status->setCurrentIndex(std::max(0, entry.status->findData(status)));
        entry.status->setEnabled(!_read_only);
        _table->setCellWidget(row, ROLL_STATUS, entry.status);
        entry.note = new QLineEdit(note, _table);
        entry.note->setEnabled(!_read_only);
        _table->setCellWidget(row, ROLL_NOTE, entry.note);
        _rows.push_back(entry);
    }
    _late_legend->setVisible(
        std::any_of(_rows.begin(), _rows.end(), [](const StudentRow& row) { return !row.enrolled; }));
}

// A row number outside the table also gives null, so callers have to check the result in either
// case.
QComboBox* AttendanceSessionDialog::status_combo(int row) const {
    return row >= 0 && row < int(_rows.size()) ? _rows[size_t(row)].status : nullptr;
}

QLineEdit* AttendanceSessionDialog::note_edit(int row) const {
    return row >= 0 && row < int(_rows.size()) ? _rows[size_t(row)].note : nullptr;
}

bool AttendanceSessionDialog::is_row_enrolled(int row) const {
    return row >= 0 && row < int(_rows.size()) && _rows[size_t(row)].enrolled;
}

// Sets the status boxes and leaves the notes as typed.
void AttendanceSessionDialog::mark_all_present() {
    for (const StudentRow& row : _rows)
        if (row.enrolled && row.status)
            row.status->setCurrentIndex(row.status->findData(ATTENDANCE_PRESENT));
}

// The lesson, the day and the records are checked in this order before anything is sent to the
// service. Each failed check returns with the dialog still open and the input untouched.
void AttendanceSessionDialog::save() {
    const int index = _curriculum->currentIndex();
    const QString curriculum_id = _curriculum->currentData().toString();
    // The kept entry may pass with an empty lesson id, because a session labelled by its day has
    // no link. The test for index >= 0 matters as well: with no selection and no kept entry both
    // values are -1 and would compare equal.
    const bool kept = index >= 0 && index == _kept_index;
    if (!kept && (curriculum_id.isEmpty() || index < 0 || index >= int(_curriculum_items.size()))) {
        show_warning(
            this, ERROR_TITLE,
            QStringLiteral("Chọn buổi học từ giáo trình. Nếu chưa có, soạn tại Giáo trình rồi gắn vào lớp."));
        return;
    }
    if (!accept_attendance_day(this, _date->date()))
        return;
    std::vector<Document> records;
    for (const StudentRow& row : _rows) {
        if (!row.enrolled || !row.status)
            continue;
        records.push_back(Document{{QStringLiteral("student_id"), row.student_id},
                                   {QStringLiteral("status"), row.status->currentData().toString()},
                                   {QStringLiteral("note"), row.note->text().trimmed()}});
    }
    if (records.empty()) {
        // Shaded rows are students who joined after the day: say so, not that the class is empty.
        show_warning(this, ERROR_TITLE,
                     _rows.empty() ? QStringLiteral("Lớp chưa có học viên để điểm danh.")
                                   : QStringLiteral("Ngày %1 trước ngày vào lớp của mọi học viên: chưa có ai "
                                                    "để điểm danh. Chọn ngày học khác, hoặc xếp lại học viên "
                                                    "vào lớp với ngày vào lớp đúng.")
                                         .arg(_date->date().toString(QStringLiteral("dd/MM/yyyy"))));
        return;
    }
    SaveSessionInput input;
    input.session_date = session_day_value(_date->date());
    // The kept entry's index does not refer to an element of _curriculum_items, so its label has
    // to come from the stored session.
    input.session_label = kept ? _remembered_label : _curriculum_items[size_t(index)].value(u"label").text();
    input.records = std::move(records);
    input.notes = _comment->toPlainText().trimmed();
    // Empty unless the dialog was opened for a stored session by its id.
    input.session_id = _session_id.value_or(QString());
    input.curriculum_session_id = curriculum_id;
    const ServiceResult result = _service.save_session(_actor, _class_id, input);
    // A refused save shows the service's message and keeps the dialog open, so the user can
    // correct the input and try again.
    if (!result.ok) {
        show_warning(this, ERROR_TITLE, result.message);
        return;
    }
    show_attendance_saved(this, result);
    accept();
}
