#pragma once

#include "access/actor_scope.h"
#include "core/value.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>
#include <QString>

#include <optional>

class AuthService;
class CurriculumService;
class CurriculumSessionsEditor;
class FileService;
class QComboBox;
class QLineEdit;
class QPushButton;

// Creates a plan, or edits a stored one: name, description, owner and its
// sessions. Accepted once the service has saved it; a refusal keeps
// everything entered.
class CurriculumPlanDialog : public FormDialog {
    Q_OBJECT
public:
    CurriculumPlanDialog(CurriculumService& curriculum, FileService& files, AuthService& auth,
                         const ActorScope& actor, const std::optional<Document>& plan = std::nullopt,
                         QWidget* parent = nullptr);

    // The stored plan's id; empty until a new plan is saved.
    const QString& plan_id() const { return _plan_id; }

    QLineEdit* name_edit() const { return _name; }
    QLineEdit* description_edit() const { return _description; }
    // Null for users who may only write their own plans.
    QComboBox* owner_combo() const { return _owner; }
    CurriculumSessionsEditor* editor() const { return _editor; }
    QPushButton* save_button() const { return _save; }

private:
    void _on_save();

    CurriculumService& _curriculum;
    ActorScope _actor;
    QString _plan_id;

    QLineEdit* _name = nullptr;
    QLineEdit* _description = nullptr;
    QComboBox* _owner = nullptr;
    CurriculumSessionsEditor* _editor = nullptr;
    QPushButton* _save = nullptr;
};

// Plan administrators may write every plan of the center and choose its owner.
bool is_curriculum_admin(UserRole role);
