/*
 * Declares the staff forms of the shared edit and view dialogs; the edit dialog holds pointers to
 * its inputs, and the view dialog adds no state.
 */
#pragma once

#include "core/value.h"
#include "views/personnel/personnel_dialogs.h"

#include <optional>

class MoneyLineEdit;
class QLineEdit;
class QWidget;

// Adds or edits one staff profile.
class StaffDialog : public PersonnelEditDialog {
    Q_OBJECT
public:
    // Nothing means a new profile.
    explicit StaffDialog(const std::optional<Document>& profile = std::nullopt, QWidget* parent = nullptr);

    // These return the live inputs, so a change made through them shows up in the next
    // _form_fields result.
    QLineEdit* position_edit() const { return _position; }
    QLineEdit* phone_edit() const { return _phone; }
    QLineEdit* email_edit() const { return _email; }
    MoneyLineEdit* salary_edit() const { return _salary; }
    QLineEdit* assignments_edit() const { return _assignments; }

private:
    // Dereferences the inputs below, which are null until the constructor body has created them.
    Document _form_fields() const override;

    QLineEdit* _position = nullptr;
    QLineEdit* _phone = nullptr;
    QLineEdit* _email = nullptr;
    MoneyLineEdit* _salary = nullptr;
    QLineEdit* _assignments = nullptr;
};

// The read-only profile of one staff member.
class StaffViewDialog : public PersonnelViewDialog {
    Q_OBJECT
public:
    explicit StaffViewDialog(const Document& profile, QWidget* parent = nullptr);
};
