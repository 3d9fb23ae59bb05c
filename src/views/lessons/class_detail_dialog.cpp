/*
 * Shows one class with its teachers, attached plan, session chooser, tool buttons and student
 * table, and starts the actions on them. The constructor settles permissions and names first,
 * builds the widgets from them, then fills the plan line, the combo and the table. Session actions
 * derive their target from the day field and the combo at the moment of the click through
 * session_context(), and stop if that session is already closed. Other tools are callbacks in
 * _options.tools that receive a freshly built context. Remarks live both in _remarks and in
 * _class_row, and the two are updated together after an edit.
 */
#include "views/lessons/class_detail_dialog.h"

#include "access/permissions.h"
#include "models/classroom.h"
#include "utils/display_dates.h"
#include "utils/formatting.h"
#include "views/classes/column_widths.h"
#include "views/inventory/stock_form_kit.h"
#include "views/students/student_dialogs.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/message_box.h"
#include "widgets/plain_text.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"
#include "widgets/wrap_row.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// This entry is stored in the combo with an empty id, and an empty id is what the other methods
// read as "by day, no curriculum lesson".
const QString BY_DAY_ITEM = QStringLiteral("Buổi học theo ngày (không khung)");
// Column numbers of the student table. The heading texts in _load_students are listed in this same
// order, so moving a column means changing both.
constexpr int STT_COL = 0;
constexpr int DETAIL_NAME_COL = 1;
constexpr int DETAIL_PHONE_COL = 2;
constexpr int SCHOOL_COL = 3;
constexpr int JOINED_COL = 4;
constexpr int REMARK_COL = 5;
constexpr int TOOL_MIN_WIDTH = 110;

// For 5 March 2024 this gives "Buổi 05/03/2024". The text is also the label by which
// find_closed_session recognises a by-day session, so with another format, sessions stored under
// this wording would no longer match.
QString date_label(const QDate& day) {
    return QStringLiteral("Buổi ") + day.toString(QStringLiteral("dd/MM/yyyy"));
}

}  // namespace

// The order of the steps matters: _build() reads the permission flags and teacher names, while the
// plan line, _load_combo and _load_students write into widgets that _build() creates.
ClassDetailDialog::ClassDetailDialog(AuthService& auth, const ActorScope& actor, const QString& class_id,
                                     const Document& class_row, ClassDetailOptions options, QWidget* parent)
    : QDialog(parent),
      _auth(auth),
      _actor(actor),
      _class_id(class_id),
      _class_row(class_row),
      _class_name(class_row.value(u"name").text()),
      _options(std::move(options)) {
    // The screen itself keeps to the role as well as to what its caller asked:
    // the group administrator only looks, and teachers leave rosters and
    // remarks to the center.
    _read_only = _options.read_only || is_oversight_viewer(actor.role);
    // Builds on _read_only, so that flag must be set first. A teacher opened with no restricting
    // options has _read_only false and this one true: grades and attendance stay available, but
    // there is no roster button and remarks open read-only.
    _read_only_students = _options.read_only_students || _read_only || actor.role == UserRole::TEACHER;

    QHash<QString, QString> names;
    for (const Document& teacher : _teachers.list_teachers(_actor))
        names.insert(teacher.value(u"_id").text(), teacher.value(u"full_name").text());
    const QString main_id = _class_row.value(u"teacher_id").text();
    // The dash covers a class without a main teacher as well as an id that is missing from the
    // loaded teacher list.
    _teacher_name = main_id.isEmpty() ? DASH : names.value(main_id, DASH);
    _assistant_name = DASH;
    // Takes the first non-empty id other than the main teacher and stops there. With main teacher
    // A and the list A, B, C the assistant is B; if B has no known name the dash stays and C is
    // not tried.
    for (const Value& entry : _class_row[u"teacher_ids"].as_array()) {
        const QString id = entry.text();
        if (!id.isEmpty() && id != main_id) {
            _assistant_name = names.value(id, DASH);
            break;
        }
    }

    setWindowTitle(QStringLiteral("Lớp %1 — %2").arg(_class_name, _options.session_label));
    setModal(true);
    style_dialog(this);
    _build();
    const QString plan = _curriculum.get_attached_plan_name(_actor, _class_id);
    _plan_line->setText(
        plan.isEmpty() ? QStringLiteral("Chưa gắn khung chương trình dạy học.")
                       : QStringLiteral("Khung CTDH: %1 — mỗi lớp có bản buổi & tiến độ riêng").arg(plan));
    _load_combo();
    _load_students();
    fit_dialog_to_window(this, parent, {.maximize = true});
}

