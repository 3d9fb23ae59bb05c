/*
 * Declares the two dialogs for a teacher's profile, one with inputs and one that only shows. The
 * editing dialog creates its inputs in the constructor, offers them through accessors and turns
 * them into a document in its override of _form_fields.
 */
#pragma once

#include "core/value.h"
#include "views/personnel/personnel_dialogs.h"

#include <optional>

// Forward declarations are enough, since only pointers to these classes appear below.
class MoneyLineEdit;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

// Adds or edits one teacher profile.
class TeacherDialog : public PersonnelEditDialog {
    Q_OBJECT
public:
    // Nothing means a new profile.
    explicit TeacherDialog(const std::optional<Document>& profile = std::nullopt, QWidget* parent = nullptr);

    // The accessors return the live inputs, so text set through one of them is part of what
    // _form_fields returns next.
    QLineEdit* code_edit() const { return _code; }
    QLineEdit* phone_edit() const { return _phone; }
    QLineEdit* email_edit() const { return _email; }
    QLineEdit* specialty_edit() const { return _specialty; }
    QLineEdit* work_unit_edit() const { return _work_unit; }
    MoneyLineEdit* salary_edit() const { return _salary; }
    QLineEdit* qualifications_edit() const { return _qualifications; }
    QLineEdit* certificates_edit() const { return _certificates; }
    QPlainTextEdit* notes_edit() const { return _notes; }

private:
    Document _form_fields() const override;

    // Assigned in the constructor body. The name input is missing here because the base class
    // gives access to it.
    QLineEdit* _code = nullptr;
    QLineEdit* _phone = nullptr;
    QLineEdit* _email = nullptr;
    QLineEdit* _specialty = nullptr;
    QLineEdit* _work_unit = nullptr;
    MoneyLineEdit* _salary = nullptr;
    QLineEdit* _qualifications = nullptr;
    QLineEdit* _certificates = nullptr;
    QPlainTextEdit* _notes = nullptr;
};

// The read-only profile of one teacher.
class TeacherViewDialog : public PersonnelViewDialog {
    Q_OBJECT
public:
    explicit TeacherViewDialog(const Document& profile, QWidget* parent = nullptr);
};
