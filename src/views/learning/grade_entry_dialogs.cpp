/*
 * Lets the user type scores for a class, either one column at a time (new or stored) or three new
 * columns together. Both dialogs build their widgets with the shared helpers, then _load adds one
 * table row per student and keeps that row's score fields in _rows. On save the fields are read
 * back through typed_score, and the first bad one stops everything before the service is called. A
 * successful save or import accepts the dialog; after a failure it stays open with the typed text.
 * _load has to run before the Return order is set up, since that order is made from _rows.
 */
#include "views/learning/grade_entry_dialogs.h"

#include "models/grade_column.h"
#include "models/grade_formula.h"
#include "reports/grade_templates.h"
#include "services/grade_service.h"
#include "utils/display_dates.h"
#include "views/learning/grade_file_actions.h"
#include "views/view_texts.h"
#include "widgets/dialog_utils.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <map>
#include <optional>

namespace {

const QString NO_STUDENTS = QStringLiteral("Lớp chưa có học viên.");
// These two heights set the cell padding between them: (44 - 36) / 2 gives 4 pixels above and
// below the field.
constexpr int ENTRY_ROW_HEIGHT = 44;
constexpr int SCORE_MIN_HEIGHT = 36;
// A score field fills its cell less the cell's padding, which the shared
// sheet sets for text rows; with that padding a field sat at the foot of its
// row. This padding leaves the field in the middle of its row.
constexpr int SCORE_CELL_PADDING = (ENTRY_ROW_HEIGHT - SCORE_MIN_HEIGHT) / 2;

// A typed score: null for a blank field, the number for one finite number
// (a decimal comma reads as a point), nothing for anything else.
std::optional<Value> typed_score(const QLineEdit* field) {
    const QString text = field->text().trimmed();
    // A blank yields an optional that holds a null Value, which is not the same as an empty
    // optional. Callers save the first as a null score and stop on the second.
    if (text.isEmpty())
        return Value();
    const std::optional<double> number = read_score_text(text);
    if (!number)
        return std::nullopt;
    return Value(*number);
}

// Hands over the calendar parts alone, so 5 March 2024 becomes from_civil(2024, 3, 5) with no time
// of day.
Value day_value(const QDate& day) {
    return Value(DateTime::from_civil(day.year(), day.month(), day.day()));
}

QDateEdit* make_day_field(QWidget* parent) {
    auto* field = new QDateEdit(local_today(), parent);
    field->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    field->setCalendarPopup(true);
    // The day is shown, never chosen: a column is dated by when it was made.
    field->setReadOnly(true);
    // Disabling the field also keeps the calendar popup from opening. Code can still call setDate
    // on it, which is how a stored day gets in when a column is edited.
    field->setEnabled(false);
    return field;
}

QLineEdit* make_score_field(QWidget* parent, const QString& text, bool centred) {
    auto* field = new QLineEdit(text, parent);
    field->setMinimumHeight(SCORE_MIN_HEIGHT);
    if (centred)
        field->setAlignment(Qt::AlignCenter);
    return field;
}

// Starts with no rows and sets the sizing of the first two columns only, name and contact; callers
// size their score columns themselves.
QTableWidget* make_score_table(QWidget* parent, const QStringList& headers) {
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(ENTRY_ROW_HEIGHT);
    table->setStyleSheet(
        QStringLiteral("QTableWidget::item { padding: %1px 10px; }").arg(SCORE_CELL_PADDING));
    // The text cells cannot be edited; typing goes into the line edits placed over the score
    // cells.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    return table;
}

// The row must exist already, so callers set the row count first.
void add_student_cells(QTableWidget* table, int row, const Document& student) {
    table->setItem(row, 0, new QTableWidgetItem(student.value(u"full_name").text()));
    table->setItem(row, 1, new QTableWidgetItem(student.value(u"contact_phone").text()));
}

// Installs the returned layout on the dialog, which can have just one, so it is called once per
// dialog and further rows are added to the result.
QVBoxLayout* dialog_root(QDialog* dialog) {
    style_dialog(dialog);
    auto* root = new QVBoxLayout(dialog);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);
    return root;
}

// Hands both buttons back unconnected, because each dialog links them to its own methods.
struct FileButtons {
    QPushButton* template_button;
    QPushButton* import_button;
};

