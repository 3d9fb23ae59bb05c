/*
 * Edits the sessions of a curriculum plan as a table with a text box, an hours field and file
 * buttons in each row. The list _rows is the data and the widgets are a disposable view of it: a
 * structural change first copies typed values back into _rows, then alters the list, then redraws
 * the table from scratch. Widget handlers remember their row by index, which is why the redraw is
 * complete. Sessions enter through load_sessions() or pasted lines and leave through
 * collect_rows(); attachments are registered with FileService as soon as they are picked, before
 * the plan is saved.
 */
#include "views/curriculum/curriculum_sessions_editor.h"

#include "core/document_helpers.h"
#include "models/curriculum.h"
#include "services/auth_service.h"
#include "services/file_service.h"
#include "views/view_helpers.h"
#include "widgets/file_picker.h"
#include "widgets/message_box.h"
#include "widgets/stylers.h"
#include "widgets/styles.h"
#include "widgets/table_cell_padding.h"
#include "widgets/table_kit.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString WARNING_TITLE = QStringLiteral("Lỗi");
const QString FILE_FILTER = QStringLiteral(
    "Tài liệu (*.pdf *.doc *.docx *.ppt *.pptx *.xls *.xlsx *.txt);;Ảnh (*.png *.jpg *.jpeg);;Tất cả (*.*)");

// The order must match the header labels; the last entry is the number of columns.
enum SessionColumn {
    SESSION_LABEL = 0,
    SESSION_CONTENT,
    HOURS,
    SESSION_FILES,
    SESSION_ACTION,
    SESSION_COLUMN_COUNT
};

// Auto-default is off so that Enter in a field of the surrounding dialog does not press a delete
// button.
QPushButton* small_danger_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    style_table_action_button(button, QStringLiteral("danger"), 48);
    button->setFixedHeight(28);
    button->setAutoDefault(false);
    return button;
}

// The two "Xóa" of a row look alike; the pointer and a screen reader say
// what each one removes.
void say_what_goes(QPushButton* button, const QString& what) {
    button->setToolTip(what);
    button->setAccessibleName(what);
}

// Room for the bold "Xóa" and the button's padding.
constexpr int REMOVE_WIDTH = 52;

}  // namespace

// Accepts a comma or a point as the decimal mark: "1,5" gives 1.5. Blank text counts as a readable
// 0, while "abc", "-1" and "1.2.3" give 0 with readable set to false. The readable pointer may be
// null.
double read_hours_text(const QString& text, bool* readable) {
    QString typed = text.trimmed();
    typed.replace(u',', u'.');
    bool ok = typed.isEmpty();
    double hours = 0;
    if (!typed.isEmpty())
        hours = typed.toDouble(&ok);
    if (!ok || !std::isfinite(hours) || hours < 0) {
        if (readable)
            *readable = false;
        return 0;
    }
    if (readable)
        *readable = true;
    return hours;
}

// Zero becomes empty text, which lets the field's "0" placeholder show. Whole numbers lose their
// decimals, so 2.0 gives "2", and others keep up to 12 significant digits without trailing zeros,
// so 1.5 gives "1.5".
QString hours_text(double hours) {
    if (hours == 0)
        return {};
    if (hours == std::floor(hours))
        return QString::number(qint64(hours));
    return QString::number(hours, 'g', 12);
}

// Fills only the number and its default label; the other fields keep their defaults.
CurriculumSessionsEditor::Row CurriculumSessionsEditor::empty_row(int number) {
    Row row;
    row.session_number = number;
    row.label = default_session_label(number);
    return row;
}

