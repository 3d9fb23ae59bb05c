/*
 * Edits one proposal to open a class: details and weekly slots on the left, a tick list of
 * students on the right. The two build methods fill the widgets from the options, which hold the
 * proposal when one is edited. The picker rests on one rule: table row i, _picks[i] and
 * _options.students[i] are the same student, so rows must not be sorted, inserted or removed.
 * Saving goes through _accept, which lets the dialog close only when its checks pass; the caller
 * then reads get_data, which takes everything from the widgets and stores nothing.
 */
#include "views/proposals/class_proposal_dialog.h"

#include "access/permissions.h"
#include "core/document_helpers.h"
#include "models/class_proposal.h"
#include "models/schedule_slot.h"
#include "utils/search_text.h"
#include "views/classes/class_schedule_draft_widget.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/dialog_utils.h"
#include "widgets/field_pair_grid.h"
#include "widgets/icons.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/profile_shells.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString MISSING_TITLE = QStringLiteral("Thiếu thông tin");
constexpr int CHECK_COLUMN_WIDTH = 52;
constexpr int SCHOOL_CLASS_WIDTH = 160;
constexpr int PICKER_ROW_HEIGHT = 44;
// A longer teacher name is cut in its field but whole in the open list.
constexpr int MAX_TEACHER_WIDTH = 300;

// A key that is not in the table comes back unchanged, so an unknown status is shown as it is
// instead of being lost.
QString tuition_status_text(const QString& key) {
    for (const KeyLabel& status : TUITION_STATUS_LABELS)
        if (status.key == key)
            return status.label;
    return key;
}

QLabel* proposal_muted_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("background: transparent; color: %1; font-size: 12px;")
                             .arg(Palette::current().TEXT_MUTED));
    return label;
}

}  // namespace

