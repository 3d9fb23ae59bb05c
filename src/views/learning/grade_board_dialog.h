#pragma once

#include "access/actor_scope.h"

#include <QDialog>
#include <QList>
#include <QString>

class GradeService;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;

// A class's grade book seen whole: active students against grade columns,
// with each student's average under the class's formula. Holds nothing
// unsaved: every change is saved by the dialog that makes it and the board
// then reads the store again. Accepted through "Đóng".
class GradeBoardDialog : public QDialog {
    Q_OBJECT
public:
    GradeBoardDialog(GradeService& service, const ActorScope& actor, const QString& class_id,
                     const QString& class_name, QWidget* parent = nullptr);

    void add_column();
    void edit_column(const QString& entry_id);
    void edit_formula();
    void import_excel();
    void download_template();

    QTableWidget* matrix() const { return _matrix; }
    QLabel* formula_label() const { return _formula; }
    QList<QPushButton*> column_buttons() const { return _column_buttons; }
    QPushButton* close_button() const { return _close; }

private:
    void _reload();

    GradeService& _service;
    ActorScope _actor;
    QString _class_id;
    QString _class_name;

    QLabel* _formula = nullptr;
    QHBoxLayout* _column_row = nullptr;
    QList<QPushButton*> _column_buttons;
    QTableWidget* _matrix = nullptr;
    QPushButton* _close = nullptr;
};
