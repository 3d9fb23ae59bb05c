/*
 * Implements the dialogs that edit and show a personnel profile stored as a Document. The edit
 * dialog keeps a copy of the stored profile, builds one document row per checklist key, and lets
 * the line and section helpers fill the form from that profile; get_data then combines the form
 * fields with the checklist state and lists the files still to be uploaded, without writing
 * anything itself. The view dialog displays fields prepared by its caller and opens stored files
 * through FileManager. Both count a checklist item as done when its flag is set or a file path is
 * stored, and both share one sizing rule.
 */
#include "views/personnel/personnel_dialogs.h"

#include "files/file_manager.h"
#include "widgets/dialog_utils.h"
#include "widgets/file_picker.h"
#include "widgets/inputs.h"
#include "widgets/message_box.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Two sub-documents of a profile, both keyed by checklist key: the first holds booleans, the
// second the paths of stored files.
const QString CHECKLIST = QStringLiteral("document_checklist");
const QString FILES = QStringLiteral("document_files");

// Only a real boolean true counts; a number or the text "true" under the key reads as not set.
bool flag_set(const Document& profile, const QString& key) {
    const Value flag = profile.value(CHECKLIST).as_document().value(key);
    return flag.is_bool() && flag.as_bool();
}

// An empty result means that no file is on record for the item; the dialogs rely on this test.
QString stored_path(const Document& profile, const QString& key) {
    return profile.value(FILES).as_document().value(key).text();
}

// The opening size, never larger than the screen nor than the window the
// dialog opens over; the minimum shrinks with them.
void size_dialog(QDialog* dialog, QWidget* parent, QSize minimum, QSize opening) {
    QSize room = clamp_size_to_screen(opening.width(), opening.height(), parent);
    // A hidden window is ignored and only the screen limits the size. With an opening size of
    // 1000x800 over a visible 900x600 window, the result is at most 900x600; the expandedTo floor
    // keeps a tiny host from squeezing the dialog below the absolute minimum.
    if (const QWidget* host = parent ? parent->window() : nullptr; host && host->isVisible())
        room = room.boundedTo(
            host->size().expandedTo(QSize(dialog_utils::ABS_MIN_WIDTH, dialog_utils::ABS_MIN_HEIGHT)));
    // The minimum is capped by the room first, because Qt raises a resize to the widget's minimum:
    // a 950 wide minimum in 900 of room becomes 900.
    apply_responsive_minimum(dialog, parent,
                             {.preferred_width = std::min(minimum.width(), room.width()),
                              .preferred_height = std::min(minimum.height(), room.height())});
    dialog->resize(room);
}

}  // namespace

// Blank parts are dropped while order and duplicates stay: "a, ,b," gives a and b, and empty text
// gives an empty array.
Array split_comma_list(const QString& text) {
    Array parts;
    for (const QString& part : text.split(u','))
        if (const QString trimmed = part.trimmed(); !trimmed.isEmpty())
            parts.push_back(trimmed);
    return parts;
}

// A value that is not an array is shown as its plain text. An array of A and B becomes "A, B", and
// split_comma_list trims away the space added here when the text is read back.
QString join_stored_list(const Value& value) {
    if (!value.is_array())
        return value.text();
    QStringList items;
    for (const Value& item : value.as_array())
        items << item.text();
    return items.join(QStringLiteral(", "));
}

// ---- edit -----------------------------------------------------------------

PersonnelEditDialog::PersonnelEditDialog(const std::optional<Document>& profile,
                                         const PersonnelEditTexts& texts, QWidget* parent)
    : FormDialog(parent), _stored(profile.value_or(Document())), _checklist(texts.checklist) {
    // Without a profile the dialog creates a new one: _stored is then an empty document, and the
    // title comes from new_title.
    const QString title = profile ? texts.edit_title : texts.new_title;
    setWindowTitle(title);
    setModal(true);
    size_dialog(this, parent, texts.minimum, texts.opening);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    _shell = new ProfileEditShell(title, texts.role_label, profile.has_value(), texts.placeholder_name, this);
    root->addWidget(_shell);
    connect(_shell->save_btn(), &QPushButton::clicked, this, &QDialog::accept);
    connect(_shell->cancel_btn(), &QPushButton::clicked, this, &QDialog::reject);
    watch_unsaved_changes(_shell->save_btn());

    _shell->set_docs_hint(QStringLiteral("Tick mục đã có và tải file (PDF, Word hoặc ảnh)."));
    // Rows are added in checklist order, so _rows[i] belongs to _checklist.keys[i]; get_data
    // depends on that match. A key without a label shows the key itself.
    for (qsizetype i = 0; i < _checklist.keys.size(); ++i) {
        const QString& key = _checklist.keys[i];
        const QString path = stored_path(_stored, key);
        _rows.push_back(_shell->add_document_row(_checklist.labels.value(i, key),
                                                 flag_set(_stored, key) || !path.isEmpty(), path));
    }
    _shell->docs_layout()->addStretch(1);
}

QLineEdit* PersonnelEditDialog::_text_line(const QString& key, const QString& placeholder) {
    auto* edit = new QLineEdit(_profile().value(key).text());
    edit->setPlaceholderText(placeholder);
    return edit;
}