ClassProposalDialog::ClassProposalDialog(ClassProposalDialogOptions options, QWidget* parent)
    : FormDialog(parent), _options(std::move(options)) {
    setWindowTitle(_options.proposal ? QStringLiteral("Sửa phiếu đề xuất")
                                     : QStringLiteral("Tạo phiếu đề xuất mở lớp"));
    setModal(true);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(12);
    auto* body = new QHBoxLayout();
    body->setSpacing(14);
    // The stretch factors share the width: of 1000 pixels the form gets about 450 and the picker
    // 550, as long as neither needs more.
    body->addWidget(_build_form(), 45);
    body->addWidget(_build_picker(), 55);
    root->addLayout(body, 1);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    QPushButton* cancel = make_form_button(QStringLiteral("Hủy"), QStringLiteral("cancelButton"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    QPushButton* save = make_form_button(QStringLiteral("Lưu"), QStringLiteral("saveButton"), this, true);
    // Goes to _accept and not straight to QDialog::accept, which would skip the checks.
    connect(save, &QPushButton::clicked, this, [this] { _accept(); });
    // Called when both panes are already built and filled.
    watch_unsaved_changes(save);
    footer->addWidget(cancel);
    footer->addWidget(save);
    root->addLayout(footer);

    apply_responsive_minimum(this, parentWidget(), {.preferred_width = 1200, .preferred_height = 780});
    fit_dialog_to_window(this, parentWidget(), {.maximize = true});
    // The boxes are ticked before their signals are connected, so the first count has to be made
    // here.
    _update_counter();
}

QWidget* ClassProposalDialog::_build_form() {
    // A new proposal reads from an empty document and leaves the fields blank, without a second
    // path through this method.
    const Document proposal = _options.proposal.value_or(Document());
    // Made inside the dialog so its fields are measured in the dialog's look.
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);

    QVBoxLayout* info_body = nullptr;
    QFrame* info = make_titled_panel(QStringLiteral("Thông tin phiếu"), content, info_body);
    // Captions over their fields; the name and the opening day side by side
    // where both have the room of a date, one a line in a narrower pane.
    auto* form = new FieldPairGrid(0, info);
    const auto wide = [form](const QString& caption, QWidget* field) {
        form->add_wide(labeled_field(caption, field));
    };
    _name = new QLineEdit(field_text(proposal, u"class_name"), form);
    _name->setObjectName(QStringLiteral("nameEdit"));
    // A line edit made with text has its cursor at the end and scrolls there; moving it to 0 shows
    // the beginning of a long name.
    _name->setCursorPosition(0);
    _opening_date = make_date_line_edit(proposal.value(u"opening_date"), false, form);
    _opening_date->setObjectName(QStringLiteral("openingDateEdit"));
    form->add_pair(labeled_field(QStringLiteral("Tên lớp *"), _name),
                   labeled_field(QStringLiteral("Ngày khai giảng"), _opening_date));
    // _fit_choices uses this grid together with _teacher and _opening_date, so all three must be
    // set before its first call below.
    _info_grid = form;
    _teacher = new QComboBox(form);
    _teacher->setObjectName(QStringLiteral("teacherCombo"));
    // The prompt is item 0 and carries empty data, by which _accept and get_data recognise that no
    // teacher is chosen.
    _teacher->addItem(QStringLiteral("— Chọn giáo viên —"), QString());
    for (const Document& teacher : _options.teachers)
        _teacher->addItem(field_text(teacher, u"full_name"), field_text(teacher, u"_id"));
    // findData gives -1 for a teacher who is no longer offered. The box then stays on the prompt,
    // and saving asks for a teacher. With two teachers the valid indexes are 1 and 2.
    if (const QString current = field_text(proposal, u"teacher_id"); !current.isEmpty())
        if (const int index = _teacher->findData(current); index > 0)
            _teacher->setCurrentIndex(index);
    // A long name must not widen the pane; the open list shows it whole.
    _teacher->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With this policy the width follows the given number of characters and not the longest item.
    _teacher->setMinimumContentsLength(5);
    wide(QStringLiteral("Giáo viên đề xuất *"), _teacher);
    _fit_choices();
    _preparation = new QLineEdit(field_text(proposal, u"preparation"), form);
    _preparation->setObjectName(QStringLiteral("preparationEdit"));
    // Shows the start of a long text, as for the name.
    _preparation->setCursorPosition(0);
    wide(QStringLiteral("Công tác chuẩn bị"), _preparation);
    _notes = new QPlainTextEdit(field_text(proposal, u"notes"), form);
    _notes->setObjectName(QStringLiteral("notesEdit"));
    _notes->setMaximumHeight(80);
    wide(QStringLiteral("Ghi chú"), _notes);
    info_body->addWidget(form);
    column->addWidget(info);

    QVBoxLayout* slots_body = nullptr;
    QFrame* slots_panel =
        make_titled_panel(QStringLiteral("Thời gian học (mỗi thứ — giờ & phòng riêng)"), content, slots_body);
    // The pane is narrower than a slot row on one line on a laptop screen.
    _editor = new ClassScheduleDraftWidget({.rooms = _options.rooms,
                                            .actor = _options.actor,
                                            .class_names = _options.class_names,
                                            .wrap_rows = true},
                                           slots_panel);
    _editor->setObjectName(QStringLiteral("scheduleEditor"));
    // Loaded only when there are slots; otherwise the editor keeps the state it was created in.
    if (const std::vector<Document> stored = proposal_slots(proposal.value(u"schedule_slots"));
        !stored.empty())
        _editor->load_slots(stored);
    slots_body->addWidget(_editor);
    // Holds the latest message about the slots, both from the clash check and from a failed check
    // on saving.
    _notice = new QPlainTextEdit(slots_panel);
    _notice->setObjectName(QStringLiteral("scheduleNotice"));
    _notice->setReadOnly(true);
    style_report_box(_notice);
    _notice->setMaximumHeight(72);
    _notice->setPlaceholderText(
        QStringLiteral("Nhấn «Kiểm tra trùng lịch» để kiểm tra trùng phòng/giờ với lớp khác…"));
    slots_body->addWidget(_notice);
    auto* check_row = new QHBoxLayout();
    check_row->addStretch(1);
    _check = make_form_button(QStringLiteral("Kiểm tra trùng lịch"), QStringLiteral("checkClashButton"),
                              slots_panel);
    connect(_check, &QPushButton::clicked, this, [this] { _check_schedule_conflicts(); });
    check_row->addWidget(_check);
    slots_body->addLayout(check_row);
    column->addWidget(slots_panel);
    column->addStretch(1);

    // The pane scrolls down but never cuts its fields or slot rows at the side.
    return make_dialog_scroll_body(content, this);
}

// Sizes the teacher box to its names and sets the width at which the grid may use two columns. It
// runs once while the form is built and again at each show.
void ClassProposalDialog::_fit_choices() {
    QStringList teacher_names;
    // Takes in every item, the prompt at index 0 included, so that text counts in the measuring
    // too.
    for (int i = 0; i < _teacher->count(); ++i)
        teacher_names << _teacher->itemText(i);
    keep_combo_text_whole(_teacher, teacher_names, MAX_TEACHER_WIDTH);
    // Room for two date fields and 12 pixels more: a date field of 130 gives 2 * 130 + 12 = 272.
    _info_grid->set_two_column_width(2 * _opening_date->sizeHint().width() + 12);
}

void ClassProposalDialog::showEvent(QShowEvent* event) {
    FormDialog::showEvent(event);
    // Measured again in the fonts the dialog is shown with.
    _fit_choices();
}

// Builds the search line, the two bulk buttons and the table, and fills _picks with one entry a
// row in the order of _options.students.
QWidget* ClassProposalDialog::_build_picker() {
    QVBoxLayout* body = nullptr;
    QFrame* panel = make_titled_panel(QStringLiteral("Học viên xác nhận nhập học *"), this, body);
    // The counter sits on the heading's line, at its right end.
    QLayoutItem* heading = body->takeAt(0);
    auto* heading_row = new QHBoxLayout();
    heading_row->addWidget(heading->widget(), 1);
    // takeAt hands the layout item over to the caller, who must delete it. The heading widget is
    // not deleted with it and already sits in the new row.
    delete heading;
    _counter = new QLabel(panel);
    _counter->setObjectName(QStringLiteral("pickedCounter"));
    _counter->setStyleSheet(QStringLiteral("background: transparent; font-weight: 700;"));
    heading_row->addWidget(_counter);
    body->addLayout(heading_row);

    auto* tools = new QHBoxLayout();
    _search = new QLineEdit(panel);
    _search->setObjectName(QStringLiteral("studentSearch"));
    _search->setPlaceholderText(QStringLiteral("Tìm theo tên hoặc lớp trên trường…"));
    // Search text only hides rows and is no part of the proposal, so typing here does not count as
    // an unsaved change.
    UnsavedChangesGuard::ignore(_search);
    _search->setClearButtonEnabled(true);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) { _filter_students(text); });
    tools->addWidget(_search, 1);
    _select_all = make_form_button(QStringLiteral("Chọn tất cả"), QStringLiteral("selectAllButton"), panel);
    connect(_select_all, &QPushButton::clicked, this, [this] { _set_visible_checked(true); });
    _select_none = make_form_button(QStringLiteral("Bỏ chọn"), QStringLiteral("selectNoneButton"), panel);
    connect(_select_none, &QPushButton::clicked, this, [this] { _set_visible_checked(false); });
    tools->addWidget(_select_all);
    tools->addWidget(_select_none);
    body->addLayout(tools);

    // The row count is fixed here. Filtering later hides rows and never removes them, which keeps
    // row numbers equal to indexes in _picks.
    _picker = new QTableWidget(int(_options.students.size()), 3, panel);
    _picker->setObjectName(QStringLiteral("studentPicker"));
    _picker->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Họ tên"), QStringLiteral("Lớp trên trường")});
    _picker->verticalHeader()->setVisible(false);
    _picker->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _picker->verticalHeader()->setDefaultSectionSize(PICKER_ROW_HEIGHT);
    _picker->setAlternatingRowColors(true);
    _picker->setShowGrid(false);
    // Ticks alone carry the choice; a highlighted selection beside them would look like a second
    // one.
    _picker->setSelectionMode(QAbstractItemView::NoSelection);
    _picker->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _picker->setFocusPolicy(Qt::NoFocus);
    QHeaderView* header = _picker->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, CHECK_COLUMN_WIDTH);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->resizeSection(2, SCHOOL_CLASS_WIDTH);

    // Ids of the students already in the proposal, used to tick their boxes. Such a student must
    // also be in _options.students to get a row, since get_data lists the rows and not this set.
    QSet<QString> proposed;
    if (_options.proposal)
        for (const Value& entry : Array(_options.proposal->value(u"students").as_array())) {
            // An entry that is no document becomes an empty one, yields no id and is passed over.
            const Document student = entry.is_document() ? entry.as_document() : Document();
            QString id = field_text(student, u"student_id").trimmed();
            // Entries may name the student under either key; `student_id` wins, and `_id` is used
            // when it is blank.
            if (id.isEmpty())
                id = field_text(student, u"_id").trimmed();
            if (!id.isEmpty())
                proposed.insert(id);
        }
    const QString style = QStringLiteral("QCheckBox { background: transparent; }");
    for (int row = 0; row < int(_options.students.size()); ++row) {
        const Document& student = _options.students[size_t(row)];
        const QString id = field_text(student, u"_id");
        const QString name = field_text(student, u"full_name");
        QString school_class = field_text(student, u"school_class");
        // The dash is for display and search only: get_data reads the class from the student
        // document, so it is never saved.
        if (school_class.trimmed().isEmpty())
            school_class = QStringLiteral("—");
        auto* cell = new QWidget(_picker);
        auto* cell_layout = new QHBoxLayout(cell);
        cell_layout->setContentsMargins(0, 0, 0, 0);
        auto* box = new QCheckBox(cell);
        box->setObjectName(QStringLiteral("pick_") + id);
        box->setStyleSheet(style);
        // Set before the connection below, so filling the table does not recount once for every
        // ticked row.
        box->setChecked(proposed.contains(id));
        connect(box, &QCheckBox::toggled, this, [this] { _update_counter(); });
        cell_layout->addWidget(box, 0, Qt::AlignCenter);
        _picker->setCellWidget(row, 0, cell);
        auto* name_item = new QTableWidgetItem(name);
        name_item->setToolTip(name);
        _picker->setItem(row, 1, name_item);
        auto* class_item = new QTableWidgetItem(school_class);
        class_item->setToolTip(school_class);
        _picker->setItem(row, 2, class_item);
        // The key joins name and class with a space and is folded once here; the filter folds the
        // typed text the same way, so letter case does not matter.
        _picks.push_back({student, box, fold_case(name + u' ' + school_class)});
    }
    connect(_picker, &QTableWidget::cellClicked, this,
            [this](int row, int column) { _on_row_clicked(row, column); });
    body->addWidget(_picker, 1);
    body->addWidget(proposal_muted_label(
        QStringLiteral("Bấm vào dòng hoặc tick ô để chọn. Có thể tìm theo tên / lớp."), panel));
    return panel;
}