// Creates the widgets and leaves the plan line, hint, combo and table empty for the later steps.
// The change signals are connected at the end, when the widgets their handlers use exist.
void ClassDetailDialog::_build() {
    const Palette& palette = Palette::current();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 16);
    root->setSpacing(10);

    auto* header = new QHBoxLayout();
    auto* name = make_plain_label(_class_name, this);
    name->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    header->addWidget(name);
    header->addStretch(1);
    QString teachers = QStringLiteral("%1 · GV: %2").arg(format_class_period(_class_row), _teacher_name);
    // The assistant part is left out altogether when there is no name to show, unlike the main
    // teacher, for whom the dash is printed.
    if (_assistant_name != DASH)
        teachers += QStringLiteral(" · TG: ") + _assistant_name;
    _header_line = make_plain_label(teachers, this);
    _header_line->setStyleSheet(QStringLiteral("color: %1;").arg(palette.TEXT_SECONDARY));
    header->addWidget(_header_line);
    root->addLayout(header);

    _plan_line = make_plain_label({}, this);
    _plan_line->setWordWrap(true);
    _plan_line->setStyleSheet(QStringLiteral("color: %1;").arg(palette.TEXT_SECONDARY));
    root->addWidget(_plan_line);

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("sessionBox"));
    box->setStyleSheet(QStringLiteral("#sessionBox { background: #FFFFFF; border: 1px solid %1; "
                                      "border-radius: 10px; }")
                           .arg(palette.BORDER_COLOR));
    auto* box_layout = new QVBoxLayout(box);
    box_layout->setContentsMargins(14, 12, 14, 12);
    auto* controls = new QHBoxLayout();
    controls->addWidget(new QLabel(QStringLiteral("Ngày:"), box));
    // Starts at the day the caller asked for, or at today's local date when none was given.
    _day = make_stock_date_edit(_options.session_day.value_or(local_today()), box);
    _day->setMinimumWidth(170);
    controls->addWidget(_day);
    controls->addSpacing(12);
    controls->addWidget(new QLabel(QStringLiteral("Buổi học:"), box));
    _combo = new QComboBox(box);
    _combo->setMinimumWidth(320);
    _combo->setMinimumHeight(36);
    style_combo_box(_combo);
    controls->addWidget(_combo, 1);
    box_layout->addLayout(controls);
    _hint = make_plain_label({}, box);
    _hint->setObjectName(QStringLiteral("sessionHint"));
    _hint->setWordWrap(true);
    _hint->setStyleSheet(QStringLiteral("color: %1;").arg(palette.TEXT_MUTED));
    box_layout->addWidget(_hint);
    root->addWidget(box);

    // Tools the flags take away are not made at all, so they leave no gap.
    // The class's tools lead, the session's follow at the right end; on a
    // narrow screen they wrap rather than squeeze their texts.
    auto* tools = new WrapRow(8);
    WrapRow* class_tools = add_wrapping_group(tools, this, 8);
    WrapRow* session_tools = add_wrapping_group(tools, this, 8);
    // add_tool captures this pointer by reference, so a button goes to whichever group the pointer
    // names at the time of the call. Pointing it at the other group further down redirects the
    // buttons that follow.
    WrapRow* target = class_tools;
    const auto add_tool = [&](const QString& text, bool outlined, std::function<void()> handler) {
        auto* button = new QPushButton(text, this);
        if (outlined)
            style_outline_button(button, TOOL_MIN_WIDTH);
        else
            style_primary_button(button, TOOL_MIN_WIDTH);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in
        // another field could then trigger one of these tools.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, std::move(handler));
        target->addWidget(button);
        // Recorded so that tool_button() can find the button by its text later; a tool that was
        // not made is absent from this list.
        _tools << button;
    };
    if (!_read_only_students)
        add_tool(QStringLiteral("Quản lý HV"), false, [this] {
            // The callback is tested before the call because an empty std::function throws. The
            // table is loaded again just when the callback reports a change.
            if (_options.tools.manage_students && _options.tools.manage_students(_tool_context()))
                _load_students();
        });
    add_tool(QStringLiteral("Bài giảng"), true, [this] { _run_tool(_options.tools.curriculum_files); });
    add_tool(QStringLiteral("Lịch học"), false, [this] { _run_tool(_options.tools.schedule); });
    // A read-only viewer keeps the curriculum files, the schedule and the attendance history; the
    // tools inside the _read_only checks are the ones withheld.
    if (!_read_only) {
        add_tool(QStringLiteral("Điểm số"), false, [this] { _run_tool(_options.tools.grades); });
        add_tool(QStringLiteral("Xuất ảnh KQ"), false, [this] { _run_tool(_options.tools.export_results); });
    }
    target = session_tools;
    if (!_read_only)
        add_tool(QStringLiteral("Điểm danh"), false, [this] { take_attendance(); });
    add_tool(QStringLiteral("Lịch sử ĐD"), true, [this] { _run_tool(_options.tools.attendance_matrix); });
    if (!_read_only)
        add_tool(QStringLiteral("Kết thúc buổi"), false, [this] { end_session(); });
    root->addLayout(tools);

    auto* list_head = new QHBoxLayout();
    auto* caption = new QLabel(QStringLiteral("Danh sách học viên"), this);
    caption->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
    list_head->addWidget(caption);
    list_head->addStretch(1);
    _count = new QLabel(QStringLiteral("0 học viên"), this);
    _count->setStyleSheet(QStringLiteral("color: %1;").arg(palette.TEXT_SECONDARY));
    list_head->addWidget(_count);
    root->addLayout(list_head);

    auto* list_hint = new QLabel(
        QStringLiteral("Danh sách thông tin học viên trong lớp. Bấm tên để xem hồ sơ. Điểm danh xem tại "
                       "<b>Điểm danh</b> / <b>Lịch sử ĐD</b>; điểm số xem tại <b>Điểm số</b>. Bấm "
                       "<b>Nhận xét</b> để xem / chỉnh sửa nhận xét giáo viên."),
        this);
    list_hint->setTextFormat(Qt::RichText);
    list_hint->setWordWrap(true);
    list_hint->setStyleSheet(QStringLiteral("color: %1;").arg(palette.TEXT_MUTED));
    root->addWidget(list_hint);

    _table = new QTableWidget(this);
    _table->setObjectName(QStringLiteral("classStudentTable"));
    root->addWidget(_table, 1);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), this);
    style_outline_button(close);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    root->addLayout(footer);

    connect(_combo, &QComboBox::currentIndexChanged, this, [this] { _refresh_hint(); });
    // Every action reads the day field: the caption and a title named after
    // the day follow it, so the screen never names another day than the one
    // its actions take.
    connect(_day, &QDateEdit::dateChanged, this, [this] { _follow_day(); });
    // Clicks outside the name column do nothing here; remarks are opened by the button placed in
    // their own column.
    connect(_table, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == DETAIL_NAME_COL)
            open_student_profile(row);
    });
}

