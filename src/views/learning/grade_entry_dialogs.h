#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "widgets/unsaved_changes.h"

#include <QDate>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class GradeService;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableWidget;

// Enters one grade column of a class, or edits one: a name, the day (today
// for a new column, the stored day when editing) and a score per active
// student. Accepted after a save or an import.
class GradeEntryDialog : public FormDialog {
    Q_OBJECT
public:
    GradeEntryDialog(GradeService& service, const ActorScope& actor, const QString& class_id,
                     const QString& class_name, const QString& entry_id = {}, QWidget* parent = nullptr);

    void save();
    void download_template();
    void import_excel();

    QLineEdit* name_field() const { return _name; }
    QDateEdit* date_field() const { return _date; }
    QTableWidget* table() const { return _table; }
    QLineEdit* score_field(int row) const { return _rows.at(size_t(row)).score; }
    QPushButton* save_button() const { return _save; }

private:
    void _load();

    // Per table row: the student, the score field and the note the student
    // already has in this column. The note is not shown but goes back with
    // the save, so notes written by an import survive an edit.
    struct Row {
        QString student_id;
        QLineEdit* score = nullptr;
        QString note;
    };

    GradeService& _service;
    ActorScope _actor;
    QString _class_id;
    QString _class_name;
    QString _entry_id;
    std::vector<Row> _rows;

    QLineEdit* _name = nullptr;
    QDateEdit* _date = nullptr;
    QTableWidget* _table = nullptr;
    QPushButton* _save = nullptr;
};

// Enters three named columns at once, all dated today, prefilled from the
// latest column of each name.
class GradeMultiEntryDialog : public FormDialog {
    Q_OBJECT
public:
    static constexpr int COLUMN_COUNT = 3;

    GradeMultiEntryDialog(GradeService& service, const ActorScope& actor, const QString& class_id,
                          const QString& class_name, QWidget* parent = nullptr);

    void save();
    void download_template();
    void import_excel();

    // Each field's trimmed text, or the default name in its place when blank.
    QStringList effective_names() const;

    QLineEdit* name_field(int column) const { return _names.at(size_t(column)); }
    QDateEdit* date_field() const { return _date; }
    QTableWidget* table() const { return _table; }
    QLineEdit* score_field(int row, int column) const {
        return _rows.at(size_t(row)).scores.at(size_t(column));
    }
    QPushButton* save_button() const { return _save; }

private:
    void _load();

    struct Row {
        QString student_id;
        QString full_name;
        std::array<QLineEdit*, COLUMN_COUNT> scores{};
    };

    GradeService& _service;
    ActorScope _actor;
    QString _class_id;
    QString _class_name;
    std::vector<Row> _rows;

    std::array<QLineEdit*, COLUMN_COUNT> _names{};
    QDateEdit* _date = nullptr;
    QTableWidget* _table = nullptr;
    QPushButton* _save = nullptr;
};