// Gives null when no row has the id. Should two rows share one, the first is returned.
QCheckBox* ClassProposalDialog::student_box(const QString& student_id) const {
    for (const Pick& pick : _picks)
        if (field_text(pick.student, u"_id") == student_id)
            return pick.box;
    return nullptr;
}

void ClassProposalDialog::_on_row_clicked(int row, int column) {
    // The check column is the box's own: a click there goes through the box.
    if (column == 0 || row < 0 || row >= int(_picks.size()))
        return;
    QCheckBox* box = _picks[size_t(row)].box;
    // Changing the box emits toggled, which updates the counter, so no separate call is needed.
    box->setChecked(!box->isChecked());
}

// Hiding a row leaves its tick as it was: a student picked before the search stays picked, counted
// and saved while out of sight.
void ClassProposalDialog::_filter_students(const QString& text) {
    // Spaces alone give an empty needle, which shows every row again.
    const QString needle = fold_case(text.trimmed());
    for (int row = 0; row < int(_picks.size()); ++row)
        _picker->setRowHidden(row, !needle.isEmpty() && !_picks[size_t(row)].search_key.contains(needle));
}

// Works on the rows the search leaves visible. With 4 of 30 students shown, "Chọn tất cả" ticks
// those 4 and the other 26 keep their state; "Bỏ chọn" is limited in the same way.
void ClassProposalDialog::_set_visible_checked(bool checked) {
    for (int row = 0; row < int(_picks.size()); ++row)
        if (!_picker->isRowHidden(row))
            _picks[size_t(row)].box->setChecked(checked);
}