// Fills the combo with the by-day entry at index 0 and the curriculum lessons after it, and keeps
// the lessons in _items, where session_context() and _refresh_hint() look up the chosen id.
void ClassDetailDialog::_load_combo() {
    _items = _attendance.list_curriculum_sessions(_actor, _class_id);
    {
        // Clearing and filling the combo would emit currentIndexChanged for passing states. The
        // signals stay blocked until the inner scope ends, and the hint is then refreshed once by
        // hand.
        const QSignalBlocker blocker(_combo);
        _combo->clear();
        _combo->addItem(BY_DAY_ITEM, QString());
        // Index 0 is the fallback when no lesson was asked for or the requested id is not in the
        // list. A match on the third lesson finds 4 entries in the combo, so the index becomes 3.
        int current = 0;
        for (const Document& item : _items) {
            const QString id = item.value(u"_id").text();
            _combo->addItem(CurriculumService::display_label(item), id);
            if (!_options.curriculum_session_id.isEmpty() && id == _options.curriculum_session_id)
                current = _combo->count() - 1;
        }
        _combo->setCurrentIndex(current);
    }
    _refresh_hint();
}

// Works out the target from the widgets' present state, so a caller should take the context once
// and use it throughout its action, as take_attendance() and end_session() do.
SessionContext ClassDetailDialog::session_context() const {
    SessionContext context;
    context.day = _day->date();
    const QString id = _combo->currentData().toString();
    // An empty id skips the whole list, so a lesson without an id cannot be picked by accident. An
    // id that matches no lesson also ends in the by-day result below, with curriculum_session_id
    // left empty.
    for (const Document& item : _items) {
        if (id.isEmpty() || item.value(u"_id").text() != id)
            continue;
        context.curriculum_session_id = id;
        context.label = item.value(u"label").text();
        context.display_text = CurriculumService::display_label(item);
        return context;
    }
    // By day, the label used for matching and the text for display are the same; for a lesson they
    // come from two sources and may differ.
    context.label = context.display_text = date_label(context.day);
    return context;
}

