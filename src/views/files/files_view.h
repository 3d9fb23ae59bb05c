#pragma once

#include "reports/template_lookup.h"
#include "services/file_service.h"

#include <QWidget>

#include <vector>

class AuthService;
class FilePickerWidget;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableWidget;
class QToolButton;

// The module entries of the files page's filter: label and key, the key
// empty for every module.
struct FileModuleEntry {
    QString label;
    QString key;
};
extern const std::vector<FileModuleEntry> FILE_MODULES;

// The label of a stored module key (lower-cased and trimmed); an unknown key
// shows itself, none shows "—".
QString file_module_label(const QString& module);
// The label of a file type; an unknown type shows itself, none shows "—".
QString file_type_label(const QString& type);

// The page of menu key `files`: the center's stored and linked files (filter,
// search, upload, open, delete) and the form templates that ship beside the
// program.
class FilesView : public QWidget {
    Q_OBJECT
public:
    explicit FilesView(AuthService& auth, QWidget* parent = nullptr);

    void refresh();
    void search();
    // Copies the chosen file in on a worker thread; returns once it is done.
    void upload();
    void open_file(const Document& record);
    void delete_file(const Document& record);

    QTabWidget* tabs() const { return _tabs; }
    QLineEdit* search_edit() const { return _search; }
    QComboBox* module_filter() const { return _module; }
    FilePickerWidget* picker() const { return _picker; }
    QToolButton* upload_button() const { return _upload; }
    QTableWidget* files_table() const { return _files_table; }
    QLabel* files_count() const { return _files_count; }
    QTableWidget* templates_table() const { return _templates_table; }
    QLabel* templates_count() const { return _templates_count; }

private:
    QString _center_id() const;
    FileActor _file_actor() const;
    void _show_files(const std::vector<Document>& files);
    void _load_templates();
    ServiceResult _copy_in(const QString& path, const QString& center_id, const QString& module);

    AuthService& _auth;
    FileService _service;
    QTabWidget* _tabs = nullptr;
    QLineEdit* _search = nullptr;
    QComboBox* _module = nullptr;
    FilePickerWidget* _picker = nullptr;
    QToolButton* _upload = nullptr;
    QTableWidget* _files_table = nullptr;
    QLabel* _files_count = nullptr;
    QTableWidget* _templates_table = nullptr;
    QLabel* _templates_count = nullptr;
};