// The related id is passed along with each file registered from here; it may be the draft id while
// the plan is unsaved.
CurriculumSessionsEditor::CurriculumSessionsEditor(FileService& files, AuthService& auth,
                                                   const QString& related_id, QWidget* parent)
    : QWidget(parent), _files(files), _auth(auth), _related_id(related_id) {
    const Palette& palette = Palette::current();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(8);

    auto* hint =
        new QLabel(QStringLiteral("Khung chương trình dạy học — mỗi dòng: Buổi 1. Nội dung..."), this);
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(palette.TEXT_SECONDARY));
    root->addWidget(hint);

    auto* import_row = new QHBoxLayout();
    _import = new QPlainTextEdit(this);
    _import->setFixedHeight(56);
    _import->setPlaceholderText(
        QStringLiteral("Buổi 1. Chào hỏi và giới thiệu bản thân\nBuổi 2. Từ vựng chủ đề gia đình"));
    import_row->addWidget(_import, 1);
    _apply = new QPushButton(QStringLiteral("Áp dụng"), this);
    style_outline_button(_apply, 100);
    _apply->setFixedHeight(56);
    import_row->addWidget(_apply);
    root->addLayout(import_row);

    auto* toolbar = new QHBoxLayout();
    auto* caption = new QLabel(QStringLiteral("Danh sách buổi học"), this);
    caption->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(palette.TEXT_PRIMARY));
    toolbar->addWidget(caption);
    _count = new QLabel(QStringLiteral("0 buổi"), this);
    _count->setStyleSheet(QStringLiteral("color: %1;").arg(palette.TEXT_MUTED));
    toolbar->addWidget(_count);
    toolbar->addStretch(1);
    _add_row = new QPushButton(QStringLiteral("+ Thêm buổi"), this);
    style_primary_button(_add_row, 120);
    toolbar->addWidget(_add_row);
    root->addLayout(toolbar);

    _table = new QTableWidget(this);
    _table->setObjectName(QStringLiteral("curriculumSessionsTable"));
    _table->setColumnCount(SESSION_COLUMN_COUNT);
    _table->setHorizontalHeaderLabels({QStringLiteral("Buổi"), QStringLiteral("Nội dung"),
                                       QStringLiteral("Số giờ"), QStringLiteral("File đính kèm"), QString()});
    configure_balanced_table(_table,
                             {{SESSION_LABEL, QHeaderView::Fixed, 72},
                              {SESSION_CONTENT, QHeaderView::Stretch, {}},
                              {HOURS, QHeaderView::Fixed, 80},
                              {SESSION_FILES, QHeaderView::Stretch, {}}},
                             {.action_col = SESSION_ACTION, .action_width = 64});
    // Each row's height follows its content and files.
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setMinimumHeight(200);
    root->addWidget(_table, 1);

    // Keeps Enter in the hours field from applying the pasted text or adding a row.
    for (QPushButton* button : {_apply, _add_row})
        button->setAutoDefault(false);
    connect(_apply, &QPushButton::clicked, this, [this] { _on_import(); });
    connect(_add_row, &QPushButton::clicked, this, [this] { _on_add_row(); });

    // Gives a new plan two blank sessions to start from; load_sessions() replaces them for a
    // stored one.
    _rows = {empty_row(1), empty_row(2)};
    _render();
}

// Replaces all rows with the stored sessions and looks up each attachment's name and path once, so
// that later redraws need no file lookups.
void CurriculumSessionsEditor::load_sessions(const std::vector<Document>& sessions) {
    _rows.clear();
    for (size_t i = 0; i < sessions.size(); ++i) {
        const Document& session = sessions[i];
        Row row;
        const std::optional<qint64> number = read_whole_number(session.value(u"session_number"));
        // A missing, unreadable or zero number falls back to the position: the third session
        // without a number becomes 3.
        row.session_number = number && *number != 0 ? int(*number) : int(i) + 1;
        row.label = text_of(session, u"label");
        row.content = text_of(session, u"content");
        row.hours = curriculum_hours(session.value(u"hours"));
        row.file_ids = normalize_file_ids(session);
        // An id without a file record stays attached and is shown by the id itself, with no path,
        // so saving does not silently drop it.
        for (const QString& id : row.file_ids) {
            const std::optional<Document> record = _files.get_file(id);
            row.file_names.insert(id, record ? text_of(*record, u"file_name") : id);
            if (record)
                row.file_paths.insert(id, text_of(*record, u"file_path"));
        }
        _rows.push_back(row);
    }
    // The editor keeps at least one row, even for a plan stored without sessions.
    if (_rows.empty())
        _rows.push_back(empty_row(1));
    _render();
}