// Runs on a change of day. A change in the combo refreshes the hint alone and leaves the window
// title as it was.
void ClassDetailDialog::_follow_day() {
    _refresh_hint();
    // A curriculum lesson's title names no day; the caller's label stays.
    if (const SessionContext context = session_context(); context.curriculum_session_id.isEmpty())
        setWindowTitle(QStringLiteral("Lớp %1 — %2").arg(_class_name, context.label));
}

void ClassDetailDialog::_refresh_hint() {
    const QString id = _combo->currentData().toString();
    if (id.isEmpty()) {
        _hint->setText(QStringLiteral("Điểm danh theo ngày %1 (không cần khung chương trình).")
                           .arg(_day->date().toString(QStringLiteral("dd/MM/yyyy"))));
        return;
    }
    // A lesson's hint does not mention the day, and its content is appended only when there is
    // some.
    for (const Document& item : _items)
        if (item.value(u"_id").text() == id) {
            const QString label = item.value(u"label").text();
            const QString content = item.value(u"content").text();
            _hint->setText(content.isEmpty() ? QStringLiteral("Buổi hiện tại: %1").arg(label)
                                             : QStringLiteral("Buổi hiện tại: %1. %2").arg(label, content));
            return;
        }
    // Reached when the chosen id is not among the loaded lessons; clearing keeps the previous
    // selection's text from staying on screen.
    _hint->clear();
}

// A by-day label has a fixed prefix and so is not empty; the warning concerns a curriculum lesson
// stored without a label.
bool ClassDetailDialog::_require_label(const SessionContext& context) {
    if (!context.label.isEmpty())
        return true;
    show_warning(this, QStringLiteral("Lỗi"), QStringLiteral("Không xác định được buổi học."));
    return false;
}

// Looks first for a session of that day and label, then through the class's sessions whatever
// their day. A lesson closed on 3 March is therefore still found when 10 March is selected. By-day
// labels contain their date, so their match by label stays tied to that date.
std::optional<Document> ClassDetailDialog::find_closed_session(const SessionContext& context) const {
    const std::optional<Document> same_day =
        _attendance.get_session_for_date(_actor, _class_id, session_day_value(context.day), context.label);
    if (AttendanceService::is_session_closed(same_day))
        return same_day;
    for (const Document& session : _attendance.list_sessions(_actor, _class_id)) {
        if (!AttendanceService::is_session_closed(session))
            continue;
        // The check for an empty id is essential: sessions held by day would otherwise have equal
        // empty ids and be taken for the same lesson.
        const bool same_curriculum =
            !context.curriculum_session_id.isEmpty() &&
            session.value(u"curriculum_session_id").text() == context.curriculum_session_id;
        if (same_curriculum || session.value(u"session_label").text() == context.label)
            return session;
    }
    return std::nullopt;
}

// Checks the label before the closed state, since the search for a closed session compares labels.
// The attendance dialog opens only after both checks pass.
void ClassDetailDialog::take_attendance() {
    const SessionContext context = session_context();
    if (!_require_label(context))
        return;
    if (find_closed_session(context)) {
        show_warning(this, CLOSED_TITLE,
                     QStringLiteral("Buổi học này đã kết thúc và có nhận xét, không thể điểm danh lại."));
        return;
    }
    // Declared before the dialog that uses it, so that it is destroyed after the dialog.
    AttendanceService service;
    ClassAttendanceDialog dialog(service, _actor, _class_id, _class_name, context, this);
    // The hook is set only if the program supplied a history tool, so the lambda can call it
    // without a further test.
    if (_options.tools.attendance_history)
        dialog.set_history_hook([this](QWidget* parent) {
            ClassToolContext tool = _tool_context();
            // The context names this dialog as parent by default; replacing it places the history
            // over the widget that asked for it.
            tool.parent = parent;
            _options.tools.attendance_history(tool);
        });
    MessageBoxSeam::run(dialog);
}