FileButtons add_file_buttons(QDialog* dialog, QVBoxLayout* root) {
    auto* row = new QHBoxLayout();
    auto* template_button = new QPushButton(QStringLiteral("Tải mẫu Excel"), dialog);
    style_outline_button(template_button, 130);
    auto* import_button = new QPushButton(QStringLiteral("Import Excel"), dialog);
    style_primary_button(import_button, 120);
    keep_off_return(template_button);
    keep_off_return(import_button);
    row->addWidget(template_button);
    row->addWidget(import_button);
    row->addStretch(1);
    root->addLayout(row);
    return {template_button, import_button};
}

// Cancel is connected to reject here. Save is returned unconnected, because the dialog must check
// the input before it may accept.
QPushButton* add_bottom_buttons(QDialog* dialog, QVBoxLayout* root, const QString& save_text,
                                int save_width) {
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Hủy"), dialog);
    style_outline_button(cancel);
    auto* save = new QPushButton(save_text, dialog);
    style_primary_button(save, save_width);
    row->addWidget(cancel);
    row->addWidget(save);
    root->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return save;
}

// The day of a stored column: a date-time's own day, else its text's.
QDate column_day(const Document& column) {
    const std::optional<DateTime> day = normalize_grade_date(column.value(u"grade_date"));
    // A missing or unreadable day comes back as an invalid QDate, so callers test isValid before
    // using it.
    return day ? day->to_qdatetime().date() : QDate();
}

}  // namespace

// --- GradeEntryDialog ------------------------------------------------------

GradeEntryDialog::GradeEntryDialog(GradeService& service, const ActorScope& actor, const QString& class_id,
                                   const QString& class_name, const QString& entry_id, QWidget* parent)
    : FormDialog(parent),
      _service(service),
      _actor(actor),
      _class_id(class_id),
      _class_name(class_name),
      _entry_id(entry_id) {
    // An empty entry id means a new column, and a filled one an edit of that stored column.
    setWindowTitle((entry_id.isEmpty() ? QStringLiteral("Nhập điểm — ") : QStringLiteral("Sửa điểm — ")) +
                   class_name);
    setModal(true);
    setMinimumSize(760, 520);
    QVBoxLayout* root = dialog_root(this);

    auto* first = new QHBoxLayout();
    first->addWidget(new QLabel(QStringLiteral("Tên điểm *"), this));
    _name = new QLineEdit(this);
    _name->setPlaceholderText(QStringLiteral("VD: Kiểm tra 15 phút, Miệng, Giữa kỳ"));
    _name->setMinimumWidth(220);
    first->addWidget(_name);
    first->addSpacing(16);
    first->addWidget(new QLabel(QStringLiteral("Ngày:"), this));
    _date = make_day_field(this);
    first->addWidget(_date);
    first->addStretch(1);
    root->addLayout(first);

    const FileButtons files = add_file_buttons(this, root);
    connect(files.template_button, &QPushButton::clicked, this, [this] { download_template(); });
    connect(files.import_button, &QPushButton::clicked, this, [this] { import_excel(); });

    _table =
        make_score_table(this, {QStringLiteral("Họ tên"), QStringLiteral("Liên hệ"), QStringLiteral("Điểm")});
    _table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
    _table->setColumnWidth(2, 100);
    root->addWidget(_table, 1);

    _save = add_bottom_buttons(this, root, QStringLiteral("Lưu điểm"), 120);
    watch_unsaved_changes(_save);
    connect(_save, &QPushButton::clicked, this, [this] { save(); });

    // Fills _rows, which the loop below reads; run later, the Return order would hold the name
    // field alone.
    _load();
    // Return in the name goes to the first score and in a score to the
    // next student's; only from the last does it reach the save button.
    std::vector<QLineEdit*> fields{_name};
    for (const Row& row : _rows)
        fields.push_back(row.score);
    move_on_return(fields, _save);
    fit_dialog_to_window(this, parent);
}

