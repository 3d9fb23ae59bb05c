#pragma once

#include "views/personnel/personnel_page.h"

class AuthService;
class QWidget;

// The page of menu key `teachers`: the teacher profiles in the user's scope,
// with their logins, and the export of the listed teachers to a workbook. A
// group administrator only looks and exports.
class TeachersView : public PersonnelPage {
    Q_OBJECT
public:
    explicit TeachersView(AuthService& auth, QWidget* parent = nullptr);

private:
    std::vector<PersonnelColumn> _columns() const override;
    void _on_export() override;
};