// Follows the same order of checks as take_attendance() and works on one context, so the session
// that was checked is the one handed to the dialog.
void ClassDetailDialog::end_session() {
    const SessionContext context = session_context();
    if (!_require_label(context))
        return;
    if (find_closed_session(context)) {
        show_warning(this, CLOSED_TITLE,
                     QStringLiteral("Buổi học này đã kết thúc và có nhận xét, không thể kết thúc lại."));
        return;
    }
    AttendanceService service;
    EndSessionDialog dialog(service, _actor, _class_id, _class_name, context, this);
    MessageBoxSeam::run(dialog);
}

// Serves the first load and the reload after the roster tool reports a change. It rebuilds the
// rows and refreshes _class_row, which the tool callbacks also receive.
void ClassDetailDialog::_load_students() {
    _student_rows = _classes.get_class_students(_actor, _class_id, true);
    _count->setText(QStringLiteral("%1 học viên").arg(_student_rows.size()));
    // The class is read again before its remarks and join dates are used below. If it cannot be
    // read, the row already held stays in use.
    if (const std::optional<Document> fresh = _classes.get_class(_actor, _class_id))
        _class_row = *fresh;
    const Document remarks = _class_row[u"grade_report_remarks"].as_document();

    _table->clear();
    _table->setColumnCount(6);
    _table->setHorizontalHeaderLabels({QStringLiteral("STT"), QStringLiteral("Họ tên"), QStringLiteral("SĐT"),
                                       QStringLiteral("Trường"), QStringLiteral("Ngày nhập học"),
                                       QStringLiteral("Nhận xét")});
    const std::vector<ColumnSpec> specs{
        {STT_COL, QHeaderView::Fixed, 48},           {DETAIL_NAME_COL, QHeaderView::Stretch, 200},
        {DETAIL_PHONE_COL, QHeaderView::Fixed, 120}, {SCHOOL_COL, QHeaderView::Stretch, 180},
        {JOINED_COL, QHeaderView::Fixed, 120},       {REMARK_COL, QHeaderView::Fixed, 156}};
    configure_balanced_table(_table, specs);
    widen_to_headers(_table, specs);
    _table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    _table->horizontalHeader()->setMinimumHeight(44);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // Emptied before the rows are filled so that remarks of students who have left the class do
    // not linger. A student without a remark gets an empty entry.
    _remarks.clear();
    _table->setRowCount(int(_student_rows.size()));
    for (int row = 0; row < int(_student_rows.size()); ++row) {
        const Document& student = _student_rows[size_t(row)];
        const QString id = student.value(u"_id").text();
        auto* stt = make_table_item(QString::number(row + 1));
        stt->setTextAlignment(Qt::AlignCenter);
        _table->setItem(row, STT_COL, stt);
        auto* name = make_table_item(student.value(u"full_name").text());
        // Starts from the item's own font and adds just the underline, which marks the name as
        // clickable without changing its size or family.
        QFont font = name->font();
        font.setUnderline(true);
        name->setFont(font);
        name->setToolTip(QStringLiteral("Xem hồ sơ học viên"));
        // The id stored on the name item is the row's identity: the profile, the remark and the
        // button code read it from there. It must be in place before _set_remark_button() below,
        // which uses the item without a null check.
        name->setData(Qt::UserRole, id);
        _table->setItem(row, DETAIL_NAME_COL, name);
        _table->setItem(row, DETAIL_PHONE_COL, make_table_item(student.value(u"contact_phone").text()));
        _table->setItem(row, SCHOOL_COL, make_table_item(student.value(u"school_name").text()));
        auto* joined = make_table_item(class_student_join_date(_class_row, id, &student));
        joined->setTextAlignment(Qt::AlignCenter);
        _table->setItem(row, JOINED_COL, joined);
        // Trimmed, so a remark made of spaces counts as none and the button keeps its "Nhận xét"
        // text.
        const QString remark = remarks.value(id).text().trimmed();
        _remarks.insert(id, remark);
        _set_remark_button(row, remark);
    }
}