// Fills the form for both uses. For a new column there is no stored document, so the name, scores
// and notes stay blank and the day stays at today.
void GradeEntryDialog::_load() {
    std::optional<Document> column;
    if (!_entry_id.isEmpty())
        column = _service.get_entry(_actor, _entry_id);
    std::map<QString, QString> notes;
    if (column) {
        _name->setText(column->value(u"grade_name").text());
        // If the stored day cannot be read, the field keeps the day it was created with, which is
        // today.
        if (const QDate day = column_day(*column); day.isValid())
            _date->setDate(day);
        for (const Value& record : (*column)[u"records"].as_array()) {
            const Document& doc = record.as_document();
            // emplace keeps the first note if a student appears twice in the records.
            notes.emplace(doc.value(u"student_id").text(), doc.value(u"note").text());
        }
    }
    // Rows come from the class's students and not from the column's records, so a student who has
    // no record yet still gets a field.
    const std::vector<Document> students = _service.get_class_students(_actor, _class_id);
    _table->setRowCount(int(students.size()));
    for (int row = 0; row < int(students.size()); ++row) {
        const Document& student = students[size_t(row)];
        const QString id = student.value(u"_id").text();
        add_student_cells(_table, row, student);
        const QString score = column ? GradeService::score_for_student(*column, id) : QString();
        auto* field = make_score_field(_table, score, false);
        // The table takes ownership of the field; _rows keeps a plain pointer that is good for as
        // long as the table keeps this cell widget.
        _table->setCellWidget(row, 2, field);
        const auto note = notes.find(id);
        // Added in table order, so index n in _rows is table row n, as score_field expects.
        _rows.push_back({id, field, note == notes.end() ? QString() : note->second});
    }
}

// Checks the name, then each score, then that there are students, and calls the service only when
// all three hold.
void GradeEntryDialog::save() {
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        show_warning(this, ERROR_TITLE, QStringLiteral("Nhập tên điểm."));
        return;
    }
    // Collected in full before anything is saved, so a bad score in the last row leaves the stored
    // column untouched.
    std::vector<Document> records;
    for (const Row& row : _rows) {
        const std::optional<Value> score = typed_score(row.score);
        if (!score) {
            show_warning(this, ERROR_TITLE, QStringLiteral("Điểm không hợp lệ cho học viên."));
            return;
        }
        // A blank score is sent as a record with a null score and not left out, so clearing a
        // field reaches the service too.
        records.push_back(Document{{QStringLiteral("student_id"), row.student_id},
                                   {QStringLiteral("score"), *score},
                                   {QStringLiteral("note"), row.note.trimmed()}});
    }
    if (records.empty()) {
        show_warning(this, ERROR_TITLE, NO_STUDENTS);
        return;
    }
    // The id the dialog was opened with goes along, empty for a new column. The day is the one
    // shown: today or the stored one.
    const ServiceResult result =
        _service.save_entry(_actor, _class_id, name, day_value(_date->date()), records, {}, _entry_id);
    // Accepts only when the result is reported as a success; otherwise the typed scores stay on
    // screen to be corrected.
    if (show_result(this, result, SUCCESS_TITLE, ERROR_TITLE))
        accept();
}

// The builder holds grade_name by reference, so it has to run before this method returns. The name
// may still be blank, as it is not checked here.
void GradeEntryDialog::download_template() {
    const QString grade_name = _name->text().trimmed();
    save_grade_template(
        this, _service, _actor, _class_id, _class_name,
        [&grade_name](const QString& path, const QString& class_name, const std::vector<Document>& students) {
            build_grade_template(path, class_name, students, grade_name);
        });
}

// Takes its data from the workbook alone: the name and scores typed in the dialog are not passed
// on. A successful import closes the dialog, and a failed or cancelled one leaves it open.
void GradeEntryDialog::import_excel() {
    if (import_grade_workbook(this, _service, _actor, _class_id, GradeImportLayout::ANY, SUCCESS_TITLE))
        accept();
}

// --- GradeMultiEntryDialog -------------------------------------------------

