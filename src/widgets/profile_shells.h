#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class FilePickerWidget;
class QCheckBox;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The frames that give every person profile one look. They only lay out:
// the hosting dialog makes and reads the inputs, fills the panels, connects
// the buttons and decides what opening a file means.

namespace profile_shells {

// The open-file filter of the edit shell's document rows.
inline const QString DOC_FILTER =
    QStringLiteral("Tài liệu (*.pdf *.doc *.docx *.jpg *.jpeg *.png *.webp);;Tất cả (*.*)");

// The avatar's letters: "?" for a blank name, the first two characters of a
// single word, else the first characters of the first and the last word.
QString initials(const QString& name);
// Keys whose values are long enough to need a whole row.
bool is_wide_field(const QString& key);
// Which fields share a row, as indexes in display order: a wide field, the
// last field and a field followed by a wide one stand alone, the others pair up.
std::vector<std::vector<int>> field_rows(const QStringList& keys);

}  // namespace profile_shells

// The frame of the person edit dialogs: hero, form panel, documents panel and
// a footer with "Hủy" and "Lưu hồ sơ".
class ProfileEditShell : public QWidget {
    Q_OBJECT
public:
    struct DocumentRow {
        QCheckBox* checkbox = nullptr;
        FilePickerWidget* picker = nullptr;
    };

    ProfileEditShell(const QString& title, const QString& role_label, bool is_edit,
                     const QString& placeholder_name, QWidget* parent = nullptr);

    QVBoxLayout* form_layout() const { return _form_layout; }
    QVBoxLayout* docs_layout() const { return _docs_layout; }
    void set_docs_hint(const QString& text);
    void set_person_name(const QString& name);
    QGridLayout* add_form_grid(const QList<QWidget*>& widgets, int columns = 2);
    DocumentRow add_document_row(const QString& label, bool checked = false,
                                 const QString& existing_path = {});

    QPushButton* cancel_btn() const { return _cancel_btn; }
    QPushButton* save_btn() const { return _save_btn; }
    QLabel* avatar_label() const { return _avatar; }
    QLabel* name_label() const { return _name; }

private:
    QString _placeholder_name;
    QLabel* _avatar = nullptr;
    QLabel* _name = nullptr;
    QVBoxLayout* _form_layout = nullptr;
    QVBoxLayout* _docs_layout = nullptr;
    QPushButton* _cancel_btn = nullptr;
    QPushButton* _save_btn = nullptr;
};

// A white panel with rounded corners under a bold heading, the parts of the
// edit dialogs; `column` gets the panel's layout, the heading already in it.
QFrame* make_titled_panel(const QString& heading, QWidget* parent, QVBoxLayout*& column);

// A footer or tool button of a form that Enter never presses, for forms
// whose save checks more than the fields; outline unless primary.
QPushButton* make_form_button(const QString& text, const QString& name, QWidget* parent,
                              bool primary = false);
// A borderless, transparent vertical scroller around a form's content.
QScrollArea* make_frameless_scroll(QWidget* content, QWidget* parent);

// A caption over an input (" *" marks a required one) with an optional hint.
QWidget* labeled_field(const QString& label, QWidget* widget, bool required = false,
                       const QString& hint = {});
// A section caption inside a form, in capitals.
QLabel* section_title(const QString& text);

// One document of a read-only profile: its checklist label, the stored
// file's path (empty when none) and whether the item is marked as present.
struct ProfileDocument {
    QString label;
    QString path;
    bool done = false;
};

struct ProfileViewOptions {
    QString full_name;
    QString role_label;
    QString subtitle;
    std::vector<std::pair<QString, QString>> fields;  // caption and value, in display order
    // Nothing leaves the documents panel out; an empty list shows it empty.
    std::optional<std::vector<ProfileDocument>> documents;
    std::function<void(const QString& path)> on_open_file;
};

// The read-only profile of the person information dialogs: hero, field cards
// and an optional panel of documents. Built once per dialog.
class ProfileViewShell : public QWidget {
    Q_OBJECT
public:
    explicit ProfileViewShell(const ProfileViewOptions& options, QWidget* parent = nullptr);

private:
    QFrame* _build_fields_panel(const std::vector<std::pair<QString, QString>>& fields);
    QFrame* _build_documents_panel(const std::vector<ProfileDocument>& documents);

    std::function<void(const QString&)> _on_open_file;
};

// Appends the view dialogs' bottom bar with "Đóng", which calls on_close.
void attach_profile_footer(QVBoxLayout* dialog_layout, const std::function<void()>& on_close);
