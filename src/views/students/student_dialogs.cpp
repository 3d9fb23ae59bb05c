/*
 * Builds three student windows: an editable record form, a table of the classes a student attends,
 * and a read-only profile. The form fills its fields from a stored record or an empty one, checks
 * name and dates when saving, and hands the record over through get_data after it has been
 * accepted. Reading the form can also record a newly typed status in the center's settings, so
 * get_data is more than a getter. The class table asks the classes service again on every reload
 * and keeps a list of ids parallel to its rows, which the double click relies on. The profile is
 * put together once, in its constructor.
 */
#include "views/students/student_dialogs.h"

#include "access/permissions.h"
#include "models/classroom.h"
#include "models/student.h"
#include "models/student_pipeline.h"
#include "services/classroom_service.h"
#include "services/student_pipeline.h"
#include "utils/display_dates.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/profile_shells.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_kit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shared by the two date warnings of _save.
const QString INVALID_DATE_TITLE = QStringLiteral("Ngày không hợp lệ");

QLineEdit* text_line(const QString& name, const QString& text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    return edit;
}

// Trims on reading, so a field holding just spaces counts as empty: "  " becomes "", and _save
// refuses it as a name.
QString trimmed_text(const QLineEdit* edit) {
    return edit->text().trimmed();
}

// Gives an empty document when the student has no guardians, so callers can read name, relation,
// phone and email without checking first.
Document first_guardian(const Document& student) {
    const Array guardians = student.value(u"guardians").as_array();
    return guardians.empty() ? Document() : guardians[0].as_document();
}

// A date text a person typed names a real day in day/month/year form.
bool is_real_date(const QString& text) {
    return parse_display_date(text).has_value();
}

// Tells a birth date someone has started to type from a field left without one. A text with no
// digit at all, the empty text included, gives false and so skips the date check in _save.
bool holds_digit(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

}  // namespace

// --- StudentDialog ---------------------------------------------------------

StudentDialog::StudentDialog(const std::optional<Document>& student, const std::vector<Document>& branches,
                             const StudentDialogOptions& options, QWidget* parent)
    : FormDialog(parent), _student(student), _options(options) {
    // Runs in the constructor body because _build and the methods it calls read _student and
    // _options, which the initialiser list must have set by then.
    _build(branches);
}