GradeMultiEntryDialog::GradeMultiEntryDialog(GradeService& service, const ActorScope& actor,
                                             const QString& class_id, const QString& class_name,
                                             QWidget* parent)
    : FormDialog(parent), _service(service), _actor(actor), _class_id(class_id), _class_name(class_name) {
    setWindowTitle(QStringLiteral("Nhập điểm — ") + class_name);
    setModal(true);
    setMinimumSize(900, 540);
    QVBoxLayout* root = dialog_root(this);

    auto* day_row = new QHBoxLayout();
    day_row->addWidget(new QLabel(QStringLiteral("Ngày:"), this));
    _date = make_day_field(this);
    day_row->addWidget(_date);
    day_row->addStretch(1);
    root->addLayout(day_row);

    auto* names_row = new QHBoxLayout();
    names_row->addWidget(new QLabel(QStringLiteral("Tên cột điểm:"), this));
    // Each field starts with its default name, so DEFAULT_GRADE_COLUMNS must hold at least
    // COLUMN_COUNT entries. _load may then replace the text with a stored spelling.
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        auto* field = new QLineEdit(DEFAULT_GRADE_COLUMNS.at(i), this);
        field->setPlaceholderText(QStringLiteral("Cột %1").arg(i + 1));
        field->setMinimumWidth(140);
        names_row->addWidget(field);
        _names[size_t(i)] = field;
    }
    names_row->addStretch(1);
    root->addLayout(names_row);

    const FileButtons files = add_file_buttons(this, root);
    connect(files.template_button, &QPushButton::clicked, this, [this] { download_template(); });
    connect(files.import_button, &QPushButton::clicked, this, [this] { import_excel(); });

    QStringList headers{QStringLiteral("Họ tên"), QStringLiteral("Liên hệ")};
    // The score headers are blank for now because the names are settled only in _load, which sets
    // them.
    for (int i = 0; i < COLUMN_COUNT; ++i)
        headers << QString();
    _table = make_score_table(this, headers);
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        _table->horizontalHeader()->setSectionResizeMode(2 + i, QHeaderView::Fixed);
        _table->setColumnWidth(2 + i, 90);
    }
    root->addWidget(_table, 1);

    // The caption spells out the number of columns, so it has to change together with
    // COLUMN_COUNT.
    _save = add_bottom_buttons(this, root, QStringLiteral("Lưu 3 cột điểm"), 140);
    watch_unsaved_changes(_save);
    connect(_save, &QPushButton::clicked, this, [this] { save(); });

    _load();
    // The names, then each column down its students, as a sheet is filled.
    std::vector<QLineEdit*> fields(_names.begin(), _names.end());
    // Column by column, not row by row: with two students the list holds 3 names and then 6
    // scores, where Return in the second student's first score leads to the first student's second
    // score.
    for (int i = 0; i < COLUMN_COUNT; ++i)
        for (const Row& row : _rows)
            fields.push_back(row.scores[size_t(i)]);
    move_on_return(fields, _save);
    fit_dialog_to_window(this, parent);
}

// Gives one name per column in field order, so callers can use the same index for names, fields
// and scores.
QStringList GradeMultiEntryDialog::effective_names() const {
    QStringList names;
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        const QString typed = _names[size_t(i)]->text().trimmed();
        names << (typed.isEmpty() ? DEFAULT_GRADE_COLUMNS.at(i) : typed);
    }
    return names;
}

// Works in three steps that depend on each other: find the newest stored column of each name,
// settle the three names, then fill the rows from the columns that match them.
void GradeMultiEntryDialog::_load() {
    const std::vector<Document> students = _service.get_class_students(_actor, _class_id);
    // The newest column of each name (case-folded); on equal days the one
    // listed first stays, and a column without a day never wins.
    std::map<QString, std::pair<Document, QDate>> latest;
    for (const Document& column : _service.list_entries(_actor, _class_id)) {
        // Trimmed and lower-cased, so names that differ only in case or outer spaces share one
        // entry. Lookups must build their key the same way.
        const QString key = column.value(u"grade_name").text().trimmed().toLower();
        if (key.isEmpty())
            continue;
        const QDate day = column_day(column);
        const auto kept = latest.find(key);
        // For example, columns dated 1 March, 3 March and 3 March in list order leave the second
        // one: it is later than the first, and the third is not later than it. A column without a
        // day is still used if it is the only one of its name.
        if (kept == latest.end())
            latest.emplace(key, std::make_pair(column, day));
        else if (day.isValid() && (!kept->second.second.isValid() || day > kept->second.second))
            kept->second = {column, day};
    }
    // Puts the stored spelling in the field when it differs from the default in case, so a new
    // column is named like the earlier ones.
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        const auto found = latest.find(DEFAULT_GRADE_COLUMNS.at(i).toLower());
        if (found != latest.end())
            _names[size_t(i)]->setText(found->second.first.value(u"grade_name").text().trimmed());
    }
    // Read after the fields were updated, so the headers show the stored spelling too.
    const QStringList names = effective_names();
    // Points into latest instead of copying the documents. That holds because latest is not
    // changed after this and outlives the row loop below.
    std::array<const Document*, COLUMN_COUNT> sources{};
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        _table->setHorizontalHeaderItem(2 + i, new QTableWidgetItem(names.at(i)));
        const auto found = latest.find(names.at(i).toLower());
        sources[size_t(i)] = found == latest.end() ? nullptr : &found->second.first;
    }

    _table->setRowCount(int(students.size()));
    for (int row = 0; row < int(students.size()); ++row) {
        const Document& student = students[size_t(row)];
        const QString id = student.value(u"_id").text();
        add_student_cells(_table, row, student);
        // The full name is kept for the message that tells whose score is wrong.
        Row entry{id, student.value(u"full_name").text(), {}};
        for (int i = 0; i < COLUMN_COUNT; ++i) {
            const Document* source = sources[size_t(i)];
            // Without a stored column of this name the field starts blank.
            auto* field = make_score_field(
                _table, source ? GradeService::score_for_student(*source, id) : QString(), true);
            _table->setCellWidget(row, 2 + i, field);
            entry.scores[size_t(i)] = field;
        }
        _rows.push_back(entry);
    }
}

