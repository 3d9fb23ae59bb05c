#pragma once

#include "access/actor_scope.h"
#include "core/value.h"

#include <QDialog>
#include <QMap>
#include <QString>

#include <vector>

class CurriculumService;
class FileService;
class QLabel;
class QPushButton;
class QTableWidget;

// Whose lecture files to show: a plan's, else a class's, else nobody's.
struct CurriculumFilesTarget {
    QString plan_id{};
    QString class_id{};
};

// The lecture files of a plan or of a class: facts on the left, one row per
// file of its sessions on the right, each to open, reveal or preview. It
// changes no data, except that a class's first read of its sessions stores
// the class's own copies.
class CurriculumFilesDialog : public QDialog {
    Q_OBJECT
public:
    struct FileRow {
        QString session_label;
        QString session_content;
        QString file_name;
        QString file_path;
        QString file_id;
    };
    // The keys of the information panel, in display order.
    static const QStringList INFO_KEYS;

    CurriculumFilesDialog(CurriculumService& curriculum, FileService& files, const ActorScope& actor,
                          const QString& title, const CurriculumFilesTarget& target = {},
                          QWidget* parent = nullptr);

    const std::vector<FileRow>& file_rows() const { return _file_rows; }
    // The value label of an information row ("scope", "name", ...).
    QLabel* info_value(const QString& key) const { return _values.value(key); }
    bool info_row_visible(const QString& key) const;
    QTableWidget* table() const { return _table; }

    // The row's actions, as the action cell offers them.
    void open_file(int row);
    void open_location(int row);
    void preview(int row);

private:
    void _load();
    void _fill_plan(const Document& plan);
    void _fill_class(const Document& classroom);
    void _set_info(const QString& key, const QString& value);
    void _fill_rows();

    CurriculumService& _curriculum;
    FileService& _files;
    ActorScope _actor;
    CurriculumFilesTarget _target;

    std::vector<Document> _sessions;
    std::vector<FileRow> _file_rows;
    QMap<QString, QLabel*> _values;
    QMap<QString, QWidget*> _info_rows;
    QTableWidget* _table = nullptr;
};