// Creates the fields with their values first, then places them in form rows, and last wraps the
// form in a scroll area above a fixed footer. The branch and fee fields exist just under a
// condition, and their pointers stay null otherwise; get_data tests both pointers.
void StudentDialog::_build(const std::vector<Document>& branches) {
    const bool editing = _student.has_value();
    // A new student gets an empty document here, so the same field lines below serve adding and
    // editing.
    const Document stored = _student.value_or(Document());
    setWindowTitle(editing ? QStringLiteral("Sửa hồ sơ học viên") : QStringLiteral("Thêm hồ sơ học viên"));
    setModal(true);
    style_dialog(this);

    auto* content = new QWidget(this);
    auto* form = new QFormLayout(content);
    form->setContentsMargins(24, 24, 24, 16);
    form->setVerticalSpacing(10);

    _name = text_line(QStringLiteral("fullNameEdit"), stored.value(u"full_name").text(), content);
    _code = text_line(QStringLiteral("studentCodeEdit"), stored.value(u"student_code").text(), content);
    _code->setPlaceholderText(QStringLiteral("VD: HV001 (không bắt buộc)"));
    _birth = make_date_line_edit(stored.value(u"date_of_birth"), false, content);
    _birth->setObjectName(QStringLiteral("birthDateEdit"));
    // An edited student's day comes from student_admission_date rather than straight from a field
    // of the record, so the form starts from the same day that StudentInfoDialog displays. A new
    // student has no record to ask and passes a null value.
    _admission = editing ? make_date_line_edit(Value(student_admission_date(stored)), false, content)
                         : make_date_line_edit(Value(), true, content);
    _admission->setObjectName(QStringLiteral("admissionDateEdit"));

    _status = new QComboBox(content);
    _status->setObjectName(QStringLiteral("statusCombo"));
    // Has to come before the lineEdit() call below: a combo box that is not editable has no line
    // edit and returns null.
    _status->setEditable(true);
    // A typed status stays as text; it is recorded when the form is read.
    _status->setInsertPolicy(QComboBox::NoInsert);
    _status->lineEdit()->setPlaceholderText(QStringLiteral("Chọn hoặc nhập trạng thái mới…"));
    style_combo_box(_status);
    // The label is the visible text and the key is the item's data. _select_initial_status looks a
    // stored status up by either, and _resolve_status turns a label back into its key.
    for (const auto& [key, label] : _options.pipeline_choices)
        _status->addItem(label, key);
    // Needs the filled combo, since it searches the items added just above.
    _select_initial_status();

    _school_name = text_line(QStringLiteral("schoolNameEdit"), stored.value(u"school_name").text(), content);
    _school_class =
        text_line(QStringLiteral("schoolClassEdit"), stored.value(u"school_class").text(), content);
    _address = text_line(QStringLiteral("addressEdit"), stored.value(u"address").text(), content);
    _phone = text_line(QStringLiteral("contactPhoneEdit"), stored.value(u"contact_phone").text(), content);
    _email = text_line(QStringLiteral("contactEmailEdit"), stored.value(u"contact_email").text(), content);

    const Document guardian = first_guardian(stored);
    _guardian_name = text_line(QStringLiteral("guardianNameEdit"), guardian.value(u"name").text(), content);
    _guardian_relation =
        text_line(QStringLiteral("guardianRelationEdit"), guardian.value(u"relation").text(), content);
    _guardian_phone =
        text_line(QStringLiteral("guardianPhoneEdit"), guardian.value(u"phone").text(), content);
    _guardian_email =
        text_line(QStringLiteral("guardianEmailEdit"), guardian.value(u"email").text(), content);
    _notes = new QPlainTextEdit(stored.value(u"notes").text(), content);
    _notes->setObjectName(QStringLiteral("notesEdit"));
    _notes->setMaximumHeight(80);

    form->addRow(QStringLiteral("Họ tên *"), _name);
    form->addRow(QStringLiteral("Mã học sinh"), _code);
    form->addRow(QStringLiteral("Ngày sinh"), _birth);
    form->addRow(QStringLiteral("Ngày ghi danh"), _admission);
    form->addRow(QStringLiteral("Trạng thái *"), _status);
    form->addRow(QStringLiteral("Trường"), _school_name);
    form->addRow(QStringLiteral("Lớp trên trường"), _school_class);
    if (ENABLE_BRANCH_UI) {
        _branch = new QComboBox(content);
        _branch->setObjectName(QStringLiteral("branchCombo"));
        style_combo_box(_branch);
        // The item with the empty id sits at index 0 and stays current unless the loop below meets
        // the student's own branch. get_data writes a null branch_id for it.
        _branch->addItem(QStringLiteral("— Toàn cơ sở —"), QString());
        const QString own = stored.value(u"branch_id").text();
        for (const Document& branch : branches) {
            const QString id = branch.value(u"_id").text();
            _branch->addItem(
                QStringLiteral("%1 (%2)").arg(branch.value(u"name").text(), branch.value(u"code").text()),
                id);
            // The branch was just appended, so its index is the last one. With the empty item and
            // two branches added, count() is 3 and index 2 is selected.
            if (!own.isEmpty() && id == own)
                _branch->setCurrentIndex(_branch->count() - 1);
        }
        form->addRow(QStringLiteral("Chi nhánh"), _branch);
    }
    form->addRow(QStringLiteral("Địa chỉ"), _address);
    form->addRow(QStringLiteral("SĐT liên hệ"), _phone);
    form->addRow(QStringLiteral("Email"), _email);
    // A new student gets no fee field. The pointer stays null and get_data writes an empty text in
    // its place.
    if (editing) {
        _fee_exemption =
            text_line(QStringLiteral("feeExemptionEdit"), stored.value(u"fee_exemption").text(), content);
        form->addRow(QStringLiteral("Miễn/giảm HP"), _fee_exemption);
    }
    form->addRow(QStringLiteral("Phụ huynh/GH"), _guardian_name);
    form->addRow(QStringLiteral("Quan hệ"), _guardian_relation);
    form->addRow(QStringLiteral("SĐT PH"), _guardian_phone);
    form->addRow(QStringLiteral("Email PH"), _guardian_email);
    form->addRow(QStringLiteral("Ghi chú"), _notes);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport would otherwise paint the fields on the platform's window colour.
    content->setObjectName(QStringLiteral("studentFormBody"));
    content->setAttribute(Qt::WA_StyledBackground);
    // The rule names the object, so the background applies to the form body and is not inherited
    // by the input fields inside it.
    content->setStyleSheet(
        QStringLiteral("QWidget#studentFormBody { background: %1; }").arg(Palette::current().CARD_BG));
    // The scroll area takes ownership of the form body from here on.
    scroll->setWidget(content);

    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("studentFormFooter"));
    footer->setStyleSheet(
        QStringLiteral("QFrame#studentFormFooter { background: #FFFFFF; border-top: 1px solid #E2E8F0; }"));
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(24, 12, 24, 12);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), footer);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    style_outline_button(cancel);
    // In a QDialog a focused auto-default button takes over the Return key. Turning that off keeps
    // Return on the save button, which is made the default below.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* save = new QPushButton(QStringLiteral("Lưu"), footer);
    save->setObjectName(QStringLiteral("saveButton"));
    style_primary_button(save);
    save->setDefault(true);
    // Goes through _save rather than straight to accept, so the dialog can stay open when a check
    // fails.
    connect(save, &QPushButton::clicked, this, &StudentDialog::_save);
    watch_unsaved_changes(save);
    buttons->addWidget(cancel);
    buttons->addWidget(save);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(scroll, 1);
    root->addWidget(footer);

    // This method has no parent argument, unlike the constructors of the other two dialogs, so it
    // asks the widget for its parent.
    apply_responsive_minimum(this, parentWidget(), {.preferred_width = 560, .preferred_height = 520});
}