// The header gets the name once by hand, because the text was set before the connection existed
// and so sent no signal; later edits reach it through textChanged.
QLineEdit* PersonnelEditDialog::_make_name_line(const QString& placeholder) {
    _name_edit = _text_line(QStringLiteral("full_name"), placeholder);
    _shell->set_person_name(_name_edit->text());
    connect(_name_edit, &QLineEdit::textChanged, _shell, &ProfileEditShell::set_person_name);
    return _name_edit;
}

QLineEdit* PersonnelEditDialog::_list_line(const QString& key, const QString& placeholder) {
    auto* edit = new QLineEdit(join_stored_list(_profile().value(key)));
    edit->setPlaceholderText(placeholder);
    return edit;
}

// Hands over the stored value itself, not its text as the other lines do.
MoneyLineEdit* PersonnelEditDialog::_salary_line(const QString& placeholder) {
    auto* edit = new MoneyLineEdit(_profile().value(QStringLiteral("salary")));
    edit->setPlaceholderText(placeholder);
    return edit;
}

// An empty caption adds no title, so the grid continues under the section above it.
void PersonnelEditDialog::_add_section(const QString& caption, const QList<QWidget*>& fields, int columns) {
    if (!caption.isEmpty())
        _shell->form_layout()->addWidget(section_title(caption));
    _shell->add_form_grid(fields, columns);
}

PersonnelFormData PersonnelEditDialog::get_data() const {
    PersonnelFormData data;
    data.fields = _form_fields();
    Document flags;
    Document files;
    // Bounded by both lists, so a key without a row is skipped instead of being read past the end.
    for (qsizetype i = 0; i < _checklist.keys.size() && i < qsizetype(_rows.size()); ++i) {
        const QString& key = _checklist.keys[i];
        const ProfileEditShell::DocumentRow& row = _rows[size_t(i)];
        const QString stored = stored_path(_stored, key);
        const QString chosen = row.picker->file_path();
        // A stored file is never given up from this form: clearing the picker
        // or unticking the box leaves the item done. A chosen file that has
        // gone from the disk since is not uploaded.
        if (!chosen.isEmpty() && chosen != stored && QFileInfo(chosen).isFile()) {
            // With a.pdf stored and an existing b.pdf chosen, b.pdf is queued for upload and the
            // item counts as done, while the files entry still says a.pdf.
            data.pending_uploads.emplace_back(key, chosen);
            flags.set(key, true);
        } else {
            // Reached when the picker is empty, unchanged or names a missing file. With nothing
            // stored, the checkbox alone decides.
            flags.set(key, row.checkbox->isChecked() || !stored.isEmpty());
        }
        // Keeps the stored path even when an upload is pending; the chosen local path travels only
        // in pending_uploads.
        files.set(key, stored);
    }
    data.fields.set(CHECKLIST, flags);
    data.fields.set(FILES, files);
    return data;
}

// ---- view -----------------------------------------------------------------

PersonnelViewDialog::PersonnelViewDialog(const Document& profile, const PersonnelViewTexts& texts,
                                         const QString& subtitle,
                                         const std::vector<std::pair<QString, QString>>& fields,
                                         QWidget* parent)
    : QDialog(parent) {
    // Using find tells a missing field from an empty one; the role label stands in for a missing
    // one.
    const Value* name_field = profile.find(u"full_name");
    setWindowTitle(QStringLiteral("Hồ sơ — ") + (name_field ? name_field->text() : texts.role_label));
    setModal(true);
    size_dialog(this, parent, texts.minimum, texts.opening);

    std::vector<ProfileDocument> documents;
    for (qsizetype i = 0; i < texts.checklist.keys.size(); ++i) {
        const QString& key = texts.checklist.keys[i];
        const QString path = stored_path(profile, key);
        documents.push_back(
            {texts.checklist.labels.value(i, key), path, flag_set(profile, key) || !path.isEmpty()});
    }
    // Trimmed so that a name made only of spaces also falls back to the role label in the shell.
    const QString name = profile.value(u"full_name").text().trimmed();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* body = new QWidget(this);
    // The object name limits the style rule to this widget, so the background does not spread to
    // its children; WA_StyledBackground makes the widget paint it.
    body->setObjectName(QStringLiteral("personnelViewBody"));
    body->setAttribute(Qt::WA_StyledBackground);
    body->setStyleSheet(QStringLiteral("QWidget#personnelViewBody { background: #F1F5F9; }"));
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(16, 16, 16, 16);
    body_layout->addWidget(
        new ProfileViewShell({.full_name = name.isEmpty() ? texts.role_label : name,
                              .role_label = texts.role_label,
                              .subtitle = subtitle,
                              .fields = fields,
                              .documents = documents,
                              .on_open_file = [this](const QString& path) { _open_file(path); }},
                             body));
    root->addWidget(body, 1);
    // Added after the stretching body, so the footer stays at the bottom edge.
    attach_profile_footer(root, [this] { accept(); });
    fit_dialog_to_window(this, parent);
}

// Opening a file gives no message on success; a failure shows the reason FileManager returned, and
// the dialog stays open.
void PersonnelViewDialog::_open_file(const QString& path) {
    const FileResult result = FileManager::instance().open_stored_file(path);
    if (!result.ok)
        show_warning(this, QStringLiteral("Không mở được file"), result.message);
}
