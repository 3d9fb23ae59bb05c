#pragma once

#include "core/value.h"
#include "services/campus_oversight_service.h"
#include "widgets/unsaved_changes.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

// Creates a branch or edits one; an edited branch keeps its code. Saving
// checks nothing: the branch service owns the rules.
class BranchDialog : public FormDialog {
    Q_OBJECT
public:
    explicit BranchDialog(const Document* branch = nullptr, QWidget* parent = nullptr);

    // `name`, `address`, `phone`, `manager_name` trimmed and, for a new
    // branch only, `code`.
    Document get_data() const;

    QLineEdit* name_edit() const { return _name; }
    QLineEdit* code_edit() const { return _code; }
    QLineEdit* address_edit() const { return _address; }
    QLineEdit* phone_edit() const { return _phone; }
    QLineEdit* manager_edit() const { return _manager; }

private:
    bool _editing = false;
    QLineEdit* _name = nullptr;
    QLineEdit* _code = nullptr;
    QLineEdit* _address = nullptr;
    QLineEdit* _phone = nullptr;
    QLineEdit* _manager = nullptr;
};

// The people of one campus, read-only: its administrators, staff and
// teachers as the oversight row holds them.
class CampusPeopleDialog : public QDialog {
    Q_OBJECT
public:
    explicit CampusPeopleDialog(const CampusSummary& campus, QWidget* parent = nullptr);

    QLabel* meta_label() const { return _meta; }
    QLabel* summary_label() const { return _summary; }
    QTabWidget* tabs() const { return _tabs; }
    // The tables of the three tabs, in tab order.
    QTableWidget* table(int tab) const;

private:
    QLabel* _meta = nullptr;
    QLabel* _summary = nullptr;
    QTabWidget* _tabs = nullptr;
};