// Looks for the stored status in three steps: as a key, then as a label, then as free text. The
// label step covers a record that holds the visible text instead of the key; the last one keeps a
// status that is no longer offered visible and editable.
void StudentDialog::_select_initial_status() {
    QString current = _student ? _student->value(u"pipeline_status").text() : QString();
    // Covers a new student as well as a record whose status is missing or made of spaces.
    if (current.trimmed().isEmpty())
        current = DEFAULT_PIPELINE_STATUS;
    if (const int by_key = _status->findData(current); by_key >= 0) {
        _status->setCurrentIndex(by_key);
        return;
    }
    if (const int by_label = _status->findText(current, Qt::MatchExactly); by_label >= 0) {
        _status->setCurrentIndex(by_label);
        return;
    }
    // The first item added to a combo box becomes current by itself, so the selection is cleared
    // before the text is set. In the other order, clearing the selection would empty the text
    // again.
    _status->setCurrentIndex(-1);
    _status->setEditText(pipeline_status_label(current));
}

// Turns the combo's text into the status to store. With a settings service and a center,
// record_pipeline_status decides the value and may write to the settings, which is why this method
// and get_data are not const.
QString StudentDialog::_resolve_status() {
    const QString typed = _status->currentText().trimmed();
    if (_options.settings && !_options.center_id.isEmpty())
        return record_pipeline_status(*_options.settings, _options.center_id, typed);
    // Without a place to record it, a text equal to an offered label yields that label's key.
    // Other text goes through normalize_pipeline_status. The text is compared, not the current
    // index, because typing into the field need not change the index.
    for (const auto& [key, label] : _options.pipeline_choices)
        if (typed == label)
            return key;
    return normalize_pipeline_status(typed);
}