// Counts the boxes anew each time instead of keeping a running sum, so it cannot drift from them.
// Hidden rows are included: 3 ticks among 20 students read "3/20" whatever the search shows.
void ClassProposalDialog::_update_counter() {
    if (!_counter)
        return;
    qsizetype selected = 0;
    for (const Pick& pick : _picks)
        selected += pick.box->isChecked() ? 1 : 0;
    _counter->setText(QStringLiteral("Đã chọn %1/%2").arg(selected).arg(_picks.size()));
}

// Informs and decides nothing: a clash found here does not stop a later save, as _accept does not
// run this check. The notice keeps the answer for the slots as they were when the button was
// pressed.
void ClassProposalDialog::_check_schedule_conflicts() {
    const ServiceResult result = _editor->check_conflicts();
    if (result.ok) {
        _notice->setPlainText(
            QStringLiteral("Không phát hiện trùng phòng/giờ với lớp khác trong các ca đã nhập."));
        return;
    }
    _notice->setPlainText(result.message);
    show_warning(this, QStringLiteral("Trùng lịch phòng/giờ"), result.message);
}

// Checks in the order name, teacher, students, slots, and stops at the first failure, so one
// warning appears at a time and the dialog stays open with its contents.
void ClassProposalDialog::_accept() {
    if (_name->text().trimmed().isEmpty())
        return show_warning(this, MISSING_TITLE, QStringLiteral("Nhập tên lớp."));
    // The prompt carries empty data, so leaving the box on it fails here.
    if (_teacher->currentData().toString().isEmpty())
        return show_warning(this, MISSING_TITLE, QStringLiteral("Chọn giáo viên đề xuất."));
    // A tick in a row hidden by the search is enough.
    if (std::none_of(_picks.begin(), _picks.end(), [](const Pick& pick) { return pick.box->isChecked(); }))
        return show_warning(this, MISSING_TITLE, QStringLiteral("Chọn ít nhất một học viên."));
    if (const ServiceResult result = _editor->validate_slots(); !result.ok) {
        // Also written into the notice, where it can still be read after the warning is closed.
        _notice->setPlainText(result.message);
        return show_warning(this, QStringLiteral("Lỗi lịch học"), result.message);
    }
    accept();
}

