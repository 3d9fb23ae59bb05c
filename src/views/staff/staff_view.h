#pragma once

#include "services/staff_profile_service.h"
#include "views/personnel/personnel_page.h"

#include <QString>

#include <map>
#include <memory>

class AuthService;
class QWidget;

// The page of menu key `staff`: the non-teaching employees' profiles with
// their default salaries, paper documents and logins.
class StaffView : public PersonnelPage {
    Q_OBJECT
public:
    explicit StaffView(AuthService& auth, QWidget* parent = nullptr);

private:
    StaffView(AuthService& auth, std::shared_ptr<StaffProfileService> service, QWidget* parent);

    std::vector<PersonnelColumn> _columns() const override;
    void _load_extras(const ActorScope& actor) override;

    std::shared_ptr<StaffProfileService> _service;
    // Branch id -> name, and profile id -> its checklist summary.
    std::map<QString, QString> _branch_names;
    std::map<QString, ChecklistSummary> _summaries;
};