// The name decides whether the first guardian exists: with an empty name its relation, phone and
// email are left out too. For stored guardians A, B, C and a cleared name the result is B, C; with
// the name kept it is the edited A, then B, C.
Array StudentDialog::_guardians() const {
    // The form edits the first guardian only; the others stay as stored.
    Array guardians;
    if (const QString name = trimmed_text(_guardian_name); !name.isEmpty()) {
        guardians.push_back(Document{{QStringLiteral("name"), name},
                                     {QStringLiteral("relation"), trimmed_text(_guardian_relation)},
                                     {QStringLiteral("phone"), trimmed_text(_guardian_phone)},
                                     {QStringLiteral("email"), trimmed_text(_guardian_email)}});
    }
    if (_student) {
        const Array stored = _student->value(u"guardians").as_array();
        // Starts at 1 because index 0 is the guardian the form has just replaced. A list of none
        // or one adds nothing here.
        for (qsizetype i = 1; i < stored.size(); ++i)
            guardians.push_back(stored[i]);
    }
    return guardians;
}

// Meant to be called after the dialog was accepted: it repeats none of the checks made by _save.
// Each call resolves the status anew, with the possible write to the settings that goes with it,
// so the caller should keep the result instead of calling again.
Document StudentDialog::get_data() {
    Document data;
    data.set(QStringLiteral("full_name"), trimmed_text(_name));
    data.set(QStringLiteral("student_code"), trimmed_text(_code));
    data.set(QStringLiteral("date_of_birth"), date_line_edit_text(_birth));
    data.set(QStringLiteral("admission_date"), date_line_edit_text(_admission));
    data.set(QStringLiteral("school_name"), trimmed_text(_school_name));
    data.set(QStringLiteral("school_class"), trimmed_text(_school_class));
    // Without the branch field the key is left out of the record altogether, which differs from
    // the null written when the field is shown and no branch is chosen.
    if (_branch) {
        const QString id = _branch->currentData().toString();
        data.set(QStringLiteral("branch_id"), id.isEmpty() ? Value() : Value(id));
    }
    data.set(QStringLiteral("address"), trimmed_text(_address));
    data.set(QStringLiteral("contact_phone"), trimmed_text(_phone));
    data.set(QStringLiteral("contact_email"), trimmed_text(_email));
    data.set(QStringLiteral("fee_exemption"), _fee_exemption ? trimmed_text(_fee_exemption) : QString());
    // The form has no field for the tuition status, so a stored one is passed through as text. A
    // new student, a record without the key and a record holding null all get "unpaid".
    const Value* tuition = _student ? _student->find(u"tuition_status") : nullptr;
    data.set(QStringLiteral("tuition_status"),
             tuition && !tuition->is_null() ? tuition->text() : QStringLiteral("unpaid"));
    data.set(QStringLiteral("pipeline_status"), _resolve_status());
    data.set(QStringLiteral("guardians"), _guardians());
    data.set(QStringLiteral("notes"), _notes->toPlainText().trimmed());
    return data;
}

// Checks run in the order name, admission date, birth date. The first failure shows its warning
// and returns, leaving the dialog open with the input as typed.
void StudentDialog::_save() {
    if (trimmed_text(_name).isEmpty()) {
        show_warning(this, QStringLiteral("Thiếu thông tin"), QStringLiteral("Vui lòng nhập họ tên."));
        return;
    }
    // The admission date is required: an empty text is refused with the same warning as an unreal
    // date.
    const QString admission = date_line_edit_text(_admission);
    if (admission.isEmpty() || !is_real_date(admission)) {
        show_warning(this, INVALID_DATE_TITLE,
                     QStringLiteral("Ngày ghi danh phải theo định dạng dd/MM/yyyy."));
        return;
    }
    const QString birth = date_line_edit_text(_birth);
    // The birth date is optional, so it is checked just when it holds a digit. An empty field
    // passes, while digits that do not form a real date are refused.
    if (holds_digit(birth) && !is_real_date(birth)) {
        show_warning(this, INVALID_DATE_TITLE, QStringLiteral("Ngày sinh phải theo định dạng dd/MM/yyyy."));
        return;
    }
    accept();
}