// Checks names, scores and students in that order, then sends the columns together in one call.
void GradeMultiEntryDialog::save() {
    const QStringList names = effective_names();
    // Compares each pair once: 0 with 1, 0 with 2, 1 with 2. Effective names are used, so a typed
    // name that equals the default standing in for a blank field also counts as a duplicate.
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        for (int j = i + 1; j < COLUMN_COUNT; ++j) {
            if (names.at(i).compare(names.at(j), Qt::CaseInsensitive) == 0) {
                show_warning(this, ERROR_TITLE, QStringLiteral("Tên các cột điểm không được trùng nhau."));
                return;
            }
        }
    }
    std::vector<GradeColumnInput> columns;
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        GradeColumnInput column{names.at(i), {}};
        // Goes down one column before starting the next, the same order as the Return key, so the
        // first error reported is the first one met when typing.
        for (const Row& row : _rows) {
            const std::optional<Value> score = typed_score(row.scores[size_t(i)]);
            if (!score) {
                // Both texts go in through one arg call, so a column name that itself contains %2
                // is not taken for a placeholder.
                show_warning(this, ERROR_TITLE,
                             QStringLiteral("Điểm không hợp lệ (%1) cho học viên %2.")
                                 .arg(names.at(i), row.full_name));
                return;
            }
            column.records.push_back(Document{{QStringLiteral("student_id"), row.student_id},
                                              {QStringLiteral("score"), *score},
                                              {QStringLiteral("note"), QString()}});
        }
        columns.push_back(std::move(column));
    }
    // With no students the loops above find nothing wrong and leave three columns without records,
    // so this check is what stops an empty save.
    if (_rows.empty()) {
        show_warning(this, ERROR_TITLE, NO_STUDENTS);
        return;
    }
    ServiceResult result = _service.save_multi_entries(_actor, _class_id, day_value(_date->date()), columns);
    // A failure that comes without a message gets one here, so the user is not shown an empty
    // warning.
    if (!result.ok && result.message.isEmpty())
        result.message = QStringLiteral("Không lưu được cột điểm nào.");
    if (show_result(this, result, SUCCESS_TITLE, ERROR_TITLE))
        accept();
}

// Blank name fields give their default names to the template. The builder refers to the local
// list, so it must run before this method returns.
void GradeMultiEntryDialog::download_template() {
    const QStringList names = effective_names();
    save_grade_template(
        this, _service, _actor, _class_id, _class_name,
        [&names](const QString& path, const QString& class_name, const std::vector<Document>& students) {
            build_grade_template_multi(path, class_name, students, names);
        });
}

// Accepts just the layout with several columns, whereas the single-column dialog takes either
// kind. As there, the typed names and scores play no part in the import.
void GradeMultiEntryDialog::import_excel() {
    if (import_grade_workbook(this, _service, _actor, _class_id, GradeImportLayout::MULTI_ONLY,
                              SUCCESS_TITLE))
        accept();
}