// Copies the widgets into _rows first, because hours still being typed have not reached it yet.
// The result follows the table order and holds file ids only; names and paths are for display.
std::vector<Document> CurriculumSessionsEditor::collect_rows() {
    _apply_widget_values();
    std::vector<Document> out;
    for (size_t i = 0; i < _rows.size(); ++i) {
        const Row& row = _rows[i];
        const int position = int(i) + 1;
        Array files;
        for (const QString& id : row.file_ids)
            files.push_back(id);
        // Zero numbers and blank labels are filled from the position here too, so the second row
        // without either is saved as number 2 with the default label for 2.
        out.push_back(Document{
            {QStringLiteral("session_number"), row.session_number != 0 ? row.session_number : position},
            {QStringLiteral("label"),
             row.label.trimmed().isEmpty() ? default_session_label(position) : row.label},
            {QStringLiteral("content"), row.content.trimmed()},
            {QStringLiteral("hours"), row.hours},
            {QStringLiteral("file_ids"), files}});
    }
    return out;
}

// A row outside the list gives an empty result, and an id without a known name stands for itself.
QStringList CurriculumSessionsEditor::file_names(int row) const {
    QStringList names;
    if (row < 0 || row >= row_count())
        return names;
    for (const QString& id : _rows[size_t(row)].file_ids)
        names << _rows[size_t(row)].file_names.value(id, id);
    return names;
}

// The text box is the cell widget itself, so a cast is enough. Hours and buttons sit inside a
// container and have to be searched for. The result is null when the cell has no widget.
QTextEdit* CurriculumSessionsEditor::content_edit(int row) const {
    return qobject_cast<QTextEdit*>(_table->cellWidget(row, SESSION_CONTENT));
}

QLineEdit* CurriculumSessionsEditor::hours_edit(int row) const {
    QWidget* cell = _table->cellWidget(row, HOURS);
    return cell ? cell->findChild<QLineEdit*>() : nullptr;
}

QPushButton* CurriculumSessionsEditor::remove_row_button(int row) const {
    QWidget* cell = _table->cellWidget(row, SESSION_ACTION);
    return cell ? cell->findChild<QPushButton*>() : nullptr;
}

// Finds the button by its caption, because the cell also holds the files' delete buttons. The text
// must stay the same as in _file_cell().
QPushButton* CurriculumSessionsEditor::add_file_button(int row) const {
    QWidget* cell = _table->cellWidget(row, SESSION_FILES);
    if (!cell)
        return nullptr;
    for (QPushButton* button : cell->findChildren<QPushButton*>())
        if (button->text() == u"+ Thêm file")
            return button;
    return nullptr;
}

// Relies on the caption given in _file_cell(); renaming it there would make this list come back
// empty.
QList<QPushButton*> CurriculumSessionsEditor::remove_file_buttons(int row) const {
    QList<QPushButton*> buttons;
    if (QWidget* cell = _table->cellWidget(row, SESSION_FILES))
        for (QPushButton* button : cell->findChildren<QPushButton*>())
            if (button->text() == u"Xóa")
                buttons << button;
    return buttons;
}

// Unreadable input is stored as 0 and the field is rewritten to "0", so the user sees what will be
// saved. Rewriting the text does not emit editingFinished, so this does not call itself again.
void CurriculumSessionsEditor::_apply_hours(int row) {
    // Widgets losing focus while the table is redrawn belong to the old rows.
    QLineEdit* edit = hours_edit(row);
    if (_rendering || !edit || row >= row_count())
        return;
    bool readable = true;
    const double hours = read_hours_text(edit->text(), &readable);
    _rows[size_t(row)].hours = hours;
    if (!readable)
        edit->setText(QStringLiteral("0"));
}

// Must run before rows are added, removed or redrawn, while widget rows and list rows still have
// the same indexes. Both counts bound the loop, so neither side is read past its end.
void CurriculumSessionsEditor::_apply_widget_values() {
    for (int row = 0; row < row_count() && row < _table->rowCount(); ++row) {
        if (QTextEdit* content = content_edit(row))
            _rows[size_t(row)].content = content->toPlainText().trimmed();
        _apply_hours(row);
    }
}