Document ClassProposalDialog::get_data() const {
    const QString teacher_id = _teacher->currentData().toString();
    // Read once and used for both the slot list and the summary text, so the two describe the same
    // schedule.
    const std::vector<Document> slot_docs = _editor->get_schedule_slots();
    Array slot_values;
    for (const Document& slot : slot_docs)
        slot_values.push_back(slot);
    Array students;
    for (const Pick& pick : _picks) {
        if (!pick.box->isChecked())
            continue;
        // Built from the student documents in the options, not from the entries of the edited
        // proposal: details saved earlier are replaced by the current ones, and `registered_by`
        // becomes the present proposer for every student. The tuition status is stored as its
        // label, not as its key.
        students.push_back(Document{
            {QStringLiteral("student_id"), field_text(pick.student, u"_id")},
            {QStringLiteral("full_name"), field_text(pick.student, u"full_name")},
            {QStringLiteral("school_class"), field_text(pick.student, u"school_class")},
            {QStringLiteral("registered_by"), _options.proposer_name},
            {QStringLiteral("tuition_status"),
             tuition_status_text(field_text(pick.student, u"tuition_status"))},
        });
    }
    // Without a teacher the id is an empty value and the name empty text; taking the box's text in
    // that case would save the prompt as a teacher's name.
    return Document{
        {QStringLiteral("class_name"), _name->text().trimmed()},
        {QStringLiteral("opening_date"), date_line_edit_text(_opening_date)},
        {QStringLiteral("teacher_id"), teacher_id.isEmpty() ? Value() : Value(teacher_id)},
        {QStringLiteral("teacher_name"),
         teacher_id.isEmpty() ? QString() : _teacher->currentText().trimmed()},
        {QStringLiteral("schedule_slots"), slot_values},
        {QStringLiteral("schedule_text"), format_schedule_summary(slot_docs)},
        {QStringLiteral("preparation"), _preparation->text().trimmed()},
        {QStringLiteral("notes"), _notes->toPlainText().trimmed()},
        {QStringLiteral("students"), students},
        {QStringLiteral("proposer_name"), _options.proposer_name},
    };
}