// Makes a new button for the row, with a text that tells whether a remark exists. It is called at
// loading and again after a save, when the text may have to change.
void ClassDetailDialog::_set_remark_button(int row, const QString& remark) {
    const QString id = _table->item(row, DETAIL_NAME_COL)->data(Qt::UserRole).toString();
    QPushButton* button = make_outline_action(
        remark.isEmpty() ? QStringLiteral("Nhận xét") : QStringLiteral("Xem nhận xét"),
        [this, id] {
            // The row is looked up by student id at the time of the click, so the button does not
            // depend on the row number it was made with. If the id is no longer in the table,
            // nothing happens.
            for (int r = 0; r < _table->rowCount(); ++r)
                if (_table->item(r, DETAIL_NAME_COL)->data(Qt::UserRole).toString() == id) {
                    open_remark(r);
                    return;
                }
        },
        100);
    _table->setCellWidget(row, REMARK_COL, make_action_widget({button}));
}

// Reads the student again instead of using the loaded row, so the profile shows the current data.
// A row without a name item, or a student who can no longer be read, ends the call without a
// message.
void ClassDetailDialog::open_student_profile(int row) {
    const QTableWidgetItem* item = _table->item(row, DETAIL_NAME_COL);
    if (!item)
        return;
    const std::optional<Document> student =
        _students.get_student(_actor, item->data(Qt::UserRole).toString());
    if (!student)
        return;
    StudentInfoDialog dialog(*student, this);
    MessageBoxSeam::run(dialog);
}

// Hands the student's current remark to the remark tool and applies what comes back. Without such
// a tool, or for a row that has no name item, it does nothing.
void ClassDetailDialog::open_remark(int row) {
    const QTableWidgetItem* item = _table->item(row, DETAIL_NAME_COL);
    if (!item || !_options.tools.remark)
        return;
    RemarkRequest request;
    request.student_id = item->data(Qt::UserRole).toString();
    request.student_name = item->text().isEmpty() ? QStringLiteral("Học viên") : item->text();
    request.remark = _remarks.value(request.student_id);
    // Follows the student flag rather than _read_only, so a teacher can read remarks here without
    // changing them.
    request.read_only = _read_only_students;
    const std::optional<QString> saved = _options.tools.remark(_tool_context(), request);
    // No value means there is nothing to apply, whereas an empty string is a real result: it
    // clears the remark and brings back the "Nhận xét" button.
    if (!saved)
        return;
    const QString text = saved->trimmed();
    _remarks.insert(request.student_id, text);
    // Copies the saved text into the class document as well, so later tool contexts carry it
    // without a new query. This code updates what the dialog holds in memory; it does not write to
    // a service itself.
    Document remarks = _class_row[u"grade_report_remarks"].as_document();
    remarks.set(request.student_id, text);
    _class_row.set(QStringLiteral("grade_report_remarks"), remarks);
    _set_remark_button(row, text);
}

// Built anew for each call, so a tool receives the latest _class_row, including remarks changed
// since the dialog opened.
ClassToolContext ClassDetailDialog::_tool_context() {
    ClassToolContext context;
    context.parent = this;
    context.auth = &_auth;
    context.actor = _actor;
    context.class_id = _class_id;
    context.class_name = _class_name;
    context.class_row = _class_row;
    context.teacher_name = _teacher_name;
    return context;
}

// A tool the program has not supplied is an empty function; its button is still shown, and a click
// on it has no effect.
void ClassDetailDialog::_run_tool(const std::function<void(const ClassToolContext&)>& hook) {
    if (hook)
        hook(_tool_context());
}

QList<QPushButton*> ClassDetailDialog::tool_buttons() const {
    return _tools;
}

// Compares the full button text and returns the first match. Null is a normal result, for instance
// for a tool that the read-only flags left out, so callers have to test for it.
QPushButton* ClassDetailDialog::tool_button(const QString& text) const {
    for (QPushButton* button : _tools)
        if (button->text() == text)
            return button;
    return nullptr;
}