// --- StudentClassesDialog --------------------------------------------------

StudentClassesDialog::StudentClassesDialog(const ActorScope& actor, const Document& student, QWidget* parent)
    : QDialog(parent), _actor(actor), _student(student) {
    // The actor and the student were copied into members, so reload keeps working with them
    // however long the caller's own objects live. A blank name falls back to a general word in the
    // window title.
    const QString name = student.value(u"full_name").text().trimmed();
    setWindowTitle(QStringLiteral("Lớp đang học — ") + (name.isEmpty() ? QStringLiteral("học viên") : name));
    setModal(true);
    style_dialog(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    auto* hint = new QLabel(this);
    hint->setObjectName(QStringLiteral("studentClassesHint"));
    hint->setTextFormat(Qt::RichText);
    hint->setWordWrap(true);
    // The label renders rich text for its bold parts, so the name is escaped; a name holding "<"
    // would otherwise be read as markup.
    hint->setText(QStringLiteral("Các lớp <b>%1</b> đang học (kèm ngày nhập học vào từng lớp). Bấm <b>Xem "
                                 "lớp</b> để mở chi tiết lớp.")
                      .arg(name.toHtmlEscaped()));
    root->addWidget(hint);

    _table = new QTableWidget(0, 6, this);
    _table->setObjectName(QStringLiteral("studentClassesTable"));
    _table->setHorizontalHeaderLabels({QStringLiteral("Tên lớp"), QStringLiteral("Ngày nhập học"),
                                       QStringLiteral("Năm"), QStringLiteral("Tháng"),
                                       QStringLiteral("Sĩ số"), QStringLiteral("Thao tác")});
    // The width list covers columns 0 to 4. Column 5 holds the action button and is set up through
    // the options instead.
    configure_balanced_table(_table,
                             {{0, QHeaderView::Stretch},
                              {1, QHeaderView::Fixed, 120},
                              {2, QHeaderView::Fixed, 80},
                              {3, QHeaderView::Fixed, 70},
                              {4, QHeaderView::Fixed, 70}},
                             {.action_col = 5, .action_width = 120});
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The row is checked against _row_ids because the row shown for an empty list has an empty id,
    // and a double click on it must not ask for a class to be opened.
    connect(_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && row < static_cast<int>(_row_ids.size()) && !_row_ids[row].isEmpty())
            emit enter_class_requested(_row_ids[row]);
    });
    root->addWidget(_table, 1);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Đóng"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    style_outline_button(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    root->addLayout(footer);

    apply_responsive_minimum(this, parent, {.preferred_width = 720, .preferred_height = 420});
    fit_dialog_to_window(this, parent);
    // Comes last because it fills _table, which has to exist with its columns configured.
    reload();
}

