#pragma once

#include "access/actor_scope.h"

#include <QDialog>
#include <QString>

class CurriculumService;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

// Attaches a plan to one class: the class gets its own copies of the plan's
// sessions and its progress starts again. Accepted once the plan is attached.
class AssignCurriculumDialog : public QDialog {
    Q_OBJECT
public:
    AssignCurriculumDialog(CurriculumService& curriculum, const ActorScope& actor, const QString& class_id,
                           const QString& class_name, QWidget* parent = nullptr);

    QLabel* current_label() const { return _current; }
    QComboBox* plan_combo() const { return _plans; }
    QLabel* hint_label() const { return _hint; }
    QPushButton* attach_button() const { return _attach; }

private:
    void _load_plans();
    void _on_attach();

    CurriculumService& _curriculum;
    ActorScope _actor;
    QString _class_id;

    QLabel* _current = nullptr;
    QComboBox* _plans = nullptr;
    QLabel* _hint = nullptr;
    QPushButton* _attach = nullptr;
};

// The classes page's "Gắn Khung": runs the dialog, true when a plan was attached.
bool open_assign_curriculum_dialog(QWidget* parent, CurriculumService& curriculum, const ActorScope& actor,
                                   const QString& class_id, const QString& class_name);