// Rebuilds each cell from _rows and reads nothing back, so typed values that were not copied first
// are lost.
void CurriculumSessionsEditor::_render() {
    // While this is set, signals from widgets being removed or filled do not write into _rows,
    // where their index may already mean another session.
    _rendering = true;
    _table->setRowCount(0);
    _table->setRowCount(row_count());
    for (int row = 0; row < row_count(); ++row) {
        const Row& data = _rows[size_t(row)];
        QString label = data.label.trimmed();
        // The fallback label is only displayed; the row's own label stays blank until
        // collect_rows() fills it.
        if (label.isEmpty())
            label = default_session_label(data.session_number != 0 ? data.session_number : row + 1);
        auto* label_item = new QTableWidgetItem(label);
        label_item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        _table->setItem(row, SESSION_LABEL, label_item);

        auto* content = new QTextEdit();
        // Pasted text loses its formatting, since only plain text is stored.
        content->setAcceptRichText(false);
        content->setPlainText(data.content);
        content->setPlaceholderText(QStringLiteral("Nhập nội dung buổi học..."));
        content->setLineWrapMode(QTextEdit::WidgetWidth);
        // The row grows to fit its text, so scroll bars are not needed and would take width from
        // it.
        content->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        content->setStyleSheet(
            QStringLiteral("QTextEdit { border: 1px solid #E2E8F0; border-radius: 6px; padding: 4px; "
                           "background: #FFFFFF; }"));
        // Content is stored at each keystroke and the row refitted at once. The handler is
        // connected after the initial text is set, so filling the box does not trigger it.
        connect(content, &QTextEdit::textChanged, this, [this, row, content] {
            if (!_rendering && row < row_count())
                _rows[size_t(row)].content = content->toPlainText().trimmed();
            _fit_row(row);
        });
        // The wrapped height is known only once the box has its width.
        connect(content->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                this, [this, row] { _fit_row(row); });
        _table->setCellWidget(row, SESSION_CONTENT, content);

        auto* hours_cell = new QWidget();
        auto* hours_layout = new QVBoxLayout(hours_cell);
        hours_layout->setContentsMargins(4, 4, 4, 4);
        auto* hours = new QLineEdit(hours_text(data.hours), hours_cell);
        hours->setAlignment(Qt::AlignCenter);
        // The narrow column leaves no room for the usual field padding.
        hours->setObjectName(QStringLiteral("curriculumHoursEdit"));
        hours->setStyleSheet(
            QStringLiteral("QLineEdit#curriculumHoursEdit { padding: 2px; min-width: 0px; }"));
        hours->setPlaceholderText(QStringLiteral("0"));
        hours_layout->addWidget(hours);
        hours_layout->addStretch(1);
        // Hours wait for Enter or loss of focus. Parsing at each keystroke would turn a lone "."
        // on the way to ".5" into "0" under the user's hands.
        connect(hours, &QLineEdit::editingFinished, this, [this, row] { _apply_hours(row); });
        _table->setCellWidget(row, HOURS, hours_cell);

        _table->setCellWidget(row, SESSION_FILES, _file_cell(row));

        auto* action_cell = new QWidget();
        auto* action_layout = new QVBoxLayout(action_cell);
        action_layout->setContentsMargins(2, 4, 2, 4);
        QPushButton* remove = small_danger_button(QStringLiteral("Xóa"), action_cell);
        remove->setFixedWidth(REMOVE_WIDTH);
        // Beside the files' own "Xóa": this one takes the whole session.
        say_what_goes(remove, QStringLiteral("Xóa ") + label);
        connect(remove, &QPushButton::clicked, this, [this, row] { _on_remove_row(row); });
        action_layout->addWidget(remove);
        action_layout->addStretch(1);
        _table->setCellWidget(row, SESSION_ACTION, action_cell);

        // Comes after the cells are in place, because the row height is measured from the text box
        // and the file cell.
        _fit_row(row);
    }
    // Cleared only after the last row, so edits count again once widgets and list agree.
    _rendering = false;
    _count->setText(QStringLiteral("%1 buổi").arg(row_count()));
}

