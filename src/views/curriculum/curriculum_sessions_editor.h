#pragma once

#include "core/value.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class AuthService;
class FileService;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTextEdit;

// The table editor of a plan's sessions: label, content, hours and lecture
// files per row, with a text import that replaces every row. The rows live
// here until the plan dialog saves them; lecture files are registered with
// the file service as soon as they are chosen.
class CurriculumSessionsEditor : public QWidget {
    Q_OBJECT
public:
    // Files chosen before the plan is stored are registered against this id,
    // which is no record id, so they carry no related record.
    static inline const QString DRAFT_ID = QStringLiteral("draft");
    static constexpr int MIN_ROW_HEIGHT = 52;

    CurriculumSessionsEditor(FileService& files, AuthService& auth, const QString& related_id = DRAFT_ID,
                             QWidget* parent = nullptr);

    void load_sessions(const std::vector<Document>& sessions);
    void set_related_id(const QString& related_id) { _related_id = related_id; }
    const QString& related_id() const { return _related_id; }
    // One record per row in display order: session_number, label, content,
    // hours and file_ids, as the curriculum service takes them.
    std::vector<Document> collect_rows();

    int row_count() const { return int(_rows.size()); }
    // The names shown for a row's files, in order.
    QStringList file_names(int row) const;

    QTableWidget* table() const { return _table; }
    QPlainTextEdit* import_box() const { return _import; }
    QPushButton* apply_button() const { return _apply; }
    QPushButton* add_row_button() const { return _add_row; }
    QLabel* count_label() const { return _count; }
    // The widgets of one drawn row.
    QTextEdit* content_edit(int row) const;
    QLineEdit* hours_edit(int row) const;
    QPushButton* remove_row_button(int row) const;
    QPushButton* add_file_button(int row) const;
    QList<QPushButton*> remove_file_buttons(int row) const;

private:
    struct Row {
        int session_number = 1;
        QString label;
        QString content;
        double hours = 0;
        QStringList file_ids;
        QMap<QString, QString> file_names;
        QMap<QString, QString> file_paths;
    };
    static Row empty_row(int number);

    // Takes what the row widgets hold into the rows.
    void _apply_widget_values();
    void _apply_hours(int row);
    void _render();
    QWidget* _file_cell(int row);
    void _fit_row(int row);
    int _row_height(int row) const;

    void _on_import();
    void _on_add_row();
    void _on_remove_row(int row);
    void _on_remove_file(int row, const QString& file_id);
    void _on_add_files(int row);

    FileService& _files;
    AuthService& _auth;
    QString _related_id;
    std::vector<Row> _rows;
    bool _rendering = false;

    QPlainTextEdit* _import = nullptr;
    QPushButton* _apply = nullptr;
    QPushButton* _add_row = nullptr;
    QLabel* _count = nullptr;
    QTableWidget* _table = nullptr;
};

// How typed hours read: trimmed, a decimal comma taken as a point; empty,
// unreadable or negative text is 0. `readable` says whether the text was a number.
double read_hours_text(const QString& text, bool* readable = nullptr);
// Nothing for 0, "2" for whole hours, "1.5" otherwise.
QString hours_text(double hours);
