#pragma once

#include "core/value.h"
#include "services/personnel_profiles.h"
#include "widgets/profile_shells.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class MoneyLineEdit;
class QLineEdit;
class QWidget;

// The teacher and staff dialogs are twins: the document checklist, the rules
// that turn its rows into stored flags and uploads, and the read-only view
// with its "Mở file" live here once; each kind only lays out its own fields.

// What an edit form hands the page: the form's keys for create or update
// (texts trimmed, `salary` in whole đồng, lists as arrays of text,
// `document_checklist` as flags and `document_files` as the stored paths,
// unchanged) and the local files chosen for upload, in checklist order.
struct PersonnelFormData {
    Document fields;
    ChecklistUploads pending_uploads;
};

struct PersonnelChecklist {
    QStringList keys;
    QStringList labels;
};

struct PersonnelEditTexts {
    QString new_title;
    QString edit_title;
    QString role_label;
    QString placeholder_name;
    QSize minimum;
    QSize opening;
    PersonnelChecklist checklist;
};

// The text split at commas, each part trimmed, empty parts dropped.
Array split_comma_list(const QString& text);
// A stored list (or a lone text) joined by ", ".
QString join_stored_list(const Value& value);

// The edit form of a profile on the shared edit shell. "Lưu hồ sơ" accepts
// without checking anything: the page checks the data once the dialog closes.
class PersonnelEditDialog : public FormDialog {
    Q_OBJECT
public:
    PersonnelFormData get_data() const;

    ProfileEditShell* shell() const { return _shell; }
    QLineEdit* name_edit() const { return _name_edit; }
    // One row per checklist key, in checklist order.
    const std::vector<ProfileEditShell::DocumentRow>& document_rows() const { return _rows; }

protected:
    // Nothing means a new profile.
    PersonnelEditDialog(const std::optional<Document>& profile, const PersonnelEditTexts& texts,
                        QWidget* parent);

    // The kind's own keys of the form map.
    virtual Document _form_fields() const = 0;

    // A line edit holding the profile's text field.
    QLineEdit* _text_line(const QString& key, const QString& placeholder);
    // The name line edit, which the shell's header follows while typing.
    QLineEdit* _make_name_line(const QString& placeholder);
    // A line edit holding the profile's list joined by ", ".
    QLineEdit* _list_line(const QString& key, const QString& placeholder);
    MoneyLineEdit* _salary_line(const QString& placeholder);
    // A section caption and its fields, `columns` to a row.
    void _add_section(const QString& caption, const QList<QWidget*>& fields, int columns);

    const Document& _profile() const { return _stored; }

private:
    Document _stored;
    PersonnelChecklist _checklist;
    ProfileEditShell* _shell = nullptr;
    QLineEdit* _name_edit = nullptr;
    std::vector<ProfileEditShell::DocumentRow> _rows;
};

struct PersonnelViewTexts {
    QString role_label;
    QSize minimum;
    QSize opening;
    PersonnelChecklist checklist;
};

// The read-only profile: the kind's fields and the checklist's documents,
// each stored file openable through the file manager, which opens only files
// inside the data folder.
class PersonnelViewDialog : public QDialog {
    Q_OBJECT
public:
    // The title's and header's name fall back on the role label.
    PersonnelViewDialog(const Document& profile, const PersonnelViewTexts& texts, const QString& subtitle,
                        const std::vector<std::pair<QString, QString>>& fields, QWidget* parent);

private:
    void _open_file(const QString& path);
};