// Builds one line per attached file, or a short note when there are none, followed by the add
// button. The caller puts the cell into the table, which then owns it.
QWidget* CurriculumSessionsEditor::_file_cell(int row) {
    const Row& data = _rows[size_t(row)];
    auto* cell = new QWidget();
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    if (data.file_ids.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("Chưa có file"), cell);
        none->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::current().TEXT_MUTED));
        layout->addWidget(none);
    }
    for (const QString& id : data.file_ids) {
        auto* line = new QHBoxLayout();
        const QString name = data.file_names.value(id, id);
        auto* label = new QLabel(name, cell);
        label->setWordWrap(true);
        // The tooltip shows where the file is, or repeats the name when no path is known.
        const QString path = data.file_paths.value(id);
        label->setToolTip(path.isEmpty() ? name : path);
        // Before the name it takes off, reading "Xóa <file>", and well apart
        // from the session's own "Xóa" at the row's end.
        QPushButton* remove = small_danger_button(QStringLiteral("Xóa"), cell);
        say_what_goes(remove, QStringLiteral("Xóa file ") + name);
        // The handler holds its own copy of the id, because removing the file changes the list
        // this loop reads from.
        connect(remove, &QPushButton::clicked, this, [this, row, id] { _on_remove_file(row, id); });
        line->addWidget(remove, 0, Qt::AlignTop);
        line->addWidget(label, 1);
        layout->addLayout(line);
    }
    auto* add = new QPushButton(QStringLiteral("+ Thêm file"), cell);
    style_table_action_button(add, QStringLiteral("secondary"), 96);
    add->setFixedHeight(28);
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, [this, row] { _on_add_files(row); });
    auto* add_line = new QHBoxLayout();
    add_line->addWidget(add);
    add_line->addStretch(1);
    layout->addLayout(add_line);
    // Takes up spare height, so the lines stay at the top when the text beside them makes the row
    // taller.
    layout->addStretch(1);
    return cell;
}

// The taller of text and files decides, with MIN_ROW_HEIGHT as the floor. A document 90.4 pixels
// high needs 91 + 16 = 107. Without a text box the lines are counted instead: three lines give 22
// * 3 + 16 = 82.
int CurriculumSessionsEditor::_row_height(int row) const {
    const Row& data = _rows[size_t(row)];
    int content_height = MIN_ROW_HEIGHT;
    if (QTextEdit* content = content_edit(row))
        content_height = std::max(MIN_ROW_HEIGHT, int(std::ceil(content->document()->size().height())) + 16);
    else
        content_height = std::max(MIN_ROW_HEIGHT, 22 * int(data.content.split(u'\n').size()) + 16);
    const int files = int(data.file_ids.size());
    // An estimate that the real cell can only raise: no files give 72, two files give 28 + 72 + 40
    // = 140.
    int file_height = files == 0 ? 72 : 28 + 36 * files + 40;
    // The cell's own height, with the table's padding above and below it.
    if (const QWidget* cell = _table->cellWidget(row, SESSION_FILES))
        file_height = std::max(file_height, cell->sizeHint().height() + 2 * table_kit::CELL_PADDING_V);
    return std::max({content_height, file_height, MIN_ROW_HEIGHT});
}

// Runs from text and layout signals as well as from _render(), so the index is checked against
// both the list and the table.
void CurriculumSessionsEditor::_fit_row(int row) {
    if (row >= row_count() || row >= _table->rowCount())
        return;
    const int height = _row_height(row);
    // Setting the height only when it differs keeps repeated layout signals from resizing the row
    // for nothing.
    if (_table->rowHeight(row) != height)
        _table->setRowHeight(row, height);
    // The box is kept 8 pixels shorter than its row but at least 48: a row of 140 gives a box of
    // 132.
    if (QTextEdit* content = content_edit(row))
        content->setFixedHeight(std::max(48, height - 8));
}

// Parsed lines replace the whole list, including hours and attached files, so typed values are not
// copied back first. When no line can be read, a warning appears and the current rows stay.
void CurriculumSessionsEditor::_on_import() {
    const QList<ParsedCurriculumLine> parsed = parse_curriculum_lines(_import->toPlainText());
    if (parsed.isEmpty()) {
        show_warning(this, WARNING_TITLE,
                     QStringLiteral("Không đọc được dòng giáo trình. Dùng định dạng Buổi 1. ..."));
        return;
    }
    _rows.clear();
    for (const ParsedCurriculumLine& line : parsed) {
        Row row;
        // Number, label and content come from the line; hours and files start at their defaults.
        row.session_number = line.session_number;
        row.label = line.label;
        row.content = line.content;
        _rows.push_back(row);
    }
    _render();
}