// Empties the table and fills it from a fresh query, so it can be called as often as needed.
// _row_ids gets exactly one entry for each row in either branch; the double click handler depends
// on the two staying aligned.
void StudentClassesDialog::reload() {
    const QString student_id = _student.value(u"_id").text();
    const std::vector<Document> classes = ClassroomService().list_classes_for_student(_actor, student_id);
    // An earlier empty result left row 0 spanning six columns. Without this the first class row
    // could keep that span and hide its other cells.
    _table->clearSpans();
    _table->setRowCount(0);
    _row_ids.clear();
    if (classes.empty()) {
        _table->setRowCount(1);
        auto* item = make_table_item(QStringLiteral("Học viên chưa thuộc lớp nào đang hoạt động."), true);
        // Enabled but not selectable, so the message row cannot be highlighted like a class.
        item->setFlags(Qt::ItemIsEnabled);
        item->setTextAlignment(Qt::AlignCenter);
        _table->setItem(0, 0, item);
        _table->setSpan(0, 0, 1, 6);
        _row_ids.emplace_back();
        return;
    }
    _table->setRowCount(static_cast<int>(classes.size()));
    for (int row = 0; row < static_cast<int>(classes.size()); ++row) {
        const Document& cls = classes[row];
        const QString class_id = cls.value(u"_id").text();
        _row_ids.push_back(class_id);
        // The join day belongs to the pair of class and student, so it is worked out for each
        // class; an empty answer is displayed as a dash.
        const QString joined = class_student_join_date(cls, student_id, &_student);
        _table->setItem(row, 0, make_table_item(cls.value(u"name").text()));
        _table->setItem(row, 1, make_table_item(joined.isEmpty() ? QStringLiteral("—") : joined));
        _table->setItem(row, 2, make_table_item(cls.value(u"class_year").text()));
        _table->setItem(row, 3, make_table_item(cls.value(u"class_month").text()));
        // The class size is the length of the class's own roster, this student included.
        _table->setItem(row, 4,
                        make_table_item(QString::number(cls.value(u"student_ids").as_array().size())));
        // The handler captures the id by value, because the loop's local is gone by the time the
        // button is clicked.
        _table->setCellWidget(row, 5,
                              make_action_widget({make_outline_action(
                                  QStringLiteral("Xem lớp"),
                                  [this, class_id] { emit enter_class_requested(class_id); }, 100)}));
    }
}

// --- StudentInfoDialog -----------------------------------------------------

StudentInfoDialog::StudentInfoDialog(const Document& student, QWidget* parent) : QDialog(parent) {
    // The window title takes the name as it is, even when blank; the profile heading further down
    // substitutes a general word.
    const QString name = student.value(u"full_name").text().trimmed();
    setWindowTitle(QStringLiteral("Hồ sơ — ") + name);
    setModal(true);
    style_dialog(this);
    apply_responsive_minimum(this, parent, {.preferred_width = 640, .preferred_height = 560});
    resize(clamp_size_to_screen(720, 600, parent));

    const QString status = pipeline_status_label(student.value(u"pipeline_status").text());
    const Document guardian = first_guardian(student);
    // Holds the student by reference, which is enough because it is used just while the
    // constructor runs.
    const auto text = [&student](const char16_t* key) { return student.value(key).text(); };
    // The order of this list is the order handed to the profile. The status is turned into its
    // label first, since the record may store a key, and serves as both a field and the subtitle.
    std::vector<std::pair<QString, QString>> fields = {
        {QStringLiteral("Mã học sinh"), text(u"student_code")},
        {QStringLiteral("Ngày sinh"), format_birth_date(student.value(u"date_of_birth"))},
        {QStringLiteral("Ngày ghi danh"), student_admission_date(student)},
        {QStringLiteral("Trạng thái"), status},
        {QStringLiteral("Lớp trên trường"), text(u"school_class")},
        {QStringLiteral("Trường"), text(u"school_name")},
        {QStringLiteral("SĐT liên hệ"), text(u"contact_phone")},
        {QStringLiteral("Email"), text(u"contact_email")},
        {QStringLiteral("Địa chỉ"), text(u"address")},
        {QStringLiteral("Phụ huynh/GH"), guardian.value(u"name").text()},
        {QStringLiteral("Quan hệ"), guardian.value(u"relation").text()},
        {QStringLiteral("SĐT PH"), guardian.value(u"phone").text()},
        {QStringLiteral("Email PH"), guardian.value(u"email").text()},
        {QStringLiteral("Ghi chú"), text(u"notes")},
    };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 0);
    root->setSpacing(0);
    root->addWidget(new ProfileViewShell({.full_name = name.isEmpty() ? QStringLiteral("Học viên") : name,
                                          .role_label = QStringLiteral("Học viên"),
                                          .subtitle = status,
                                          .fields = fields,
                                          .documents = std::nullopt,
                                          .on_open_file = {}},
                                         this),
                    1);
    // The footer's action accepts the dialog. It is attached after the profile, which was added to
    // the same layout with the stretch.
    attach_profile_footer(root, [this] { accept(); });
}