// The new session takes the next position as its number: with two rows it becomes 3.
void CurriculumSessionsEditor::_on_add_row() {
    _apply_widget_values();
    _rows.push_back(empty_row(row_count() + 1));
    _render();
    // Looked up after the redraw, which has replaced the table's items.
    _table->scrollToItem(_table->item(row_count() - 1, SESSION_LABEL));
}

// The last remaining session cannot be removed. After a removal the rows are numbered from 1 again
// and get default labels: taking the second of three makes the third session number 2.
void CurriculumSessionsEditor::_on_remove_row(int row) {
    if (row_count() <= 1) {
        show_warning(this, WARNING_TITLE, QStringLiteral("Giáo trình cần ít nhất một buổi học."));
        return;
    }
    if (row < 0 || row >= row_count())
        return;
    // Has to precede the erase. Afterwards the widgets below the removed row would be one index
    // off and their text would land in the wrong session.
    _apply_widget_values();
    // The files travel with their rows; only numbers and labels follow the new order.
    _rows.erase(_rows.begin() + row);
    for (int i = 0; i < row_count(); ++i) {
        _rows[size_t(i)].session_number = i + 1;
        _rows[size_t(i)].label = default_session_label(i + 1);
    }
    _render();
}

// Detaches the file from this session only. No call goes to FileService, so the file's record is
// not touched here.
void CurriculumSessionsEditor::_on_remove_file(int row, const QString& file_id) {
    if (row < 0 || row >= row_count())
        return;
    _apply_widget_values();
    Row& data = _rows[size_t(row)];
    data.file_ids.removeAll(file_id);
    data.file_names.remove(file_id);
    data.file_paths.remove(file_id);
    _render();
}

// Lets the user pick several files and registers them one by one, using the signed-in user as
// uploader. A cancelled choice or an unknown center ends it before anything is registered or
// changed.
void CurriculumSessionsEditor::_on_add_files(int row) {
    const QStringList paths = FileChooserSeam::get_open_file_names(
        this, QStringLiteral("Chọn file bài giảng trên máy"), QString(), FILE_FILTER);
    if (paths.isEmpty())
        return;
    const QString center = _auth.get_center_id();
    if (center.isEmpty()) {
        show_warning(this, WARNING_TITLE, QStringLiteral("Không xác định được cơ sở."));
        return;
    }
    if (row < 0 || row >= row_count())
        return;
    // The redraw at the end would otherwise discard hours still being typed.
    _apply_widget_values();
    const std::optional<Document> user = _auth.current_user();
    const QString user_id = user ? text_of(*user, u"_id") : QString();
    const QString user_name = user ? text_of(*user, u"full_name") : QString();
    for (const QString& path : paths) {
        // A file that cannot be registered is reported with the service's message and skipped, and
        // the remaining ones are still tried.
        const ServiceResult linked =
            _files.register_local_file(path, center, QStringLiteral("class"), user_id,
                                       {.uploader_name = user_name, .related_id = _related_id});
        if (!linked.ok || !linked.id) {
            show_warning(this, WARNING_TITLE, linked.message);
            continue;
        }
        Row& data = _rows[size_t(row)];
        const QString id = *linked.id;
        // The service may return an id this row already has; skipping it keeps a file from being
        // listed twice.
        if (data.file_ids.contains(id))
            continue;
        data.file_ids << id;
        // Without a returned document the picked path fills in: "docs/a.pdf" is shown as "a.pdf"
        // and its path is kept for the tooltip.
        const Document info = linked.document.value_or(Document{});
        const QString name = text_of(info, u"file_name");
        const QString stored = text_of(info, u"file_path");
        data.file_names.insert(id, name.isEmpty() ? QFileInfo(path).fileName() : name);
        data.file_paths.insert(id, stored.isEmpty() ? path : stored);
    }
    // One redraw after the loop shows the files that were linked, even if others failed.
    _render();
}
